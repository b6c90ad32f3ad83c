// Every command of a real document window, from the menu bar and the toolbar:
// each has a handler, and each is disabled only where its validation says so.
#include "RunningEditor.h"

#include "document/MyDocumentCommands.h"
#include "html/KELCodeClipsManager.h"
#include "support/HelpUtils.h"
#include "htmlui/KELCodeClipsController.h"

#include <QClipboard>
#include <QDirIterator>
#include <QMimeData>
#include <QRegularExpression>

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
    ASSERT_TRUE(document->isLivePreviewing());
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
