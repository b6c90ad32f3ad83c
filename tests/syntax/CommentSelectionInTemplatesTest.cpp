// Comment Selection (the toggle) on PHP templates: on any selection one press gives a
// page PHP itself accepts ("php -l"), whose tags are whole (a tag holding PHP or a
// quoted ">" is taken whole), and a second press gives the text back.

#include "ColoringTestSupport.h"

#include "editor/KELTextView.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "support/PreferenceController2.h"
#include "syntax/KELDocumentStructure.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using kit::Range;

namespace {

struct Editor
{
    explicit Editor(const QString& text, SyntaxType* type)
        : storage(text)
        , structure(&storage, [type] { return type->rootType(); })
        , type(type)
    {
        view.setTextStorage(&storage);
        structure.setTextView(&view);
        recolour();
    }
    void recolour()
    {
        structure.removeAllItems();
        syntaxtest::colorAll(type, &storage, &structure);
    }
    // Ctrl+/: comments the selection, or takes its comment off when it is commented.
    void press()
    {
        if (structure.isSelectionCommented())
            structure.removeCommentsForSelection();
        else
            structure.addCommentsForSelection();
        recolour();
    }
    kit::TextStorage storage;
    KELTextView view;
    KELDocumentStructure structure;
    SyntaxType* type;
};

class CommentSelectionInTemplatesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        PreferenceController2::resetColorCacheForTesting();
        php = syntaxtest::shippedType(QStringLiteral("PHP"));
        ASSERT_TRUE(php);
        ASSERT_TRUE(dir.isValid());
    }
    // "" when PHP accepts the page; else what it says.
    QString lint(const QString& page)
    {
        const QString path = dir.filePath(QStringLiteral("page.php"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return QStringLiteral("cannot write");
        f.write(page.toUtf8());
        f.close();
        QProcess p;
        p.start(phpPath, { QStringLiteral("-n"), QStringLiteral("-l"), path });
        if (!p.waitForFinished(30000))
            return QStringLiteral("php did not finish");
        return p.exitCode() == 0 ? QString() : QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    }
    // The stretches PHP reads as text of the page (its inline HTML tokens).
    QList<Range> inlineHTML(const QString& page)
    {
        const QString path = dir.filePath(QStringLiteral("tokens.php"));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        f.write(page.toUtf8());
        f.close();
        QProcess p;
        p.start(phpPath, { QStringLiteral("-n"), QStringLiteral("-r"),
                             QStringLiteral("$at = 0; foreach (token_get_all(file_get_contents($argv[1])) as $t) {"
                                            " $s = is_array($t) ? $t[1] : $t; if (is_array($t) && $t[0] == T_INLINE_HTML)"
                                            " echo $at, ' ', strlen($s), \"\\n\"; $at += strlen($s); }"),
                             path });
        if (!p.waitForFinished(30000))
            return {};
        const QByteArray bytes = page.toUtf8();
        QList<Range> out;
        for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.split(' ');
            if (parts.size() != 2)
                continue;
            // Byte offsets to characters.
            const qsizetype from = QString::fromUtf8(bytes.left(parts[0].toLongLong())).size();
            const qsizetype to = QString::fromUtf8(bytes.left(parts[0].toLongLong() + parts[1].toLongLong())).size();
            out.append(Range(from, to - from));
        }
        return out;
    }
    SyntaxType* php = nullptr;
    QTemporaryDir dir;
    QString phpPath = QStandardPaths::findExecutable(QStringLiteral("php"));
};

} // namespace

