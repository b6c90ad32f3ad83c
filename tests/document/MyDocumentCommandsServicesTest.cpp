#include "document/MyDocumentCommands.h"

#include "app/RegisteredDefaults.h"
#include "document/MyDocument.h"
#include "editor/KELCodeFoldDataSource.h"
#include "editor/KELHTMLView.h"
#include "editor/KELTokenParser.h"
#include "kit/UserDefaults.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "kit/UndoManager.h"
#include "syntax/DocumentColoringManager.h"

#include "KelpPaths.h"
#include "SeededRandom.h"

#include <QApplication>
#include <QFile>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

using kit::Range;

namespace {

class HTMLDocument : public MyDocument
{
public:
    explicit HTMLDocument(const QString& type = QStringLiteral("HTML")) : m_type(type) { }
    QString syntaxTypeName() const override { return m_type; }

private:
    QString m_type;
};

// The hooks as the program installs them, over a document with its own editor.
class MyDocumentCommandsServicesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        MyDocumentCommands::services() = MyDocumentCommands::defaultServices();
        document = std::make_unique<HTMLDocument>();
        view = document->textView();
        ASSERT_NE(view, nullptr);
        ASSERT_NE(document->commands(), nullptr);
    }
    void TearDown() override
    {
        document.reset();
        MyDocumentCommands::services() = {};
    }
    void setText(const QString& s, Range selection)
    {
        view->setString(s);
        document->coloringManager()->colorAllTags();
        view->setSelectedRange(selection);
    }
    QString text() const { return view->textStorage()->string(); }
    // The document of another language, in place of the HTML one.
    void useType(const QString& type)
    {
        document = std::make_unique<HTMLDocument>(type);
        view = document->textView();
        ASSERT_NE(view, nullptr);
    }
    // What each fold the gutter offers over the range would hide.
    QStringList offeredFolds(Range range) const
    {
        QStringList folds;
        for (const KELCodeFoldOpportunityRef& fold : document->foldOpportunitiesInRange(range))
            folds << text().mid(fold->contentsRange().location, fold->contentsRange().length);
        return folds;
    }
    // The folded ranges of the text.
    QList<Range> folded() const
    {
        QList<Range> ranges;
        kit::TextStorage* storage = view->textStorage();
        for (const kit::AttributeRun& run : storage->runs(KELTokenIdAttributeName, Range(0, storage->length())))
            if (run.value.isValid() && storage->attribute(KELTokenTypeAttributeName, run.start).toInt() == 2)
                ranges << Range(run.start, run.length);
        return ranges;
    }

    std::unique_ptr<HTMLDocument> document;
    KELHTMLView* view = nullptr;
};

TEST_F(MyDocumentCommandsServicesTest, CommentCommandsWorkThroughTheDocumentOutline)
{
    const QString page = QStringLiteral("<html><body><p>hello</p></body></html>");
    const qsizetype at = page.indexOf(QStringLiteral("hello"));
    setText(page, Range(at, 5));
    MyDocumentCommands::Services& s = MyDocumentCommands::services();
    MyDocumentCommands& commands = *document->commands();

    bool commented = true;
    ASSERT_TRUE(s.canAddOrRemoveCommentsForSelection(commands, &commented));
    EXPECT_FALSE(commented);
    EXPECT_FALSE(s.isSelectionCommented(commands));

    commands.toggleComments();
    EXPECT_TRUE(text().contains(QStringLiteral("<!--"))) << text().toStdString();
    EXPECT_TRUE(text().contains(QStringLiteral("hello")));
    EXPECT_TRUE(s.isSelectionCommented(commands));

    commands.toggleComments();
    EXPECT_EQ(text(), page);
}

TEST_F(MyDocumentCommandsServicesTest, ColouringHooksReachTheDocumentsColoringManager)
{
    MyDocumentCommands::Services& s = MyDocumentCommands::services();
    ASSERT_TRUE(s.colorAllTags && s.colorViewableTags);
    ASSERT_TRUE(s.suggestCompletion);
    view->setString(QStringLiteral("<p class=\"x\">text</p>"));
    s.colorAllTags(document.get(), view);
    s.colorViewableTags(document.get(), view);
    // A document without an editor is left alone.
    HTMLDocument bare;
    s.colorAllTags(&bare, nullptr);
    s.colorViewableTags(nullptr, nullptr);
}

