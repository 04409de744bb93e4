/*
 * Keeps a text box in step with a stream of which only a trailing window of characters is kept.
 * show compares the new total and window with what is on display, then either redraws it all
 * through reset or trims the front with dropFront and appends the new tail with add. m_total and
 * m_shown carry the state from one call to the next. add breaks the line after each "#", and
 * dropFront does not count those line ends.
 */
#include "app/traffic_pane.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

void TrafficPane::show(QStringView text, qint64 total)
{
    const qint64 added = total - m_total;
    // Worked example: 100 characters shown and the total goes from 1000 to 1030 with a
    // 100-character window: added is 30 and dropped is 100+30-100 = 30, so 30 leave the front and
    // the last 30 of text are appended.
    const qint64 dropped = m_shown + added - text.size();
    if (added == 0 && dropped == 0)
        return;
    // Anything but "some came, some fell out" (a cleared stream, a jump past the window) is
    // drawn afresh.
    if (m_total < 0 || added < 0 || added > text.size() || dropped < 0 || dropped > m_shown) {
        reset(text);
    } else {
        dropFront(qsizetype(dropped));
        add(text.right(qsizetype(added)));
    }
    m_total = total;
    QScrollBar *bar = m_box->verticalScrollBar();
    bar->setValue(bar->maximum());  // the newest text in view
}

void TrafficPane::reset(QStringView text)
{
    m_box->clear();
    m_shown = 0;
    add(text);
}

void TrafficPane::add(QStringView chars)
{
    if (chars.isEmpty())
        return;
    QTextCursor cursor(m_box->document());
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    qsizetype from = 0;
    while (from < chars.size()) {
        const qsizetype hash = chars.indexOf(QLatin1Char('#'), from);
        const qsizetype end = hash < 0 ? chars.size() : hash + 1;
        cursor.insertText(chars.mid(from, end - from).toString());
        if (hash >= 0)
            cursor.insertBlock();
        from = end;
    }
    cursor.endEditBlock();
    m_shown += chars.size();
}

void TrafficPane::dropFront(qsizetype count)
{
    if (count <= 0)
        return;
    QTextDocument *document = m_box->document();
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    qsizetype left = count;
    while (left > 0) {
        const QTextBlock first = document->firstBlock();
        const qsizetype length = first.length() - 1;  // without its line end
        cursor.setPosition(0);
        // A whole line goes, with its block end, only when it fits in what is left and a later
        // line exists; otherwise only part of it is cut, and the last block is never removed.
        if (length <= left && first.next().isValid()) {
            cursor.setPosition(first.next().position(), QTextCursor::KeepAnchor);  // the line and its end
            left -= length;
        } else {
            cursor.setPosition(int(std::min(left, length)), QTextCursor::KeepAnchor);
            left = 0;
        }
        cursor.removeSelectedText();
    }
    cursor.endEditBlock();
    m_shown -= count;
}
