#include "logs/log_store.h"
#include "logview/log_readings.h"
#include "logview/plot_form.h"

#include "support/file_bytes.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QChart>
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
const QString kT = QStringLiteral("6B6400010AFF");
const QString kS = QStringLiteral("00C8003A2D7B");              // RSSI 45, battery 12.3

QString record(const QString &dateTime, const QString &moisture = kM)
{
    return QStringLiteral("@LOAD,60001,%1,%2,%3,%4#").arg(dateTime, moisture, kT, kS);
}

// Ten records a quarter of an hour apart from 5 March 2009 14:00; the fourth has no first moisture
// reading and the seventh an unreadable date.
void fill(LogStore &store)
{
    for (int i = 0; i < 10; ++i) {
        const QString when = QDateTime(QDate(2009, 3, 5), QTime(14, 0)).addSecs(i * 900).toString(QStringLiteral("yyMMddHHmm"));
        store.setEntry(i, record(i == 6 ? QStringLiteral("0913051530") : when,
                                 i == 3 ? QStringLiteral("0000") + kM.mid(4) : kM));
    }
    store.setCount(10);
}

QList<QXYSeries *> seriesNamed(const PlotForm &form, const QString &name)
{
    QList<QXYSeries *> found;
    for (QChartView *view : form.views())
        for (QAbstractSeries *s : view->chart()->series())
            if (s->name() == name)
                found.append(static_cast<QXYSeries *>(s));
    return found;
}

qsizetype drawnPoints(const PlotForm &form, const QString &name)
{
    qsizetype n = 0;
    for (QXYSeries *s : seriesNamed(form, name))
        n += s->count();
    return n;
}

// The plots of that set, open on the screen.
struct Opened {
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
};

