#pragma once

#include <QStringView>

class QPlainTextEdit;

// A traffic display (RX or TX) that follows a stream of which only the last characters are kept.
// Each redraw adds what came since the last one and drops what fell out of the kept window,
// so it costs what changed, not the whole window. Each command or reply (up to its "#") is a
// line of its own, so that the text laid out again is one short line, not the whole window.
class TrafficPane {
public:
    explicit TrafficPane(QPlainTextEdit *box) : m_box(box) {}

    // `text`: the kept window; `total`: how many characters the stream has had up to its end.
    void show(QStringView text, qint64 total);

private:
    void reset(QStringView text);
    void add(QStringView chars);
    void dropFront(qsizetype count);

    QPlainTextEdit *m_box;
    qint64 m_total = -1;    // the stream's count at the last redraw
    qsizetype m_shown = 0;  // characters on display, line ends not counted
};
