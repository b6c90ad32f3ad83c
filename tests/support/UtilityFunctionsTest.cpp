/*
 * Checks the support helpers against the user defaults they read: the indent unit and new-document
 * skeleton, the order in which a text file's encoding is chosen, relative paths and sub-path
 * pruning, finding a PHP interpreter, and a few system and temporary-folder queries. Each test
 * works in its own temporary folder with the defaults reset. The fixture saves the shared
 * instance's PHP candidate list before each test and puts it back afterwards. It also clears the
 * encoding lookup and the alert responder after each test, so one test's overrides do not reach
 * the next.
 */
#include "support/DefaultsKeys.h"
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/StringEncodings.h"
#include "kit/UserDefaults.h"
#include "support/UtilityFunctions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// Files made by a test go under a QTemporaryDir, which is removed with the fixture at the end of
// each test.
class UtilityFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Defaults are cleared first, so keys such as the indent spacer or the PHP location start
        // from their built-in values rather than from an earlier test's settings.
        kit::UserDefaults::standard().resetForTesting();
        // The shared instance outlives each test, so its candidate list is saved here for TearDown
        // to restore after FindingPHP replaces it.
        savedCandidates = UtilityFunctions::sharedInstance().phpCandidates();
        // If the temporary folder could not be made, every path from makeFile would be wrong; a
        // fatal assertion in SetUp skips the test body.
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override
    {
        // Each test-only override is undone: the saved candidates go back, empty callbacks replace
        // the encoding lookup and the alert responder, and the defaults are reset once more.
        UtilityFunctions::sharedInstance().setPHPCandidatesForTesting(savedCandidates);
        UtilityFunctions::setFileEncodingLookup({});
        kit::Alert::setResponderForTesting({});
        kit::UserDefaults::standard().resetForTesting();
    }
    // Writes data to name under the temporary folder and returns the full path, first creating any
    // parent folders the name holds ("bin/php" makes "bin"). With executable set, the owner and
    // user execute bits are added after the file is closed.
    QString makeFile(const QString& name, const QByteArray& data, bool executable = false)
    {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        // A failed open is a non-fatal failure, so the path is still returned and the test goes on
        // to its own checks.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        file.close();
        if (executable)
            file.setPermissions(file.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        return path;
    }

    QTemporaryDir dir;
    QStringList savedCandidates;
};

// Each case sets the spacer flag and space count, then checks both the indent string and its
// character. Spacer 1 gives one tab whatever the count. Spacer 0 gives that many spaces, but a
// count of zero or below still gives a single space (0 and -3 both give " ").
TEST_F(UtilityFunctionsTest, IndentUnit)
{
    struct Case {
        qlonglong spacer;
        qlonglong spaces;
        QString unit;
        QChar character;
    };
    const Case cases[] = {
        {1, 1, "\t", '\t'}, {1, 4, "\t", '\t'}, {0, 0, " ", ' '}, {0, 4, "    ", ' '}, {0, -3, " ", ' '},
    };
    auto& defaults = kit::UserDefaults::standard();
    for (const Case& c : cases) {
        defaults.setValue(KELOrganizeTagsSpacer, c.spacer);
        defaults.setValue(KELOrganizeTagsNumSpaces, c.spaces);
        // The spacer and count are streamed into the failure message so a failing case can be
        // identified.
        EXPECT_EQ(UtilityFunctions::indentSpacerSpring(), c.unit) << c.spacer << "/" << c.spaces;
        EXPECT_EQ(UtilityFunctions::indentSpacerChar(), c.character);
    }
}

// With tabs the skeleton nests head and body one tab deep and the title two. With four spaces per
// unit no tab is left, and the title sits behind eight spaces.
TEST_F(UtilityFunctionsTest, NewDocumentSkeletonUsesTheIndentUnit)
{
    auto& defaults = kit::UserDefaults::standard();
    defaults.setValue(KELOrganizeTagsSpacer, qlonglong(1));
    const QString withTabs = *UtilityFunctions::stringForNewDocument();
    EXPECT_TRUE(withTabs.startsWith(QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">\n")));
    EXPECT_TRUE(withTabs.endsWith(QStringLiteral("\n<html>\n\n\t<head>\n\t\t<title></title>\n\t</head>\n\t<body>\n\n\n"
                                                 "\t</body>\n</html>")));
    defaults.setValue(KELOrganizeTagsSpacer, qlonglong(0));
    defaults.setValue(KELOrganizeTagsNumSpaces, qlonglong(4));
    const QString withSpaces = *UtilityFunctions::stringForNewDocument();
    EXPECT_FALSE(withSpaces.contains(QLatin1Char('\t')));
    EXPECT_TRUE(withSpaces.contains(QStringLiteral("\n        <title></title>\n")));
    // The data form under the same defaults is the skeleton's UTF-8 bytes.
    EXPECT_EQ(*UtilityFunctions::dataForNewDocument(), withSpaces.toUtf8());
}