// The selections users made, and the page one press gives.
TEST_F(CommentSelectionInTemplatesTest, ATagHoldingPHPOrAQuotedGreaterThanIsTakenWhole)
{
    const struct {
        const char* page;
        const char* selected; // its first occurrence
        const char* commented; // the page after one press
    } cases[] = {
        { "<p><a title=\"a>b\" href=\"x.html\">link</a></p>\n", "href",
            "<p><!--<a title=\"a>b\" href=\"x.html\">-->link</a></p>\n" },
        { "<p><a title='a<b' href=\"x.html\">link</a></p>\n", "href",
            "<p><!--<a title='a<b' href=\"x.html\">-->link</a></p>\n" },
        { "<a href=\"<?php echo $url; ?>\" class=\"ext\">Dynamic link</a>\n", "class=\"ext\">Dynamic",
            "<!--<a href=\"<?php echo $url; ?>\" class=\"ext\">Dynamic--> link</a>\n" },
        { "<a href=\"<?php echo esc_url( home_url( '/' ) ); ?>\">Home</a>\n", "href",
            "<!--<a href=\"<?php echo esc_url( home_url( '/' ) ); ?>\">-->Home</a>\n" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        const QString page = QString::fromUtf8(c.page);
        Editor editor(page, php);
        const QString selected = QString::fromUtf8(c.selected);
        editor.view.setSelectedRange(Range(page.indexOf(selected), selected.size()));
        editor.press();
        EXPECT_EQ(editor.storage.string(), QString::fromUtf8(c.commented));
        editor.press();
        EXPECT_EQ(editor.storage.string(), page);
    }
}

// Any selection of a template: one press gives a page PHP accepts, a second the text back.
TEST_F(CommentSelectionInTemplatesTest, AnySelectionGivesAPagePHPAcceptsAndTwoPressesGiveItBack)
{
    if (phpPath.isEmpty())
        GTEST_SKIP() << "php is not installed: the pages cannot be checked";
    const QString generated = QStringLiteral(
        "<!DOCTYPE html>\n<html>\n<head>\n<style>\n.a { color: <?php echo $c; ?>; margin: 0; }\n"
        ".b { margin-<?php echo is_rtl() ? 'right' : 'left'; ?>: 5px; content: \"*/\"; }\n</style>\n"
        "<script>\nvar u = \"<?php echo $u; ?>\"; var t = `a<?= $t ?>b`; var s = \"-->\";\n</script>\n</head>\n"
        "<body <?php body_class(); ?>>\n<a title=\"a>b\" href=\"<?php echo esc_url( home_url( '/' ) ); ?>\" "
        "class=\"ext\">Dynamic link</a>\n<p title='x<y'>Text <?= $name ?> more</p>\n"
        "<?php\n$b = 'x'; $c = 2; /* c */\n$d = \"*/\"; // line\nif ($c) { echo $b; }\n?>\n"
        "<!-- note <?php echo 1; ?> -->\n<div <?php echo $attrs; ?> id=\"search\"><!--#echo var=\"X\" --></div>\n"
        "</body>\n</html>\n");
    QStringList pages { generated };
    for (const char* name : { "theme-header.php", "outline.php", "code.php" })
        pages.append(syntaxtest::fixture(QString::fromUtf8(name)));
    QRandomGenerator random(122);
    QStringList failed;
    int tried = 0;
    int pagesRead = 0;
    for (const QString& page : std::as_const(pages)) {
        ASSERT_FALSE(page.isEmpty());
        // Only a page PHP accepts tells what a press did (one fixture is an outline
        // sample, not a working page).
        if (!lint(page).isEmpty())
            continue;
        ++pagesRead;
        // Where the page is text for PHP, as PHP's own tokenizer says: a selection that
        // ends inside PHP code comments part of a statement, which no comment mark can
        // leave valid. Whole lines can, where each line of PHP is a whole statement
        // (the generated page).
        const QList<Range> html = inlineHTML(page);
        ASSERT_FALSE(html.isEmpty());
        auto outsideCode = [&]() {
            const Range r = html.at(random.bounded(int(html.size())));
            return r.location + qsizetype(random.bounded(int(r.length) + 1));
        };
        QList<qsizetype> lineStarts { 0 };
        for (qsizetype k = 0; k < page.size(); ++k)
            if (page.at(k) == u'\n')
                lineStarts.append(k + 1);
        for (int round = 0; round < 80; ++round) {
            qsizetype a, b;
            if (round % 2 == 0 && page == generated) {
                const int first = random.bounded(int(lineStarts.size()) - 1);
                const int last = std::min<int>(int(lineStarts.size()) - 1, first + 1 + random.bounded(4));
                a = lineStarts[first];
                b = lineStarts[last];
            } else {
                a = outsideCode();
                b = outsideCode();
                if (a > b)
                    std::swap(a, b);
            }
            Editor editor(page, php);
            editor.view.setSelectedRange(Range(a, b - a));
            editor.press();
            const QString once = editor.storage.string();
            if (once == page)
                continue; // nothing to comment there (a region without comments)
            ++tried;
            const QString said = lint(once);
            editor.press();
            const QString twice = editor.storage.string();
            if (!said.isEmpty() || twice != page)
                failed.append(QStringLiteral("selection %1+%2 \"%3\":%4%5\n%6")
                        .arg(a)
                        .arg(b - a)
                        .arg(page.mid(a, b - a), said.isEmpty() ? QString() : QStringLiteral(" php says ") + said,
                            twice != page ? QStringLiteral(" the second press does not give the text back") : QString(),
                            once));
        }
    }
    EXPECT_GE(pagesRead, 3);
    EXPECT_GT(tried, 50);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << tried << " failed:\n" << failed.join(u'\n').toStdString();
}
