#pragma once

#include "logs/file_errors.h"

#include <QByteArray>
#include <QString>

class Operator;

// The one file channel through which log files are read and written, one line at a time, as
// single-byte text with CR LF line ends. Each routine reports its own failure in a "File Error"
// box (Retry repeats the failed step) and returns 1 for success, 0 for failure. Only one file is
// open at a time; opening while one is open fails with "File already open.".
//
// A file opened for output is written beside its target under a temporary name and takes the
// target's place only when CloseFile succeeds, so a failed or abandoned write leaves the old file
// as it was.
class FileChannel {
public:
    explicit FileChannel(Operator &op) : m_op(op) {}
    ~FileChannel();
    FileChannel(const FileChannel &) = delete;
    FileChannel &operator=(const FileChannel &) = delete;

    // The line carried between the callers and the line routines.
    QString FileLine;

    qint16 OpenInputFile(const QString &name);
    qint16 OpenOutputFile(const QString &name);
    qint16 WriteFileLine();  // FileLine, then CR LF
    // A line already encoded (UTF-8, say, for files meant for other programs), then CR LF.
    qint16 WriteEncodedLine(const QByteArray &line);
    // The next line into FileLine. A line ends at CR, CR LF or the end of the file; a lone LF
    // stays in the line.
    qint16 ReadFileLine();
    bool AtEndOfFile();
    // Closes the channel. For output: writes what is pending and puts the file in place; after a
    // failed write the file is dropped and 0 is returned without another message.
    qint16 CloseFile();

    bool isOpen() const { return m_fd >= 0; }

private:
    enum class Mode { Closed, Input, Output };

    template <typename Step>
    qint16 attempt(Step step, const QString &name, bool opening);

    std::optional<FileFailure> openInput(const QString &name);
    std::optional<FileFailure> openOutput(const QString &name);
    std::optional<FileFailure> readLine();
    std::optional<FileFailure> wrongMode() const;
    std::optional<FileFailure> flushOutput();
    std::optional<FileFailure> fillInput();
    std::optional<FileFailure> commitOutput();
    void closeDescriptor();

    Operator &m_op;
    int m_fd = -1;
    Mode m_mode = Mode::Closed;
    QByteArray m_target;  // output: the file to replace
    QByteArray m_temp;    // output: where it is written first
    QByteArray m_buffer;  // output: bytes not yet written; input: the current chunk
    qsizetype m_pos = 0;  // input: next byte of m_buffer
    bool m_eof = false;   // input: the system has no more bytes
    bool m_failed = false;  // output: a write failed, so the file must not replace the target
};
