// The running editor driven as a user drives it: File > Open, typing, the Find
// panel and Go to Line, the View items, the live preview, a keyboard-opened Edit
// menu, the text-setting toggles and a middle-click paste; results are checked
// in the text and on disk.
#include "AccessibleEventLog.h"
#include "TestRequirements.h"
#include "RunningEditor.h"

#include "document/MyDocumentCommands.h"
#include "editor/GoToLineNumber.h"
#include "editor/KELLineNumberView.h"
#include "editor/TextFinder.h"
#include "kit/NotificationCenter.h"
#include "kit/SpellChecker.h"
#include "preview/KELPreviewUtils.h"
#include "support/Notifications.h"
#include "support/KELInstalledBrowsers.h"
#include "support/PreferenceController2.h"
#include "syntax/CodeCompletionDataSource.h"
#include "syntax/DocumentColoringManager.h"

#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>

namespace {

using KELApplicationCommandsTest = RunningEditor;

// Reads a file's bytes for comparison with what the editor shows. A file that cannot be opened
// yields the marker "(unreadable)" rather than an empty array, so a missing file never matches an
// expected empty text.
QByteArray onDisk(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Gives the widget the focus before the clicks so it takes them as the focused editor would.
// Events are drained afterwards so that work posted by the typing has run before the caller reads
// the text.
void typeInto(QWidget* widget, const QString& text)
{
    widget->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(widget, text);
    RunningEditor::drainEvents();
}

} // namespace

TEST_F(KELApplicationCommandsTest, OpenTypeFindReplaceGoToLineAndSave)
{
    // "world" appears twice, on the first and third lines, so Replace All below has two matches to
    // change.
    const QString path = file(QStringLiteral("site.html"), "<p>hello world</p>\n<p>second line</p>\n<p>world again</p>\n");
    // The open panel answers with the file at once, so File > Open runs without a dialog.
    kit::DocumentController::setOpenPanelResponderForTesting([path] { return QList<QUrl>{QUrl::fromLocalFile(path)}; });
    ASSERT_TRUE(kit::ActionRouter::shared().sendAction(QStringLiteral("openDocument:")));
    // The window shows at once; it becomes the active one when the window manager says so.
    auto* documents = MyDocumentController::sharedDocumentController();
    // Activation waits on the window manager, so the test polls rather than reading the active
    // document right away.
    ASSERT_TRUE(waitFor([documents] { return documents->activeDocument() != nullptr; }));
    MyDocument* document = documents->activeDocument();
    ASSERT_EQ(document->filePath(), path);
    ASSERT_TRUE(bringToFront(document));
    QWidget* window = document->textView()->window();
    // The caret starts at the beginning of the text, so the typed comment must land before the
    // first tag, as the next check requires.
    typeInto(document->textView(), QStringLiteral("<!-- typed -->"));
    ASSERT_TRUE(text(document).startsWith(QStringLiteral("<!-- typed --><p>hello")));

    // Find: the panel opens from the menu; what is typed in it is what Find Next finds,
    // also while the panel keeps the keyboard.
    ASSERT_TRUE(choose(window, QStringLiteral("performFindPanelAction:"), 1));
    // The Find panel is one shared instance, so its field is cleared in case an earlier test left
    // text in it.
    QLineEdit* findField = TextFinder::sharedInstance().findTextField();
    ASSERT_TRUE(findField->isVisible());
    findField->clear();
    ASSERT_TRUE(giveKeyboard(findField));
    typeInto(findField, QStringLiteral("world"));
    // Item 2 of performFindPanelAction: is Find Next (item 1 opened the panel). It must stay
    // enabled while the panel's field holds the keyboard, or the assertion's message applies.
    ASSERT_TRUE(choose(window, QStringLiteral("performFindPanelAction:"), 2)) << "Find Next disabled with the panel in front";
    // "<!-- typed -->" is 14 characters and "<p>hello " is 9, so first is 23 and the expected
    // selection is (23, 5).
    const qsizetype first = text(document).indexOf(QStringLiteral("world"));
    EXPECT_TRUE(waitFor([&] { return document->textView()->selectedRange() == kit::Range(first, 5); }));
    // The document window's toolbar stays usable while the panel has the keyboard.
    QAction* livePreview = item(window, QStringLiteral("quickPreview:"));
    ASSERT_TRUE(livePreview);
    EXPECT_TRUE(kit::ActionRouter::shared().validateAction(livePreview));

    // Replace All through the panel's button.
    QLineEdit* replaceField = TextFinder::sharedInstance().replaceTextField();
    replaceField->clear();
    typeInto(replaceField, QStringLiteral("earth"));
    // The button is found by its object name in the panel's window, not by its title.
    auto* replaceAll = findField->window()->findChild<QPushButton*>(QStringLiteral("replaceAll"));
    ASSERT_TRUE(replaceAll);
    QTest::mouseClick(replaceAll, Qt::LeftButton);
    // Replace All may run as a search that finishes later, so the text is only compared once
    // searching has stopped.
    EXPECT_TRUE(waitFor([&] { return !TextFinder::sharedInstance().isSearching(); }));
    EXPECT_EQ(text(document),
              QStringLiteral("<!-- typed --><p>hello earth</p>\n<p>second line</p>\n<p>earth again</p>\n"));

    // Go to Line from the menu: line 2 is selected in the document behind the panel.
    ASSERT_TRUE(bringToFront(document));
    ASSERT_TRUE(choose(window, QStringLiteral("showGoToLineNumberPanel:")));
    QLineEdit* lineField = GoToLineNumber::shared().lineNumberField();
    ASSERT_TRUE(lineField->isVisible());
    lineField->clear();
    ASSERT_TRUE(giveKeyboard(lineField));
    typeInto(lineField, QStringLiteral("2"));
    // The Go button is matched by its title; if several match, the last one found is used.
    QPushButton* go = nullptr;
    for (QPushButton* b : lineField->window()->findChildren<QPushButton*>())
        if (b->text() == QLatin1String("Go"))
            go = b;
    ASSERT_TRUE(go);
    {
        // The keyboard stays in the panel: a reader hears the line gone to.
        AccessibleEventLog reader;
        QTest::mouseClick(go, Qt::LeftButton);
        drainEvents();
        EXPECT_EQ(reader.announcements(), QStringList{QStringLiteral("Line 2: <p>second line</p>")});
    }
    const QString all = text(document);
    const qsizetype line2 = all.indexOf(QLatin1Char('\n')) + 1;
    EXPECT_EQ(document->textView()->selectedRange(), kit::Range(line2, all.indexOf(QLatin1Char('\n'), line2) + 1 - line2));

    // Save from the menu writes what the user sees.
    ASSERT_TRUE(bringToFront(document));
    // Save is chosen from the menu with the document in front, and the bytes on disk must equal
    // the shown text as UTF-8.
    ASSERT_TRUE(choose(window, QStringLiteral("saveDocument:")));
    EXPECT_EQ(QString::fromUtf8(onDisk(path)), all);
}

TEST_F(KELApplicationCommandsTest, ViewItemsAndLivePreviewChangeTheWindowInFront)
{
    MyDocument* document = open(file(QStringLiteral("view.html"), "<p>a long enough line of text</p>\n"));
    ASSERT_TRUE(document);
    QWidget* window = document->textView()->window();
    KELHTMLView* view = document->textView();

    // The gutter thickness is read before the toggle so the check can see that it changed,
    // whichever way the preference started.
    const qreal thin = document->gutter()->requiredThickness();
    const bool numbered = kit::UserDefaults::standard().boolValue(KELLineNumbers);
    // Toggling line numbers flips the stored preference, the gutter's thickness and the menu
    // item's check mark together.
    ASSERT_TRUE(choose(window, QStringLiteral("toggleLineNumbers:")));
    EXPECT_NE(kit::UserDefaults::standard().boolValue(KELLineNumbers), numbered);
    EXPECT_NE(document->gutter()->requiredThickness(), thin);
    EXPECT_EQ(item(window, QStringLiteral("toggleLineNumbers:"))->isChecked(), !numbered);

    // Word wrap is toggled twice, so the view ends as it started.
    const bool wraps = view->wrapsLines();
    ASSERT_TRUE(choose(window, QStringLiteral("toggleWordWrap:")));
    EXPECT_EQ(view->wrapsLines(), !wraps);
    ASSERT_TRUE(choose(window, QStringLiteral("toggleWordWrap:")));
    EXPECT_EQ(view->wrapsLines(), wraps);

    // Each zoom step is one point: from 12, zoomIn gives 13 and two zoomOuts give 11, that is size
    // - 1.
    const qreal size = view->font().pointSizeF();
    ASSERT_TRUE(choose(window, QStringLiteral("zoomIn:")));
    EXPECT_EQ(view->font().pointSizeF(), size + 1);
    ASSERT_TRUE(choose(window, QStringLiteral("zoomOut:")));
    ASSERT_TRUE(choose(window, QStringLiteral("zoomOut:")));
    EXPECT_EQ(view->font().pointSizeF(), size - 1);

    // Show/Hide Live Preview: the title follows; Refresh exists only while it shows.
    QAction* toggle = item(window, QStringLiteral("toggleLivePreview:"));
    QAction* refresh = item(window, QStringLiteral("refreshLivePreviewFromMenu:"));
    ASSERT_TRUE(toggle && refresh);
    EXPECT_TRUE(kit::ActionRouter::shared().validateAction(toggle));
    EXPECT_EQ(toggle->text(), QStringLiteral("Show &Live Preview"));
    EXPECT_FALSE(kit::ActionRouter::shared().validateAction(refresh));
    // The action is triggered directly, not chosen from a menu. Opening the preview makes a second
    // edit view current in place of the primary one.
    toggle->trigger();
    drainEvents();
    ASSERT_TRUE(document->isLivePreviewing());
    EXPECT_NE(document->currentEditView(), document->primaryEditView());
    // The document is brought to the front again before the items are validated against it once
    // more.
    ASSERT_TRUE(bringToFront(document));
    EXPECT_TRUE(kit::ActionRouter::shared().validateAction(toggle));
    EXPECT_EQ(toggle->text(), QStringLiteral("Hide &Live Preview"));
    EXPECT_TRUE(kit::ActionRouter::shared().validateAction(refresh));
    // Hiding the preview makes the primary edit view current again.
    toggle->trigger();
    drainEvents();
    EXPECT_FALSE(document->isLivePreviewing());
    EXPECT_EQ(document->currentEditView(), document->primaryEditView());
}

TEST_F(KELApplicationCommandsTest, PreviewWithBrowserListsTheInstalledBrowsers)
{
    // This test is about the desktop's own list (the other tests name their browsers).
    KELSetInstalledBrowsersForTesting({});
    const auto noBrowsersAgain = qScopeGuard([] { KELSetInstalledBrowsersForTesting([] { return QList<KELBrowser>(); }); });
    // A browser and an editor of HTML pages, installed for this user; each notes what it is given.
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    ASSERT_TRUE(QDir().mkpath(applications));
    const QString browserEntry = applications + QStringLiteral("/kelptest-browser.desktop");
    const QString editorEntry = applications + QStringLiteral("/kelptest-editor.desktop");
    // Each script appends every argument it is given, one per line, to a file named after itself
    // plus ".given" ($0 is the script's path). This lets the test see which program was launched
    // and with what.
    auto recorder = [this](const QString& name) {
        const QString script = file(name + QStringLiteral(".sh"), "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.given\"\n");
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return script;
    };
    // Quoted in the entries: the test's folder has a space in its name.
    const QString browserProgram = recorder(QStringLiteral("browser"));
    const QString editorProgram = recorder(QStringLiteral("editor"));
    ASSERT_TRUE(testsupport::writeBytes(browserEntry, "[Desktop Entry]\nType=Application\nName=Kelp Test Browser\n"
        "Exec=\"" + browserProgram.toUtf8() + "\" %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;text/html;\n"));
    ASSERT_TRUE(testsupport::writeBytes(editorEntry, "[Desktop Entry]\nType=Application\nName=Kelp Test Editor\n"
        "Exec=\"" + editorProgram.toUtf8() + "\" %f\nMimeType=text/html;\n"));
    // The index of types that installing an application brings up to date.
    ASSERT_TRUE(testsupport::writeBytes(applications + QStringLiteral("/mimeinfo.cache"),
        "[MIME Cache]\nx-scheme-handler/http=kelptest-browser.desktop;\nx-scheme-handler/https=kelptest-browser.desktop;\n"
        "text/html=kelptest-browser.desktop;kelptest-editor.desktop;\n"));
    const QString id = QStringLiteral("kelptest-browser.desktop");
    // Identifiers of the browsers the application currently lists, in the order it lists them.
    auto installed = [] {
        QStringList ids;
        for (const KELBrowser& browser : KELInstalledBrowsers())
            ids << browser.identifier;
        return ids;
    };
    // The desktop's list of applications notices new entries by itself.
    ASSERT_TRUE(QTest::qWaitFor([&] { return installed().contains(id); }, 30000));
    // The editor handles HTML files but no web scheme, so it must not count as a browser.
    EXPECT_FALSE(installed().contains(QStringLiteral("kelptest-editor.desktop")));

    MyDocument* document = open(file(QStringLiteral("browse.html"), "<p>hi</p>\n"));
    ASSERT_TRUE(document);
    QWidget* window = document->textView()->window();
    // The third argument selects the Preview in Browser item whose data is this browser's
    // identifier.
    QAction* browser = item(window, QStringLiteral("previewInSelectedBrowser:"), id);
    ASSERT_TRUE(browser);
    EXPECT_EQ(browser->iconText(), QStringLiteral("Kelp Test Browser"));
    // Only the first nine browsers get a shortcut, Ctrl+Alt plus their position counted from 1.
    // Position 0 gives Ctrl+Alt+1; from position 9 on nothing is checked.
    const qsizetype position = installed().indexOf(id);
    if (position < 9) {
        EXPECT_EQ(browser->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+%1").arg(position + 1)));
    }
    EXPECT_EQ(item(window, QStringLiteral("previewInDefaultBrowser:"))->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+B")));

    // Each item previews in its own browser; "Default Browser" in the desktop's.
    auto& services = MyDocumentCommands::services();
    // The preview service is swapped for a recorder so that choosing the items launches nothing.
    // It is restored before the checks so a failure cannot leave it swapped.
    const auto previous = services.previewInBrowser;
    QStringList asked;
    services.previewInBrowser = [&asked](MyDocument*, const QString& name) { asked << name; };
    EXPECT_TRUE(choose(window, QStringLiteral("previewInSelectedBrowser:"), id));
    EXPECT_TRUE(choose(window, QStringLiteral("previewInDefaultBrowser:")));
    services.previewInBrowser = previous;
    // The named item passes its identifier; Default Browser passes an empty name.
    EXPECT_EQ(asked, (QStringList { id, QString() }));

    // The preferences offer the same browsers, stored by their desktop entry.
    PreferenceController2& prefs = PreferenceController2::sharedInstance();
    // The preferences window is reset before the check and again after it. Each item's data is a
    // map whose "value" is the desktop entry's identifier.
    prefs.resetWindowForTesting();
    auto* popUp = prefs.window()->findChild<QComboBox*>(QStringLiteral("browserPopUp"));
    ASSERT_TRUE(popUp);
    const int row = popUp->findText(QStringLiteral("Kelp Test Browser"));
    ASSERT_GE(row, 0);
    EXPECT_EQ(popUp->itemData(row).toMap().value(QStringLiteral("value")).toString(), id);
    EXPECT_EQ(popUp->findText(QStringLiteral("Kelp Test Editor")), -1);
    prefs.resetWindowForTesting();

    // "Default Browser" is the desktop's browser, also where the editor opens HTML files.
    const QString choices = qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list");
    ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_CONFIG_HOME")));
    ASSERT_TRUE(testsupport::writeBytes(choices, "[Default Applications]\ntext/html=kelptest-editor.desktop\n"
        "x-scheme-handler/http=kelptest-browser.desktop\nx-scheme-handler/https=kelptest-browser.desktop\n"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return KELDesktopDefaultBrowser() == id; }, 30000)) << KELDesktopDefaultBrowser().toStdString();
    const QString page = file(QStringLiteral("shown.html"), "<p>shown</p>\n");
    // The page is previewed with the desktop's default browser, so the browser's script, not the
    // editor's, must be given the page.
    KELPreviewUtils::sharedInstance().previewLocation(page, QString(), QString());
    // The desktop hands a local page over as its path or its address.
    EXPECT_TRUE(waitFor([&] {
        const auto given = onDisk(browserProgram + QStringLiteral(".given"));
        return given.contains(QUrl::fromLocalFile(page).toEncoded()) || given.contains(page.toUtf8());
    })) << onDisk(browserProgram + QStringLiteral(".given")).toStdString();
    // The editor is the desktop's default for HTML files, yet it must not have been launched.
    EXPECT_FALSE(QFile::exists(editorProgram + QStringLiteral(".given")));

    // The entries and defaults are removed so later tests see the desktop without them.
    QFile::remove(choices);
    QFile::remove(browserEntry);
    QFile::remove(editorEntry);
}

TEST_F(KELApplicationCommandsTest, EditCommandsFromTheMenuActOnTheText)
{
    struct Case {
        const char* name;
        const char* action;
        const char* before;
        kit::Range selection;
        const char* after;
    };
    // The selection is (start, length): {3, 3} is "abc" in "<p>abc</p>", and {3, 2} in the second
    // case covers the two non-ASCII characters. One becomes a named entity and the other a
    // hexadecimal reference.
    const Case cases[] = {
        {"Delete removes the selection", "delete:", "<p>abc</p>", {3, 3}, "<p></p>"},
        {"Replace with HTML Code", "replaceWithHTMLCode:", "caf\u00e9\u2603!", {3, 2}, "caf&eacute;&#x2603;!"},
        {"Bold from the toolbar's Format Tags", "formatTags:", "one two", {4, 3}, "one <b>two</b>"},
        {"Comment Selection", "toggleComments:", "<p>x</p>\n", {0, 8}, "<!--<p>x</p>-->\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case opens its own file, named after the action without its colon, for example
        // "delete.html".
        MyDocument* document = open(file(QStringLiteral("%1.html").arg(QLatin1String(c.action).chopped(1)), c.before));
        ASSERT_TRUE(document);
        QWidget* window = document->textView()->window();
        document->textView()->setSelectedRange(c.selection);
        // Format Tags needs the tag to apply as the item's data; the other actions take none.
        const QVariant data = QLatin1String(c.action) == QLatin1String("formatTags:") ? QVariant(QStringLiteral("Bold")) : QVariant();
        ASSERT_TRUE(choose(window, QLatin1String(c.action), data));
        EXPECT_EQ(text(document), QString::fromUtf8(c.after));
    }
}

TEST_F(KELApplicationCommandsTest, FindNonAsciiAndJumpToSelectionMoveToTheCharacter)
{
    // "<p>plain</p>\n" is 13 characters and "<p>na" is 5 more, so the first non-ASCII character is
    // at 18.
    MyDocument* document = open(file(QStringLiteral("ascii.html"), "<p>plain</p>\n<p>na\u00efve</p>\n"));
    ASSERT_TRUE(document);
    QWidget* window = document->textView()->window();
    ASSERT_TRUE(choose(window, QStringLiteral("findNonAscii:")));
    const qsizetype at = text(document).indexOf(QChar(0x00EF));
    EXPECT_TRUE(waitFor([&] { return document->textView()->selectedRange() == kit::Range(at, 1); }));
    // Jump to Selection must leave the selection as Find Non-ASCII set it.
    EXPECT_TRUE(choose(window, QStringLiteral("jumpToSelection:")));
    EXPECT_EQ(document->textView()->selectedRange(), kit::Range(at, 1));
}

TEST_F(KELApplicationCommandsTest, TextSettingsChangeTypingAtOnce)
{
    struct Case {
        const char* action;
        const char* typed;
        const char* result;
    };
    // Each setting starts off, so the first choose turns it on and the second turns it off again,
    // leaving the preference as it was.
    const Case cases[] = {
        {"toggleAutomaticQuoteSubstitution:", "say \"hi\"", "say \u201chi\u201d"},
        {"toggleAutomaticDashSubstitution:", "a--b", "a\u2014b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        MyDocument* document = open(file(QStringLiteral("%1.txt").arg(QLatin1String(c.action).chopped(1)), ""));
        ASSERT_TRUE(document);
        QWidget* window = document->textView()->window();
        ASSERT_TRUE(choose(window, QLatin1String(c.action)));
        typeInto(document->textView(), QString::fromUtf8(c.typed));
        EXPECT_EQ(text(document), QString::fromUtf8(c.result));
        // Off again: typing is plain.
        ASSERT_TRUE(choose(window, QLatin1String(c.action)));
        // Everything is selected so the second typing replaces the substituted text, and the
        // result is exactly the typed characters.
        document->textView()->selectAll();
        typeInto(document->textView(), QString::fromUtf8(c.typed));
        EXPECT_EQ(text(document), QString::fromUtf8(c.typed));
    }
}

TEST_F(KELApplicationCommandsTest, AKeyboardOpenedEditMenuValidatesAgainstTheTextAndEscapeGivesTheKeysBack)
{
    MyDocument* document = open(file(QStringLiteral("keys.html"), "<p>x</p>\n"));
    ASSERT_TRUE(document);
    auto* window = qobject_cast<QMainWindow*>(document->textView()->window());
    ASSERT_TRUE(window);
    // Typing "abc" gives Undo something to act on, and selecting everything gives Cut and Copy a
    // selection, so all four items should validate.
    typeInto(document->textView(), QStringLiteral("abc"));
    document->textView()->selectAll();

    // Alt alone hands the keyboard to the menu bar, as on every Linux desktop.
    QTest::keyPress(document->textView(), Qt::Key_Alt, Qt::AltModifier);
    QTest::keyRelease(document->textView(), Qt::Key_Alt, Qt::NoModifier);
    drainEvents();
    // If the menu bar did not get the keyboard, the test is skipped except on X11, where it is
    // required.
    if (QApplication::focusWidget() != window->menuBar())
        KELP_SKIP_UNLESS_ON_X11("x11", "this platform's style does not navigate the menu bar with Alt");
    for (const char* action : {"undo:", "cut:", "copy:", "selectAll:"}) {
        QAction* a = item(window, QLatin1String(action));
        ASSERT_TRUE(a);
        EXPECT_TRUE(kit::ActionRouter::shared().validateAction(a)) << action;
    }
    // Escape leaves the menu bar and must give the keyboard back to the text view, or the Ctrl+Z
    // below would go elsewhere.
    QTest::keyClick(window->menuBar(), Qt::Key_Escape);
    drainEvents();
    EXPECT_EQ(QApplication::focusWidget(), document->textView());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Z, Qt::ControlModifier);
    drainEvents();
    // A single Ctrl+Z undoes all of the typed "abc", leaving the file's text.
    EXPECT_EQ(text(document), QStringLiteral("<p>x</p>\n"));
}

TEST_F(KELApplicationCommandsTest, MiddleClickPastesWhatWasSelected)
{
    // Middle-click pasting needs a primary selection, which only some platforms have.
    if (!QGuiApplication::clipboard()->supportsSelection())
        KELP_SKIP_UNLESS_ON_X11("x11", "no primary selection on this platform");
    MyDocument* document = open(file(QStringLiteral("primary.html"), "alpha beta\n"));
    ASSERT_TRUE(document);
    KELHTMLView* view = document->textView();
    // Selecting a word from the keyboard puts it in the primary selection.
    view->setSelectedRange(kit::Range(0, 0));
    QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    drainEvents();
    ASSERT_EQ(view->selectedRange(), kit::Range(0, 5));
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("alpha"));
    // A middle click at the end of the text inserts it there, leaving the clipboard alone.
    QGuiApplication::clipboard()->setText(QStringLiteral("clipboard"));
    // "alpha beta\n" is 11 characters, so 11 is the end. The click lands 30 pixels below the
    // caret, under the last line, which puts the paste at the end.
    view->setSelectedRange(kit::Range(11, 0));
    const QPoint end = view->mapFromGlobal(view->cursorRectInScreenCoordinates().center());
    QTest::mouseClick(view, Qt::MiddleButton, Qt::NoModifier, end + QPoint(0, 30));
    drainEvents();
    EXPECT_EQ(text(document), QStringLiteral("alpha beta\nalpha"));
}

TEST_F(KELApplicationCommandsTest, TabKeysSwitchTabs)
{
    // With tabs on, both documents open as tabs of one window, and the one opened last is current.
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, true);
    MyDocument* first = open(file(QStringLiteral("one.html"), "one"));
    MyDocument* second = open(file(QStringLiteral("two.html"), "two"));
    ASSERT_TRUE(first && second);
    ASSERT_EQ(first->windowController(), second->windowController());
    auto current = [first] { return first->windowController()->currentDocument(); };
    ASSERT_EQ(current(), second);
    // Ctrl+Shift+Tab in both forms platforms deliver it.
    const std::pair<Qt::Key, Qt::KeyboardModifiers> previousKeys[] = {
        {Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier},
        {Qt::Key_Tab, Qt::ControlModifier | Qt::ShiftModifier},
    };
    for (const auto& [key, modifiers] : previousKeys) {
        SCOPED_TRACE(QKeySequence(QKeyCombination(modifiers, key)).toString().toStdString());
        QTest::keyClick(QApplication::focusWidget(), key, modifiers);
        drainEvents();
        // Each round returns to the second tab with Ctrl+Tab, so the next form starts from the
        // same place.
        EXPECT_EQ(current(), first);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
        drainEvents();
        EXPECT_EQ(current(), second);
    }
}

TEST_F(KELApplicationCommandsTest, ContextMenuOpensWithSpellingAndOffersLinkAndFileManager)
{
    // The checker flags only "helo", so the result does not depend on the installed dictionaries.
    kit::SpellChecker::sharedSpellChecker().setWordCheckerForTesting([](const QString& w) { return w != QLatin1String("helo"); });
    MyDocument* document = open(file(QStringLiteral("spell.html"), "<p>helo there</p>\n"));
    ASSERT_TRUE(document);
    KELHTMLView* view = document->textView();
    // Builds the context menu the view would show for a right-click at the centre of one
    // character. In "<p>helo there</p>", index 4 is inside "helo", 1 is in the tag and 9 is inside
    // "there".
    auto menuAt = [view](qsizetype index) {
        const QRectF r = view->firstRectForCharacterRange(kit::Range(index, 1));
        const QPoint at = view->documentPointToView(r.center()).toPoint();
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, at, Qt::NoModifier);
        return std::unique_ptr<QMenu>(view->menuForEvent(&event));
    };
    // Separators are listed as "-" so their place can be checked.
    auto titles = [](QMenu* menu) {
        QStringList list;
        for (QAction* a : menu->actions())
            list << (a->isSeparator() ? QStringLiteral("-") : a->text());
        return list;
    };