TEST_F(MyDocumentCommandsServicesTest, LivePreviewTakesTheEditorAndGivesItBack)
{
    view->setString(QStringLiteral("<p>hello</p>"));
    QWidget* area = document->primaryEditView();
    kit::ScrollView* scroll = document->scrollView();
    ASSERT_EQ(scroll->parentWidget(), area);

    MyDocumentCommands::services().toggleLivePreview(document.get());
    // The first preview of a run waits for the engine's preparations, a step per turn.
    EXPECT_TRUE(QTest::qWaitFor([&] { return document->isLivePreviewing(); }, 30000));
    EXPECT_NE(document->currentEditView(), area);
    EXPECT_NE(scroll->parentWidget(), area);
    MyDocumentCommands::services().refreshLivePreview(document.get());

    MyDocumentCommands::services().toggleLivePreview(document.get());
    EXPECT_FALSE(document->isLivePreviewing());
    EXPECT_EQ(document->currentEditView(), area);
    EXPECT_EQ(scroll->parentWidget(), area);
    EXPECT_EQ(document->textView(), view);
}

} // namespace

// An @media block folds as one block, nested rules and all, in a style sheet and
// in a <style> element; the folds of the rules around it stay offered and fold too.
TEST_F(MyDocumentCommandsServicesTest, AnAtMediaBlockFoldsAsOneBlockAndLeavesTheOthers)
{
    const QString sheet = QStringLiteral("h1 {\n  margin: 0;\n}\n"
                                         "@media screen and (min-width: 40em) {\n"
                                         "  .a {\n    color: red;\n  }\n"
                                         "  .b {\n    color: blue;\n  }\n"
                                         "}\n"
                                         ".c {\n  padding: 0;\n}\n");
    struct Case {
        const char* type;
        QString text;
    } const cases[] = {
        { "CSS", sheet },
        { "HTML", QStringLiteral("<html><head><style>\n") + sheet + QStringLiteral("</style></head><body></body></html>\n") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        useType(QString::fromLatin1(c.type));
        setText(c.text, Range(0, 0));
        const QString all = text();
        // The inside of a block from just after its "{" up to its own "}".
        auto blockFrom = [&all](qsizetype start) {
            int depth = 1;
            qsizetype i = start;
            for (; i < all.size() && depth > 0; ++i)
                depth += all.at(i) == QLatin1Char('{') ? 1 : all.at(i) == QLatin1Char('}') ? -1 : 0;
            return Range(start, i - 1 - start);
        };
        auto inside = [&](const QString& opening) { return blockFrom(all.indexOf(QLatin1Char('{'), all.indexOf(opening)) + 1); };
        const Range media = inside(QStringLiteral("@media")), a = inside(QStringLiteral(".a {")),
                    b = inside(QStringLiteral(".b {")), h1 = inside(QStringLiteral("h1 {")), c3 = inside(QStringLiteral(".c {"));
        const QStringList offered = offeredFolds(Range(0, all.size()));
        for (const Range& r : { h1, media, a, b, c3 })
            EXPECT_TRUE(offered.contains(all.mid(r.location, r.length)))
                << all.mid(r.location, r.length).toStdString() << "\nnot in\n" << offered.join(QStringLiteral("|")).toStdString();
        // Every fold offered ends at the "}" of the block it opens.
        for (const KELCodeFoldOpportunityRef& fold : document->foldOpportunitiesInRange(Range(0, all.size()))) {
            const Range r = fold->contentsRange();
            if (r.location > 0 && all.at(r.location - 1) == QLatin1Char('{')) {
                EXPECT_EQ(r.length, blockFrom(r.location).length) << all.mid(r.location, r.length).toStdString();
            }
        }

        // Folding the @media block hides it whole; the rules before and after still fold.
        view->foldTextInRange(media);
        EXPECT_EQ(folded(), QList<Range>{media});
        const QStringList before = offeredFolds(Range(0, media.location));
        const QStringList after = offeredFolds(Range(media.end(), all.size() - media.end()));
        EXPECT_TRUE(before.contains(all.mid(h1.location, h1.length))) << before.join(QStringLiteral("|")).toStdString();
        EXPECT_TRUE(after.contains(all.mid(c3.location, c3.length))) << after.join(QStringLiteral("|")).toStdString();
        view->foldTextInRange(c3);
        view->foldTextInRange(h1);
        EXPECT_EQ(folded(), (QList<Range>{h1, media, c3}));
        EXPECT_EQ(text(), all);
    }
}

// Comment Selection in a PHP page never breaks a "<?php" opening: it stays whole
// and followed by a blank, wherever the selection starts or ends; a second toggle
// gives the page back.
TEST_F(MyDocumentCommandsServicesTest, CommentingNeverSplitsAPHPOpening)
{
    struct Case {
        const char* what;
        QString page;
        Range selection;
    } const cases[] = {
        { "the whole one-line block", QStringLiteral("<?php echo 1; ?>\n"), Range(0, 16) },
        { "the whole line", QStringLiteral("<?php echo 1; ?>\n"), Range(0, 17) },
        { "from inside the opening", QStringLiteral("<?php echo 1; ?>\n"), Range(2, 10) },
        { "a caret inside the opening", QStringLiteral("<?php echo 1; ?>\n"), Range(3, 0) },
        { "a caret right after the opening", QStringLiteral("<?php echo 1; ?>\n"), Range(5, 0) },
        { "HTML up into the opening", QStringLiteral("<p>a</p><?php echo 1; ?>\n"), Range(0, 11) },
        { "HTML up to the opening", QStringLiteral("<p>a</p><?php echo 1; ?>\n"), Range(0, 8) },
        { "lines of a block", QStringLiteral("<?php\necho 1;\necho 2;\n?>\n"), Range(0, 22) },
        { "an opening on its own line", QStringLiteral("<p>a</p>\n<?php\n$a = 1;\n"), Range(9, 13) },
    };
    auto openingsAreWhole = [](const QString& page, qsizetype expected) {
        qsizetype count = 0;
        for (qsizetype at = page.indexOf(QStringLiteral("<?php")); at >= 0; at = page.indexOf(QStringLiteral("<?php"), at + 1)) {
            ++count;
            if (at + 5 < page.size() && !page.at(at + 5).isSpace())
                return false;
        }
        return count == expected;
    };
    useType(QStringLiteral("PHP"));
    MyDocumentCommands& commands = *document->commands();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setText(c.page, c.selection);
        commands.toggleComments();
        const QString commented = text();
        EXPECT_TRUE(openingsAreWhole(commented, 1)) << commented.toStdString();
        if (commented == c.page)
            continue;
        document->coloringManager()->colorAllTags();
        commands.toggleComments();
        EXPECT_EQ(text().toStdString(), c.page.toStdString()) << "commented: " << commented.toStdString();
    }
}

