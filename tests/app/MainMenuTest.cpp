// Every command of a real document window, from the menu bar and the toolbar:
// each has a handler, and each is disabled only where its validation says so.
#include "RunningEditor.h"

#include "document/MyDocumentCommands.h"
#include "html/KELCodeClipsManager.h"
#include "support/HelpUtils.h"
#include "htmlui/KELCodeClipsController.h"
#include "project/KELGetInfoController.h"
#include "project/KELGetInfoManager.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectOutlineModel.h"
#include "project/ProjectOutlineView.h"

#include <QClipboard>
#include <QDir>
#include <QDirIterator>
#include <QMimeData>
#include <QRegularExpression>
#include <QShortcutEvent>

#include <functional>

namespace {

class MainMenuTest : public RunningEditor {
protected:
    // The items of the window that are disabled now, by command name.
    static QString disabledCommands(QWidget* window)
    {
        QStringList disabled;
        for (QAction* a : commandItems(window))
            if (!kit::ActionRouter::shared().validateAction(a) && !disabled.contains(kit::ActionRouter::actionOf(a)))
                disabled << kit::ActionRouter::actionOf(a);
        disabled.sort();
        return disabled.join(QLatin1Char(' '));
    }
    // Commands of other kinds of windows (the PDF viewer's): a standalone document
    // window has no taker for them.
    static QStringList otherWindowsCommands()
    {
        return {QStringLiteral("zoomToActualSize:"), QStringLiteral("zoomToFit:"),
                QStringLiteral("toggleAutomaticallyResizes:"), QStringLiteral("changePDFDisplayMode:"),
                QStringLiteral("goToPreviousPage:"), QStringLiteral("goToNextPage:")};
    }
    // The commands expected disabled, with those of the windows still to come and of
    // other kinds of windows.
    static QString expected(QStringList list)
    {
        list += AppController::unavailableCommands();
        list += otherWindowsCommands();
        list.removeDuplicates();
        list.sort();
        return list.join(QLatin1Char(' '));
    }
};

} // namespace

TEST_F(MainMenuTest, EveryItemHasAHandlerAndIsDisabledOnlyWhereItsValidationSaysSo)
{
    QGuiApplication::clipboard()->clear();
    const QString path = file(QStringLiteral("page.html"), "<p>hello world</p>\n<p>two</p>\n");
    MyDocument* document = open(path);
    ASSERT_TRUE(document);
    QWidget* window = document->textView()->window();
    ASSERT_EQ(QApplication::focusWidget(), document->textView());

    const QList<QAction*> items = commandItems(window);
    ASSERT_GT(items.size(), 90);
    for (QAction* a : items) {
        const QString name = kit::ActionRouter::actionOf(a);
        if (otherWindowsCommands().contains(name))
            continue;
        EXPECT_TRUE(kit::ActionRouter::shared().targetForAction(name)) << "no handler: " << name.toStdString() << " ("
                                                                        << a->text().toStdString() << ")";
    }

    // A file just opened: nothing done, nothing selected, nothing copied, one tab.
    EXPECT_EQ(disabledCommands(window).toStdString(),
              expected({QStringLiteral("performCloseTab:"), QStringLiteral("selectNextTab:"), QStringLiteral("selectPreviousTab:"),
                        QStringLiteral("revertDocumentToSaved:"), QStringLiteral("undo:"),
                        QStringLiteral("redo:"), QStringLiteral("cut:"), QStringLiteral("copy:"), QStringLiteral("delete:"),
                        QStringLiteral("paste:"), QStringLiteral("foldSelection:"), QStringLiteral("saveAll:"),
                        QStringLiteral("export:"), QStringLiteral("refreshLivePreviewFromMenu:")})
                  .toStdString());

    // Edited, with a selection inside a tag, something copied and the live preview showing:
    // only what truly cannot run stays disabled.
    QTest::keyClicks(document->textView(), QStringLiteral("X"));
    document->textView()->setSelectedRange(kit::Range(2, 1)); // the p of <p>
    QGuiApplication::clipboard()->setText(QStringLiteral("copied"));
    ASSERT_TRUE(choose(window, QStringLiteral("toggleLivePreview:")));
    // The first preview of the run waits for the web engine to come up.
    ASSERT_TRUE(waitFor([document] { return document->isLivePreviewing(); }));
    ASSERT_TRUE(bringToFront(document));
    document->textView()->setSelectedRange(kit::Range(2, 1)); // the p of <p>
    EXPECT_EQ(disabledCommands(window).toStdString(),
              expected({QStringLiteral("performCloseTab:"), QStringLiteral("selectNextTab:"), QStringLiteral("selectPreviousTab:"),
                        QStringLiteral("redo:"), QStringLiteral("export:")}).toStdString());

    // Save All saves the edited documents of this window too, not only of a project's.
    ASSERT_TRUE(choose(window, QStringLiteral("saveAll:")));
    EXPECT_FALSE(document->isDocumentEdited());
    EXPECT_EQ(testsupport::fileBytes(path), QByteArray("X<p>hello world</p>\n<p>two</p>\n"));
    EXPECT_FALSE(kit::ActionRouter::shared().validateAction(item(window, QStringLiteral("saveAll:"))));
}

