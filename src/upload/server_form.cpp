/*
 * A modal dialog that edits the FTP server, user name and password and, on OK, passes them to
 * SaveFtpSettings, warning with any text it returns before accepting. The password box shows the
 * settings' password only once the keyring's password is known; until then it is empty with a
 * placeholder, and a later ready signal can refill it. Once the operator types in the box, nothing
 * overwrites it. OK writes the password back only when it was typed or the keyring has settled, so
 * an untouched empty box cannot replace the stored one.
 */
#include "upload/server_form.h"

#include "ground/ftp_password.h"
#include "ground/globals.h"
#include "upload/ftp_settings.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

ServerForm::ServerForm(AppSettings &settings, FtpPassword *password, QWidget *parent)
    : QDialog(parent), m_settings(settings), m_ftpPassword(password)
{
    setObjectName(QStringLiteral("ServerForm"));
    setWindowTitle(QStringLiteral("FTP Settings"));
    setModal(true);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("Frame1"));
    frame->setFrameShape(QFrame::StyledPanel);
    m_server = new QLineEdit(settings.FTPServer, frame);
    m_server->setObjectName(QStringLiteral("ServerBox"));
    m_user = new QLineEdit(settings.FTPUser, frame);
    m_user->setObjectName(QStringLiteral("FTPunBox"));
    m_password = new QLineEdit(frame);
    m_password->setObjectName(QStringLiteral("FTPpwBox"));
    m_password->setEchoMode(QLineEdit::Password);  // never shown in clear
    // Any edit makes the box the operator's: showPassword stops refilling it, and OK writes its
    // text back whatever the keyring's state.
    connect(m_password, &QLineEdit::textEdited, this, [this] { m_passwordEdited = true; });
    // Filled before the ready connection, so the box shows what is known now.
    showPassword();
    // The ready signal is connected only when need() is false; otherwise the box keeps what it
    // showed at construction.
    if (m_ftpPassword && !m_ftpPassword->need())
        connect(m_ftpPassword, &FtpPassword::ready, this, &ServerForm::showPassword);
    m_server->setMinimumWidth(240);

    auto *fields = new QFormLayout(frame);
    const std::array<std::pair<QLineEdit *, const char *>, 3> rows = {
        {{m_server, "FTP Server:"}, {m_user, "Username:"}, {m_password, "Password:"}}};
    for (size_t i = 0; i < rows.size(); ++i) {
        auto *label = new QLabel(QString::fromLatin1(rows[i].second), frame);
        // Rows 0 to 2 give the names Label1_0, Label1_1 and Label1_2.
        label->setObjectName(QStringLiteral("Label1_%1").arg(i));
        label->setBuddy(rows[i].first);
        fields->addRow(label, rows[i].first);
    }

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("Cancelbutton"));
    connect(ok, &QPushButton::clicked, this, &ServerForm::OKButton_Click);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(frame);
    layout->addLayout(buttons);

    setTabOrder(m_server, m_user);
    setTabOrder(m_user, m_password);
    setTabOrder(m_password, ok);
    setTabOrder(ok, cancel);
}

void ServerForm::showPassword()
{
    if (m_passwordEdited)
        return;  // what the operator typed stays
    // With no FtpPassword the settings' password counts as known and shows at once.
    const bool known = !m_ftpPassword || m_ftpPassword->known();
    m_password->setText(known ? m_settings.FTPPassword : QString());
    m_password->setPlaceholderText(known ? QString() : QStringLiteral("(waiting for the keyring)"));
}

void ServerForm::OKButton_Click()
{
    // A password box that shows nothing settled and was not touched says nothing about the
    // password: writing it back could put a stand-in over the keyring's password.
    const bool keep = m_passwordEdited || !m_ftpPassword || m_ftpPassword->settled();
    // std::nullopt leaves the stored password as it is; the dialog is accepted whether or not a
    // warning came back.
    const QString warning = SaveFtpSettings(m_settings, m_server->text(), m_user->text(),
                                            keep ? std::optional<QString>(m_password->text()) : std::nullopt,
                                            m_ftpPassword);
    if (!warning.isEmpty())
        QMessageBox::warning(this, QStringLiteral("Message"), warning);
    accept();
}