    // On the misspelled word: its guesses (or none), Ignore and Learn come first.
    std::unique_ptr<QMenu> onWord = menuAt(4);
    const QStringList items = titles(onWord.get());
    const qsizetype ignore = items.indexOf(QStringLiteral("Ignore Spelling"));
    // Ignore must come after at least one item (the guesses or a no-guesses entry) and after a
    // separator. Learn follows it, and all of them come before Undo.
    ASSERT_GE(ignore, 1) << items.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(items.value(ignore + 1), QStringLiteral("Learn Spelling"));
    EXPECT_EQ(items.value(ignore - 1), QStringLiteral("-"));
    EXPECT_TRUE(items.contains(QStringLiteral("Add Link to URL")));
    EXPECT_TRUE(items.contains(QStringLiteral("Show in File Manager")));
    EXPECT_LT(ignore, items.indexOf(QStringLiteral("Undo")));

    // On markup, and on a word spelled right: no spelling items.
    for (qsizetype index : {1, 9}) {
        std::unique_ptr<QMenu> other = menuAt(index);
        EXPECT_FALSE(titles(other.get()).contains(QStringLiteral("Ignore Spelling"))) << index;
    }

    // Ignore: the word is accepted in this document from now on.
    onWord->findChild<QAction*>(QStringLiteral("ignoreSpelling:"))->trigger();
    std::unique_ptr<QMenu> again = menuAt(4);
    EXPECT_FALSE(titles(again.get()).contains(QStringLiteral("Ignore Spelling")));
    // The real word checker is restored for later tests.
    kit::SpellChecker::sharedSpellChecker().setWordCheckerForTesting({});
}

