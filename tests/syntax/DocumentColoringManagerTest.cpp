// The colouring scheduler: the visible text first, the rest in background
// segments, edits coloured at once only near the coloured part, error markers
// moved with edits; typing keeps colours equal to colouring from scratch.

#include "ColoringTestSupport.h"

#include "support/KELSyntaxCheckError.h"
#include "editor/KELTextView.h"
#include "kit/FreedMemory.h"
#include "kit/NotificationCenter.h"
#include "kit/OwnPages.h"
#include "kit/UserDefaults.h"
#include "kit/text/ScrollView.h"
#include "support/PreferenceController2.h"
#include "syntax/ColoringChunks.h"
#include "syntax/DocumentColoringManager.h"

#include <QApplication>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QElapsedTimer>
#include <QThread>
#include <QThreadPool>
#include <QTest>
#include <gtest/gtest.h>

using kit::Range;
using namespace syntaxtest;

namespace {

class TestColoringManager : public DocumentColoringManager
{
public:
    using DocumentColoringManager::DocumentColoringManager;
    bool windowActive = true;
    bool applicationActive = true;

protected:
    bool isPrimaryWindowActive() const override { return windowActive; }
    bool isApplicationActive() const override { return applicationActive; }
};

class DocumentColoringManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        PreferenceController2::resetColorCacheForTesting();
        html = shippedType(QStringLiteral("HTML"));
        ASSERT_TRUE(html);
        scroll = std::make_unique<kit::ScrollView>();
        view = new KELTextView;
        scroll->setDocumentView(view);
        scroll->resize(400, 300);
    }
    // Colours the page shown, cut in short pieces on the worker threads; answers the
    // characters the threads coloured.
    qsizetype colourInShortPieces(const QString& page)
    {
        struct Seam
        {
            ~Seam() { TestColoringManager::setParallelColoringForTesting(0, 0); }
        } seam;
        TestColoringManager::setParallelColoringForTesting(1000, 16000);
        scroll->show();
        const qsizetype before = coloringchunks::charactersColoured();
        makeManager(page);
        manager->colorViewableTags(view);
        manager->colorSegmentFromTimer(0.0);
        EXPECT_TRUE(waitUntil([&] { return manager->isColoringComplete(); }));
        return coloringchunks::charactersColoured() - before;
    }
    void makeManager(const QString& text, SyntaxType* type = nullptr)
    {
        // The last manager would colour the new text in its language, and the new text
        // takes the attributes the old one began with: start from none.
        manager.reset();
        view->setString(text);
        kit::TextStorage* storage = view->textStorage();
        for (const QString& key : storage->attributeKeys())
            storage->removeAttribute(key, Range(0, storage->length()));
        language = type ? type : html;
        manager = std::make_unique<TestColoringManager>(view, [this] { return language; });
    }
    // A page of some 20,000 characters.
    static QString longPage()
    {
        const QString page = fixture(QStringLiteral("page.html"));
        QString text;
        while (text.size() < 20000)
            text += page;
        return text;
    }
    bool colored(qsizetype index) const { return colorAt(view->textStorage(), index).isValid(); }

    SyntaxType* html = nullptr;
    SyntaxType* language = nullptr;
    std::unique_ptr<kit::ScrollView> scroll;
    KELTextView* view = nullptr;
    std::unique_ptr<TestColoringManager> manager;
};

TEST_F(DocumentColoringManagerTest, VisibleTextFirstThenBackgroundSteps)
{
    makeManager(longPage());
    scroll->show();
    QApplication::processEvents();
    const Range visible = view->visibleRange();
    ASSERT_GT(visible.length, 0);
    ASSERT_LT(visible.end(), 5000);

    manager->colorViewableTags(view);
    EXPECT_TRUE(colored(visible.location));
    EXPECT_TRUE(colored(visible.end() - 1));
    EXPECT_FALSE(colored(15000));
    EXPECT_EQ(manager->correctColoringIndex(), 0); // the visible pass leaves the prefix alone
    EXPECT_EQ(manager->scheduledSegmentInterval(), int(TestColoringManager::RestartDelay * 1000));

    // Steps follow each other at once until the text is coloured.
    qsizetype previous = manager->correctColoringIndex();
    int steps = 0;
    while (manager->isColoringWithTimer()) {
        manager->colorSegment();
        ++steps;
        EXPECT_GE(manager->correctColoringIndex(), std::min(previous + TestColoringManager::SegmentLength,
                                                       view->textStorage()->length() - 1));
        if (manager->isColoringWithTimer()) {
            EXPECT_EQ(manager->scheduledSegmentInterval(), 0);
        }
        previous = manager->correctColoringIndex();
        ASSERT_LT(steps, 100);
    }
    EXPECT_TRUE(manager->isColoringComplete());

    kit::TextStorage fresh(view->string());
    colorAll(html, &fresh);
    EXPECT_EQ(firstDifference(snapshot(view->textStorage()), snapshot(&fresh)), "");
}

TEST_F(DocumentColoringManagerTest, AStepColoursPartOfALargePageAndTheChainTheRest)
{
    // 2 MB takes far longer than one step's few milliseconds, even on a fast machine.
    // The chain's own steps, without pieces coloured on worker threads.
    struct Seam
    {
        Seam() { TestColoringManager::setParallelColoringForTesting(std::numeric_limits<qsizetype>::max(), 0); }
        ~Seam() { TestColoringManager::setParallelColoringForTesting(0, 0); }
    } seam;
    QString text;
    const QString page = longPage();
    while (text.size() < 2 * 1000 * 1000)
        text += page;
    makeManager(text);
    manager->colorSegmentFromTimer(0.0);
    ASSERT_TRUE(manager->isColoringWithTimer());
    manager->colorSegment();
    const qsizetype first = manager->correctColoringIndex();
    EXPECT_GE(first, TestColoringManager::SegmentLength);
    EXPECT_LT(first, text.size() / 4);
    EXPECT_EQ(manager->scheduledSegmentInterval(), 0);

    // The timers run the chain to the end; then what the long pass freed goes back.
    const int returned = kit::freedMemoryReturns();
    // The suite may run beside other work: the give-back is not held for a busy machine.
    kit::setProcessorsBusyProbeForTesting([] { return false; });
    ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return kit::freedMemoryReturns() > returned; }, 10000));
    kit::setProcessorsBusyProbeForTesting({});
    EXPECT_FALSE(manager->isColoringWithTimer());
    kit::TextStorage fresh(text);
    colorAll(html, &fresh);
    EXPECT_EQ(firstDifference(snapshot(view->textStorage()), snapshot(&fresh)), "");
}