namespace {

QString fixtureText(const QString& path)
{
    QFile f(QStringLiteral(KELP_TEST_FIXTURES "/") + path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The bodies of a page's scripts, one after another: real scripts for a script's own
// document.
QString scriptsOf(const QString& page)
{
    QString out;
    for (qsizetype at = page.indexOf(QStringLiteral("<script")); at >= 0;
         at = page.indexOf(QStringLiteral("<script"), at + 1)) {
        const qsizetype body = page.indexOf(QLatin1Char('>'), at) + 1;
        const qsizetype end = page.indexOf(QStringLiteral("</script>"), body);
        if (body <= 0 || end < 0)
            break;
        out += page.mid(body, end - body) + QLatin1Char('\n');
    }
    return out;
}

// A selection of one of the kinds a user makes, somewhere in the text.
Range randomSelection(const QString& text, SeededRandom& random, QString* kind)
{
    const qsizetype n = text.size();
    auto lineStart = [&](qsizetype p) {
        while (p > 0 && text.at(p - 1) != QLatin1Char('\n'))
            --p;
        return p;
    };
    auto lineEnd = [&](qsizetype p) {
        while (p < n && text.at(p) != QLatin1Char('\n'))
            ++p;
        return p;
    };
    const qsizetype at = random(n + 1);
    switch (random(6)) {
    case 0:
        *kind = QStringLiteral("a caret");
        return Range(at, 0);
    case 1: {
        *kind = QStringLiteral("part of a line");
        const qsizetype end = std::min(lineEnd(at), at + 1 + random(40));
        return Range(at, std::max<qsizetype>(0, end - at));
    }
    case 2:
    case 3: {
        // Whole lines, without and with the last line's break.
        const qsizetype start = lineStart(at);
        qsizetype end = lineEnd(at);
        for (qsizetype lines = random(4); lines > 0 && end < n; --lines)
            end = lineEnd(end + 1);
        const bool withBreak = random(2) == 1 && end < n;
        *kind = withBreak ? QStringLiteral("whole lines with the last break") : QStringLiteral("whole lines");
        return Range(start, end + (withBreak ? 1 : 0) - start);
    }
    default: {
        *kind = QStringLiteral("from inside a line to inside another");
        const qsizetype end = std::min(n, at + 1 + random(300));
        return Range(at, end - at);
    }
    }
}

} // namespace

// Comment Selection pressed twice on the selection it leaves gives the page back byte
// for byte, whatever the selection and the comments of its language: an HTML page's
// (its style sheets and scripts included), a PHP page's, a style sheet's, a script's;
// and Undo after each press gives back the text before that press.
TEST_F(MyDocumentCommandsServicesTest, CommentSelectionPressedTwiceGivesThePageBack)
{
    struct Page
    {
        const char* type;
        const char* what;
        QString text;
    };
    const QString python = fixtureText(QStringLiteral("syntax/python-os.html"));
    const Page pages[] = {
        { "HTML", "rust-book-print.html", fixtureText(QStringLiteral("syntax/rust-book-print.html")) },
        { "HTML", "python-os.html", python },
        { "HTML", "docs-page-slices.html", fixtureText(QStringLiteral("syntax/docs-page-slices.html")) },
        { "PHP", "theme-header.php", fixtureText(QStringLiteral("syntax/theme-header.php")) },
        { "CSS", "bootstrap-reboot.css", fixtureText(QStringLiteral("css/bootstrap-reboot.css")) },
        { "CSS", "animate.css", fixtureText(QStringLiteral("css/animate.css")) },
        { "JavaScript", "the scripts of python-os.html", scriptsOf(python) },
    };
    SeededRandom random(20261214);
    int pressed = 0;
    for (const Page& page : pages) {
        ASSERT_FALSE(page.text.isEmpty()) << page.what;
        useType(QString::fromLatin1(page.type));
        MyDocumentCommands& commands = *document->commands();
        setText(page.text, Range(0, 0));
        kit::UndoManager* undo = view->undoManager();
        ASSERT_TRUE(undo);
        for (int n = 0; n < 60; ++n) {
            QString kind;
            const Range selection = randomSelection(page.text, random, &kind);
            const std::string what = std::string(page.what) + ": " + kind.toStdString() + " "
                + std::to_string(selection.location) + "+" + std::to_string(selection.length) + " \""
                + page.text.mid(selection.location, std::min<qsizetype>(selection.length, 60)).toStdString() + "\"";
            view->setSelectedRange(selection);
            commands.toggleComments();
            QCoreApplication::processEvents(); // each press is an event of its own
            const QString once = text();
            if (once == page.text)
                continue; // nothing to comment there (a selection across languages)
            ++pressed;
            commands.toggleComments();
            QCoreApplication::processEvents();
            if (text() != page.text) {
                // Each selection that does not come back is named, then the page is set again.
                ADD_FAILURE() << what << "\nafter one press:\n"
                              << once.mid(std::max<qsizetype>(0, selection.location - 20), selection.length + 60).toStdString()
                              << "\nafter two:\n"
                              << text().mid(std::max<qsizetype>(0, selection.location - 20), selection.length + 60).toStdString();
                setText(page.text, Range(0, 0));
                continue;
            }
            ASSERT_TRUE(undo->canUndo()) << what;
            undo->undo();
            ASSERT_EQ(text().toStdString(), once.toStdString()) << what << ": Undo after the second press";
            ASSERT_TRUE(undo->canUndo()) << what;
            undo->undo();
            ASSERT_EQ(text().toStdString(), page.text.toStdString()) << what << ": Undo after the first press";
            // The page as it was, coloured as it was, for the next selection.
            document->coloringManager()->colorAllTags();
        }
    }
    EXPECT_GT(pressed, 200);
}

namespace {

// How each character of a page is read, by a plain reader of its languages: which
// language it is in, and whether a comment holds it. HTML text and tags, CSS, script,
// and PHP between "<?php" and "?>" with HTML around it.
enum class Reading { Html, Css, Script, Php, Commented };

struct PageReading
{
    std::vector<Reading> at;           // per character
    std::vector<kit::Range> tokens;    // words, tags, "<?php", "?>" and single signs
};

PageReading readPage(const QString& text, const QString& language)
{
    PageReading page;
    page.at.assign(size_t(text.size()), Reading::Html);
    const qsizetype n = text.size();
    auto starts = [&](qsizetype i, const char* what) { return QStringView(text).mid(i).startsWith(QLatin1String(what)); };
    const Reading base = language == QLatin1String("CSS") ? Reading::Css
        : language == QLatin1String("JavaScript")         ? Reading::Script
                                                           : Reading::Html;
    Reading now = base;
    for (qsizetype i = 0; i < n;) {
        auto mark = [&](qsizetype from, qsizetype to, Reading r) {
            for (qsizetype k = from; k < std::min(to, n); ++k)
                page.at[size_t(k)] = r;
        };
        if (now == Reading::Html && language == QLatin1String("PHP") && starts(i, "<?php")) {
            page.tokens.push_back(kit::Range(i, 5));
            mark(i, i + 5, Reading::Php);
            i += 5;
            now = Reading::Php;
            continue;
        }
        if (now == Reading::Php && starts(i, "?>")) {
            page.tokens.push_back(kit::Range(i, 2));
            mark(i, i + 2, Reading::Php);
            i += 2;
            now = Reading::Html;
            continue;
        }
        const QString close = now == Reading::Html ? QStringLiteral("-->") : QStringLiteral("*/");
        const bool block = now == Reading::Html ? starts(i, "<!--") : starts(i, "/*");
        if (block) {
            const qsizetype end = text.indexOf(close, i + 2);
            const qsizetype to = end < 0 ? n : end + close.size();
            mark(i, to, Reading::Commented);
            i = to;
            continue;
        }
        if ((now == Reading::Script || now == Reading::Php) && (starts(i, "//") || (now == Reading::Php && starts(i, "#")))) {
            qsizetype to = i;
            while (to < n && text.at(to) != u'\n' && !(now == Reading::Php && starts(to, "?>")))
                ++to;
            mark(i, to, Reading::Commented);
            i = to;
            continue;
        }
        mark(i, i + 1, now);
        const QChar c = text.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        const QString extra = now == Reading::Html || now == Reading::Css ? QStringLiteral("_-") : QStringLiteral("_$");
        auto word = [&](QChar w) { return w.isLetterOrNumber() || extra.contains(w); };
        qsizetype to = i + 1;
        if (now == Reading::Html && c == u'<' && i + 1 < n && (text.at(i + 1).isLetter() || text.at(i + 1) == u'/'))
            to = text.indexOf(u'>', i) + 1;
        else if (word(c))
            while (to < n && word(text.at(to)))
                ++to;
        mark(i, to, now);
        page.tokens.push_back(kit::Range(i, to - i));
        i = to;
    }
    return page;
}

} // namespace

// One press of Comment Selection on a whole line, part of a line or a selection that
// starts or ends inside a word, in an HTML page, a style sheet, a script and a PHP page:
// every word, tag and sign outside the selection stands as it was and is still read
// as it was (no comment takes it), and everything selected is inside a comment but the
// marks of PHP's region, which are never commented; a second press gives the page back.
TEST_F(MyDocumentCommandsServicesTest, CommentSelectionLeavesWhatIsOutsideItLive)
{
    struct Page
    {
        const char* type;
        QString text;
    } const pages[] = {
        { "HTML", QStringLiteral("<p class=\"intro\">one two</p> <b>three</b>\n<i>four</i> five six\n<ul><li>seven</li><li>eight</li></ul>\n") },
        { "CSS", QStringLiteral("a { color: red; margin: 0 }\nb.note { top: 1px; border-left: 2px solid }\n") },
        { "JavaScript", QStringLiteral("var alpha = 1; var beta = 2;\nfoo(alpha); bar($beta, 4);\nif (alpha) { beta = 3; }\n") },
        { "PHP", QStringLiteral("<?php $a = 1; $b = 2; echo $a; ?>\n<p>x y</p>\n<?php\necho $b; $c = 3;\nfoo($c); ?>\n") },
    };
    const quint32 seed = 20261216;
    SeededRandom random(seed);
    int checked = 0;
    for (const Page& page : pages) {
        useType(QString::fromLatin1(page.type));
        MyDocumentCommands& commands = *document->commands();
        const QString& text = page.text;
        const PageReading before = readPage(text, QString::fromLatin1(page.type));
        // The selections: each line whole, with and without its break, and pieces of
        // lines from one token's start to another's end or from inside words.
        QList<std::pair<Range, QString>> selections;
        for (qsizetype start = 0; start < text.size();) {
            const qsizetype end = text.indexOf(u'\n', start);
            selections.append({ Range(start, end - start), QStringLiteral("a whole line") });
            selections.append({ Range(start, end + 1 - start), QStringLiteral("a whole line with its break") });
            std::vector<Range> line;
            for (const Range& t : before.tokens)
                if (t.location >= start && t.end() <= end)
                    line.push_back(t);
            for (int k = 0; k < 8 && line.size() > 1; ++k) {
                const size_t i = size_t(random(qsizetype(line.size())));
                const size_t j = i + size_t(random(qsizetype(line.size() - i)));
                Range from = line[i];
                Range to = line[j];
                if (k % 2 == 0) {
                    selections.append({ Range(from.location, to.end() - from.location), QStringLiteral("part of a line") });
                    continue;
                }
                // From inside a word, or to inside one.
                qsizetype s = from.location + (from.length > 1 ? 1 + random(from.length - 1) : 0);
                qsizetype e = to.end() - (to.length > 1 && random(2) == 0 ? 1 + random(to.length - 1) : 0);
                if (e > s)
                    selections.append({ Range(s, e - s), QStringLiteral("from or to inside a word") });
            }
            start = end + 1;
        }
        for (const auto& [selection, kind] : selections) {
            const std::string what = std::string(page.type) + ", " + kind.toStdString() + " \"" + text.mid(selection.location, selection.length).toStdString()
                + "\" (seed " + std::to_string(seed) + ")";
            setText(text, selection);
            commands.toggleComments();
            QCoreApplication::processEvents();
            const QString once = this->text();
            if (once == text)
                continue;
            ++checked;
            const PageReading after = readPage(once, QString::fromLatin1(page.type));
            // The tokens wholly before and after the selection, and where they end and begin.
            qsizetype a = 0;
            qsizetype b = text.size();
            for (const Range& t : before.tokens) {
                if (t.end() <= selection.location)
                    a = std::max(a, t.end());
                if (t.location >= selection.end())
                    b = std::min(b, t.location);
            }
            const qsizetype shift = once.size() - text.size();
            ASSERT_GE(shift, 0) << what;
            EXPECT_EQ(once.left(a).toStdString(), text.left(a).toStdString()) << what << "\n" << once.toStdString();
            EXPECT_EQ(once.mid(b + shift).toStdString(), text.mid(b).toStdString()) << what << "\n" << once.toStdString();
            bool outsideLive = true;
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text.at(i).isSpace() || (i >= a && i < b))
                    continue;
                const qsizetype j = i < a ? i : i + shift;
                if (after.at[size_t(j)] != before.at[size_t(i)])
                    outsideLive = false;
            }
            EXPECT_TRUE(outsideLive) << what << ": something outside the selection is read otherwise\n" << once.toStdString();
            bool insideCommented = true;
            for (qsizetype j = a; j < b + shift; ++j) {
                if (once.at(j).isSpace() || after.at[size_t(j)] == Reading::Commented)
                    continue;
                // PHP's region marks stay live, never split nor commented.
                const bool regionMark = std::any_of(after.tokens.begin(), after.tokens.end(), [&](const Range& t) {
                    return t.location <= j && j < t.end() && (once.mid(t.location, t.length) == QLatin1String("<?php") || once.mid(t.location, t.length) == QLatin1String("?>"));
                });
                if (!regionMark)
                    insideCommented = false;
            }
            EXPECT_TRUE(insideCommented) << what << ": something selected is still read as code\n" << once.toStdString();
            document->coloringManager()->colorAllTags();
            commands.toggleComments();
            EXPECT_EQ(this->text().toStdString(), text.toStdString()) << what << ": two presses\nafter one: " << once.toStdString();
            if (::testing::Test::HasFailure())
                return;
        }
    }
    EXPECT_GT(checked, 60);
}
