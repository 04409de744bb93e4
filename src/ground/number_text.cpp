#include "ground/number_text.h"

#include <QLocale>

QString plainNumber(qint64 value)
{
    QString text = QString::number(value);
    if (value >= 0)
        text.prepend(QLatin1Char(' '));
    return text;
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
    return plainNumber(value).mid(value >= 0 ? 1 : 0);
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
