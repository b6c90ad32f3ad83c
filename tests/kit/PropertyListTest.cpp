/*
 * Checks kit's property list support. The XML writer (propertyListData) is tested against the XML
 * readers, the brace form and strings files, and file reading and writing with kit::Error codes
 * and messages. Malformed, deeply nested and entity-laden input must give errors. Randomized tests
 * with fixed seeds hold the quick XML reader to the full one. They also check that
 * PropertyListEntryForms, which keeps entry forms between writes, writes the very bytes the plain
 * writer writes. SCOPED_TRACE records the seed and step so a failing case can be rerun.
 */
#include "kit/PropertyList.h"

#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <cmath>
#include <limits>
#include "KelpPaths.h"
#include "SeededRandom.h"

#include <QTimeZone>
#include <functional>
#include <iterator>

namespace {

// Builds a path under the kit folder of the directory the KELP_TEST_FIXTURES macro names.
QString fixture(const char* name) { return QStringLiteral(KELP_TEST_FIXTURES "/kit/") + QLatin1String(name); }

// Builds one entry of every kept type, plus edge cases. These include markup characters and an
// emoji, line ends and trailing spaces, an integer beyond signed 32 bits, the inexact real 0.1, a
// leap-day date in UTC, data with a NUL, nested empty containers, an empty key, and text starting
// with a byte order mark.
QVariantMap sampleValue()
{
    QVariantMap inner;
    inner[QStringLiteral("Empty List")] = QVariantList();
    inner[QStringLiteral("Empty Map")] = QVariantMap();
    QVariantMap map;
    map[QStringLiteral("String")] = QStringLiteral("a < b && c > d ‘quoted’ é 😀");
    map[QStringLiteral("Multiline")] = QStringLiteral("line 1\nline 2\r\n\tindented  ");
    map[QStringLiteral("Integer")] = qlonglong(-42);
    map[QStringLiteral("Big")] = qlonglong(4294967295LL);
    map[QStringLiteral("Real")] = 0.1;
    map[QStringLiteral("Yes")] = true;
    map[QStringLiteral("No")] = false;
    map[QStringLiteral("Date")] = QDateTime(QDate(2024, 2, 29), QTime(13, 5, 7), Qt::UTC);
    // The size of 9 is given because the literal starts with NUL. Three escaped bytes plus the six
    // letters of "binary" make 9.
    map[QStringLiteral("Data")] = QByteArray("\x00\x01\xFF" "binary", 9);
    map[QStringLiteral("List")] = QVariantList{QStringLiteral("a"), qlonglong(1), inner};
    map[QStringLiteral("Map")] = inner;
    map[QStringLiteral("")] = QStringLiteral("empty key");
    map[QStringLiteral("Mark")] = QStringLiteral("\uFEFFa byte order mark first");
    return map;
}

} // namespace

TEST(PropertyListTest, XmlRoundTripKeepsEveryType)
{
    const QVariantMap value = sampleValue();
    const QByteArray data = kit::propertyListData(value);
    // The written data must begin with the XML declaration, the document type line and the opening
    // plist element.
    EXPECT_TRUE(data.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                                "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n<plist version=\"1.0\">\n"));
    kit::Error error;
    const QVariant back = kit::propertyListFromData(data, &error);
    ASSERT_TRUE(error.isNull()) << error.localizedFailureReason().toStdString();
    const QVariantMap map = back.toMap();
    // Map equality could hold after conversions between types, so the lines below also check each
    // value's type.
    EXPECT_EQ(map, value);
    // Types, not just values that compare equal after conversion.
    EXPECT_EQ(map[QStringLiteral("Integer")].typeId(), QMetaType::LongLong);
    EXPECT_EQ(map[QStringLiteral("Real")].typeId(), QMetaType::Double);
    EXPECT_EQ(map[QStringLiteral("Yes")].typeId(), QMetaType::Bool);
    EXPECT_EQ(map[QStringLiteral("Data")].typeId(), QMetaType::QByteArray);
    EXPECT_EQ(map[QStringLiteral("Date")].typeId(), QMetaType::QDateTime);
    EXPECT_EQ(map[QStringLiteral("Multiline")].toString(), QStringLiteral("line 1\nline 2\r\n\tindented  "));
}

