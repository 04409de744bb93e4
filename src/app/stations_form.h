#pragma once

#include "archive/station_archive.h"

#include <QDialog>
#include <QList>

class Operator;
class PlotForm;
class QDateTimeEdit;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;

// "Stations": every logger in the archive with its last collection, its records, its first and
// last reading and the marks of its health over its last 30 days of readings (filled in one
// station at a time after the list shows); for the station chosen, the health over a range of its
// history (its last year at first), and that range's plots and readings. The archive is the one
// the settings name; the window only reads it, and a missing, locked or damaged archive is said in
// the window.
class StationsForm : public QDialog {
    Q_OBJECT
public:
    // Readings files are offered to be saved in `folder`, and images of the plots.
    StationsForm(Operator &op, const QString &folder, QWidget *parent = nullptr);
    ~StationsForm() override;

    // What the window says of the archive: how many stations, or why it cannot show them.
    QString message() const;
    QTableWidget *table() const { return m_table; }
    // True once every station's health marks are in the list.
    bool listComplete() const { return m_nextHealth >= m_stations.size(); }

    // Chooses a station as a click on its row does.
    void selectStation(const QString &loggerId);
    // The range of its history (logger times; `to` not included), as the date fields set it.
    void setRange(const QDateTime &from, const QDateTime &to);
    std::pair<QDateTime, QDateTime> range() const;
    QString healthText() const;

    // "Plot": the plot window over the range, opened beside this one (nothing when the archive
    // cannot be read; the window says why).
    PlotForm *openPlot();
    // "Export Readings…".
    bool exportReadings();

    // Columns of the list.
    enum Column { IdColumn, CollectedColumn, RecordsColumn, FirstColumn, LastColumn, HealthColumn, ColumnCount };

private:
    void loadStations();
    void fillNextHealth();
    void stationChosen();
    void showHealth();
    void tell(const QString &text);
    const StationSummary *chosen() const;

    Operator &m_op;
    QString m_folder;
    QString m_path;
    StationArchive m_archive;
    QList<StationSummary> m_stations;
    qsizetype m_nextHealth = 0;
    QString m_problem;

    QLabel *m_message = nullptr;
    QTableWidget *m_table = nullptr;
    QDateTimeEdit *m_from = nullptr;
    QDateTimeEdit *m_to = nullptr;
    QPlainTextEdit *m_health = nullptr;
    QList<QPushButton *> m_stationButtons;  // those that need a station chosen
};
