/*
 * Reads numbers from attribute text and formats the values entered in component fields.
 * scanInteger and scanDouble read a leading number after any blanks and ignore whatever follows
 * it. formatterWithNode picks a formatter by its type attribute and sets its limits with those
 * readers. Each formatString returns the text to show, or nullopt when it rejects the input.
 */
#include "components/KELFormatter.h"

#include "components/KELComponentProblems.h"
#include "components/KELExpression.h"
#include "kit/Log.h"

#include <QRegularExpression>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

// Index of the first non-blank character, or text.size() when the text is empty or all blanks.
qsizetype skipBlanks(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    return i;
}

// Only ASCII digits count. QChar::isDigit would also accept digits of other scripts.
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

// The sign is kept in the span handed to toLongLong, and trailing text is ignored, so " -42abc"
// gives -42. An empty text, or a sign with no digit after it, gives nullopt.
std::optional<qint64> scanInteger(const QString& text)
{
    qsizetype i = skipBlanks(text);
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    const qsizetype digits = i;
    while (i < text.size() && isDigit(text.at(i)))
        ++i;
    if (i == digits)
        return std::nullopt;
    bool ok = false;
    const qlonglong value = QStringView(text).mid(start, i - start).toLongLong(&ok);
    if (ok)
        return value;
    // Too long for 64 bits: the nearest end of the range.
    return text.at(start) == QLatin1Char('-') ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
}

std::optional<double> scanDouble(const QString& text)
{
    // Only plain decimal notation: no "nan", "inf" or hexadecimal forms.
    qsizetype i = skipBlanks(text);
    const qsizetype start = i;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+')))
        ++i;
    // Counts digits both before and after the point, so ".5" and "5." are accepted but a lone "."
    // is not.
    qsizetype digits = 0;
    while (i < text.size() && isDigit(text.at(i))) {
        ++i;
        ++digits;
    }
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && isDigit(text.at(i))) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0)
        return std::nullopt;
    // The exponent is taken only when a digit follows it, so "2e" and "2e+" both read as 2.
    if (i < text.size() && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        qsizetype j = i + 1;
        if (j < text.size() && (text.at(j) == QLatin1Char('-') || text.at(j) == QLatin1Char('+')))
            ++j;
        if (j < text.size() && isDigit(text.at(j))) {
            while (j < text.size() && isDigit(text.at(j)))
                ++j;
            i = j;
        }
    }
    // The span holds only ASCII characters, so the Latin-1 conversion loses nothing. An overflow
    // such as "1e400" comes back infinite and is refused below.
    const QByteArray number = QStringView(text).mid(start, i - start).toLatin1();
    const double value = std::strtod(number.constData(), nullptr);
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

// An unknown or missing type notes a problem and gives null. Lower case for CSS ids applies only
// when case is exactly "lower". A limit whose text holds no number becomes 0 rather than staying
// unset, and a negative maxLength becomes 0.
std::unique_ptr<KELFormatter> KELFormatter::formatterWithNode(const KELXMLNode& node)
{
    const QString type = node.valueForAttribute(QStringLiteral("type")).value_or(QString());
    const auto number = [&node](const char* name) -> std::optional<QString> { return node.valueForAttribute(QString::fromLatin1(name)); };
    if (type == QLatin1String("CSSId"))
        return std::make_unique<KELCSSIdFormatter>(node.valueForAttribute(QStringLiteral("case")) == QStringLiteral("lower"));
    if (type == QLatin1String("Double")) {
        auto formatter = std::make_unique<KELDoubleFormatter>();
        if (const auto text = number("minValue"))
            formatter->minValue = scanDouble(*text).value_or(0);
        if (const auto text = number("maxValue"))
            formatter->maxValue = scanDouble(*text).value_or(0);
        if (const auto text = number("minPrecision"))
            formatter->minPrecision = scanInteger(*text).value_or(0);
        if (const auto text = number("maxPrecision"))
            formatter->maxPrecision = scanInteger(*text).value_or(0);
        return formatter;
    }
    if (type == QLatin1String("String")) {
        auto formatter = std::make_unique<KELStringFormatter>();
        if (const auto text = number("maxLength"))
            formatter->maxLength = quint64(std::max<qint64>(0, scanInteger(*text).value_or(0)));
        return formatter;
    }
    KELNoteComponentProblem(QStringLiteral("Formatter type %1 not recognized").arg(type));
    return nullptr;
}

