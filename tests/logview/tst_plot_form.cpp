/*
 * Tests the plot window, PlotForm, from two kinds of input. The first is a snapshot of a LogStore
 * filled with ten fixed records. The second is FakeSource, which builds generated history on
 * request and logs every range it is asked for. Opened fills the store and opens the form on it;
 * seriesNamed and drawnPoints gather a named curve's series from all panels, so a curve split by
 * gaps counts as one. The tests drive the form through its public calls, simulated wheel and mouse
 * events and button clicks. They then check the note label, the time range, the time marks, saved
 * files and the reads sent to the source.
 */
#include "logs/log_store.h"
#include "logview/log_readings.h"
#include "logview/plot_form.h"
#include "logview/plot_source.h"

#include "support/file_bytes.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QChart>
#include <QGraphicsSimpleTextItem>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPushButton>
#include <QScatterSeries>
#include <QTest>

namespace {

const QString kM = QStringLiteral("7FFF27104000000100009C40");  // 32767 10000 16384 1 0 40000
// kM, kT and kS fill the moisture, temperature and status fields of record(), in that order after
// the date.
const QString kT = QStringLiteral("6B6400010AFF");
const QString kS = QStringLiteral("00C8003A2D7B");              // RSSI 45, battery 12.3

// Builds one record line for station 60001 from a yyMMddHHmm date and a moisture field; the
// temperature and status fields are the same in every record.
QString record(const QString &dateTime, const QString &moisture = kM)
{
    return QStringLiteral("@LOAD,60001,%1,%2,%3,%4#").arg(dateTime, moisture, kT, kS);
}

// Ten records a quarter of an hour apart from 5 March 2009 14:00; the fourth has no first moisture
// reading and the seventh an unreadable date.
void fill(LogStore &store)
{
    for (int i = 0; i < 10; ++i) {
        // Record i is at 14:00 plus i × 900 seconds, so record 9 falls at 16:15, the last time the
        // note and timeRange report.
        const QString when = QDateTime(QDate(2009, 3, 5), QTime(14, 0)).addSecs(i * 900).toString(QStringLiteral("yyMMddHHmm"));
        // Record 6, due at 15:30, gets month 13 so its date cannot be read. Record 3 has its first
        // four moisture digits replaced by zeros, the raw 0 that must show as a gap.
        store.setEntry(i, record(i == 6 ? QStringLiteral("0913051530") : when,
                                 i == 3 ? QStringLiteral("0000") + kM.mid(4) : kM));
    }
    // With the count at ten, all ten entries written above belong to the set.
    store.setCount(10);
}

// A curve broken by gaps may be drawn as several series with the same name, so this returns every
// one of them, in view order.
QList<QXYSeries *> seriesNamed(const PlotForm &form, const QString &name)
{
    QList<QXYSeries *> found;
    for (QChartView *view : form.views())
        for (QAbstractSeries *s : view->chart()->series())
            if (s->name() == name)
                found.append(static_cast<QXYSeries *>(s));
    return found;
}

// Sums the points over all pieces of the named curve; a name that no series carries gives 0.
qsizetype drawnPoints(const PlotForm &form, const QString &name)
{
    qsizetype n = 0;
    for (QXYSeries *s : seriesNamed(form, name))
        n += s->count();
    return n;
}

// The plots of that set, open on the screen.
struct Opened {
    // The comma expression fills the store before the form is built from it. This works because
    // store and op are declared before form and so are constructed first. exposed records whether
    // the window reached the screen.
    explicit Opened(const QString &folder = QString()) : form((fill(store), store), op, folder)
    {
        form.show();
        exposed = QTest::qWaitForWindowExposed(&form);
    }
    LogStore store;
    ScriptedOperator op;
    PlotForm form;
    bool exposed = false;
};

// A history of `days` days, a record every quarter of an hour from 1 May 2021 (no clock changes
// for weeks, wherever the tests run), the battery rising and falling through the day; it counts
// its reads.
class FakeSource : public PlotSource {
public:
    explicit FakeSource(int days)
    {
        const QDateTime start(QDate(2021, 5, 1), QTime(0, 0));
        // 96 records a day, one every 900 seconds, so 10 days give 960 records.
        for (int i = 0; i < days * 96; ++i) {
            const QDateTime t = start.addSecs(qint64(i) * 900);
            // Within each day the value rises while i % 96 is below 48 and then falls back. For
            // example, i = 47 gives 115 + 47/4 = 126, i = 48 gives 115 + 48/4 = 127 and i = 95
            // gives 115 + 1/4 = 115. The span of 115 to 127 is what the zoom test finds as 11.5
            // and 12.7.
            const int battery = 115 + (i % 96 < 48 ? i % 48 : 48 - i % 48) / 4;
            // Each record is kept with its epoch milliseconds so read can filter by time without
            // parsing. The battery value takes the last two hex digits of the status field.
            records.append({t.toMSecsSinceEpoch(),
                            QStringLiteral("@LOAD,60001,%1,%2,%3,00C8003A2D%4#")
                                .arg(t.toString(QStringLiteral("yyMMddHHmm")), kM, kT)
                                .arg(battery, 2, 16, QLatin1Char('0'))
                                .toUpper()});
        }
    }
    // Logs the request before anything else, so a broken source still counts its reads. Otherwise
    // it builds a set with the requested buckets from the records in the half-open range [from,
    // to).
    std::optional<PlotSet> read(qint64 from, qint64 to, int buckets) override
    {
        reads.append({from, to, buckets});
        if (broken)
            return std::nullopt;
        PlotSetBuilder builder;
        builder.setBuckets(from, to, buckets);
        for (const auto &[t, text] : records)
            if (t >= from && t < to)
                builder.addRecord(text);
        return builder.finish();
    }
    QString error() const override { return QStringLiteral("the archive is locked"); }
    // Uses the first and last record times, which needs at least one record, so days must be
    // positive.
    std::optional<std::pair<qint64, qint64>> extent() override
    {
        return std::pair(records.front().first, records.back().first);
    }
    QString title() const override { return QStringLiteral("Plots of station 60001"); }

