/*
 * Checks how KELXMLDocument reads XML from a string or a file and what its KELXMLNode values
 * report. A document is built with fromContents or fromPath, which give an empty result on
 * failure. fromPath logs one line naming the path, fromContents logs one fixed line, and
 * fromContents can also fill in a plain-words problem. From the document, rootNode leads to child
 * lists, named lookups, text contents and attribute values. The tests cover which node kinds a
 * child list keeps, entity expansion, declared encodings, nodes kept after their document is gone,
 * and bounded entity expansion.
 */
#include "kit/Log.h"
#include "support/KELXMLDocument.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// Turns a node list into its node names in order, so a whole child list can be compared in one
// expectation.
QStringList names(const QList<KELXMLNode>& nodes)
{
    QStringList result;
    for (const KELXMLNode& node : nodes)
        result.append(node.nodeName());
    return result;
}

TEST(KELXMLDocumentTest, ChildrenLeaveOutCommentsAndBlankText)
{
    const auto doc = KELXMLDocument::fromContents(QStringLiteral(
        "<root>lead<!-- note -->\n  <a/>\n  <b x=\"1\"/><![CDATA[ <raw> ]]><?pi data?>\n</root>"));
    ASSERT_TRUE(doc);
    const auto root = doc->rootNode();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->nodeName(), QStringLiteral("root"));
    const QList<KELXMLNode> children = root->childNodes();
    // Text nodes are named "text", the CDATA section has an empty name, and the processing
    // instruction is named after its target; the comment and the blank line breaks are dropped.
    EXPECT_EQ(names(children), (QStringList{"text", "a", "b", "", "pi"}));
    EXPECT_TRUE(children[0].isTextNode());
    EXPECT_EQ(children[0].contents(), QStringLiteral("lead"));
    EXPECT_FALSE(children[1].isTextNode());
    // The CDATA section gives its characters back as written, including the markup-like text and
    // the surrounding spaces.
    EXPECT_EQ(children[3].contents(), QStringLiteral(" <raw> "));
    // The line breaks between the elements come back too; comments never do.
    const QList<KELXMLNode> all = root->childNodesIncludingBlank();
    // The eight are "lead", a break, a, a break, b, the CDATA section, the processing instruction
    // and the final break; only the comment is missing.
    EXPECT_EQ(all.size(), 8);
    int textNodes = 0;
    for (const KELXMLNode& node : all)
        textNodes += node.isTextNode();
    // Four text nodes are "lead" and the three line breaks; the CDATA section does not count as a
    // text node.
    EXPECT_EQ(textNodes, 4);
    EXPECT_EQ(root->childNodeWithName(QStringLiteral("b"))->valueForAttribute(QStringLiteral("x")), QStringLiteral("1"));
    // Name lookup is case-sensitive.
    EXPECT_FALSE(root->childNodeWithName(QStringLiteral("B")));
    EXPECT_TRUE(root->childNodeWithName(QStringLiteral("a"))->childNodes().isEmpty());
}

TEST(KELXMLDocumentTest, ContentsAndAttributes)
{
    const auto doc = KELXMLDocument::fromContents(QStringLiteral(
        "<!DOCTYPE r [<!ENTITY co \"Kelp &amp; Co\">]>"
        "<r empty=\"\" e=\"&lt;&co;&gt;\">a<i>b</i>c&amp;&co;<j/></r>"));
    ASSERT_TRUE(doc);
    const KELXMLNode root = *doc->rootNode();
    // Text of the element's own text and entity children, not of child elements.
    EXPECT_EQ(root.contents(), QStringLiteral("ac&Kelp & Co"));
    EXPECT_EQ(root.valueForAttribute(QStringLiteral("empty")), QString(""));
    EXPECT_EQ(root.valueForAttribute(QStringLiteral("e")), QStringLiteral("<Kelp & Co>"));
    // An absent attribute gives no value, while the empty attribute above gives an empty string,
    // so the two cases stay distinct.
    EXPECT_FALSE(root.valueForAttribute(QStringLiteral("absent")));
    // An element with no text gives no value rather than an empty string.
    EXPECT_FALSE(root.childNodeWithName(QStringLiteral("j"))->contents());
    EXPECT_EQ(root.childNodeWithName(QStringLiteral("i"))->contents(), QStringLiteral("b"));
}

