/*
 * Drives documents through MyDocumentController into DocumentWindowController windows and checks
 * what a user sees: tab grouping, accessibility trees, untitled numbering, close and quit
 * sequences with save prompts, per-file state kept by KELFilePrefsManager, window restoration, the
 * code navigator split, F6 pane cycling, background colouring and dragging a tab out. The fixture
 * resets defaults, file prefs, the shared controller and untitled counters before each test, then
 * starts the document system with a store path that no test ever writes. Save prompts are answered
 * by a test responder instead of a dialog. Posted events are drained after each action so that
 * deferred closes, restores and layout finish before anything is checked.
 */
#include "support/DefaultsKeys.h"
#include "app/RegisteredDefaults.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "document/StandaloneDocumentController.h"
#include "document/TabView.h"
#include "syntax/DocumentColoringManager.h"
#include "editor/KELCodeFoldDataSource.h"
#include "editor/KELCodeFoldingPrefs.h"
#include "editor/KELHTMLView.h"
#include "editor/KELLineNumberView.h"
#include "kit/Alert.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/document/DocumentTestSupport.h"
#include "kit/document/WindowRestoration.h"
#include "kit/text/TextStorage.h"
#include "AccessibleWalk.h"
#include "SeededRandom.h"
#include "support/KELSyntaxCheckError.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QVBoxLayout>
#include <QAccessible>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <functional>
#include <QTest>

namespace {

// Shared fixture: a fresh temporary directory per test for files and restoration stores, plus the
// application-wide MyDocumentController that every open goes through.
class DocumentWindowControllerTest : public ::testing::Test {
protected:
    // Order matters here: defaults are reset before KELRegisterDefaults re-registers them, and the
    // spelling override comes after registration so it isn't overwritten. The controller exists
    // before KELStartDocumentSystem runs.
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        MyDocument::resetUntitledNumbersForTesting();
        // A fade duration of zero means window closes don't depend on an animation finishing
        // before the drained events are checked.
        DocumentWindowController::setFadeDurationForTesting(0);
        // Parented to the application object, so Qt deletes it along with QCoreApplication.
        controller = new MyDocumentController(QCoreApplication::instance());
        // No test writes "none.plist", so each test starts without restored windows.
        KELStartDocumentSystem(dir.filePath("none.plist"));
    }
    // Runs even after a failed ASSERT, so windows left open by an aborted test don't leak into the
    // next one.
    void TearDown() override
    {
        // Clearing the responder matters because several responders capture test locals by
        // reference. A prompt raised after the test returns would otherwise touch dead stack
        // variables.
        kit::Alert::setResponderForTesting({});
        for (kit::WindowController* window : kit::WindowController::allWindowControllers()) {
            if (auto* documents = qobject_cast<DocumentWindowController*>(window))
                documents->closeWindowNow();
        }
        // Drained both before and after the controller reset, so the closes queued by
        // closeWindowNow are handled before the shared controller is replaced, and anything that
        // reset posts is handled too.
        testsupport::drainPostedEvents();
        kit::DocumentController::resetSharedForTesting();
        testsupport::drainPostedEvents();
    }
    // Returns the absolute path even when the write fails. EXPECT rather than ASSERT lets a helper
    // that returns a value report the failure and carry on.
    QString file(const QString& name, const QByteArray& bytes = "<p>x</p>\n")
    {
        EXPECT_TRUE(testsupport::writeBytes(dir.filePath(name), bytes));
        return dir.filePath(name);
    }
    // Yields null when opening fails or the document isn't a MyDocument; the error is dropped.
    // With display false the document gets no window controller, as
    // CloseAllReachesDocumentsWithoutAWindow relies on.
    MyDocument* open(const QString& path, bool display = true)
    {
        kit::Error error;
        auto* document = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), display, &error));
        testsupport::drainPostedEvents();
        return document;
    }
    // Controllers already closing are skipped, so counts such as "exactly one window" reflect only
    // windows still in use right after closeWindowNow.
    static QList<DocumentWindowController*> windows()
    {
        QList<DocumentWindowController*> list;
        for (kit::WindowController* window : kit::WindowController::allWindowControllers()) {
            auto* documents = qobject_cast<DocumentWindowController*>(window);
            if (documents && !documents->isClosingWindow())
                list << documents;
        }
        return list;
    }

    // QTemporaryDir removes itself and its contents when the fixture is destroyed.
    QTemporaryDir dir;
    // Owned by the application object through its Qt parent, not by the fixture.
    MyDocumentController* controller = nullptr;
};

// Both settings of the tabs preference are tried in one test, with file names that differ per
// pass.
TEST_F(DocumentWindowControllerTest, OpenedFilesShareOneTabbedWindowUnlessTabsAreOff)
{
    // With tabs on, both files share one controller and numTabs is 2. With tabs off, each gets its
    // own window and numTabs reports 0.
    for (bool tabs : {true, false}) {
        kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, tabs);
        MyDocument* one = open(file(QStringLiteral("one%1.html").arg(tabs)));
        MyDocument* two = open(file(QStringLiteral("two%1.html").arg(tabs)));
        ASSERT_TRUE(one && two);
        ASSERT_TRUE(one->windowController() && two->windowController());
        EXPECT_EQ(one->windowController() == two->windowController(), tabs);
        DocumentWindowController* window = two->windowController();
        EXPECT_EQ(window->currentDocument(), two);
        EXPECT_TRUE(window->window()->isVisible());
        EXPECT_EQ(window->numTabs(), tabs ? 2 : 0);
        // The window shows the current document's editor, which holds the file's text.
        EXPECT_TRUE(window->window()->isAncestorOf(two->textView()));
        EXPECT_EQ(two->textView()->string(), QStringLiteral("<p>x</p>\n"));
        EXPECT_EQ(controller->frontMostDocument(), two);
        EXPECT_TRUE(controller->visibleDocuments().contains(two));
        // Closing every window must also end every document, so the second pass starts from an
        // empty controller.
        for (DocumentWindowController* w : windows())
            w->closeWindowNow();
        testsupport::drainPostedEvents();
        EXPECT_TRUE(controller->documents().isEmpty());
    }
}

