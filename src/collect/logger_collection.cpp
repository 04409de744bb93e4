#include "collect/logger_collection.h"

#include "ground/clock.h"
#include "ground/ftp_password.h"
#include "logger/logger_session.h"
#include "logger/serial_com_port.h"
#include "logs/download_journal.h"
#include "logs/file_channel.h"
#include "logview/log_file_save.h"
#include "upload/file_upload.h"
#include "upload/ftp_transfer.h"

#include <QDir>
#include <QFileInfo>
#include <QStorageInfo>

#include <sys/resource.h>

QString collectDevice(const QString &port, const AppSettings &settings)
{
    if (port.startsWith(QLatin1String("COM"), Qt::CaseInsensitive)) {
        bool ok = false;
        const int n = port.mid(3).toInt(&ok);
        if (ok && n >= 1 && n <= 32)
            return settings.comPortDevice(n);
    }
    return port;
}

LoggerCollection::LoggerCollection(QString port, QString device, const CollectOptions &options,
                                   const AppSettings &settings, const Clock &clock, FtpPassword *password,
                                   QObject *parent)
    : QObject(parent), m_options(options), m_shared(settings), m_settings(settings), m_clock(clock),
      m_password(password), m_device(std::move(device)),
      m_op(options.retries)
{
    m_result.port = std::move(port);
    if (!m_options.outDir.isEmpty())
        m_settings.DataPath = QDir(m_options.outDir).absolutePath() + QLatin1Char('/');
    // Whatever port number the conversation asks for, it is this logger's device.
    m_port = std::make_unique<SerialComPort>([this](int) { return m_device; });
    m_session = std::make_unique<LoggerSession>(*m_port, m_op, m_clock, m_settings, m_store, m_controls);
    m_session->ignoreAttention = true;
    m_op.onDownloadComplete = [this] { downloaded(); };
    m_op.onGaveUp = [this] {
        if (m_phase == Phase::Erase)
            fail(QStringLiteral("the logger did not confirm the erase; it may or may not hold its logs still (the "
                                "saved file holds them)"));
        else if (m_phase == Phase::Download)
            fail(QStringLiteral("the logger stopped answering after %1 of %2 records")
                     .arg(recordsDone())
                     .arg(m_store.count()));
        else
            fail(QStringLiteral("the logger does not answer"));
    };
    // What the conversation tells while it talks to the logger ends the collection: the line was
    // lost, or the port went away. Files and uploads report through their own steps.
    m_op.onMessage = [this](const QString &message) {
        if (m_phase == Phase::Upload) {
            fail(QStringLiteral("upload failed: ") + cause(message));
            return;
        }
        const bool talking = m_phase == Phase::Scan || m_phase == Phase::SyncClock
                          || m_phase == Phase::Download || m_phase == Phase::Erase;
        if (!talking || message.startsWith(QLatin1String("The logs were left in the logger: they could not be kept")))
            return;
        if (message.startsWith(QLatin1String("The download journal cannot be written")))
            return;  // the download goes on; the saved file, read back, is what makes the set safe
        if (message.startsWith(LoggerSession::ArchiveFailedText)) {
            m_result.archiveError = m_session->archiveProblem();
            return;  // the log file is saved all the same, and read back before any erase
        }
        if (message.startsWith(QLatin1String("Coms Port not available")))
            fail(QStringLiteral("cannot open the port: ") + portFailure());
        else if (message.startsWith(QLatin1String("The connection to the logger was lost")))
            fail(QStringLiteral("the connection to the logger was lost after %1 of %2 records; %3")
                     .arg(m_session->set().held())
                     .arg(m_store.count())
                     .arg(m_session->set().journalKeepsAll()
                              ? QStringLiteral("they are kept in the download journal, and the next run goes on from there")
                              : QStringLiteral("they could not be kept on the disk: ") + m_session->set().problem()));
        else
            fail(message);
    };
    connect(&m_controls, &MainControls::changed, this, &LoggerCollection::onControlsChanged);
    m_stall.setSingleShot(true);
    connect(&m_stall, &QTimer::timeout, this, [this] { fail(QStringLiteral("the logger stopped answering")); });
}

LoggerCollection::~LoggerCollection() = default;

int LoggerCollection::recordsDone() const
{
    if (m_phase == Phase::Scan || m_phase == Phase::SyncClock)
        return 0;
    if (m_phase == Phase::Download)
        return std::max(0, m_session->conversation().downloadIndex - m_session->set().first());
    return m_result.records;
}

