// A page's style sheets and scripts checked beside the walk over its tags give what
// checking them in place gives: the same errors in the same order, the warnings that
// depend on what the page's sheets warned of before, whichever text hands a language
// over (the length that does is shrunk so that small pages hand over anywhere), on
// random pages and on real pages with real style sheets.

#include "CheckerTestSupport.h"
#include "SeededRandom.h"

#include "checker/KELChecksAlongside.h"
#include "checker/KELSyntaxCheckResult.h"
#include "checker/KELSyntaxCheckTypeCSSCheck.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "checker/KELSyntaxCheckTypeJavaScript.h"

#include <QDebug>
#include <QDir>

#include <gtest/gtest.h>

#include <limits>

namespace {

template<typename T> const T& pick(SeededRandom& random, const QList<T>& list) { return list.at(random(list.size())); }

// Sheets with vendor prefixes (each warned of once per check), faults and none.
const QStringList sheets = {
    QStringLiteral("\n.a { -webkit-box-flex: 1; color: red }\n.b { widht: 3px }\n"),
    QStringLiteral("\n.c { -moz-appearance: none; display: flexx }\n"),
    QStringLiteral("\n.d { margin: 0 auto; color: #abc }\n"),
    QStringLiteral("\n@media screen { .e { -webkit-transition: none; float: middle } }\n.f { top: 1qq }\n"),
    QStringLiteral("\n.g { color: red\n"),
    QString(),
};

const QStringList styleAttributes = {
    QStringLiteral("-moz-appearance: none; -webkit-box-flex: 2"),
    QStringLiteral("color: bluee; margin: 1px"),
    QStringLiteral("font-family: &quot;A B&quot;; widht: 2px"),
    QStringLiteral("-webkit-transition: none"),
};

// Scripts right and wrong, as classic scripts and modules (whose checks differ).
const QStringList scripts = {
    QStringLiteral("\nvar a = 1;\nfunction f() { return a < 2; }\n"),
    QStringLiteral("\nvar b = 1;\n\nif (b { }\n"),
    QStringLiteral("\nimport { x } from './x.js';\nexport const y = x;\n"),
    QStringLiteral("\nlet c = 2;\nlet c = 3;\n"),
    QStringLiteral("\nwith (Math) { max(1, 2); }\n"),
};

const QStringList scriptTypes = { QString(), QStringLiteral(" type=\"module\""), QStringLiteral(" type=\"text/javascript\""),
    QStringLiteral(" type=\"application/json\"") };

const QStringList markup = {
    QStringLiteral("<p>text <b>bold</p>\n"),
    QStringLiteral("</span>\n"),
    QStringLiteral("<div class=\"x\"><blink>old</blink></div>\n"),
    QStringLiteral("<kelphperror>Parse error in x.php on line 3</kelphperror>\n"),
    QStringLiteral("<li>item\n"),
};

QString randomPage(SeededRandom& random)
{
    QString page = QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<title>t</title>\n");
    for (qsizetype n = 1 + random(9); n > 0; --n) {
        page += QString(random(30), QLatin1Char(' ')) + QStringLiteral("\n");
        switch (random(4)) {
        case 0:
            page += QStringLiteral("<style>") + pick(random, sheets) + QStringLiteral("</style>\n");
            break;
        case 1:
            page += QStringLiteral("<script") + pick(random, scriptTypes) + QStringLiteral(">") + pick(random, scripts)
                + QStringLiteral("</script>\n");
            break;
        case 2:
            page += QStringLiteral("<span style=\"%1\">s</span>\n").arg(pick(random, styleAttributes));
            break;
        default:
            page += pick(random, markup);
            break;
        }
    }
    // Now and then a style element or script never closed ends the walk at its body.
    switch (random(8)) {
    case 0:
        return page + QStringLiteral("<style>\n.z { color: red }\n");
    case 1:
        return page + QStringLiteral("<script>\nvar z = 1;\n");
    default:
        return page + QStringLiteral("</head>\n<body><p>text</p></body>\n</html>\n");
    }
}

// Everything the check says: per language its flag, its errors in order with all they
// hold, and what the style checks noted for the rest of the run.
std::string said(KELSyntaxCheckResult& result, const QString& page)
{
    result.populateLocations(page);
    std::string text;
    for (auto it = result.typeResults().cbegin(); it != result.typeResults().cend(); ++it) {
        text += QStringLiteral("%1 (generated %2):\n").arg(it.key()).arg(it.value().usesGeneratedSourceText()).toStdString();
        for (const KELSyntaxCheckError& e : it.value().errors())
            text += QStringLiteral("  %1 %2 / %3 @%4+%5 line %6 %7\n")
                        .arg(e.level())
                        .arg(e.title(), e.description())
                        .arg(e.textRange().location)
                        .arg(e.textRange().length)
                        .arg(e.lineNumber())
                        .arg(e.nonInvalidatingError())
                        .toStdString();
        QString noted;
        QDebug(&noted) << result.typeResultForType(it.key())->userInfo();
        text += "  noted " + noted.toStdString() + "\n";
    }
    return text;
}

// Whether what the check said holds errors of the language.
bool foundErrorsOf(const std::string& said, const std::string& language)
{
    const size_t at = said.find(language + " (generated ");
    if (at == std::string::npos)
        return false;
    const size_t line = said.find('\n', at) + 1;
    return said.compare(line, 8, "  noted ") != 0;
}

constexpr qsizetype InPlace = std::numeric_limits<qsizetype>::max();

// The check of a page with texts of at least `shortest` characters handed over, nothing
// kept from the checks before.
std::string checked(const QString& page, qsizetype shortest, bool generated)
{
    KELChecksAlongside::setShortestCheckedAlongsideForTesting(shortest);
    KELSyntaxCheckTypeCSSCheck::forgetRecentChecksForTesting();
    KELSyntaxCheckTypeJavaScript::forgetRecentChecksForTesting();
    KELSyntaxCheckResult result;
    KELSyntaxCheckTypeHTML::sharedInstance().checkForErrors(result, page, generated);
    KELChecksAlongside::setShortestCheckedAlongsideForTesting(-1);
    return said(result, page);
}

QString fixture(const QString& path)
{
    QFile file(QStringLiteral(KELP_TEST_FIXTURES "/") + path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(KELChecksAlongsideTest, RandomPagesSayTheSameCheckedAlongsideOrInPlace)
{
    registerCheckerDefaults();
    const quint32 seed = 47;
    SeededRandom random(seed);
    int withFaults = 0;
    for (int i = 0; i < 80; ++i) {
        const QString page = randomPage(random);
        const bool generated = random(4) == 0;
        const std::string inPlace = checked(page, InPlace, generated);
        // Everything handed over, and handed over from some text on.
        for (const qsizetype shortest : { qsizetype(0), qsizetype(1 + random(70)) }) {
            const qsizetype before = KELChecksAlongside::textsCheckedAlongside();
            const std::string alongside = checked(page, shortest, generated);
            ASSERT_EQ(alongside, inPlace) << "seed " << seed << ", page " << i << ", texts of " << shortest
                                          << " characters and more alongside:\n"
                                          << page.toStdString();
            if (shortest == 0 && (page.contains(QLatin1String("<style")) || page.contains(QLatin1String("style=\"")))) {
                EXPECT_GT(KELChecksAlongside::textsCheckedAlongside(), before) << "page " << i;
            }
        }
        withFaults += foundErrorsOf(inPlace, "CSS") && foundErrorsOf(inPlace, "JavaScript");
    }
    // Pages found faults of both kinds, so faults found alongside were placed.
    EXPECT_GT(withFaults, 10);
}

TEST(KELChecksAlongsideTest, RealPagesWithRealStyleSheetsSayTheSameCheckedAlongsideOrInPlace)
{
    registerCheckerDefaults();
    const QStringList pages = { QStringLiteral("syntax/python-os.html"), QStringLiteral("syntax/rust-book-print.html"),
        QStringLiteral("checker/node-synopsis-planted.html"), QStringLiteral("syntax/docs-page-slices.html") };
    const QStringList sheetFiles = { QStringLiteral("css/bootstrap-planted.css"), QStringLiteral("css/planted-faults.css"),
        QStringLiteral("css/modern-site.css"), QStringLiteral("css/known-errors.css") };
    for (int p = 0; p < pages.size(); ++p) {
        QString page = fixture(pages.at(p));
        ASSERT_FALSE(page.isEmpty()) << pages.at(p).toStdString();
        // Two real sheets in the head, one more and a faulty script at the end of the body.
        const QString first = fixture(sheetFiles.at(p % sheetFiles.size()));
        const QString second = fixture(sheetFiles.at((p + 1) % sheetFiles.size()));
        const QString third = fixture(sheetFiles.at((p + 2) % sheetFiles.size()));
        ASSERT_FALSE(first.isEmpty() || second.isEmpty() || third.isEmpty());
        const qsizetype head = page.indexOf(QLatin1String("<head>"), 0, Qt::CaseInsensitive);
        page.insert(head < 0 ? 0 : head + 6, QStringLiteral("\n<style>\n%1</style>\n<style>\n%2</style>\n").arg(first, second));
        const qsizetype end = page.lastIndexOf(QLatin1String("</body>"), -1, Qt::CaseInsensitive);
        page.insert(end < 0 ? page.size() : end,
            QStringLiteral("<style>\n%1</style>\n<script>\nvar broken = ;\n</script>\n<p style=\"-webkit-box-flex: 1; colr: red\">x</p>\n")
                .arg(third));
        const std::string inPlace = checked(page, InPlace, false);
        for (const qsizetype shortest : { qsizetype(0), qsizetype(600), qsizetype(3000), qsizetype(9000) }) {
            ASSERT_EQ(checked(page, shortest, false), inPlace)
                << pages.at(p).toStdString() << ", texts of " << shortest << " characters and more alongside";
        }
        EXPECT_TRUE(foundErrorsOf(inPlace, "CSS") && foundErrorsOf(inPlace, "JavaScript")) << pages.at(p).toStdString();
    }
}
