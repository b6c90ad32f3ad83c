/*
 * Fills a TagChecker from line-based table files. readFile splits a file into lines, and readLine
 * dispatches each line to the element, list, attribute-set and content-model readers, which write
 * straight into the checker's private members. Named attribute sets and global attributes are kept
 * on the reader, so a set must be defined on a line before its use, and both carry over to later
 * files read by the same reader. finish must run once after the last file: it gives each
 * definition the globals, checks the lists against the definitions, sorts the names and expands
 * "phrasing". Problems are recorded and reading goes on, up to a limit per file.
 */
#include "html/TagTableReader.h"

#include "html/Tag.h"
#include "html/TagChecker.h"
#include "kit/Log.h"

#include <QFile>
#include <QSet>
#include <algorithm>

namespace {

// A table is a few dozen kilobytes; anything far larger is not one of ours.
constexpr qint64 kMaxTableSize = 4 * 1024 * 1024;
// Counted from the errors the checker held when the file began; reaching the limit ends the file
// with one more error.
constexpr int kMaxErrorsPerFile = 50;

// The type codes an attribute group may carry; a group with any other code fails its whole line.
const QSet<qint64> kTableTypes = { 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 100, 101 };

// Strips one pair of double quotes only when both ends have one, so "" gives the empty value and a
// lone quote stays.
QString unquoted(const QString& text)
{
    const QString t = text.trimmed();
    if (t.size() >= 2 && t.front() == QLatin1Char('"') && t.back() == QLatin1Char('"'))
        return t.mid(1, t.size() - 2);
    return t;
}

// The match ignores case, so "HREF" and "href" count as one attribute.
qsizetype indexOfName(const QList<TagAttribute>& attributes, const QString& name)
{
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        if (attributes[i].name().compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

} // namespace

TagTableReader::TagTableReader(TagChecker& checker)
    : m_checker(checker)
{
}

// Before any line is read, and after finish sets the line to 0, the message carries the path
// alone.
void TagTableReader::error(const QString& message)
{
    const QString line = m_lineNumber > 0 ? QStringLiteral("%1:%2: %3").arg(m_path).arg(m_lineNumber).arg(message)
                                          : QStringLiteral("%1: %2").arg(m_path, message);
    m_checker.m_loadErrors.append(line);
    kit::log(QStringLiteral("HTML tag table: ") + line);
}

void TagTableReader::readFile(const QString& path)
{
    m_path = path;
    m_lineNumber = 0;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error(QStringLiteral("cannot be read (%1)").arg(file.errorString()));
        return;
    }
    if (file.size() > kMaxTableSize) {
        error(QStringLiteral("is too large to be a tag table (%1 bytes)").arg(file.size()));
        return;
    }
    const QByteArray data = file.readAll();
    if (data.contains('\0')) {
        error(QStringLiteral("is not a text file"));
        return;
    }
    const qsizetype errorsBefore = m_checker.m_loadErrors.size();
    // Lines are split on "\n" only; a "\r" left before it is removed by the trimming in readLine.
    const QStringList lines = QString::fromUtf8(data).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        ++m_lineNumber;
        readLine(line);
        // The check runs after each line, so a file with many faults stops at the limit instead of
        // flooding the log.
        if (m_checker.m_loadErrors.size() - errorsBefore >= kMaxErrorsPerFile) {
            error(QStringLiteral("too many errors; the rest of the file is skipped"));
            return;
        }
    }
}

