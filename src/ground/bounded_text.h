#pragma once

#include <QString>
#include <QStringView>

// Text that keeps only its last `limit` characters. Appending costs O(1) amortised: the text is
// compacted only when it has grown to twice the limit.
class BoundedText {
public:
    explicit BoundedText(qsizetype limit) : m_limit(limit) { m_text.reserve(2 * limit); }

    void append(QChar c)
    {
        m_text.append(c);
        ++m_total;
        compactIfFull();
    }
    void append(QStringView text)
    {
        m_text.append(text);
        m_total += text.size();
        compactIfFull();
    }
    void clear()
    {
        m_text.truncate(0);
        m_total = 0;
    }

    // Characters appended since the text was made or cleared, kept or not: a display that knows
    // how many it has shown adds only the rest.
    qint64 total() const { return m_total; }

    qsizetype size() const { return std::min(m_text.size(), m_limit); }
    QStringView view() const { return QStringView(m_text).right(size()); }
    QString text() const { return view().toString(); }

private:
    void compactIfFull()
    {
        if (m_text.size() >= 2 * m_limit)
            m_text.remove(0, m_text.size() - m_limit);
    }

    qsizetype m_limit;
    QString m_text;
    qint64 m_total = 0;
};
