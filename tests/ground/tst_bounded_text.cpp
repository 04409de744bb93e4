/*
 * Checks that BoundedText keeps only the last `limit` characters of everything appended to it.
 * Each row appends a run of letters and compares the result with the tail of a plain QString built
 * the same way. The rows fall below, at, just past and far past the limit.
 */
#include "ground/bounded_text.h"

#include <QTest>

class TestBoundedText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void keepsTheLastCharacters_data();
    void keepsTheLastCharacters();
};

void TestBoundedText::keepsTheLastCharacters_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("appended");
    // Limits 2000 and 5000 are simply the sizes used by the rows. The aim is the boundary around
    // each one: one short, exact, one over, and a run of 123457 that wraps the buffer many times.
    QTest::newRow("under the limit") << 2000 << 1999;
    QTest::newRow("at the limit") << 2000 << 2000;
    QTest::newRow("one past") << 2000 << 2001;
    QTest::newRow("receive log one past") << 5000 << 5001;
    QTest::newRow("many times over") << 5000 << 123457;
}

void TestBoundedText::keepsTheLastCharacters()
{
    QFETCH(int, limit);
    QFETCH(int, appended);
    BoundedText text(limit);
    QString all;
    for (int i = 0; i < appended; ++i) {
        // The letters cycle A to Z, so a wrong kept window shows up as a wrong letter at the start
        // rather than passing by chance.
        const QChar c(u'A' + i % 26);
        // Every third character goes in as a single QChar and the rest as one-character views, so
        // both append overloads are exercised in one sequence and must agree.
        if (i % 3 == 0)
            text.append(c);
        else
            text.append(QStringView(&c, 1));
        all.append(c);
    }
    // For the "one past" row with limit 2000, the first character is dropped and the text starts
    // with the second letter, 'B'.
    QCOMPARE(text.text(), all.right(limit));
    QCOMPARE(text.size(), std::min(appended, limit));
}

QTEST_GUILESS_MAIN(TestBoundedText)
#include "tst_bounded_text.moc"
