#pragma once

#include "app/clock.h"
#include "app/operator.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

// What every fuzz target needs: an application object (timers need one), a scratch home and
// configuration folder, a fixed clock and an operator that answers from a script of bits.

inline void fuzzCheck(bool ok, const char *what)
{
    if (!ok) {
        std::fprintf(stderr, "fuzz check failed: %s\n", what);
        std::abort();
    }
}

// Sets up the process once; returns the scratch folder (no trailing separator).
inline QString fuzzSetUp()
{
    qputenv("QT_LOGGING_RULES", "*.warning=false");
    static int argc = 1;
    static char name[] = "fuzz";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    // On shared memory when there is some: every run writes files.
    static QTemporaryDir dir(QStringLiteral("/dev/shm/logger-fuzz-XXXXXX"));
    static QTemporaryDir fallback;
    const QString root = dir.isValid() ? dir.path() : fallback.path();
    qputenv("HOME", QFile::encodeName(root));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root + QStringLiteral("/config")));
    return root;
}

class FuzzClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime(QDate(2026, 2, 3), QTime(9, 5, 41)); }
};

// Yes or No (Retry or Cancel, ...) by the next bit of its script; file dialogs get `fileAnswer`.
class FuzzOperator final : public Operator {
public:
    explicit FuzzOperator(quint8 bits = 0) : m_bits(bits) {}

    MsgButton messageBox(const QString &, const QString &, int style) override
    {
        ++questions;
        const bool first = (m_bits >> (m_next++ % 8)) & 1;
        if (style == MessageStyle::CriticalRetry || style == MessageStyle::ExclamationRetry)
            return first ? MsgButton::Retry : MsgButton::Cancel;
        if (style == MessageStyle::QuestionYesNo || style == MessageStyle::InformationYesNo)
            return first ? MsgButton::Yes : MsgButton::No;
        return MsgButton::Ok;
    }
    void selectComPort() override {}
    void endProgram() override { ended = true; }
    std::optional<QString> openFileDialog(const FileDialogRequest &) override { return fileAnswer; }
    std::optional<QString> saveFileDialog(const FileDialogRequest &) override { return fileAnswer; }

    QString fileAnswer;
    int questions = 0;
    bool ended = false;

private:
    quint8 m_bits;
    int m_next = 0;
};