// Color All Tags (and a change of language) colours a short text in one request,
// a long one from its visible part on and the rest through the chain, ending as
// colouring from scratch does.
TEST_F(DocumentColoringManagerTest, ColorAllTagsLeavesALongTextToTheChain)
{
    const struct {
        qsizetype length;
        bool completeAtOnce;
    } cases[] = {{20000, true}, {TestColoringManager::ColorAllAtOnceLimit + 100000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        QString text;
        while (text.size() < c.length)
            text += longPage();
        makeManager(text);
        view->textStorage()->removeAttribute(kit::ForegroundColorAttributeName, Range(0, text.size()));
        scroll->show();
        QApplication::processEvents();
        manager->setCorrectColoringIndex(text.size() / 2);
        manager->recolorAllTags();
        EXPECT_EQ(manager->isColoringComplete(), c.completeAtOnce);
        const Range visible = view->visibleRange();
        EXPECT_TRUE(colored(visible.location));
        EXPECT_TRUE(colored(visible.end() - 1));
        if (!c.completeAtOnce) {
            EXPECT_EQ(manager->correctColoringIndex(), 0);
            EXPECT_TRUE(manager->isColoringWithTimer());
            EXPECT_FALSE(colored(text.size() - 10));
            ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); }, 60000));
        }
        kit::TextStorage fresh(text);
        colorAll(html, &fresh);
        EXPECT_EQ(firstDifference(snapshot(view->textStorage()), snapshot(&fresh)), "");
        scroll->hide();
    }
}

TEST_F(DocumentColoringManagerTest, InactiveWindowsAndEmptyTextsScheduleNothing)
{
    QString text;
    while (text.size() < 400000)
        text += longPage();
    makeManager(text);
    manager->windowActive = false;
    manager->colorSegmentFromTimer(0.0);
    EXPECT_FALSE(manager->isColoringWithTimer());
    // A step that runs anyway takes a tenth of the time.
    manager->colorSegment();
    EXPECT_GE(manager->correctColoringIndex(), TestColoringManager::SegmentLength);
    EXPECT_LT(manager->correctColoringIndex(), 100000);
    EXPECT_FALSE(manager->isColoringWithTimer());

    manager->windowActive = true;
    manager->applicationActive = false;
    manager->colorSegmentFromTimer(0.0);
    EXPECT_FALSE(manager->isColoringWithTimer());

    for (const QString& text : { QString(), QStringLiteral("x") }) {
        makeManager(text);
        manager->colorSegmentFromTimer(0.0);
        EXPECT_FALSE(manager->isColoringWithTimer()) << text.size();
        manager->colorSegment();
    }
}

TEST_F(DocumentColoringManagerTest, EditsNearTheColouredPrefixAreColouredAtOnce)
{
    struct Case
    {
        qsizetype at;
        qsizetype deleted;
        QString inserted;
        qsizetype indexAfter;
        bool coloredNow;
    };
    const Case cases[] = {
        { 5000, 0, QStringLiteral("<b>"), 3000, false }, // far beyond the prefix: the chain gets there
        { 3500, 0, QStringLiteral("<b>"), -1, true }, // near it: now
        { 1000, 10, QString(), -1, true }, // before it: shifts it back
        { 1000, 0, QStringLiteral("<i>"), -1, true }, // before it: shifts it on
        { 2990, 20, QString(), -1, true }, // across it: pulled back to the edit
    };
    for (const Case& c : cases) {
        makeManager(longPage());
        view->textStorage()->removeAttribute(
            kit::ForegroundColorAttributeName, Range(0, view->textStorage()->length()));
        SyntaxInfo first(Range(0, 3000));
        qsizetype index = 0;
        html->colorHTMLView(view->textStorage(), first, false, &index);
        manager->setCorrectColoringIndex(3000);
        // A colour no pass gives: still there after the edit when it was not coloured.
        const QColor sentinel(0x12, 0x34, 0x56);
        view->textStorage()->addAttribute(kit::ForegroundColorAttributeName, sentinel, Range(c.at - 50, 100));
        view->textStorage()->replaceCharacters(Range(c.at, c.deleted), c.inserted);
        EXPECT_EQ(colorAt(view->textStorage(), c.at) != sentinel, c.coloredNow) << c.at;
        if (c.indexAfter >= 0) {
            EXPECT_EQ(manager->correctColoringIndex(), c.indexAfter) << c.at;
        } else if (c.at + c.deleted <= 3000 && c.deleted == 0) {
            EXPECT_GE(manager->correctColoringIndex(), 3000 + c.inserted.size()) << c.at;
        }
        // Every edit restarts the chain.
        EXPECT_EQ(manager->scheduledSegmentInterval(), int(TestColoringManager::RestartDelay * 1000)) << c.at;
    }
}

TEST_F(DocumentColoringManagerTest, SettingsChangeRecolorsFromTheTop)
{
    makeManager(longPage().left(3000));
    manager->colorAllTags();
    EXPECT_GE(manager->correctColoringIndex(), 2999);
    kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELColoringSettingsChangedNotification"));
    EXPECT_EQ(manager->correctColoringIndex(), 0);
}

TEST_F(DocumentColoringManagerTest, TypingKeepsColoursAndOutlineInStep)
{
    const QString page = fixture(QStringLiteral("page.html"));
    makeManager(page);
    manager->colorAllTags();
    kit::TextStorage* storage = view->textStorage();
    const QString typed = QStringLiteral("<p class=\"x\">Hi <!-- note --> <?php echo 1; ?></p>\n");
    const qsizetype at = page.indexOf(QStringLiteral("<ul>"));
    for (qsizetype i = 0; i < typed.size(); ++i)
        storage->replaceCharacters(Range(at + i, 0), typed.mid(i, 1));
    // And delete a few characters in the style block.
    const qsizetype css = storage->string().indexOf(QStringLiteral("color: #333"));
    storage->replaceCharacters(Range(css, 3), QString());
    kit::TextStorage fresh(storage->string());
    colorAll(html, &fresh);
    EXPECT_EQ(firstDifference(snapshot(storage), snapshot(&fresh)), "");
}

// The outline the language parsers make from a pass's reports, as text.
QStringList outline(KELDocumentStructure* structure)
{
    QStringList out;
    for (qsizetype i = 0; i < structure->allItems().size(); ++i) {
        const KELDocumentStructureItemRef& item = structure->allItems()[i];
        const Range r = structure->locationRangeOfItemAtIndex(i);
        out.append(QStringLiteral("%1 %2 %3+%4 %5")
                       .arg(item->typeName(), item->name())
                       .arg(r.location)
                       .arg(r.length)
                       .arg(item->segmentType()));
    }
    return out;
}

// The text in a view of its own, coloured whole in one request by a manager of its own.
struct ColouredWhole
{
    ColouredWhole(const QString& text, SyntaxType* type)
        : view(viewIn(scroll, text))
        , manager(view, [type] { return type; })
    {
        manager.colorAllTags();
    }
    static KELTextView* viewIn(kit::ScrollView& scroll, const QString& text)
    {
        auto* view = new KELTextView; // the scroll view owns it
        scroll.setDocumentView(view);
        view->setString(text);
        return view;
    }
    kit::ScrollView scroll;
    KELTextView* view;
    TestColoringManager manager;
};

QStringList outlineColouredWhole(const QString& text, SyntaxType* type)
{
    ColouredWhole whole(text, type);
    return outline(whole.manager.structure());
}

// The colours and the outline of the page end as colouring it whole gives them.
void expectAsColouredWhole(kit::TextStorage* storage, KELDocumentStructure* structure, SyntaxType* type,
    const std::string& where)
{
    kit::TextStorage fresh(storage->string());
    colorAll(type, &fresh);
    EXPECT_EQ(firstDifference(snapshot(storage), snapshot(&fresh)), "") << where;
    const QStringList got = outline(structure);
    const QStringList want = outlineColouredWhole(storage->string(), type);
    EXPECT_EQ(firstDifference(got, want), "") << where;
    EXPECT_EQ(got.size(), want.size()) << where;
}

