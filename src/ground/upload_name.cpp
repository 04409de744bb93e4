#include "ground/upload_name.h"

namespace {

constexpr QLatin1StringView kPrefix("G0_");
constexpr QLatin1StringView kSuffix("_0_000.CSV");
constexpr int kTimeDigits = 10;  // yyMMddHHmm

// The two-digit number at `at`; the caller checked that the digits are there.
int twoDigits(QStringView text, qsizetype at) { return (text[at].unicode() - u'0') * 10 + (text[at + 1].unicode() - u'0'); }

}  // namespace

QString uploadFileName(const QDateTime &now, const QString &loggerId)
{
    // The ID comes from the logger: it may name a file, not a folder or another path.
    QString id = loggerId;
    for (QChar &c : id)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char('"') || c.unicode() < 0x20)
            c = QLatin1Char('_');
    return QStringLiteral("G0_") + now.toString(QStringLiteral("yyMMddHHmm")) + QLatin1Char('_') + id
         + QStringLiteral("_0_000.CSV");
}

std::optional<UploadName> parseUploadFileName(const QString &fileName)
{
    const qsizetype fixed = kPrefix.size() + kTimeDigits + 1 + kSuffix.size();
    if (fileName.size() <= fixed || !fileName.startsWith(kPrefix, Qt::CaseInsensitive)
        || !fileName.endsWith(kSuffix, Qt::CaseInsensitive))
        return std::nullopt;
    const QStringView digits = QStringView(fileName).mid(kPrefix.size(), kTimeDigits);
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    if (fileName[kPrefix.size() + kTimeDigits] != QLatin1Char('_'))
        return std::nullopt;
    const qsizetype idStart = kPrefix.size() + kTimeDigits + 1;
    UploadName name;
    name.loggerId = fileName.mid(idStart, fileName.size() - idStart - kSuffix.size());
    if (name.loggerId.trimmed().isEmpty())
        return std::nullopt;
    // A name written by uploadFileName never holds these in its ID: such a name was made by hand.
    for (const QChar c : std::as_const(name.loggerId))
        if (c.unicode() < 0x20 || c == QLatin1Char('"') || c == QLatin1Char('\\'))
            return std::nullopt;
    // The year has two digits: the names are written in this century.
    const QDate date(2000 + twoDigits(digits, 0), twoDigits(digits, 2), twoDigits(digits, 4));
    const QTime time(twoDigits(digits, 6), twoDigits(digits, 8));
    if (date.isValid() && time.isValid())
        name.builtAt = QDateTime(date, time);
    return name;
}
