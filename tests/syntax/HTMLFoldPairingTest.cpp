// How the folds of a page pair its tags, on pages with the faults real pages have:
// a closing tag closes the nearest open element of its name with every element
// opened after it, and a closing tag with no open element of its name closes nothing.

#include "ColoringTestSupport.h"

#include "kit/text/TextStorage.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/KELDocumentStructureHTMLElementItem.h"
#include "syntax/KELDocumentStructureSegment.h"

#include <gtest/gtest.h>

using kit::Range;

namespace {

// Each offered fold as "element: the tag its contents end at", in text order.
QStringList folds(const QString& text)
{
    kit::TextStorage storage(text);
    SyntaxType* html = syntaxtest::shippedType(QStringLiteral("HTML"));
    KELDocumentStructure structure(&storage, [html] { return html; });
    syntaxtest::colorAll(html, &storage, &structure);
    QStringList out;
    for (const auto& segment : structure.structureSegmentsInText(text, Range(0, text.size()), false)) {
        const auto* element
            = documentStructureItemCast<const KELDocumentStructureHTMLElementItem>(segment->openItem().get());
        const Range contents = segment->knownContentsRange();
        if (!element)
            continue;
        const QString end = contents.location == kit::NotFound ? QStringLiteral("(open)")
                                                                : text.mid(contents.end(), text.indexOf(QLatin1Char('>'), contents.end()) + 1 - contents.end());
        out.append(element->elementName().toLower() + QStringLiteral(": ") + end);
    }
    return out;
}

QString filler(const char* word) { return QString::fromUtf8(word).repeated(90); }

} // namespace

TEST(HTMLFoldPairingTest, StrayAndMisnestedClosingTags)
{
    const QString text = QStringLiteral("<html>\n<body>\n<p><b>") + filler("bad nesting ") + QStringLiteral("</p></b>\n<div>") + filler("x")
        + QStringLiteral("</span>") + filler("y") + QStringLiteral("</div>\n<ul><li>") + filler("z") + QStringLiteral("</ul>\n")
        + filler("w") + QStringLiteral("</body>\n</html>\n");
    EXPECT_EQ(folds(text), QStringList({
                               "html: </html>",
                               "body: </body>", // the stray "</b>" and "</span>" close nothing
                               "b: </p>", // "</p>" closes the "<b>" opened after it (p itself, whose end tag may be
                                          // left out, is no suggested fold)
                               "div: </div>",
                               "ul: </ul>",
                           }));
}

TEST(HTMLFoldPairingTest, ARealPageWithItsFaults)
{
    const QString text = syntaxtest::fixture(QStringLiteral("oniguruma-home.html"));
    ASSERT_FALSE(text.isEmpty());
    const QStringList found = folds(text);
    // The stray "</p>" inside the second definition list leaves the page's body and
    // that list open until their own closing tags.
    EXPECT_TRUE(found.contains(QStringLiteral("html: </html>"))) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(found.contains(QStringLiteral("body: </body>"))) << found.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(found.count(QStringLiteral("dl: </dl>")), 3) << found.join(QLatin1Char('\n')).toStdString();
    // "</font>" closes the "<dt>" opened inside the font element.
    const qsizetype font = text.indexOf(QStringLiteral("<font color=\"orange\">\n<dt>"));
    ASSERT_GE(font, 0);
    kit::TextStorage storage(text);
    SyntaxType* html = syntaxtest::shippedType(QStringLiteral("HTML"));
    KELDocumentStructure structure(&storage, [html] { return html; });
    syntaxtest::colorAll(html, &storage, &structure);
    for (const auto& segment : structure.structureSegmentsInText(text, Range(font, 1), true)) {
        const auto* element
            = documentStructureItemCast<const KELDocumentStructureHTMLElementItem>(segment->openItem().get());
        if (element && element->elementName() == QLatin1String("dt") && segment->contentsLocation() < font + 40) {
            EXPECT_EQ(text.mid(segment->contentsRange().end(), 7), QStringLiteral("</font>"));
        }
    }
}