TEST(PropertyListTest, SpecialRealsAndControlCharactersStayReadable)
{
    QVariantMap value;
    // HUGE_VAL is positive infinity. Infinity and NaN must both be written in a form the readers
    // accept.
    value[QStringLiteral("inf")] = HUGE_VAL;
    value[QStringLiteral("nan")] = std::nan("");
    value[QStringLiteral("ctrl")] = QStringLiteral("bell\x07 here");
    const QVariantMap back = kit::propertyListFromData(kit::propertyListData(value)).toMap();
    EXPECT_TRUE(std::isinf(back[QStringLiteral("inf")].toDouble()));
    EXPECT_TRUE(std::isnan(back[QStringLiteral("nan")].toDouble()));
    // XML cannot hold U+0007; the file must still read back.
    EXPECT_EQ(back[QStringLiteral("ctrl")].toString(), QStringLiteral("bell\uFFFD here"));
}

TEST(PropertyListTest, WritesAndReadsFiles)
{
    QTemporaryDir dir;
    // Neither sub nor folder exists yet, so writing must create the folders first.
    const QString path = dir.filePath(QStringLiteral("sub/folder/test.plist"));
    kit::Error error;
    ASSERT_TRUE(kit::writePropertyList(sampleValue(), path, &error));
    EXPECT_EQ(kit::readPropertyList(path, &error).toMap(), sampleValue());

    kit::Error missing;
    // A missing file gives an invalid value and the no-such-file read code.
    EXPECT_FALSE(kit::readPropertyList(dir.filePath(QStringLiteral("nope.plist")), &missing).isValid());
    EXPECT_EQ(missing.code(), kit::FileReadNoSuchFileError);

    kit::Error unwritable;
    // No folder can be created under this path, so the error reports the folder as missing and
    // names the innermost one, "such".
    EXPECT_FALSE(kit::writePropertyList(sampleValue(), QStringLiteral("/proc/no/such/place.plist"), &unwritable));
    // Its folder cannot be made: that is the cause given.
    EXPECT_EQ(unwritable.code(), kit::FileNoSuchFileError);
    EXPECT_TRUE(unwritable.localizedRecoverySuggestion().contains(QStringLiteral("The folder “such” no longer exists")))
        << unwritable.localizedRecoverySuggestion().toStdString();
}

TEST(PropertyListTest, MalformedInputGivesAClearError)
{
    struct Case {
        const char* name;
        QByteArray data;
        const char* problemFragment;
    };
    // Each case pairs malformed input with a fragment its failure reason must contain. For
    // example, two keys in a row are reported as the first key having no value.
    const Case cases[] = {
        {"unclosed", "<plist><dict><key>a</key><string>x</string></plist>", "line 1"},
        {"key without value", "<plist><dict><key>a</key></dict></plist>", "“a” has no value"},
        {"two keys", "<plist><dict><key>a</key><key>b</key><string/></dict></plist>", "“a” has no value"},
        {"bad integer", "<plist><integer>12x</integer></plist>", "not an integer"},
        {"bad real", "<plist><real>one</real></plist>", "not a number"},
        {"bad date", "<plist><date>yesterday</date></plist>", "not a date"},
        {"bad data", "<plist><data>!!!</data></plist>", "base 64"},
        {"unknown element", "<plist><color>red</color></plist>", "unknown element <color>"},
        {"two values", "<plist><string>a</string><string>b</string></plist>", "exactly one value"},
        {"nested element in string", "<plist><string>a<b/>c</string></plist>", "unexpected <b>"},
        {"binary", "bplist00\x01\x02", "binary"},
        {"empty", "", "empty"},
        {"brace form unclosed", "{ a = b; ", "not closed"},
        {"brace form missing semicolon", "{ a = b }", "“;” expected"},
        {"brace form odd data", "{ a = <abc>; }", "odd number"},
    };
    for (const Case& c : cases) {
        kit::Error error;
        EXPECT_FALSE(kit::propertyListFromData(c.data, &error).isValid()) << c.name;
        EXPECT_FALSE(error.isNull()) << c.name;
        EXPECT_TRUE(error.localizedFailureReason().contains(QString::fromUtf8(c.problemFragment)))
            << c.name << ": " << error.localizedFailureReason().toStdString();
    }
}