// The tree is taken from the window of the second, current document. Its tab is selected, so its
// editor is the only one visible.
TEST_F(DocumentWindowControllerTest, AScreenReaderFindsTheTextTheTabsAndNamedControls)
{
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, true);
    open(file(QStringLiteral("one.html")));
    MyDocument* two = open(file(QStringLiteral("two.html"), "<p>two</p>\n"));
    ASSERT_TRUE(two && two->windowController());
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(two->windowController()->window());
    ASSERT_TRUE(root);
    // Everything shown, depth first.
    QList<QAccessibleInterface*> all;
    // Depth is capped at 40 and the node count at 5000 to guard against cycles or runaway trees.
    // Invisible nodes are pruned along with their subtrees, which drops the hidden tab's editor.
    std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
        if (!node || depth > 40 || all.size() > 5000 || node->state().invisible)
            return;
        all.append(node);
        for (int i = 0; i < node->childCount(); ++i)
            walk(node->child(i), depth + 1);
    };
    walk(root, 0);
    QStringList texts, tabs, unnamed;
    for (QAccessibleInterface* node : std::as_const(all)) {
        const QString name = node->text(QAccessible::Name);
        // An editor counts only when it exposes text and its accessible name ends in ".html",
        // which is expected to be the file's display name. Its full text is read from 0 to
        // characterCount.
        if (node->role() == QAccessible::EditableText && node->textInterface() && name.endsWith(QStringLiteral(".html")))
            texts << name + QStringLiteral(": ") + node->textInterface()->text(0, node->textInterface()->characterCount());
        if (node->role() == QAccessible::PageTab)
            tabs << name;
        const QAccessible::Role role = node->role();
        // Roles a screen reader announces as operable controls. Each must carry a non-blank name.
        const bool control = role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::RadioButton
                          || role == QAccessible::ComboBox || role == QAccessible::EditableText || role == QAccessible::SpinBox;
        // An unnamed control is reported by class name and objectName so the failure message
        // points at the widget.
        if (control && name.trimmed().isEmpty())
            unnamed << (node->object() ? QString::fromLatin1(node->object()->metaObject()->className()) + QLatin1Char(' ')
                                             + node->object()->objectName()
                                       : QStringLiteral("item"));
    }
    // Exactly one editor is reached, the shown one, named after its file and holding that file's
    // text.
    EXPECT_EQ(texts, QStringList{QStringLiteral("two.html: <p>two</p>\n")});
    EXPECT_EQ(tabs, (QStringList{QStringLiteral("one.html"), QStringLiteral("two.html")}));
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(QStringLiteral(", ")).toStdString();
}

// Turns on line numbers and fold controls in the gutter so the gutter exposes buttons as well as
// numbers.
TEST_F(DocumentWindowControllerTest, AScreenReaderWalksDownToTheGutterButtonsAndTheTabCloseButtons)
{
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, true);
    kit::UserDefaults::standard().setValue(KELLineNumbers, true);
    kit::UserDefaults::standard().setValue(KELShowCodeFoldingInGutter, true);
    // The body's contents fold (the structure of the page stands in for the colouring's).
    struct BodyFold : KELCodeFoldOpportunity {
        qsizetype contentsLocation() const override { return 13; }
        kit::Range contentsRange() const override { return kit::Range(13, 15); }
    };
    // The hooks are process-wide. The old set is saved and restored by the scope guard even if an
    // ASSERT returns early, so later tests get normal folding.
    const MyDocument::EditorHooks before = MyDocument::editorHooks();
    MyDocument::EditorHooks hooks = before;
    hooks.foldOpportunities = [](MyDocument* document, kit::Range range) {
        QList<KELCodeFoldOpportunityRef> folds;
        // Offers the fold only for two.html, and only when the asked range covers offset 13, so
        // the first document's gutter has no fold button.
        if (document->displayName() == QStringLiteral("two.html") && range.location <= 13 && range.end() > 13)
            folds << std::make_shared<BodyFold>();
        return folds;
    };
    MyDocument::setEditorHooks(hooks);
    const auto restore = qScopeGuard([&] { MyDocument::setEditorHooks(before); });
    open(file(QStringLiteral("one.html")));
    MyDocument* two = open(file(QStringLiteral("two.html"), "<html>\n<body>\n<p>a</p>\n<b>x\n</body>\n</html>\n"));
    ASSERT_TRUE(two && two->windowController() && two->gutter());
    KELSyntaxCheckError error = KELSyntaxCheckError::error();
    error.setLevel(1);
    error.setTextRange(kit::Range(23, 1));
    error.setLineNumber(4);
    error.setTitle(QStringLiteral("Unclosed Tag"));
    error.setDescription(QStringLiteral("The <b> tag is never closed."));
    two->setDocumentErrors({error});
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(two->windowController()->window());
    ASSERT_TRUE(root);

    // Walking down by index, as the reader does, reaches each button; and each one
    // leads back up to the window by the same indexes.
    QList<AccessibleNode> all;
    // Polls because the fold button may not be in the tree right after opening. On timeout, the
    // message prints the last walked tree, indented two spaces per path step, with role number and
    // name.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        all = accessibleWalk(root);
        return !accessibleFind(all, QAccessible::Button, [](const QString& name) { return name.startsWith(QStringLiteral("Fold lines")); }).isEmpty();
    })) << [&] {
        QString tree;
        for (const AccessibleNode& n : all)
            tree += QString(n.path.size() * 2, QLatin1Char(' ')) + QString::number(int(n.iface->role())) + QLatin1Char(' ') + n.iface->text(QAccessible::Name) + QLatin1Char('\n');
        return tree.toStdString();
    }();
    // Collects the names of buttons that pass the filter. For each one, accessibleWayBackFault
    // must return an empty string, meaning that climbing parents reaches the root by the same
    // indexes used on the way down.
    auto names = [&](const std::function<bool(const QString&)>& test) {
        QStringList found;
        for (const AccessibleNode& node : accessibleFind(all, QAccessible::Button, test)) {
            found << node.iface->text(QAccessible::Name);
            EXPECT_EQ(accessibleWayBackFault(root, node), QString()) << found.last().toStdString();
        }
        return found;
    };
    EXPECT_EQ(names([](const QString& n) { return n.startsWith(QStringLiteral("Fold lines")); }),
              QStringList{QStringLiteral("Fold lines 2\u20134")});
    EXPECT_EQ(names([](const QString& n) { return n == QStringLiteral("Unclosed Tag"); }).size(), 1);
    // One close button per tab, in tab order.
    EXPECT_EQ(names([](const QString& n) { return n.startsWith(QStringLiteral("Close ")); }),
              (QStringList{QStringLiteral("Close one.html"), QStringLiteral("Close two.html")}));
    // A tab's close button is the tab's child.
    for (const AccessibleNode& close : accessibleFind(all, QAccessible::Button, [](const QString& n) { return n.startsWith(QStringLiteral("Close ")); })) {
        QAccessibleInterface* tab = close.iface->parent();
        ASSERT_TRUE(tab);
        EXPECT_EQ(tab->role(), QAccessible::PageTab);
        // A close button is named "Close " plus its parent tab's name, which ties each button to
        // the tab it closes.
        EXPECT_EQ(QStringLiteral("Close ") + tab->text(QAccessible::Name), close.iface->text(QAccessible::Name));
    }
    // The gutter's buttons are the gutter's, and the gutter is the scroll view's.
    const QList<AccessibleNode> gutters = accessibleFind(all, QAccessible::Pane, [](const QString& n) { return n == QStringLiteral("Line numbers"); });
    // Exactly one pane named "Line numbers": the first document's gutter sits in the hidden tab
    // and is not among the walked nodes.
    ASSERT_EQ(gutters.size(), 1);
    EXPECT_EQ(gutters[0].iface->object(), two->gutter());
    EXPECT_EQ(gutters[0].iface->childCount(), 2);
}

