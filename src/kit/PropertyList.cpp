/*
 * Reads property lists from bytes or files and writes them back as XML. parseAny picks the form
 * from the first bytes: XML goes to parseXml, and other text goes to AsciiParser for the brace
 * form. parseXml first tries QuickXmlReader, which scans the bytes directly and declines anything
 * unusual, then falls back to libxml2 and parseXmlValue, which give the account of what is wrong.
 * Writing builds XML with writeValue, escaping text through appendEscaped. PropertyListEntryForms
 * is seeded with where the quick reader found each top-level entry, so a later write can hand out
 * the bytes of large unchanged entries as separate pieces instead of writing them again.
 */
#include "kit/PropertyList.h"

#include "kit/FileErrors.h"
#include "kit/FreedMemory.h"

#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QStringDecoder>
#include <QTimeZone>
#include <QUrl>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include <libxml/parser.h>
#include <libxml/tree.h>

namespace kit {

namespace {

// Nesting deeper than this is treated as malformed rather than risking the stack.
constexpr int MaxDepth = 512;
// A text this long is made in memory advised to take large pages.
constexpr qsizetype LongText = qsizetype(4) << 20;

struct ParseFailure {
    QString problem;
};

// Element names come from libxml2 as UTF-8 bytes; they are converted so they can be compared with
// QLatin1String and placed in messages.
QString xmlName(const xmlNode* node) { return QString::fromUtf8(reinterpret_cast<const char*>(node->name)); }

bool isIgnorable(const xmlNode* node)
{
    // Comments, processing instructions and text made only of spaces, tabs and line ends may sit
    // between values; any other node counts. A null content pointer is treated as empty, so that
    // node is ignorable too.
    switch (node->type) {
    case XML_COMMENT_NODE:
    case XML_PI_NODE:
        return true;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE: {
        const xmlChar* c = node->content;
        for (; c && *c; ++c)
            if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r')
                return false;
        return true;
    }
    default:
        return false;
    }
}

// UTF-8 to text; a byte order mark at its start is a character of the text. Marked
// `whole` when every byte was part of UTF-8.
QString textFromUtf8(QByteArrayView bytes, bool* whole = nullptr)
{
    // Stateless, so nothing is held back between calls; ConvertInitialBom keeps a leading byte
    // order mark as a character of the text instead of dropping it.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text;
    // Below LongText bytes the decoder's own result is used. From LongText on, the buffer is sized
    // once at requiredSpace, an upper bound on the QChars needed, advised to take large pages,
    // filled in place and then cut back to what was written.
    if (bytes.size() < LongText) {
        text = decoder.decode(bytes);
    } else {
        text.resize(decoder.requiredSpace(bytes.size()));
        adviseLargePages(text.data(), size_t(text.size()) * sizeof(QChar));
        const QChar* end = decoder.appendToBuffer(text.data(), bytes);
        text.truncate(end - text.constData());
    }
    // hasError is read after decoding: any byte that was not part of valid UTF-8 leaves `whole`
    // false, and the quick reader's fromUtf8 then declines.
    if (whole)
        *whole = !decoder.hasError();
    return text;
}

// The text of a leaf element. Entity references other than the predefined ones
// are refused: expanding them is how crafted files blow up in size.
std::optional<QString> leafText(const xmlNode* element, QString* problem)
{
    // Text and CDATA children are joined as bytes and converted once. Comments and processing
    // instructions inside the leaf are dropped; an entity reference or any child element stops the
    // read, with a problem naming its line.
    QByteArray bytes;
    for (const xmlNode* c = element->children; c; c = c->next) {
        switch (c->type) {
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
            bytes += reinterpret_cast<const char*>(c->content);
            break;
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            break;
        case XML_ENTITY_REF_NODE:
            *problem = QStringLiteral("line %1: entity references are not allowed").arg(c->line);
            return std::nullopt;
        default:
            *problem = QStringLiteral("line %1: unexpected <%2> inside <%3>").arg(c->line).arg(xmlName(c), xmlName(element));
            return std::nullopt;
        }
    }
    return textFromUtf8(bytes);
}

std::optional<QDateTime> parseDate(const QString& text)
{
    // Tried first as an ISO date with a time; text that fails that is tried as a date alone, at
    // midnight UTC. The result is always converted to UTC, so a value written with an offset comes
    // back shifted to UTC.
    QString t = text.trimmed();
    QDateTime dt = QDateTime::fromString(t, Qt::ISODate);
    if (!dt.isValid()) {
        // Dates without a time ("2024-05-01") are accepted too.
        const QDate d = QDate::fromString(t, Qt::ISODate);
        if (!d.isValid())
            return std::nullopt;
        dt = QDateTime(d, QTime(0, 0), Qt::UTC);
    }
    return dt.toUTC();
}

std::optional<qlonglong> parseInteger(const QString& text)
{
    QString t = text.trimmed();
    bool ok = false;
    qlonglong v = 0;
    // The sign is taken off before the digits are read, so toULongLong only sees an unsigned
    // number, with an optional 0x prefix (either case) for hexadecimal.
    bool negative = t.startsWith(QLatin1Char('-'));
    QString digits = (negative || t.startsWith(QLatin1Char('+'))) ? t.mid(1) : t;
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        const qulonglong u = digits.mid(2).toULongLong(&ok, 16);
        v = qlonglong(u);
    } else {
        const qulonglong u = digits.toULongLong(&ok, 10);
        // Unsigned values above the signed range keep their bits, as written by others.
        v = qlonglong(u);
    }
    // Empty digits are refused, for example a lone "-" or "0x".
    if (!ok || digits.isEmpty())
        return std::nullopt;
    // Unsigned text above the signed range wraps: "18446744073709551615" comes back as -1, the
    // same bits as written.
    if (!negative)
        return v;
    // With a minus sign the value is negated in unsigned arithmetic and the magnitude may be at
    // most 2^63. "-9223372036854775808" gives 0 - 2^63, the lowest qlonglong, while
    // "-9223372036854775809" is refused.
    const qulonglong magnitude = qulonglong(v);
    if (magnitude > qulonglong(std::numeric_limits<qlonglong>::max()) + 1)
        return std::nullopt;
    return qlonglong(0 - magnitude);
}

std::optional<double> parseReal(const QString& text)
{
    // Lower-cased first, so "NaN", "INF" and "-Infinity" are recognised; the spellings accepted
    // include the "nan", "+infinity" and "-infinity" that realText writes.
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("nan"))
        return std::nan("");
    if (t == QLatin1String("inf") || t == QLatin1String("+inf") || t == QLatin1String("infinity") || t == QLatin1String("+infinity"))
        return HUGE_VAL;
    if (t == QLatin1String("-inf") || t == QLatin1String("-infinity"))
        return -HUGE_VAL;
    bool ok = false;
    const double d = t.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return d;
}

// Declared ahead because dictionaries and values recurse into each other.
QVariant parseXmlValue(const xmlNode* node, int depth, QString* problem);

QVariant parseXmlDict(const xmlNode* node, int depth, QString* problem)
{
    // Children must alternate a <key> and a value, with ignorable nodes between them. pendingKey
    // holds a key that has been read but not yet paired, and keyLine holds its line for messages.
    // When a key is repeated, the later value replaces the earlier one in the map.
    QVariantMap map;
    std::optional<QString> pendingKey;
    int keyLine = 0;
    for (const xmlNode* c = node->children; c; c = c->next) {
        if (isIgnorable(c))
            continue;
        if (c->type != XML_ELEMENT_NODE) {
            *problem = QStringLiteral("line %1: unexpected text inside <dict>").arg(c->line);
            return {};
        }
        if (!pendingKey) {
            if (xmlName(c) != QLatin1String("key")) {
                *problem = QStringLiteral("line %1: expected <key> in <dict>, found <%2>").arg(c->line).arg(xmlName(c));
                return {};
            }
            pendingKey = leafText(c, problem);
            if (!pendingKey)
                return {};
            keyLine = c->line;
            continue;
        }
        // Two keys in a row are reported at the first key's line, since that is the key left
        // without a value.
        if (xmlName(c) == QLatin1String("key")) {
            *problem = QStringLiteral("line %1: the key “%2” has no value").arg(keyLine).arg(*pendingKey);
            return {};
        }
        QVariant value = parseXmlValue(c, depth + 1, problem);
        // Success is judged by *problem staying empty, which assumes the caller passed it in
        // empty.
        if (!problem->isEmpty())
            return {};
        map.insert(*pendingKey, value);
        pendingKey.reset();
    }
    // A key at the end of the dictionary with nothing after it is an error too, reported at the
    // key's line.
    if (pendingKey) {
        *problem = QStringLiteral("line %1: the key “%2” has no value").arg(keyLine).arg(*pendingKey);
        return {};
    }
    return map;
}