TEST(PropertyListTest, CorruptFileErrorNamesTheFileAndTheLine)
{
    kit::Error error;
    // The fixture file is cut short. The error must carry the path in its user info, name the file
    // in its description, and give the path and a line in its reason.
    const QString path = fixture("truncated.plist");
    EXPECT_FALSE(kit::readPropertyList(path, &error).isValid());
    EXPECT_EQ(error.code(), kit::FileReadCorruptFileError);
    EXPECT_EQ(error.userInfo().value(kit::FilePathErrorKey).toString(), path);
    EXPECT_TRUE(error.localizedDescription().contains(QStringLiteral("“truncated.plist”")));
    EXPECT_TRUE(error.localizedFailureReason().contains(path));
    EXPECT_TRUE(error.localizedFailureReason().contains(QStringLiteral("line ")));
}

TEST(PropertyListTest, ExternalEntitiesAreNeverLoaded)
{
    kit::Error error;
    const QVariant v = kit::readPropertyList(fixture("external-entity.plist"), &error);
    // Either refused or read without the file's contents; never the contents of /etc/passwd.
    EXPECT_FALSE(v.toMap().value(QStringLiteral("Leak")).toString().contains(QStringLiteral("root:")));
    // Reading this file must report an error, whatever it returns.
    EXPECT_FALSE(error.isNull());
}

TEST(PropertyListTest, EntityExpansionIsRefusedQuickly)
{
    // Nested internal entities that would expand to gigabytes.
    kit::Error error;
    // Reading must fail with an error rather than expand the nested entities.
    EXPECT_FALSE(kit::readPropertyList(fixture("entity-expansion.plist"), &error).isValid());
    EXPECT_FALSE(error.isNull());
}

TEST(PropertyListTest, IntegerLimits)
{
    // The extreme 64-bit values read exactly, and a hex spelling reads too: 0x1F is 31.
    const QVariantMap map = kit::propertyListFromData("<plist><dict><key>min</key><integer>-9223372036854775808</integer>"
                                                      "<key>max</key><integer>9223372036854775807</integer>"
                                                      "<key>hex</key><integer>0x1F</integer></dict></plist>")
                                .toMap();
    EXPECT_EQ(map.value(QStringLiteral("min")).toLongLong(), std::numeric_limits<qlonglong>::min());
    EXPECT_EQ(map.value(QStringLiteral("max")).toLongLong(), std::numeric_limits<qlonglong>::max());
    EXPECT_EQ(map.value(QStringLiteral("hex")).toLongLong(), 31);
    kit::Error error;
    // One below the minimum, and a 20-digit number above the maximum, are refused rather than
    // wrapped or clamped.
    EXPECT_FALSE(kit::propertyListFromData("<plist><integer>-9223372036854775809</integer></plist>", &error).isValid());
    EXPECT_FALSE(kit::propertyListFromData("<plist><integer>99999999999999999999</integer></plist>", &error).isValid());
}