    // The arguments of one call to read, kept so tests can check the range and the bucket count
    // the form asked for.
    struct Read {
        qint64 from, to;
        int buckets;
    };
    QList<std::pair<qint64, QString>> records;
    QList<Read> reads;
    // When true, read returns no set and the form is expected to show error() in its note.
    bool broken = false;
};

// Local time on day d of May 2021 in epoch milliseconds; day(3) to day(5) spans two days, which is
// 192 records of the fake source.
qint64 day(int d, int hour = 0) { return QDateTime(QDate(2021, 5, d), QTime(hour, 0)).toMSecsSinceEpoch(); }

}  // namespace

class TestPlotForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheSetWithGaps();
    void legendTurnsCurvesOnAndOff();
    void snapshotOfTheSet();
    void zoomPanAndShowAll();
    void hoverShowsTheNearestReading();
    void savesPngAndSvg();
    void unwritableImageIsReported();
    void timeAxisIsMarkedAtRoundTimes();
    void sourceIsReadForTheRangeShown();
    void zoomingInReadsFinerDetail();
    void unreadableSourceIsTold();
};

void TestPlotForm::showsTheSetWithGaps()
{
    Opened opened;
    QVERIFY(opened.exposed);
    PlotForm &form = opened.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Plots of logs"));
    // One panel for each group of readings.
    QCOMPARE(form.views().size(), 5);
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("PlotNote"))->text(),
             QStringLiteral("9 records shown, 2009-03-05 14:00 to 2009-03-05 16:15. 1 record left out: the date "
                            "cannot be read."));
    // Moisture 1: 14:00-14:30, a gap for the 0, 15:00-15:15, a gap for the bad date, 15:45-16:15.
    const QList<QXYSeries *> m1 = seriesNamed(form, QStringLiteral("Moisture 1"));
    QCOMPARE(m1.size(), 3);
    // QTRY_ waits for the series to fill; 3 + 2 + 3 = 8 of the ten times carry a first moisture
    // reading.
    QTRY_COMPARE(drawnPoints(form, QStringLiteral("Moisture 1")), 8);
    for (QXYSeries *s : m1) {
        QVERIFY(qobject_cast<QLineSeries *>(s));
        for (const QPointF &p : s->points())
            QCOMPARE(p.y(), 0.0);  // raw 32767: 0 %, never a made-up 0 for the missing reading
    }
    // Moisture 5 reads raw 0 everywhere: a legend entry and nothing drawn.
    QCOMPARE(drawnPoints(form, QStringLiteral("Moisture 5")), 0);
    // Battery has no raw-0 gap, but the left-out record still splits it into two pieces.
    QCOMPARE(seriesNamed(form, QStringLiteral("Battery")).size(), 2);
    // Each panel has a single time axis.
    QCOMPARE(form.views()[1]->chart()->axes(Qt::Horizontal).size(), 1);
    const auto [from, to] = form.timeRange();
    QCOMPARE(from, QDateTime(QDate(2009, 3, 5), QTime(14, 0)).toMSecsSinceEpoch());
    QCOMPARE(to, QDateTime(QDate(2009, 3, 5), QTime(16, 15)).toMSecsSinceEpoch());
    form.resize(700, 600);  // resizable, down to its minimum
    QTRY_COMPARE(form.size(), QSize(700, 600));
}