QVariant parseXmlValue(const xmlNode* node, int depth, QString* problem)
{
    // Depth grows by one for each nested dict or array, so recursion stops at MaxDepth + 1 levels
    // instead of using more stack.
    if (depth > MaxDepth) {
        *problem = QStringLiteral("line %1: values are nested too deeply").arg(node->line);
        return {};
    }
    const QString name = xmlName(node);
    if (name == QLatin1String("dict"))
        return parseXmlDict(node, depth, problem);
    // Array items are read in order. Text between them that is not ignorable is refused, and so is
    // any item that fails.
    if (name == QLatin1String("array")) {
        QVariantList list;
        for (const xmlNode* c = node->children; c; c = c->next) {
            if (isIgnorable(c))
                continue;
            if (c->type != XML_ELEMENT_NODE) {
                *problem = QStringLiteral("line %1: unexpected text inside <array>").arg(c->line);
                return {};
            }
            QVariant v = parseXmlValue(c, depth + 1, problem);
            if (!problem->isEmpty())
                return {};
            list.append(v);
        }
        return list;
    }
    // <true/> and <false/> may hold only ignorable nodes; the element name alone decides the
    // value.
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        for (const xmlNode* c = node->children; c; c = c->next)
            if (!isIgnorable(c)) {
                *problem = QStringLiteral("line %1: <%2/> must be empty").arg(node->line).arg(name);
                return {};
            }
        return name == QLatin1String("true");
    }
    // Every other element is a leaf. Its text is read once; if there is an entity reference or a
    // child element, leafText has already set the problem.
    const std::optional<QString> text = leafText(node, problem);
    if (!text)
        return {};
    // <key> is also read as a string where a value is expected, in an array or as the root; a
    // dictionary refuses it before this point.
    if (name == QLatin1String("string") || name == QLatin1String("key"))
        return *text;
    if (name == QLatin1String("integer")) {
        if (auto v = parseInteger(*text))
            return *v;
        *problem = QStringLiteral("line %1: “%2” is not an integer").arg(node->line).arg(text->trimmed());
        return {};
    }
    if (name == QLatin1String("real")) {
        if (auto v = parseReal(*text))
            return *v;
        *problem = QStringLiteral("line %1: “%2” is not a number").arg(node->line).arg(text->trimmed());
        return {};
    }
    if (name == QLatin1String("date")) {
        if (auto v = parseDate(*text))
            return *v;
        *problem = QStringLiteral("line %1: “%2” is not a date").arg(node->line).arg(text->trimmed());
        return {};
    }
    // Base 64 may be split into lines and indented, as writeValue writes it in 68-character lines.
    // White space is removed first, and any other stray character aborts the decoding.
    if (name == QLatin1String("data")) {
        QByteArray compact = text->toLatin1();
        compact.replace(' ', "").replace('\t', "").replace('\n', "").replace('\r', "");
        auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) {
            *problem = QStringLiteral("line %1: the <data> is not valid base 64").arg(node->line);
            return {};
        }
        return *decoded;
    }
    *problem = QStringLiteral("line %1: unknown element <%2>").arg(node->line).arg(name);
    // Any element name not handled above is refused, with its line.
    return {};
}

// ---- The quick reader ----
// Reads the XML forms this program writes (and the plain forms close to them) without
// building a document tree: a long value is converted once, straight from the file's
// bytes. Anything it does not know for certain (an unusual declaration, an entity of a
// document type, a CDATA section, a processing instruction, line ends to normalise, bytes
// that are not UTF-8, a malformed value) gives no answer, and the full XML reader reads
// the data instead, with its own account of what is wrong.
class QuickXmlReader {
public:
    /// `entries`, when given, receives where each entry of the top dictionary lies in the data.
    explicit QuickXmlReader(const QByteArray& data, QHash<QString, std::pair<qsizetype, qsizetype>>* entries = nullptr)
        : m_begin(data.constData()), m_p(data.constData()), m_end(data.constData() + data.size()), m_entries(entries)
    {
    }

