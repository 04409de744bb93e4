/*
 * Lists the stations in the download archive and shows one chosen station's health over a time
 * range, with plots and a CSV export of that range. The constructor builds the list, the range
 * fields and the detail pane, then loads the station summaries. The health column is filled
 * afterwards, one row per event-loop turn, by fillNextHealth, which walks m_nextHealth. Choosing a
 * row enables the station controls and sets the range to the station's last year, and every change
 * of range redraws the health report. Plot and export use the same chosen station and range, and
 * do nothing when the range is empty.
 */
#include "app/stations_form.h"

#include "archive/archive_path.h"
#include "archive/archive_plot_source.h"
#include "archive/station_health.h"
#include "archive/station_readings_export.h"
#include "logview/plot_form.h"

#include <QDateTimeEdit>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The list's marks look at each station's latest readings: how it is doing now, read quickly
// whatever the length of its history.
constexpr int kListDays = 30;

// An invalid time gives an empty cell, as for a station with no dated readings.
QString timeText(const QDateTime &t) { return t.isValid() ? t.toString(QStringLiteral("yyyy-MM-dd hh:mm")) : QString(); }

QDateTimeEdit *timeEdit(const QString &name)
{
    auto *edit = new QDateTimeEdit;
    edit->setObjectName(name);
    // Logger times have no zone: shown and taken as the wall-clock time they are.
    edit->setTimeSpec(Qt::UTC);
    edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd hh:mm"));
    edit->setCalendarPopup(true);
    return edit;
}

}  // namespace

StationsForm::StationsForm(Operator &op, const QString &folder, QWidget *parent)
    : QDialog(parent), m_op(op), m_folder(folder)
{
    setObjectName(QStringLiteral("StationsForm"));
    setWindowTitle(QStringLiteral("Stations"));
    setWindowFlag(Qt::WindowMaximizeButtonHint);

    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("StationsMessage"));
    m_message->setWordWrap(true);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The header order must match the cells list built in loadStations.
    m_table = new QTableWidget(0, ColumnCount, this);
    m_table->setObjectName(QStringLiteral("StationsTable"));
    m_table->setHorizontalHeaderLabels({QStringLiteral("Logger ID"), QStringLiteral("Last collection"),
                                        QStringLiteral("Records"), QStringLiteral("First reading"),
                                        QStringLiteral("Last reading"),
                                        QStringLiteral("Health, last %1 days").arg(kListDays)});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setWordWrap(false);
    // Every change of selection, including one made by selectStation, goes through stationChosen.
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &StationsForm::stationChosen);

    m_from = timeEdit(QStringLiteral("RangeFrom"));
    m_to = timeEdit(QStringLiteral("RangeTo"));
    // editingFinished comes once typing in the field ends, not on every keystroke. A range set
    // from code takes the setRange path instead.
    connect(m_from, &QDateTimeEdit::editingFinished, this, &StationsForm::showHealth);
    connect(m_to, &QDateTimeEdit::editingFinished, this, &StationsForm::showHealth);
    auto *lastYearButton = new QPushButton(QStringLiteral("Last Year"), this);
    lastYearButton->setObjectName(QStringLiteral("LastYear"));
    lastYearButton->setToolTip(QStringLiteral("The station's last year of readings"));
    auto *wholeButton = new QPushButton(QStringLiteral("Whole History"), this);
    wholeButton->setObjectName(QStringLiteral("WholeHistory"));
    wholeButton->setToolTip(QStringLiteral("Every reading of the station"));
    // Each button passes the function that picks its range from the summary. With no station
    // chosen, the click does nothing.
    auto rangeOf = [this](ReadingRange (*pick)(const StationSummary &)) {
        if (const StationSummary *s = chosen()) {
            const ReadingRange r = pick(*s);
            setRange(r.from, r.to);
        }
    };
    connect(lastYearButton, &QPushButton::clicked, this, [rangeOf] { rangeOf(&lastYear); });
    connect(wholeButton, &QPushButton::clicked, this, [rangeOf] { rangeOf(&wholeHistory); });

    m_health = new QPlainTextEdit(this);
    m_health->setObjectName(QStringLiteral("StationHealth"));
    m_health->setReadOnly(true);
    m_health->setLineWrapMode(QPlainTextEdit::NoWrap);

    auto *plot = new QPushButton(QStringLiteral("Plot"), this);
    plot->setObjectName(QStringLiteral("PlotButton"));
    plot->setToolTip(QStringLiteral("Plots of the station's readings over the range"));
    connect(plot, &QPushButton::clicked, this, &StationsForm::openPlot);
    auto *exportButton = new QPushButton(QStringLiteral("Export Readings…"), this);
    exportButton->setObjectName(QStringLiteral("ExportButton"));
    exportButton->setToolTip(QStringLiteral("The station's readings over the range as a CSV file"));
    connect(exportButton, &QPushButton::clicked, this, &StationsForm::exportReadings);
    auto *close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("CloseButton"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Close is left out of this list, so it stays enabled whatever is chosen.
    m_stationButtons = {lastYearButton, wholeButton, plot, exportButton};
    // Enter ends the typing of a date; it must not press a button as well.
    for (QPushButton *b : {lastYearButton, wholeButton, plot, exportButton, close})
        b->setAutoDefault(false);

    auto *rangeRow = new QHBoxLayout;
    rangeRow->addWidget(new QLabel(QStringLiteral("From"), this));
    rangeRow->addWidget(m_from);
    rangeRow->addWidget(new QLabel(QStringLiteral("up to"), this));
    rangeRow->addWidget(m_to);
    rangeRow->addWidget(lastYearButton);
    rangeRow->addWidget(wholeButton);
    rangeRow->addStretch(1);
    auto *station = new QGroupBox(QStringLiteral("Station"), this);
    station->setObjectName(QStringLiteral("StationDetail"));
    auto *detail = new QVBoxLayout(station);
    detail->addLayout(rangeRow);
    detail->addWidget(m_health, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(plot);
    buttons->addWidget(exportButton);
    buttons->addWidget(close);
    // The list and the station's detail share the height as the operator drags it.
    auto *split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("StationsSplit"));
    // Neither pane can be dragged down to nothing.
    split->setChildrenCollapsible(false);
    split->addWidget(m_table);
    split->addWidget(station);
    // Height gained or lost in a resize is shared two parts to the list and three to the detail.
    split->setStretchFactor(0, 2);
    split->setStretchFactor(1, 3);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(split, 1);
    layout->addLayout(buttons);
    resize(1000, 760);

    stationChosen();  // nothing chosen yet
    // This runs after stationChosen, so the buttons start disabled even when stations load.
    loadStations();
}