std::optional<QString> KELFormatter::formatString(const std::optional<QString>&) const
{
    return std::nullopt;
}

// The minimum is checked first, so when it exceeds the maximum the minimum wins. The result is
// written in plain form: "+007" gives "7".
std::optional<QString> KELIntFormatter::formatString(const std::optional<QString>& text) const
{
    if (!text)
        return std::nullopt;
    const std::optional<qint64> value = scanInteger(*text);
    if (!value)
        return std::nullopt;
    if (m_minValue && *value < *m_minValue)
        return QString::number(*m_minValue);
    if (m_maxValue && *value > *m_maxValue)
        return QString::number(*m_maxValue);
    return QString::number(*value);
}

// Refused unless it starts with an ASCII letter. Characters other than letters, digits, '-' and
// '_' are dropped, so "a b!c" gives "abc". Lower case is applied after that filtering.
std::optional<QString> KELCSSIdFormatter::formatString(const std::optional<QString>& text) const
{
    if (!text || text->isEmpty())
        return std::nullopt;
    const auto isAsciiLetter = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
    };
    if (!isAsciiLetter(text->at(0)))
        return std::nullopt;
    QString result;
    for (QChar c : *text) {
        if (isAsciiLetter(c) || isDigit(c) || c == QLatin1Char('-') || c == QLatin1Char('_'))
            result += c;
    }
    return m_lowerCase ? result.toLower() : result;
}

std::optional<QString> KELDoubleFormatter::formatString(const std::optional<QString>& text) const
{
    if (!text)
        return std::nullopt;
    std::optional<double> value = scanDouble(*text);
    if (!value)
        return std::nullopt;
    if (minValue && *value < *minValue)
        value = minValue;
    else if (maxValue && *value > *maxValue)
        value = maxValue;
    QString result = KELExpression::formatDouble(*value);
    // Exponent forms ("1e+20") are written out, so the decimals can be counted.
    if (result.contains(QLatin1Char('e')))
        result = QString::number(*value, 'f', 17).remove(QRegularExpression(QStringLiteral("\\.?0+$")));
    // Padding returns at once and skips the maxPrecision step: "2.5" with a minPrecision of 3
    // gives "2.500".
    if (minPrecision && *minPrecision > 0) {
        const qsizetype point = result.indexOf(QLatin1Char('.'));
        const qsizetype decimals = point < 0 ? 0 : result.size() - point - 1;
        if (decimals < *minPrecision) {
            if (point < 0)
                result += QLatin1Char('.');
            result += QString(qsizetype(*minPrecision - decimals), QLatin1Char('0'));
            return result;
        }
    }
    // Cuts digits without rounding: "3.14159" with a maxPrecision of 2 gives "3.14". A
    // maxPrecision of 0 leaves "3.", and the trailing point is then dropped to give "3".
    if (maxPrecision) {
        const qsizetype point = result.indexOf(QLatin1Char('.'));
        if (point >= 0 && result.size() - point - 1 > *maxPrecision) {
            result.truncate(point + 1 + qsizetype(std::max<qint64>(0, *maxPrecision)));
            if (result.endsWith(QLatin1Char('.')))
                result.chop(1);
        }
    }
    return result;
}

// A missing text, or one no longer than maxLength, comes back unchanged. A longer one is cut to
// maxLength UTF-16 units, so a maxLength of 0 gives "".
std::optional<QString> KELStringFormatter::formatString(const std::optional<QString>& text) const
{
    if (!text || quint64(text->size()) <= maxLength)
        return text;
    qsizetype cut = qsizetype(maxLength);
    // Never leave half of a surrogate pair behind.
    if (cut > 0 && text->at(cut - 1).isHighSurrogate())
        --cut;
    return text->left(cut);
}