// A template path that does not exist gives neither a string nor data, and the out encoding keeps
// its starting value. An existing template is decoded with the open default, and its bytes come
// back unchanged.
TEST_F(UtilityFunctionsTest, NewDocumentFromTemplateFile)
{
    auto& defaults = kit::UserDefaults::standard();
    defaults.setValue(KELShouldGetNewDocCodeFromAFileKey, true);
    defaults.setValue(KELCodeForNewDocumentsKey, dir.filePath(QStringLiteral("missing.html")));
    kit::StringEncoding encoding = kit::NoEncoding;
    EXPECT_FALSE(UtilityFunctions::stringForNewDocument(&encoding));
    EXPECT_FALSE(UtilityFunctions::dataForNewDocument());
    EXPECT_EQ(encoding, kit::NoEncoding);

    // A Latin-1 template keeps its encoding for new files made from it.
    const QByteArray latin1 = QByteArray("<p>caf") + char(0xe9) + "</p>";
    defaults.setValue(KELCodeForNewDocumentsKey, makeFile(QStringLiteral("template.html"), latin1));
    // The template has no declaration and is not valid UTF-8, so the open default is what decodes
    // it here.
    defaults.setValue(KELDefaultEncodingForOpen, qlonglong(kit::ISOLatin1StringEncoding));
    EXPECT_EQ(UtilityFunctions::stringForNewDocument(&encoding), QStringLiteral("<p>caf\u00e9</p>"));
    EXPECT_EQ(encoding, kit::ISOLatin1StringEncoding);
    // The data is the file's bytes as stored, not the decoded text re-encoded as UTF-8.
    EXPECT_EQ(UtilityFunctions::dataForNewDocument(), latin1);
}

// Traces how readTextFile picks an encoding, in the orders the cases prove. An encoding passed in
// is used when it reads the bytes; otherwise the failure is logged and detection runs. A per-file
// lookup comes before the open default. With neither, a page's declared charset comes before
// detection. A missing file ends with an error.
TEST_F(UtilityFunctionsTest, ReadChainOrder)
{
    const QByteArray utf8 = QStringLiteral("caf\u00e9 \u2013 ok").toUtf8();
    const QString utf8File = makeFile(QStringLiteral("u.txt"), utf8);
    const QString asciiFile = makeFile(QStringLiteral("a.txt"), "plain text");
    // Captures log lines from here on, so later checks can find the messages about rejected
    // encodings.
    kit::LogCapture log;

    // The given encoding wins when it reads the file.
    UtilityFunctions::TextReading read = UtilityFunctions::readTextFile(utf8File, kit::ISOLatin1StringEncoding);
    // Latin-1 can decode every byte, so the UTF-8 bytes are read one character per byte instead of
    // failing.
    EXPECT_EQ(read.text, QString::fromLatin1(utf8));
    EXPECT_EQ(read.encoding, kit::ISOLatin1StringEncoding);

    // ASCII cannot read it: logged, then detection finds UTF-8.
    read = UtilityFunctions::readTextFile(utf8File, kit::ASCIIStringEncoding);
    EXPECT_EQ(read.text, QString::fromUtf8(utf8));
    EXPECT_EQ(read.encoding, kit::UTF8StringEncoding);
    EXPECT_TRUE(log.contains(QStringLiteral("with document encoding Plain Text (ASCII)")));

    // The per-file encoding comes before the open default.
    UtilityFunctions::setFileEncodingLookup([&](const QString& path) {
        return path == utf8File ? kit::WindowsCP1252StringEncoding : kit::NoEncoding;
    });
    kit::UserDefaults::standard().setValue(KELDefaultEncodingForOpen, qlonglong(kit::ISOLatin1StringEncoding));
    read = UtilityFunctions::readTextFile(utf8File);
    EXPECT_TRUE(read.text);
    EXPECT_EQ(read.encoding, kit::WindowsCP1252StringEncoding);
    // asciiFile has no lookup entry, so the Latin-1 open default decides its encoding.
    read = UtilityFunctions::readTextFile(asciiFile);
    EXPECT_TRUE(read.text);
    EXPECT_EQ(read.encoding, kit::ISOLatin1StringEncoding);

    // Pure ASCII detected reads as UTF-8: the same bytes, and room for any character typed later.
    kit::UserDefaults::standard().removeValue(KELDefaultEncodingForOpen);
    read = UtilityFunctions::readTextFile(asciiFile);
    EXPECT_EQ(read.text, QStringLiteral("plain text"));
    EXPECT_EQ(read.encoding, kit::UTF8StringEncoding);
    EXPECT_TRUE(read.notice.isEmpty());

    // A page's own declaration comes before the guess; one the bytes do not read in is passed over, logged.
    const QString declared = makeFile(QStringLiteral("d.html"), "<meta charset=\"windows-1252\"><p>\x80</p>");
    read = UtilityFunctions::readTextFile(declared);
    EXPECT_EQ(read.text, QStringLiteral("<meta charset=\"windows-1252\"><p>\u20ac</p>"));
    EXPECT_EQ(read.encoding, kit::WindowsCP1252StringEncoding);
    // Bytes 0xe9 and 0xe8 followed by ordinary characters are not valid UTF-8, so the declared
    // utf-8 is passed over. Another encoding reads the file, the rejection is logged, and a notice
    // naming the file and its declaration is returned.
    const QString wrong = makeFile(QStringLiteral("w.html"), "<meta charset=\"utf-8\"><p>caf\xe9 cr\xe8me</p>");
    read = UtilityFunctions::readTextFile(wrong);
    EXPECT_TRUE(read.text);
    EXPECT_NE(read.encoding, kit::UTF8StringEncoding);
    EXPECT_TRUE(log.contains(QStringLiteral("with its declared encoding utf-8")));
    EXPECT_TRUE(read.notice.startsWith(QStringLiteral("The file \"w.html\" declares the encoding \"utf-8\"")));

    // A missing file: no text, no encoding, an error.
    read = UtilityFunctions::readTextFile(dir.filePath("nope"));
    EXPECT_FALSE(read.text);
    EXPECT_EQ(read.encoding, kit::NoEncoding);
    // The error is a non-null string even though no text was read.
    EXPECT_FALSE(read.error.isNull());
}