StationsForm::~StationsForm()
{
    // A date field that has the focus ends its editing as the window goes: nothing of this
    // window is left to answer it.
    m_from->disconnect(this);
    m_to->disconnect(this);
}

QString StationsForm::message() const { return m_message->text(); }

void StationsForm::tell(const QString &text) { m_message->setText(text); }

// Each step stops on failure and shows the reason in the message line, leaving the table empty:
// first the location, then opening the archive, then reading the list.
void StationsForm::loadStations()
{
    const ArchiveLocation where = archiveLocation();
    if (where.path.isEmpty()) {
        tell(where.problem);
        return;
    }
    m_path = where.path;
    if (!m_archive.openForReading(m_path)) {
        tell(m_archive.error());
        return;
    }
    const std::optional<QList<StationSummary>> stations = m_archive.stations();
    if (!stations) {
        tell(m_archive.error());
        return;
    }
    m_stations = *stations;
    // One row per station. The health cell holds "…" until fillNextHealth reaches that row.
    m_table->setRowCount(int(m_stations.size()));
    for (int row = 0; row < m_stations.size(); ++row) {
        const StationSummary &s = m_stations[row];
        QString records = QString::number(s.records);
        // For example, 120 dated records and 3 undated show as "120 (+3 undated)".
        if (s.undated > 0)
            records += QStringLiteral(" (+%1 undated)").arg(s.undated);
        const QStringList cells = {s.loggerId, timeText(s.lastCollectedAt), records, timeText(s.firstReading),
                                   timeText(s.lastReading), QStringLiteral("…")};
        for (int column = 0; column < ColumnCount; ++column) {
            auto *item = new QTableWidgetItem(cells[column]);
            if (column == RecordsColumn)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            m_table->setItem(row, column, item);
        }
    }
    m_table->resizeColumnsToContents();
    // For example, one station reads "1 station in the archive …" and four read "4 stations in the
    // archive …".
    tell(m_stations.isEmpty() ? QStringLiteral("The archive %1 holds no stations yet.").arg(m_path)
                              : QStringLiteral("%1 in the archive %2.")
                                    .arg(m_stations.size() == 1 ? QStringLiteral("1 station")
                                                                : QStringLiteral("%1 stations").arg(m_stations.size()),
                                         m_path));
    // The marks come one station at a time, the window answering in between.
    if (!m_stations.isEmpty())
        QTimer::singleShot(0, this, &StationsForm::fillNextHealth);
}