void LoggerCollection::start()
{
    m_session->archive = archive;
    m_session->newLogsOnly = m_options.newOnly;
    enter(Phase::Scan);
    m_session->LoggerStatusButton_Click();
    if (m_op.ended())
        fail(QStringLiteral("cannot open the port: ") + portFailure());
}

QString LoggerCollection::portFailure() const
{
    QString why = m_port->openFailureHint();
    if (why.isEmpty())
        why = m_port->errorString();
    if (why.isEmpty())
        why = m_op.lastMessage();
    why = UnattendedOperator::oneLine(why);
    return m_device == m_result.port || why.contains(m_device) ? why : m_device + QStringLiteral(": ") + why;
}

bool LoggerCollection::talksToLogger(Phase phase)
{
    return phase == Phase::Scan || phase == Phase::SyncClock || phase == Phase::Download || phase == Phase::Erase;
}

void LoggerCollection::enter(Phase phase)
{
    m_phase = phase;
    m_op.forgetMessages();
    // The stall watch is the logger's: saving has its own checks, and the upload the transfer's
    // request time-out and the keyring's wait.
    if (talksToLogger(phase))
        m_stall.start(stallTimeoutMs);
    else
        m_stall.stop();
    Q_EMIT phaseChanged(phase);
}

void LoggerCollection::onControlsChanged()
{
    if (m_phase == Phase::Done)
        return;
    // Only progress counts as a sign of life: characters that lead nowhere (noise, a logger that
    // keeps announcing itself) must not keep a collection alive for ever.
    const QString progress = m_controls.StatusLine + QLatin1Char('|') + m_controls.LoggerTimeDate;
    if (progress != m_progress) {
        m_progress = progress;
        if (talksToLogger(m_phase))
            m_stall.start(stallTimeoutMs);
    }
    if (m_op.ended()) {
        fail(QStringLiteral("cannot open the port: ") + portFailure());
        return;
    }
    const QString &status = m_controls.StatusLine;
    switch (m_phase) {
    case Phase::Scan:
        if (status == QLatin1String("Scanning Complete.")
            && m_session->conversation().state == ConversationState::Idle)
            scanned();
        break;
    case Phase::Download:
        if (status == LoggerSession::noNewLogsLine(m_session->loggerCount())) {
            // The archive holds every log the logger has: no set, no file.
            m_result.newLogs = m_session->newLogsNote();
            m_result.records = 0;
            finish();
        }
        break;
    case Phase::SyncClock:
        if (m_controls.LoggerTimeDateColour == MainControls::Colour::Black) {
            m_result.clockSet = true;
            startDownload();
        }
        break;
    case Phase::Erase:
        if (status == QLatin1String("All Logs Cleared")) {
            m_result.erased = true;
            if (m_options.upload && !m_options.eraseAfterUpload)
                startUpload();
            else
                finish();
        }
        break;
    case Phase::Upload:
        if (status.startsWith(QLatin1String("Load Complete.."))) {
            m_result.uploaded = true;
            if (archive && m_session->set().archivedAs() > 0)
                archive->uploaded(m_session->set().archivedAs());
            if (m_options.eraseAfterUpload)
                startErase();  // the server holds the whole file: now the logger may let it go
            else
                finish();
        } else if (status == FileUpload::uncheckedLine()) {
            m_result.uploaded = true;
            m_result.uploadUnchecked = true;
            if (m_options.eraseAfterUpload)
                fail(QStringLiteral("the server could not confirm the size of the file it holds; nothing was erased"));
            else
                finish();
        } else if (status.startsWith(QLatin1String("File not sent"))) {
            fail(QStringLiteral("upload failed: ") + cause(status.mid(status.indexOf(QLatin1Char(':')) + 1)));
        }
        break;
    default:
        break;
    }
}

void LoggerCollection::scanned()
{
    m_result.id = m_controls.LoggerIDBox;
    m_result.firmware = m_controls.LoggerFW;
    m_result.records = m_store.count();
    // A count the store cannot take is left untaken by the conversation: that is no empty logger.
    bool readable = false;
    const int announced = m_controls.LogQty.trimmed().toInt(&readable);
    if (!readable || announced != m_store.count()) {
        fail(QStringLiteral("the logger reports \"%1\" logs, which this program cannot take (a set holds at most "
                            "%2); nothing was downloaded or erased")
                 .arg(m_controls.LogQty.trimmed())
                 .arg(LogStore::Capacity - 1));
        return;
    }
    const QDateTime logger = QDateTime::fromString(m_controls.LoggerTimeDate, QStringLiteral("HH:mm-dd/MM/yyyy"));
    if (logger.isValid()) {
        QDateTime pc = m_clock.now();
        pc.setTime(QTime(pc.time().hour(), pc.time().minute()));  // the logger tells minutes only
        m_result.clockDriftSeconds = pc.secsTo(logger);
    }
    if (m_options.syncClock && m_controls.LoggerTimeDateColour == MainControls::Colour::Red) {
        enter(Phase::SyncClock);
        m_session->SyncTime_Click();
        return;
    }
    startDownload();
}

