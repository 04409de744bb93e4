#include "ground/number_text.h"

#include <QLocale>

#include <charconv>

namespace {

// The decimal digits of a value, with the blank before a value that is not negative when asked.
// Formatted in place: a download formats a few numbers for every record.
QLatin1StringView integerText(qint64 value, bool blank, char (&text)[24])
{
    char *const first = text + 1;
    const auto [last, error] = std::to_chars(first, text + sizeof text, value);
    Q_UNUSED(error);  // 23 characters hold every 64-bit value
    if (blank && value >= 0) {
        text[0] = ' ';
        return QLatin1StringView(text, last);
    }
    return QLatin1StringView(first, last);
}

}  // namespace

QString plainNumber(qint64 value)
{
    char text[24];
    return integerText(value, true, text).toString();
}

void appendPlainNumber(QString &to, qint64 value)
{
    char text[24];
    to.append(integerText(value, true, text));
}

QString plainNumber(double value)
{
    if (value == 0)
        value = 0;  // no "-0"
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!(value < 0))
        text.prepend(QLatin1Char(' '));
    return text;
}

QString commandNumber(qint64 value)
{
    char text[24];
    return integerText(value, false, text).toString();
}

void appendCommandNumber(QString &to, qint64 value)
{
    char text[24];
    to.append(integerText(value, false, text));
}

double numericValue(const QString &text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    const qsizetype start = i;
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-')))
        ++i;
    const qsizetype digitsStart = i;
    while (i < n && text[i].isDigit() && text[i].unicode() < 128)
        ++i;
    qsizetype digits = i - digitsStart;
    if (i < n && text[i] == QLatin1Char('.')) {
        const qsizetype fractionStart = ++i;
        while (i < n && text[i].isDigit() && text[i].unicode() < 128)
            ++i;
        digits += i - fractionStart;
        if (i == fractionStart)
            --i;  // a bare "." is not part of the number
    }
    if (digits == 0)
        return 0;
    return text.mid(start, i - start).toDouble();
}

QString logsText(qint64 n) { return n == 1 ? QStringLiteral("1 log") : QStringLiteral("%1 logs").arg(n); }
