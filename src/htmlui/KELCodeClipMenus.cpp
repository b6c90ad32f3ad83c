/*
 * Builds the code clip entries of menus and turns Ctrl+digit keys into clip insertions. install
 * makes the singleton the shared clip source and an application-wide event filter. A menu titled
 * Clips is rebuilt on each update: earlier clip items, separators and group submenus come out,
 * then the default group's clips go in directly and each other non-empty group as a submenu filled
 * on first show. Ctrl+0..9 is matched against the store's clip commands and sent through the
 * action router as insertCodeClip: with a throwaway item carrying the clip.
 */
#include "htmlui/KELCodeClipMenus.h"

#include "html/KELCodeClipsManager.h"
#include "kit/ActionRouter.h"
#include "kit/Alert.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

namespace {
const QString InsertCodeClipAction = QStringLiteral("insertCodeClip:");

bool isClipsMenu(const QMenu* menu)
{
    // Ampersands mark mnemonics, so "&Clips" and "Clips" both match.
    QString title = menu->title();
    title.remove(QLatin1Char('&'));
    return title == QLatin1String("Clips");
}
} // namespace

KELCodeClipMenus& KELCodeClipMenus::sharedInstance()
{
    static KELCodeClipMenus* instance = new KELCodeClipMenus;
    return *instance;
}

void KELCodeClipMenus::install()
{
    KELCodeClipMenus& menus = sharedInstance();
    KELCodeClipSource::setShared(&menus);
    // Without an application object only the clip source is set, and no keys are caught.
    if (qApp)
        qApp->installEventFilter(&menus);
}

QAction* KELCodeClipMenus::menuItemForClip(const KELCodeClip& clip, QObject* parent) const
{
    auto* item = new QAction(clip.name(), parent);
    // A null content is stored as an empty string, so the item's data is never a null string.
    item->setData(clip.content().isNull() ? QStringLiteral("") : clip.content());
    item->setProperty(ClipIdProperty, clip.id());
    if (clip.command() != KELCodeClip::NoCommand) {
        // Command n maps to Ctrl+n: command 3 gives Qt::Key_0 + 3, shown as Ctrl+3.
        item->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + clip.command())));
        // Shown in the menu only: the key itself is resolved from the store.
        item->setShortcutContext(Qt::WidgetShortcut);
    }
    return item;
}

QList<QAction*> KELCodeClipMenus::menuItemsForGroup(qint64 groupId, QObject* parent) const
{
    QList<QAction*> items;
    // Clips with no name get no item.
    for (const KELCodeClip& clip : KELCodeClipsManager::sharedInstance().clipsInGroup(groupId))
        if (!clip.name().isEmpty())
            items.append(menuItemForClip(clip, parent));
    return items;
}

void KELCodeClipMenus::addItems(QMenu* menu, const QList<QAction*>& items)
{
    menu->addActions(items);
    // Only menus flagged with RouteItemsProperty have their items attached to the router's
    // insertCodeClip: action and validated at once; other menus get the bare actions.
    if (menu->property(RouteItemsProperty).toBool())
        for (QAction* item : items) {
            kit::ActionRouter::shared().attachAction(item, InsertCodeClipAction);
            kit::ActionRouter::shared().validateAction(item);
        }
}