void LoggerCollection::startDownload()
{
    if (m_store.count() == 0) {
        finish();  // nothing stored: nothing to save, erase or send
        return;
    }
    enter(Phase::Download);
    resumeFromJournal();
    m_session->FetchLogs_Click();
}

void LoggerCollection::resumeFromJournal()
{
    // A download of this logger that broke off in an earlier run left its records in a journal:
    // the download goes on after them when the logger still holds them.
    const int announced = m_store.count();
    for (const JournalInfo &info : DownloadJournal::pending()) {
        if (info.loggerId != m_result.id || info.records <= 0 || info.records >= announced)
            continue;
        if (!m_session->adoptJournal(info) || m_session->set().next() >= announced)
            continue;  // in use by another run, unreadable, or not a part of what the logger holds
        m_store.setCount(qint16(announced - m_session->set().first()));
        m_result.resumedFrom = m_session->set().held();
        return;
    }
}

void LoggerCollection::downloaded()
{
    // The check before an erase downloads what was logged meanwhile: the set is saved again.
    if (m_phase != Phase::Download && m_phase != Phase::Erase)
        return;
    m_result.records = m_store.count();
    m_result.firstIndex = m_session->set().first();
    m_result.newLogs = m_session->newLogsNote();
    m_result.archived = m_session->set().archivedAs() > 0;
    if (!m_result.archived && archive && m_result.archiveError.isEmpty())
        m_result.archiveError = m_session->archiveProblem();
    enter(Phase::Save);
    save();
}

void LoggerCollection::save()
{
    if (!m_ownFile.isEmpty())
        m_controls.FTPFname = m_ownFile.section(QLatin1Char('/'), -1);  // the set grew: same file, all of it
    m_result.file = m_settings.DataPath + m_controls.FTPFname;
    QString why;
    if (m_ownFile.isEmpty() && QFileInfo::exists(m_result.file)) {
        // A run earlier this minute that collected exactly these records wrote this file: it is this
        // collection already, and it stays as it is. Any other content (another logger with the same
        // ID, records since logged) is not ours to replace.
        if (!readBack(&why)) {
            m_result.file.clear();
            fail(QStringLiteral("%1 exists already (another logger with the same ID, or a collection earlier this "
                                "minute): it was left as it is, and nothing was erased")
                     .arg(m_settings.DataPath + m_controls.FTPFname));
            return;
        }
        m_ownFile = m_result.file;
    } else {
        m_ownFile = m_result.file;
        if (!SaveLogFile(SaveMode::Direct, m_op, m_settings, m_store, m_controls, m_session->set().recordsToSave())) {
            fail(QStringLiteral("cannot write %1: %2").arg(m_result.file, writeFailure()));
            return;
        }
        if (!readBack(&why)) {
            fail(QStringLiteral("the saved file %1 does not read back as downloaded: %2").arg(m_result.file, why));
            return;
        }
    }
    // The file holds the set: its journal has done its work.
    if (!m_session->setSavedTo(m_result.file)) {
        fail(QStringLiteral("the saved file %1 does not hold the set exactly; it is kept in the download journal, "
                            "and nothing was erased")
                 .arg(m_result.file));
        return;
    }
    if (m_options.eraseAfterUpload && m_session->set().held() == m_store.count())
        startUpload();
    else if (m_options.erase && m_session->set().held() == m_store.count())
        startErase();
    else if (m_options.erase)
        fail(QStringLiteral("only %1 of %2 records were received; nothing was erased")
                 .arg(m_session->set().held())
                 .arg(m_store.count()));
    else if (m_options.upload)
        startUpload();
    else
        finish();
}

bool LoggerCollection::readBack(QString *why)
{
    FileChannel file(m_op);
    if (!file.OpenInputFile(m_result.file)) {
        *why = m_op.messages();
        return false;
    }
    int n = 0;
    while (!file.AtEndOfFile()) {
        if (!file.ReadFileLine()) {
            *why = m_op.messages();
            return false;
        }
        if (n >= m_store.count() || file.FileLine != m_store.entry(n)) {
            *why = QStringLiteral("line %1 differs").arg(n + 1);
            return false;
        }
        ++n;
    }
    if (n != m_store.count()) {
        *why = QStringLiteral("%1 of %2 records").arg(n).arg(m_store.count());
        return false;
    }
    return true;
}

