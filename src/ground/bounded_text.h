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
        compactIfFull();
    }
    void append(QStringView text)
    {
        m_text.append(text);
        compactIfFull();
    }
    void clear() { m_text.truncate(0); }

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
};
