#pragma once

#include "ground/clock.h"
#include "ground/operator.h"

#include <QDateTime>
#include <QString>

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

// The scratch folder of this process, which is also its home and holds its configuration
// folder (no trailing separator). Set up, with the application object, before the first input.
QString fuzzFolder();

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