// Most cases are plain strings that need not exist. In them a name with an extension is taken as a
// file, a name without one as a folder ending in "/" ("sub/"), and equal paths give "". The last
// two cases exist on disk, so the file system decides: LICENSE is a file and lib-1.2 is a folder.
TEST_F(UtilityFunctionsTest, RelativePaths)
{
    const QString root = dir.path();
    // Makes a folder whose name has a dot and a file with no extension, the two shapes the
    // name-based rule would misread.
    QDir().mkpath(root + QStringLiteral("/site/lib-1.2"));
    makeFile(QStringLiteral("site/LICENSE"), "text");
    struct Case {
        QString from;
        QString to;
        QString expected;
    };
    const Case cases[] = {
        {"/site/pages", "/site/img/a.png", "../img/a.png"},
        {"/site/pages", "/site/pages/sub", "sub/"},
        {"/site/pages", "/site/pages/a.html", "a.html"},
        {"/site", "/site", ""},
        {"/a/b/c", "/x/y.css", "../../../x/y.css"},
        // Different letter case is a different folder.
        {"/A/b", "/a/B/c.html", "../../a/B/c.html"},
        // Existing paths are asked what they are: a file without an extension and
        // a folder with a dot in its name.
        {root + "/site/pages", root + "/site/LICENSE", "../LICENSE"},
        {root + "/site", root + "/site/lib-1.2", "lib-1.2/"},
    };
    // Each target is streamed into the failure message.
    for (const Case& c : cases)
        EXPECT_EQ(UtilityFunctions::relativePathFromDirectory(c.from, c.to), c.expected) << c.to.toStdString();
}

// An entry under another entry is dropped whatever their order ("/x/y/z" goes even though "/x/y"
// comes after it), and so is a trailing-slash copy of a kept path. Survivors keep their order, and
// case matters, so "/X" stays beside "/x". The QUrl overload prunes local-file URLs the same way.
TEST_F(UtilityFunctionsTest, RemovingSubPaths)
{
    EXPECT_EQ(UtilityFunctions::arrayByRemovingSubPaths(QStringList{"/x", "/x/y", "/X"}), (QStringList{"/x", "/X"}));
    EXPECT_EQ(UtilityFunctions::arrayByRemovingSubPaths(QStringList{"/x/y/z", "/x/y", "/x/y/", "/w"}),
              (QStringList{"/x/y", "/w"}));
    const QList<QUrl> urls = {QUrl::fromLocalFile("/p/q"), QUrl::fromLocalFile("/p"), QUrl::fromLocalFile("/r")};
    EXPECT_EQ(UtilityFunctions::arrayByRemovingSubPaths(urls),
              (QList<QUrl>{QUrl::fromLocalFile("/p"), QUrl::fromLocalFile("/r")}));
}

