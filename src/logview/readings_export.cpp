#include "logview/readings_export.h"

#include "ground/globals.h"
#include "ground/main_controls.h"
#include "ground/operator.h"
#include "logs/file_channel.h"
#include "logs/log_record.h"
#include "logs/log_store.h"
#include "logview/log_readings.h"

#include <QFileInfo>

#include <charconv>

namespace {

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
void appendField(QByteArray &out, const QByteArray &text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\r') && !text.contains('\n')) {
        out += text;
        return;
    }
    out += '"';
    out += QByteArray(text).replace('"', "\"\"");
    out += '"';
}

// The ID is text from the logger or a file. A spreadsheet would run one that starts like a formula,
// so such an ID gets a leading apostrophe, which spreadsheets show as plain text.
void appendId(QByteArray &out, const QString &id)
{
    const bool formula = !id.isEmpty() && QStringLiteral("=+-@\t\r").contains(id.front());
    appendField(out, (formula ? QStringLiteral("'") + id : id).toUtf8());
}

void appendTwoDigits(QByteArray &out, int value)
{
    out += char('0' + value / 10);
    out += char('0' + value % 10);
}

QString proposedName(const QString &uploadName)
{
    if (uploadName.isEmpty())
        return QStringLiteral("readings.csv");
    return QFileInfo(uploadName).completeBaseName() + QStringLiteral("-readings.csv");
}

}  // namespace

QByteArray readingsCsvHeader()
{
    QString header = QStringLiteral("Log,ID,Date and time (local)");
    for (int k = 0; k < Reading::Count; ++k) {
        header += QLatin1Char(',') + readingName(k);
        const QString unit = readingUnit(k);
        if (!unit.isEmpty())
            header += QStringLiteral(" (") + unit + QLatin1Char(')');
    }
    return header.toUtf8();
}

void appendReadingsCsvRow(QByteArray &out, int index, const QString &record)
{
    const RecordReadings r = decodeRecord(record);
    char number[32];
    out.append(number, std::to_chars(number, number + sizeof number, index + 1).ptr - number);
    out += ',';
    appendId(out, r.id);
    out += ',';
    if (const std::optional<LoggedTime> when = loggedTime(r.dateTime)) {
        // ISO 8601, written out by hand: it is most of the work of a row otherwise.
        out += "20";
        appendTwoDigits(out, when->date.year() - 2000);
        out += '-';
        appendTwoDigits(out, when->date.month());
        out += '-';
        appendTwoDigits(out, when->date.day());
        out += 'T';
        appendTwoDigits(out, when->time.hour());
        out += ':';
        appendTwoDigits(out, when->time.minute());
        out += ":00";
    }
    const ReadingValues values = readingValues(r);
    for (int k = 0; k < Reading::Count; ++k) {
        out += ',';
        if (const std::optional<double> v = values[size_t(k)])
            out.append(number, readingNumber(k, *v, number) - number);
    }
}

bool ReadingsCsvWriter::open(const QString &path)
{
    if (!m_file.OpenOutputFile(path))
        return false;  // the channel has said why
    // A failed write is told at finish(), as the rows' are.
    m_written = m_file.WriteEncodedLine(readingsCsvHeader());
    return true;
}

bool ReadingsCsvWriter::add(int index, const QString &record)
{
    if (!m_written)
        return false;
    m_row.clear();
    appendReadingsCsvRow(m_row, index, record);
    m_written = m_file.WriteEncodedLine(m_row);
    return m_written;
}

bool ReadingsCsvWriter::finish()
{
    // After a failed write the close drops the new file, so an earlier one stays as it was.
    const bool closed = m_file.CloseFile();
    return m_written && closed;
}

void tellReadingsNotWritten(Operator &op, const QString &path)
{
    op.messageBox(QStringLiteral("The readings could not be written to\r%1\rNothing was exported; an earlier "
                                 "file of that name is unchanged.")
                      .arg(path),
                  QStringLiteral("Export Readings"), MessageStyle::Critical);
}

bool writeReadingsCsv(Operator &op, const LogStore &store, const QString &path)
{
    ReadingsCsvWriter file(op);
    if (!file.open(path))
        return false;
    const int count = std::clamp<int>(store.count(), 0, LogStore::Capacity);
    bool written = true;
    for (int i = 0; i < count && written; ++i)
        if (!store.entry(i).isEmpty())  // no record, no row
            written = file.add(i, store.entry(i));
    if (!file.finish()) {
        tellReadingsNotWritten(op, path);
        return false;
    }
    return true;
}

bool ExportReadings(Operator &op, const AppSettings &settings, const LogStore &store,
                    const MainControls &controls)
{
    FileDialogRequest request;
    request.filter = QStringLiteral("CSV file (*.csv)|*.csv");
    request.flags = FileDialogFlag::OverwritePrompt | FileDialogFlag::HideReadOnly | FileDialogFlag::PathMustExist
                  | FileDialogFlag::Explorer | FileDialogFlag::LongNames;
    request.title = QStringLiteral("Export Readings");
    request.initialDir = settings.DataPath;
    request.fileName = proposedName(controls.FTPFname);
    request.cancelError = true;
    const std::optional<QString> chosen = op.saveFileDialog(request);
    if (!chosen || chosen->isEmpty())
        return false;
    return writeReadingsCsv(op, store, *chosen);
}
