/*
 * Drives the FTP settings dialog inside a scratch home: each case builds fresh settings through
 * InitGlobals, opens a ServerForm on them, types into its boxes by object name and then presses
 * OK, Cancel or the close box. The checks compare the in-memory AppSettings, values read back from
 * the FTP SETTINGS group of the settings file, the file's raw bytes and its permissions. The
 * password cases cover the settings file alone and, in the last case, an FtpPassword whose keeper
 * takes nothing, where the outcome shows on the MainControls status line.
 */
#include "ground/globals.h"
#include "ground/password_keeper.h"
#include "ground/ftp_password.h"
#include "ground/main_controls.h"
#include "ground/settings_file.h"
#include "logs/log_store.h"
#include "upload/file_upload.h"
#include "upload/ftp_transfer.h"
#include "upload/server_form.h"

#include "support/modal_script.h"
#include "support/file_bytes.h"
#include "support/scratch_home.h"
#include "support/scripted_operator.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

// Returns null when no child has that name, and callers dereference the result unchecked, so these
// names must match the form's object names exactly.
QLineEdit *box(ServerForm &form, const char *name) { return form.findChild<QLineEdit *>(QLatin1String(name)); }

// The next widget that the Tab key stops at.
QWidget *nextTabStop(QWidget *widget)
{
    // Walks the focus chain and skips widgets without Tab focus, such as labels.
    QWidget *next = widget->nextInFocusChain();
    // If no other widget takes Tab focus, the walk comes back to the starting widget, which ends
    // the loop instead of cycling.
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

// Reads straight from the settings file, so it shows what was written to disk rather than what
// AppSettings holds in memory.
QString stored(const char *key) { return ReadSetting(QStringLiteral("FTP SETTINGS"), QLatin1String(key)); }

}  // namespace

class TestServerForm : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showsTheAccount();
    void okStoresAllThree();
    // QtTest runs the matching test once for each row this slot adds.
    void cancelAndCloseChangeNothing_data();
    void cancelAndCloseChangeNothing();
    void emptyServerUntilTheNextStart();
    void passwordTheFileCannotHoldWithoutAKeyring_data();
    void passwordTheFileCannotHoldWithoutAKeyring();
    void okWithTheSamePasswordWritesNone();
    void passwordNoKeyringTakesIsToldOnTheStatusLine();
};

void TestServerForm::showsTheAccount()
{
    ScratchHome home;
    AppSettings settings;
    InitGlobals(settings);
    ServerForm form(settings, nullptr);
    QCOMPARE(form.windowTitle(), QStringLiteral("FTP Settings"));
    // The user name is compared with a fixed literal, while server and password are compared with
    // whatever InitGlobals put into settings.
    QCOMPARE(box(form, "FTPunBox")->text(), QStringLiteral("vkyxcf_70"));
    QCOMPARE(box(form, "ServerBox")->text(), settings.FTPServer);
    QCOMPARE(box(form, "FTPpwBox")->text(), settings.FTPPassword);
    QCOMPARE(box(form, "FTPpwBox")->echoMode(), QLineEdit::Password);  // never shown in clear
    for (const auto &[name, label] : {std::pair{"ServerBox", "FTP Server:"}, std::pair{"FTPunBox", "Username:"},
                                      std::pair{"FTPpwBox", "Password:"}}) {
        // The accessible name must equal the visible label text, colon included, so a change to a
        // label must be mirrored in this list.
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(box(form, name));
        QCOMPARE(face->text(QAccessible::Name), QString::fromLatin1(label));
    }
    // Tab order: the three boxes, OK, Cancel.
    auto *ok = form.findChild<QPushButton *>(QStringLiteral("OKButton"));
    // The walk skips the labels, so each box leads straight to the next box.
    QCOMPARE(nextTabStop(box(form, "ServerBox")), box(form, "FTPunBox"));
    QCOMPARE(nextTabStop(box(form, "FTPunBox")), box(form, "FTPpwBox"));
    QCOMPARE(nextTabStop(box(form, "FTPpwBox")), ok);
    // The object name is spelled Cancelbutton, with a lower-case b, unlike OKButton.
    QCOMPARE(nextTabStop(ok), form.findChild<QPushButton *>(QStringLiteral("Cancelbutton")));
}

