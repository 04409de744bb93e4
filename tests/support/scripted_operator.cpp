/*
 * A script-driven Operator for tests. Questions are queued with expect, may get a then action, or
 * are registered as standing answers with whenever. messageBox checks the standing answers first,
 * then takes the front of the expected queue, strictly in order. File dialogs and folder choices
 * share one FIFO of optional answers. Progress calls are recorded and can be told to ask for a
 * stop. A missing or mismatched entry fails the running test through QTest::qFail, yet still
 * returns a plausible answer so the code under test can carry on.
 */
#include "scripted_operator.h"

#include <QTest>

ScriptedOperator &ScriptedOperator::expect(const QString &title, int style, MsgButton answer,
                                           const QString &text)
{
    // The button is checked when the script is written, so an answer the box could never offer
    // fails at the expect call, not later.
    if (!messageOffers(style, answer))
        QTest::qFail("the scripted answer is not a button of that box", __FILE__, __LINE__);
    // Question is {text, title, style}, so text comes first here, in messageBox's parameter order
    // rather than expect's.
    m_expected.append({{text, title, style}, answer, {}});
    return *this;
}

ScriptedOperator &ScriptedOperator::then(std::function<void()> action)
{
    // then attaches to the most recent expect. A second then on the same question replaces the
    // first action.
    if (m_expected.isEmpty())
        QTest::qFail("then() needs an expected question before it", __FILE__, __LINE__);
    else
        m_expected.last().action = std::move(action);
    return *this;
}

ScriptedOperator &ScriptedOperator::whenever(const QString &title, int style, MsgButton answer, const QString &text)
{
    if (!messageOffers(style, answer))
        QTest::qFail("the scripted answer is not a button of that box", __FILE__, __LINE__);
    m_standing.append({{text, title, style}, answer, {}});
    return *this;
}

MsgButton ScriptedOperator::messageBox(const QString &text, const QString &title, int style)
{
    m_asked.append({text, title, style});
    // Standing answers take precedence over the queue and consume nothing. Their text must match
    // exactly, unlike an expected question whose text may be null.
    for (const Expected &standing : std::as_const(m_standing))
        if (standing.question.title == title && standing.question.style == style && standing.question.text == text)
            return standing.answer;
    // When the script fails, the box is answered with Cancel if its style offers it, otherwise
    // with Ok.
    const MsgButton fallback = messageOffers(style, MsgButton::Cancel) ? MsgButton::Cancel : MsgButton::Ok;
    if (m_expected.isEmpty()) {
        const QByteArray what = "unexpected question: [" + title.toUtf8() + "] " + text.toUtf8();
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        return fallback;
    }
    // A mismatch still consumes this entry and skips its action, so later questions are compared
    // with the entries after it.
    const Expected next = m_expected.takeFirst();
    // A null scripted text matches any text; an empty, non-null one matches only empty text.
    const bool matches = next.question.title == title && next.question.style == style
                      && (next.question.text.isNull() || next.question.text == text);
    if (!matches) {
        const QByteArray what = "asked [" + title.toUtf8() + "/" + QByteArray::number(style) + "] "
                              + text.toUtf8() + " but expected [" + next.question.title.toUtf8() + "/"
                              + QByteArray::number(next.question.style) + "] "
                              + next.question.text.toUtf8();
        QTest::qFail(what.constData(), __FILE__, __LINE__);
        return fallback;
    }
    // The action runs before the answer is returned, that is, while the code under test is still
    // waiting on the box.
    if (next.action)
        next.action();
    return next.answer;
}

void ScriptedOperator::selectComPort()
{
    // The choice is counted even when no handler is set, so comPortChoices includes unexpected
    // requests.
    ++m_comPortChoices;
    if (!m_selectComPort) {
        QTest::qFail("unexpected COM port choice", __FILE__, __LINE__);
        return;
    }
    m_selectComPort();
}

std::optional<QString> ScriptedOperator::fileDialog(const FileDialogRequest &request)
{
    m_fileRequests.append(request);
    if (m_fileAnswers.isEmpty()) {
        QTest::qFail("unexpected file dialog", __FILE__, __LINE__);
        // With nothing scripted, the result mirrors a cancel: nullopt where the request treats a
        // cancel as an error, an empty name otherwise.
        return request.cancelError ? std::nullopt : std::optional<QString>(QString());
    }
    std::optional<QString> answer = m_fileAnswers.takeFirst();
    if (!answer && !request.cancelError)
        return QString();  // a cancel that is no error reads back as an empty name
    return answer;
}

std::optional<QString> ScriptedOperator::openFileDialog(const FileDialogRequest &request)
{
    return fileDialog(request);
}

std::optional<QString> ScriptedOperator::saveFileDialog(const FileDialogRequest &request)
{
    return fileDialog(request);
}

std::optional<QString> ScriptedOperator::chooseFolder(const FileDialogRequest &request)
{
    // The copy leaves the caller's request untouched, while the request kept in fileRequests shows
    // cancelError as true.
    FileDialogRequest asked = request;
    asked.cancelError = true;  // a cancelled folder choice is nothing
    return fileDialog(asked);
}

bool ScriptedOperator::showProgress(const QString &, const QString &text, int done, int total)
{
    m_progress.append({text, done, total});
    // -1 means never ask to stop. With stopProgressAt(3), calls with done 0, 1 and 2 return true
    // and the one with done 3 returns false.
    return m_stopProgressAt < 0 || done < m_stopProgressAt;
}