// Each menu's items are reached with Alt and a letter of their own: two items of
// one menu with the same letter would take turns instead of running.
TEST_F(MainMenuTest, NoTwoItemsOfAMenuShareTheirKeyboardLetter)
{
    MyDocument* document = open(file(QStringLiteral("page.html"), "<p>x</p>\n"));
    ASSERT_TRUE(document);
    auto* main = qobject_cast<QMainWindow*>(document->textView()->window());
    ASSERT_TRUE(main && main->menuBar());
    auto letter = [](const QString& title) -> QChar {
        for (qsizetype i = 0; i + 1 < title.size(); ++i) {
            if (title.at(i) != QLatin1Char('&'))
                continue;
            if (title.at(i + 1) == QLatin1Char('&')) {
                ++i;
                continue;
            }
            return title.at(i + 1).toLower();
        }
        return {};
    };
    auto unique = [&](const QString& where, const QStringList& titles) {
        QHash<QChar, QString> taken;
        for (const QString& title : titles) {
            const QChar key = letter(title);
            if (key.isNull())
                continue;
            EXPECT_FALSE(taken.contains(key)) << where.toStdString() << ": \"" << title.toStdString() << "\" and \""
                                              << taken.value(key).toStdString() << "\" share " << QString(key).toStdString();
            taken.insert(key, title);
        }
    };
    // The menus as built, with the titles their items take once validated and the
    // lists filled as they open (recent files, windows) ...
    std::function<void(const QString&, const QList<QAction*>&)> built = [&](const QString& where, const QList<QAction*>& actions) {
        QStringList titles;
        for (QAction* a : actions) {
            titles << a->text();
            if (a->menu()) {
                Q_EMIT a->menu()->aboutToShow();
                built(where + QStringLiteral(" > ") + a->text(), a->menu()->actions());
            }
        }
        unique(where, titles);
    };
    built(QStringLiteral("menu bar"), main->menuBar()->actions());
    // ... and as written, before validation gives some of them other titles.
    std::function<void(const QString&, const QList<KELMenuItemSpec>&)> written = [&](const QString& where, const QList<KELMenuItemSpec>& items) {
        QStringList titles;
        for (const KELMenuItemSpec& spec : items) {
            titles << spec.title;
            written(where + QStringLiteral(" > ") + spec.title, spec.submenu);
        }
        unique(where, titles);
    };
    QStringList menuTitles;
    for (const KELMenuSpec& menu : KELMainMenuModel()) {
        menuTitles << menu.title;
        written(menu.title, menu.items);
    }
    unique(QStringLiteral("menu bar"), menuTitles);
}

