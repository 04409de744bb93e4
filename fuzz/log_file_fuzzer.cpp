// The log file reader: any file opened with "Open CSV File" fills the store with its lines.
#include "ground/globals.h"
#include "ground/main_controls.h"
#include "logger/logger_session.h"
#include "ground/number_text.h"
#include "logs/log_file_commands.h"
#include "logs/log_store.h"

#include "fuzz_support.h"
#include "memory_com_port.h"

#include <QFile>

#include <cstddef>
#include <cstdint>

namespace {

// The lines of a log file: a line ends at CR, at CR LF or at the end of the file; a lone LF is
// part of its line.
QStringList expectedLines(const QByteArray &bytes)
{
    QStringList lines;
    QByteArray line;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            line.append(bytes[i]);
            continue;
        }
        lines.append(QString::fromLatin1(line));
        line.clear();
        if (i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
    }
    if (!line.isEmpty())
        lines.append(QString::fromLatin1(line));
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = fuzzFolder() + QStringLiteral("/log.csv");
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    {
        QFile file(path);
        fuzzCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "log file written");
        file.write(bytes);
    }
    AppSettings settings;
    settings.LoggerID = QStringLiteral("60000");
    static LogStore store;  // 15001 entries: made once, emptied for every input
    store.clear();
    store.setEntry(0, QStringLiteral("@LOAD,earlier#"));
    store.setCount(1);
    MainControls controls;
    MemoryComPort port;
    FuzzOperator op;
    op.fileAnswer = path;
    FuzzClock clock;
    LoggerSession session(port, op, clock, settings, store, controls);
    LogFileCommands files(op, clock, settings, store, controls, session);
    files.OpenFile_Click();

    const QStringList lines = expectedLines(bytes);
    const int kept = std::min<int>(int(lines.size()), LogStore::Capacity);
    fuzzCheck(store.count() == kept, "every line is a record");
    for (int i = 0; i < kept; ++i)
        fuzzCheck(store.entry(i) == lines[i], "records as the lines read");
    fuzzCheck(controls.LogQty == plainNumber(qint64(kept)), "quantity shown");
    fuzzCheck(op.questions == (lines.size() > LogStore::Capacity ? 1 : 0), "no message but for a file too long");
    fuzzCheck(!controls.FTPFname.isEmpty(), "upload name built");
    fuzzCheck(controls.SaveFile.enabled && controls.Gridbutton.enabled, "the set can be saved and viewed");
    return 0;
}