TEST(KELXMLDocumentTest, MalformedInputGivesNothingAndOneLogLine)
{
    QTemporaryDir dir;
    const QString broken = dir.filePath(QStringLiteral("broken.xml"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<a><b></a>");
    file.close();
    const QString binary = dir.filePath(QStringLiteral("binary.xml"));
    QFile bin(binary);
    ASSERT_TRUE(bin.open(QIODevice::WriteOnly));
    // These seven bytes do not form a readable document.
    bin.write(QByteArray("\x00\xff\xfe\x01<x>", 7));
    bin.close();

    struct Case {
        QString path;
        QString expectedLog;
    };
    const Case cases[] = {
        {broken, QStringLiteral("File could not be parsed: ") + broken},
        {binary, QStringLiteral("File could not be parsed: ") + binary},
        {dir.filePath(QStringLiteral("missing.xml")),
         QStringLiteral("File could not be parsed: ") + dir.filePath(QStringLiteral("missing.xml"))},
    };
    // A missing file logs the same single line as a file that fails to parse.
    for (const Case& c : cases) {
        kit::LogCapture log;
        EXPECT_FALSE(KELXMLDocument::fromPath(c.path));
        EXPECT_EQ(log.lines(), QStringList{c.expectedLog});
    }
    // Empty text, plain words, an unclosed element, a mismatched end tag and two root elements
    // must each fail with one log line that carries no detail.
    for (const QString& text : {QString(), QStringLiteral("not xml"), QStringLiteral("<a>"),
                                QStringLiteral("<a></b>"), QStringLiteral("<a/><b/>")}) {
        kit::LogCapture log;
        EXPECT_FALSE(KELXMLDocument::fromContents(text)) << text.toStdString();
        EXPECT_EQ(log.lines(), QStringList{"XML contents could not be parsed"});
    }
}

TEST(KELXMLDocumentTest, NodesOutliveTheirDocument)
{
    std::optional<KELXMLNode> child;
    {
        auto doc = KELXMLDocument::fromContents(QStringLiteral("<list><item name=\"kept\">text</item></list>"));
        ASSERT_TRUE(doc);
        // The node is copied out, and the document is destroyed at the end of this block.
        child = doc->rootNode()->childNodes().first();
    }
    EXPECT_EQ(child->nodeName(), QStringLiteral("item"));
    EXPECT_EQ(child->valueForAttribute(QStringLiteral("name")), QStringLiteral("kept"));
    // The node's own children can still be reached and read after the document is gone.
    EXPECT_EQ(child->childNodes().first().contents(), QStringLiteral("text"));
}

TEST(KELXMLDocumentTest, FilesAreReadInTheirDeclaredEncoding)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("latin1 file.xml"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The single byte after "caf" is é in ISO-8859-1 and is not valid UTF-8 on its own, so the
    // expected text only comes out if the declared encoding is honoured.
    file.write(QByteArray("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w>caf") + char(0xe9) + "</w>");
    file.close();
    const auto doc = KELXMLDocument::fromPath(path);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->rootNode()->contents(), QStringLiteral("caf\u00e9"));
    // Text handed over in memory is taken as what it is, whatever it declares.
    const auto fromText = KELXMLDocument::fromContents(
        QStringLiteral("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w>\u00e9\u4e2d</w>"));
    ASSERT_TRUE(fromText);
    // The CJK character cannot be encoded in ISO-8859-1, so this result shows the declaration is
    // not used to decode the text again.
    EXPECT_EQ(fromText->rootNode()->contents(), QStringLiteral("\u00e9\u4e2d"));
}

// What is wrong is said in the file's terms, with its line; never the parser's own
// function names or options.
TEST(KELXMLDocumentTest, ProblemsAreSaidInPlainWords)
{
    // Three hundred opening tags with no closing ones must report the depth problem and not the
    // missing end tags.
    QString deep;
    for (int i = 0; i < 300; ++i)
        deep += QStringLiteral("<a>");
    const struct {
        QString text;
        const char* problem;
    } cases[] = {
        { QStringLiteral("<r>\n<p>Tom & Jerry</p>\n</r>"), "line 2: an \"&\" begins no character reference (write \"&amp;\" for the character itself)" },
        { QStringLiteral("<r>\n\n<p>a &amp b</p></r>"), "line 3: a character reference does not end with \";\" (write \"&amp;\" for an \"&\" on its own)" },
        { deep, "line 1: its elements are nested too deeply" },
    };
    for (const auto& c : cases) {
        QString problem;
        // The problem text is filled in only through the optional second argument.
        EXPECT_FALSE(KELXMLDocument::fromContents(c.text, &problem));
        EXPECT_EQ(problem, QString::fromUtf8(c.problem)) << c.text.left(40).toStdString();
    }
    // Any other fault keeps its line and the parser's words without its function name.
    QString problem;
    EXPECT_FALSE(KELXMLDocument::fromContents(QStringLiteral("<r>\n<a></b>\n</r>"), &problem));
    EXPECT_TRUE(problem.startsWith(QStringLiteral("line 2: "))) << problem.toStdString();
    EXPECT_FALSE(problem.contains(QStringLiteral("xmlParse"))) << problem.toStdString();
}

TEST(KELXMLDocumentTest, ExternalEntitiesAndEntityBombsAreNotExpanded)
{
    QTemporaryDir dir;
    const QString secret = dir.filePath(QStringLiteral("secret.txt"));
    QFile file(secret);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("TOP SECRET");
    file.close();
    // The test passes whether parsing fails or a tree comes back; if a tree comes back, the file's
    // text must not be in it.
    const QString xxe = QStringLiteral("<!DOCTYPE r [<!ENTITY s SYSTEM \"file://%1\">]><r>&s;</r>").arg(secret);
    if (const auto doc = KELXMLDocument::fromContents(xxe)) {
        EXPECT_FALSE(doc->rootNode()->contents().value_or(QString()).contains(QStringLiteral("SECRET")));
    }

    QString bomb = QStringLiteral("<!DOCTYPE r [<!ENTITY a0 \"xxxxxxxxxx\">");
    // Each level repeats the level below ten times, so a9 would expand to 10 × 10^9 = 10^10
    // characters.
    for (int i = 1; i < 10; ++i)
        bomb += QStringLiteral("<!ENTITY a%1 \"&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;&a%2;\">").arg(i).arg(i - 1);
    bomb += QStringLiteral("]><r>&a9;</r>");
    kit::LogCapture log;
    if (const auto doc = KELXMLDocument::fromContents(bomb)) {
        // A tree may come back, but reading it must stay bounded.
        const std::optional<QString> text = doc->rootNode()->contents();
        // The bound of one million characters is far below the full expansion of 10^10 characters.
        EXPECT_LT(text.value_or(QString()).size(), 1000000);
    }
}

} // namespace
