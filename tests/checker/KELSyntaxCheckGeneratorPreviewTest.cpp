/*
 * Checks that a check built on KELSyntaxCheckGeneratorPreview reads an HTML page as its own text
 * and a PHP page as what the interpreter printed. PreviewedPage joins FakeDocument with
 * KELPreviewDocument, so the check asks the page itself for its preview and gets the page's text,
 * path and name.
 */
#include "CheckerTestSupport.h"
#include "TestRequirements.h"

#include "document/KELSyntaxCheckGeneratorPreview.h"
#include "preview/KELPreviewDocument.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// An open page whose preview the generator makes: PHP through the interpreter.
class PreviewedPage : public FakeDocument, public KELPreviewDocument {
public:
    // The path lies in a temporary directory; the text comes through previewText, not from a file
    // there.
    PreviewedPage(const QString& text, const QString& type, const QString& path)
        : FakeDocument(text, type)
        , path(path)
    {
    }
    std::unique_ptr<KELSyntaxCheckPreview> makeSyntaxCheckPreview() override
    {
        // The preview holds a pointer to this page, so the page must outlive every preview it
        // makes.
        return std::make_unique<KELSyntaxCheckGeneratorPreview>(this);
    }
    QString previewText() const override { return text; }
    kit::StringEncoding previewEncoding() const override { return kit::NoEncoding; }
    QString previewFilePath() const override { return path; }
    // The display name is the last part of the path, for example "page.php".
    QString previewDisplayName() const override { return QFileInfo(path).fileName(); }
    const void* syntaxCheckNotificationObject() const override { return previewNotificationObject(); }

    QString path;
};

} // namespace

TEST(KELSyntaxCheckGeneratorPreviewTest, HTMLPageIsItsOwnText)
{
    registerCheckerDefaults();
    QTemporaryDir dir;
    PreviewedPage page(QStringLiteral("<html><body><div></body></html>"), QStringLiteral("HTML"), dir.filePath(QStringLiteral("page.html")));
    const std::shared_ptr<KELSyntaxCheckResult> result = runCheck(page);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->generatedSourceText(), page.text);
    // The one error is the div that is never closed.
    EXPECT_EQ(result->errorsFromSourceText(false).size(), 1);
}

TEST(KELSyntaxCheckGeneratorPreviewTest, PHPPagesAreCheckedOnTheInterpretersOutput)
{
    registerCheckerDefaults();
    // An empty setting falls back to /usr/bin/php; the fallback is written back below so the check
    // finds the same interpreter that was tested.
    const QString php = kit::UserDefaults::standard().stringValue(QStringLiteral("PHP Location"));
    if (!QFileInfo(php.isEmpty() ? QStringLiteral("/usr/bin/php") : php).isExecutable())
        KELP_REQUIRE_OR_SKIP("php", "no PHP interpreter");
    if (php.isEmpty())
        kit::UserDefaults::standard().setValue(QStringLiteral("PHP Location"), QStringLiteral("/usr/bin/php"));
    QTemporaryDir dir;
    const QString text = QStringLiteral("<html>\n<body>\n<?php\necho \"<p>made by PHP</p><blink></blink>\";\necho $undefinedVariable;\n?>\n</body>\n</html>\n");
    PreviewedPage page(text, QStringLiteral("PHP"), dir.filePath(QStringLiteral("page.php")));
    const std::shared_ptr<KELSyntaxCheckResult> result = runCheck(page);
    ASSERT_TRUE(result);
    ASSERT_TRUE(result->generatedSourceText());
    EXPECT_TRUE(result->generatedSourceText()->contains(QStringLiteral("made by PHP")));
    EXPECT_FALSE(result->generatedSourceText()->contains(QStringLiteral("<?php")));

    const KELSyntaxCheckTypeResult* phpResult = result->typeResultForType(QStringLiteral("PHP"));
    ASSERT_TRUE(phpResult);
    ASSERT_EQ(phpResult->errors().size(), 1);
    EXPECT_EQ(phpResult->errors()[0].title(), QStringLiteral("PHP Error"));
    EXPECT_EQ(phpResult->errors()[0].lineNumber(), 5u); // the echo of the undefined variable
    // The range is placed in the document's own text, not in the interpreter's output.
    EXPECT_EQ(phpResult->errors()[0].textRange().location, text.indexOf(QStringLiteral("echo $undefined")));

    const KELSyntaxCheckTypeResult* html = result->typeResultForType(QStringLiteral("HTML"));
    ASSERT_TRUE(html);
    // HTML is checked on the generated page, which is why the blink tag is found.
    EXPECT_TRUE(html->usesGeneratedSourceText());
    ASSERT_EQ(html->errors().size(), 1);
    EXPECT_EQ(html->errors()[0].title(), QStringLiteral("Unrecognized Tag"));
}
