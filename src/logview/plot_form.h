#pragma once

#include "logview/plot_series.h"

#include <QDialog>

#include <optional>
#include <vector>

class LogStore;
class Operator;
class QChart;
class QChartView;
class QDateTimeAxis;
class QGraphicsEllipseItem;
class QLabel;
class QLegendMarker;
class QValueAxis;
class QXYSeries;

// "Plots of logs": the readings of the log set over time, one panel per kind of reading, all on
// one time axis. It draws a snapshot taken when it opens (the curves are built by
// buildPlotSet) and keeps no reference to the store, so the set may change while it is open.
// The legend turns curves on and off, the wheel zooms the time axis, dragging pans it, and
// "Show All" goes back to the whole set. It remembers nothing between openings.
class PlotForm : public QDialog {
    Q_OBJECT
public:
    // Images are offered to be saved in `folder`.
    PlotForm(const LogStore &store, Operator &op, const QString &folder, QWidget *parent = nullptr);

    const PlotSet &plotSet() const { return m_set; }
    QList<QChartView *> views() const;
    // True once the panels are laid out for their current size and the lines drawn.
    bool laidOut() const { return m_columns > 0 && !m_refreshPending; }

    bool curveVisible(int reading) const;
    void toggleCurve(int reading);  // what a click on the curve's legend entry does

    // The time range shown, in milliseconds since the epoch.
    std::pair<qint64, qint64> timeRange() const;
    void setTimeRange(qint64 from, qint64 to);
    void showAll();
    void zoom(double factor, qint64 around);  // factor < 1 zooms in

    // The text of the nearest reading to a point of a panel's view, as hovering shows it.
    QString hoverAt(int panel, QPointF viewPos);

    // Writes the panels as a PNG or SVG image (by the name's suffix). True when written.
    bool writeImage(const QString &path);
    void saveImage();  // asks for the file first

private:
    struct Curve {
        int reading;
        int panel;
        QList<QXYSeries *> series;  // the first one carries the legend entry
        bool visible = true;
        // The line series and the segment each draws (lone readings are dots, drawn whole).
        std::vector<std::pair<QXYSeries *, const QList<QPointF> *>> lines;
    };
    struct Panel {
        QChart *chart;
        QChartView *view;
        QDateTimeAxis *time;
        QValueAxis *value;
        QGraphicsEllipseItem *mark;
    };

    void buildPanel(int index, const PlotPanel &panel);
    Curve *curveFor(int reading);
    void layoutPlotAreas();
    void scheduleRefresh();
    void refreshLines();  // the drawn points for the range and width shown
    void timeRangeChanged(const QDateTimeAxis *moved);

    Operator &m_op;
    QString m_folder;
    PlotSet m_set;
    std::vector<Panel> m_panels;
    std::vector<Curve> m_curves;
    QWidget *m_canvas = nullptr;
    QLabel *m_hover = nullptr;
    bool m_settingRange = false;
    int m_columns = 0;  // pixel columns of the plot areas
    bool m_refreshPending = false;

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::optional<QPoint> m_dragFrom;
};