void StationsForm::fillNextHealth()
{
    // m_nextHealth is the next row to fill; once it passes the last row, further calls do nothing.
    if (m_nextHealth >= m_stations.size())
        return;
    const int row = int(m_nextHealth);
    const StationSummary &s = m_stations[row];
    // The window is the last kListDays days of the station's own readings. An invalid start means
    // no dated readings, so "no readings" is shown without reading the archive.
    const ReadingRange range = lastDays(s, kListDays);
    QString text = QStringLiteral("no readings");
    if (range.from.isValid()) {
        // A read failure marks that row and shows the error in the message line, but the later
        // rows are still filled.
        if (const std::optional<StationHealth> h = stationHealth(m_archive, s.loggerId, range.from, range.to)) {
            const QStringList marks = healthMarks(*h);
            text = marks.isEmpty() ? QStringLiteral("no marks") : marks.join(QStringLiteral("; "));
        } else {
            text = QStringLiteral("cannot be read");
            tell(m_archive.error());
        }
    }
    // loadStations made every cell, so this item exists for each row.
    QTableWidgetItem *item = m_table->item(row, HealthColumn);
    item->setText(text);
    item->setToolTip(text);
    ++m_nextHealth;
    if (m_nextHealth < m_stations.size())
        QTimer::singleShot(0, this, &StationsForm::fillNextHealth);
}

// With single selection, every selected item is on the same row, so the first one gives it. A row
// outside the list yields nullptr.
const StationSummary *StationsForm::chosen() const
{
    const QList<QTableWidgetItem *> items = m_table->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = items.front()->row();
    return row >= 0 && row < m_stations.size() ? &m_stations[row] : nullptr;
}

// Only the first row with that logger ID is selected. An unknown ID leaves the selection as it is.
void StationsForm::selectStation(const QString &loggerId)
{
    for (int row = 0; row < m_stations.size(); ++row)
        if (m_stations[row].loggerId == loggerId) {
            m_table->selectRow(row);
            return;
        }
}

void StationsForm::stationChosen()
{
    const StationSummary *s = chosen();
    // Station controls work only for a station with a valid first reading, that is, one with dated
    // readings.
    const bool readings = s && s->firstReading.isValid();
    for (QPushButton *b : m_stationButtons)
        b->setEnabled(readings);
    m_from->setEnabled(readings);
    m_to->setEnabled(readings);
    if (!s) {
        m_health->clear();
        return;
    }
    if (!readings) {
        m_health->setPlainText(QStringLiteral("Station %1 has no readings with a time.").arg(s->loggerId));
        return;
    }
    // A newly chosen station starts on its last year of readings.
    const ReadingRange r = lastYear(*s);
    setRange(r.from, r.to);
}

// Setting the fields from code does not emit editingFinished, so the report is redrawn here
// directly.
void StationsForm::setRange(const QDateTime &from, const QDateTime &to)
{
    m_from->setDateTime(from);
    m_to->setDateTime(to);
    showHealth();
}

std::pair<QDateTime, QDateTime> StationsForm::range() const { return {m_from->dateTime(), m_to->dateTime()}; }

QString StationsForm::healthText() const { return m_health->toPlainText(); }

void StationsForm::showHealth()
{
    const StationSummary *s = chosen();
    if (!s || !s->firstReading.isValid())
        return;
    const auto [from, to] = range();
    // The start must be strictly before the end; equal times count as an empty range.
    if (!(from < to)) {
        m_health->setPlainText(QStringLiteral("The range is empty: its end must come after its start."));
        return;
    }
    // A failed read shows the error both in the pane and in the message line.
    const std::optional<StationHealth> h = stationHealth(m_archive, s->loggerId, from, to);
    if (!h) {
        m_health->setPlainText(m_archive.error());
        tell(m_archive.error());
        return;
    }
    m_health->setPlainText(healthReport(*h).join(QLatin1Char('\n')));
}

// Returns nullptr when no station is chosen, when the range is empty or when the archive source
// cannot be opened. Otherwise it returns the new plot window.
PlotForm *StationsForm::openPlot()
{
    const StationSummary *s = chosen();
    const auto [from, to] = range();
    if (!s || !(from < to))
        return nullptr;
    auto source = std::make_unique<ArchivePlotSource>(m_path, s->loggerId);
    if (!source->open()) {
        tell(source->error());
        return nullptr;
    }
    // Not modal: several stations' plots may be open side by side.
    auto *plot = new PlotForm(std::move(source), ArchivePlotSource::plotTime(from), ArchivePlotSource::plotTime(to),
                              m_op, m_folder, this);
    // The plot window is a child of this dialog, owns the source moved into it and is deleted when
    // closed.
    plot->setAttribute(Qt::WA_DeleteOnClose);
    plot->show();
    return plot;
}

// Uses the same guards as openPlot. True only when exportStationReadings reports that it wrote the
// file.
bool StationsForm::exportReadings()
{
    const StationSummary *s = chosen();
    const auto [from, to] = range();
    if (!s || !(from < to))
        return false;
    return exportStationReadings(m_op, m_archive, s->loggerId, from, to, m_folder);
}