    // The order is fixed: an optional byte order mark, an optional declaration, space and
    // comments, an optional document type, then the root. A <plist> root must hold exactly one
    // value, which is checked by requiring its close tag right after that value; any other root is
    // itself the value. Only space and comments may follow the root.
    std::optional<QVariant> read()
    {
        if (m_end - m_p >= 3 && memcmp(m_p, "\xEF\xBB\xBF", 3) == 0)
            m_p += 3;
        if (startsWith("<?xml")) {
            if (!skipDeclaration())
                return std::nullopt;
        }
        if (!skipMisc())
            return std::nullopt;
        if (startsWith("<!DOCTYPE")) {
            if (!skipDocumentType() || !skipMisc())
                return std::nullopt;
        }
        std::optional<QVariant> result;
        QByteArray name;
        bool empty = false;
        // Attributes are allowed on the root alone, as in <plist version="1.0">.
        if (!openTag(&name, &empty, true))
            return std::nullopt;
        if (name == "plist") {
            // An empty <plist/> holds no value; declining here sends it to the full reader, which
            // reports it.
            if (empty || !skipMisc())
                return std::nullopt;
            QByteArray inner;
            bool innerEmpty = false;
            if (!openTag(&inner, &innerEmpty, false))
                return std::nullopt;
            result = value(inner, innerEmpty, 0);
            if (!result || !skipMisc() || !closeTag("plist"))
                return std::nullopt;
        } else {
            result = value(name, empty, 0);
            if (!result)
                return std::nullopt;
        }
        // m_p must reach m_end exactly, so trailing text of any kind makes the quick reader
        // decline.
        if (!skipMisc() || m_p != m_end)
            return std::nullopt;
        return result;
    }

private:
    // Bounds-checked prefix test at the current position; it never reads past m_end.
    bool startsWith(const char* text) const
    {
        const size_t n = strlen(text);
        return size_t(m_end - m_p) >= n && memcmp(m_p, text, n) == 0;
    }
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skipSpace()
    {
        while (m_p < m_end && isSpace(*m_p))
            ++m_p;
    }
    // Names are limited to ASCII letters, digits and a few marks. A name with any other character
    // makes a tag fail to open, and the full reader takes over.
    static bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':'; }
    static bool isNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
            || c == '.' || c == ':';
    }

    // Characters allowed in a public identifier. NUL is excluded explicitly because strchr would
    // otherwise match the terminator of its own string.
    static bool isPublicNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' '
            || (c != 0 && strchr("-'()+,./:=?;!*#@$_%", c) != nullptr);
    }

    // <?xml version="1.0" encoding="UTF-8"?>, the encoding left out or UTF-8.
    bool skipDeclaration()
    {
        // The declaration ends at the first "?>". Its text is collapsed with simplified() and
        // lower-cased, so `<?xml  version="1.0"  encoding="UTF-8"?>` matches the first form. A
        // standalone attribute or another encoding matches no form, and the file goes to the full
        // reader.
        const char* end = static_cast<const char*>(memmem(m_p, size_t(m_end - m_p), "?>", 2));
        if (!end)
            return false;
        const QByteArray declaration = QByteArray(m_p, end - m_p).simplified().toLower();
        if (declaration != "<?xml version=\"1.0\" encoding=\"utf-8\"" && declaration != "<?xml version=\"1.0\""
            && declaration != "<?xml version='1.0' encoding='utf-8'" && declaration != "<?xml version='1.0'")
            return false;
        m_p = end + 2;
        return true;
    }

    // <!DOCTYPE name PUBLIC "…" "…">, <!DOCTYPE name SYSTEM "…"> or <!DOCTYPE name>:
    // no declarations of its own.
    bool skipDocumentType()
    {
        // Skips the nine characters of "<!DOCTYPE", which read() has just matched; a space and
        // then a name must follow.
        m_p += 9;
        if (m_p >= m_end || !isSpace(*m_p))
            return false;
        skipSpace();
        if (m_p >= m_end || !isNameStart(*m_p))
            return false;
        while (m_p < m_end && isNameChar(*m_p))
            ++m_p;
        skipSpace();
        // PUBLIC is followed by two quoted literals, SYSTEM by one, and a bare name by none. An
        // internal subset in brackets fails the final '>' test.
        int literals = 0;
        if (startsWith("PUBLIC"))
            literals = 2;
        else if (startsWith("SYSTEM"))
            literals = 1;
        if (literals) {
            m_p += 6;
            for (int i = 0; i < literals; ++i) {
                if (m_p >= m_end || !isSpace(*m_p))
                    return false;
                skipSpace();
                if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
                    return false;
                // Either quote may open a literal; it ends at the next occurrence of the same
                // quote, and a literal with no closing quote is declined.
                const char quote = *m_p++;
                const char* close = static_cast<const char*>(memchr(m_p, quote, size_t(m_end - m_p)));
                if (!close)
                    return false;
                for (const char* c = m_p; c < close; ++c) {
                    // The public name: letters, digits and a few marks; the system one: not
                    // markup, to be plain.
                    const bool publicName = literals == 2 && i == 0;
                    if (publicName ? !isPublicNameChar(*c)
                                   : uchar(*c) < 0x20 || uchar(*c) >= 0x7F || *c == '<' || *c == '>' || *c == '&')
                        return false;
                }
                m_p = close + 1;
            }
            skipSpace();
        }
        if (m_p >= m_end || *m_p != '>')
            return false;
        ++m_p;
        return true;
    }

    // <!--…--> without "--" inside.
    bool skipComment()
    {
        // Skips "<!--", already matched by skipMisc. The first "--" found must be followed by '>',
        // so a comment that holds "--" anywhere else is declined. Its text must pass plainText,
        // which allows "]]>" inside a comment.
        m_p += 4;
        const char* end = static_cast<const char*>(memmem(m_p, size_t(m_end - m_p), "--", 2));
        if (!end || end + 2 >= m_end || end[2] != '>')
            return false;
        if (!plainText(m_p, end, true))
            return false;
        m_p = end + 3;
        return true;
    }

    // White space and comments.
    bool skipMisc()
    {
        // Loops until something other than space or a comment comes; one malformed comment fails
        // the whole quick read.
        for (;;) {
            skipSpace();
            if (!startsWith("<!--"))
                return true;
            if (!skipComment())
                return false;
        }
    }

    // <name>, or <name/> (`empty`); attributes only on the root when `attributes`.
    bool openTag(QByteArray* name, bool* empty, bool attributes)
    {
        // Unless attributes are allowed, '>' or "/>" must follow the name at once, so "<dict >" is
        // declined. Each attribute value must be printable ASCII without '<' or '&', so nothing in
        // it needs decoding, and space, '>' or '/' must follow it.
        if (m_p >= m_end || *m_p != '<')
            return false;
        const char* start = ++m_p;
        if (m_p >= m_end || !isNameStart(*m_p))
            return false;
        while (m_p < m_end && isNameChar(*m_p))
            ++m_p;
        *name = QByteArray(start, m_p - start);
        if (attributes) {
            // Runs while a space follows. A name after the spaces starts an attribute; anything
            // else ends the loop and must then be '>' or "/>".
            while (m_p < m_end && isSpace(*m_p)) {
                skipSpace();
                if (m_p < m_end && isNameStart(*m_p)) {
                    const char* attribute = m_p;
                    while (m_p < m_end && isNameChar(*m_p))
                        ++m_p;
                    if (m_p == attribute)
                        return false;
                    skipSpace();
                    if (m_p >= m_end || *m_p != '=')
                        return false;
                    ++m_p;
                    skipSpace();
                    if (m_p >= m_end || (*m_p != '"' && *m_p != '\''))
                        return false;
                    const char quote = *m_p++;
                    const char* close = static_cast<const char*>(memchr(m_p, quote, size_t(m_end - m_p)));
                    if (!close)
                        return false;
                    for (const char* c = m_p; c < close; ++c)
                        if (uchar(*c) < 0x20 || uchar(*c) >= 0x7F || *c == '<' || *c == '&')
                            return false;
                    m_p = close + 1;
                    if (m_p < m_end && !isSpace(*m_p) && *m_p != '>' && *m_p != '/')
                        return false;
                }
            }
        }
        if (m_p < m_end && *m_p == '>') {
            ++m_p;
            *empty = false;
            return true;
        }
        if (m_end - m_p >= 2 && m_p[0] == '/' && m_p[1] == '>') {
            m_p += 2;
            *empty = true;
            return true;
        }
        return false;
    }

    // Only the exact form "</name>" is accepted, with no space before '>'. The length is checked
    // first so that the byte comparisons stay inside the data.
    bool closeTag(const QByteArray& name)
    {
        if (m_end - m_p < name.size() + 3 || m_p[0] != '<' || m_p[1] != '/' || memcmp(m_p + 2, name.constData(), size_t(name.size())) != 0
            || m_p[name.size() + 2] != '>')
            return false;
        m_p += name.size() + 3;
        return true;
    }

    // Whether [from, to) is text XML carries as it stands, references aside: no carriage
    // return to normalise, no control character, no U+FFFE or U+FFFF, and (outside a
    // comment) no "]]>". Whole UTF-8 is checked on conversion.
    static bool plainText(const char* from, const char* to, bool inComment)
    {
        // Most bytes pass the first test: every byte above '>' except 0xEF, which covers letters,
        // ']' and all UTF-8 bytes except that lead byte. Bytes from space to '>' pass unless a '>'
        // ends "]]>" outside a comment. Below space only tab and line feed pass, so a carriage
        // return, which the full reader would normalise, is declined.
        for (const char* c = from; c < to; ++c) {
            const uchar u = uchar(*c);
            if (u > '>' && u != 0xEF)
                continue;
            if (u >= 0x20) {
                if (u == '>' && !inComment && c - from >= 2 && c[-1] == ']' && c[-2] == ']')
                    return false;
                // 0xEF 0xBF 0xBE and 0xEF 0xBF 0xBF are the UTF-8 forms of U+FFFE and U+FFFF.
                if (u == 0xEF && to - c >= 3 && uchar(c[1]) == 0xBF && (uchar(c[2]) == 0xBE || uchar(c[2]) == 0xBF))
                    return false;
                continue;
            }
            if (u != '\t' && u != '\n')
                return false;
        }
        return true;
    }

    // UTF-8 to text, refused when not whole UTF-8.
    static std::optional<QString> fromUtf8(const char* from, qsizetype size)
    {
        // Declines rather than returning text with replacement characters, so bad bytes get the
        // full reader's account.
        bool whole = false;
        QString text = textFromUtf8(QByteArrayView(from, size), &whole);
        if (!whole)
            return std::nullopt;
        return text;
    }

    // The text of a leaf up to its end tag, references decoded.
    std::optional<QString> leaf(const QByteArray& name)
    {
        // A leaf's text cannot hold '<', so the first '<' must start its close tag. A CDATA
        // section, a comment or a child element there fails closeTag, and the quick reader
        // declines. Without '&' the bytes are converted as they stand.
        const char* start = m_p;
        const char* open = static_cast<const char*>(memchr(m_p, '<', size_t(m_end - m_p)));
        if (!open)
            return std::nullopt;
        m_p = open;
        if (!closeTag(name) || !plainText(start, open, false))
            return std::nullopt;
        const char* amp = static_cast<const char*>(memchr(start, '&', size_t(open - start)));
        if (!amp)
            return fromUtf8(start, open - start);
        // Converted whole, then the references decoded in place: none is shorter than the
        // characters it gives, and all are ASCII, so each is found in the text as written.
        std::optional<QString> converted = fromUtf8(start, open - start);
        if (!converted)
            return std::nullopt;
        QString& text = *converted;
        QChar* const begin = text.data();
        const QChar* const end = begin + text.size();
        QChar* to = begin;
        const QChar* from = begin;
        // Runs between ampersands are moved down with memmove, since the ranges overlap once a
        // reference has shrunk the text. For example, "a&lt;b" becomes "a<b", with `to` now three
        // characters behind `from`.
        for (;;) {
            const qsizetype ampersand = QStringView(from, end).indexOf(QLatin1Char('&'));
            const qsizetype run = ampersand < 0 ? end - from : ampersand;
            if (to != from)
                memmove(to, from, size_t(run) * sizeof(QChar));
            to += run;
            from += run;
            if (ampersand < 0)
                break;
            // The semicolon is looked for within 12 characters, which is enough for the longest
            // accepted reference, "&#x10FFFF;" at 10 characters. A reference without one makes the
            // read decline.
            const qsizetype semicolon = QStringView(from, qMin<qsizetype>(end - from, 12)).indexOf(QLatin1Char(';'));
            if (semicolon < 0)
                return std::nullopt;
            const QByteArray reference = QStringView(from + 1, semicolon - 1).toLatin1();
            char32_t code = 0;
            if (reference == "amp")
                code = '&';
            else if (reference == "lt")
                code = '<';
            else if (reference == "gt")
                code = '>';
            else if (reference == "quot")
                code = '"';
            else if (reference == "apos")
                code = '\'';
            else if (reference.size() >= 2 && reference[0] == '#') {
                // Only a lowercase 'x' marks hexadecimal. The code must be a character XML allows,
                // so "&#0;" or "&#xD800;" is refused and the full reader reads the file.
                const bool hex = reference[1] == 'x';
                const QByteArrayView digits = QByteArrayView(reference).sliced(hex ? 2 : 1);
                bool ok = false;
                code = digits.toUInt(&ok, hex ? 16 : 10);
                if (!ok || !(code == 0x9 || code == 0xA || code == 0xD || (code >= 0x20 && code <= 0xD7FF)
                             || (code >= 0xE000 && code <= 0xFFFD) || (code >= 0x10000 && code <= 0x10FFFF)))
                    return std::nullopt;
                // On top of what toUInt accepted, each character of the digits must be a
                // hexadecimal digit.
                for (const char digit : digits)
                    if (!isxdigit(uchar(digit)))
                        return std::nullopt;
            } else {
                return std::nullopt;
            }
            // A code above U+FFFF becomes a surrogate pair, two QChars. The shortest reference
            // that gives one, "&#65536;", is eight characters long, so `to` never passes `from`.
            if (QChar::requiresSurrogates(code)) {
                *to++ = QChar(QChar::highSurrogate(code));
                *to++ = QChar(QChar::lowSurrogate(code));
            } else {
                *to++ = QChar(char16_t(code));
            }
            from += semicolon + 1;
        }
        text.truncate(to - begin);
        return std::move(text);
    }

    // White space and comments between the elements of a dictionary or an array, then
    // whether its end tag comes.
    std::optional<bool> atEndOf(const QByteArray& name)
    {
        // Returns true at the expected close tag and false at anything else that is not "</". A
        // different close tag, or a bad comment, gives nullopt.
        if (!skipMisc())
            return std::nullopt;
        if (m_end - m_p >= 2 && m_p[0] == '<' && m_p[1] == '/') {
            if (!closeTag(name))
                return std::nullopt;
            return true;
        }
        return false;
    }

    // Follows parseXmlValue's rules but returns nullopt instead of a message. Declining at any
    // point sends the whole data to the full reader, which explains the problem.
    std::optional<QVariant> value(const QByteArray& name, bool empty, int depth)
    {
        if (depth > MaxDepth)
            return std::nullopt;
        if (name == "dict") {
            QVariantMap map;
            while (!empty) {
                const std::optional<bool> end = atEndOf(name);
                if (!end)
                    return std::nullopt;
                if (*end)
                    break;
                // entry marks the start of "<key" for this entry; together with m_p after the
                // value's close tag, it gives the range recorded for a top-level entry.
                const char* entry = m_p;
                QByteArray keyName;
                bool keyEmpty = false;
                if (!openTag(&keyName, &keyEmpty, false) || keyName != "key")
                    return std::nullopt;
                // <key/> is read as the empty key.
                std::optional<QString> key = keyEmpty ? QString() : leaf(keyName);
                if (!key || !skipMisc())
                    return std::nullopt;
                QByteArray valueName;
                bool valueEmpty = false;
                // A key where a value belongs is declined.
                if (!openTag(&valueName, &valueEmpty, false) || valueName == "key")
                    return std::nullopt;
                std::optional<QVariant> v = value(valueName, valueEmpty, depth + 1);
                if (!v)
                    return std::nullopt;
                // Only entries of the top dictionary (depth 0) are recorded, as an offset from the
                // data's start and a length. A repeated key keeps the last range, just as the map
                // keeps the last value.
                if (depth == 0 && m_entries)
                    m_entries->insert(*key, {entry - m_begin, m_p - entry});
                map.insert(*key, *v);
            }
            return map;
        }
        if (name == "array") {
            QVariantList list;
            while (!empty) {
                const std::optional<bool> end = atEndOf(name);
                if (!end)
                    return std::nullopt;
                if (*end)
                    break;
                QByteArray itemName;
                bool itemEmpty = false;
                if (!openTag(&itemName, &itemEmpty, false))
                    return std::nullopt;
                std::optional<QVariant> v = value(itemName, itemEmpty, depth + 1);
                if (!v)
                    return std::nullopt;
                list.append(*v);
            }
            return list;
        }
        // Only the empty forms <true/> and <false/> are accepted here; "<true></true>" is left to
        // the full reader.
        if (name == "true" || name == "false")
            return empty ? std::optional<QVariant>(QVariant(name == "true")) : std::nullopt;
        // An empty leaf such as <string/> has empty text. For <integer/> that text fails to parse,
        // and the full reader reports it.
        std::optional<QString> text = empty ? QString() : leaf(name);
        if (!text)
            return std::nullopt;
        if (name == "string" || name == "key")
            return QVariant(*text);
        if (name == "integer") {
            if (auto v = parseInteger(*text))
                return QVariant(*v);
            return std::nullopt;
        }
        if (name == "real") {
            if (auto v = parseReal(*text))
                return QVariant(*v);
            return std::nullopt;
        }
        if (name == "date") {
            if (auto v = parseDate(*text))
                return QVariant(*v);
            return std::nullopt;
        }
        // The same cleaning and strict base 64 decoding as the full reader uses.
        if (name == "data") {
            QByteArray compact = text->toLatin1();
            compact.replace(' ', "").replace('\t', "").replace('\n', "").replace('\r', "");
            auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                return std::nullopt;
            return QVariant(*decoded);
        }
        return std::nullopt;
    }

    // Start of the data, used only to turn positions into entry offsets.
    const char* const m_begin;
    // Current read position; each step checks it against m_end before reading.
    const char* m_p;
    const char* const m_end;
    // Null when entry ranges are not wanted.
    QHash<QString, std::pair<qsizetype, qsizetype>>* const m_entries;
};