TEST_F(DocumentColoringManagerTest, OutlineAndFoldsFollowTyping)
{
    const QString page = fixture(QStringLiteral("page.html"));
    makeManager(page);
    manager->colorAllTags();
    KELDocumentStructure* structure = manager->structure();
    ASSERT_FALSE(structure->allItems().isEmpty());
    const QStringList before = outline(structure);
    EXPECT_TRUE(before.join('\n').contains(QStringLiteral("HTML main"))) << before.join('\n').toStdString();

    // The <div id="main"> element folds from the end of its tag to its closing tag.
    const qsizetype divTag = page.indexOf(QStringLiteral("<div id=\"main\""));
    const qsizetype divEnd = page.indexOf(QStringLiteral("</div>"));
    const QList<KELDocumentStructureSegmentRef> segments
        = structure->structureSegmentsInText(page, Range(0, page.size()), false);
    bool found = false;
    for (const KELDocumentStructureSegmentRef& segment : segments)
        if (segment->openItem()->name() == QLatin1String("main")) {
            found = true;
            EXPECT_EQ(segment->contentsRange().location, page.indexOf(QLatin1Char('>'), divTag) + 1);
            EXPECT_EQ(segment->contentsRange().end(), divEnd);
        }
    EXPECT_TRUE(found);

    // Typing and deleting here and there; the outline matches a fresh one each time.
    kit::TextStorage* storage = view->textStorage();
    struct Edit
    {
        const char* after;
        int deleted;
        const char* inserted;
    };
    const Edit edits[] = { { "<ul>", 0, "\n<li id=\"new\">x</li>" }, { "<body>", 0, "<p>" }, { "<!-- ! Main", 4, "" },
        { "function half", 0, "\nfunction twice(x) { return 2 * x; }" }, { "$items = ", 0, "<?php " },
        { "id=\"main\"", 0, " " } };
    for (const Edit& e : edits) {
        const qsizetype at = storage->string().indexOf(QString::fromUtf8(e.after)) + qsizetype(strlen(e.after));
        ASSERT_GE(at, qsizetype(strlen(e.after))) << e.after;
        const QString inserted = QString::fromUtf8(e.inserted);
        if (e.deleted)
            storage->replaceCharacters(Range(at, e.deleted), QString());
        for (qsizetype i = 0; i < inserted.size(); ++i)
            storage->replaceCharacters(Range(at + i, 0), inserted.mid(i, 1));
        // What the background chain does next: colour the rest.
        while (manager->correctColoringIndex() < storage->length() - 1)
            manager->colorSegment();

        EXPECT_EQ(outline(structure), outlineColouredWhole(storage->string(), html)) << e.after;
    }
}

TEST_F(DocumentColoringManagerTest, ErrorMarkersMoveWithEdits)
{
    struct Case
    {
        Range marker;
        Range edited; // in the new text
        qsizetype change;
        Range expected;
    };
    const Case cases[] = {
        { Range(10, 5), Range(2, 3), 3, Range(13, 5) }, // insertion before
        { Range(10, 5), Range(20, 3), 3, Range(10, 5) }, // insertion after
        { Range(10, 5), Range(12, 0), -2, Range(10, 3) }, // deletion inside
        { Range(10, 5), Range(8, 0), -4, Range(8, 3) }, // deletion over its start
        { Range(10, 5), Range(5, 1), -19, Range(5, 0) }, // swallowed
        { Range(10, 5), Range(10, 2), 2, Range(12, 5) }, // insertion at its start pushes it
        { Range(10, 5), Range(15, 2), 2, Range(10, 5) }, // insertion at its end stays outside
        { Range(10, 0), Range(10, 1), 1, Range(11, 0) }, // an empty range moves with its place
        { Range(0, 4), Range(0, 1), 1, Range(1, 4) }, // Return before the first line
        { Range(kit::NotFound, 0), Range(0, 4), 4, Range(kit::NotFound, 0) }, // no location: untouched
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocumentColoringManager::shiftedMarkerRange(c.marker, c.edited, c.change), c.expected)
            << c.marker.location << "+" << c.marker.length;

    makeManager(QStringLiteral("<p>hello</p> <p>world</p>"));
    QList<KELSyntaxCheckError> errors { KELSyntaxCheckError::error(), KELSyntaxCheckError::error() };
    errors[1].setTextRange(Range(16, 5));
    manager->setErrorMarkers([&errors] { return &errors; });
    QList<Range> validated;
    manager->setEditValidator([&validated](Range r) { validated.append(r); });
    view->textStorage()->replaceCharacters(Range(0, 0), QStringLiteral("<br>"));
    EXPECT_EQ(errors[0].textRange().location, kit::NotFound);
    EXPECT_EQ(errors[1].textRange(), Range(20, 5));
    EXPECT_EQ(validated, QList<Range> { Range(0, 4) });
}

TEST_F(DocumentColoringManagerTest, ScrollingColoursOnceAfterItStops)
{
    makeManager(longPage());
    manager->windowActive = false; // no background steps: only the visible pass colours
    scroll->show();
    QApplication::processEvents();
    // Each step comes within the colouring's delay of the one before. (A machine too
    // busy to scroll on in time colours in between; that is not checked.)
    QElapsedTimer sinceStep;
    bool keptScrolling = true;
    for (int i = 1; i <= 5; ++i) {
        if (sinceStep.isValid() && sinceStep.elapsed() >= 100)
            keptScrolling = false;
        sinceStep.start();
        scroll->verticalScrollBar()->setValue(i * 300);
        QApplication::processEvents();
        if (sinceStep.elapsed() >= 100)
            keptScrolling = false;
        EXPECT_TRUE(manager->isViewableColoringScheduled() || !keptScrolling);
    }
    const Range visible = view->visibleRange();
    EXPECT_TRUE(!colored(visible.location + visible.length / 2) || !keptScrolling);
    EXPECT_TRUE(waitUntil([&] { return colored(visible.location + visible.length / 2); }));
    EXPECT_FALSE(manager->isViewableColoringScheduled());
}

// A page of about 400,000 characters whose content sits in one <main> element.
QString pageWithMain()
{
    const QString page = fixture(QStringLiteral("page.html"));
    const QString body = page.mid(page.indexOf(QStringLiteral("<body>")) + 6);
    QString text = QStringLiteral("<!DOCTYPE html>\n<html>\n<body>\n<main id=\"top\">\n");
    while (text.size() < 400000)
        text += body.left(body.indexOf(QStringLiteral("</body>")));
    return text + QStringLiteral("</main>\n</body>\n</html>\n");
}