namespace {

// Sees where a key goes without letting it run anything: the items the shortcut map
// hands it to (and whether it found more than one), and whether the widget with the
// keyboard got it as a key instead.
class KeyWitness : public QObject {
public:
    explicit KeyWitness(QWidget* focus)
        : m_focus(focus)
    {
        qApp->installEventFilter(this);
    }
    ~KeyWitness() override { qApp->removeEventFilter(this); }
    void reset()
    {
        reached.clear();
        ambiguous = false;
        typedIntoFocus = false;
    }
    QList<QPointer<QObject>> reached;
    bool ambiguous = false;
    bool typedIntoFocus = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Shortcut) {
            reached << watched;
            ambiguous = ambiguous || static_cast<QShortcutEvent*>(event)->isAmbiguous();
            return true;
        }
        if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && watched == m_focus) {
            // The modifiers pressed on the way to the key are no typing.
            const int code = static_cast<QKeyEvent*>(event)->key();
            const bool modifier = code == Qt::Key_Control || code == Qt::Key_Shift || code == Qt::Key_Alt || code == Qt::Key_Meta;
            typedIntoFocus = typedIntoFocus || (event->type() == QEvent::KeyPress && !modifier);
            return true;
        }
        return false;
    }

private:
    QPointer<QWidget> m_focus;
};

// Every item of the menu bar as the user meets it, the lists filled as they open.
QList<QAction*> menuBarItems(QMenuBar* bar)
{
    QList<QAction*> items;
    std::function<void(const QList<QAction*>&)> walk = [&](const QList<QAction*>& actions) {
        for (QAction* a : actions) {
            if (a->isSeparator())
                continue;
            if (QMenu* menu = a->menu()) {
                Q_EMIT menu->aboutToShow();
                walk(menu->actions());
                continue;
            }
            items << a;
        }
    };
    walk(bar->actions());
    return items;
}

QString describe(const QAction* item, const QKeySequence& key)
{
    return QStringLiteral("\"%1\" (%2) shows %3").arg(QString(item->text()).remove(QLatin1Char('&')),
                                                      kit::ActionRouter::actionOf(item), key.toString());
}

} // namespace

