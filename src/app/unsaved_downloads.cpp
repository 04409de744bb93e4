/*
 * Lists the download journals that still hold records and acts on one of them. offerAtStart asks
 * once about sets written since the last start, taking a marker file's modification time as that
 * start. recover hands the journal to the running session, while save and remove each read it
 * through a DownloadSet into a LogStore of their own, so the session's set is not touched. The
 * operator is told of failures through message boxes whose texts break lines with CR.
 */
#include "app/unsaved_downloads.h"

#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/number_text.h"
#include "ground/operator.h"
#include "ground/upload_name.h"
#include "logger/logger_session.h"
#include "logs/download_set.h"
#include "logs/log_file_commands.h"
#include "logs/log_store.h"
#include "logview/log_file_save.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

QString whenText(const QDateTime &started)
{
    return QLocale::system().toString(started.date(), QLocale::LongFormat) + QStringLiteral(" at ")
         + started.toString(QStringLiteral("HH:mm"));
}

// When the file was last written, in nanoseconds, or nothing.
std::optional<qint64> modified(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    // Seconds are scaled to nanoseconds and the nanosecond part added, so two writes within the
    // same second still compare in order.
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

void tell(Operator &op, const QString &text)
{
    op.messageBox(text, QStringLiteral("Message"), MessageStyle::Exclamation);
}

}  // namespace

UnsavedDownloads::UnsavedDownloads(Operator &op, AppSettings &settings, LoggerSession &session,
                                   LogFileCommands &files, MainControls &controls, std::function<bool()> mayLeaveSet)
    : m_op(op), m_settings(settings), m_session(session), m_files(files), m_controls(controls),
      m_mayLeaveSet(std::move(mayLeaveSet))
{
}

QList<JournalInfo> UnsavedDownloads::list()
{
    QList<JournalInfo> found = DownloadJournal::pending();
    found.removeIf([](const JournalInfo &info) { return info.records == 0; });  // nothing in it to lose
    return found;
}

QString UnsavedDownloads::describe(const JournalInfo &info)
{
    return QStringLiteral("%1 from logger %2, downloaded %3, %4")
        .arg(logsText(info.records), info.loggerId, whenText(info.started),
             info.complete ? QStringLiteral("complete") : QStringLiteral("broken off"));
}

QString UnsavedDownloads::startMark() { return DownloadJournal::folder() + QStringLiteral("last-start"); }

void UnsavedDownloads::offerAtStart()
{
    const QList<JournalInfo> waiting = list();
    const std::optional<qint64> lastStart = modified(startMark());
    bool news = false;
    for (const JournalInfo &info : waiting) {
        const std::optional<qint64> written = modified(info.path);
        // A set counts as new when no start mark existed, when its journal's time cannot be read,
        // or when it was written at or after the last start; one such set is enough to ask.
        news = news || !lastStart || !written || *written >= *lastStart;
    }
    // This start is noted before the question: a set left waiting now is not asked about again.
    if (QFileInfo::exists(DownloadJournal::folder())) {
        // The mark is created if missing and its time set to now by futimens with null times; it
        // is only written when the journal folder exists, and a failure to open leaves any old
        // mark as it was.
        const int fd = ::open(QFile::encodeName(startMark()).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::futimens(fd, nullptr);
            ::close(fd);
        }
    }
    // This also returns when nothing waits, since news stays false over an empty list.
    if (!news)
        return;
    const QString text = (waiting.size() == 1 ? QStringLiteral("1 downloaded set was never saved to a file.")
                                              : QStringLiteral("%1 downloaded sets were never saved to a file.")
                                                    .arg(waiting.size()))
                       + QLatin1Char('\r') + QLatin1Char('\r') + QStringLiteral("Show the unsaved downloads?")
                       + QLatin1Char('\r')
                       + QStringLiteral("No leaves them as they are; File > Unsaved Downloads shows them at any time.");
    if (m_op.messageBox(text, QStringLiteral("Message"), MessageStyle::QuestionYesNo) == MsgButton::Yes)
        m_op.showUnsavedDownloads();
}

bool UnsavedDownloads::recover(const JournalInfo &info)
{
    if (m_session.downloading()) {
        tell(m_op, QStringLiteral("A download is running: recover the logs once it has ended."));
        return false;
    }
    // The caller's check decides whether the window's current set may be replaced; an empty
    // function lets recovery go on.
    if (m_mayLeaveSet && !m_mayLeaveSet())
        return false;
    if (!m_session.adoptJournal(info)) {
        tell(m_op, QStringLiteral("The logs could not be recovered: ") + m_session.set().problem() + QLatin1Char('.'));
        return false;
    }
    // The count comes from the session after adoption, so the status line names what the session
    // now holds rather than the listed count.
    const int held = m_session.set().held();
    m_files.showLoadedSet(held, info.loggerId);
    m_controls.StatusLine = QStringLiteral("Recovered %1 from logger %2").arg(logsText(held), info.loggerId);
    m_controls.notify();
    return true;
}

bool UnsavedDownloads::save(const JournalInfo &info)
{
    // The set is read into a store of its own: the window's set stays as it is.
    const auto store = std::make_unique<LogStore>();
    DownloadSet set(*store);
    if (!set.adopt(info)) {
        tell(m_op, QStringLiteral("The logs could not be read: ") + set.problem() + QLatin1Char('.'));
        return false;
    }
    // A MainControls of its own carries only the proposed file name, built from the download's
    // start and logger, so the main window's names are left alone.
    MainControls names;
    names.FTPFname = uploadFileName(info.started, info.loggerId);
    QString written;
    if (!SaveLogFile(SaveMode::Ask, m_op, m_settings, *store, names, set.recordsToSave(), &written))
        return false;  // cancelled, or the failure was told
    // The save only counts when the written file reads back as the set; otherwise the journal
    // stays listed and false is returned.
    if (!set.savedTo(written)) {
        tell(m_op, QStringLiteral("The file %1 does not read back as the %2 of the download: they stay in the "
                                  "list of unsaved downloads.")
                       .arg(written, logsText(set.held())));
        return false;
    }
    return true;
}

bool UnsavedDownloads::remove(const JournalInfo &info)
{
    const QString text = QStringLiteral("Delete the %1 downloaded from logger %2 on %3?")
                             .arg(logsText(info.records), info.loggerId, whenText(info.started))
                       + QLatin1Char('\r')
                       + QStringLiteral("They were never saved to a file: once deleted, they are lost.");
    if (m_op.messageBox(text, QStringLiteral("Message"), MessageStyle::ExclamationYesNo) != MsgButton::Yes)
        return false;
    const auto store = std::make_unique<LogStore>();
    DownloadSet set(*store);
    if (!set.adopt(info)) {
        tell(m_op, QStringLiteral("The logs could not be deleted: ") + set.problem() + QLatin1Char('.'));
        return false;
    }
    // Example: listed with 57 records but now holding 60, nothing is deleted and the operator is
    // told both counts.
    if (set.held() != info.records) {
        // Continued by another run since it was listed: what the question named is not all.
        tell(m_op, QStringLiteral("Nothing was deleted: the download now holds %1, not the %2 named.")
                       .arg(logsText(set.held()), logsText(info.records)));
        return false;
    }
    return set.discard();
}
