/*
 * Tests for the component window's controller: a delayed preview that regenerates once per burst
 * of edits, the output bound on a runaway template, the prompt on closing with changes, restored
 * state, the bare test page, the source side, a window opened before the web engine is up, link
 * navigation, and a component that cannot be opened. The fixture resets user defaults and routes
 * every alert to a responder that records its text in `asked` and returns `answer`. `open` writes
 * box.css and box.js into the temporary folder, opens the fixture component with any extra
 * template text appended, and sets a 300 ms preview delay. Before a window is deleted it is marked
 * unmodified, both in TearDown and in the tests themselves.
 */
#include "componentui/KELComponentController.h"

#include "ComponentUITestSupport.h"
#include "componentui/KELSimpleVariableControllers.h"
#include "components/KELComponentInsertLogicTag.h"
#include "editor/KELHTMLView.h"
#include "editor/KELLineNumberView.h"
#include "kit/text/ScrollView.h"
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/UserDefaults.h"
#include "kit/WebModule.h"
#include "support/DefaultsKeys.h"
#include "web/KELWebModule.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>
#include <optional>
#include <functional>

using namespace componentuitest;

namespace {

class KELComponentControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kit::UserDefaults::standard().resetForTesting();
        // Tests change `answer` between calls to pick the button each prompt returns; each message
        // also goes into `asked` so a test can count the prompts.
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) {
            asked.append(alert.messageText());
            return answer;
        });
    }
    void TearDown() override
    {
        // The responder captures this fixture, so it is removed before the fixture goes away.
        kit::Alert::setResponderForTesting(nullptr);
        if (controller && controller->window()) {
            controller->window()->setWindowModified(false);
            delete controller->window();
        }
    }

    // Returns null if the component could not be opened; the resource files are rewritten on each
    // call, so a second open in one test finds them too.
    KELComponentController* open(const QString& extra = QString())
    {
        componenttest::writeText(dir.filePath(QStringLiteral("box.css")), QStringLiteral("p { color: red; }\n"));
        componenttest::writeText(dir.filePath(QStringLiteral("box.js")), QStringLiteral("var box = 1;\n"));
        controller = KELOpenComponentWindow(fixtureComponent(dir, FixtureVariables, FixtureTemplate + extra));
        // Long enough that a burst of key clicks lands inside one delay on a loaded machine.
        if (controller)
            controller->setPreviewDelay(300);
        return controller;
    }

    QTemporaryDir dir;
    // A QPointer becomes null once the controller is destroyed, which lets TearDown and the tests
    // check it after a window was deleted.
    QPointer<KELComponentController> controller;
    QStringList asked;
    int answer = kit::Alert::SecondButtonReturn;
};

} // namespace

TEST_F(KELComponentControllerTest, PreviewFollowsEditsOnceAfterABurst)
{
    ASSERT_TRUE(open());
    // The fixture's first preview carries its default values, such as data-items="2", which the
    // runaway test below relies on.
    EXPECT_TRUE(controller->previewHtmlContent().contains(
        QStringLiteral("<p class=\"right\" data-size=\"10\" data-items=\"2\" data-width=\"120px\"><b>Hello</b></p>")))
        << controller->previewHtmlContent().toStdString();
    auto* title = controllerAt<KELTextVariableController>(controller->rootController(), QStringLiteral("title"));
    ASSERT_TRUE(title && title->valueTextField());
    controller->window()->show();
    title->valueTextField()->setFocus();
    title->valueTextField()->selectAll();
    const int before = controller->regenerationCount();
    QSignalSpy updated(controller.data(), &KELComponentController::previewUpdated);
    // A burst: each key within the preview's delay of the one before. (A machine too
    // busy to type the next key in time makes the burst several; that is not checked.)
    QElapsedTimer sinceKey;
    qint64 longestGap = 0;
    for (const QChar c : QStringLiteral("Bye")) {
        if (sinceKey.isValid())
            longestGap = std::max(longestGap, sinceKey.elapsed());
        QTest::keyClick(title->valueTextField(), c.toLatin1());
        sinceKey.start();
        endOfEvent();
    }
    const bool oneBurst = std::max(longestGap, sinceKey.elapsed()) < 250;
    // During a burst the regeneration is still pending and none has run yet. On a machine too slow
    // to keep the gaps short, only the pending state is not required.
    EXPECT_TRUE(controller->isPreviewPending() || !oneBurst);
    if (oneBurst) {
        EXPECT_EQ(controller->regenerationCount(), before);
    }
    // Waits up to 60 s for a previewUpdated signal with nothing left pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updated.isEmpty() && !controller->isPreviewPending(); }, 60000));
    // The burst made one regeneration, with nothing left pending for another.
    if (oneBurst) {
        EXPECT_EQ(controller->regenerationCount(), before + 1);
    }
    EXPECT_TRUE(controller->previewHtmlContent().contains(QStringLiteral("<b>Bye</b>")));
    // The edit marks the window modified; the undo below must clear that again.
    EXPECT_TRUE(controller->window()->isWindowModified());

    // One undo step takes the typing back, and the window is clean again.
    QTest::keyClick(controller->window(), Qt::Key_Z, Qt::ControlModifier);
    // endOfEvent lets the undo's effects on the values and the window's modified flag settle
    // before they are checked.
    endOfEvent();
    EXPECT_EQ(controller->rootController()->valueForKeyPath(QStringLiteral("title.value")).toString(), QStringLiteral("Hello"));
    EXPECT_FALSE(controller->window()->isWindowModified());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !controller->isPreviewPending(); }, 60000));
    EXPECT_TRUE(controller->previewHtmlContent().contains(QStringLiteral("<b>Hello</b>")));
    EXPECT_TRUE(controller->windowShouldClose());
    // A clean window closes without any prompt, so nothing was asked.
    EXPECT_TRUE(asked.isEmpty());
}