QString cssFixture(const QString& name)
{
    QFile f(QStringLiteral(KELP_TEST_FIXTURES "/css/") + name);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST_F(DocumentColoringManagerTest, LargeBlocksFoldWholeBeforeTheChainReachesTheirEnd)
{
    // As a large file opens: only its visible text is coloured. A fold of a block
    // that runs on beyond the coloured part still hides all of the block.
    struct Case
    {
        const char* language;
        QString text;
        QString opening; // the fold's contents begin after this
        QString closing; // and end where this begins
    };
    const QString reboot = cssFixture(QStringLiteral("bootstrap-reboot.css"));
    const QString root = QStringLiteral("[data-bs-theme=light] {");
    const Case cases[] = {
        { "CSS", reboot, root, QStringLiteral("}") },
        { "HTML", pageWithMain(), QStringLiteral("<main id=\"top\">"), QStringLiteral("</main>") },
    };
    scroll->show();
    for (const Case& c : cases) {
        ASSERT_FALSE(c.text.isEmpty());
        makeManager(c.text, shippedType(QString::fromLatin1(c.language)));
        QApplication::processEvents();
        manager->colorViewableTags(view);
        const qsizetype open = c.text.indexOf(c.opening) + c.opening.size();
        const qsizetype close = c.text.indexOf(c.closing, open);
        ASSERT_LT(manager->correctColoringIndex(), close) << c.language;
        const QList<KELDocumentStructureSegmentRef> segments
            = manager->structure()->structureSegmentsInText(view->string(), view->visibleRange(), false);
        KELDocumentStructureSegmentRef fold;
        for (const KELDocumentStructureSegmentRef& segment : segments)
            if (segment->contentsLocation() == open)
                fold = segment;
        ASSERT_TRUE(fold) << c.language;
        EXPECT_EQ(fold->contentsRange(), Range(open, close - open)) << c.language;
    }
}

TEST_F(DocumentColoringManagerTest, CompletionBeyondTheColouredPartWaitsForTheColouring)
{
    // Far more than one request may colour before it answers.
    QString text;
    const QString page = longPage();
    while (text.size() < 4 * 1000 * 1000)
        text += page;
    text += QStringLiteral("\n<d");
    auto names = [](const QList<std::shared_ptr<KELCompletion>>& entries) {
        QStringList list;
        for (const std::shared_ptr<KELCompletion>& entry : entries)
            list << entry->name();
        return list;
    };
    makeManager(text);
    view->setSelectedRange(Range(text.size(), 0));
    manager->suggestCompletion(view);
    EXPECT_TRUE(manager->hasPendingCompletion());
    EXPECT_TRUE(manager->completions().isEmpty()); // never "no completions" for want of colouring
    ASSERT_TRUE(waitUntil([&] { return !manager->hasPendingCompletion(); }, 60000));
    const QStringList offered = names(manager->completions());
    EXPECT_TRUE(offered.contains(QStringLiteral("div"))) << offered.join(' ').toStdString();
    EXPECT_FALSE(offered.contains(QStringLiteral("p")));

    // The same entries as on a page coloured whole.
    ColouredWhole other(text, html);
    other.view->setSelectedRange(Range(text.size(), 0));
    other.manager.suggestCompletion(other.view);
    EXPECT_FALSE(other.manager.hasPendingCompletion());
    EXPECT_EQ(offered, names(other.manager.completions()));

    // A request whose caret moved on before the colouring got there is dropped.
    makeManager(text);
    view->setSelectedRange(Range(text.size(), 0));
    manager->suggestCompletion(view);
    ASSERT_TRUE(manager->hasPendingCompletion());
    view->setSelectedRange(Range(text.size() - 1, 0));
    ASSERT_TRUE(waitUntil([&] { return !manager->hasPendingCompletion(); }, 60000));
    EXPECT_TRUE(manager->completions().isEmpty());
}

TEST_F(DocumentColoringManagerTest, TypingAtTheEndOfALargePageColoursOnlyThere)
{
    QString text;
    const QString page = longPage();
    while (text.size() < 2 * 1000 * 1000)
        text += page;
    const QColor sentinel(0x12, 0x34, 0x56);
    const Range middle(text.size() / 2, 100);
    for (const bool colouredWhole : { false, true }) {
        makeManager(text);
        kit::TextStorage* storage = view->textStorage();
        if (colouredWhole) {
            ASSERT_TRUE(manager->colorThroughIndex(text.size()));
        }
        // A colour no pass gives, on text far from the typing.
        storage->addAttribute(kit::ForegroundColorAttributeName, sentinel, middle);
        const quint64 reads = storage->wholeTextReads();
        const QString typed = QStringLiteral("<p class=\"note\">Last words</p>");
        for (qsizetype i = 0; i < typed.size(); ++i)
            storage->replaceCharacters(Range(storage->length(), 0), typed.mid(i, 1));
        EXPECT_EQ(colorAt(storage, middle.location), sentinel) << colouredWhole;
        EXPECT_EQ(colorAt(storage, middle.end() - 1), sentinel) << colouredWhole;
        EXPECT_EQ(storage->wholeTextReads(), reads) << colouredWhole;
        if (colouredWhole) {
            // Coloured as typed, and the whole text still counts as coloured.
            EXPECT_TRUE(colored(storage->length() - 1));
            EXPECT_TRUE(manager->isColoringComplete());
        } else {
            // Far beyond the coloured part: the chain gets there.
            EXPECT_LT(manager->correctColoringIndex(), text.size() / 2);
        }
    }
}

// A style sheet on one line never reaches a point where the old parse state meets
// the new one: a key colours the text around it at once and leaves the rest of the
// line to the background chain, which ends as colouring from scratch does.
TEST_F(DocumentColoringManagerTest, TypingInAStyleSheetOnOneLineLeavesTheRestOfTheLineToTheChain)
{
    SyntaxType* css = shippedType(QStringLiteral("CSS"));
    ASSERT_TRUE(css);
    QString text = QStringLiteral("@media (max-width:600px){.c0>p{color:#000}}");
    for (int i = 1; text.size() < 200000; ++i)
        text += QStringLiteral(".c%1>p,.c%1:hover{color:#%2;margin:0 auto;padding:%1px 2px}")
                    .arg(i)
                    .arg(i % 1000, 3, 10, QLatin1Char('0'));
    const QColor sentinel(0x12, 0x34, 0x56);
    // Typed inside a declaration, a block opened, a comment opened and one closed.
    for (const QString& typed : { QStringLiteral("a"), QStringLiteral("{"), QStringLiteral("/*"),
             QStringLiteral("*/") }) {
        makeManager(text, css);
        kit::TextStorage* storage = view->textStorage();
        manager->colorAllTags();
        ASSERT_TRUE(manager->isColoringComplete());
        const qsizetype at = text.indexOf(QLatin1Char(':'), 50000) + 1;
        // A colour no pass gives, well past a screenful after the key.
        const Range far(at + 30000, 100);
        const QList<kit::AttributeRun> colours = storage->valueRuns(kit::ForegroundColorAttributeName, far);
        storage->addAttribute(kit::ForegroundColorAttributeName, sentinel, far);
        storage->replaceCharacters(Range(at, 0), typed);

        kit::TextStorage fresh(storage->string());
        colorAll(css, &fresh);
        // Around the key, as from scratch at once.
        qsizetype differs = -1;
        for (qsizetype i = at - 200; i < at + 2000 && differs < 0; ++i)
            if (colorAt(storage, i) != colorAt(&fresh, i)
                || stateAt(storage, QStringLiteral("CSS"), i) != stateAt(&fresh, QStringLiteral("CSS"), i))
                differs = i;
        EXPECT_EQ(differs, -1) << typed.toStdString();
        EXPECT_EQ(colorAt(storage, far.location + far.length / 2), sentinel) << typed.toStdString();
        EXPECT_LT(manager->correctColoringIndex(), far.location) << typed.toStdString();
        // The colours there again: the chain may find the parse agreeing before them and
        // leave them as they are.
        for (const kit::AttributeRun& run : colours)
            storage->addAttribute(
                kit::ForegroundColorAttributeName, run.value, Range(run.start + typed.size(), run.length));

        ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); }, 60000)) << typed.toStdString();
        EXPECT_EQ(firstDifference(snapshot(storage), snapshot(&fresh)), "") << typed.toStdString();
    }
}

