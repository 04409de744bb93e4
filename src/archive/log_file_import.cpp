/*
 * Reads earlier log files into record sets and merges each into the station archive as a
 * collection of its own, then words the outcome for the operator. read() takes the logger from the
 * upload name, reads every line through the file channel and turns down any line that is not a
 * record reply; a QuietOperator gathers what the channel says, and that becomes the file's reason.
 * merge() first asks the archive how many of the set's logs it holds, and writes a collection only
 * when some are new. importFolder() lists the CSV files in time order, imports them one by one,
 * tells progress before each file and once at the end, and stops at the first archive failure.
 * folderImportText() and fileImportLine() turn the results into message text.
 */
#include "archive/log_file_import.h"

#include "archive/station_archive.h"
#include "ground/number_text.h"
#include "ground/operator.h"
#include "ground/protocol.h"
#include "ground/upload_name.h"
#include "logs/file_channel.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int kQuotedLength = 40;  // of a line that is no record, in its message
constexpr int kListedFiles = 10;   // files named in a summary; the rest are counted

// The file channel tells its failures in boxes: here nobody answers them, and no step is retried.
// What it said becomes the file's reason.
class QuietOperator final : public Operator {
public:
    // Keeps the message and answers as if refusing: Cancel when the style offers it, else No when
    // offered, else Ok, so no box ever waits for a person.
    MsgButton messageBox(const QString &text, const QString &, int style) override
    {
        QString line = text;
        // "\r\n" is replaced before a lone "\r", so each break becomes one space. simplified()
        // then trims the ends and collapses any other runs of whitespace, including "\n".
        line.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '));
        m_told << line.simplified();
        if (messageOffers(style, MsgButton::Cancel))
            return MsgButton::Cancel;
        return messageOffers(style, MsgButton::No) ? MsgButton::No : MsgButton::Ok;
    }
    // An import picks no port, never ends the program and opens no file dialog, so these do
    // nothing or return no choice.
    void selectComPort() override {}
    void endProgram() override {}
    std::optional<QString> openFileDialog(const FileDialogRequest &) override { return std::nullopt; }
    std::optional<QString> saveFileDialog(const FileDialogRequest &) override { return std::nullopt; }

    // Empty when the channel said nothing, so a reason built from it then ends at its colon.
    QString told() const { return m_told.join(QStringLiteral("; ")); }

private:
    QStringList m_told;
};

// A log file line holds one record reply as the logger sent it.
bool isRecordLine(const QString &line)
{
    // Both ends are checked: the reply word followed by the wire separator at the start, and the
    // wire end character last.
    return line.startsWith(ReplyWord::Record + QLatin1Char(Wire::Separator)) && line.endsWith(QLatin1Char(Wire::End));
}

// A line of a file, shortened and with no control character, to be quoted to the operator.
QString quoted(const QString &line)
{
    // Example: a 50-character line shows its first 40 characters, with any control character
    // turned into '?', then "...", all inside double quotes.
    QString shown = line.left(kQuotedLength);
    for (QChar &c : shown)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    if (line.size() > kQuotedLength)
        shown += QStringLiteral("...");
    return QLatin1Char('"') + shown + QLatin1Char('"');
}

// Gives "1 file" for one and "%1 files" for any other count, including "0 files".
QString filesText(qint64 n) { return n == 1 ? QStringLiteral("1 file") : QStringLiteral("%1 files").arg(n); }

}  // namespace

// Only the logger, the time and the file are set; every other field of the Collection keeps its
// default.
Collection LogFileSet::collection() const
{
    Collection c;
    c.loggerId = loggerId;
    c.collectedAt = collectedAt;
    c.logFile = path;
    return c;
}

int FolderImportSummary::count(FileImportOutcome outcome) const
{
    return int(std::count_if(files.begin(), files.end(), [outcome](const FileImportResult &r) { return r.outcome == outcome; }));
}

// Sums one int field, picked by a pointer to member, over all results. The total is qint64, so a
// folder of many large files cannot overflow it.
static qint64 total(const QList<FileImportResult> &files, int FileImportResult::*count)
{
    qint64 n = 0;
    for (const FileImportResult &r : files)
        n += r.*count;
    return n;
}

