#pragma once

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>

// A misbehaving FTP server of the tests' own (fake_ftp.py), on 127.0.0.1. Its files are in
// root(), and every command it was given is in commands() (a password as "PASS ****").
class FakeFtpServer {
public:
    explicit FakeFtpServer(const QString &modes, const QString &password = QString())
    {
        QStringList arguments{QStringLiteral(FAKE_FTP_SCRIPT), QStringLiteral("--root"), root(),
                              QStringLiteral("--log"), m_log.filePath(QStringLiteral("commands"))};
        if (!password.isNull())
            arguments << QStringLiteral("--password") << password;
        m_process.start(QStringLiteral("/usr/bin/python3"), arguments << modes);
        if (m_process.waitForStarted() && m_process.waitForReadyRead(10000))
            m_port = m_process.readLine().trimmed().toInt();
    }
    ~FakeFtpServer()
    {
        m_process.kill();
        m_process.waitForFinished();
    }
    FakeFtpServer(const FakeFtpServer &) = delete;
    FakeFtpServer &operator=(const FakeFtpServer &) = delete;

    int port() const { return m_port; }
    QString root() const { return m_root.path(); }
    QString file(const QString &name) const { return m_root.filePath(name); }
    QStringList commands() const
    {
        QFile log(m_log.filePath(QStringLiteral("commands")));
        if (!log.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // How many commands of this verb the server was given.
    qsizetype count(const QString &verb) const
    {
        return commands().filter(QRegularExpression(QLatin1Char('^') + verb + QStringLiteral("( |$)"))).size();
    }

private:
    QTemporaryDir m_root;
    QTemporaryDir m_log;
    QProcess m_process;
    int m_port = 0;
};