void TestPlotForm::legendTurnsCurvesOnAndOff()
{
    Opened opened;
    QVERIFY(opened.exposed);
    PlotForm &form = opened.form;
    QLegend *legend = form.views()[0]->chart()->legend();
    QStringList shown;
    // Only visible markers are counted, so the first panel's list is its six moisture curves.
    for (QLegendMarker *marker : legend->markers())
        if (marker->isVisible())
            shown << marker->label();
    QCOMPARE(shown, QStringList({"Moisture 1", "Moisture 2", "Moisture 3", "Moisture 4", "Moisture 5", "Moisture 6"}));

    // Emitting clicked on the marker of the first Moisture 1 piece stands in for a mouse click on
    // its legend entry.
    QLegendMarker *entry = legend->markers(seriesNamed(form, QStringLiteral("Moisture 1")).front()).front();
    Q_EMIT entry->clicked();
    QVERIFY(!form.curveVisible(Reading::Moisture1));
    for (QXYSeries *s : seriesNamed(form, QStringLiteral("Moisture 1")))
        QVERIFY(!s->isVisible());
    QVERIFY(entry->isVisible());  // still there to turn the curve back on
    // A hidden curve keeps its legend entry but draws the label partly transparent; the second
    // click restores full opacity.
    QVERIFY(entry->labelBrush().color().alphaF() < 1.0);
    for (QXYSeries *s : seriesNamed(form, QStringLiteral("Moisture 2")))
        QVERIFY(s->isVisible());

    Q_EMIT entry->clicked();
    QVERIFY(form.curveVisible(Reading::Moisture1));
    for (QXYSeries *s : seriesNamed(form, QStringLiteral("Moisture 1")))
        QVERIFY(s->isVisible());
    QCOMPARE(entry->labelBrush().color().alphaF(), 1.0);
}

void TestPlotForm::snapshotOfTheSet()
{
    Opened opened;
    QVERIFY(opened.exposed);
    PlotForm &form = opened.form;
    // Nine records have dates, so nine battery points once drawing is done.
    QTRY_COMPARE(drawnPoints(form, QStringLiteral("Battery")), 9);
    const QString note = form.findChild<QLabel *>(QStringLiteral("PlotNote"))->text();

    // The set changes under the open window: a new download, then New.
    for (int i = 0; i < 50; ++i)
        opened.store.setEntry(i, record(QStringLiteral("2001010000")));
    opened.store.setCount(50);
    form.showAll();
    QCOMPARE(form.plotSet().records, 9);
    QCOMPARE(drawnPoints(form, QStringLiteral("Battery")), 9);
    // Even after clearing the store, a zoom followed by showAll leaves both the drawing and the
    // note unchanged.
    opened.store.clear();
    form.zoom(0.5, form.timeRange().first);
    form.showAll();
    QCOMPARE(drawnPoints(form, QStringLiteral("Battery")), 9);
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("PlotNote"))->text(), note);

    // The next opening shows the set as it is then.
    PlotForm again(opened.store, opened.op, QString());
    QCOMPARE(again.plotSet().records, 0);
    QCOMPARE(again.findChild<QLabel *>(QStringLiteral("PlotNote"))->text(), QStringLiteral("0 records shown."));
}