qint64 FolderImportSummary::recordsAdded() const { return total(files, &FileImportResult::added); }

qint64 FolderImportSummary::recordsHeld() const { return total(files, &FileImportResult::alreadyHeld); }

qint64 FolderImportSummary::recordsConflicting() const { return total(files, &FileImportResult::conflicting); }

// A skipped file does not make the import incomplete. A cancel, an archive stop, any file not
// reached (notRead) or any failed file does.
bool FolderImportSummary::complete() const
{
    return error.isEmpty() && !cancelled && notRead() == 0 && count(FileImportOutcome::Failed) == 0;
}

QString conflictsText(qint64 n)
{
    // Subject and verb agree with n: for 1 the verb is "shares its", for any other count "share
    // their". logsText() words the count itself.
    return QStringLiteral("%1 %2 logger time with a different log already held: both are kept and marked as "
                          "conflicting.")
        .arg(logsText(n), n == 1 ? QStringLiteral("shares its") : QStringLiteral("share their"));
}

QString fileImportLine(const FileImportResult &r)
{
    const QString name = QFileInfo(r.path).fileName();
    switch (r.outcome) {
    case FileImportOutcome::Added: {
        // The second arg() fills %4 with the added count, after the first call has filled %1 to
        // %3. The held and conflicting parts are added only when they are above zero.
        QString line = QStringLiteral("%1: %2 of logger %3, %4 added").arg(name, logsText(r.records), r.loggerId).arg(r.added);
        if (r.alreadyHeld > 0)
            line += QStringLiteral(", %1 already held").arg(r.alreadyHeld);
        if (r.conflicting > 0)
            line += QStringLiteral(", %1 sharing their time with a different log").arg(r.conflicting);
        return line;
    }
    case FileImportOutcome::AlreadyHeld:
        return QStringLiteral("%1: %2 of logger %3, all held already").arg(name, logsText(r.records), r.loggerId);
    case FileImportOutcome::Skipped: return QStringLiteral("%1: skipped: %2").arg(name, r.why);
    case FileImportOutcome::Failed: return QStringLiteral("%1: not imported: %2").arg(name, r.why);
    }
    // Reached only for an outcome value outside the four handled above; the line is then the bare
    // file name.
    return name;
}

QString folderImportText(const FolderImportSummary &s)
{
    QStringList lines;
    // A folder that could not be listed gets just its error. An archive stop keeps its error for
    // the totals text below, even when no file was handled.
    if (s.files.isEmpty() && !s.error.isEmpty() && !s.archiveStopped)
        return s.error;
    const int added = s.count(FileImportOutcome::Added);
    const int held = s.count(FileImportOutcome::AlreadyHeld);
    const int skipped = s.count(FileImportOutcome::Skipped);
    const int failed = s.count(FileImportOutcome::Failed);
    // Reached only after the listing worked, so this case is a folder with no CSV file in it.
    if (s.filesFound == 0)
        return QStringLiteral("The folder %1 holds no CSV files: nothing was imported.").arg(s.folder);

    // Example: 3 files added, 1 already held, 5 found gives "4 of 5 CSV files in <folder> are in
    // the station archive <path>."
    lines << QStringLiteral("%1 of %2 CSV files in %3 %4 in the station archive %5.")
                 .arg(added + held)
                 .arg(s.filesFound)
                 .arg(s.folder, added + held == 1 ? QStringLiteral("is") : QStringLiteral("are"), s.archivePath);
    QString totals = QStringLiteral("%1 added").arg(logsText(s.recordsAdded()));
    if (s.recordsHeld() > 0)
        totals += QStringLiteral(", %1 held already").arg(logsText(s.recordsHeld()));
    // held counts files whose every log was already held, which is not the same as the held record
    // count shown before it.
    if (held > 0)
        totals += QStringLiteral(" (%1 with nothing new)").arg(filesText(held));
    lines << totals + QLatin1Char('.');
    if (s.recordsConflicting() > 0)
        lines << conflictsText(s.recordsConflicting());
    const QString notRead = s.notRead() == 1 ? QStringLiteral("1 file was") : QStringLiteral("%1 files were").arg(s.notRead());
    // importFolder() breaks out of its loop on either an archive stop or a cancel, so at most one
    // of these sentences appears.
    if (s.archiveStopped)
        lines << QStringLiteral("The import stopped: %1 %2 not read.").arg(s.error, notRead);
    else if (s.cancelled)
        lines << QStringLiteral("The import was stopped: %1 not read.").arg(notRead);
    if (skipped > 0)
        lines << QStringLiteral("%1 skipped.").arg(filesText(skipped));
    if (failed > 0)
        lines << QStringLiteral("%1 not imported.").arg(filesText(failed));
    // Only skipped and failed files are named, and at most kListedFiles of them. Example: with 13
    // such files, 10 lines follow, then "... and 3 more."
    int listed = 0;
    for (const FileImportResult &r : s.files) {
        if (r.outcome != FileImportOutcome::Skipped && r.outcome != FileImportOutcome::Failed)
            continue;
        if (++listed > kListedFiles) {
            lines << QStringLiteral("... and %1 more.").arg(skipped + failed - kListedFiles);
            break;
        }
        lines << fileImportLine(r);
    }
    return lines.join(QLatin1Char('\r'));
}

