/*
 * Opens the log grid dialog over a full store and over an empty one, and inspects child widgets
 * found by object name. The first test checks the title, the modality, the row and column counts
 * of the grid's model, the last row's cells, and that the Close button hides the dialog. The
 * second test checks that the dialog does not shrink below its minimum size.
 */
#include "logs/log_store.h"
#include "logview/grid_form.h"
#include "logview/log_table_model.h"

#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTest>

namespace {
// Index 0 holds the text shown for a month outside 1 to 12.
const MonthTable kMonths = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

class TestGridForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void fullStoreOpensAtOnce();
    void keepsItsMinimumSize();
};

void TestGridForm::fullStoreOpensAtOnce()
{
    LogStore store;
    for (int i = 0; i < LogStore::Capacity; ++i)
        store.setEntry(i, QStringLiteral("@LOAD,60001,0903051407,7FFF27104000000100009C40,6B6400010AFF,00C8003A2D7B#"));
    store.setCount(LogStore::Capacity);
    GridForm form(store, kMonths);
    QCOMPARE(form.windowTitle(), QStringLiteral("List of logs"));
    QVERIFY(form.isModal());
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTableView *grid = form.findChild<QTableView *>(QStringLiteral("LogGrid"));
    QVERIFY(grid);
    // The grid has one row per stored record.
    QCOMPARE(grid->model()->rowCount(), 15001);
    QCOMPARE(grid->model()->columnCount(), 20);
    QVERIFY(grid->horizontalHeader()->font().bold());
    // Row 15000 is the 15001st log, because the number is shown one-based after a blank.
    QCOMPARE(grid->model()->index(15000, 0).data().toString(), QStringLiteral(" 15001"));
    grid->scrollToBottom();
    QCOMPARE(grid->model()->index(15000, 19).data().toString(), QStringLiteral(" 12.3V"));
    auto *close = form.findChild<QPushButton *>(QStringLiteral("CloseButton"));
    QCOMPARE(close->text(), QStringLiteral("Close"));
    close->click();
    QVERIFY(!form.isVisible());
}

void TestGridForm::keepsItsMinimumSize()
{
    LogStore store;
    GridForm form(store, kMonths);
    form.show();
    form.resize(100, 100);
    // A resize to 100 by 100 is held at the minimum in both directions.
    QCOMPARE(form.width(), GridForm::MinWidth);
    QCOMPARE(form.height(), GridForm::MinHeight);
    // An empty store still gives one row.
    QCOMPARE(form.findChild<QTableView *>(QStringLiteral("LogGrid"))->model()->rowCount(), 1);
}

QTEST_MAIN(TestGridForm)
#include "tst_grid_form.moc"