void TestServerForm::okStoresAllThree()
{
    ScratchHome home;
    AppSettings settings;
    InitGlobals(settings);
    ServerForm form(settings, nullptr);
    box(form, "ServerBox")->setText(QStringLiteral("127.0.0.1:2121"));
    box(form, "FTPunBox")->setText(QStringLiteral("someone"));
    box(form, "FTPpwBox")->setText(QStringLiteral("s3cret"));
    // click() runs the OK handler before it returns, so the settings and the file are already
    // written when the checks below run.
    form.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    QCOMPARE(settings.FTPServer, QStringLiteral("127.0.0.1:2121"));
    QCOMPARE(settings.FTPUser, QStringLiteral("someone"));
    QCOMPARE(settings.FTPPassword, QStringLiteral("s3cret"));
    QCOMPARE(stored("Server"), QStringLiteral("127.0.0.1:2121"));
    QCOMPARE(stored("Username"), QStringLiteral("someone"));
    // No keyring: the settings file keeps it, and only its owner can read that file.
    QCOMPARE(stored("Password"), QStringLiteral("s3cret"));
    // Only the owner may read or write; the User flags describe the current user, who owns the
    // scratch file, so they match the Owner flags.
    QCOMPARE(QFile::permissions(home.settingsFile()),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

void TestServerForm::cancelAndCloseChangeNothing_data()
{
    QTest::addColumn<bool>("closeBox");
    // false presses the Cancel button; true closes the window instead.
    QTest::newRow("Cancel") << false;
    QTest::newRow("close box") << true;
}

void TestServerForm::cancelAndCloseChangeNothing()
{
    QFETCH(bool, closeBox);
    ScratchHome home;
    AppSettings settings;
    InitGlobals(settings);
    // The settings and the raw file bytes are copied before the form opens, so both can be
    // compared afterwards.
    const AppSettings before = settings;
    QFile file(home.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    ServerForm form(settings, nullptr);
    // The form is shown so that close() acts on a visible window, as the close box would.
    form.show();
    box(form, "ServerBox")->setText(QStringLiteral("elsewhere"));
    box(form, "FTPpwBox")->setText(QStringLiteral("changed"));
    if (closeBox)
        form.close();
    else
        form.findChild<QPushButton *>(QStringLiteral("Cancelbutton"))->click();
    QCOMPARE(form.result(), int(QDialog::Rejected));
    QCOMPARE(settings.FTPServer, before.FTPServer);
    QCOMPARE(settings.FTPPassword, before.FTPPassword);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Byte-for-byte: the file must not be rewritten at all, not even with unchanged values.
    QCOMPARE(file.readAll(), bytes);
    // A second form on the same settings must show the old server, so the typed text was kept
    // nowhere in between.
    ServerForm again(settings, nullptr);
    QCOMPARE(box(again, "ServerBox")->text(), before.FTPServer);
}

void TestServerForm::emptyServerUntilTheNextStart()
{
    ScratchHome home;
    AppSettings settings;
    InitGlobals(settings);
    // Captured before the form opens, to be checked against a later start.
    const QString defaultServer = settings.FTPServer;
    ServerForm form(settings, nullptr);
    box(form, "ServerBox")->clear();
    form.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    // The cleared server stays empty for the rest of this run.
    QCOMPARE(settings.FTPServer, QString());
    AppSettings next;
    InitGlobals(next);
    // A new AppSettings, initialised again, gets the default server back.
    QCOMPARE(next.FTPServer, defaultServer);
}

void TestServerForm::passwordTheFileCannotHoldWithoutAKeyring_data()
{
    QTest::addColumn<QString>("typed");
    // Eighty p characters plus -last give 85 characters.
    QTest::newRow("85 characters") << QStringLiteral("p").repeated(80) + QStringLiteral("-last");
    QTest::newRow("blank at the start") << QStringLiteral(" starts-with-a-blank");
    QTest::newRow("blank at the end") << QStringLiteral("ends-with-a-blank ");
}

void TestServerForm::passwordTheFileCannotHoldWithoutAKeyring()
{
    // No keyring: the operator is told the password cannot be kept as typed; it is used in this
    // run, and the file keeps the one it had rather than a trimmed or cut one.
    QFETCH(QString, typed);
    ScratchHome home;
    AppSettings settings;
    InitGlobals(settings);
    // Captured before the form opens, because the file must still hold this value afterwards.
    const QString before = stored("Password");
    ServerForm form(settings, nullptr);
    form.show();
    box(form, "FTPpwBox")->setText(typed);
    ModalScript script;
    // Registered before the click, because the message box opens while the OK handler runs; done()
    // afterwards confirms it appeared and was answered.
    script.answer(QStringLiteral("The FTP password cannot be saved as typed"), QMessageBox::Ok);
    form.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    QVERIFY(script.done());
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // The running program uses the password exactly as typed, blanks and length kept.
    QCOMPARE(settings.FTPPassword, typed);
    QCOMPARE(stored("Password"), before);
}

void TestServerForm::okWithTheSamePasswordWritesNone()
{
    ScratchHome home;
    AppSettings settings;
    InitGlobals(settings);
    QFile file(home.settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    ServerForm form(settings, nullptr);
    form.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    QCOMPARE(form.result(), int(QDialog::Accepted));
    // Server and user name are written again as they were; the password line is left alone.
    QVERIFY(file.open(QIODevice::ReadOnly));
    // OK with nothing changed leaves every byte of the file as it was.
    QCOMPARE(file.readAll(), bytes);
}

void TestServerForm::passwordNoKeyringTakesIsToldOnTheStatusLine()
{
    // The window's way: FTP Settings hands the password on without waiting; when no keyring takes
    // one the settings file cannot hold, the status line says so.
    ScratchHome home;
    // A keeper that takes no password, handed to FtpPassword before InitGlobals reads the
    // settings.
    NoKeyring none;
    AppSettings settings;
    FtpPassword password(settings);
    password.setKeeper(&none);
    InitGlobals(settings, &password);
    ScriptedOperator op;
    LogStore store;
    MainControls controls;
    FtpTransfer transfer;
    // Built on the same settings, controls and password object as the form, so the status-line
    // check below can see the outcome.
    FileUpload upload(transfer, op, settings, store, controls, &password);
    const QString typed = QStringLiteral("ends-with-a-blank ");
    {
        // The form is destroyed at the end of this block, before any check, so the outcome cannot
        // depend on the dialog still existing.
        ServerForm form(settings, &password);
        // Typed key by key, trailing blank included.
        QTest::keyClicks(box(form, "FTPpwBox"), typed);
        form.findChild<QPushButton *>(QStringLiteral("OKButton"))->click();
    }
    QCOMPARE(settings.FTPPassword, typed);
    // QTRY_VERIFY keeps the event loop running until the message arrives, because the password is
    // handed on without waiting.
    QTRY_VERIFY(controls.StatusLine.startsWith(QLatin1String("The FTP password cannot be saved as typed")));
    // The raw file must not contain the typed password in any form, trimmed or whole.
    QVERIFY(!readBytes(home.settingsFile()).contains("ends-with-a-blank"));
}

// QTEST_MAIN supplies main(); the moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(TestServerForm)
#include "tst_server_form.moc"
