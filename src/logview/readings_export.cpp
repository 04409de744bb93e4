#include "logview/readings_export.h"

#include "app/globals.h"
#include "app/main_controls.h"
#include "app/operator.h"
#include "logs/file_channel.h"
#include "logs/log_record.h"
#include "logs/log_store.h"
#include "logview/log_readings.h"

#include <QFileInfo>

namespace {

// RFC 4180: a field with a comma, a quote or a line break is quoted, its quotes doubled.
QString csvField(const QString &text)
{
    bool quote = false;
    for (const QChar c : text)
        if (c == QLatin1Char(',') || c == QLatin1Char('"') || c == QLatin1Char('\r') || c == QLatin1Char('\n'))
            quote = true;
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The ID is text from the logger or a file. A spreadsheet would run one that starts like a formula,
// so such an ID gets a leading apostrophe, which spreadsheets show as plain text.
QString idField(const QString &id)
{
    if (!id.isEmpty()
        && (id[0] == QLatin1Char('=') || id[0] == QLatin1Char('+') || id[0] == QLatin1Char('-')
            || id[0] == QLatin1Char('@') || id[0] == QLatin1Char('\t') || id[0] == QLatin1Char('\r')))
        return csvField(QLatin1Char('\'') + id);
    return csvField(id);
}

QString proposedName(const QString &uploadName)
{
    if (uploadName.isEmpty())
        return QStringLiteral("readings.csv");
    return QFileInfo(uploadName).completeBaseName() + QStringLiteral("-readings.csv");
}

}  // namespace

QString readingsCsvHeader()
{
    QString header = QStringLiteral("Log,ID,Date and time (local)");
    for (int k = 0; k < Reading::Count; ++k) {
        header += QLatin1Char(',') + readingName(k);
        const QString unit = readingUnit(k);
        if (!unit.isEmpty())
            header += QStringLiteral(" (") + unit + QLatin1Char(')');
    }
    return header;
}

QString readingsCsvRow(int index, const QString &record)
{
    if (record.isEmpty())
        return {};
    const RecordReadings r = decodeRecord(record);
    QString row = QString::number(index + 1) + QLatin1Char(',') + idField(r.id) + QLatin1Char(',');
    if (const std::optional<LoggedTime> when = loggedTime(r.dateTime))
        row += when->iso();
    const ReadingValues values = readingValues(r);
    for (int k = 0; k < Reading::Count; ++k) {
        row += QLatin1Char(',');
        if (const std::optional<double> v = values[size_t(k)])
            row += readingNumber(k, *v);
    }
    return row;
}

bool writeReadingsCsv(Operator &op, const LogStore &store, const QString &path)
{
    FileChannel file(op);
    if (!file.OpenOutputFile(path))
        return false;  // the channel has said why
    file.FileLine = readingsCsvHeader();
    bool written = file.WriteFileLineUtf8();
    const int count = std::clamp<int>(store.count(), 0, LogStore::Capacity);
    for (int i = 0; i < count && written; ++i) {
        if (store.entry(i).isEmpty())
            continue;
        file.FileLine = readingsCsvRow(i, store.entry(i));
        written = file.WriteFileLineUtf8();
    }
    // After a failed write the close drops the new file, so an earlier one stays as it was.
    const bool closed = file.CloseFile();
    if (!written || !closed) {
        op.messageBox(QStringLiteral("The readings could not be written to\r%1\rNothing was exported; an earlier "
                                     "file of that name is unchanged.")
                          .arg(path),
                      QStringLiteral("Export Readings"), MessageStyle::Critical);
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
