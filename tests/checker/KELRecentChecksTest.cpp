// A page's style elements and scripts checked again unchanged are not read again: what
// their checks found is kept. A check of a page is the same whether those are kept from
// the pages checked before (where they stood elsewhere, after other warnings, as
// another kind of script) or found anew: on random pages made of the same few pieces.

#include "CheckerTestSupport.h"
#include "SeededRandom.h"

#include "checker/KELSyntaxCheckResult.h"
#include "checker/KELSyntaxCheckTypeCSSCheck.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "checker/KELSyntaxCheckTypeJavaScript.h"

#include <gtest/gtest.h>

namespace {

template<typename T> const T& pick(SeededRandom& random, const QList<T>& list) { return list.at(random(list.size())); }

// Style sheets with vendor prefixes (warned of once per check), faults and none; the
// same sheet stands in pages after other sheets, so what was warned of before differs.
const QStringList sheets = {
    QStringLiteral("\n.a { -webkit-box-flex: 1; color: red }\n.b { widht: 3px }\n"),
    QStringLiteral("\n.c { -moz-appearance: none; display: flexx }\n"),
    QStringLiteral("\n.d { margin: 0 auto; color: #abc }\n"),
    QStringLiteral("\n@media screen { .e { -webkit-transition: none; float: middle } }\n.f { top: 1qq }\n"),
    QStringLiteral("\n.g { color: red\n"),
};

// Scripts, right and wrong, as classic scripts and as modules (whose checks differ).
const QStringList scripts = {
    QStringLiteral("\nvar a = 1;\nfunction f() { return a; }\n"),
    QStringLiteral("\nvar b = 1;\n\nif (b { }\n"),
    QStringLiteral("\nimport { x } from './x.js';\nexport const y = x;\n"),
    QStringLiteral("\nlet c = 2;\nlet c = 3;\n"),
    QStringLiteral("\nwith (Math) { max(1, 2); }\n"),
};

const QStringList scriptTypes = { QString(), QStringLiteral(" type=\"module\""), QStringLiteral(" type=\"text/javascript\""),
    QStringLiteral(" type=\"application/json\"") };

QString randomPage(SeededRandom& random)
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>t</title>\n");
    for (qsizetype n = 2 + random(5); n > 0; --n) {
        // Text of a random length before each piece, so that pieces stand at other places.
        page += QString(random(40), QLatin1Char(' ')) + QStringLiteral("\n");
        switch (random(3)) {
        case 0:
            page += QStringLiteral("<style>") + pick(random, sheets) + QStringLiteral("</style>\n");
            break;
        case 1:
            page += QStringLiteral("<script") + pick(random, scriptTypes) + QStringLiteral(">") + pick(random, scripts)
                + QStringLiteral("</script>\n");
            break;
        default:
            page += QStringLiteral("<meta name=\"x\" content=\"y\" style=\"-moz-appearance: none; -webkit-box-flex: 2\">\n");
            break;
        }
    }
    return page + QStringLiteral("</head>\n<body><p>text</p></body>\n</html>\n");
}

std::string said(KELSyntaxCheckResult& result, const QString& page)
{
    result.populateLocations(page);
    std::string text;
    for (auto it = result.typeResults().cbegin(); it != result.typeResults().cend(); ++it) {
        text += it.key().toStdString() + ":\n";
        for (const KELSyntaxCheckError& e : it.value().errors())
            text += QStringLiteral("  %1 %2 / %3 @%4+%5 line %6\n")
                        .arg(e.level())
                        .arg(e.title(), e.description())
                        .arg(e.textRange().location)
                        .arg(e.textRange().length)
                        .arg(e.lineNumber())
                        .toStdString();
    }
    return text;
}

} // namespace

TEST(KELRecentChecksTest, APageIsCheckedTheSameWithItsPiecesKeptOrCheckedAnew)
{
    registerCheckerDefaults();
    const quint32 seed = 31;
    SeededRandom random(seed);
    int kept = 0;
    for (int i = 0; i < 60; ++i) {
        const QString page = randomPage(random);
        KELSyntaxCheckResult fromKept;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(fromKept, page, false);
        KELSyntaxCheckTypeCSSCheck::forgetRecentChecksForTesting();
        KELSyntaxCheckTypeJavaScript::forgetRecentChecksForTesting();
        KELSyntaxCheckResult anew;
        KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(anew, page, false);
        const std::string expected = said(anew, page);
        ASSERT_EQ(said(fromKept, page), expected) << "seed " << seed << ", page " << i << ":\n" << page.toStdString();
        kept += expected.find("CSS:\n  ") != std::string::npos && expected.find("JavaScript:\n  ") != std::string::npos;
    }
    // The pages found faults of both kinds, so that kept faults were placed again.
    EXPECT_GT(kept, 10);
}