// A template that grows a value in a loop (each round doubles it) stops at the bound
// of what one generation may put out, says so in the window, and keeps what came
// before; with the loop made harmless by the form, the message goes.
TEST_F(KELComponentControllerTest, ARunawayTemplateStopsWithAMessageInTheWindow)
{
    // Captures log output so the stop message can be checked there as well as in the window.
    kit::LogCapture log;
    // With the fixture's items.count of 2, the loop test is i < (2 - 1) * 60, so 60 rounds each
    // double x, which starts as two characters. That grows past MaximumOutputLength long before
    // the loop ends.
    ASSERT_TRUE(open(QStringLiteral(
        "<c:insert><c:set var=\"x\">ab</c:set>"
        "<c:for init=\"${i = 0}\" test=\"${i &lt; (items.count - 1) * 60}\" count=\"${i = i + 1}\">"
        "<c:set var=\"x\"><c:print value=\"${x}\"/><c:print value=\"${x}\"/></c:set></c:for>"
        "<i>after the loop</i></c:insert>")));
    QLabel* problem = controller->problemsLabel();
    ASSERT_TRUE(problem);
    EXPECT_FALSE(problem->isHidden());
    EXPECT_TRUE(problem->text().contains(QStringLiteral("template was stopped because it put out more than")))
        << problem->text().toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Template stopped: it put out more than")));
    // The output that went over the bound is not shown; the preview keeps the first template's
    // page, below the bound.
    EXPECT_TRUE(controller->previewHtmlContent().contains(QStringLiteral("<b>Hello</b>"))); // the first template
    EXPECT_LT(controller->previewHtmlContent().size(), KELComponentInsertLogicTag::MaximumOutputLength);

    QSignalSpy updated(controller.data(), &KELComponentController::previewUpdated);
    // With items.count at 1 the loop bound is (1 - 1) * 60 = 0, so the loop body never runs, the
    // message is hidden and the text after the loop appears.
    controller->rootController()->setValueForKeyPath(QStringLiteral("items.count"), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updated.isEmpty() && !controller->isPreviewPending(); }, 60000));
    EXPECT_TRUE(problem->isHidden());
    EXPECT_TRUE(controller->previewHtmlContent().contains(QStringLiteral("<i>after the loop</i>")));
}

TEST_F(KELComponentControllerTest, ClosingWithChangesAsksFirst)
{
    ASSERT_TRUE(open());
    controller->rootController()->setValueForKeyPath(QStringLiteral("bold.value"), false);
    endOfEvent();
    EXPECT_TRUE(controller->window()->isWindowModified());
    answer = kit::Alert::SecondButtonReturn;
    // The second button declines: the window stays open. The first button agrees, so both calls
    // show the same prompt, recorded twice in `asked`.
    EXPECT_FALSE(controller->windowShouldClose());
    answer = kit::Alert::FirstButtonReturn;
    EXPECT_TRUE(controller->windowShouldClose());
    EXPECT_EQ(asked, QStringList(2, QStringLiteral("Are you sure that you want to close this component?")));
}