void TestPlotForm::zoomPanAndShowAll()
{
    Opened opened;
    QVERIFY(opened.exposed);
    PlotForm &form = opened.form;
    const auto whole = form.timeRange();
    QChartView *view = form.views()[2];
    // The wheel and the drag both start from the centre of the third panel's plot area.
    const QPoint centre = view->chart()->plotArea().center().toPoint();

    // The wheel zooms the time axis of every panel.
    QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    // A delta of 240 is two notches of 120; the check below only requires the range to shrink
    // below 70 % of the whole.
    QApplication::sendEvent(view->viewport(), &wheel);
    const auto zoomed = form.timeRange();
    QVERIFY(zoomed.second - zoomed.first < (whole.second - whole.first) * 0.7);
    // Every panel's axis ends at the form's new end time.
    for (QChartView *v : form.views())
        QCOMPARE(static_cast<QDateTimeAxis *>(v->chart()->axes(Qt::Horizontal).front())->max().toMSecsSinceEpoch(),
                 zoomed.second);

    // Dragging to the right shows earlier times.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centre);
    // A drag of 100 pixels to the right moves the view to earlier times and keeps the span the
    // same.
    QTest::mouseMove(view->viewport(), centre + QPoint(100, 0));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centre + QPoint(100, 0));
    const auto panned = form.timeRange();
    QVERIFY(panned.first < zoomed.first);
    QCOMPARE(panned.second - panned.first, zoomed.second - zoomed.first);

    // ShowAll restores exactly the range shown at opening.
    form.findChild<QPushButton *>(QStringLiteral("ShowAll"))->click();
    QCOMPARE(form.timeRange(), whole);
}

void TestPlotForm::hoverShowsTheNearestReading()
{
    Opened opened;
    QVERIFY(opened.exposed);
    PlotForm &form = opened.form;
    QChartView *view = form.views()[3];  // battery
    // Waits for layout so the plot area is wide enough for mapToPosition to place a point.
    QTRY_VERIFY(view->chart()->plotArea().width() > 100);
    QXYSeries *battery = seriesNamed(form, QStringLiteral("Battery")).front();
    const qint64 at = QDateTime(QDate(2009, 3, 5), QTime(14, 15)).toMSecsSinceEpoch();
    // A point one minute after the 14:15 reading, at its value of 12.3, is mapped from chart to
    // scene to view coordinates, the coordinates hoverAt takes.
    const QPointF chartPos = view->chart()->mapToPosition(QPointF(double(at) + 60000, 12.3), battery);
    const QPoint viewPos = view->mapFromScene(view->chart()->mapToScene(chartPos));
    // hoverAt snaps to the nearest reading, so 14:16 reports the 14:15 battery value.
    QCOMPARE(form.hoverAt(3, viewPos), QStringLiteral("Battery: 12.3 V at 2009-03-05 14:15"));
    // A real mouse move there puts the same text in the PlotHover label.
    QTest::mouseMove(view->viewport(), viewPos);
    QTRY_COMPARE(form.findChild<QLabel *>(QStringLiteral("PlotHover"))->text(),
                 QStringLiteral("Battery: 12.3 V at 2009-03-05 14:15"));
    // Outside the plot area nothing is named.
    QCOMPARE(form.hoverAt(3, QPoint(2, 2)), QString());
}

void TestPlotForm::savesPngAndSvg()
{
    ScratchHome home;
    // The form is opened with the data folder, which the save dialog must start in.
    Opened opened(home.path(QStringLiteral("data")));
    QVERIFY(opened.exposed);
    PlotForm &form = opened.form;
    ScriptedOperator &op = opened.op;
    const QString png = home.path(QStringLiteral("plots.png"));
    op.answerFileDialog(png);
    // The scripted operator answers the dialog with a .png path; the file must start with the PNG
    // signature and load as an image.
    form.findChild<QPushButton *>(QStringLiteral("SaveImage"))->click();
    const FileDialogRequest &request = op.fileRequests().first();
    QCOMPARE(request.title, QStringLiteral("Save Image"));
    QCOMPARE(request.filter, QStringLiteral("PNG image (*.png)|*.png|SVG image (*.svg)|*.svg"));
    QCOMPARE(request.initialDir, home.path(QStringLiteral("data")));
    QVERIFY(readBytes(png).startsWith("\x89PNG\r\n"));
    QImage image;
    QVERIFY(image.load(png));
    QVERIFY(image.width() >= 500);

    const QString svg = home.path(QStringLiteral("plots.svg"));
    op.answerFileDialog(svg);
    form.saveImage();
    const QByteArray text = readBytes(svg);
    QVERIFY(text.contains("<svg"));
    // The SVG must contain the first panel's title and at least one drawn line.
    QVERIFY(text.contains("Soil moisture"));
    QVERIFY(text.contains("<polyline") || text.contains("<path"));

    op.answerFileDialog(std::nullopt);  // cancelled: nothing written, nothing said
    form.saveImage();
    // asked() lists the messages shown to the operator; a cancelled dialog shows none.
    QVERIFY(op.asked().isEmpty());
}