TEST_F(KELApplicationCommandsTest, ColourSettingsRecolourAndAHiddenTabLosesItsEditTagPanel)
{
    kit::UserDefaults::standard().setValue(KELUseTabbedInterfaceInStandaloneDocumentsKey, true);
    MyDocument* first = open(file(QStringLiteral("a.html"), "<p class=x>a</p>"));
    MyDocument* second = open(file(QStringLiteral("b.html"), "<p>b</p>"));
    ASSERT_TRUE(first && second);
    DocumentWindowController* window = second->windowController();
    ASSERT_EQ(window, first->windowController());

    auto& services = MyDocumentCommands::services();
    const auto kept = services.colorViewableTags;
    QList<MyDocument*> coloured;
    // The colouring service is replaced with a recorder. After the notification only the tab in
    // front, the second document, may be recoloured; the service is then restored.
    services.colorViewableTags = [&coloured](MyDocument* document, KELHTMLView*) { coloured << document; };
    kit::NotificationCenter::defaultCenter().post(KELColoringSettingsChangedSecondNotification, nullptr);
    EXPECT_EQ(coloured, QList<MyDocument*>{second});
    services.colorViewableTags = kept;

    window->setCurrentDocument(first);
    ASSERT_TRUE(bringToFront(first));
    // The caret at 1 is inside "<p", so Edit Tag opens on that tag. Its panel is a child of the
    // text view.
    first->textView()->setSelectedRange(kit::Range(1, 0));
    first->textView()->startTagEdit();
    drainEvents();
    auto* panel = first->textView()->findChild<QDialog*>(QStringLiteral("EditTagPanel"));
    ASSERT_TRUE(panel && panel->isVisible());
    // Switching tabs hides the first document, and its Edit Tag panel must hide with it.
    ASSERT_TRUE(choose(first->textView()->window(), QStringLiteral("selectNextTab:")));
    EXPECT_EQ(window->currentDocument(), second);
    EXPECT_FALSE(panel->isVisible());
}