// Typing that opens a style sheet leaves the rest of the page stale until the style
// sheet's end; the background chain colours on from where the key's pass stopped and, once
// the new parse agrees with the old, leaves the rest of the page as it is.
// A comment opened far from its end leaves the text up to there stale: the key's pass
// stops a screen on, the background chain colours on from there and, once the new
// parse agrees with the old again, leaves the rest of the text as it is.
TEST_F(DocumentColoringManagerTest, TheChainStopsWhereAnEditStopsMattering)
{
    SyntaxType* css = shippedType(QStringLiteral("CSS"));
    ASSERT_TRUE(css);
    QString text;
    while (text.size() < 400000)
        text += cssFixture(QStringLiteral("bootstrap-reboot.css"));
    makeManager(text, css);
    kit::TextStorage* storage = view->textStorage();
    manager->colorAllTags();
    ASSERT_TRUE(manager->isColoringComplete());
    // Between two rules: after the comment's end the parse is where it was.
    const qsizetype at = text.indexOf(QStringLiteral("}\n"), 1000) + 2;
    const QColor sentinel(0x12, 0x34, 0x56);
    const Range far(350000, 100);
    storage->addAttribute(kit::ForegroundColorAttributeName, sentinel, far);
    storage->replaceCharacters(Range(at, 0), QStringLiteral("/*"));
    EXPECT_LT(manager->correctColoringIndex(), at + 2 * TestColoringManager::EditColoringLength);
    ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); }, 60000));
    EXPECT_EQ(colorAt(storage, far.location + 52), sentinel);

    kit::TextStorage fresh(storage->string());
    colorAll(css, &fresh);
    for (qsizetype i = 0; i < storage->length(); i += 37) {
        if (i >= far.location && i < far.end() + 2)
            continue;
        ASSERT_EQ(colorAt(storage, i), colorAt(&fresh, i)) << i;
        ASSERT_EQ(stateAt(storage, QStringLiteral("CSS"), i), stateAt(&fresh, QStringLiteral("CSS"), i)) << i;
    }
}

// A page opened scrolled down has only its visible text coloured, by a pass that does
// not count as the coloured prefix: an edit near the page's start before any background
// step colours from the start, so that the text before the edit is not taken as coloured
// once the edit's pass has gone past it.
TEST_F(DocumentColoringManagerTest, AnEditNearTheStartBeforeAnyStepLeavesNothingUncoloured)
{
    scroll->show();
    for (const qsizetype at : { 300, 950 }) {
        makeManager(longPage());
        view->scrollRangeToVisible(Range(view->textStorage()->length() / 2, 0));
        QApplication::processEvents();
        ASSERT_GT(view->visibleRange().location, 5000);
        manager->colorViewableTags(view);
        kit::TextStorage* storage = view->textStorage();
        ASSERT_EQ(manager->correctColoringIndex(), 0);
        ASSERT_FALSE(colored(at / 2)) << at;
        storage->replaceCharacters(Range(at, 3), QString());
        manager->colorSegmentFromTimer(0.0);
        ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); }, 60000)) << at;
        kit::TextStorage fresh(storage->string());
        colorAll(html, &fresh);
        EXPECT_EQ(firstDifference(snapshot(storage), snapshot(&fresh)), "") << at;
    }
}

// Edits anywhere, each handled as the editor handles it, with background steps and
// visible-text passes between them: once the chain has run to the end, the page is
// coloured exactly as colouring it from scratch colours it.
TEST_F(DocumentColoringManagerTest, EditsStepsAndVisiblePassesEndAsColouringFromScratch)
{
    const QStringList pieces { QStringLiteral("<"), QStringLiteral(">"), QStringLiteral("\""),
        QStringLiteral("<!--"), QStringLiteral("-->"), QStringLiteral("/*"), QStringLiteral("*/"),
        QStringLiteral("<?php "), QStringLiteral("?>"), QStringLiteral("{"), QStringLiteral("}"),
        QStringLiteral("<style>"), QStringLiteral("</style>"), QStringLiteral("<script>"),
        QStringLiteral("</script>"), QStringLiteral("a"), QStringLiteral("\n"), QStringLiteral("'") };
    struct Page
    {
        QString text;
        SyntaxType* type;
    };
    const Page pages[] = { { fixture(QStringLiteral("page.html")), html },
        { cssFixture(QStringLiteral("bootstrap-reboot.css")), shippedType(QStringLiteral("CSS")) } };
    scroll->show();
    for (const Page& page : pages) {
        ASSERT_TRUE(page.type);
        QString text;
        while (text.size() < 40000)
            text += page.text;
        for (const quint32 seed : { 20261212u, 7u }) {
            makeManager(text, page.type);
            kit::TextStorage* storage = view->textStorage();
            manager->colorAllTags();
            QRandomGenerator random(seed);
            for (int step = 0; step < 150; ++step) {
                const qsizetype length = storage->length();
                const qsizetype where = random.bounded(length + 1);
                if (random.bounded(3) == 0 && length > 0)
                    storage->replaceCharacters(
                        Range(where, std::min<qsizetype>(1 + random.bounded(6), length - where)), QString());
                else
                    storage->replaceCharacters(Range(where, 0), pieces.at(random.bounded(pieces.size())));
                for (int n = random.bounded(3); n > 0 && manager->isColoringWithTimer(); --n)
                    manager->colorSegment();
                if (random.bounded(4) == 0) {
                    view->scrollRangeToVisible(Range(random.bounded(storage->length() + 1), 0));
                    manager->colorViewableTags(view);
                }
                if (step % 25 == 24) {
                    manager->colorSegmentFromTimer(0.0);
                    for (int guard = 0; !manager->isColoringComplete(); ++guard) {
                        ASSERT_LT(guard, 10000);
                        manager->colorSegment();
                    }
                    kit::TextStorage fresh(storage->string());
                    colorAll(page.type, &fresh);
                    ASSERT_EQ(firstDifference(snapshot(storage), snapshot(&fresh)), "")
                        << page.type->typeName().toStdString() << " seed " << seed << " step " << step;
                }
            }
        }
    }
}

// A page saved under another language's name is coloured anew in that language,
// also far beyond what is coloured at once: nothing of the old language's colours
// or states stays.
TEST_F(DocumentColoringManagerTest, ALanguageChangeRecoloursTheWholePage)
{
    SyntaxType* css = shippedType(QStringLiteral("CSS"));
    ASSERT_TRUE(css);
    QString text;
    while (text.size() < 3 * TestColoringManager::ColorAllAtOnceLimit)
        text += cssFixture(QStringLiteral("bootstrap-reboot.css"));
    makeManager(text, html);
    kit::TextStorage* storage = view->textStorage();
    manager->colorSegmentFromTimer(0.0);
    ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); }, 60000));
    language = css;
    manager->recolorAllTags();
    ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); }, 60000));
    kit::TextStorage fresh(storage->string());
    colorAll(css, &fresh);
    ASSERT_EQ(firstDifference(snapshot(storage), snapshot(&fresh)), "");
}

} // namespace