void TestPlotForm::showsTheSetWithGaps()
{
    Opened opened;
    QVERIFY(opened.exposed);
    PlotForm &form = opened.form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Plots of logs"));
    QCOMPARE(form.views().size(), 5);
    QCOMPARE(form.findChild<QLabel *>(QStringLiteral("PlotNote"))->text(),
             QStringLiteral("9 records shown, 2009-03-05 14:00 to 2009-03-05 16:15. 1 record left out: the date "
                            "cannot be read."));
    // Moisture 1: 14:00-14:30, a gap for the 0, 15:00-15:15, a gap for the bad date, 15:45-16:15.
    const QList<QXYSeries *> m1 = seriesNamed(form, QStringLiteral("Moisture 1"));
    QCOMPARE(m1.size(), 3);
    QTRY_COMPARE(drawnPoints(form, QStringLiteral("Moisture 1")), 8);
    for (QXYSeries *s : m1) {
        QVERIFY(qobject_cast<QLineSeries *>(s));
        for (const QPointF &p : s->points())
            QCOMPARE(p.y(), 0.0);  // raw 32767: 0 %, never a made-up 0 for the missing reading
    }
    // Moisture 5 reads raw 0 everywhere: a legend entry and nothing drawn.
    QCOMPARE(drawnPoints(form, QStringLiteral("Moisture 5")), 0);
    QCOMPARE(seriesNamed(form, QStringLiteral("Battery")).size(), 2);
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
    for (QLegendMarker *marker : legend->markers())
        if (marker->isVisible())
            shown << marker->label();
    QCOMPARE(shown, QStringList({"Moisture 1", "Moisture 2", "Moisture 3", "Moisture 4", "Moisture 5", "Moisture 6"}));

    QLegendMarker *entry = legend->markers(seriesNamed(form, QStringLiteral("Moisture 1")).front()).front();
    Q_EMIT entry->clicked();
    QVERIFY(!form.curveVisible(Reading::Moisture1));
    for (QXYSeries *s : seriesNamed(form, QStringLiteral("Moisture 1")))
        QVERIFY(!s->isVisible());
    QVERIFY(entry->isVisible());  // still there to turn the curve back on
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
    QTRY_COMPARE(drawnPoints(form, QStringLiteral("Battery")), 9);
    const QString note = form.findChild<QLabel *>(QStringLiteral("PlotNote"))->text();

    // The set changes under the open window: a new download, then New.
    for (int i = 0; i < 50; ++i)
        opened.store.setEntry(i, record(QStringLiteral("2001010000")));
    opened.store.setCount(50);
    form.showAll();
    QCOMPARE(form.plotSet().records, 9);
    QCOMPARE(drawnPoints(form, QStringLiteral("Battery")), 9);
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
    const QPoint centre = view->chart()->plotArea().center().toPoint();

    // The wheel zooms the time axis of every panel.
    QWheelEvent wheel(centre, view->viewport()->mapToGlobal(centre), {}, QPoint(0, 240), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(view->viewport(), &wheel);
    const auto zoomed = form.timeRange();
    QVERIFY(zoomed.second - zoomed.first < (whole.second - whole.first) * 0.7);
    for (QChartView *v : form.views())
        QCOMPARE(static_cast<QDateTimeAxis *>(v->chart()->axes(Qt::Horizontal).front())->max().toMSecsSinceEpoch(),
                 zoomed.second);

    // Dragging to the right shows earlier times.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseMove(view->viewport(), centre + QPoint(100, 0));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, centre + QPoint(100, 0));
    const auto panned = form.timeRange();
    QVERIFY(panned.first < zoomed.first);
    QCOMPARE(panned.second - panned.first, zoomed.second - zoomed.first);

    form.findChild<QPushButton *>(QStringLiteral("ShowAll"))->click();
    QCOMPARE(form.timeRange(), whole);
}

void TestPlotForm::hoverShowsTheNearestReading()
{
    Opened opened;
    QVERIFY(opened.exposed);
    PlotForm &form = opened.form;
    QChartView *view = form.views()[3];  // battery
    QTRY_VERIFY(view->chart()->plotArea().width() > 100);
    QXYSeries *battery = seriesNamed(form, QStringLiteral("Battery")).front();
    const qint64 at = QDateTime(QDate(2009, 3, 5), QTime(14, 15)).toMSecsSinceEpoch();
    const QPointF chartPos = view->chart()->mapToPosition(QPointF(double(at) + 60000, 12.3), battery);
    const QPoint viewPos = view->mapFromScene(view->chart()->mapToScene(chartPos));
    QCOMPARE(form.hoverAt(3, viewPos), QStringLiteral("Battery: 12.3 V at 2009-03-05 14:15"));
    QTest::mouseMove(view->viewport(), viewPos);
    QTRY_COMPARE(form.findChild<QLabel *>(QStringLiteral("PlotHover"))->text(),
                 QStringLiteral("Battery: 12.3 V at 2009-03-05 14:15"));
    // Outside the plot area nothing is named.
    QCOMPARE(form.hoverAt(3, QPoint(2, 2)), QString());
}

void TestPlotForm::savesPngAndSvg()
{
    ScratchHome home;
    Opened opened(home.path(QStringLiteral("data")));
    QVERIFY(opened.exposed);
    PlotForm &form = opened.form;
    ScriptedOperator &op = opened.op;
    const QString png = home.path(QStringLiteral("plots.png"));
    op.answerFileDialog(png);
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
    QVERIFY(text.contains("Soil moisture"));
    QVERIFY(text.contains("<polyline") || text.contains("<path"));

    op.answerFileDialog(std::nullopt);  // cancelled: nothing written, nothing said
    form.saveImage();
    QVERIFY(op.asked().isEmpty());
}

void TestPlotForm::unwritableImageIsReported()
{
    ScratchHome home;
    Opened opened;
    PlotForm &form = opened.form;
    ScriptedOperator &op = opened.op;
    const QString path = home.path(QStringLiteral("no such folder/plots.png"));
    op.expect(QStringLiteral("Save Image"), MessageStyle::Critical, MsgButton::Ok);
    QVERIFY(!form.writeImage(path));
    QVERIFY(op.done());
    QVERIFY(op.asked().front().text.startsWith(QStringLiteral("The image could not be written to\r") + path));
}

QTEST_MAIN(TestPlotForm)
#include "tst_plot_form.moc"