TEST(PropertyListTest, DeepNestingIsRefusedNotACrash)
{
    // The 100000 unclosed arrays must give an error, not a crash.
    QByteArray deep = "<plist>";
    for (int i = 0; i < 100000; ++i)
        deep += "<array>";
    kit::Error error;
    EXPECT_FALSE(kit::propertyListFromData(deep, &error).isValid());
    EXPECT_FALSE(error.isNull());

    // The same depth in the brace form, as 100000 opening parentheses.
    QByteArray braces(100000, '(');
    EXPECT_FALSE(kit::propertyListFromData(braces, &error).isValid());
}

TEST(PropertyListTest, ReadsTheOldBraceForm)
{
    kit::Error error;
    const QVariantMap map = kit::readPropertyList(fixture("openstep.plist"), &error).toMap();
    ASSERT_TRUE(error.isNull()) << error.localizedFailureReason().toStdString();
    EXPECT_EQ(map[QStringLiteral("Name")].toString(), QStringLiteral("Plain Text"));
    EXPECT_EQ(map[QStringLiteral("Extensions")].toList(),
              (QVariantList{QStringLiteral("txt"), QStringLiteral("text"), QStringLiteral("read me")}));
    // The brace form's Version entry reads back as text, not as an integer.
    EXPECT_EQ(map[QStringLiteral("Version")].toString(), QStringLiteral("3"));
    EXPECT_EQ(map[QStringLiteral("Escaped")].toString(), QStringLiteral("tab\there \"quoted\" é"));
    // Data written in the brace form comes back as bytes.
    EXPECT_EQ(map[QStringLiteral("Icon")].toByteArray(), QByteArray("Hello"));
    EXPECT_EQ(map[QStringLiteral("Nested")].toMap()[QStringLiteral("Inner")].toMap()[QStringLiteral("A")].toString(),
              QStringLiteral("B"));
    EXPECT_EQ(map[QStringLiteral("Nested")].toMap()[QStringLiteral("Empty")].toList().size(), 0);

    // A strings file: pairs without the outer braces.
    const QVariantMap strings = kit::propertyListFromData("\"Open\" = \"Ouvrir\";\n\"Save\" = \"Enregistrer\";\n").toMap();
    EXPECT_EQ(strings.value(QStringLiteral("Save")).toString(), QStringLiteral("Enregistrer"));
}

TEST(PropertyListTest, ColoursAndFontsAreWrittenAsStrings)
{
    QVariantMap value;
    value[QStringLiteral("c")] = QColor(0x12, 0x34, 0x56, 0x78);
    // The colour is written as a string with alpha last: 0x12, 0x34, 0x56 and alpha 0x78 give
    // "#12345678". It reads back as that string, not as a colour.
    const QVariantMap back = kit::propertyListFromData(kit::propertyListData(value)).toMap();
    EXPECT_EQ(back[QStringLiteral("c")].toString(), QStringLiteral("#12345678"));
}