TEST_F(KELComponentControllerTest, RestoredWindowsStartCleanWithTheirValues)
{
    ASSERT_TRUE(open());
    controller->rootController()->setValueForKeyPath(QStringLiteral("title.value"), QStringLiteral("Kept"));
    controller->rootController()->setValueForKeyPath(QStringLiteral("width.selectedIndex"), 1);
    endOfEvent();
    QVariantMap state;
    // The state map names the component under ComponentNameKey, alongside the values it records.
    controller->encodeRestorableState(state);
    EXPECT_EQ(state.value(KELComponentController::ComponentNameKey).toString(), QStringLiteral("Fixture"));
    controller->window()->setWindowModified(false);
    // Deleting the window clears the QPointer `controller`, so the next `open` starts a fresh
    // window.
    delete controller->window();

    ASSERT_TRUE(open());
    // Restoring brings back the title, gives width no value, and leaves nothing to undo and the
    // window clean.
    controller->restoreState(state);
    EXPECT_EQ(controller->rootController()->valueForKeyPath(QStringLiteral("title.value")).toString(), QStringLiteral("Kept"));
    EXPECT_FALSE(controller->rootController()->valueForKeyPath(QStringLiteral("width.value")).isValid());
    EXPECT_FALSE(controller->undoManager()->canUndo());
    EXPECT_FALSE(controller->window()->isWindowModified());
    // A later edit undone leaves the window clean again.
    controller->rootController()->setValueForKeyPath(QStringLiteral("size.value"), 50);
    // A change made after the restore marks the window; undoing it must return to the restored,
    // clean state.
    endOfEvent();
    EXPECT_TRUE(controller->window()->isWindowModified());
    controller->undoManager()->undo();
    endOfEvent();
    EXPECT_FALSE(controller->window()->isWindowModified());
}

TEST_F(KELComponentControllerTest, TestPageSkeletonFollowsTheCapitalsSetting)
{
    ASSERT_TRUE(open());
    const QString doctype = QStringLiteral(
        "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 TRANSITIONAL//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">\n");
    for (const bool capitals : { false, true }) {
        // The setting is read on each call to bareBonesHTMLContent, so changing it between calls
        // changes the page. The doctype stays the same in both cases and the page has no tabs.
        kit::UserDefaults::standard().setValue(KELShouldCapitalizeTagsKey, capitals);
        const QString page = controller->bareBonesHTMLContent();
        EXPECT_TRUE(page.startsWith(doctype));
        const QString tags = capitals ? QStringLiteral("<HTML>|<HEAD>|<TITLE>Fixture</TITLE>|</BODY>") : QStringLiteral("<html>|<head>|<title>Fixture</title>|</body>");
        for (const QString& tag : tags.split(QLatin1Char('|')))
            EXPECT_TRUE(page.contains(tag)) << tag.toStdString();
        EXPECT_TRUE(page.endsWith(capitals ? QStringLiteral("</HTML>") : QStringLiteral("</html>")));
        EXPECT_FALSE(page.contains(QLatin1Char('\t')));
    }
}

TEST_F(KELComponentControllerTest, SourceSideListsTheFilesWithTheirColouring)
{
    // The extra template text includes box.css as a style and box.js as text, which makes them the
    // two source files listed.
    ASSERT_TRUE(open(QStringLiteral("<c:include type=\"style\" resource=\"box.css\"/><c:include type=\"text\" resource=\"box.js\"/>")));
    // Index 1 of the segmented control selects the source side.
    controller->previewSourceSegmentedControl()->setCurrentIndex(1);
    ASSERT_TRUE(controller->sourceViewIsSelected());
    QListWidget* files = controller->sourceFileList();
    ASSERT_EQ(files->count(), 2);
    // Before any file is chosen, the view shows the generated page as HTML.
    EXPECT_EQ(controller->shownSourceSyntax(), QStringLiteral("HTML"));
    EXPECT_TRUE(controller->sourceTextView()->string().contains(QStringLiteral("<b>Hello</b>")));
    // A read-only code view with numbered lines, like the checker's.
    KELHTMLView* source = controller->sourceTextView();
    EXPECT_FALSE(source->isEditable());
    EXPECT_FALSE(source->isContinuousSpellCheckingEnabled());
    ASSERT_TRUE(source->enclosingScrollView());
    EXPECT_TRUE(qobject_cast<KELLineNumberView*>(source->enclosingScrollView()->verticalRulerView()));
    struct Case {
        QString file;
        QString syntax;
        QString text;
    };
    for (const Case& c : { Case { QStringLiteral("box.css"), QStringLiteral("CSS"), QStringLiteral("color: red") },
             Case { QStringLiteral("box.js"), QStringLiteral("JavaScript"), QStringLiteral("var box") } }) {
        // Matched by the end of the item text, so only the file name needs to match.
        const auto found = files->findItems(c.file, Qt::MatchEndsWith);
        ASSERT_EQ(found.size(), 1) << c.file.toStdString();
        files->setCurrentItem(found.first());
        EXPECT_EQ(controller->shownSourceSyntax(), c.syntax);
        EXPECT_TRUE(controller->sourceTextView()->string().contains(c.text));
    }
    // A regenerated list keeps the selected file.
    controller->rootController()->setValueForKeyPath(QStringLiteral("title.value"), QStringLiteral("Again"));
    // The file list is rebuilt on regeneration, yet the item for box.js stays current.
    controller->updatePreviewAndSourceView();
    ASSERT_TRUE(files->currentItem());
    EXPECT_TRUE(files->currentItem()->text().endsWith(QStringLiteral("box.js")));
}

namespace {

// The widgets the keyboard goes round in the window, in order (the web view's own as one).
QStringList keyboardRound(KELComponentController* controller)
{
    QStringList round;
    QWidget* window = controller->window();
    QWidget* view = controller->webView();
    // Walks the focus chain from the window until it comes back round to it. The web view and all
    // its descendants count as one entry, and repeated neighbours are merged, so views with
    // different inner widgets still compare equal.
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
        const QString name = view && (w == view || view->isAncestorOf(w))
            ? QStringLiteral("web view")
            : QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
        if (round.isEmpty() || round.last() != name)
            round << name;
    }
    return round;
}

// The text of the page a web view shows now (empty until it answers).
// Waits until the page's text, asked of the engine again each time its last answer has
// come, is one `wanted` takes; the last answer is left in `shown`.
bool waitForPageText(QWebEngineView* view, const std::function<bool(const QString&)>& wanted, QString* shown)
{
    // toPlainText answers later through a callback. The shared optional is held by that callback,
    // so a reply arriving after the wait has given up still writes into live storage.
    std::shared_ptr<std::optional<QString>> answer;
    return QTest::qWaitFor([&] {
        if (answer && answer->has_value()) {
            *shown = **answer;
            if (wanted(*shown))
                return true;
            // An answer that is not wanted is dropped, so the next poll sends a new request; only
            // one request is in flight at a time.
            answer.reset();
        }
        if (!answer) {
            answer = std::make_shared<std::optional<QString>>();
            view->page()->toPlainText([answer](const QString& t) { *answer = t; });
        }
        return false;
    }, 60000);
}

} // namespace