// XmlReader::Automatic tries the quick reader and then libxml2. QuickOnly gives up with a fixed
// problem when the quick reader declines, and FullOnly skips the quick reader. Entry ranges are
// filled only when the quick reader succeeds.
QVariant parseXml(const QByteArray& data, QString* problem, XmlReader reader,
                  QHash<QString, std::pair<qsizetype, qsizetype>>* entries = nullptr)
{
    if (reader != XmlReader::FullOnly) {
        if (std::optional<QVariant> quick = QuickXmlReader(data, entries).read())
            return *quick;
        if (reader == XmlReader::QuickOnly) {
            *problem = QStringLiteral("left to the full XML reader");
            return {};
        }
    }
    // Reached only when the quick reader was skipped or declined; the full reader's errors become
    // the problem text.
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        *problem = QStringLiteral("out of memory");
        return {};
    }
    // No network, no DTD loading, no entity substitution; errors are read from the
    // context rather than printed. A value longer than the reader's usual limit for one
    // text (10 MB) is read too: a file written here holds it, and must read back whole.
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA | XML_PARSE_HUGE;
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, data.constData(), int(data.size()), nullptr, nullptr, options);
    QVariant result;
    if (!doc) {
        // The context's last error gives the line and message; without one, a generic message is
        // used.
        const xmlError* err = xmlCtxtGetLastError(ctxt);
        if (err && err->message)
            *problem = QStringLiteral("line %1: %2").arg(err->line).arg(QString::fromUtf8(err->message).trimmed());
        else
            *problem = QStringLiteral("not well-formed XML");
    } else {
        const xmlNode* root = xmlDocGetRootElement(doc);
        if (!root) {
            *problem = QStringLiteral("the document is empty");
        } else if (xmlName(root) == QLatin1String("plist")) {
            // <plist> must hold exactly one element besides ignorable nodes. Stray text or a
            // second element is reported with the line where it was found.
            const xmlNode* value = nullptr;
            for (const xmlNode* c = root->children; c; c = c->next) {
                if (isIgnorable(c))
                    continue;
                if (c->type != XML_ELEMENT_NODE || value) {
                    *problem = QStringLiteral("line %1: <plist> must hold exactly one value").arg(c->line);
                    break;
                }
                value = c;
            }
            if (problem->isEmpty()) {
                if (!value)
                    *problem = QStringLiteral("<plist> holds no value");
                else
                    result = parseXmlValue(value, 0, problem);
            }
        } else {
            result = parseXmlValue(root, 0, problem);
        }
        // The document and the context are freed on every path; the values read were built from
        // copies of the node text.
        xmlFreeDoc(doc);
    }
    xmlFreeParserCtxt(ctxt);
    // Any problem, including one found partway through, discards the partial result.
    if (!problem->isEmpty())
        return {};
    return result;
}