namespace {

// Text with the characters the file form treats with care: markup, references, line
// ends, control characters (written as replacement characters), a byte order mark, a
// pair of surrogates and lone ones, letters beyond ASCII.
QString randomText(SeededRandom& random)
{
    // Besides ordinary characters, the pieces hold a control character, a byte order mark, a
    // noncharacter and two lone surrogates.
    static const char16_t pieces[] = {u'a', u'b', u' ', u'<', u'>', u'&', u';', u'#', u']', u'\r', u'\n', u'\t',
                                      u'\u00e9', u'\u20ac', u'\ufeff', u'\u0001', u'\ufffe', char16_t(0xD800), char16_t(0xDC00)};
    QString text;
    // Gives 0 to 11 units. About one in eight is a full surrogate pair; the rest are single
    // pieces.
    for (qsizetype n = random(12); n > 0; --n) {
        if (random(8) == 0)
            text += QStringLiteral("\U0001F600");
        else
            text += QChar(pieces[random(std::size(pieces))]);
    }
    return text;
}

// A value of any type the file keeps, nested up to `depth` more levels.
QVariant randomValue(SeededRandom& random, int depth)
{
    // At depth 0 only the seven scalar cases can come up, so nesting stops there. Cases 5 and 6
    // both give text, making text twice as likely as the other scalars.
    switch (random(depth > 0 ? 9 : 7)) {
    case 0:
        return bool(random(2));
    case 1:
        return qlonglong(random(2000001)) - 1000000;
    case 2:
        // Dividing by 64 keeps every real exact in binary, for example 3 / 64 = 0.046875, so it
        // can compare equal after a round trip.
        return double(random(2000001) - 1000000) / 64.0;
    case 3:
        // Days run only to 28, so every month gives a valid date; all dates are in UTC.
        return QDateTime(QDate(1990 + int(random(60)), 1 + int(random(12)), 1 + int(random(28))),
                         QTime(int(random(24)), int(random(60)), int(random(60))), Qt::UTC);
    case 4: {
        QByteArray bytes;
        for (qsizetype n = random(80); n > 0; --n)
            bytes += char(random(256));
        return bytes;
    }
    case 5:
    case 6:
        return randomText(random);
    case 7: {
        QVariantList list;
        for (qsizetype n = random(4); n > 0; --n)
            list.append(randomValue(random, depth - 1));
        return list;
    }
    default: {
        QVariantMap map;
        for (qsizetype n = random(4); n > 0; --n)
            map.insert(randomText(random), randomValue(random, depth - 1));
        return map;
    }
    }
}

} // namespace

// The forms of entries kept between writes give the very bytes the plain writer gives,
// whatever changed between the writes: values replaced, changed in place (to another of
// the same length, too), keys added and removed, and the values read anew from the file
// as after another program wrote it.
TEST(PropertyListTest, KeptFormsWriteWhatThePlainWriterWrites)
{
    for (quint32 seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        SeededRandom random(seed);
        kit::PropertyListEntryForms forms(0);
        QVariantMap values;
        const QStringList keys = {"a", "b", "c", "d", "e", "f"};
        for (const QString& key : keys)
            values.insert(key, randomValue(random, 3));
        for (int step = 0; step < 30; ++step) {
            SCOPED_TRACE(step);
            const QString key = keys.at(random(keys.size()));
            // Case 0 replaces, 1 removes, 2 changes in place, 3 reads everything back, and 4 to 6
            // write the values unchanged.
            switch (random(7)) {
            case 0:
                values.insert(key, randomValue(random, 3));
                break;
            case 1:
                values.remove(key);
                break;
            case 2: {
                // Changed in place, keeping its length.
                QVariant& v = values[key];
                if (v.typeId() == QMetaType::QString) {
                    QString text = v.toString();
                    v = QVariant();
                    if (!text.isEmpty())
                        text[random(text.size())] = QLatin1Char(text.at(0) == QLatin1Char('z') ? 'y' : 'z');
                    v = text;
                } else if (v.typeId() == QMetaType::QByteArray) {
                    QByteArray bytes = v.toByteArray();
                    v = QVariant();
                    if (!bytes.isEmpty())
                        bytes[random(bytes.size())] = char(bytes.at(0) + 1);
                    v = bytes;
                } else if (v.typeId() == QMetaType::QVariantList) {
                    QVariantList list = v.toList();
                    v = QVariant();
                    if (!list.isEmpty())
                        list[random(list.size())] = randomValue(random, 1);
                    v = list;
                } else if (v.typeId() == QMetaType::QVariantMap) {
                    QVariantMap map = v.toMap();
                    v = QVariant();
                    // Adds one entry to the nested map, or replaces one if the random key is
                    // already there.
                    map.insert(randomText(random), randomValue(random, 1));
                    v = map;
                } else {
                    // Scalars get a fresh scalar, since depth 0 allows no nesting.
                    v = randomValue(random, 0);
                }
                break;
            }
            case 3:
                // Another program wrote the file: every value read anew from it.
                values = kit::propertyListFromData(kit::propertyListData(values)).toMap();
                break;
            default:
                break; // written again as it is
            }
            // After every kind of change, the kept forms must give exactly the plain writer's
            // bytes.
            ASSERT_EQ(forms.data(values), kit::propertyListData(values));
        }
    }
}