// The result is reset first, so no field from an earlier use of the same object is left behind.
std::optional<LogFileSet> LogFileImport::read(const QString &path, FileImportResult *result)
{
    *result = FileImportResult{};
    result->path = path;
    const QFileInfo info(path);
    const std::optional<UploadName> name = parseUploadFileName(info.fileName());
    if (!name) {
        result->outcome = FileImportOutcome::Skipped;
        result->why = QStringLiteral("its name gives no logger ID (a log file's name is "
                                     "G0_yymmddhhmm_<logger ID>_0_000.CSV)");
        return std::nullopt;
    }
    result->loggerId = name->loggerId;

    LogFileSet set;
    set.path = path;
    set.loggerId = name->loggerId;
    // The time in the name is used when it is valid. Otherwise the file's modification time dates
    // the collection.
    set.collectedAt = name->builtAt.isValid() ? name->builtAt : info.lastModified();

    // The operator lives only for this call. Whatever the channel says on a failure is turned into
    // the reason through told().
    QuietOperator op;
    FileChannel file(op);
    if (!file.OpenInputFile(path)) {
        result->outcome = FileImportOutcome::Failed;
        result->why = QStringLiteral("it cannot be read: ") + op.told();
        return std::nullopt;
    }
    while (!file.AtEndOfFile()) {
        if (!file.ReadFileLine()) {
            result->outcome = FileImportOutcome::Failed;
            result->why = QStringLiteral("it cannot be read to its end: ") + op.told();
            return std::nullopt;
        }
        if (!file.FileLine.isEmpty() && !isRecordLine(file.FileLine)) {
            result->outcome = FileImportOutcome::Failed;
            result->why = QStringLiteral("line %1 is not a log record: %2").arg(set.records.size() + 1).arg(quoted(file.FileLine));
            return std::nullopt;
        }
        if (!file.FileLine.isEmpty())
            ++set.count;
        // Empty lines are kept, but not counted, so each line keeps its place in the list. merge()
        // passes 0 as the first index, so a line's place becomes its logger index.
        set.records.append(file.FileLine);
    }
    file.CloseFile();
    result->records = set.count;
    // A file with no lines, or only empty ones, is skipped rather than failed.
    if (set.count == 0) {
        result->outcome = FileImportOutcome::Skipped;
        result->why = QStringLiteral("it holds no logs");
        return std::nullopt;
    }
    return set;
}

