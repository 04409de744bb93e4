// The downloads never saved to a file: one question at the start, only when something is new, and
// the window that lists them, with Recover, Save to a Folder and Delete.
#include "app/main_form.h"
#include "app/unsaved_downloads_form.h"
#include "ground/settings_file.h"
#include "logs/download_journal.h"

#include "logger_simulator.h"
#include "support/file_bytes.h"
#include "support/fixed_clock.h"
#include "support/modal_script.h"
#include "support/scratch_home.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

const QDateTime kPcTime(QDate(2026, 2, 3), QTime(9, 5, 41));

bool settle(const std::function<bool()> &condition, int ms = 10000) { return QTest::qWaitFor(condition, ms); }

QStringList journals()
{
    return QDir(DownloadJournal::folder()).entryList({QStringLiteral("journal_*.csv")}, QDir::Files, QDir::Name);
}

QStringList recordsOf(const QString &id, int n)
{
    QStringList records;
    for (int i = 0; i < n; ++i)
        records.append(QStringLiteral("@LOAD,%1,%2#").arg(id).arg(i));
    return records;
}

// A download that was left unsaved: its journal, let go.
void leaveJournal(const QString &id, const QDateTime &started, int records, bool complete)
{
    DownloadJournal journal;
    QVERIFY(journal.start(id, started));
    for (const QString &r : recordsOf(id, records))
        journal.append(r);
    journal.setComplete(complete);
    QVERIFY(journal.complete());
    journal.close();
}

QByteArray lines(const QStringList &records) { return (records.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toLatin1(); }

// Selects the row of this logger and clicks a button of the window.
void click(QWidget *form, const QString &loggerId, const QString &button)
{
    auto *list = form->findChild<QTreeWidget *>(QStringLiteral("UnsavedList"));
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == loggerId)
            list->topLevelItem(i)->setSelected(true);
    QVERIFY(!list->selectedItems().isEmpty());
    form->findChild<QPushButton *>(button)->click();
}

QStringList rows(QWidget *form)
{
    auto *list = form->findChild<QTreeWidget *>(QStringLiteral("UnsavedList"));
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list->topLevelItem(i);
        out.append(item->text(0) + QLatin1Char(' ') + item->text(1) + QLatin1Char(' ') + item->text(3));
    }
    return out;
}

}  // namespace

class TestUnsavedDownloads : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void oneQuestionThenTheList();
};

void TestUnsavedDownloads::oneQuestionThenTheList()
{
    ScratchHome home;
    LoggerSimulator sim;
    QVERIFY(sim.start());
    WriteSetting(QStringLiteral("PORTS"), QStringLiteral("COM1"), sim.devicePath());
    leaveJournal(QStringLiteral("60001"), QDateTime(QDate(2026, 1, 5), QTime(10, 0)), 3, true);
    leaveJournal(QStringLiteral("60002"), QDateTime(QDate(2026, 1, 6), QTime(11, 0)), 5, false);
    leaveJournal(QStringLiteral("60003"), QDateTime(QDate(2026, 1, 7), QTime(12, 0)), 2, true);
    QCOMPARE(journals().size(), 3);

    const QString saved = home.path(QStringLiteral("kept.csv"));
    FixedClock clock{kPcTime};
    {
        MainForm window(clock);
        window.windowOperator().onEndProgram = [] {};
        window.windowOperator().autoSaveFile = [&](const FileDialogRequest &) { return std::optional<QString>(saved); };
        QStringList listed;
        QStringList afterCancel, afterDelete, afterSave;
        ModalScript script;
        script.answer(QStringLiteral("3 downloaded sets were never saved to a file."), QMessageBox::Yes)
            .handle(QStringLiteral("UnsavedDownloads"),
                    [&](QWidget *form) {
                        listed = rows(form);
                        click(form, QStringLiteral("60002"), QStringLiteral("Delete"));  // No
                        afterCancel = rows(form);
                        click(form, QStringLiteral("60002"), QStringLiteral("Delete"));  // Yes
                        afterDelete = rows(form);
                        click(form, QStringLiteral("60003"), QStringLiteral("SaveToFolder"));
                        afterSave = rows(form);
                        click(form, QStringLiteral("60001"), QStringLiteral("Recover"));  // closes it
                    })
            .answer(QStringLiteral("Delete the 5 logs downloaded from logger 60002"), QMessageBox::No)
            .answer(QStringLiteral("Delete the 5 logs downloaded from logger 60002"), QMessageBox::Yes);
        QVERIFY(window.load());
        QVERIFY(settle([&] { return script.done(); }));
        QCOMPARE(script.seen().size(), 3);  // the start asked once, for all three

        // Newest first, each with what it holds and whether it ended.
        QCOMPARE(listed, (QStringList{QStringLiteral("60003 2 complete"), QStringLiteral("60002 5 broken off"),
                                      QStringLiteral("60001 3 complete")}));
        QCOMPARE(afterCancel, listed);
        QCOMPARE(afterDelete, (QStringList{QStringLiteral("60003 2 complete"), QStringLiteral("60001 3 complete")}));
        QCOMPARE(afterSave, QStringList{QStringLiteral("60001 3 complete")});
        // Saved: the file holds the records, and the journal has done its work.
        QCOMPARE(readBytes(saved), lines(recordsOf(QStringLiteral("60003"), 2)));
        // Recovered: the set is in the window, as the download it was.
        QCOMPARE(int(window.logic().store.count()), 3);
        for (int i = 0; i < 3; ++i)
            QCOMPARE(window.logic().store.entry(i), recordsOf(QStringLiteral("60001"), 3)[i]);
        QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("StatusBox_0"))->text(),
                 QStringLiteral("Recovered 3 logs from logger 60001"));
        QCOMPARE(journals().size(), 1);
        QVERIFY(journals().first().startsWith(QStringLiteral("journal_60001_")));
    }

    // The next start asks nothing: nothing is new since the last one. The File menu lists it.
    {
        MainForm window(clock);
        window.windowOperator().onEndProgram = [] {};
        {
            ModalScript quiet;  // any box at the start fails the test
            QVERIFY(window.load());
            QCoreApplication::processEvents();
            QVERIFY(quiet.seen().isEmpty());
        }
        QStringList listed;
        ModalScript script;
        script.handle(QStringLiteral("UnsavedDownloads"), [&](QWidget *form) {
            listed = rows(form);
            qobject_cast<QDialog *>(form)->reject();
        });
        window.findChild<QAction *>(QStringLiteral("UnsavedDownloads"))->trigger();
        QVERIFY(settle([&] { return script.done(); }));
        QCOMPARE(listed, QStringList{QStringLiteral("60001 3 complete")});
    }
}

QTEST_MAIN(TestUnsavedDownloads)
#include "tst_unsaved_downloads.moc"