namespace {
// The most characters copied for the pieces between one event of the window and the next.
class CopiesPerEvent : public QObject
{
public:
    explicit CopiesPerEvent(const DocumentColoringManager& manager)
        : m_manager(manager)
        , m_last(manager.charactersCopiedForPieces())
    {
        qApp->installEventFilter(this);
    }
    ~CopiesPerEvent() override { qApp->removeEventFilter(this); }
    qsizetype most() const { return m_most; }
    bool eventFilter(QObject*, QEvent*) override
    {
        const qsizetype now = m_manager.charactersCopiedForPieces();
        m_most = std::max(m_most, now - m_last);
        m_last = now;
        return false;
    }

private:
    const DocumentColoringManager& m_manager;
    qsizetype m_last;
    qsizetype m_most = 0;
};
} // namespace

// A long page is coloured in pieces on worker threads; each piece is taken only where
// the colouring before it ends outside every structure. With pieces of a few dozen
// characters every kind of structure crosses a cut: the colours, the parse states
// and the outline still come out as colouring the page from scratch, also when the
// text is edited while pieces are out.
TEST_F(DocumentColoringManagerTest, PiecesColouredOnWorkerThreadsEndAsColouringFromScratch)
{
    struct Seam
    {
        ~Seam() { TestColoringManager::setParallelColoringForTesting(0, 0); }
    } seam;
    // A random page: lines of tags, text, comments, style sheets, scripts and PHP that
    // open on one line and close on another.
    const QStringList lines { QStringLiteral("<p class=\"a\">Some <em>text</em> &amp; more</p>"),
        QStringLiteral("<div id='x'>"), QStringLiteral("</div>"), QStringLiteral("<!-- a comment"),
        QStringLiteral("that ends here -->"), QStringLiteral("<style>"), QStringLiteral("p { color: red; }"),
        QStringLiteral("/* open"), QStringLiteral("closed */ .b { margin: 0 }"), QStringLiteral("</style>"),
        QStringLiteral("<script>"), QStringLiteral("var a = 10 / 2; var r = /x+/g;"),
        QStringLiteral("function f(x) { return x; }"), QStringLiteral("</script>"), QStringLiteral("<?php"),
        QStringLiteral("echo \"<li>$item</li>\"; /* c */"), QStringLiteral("?>"), QStringLiteral("<a href=\"b.html\""),
        QStringLiteral("   title=\"t\">link</a>"), QStringLiteral("plain words"), QStringLiteral("<ul><li>One</li></ul>"),
        QStringLiteral("<meta charset=\"utf-8\">"), QStringLiteral("<h2>Head</h2>") };
    QRandomGenerator random(20261213);
    QString randomPage;
    while (randomPage.size() < 30000)
        randomPage += lines.at(random.bounded(lines.size())) + QLatin1Char('\n');
    auto repeated = [](const QString& text) {
        QString out;
        while (out.size() < 30000)
            out += text;
        return out;
    };
    // Lines that start with a tag inside a script, a comment and a style sheet, and a
    // style sheet's end tag at the start of a line: cuts fall inside structures there.
    QString tagLinesInside;
    while (tagLinesInside.size() < 30000)
        tagLinesInside += QStringLiteral("<p>Before</p>\n<script>\nvar a = 1; /*\n<div>in a comment</div>\n*/\n"
                                         "var t = '\\\n<b>in a string</b>';\n</script>\n<!--\n<em>commented out</em>\n-->\n"
                                         "<style>\np { color: red; }\n</style>\n");
    const struct
    {
        const char* name;
        QString text;
    } pages[] = { { "random", randomPage }, { "tag lines inside", tagLinesInside },
        { "page.html", repeated(fixture(QStringLiteral("page.html"))) },
        { "python-os.html", fixture(QStringLiteral("python-os.html")) },
        { "oniguruma-home.html", repeated(fixture(QStringLiteral("oniguruma-home.html"))) },
        { "theme-header.php", repeated(fixture(QStringLiteral("theme-header.php"))) } };
    struct Case
    {
        qsizetype pieceLength;
        int stepsBeforeEdit; // -1: no edit
        size_t runsPerSweep = 0; // a piece's runs of a key put in so many at a time
        bool stepEndsEachBatch = false; // a piece goes in over several steps
        qsizetype copyPerTurn = 0; // the pieces' text copied so many characters a turn
    };
    // The pieces' text copied in parts over several turns comes after the others, so
    // that their edits stay where they were.
    const std::vector<Case> tables[] = {
        { { 29, -1 }, { 61, -1 }, { 700, -1 }, { 29, 0 }, { 61, 1 }, { 700, 1 }, { 700, -1, 1 }, { 700, -1, 3 },
            { 700, 2, 2 }, { 700, -1, 2, true }, { 700, 3, 2, true }, { 61, 5, 1, true } },
        { { 61, -1, 0, false, 4099 }, { 700, -1, 0, false, 3000 }, { 700, 1, 0, false, 5000 }, { 700, 2, 2, true, 997 } },
    };
    int editsWithPiecesOut = 0;
    scroll->show();
    for (const std::vector<Case>& cases : tables)
    for (const auto& page : pages) {
        ASSERT_GT(page.text.size(), 20000) << page.name;
        for (const Case& c : cases) {
            const std::string where = std::string(page.name) + " pieces of " + std::to_string(c.pieceLength)
                + (c.stepsBeforeEdit >= 0 ? " edited after " + std::to_string(c.stepsBeforeEdit) + " steps" : "")
                + (c.runsPerSweep > 0 ? " runs put in " + std::to_string(c.runsPerSweep) + " at a time" : "")
                + (c.stepEndsEachBatch ? " a step a batch" : "")
                + (c.copyPerTurn > 0 ? " copied " + std::to_string(c.copyPerTurn) + " a turn" : "");
            TestColoringManager::setParallelColoringForTesting(
                1000, c.pieceLength, c.runsPerSweep, c.stepEndsEachBatch, c.copyPerTurn);
            makeManager(page.text);
            kit::TextStorage* storage = view->textStorage();
            manager->colorViewableTags(view);
            if (c.stepsBeforeEdit >= 0) {
                for (int n = 0; n < c.stepsBeforeEdit; ++n)
                    manager->colorSegment();
                if (manager->hasPendingPieces())
                    ++editsWithPiecesOut;
                const qsizetype at = random.bounded(storage->length());
                storage->replaceCharacters(Range(at, 0), lines.at(random.bounded(lines.size())) + QLatin1Char('\n'));
                storage->replaceCharacters(Range(random.bounded(storage->length() - 5), 3), QString());
            }
            manager->colorSegmentFromTimer(0.0);
            {
                // However many pieces a step lets go of or starts, what one event of the
                // window copies for them keeps to the budget (and the little a piece reads
                // around its ends).
                CopiesPerEvent copies(*manager);
                ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); })) << where;
                if (c.copyPerTurn > 0) {
                    EXPECT_LE(copies.most(), c.copyPerTurn + 256 + 1024) << where;
                }
            }
            if (c.stepsBeforeEdit < 0) {
                EXPECT_GT(manager->appliedPieces(), 0) << where;
                // A piece whose pass ends inside a structure goes on over the pieces after
                // it: the window colours nothing of the page itself.
                EXPECT_EQ(manager->charactersColouredByPasses(), 0) << where;
            }

            expectAsColouredWhole(storage, manager->structure(), html, where);
        }
    }
    // Most edits came while pieces were being coloured or applied.
    EXPECT_GT(editsWithPiecesOut, 0);
}

