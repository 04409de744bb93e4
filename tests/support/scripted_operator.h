#pragma once

#include "ground/operator.h"

#include <QList>
#include <QString>

#include <functional>

// An operator that answers from a script. Each question must match the next expected one
// (title, style and, when given, text); an unexpected question fails the running test.
class ScriptedOperator : public Operator {
public:
    struct Question {
        QString text;
        QString title;
        int style;
    };

    // Expect a box with this title and style (and text, unless it is null) and press `answer`.
    ScriptedOperator &expect(const QString &title, int style, MsgButton answer,
                             const QString &text = QString());
    // Runs `action` while the box is shown, before the answer is given (to change the world the
    // way an operator would before pressing Retry).
    ScriptedOperator &then(std::function<void()> action);
    // A question that may come any number of times, or not at all, at any point: answered at
    // once, outside the expected order. For questions whose number depends on timing, as the
    // retry question on a line that loses replies.
    ScriptedOperator &whenever(const QString &title, int style, MsgButton answer, const QString &text);

    MsgButton messageBox(const QString &text, const QString &title, int style) override;
    void selectComPort() override;
    void endProgram() override { ++m_ended; }
    std::optional<QString> openFileDialog(const FileDialogRequest &request) override;
    std::optional<QString> saveFileDialog(const FileDialogRequest &request) override;
    // Answered from the same queue as the file dialogs (nullopt: cancelled).
    std::optional<QString> chooseFolder(const FileDialogRequest &request) override;
    bool showProgress(const QString &title, const QString &text, int done, int total) override;
    void endProgress() override { ++m_progressEnds; }

    // The next file dialog, open or save, gets this answer (nullopt: cancelled). Each request is
    // kept for inspection.
    void answerFileDialog(std::optional<QString> answer) { m_fileAnswers.append(std::move(answer)); }
    const QList<FileDialogRequest> &fileRequests() const { return m_fileRequests; }

    // Every progress shown, in order; the operator asks to stop once `stopAt` steps are done.
    struct Progress {
        QString text;
        int done;
        int total;
    };
    const QList<Progress> &progressShown() const { return m_progress; }
    int progressEnds() const { return m_progressEnds; }
    void stopProgressAt(int done) { m_stopProgressAt = done; }

    // What the COM port choice does; without it, being asked for one fails the test.
    void onSelectComPort(std::function<void()> choose) { m_selectComPort = std::move(choose); }
    int comPortChoices() const { return m_comPortChoices; }
    bool ended() const { return m_ended > 0; }

    // Every question asked so far, in order.
    const QList<Question> &asked() const { return m_asked; }
    // True when every expected question has been asked.
    bool done() const { return m_expected.isEmpty(); }

private:
    struct Expected {
        Question question;
        MsgButton answer;
        std::function<void()> action;
    };
    QList<Expected> m_expected;
    QList<Expected> m_standing;
    QList<Question> m_asked;
    std::function<void()> m_selectComPort;
    int m_comPortChoices = 0;
    int m_ended = 0;
    QList<std::optional<QString>> m_fileAnswers;
    QList<FileDialogRequest> m_fileRequests;
    QList<Progress> m_progress;
    int m_progressEnds = 0;
    int m_stopProgressAt = -1;
    std::optional<QString> fileDialog(const FileDialogRequest &request);
};