// The menus' keys work while a panel has the keyboard: they act on the document
// behind it, a field keeps the editing keys it takes itself, and Ctrl+W closes a
// free panel, not the document window.
TEST_F(KELApplicationCommandsTest, MenuKeysReachTheDocumentBehindAPanel)
{
    const QString path = file(QStringLiteral("keys.html"), "<p class=x>one</p>\n<p>two</p>\n");
    // Guarded: a key that reached the wrong window may have closed the document.
    QPointer<MyDocument> document = open(path);
    ASSERT_TRUE(document);
    QPointer<QWidget> window = document->textView()->window();
    // Each key goes where the keyboard is once the panel has it: the window manager
    // gives it a moment after the panel shows, and a loaded machine makes that late.
    auto press = [](QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
        const ::testing::AssertionResult keyboard = giveKeyboard(target);
        if (!keyboard)
            return keyboard;
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        drainEvents();
        return ::testing::AssertionSuccess();
    };
    struct Panel {
        const char* name;
        std::function<QWidget*()> open; // opens the panel; answers the widget to give the keyboard
    } const panels[] = {
        { "Find", [&] {
              EXPECT_TRUE(choose(window, QStringLiteral("performFindPanelAction:"), 1));
              return static_cast<QWidget*>(TextFinder::sharedInstance().findTextField());
          } },
        { "Go to Line", [&] {
              EXPECT_TRUE(choose(window, QStringLiteral("showGoToLineNumberPanel:")));
              return static_cast<QWidget*>(GoToLineNumber::shared().lineNumberField());
          } },
        { "Edit Tag", [&] {
              document->textView()->setSelectedRange(kit::Range(4, 0));
              EXPECT_TRUE(choose(window, QStringLiteral("editTag:")));
              auto* panel = document->textView()->findChild<QDialog*>(QStringLiteral("EditTagPanel"));
              auto* buttons = panel ? panel->findChild<QDialogButtonBox*>() : nullptr;
              return buttons ? static_cast<QWidget*>(buttons->button(QDialogButtonBox::Cancel)) : nullptr;
          } },
    };
    // Each panel first types one more digit at the start, so the document has unsaved changes
    // before Ctrl+S.
    int typed = 0;
    for (const Panel& p : panels) {
        SCOPED_TRACE(p.name);
        ASSERT_TRUE(document && window && window->isVisible()) << "the document window went";
        ASSERT_TRUE(bringToFront(document));
        document->textView()->setSelectedRange(kit::Range(0, 0));
        typeInto(document->textView(), QString::number(++typed));
        const QString edited = text(document);
        QWidget* target = p.open();
        ASSERT_TRUE(target);
        // The panel must be a window apart from the document's, or the keys would reach the
        // document directly.
        QPointer<QWidget> panel = target->window();
        ASSERT_NE(panel, window);

        // Save.
        ASSERT_TRUE(press(target, Qt::Key_S));
        EXPECT_EQ(QString::fromUtf8(onDisk(path)), edited);
        EXPECT_FALSE(document->isDocumentEdited());
        // Undo: a field with text of its own undoes that; elsewhere the document's typing goes.
        if (auto* field = qobject_cast<QLineEdit*>(target)) {
            field->clear();
            ASSERT_TRUE(giveKeyboard(field));
            QTest::keyClicks(field, QStringLiteral("7"));
            ASSERT_TRUE(press(field, Qt::Key_Z));
            EXPECT_EQ(field->text(), QString());
            EXPECT_EQ(text(document), edited);
        } else {
            // Without a field, Ctrl+Z removes the digit just typed (edited.mid(1)) and
            // Ctrl+Shift+Z puts it back.
            ASSERT_TRUE(press(target, Qt::Key_Z));
            EXPECT_EQ(text(document), edited.mid(1));
            ASSERT_TRUE(press(target, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier));
            EXPECT_EQ(text(document), edited);
        }
        // The Edit Tag panel belongs to the document window, so Ctrl+W there would close the
        // document; it is skipped.
        if (panel->parentWidget())
            continue; // a panel of the document window itself: Ctrl+W is that window's
        // Close Window closes the panel.
        ASSERT_TRUE(press(target, Qt::Key_W));
        EXPECT_TRUE(waitFor([&] { return !panel || !panel->isVisible(); }));
        ASSERT_TRUE(window);
        EXPECT_TRUE(window->isVisible());
    }
}