namespace {
// A page of numbered lines of a paragraph each, of at least `length` characters.
QString pageOfLines(qsizetype length)
{
    QString page;
    for (int n = 0; page.size() < length; ++n)
        page += QStringLiteral("<p class=\"c%1\">Line %1 <em>of</em> the page</p>\n").arg(n);
    return page;
}
} // namespace

// The worker threads end soon after the page is coloured, not half a minute later: what
// they kept of their passes goes with them.
TEST_F(DocumentColoringManagerTest, TheColouringThreadsEndSoonAfterThePage)
{
    const QString page = pageOfLines(200000);
    ASSERT_GT(colourInShortPieces(page), 0) << "no piece was coloured on a thread";
    ASSERT_TRUE(manager->isColoringComplete());
    QElapsedTimer clock;
    clock.start();
    // The threads used to wait 30 s for more work; 15 s leaves room for a busy machine.
    EXPECT_TRUE(waitUntil([] { return coloringchunks::threadsAlive() == 0; }, 15000))
        << coloringchunks::threadsAlive() << " threads still there after " << clock.elapsed() << " ms";
}

// The threads are given their pieces' text, never the page's: keys typed while they colour
// edit the page where it is, the text is not copied, and the page ends coloured as from
// scratch.
TEST_F(DocumentColoringManagerTest, KeysWhileThePiecesColourCopyNoText)
{
    struct Seam
    {
        ~Seam() { TestColoringManager::setParallelColoringForTesting(0, 0); }
    } seam;
    const QString page = pageOfLines(200000);
    TestColoringManager::setParallelColoringForTesting(1000, 16000);
    scroll->show();
    const qsizetype before = coloringchunks::charactersColoured();
    // The page as read from a file: the storage's own once read.
    makeManager(QString(page.constData(), page.size()));
    manager->colorViewableTags(view);
    manager->colorSegmentFromTimer(0.0);
    // A piece done on a thread while the window has applied none.
    QElapsedTimer clock;
    clock.start();
    while (coloringchunks::charactersColoured() == before && clock.elapsed() < 60000)
        QThread::yieldCurrentThread();
    ASSERT_GT(coloringchunks::charactersColoured() - before, 0) << "no piece was coloured on a thread";
    ASSERT_FALSE(manager->isColoringComplete());
    kit::TextStorage* storage = view->textStorage();
    const quint64 copies = storage->copiesOfSharedText();
    for (const qsizetype at : { storage->length(), qsizetype(100000), qsizetype(10) })
        storage->replaceCharacters(Range(at, 0), QStringLiteral("<b>k</b>"));
    EXPECT_EQ(storage->copiesOfSharedText(), copies) << "a key copied the page's text";
    ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); }));
    kit::TextStorage fresh(storage->string());
    colorAll(html, &fresh);
    EXPECT_EQ(firstDifference(snapshot(storage), snapshot(&fresh)), "");
}

// What a piece hands to the window lives in pages of its own, and giving those back to
// the system waits on every processor the process runs on (long when they are all
// taken): the window never does it itself, neither for the pieces it applied, nor for
// those an edit made useless, nor for those of a manager that goes.
TEST_F(DocumentColoringManagerTest, TheWindowLeavesThePiecesPagesToOtherThreads)
{
    struct Seam
    {
        ~Seam() { TestColoringManager::setParallelColoringForTesting(0, 0); }
    } seam;
    const QString page = pageOfLines(600000);
    // Pieces long enough that their runs and outline items take pages of their own.
    TestColoringManager::setParallelColoringForTesting(1000, 100000);
    scroll->show();
    kit::OwnPagesReturns& returns = kit::ownPagesReturns();
    const unsigned long long before = returns.all.load();
    const unsigned long long beforeOnTheWindow = returns.onTheWindowThread.load();
    for (const bool editWhileColouring : { false, true }) {
        const std::string where = editWhileColouring ? "edited while the pieces were out" : "applied";
        makeManager(page);
        manager->colorViewableTags(view);
        manager->colorSegmentFromTimer(0.0);
        if (editWhileColouring) {
            // Once some pieces are done, an edit makes them useless.
            QElapsedTimer clock;
            clock.start();
            while (manager->appliedPieces() == 0 && clock.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            ASSERT_GT(manager->appliedPieces(), 0) << where;
            view->textStorage()->replaceCharacters(Range(10, 0), QStringLiteral("<b>k</b>"));
        }
        ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); })) << where;
        EXPECT_GT(manager->appliedPieces(), 0) << where;
    }
    manager.reset();
    QThreadPool::globalInstance()->waitForDone();
    // The pages kept for reuse go back once the job is done, on a worker.
    QThreadPool::globalInstance()->start([] { kit::giveBackKeptOwnPages(); });
    ASSERT_TRUE(waitUntil([&] { return returns.all.load() > before; })) << "no piece took pages of its own";
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(returns.onTheWindowThread.load() - beforeOnTheWindow, 0u)
        << "of " << returns.all.load() - before << " blocks given back";
}

// A piece whose pass ends inside a structure takes in the pieces after it, each try
// colouring it anew. In a comment left open to the page's end every piece does so: the
// pieces grow only so far, the window colours the rest, and the colours still come out
// as colouring the page from scratch.
TEST_F(DocumentColoringManagerTest, PiecesInsideAStructureLeftOpenGrowOnlySoFar)
{
    QString page = QStringLiteral("<p>Start</p>\n<!-- never closed\n");
    for (int n = 0; page.size() < 300000; ++n)
        page += QStringLiteral("<p>Line %1 of a comment that is never closed</p>\n").arg(n);
    const qsizetype inPieces = colourInShortPieces(page);
    ASSERT_TRUE(manager->isColoringComplete());
    EXPECT_GT(inPieces, 0);
    EXPECT_LE(inPieces, 10 * page.size());
    EXPECT_GT(manager->charactersColouredByPasses(), 0);
    kit::TextStorage fresh(view->textStorage()->string());
    colorAll(html, &fresh);
    EXPECT_EQ(firstDifference(snapshot(view->textStorage()), snapshot(&fresh)), "");
}