TEST_F(DocumentWindowControllerTest, UntitledNamesCountOnFromTheLargestStillOpen)
{
    // Opened without display, so no windows are involved. Only the numbering is checked.
    auto untitled = [this] {
        kit::Error error;
        auto* document = qobject_cast<MyDocument*>(controller->openUntitledDocumentAndDisplay(false, &error));
        EXPECT_TRUE(document);
        return document;
    };
    MyDocument* first = untitled();
    MyDocument* second = untitled();
    MyDocument* third = untitled();
    EXPECT_EQ(first->displayName(), QStringLiteral("Untitled"));
    EXPECT_EQ(second->displayName(), QStringLiteral("Untitled 2"));
    EXPECT_EQ(third->displayName(), QStringLiteral("Untitled 3"));
    // With Untitled and Untitled 2 still open, the largest number in use is 2, so the next
    // document takes 3 again.
    third->close();
    testsupport::drainPostedEvents();
    MyDocument* again = untitled();
    EXPECT_EQ(again->displayName(), QStringLiteral("Untitled 3"));
    // Now 1 and 3 are open: the next is 4, one past the largest, not the freed 2.
    second->close();
    testsupport::drainPostedEvents();
    EXPECT_EQ(untitled()->displayName(), QStringLiteral("Untitled 4"));

    // A restored number is kept, and new names count on after it.
    MyDocument* restored = untitled();
    // Restored state sets the number directly to 9. The next new document counts on from it and
    // gets 10.
    restored->restoreState({{QStringLiteral("KELDocumentSequenceNumber"), 9}});
    EXPECT_EQ(restored->displayName(), QStringLiteral("Untitled 9"));
    EXPECT_EQ(untitled()->displayName(), QStringLiteral("Untitled 10"));
}

// All three files land in one window because tabbed standalone documents are the registered
// default here. The ASSERT below checks that.
TEST_F(DocumentWindowControllerTest, ClosingAWindowStopsAtTheFirstDocumentThatRefuses)
{
    MyDocument* a = open(file("a.html"));
    MyDocument* b = open(file("b.html"));
    MyDocument* c = open(file("c.html"));
    ASSERT_TRUE(a && b && c);
    DocumentWindowController* window = a->windowController();
    ASSERT_EQ(window, c->windowController());
    // Each document is marked edited so that closing it raises a save prompt.
    for (MyDocument* d : {a, b, c})
        d->updateChangeCount(kit::ChangeType::Done);
    QStringList asked;
    // The responder answers in call order, so prompt one (a) discards and prompt two (b) cancels.
    // c is never asked, which gives the count of 2 below.
    kit::Alert::setResponderForTesting([&](const kit::Alert& alert) {
        asked << alert.messageText();
        // Discard the first, cancel the second.
        return asked.size() == 1 ? int(kit::Document::SaveChangesDontSave) : int(kit::Document::SaveChangesCancel);
    });
    // Held in a QPointer because a's object may be deleted once it closes.
    QPointer<MyDocument> first(a);
    std::optional<bool> answer;
    window->closeAllDocuments([&](bool all) { answer = all; });
    testsupport::drainPostedEvents();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(*answer);
    EXPECT_EQ(asked.size(), 2);
    // Either a is gone or it reports itself closed. The window keeps b and c in their order, and
    // the refused close leaves no close sequence running.
    EXPECT_TRUE(!first || first->documentClosed());
    EXPECT_EQ(window->documents(), (QList<MyDocument*>{b, c}));
    EXPECT_TRUE(window->window()->isVisible());
    EXPECT_FALSE(window->isInCloseSequence());

    // All agree: the window closes and the requester hears yes.
    kit::Alert::setResponderForTesting([](const kit::Alert&) { return int(kit::Document::SaveChangesDontSave); });
    // The guard turns null when the controller object is deleted, which is how the window's close
    // is observed.
    QPointer<DocumentWindowController> guard(window);
    window->closeAllDocuments([&](bool all) { answer = all; });
    testsupport::drainPostedEvents();
    EXPECT_TRUE(*answer);
    EXPECT_FALSE(guard);
    EXPECT_TRUE(controller->documents().isEmpty());
}