void LoggerCollection::startErase()
{
    if (++m_rounds > 4) {
        fail(QStringLiteral("the logger kept logging while it was read; nothing was erased"));
        return;
    }
    enter(Phase::Erase);
    // The one gate: identity and count asked again, the set durable, then "*CLEAR#".
    m_session->requestErase(LoggerSession::EraseAsk::Confirmed);
}

QString LoggerCollection::noPasswordText(const QString &why)
{
    return QStringLiteral("upload failed: no FTP password (%1); give it in a file readable by this user only, "
                          "with --password-file FILE or systemd's LoadCredential=ftp-password:FILE")
        .arg(why);
}

void LoggerCollection::startUpload()
{
    enter(Phase::Upload);
    m_transfer = std::make_unique<FtpTransfer>();
    m_upload = std::make_unique<FileUpload>(*m_transfer, m_op, m_settings, m_store, m_controls);
    if (!m_password || m_password->need()) {
        sendFile();
        return;
    }
    // The keyring has not given the password yet: wait for it, up to the transfer's own time-out.
    // It may have none to give; then nothing is sent, never a stand-in.
    connect(m_password, &FtpPassword::ready, this, [this] {
        if (m_phase != Phase::Upload || m_sent)
            return;
        m_passwordWait.stop();
        if (m_password->known())
            sendFile();
        else
            fail(noPasswordText(m_password->missing()));
    });
    m_passwordWait.setSingleShot(true);
    connect(&m_passwordWait, &QTimer::timeout, this,
            [this] { fail(noPasswordText(QStringLiteral("the keyring did not answer"))); });
    m_passwordWait.start(m_upload->requestTimeoutSeconds * 1000);
}

void LoggerCollection::sendFile()
{
    m_sent = true;
    m_settings.FTPPassword = m_shared.FTPPassword;
    m_upload->SaveFile_Click();
}

QString LoggerCollection::cause(QString text)
{
    // One clause of a line: no box's exclamation marks, no full stop before what follows.
    text = UnattendedOperator::oneLine(text);
    while (text.endsWith(QLatin1Char('!')) || text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // "Connection dropped" reads as a clause; "FTP command failed" keeps its capitals.
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    return text;
}

QString LoggerCollection::writeFailure() const
{
    // The file routines name a full disk and a size limit alike: tell which one it is.
    qint64 bytes = 0;
    for (int i = 0; i < m_store.count(); ++i)
        bytes += m_store.entry(i).size() + 2;
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && rlim_t(bytes) > limit.rlim_cur)
        return QStringLiteral("the file (%1 bytes) would pass this process's file size limit of %2 bytes")
            .arg(bytes)
            .arg(qint64(limit.rlim_cur));
    const QStorageInfo disk(m_settings.DataPath);
    if (disk.isValid() && disk.bytesAvailable() < bytes)
        return QStringLiteral("the disk is full (%1 bytes free, %2 needed)").arg(disk.bytesAvailable()).arg(bytes);
    // The file routines' own words: their first message says why, the others that it failed.
    QString first = m_op.messages().section(QStringLiteral("; "), 0, 0);
    first = first.section(QStringLiteral(" Accessing: "), 0, 0);
    return first.isEmpty() ? QStringLiteral("the file could not be written") : cause(first);
}

void LoggerCollection::fail(const QString &reason)
{
    if (m_phase == Phase::Done)
        return;
    if (m_phase == Phase::Download)
        m_result.records = m_session->set().held();  // what was received, not what was announced
    m_result.error = reason;
    finish();
}

void LoggerCollection::finish()
{
    if (m_phase == Phase::Done)
        return;
    m_stall.stop();
    m_passwordWait.stop();
    if (!m_result.file.isEmpty() && !QFileInfo::exists(m_result.file))
        m_result.file.clear();  // a save that failed left no file to name
    m_phase = Phase::Done;
    Q_EMIT phaseChanged(m_phase);
    // The conversation may be in the middle of the call that brought us here: silence it once that
    // call has returned, and leave it alive until the collection goes.
    QTimer::singleShot(0, this, [this] {
        disconnect(&m_controls, nullptr, this, nullptr);
        m_port->disconnect(m_session.get());
        m_session->replyTimer().stop();
        m_session->ClosePort();
        Q_EMIT finished();
    });
}