// An edit at any moment while the pieces go in: after one to five steps (a step ending
// after every batch of two runs, pieces of a few hundred characters, their text copied in
// parts now and then), anywhere in the page and often inside a start tag, of the kinds
// that open or close what lies around them (PHP left open in a tag, a quote, a comment).
// The page ends coloured and outlined as colouring it from scratch leaves it. One page
// holds start tags far longer than a pass, which the passes after the edit stop inside.
TEST_F(DocumentColoringManagerTest, EditsAtAnyMomentWhilePiecesGoInEndAsColouringFromScratch)
{
    struct Seam
    {
        ~Seam() { TestColoringManager::setParallelColoringForTesting(0, 0); }
    } seam;
    auto repeated = [](const QString& text) {
        QString out;
        while (out.size() < 30000)
            out += text;
        return out;
    };
    QString dataUrl = QStringLiteral("data:image/png;base64,");
    while (dataUrl.size() < 5000)
        dataUrl += QStringLiteral("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwAD");
    const QString longTags = repeated(QStringLiteral("<p>A picture:</p>\n<img src=\"") + dataUrl
        + QStringLiteral("\" alt=\"<?php echo $alt; ?>\">\n<a href=\"<?php echo $url ?>\" title=\"") + dataUrl.left(3000)
        + QStringLiteral("\">link</a>\n<div <?php echo $attrs; ?> class=\"c\">text</div>\n"));
    const struct
    {
        const char* name;
        QString text;
    } pages[] = { { "oniguruma-home.html", repeated(fixture(QStringLiteral("oniguruma-home.html"))) },
        { "long tags", longTags }, { "theme-header.php", repeated(fixture(QStringLiteral("theme-header.php"))) } };
    const QStringList inserts { QStringLiteral("<?php\n"), QStringLiteral("<?php echo $x; ?>"), QStringLiteral("\" <?= "),
        QStringLiteral("?>"), QStringLiteral("\""), QStringLiteral("'"), QStringLiteral("<!-- "), QStringLiteral("-->"),
        QStringLiteral("<script>\n"), QStringLiteral("</script>\n"), QStringLiteral("<style>\np { color: red; }\n"),
        QStringLiteral("<a href=\"x\">"), QStringLiteral("/* "), QStringLiteral("<!--# include "), QStringLiteral(">") };
    int editsWithPiecesOut = 0;
    scroll->show();
    // Each seed draws its page, its steps and its edits.
    for (quint32 seed = 1; seed <= 32; ++seed) {
        QRandomGenerator random(seed);
        const auto& page = pages[random.bounded(int(std::size(pages)))];
        const int steps = 1 + random.bounded(5);
        const qsizetype copyPerTurn = random.bounded(3) == 0 ? 997 : 0;
        TestColoringManager::setParallelColoringForTesting(1000, 700, 2, true, copyPerTurn);
        makeManager(page.text);
        kit::TextStorage* storage = view->textStorage();
        manager->colorViewableTags(view);
        for (int n = 0; n < steps; ++n)
            manager->colorSegment();
        if (manager->hasPendingPieces())
            ++editsWithPiecesOut;
        qsizetype at = random.bounded(storage->length());
        if (random.bounded(2) == 0) {
            // Into the next start tag, after its first letter.
            const QString text = storage->string();
            qsizetype tag = text.indexOf(QLatin1Char('<'), at);
            while (tag >= 0 && tag + 1 < text.size() && !text.at(tag + 1).isLetter())
                tag = text.indexOf(QLatin1Char('<'), tag + 1);
            if (tag >= 0) {
                const qsizetype close = text.indexOf(QLatin1Char('>'), tag);
                at = tag + 2 + random.bounded(std::max<qsizetype>(1, (close < 0 ? text.size() : close) - tag - 2));
            }
        }
        const QString inserted = inserts.at(random.bounded(inserts.size()));
        storage->replaceCharacters(Range(at, 0), inserted);
        const qsizetype removedAt = random.bounded(storage->length() - 5);
        const bool removes = random.bounded(2) == 0;
        if (removes)
            storage->replaceCharacters(Range(removedAt, 3), QString());
        const std::string where = std::string(page.name) + " seed " + std::to_string(seed) + " edited after "
            + std::to_string(steps) + " steps at " + std::to_string(at) + " with '" + inserted.toStdString() + "'"
            + (removes ? " and at " + std::to_string(removedAt) : std::string())
            + (copyPerTurn > 0 ? " copied " + std::to_string(copyPerTurn) + " a turn" : std::string());
        manager->colorSegmentFromTimer(0.0);
        ASSERT_TRUE(waitUntil([&] { return manager->isColoringComplete(); })) << where;
        expectAsColouredWhole(storage, manager->structure(), html, where);
    }
    // Some edits came while pieces were being coloured or applied.
    EXPECT_GT(editsWithPiecesOut, 0);
}

// Where a page is cut into pieces: at the start of a line that starts with "<" but not
// "</", the first at or after each multiple of the length, read from a snapshot whose
// typing gap may stand anywhere (and hold anything). Checked against reading the text a
// character at a time, on random texts of the characters that matter, with every gap.
TEST(ColoringChunksCutsTest, CutsAreWhereReadingCharacterByCharacterFindsThem)
{
    auto reference = [](const QString& text, qsizetype from, qsizetype length) {
        std::vector<qsizetype> out { from };
        const qsizetype end = text.size();
        auto startsPiece = [&](qsizetype p) {
            return text[p - 1] == u'\n' && text[p] == u'<' && (p + 1 >= end || text[p + 1] != u'/');
        };
        for (qsizetype p = from + length; p < end;) {
            while (p < end && !startsPiece(p))
                ++p;
            if (p >= end)
                break;
            out.push_back(p);
            p += length;
        }
        out.push_back(end);
        return out;
    };
    QRandomGenerator random(20261215);
    const QString alphabet = QStringLiteral("\n\n<</a ");
    for (int round = 0; round < 3000; ++round) {
        QString text;
        const int size = int(random.bounded(200));
        for (int i = 0; i < size; ++i)
            text += alphabet[int(random.bounded(int(alphabet.size())))];
        // The gap holds what a line break and a tag would look like, to be skipped.
        const qsizetype gapStart = random.bounded(size + 1);
        const qsizetype gapLength = random.bounded(2) ? 0 : random.bounded(1, 6);
        kit::TextStorage::SharedSnapshot snapshot;
        QString gap(gapLength, u'<');
        if (gapLength > 0)
            gap[0] = u'\n';
        snapshot.buffer = text.left(gapStart) + gap + text.mid(gapStart);
        snapshot.gapStart = gapStart;
        snapshot.gapLength = gapLength;
        const qsizetype from = random.bounded(size + 1);
        const qsizetype length = random.bounded(1, 40);
        ASSERT_EQ(coloringchunks::cuts(snapshot, from, length), reference(text, from, length))
            << "text " << text.toStdString() << ", gap at " << gapStart << " of " << gapLength << ", from " << from
            << ", length " << length;
    }
    // A long page whose lines start otherwise but for a few tags, and one of short tags.
    QString lines = QStringLiteral("<pre>\n");
    for (int i = 0; i < 20000; ++i)
        lines += i % 5000 == 4999 ? QStringLiteral("<b>%1</b>\n").arg(i) : QStringLiteral("line %1\n").arg(i);
    for (const QString& page : { lines, QStringLiteral("<p>a</p>\n</div>\n").repeated(5000) }) {
        const kit::TextStorage::SharedSnapshot whole { page, 0, 0 };
        EXPECT_EQ(coloringchunks::cuts(whole, 0, 1000), reference(page, 0, 1000));
    }
}