// The old brace form: { key = value; }, ( a, b ), "quoted", bare words, <hex data>.
class AsciiParser {
public:
    explicit AsciiParser(const QString& text) : m_text(text) {}

    // Text holding only space and comments gives an empty dictionary. If an '=' or ';' follows the
    // first value, the text is a strings file: the read starts again at the first value's position
    // as a dictionary body with no closing brace. For example, `"a" = "b";` reads "a", sees '=',
    // restarts, and gives {a: b}.
    QVariant parseDocument(QString* problem)
    {
        skipSpace();
        QVariant result;
        if (atEnd()) {
            result = QVariantMap();
        } else {
            const int start = m_pos;
            result = parseValue(0);
            skipSpace();
            if (m_problem.isEmpty() && !atEnd() && (m_text[m_pos] == QLatin1Char('=') || m_text[m_pos] == QLatin1Char(';'))) {
                // A strings file: key = value; pairs without the braces.
                m_pos = start;
                result = parseDictBody(0, QChar());
            }
            skipSpace();
            // Anything left after the value, other than space and comments, is refused.
            if (m_problem.isEmpty() && !atEnd())
                fail(QStringLiteral("unexpected text after the value"));
        }
        *problem = m_problem;
        return m_problem.isEmpty() ? result : QVariant();
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }

    // Only the first failure is kept, with its line. Later calls do nothing, so each caller can
    // fail at the first sign of trouble and simply unwind.
    void fail(const QString& what)
    {
        if (m_problem.isEmpty())
            m_problem = QStringLiteral("line %1: %2").arg(lineAt(m_pos)).arg(what);
    }

    // Counts line feeds before pos, so the first line is 1. It scans from the start each time,
    // which happens only when reporting a failure.
    int lineAt(int pos) const
    {
        int line = 1;
        for (int i = 0; i < pos && i < m_text.size(); ++i)
            if (m_text[i] == QLatin1Char('\n'))
                ++line;
        return line;
    }

