/*
 * Carries the window's two station-archive commands through the Operator seam. Each command finds
 * the archive's location, opens a StationArchive for its own work and drops it on return, and
 * hands reading and merging to LogFileImport. Notes that need no answer go to the status line
 * through note(), which sets StatusLine and then notifies the controls.
 */
#include "archive/archive_commands.h"

#include "archive/archive_path.h"
#include "archive/log_file_import.h"
#include "archive/station_archive.h"
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/number_text.h"
#include "ground/operator.h"

#include <QFileInfo>

namespace {

const QString kImportTitle = QStringLiteral("Import Log Folder");
const QString kArchiveTitle = QStringLiteral("Station Archive");


}  // namespace

void ArchiveCommands::note(const QString &text)
{
    m_controls.StatusLine = text;
    m_controls.notify();
}

void ArchiveCommands::ImportLogFolder_Click()
{
    const ArchiveLocation where = archiveLocation();
    // An unusable location stops the command before any dialog opens, and where.problem already
    // says why.
    if (where.path.isEmpty()) {
        m_op.messageBox(where.problem, kImportTitle, MessageStyle::Exclamation);
        return;
    }
    FileDialogRequest request;
    request.title = kImportTitle;
    request.initialDir = m_settings.DataPath;
    const std::optional<QString> folder = m_op.chooseFolder(request);
    // A cancelled dialog gives no value and an empty choice gives an empty path; both end the
    // command silently.
    if (!folder || folder->isEmpty())
        return;

    StationArchive archive;
    if (!archive.open(where.path)) {
        m_op.messageBox(archive.error() + QLatin1Char('\r') + QStringLiteral("Nothing was imported."), kImportTitle,
                        MessageStyle::Exclamation);
        return;
    }
    LogFileImport import(archive);
    const FolderImportSummary summary = import.importFolder(*folder, [this](const FolderImportProgress &at) {
        // The importer reports once per file, and once more with an empty file name when all are
        // read. filesDone counts finished files, so the third of 10 shows as "(3 of 10)".
        const QString text = at.file.isEmpty()
                               ? QStringLiteral("All %1 files read.").arg(at.filesTotal)
                               : QStringLiteral("Reading %1 (%2 of %3)").arg(at.file).arg(at.filesDone + 1).arg(at.filesTotal);
        // The bool from showProgress is the callback's answer to the importer, which is how Cancel
        // on the progress dialog reaches it.
        return m_op.showProgress(kImportTitle, text + QLatin1Char('\r') + QStringLiteral("%1 added so far.").arg(logsText(at.recordsAdded)),
                                 at.filesDone, at.filesTotal);
    });
    // Runs however the import ended, stopped or not, so no progress dialog stays up under the
    // summary.
    m_op.endProgress();
    m_op.messageBox(folderImportText(summary), kImportTitle,
                    summary.complete() ? MessageStyle::Information : MessageStyle::Exclamation);
}

void ArchiveCommands::offerOpenedFile(const QString &path)
{
    const QString name = QFileInfo(path).fileName();
    FileImportResult read;
    const std::optional<LogFileSet> set = LogFileImport::read(path, &read);
    if (!set) {
        // A file named otherwise, or holding no logs, is none of the archive's business.
        if (read.outcome == FileImportOutcome::Failed)
            note(QStringLiteral("%1 was not offered to the station archive: %2").arg(name, read.why));
        return;
    }
    const ArchiveLocation where = archiveLocation();
    if (where.path.isEmpty()) {
        note(QStringLiteral("Station archive not checked: ") + where.problem);
        return;
    }
    // A missing archive holds nothing; it is made only when the operator adds to it.
    StationArchive archive;
    int held = 0;
    // The file is checked before opening so that merely looking never creates an archive; a
    // missing one counts as holding 0.
    if (QFileInfo::exists(where.path)) {
        std::optional<int> count;
        if (archive.open(where.path))
            count = LogFileImport(archive).held(*set);
        // count stays empty when either the open or the count failed, and archive.error() tells
        // which.
        if (!count) {
            note(QStringLiteral("Station archive not checked: ") + archive.error());
            return;
        }
        held = *count;
    }
    // For example, a file of 120 logs with 80 held asks to add 40 and mentions the other 80; with
    // all 120 held, nothing is asked.
    if (held >= set->count)
        return;

    QString question = QStringLiteral("Add the %1 of logger %2 in %3 to the station archive?")
                           .arg(logsText(set->count - held), set->loggerId, name);
    if (held > 0)
        question += QLatin1Char('\r') + QStringLiteral("It holds the other %1 of the file already.").arg(logsText(held));
    if (m_op.messageBox(question, kArchiveTitle, MessageStyle::QuestionYesNo) != MsgButton::Yes)
        return;

    // The archive is opened here only when the file was missing at the check; otherwise the
    // connection used for the count is reused.
    if (!archive.isOpen() && !archive.open(where.path)) {
        m_op.messageBox(archive.error() + QLatin1Char('\r') + QStringLiteral("Nothing was added."), kArchiveTitle,
                        MessageStyle::Exclamation);
        return;
    }
    const FileImportResult merged = LogFileImport(archive).merge(*set);
    if (merged.outcome == FileImportOutcome::Failed) {
        m_op.messageBox(merged.why, kArchiveTitle, MessageStyle::Exclamation);
        return;
    }
    QString told = QStringLiteral("%1 of logger %2 added to the station archive.")
                       .arg(logsText(merged.added), set->loggerId);
    if (merged.conflicting > 0)
        told += QLatin1Char('\r') + conflictsText(merged.conflicting);
    m_op.messageBox(told, kArchiveTitle, MessageStyle::Information);
}
