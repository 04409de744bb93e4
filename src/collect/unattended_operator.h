#pragma once

#include "ground/operator.h"

#include <QString>
#include <QStringList>

#include <functional>

// The operator of a run with nobody at the keyboard. It answers every question as an unattended
// collection must (never erase on the conversation's own question, give a silent logger a few more
// rounds, never retry a failed file or port step) and keeps what it was told, so the collector can
// report the reason of a failure in one line.
class UnattendedOperator final : public Operator {
public:
    explicit UnattendedOperator(int noResponseRetries) : m_retriesLeft(noResponseRetries) {}

    MsgButton messageBox(const QString &text, const QString &title, int style) override;
    void selectComPort() override {}
    void endProgram() override { m_ended = true; }
    std::optional<QString> openFileDialog(const FileDialogRequest &) override { return std::nullopt; }
    std::optional<QString> saveFileDialog(const FileDialogRequest &) override { return std::nullopt; }

    // Called after the answer to a box that ends the current step: the download's erase question
    // or the warning that the set could not be journalled (the set is complete either way), and a
    // no-response question answered No (given up).
    std::function<void()> onDownloadComplete;
    std::function<void()> onGaveUp;
    std::function<void(const QString &)> onMessage;  // any other box: a warning or an error, on one line

    bool ended() const { return m_ended; }
    const QString &lastMessage() const { return m_lastMessage; }
    // Everything told since the last call of forgetMessages, in order, on one line.
    QString messages() const { return m_messages.join(QStringLiteral("; ")); }
    void forgetMessages() { m_messages.clear(); }

    // The text of a box on one line: its line breaks become blanks.
    static QString oneLine(const QString &text);

private:
    int m_retriesLeft;
    bool m_ended = false;
    QString m_lastMessage;
    QStringList m_messages;
};