    void skipSpace()
    {
        while (!atEnd()) {
            const QChar c = m_text[m_pos];
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == QLatin1Char('/') && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == QLatin1Char('/')) {
                while (!atEnd() && m_text[m_pos] != QLatin1Char('\n'))
                    ++m_pos;
            } else if (c == QLatin1Char('/') && m_pos + 1 < m_text.size() && m_text[m_pos + 1] == QLatin1Char('*')) {
                const int end = m_text.indexOf(QLatin1String("*/"), m_pos + 2);
                if (end < 0) {
                    fail(QStringLiteral("unterminated comment"));
                    m_pos = m_text.size();
                    return;
                }
                m_pos = end + 2;
            } else {
                return;
            }
        }
    }

    // Characters of an unquoted word. '/' is one of them, so "a//b" stays one word; skipSpace
    // treats "//" as a comment only where a token would begin.
    static bool isBareChar(QChar c)
    {
        return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$') || c == QLatin1Char('+')
            || c == QLatin1Char('/') || c == QLatin1Char(':') || c == QLatin1Char('.') || c == QLatin1Char('-');
    }

    // Dispatches on the first character. A bare word is always a string, so 42 reads as the text
    // "42".
    QVariant parseValue(int depth)
    {
        if (depth > MaxDepth) {
            fail(QStringLiteral("values are nested too deeply"));
            return {};
        }
        skipSpace();
        if (atEnd()) {
            fail(QStringLiteral("a value is missing"));
            return {};
        }
        const QChar c = m_text[m_pos];
        if (c == QLatin1Char('{')) {
            ++m_pos;
            return parseDictBody(depth, QLatin1Char('}'));
        }
        if (c == QLatin1Char('('))
            return parseArray(depth);
        if (c == QLatin1Char('"') || c == QLatin1Char('\''))
            return parseQuoted();
        if (c == QLatin1Char('<'))
            return parseData();
        if (isBareChar(c)) {
            const int start = m_pos;
            while (!atEnd() && isBareChar(m_text[m_pos]))
                ++m_pos;
            return m_text.mid(start, m_pos - start);
        }
        fail(QStringLiteral("unexpected “%1”").arg(c));
        return {};
    }

    // close is '}' inside braces and a null QChar for a strings file, which ends at the end of the
    // text. Each key must be a string, quoted or bare, followed by '=', a value and ';', or by ';'
    // alone. A repeated key replaces its earlier value.
    QVariant parseDictBody(int depth, QChar close)
    {
        QVariantMap map;
        for (;;) {
            skipSpace();
            if (!m_problem.isEmpty())
                return {};
            if (atEnd()) {
                if (close.isNull())
                    return map;
                fail(QStringLiteral("a dictionary is not closed with “}”"));
                return {};
            }
            if (!close.isNull() && m_text[m_pos] == close) {
                ++m_pos;
                return map;
            }
            const QVariant key = parseValue(depth + 1);
            if (!m_problem.isEmpty())
                return {};
            if (key.typeId() != QMetaType::QString) {
                fail(QStringLiteral("a dictionary key must be a string"));
                return {};
            }
            skipSpace();
            if (!atEnd() && m_text[m_pos] == QLatin1Char(';')) {
                // "key;" in a strings file means key = key.
                ++m_pos;
                map.insert(key.toString(), key);
                continue;
            }
            if (atEnd() || m_text[m_pos] != QLatin1Char('=')) {
                fail(QStringLiteral("“=” expected after the key “%1”").arg(key.toString()));
                return {};
            }
            ++m_pos;
            const QVariant value = parseValue(depth + 1);
            if (!m_problem.isEmpty())
                return {};
            skipSpace();
            if (atEnd() || m_text[m_pos] != QLatin1Char(';')) {
                fail(QStringLiteral("“;” expected after the value of “%1”").arg(key.toString()));
                return {};
            }
            ++m_pos;
            map.insert(key.toString(), value);
        }
    }

    // Items are separated by commas. "()" is empty, and a comma before ')' is allowed, so "(a,
    // b,)" gives two items.
    QVariant parseArray(int depth)
    {
        ++m_pos; // (
        QVariantList list;
        skipSpace();
        if (!atEnd() && m_text[m_pos] == QLatin1Char(')')) {
            ++m_pos;
            return list;
        }
        for (;;) {
            list.append(parseValue(depth + 1));
            if (!m_problem.isEmpty())
                return {};
            skipSpace();
            if (atEnd()) {
                fail(QStringLiteral("an array is not closed with “)”"));
                return {};
            }
            if (m_text[m_pos] == QLatin1Char(')')) {
                ++m_pos;
                return list;
            }
            if (m_text[m_pos] != QLatin1Char(',')) {
                fail(QStringLiteral("“,” or “)” expected in an array"));
                return {};
            }
            ++m_pos;
            skipSpace();
            if (!atEnd() && m_text[m_pos] == QLatin1Char(')')) { // trailing comma
                ++m_pos;
                return list;
            }
        }
    }

    QVariant parseQuoted()
    {
        const QChar quote = m_text[m_pos++];
        QString out;
        while (!atEnd()) {
            QChar c = m_text[m_pos++];
            if (c == quote)
                return out;
            if (c != QLatin1Char('\\')) {
                out += c;
                continue;
            }
            if (atEnd())
                break;
            c = m_text[m_pos++];
            switch (c.unicode()) {
            case 'n': out += QLatin1Char('\n'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case 'a': out += QChar(7); break;
            case 'b': out += QChar(8); break;
            case 'f': out += QChar(12); break;
            case 'v': out += QChar(11); break;
            case 'U':
            case 'u': {
                // At most four hex digits are read, so "\U00e9x" gives U+00E9 followed by 'x';
                // with no digits the read fails.
                int n = 0, value = 0;
                while (n < 4 && !atEnd() && isxdigit(m_text[m_pos].toLatin1())) {
                    value = value * 16 + QString(m_text[m_pos]).toInt(nullptr, 16);
                    ++m_pos;
                    ++n;
                }
                if (n == 0) {
                    fail(QStringLiteral("“\\U” needs hexadecimal digits"));
                    return {};
                }
                out += QChar(char16_t(value));
                break;
            }
            default:
                if (c >= QLatin1Char('0') && c <= QLatin1Char('7')) {
                    int value = c.unicode() - '0';
                    for (int n = 1; n < 3 && !atEnd() && m_text[m_pos] >= QLatin1Char('0') && m_text[m_pos] <= QLatin1Char('7'); ++n)
                        value = value * 8 + (m_text[m_pos++].unicode() - '0');
                    out += QChar(char16_t(value));
                } else {
                    out += c;
                }
            }
        }
        fail(QStringLiteral("a quoted string is not closed"));
        return {};
    }

    // Hex digits between '<' and '>', with white space allowed anywhere, so "<0a 1b>" gives the
    // two bytes 0x0a and 0x1b. An odd number of digits fails.
    QVariant parseData()
    {
        const int start = m_pos++;
        QByteArray hex;
        while (!atEnd() && m_text[m_pos] != QLatin1Char('>')) {
            const QChar c = m_text[m_pos++];
            if (c.isSpace())
                continue;
            if (!isxdigit(c.toLatin1())) {
                fail(QStringLiteral("“%1” is not a hexadecimal digit in data").arg(c));
                return {};
            }
            hex += char(c.toLatin1());
        }
        if (atEnd()) {
            // An unclosed '<' is reported at the line where the data began, not at the end of the
            // text.
            m_pos = start;
            fail(QStringLiteral("data is not closed with “>”"));
            return {};
        }
        ++m_pos;
        if (hex.size() % 2) {
            fail(QStringLiteral("data has an odd number of hexadecimal digits"));
            return {};
        }
        return QByteArray::fromHex(hex);
    }

    // The whole text as read; m_pos indexes it in UTF-16 units.
    QString m_text;
    int m_pos = 0;
    // Empty while parsing succeeds; otherwise the first failure's message with its line.
    QString m_problem;
};

// Decides the form from the first bytes after an optional UTF-8 byte order mark and white space. A
// '<' followed by '?', '!', a letter or the end is XML, so "<?xml" goes there, while "<0fa0>" is
// left to the brace form as data.
QVariant parseAny(const QByteArray& data, QString* problem, XmlReader reader = XmlReader::Automatic,
                  QHash<QString, std::pair<qsizetype, qsizetype>>* entries = nullptr)
{
    qsizetype i = 0;
    if (data.startsWith("\xEF\xBB\xBF"))
        i = 3;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\n' || data[i] == '\r'))
        ++i;
    // This test looks at the very start of the data, not after the skipped space.
    if (data.startsWith("bplist")) {
        *problem = QStringLiteral("binary property lists are not supported");
        return {};
    }
    if (i < data.size() && data[i] == '<' && (i + 1 >= data.size() || data[i + 1] == '?' || data[i + 1] == '!' || isalpha(uchar(data[i + 1]))))
        return parseXml(data, problem, reader, entries);
    // A UTF-16 byte order mark sends the data to XML. The quick reader declines it, since the
    // bytes do not start with '<', and libxml2 decodes it.
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF"))
        return parseXml(data, problem, reader); // UTF-16 XML with a byte-order mark
    if (data.contains('\0')) {
        *problem = QStringLiteral("the data is not text");
        return {};
    }
    const QString text = QString::fromUtf8(data.mid(data.startsWith("\xEF\xBB\xBF") ? 3 : 0));
    if (text.isEmpty() || text.trimmed().isEmpty()) {
        *problem = QStringLiteral("the data is empty");
        return {};
    }
    // Invalid UTF-8 turns into U+FFFD on conversion. A U+FFFD in the text counts as bad input only
    // when the bytes do not hold the UTF-8 form of U+FFFD themselves.
    if (text.contains(QChar::ReplacementCharacter) && !data.contains("\xEF\xBF\xBD")) {
        *problem = QStringLiteral("the text is not UTF-8");
        return {};
    }
    AsciiParser parser(text);
    return parser.parseDocument(problem);
}

// ---- Writing ----

// Whether the text holds characters XML 1.0 cannot carry at all, or unpaired surrogates.
bool needsCleaning(const QString& text)
{
    // The fast path passes every unit from space up to the surrogates. Below space, only tab, line
    // feed and carriage return pass; U+FFFE and U+FFFF never pass; a high surrogate passes only
    // when a low one follows, and that low one is then skipped.
    const char16_t* c = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = c[i];
        if (u >= 0x20 && u < 0xD800)
            continue;
        if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF)
            return true;
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 < n && QChar::isLowSurrogate(c[i + 1])) {
                ++i;
                continue;
            }
            return true;
        }
        if (QChar::isLowSurrogate(u))
            return true;
    }
    return false;
}

