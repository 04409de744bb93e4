/*
 * Checks that TrafficPane, drawing into a QPlainTextEdit, always shows exactly the text that a
 * BoundedText keeps, as it grows past its limit and drops old text. Each complete command, up to
 * its '#', gets a line of its own.
 */
#include "app/traffic_pane.h"
#include "ground/bounded_text.h"

#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QTest>

namespace {
// Drops the line breaks the pane adds, so the result can be compared with the stream's own text.
QString shown(const QPlainTextEdit &box) { return box.toPlainText().remove(QLatin1Char('\n')); }
}  // namespace

class TestTrafficPane : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void followsTheKeptWindow_data();
    void followsTheKeptWindow();
    void clearedTextIsClearedOnScreen();
};

void TestTrafficPane::followsTheKeptWindow_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("perRedraw");  // commands between two redraws
    QTest::newRow("window of 40, one at a time") << 40 << 1;
    QTest::newRow("window of 40, bursts") << 40 << 7;
    // Each burst appends at least nine characters, and usually more than the window of ten keeps,
    // so a redraw often finds all earlier text gone.
    QTest::newRow("bursts past the whole window") << 10 << 9;
}

void TestTrafficPane::followsTheKeptWindow()
{
    QFETCH(int, limit);
    QFETCH(int, perRedraw);
    QPlainTextEdit box;
    TrafficPane pane(&box);
    BoundedText stream(limit);
    // The fixed seed makes every run send the same commands and the same cuts.
    QRandomGenerator random(7);
    for (int redraw = 0; redraw < 60; ++redraw) {
        for (int i = 0; i < perRedraw; ++i) {
            const QString command = QStringLiteral("*LOAD?%1#").arg(random.bounded(100000));
            // Sometimes a reply arrives in pieces: a redraw may fall inside it.
            stream.append(QStringView(command).left(random.bounded(1, int(command.size()) + 1)));
        }
        pane.show(stream.view(), stream.total());
        QCOMPARE(shown(box), stream.text());
    }
    // Every complete command is a line of its own.
    QCOMPARE(box.document()->blockCount(), stream.text().count(QLatin1Char('#')) + 1);
}

void TestTrafficPane::clearedTextIsClearedOnScreen()
{
    QPlainTextEdit box;
    TrafficPane pane(&box);
    pane.show(u"@VER#@TIME#", 11);
    QCOMPARE(shown(box), QStringLiteral("@VER#@TIME#"));
    // The pane must not take an unchanged count to mean an unchanged text.
    pane.show(u"", 11);  // emptied, with the count not yet reset
    QCOMPARE(shown(box), QString());
    pane.show(u"@LO", 3);  // a new stream
    QCOMPARE(shown(box), QStringLiteral("@LO"));
}

QTEST_MAIN(TestTrafficPane)
#include "tst_traffic_pane.moc"