// Opened before the web views are up (the engine's first start would hold the window),
// the window shows at once with an empty page in the preview's place; once the engine is
// up the preview shows the component's page, and the window is as one opened then: the
// same page, the same round of the keyboard. A window showing its source meanwhile keeps
// it, and shows the page when the preview is chosen.
TEST_F(KELComponentControllerTest, AWindowOpenedBeforeTheWebViewsAreUpShowsItsPageOnceTheyAre)
{
    // Run once with the preview showing while the engine starts, and once with the source side
    // chosen meanwhile.
    for (const bool sourceMeanwhile : { false, true }) {
        SCOPED_TRACE(sourceMeanwhile ? "the source shown meanwhile" : "the preview shown");
        // The web views as at the program's start: not up.
        kit::setWebModuleLoaderForTesting(&kelpRegisterWebViews);
        // With the test loader set, the web module is not ready yet, so the window has to open
        // without a web view.
        ASSERT_FALSE(kit::isWebModuleReady());
        ASSERT_TRUE(open());
        controller->window()->show();
        EXPECT_EQ(controller->webView(), nullptr);
        auto* waiting = controller->window()->findChild<QWidget*>(QStringLiteral("componentPreviewWaiting"));
        ASSERT_TRUE(waiting);
        // A placeholder widget named componentPreviewWaiting stands where the preview will go.
        EXPECT_TRUE(waiting->isVisible());
        if (sourceMeanwhile)
            controller->togglePreviewSource();
        // Waits up to 120 s for either the web view or the componentPreviewUnavailable label; the
        // assertion below fails in the label case.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return controller->webView() || controller->window()->findChild<QLabel*>(QStringLiteral("componentPreviewUnavailable"));
        }, 120000));
        auto* view = qobject_cast<QWebEngineView*>(controller->webView());
        ASSERT_TRUE(view) << "the web views did not come up";
        endOfEvent();
        // Once the web view is in place, the placeholder is gone from the window.
        EXPECT_FALSE(controller->window()->findChild<QWidget*>(QStringLiteral("componentPreviewWaiting")));
        if (sourceMeanwhile) {
            EXPECT_TRUE(controller->sourceViewIsSelected());
            // While the source is shown, the web view has loaded no page; it loads one once the
            // preview is chosen.
            EXPECT_TRUE(view->url().isEmpty());
            controller->togglePreviewSource();
        }
        EXPECT_TRUE(view->isVisible());
        QString shown;
        EXPECT_TRUE(waitForPageText(view, [](const QString& t) { return t.contains(QStringLiteral("Hello")); }, &shown))
            << shown.toStdString();
        // The preview is loaded from a file named KelpStudioTemp.html.
        EXPECT_TRUE(view->url().path().endsWith(QStringLiteral("/KelpStudioTemp.html"))) << view->url().toString().toStdString();

        // A window opened now, with the engine up, has its web view at once.
        QPointer<KELComponentController> first = controller;
        // `open` replaces `controller`, so the first window is reached through `first` from here
        // on.
        ASSERT_TRUE(open());
        ASSERT_TRUE(controller->webView());
        // The window opened late must offer the same keyboard order as one opened with the engine
        // already up.
        EXPECT_EQ(keyboardRound(first), keyboardRound(controller));
        auto* again = qobject_cast<QWebEngineView*>(controller->webView());
        QString shownAgain;
        EXPECT_TRUE(waitForPageText(again, [](const QString& t) { return !t.isEmpty(); }, &shownAgain));
        // Both windows show the same page text, with the second one's text required to be
        // non-empty.
        EXPECT_EQ(shownAgain, shown);
        delete controller->window();
        // Both windows are deleted here because `open` was called twice in this round and the loop
        // opens them again.
        delete first->window();
    }
}

