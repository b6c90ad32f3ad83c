// Where PHP ends: a "?>" ends PHP at the top level and in a line comment, not inside a
// quoted string, a here-document or a block comment. The colouring's PHP stretches are
// checked against PHP's own tokenizer, once coloured whole and after edits coloured by
// one pass over the old colours (with the look-back of a resuming pass shrunk, so that
// passes resume deep inside PHP).

#include "ColoringTestSupport.h"

#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "support/PreferenceController2.h"
#include "syntax/SyntaxInfo.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

using namespace syntaxtest;
using kit::Range;

namespace {

// Statements holding "?>" (and "*/", "-->") in every place PHP reads them.
const char* const statements[] = {
    "$b = '?>'; $c = 2;",
    "$d = \"a?>b\"; $e = 3;",
    "/* ?> */ $f = 1;",
    "/* a\n?> b */ $f = 1;",
    "$s = 'it\\'s ?>';",
    "$t = \"q\\\"?>\";",
    "$h = <<<EOT\n?> in a here-document\nEOT;",
    "$h = <<<\"EOT\"\n  ?>\n  EOT;",
    "$n = <<<'EOT'\n?>\nEOTX\nEOT;",
    "$x = `echo ?>`;",
    "$z = '*/'; $y = \"-->\";",
    "$q = 1 / 2; $r = 3 /* ?> */ / 4;",
    "#[Attr] function f() { return '?>'; }",
    "echo \"{$a['?>']}\";",
    "// a line comment ?> ends PHP",
    "# a hash comment ?> ends PHP too",
    "echo 1; ?> text <?php echo 2;",
    "$u = 5;",
};

class PHPEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        PreferenceController2::resetColorCacheForTesting();
        php = shippedType(QStringLiteral("PHP"));
        ASSERT_TRUE(php);
        ASSERT_TRUE(dir.isValid());
    }
    void TearDown() override { SyntaxType::setResumeLookBackForTesting(0); }

    enum class Reading { Code, Text, Either };
    // For each character of each page, whether PHP's tokenizer reads it as code or as
    // the page's text; empty when php or its tokenizer cannot be run. Pages are ASCII.
    QList<QList<Reading>> codeByPHP(const QStringList& pages)
    {
        QStringList paths;
        for (int k = 0; k < pages.size(); ++k) {
            const QString path = dir.filePath(QStringLiteral("page%1.php").arg(k));
            QFile f(path);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                return {};
            f.write(pages[k].toUtf8());
            paths.append(path);
        }
        QProcess p;
        // Text is its inline HTML; the line break a closing tag takes is either.
        QStringList args { QStringLiteral("-r"),
            QStringLiteral("if (!function_exists('token_get_all')) exit(3);"
                           " foreach (array_slice($argv, 1) as $file) { $at = 0; $out = [];"
                           " foreach (token_get_all(file_get_contents($file)) as $t) {"
                           " $s = is_array($t) ? $t[1] : $t;"
                           " if (is_array($t) && $t[0] == T_INLINE_HTML) $out[] = 'h ' . $at . ' ' . strlen($s);"
                           " if (is_array($t) && $t[0] == T_CLOSE_TAG) $out[] = 'e ' . ($at + 2) . ' ' . (strlen($s) - 2);"
                           " $at += strlen($s); } echo implode(',', $out), \"\\n\"; }"),
            QStringLiteral("--") };
        args += paths;
        p.start(phpPath, args);
        if (!p.waitForFinished(60000) || p.exitCode() != 0)
            return {};
        const QList<QByteArray> lines = p.readAllStandardOutput().split('\n');
        QList<QList<Reading>> out;
        for (int k = 0; k < pages.size(); ++k) {
            QList<Reading> code(pages[k].size(), Reading::Code);
            for (const QByteArray& part : lines.value(k).split(',')) {
                const QList<QByteArray> n = part.split(' ');
                if (n.size() == 3)
                    for (qsizetype c = n[1].toLongLong(); c < n[1].toLongLong() + n[2].toLongLong(); ++c)
                        code[c] = n[0] == "h" ? Reading::Text : Reading::Either;
            }
            out.append(code);
        }
        return out;
    }
    // The first character where the colouring's PHP differs from PHP's; "" when none.
    static QString firstMisread(const kit::TextStorage* storage, const QList<Reading>& code)
    {
        for (qsizetype c = 0; c < storage->length(); ++c) {
            const bool coloured = stateAt(storage, QStringLiteral("HTML"), c).contains(QLatin1String("php"));
            if (code[c] != Reading::Either && coloured != (code[c] == Reading::Code))
                return QStringLiteral("at %1 (\"%2\") PHP reads %3, the colouring %4")
                    .arg(c)
                    .arg(storage->string().mid(std::max<qsizetype>(0, c - 12), 24))
                    .arg(code[c] == Reading::Code ? QStringLiteral("code") : QStringLiteral("text"),
                        coloured ? QStringLiteral("code") : QStringLiteral("text"));
        }
        return QString();
    }
    QString page(QRandomGenerator& random)
    {
        QString body;
        const int count = 1 + random.bounded(5);
        for (int k = 0; k < count; ++k)
            body += QString::fromUtf8(statements[random.bounded(int(std::size(statements)))]) + u'\n';
        return QStringLiteral("<p class=\"before\">a</p>\n<?php\n") + body
            + QStringLiteral("?>\n<p id=\"after\">b <?= $v ?></p>\n<?php echo '?>'; ?>\n<div>c</div>\n");
    }

    SyntaxType* php = nullptr;
    QTemporaryDir dir;
    QString phpPath = QStandardPaths::findExecutable(QStringLiteral("php"));
};

} // namespace

