/*
 * Loads a table of colour names and their hexadecimal values into one shared instance, which
 * answers name look-ups and spoken descriptions of colours. A separate static set,
 * knownColorNames, joins the table's keys read straight from the plist XML with a list of CSS
 * keywords, all in lower case. spokenColor first looks for a table colour with the same
 * hexadecimal text and otherwise builds a rough name from hue and lightness.
 */
#include "support/KELColorUtils.h"

#include "kit/Log.h"
#include "kit/PropertyList.h"
#include "kit/Resources.h"

#include <QFile>
#include <QXmlStreamReader>

namespace {

QSet<QString> readColorNames()
{
    QSet<QString> names;
    // The application's colour table.
    const QString plist = kit::resourcePath(QStringLiteral("ColorNames.plist"));
    if (!plist.isEmpty()) {
        QFile file(plist);
        if (file.open(QIODevice::ReadOnly)) {
            QXmlStreamReader xml(&file);
            int depth = 0;
            while (!xml.atEnd()) {
                xml.readNext();
                if (xml.isStartElement()) {
                    ++depth;
                    // Depth 3 is a key of the top dictionary (plist, then dict, then key).
                    // readElementText consumes the closing tag, so the end element is never seen
                    // and depth is lowered here instead.
                    if (xml.name() == QLatin1String("key") && depth == 3)
                        names.insert(xml.readElementText().trimmed().toLower()), --depth;
                } else if (xml.isEndElement()) {
                    --depth;
                }
            }
        }
    }
    // The CSS colour keywords, so a short colour table never rejects a standard name.
    const QString keywords = kit::resourcePath(QStringLiteral("CSS/ColorKeywords.txt"));
    QFile file(keywords);
    // A missing keyword file is logged and the names from the table alone are kept.
    if (!keywords.isEmpty() && file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray& line : file.readAll().split('\n')) {
            const QString word = QString::fromUtf8(line).trimmed().toLower();
            if (!word.isEmpty() && !word.startsWith(QLatin1Char('#')))
                names.insert(word);
        }
    } else {
        kit::log(QStringLiteral("CSS colour keywords could not be read: %1").arg(QStringLiteral("CSS/ColorKeywords.txt")));
    }
    return names;
}

} // namespace

KELColorUtils::KELColorUtils(const QString& path)
{
    kit::Error error;
    // An empty path skips reading; anything other than a dictionary is logged and leaves the table
    // empty.
    const QVariant table = path.isEmpty() ? QVariant() : kit::readPropertyList(path, &error);
    if (table.typeId() != QMetaType::QVariantMap) {
        kit::log(QStringLiteral("Could not read the colour names %1: %2")
                     .arg(path.isEmpty() ? QStringLiteral("ColorNames.plist") : path, error.localizedDescription()));
        return;
    }
    const QVariantMap map = table.toMap();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        // Only string values are kept; entries with other types are dropped.
        if (it.value().typeId() == QMetaType::QString)
            m_colors.insert(it.key(), it.value().toString());
    }
}

KELColorUtils& KELColorUtils::sharedInstance()
{
    // A function-local static is built on the first call and read from the shared resource path.
    static KELColorUtils instance(kit::resourcePath(QStringLiteral("ColorNames.plist")));
    return instance;
}

QStringList KELColorUtils::htmlColorNames() const
{
    return m_colors.keys();
}

std::optional<QString> KELColorUtils::htmlHexForColorName(const QString& name) const
{
    // A linear scan is used because QMap keys match case-sensitively; when several keys differ
    // only in case, the first in key order wins.
    for (auto it = m_colors.cbegin(); it != m_colors.cend(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0)
            return it.value();
    }
    return std::nullopt;
}

const QSet<QString>& KELColorUtils::knownColorNames()
{
    static const QSet<QString> names = readColorNames();
    return names;
}

QString KELColorUtils::spokenColor(const QColor& color) const
{
    if (!color.isValid())
        return QStringLiteral("no colour");
    // HexRgb drops alpha, so colours that differ only in transparency share a name.
    const QString hex = color.name(QColor::HexRgb);
    for (auto it = m_colors.constBegin(); it != m_colors.constEnd(); ++it) {
        // Table values may lack the '#', and both sides pass through QColor::name, so letter case
        // in the stored text does not matter.
        if (QColor(it.value().startsWith(QLatin1Char('#')) ? it.value() : QLatin1Char('#') + it.value()).name() == hex) {
            // "DarkSlateBlue" reads as words.
            QString words;
            // "DarkSlateBlue" becomes "dark slate blue": a space goes before each capital letter
            // except the first.
            for (const QChar c : it.key()) {
                if (c.isUpper() && !words.isEmpty())
                    words += QLatin1Char(' ');
                words += c.toLower();
            }
            return QStringLiteral("%1, %2").arg(words, hex);
        }
    }
    const QColor hsl = color.toHsl();
    const double lightness = hsl.lightnessF();
    QString name;
    // hslHue is −1 for achromatic colours, so those get grey names just as nearly unsaturated ones
    // do.
    if (hsl.hslSaturationF() < 0.12 || hsl.hslHue() < 0) {
        name = lightness < 0.1 ? QStringLiteral("black")
             : lightness < 0.35 ? QStringLiteral("dark grey")
             : lightness < 0.7 ? QStringLiteral("grey")
             : lightness < 0.95 ? QStringLiteral("light grey")
                                : QStringLiteral("white");
    } else {
        // Hues by where they begin on the wheel, in degrees.
        static const struct {
            int from;
            const char* name;
        } hues[] = {{0, "red"}, {15, "orange"}, {45, "yellow"}, {70, "green"}, {165, "cyan"},
                    {195, "blue"}, {255, "purple"}, {290, "pink"}, {345, "red"}};
        const int hue = hsl.hslHue();
        // The last start at or below the hue wins: hue 200 ends on "blue", and hue 350 wraps back
        // to "red".
        for (const auto& h : hues) {
            if (hue >= h.from)
                name = QString::fromLatin1(h.name);
        }
        if (lightness < 0.35)
            name = QStringLiteral("dark ") + name;
        else if (lightness > 0.72)
            name = QStringLiteral("light ") + name;
    }
    return QStringLiteral("%1, %2").arg(name, hex);
}