void TestPlotForm::unwritableImageIsReported()
{
    ScratchHome home;
    Opened opened;
    PlotForm &form = opened.form;
    ScriptedOperator &op = opened.op;
    // The folder does not exist, so the write must fail.
    const QString path = home.path(QStringLiteral("no such folder/plots.png"));
    // The operator expects one critical message titled Save Image with an OK button; done()
    // confirms it was shown.
    op.expect(QStringLiteral("Save Image"), MessageStyle::Critical, MsgButton::Ok);
    QVERIFY(!form.writeImage(path));
    QVERIFY(op.done());
    // The text begins with a fixed sentence, a carriage return and then the path.
    QVERIFY(op.asked().front().text.startsWith(QStringLiteral("The image could not be written to\r") + path));
}

void TestPlotForm::timeAxisIsMarkedAtRoundTimes()
{
    Opened opened;
    QVERIFY(opened.exposed);
    PlotForm &form = opened.form;
    // laidOut turns true once the panels have their size, which timeMarks depends on.
    QTRY_VERIFY(form.laidOut());
    // 14:00 to 16:15 on a plot some 770 pixels wide: room for eight marks, so every half hour.
    QStringList labels;
    for (const auto &[at, label] : form.timeMarks()) {
        QCOMPARE(QDateTime::fromMSecsSinceEpoch(at).time().minute() % 30, 0);
        labels << label;
    }
    QCOMPARE(labels, QStringList({"14:00", "14:30", "15:00", "15:30", "16:00"}));
    // The labels are drawn below the last panel only.
    QStringList drawn;
    // Collects the visible text items of the last chart; their joined text becomes the failure
    // message.
    for (QGraphicsItem *item : form.views().back()->chart()->childItems())
        if (auto *text = dynamic_cast<QGraphicsSimpleTextItem *>(item); text && text->isVisible())
            drawn << text->text();
    for (const QString &label : labels)
        QVERIFY2(drawn.contains(label), qPrintable(drawn.join(QLatin1Char(' '))));

    // Zoomed out to a week of room, the marks go to whole days.
    form.setTimeRange(day(1) + 5 * 3600 * 1000, day(8) + 5 * 3600 * 1000);
    labels.clear();
    for (const auto &[at, label] : form.timeMarks())
        labels << label;
    QCOMPARE(labels, QStringList({"2 May", "3 May", "4 May", "5 May", "6 May", "7 May", "8 May"}));
}

void TestPlotForm::sourceIsReadForTheRangeShown()
{
    auto owned = std::make_unique<FakeSource>(10);
    FakeSource &source = *owned;
    ScriptedOperator op;
    // The source is moved into the form; the reference taken before the move is how the test
    // inspects the reads.
    PlotForm form(std::move(owned), day(3), day(5), op, QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.laidOut());
    QCOMPARE(form.windowTitle(), QStringLiteral("Plots of station 60001"));
    // The range shown is exactly the range passed in.
    QCOMPARE(form.timeRange(), std::pair(day(3), day(5)));
    // One read, for the range asked, at about a bucket per column.
    QCOMPARE(source.reads.size(), 1);
    QCOMPARE(form.reads(), 1);
    const FakeSource::Read r = source.reads.front();
    QCOMPARE(r.from, day(3));
    QCOMPARE(r.to, day(5));
    // Compares the width of a bucket in milliseconds with the time one pixel of plot area covers;
    // the two must agree within a factor of 1.5. For example, 172,800,000 ms over 770 buckets is
    // about 224,416 ms per bucket.
    const double bucket = double(r.to - r.from) / r.buckets, column = double(day(5) - day(3)) / form.views().front()->chart()->plotArea().width();
    QVERIFY2(bucket <= 1.5 * column && bucket >= column / 1.5, qPrintable(QStringLiteral("%1 %2").arg(bucket).arg(column)));
    // Two days are fewer records than columns: every reading is there.
    QCOMPARE(form.plotSet().records, 192);
    QCOMPARE(form.plotSet().curve(Reading::Battery)->pointCount(), 192);
    // For a source the note says "read", and it ends at 23:45 because read leaves out the record
    // at to.
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("PlotNote"))->text(),
             QStringLiteral("192 records read, 2021-05-03 00:00 to 2021-05-04 23:45."));

    // Panning reads what is shown then, with a margin on each side.
    form.setTimeRange(day(3) + 3600 * 1000, day(5) + 3600 * 1000);
    QTRY_VERIFY(form.laidOut());
    QCOMPARE(source.reads.size(), 2);
    // The second read starts before the shown start and ends after the shown end, by at most five
    // hours on each side.
    QVERIFY(source.reads.back().from < day(3) + 3600 * 1000 && source.reads.back().from >= day(3) - 4 * 3600 * 1000);
    QVERIFY(source.reads.back().to > day(5) + 3600 * 1000 && source.reads.back().to <= day(5) + 6 * 3600 * 1000);
    // Panning a little more stays within what was read.
    form.setTimeRange(day(3) + 2 * 3600 * 1000, day(5) + 2 * 3600 * 1000);
    QTRY_VERIFY(form.laidOut());
    // Still two reads: shifting one more hour must stay inside the margin of the second read.
    QCOMPARE(source.reads.size(), 2);
    form.setTimeRange(day(6), day(8));
    QTRY_VERIFY(form.laidOut());
    // Days 6 to 8 lie outside what was read, so a third read covers them.
    QCOMPARE(source.reads.size(), 3);
    QVERIFY(source.reads.back().from <= day(6) && source.reads.back().to >= day(8));
    form.findChild<QPushButton *>(QStringLiteral("ShowAll"))->click();
    QTRY_VERIFY(form.laidOut());
    // ShowAll goes back to the range the form opened with, not the source's extent, and reads it
    // again as a fourth read.
    QCOMPARE(form.timeRange(), std::pair(day(3), day(5)));
    QCOMPARE(source.reads.size(), 4);
}