TEST_F(DocumentWindowControllerTest, ClosingTheLastTabClosesTheWindow)
{
    MyDocument* only = open(file("only.html"));
    ASSERT_TRUE(only);
    QPointer<DocumentWindowController> window(only->windowController());
    ASSERT_TRUE(window);
    // Closing the only tab must close the window, so the controller object is deleted once posted
    // events run.
    window->performCloseTab();
    testsupport::drainPostedEvents();
    EXPECT_FALSE(window);
}

// The shown document is clean and the hidden one is edited, so the single prompt must come from
// the windowless document.
TEST_F(DocumentWindowControllerTest, CloseAllReachesDocumentsWithoutAWindow)
{
    MyDocument* shown = open(file("shown.html"));
    MyDocument* hidden = open(file("hidden.html"), false);
    ASSERT_TRUE(shown && hidden);
    EXPECT_EQ(hidden->windowController(), nullptr);
    hidden->updateChangeCount(kit::ChangeType::Done);
    int questions = 0;
    kit::Alert::setResponderForTesting([&](const kit::Alert&) {
        ++questions;
        return int(kit::Document::SaveChangesDontSave);
    });
    std::optional<bool> answer;
    // This is the controller-wide close, not a window's, so it reaches the hidden document too.
    controller->closeAllDocuments([&](bool all) { answer = all; });
    testsupport::drainPostedEvents();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(*answer);
    EXPECT_EQ(questions, 1);
    EXPECT_TRUE(controller->documents().isEmpty());
}

TEST_F(DocumentWindowControllerTest, FoldsAndVisibleRangeComeBackWithTheFile)
{
    QByteArray text;
    // Line i is "<div>line i</div>\n", 18 to 20 characters long: 10×18 + 90×19 + 300×20 = 7890
    // characters. That puts offset 6000 well below the first screen, so the view must scroll.
    for (int i = 0; i < 400; ++i)
        text += "<div>line " + QByteArray::number(i) + "</div>\n";
    const QString path = file("long.html", text);
    MyDocument* document = open(path);
    ASSERT_TRUE(document);
    document->textView()->foldTextInRange(kit::Range(20, 30));
    document->setVisibleTextRange(kit::Range(6000, 100));
    document->scrollToVisibleTextRange();
    // The range actually on screen after scrolling is what gets stored, so later checks compare
    // against it rather than 6000.
    const kit::Range seen = document->textView()->visibleRange();
    EXPECT_GT(seen.location, 0);
    // Closing the unedited file writes its visible range and folds into the file prefs record,
    // which the next open reads back.
    document->windowController()->performCloseTab();
    testsupport::drainPostedEvents();

    KELFilePrefs* record = KELFilePrefsManager::sharedFilePrefsManager().existingFilePrefsForFile(path);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->visibleTextRange().location, seen.location);
    MyDocument* again = open(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->visibleTextRange().location, seen.location);
    const auto folds = KELCodeFoldingPrefs::fromTextStorage(again->textStorage());
    ASSERT_TRUE(folds);
    // The fold comes back as the same (20, 30) range it was made with.
    EXPECT_EQ(folds->foldedRanges(), QList<kit::Range>{kit::Range(20, 30)});

    // Closed edited (changes discarded): the older folds stay on record.
    again->textView()->unfoldAll();
    again->updateChangeCount(kit::ChangeType::Done);
    kit::Alert::setResponderForTesting([](const kit::Alert&) { return int(kit::Document::SaveChangesDontSave); });
    again->windowController()->performCloseTab();
    testsupport::drainPostedEvents();
    MyDocument* third = open(path);
    ASSERT_TRUE(third);
    EXPECT_TRUE(KELCodeFoldingPrefs::fromTextStorage(third->textStorage()));
}

TEST_F(DocumentWindowControllerTest, MovingAFileToTheTrashClosesOnlyUneditedDocuments)
{
    // A folder "site" holds one clean and one edited file. "Site.html" sits beside the folder and
    // starts with the same letters apart from case, but is not inside it.
    const QString folder = dir.filePath("site");
    QDir().mkpath(folder);
    MyDocument* clean = open(file("site/clean.html"));
    MyDocument* edited = open(file("site/edited.html"));
    MyDocument* other = open(file("Site.html"));
    ASSERT_TRUE(clean && edited && other);
    edited->updateChangeCount(kit::ChangeType::Done);
    QPointer<MyDocument> cleanGuard(clean);
    // The notification carries the folder being trashed. Documents under that URL are affected,
    // and anything outside it is not.
    kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELFileManagerWillMoveURLToTrashNotification"), nullptr,
                                                  {{QStringLiteral("KELFileManagerURLUserInfoKey"), QUrl::fromLocalFile(folder)}});
    testsupport::drainPostedEvents();
    // Only the clean document inside the folder closes. The edited one stays open, and so does the
    // file whose name merely resembles the folder.
    EXPECT_TRUE(!cleanGuard || cleanGuard->documentClosed());
    EXPECT_FALSE(edited->documentClosed());
    EXPECT_FALSE(other->documentClosed());
}

TEST_F(DocumentWindowControllerTest, WindowsComeBackWithTheirDocumentsAndSelection)
{
    const QString a = file("a.html");
    const QString b = file("b.html");
    MyDocument* docA = open(a);
    MyDocument* docB = open(b);
    ASSERT_TRUE(docA && docB);
    // The selected tab is a, the one that must come back selected.
    docA->windowController()->setCurrentDocument(docA);
    const QString store = dir.filePath("windows.plist");
    ASSERT_TRUE(KELSaveWindowsForRestoration(store));
    for (DocumentWindowController* w : windows())
        w->closeWindowNow();
    testsupport::drainPostedEvents();
    ASSERT_TRUE(controller->documents().isEmpty());
    // Removing b after saving the store means restoration must skip it and still bring back the
    // window with a.
    QFile::remove(b); // a file gone since is left out quietly

    // The return value is the number of windows brought back.
    EXPECT_EQ(KELStartDocumentSystem(store), 1);
    testsupport::drainPostedEvents();
    ASSERT_EQ(windows().size(), 1);
    DocumentWindowController* window = windows().constFirst();
    ASSERT_EQ(window->documents().size(), 1);
    EXPECT_EQ(window->currentDocument()->filePath(), a);
    EXPECT_TRUE(window->window()->isVisible());
}