// The words "element " and "extend " open four-column element lines. Every other line is
// "DIRECTIVE: rest", where the directive may carry names itself, as in "holds ul: li". Blank lines
// and lines beginning with "#" are skipped.
void TagTableReader::readLine(const QString& rawLine)
{
    const QString line = rawLine.trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
        return;
    if (line.startsWith(QLatin1String("element "))) {
        readElement(line.mid(8), false);
        return;
    }
    if (line.startsWith(QLatin1String("extend "))) {
        readElement(line.mid(7), true);
        return;
    }
    // Element lines are matched first, so colons inside their attribute columns do not split them.
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) {
        error(QStringLiteral("a directive must be followed by \":\""));
        return;
    }
    const QString directive = line.left(colon).simplified();
    const QString rest = line.mid(colon + 1);
    if (directive == QLatin1String("tagNames"))
        readList(m_checker.m_tagNames, rest, true);
    else if (directive == QLatin1String("nonStructuralTags"))
        readList(m_checker.m_nonStructuralTags, rest, true);
    else if (directive == QLatin1String("singleTags"))
        readList(m_checker.m_singleTags, rest, true);
    else if (directive == QLatin1String("global"))
        addGlobals(rest, false);
    else if (directive == QLatin1String("extend-global"))
        addGlobals(rest, true);
    else if (directive.startsWith(QLatin1String("set "))) {
        // A set is looked up by this name in the SETS column of element lines and in "elements"
        // directives. A second definition is reported and the first kept.
        const QString name = directive.mid(4).trimmed();
        QList<TagAttribute> attributes;
        if (m_sets.contains(name))
            error(QStringLiteral("the attribute set \"%1\" is defined twice").arg(name));
        else if (parseAttributes(rest, attributes))
            m_sets.insert(name, attributes);
    } else if (directive.startsWith(QLatin1String("impliedEnd "))) {
        QStringList names;
        QStringList closers;
        // An empty list of closers is allowed and still creates the element's entry, so
        // impliedEndStartTags answers an empty set rather than null for it.
        if (parseNames(directive.mid(11), names, false) && parseNames(rest, closers, true)) {
            for (const QString& name : std::as_const(names)) {
                QSet<QString>& set = m_checker.m_impliedEnds[name];
                for (const QString& closer : std::as_const(closers))
                    set.insert(closer);
            }
        }
    } else if (directive == QLatin1String("phrasing") || directive == QLatin1String("transparent")) {
        QStringList names;
        if (parseNames(rest, names, false)) {
            QSet<QString>& set = directive == QLatin1String("phrasing") ? m_checker.m_phrasing : m_checker.m_transparent;
            for (const QString& name : std::as_const(names))
                set.insert(name);
        }
    } else if (directive.startsWith(QLatin1String("holds ")) || directive.startsWith(QLatin1String("holdsNoneOf "))) {
        // Both forms add to what is already there, so several lines for one element accumulate.
        const bool refused = directive.startsWith(QLatin1String("holdsNoneOf "));
        QStringList names;
        QStringList held;
        if (parseNames(directive.mid(refused ? 12 : 6), names, false) && parseNames(rest, held, false)) {
            for (const QString& name : std::as_const(names)) {
                QSet<QString>& set = refused ? m_checker.m_refusedWithin[name] : m_checker.m_heldOnly[name];
                for (const QString& item : std::as_const(held))
                    set.insert(item);
            }
        }
    } else if (directive == QLatin1String("elements") || directive.startsWith(QLatin1String("elements ")))
        readElements(directive.mid(8), rest);
    else
        error(QStringLiteral("unknown directive \"%1\"").arg(directive));
}

// Splits on commas and unquotes each item: a, "", b gives a, an empty name and b. An empty list
// answers allowEmptyList and is reported when that is false. An empty item fails the whole list.
bool TagTableReader::parseNames(const QString& text, QStringList& out, bool allowEmptyList)
{
    out.clear();
    if (text.trimmed().isEmpty()) {
        if (!allowEmptyList)
            error(QStringLiteral("a list of names is empty"));
        return allowEmptyList;
    }
    const QStringList items = text.split(QLatin1Char(','));
    for (const QString& item : items) {
        const QString trimmed = item.trimmed();
        if (trimmed.isEmpty()) {
            error(QStringLiteral("a list holds an empty item (write \"\" for the empty value)"));
            return false;
        }
        out.append(unquoted(trimmed));
    }
    return true;
}

// A name already in the list is reported and skipped under unique; the other names of the line are
// still appended.
void TagTableReader::readList(QStringList& list, const QString& text, bool unique)
{
    QStringList names;
    if (!parseNames(text, names, false))
        return;
    for (const QString& name : names) {
        if (unique && list.contains(name))
            error(QStringLiteral("\"%1\" is listed twice").arg(name));
        else
            list.append(name);
    }
}