// Copied by runs between the characters that are written as references.
void appendEscapedUtf8(QByteArray& out, const QByteArray& utf8)
{
    // When the text is over 1 MiB and out lacks room, out is grown once with 4096 bytes to spare.
    // Only '&', '<', '>' and carriage return are replaced; quotes need no escaping because the
    // shown writers use this only for element content.
    if (utf8.size() > out.capacity() - out.size() && utf8.size() > (1 << 20))
        out.reserve(out.size() + utf8.size() + 4096); // a long text: grown once, not copied on and on
    const char* p = utf8.constData();
    const char* const end = p + utf8.size();
    const char* run = p;
    // Plain bytes are not copied one by one; each run between two replaced bytes is appended in
    // one call.
    for (; p < end; ++p) {
        const char* reference = nullptr;
        switch (*p) {
        case '&': reference = "&amp;"; break;
        case '<': reference = "&lt;"; break;
        case '>': reference = "&gt;"; break;
        case '\r': reference = "&#13;"; break; // kept through line-end normalisation
        default: continue;
        }
        out.append(run, p - run);
        out.append(reference);
        run = p + 1;
    }
    out.append(run, end - run);
}

// Text that needsCleaning is copied, with each character XML cannot carry and each unpaired
// surrogate replaced by U+FFFD. Other text is used as it stands, with no copy.
void appendEscaped(QByteArray& out, const QString& text)
{
    QString cleaned;
    if (needsCleaning(text)) {
        cleaned.reserve(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            const char16_t u = c.unicode();
            // Characters XML 1.0 cannot carry at all, and unpaired surrogates.
            if ((u < 0x20 && u != 0x09 && u != 0x0A && u != 0x0D) || u == 0xFFFE || u == 0xFFFF) {
                cleaned += QChar::ReplacementCharacter;
            } else if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                cleaned += c;
                cleaned += text[++i];
            } else if (c.isSurrogate()) {
                cleaned += QChar::ReplacementCharacter;
            } else {
                cleaned += c;
            }
        }
    }
    const QString& clean = cleaned.isNull() ? text : cleaned;
    // From LongText characters on, the exact output size is counted first: five bytes for '&' or
    // carriage return, four for '<' or '>', one, two or three for UTF-8 below U+0080, below U+0800
    // and above, and two for each surrogate, so four for a pair.
    if (clean.size() >= LongText) {
        // A long text goes into memory made for it at once, a slice at a time, without a
        // copy of it all in UTF-8 first.
        qsizetype size = 0;
        for (const QChar c : clean) {
            const char16_t u = c.unicode();
            size += u == '&' || u == '\r' ? 5 : u == '<' || u == '>' ? 4 : u < 0x80 ? 1 : u < 0x800 ? 2 : c.isSurrogate() ? 2 : 3;
        }
        // out is grown only when the counted size does not fit, and only the new room is advised
        // to take large pages.
        if (size > out.capacity() - out.size()) {
            out.reserve(out.size() + size + 4096);
            adviseLargePages(out.data() + out.size(), size_t(out.capacity() - out.size()));
        }
        constexpr qsizetype Slice = 64 * 1024;
        // Slices of 64 Ki characters are converted and escaped one at a time. A slice that would
        // end on a high surrogate is cut one unit short, so the pair stays together and converts
        // whole.
        for (qsizetype from = 0; from < clean.size();) {
            qsizetype to = qMin(clean.size(), from + Slice);
            if (to < clean.size() && clean.at(to - 1).isHighSurrogate())
                --to;
            appendEscapedUtf8(out, QStringView(clean).sliced(from, to - from).toUtf8());
            from = to;
        }
        return;
    }
    appendEscapedUtf8(out, clean.toUtf8());
}

void writeValue(QByteArray& out, const QVariant& v, int indent);

// One tab per level.
void writeIndent(QByteArray& out, int indent) { out.append(QByteArray(indent, '\t')); }

// Writes <tag>text</tag> on one line at the given indent, with the text escaped.
void writeLeaf(QByteArray& out, const char* tag, const QString& text, int indent)
{
    writeIndent(out, indent);
    out += '<';
    out += tag;
    out += '>';
    appendEscaped(out, text);
    out += "</";
    out += tag;
    out += ">\n";
}

// 17 significant digits are enough for a double to read back as the same value. NaN and the
// infinities use the spellings parseReal accepts.
QString realText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("nan");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("+infinity") : QStringLiteral("-infinity");
    return QString::number(d, 'g', 17);
}

// Two lowercase hex digits each for red, green, blue and alpha: red 255, green 0, blue 128 and
// alpha 255 give "#ff0080ff".
QString colorText(const QColor& c)
{
    return QStringLiteral("#%1%2%3%4")
        .arg(c.red(), 2, 16, QLatin1Char('0'))
        .arg(c.green(), 2, 16, QLatin1Char('0'))
        .arg(c.blue(), 2, 16, QLatin1Char('0'))
        .arg(c.alpha(), 2, 16, QLatin1Char('0'));
}

// A QVariantHash is written through toMap, so its keys come out sorted. Dictionary entries with an
// invalid value are left out together with their key, while an invalid array item is written as an
// empty string so that positions hold. Types with no case of their own become strings.
void writeValue(QByteArray& out, const QVariant& v, int indent)
{
    switch (v.typeId()) {
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap map = v.toMap();
        if (map.isEmpty()) {
            writeIndent(out, indent);
            out += "<dict/>\n";
            return;
        }
        writeIndent(out, indent);
        out += "<dict>\n";
        for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
            if (!it.value().isValid())
                continue;
            writeLeaf(out, "key", it.key(), indent + 1);
            writeValue(out, it.value(), indent + 1);
        }
        writeIndent(out, indent);
        out += "</dict>\n";
        return;
    }
    case QMetaType::QVariantList:
    case QMetaType::QStringList: {
        const QVariantList list = v.toList();
        if (list.isEmpty()) {
            writeIndent(out, indent);
            out += "<array/>\n";
            return;
        }
        writeIndent(out, indent);
        out += "<array>\n";
        for (const QVariant& item : list)
            writeValue(out, item.isValid() ? item : QVariant(QString()), indent + 1);
        writeIndent(out, indent);
        out += "</array>\n";
        return;
    }
    case QMetaType::Bool:
        writeIndent(out, indent);
        out += v.toBool() ? "<true/>\n" : "<false/>\n";
        return;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::SChar:
        writeLeaf(out, "integer", QString::number(v.toLongLong()), indent);
        return;
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::UChar:
        // Unsigned values are written unsigned; above the signed range, parseInteger reads them
        // back as a negative qlonglong with the same bits.
        writeLeaf(out, "integer", QString::number(v.toULongLong()), indent);
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        writeLeaf(out, "real", realText(v.toDouble()), indent);
        return;
    case QMetaType::QDateTime:
        // Dates are written in UTC; a QDate is taken as midnight UTC, matching how parseDate reads
        // a date that has no time.
        writeLeaf(out, "date", v.toDateTime().toUTC().toString(Qt::ISODate), indent);
        return;
    case QMetaType::QDate:
        writeLeaf(out, "date", QDateTime(v.toDate(), QTime(0, 0), Qt::UTC).toString(Qt::ISODate), indent);
        return;
    case QMetaType::QByteArray: {
        writeIndent(out, indent);
        out += "<data>\n";
        const QByteArray b64 = v.toByteArray().toBase64();
        // Base 64 in lines of 68 characters, each at the same indent as the <data> tags.
        for (qsizetype i = 0; i < b64.size(); i += 68) {
            writeIndent(out, indent);
            out += b64.mid(i, 68);
            out += '\n';
        }
        writeIndent(out, indent);
        out += "</data>\n";
        return;
    }
    case QMetaType::QColor:
        writeLeaf(out, "string", colorText(v.value<QColor>()), indent);
        return;
    case QMetaType::QFont:
        writeLeaf(out, "string", v.value<QFont>().toString(), indent);
        return;
    case QMetaType::QUrl:
        writeLeaf(out, "string", v.toUrl().toString(), indent);
        return;
    default:
        // Anything that cannot convert to a string is written as an empty <string>, so the key
        // keeps a value.
        writeLeaf(out, "string", v.canConvert<QString>() ? v.toString() : QString(), indent);
        return;
    }
}