// Save As of the shown tab and of a tab behind it: the next start brings back the
// files under their new names, each once, with the same tab selected.
TEST_F(DocumentWindowControllerTest, AfterSaveAsOnlyTheNewFileComesBack)
{
    // Pass one renames the shown tab (a becomes a2), pass two a tab behind it (b becomes b2).
    // Removing the target first keeps a file left from an earlier pass from affecting the save.
    for (const bool ofShownTab : {true, false}) {
        SCOPED_TRACE(ofShownTab ? "Save As of the shown tab" : "Save As of a tab behind it");
        const QString a = file("a.html");
        const QString b = file("b.html");
        const QString renamed = dir.filePath(ofShownTab ? "a2.html" : "b2.html");
        QFile::remove(renamed);
        MyDocument* docA = open(a);
        MyDocument* docB = open(b);
        ASSERT_TRUE(docA && docB);
        docA->windowController()->setCurrentDocument(docA);
        MyDocument* saved = ofShownTab ? docA : docB;
        kit::Error error;
        // SaveAs changes the document's file path to the new URL, which the store written next
        // must record instead of the old path.
        ASSERT_TRUE(saved->saveToURL(QUrl::fromLocalFile(renamed), saved->fileType(), kit::SaveOperation::SaveAs, &error));
        testsupport::drainPostedEvents();
        ASSERT_EQ(saved->filePath(), renamed);
        const QString store = dir.filePath("windows.plist");
        ASSERT_TRUE(KELSaveWindowsForRestoration(store));
        for (DocumentWindowController* w : windows())
            w->closeWindowNow();
        testsupport::drainPostedEvents();
        ASSERT_TRUE(controller->documents().isEmpty());

        EXPECT_EQ(KELStartDocumentSystem(store), 1);
        testsupport::drainPostedEvents();
        ASSERT_EQ(windows().size(), 1);
        DocumentWindowController* window = windows().constFirst();
        QStringList paths;
        for (MyDocument* document : window->documents())
            paths << document->filePath();
        // Tab order isn't compared, so both lists are sorted. Each path must appear once: the new
        // name and never the old one.
        paths.sort();
        QStringList expected{ofShownTab ? renamed : a, ofShownTab ? b : renamed};
        expected.sort();
        EXPECT_EQ(paths, expected);
        ASSERT_TRUE(window->currentDocument());
        // a stays selected in both passes: renamed to a2 in the first, unchanged in the second.
        EXPECT_EQ(window->currentDocument()->filePath(), ofShownTab ? renamed : a);
        window->closeWindowNow();
        testsupport::drainPostedEvents();
    }
}

// The responder cancels, so the quit must be refused.
TEST_F(DocumentWindowControllerTest, QuittingAsksAboutUnsavedDocumentsAndCanBeCancelled)
{
    MyDocument* edited = open(file("edited.html"));
    ASSERT_TRUE(edited);
    edited->updateChangeCount(kit::ChangeType::Done);
    int questions = 0;
    kit::Alert::setResponderForTesting([&](const kit::Alert&) {
        ++questions;
        return int(kit::Document::SaveChangesCancel);
    });
    std::optional<bool> mayQuit;
    // The callback reports whether quitting may go ahead. The store path is where open windows are
    // written.
    KELStopDocumentSystem([&](bool ok) { mayQuit = ok; }, dir.filePath("quit.plist"));
    testsupport::drainPostedEvents();
    ASSERT_TRUE(mayQuit.has_value());
    EXPECT_FALSE(*mayQuit);
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(edited->documentClosed());
    // The store is written even though the quit was refused.
    EXPECT_TRUE(QFile::exists(dir.filePath("quit.plist")));

    // Answering Save writes the document. The file's bytes are unchanged because only the change
    // count was marked, not the text.
    kit::Alert::setResponderForTesting([](const kit::Alert&) { return int(kit::Document::SaveChangesSave); });
    KELStopDocumentSystem([&](bool ok) { mayQuit = ok; }, dir.filePath("quit.plist"));
    testsupport::drainPostedEvents();
    EXPECT_TRUE(*mayQuit);
    EXPECT_EQ(testsupport::fileBytes(dir.filePath("edited.html")), QByteArray("<p>x</p>\n"));
}

} // namespace