// The syntax is "CODE: a, b / CODE: c", and the custom types use "CODE: name = v1, v2; name2 =
// v3". A bad group answers false, though out may keep earlier groups. Every caller then drops the
// whole line.
bool TagTableReader::parseAttributes(const QString& text, QList<TagAttribute>& out)
{
    out.clear();
    if (text.trimmed().isEmpty())
        return true;
    // Groups are separated by a slash with blanks around it; values such as
    // "text/plain" hold a slash without blanks.
    const QStringList groups = text.split(QStringLiteral(" / "));
    for (const QString& group : groups) {
        const qsizetype colon = group.indexOf(QLatin1Char(':'));
        bool isNumber = false;
        const qint64 type = colon < 0 ? 0 : group.left(colon).trimmed().toLongLong(&isNumber);
        if (colon < 0 || !isNumber) {
            error(QStringLiteral("attributes must be grouped as \"CODE: name, ...\": \"%1\"").arg(group.trimmed()));
            return false;
        }
        if (!kTableTypes.contains(type)) {
            error(QStringLiteral("unknown attribute type %1").arg(type));
            return false;
        }
        const QString rest = group.mid(colon + 1);
        if (type == TagAttribute::Custom || type == TagAttribute::CustomCombination) {
            const QStringList entries = rest.split(QLatin1Char(';'));
            for (const QString& entry : entries) {
                // An entry without "=" gets an empty name and is reported as malformed.
                const qsizetype equals = entry.indexOf(QLatin1Char('='));
                const QString name = equals < 0 ? QString() : unquoted(entry.left(equals));
                QStringList values;
                if (name.isEmpty()) {
                    error(QStringLiteral("a type-%1 attribute must be written \"name = value, ...\": \"%2\"")
                              .arg(type)
                              .arg(entry.trimmed()));
                    return false;
                }
                if (!parseNames(entry.mid(equals + 1), values, false))
                    return false;
                out.append(type == TagAttribute::Custom ? TagAttribute::custom(name, values)
                                                        : TagAttribute::customCombination(name, values));
            }
        } else {
            QStringList names;
            if (!parseNames(rest, names, false))
                return false;
            for (const QString& name : names)
                out.append(TagAttribute(name, type));
        }
    }
    return true;
}

// Joins the attributes of the named sets in the order named. An empty column is allowed, but an
// unknown set fails the line. Names repeated between sets are caught later by addToTag.
bool TagTableReader::addSets(const QString& sets, QList<TagAttribute>& out)
{
    QStringList names;
    if (!parseNames(sets, names, true))
        return false;
    for (const QString& name : names) {
        const auto it = m_sets.constFind(name);
        if (it == m_sets.constEnd()) {
            error(QStringLiteral("unknown attribute set \"%1\"").arg(name));
            return false;
        }
        out += *it;
    }
    return true;
}

// With replace, an attribute of the same name (ignoring case) is removed before the new one is
// added. Without it, the first stays and the repeat is reported. A new element's own attribute
// that repeats one from a set is therefore reported, and the set's is kept.
void TagTableReader::addToTag(Tag& tag, const QString& element, const QList<TagAttribute>& attributes, bool replace)
{
    for (const TagAttribute& attribute : attributes) {
        const qsizetype existing = indexOfName(tag.m_attributes, attribute.name());
        if (existing >= 0) {
            if (!replace) {
                error(QStringLiteral("the attribute \"%1\" is given twice for <%2>").arg(attribute.name(), element));
                continue;
            }
            tag.m_attributes.removeAt(existing);
        }
        tag.addAttribute(attribute);
    }
}

// Columns are NAMES | SETS | INSIDE | ATTRIBUTES, and INSIDE may be empty. All names on one new
// element line share a single Tag.
void TagTableReader::readElement(const QString& text, bool extend)
{
    const QStringList cells = text.split(QLatin1Char('|'));
    if (cells.size() != 4) {
        error(QStringLiteral("an element line has four columns: NAMES | SETS | INSIDE | ATTRIBUTES"));
        return;
    }
    QStringList names;
    QStringList inside;
    QList<TagAttribute> attributes;
    if (!parseNames(cells[0], names, false) || !parseNames(cells[2], inside, true) || !addSets(cells[1], attributes))
        return;
    QList<TagAttribute> own;
    if (!parseAttributes(cells[3], own))
        return;
    attributes += own;

    // Each name must already be defined. Each distinct definition is changed once, even when
    // several of its shared names are listed. Parents are added without repeats, and attributes
    // replace those of the same name.
    if (extend) {
        QList<Tag*> done;
        for (const QString& name : names) {
            const auto it = m_checker.m_tags.constFind(name);
            if (it == m_checker.m_tags.constEnd()) {
                error(QStringLiteral("<%1> cannot be extended: it is not defined").arg(name));
                continue;
            }
            Tag* tag = it->get();
            if (done.contains(tag))
                continue;
            done.append(tag);
            for (const QString& parent : inside) {
                if (!tag->m_containedBy.contains(parent))
                    tag->m_containedBy.append(parent);
            }
            addToTag(*tag, name, attributes, true);
        }
        return;
    }

    // One name already defined drops the whole line, whereas readElements skips only that name.
    for (const QString& name : names) {
        if (m_checker.m_tags.contains(name)) {
            error(QStringLiteral("<%1> is defined twice").arg(name));
            return;
        }
    }
    auto tag = std::make_shared<Tag>();
    tag->m_containedBy = inside;
    // The first name stands for the element in messages about repeated attributes.
    addToTag(*tag, names.first(), attributes, false);
    for (const QString& name : names)
        m_checker.m_tags.insert(name, tag);
}