TEST_F(UtilityFunctionsTest, FindingPHP)
{
    auto& utilities = UtilityFunctions::sharedInstance();
    auto& defaults = kit::UserDefaults::standard();
    QStringList alerts;
    // The responder records each alert's message and answers with the first button, so no dialog
    // waits for input during the test.
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        alerts.append(alert.messageText());
        return kit::Alert::FirstButtonReturn;
    });
    const QString folder = dir.filePath(QStringLiteral("php5"));
    QDir().mkpath(folder);
    // This file exists but has no execute bit, so it can be found but not run.
    const QString notExecutable = makeFile(QStringLiteral("bin/php-noexec"), "#!/bin/sh\n");
    const QString php = makeFile(QStringLiteral("bin/php"), "#!/bin/sh\necho php\n", true);

    // Nothing usable: a folder is never taken for the interpreter.
    utilities.setPHPCandidatesForTesting({dir.filePath("missing"), folder, notExecutable});
    EXPECT_TRUE(utilities.availablePHPLocations().isEmpty());
    defaults.setValue(KELPHPLocationKey, dir.filePath(QStringLiteral("gone/php")));
    // With false, a failing search with a stale stored location returns false without raising an
    // alert.
    EXPECT_FALSE(utilities.canFindPHP(false));
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_FALSE(utilities.assertCanFindPHP());
    EXPECT_EQ(alerts, QStringList{"Cannot Find PHP"});
    defaults.setValue(KELPHPLocationKey, folder);
    EXPECT_FALSE(utilities.assertCanFindPHP());
    EXPECT_EQ(alerts.last(), QStringLiteral("Cannot Find PHP"));
    // A stored location that exists but cannot be run gets its own alert, and it is left in the
    // defaults rather than cleared.
    defaults.setValue(KELPHPLocationKey, notExecutable);
    EXPECT_FALSE(utilities.assertCanFindPHP());
    EXPECT_EQ(alerts.last(), QStringLiteral("Cannot Execute PHP"));
    EXPECT_EQ(defaults.stringValue(KELPHPLocationKey), notExecutable);

    // The first usable candidate becomes the location.
    utilities.setPHPCandidatesForTesting({folder, notExecutable, php});
    EXPECT_EQ(utilities.availablePHPLocations(), QStringList{php});
    EXPECT_TRUE(utilities.canFindPHP(true));
    EXPECT_EQ(defaults.stringValue(KELPHPLocationKey), php);
    EXPECT_EQ(alerts.size(), 3);
}

TEST_F(UtilityFunctionsTest, FoldersAndSystem)
{
    EXPECT_TRUE(UtilityFunctions::sharedInstance().checkMinOSVersion(0x1070));
    EXPECT_TRUE(UtilityFunctions::sharedInstance().checkMinOSYosemite());
    EXPECT_GT(UtilityFunctions::processorClockSpeedInMHz(), 0u);
    EXPECT_EQ(UtilityFunctions::currentApplicationName(), QStringLiteral("Kelp Studio"));
    EXPECT_EQ(UtilityFunctions::homeDirectory(), QDir::homePath());

    // The trailing XXXXXX is replaced by unique characters in a folder made under tempDirectory,
    // so two calls give two folders. A template without the placeholder gives an empty path and
    // writes a log line.
    const QString made = UtilityFunctions::makeTempDirectory(QStringLiteral("Component Preview XXXXXX"));
    ASSERT_FALSE(made.isEmpty());
    EXPECT_TRUE(QFileInfo(made).isDir());
    EXPECT_TRUE(made.startsWith(UtilityFunctions::tempDirectory() + QStringLiteral("/Component Preview ")));
    EXPECT_FALSE(made.endsWith(QStringLiteral("XXXXXX")));
    EXPECT_NE(made, UtilityFunctions::makeTempDirectory(QStringLiteral("Component Preview XXXXXX")));
    kit::LogCapture log;
    EXPECT_TRUE(UtilityFunctions::makeTempDirectory(QStringLiteral("no template")).isEmpty());
    EXPECT_FALSE(log.lines().isEmpty());

    // A missing path has no icon; the existing temporary folder has one.
    EXPECT_TRUE(UtilityFunctions::iconForPath(dir.filePath("missing")).isNull());
    EXPECT_FALSE(UtilityFunctions::iconForPath(dir.path()).isNull());

    // A desktop entry that does not exist is not running, while the test binary's own file name
    // is.
    EXPECT_FALSE(UtilityFunctions::isAppLaunched(QStringLiteral("/usr/share/applications/no-such-program-xyz.desktop")));
    EXPECT_TRUE(UtilityFunctions::isAppLaunched(QFileInfo(QCoreApplication::applicationFilePath()).fileName()));

    // Line feed, carriage return, the Unicode line and paragraph separators, and next line each
    // count as a newline; a space does not.
    for (char16_t c : {u'\n', u'\r', u'\u2028', u'\u2029', u'\u0085'})
        EXPECT_TRUE(UtilityFunctions::isNewLineCharacter(QChar(c)));
    EXPECT_FALSE(UtilityFunctions::isNewLineCharacter(QChar(u' ')));
}

} // namespace