// A localized description is added only for a corrupt file; the failure reason always gives the
// path and the problem.
Error readError(const QString& path, int code, const QString& reason)
{
    QVariantMap info;
    info[FilePathErrorKey] = path;
    const QString name = QFileInfo(path).fileName();
    if (code == FileReadCorruptFileError)
        info[LocalizedDescriptionKey] =
            QStringLiteral("The file “%1” couldn’t be opened because it isn’t in the correct format.").arg(name);
    info[LocalizedFailureReasonKey] = QStringLiteral("%1: %2").arg(path, reason);
    return Error(ErrorDomainCocoa, code, info);
}

} // namespace

// Any parse problem becomes one error, with a fixed description and the parser's message as the
// reason.
QVariant propertyListFromData(const QByteArray& data, Error* error, XmlReader reader)
{
    QString problem;
    QVariant v = parseAny(data, &problem, reader);
    if (!problem.isEmpty()) {
        setError(error, Error(ErrorDomainCocoa, 3840,
                              {{LocalizedDescriptionKey, QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")},
                               {LocalizedFailureReasonKey, problem}}));
        return {};
    }
    return v;
}

// A missing file is reported as no such file before opening is tried; open and read failures use
// the file's own error text. Entry ranges are collected only when forms is given, and forms is
// seeded only when the top value is a dictionary.
QVariant readPropertyList(const QString& path, Error* error, PropertyListEntryForms* forms)
{
    QFile file(path);
    if (!file.exists()) {
        setError(error, readError(path, FileReadNoSuchFileError, QStringLiteral("no such file")));
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, fileReadError(path, 0, file.errorString()));
        return {};
    }
    QByteArray data;
    if (!readWholeFile(file, &data)) {
        setError(error, fileReadError(path, 0, file.errorString()));
        return {};
    }
    QString problem;
    QHash<QString, std::pair<qsizetype, qsizetype>> entries;
    QVariant v = parseAny(data, &problem, XmlReader::Automatic, forms ? &entries : nullptr);
    if (!problem.isEmpty()) {
        setError(error, readError(path, FileReadCorruptFileError, problem));
        return {};
    }
    if (forms && v.typeId() == QMetaType::QVariantMap)
        forms->seed(v.toMap(), data, entries);
    return v;
}

namespace {
// The fixed head that every written list starts with; pieces() builds on it too, so its output
// begins the same way.
const char PropertyListHead[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                                "<plist version=\"1.0\">\n";
} // namespace

// An invalid value is written as an empty dictionary.
QByteArray propertyListData(const QVariant& value)
{
    QByteArray out = PropertyListHead;
    writeValue(out, value.isValid() ? value : QVariant(QVariantMap()), 0);
    out += "</plist>\n";
    return out;
}

// A cheap test of whether two values are still the same one. For strings, byte arrays and lists,
// equal size and the same data pointer are taken to mean the same value; a map is tested with
// isSharedWith. Different types never match, and other types are compared by value.
bool sharesValue(const QVariant& a, const QVariant& b)
{
    if (a.typeId() != b.typeId())
        return false;
    switch (a.typeId()) {
    case QMetaType::QString: {
        const QString& x = *static_cast<const QString*>(a.constData());
        const QString& y = *static_cast<const QString*>(b.constData());
        return x.size() == y.size() && x.constData() == y.constData();
    }
    case QMetaType::QByteArray: {
        const QByteArray& x = *static_cast<const QByteArray*>(a.constData());
        const QByteArray& y = *static_cast<const QByteArray*>(b.constData());
        return x.size() == y.size() && x.constData() == y.constData();
    }
    case QMetaType::QVariantList: {
        const QVariantList& x = *static_cast<const QVariantList*>(a.constData());
        const QVariantList& y = *static_cast<const QVariantList*>(b.constData());
        return x.size() == y.size() && x.constData() == y.constData();
    }
    case QMetaType::QVariantMap:
        return static_cast<const QVariantMap*>(a.constData())->isSharedWith(*static_cast<const QVariantMap*>(b.constData()));
    default:
        // A number, a flag, a date: as quick to compare.
        return a == b;
    }
}

// Builds the output as pieces whose concatenation is the whole file. An entry in m_forms whose
// value is still shared becomes its kept bytes as a piece of its own. Any other entry is written
// into the running piece `small`, and if its text reaches m_keepFrom bytes it is split off and
// kept for the next call. Afterwards m_forms holds only entries of this call.
QList<QByteArray> PropertyListEntryForms::pieces(const QVariantMap& values)
{
    // An empty map is written whole by propertyListData, which uses "<dict/>".
    if (values.isEmpty()) {
        m_forms.clear();
        return {propertyListData(values)};
    }
    QHash<QString, Form> kept;
    QList<QByteArray> pieces;
    QByteArray small = QByteArray(PropertyListHead) + "<dict>\n";
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.value().isValid())
            continue;
        const auto known = m_forms.constFind(it.key());
        if (known != m_forms.constEnd() && sharesValue(known->value, it.value())) {
            // The text so far is closed off as a piece and small starts empty, so the kept bytes
            // sit between the two.
            pieces.append(std::exchange(small, QByteArray()));
            pieces.append(known->bytes);
            kept.insert(it.key(), *known);
            continue;
        }
        const qsizetype start = small.size();
        writeLeaf(small, "key", it.key(), 1);
        writeValue(small, it.value(), 1);
        // start is 0 only when a kept entry has just emptied small; then all of small is this
        // entry and is taken without slicing.
        if (small.size() - start >= m_keepFrom) {
            QByteArray form = start == 0 ? std::exchange(small, QByteArray()) : small.sliced(start);
            if (start > 0) {
                small.truncate(start);
                pieces.append(std::exchange(small, QByteArray()));
            }
            // The third field is left empty because form owns its bytes.
            kept.insert(it.key(), {it.value(), form, QByteArray()});
            pieces.append(std::move(form));
        }
    }
    small += "</dict>\n</plist>\n";
    pieces.append(std::move(small));
    m_forms = std::move(kept);
    // Kept entries next to each other leave empty pieces behind; they are dropped.
    pieces.removeIf([](const QByteArray& piece) { return piece.isEmpty(); });
    return pieces;
}

// Keeps, for each top-level entry the quick reader located that is at least m_keepFrom bytes long,
// its value and its bytes as they stand in the data. fromRawData does not copy, so the whole data
// is stored alongside to keep those bytes alive. Ranges outside the data and keys missing from
// values are skipped.
void PropertyListEntryForms::seed(const QVariantMap& values, const QByteArray& data,
                                  const QHash<QString, std::pair<qsizetype, qsizetype>>& entries)
{
    m_forms.clear();
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it) {
        const auto [at, size] = it.value();
        const auto v = values.constFind(it.key());
        if (size >= m_keepFrom && v != values.constEnd() && at >= 0 && at + size <= data.size())
            m_forms.insert(it.key(), {v.value(), QByteArray::fromRawData(data.constData() + at, size), data});
    }
}

// Files under 4 MiB are read with readAll. A larger file is read into a buffer made at the
// reported size and advised to take large pages, in a loop until the buffer is full or the file
// ends. The buffer is then cut to what was read, and anything the file gained meanwhile is
// appended.
bool readWholeFile(QFile& file, QByteArray* data)
{
    const qint64 size = file.size();
    if (size < (qint64(4) << 20)) {
        *data = file.readAll();
        return file.error() == QFileDevice::NoError;
    }
    QByteArray bytes(size, Qt::Uninitialized);
    adviseLargePages(bytes.data(), size_t(size));
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(bytes.data() + got, size - got);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    // What was added since the size was taken.
    const QByteArray rest = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return false;
    *data = rest.isEmpty() ? std::move(bytes) : bytes + rest;
    return true;
}

// The parent folder is created if missing; the result of writeFileReplacing is returned.
bool writePropertyList(const QVariant& value, const QString& path, Error* error)
{
    const QByteArray data = propertyListData(value);
    QDir().mkpath(QFileInfo(path).absolutePath());
    return writeFileReplacing(path, data, error);
}

} // namespace kit