TEST(KELComponentControllerNavigation, OnlyFollowedLinksLeaveForTheBrowser)
{
    using D = KELComponentController::NavigationDecision;
    struct Case {
        const char* url;
        bool linkClicked;
        bool mainFrame;
        D decision;
    };
    // file, about: and data: URLs and the keldocumenturl scheme load in place, even without a
    // click and for frames other than the main one. Any other URL opens externally only when it is
    // a clicked link in the main frame; otherwise it is ignored.
    const Case cases[] = {
        { "file:///tmp/a.html", true, true, D::Load },
        { "keldocumenturl://kelp1/tmp/a.html", false, true, D::Load },
        { "about:blank", false, true, D::Load },
        { "data:text/html,hi", false, false, D::Load },
        { "https://example.com/", true, true, D::OpenExternally },
        { "https://example.com/", false, true, D::Ignore },
        { "https://example.com/", true, false, D::Ignore },
        { "mailto:a@b.c", true, true, D::OpenExternally },
    };
    for (const Case& c : cases)
        EXPECT_EQ(KELComponentController::navigationDecision(QUrl(QString::fromLatin1(c.url)), c.linkClicked, c.mainFrame), c.decision) << c.url;
}

TEST(KELComponentControllerOpening, AComponentWithoutEditorsOpensNoWindowAndSaysWhy)
{
    QStringList alerts;
    // Every alert is recorded and answered with the first button, so opening never waits on a
    // dialog.
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        alerts << alert.messageText();
        return kit::Alert::FirstButtonReturn;
    });
    QTemporaryDir dir;
    componenttest::writeText(dir.filePath(QStringLiteral("Component.xml")), QStringLiteral("<component><name>Broken</name></component>"));
    // The definition file is not valid markup, so the component has no editors and no window can
    // be made for it.
    componenttest::writeText(dir.filePath(QStringLiteral("Definition.tcml")), QStringLiteral("<not a definition"));
    EXPECT_EQ(KELOpenComponentWindow(KELComponent::componentWithDirectoryPath(dir.path())), nullptr);
    // Exactly one alert is shown, naming the component by the name in Component.xml.
    EXPECT_EQ(alerts, QStringList{QStringLiteral("The component “Broken” can’t be opened.")});
    // A null component also gives a null window rather than failing.
    EXPECT_EQ(KELOpenComponentWindow(nullptr), nullptr);
    // The responder captures the local `alerts`, so it is removed before that list goes out of
    // scope.
    kit::Alert::setResponderForTesting(nullptr);
}