namespace {

TEST_F(DocumentWindowControllerTest, NavigatorWidthAndDividerRules)
{
    MyDocument* document = open(file("nav.html"));
    ASSERT_TRUE(document);
    auto* window = qobject_cast<StandaloneDocumentController*>(document->windowController());
    ASSERT_TRUE(window);
    // A known window size gives a split view wide enough, at over 400 pixels, for all the cases
    // below to differ.
    window->window()->resize(1000, 600);
    testsupport::drainPostedEvents();
    const int total = window->navigatorSplitView()->width();
    ASSERT_GT(total, 400);

    // Each case stores a width and expects the width the navigator would be shown at: 30 is raised
    // to 200, the whole split width comes back as half of it, and 260 is kept.
    struct WidthCase {
        double stored;
        int shown;
    } widths[] = {{30, 200}, {double(total), total / 2}, {260, 260}};
    for (const WidthCase& c : widths) {
        kit::UserDefaults::standard().setValue(KELStandaloneCodeNavigatorSplitPositionKey, c.stored);
        EXPECT_EQ(window->navigatorWidthForShowing(), c.shown) << c.stored;
    }
    // A divider proposed 120 pixels from the right edge goes to the full width, 60 is raised to
    // 100, and 300 stays where proposed.
    struct DividerCase {
        int proposed;
        int placed;
    } dividers[] = {{total - 120, total}, {60, 100}, {300, 300}};
    for (const DividerCase& c : dividers)
        EXPECT_EQ(window->constrainSplitPosition(c.proposed), c.placed) << c.proposed;

    // Without a navigator the request is kept and logged, and nothing shows.
    kit::LogCapture log;
    // With no factory set, showing fails and logs "Failed to load CodeNavigator". The preference
    // still becomes true, so a later window that can load it will show it.
    window->showCodeNavigator(true, false);
    EXPECT_FALSE(window->isShowingCodeNavigator());
    EXPECT_TRUE(kit::UserDefaults::standard().boolValue(KELStandaloneShowCodeNavigatorKey));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed to load CodeNavigator")));

    // A plain widget is enough to stand as the navigator. The factory is cleared at the end
    // because it is process-wide.
    DocumentWindowController::setCodeNavigatorFactory([](DocumentWindowController*) { return new QWidget; });
    window->showCodeNavigator(true, false);
    EXPECT_TRUE(window->isShowingCodeNavigator());
    window->showCodeNavigator(false, false);
    EXPECT_FALSE(window->isShowingCodeNavigator());
    DocumentWindowController::setCodeNavigatorFactory({});
}

// F6 goes round the window's panes: the navigator's list and its filter, the tabs,
// the text; the tabs take the arrows and a reader hears the chosen one. The navigator
// shown from the keyboard takes it, and gives it back to the text when hidden.
TEST_F(DocumentWindowControllerTest, F6GoesRoundThePanesAndTheNavigatorShownFromTheKeyboardTakesIt)
{
    // The navigator built here has a line edit named "filter" above a list named "list", so focus
    // can be reported by objectName.
    DocumentWindowController::setCodeNavigatorFactory([](DocumentWindowController*) {
        auto* navigator = new QWidget;
        auto* layout = new QVBoxLayout(navigator);
        auto* filter = new QLineEdit(navigator);
        filter->setObjectName(QStringLiteral("filter"));
        auto* list = new QListView(navigator);
        list->setObjectName(QStringLiteral("list"));
        layout->addWidget(filter);
        layout->addWidget(list);
        return navigator;
    });
    // The factory is global, so the guard clears it even if an ASSERT ends the test early.
    auto restore = qScopeGuard([] { DocumentWindowController::setCodeNavigatorFactory({}); });
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, true);
    open(file(QStringLiteral("one.html")));
    MyDocument* two = open(file(QStringLiteral("two.html")));
    ASSERT_TRUE(two && two->windowController());
    DocumentWindowController* window = two->windowController();
    QWidget* w = window->window();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w));
    two->textView()->setFocus();
    // Names the focus widget: "tabs" for the tab bar, "text" for an editor, otherwise its
    // objectName, or an empty string when nothing has focus.
    auto focused = [] {
        QWidget* f = QApplication::focusWidget();
        if (qobject_cast<TabView*>(f))
            return QStringLiteral("tabs");
        if (qobject_cast<KELHTMLView*>(f))
            return QStringLiteral("text");
        return f ? f->objectName() : QString();
    };

    // Chosen from the keyboard, Show Navigator gives it the keyboard.
    QTest::keyClick(two->textView(), Qt::Key_Control);
    window->toggleCodeNavigator();
    // The list has focus straight away, before the wait below for the navigator to count as shown.
    EXPECT_EQ(focused(), QStringLiteral("list"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isShowingCodeNavigator(); }, 10000));

    // Starting from the list, F6 visits filter, tabs, text and then wraps back to the list.
    const QStringList forwards{QStringLiteral("filter"), QStringLiteral("tabs"), QStringLiteral("text"), QStringLiteral("list")};
    for (const QString& pane : forwards) {
        QTest::keyClick(w->windowHandle(), Qt::Key_F6);
        EXPECT_EQ(focused(), pane);
    }
    // Shift+F6 goes the other way: from the list to the text, then to the tabs.
    QTest::keyClick(w->windowHandle(), Qt::Key_F6, Qt::ShiftModifier);
    EXPECT_EQ(focused(), QStringLiteral("text"));
    QTest::keyClick(w->windowHandle(), Qt::Key_F6, Qt::ShiftModifier);
    ASSERT_EQ(focused(), QStringLiteral("tabs"));

    // In the tabs the arrows choose; the chosen tab is the focused item.
    TabView* tabs = window->tabbedEditor()->tabView();
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(tabs);
    ASSERT_TRUE(bar && bar->childCount() == 2);
    // The second tab, two.html, is current, so its accessible child is the focused one.
    EXPECT_TRUE(bar->child(1)->state().focused);
    // Left moves the selection to the first tab and switches the current document, while focus
    // stays in the bar.
    QTest::keyClick(tabs, Qt::Key_Left);
    EXPECT_EQ(window->currentDocument()->displayName(), QStringLiteral("one.html"));
    EXPECT_EQ(focused(), QStringLiteral("tabs"));
    EXPECT_TRUE(bar->child(0)->state().focused);
    EXPECT_FALSE(bar->child(1)->state().focused);

    // Hidden with the keyboard in it, the navigator gives it to the text; shown with
    // the mouse, it leaves the keyboard where it is.
    QTest::keyClick(w->windowHandle(), Qt::Key_F6);
    QTest::keyClick(w->windowHandle(), Qt::Key_F6);
    ASSERT_EQ(focused(), QStringLiteral("list"));
    window->toggleCodeNavigator();
    EXPECT_EQ(focused(), QStringLiteral("text"));
    // A mouse click puts focus in the text. Showing the navigator afterwards leaves focus there
    // instead of moving it to the list.
    QTest::mouseClick(window->currentDocument()->textView(), Qt::LeftButton);
    window->toggleCodeNavigator();
    EXPECT_EQ(focused(), QStringLiteral("text"));
}