// The quick reader of the forms written here reads what the full XML reader reads, or
// leaves the data to it: on what the writer wrote (which it must read itself) and on
// that data damaged or changed by hand in every way a byte can be.
TEST(PropertyListTest, TheQuickReaderReadsWhatTheFullReaderReads)
{
    // Markup, character references and raw bytes to splice into correct output, so the damaged
    // data probes both readers' edge cases.
    static const QByteArray pieces[] = {"<", ">", "&", ";", "#", "x", "/", "\r", QByteArray(1, '\0'), "\xFF", "\xC3", " ",
                                        "\"", "]", "-", "!", "?", "=", "<!--c-->", "]]>", "&#0;", "&#x1F600;", "&#65;",
                                        "&lt;", "&nbsp;", "<![CDATA[x]]>", "<?pi?>", "<key>k</key>", "<dict>", "</dict>",
                                        "<true/>", "\xEF\xBF\xBE", "\xED\xA0\x80", "\xEF\xBB\xBF", "\xE2\x82"};
    for (quint32 seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        SeededRandom random(seed);
        QVariantMap value;
        for (qsizetype n = 1 + random(5); n > 0; --n)
            value.insert(randomText(random), randomValue(random, 3));
        const QByteArray data = kit::propertyListData(value);
        kit::Error error;
        // The quick reader must accept everything the writer produces; an invalid result fails the
        // test.
        const QVariant quick = kit::propertyListFromData(data, &error, kit::XmlReader::QuickOnly);
        ASSERT_TRUE(quick.isValid()) << "left to the full reader:\n" << data.toStdString();
        const QVariant full = kit::propertyListFromData(data, nullptr, kit::XmlReader::FullOnly);
        ASSERT_EQ(quick, full);
        for (int change = 0; change < 40; ++change) {
            SCOPED_TRACE(change);
            QByteArray changed = data;
            // The position can be one past the end, so pieces can also be appended.
            const qsizetype at = random(changed.size() + 1);
            const QByteArray& piece = pieces[random(std::size(pieces))];
            switch (random(3)) {
            case 0: changed.insert(at, piece); break;
            // Removes one to three bytes, fewer if the end of the data comes first.
            case 1: changed.remove(at, 1 + random(3)); break;
            default: changed.replace(at, piece.size(), piece); break;
            }
            const QVariant byQuick = kit::propertyListFromData(changed, nullptr, kit::XmlReader::QuickOnly);
            // The quick reader may hand damaged data to the full reader. Whenever it does read a
            // value, the full reader must accept the same data and give the same value.
            if (!byQuick.isValid())
                continue;
            kit::Error fullError;
            const QVariant byFull = kit::propertyListFromData(changed, &fullError, kit::XmlReader::FullOnly);
            ASSERT_TRUE(fullError.isNull()) << "the full reader refuses what the quick one read: "
                                            << fullError.localizedFailureReason().toStdString() << "\n"
                                            << changed.toStdString();
            ASSERT_EQ(byQuick, byFull) << changed.toStdString();
        }
    }
}

