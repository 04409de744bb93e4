#include "collect/unattended_operator.h"

#include <QTimer>

namespace {
bool isEraseQuestion(const QString &text) { return text.startsWith(QLatin1String("All Logs downloaded")); }
bool isNoResponseQuestion(const QString &text) { return text.startsWith(QLatin1String("No Response From")); }
bool isDownloadOffer(const QString &text) { return text.contains(QLatin1String("Download logs?")); }
// The set is complete but its journal could not be kept: the logs stay in the logger.
bool isLeftInLogger(const QString &text)
{
    return text.startsWith(QLatin1String("The logs were left in the logger: they could not be kept safe"));
}
}  // namespace

QString UnattendedOperator::oneLine(const QString &text)
{
    QString line = text;
    line.replace(QLatin1String("\r\n"), QLatin1String(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line.simplified();
}

MsgButton UnattendedOperator::messageBox(const QString &text, const QString &title, int style)
{
    Q_UNUSED(title);
    // The answers are given now; what follows from them runs once the conversation has taken
    // the answer, from the event loop.
    if (isEraseQuestion(text)) {
        if (onDownloadComplete)
            QTimer::singleShot(0, onDownloadComplete);
        return MsgButton::No;  // erasing waits for the read-back of the saved file
    }
    if (isNoResponseQuestion(text)) {
        if (m_retriesLeft > 0) {
            --m_retriesLeft;
            return MsgButton::Yes;
        }
        if (onGaveUp)
            QTimer::singleShot(0, onGaveUp);
        return MsgButton::No;
    }
    if (isDownloadOffer(text))
        return MsgButton::No;  // the collection downloads on its own schedule
    m_lastMessage = oneLine(text);
    m_messages << m_lastMessage;
    if (isLeftInLogger(text)) {
        // The collection saves the set itself and reads it back before any erase.
        if (onDownloadComplete)
            QTimer::singleShot(0, onDownloadComplete);
        return MsgButton::Ok;
    }
    if (onMessage)
        onMessage(m_lastMessage);
    if (messageOffers(style, MsgButton::Cancel))
        return MsgButton::Cancel;  // no retry of a failed file or port step
    if (messageOffers(style, MsgButton::No))
        return MsgButton::No;
    return MsgButton::Ok;
}