// What runs after each keystroke (colouring, the document's structure, spelling, menu
// validation, the encoding check, automatic indentation) reads around the caret. A
// read of the whole text would move everything after the caret on every keystroke.
TEST_F(KELApplicationCommandsTest, TypingReadsOnlyAroundTheCaret)
{
    // Spelling is turned on so its work after each keystroke is counted too.
    kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, true);
    // A page with style, script and 200 rows makes the text large, so a whole-text read would be
    // noticed.
    QByteArray page = "<!DOCTYPE html>\n<html><head><style>\np { color: red; } /* note */\n</style>\n"
                      "<script>\n// a comment\nvar x = /re/g; function f() { return x; }\n</script></head>\n<body>\n";
    for (int i = 0; i < 200; ++i)
        page += "  <p class=\"row\">Row &amp; text " + QByteArray::number(i) + " <a href=\"#x\">link</a></p>\n";
    page += "</body></html>\n";
    MyDocument* document = open(file(QStringLiteral("typing.html"), page));
    ASSERT_TRUE(document);
    KELHTMLView* view = document->textView();
    kit::TextStorage* storage = view->textStorage();
    // "text " is 5 characters, so the caret sits just before "100" on row 100, and everything
    // typed goes in front of that number.
    const qsizetype caret = QString::fromUtf8(page).indexOf(QStringLiteral("text 100")) + 5;
    view->setSelectedRange(kit::Range(caret, 0));
    // What typing leaves to do later (colouring, spelling, validating the items) has run.
    DocumentColoringManager* coloring = document->coloringManager();
    ASSERT_TRUE(coloring);
    // The editor is idle when no spelling, validation or visible colouring is scheduled and no
    // segment interval is pending; a negative interval means none.
    auto idle = [view, coloring] {
        return !view->isSpellingScheduled() && !kit::ActionRouter::shared().isValidationScheduled()
            && !coloring->isViewableColoringScheduled() && coloring->scheduledSegmentInterval() < 0;
    };
    ASSERT_TRUE(waitFor(idle));
    // The count is taken once the deferred work has settled, so only reads caused by what follows
    // are compared.
    const quint64 before = storage->wholeTextReads();
    for (const QString& typed : { QStringLiteral("more wrds "), QStringLiteral("\n    <b>bold</b> &nbsp;"),
             QStringLiteral("\n<!-- c -->") }) {
        // Newlines are sent as Return so automatic indentation runs. Every character is a separate
        // keystroke with events drained after it, as when a user types.
        for (const QChar c : typed) {
            if (c == QLatin1Char('\n'))
                QTest::keyClick(view, Qt::Key_Return);
            else
                QTest::keyClicks(view, QString(c));
            drainEvents();
        }
        ASSERT_TRUE(waitFor(idle));
    }
    // Completion, narrowed by typing, and closed.
    QTest::keyClicks(view, QStringLiteral("<d"));
    QTest::keyClick(view, Qt::Key_Space, Qt::ControlModifier);
    ASSERT_TRUE(waitFor([] { return KELCompletionPanel::shared() && KELCompletionPanel::shared()->isActive(); }));
    QTest::keyClicks(view, QStringLiteral("i"));
    drainEvents();
    EXPECT_TRUE(KELCompletionPanel::shared()->isActive());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Moving along the line, and a word selected with the mouse.
    for (const auto& [key, modifiers] : { std::pair { Qt::Key_Home, Qt::NoModifier },
             std::pair { Qt::Key_End, Qt::NoModifier }, std::pair { Qt::Key_Home, Qt::ShiftModifier },
             std::pair { Qt::Key_End, Qt::ShiftModifier }, std::pair { Qt::Key_Right, Qt::NoModifier } })
        QTest::keyClick(view, key, modifiers);
    // The text before the caret has not moved, so caret - 4 is still inside "text". A double-click
    // there selects the word, (caret - 5, 4).
    view->scrollRangeToVisible(kit::Range(caret - 4, 1));
    const QPoint word = view->firstRectForCharacterRange(kit::Range(caret - 4, 1)).center().toPoint();
    QTest::mouseDClick(view, Qt::LeftButton, Qt::NoModifier, word);
    EXPECT_EQ(view->selectedRange(), kit::Range(caret - 5, 4)); // "text"
    ASSERT_TRUE(waitFor(idle));
    // None of the typing, completion, caret moves or mouse selection may have read the whole text.
    EXPECT_EQ(storage->wholeTextReads(), before);
    const QString now = text(document);
    EXPECT_TRUE(now.contains(QStringLiteral("text more wrds \n    <b>bold</b> &nbsp;\n<!-- c --><di100")))
        << now.mid(caret - 20, 80).toStdString();
}