void TestPlotForm::zoomingInReadsFinerDetail()
{
    auto owned = std::make_unique<FakeSource>(40);
    FakeSource &source = *owned;
    ScriptedOperator op;
    // The form shows 30 of the source's 40 days, which the record count below checks as 30 × 96.
    PlotForm form(std::move(owned), day(1), day(31), op, QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.laidOut());
    // A month of readings, 2880, on some 770 columns: thinned to at most two points a
    // bucket, each bucket's lowest and highest.
    const PlotSet &whole = form.plotSet();
    const FakeSource::Read first = source.reads.back();
    QCOMPARE(whole.records, 30 * 96);
    const qsizetype points = whole.curve(Reading::Battery)->pointCount();
    // Thinning keeps at most a low and a high per bucket, so there are no more than twice the
    // buckets and fewer points than records.
    QVERIFY2(points <= 2 * first.buckets && points < whole.records, qPrintable(QString::number(points)));
    double low = 1e9, high = -1e9;
    // Scans the first segment for the extremes the thinning must keep.
    for (const QPointF &p : whole.curve(Reading::Battery)->segments.front()) {
        low = std::min(low, p.y());
        high = std::max(high, p.y());
    }
    QCOMPARE(low, 11.5);  // the spikes of the day are all there
    QCOMPARE(high, 12.7);

    // A turn of the wheel at a time: once the range is a few days, it is read again, in full.
    const int before = int(source.reads.size());
    for (int i = 0; i < 12; ++i)
        form.zoom(0.8, day(10));
    QTRY_VERIFY(form.laidOut());
    QVERIFY(source.reads.size() > before);
    QVERIFY(source.reads.size() < before + 12);  // not at every turn
    const auto [from, to] = form.timeRange();
    QVERIFY(to - from < day(5) - day(1));
    // At about two days the records are fewer than the buckets, so there is one point per record.
    QCOMPARE(form.plotSet().curve(Reading::Battery)->pointCount(), form.plotSet().records);
}

void TestPlotForm::unreadableSourceIsTold()
{
    auto owned = std::make_unique<FakeSource>(3);
    owned->broken = true;
    ScriptedOperator op;
    PlotForm form(std::move(owned), day(1), day(3), op, QString());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_VERIFY(form.laidOut());
    // The error goes to the note rather than a message box, and the set is left empty.
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("PlotNote"))->text(),
             QStringLiteral("The readings could not be read: the archive is locked"));
    QCOMPARE(form.plotSet().records, 0);
    QVERIFY(op.asked().isEmpty());
}

// The tests show windows, so a full application is needed.
QTEST_MAIN(TestPlotForm)
#include "tst_plot_form.moc"