TEST_F(DocumentWindowControllerTest, ANewWindowShowsTheNavigatorAtItsStoredWidth)
{
    DocumentWindowController::setCodeNavigatorFactory([](DocumentWindowController*) { return new QWidget; });
    kit::UserDefaults::standard().setValue(KELStandaloneShowCodeNavigatorKey, true);
    // Both preferences are read when the window is built, so the navigator appears with a new
    // window at the stored width.
    kit::UserDefaults::standard().setValue(KELStandaloneCodeNavigatorSplitPositionKey, 420.0);
    MyDocument* document = open(file("wide.html"));
    ASSERT_TRUE(document);
    auto* window = qobject_cast<StandaloneDocumentController*>(document->windowController());
    ASSERT_TRUE(window && window->isShowingCodeNavigator());
    window->window()->resize(1200, 700);
    testsupport::drainPostedEvents();
    // The navigator is the split view's first widget. It keeps 420 pixels at window widths 1200
    // and 1000, so resizing the window takes width from the text, not from the navigator.
    EXPECT_EQ(window->navigatorSplitView()->widget(0)->width(), 420);
    window->window()->resize(1000, 700);
    testsupport::drainPostedEvents();
    EXPECT_EQ(window->navigatorSplitView()->widget(0)->width(), 420);
    // The preferences and factory are put back so later windows open without a navigator.
    window->showCodeNavigator(false, false);
    kit::UserDefaults::standard().setValue(KELStandaloneShowCodeNavigatorKey, false);
    DocumentWindowController::setCodeNavigatorFactory({});
}

// Shown or hidden, the navigator narrows or widens the text, whose lines wrap anew:
// wherever the caret's line is in a long page, it stays in view, where it was on the
// screen, and the page does not move to another chapter.
TEST_F(DocumentWindowControllerTest, ShowingAndHidingTheNavigatorKeepsTheCaretsLineInView)
{
    DocumentWindowController::setCodeNavigatorFactory([](DocumentWindowController*) { return new QWidget; });
    auto restore = qScopeGuard([] { DocumentWindowController::setCodeNavigatorFactory({}); });
    // With word wrap on, a change in the text's width moves where lines wrap and so shifts the
    // caret vertically.
    kit::UserDefaults::standard().setValue(KELWordWrap, true);
    // A book of paragraphs of every length, most of them wrapped.
    SeededRandom random(5000);
    QByteArray page = "<html><body>\n";
    QList<int> lineStarts;
    // lineStarts records the offset where each of the 8000 paragraphs begins. Each paragraph has
    // at least one phrase, because the loop runs down to and including 0.
    for (int line = 0; line < 8000; ++line) {
        lineStarts << int(page.size());
        page += "<p id=\"p" + QByteArray::number(line) + "\">";
        for (qsizetype words = random(60); words >= 0; --words)
            page += random(7) == 0 ? "ownership " : "the borrow checker ";
        page += "</p>\n";
    }
    page += "</body></html>\n";
    MyDocument* document = open(file(QStringLiteral("book.html"), page));
    ASSERT_TRUE(document);
    auto* window = qobject_cast<StandaloneDocumentController*>(document->windowController());
    ASSERT_TRUE(window);
    window->window()->resize(1000, 640);
    window->window()->show();
    testsupport::drainPostedEvents();
    KELHTMLView* view = document->textView();
    ASSERT_TRUE(view && view->wrapsLines());
    const qreal lineHeight = view->layoutManager()->lineHeight();
    // The caret's distance from the top of the visible area. Its position on screen must stay
    // within one line height across a show and a hide.
    auto caretOnScreen = [&] { return view->caretRect().top() - view->visibleRect().top(); };
    // Half a pixel of slack allows for rounding at the edges of the visible rect.
    auto caretInView = [&] {
        const QRectF caret = view->caretRect();
        return caret.top() >= view->visibleRect().top() - 0.5 && caret.bottom() <= view->visibleRect().bottom() + 0.5;
    };
    for (int round = 0; round < 10; ++round) {
        // Round 0 always uses paragraph 5000, so at least one caret sits deep in the page. The
        // other rounds pick paragraphs at random and an offset up to 40 characters in, which may
        // fall inside the opening tag.
        const int line = round == 0 ? 5000 : int(random(lineStarts.size()));
        const qsizetype at = lineStarts[line] + random(40);
        view->setSelectedRange(kit::Range(at, 0));
        view->scrollRangeToVisible(kit::Range(at, 0));
        testsupport::drainPostedEvents();
        ASSERT_TRUE(caretInView()) << "line " << line;
        const qreal before = caretOnScreen();
        const int fullWidth = view->width();
        for (const bool show : { true, false }) {
            // The second argument asks for the animated show or hide, so the wait below covers the
            // animation's end, the split's pane count and the text's new width.
            window->showCodeNavigator(show, true);
            // The navigator in place and the text at its new width, its lines wrapped anew.
            ASSERT_TRUE(QTest::qWaitFor(
                [&] {
                    return !window->navigatorSplitView()->isAnimating()
                        && window->navigatorSplitView()->count() == (show ? 2 : 1)
                        && (show ? view->width() < fullWidth : view->width() == fullWidth);
                },
                10000))
                << "line " << line << ": the text's width stays " << view->width();
            testsupport::drainPostedEvents();
            EXPECT_TRUE(caretInView()) << "line " << line << (show ? ", the navigator shown" : ", hidden again")
                                       << ": the caret is " << caretOnScreen() << " from the top of the view";
            EXPECT_NEAR(caretOnScreen(), before, lineHeight)
                << "line " << line << (show ? ", the navigator shown" : ", hidden again");
        }
    }
}