// Each key a menu item shows, typed in the text, reaches that item and no other; and
// each command that has a key of the desktop's own shows that key.
TEST_F(MainMenuTest, EveryKeyAMenuItemShowsReachesItAndTheDesktopsKeysAreThere)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("copied"));
    MyDocument* document = open(file(QStringLiteral("keys.html"), "<p>hello world</p>\n<p>two</p>\n"));
    ASSERT_TRUE(document);
    // Edited, with a selection inside a tag: as many commands as can run, can.
    QTest::keyClicks(document->textView(), QStringLiteral("X"));
    document->textView()->setSelectedRange(kit::Range(3, 1));
    auto* main = qobject_cast<QMainWindow*>(document->textView()->window());
    ASSERT_TRUE(main && main->menuBar());
    QWidget* focus = document->textView();
    ASSERT_EQ(QApplication::focusWidget(), focus);
    const QList<QAction*> items = menuBarItems(main->menuBar());

    // The keys shown against the keys that reach.
    KeyWitness witness(focus);
    int keyed = 0;
    for (QAction* item : items) {
        for (const QKeySequence& key : item->shortcuts()) {
            ASSERT_EQ(key.count(), 1) << describe(item, key).toStdString();
            ++keyed;
            const QKeyCombination combination = key[0];
            // Does the text take this key for itself before the menus see it?
            QKeyEvent probe(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
            probe.setAccepted(false);
            QApplication::sendEvent(focus, &probe);
            const bool textTakesIt = probe.isAccepted();
            witness.reset();
            QTest::keyClick(focus, combination.key(), combination.keyboardModifiers());
            const QString what = describe(item, key);
            if (!kit::ActionRouter::shared().validateAction(item)) {
                // An item that cannot run here (the next tab of a window of one, a
                // page of a PDF) does nothing, and its key reaches no other item.
                EXPECT_TRUE(witness.reached.isEmpty()) << what.toStdString() << ": disabled, and yet reaches an item";
                continue;
            }
            if (textTakesIt) {
                // Then the text must be where the item's command goes.
                kit::Responder* target = kit::ActionRouter::shared().targetForAction(kit::ActionRouter::actionOf(item), focus);
                auto* widget = dynamic_cast<QWidget*>(target);
                EXPECT_TRUE(widget && (widget == focus || widget->isAncestorOf(focus)))
                    << what.toStdString() << ": the text takes the key, but the command goes elsewhere";
                EXPECT_TRUE(witness.reached.isEmpty()) << what.toStdString();
                continue;
            }
            EXPECT_FALSE(witness.ambiguous) << what.toStdString() << ": another item has the same key";
            EXPECT_EQ(witness.reached.size(), 1) << what.toStdString() << ": reaches " << witness.reached.size() << " items";
            if (!witness.reached.isEmpty()) {
                auto* reached = qobject_cast<QAction*>(witness.reached.constFirst().data());
                EXPECT_EQ(reached, item) << what.toStdString() << ": reaches "
                                         << (reached ? describe(reached, key).toStdString() : std::string("something else"));
            }
            EXPECT_FALSE(witness.typedIntoFocus) << what.toStdString() << ": typed into the text";
        }
    }
    EXPECT_GT(keyed, 40);

    // The commands every desktop has a key for: where this desktop names some, the item
    // shows one of them; where it names none, the item still has a key.
    struct Standard {
        QKeySequence::StandardKey key;
        const char* name;
        QStringList commands;
        int tag = 0;
    };
    const Standard standards[] = {
        {QKeySequence::New, "New", {QStringLiteral("newDocument:")}},
        {QKeySequence::Open, "Open", {QStringLiteral("openDocument:")}},
        {QKeySequence::Close, "Close", {QStringLiteral("performClose:"), QStringLiteral("performCloseTab:")}},
        {QKeySequence::Save, "Save", {QStringLiteral("saveDocument:")}},
        {QKeySequence::SaveAs, "Save As", {QStringLiteral("saveDocumentAs:")}},
        {QKeySequence::Print, "Print", {QStringLiteral("printDocument:")}},
        {QKeySequence::Quit, "Quit", {QStringLiteral("terminate:")}},
        {QKeySequence::Undo, "Undo", {QStringLiteral("undo:")}},
        {QKeySequence::Redo, "Redo", {QStringLiteral("redo:")}},
        {QKeySequence::Cut, "Cut", {QStringLiteral("cut:")}},
        {QKeySequence::Copy, "Copy", {QStringLiteral("copy:")}},
        {QKeySequence::Paste, "Paste", {QStringLiteral("paste:")}},
        {QKeySequence::SelectAll, "Select All", {QStringLiteral("selectAll:")}},
        {QKeySequence::Find, "Find", {QStringLiteral("performFindPanelAction:")}, 1},
        {QKeySequence::FindNext, "Find Next", {QStringLiteral("performFindPanelAction:")}, 2},
        {QKeySequence::FindPrevious, "Find Previous", {QStringLiteral("performFindPanelAction:")}, 3},
        {QKeySequence::Preferences, "Preferences", {QStringLiteral("showPreferencePanel2:")}},
        {QKeySequence::ZoomIn, "Zoom In", {QStringLiteral("zoomIn:")}},
        {QKeySequence::ZoomOut, "Zoom Out", {QStringLiteral("zoomOut:")}},
        {QKeySequence::FullScreen, "Full Screen", {QStringLiteral("toggleFullScreen:")}},
        {QKeySequence::HelpContents, "Help", {QStringLiteral("showHelp:")}},
    };
    for (const Standard& standard : standards) {
        const QList<QKeySequence> desktop = QKeySequence::keyBindings(standard.key);
        QList<QKeySequence> shown;
        bool found = false;
        for (QAction* item : items) {
            if (!standard.commands.contains(kit::ActionRouter::actionOf(item)) || (standard.tag && item->data().toInt() != standard.tag))
                continue;
            found = true;
            shown += item->shortcuts();
        }
        ASSERT_TRUE(found) << standard.name;
        if (desktop.isEmpty()) {
            EXPECT_FALSE(shown.isEmpty()) << standard.name << ": no key, and the desktop names none either";
            continue;
        }
        QStringList named;
        bool showsOne = false;
        for (const QKeySequence& key : desktop) {
            named << key.toString();
            showsOne = showsOne || shown.contains(key);
        }
        EXPECT_TRUE(showsOne) << standard.name << ": the desktop's keys are " << named.join(QStringLiteral(", ")).toStdString();
    }
}