// Each name gets its own Tag, holding only the sets' attributes and no containing elements.
void TagTableReader::readElements(const QString& sets, const QString& names)
{
    QStringList elementNames;
    QList<TagAttribute> attributes;
    if (!parseNames(names, elementNames, false) || !addSets(sets, attributes))
        return;
    for (const QString& name : elementNames) {
        if (m_checker.m_tags.contains(name)) {
            error(QStringLiteral("<%1> is defined twice").arg(name));
            continue;
        }
        auto tag = std::make_shared<Tag>();
        addToTag(*tag, name, attributes, false);
        m_checker.m_tags.insert(name, tag);
    }
}

// Globals reach the elements only in finish, so they may be declared before or after the elements.
// "extend-global" replaces a global of the same name, while "global" reports the repeat.
void TagTableReader::addGlobals(const QString& text, bool replace)
{
    QList<TagAttribute> attributes;
    if (!parseAttributes(text, attributes))
        return;
    for (const TagAttribute& attribute : attributes) {
        const qsizetype existing = indexOfName(m_globals, attribute.name());
        if (existing < 0)
            m_globals.append(attribute);
        else if (replace)
            m_globals[existing] = attribute;
        else
            error(QStringLiteral("the global attribute \"%1\" is given twice").arg(attribute.name()));
    }
}

void TagTableReader::finish()
{
    // From here on, messages read "HTML tag tables: ..." instead of naming a file and line.
    m_lineNumber = 0;
    m_path = QStringLiteral("HTML tag tables");

    // Each distinct definition receives the global attributes once; an element's
    // own attribute of the same name stays.
    QSet<Tag*> done;
    for (const auto& tag : std::as_const(m_checker.m_tags)) {
        if (done.contains(tag.get()))
            continue;
        done.insert(tag.get());
        for (const TagAttribute& global : std::as_const(m_globals)) {
            if (indexOfName(tag->m_attributes, global.name()) < 0)
                tag->addAttribute(global);
        }
    }

    // Only defined names are kept in tagNames. A definition missing from the list is reported but
    // stays in the map.
    QStringList names;
    for (const QString& name : std::as_const(m_checker.m_tagNames)) {
        if (m_checker.m_tags.contains(name))
            names.append(name);
        else
            error(QStringLiteral("<%1> is listed but not defined").arg(name));
    }
    for (auto it = m_checker.m_tags.cbegin(); it != m_checker.m_tags.cend(); ++it) {
        if (!names.contains(it.key()))
            error(QStringLiteral("<%1> is defined but not listed in tagNames").arg(it.key()));
    }
    for (auto it = m_checker.m_impliedEnds.cbegin(); it != m_checker.m_impliedEnds.cend(); ++it) {
        if (!m_checker.m_tags.contains(it.key()))
            error(QStringLiteral("<%1> has an implied end but is not defined").arg(it.key()));
        for (const QString& closer : it.value())
            if (!m_checker.m_tags.contains(closer))
                error(QStringLiteral("<%1> is said to end <%2> but is not defined").arg(closer, it.key()));
    }
    // QString ordering compares UTF-16 code units, which puts lower-case ASCII names in
    // alphabetical order.
    std::sort(names.begin(), names.end());
    m_checker.m_tagNames = names;
    // "phrasing" in what an element holds stands for every phrasing element.
    for (auto it = m_checker.m_heldOnly.begin(); it != m_checker.m_heldOnly.end(); ++it) {
        // This runs after every file is read, so phrasing elements declared after a holds line are
        // included. It comes before the checks below, so the placeholder itself is not reported as
        // undefined.
        if (it->remove(QStringLiteral("phrasing")))
            it->unite(m_checker.m_phrasing);
    }
    // Reports every name in the set that has no definition, naming the rule it came from.
    auto checkDefined = [this](const QSet<QString>& set, const QString& where) {
        for (const QString& name : set)
            if (!m_checker.m_tags.contains(name))
                error(QStringLiteral("<%1> is named in %2 but is not defined").arg(name, where));
    };
    checkDefined(m_checker.m_phrasing, QStringLiteral("phrasing"));
    checkDefined(m_checker.m_transparent, QStringLiteral("transparent"));
    // The element that owns the rule is checked together with the elements it names.
    for (auto it = m_checker.m_heldOnly.cbegin(); it != m_checker.m_heldOnly.cend(); ++it)
        checkDefined(*it + QSet<QString>{it.key()}, QStringLiteral("what <%1> holds").arg(it.key()));
    for (auto it = m_checker.m_refusedWithin.cbegin(); it != m_checker.m_refusedWithin.cend(); ++it)
        checkDefined(*it + QSet<QString>{it.key()}, QStringLiteral("what <%1> refuses").arg(it.key()));
}