// Coloured whole, each statement alone and random runs of them: PHP ends where PHP says.
TEST_F(PHPEndTest, PHPEndsWherePHPsTokenizerSays)
{
    if (phpPath.isEmpty())
        GTEST_SKIP() << "php is not installed: nothing tells where PHP ends";
    QStringList pages;
    for (const char* s : statements)
        pages.append(QStringLiteral("<p>a</p>\n<?php\n") + QString::fromUtf8(s)
            + QStringLiteral("\n$after = 1;\n?>\n<p id=\"after\">b</p>\n"));
    QRandomGenerator random(7);
    for (int k = 0; k < 60; ++k)
        pages.append(page(random));
    const QList<QList<Reading>> code = codeByPHP(pages);
    if (code.isEmpty())
        GTEST_SKIP() << "PHP's tokenizer cannot be run";
    ASSERT_EQ(code.size(), pages.size());
    QStringList failed;
    for (int k = 0; k < pages.size(); ++k) {
        kit::TextStorage storage(pages[k]);
        colorAll(php, &storage);
        const QString misread = firstMisread(&storage, code[k]);
        if (!misread.isEmpty())
            failed.append(QStringLiteral("page %1: %2\n%3").arg(k).arg(misread, pages[k]));
    }
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << pages.size() << " misread:\n"
                                  << failed.join(u'\n').toStdString();
}

// An edit inside or around PHP (a quote, a comment mark, a "?>", a line break, a
// here-document's start, a deletion), coloured by one pass over the old colours, leaves
// what colouring afresh leaves, and PHP where PHP says; with the look-back of a resuming
// pass as shipped and shrunk below a statement's length.
TEST_F(PHPEndTest, EditsColouredByOnePassEqualColouringAfreshAndPHP)
{
    if (phpPath.isEmpty())
        GTEST_SKIP() << "php is not installed: nothing tells where PHP ends";
    const QStringList typed { QStringLiteral("'"), QStringLiteral("\""), QStringLiteral("/*"), QStringLiteral("*/"),
        QStringLiteral("?>"), QStringLiteral("\n"), QStringLiteral("//"), QStringLiteral("#"),
        QStringLiteral("<<<EOT\n"), QStringLiteral("\nEOT;\n"), QStringLiteral("\\"), QStringLiteral("x"),
        QString() /* a deletion */ };
    QStringList failed;
    int edits = 0;
    for (const qsizetype lookBack : { qsizetype(0), qsizetype(6) }) {
        SyntaxType::setResumeLookBackForTesting(lookBack);
        QRandomGenerator random(lookBack + 11);
        QStringList before, after;
        QList<Range> changed;
        for (int round = 0; round < 150; ++round) {
            const QString text = page(random);
            // Most edits inside the first block of PHP, where its end may move.
            const qsizetype first = text.indexOf(QLatin1String("<?php")) + 5;
            const qsizetype last = text.indexOf(QLatin1String("<p id="));
            const qsizetype at = round % 4 == 3 ? random.bounded(int(text.size()))
                                                : first + random.bounded(int(last - first));
            const QString inserted = typed.at(random.bounded(int(typed.size())));
            const Range replaced(at, inserted.isEmpty() ? std::min<qsizetype>(1 + random.bounded(3), text.size() - at) : 0);
            QString model = text;
            model.replace(replaced.location, replaced.length, inserted);
            // PHP opens only with a blank after "<?php": a page where none follows is
            // another matter than where PHP ends.
            if (model.contains(QRegularExpression(QStringLiteral("<\\?php\\S")))) {
                --round;
                continue;
            }
            before.append(text);
            after.append(model);
            changed.append(Range(replaced.location, replaced.length));
        }
        const QList<QList<Reading>> code = codeByPHP(after);
        if (code.isEmpty())
            GTEST_SKIP() << "PHP's tokenizer cannot be run";
        ASSERT_EQ(code.size(), after.size());
        for (int k = 0; k < after.size(); ++k) {
            kit::TextStorage storage(before[k]);
            colorAll(php, &storage);
            const QString inserted = after[k].mid(changed[k].location, after[k].size() - before[k].size() + changed[k].length);
            storage.replaceCharacters(changed[k], inserted);
            SyntaxInfo info(Range(changed[k].location, inserted.size()));
            php->colorHTMLView(&storage, info, false, nullptr);
            ++edits;
            kit::TextStorage fresh(after[k]);
            colorAll(php, &fresh);
            const std::string difference = firstDifference(snapshot(&storage), snapshot(&fresh));
            const QString misread = firstMisread(&storage, code[k]);
            if (!difference.empty() || !misread.isEmpty())
                failed.append(QStringLiteral("look-back %1, \"%2\" for %3 at %4: %5 %6\n%7")
                        .arg(lookBack)
                        .arg(inserted, before[k].mid(changed[k].location, changed[k].length))
                        .arg(changed[k].location)
                        .arg(QString::fromStdString(difference), misread, after[k]));
        }
    }
    EXPECT_EQ(edits, 300);
    EXPECT_TRUE(failed.isEmpty()) << failed.size() << " of " << edits << " failed:\n"
                                  << failed.join(u'\n').toStdString();
}