void KELCodeClipMenus::menuNeedsUpdate(QMenu* menu)
{
    if (!menu)
        return;
    const QVariant groupId = menu->property(GroupIdProperty);
    // A group submenu is filled once, on its first update while empty; later shows keep its items.
    if (groupId.isValid()) {
        if (menu->actions().isEmpty())
            addItems(menu, menuItemsForGroup(groupId.toLongLong(), menu));
        return;
    }
    if (!isClipsMenu(menu))
        return;
    const QList<QAction*> actions = menu->actions();
    // Removes only what an earlier rebuild added, known by the clip id, separator and group
    // properties, so the menu's own commands stay; submenus are freed later, and an action is
    // freed only when the menu owns it.
    for (qsizetype i = actions.size() - 1; i >= 0; --i) {
        QAction* a = actions[i];
        if (a->property(ClipIdProperty).isValid() || a->property(ClipSeparatorProperty).toBool()
            || (a->menu() && a->menu()->property(GroupIdProperty).isValid())) {
            menu->removeAction(a);
            if (a->menu())
                a->menu()->deleteLater();
            if (a->parent() == menu)
                a->deleteLater();
        }
    }
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    // The clips stand apart from the menu's own commands.
    bool separate = !menu->actions().isEmpty() && !menu->actions().last()->isSeparator();
    // At most one separator is added, just before the first clip content, and only when the menu's
    // last item is not already a separator.
    auto separateOnce = [&] {
        if (separate)
            menu->addSeparator()->setProperty(ClipSeparatorProperty, true);
        separate = false;
    };
    if (!store.canEdit()) {
        // Not read yet (another program holds the file): said, not an empty menu.
        separateOnce();
        QAction* unavailable = menu->addAction(tr("Clips Unavailable: the Code Clips file is in use by another program"));
        unavailable->setEnabled(false);
        // Marked like a separator, so the next rebuild takes the notice out again.
        unavailable->setProperty(ClipSeparatorProperty, true);
        return;
    }
    for (const KELCodeClipGroup& group : store.groups()) {
        // The default group's clips go straight into the menu; other groups become submenus, and
        // empty ones are left out.
        if (group.isDefault()) {
            const QList<QAction*> items = menuItemsForGroup(group.id(), menu);
            if (!items.isEmpty())
                separateOnce();
            addItems(menu, items);
            continue;
        }
        if (store.clipsInGroup(group.id()).isEmpty())
            continue;
        separateOnce();
        auto* sub = new QMenu(group.groupName(), menu);
        sub->setProperty(GroupIdProperty, group.id());
        // The submenu takes the parent's routing flag, so its items are routed the same way once
        // filled.
        sub->setProperty(RouteItemsProperty, menu->property(RouteItemsProperty));
        connect(sub, &QMenu::aboutToShow, this, [this, sub] { menuNeedsUpdate(sub); });
        menu->addMenu(sub);
    }
}

bool KELCodeClipMenus::menuHasKeyEquivalent(const QKeyEvent* event)
{
    // Only Ctrl alone with a top-row digit counts: Ctrl+Shift+1 or Alt+1 is refused.
    if (!event || event->modifiers() != Qt::ControlModifier)
        return false;
    if (event->key() < Qt::Key_0 || event->key() > Qt::Key_9)
        return false;
    KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
    kit::ActionRouter& router = kit::ActionRouter::shared();
    if (!store.canEdit()) {
        // The clips are not read yet (another program holds their file): said,
        // where an editor would have taken the clip, instead of nothing happening.
        if (!router.targetForAction(InsertCodeClipAction))
            return false;
        kit::Alert alert;
        alert.setMessageText(QStringLiteral("The code clips are not available yet"));
        // The clips are read again by themselves once the other program lets go; the key
        // is not kept for then (the caret may have moved), so the user presses it again.
        alert.setInformativeText(QStringLiteral("The Code Clips file is in use by another program. Once that program "
                                                "is done with the file (or closed), press Ctrl+%1 again to insert its clip.")
                                     .arg(event->key() - Qt::Key_0));
        alert.addButton(QStringLiteral("OK"));
        // A sheet with no callback; the key counts as handled.
        alert.beginSheet(QApplication::activeWindow(), std::function<void(int)>());
        return true;
    }
    // Several clips may have the same command; the first one the store returns is used.
    const QList<KELCodeClip> clips = store.findClipsWithCommand(event->key() - Qt::Key_0);
    if (clips.isEmpty())
        return false;
    // With no receiver for insertCodeClip: the key is left to others.
    if (!router.targetForAction(InsertCodeClipAction))
        return false;
    // A throwaway item carries the clip as a menu item would, and is freed once sent.
    QAction* item = menuItemForClip(clips.first(), this);
    const bool sent = router.sendAction(InsertCodeClipAction, item);
    item->deleteLater();
    return sent;
}

bool KELCodeClipMenus::eventFilter(QObject* watched, QEvent* event)
{
    // Only the window's own delivery: the same event also passes every parent.
    if ((event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) && watched->isWidgetType()
        && watched == QApplication::focusWidget()) {
        auto* key = static_cast<QKeyEvent*>(event);
        KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
        // The key is claimed when a clip has that command, or while the store is unreadable so
        // that the unavailable alert can show.
        if (key->modifiers() == Qt::ControlModifier && key->key() >= Qt::Key_0 && key->key() <= Qt::Key_9
            && (!store.canEdit() || !store.findClipsWithCommand(key->key() - Qt::Key_0).isEmpty())) {
            if (event->type() == QEvent::ShortcutOverride) {
                // Keep the key from menus and other shortcuts: it arrives as a key press.
                event->accept();
                return true;
            }
            // On the key press itself the clip is inserted; if nothing took it, the event goes on
            // as usual.
            if (menuHasKeyEquivalent(key))
                return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
