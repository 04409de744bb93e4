#pragma once

#include "logview/plot_series.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <vector>

class LogStore;
class Operator;
class PlotSource;
class QChart;
class QChartView;
class QDateTimeAxis;
class QGraphicsEllipseItem;
class QGraphicsPathItem;
class QGraphicsSimpleTextItem;
class QLabel;
class QLegendMarker;
class QValueAxis;
class QXYSeries;

// "Plots of logs": the readings of the log set over time, one panel per kind of reading, all on
// one time axis. It draws a snapshot taken when it opens (the curves are built by
// buildPlotSet) and keeps no reference to the store, so the set may change while it is open.
// The legend turns curves on and off, the wheel zooms the time axis, dragging pans it, and
// "Show All" goes back to the whole set. It remembers nothing between openings.
//
// Over a longer history the window reads from a PlotSource instead: the range asked for at first,
// at the detail its width needs, and again whenever zooming or panning shows times it has not read
// or needs finer detail than it holds. "Show All" goes back to the range asked for. The time axis
// is marked at round times (see timeTicks).
class PlotForm : public QDialog {
    Q_OBJECT
public:
    // Images are offered to be saved in `folder`.
    PlotForm(const LogStore &store, Operator &op, const QString &folder, QWidget *parent = nullptr);
    // The readings of `source` from `from` to `to` (the plots' milliseconds).
    PlotForm(std::unique_ptr<PlotSource> source, qint64 from, qint64 to, Operator &op, const QString &folder,
             QWidget *parent = nullptr);
    ~PlotForm() override;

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

    // The marks of the time axis as drawn, with their labels.
    QList<std::pair<qint64, QString>> timeMarks() const { return m_marks; }
    // How often the source was read (0 for a set's snapshot).
    int reads() const { return m_reads; }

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
        QGraphicsPathItem *grid;  // the time marks' lines across the plot area
        QGraphicsPathItem *axis;  // the bottom edge, and the marks' ticks on it
        QList<QGraphicsSimpleTextItem *> labels;  // below the last panel only
        double low, high;  // the readings' range so far (low > high: none yet)
    };

    void build();
    void buildPanel(int index, const PlotPanel &panel);
    void fillPanel(int index);  // the series of the panel's curves, from m_set
    void applyVisibility(Curve &c);
    void showNote();
    Curve *curveFor(int reading);
    void layoutPlotAreas();
    void scheduleRefresh();
    void refreshLines();  // the drawn points for the range and width shown
    void drawTimeMarks();
    void timeRangeChanged(const QDateTimeAxis *moved);
    // Source: whether the range shown needs another read, and that read.
    bool needsRead(qint64 from, qint64 to) const;
    void read(qint64 from, qint64 to, int columns, bool margin);
    void readShown();

    Operator &m_op;
    QString m_folder;
    PlotSet m_set;
    std::unique_ptr<PlotSource> m_source;
    qint64 m_homeFrom = 0, m_homeTo = 0;    // source: the range asked for
    std::optional<std::pair<qint64, qint64>> m_extent;  // source: its first and last reading
    qint64 m_boundFrom = 0, m_boundTo = 0;  // how far zooming out goes
    qint64 m_readFrom = 0, m_readTo = 0;    // source: the range read, and its detail
    double m_readBucket = 0;                // milliseconds per bucket of that read
    QString m_readError;
    int m_reads = 0;
    std::vector<Panel> m_panels;
    std::vector<Curve> m_curves;
    QList<std::pair<qint64, QString>> m_marks;
    QWidget *m_canvas = nullptr;
    QLabel *m_note = nullptr;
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