// With the keyboard in a project's tree, Show Info's key is about the item selected
// there, a file or a folder, whether or not a page of the project is open.
TEST_F(MainMenuTest, ShowInfosKeyInTheProjectTreeShowsTheSelectedItem)
{
    QDir(dir.path()).mkpath(QStringLiteral("site/css"));
    file(QStringLiteral("site/index.html"), "<p>site</p>\n");
    file(QStringLiteral("site/css/style.css"), "p {}\n");
    kit::Error error;
    auto* project = qobject_cast<ProjectDocumentController*>(
        MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(dir.filePath(QStringLiteral("site"))), true, &error));
    ASSERT_TRUE(project);
    ProjectOutlineView* tree = project->fileOutlineView();
    ASSERT_TRUE(tree);
    ASSERT_TRUE(waitFor([tree] { return tree->model() && tree->model()->rowCount() == 2; }));
    const QKeySequence key = item(tree->window(), QStringLiteral("getInfo:"))->shortcut();
    ASSERT_FALSE(key.isEmpty());
    for (const QString& name : {QStringLiteral("index.html"), QStringLiteral("css")}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = QDir(dir.filePath(QStringLiteral("site"))).filePath(name);
        QModelIndex row;
        for (int i = 0; i < tree->model()->rowCount(); ++i)
            if (tree->model()->index(i, 0).data(ProjectOutlineModel::PathRole).toString() == path)
                row = tree->model()->index(i, 0);
        ASSERT_TRUE(row.isValid());
        tree->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        ASSERT_TRUE(giveKeyboard(tree));
        QTest::keyClick(tree, key[0].key(), key[0].keyboardModifiers());
        KELGetInfoManager& info = KELGetInfoManager::sharedInstance();
        EXPECT_TRUE(waitFor([&] { return info.controllerForPath(path) && info.controllerForPath(path)->window()->isVisible(); }));
        info.closeAll();
        drainEvents();
    }
}

// New Clip from Selection works with nothing selected too: the clip starts empty.
TEST_F(MainMenuTest, NewClipFromSelectionWithNothingSelectedMakesAnEmptyClip)
{
    MyDocument* document = open(file(QStringLiteral("clip.html"), "<p>x</p>\n"));
    ASSERT_TRUE(document);
    QWidget* window = document->textView()->window();
    document->textView()->setSelectedRange(kit::Range(3, 0));
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    const qsizetype before = store.clipsInGroup(store.defaultGroup().id()).size();
    ASSERT_TRUE(choose(window, QStringLiteral("newClipFromSelection:")));
    const QList<KELCodeClip> clips = store.clipsInGroup(store.defaultGroup().id());
    ASSERT_EQ(clips.size(), before + 1);
    const KELCodeClip& made = clips.last();
    EXPECT_TRUE(made.content().isEmpty());
    store.removeClips({made.id()});
    KELCodeClipsController::sharedInstance().hide();
}

// The help book names menu items as "Menu › Item": each names an item the menus have.
TEST(HelpBookMenuPaths, EveryMenuItemTheHelpNamesExists)
{
    auto plain = [](QString title) { return title.remove(QLatin1Char('&')).remove(QStringLiteral("…")).trimmed(); };
    QSet<QString> paths;
    std::function<void(const QString&, const QList<KELMenuItemSpec>&)> walk = [&](const QString& where, const QList<KELMenuItemSpec>& items) {
        for (const KELMenuItemSpec& spec : items) {
            if (spec.title.isEmpty())
                continue;
            paths.insert(where + QStringLiteral(" › ") + plain(spec.title));
            walk(where + QStringLiteral(" › ") + plain(spec.title), spec.submenu);
        }
    };
    for (const KELMenuSpec& menu : KELMainMenuModel())
        walk(plain(menu.title), menu.items);
    const QString book = HelpUtils::helpBookPath();
    ASSERT_FALSE(book.isEmpty());
    const QRegularExpression named(QStringLiteral("<b>([A-Z][A-Za-z ]*(?: › [^<]+)+)</b>"));
    int checked = 0;
    QDirIterator pages(book, {QStringLiteral("*.html")}, QDir::Files, QDirIterator::Subdirectories);
    while (pages.hasNext()) {
        const QString page = pages.next();
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll());
        for (auto match = named.globalMatch(text); match.hasNext();) {
            const QString path = plain(match.next().captured(1));
            EXPECT_TRUE(paths.contains(path)) << QFileInfo(page).fileName().toStdString() << ": " << path.toStdString();
            ++checked;
        }
    }
    EXPECT_GT(checked, 10);
}