// Texts long enough to be converted in slices and read into memory made for them: every
// character comes back, a pair of surrogates across the edge of a slice included, with
// references, line ends and letters beyond ASCII, by both readers.
TEST(PropertyListTest, ALongTextReadsBackWhole)
{
    const QString pieces[] = {QStringLiteral("plain text "), QStringLiteral("a < b & c > d\r\n"), QStringLiteral("caf\u00e9 \u20ac "),
                              QStringLiteral("\U0001F600")};
    // 5 MiB units and one more, so the splice below happens at both parities.
    for (const qsizetype size : {qsizetype(5) << 20, (qsizetype(5) << 20) + 1}) {
        SCOPED_TRACE(size);
        QString text;
        text.reserve(size + 16);
        for (int i = 0; text.size() < size; ++i)
            text += pieces[i % std::size(pieces)];
        // A pair across the edge of the first slice of the conversion, at either parity.
        text.replace(64 * 1024 - (size & 1), 2, QStringLiteral("\U0001F601"));
        text.truncate(size);
        // Truncating can split a pair, leaving a lone high surrogate at the end; dropping it keeps
        // the text whole.
        if (text.back().isHighSurrogate())
            text.chop(1);
        // A short entry that needs a reference sits beside the long one in the same map.
        const QVariantMap value {{QStringLiteral("Long"), text}, {QStringLiteral("Short"), QStringLiteral("&")}};
        const QByteArray data = kit::propertyListData(value);
        EXPECT_EQ(kit::propertyListFromData(data, nullptr, kit::XmlReader::QuickOnly).toMap(), value);
        EXPECT_EQ(kit::propertyListFromData(data, nullptr, kit::XmlReader::FullOnly).toMap(), value);
        kit::PropertyListEntryForms forms;
        // Kept forms made with the default constructor must give the same bytes on their first
        // write.
        EXPECT_EQ(forms.data(value), data);
    }
}

// The forms of entries taken from a file as it was read (written by hand, in spellings
// the writer does not use) make, with the entries changed since, a file that reads back
// as the values, by either reader.
TEST(PropertyListTest, FormsTakenFromAFileReadBackAsItsValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.plist"));
    // A hand-written file uses spellings the writer does not use: a character reference inside a
    // key, a comment, spaces and line breaks between elements, no document type line, and a key
    // given twice.
    const QByteArray text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                            "<key>A&#108;ong</key><!-- note --> <string>&#60;b&#62; &amp; caf\xC3\xA9 &#x1F600;</string>"
                            "<key>List</key>\n<array><integer>1</integer><string>x</string></array>"
                            "<key>Twice</key><string>first</string><key>Twice</key><string>second</string>"
                            "<key>Map</key><dict><key>k</key><true/></dict>\n"
                            "</dict></plist>\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    kit::PropertyListEntryForms forms(0);
    // Passing the forms to readPropertyList records each entry's form as it was read from the
    // file.
    QVariantMap values = kit::readPropertyList(path, nullptr, &forms).toMap();
    ASSERT_EQ(values.value(QStringLiteral("Along")).toString(), QStringLiteral("<b> & caf\u00e9 \U0001F600"));
    // Of the duplicated key, the later value is kept.
    ASSERT_EQ(values.value(QStringLiteral("Twice")).toString(), QStringLiteral("second"));
    // The edits build on one another: each step writes the values left by all the edits before it.
    const std::function<void(QVariantMap&)> edits[] = {
        [](QVariantMap&) {},
        [](QVariantMap& v) { v.insert(QStringLiteral("List"), QVariantList {qlonglong(2)}); },
        [](QVariantMap& v) { v.remove(QStringLiteral("Map")); },
        [](QVariantMap& v) { v.insert(QStringLiteral("Added"), QStringLiteral("<new>")); },
        [](QVariantMap& v) { v.insert(QStringLiteral("Along"), QStringLiteral("changed")); },
    };
    for (size_t i = 0; i < std::size(edits); ++i) {
        SCOPED_TRACE(i);
        edits[i](values);
        // Unchanged entries may keep their hand-written spellings, while changed and added ones
        // are written anew. Either way, both readers must give back exactly the values.
        const QByteArray data = forms.data(values);
        EXPECT_EQ(kit::propertyListFromData(data, nullptr, kit::XmlReader::QuickOnly).toMap(), values) << data.toStdString();
        EXPECT_EQ(kit::propertyListFromData(data, nullptr, kit::XmlReader::FullOnly).toMap(), values) << data.toStdString();
    }
}