std::optional<QStringList> LogFileImport::logFiles(const QString &folder, QString *error)
{
    const QDir dir(folder);
    if (!dir.exists()) {
        *error = QStringLiteral("The folder %1 does not exist.").arg(folder);
        return std::nullopt;
    }
    if (!dir.isReadable()) {
        *error = QStringLiteral("The folder %1 cannot be read: permission denied.").arg(folder);
        return std::nullopt;
    }
    struct Entry {
        QDateTime at;
        QString name;
        QString path;
    };
    QList<Entry> entries;
    // The list comes back sorted by name, and the stable sort below keeps that order among files
    // with the same time.
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.csv")}, QDir::Files, QDir::Name)) {
        const std::optional<UploadName> name = parseUploadFileName(info.fileName());
        // A name that cannot be parsed still lists its file, dated by its modification time.
        // read() later skips it for its name.
        const QDateTime at = name && name->builtAt.isValid() ? name->builtAt : info.lastModified();
        entries.append({at, info.fileName(), info.absoluteFilePath()});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        return a.at != b.at ? a.at < b.at : a.name < b.name;
    });
    QStringList paths;
    for (const Entry &e : entries)
        paths << e.path;
    return paths;
}

std::optional<int> LogFileImport::held(const LogFileSet &set)
{
    return m_archive.heldRecords(set.loggerId, set.records);
}

FileImportResult LogFileImport::merge(const LogFileSet &set)
{
    FileImportResult r;
    r.path = set.path;
    r.loggerId = set.loggerId;
    r.records = set.count;
    // Sets archiveFailed, so importFolder() stops at this file and adds it to nothing.
    auto archiveFailure = [&r](const QString &error) {
        r.outcome = FileImportOutcome::Failed;
        r.why = error;
        r.archiveFailed = true;
        return r;
    };
    // A set held whole makes no collection: reading a folder again leaves the archive as it was.
    const std::optional<int> held = m_archive.heldRecords(set.loggerId, set.records);
    if (!held)
        return archiveFailure(m_archive.error());
    if (*held >= set.count) {
        r.outcome = FileImportOutcome::AlreadyHeld;
        r.alreadyHeld = set.count;
        return r;
    }
    const MergeResult merged = m_archive.addCollection(set.collection(), set.records, 0);
    if (!merged.ok)
        return archiveFailure(merged.error);
    // If the merge itself finds nothing new, the outcome is still AlreadyHeld, although a
    // collection row has been written.
    r.outcome = merged.added > 0 ? FileImportOutcome::Added : FileImportOutcome::AlreadyHeld;
    r.added = merged.added;
    r.alreadyHeld = merged.alreadyHeld;
    r.conflicting = merged.conflicting;
    return r;
}

FileImportResult LogFileImport::importFile(const QString &path)
{
    FileImportResult r;
    const std::optional<LogFileSet> set = read(path, &r);
    // When read() gives no set, r already holds its Skipped or Failed outcome. Otherwise merge()
    // builds a fresh result.
    return set ? merge(*set) : r;
}

FolderImportSummary LogFileImport::importFolder(const QString &folder, const FolderImportProgressFn &progress)
{
    FolderImportSummary s;
    // The cleaned path is only shown in the summary. The folder is listed as it was given.
    s.folder = QDir::cleanPath(folder);
    s.archivePath = m_archive.path();
    QString error;
    const std::optional<QStringList> paths = logFiles(folder, &error);
    if (!paths) {
        s.error = error;
        return s;
    }
    s.filesFound = int(paths->size());
    FolderImportProgress at;
    at.filesTotal = s.filesFound;
    for (const QString &path : *paths) {
        at.file = QFileInfo(path).fileName();
        // Points into s.files, so it is good only during the call: the next append may move the
        // list's items.
        at.lastDone = s.files.isEmpty() ? nullptr : &s.files.constLast();
        // Returning false before a file marks the import cancelled. That file and those after it
        // are left unread and show up in notRead().
        if (progress && !progress(at)) {
            s.cancelled = true;
            break;
        }
        const FileImportResult r = importFile(path);
        // The file the archive failed on is not appended, so it too is counted as not read.
        if (r.archiveFailed) {
            // Nothing more can go in: this file and the rest wait for the next import.
            s.archiveStopped = true;
            s.error = r.why;
            break;
        }
        s.files.append(r);
        ++at.filesDone;
        at.recordsAdded += r.added;
        at.recordsHeld += r.alreadyHeld;
    }
    // The closing call, with an empty file name, is made only when the loop ran through every
    // file.
    if (progress && !s.cancelled && !s.archiveStopped) {
        at.file.clear();
        at.lastDone = s.files.isEmpty() ? nullptr : &s.files.constLast();
        progress(at);
    }
    return s;
}