TEST_F(DocumentWindowControllerTest, AWindowWithoutTabsBringsBackItsUntitledDocumentsState)
{
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, false);
    kit::Error error;
    auto* untitled = qobject_cast<MyDocument*>(controller->openUntitledDocumentAndDisplay(true, &error));
    ASSERT_TRUE(untitled);
    // Number 5 is set by hand so restoration can be seen to keep it rather than pick the next free
    // number.
    untitled->setSequenceNumber(5);
    auto* window = qobject_cast<StandaloneDocumentController*>(untitled->windowController());
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->usesTabs());
    QVariantMap state;
    // Without tabs, the window's state must carry the untitled document's own data under the
    // restored-document key, since there is no file path to reopen it from.
    window->encodeRestorableState(state);
    EXPECT_TRUE(state.contains(KELStandaloneDocumentControllerRestoredDocumentDataKey));
    window->closeWindowNow();
    testsupport::drainPostedEvents();

    // A new controller without tabs, restored only from the saved map, recreates the document as
    // "Untitled 5".
    auto* restored = new StandaloneDocumentController(false);
    restored->loadWindow();
    restored->restoreState(state);
    ASSERT_TRUE(restored->currentDocument());
    EXPECT_EQ(restored->currentDocument()->displayName(), QStringLiteral("Untitled 5"));
}

} // namespace

TEST_F(DocumentWindowControllerTest, ALargePageOpensWithoutColouringAllOfItAtOnce)
{
    QByteArray page = "<html><body>\n";
    // Rows are appended until the page reaches 2 MiB, large enough that opening colours only part
    // of it.
    while (page.size() < 2 * 1024 * 1024)
        page += "<p class=\"row\">Some <b>text</b> and <a href=\"x.html\">a link</a></p>\n";
    page += "</body></html>\n";
    MyDocument* large = open(file(QStringLiteral("large.html"), page));
    ASSERT_TRUE(large && large->coloringManager());
    DocumentColoringManager* coloring = large->coloringManager();
    const qsizetype length = large->textView()->textStorage()->length();
    // Right after opening, the correct-colouring index stops short of the end.
    EXPECT_LT(coloring->correctColoringIndex(), length);
    // The background segments colour the rest, one at a time (taking the pieces worker
    // threads coloured meanwhile as they come).
    QDeadlineTimer deadline(60000);
    // Calls colorSegment and processes events, up to 60 seconds, until the index reaches the text
    // length.
    while (coloring->correctColoringIndex() < length && !deadline.hasExpired()) {
        coloring->colorSegment();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(coloring->correctColoringIndex(), length);

    MyDocument* small = open(file(QStringLiteral("small.html"), "<p>x</p>\n"));
    ASSERT_TRUE(small && small->coloringManager());
    // A small file is coloured to its full length by the time opening returns.
    EXPECT_EQ(small->coloringManager()->correctColoringIndex(), small->textView()->textStorage()->length());
}

TEST_F(DocumentWindowControllerTest, ATabDraggedOutLeavesItsNeighbourSelected)
{
    // Dragged out of eight tabs, the fifth leaves the tab now in its place selected,
    // whether its file is open or, in a window that came back, not opened yet.
    for (bool restored : {false, true}) {
        SCOPED_TRACE(restored ? "restored window" : "opened files");
        QList<MyDocument*> opened;
        for (int i = 1; i <= 8; ++i)
            opened << open(file(QStringLiteral("t%1.html").arg(i)));
        ASSERT_EQ(windows().size(), 1);
        DocumentWindowController* window = windows().constFirst();
        // The fifth tab (index 4) is selected before any restore, so the restored window must
        // select it again.
        window->setCurrentDocument(opened.at(4));
        if (restored) {
            const QString store = dir.filePath("tabs.plist");
            ASSERT_TRUE(KELSaveWindowsForRestoration(store));
            window->closeWindowNow();
            testsupport::drainPostedEvents();
            ASSERT_EQ(KELStartDocumentSystem(store), 1);
            // Restoration may finish after KELStartDocumentSystem returns, so this polls until one
            // window holds all eight documents.
            ASSERT_TRUE(QTest::qWaitFor([&] { return windows().size() == 1 && windows().constFirst()->documents().size() == 8; }, 10000));
            window = windows().constFirst();
        }
        window->window()->resize(1400, 700);
        window->window()->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->window()));
        TabView* bar = window->tabbedEditor()->tabView();
        // The bar settles at the window's size first: on a busy machine the resize can
        // come after the window shows, and the tabs move to their places again.
        QRectF lastPlace;
        // finishAnimation is called on each poll. The bar counts as settled when the selected
        // tab's rect is the same as on the previous poll and nothing is animating.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            bar->finishAnimation();
            const QRectF place = bar->selectedTab() ? bar->rectForTab(bar->selectedTab()) : QRectF();
            const bool settled = place == lastPlace && !bar->isAnimating();
            lastPlace = place;
            return settled;
        }, 10000));
        ASSERT_EQ(bar->tabs().size(), 8);
        Tab* fifth = bar->selectedTab();
        ASSERT_EQ(bar->tabs().indexOf(fifth), 4);
        QWindow* handle = window->window()->windowHandle();
        // The press lands at the centre of the fifth tab, in window coordinates, because events go
        // to the window handle.
        const QPoint start = bar->mapTo(window->window(), bar->rectForTab(fifth).center().toPoint());
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        // A short move of 20 pixels starts the drag. Releasing 400 pixels below the bar drops the
        // tab outside it, which opens a second window.
        QTest::mouseMove(handle, start + QPoint(0, 20));
        const QPoint outside = start + QPoint(0, 400);
        QTest::mouseMove(handle, outside);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, outside);
        ASSERT_TRUE(QTest::qWaitFor([&] { return windows().size() == 2; }, 10000));
        ASSERT_EQ(bar->tabs().size(), 7);
        // Index 4 now holds what was the sixth tab, so t6.html becomes current.
        EXPECT_EQ(bar->selectedTab(), bar->tabs().at(4));
        ASSERT_TRUE(window->currentDocument());
        EXPECT_EQ(QFileInfo(window->currentDocument()->filePath()).fileName(), QStringLiteral("t6.html"));
        // Both windows, the original and the one made by the drag, are closed so the next pass
        // starts with none.
        for (DocumentWindowController* w : windows())
            w->closeWindowNow();
        testsupport::drainPostedEvents();
    }
}
