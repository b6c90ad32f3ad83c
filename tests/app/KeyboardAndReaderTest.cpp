// Every window as a user without a mouse meets it: each control shown has a name for
// a screen reader to announce (and its value, where it has one), the window says what
// it is, what it shows as a status a reader can reach, Tab (Ctrl+Tab out of a text
// that takes Tab) stops at every control that takes the keyboard, Return presses the
// button with the keyboard, and when the window closes the keyboard is back in the
// text it served, which no key of the window reached.
//
// Run with an accessibility bus as well (app_x11_reader): keys then travel as they do
// under a screen reader, through the bus and back.
#include "AccessibleEventLog.h"
#include "AccessibleWalk.h"
#include "FocusHistory.h"
#include "TestRequirements.h"
#include "RunningEditor.h"
#include "SharedWindows.h"

#include "componentui/KELComponentController.h"
#include "document/KELErrorCheckerViews.h"
#include "componentui/KELComponentLibraryController.h"
#include "componentui/KELComponentLibraryView.h"
#include "htmlui/AdvancedInsertController.h"
#include "htmlui/KELCodeClipsController.h"
#include "htmlui/QuickInsertMenu.h"
#include "kit/GuessDialog.h"
#include "kit/KeyboardPanes.h"
#include "kit/SpellChecker.h"
#include "kit/text/TextView.h"
#include "project/OpenQuicklyController.h"
#include "project/ProjectDocumentController.h"
#include "project/ProjectOutlineView.h"
#include "support/KELHelpWindow.h"
#include "support/PreferenceController2.h"
#include "syntax/KELCodeNavigatorSearchFieldCell.h"
#include "syntax/KELCodeNavigatorTableView.h"
#include "syntax/KELCodeNavigatorView.h"

#include <QAbstractButton>
#include <QAbstractNativeEventFilter>
#include <QAbstractSlider>
#include <QAccessibleValueInterface>
#include <QActionGroup>
#include <QFileDialog>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTimer>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTableWidget>
#include <QTextBrowser>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <iostream>
#include <optional>

namespace {

// Keys from the X server, as the user's keyboard sends them (a screen reader sees
// them pass, and under one each key travels through the accessibility bus before the
// program takes it). Each step waits for its condition, checked as the event loop
// runs, also inside a dialog's own loop, before its keys go.
class RealKeys : public QObject {
public:
    struct Step {
        std::function<bool()> ready;
        QStringList xdotool; // the arguments: key ctrl+o, type TEXT
    };
    static bool available()
    {
        return QGuiApplication::platformName() == QLatin1String("xcb")
            && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty();
    }
    explicit RealKeys(QList<Step> steps) : m_steps(std::move(steps))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_steps.isEmpty() || !m_steps.first().ready())
                return;
            const Step step = m_steps.takeFirst();
            QProcess::execute(QStringLiteral("xdotool"), step.xdotool);
            if (m_steps.isEmpty())
                m_timer.stop();
        });
        m_timer.start(20);
    }
    bool sent() const { return m_steps.isEmpty(); }
    static QStringList key(const char* keys) { return {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QString::fromLatin1(keys)}; }
    static QStringList type(const QString& text) { return {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text}; }

private:
    QList<Step> m_steps;
    QTimer m_timer;
};

class KeyboardAndReaderTest : public RunningEditor {
protected:
    void TearDown() override
    {
        putAwaySharedWindows();
        RunningEditor::TearDown();
    }

    static QString describe(QWidget* w)
    {
        QString s = QString::fromLatin1(w->metaObject()->className());
        if (!w->objectName().isEmpty())
            s += QLatin1Char('#') + w->objectName();
        if (!w->accessibleName().isEmpty())
            s += QStringLiteral(" \"") + w->accessibleName() + QLatin1Char('"');
        if (QWidget* p = w->parentWidget())
            s += QStringLiteral(" in ") + QString::fromLatin1(p->metaObject()->className()) + QLatin1Char('#') + p->objectName();
        return s;
    }

    // The controls shown in the window that a screen reader would announce without a name.
    static QStringList unnamedControls(QWidget* window)
    {
        QStringList unnamed;
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
            if (!node || depth > 40 || node->state().invisible || node->state().offscreen)
                return;
            if (node->role() == QAccessible::MenuBar)
                return; // menus are named by their titles and reached with Alt
            const QAccessible::Role role = node->role();
            const bool control = role == QAccessible::Button || role == QAccessible::CheckBox
                              || role == QAccessible::RadioButton || role == QAccessible::ComboBox
                              || role == QAccessible::EditableText || role == QAccessible::SpinBox
                              || role == QAccessible::Slider || role == QAccessible::List || role == QAccessible::Table
                              || role == QAccessible::Tree || role == QAccessible::Cell || role == QAccessible::ListItem
                              || role == QAccessible::TreeItem;
            auto* widget = node->object() && node->object()->isWidgetType() ? static_cast<QWidget*>(node->object()) : nullptr;
            // An editable combo box's field is read as the box's value.
            if (role == QAccessible::EditableText && node->parent() && node->parent()->role() == QAccessible::ComboBox)
                return;
            // A combo box is named by what it is for, not by what it shows.
            const bool unnamedBox = role == QAccessible::ComboBox && !node->text(QAccessible::Value).isEmpty()
                                 && node->text(QAccessible::Name) == node->text(QAccessible::Value);
            if (control && (unnamedBox || node->text(QAccessible::Name).trimmed().isEmpty()) && (!widget || widget->isVisible()))
                unnamed << (widget ? describe(widget)
                                   : QStringLiteral("an item of role %1 in %2").arg(int(role)).arg(node->parent() && node->parent()->object() && node->parent()->object()->isWidgetType()
                                             ? describe(static_cast<QWidget*>(node->parent()->object())) : QStringLiteral("?")));
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(window), 0);
        return unnamed;
    }

    // The widgets Tab should stop at: shown, enabled, taking the keyboard from Tab,
    // not standing in for another and not part of the menus.
    static QList<QWidget*> tabStops(QWidget* window)
    {
        QList<QWidget*> stops;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            if (w->window() != window || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus)
                || w->focusProxy() || w->width() <= 1 || w->height() <= 1)
                continue;
            bool inMenus = false;
            for (QWidget* p = w; p && p != window; p = p->parentWidget())
                inMenus = inMenus || qobject_cast<QMenuBar*>(p) || qobject_cast<QMenu*>(p);
            if (inMenus || w->objectName() == QLatin1String("qt_toolbar_ext_button"))
                continue;
            stops << w;
        }
        return stops;
    }

    // Whether Tab types into the widget instead of moving on (Ctrl+Tab then leaves it).
    static bool takesTab(QWidget* w)
    {
        if (auto* text = qobject_cast<kit::TextView*>(w))
            return text->isEditable();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(w))
            return !plain->tabChangesFocus() && !plain->isReadOnly();
        if (auto* rich = qobject_cast<QTextEdit*>(w))
            return !rich->tabChangesFocus() && !rich->isReadOnly();
        return false;
    }

    // The windows shown now (top level, not pop-ups).
    static QSet<QWidget*> shownWindows()
    {
        QSet<QWidget*> shown;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip))
                shown.insert(w);
        return shown;
    }
    // The window a command opened comes to the front with the keyboard. A window
    // manager may leave a window that no key or click of the user's brought up
    // behind the one with the focus (here the command comes from the test, not from
    // the user's input, and a loaded machine makes it late): then it is brought
    // forward again, as the user would click it.
    static bool openedWindowHasKeyboard(QWidget* documentWindow, const QSet<QWidget*>& shownBefore)
    {
        auto hasKeyboard = [documentWindow] {
            QWidget* front = QApplication::activeWindow();
            return front && front != documentWindow && QApplication::focusWidget()
                && QApplication::focusWidget()->window() == front;
        };
        for (int attempt = 0; attempt < 4; ++attempt) {
            if (waitFor(hasKeyboard, 5000))
                return true;
            for (QWidget* opened : shownWindows()) {
                if (opened == documentWindow || shownBefore.contains(opened))
                    continue;
                if (QGuiApplication::platformName() == QLatin1String("xcb")
                    && !QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
                    // As a click on it would: the window manager's own activation.
                    QProcess::execute(QStringLiteral("xdotool"),
                        {QStringLiteral("windowactivate"), QString::number(opened->winId())});
                } else {
                    opened->raise();
                    opened->activateWindow();
                }
            }
        }
        return hasKeyboard();
    }
    // The stops that a round of Tab from the widget with the keyboard never reaches.
    static QStringList unreachedByTab(QWidget* window)
    {
        const QList<QWidget*> stops = tabStops(window);
        QSet<QWidget*> reached;
        // In a group of exclusive buttons Tab stops at the chosen one; the arrows choose.
        auto groupOf = [](QWidget* w) {
            QList<QWidget*> group{w};
            auto* button = qobject_cast<QAbstractButton*>(w);
            if (button && button->group() && button->group()->exclusive()) {
                for (QAbstractButton* other : button->group()->buttons())
                    group << other;
            } else if (button && button->autoExclusive() && button->parentWidget()) {
                for (QAbstractButton* other : button->parentWidget()->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
                    if (other->autoExclusive())
                        group << other;
            }
            return group;
        };
        for (int i = 0; i < 2 * stops.size() + 10; ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus || focus->window() != window)
                break;
            for (QWidget* w : groupOf(focus))
                reached.insert(w);
            QTest::keyClick(focus, Qt::Key_Tab, takesTab(focus) ? Qt::ControlModifier : Qt::NoModifier);
            drainEvents();
        }
        QStringList unreached;
        for (QWidget* w : stops) {
            if (!reached.contains(w))
                unreached << describe(w);
        }
        return unreached;
    }

    // What the window is to a reader: a window or a dialog, not an anonymous filler.
    static QString windowRoleFault(QWidget* window)
    {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(window);
        if (!iface)
            return QStringLiteral("no interface");
        const QAccessible::Role role = iface->role();
        if (role == QAccessible::Window || role == QAccessible::Dialog)
            return QString();
        return QStringLiteral("role %1").arg(int(role));
    }

    // The controls shown that have a value but tell a reader none: a slider or a spin
    // box without a current value, a box whose shown text is not its value.
    static QStringList controlsWithoutValue(QWidget* window)
    {
        QStringList missing;
        for (const AccessibleNode& node : accessibleWalk(QAccessible::queryAccessibleInterface(window))) {
            QAccessibleInterface* iface = node.iface;
            auto* widget = iface->object() && iface->object()->isWidgetType() ? static_cast<QWidget*>(iface->object()) : nullptr;
            if (!widget || !widget->isVisible() || widget->window() != window || iface->state().offscreen)
                continue;
            const QAccessible::Role role = iface->role();
            if (role == QAccessible::Slider || role == QAccessible::SpinBox) {
                QAccessibleValueInterface* value = iface->valueInterface();
                if (!value || !value->currentValue().isValid() || iface->text(QAccessible::Value).isEmpty())
                    missing << describe(widget);
            } else if (auto* box = qobject_cast<QComboBox*>(widget); box && role == QAccessible::ComboBox) {
                // A reader takes a box's value from its text (a field's, or the box's own).
                const QString shown = box->isEditable() ? box->currentText() : box->itemText(box->currentIndex());
                QAccessibleInterface* field = box->isEditable() && box->lineEdit() ? QAccessible::queryAccessibleInterface(box->lineEdit()) : iface;
                QAccessibleTextInterface* fieldText = field ? field->textInterface() : nullptr;
                const QString told = fieldText ? fieldText->text(0, fieldText->characterCount()) : QString();
                if (!shown.isEmpty() && (iface->text(QAccessible::Value) != shown || told != shown))
                    missing << describe(widget) + QStringLiteral(" (shows \"") + shown + QStringLiteral("\", tells \"")
                                   + told + QStringLiteral("\")");
            }
        }
        return missing;
    }

    // The labels shown (statuses, counts, values beside a control) that a reader
    // walking the window never meets.
    static QStringList unexposedLabels(QWidget* window)
    {
        QSet<QObject*> met;
        for (const AccessibleNode& node : accessibleWalk(QAccessible::queryAccessibleInterface(window)))
            if (node.iface->object() && !node.iface->text(QAccessible::Name).isEmpty())
                met.insert(node.iface->object());
        QStringList unexposed;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->window() != window || !label->isVisible() || label->text().trimmed().isEmpty()
                || label->width() <= 1 || label->height() <= 1)
                continue;
            bool inMenus = false;
            for (QWidget* p = label; p && p != window; p = p->parentWidget())
                inMenus = inMenus || qobject_cast<QMenuBar*>(p) || qobject_cast<QMenu*>(p) || qobject_cast<QToolBar*>(p);
            if (!inMenus && !met.contains(label))
                unexposed << describe(label) + QStringLiteral(" \"") + label->text().left(40) + QLatin1Char('"');
        }
        return unexposed;
    }

    // The captions shown ("Find:", "Kind:") that label no control: a reader tells them
    // apart from the controls' own names only by what they label, and reads one that
    // labels nothing as words of the window itself.
    static QStringList captionsLabellingNothing(QWidget* window)
    {
        QStringList stray;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            const QString text = label->text().remove(QLatin1Char('&')).trimmed();
            if (label->window() != window || !label->isVisible() || !text.endsWith(QLatin1Char(':')) || label->buddy())
                continue;
            bool inMenus = false;
            for (QWidget* p = label; p && p != window; p = p->parentWidget())
                inMenus = inMenus || qobject_cast<QMenuBar*>(p) || qobject_cast<QMenu*>(p) || qobject_cast<QToolBar*>(p);
            if (!inMenus)
                stray << describe(label) + QStringLiteral(" \"") + text + QLatin1Char('"');
        }
        return stray;
    }

    // The captions a reader meets after what they label, walking the window in order
    // (a caption read after its value reads as the next row's words).
    static QStringList captionsAfterWhatTheyLabel(QWidget* window)
    {
        QList<QObject*> order;
        for (const AccessibleNode& node : accessibleWalk(QAccessible::queryAccessibleInterface(window)))
            order << node.iface->object();
        QStringList late;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->window() != window || !label->isVisible() || !label->buddy() || !label->buddy()->isVisible())
                continue;
            const qsizetype caption = order.indexOf(label);
            const qsizetype labelled = order.indexOf(label->buddy());
            if (caption >= 0 && labelled >= 0 && caption > labelled)
                late << describe(label) + QStringLiteral(" \"") + label->text() + QLatin1Char('"');
        }
        return late;
    }

    // Whether Return, with the keyboard on the button, presses it. The press is held
    // back from what the button does: its signals (and its action's) are blocked, and
    // a press shows as a flip of its check mark, made checkable for the moment.
    static bool returnPresses(QAbstractButton* button)
    {
        auto* tool = qobject_cast<QToolButton*>(button);
        QAction* action = tool ? tool->defaultAction() : nullptr;
        const QSignalBlocker holdButton(button);
        std::optional<QSignalBlocker> holdAction;
        // Out of its group for the moment: a checked action of an exclusive group
        // stays checked when pressed.
        QActionGroup* group = action ? action->actionGroup() : nullptr;
        if (action)
            holdAction.emplace(action);
        if (group)
            action->setActionGroup(nullptr);
        const bool checkable = action ? action->isCheckable() : button->isCheckable();
        const bool checked = action ? action->isChecked() : button->isChecked();
        auto setState = [&](bool canCheck, bool on) {
            if (action) {
                action->setCheckable(canCheck);
                action->setChecked(on);
            } else {
                button->setCheckable(canCheck);
                button->setChecked(on);
            }
        };
        setState(true, checked);
        QTest::keyClick(button, Qt::Key_Return);
        const bool pressed = (action ? action->isChecked() : button->isChecked()) != checked;
        setState(checkable, checked);
        if (group)
            action->setActionGroup(group);
        return pressed;
    }

    // The buttons a reader hears only as "Select…" or "Choose…", not told what they choose.
    static QStringList buttonsNotSayingWhatTheyChoose(QWidget* window)
    {
        QStringList vague;
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->window() != window || !button->isVisible())
                continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(button);
            const QString name = iface ? iface->text(QAccessible::Name).trimmed() : QString();
            for (const char* bare : {"Select", "Choose"}) {
                const QString verb = QString::fromLatin1(bare);
                if (name == verb + QStringLiteral("…") || name == verb + QStringLiteral("..."))
                    vague << describe(button);
            }
        }
        return vague;
    }

    // The tick boxes in tables that a reader is not told are tick boxes, or ticked: a
    // cell with a check mark is checkable to a reader, with its state and a name (which
    // does not say the state over again).
    static QStringList boxesWithoutState(QWidget* window)
    {
        QStringList faults;
        for (QTableView* table : window->findChildren<QTableView*>()) {
            if (table->window() != window || !table->isVisible() || !table->model())
                continue;
            QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(table);
            QAccessibleTableInterface* cells = iface ? iface->tableInterface() : nullptr;
            const QAbstractItemModel* model = table->model();
            for (int row = 0; row < std::min(model->rowCount(table->rootIndex()), 40); ++row) {
                for (int column = 0; column < model->columnCount(table->rootIndex()); ++column) {
                    const QModelIndex index = model->index(row, column, table->rootIndex());
                    const QVariant mark = index.data(Qt::CheckStateRole);
                    if (!mark.isValid() || table->isColumnHidden(column))
                        continue;
                    QAccessibleInterface* cell = cells ? cells->cellAt(row, column) : nullptr;
                    const bool checked = mark.toInt() == Qt::Checked;
                    const QString name = cell ? cell->text(QAccessible::Name).trimmed() : QString();
                    if (!cell || !cell->state().checkable || bool(cell->state().checked) != checked || name.isEmpty()
                        || name.endsWith(QStringLiteral(", checked")) || name.endsWith(QStringLiteral(", not checked")))
                        faults << QStringLiteral("%1 row %2 column %3").arg(describe(table)).arg(row).arg(column);
                }
            }
        }
        return faults;
    }

    // The lists and tables where Tab goes from cell to cell instead of on to the next
    // control (the arrows move in them).
    static QStringList tablesHoldingTab(QWidget* window)
    {
        QStringList holding;
        for (QWidget* w : tabStops(window))
            if (auto* items = qobject_cast<QAbstractItemView*>(w); items && items->tabKeyNavigation())
                holding << describe(w);
        return holding;
    }

    // The words of the list's current row as a reader hears them.
    static QString currentRowWords(QAbstractItemView* list)
    {
        const QModelIndex current = list->currentIndex();
        const QString words = current.data(Qt::AccessibleTextRole).toString();
        return words.isEmpty() ? current.data(Qt::DisplayRole).toString() : words;
    }

    // The lists, tables and trees a reader meets in the window (every item view its walk
    // reaches that takes the keyboard and has rows) that, as Tab brings the keyboard to
    // them, stand on no row, or leave a reader last told of something else than that row
    // (the bare list, with its count of items).
    static QStringList listsNotSayingTheirRow(QWidget* window, const AccessibleEventLog& log)
    {
        QList<QAbstractItemView*> lists;
        for (const AccessibleNode& node : accessibleWalk(QAccessible::queryAccessibleInterface(window))) {
            auto* list = qobject_cast<QAbstractItemView*>(node.iface->object());
            if (list && list->window() == window && list->isVisible() && list->isEnabled() && (list->focusPolicy() & Qt::TabFocus)
                && list->model() && list->model()->rowCount(list->rootIndex()) > 0 && !lists.contains(list))
                lists << list;
        }
        // Every focus news, the toolkit's own and ours, in the order a reader gets it (where
        // none listens the toolkit tells nothing: ours, from the log).
        static QStringList told;
        const auto before = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() != QAccessible::Focus)
                return;
            QAccessibleInterface* iface = event->accessibleInterface();
            told << (iface ? iface->text(QAccessible::Name) : QString());
        });
        const auto restore = qScopeGuard([before] { QAccessible::installUpdateHandler(before); });
        QStringList silent;
        for (QAbstractItemView* list : lists) {
            if (list->hasFocus()) {
                list->clearFocus();
                drainEvents();
            }
            told.clear();
            const qsizetype from = log.events.size();
            list->setFocus(Qt::TabFocusReason);
            const bool said = waitFor([&] {
                if (!QAccessible::isActive()) {
                    told.clear();
                    for (qsizetype i = from; i < log.events.size(); ++i)
                        if (const AccessibleEventRecord& e = log.events.at(i); e.type == QAccessible::Focus)
                            told << (e.child >= 0 ? e.childName : e.name);
                }
                return list->currentIndex().isValid() && !told.isEmpty() && !currentRowWords(list).trimmed().isEmpty()
                    && told.last() == currentRowWords(list);
            }, 3000);
            if (!said)
                silent << QStringLiteral("%1 (on row %2; told %3)").arg(describe(list)).arg(list->currentIndex().row()).arg(told.join(QLatin1Char('|')));
        }
        return silent;
    }

    // The objects of every window, shown or hidden, that tell a reader they have the
    // keyboard besides the widget that has it (and, where that is a list, its current
    // item): a reader hears of several things focused at once.
    static QStringList focusedBesidesTheKeyboard()
    {
        QStringList wrong;
        QWidget* keyboard = QApplication::focusWidget();
        int visited = 0;
        std::function<void(QAccessibleInterface*, int)> walk = [&](QAccessibleInterface* node, int depth) {
            if (!node || depth > 40 || ++visited > 50000)
                return;
            if (node->state().focused) {
                QObject* of = node->object();
                QAccessibleInterface* parent = of ? nullptr : node->parent();
                const bool theKeyboard = keyboard && (of ? of == keyboard : parent && parent->object() == keyboard);
                if (!theKeyboard)
                    wrong << QStringLiteral("\"%1\" (role %2%3)")
                                 .arg(node->text(QAccessible::Name))
                                 .arg(int(node->role()))
                                 .arg(of && of->isWidgetType() ? QStringLiteral(", ") + describe(static_cast<QWidget*>(of))
                                      : parent && parent->object() && parent->object()->isWidgetType()
                                          ? QStringLiteral(" in ") + describe(static_cast<QWidget*>(parent->object()))
                                          : QString())
                          + (node->window() ? QStringLiteral(" of the window \"%1\"").arg(node->window()->title()) : QString());
            }
            for (int i = 0; i < node->childCount(); ++i)
                walk(node->child(i), depth + 1);
        };
        walk(QAccessible::queryAccessibleInterface(qApp), 0);
        return wrong;
    }

    // The push and tool buttons that take the keyboard but not Return.
    static QStringList buttonsDeafToReturn(QWidget* window)
    {
        QStringList deaf;
        for (QWidget* w : tabStops(window)) {
            auto* button = qobject_cast<QAbstractButton*>(w);
            if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
                continue;
            if (auto* tool = qobject_cast<QToolButton*>(button); tool && (tool->menu() || (tool->defaultAction() && tool->defaultAction()->menu())))
                continue; // Return opens its menu
            button->setFocus(Qt::TabFocusReason);
            if (QApplication::focusWidget() != button || !returnPresses(button))
                deaf << describe(button);
        }
        return deaf;
    }

    // The lists and tables of the window where the keyboard, as it first comes in (with
    // the window, or by Tab), is not on the rows: Down does not go to a row (the first,
    // or the one after the current) and select it, or a reader is not told the row it
    // went to. Lists with no row to go to are left out.
    static QStringList listsDeafToDown(QWidget* window)
    {
        static QList<QPair<QPointer<QObject>, QString>> focused;
        focused.clear();
        const auto before = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (event->type() != QAccessible::Focus)
                return;
            QAccessibleInterface* item = event->accessibleInterface();
            QAccessibleInterface* list = item ? item->parent() : nullptr;
            if (list && list->object())
                focused.append({list->object(), item->text(QAccessible::Name)});
        });
        const auto restore = qScopeGuard([before] { QAccessible::installUpdateHandler(before); });
        QStringList deaf;
        QList<QAbstractItemView*> lists;
        for (QWidget* w : tabStops(window))
            if (auto* list = qobject_cast<QAbstractItemView*>(w); list && list->model())
                lists << list;
        // The one with the keyboard as the window comes first, as it is.
        std::stable_partition(lists.begin(), lists.end(), [](QAbstractItemView* list) { return list->hasFocus(); });
        for (QAbstractItemView* list : lists) {
            if (!list->hasFocus()) {
                list->setFocus(Qt::TabFocusReason);
                drainEvents();
            }
            const QModelIndex current = list->currentIndex();
            auto* tree = qobject_cast<QTreeView*>(list);
            const QModelIndex first = list->model()->index(0, 0, list->rootIndex());
            QModelIndex next = !current.isValid() ? first
                             : tree                ? tree->indexBelow(current)
                                                   : current.sibling(current.row() + 1, current.column());
            if (!next.isValid())
                continue;
            focused.clear();
            QTest::keyClick(list, Qt::Key_Down);
            drainEvents();
            const QModelIndex now = list->currentIndex();
            const bool moved = now.isValid() && now.parent() == next.parent() && now.row() == next.row();
            const bool selected = list->selectionMode() == QAbstractItemView::NoSelection
                || (list->selectionModel() && list->selectionModel()->isSelected(now));
            bool told = !QAccessible::isActive(); // only where a reader listens is anything told
            for (const auto& [of, name] : focused)
                told = told || (of == list && !name.trimmed().isEmpty());
            if (!moved || !selected || !told)
                deaf << QStringLiteral("%1 (from row %2: at row %3%4%5)")
                            .arg(describe(list))
                            .arg(current.isValid() ? current.row() : -1)
                            .arg(now.isValid() ? now.row() : -1)
                            .arg(selected ? QString() : QStringLiteral(", not selected"), told ? QString() : QStringLiteral(", not told"));
        }
        return deaf;
    }

    // Every item of the window's menus as the user meets them: the menu bar's, its
    // toolbar's pull-downs and the menus of its buttons, each menu filled and validated
    // as it is when it opens; with the path of titles that leads to it.
    struct MenuItem {
        QString text;
        QString path;
        QPointer<QMenu> menu; // the menu that holds it (some fill theirs anew as they open)
    };
    static QList<MenuItem> everyMenuItem(QWidget* window)
    {
        QList<MenuItem> items;
        QSet<QMenu*> seen;
        std::function<void(QMenu*, const QString&)> walk = [&](QMenu* menu, const QString& path) {
            if (!menu || seen.contains(menu))
                return;
            seen.insert(menu);
            Q_EMIT menu->aboutToShow();
            for (QAction* a : menu->actions()) {
                if (a->isSeparator() || !a->isVisible())
                    continue;
                const QString title = (path.isEmpty() ? QString() : path + QStringLiteral(" \u25b8 ")) + a->text().remove(QLatin1Char('&'));
                if (a->menu())
                    walk(a->menu(), title);
                else
                    items.append({a->text(), title, menu});
            }
        };
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            QString title = menu->title().remove(QLatin1Char('&'));
            if (auto* button = qobject_cast<QToolButton*>(menu->parent()))
                title = button->accessibleName().isEmpty() ? button->text() : button->accessibleName();
            // A submenu is walked from the item that holds it.
            bool sub = false;
            for (QObject* holder : menu->menuAction()->associatedObjects())
                sub = sub || qobject_cast<QMenu*>(holder);
            if (!sub)
                walk(menu, title);
        }
        return items;
    }
    // What names an item in the table of windows: its command.
    static QString commandOf(QAction* a)
    {
        const QString action = kit::ActionRouter::actionOf(a);
        return action.isEmpty() ? a->objectName() : action;
    }
    // The windows an item opens, chosen as the user chooses it (validated, then
    // triggered), each window, dialog or panel that comes noted and put away again, a
    // modal one from inside its own loop; the pop-ups it shows (menus, lists beside the
    // text) are closed as they come. Returns the titles of the windows, empty when none.
    static QStringList windowsOpenedBy(QAction* a)
    {
        QStringList opened;
        const QSet<QWidget*> before = shownWindows();
        auto putAway = [&](QWidget* w) {
            opened << QStringLiteral("%1 \"%2\"").arg(QString::fromLatin1(w->metaObject()->className()), w->windowTitle());
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            w->close();
            if (w->isVisible())
                w->hide();
        };
        QTimer modal;
        QObject::connect(&modal, &QTimer::timeout, [&] {
            if (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
            if (QWidget* w = QApplication::activeModalWidget(); w && !before.contains(w))
                putAway(w);
        });
        modal.start(10);
        a->trigger();
        drainEvents();
        modal.stop();
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        for (QWidget* w : shownWindows())
            if (!before.contains(w))
                putAway(w);
        drainEvents();
        return opened;
    }

    // Whether the document's window is in front again with the keyboard in its text.
    static bool keyboardBackInText(MyDocument* page)
    {
        QWidget* text = page->textView();
        return waitFor([text] {
            return QApplication::activeWindow() == text->window() && QApplication::focusWidget() == text;
        }, 20000);
    }
    static QString keyboardPlace()
    {
        return QStringLiteral("active window: %1, keyboard in %2")
            .arg(QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle() : QStringLiteral("none"),
                QApplication::focusWidget() ? describe(QApplication::focusWidget()) : QStringLiteral("nothing"));
    }
};

} // namespace

TEST_F(KeyboardAndReaderTest, EveryWindowNamesItsControlsAndTabReachesEachOne)
{
    QDir(dir.path()).mkpath(QStringLiteral("site"));
    file(QStringLiteral("site/index.html"), "<p>site</p>\n");
    file(QStringLiteral("site/more.html"), "<p>more</p>\n"); // lists of more than one row
    const QString pageText = QStringLiteral("<html>\n<body>\n<p>hello <a href=\"x.html\">x</a></p>\n</body>\n</html>\n");
    MyDocument* page = open(file(QStringLiteral("page.html"), pageText.toUtf8()));
    ASSERT_TRUE(page);
    QWidget* documentWindow = page->textView()->window();

    struct Kind {
        const char* name;
        std::function<void()> open; // with the document's text in front
        bool escapeCloses = false;   // a window that is no dialog but closes as one
        // What a reader is told as the window comes, beside its name and its focus.
        std::function<void(QWidget* window, const AccessibleEventLog&)> heard = {};
        // Where the keyboard goes back once the window closes, and what a reader is told
        // then (by default the page's text, which no key of the window reached).
        std::function<void(const AccessibleEventLog&)> back = {};
        // What a reader is told once only, from the window's coming to its closing.
        QStringList saidOnce = {};
    };
    // Chosen from the document window's menus, as the user would.
    QSet<QString> walkedItems;
    auto send = [documentWindow, &walkedItems](const char* action, QVariant tag = {}) {
        walkedItems.insert(QString::fromLatin1(action));
        return [documentWindow, action, tag] {
            EXPECT_TRUE(choose(documentWindow, QString::fromLatin1(action), tag)) << action;
        };
    };
    // The project's window with the keyboard on its tree's row of the page.
    QPointer<ProjectDocumentController> project;
    auto infoFromTree = [&](bool fromActions) {
        project = ProjectDocumentController::openProject(dir.filePath(QStringLiteral("site")), true);
        ASSERT_TRUE(project);
        ProjectOutlineView* tree = project->fileOutlineView();
        ASSERT_TRUE(waitFor([tree] { return tree->model() && tree->model()->rowCount() > 0; }));
        ASSERT_TRUE(giveKeyboard(tree));
        const QModelIndex row = tree->model()->index(0, 0);
        ASSERT_EQ(row.data().toString(), QStringLiteral("index.html"));
        tree->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        if (fromActions) {
            QMenu* actions = project->actionPopUpButton()->menu();
            ASSERT_TRUE(actions);
            Q_EMIT actions->aboutToShow();
            for (QAction* a : actions->actions())
                if (a->objectName() == QLatin1String("getInfo:") && a->isEnabled())
                    a->trigger();
        } else {
            QTest::keyClick(tree, Qt::Key_I, Qt::ControlModifier);
        }
        // Past the project's window, which had the keyboard first.
        ASSERT_TRUE(waitFor([] {
            QWidget* front = QApplication::activeWindow();
            return front && front->objectName() == QLatin1String("GetInfo") && QApplication::focusWidget()
                && QApplication::focusWidget()->window() == front;
        })) << keyboardPlace().toStdString();
    };
    const auto backInTree = [&](const AccessibleEventLog& log) {
        ASSERT_TRUE(project);
        ProjectOutlineView* tree = project->fileOutlineView();
        if (QGuiApplication::platformName() == QLatin1String("xcb")) {
            EXPECT_TRUE(waitFor([tree] { return QApplication::activeWindow() == tree->window() && QApplication::focusWidget() == tree; }))
                << keyboardPlace().toStdString();
            // The row the keyboard is back on is told, not only the tree.
            EXPECT_TRUE(waitFor([&] {
                for (const AccessibleEventRecord& e : log.ofType(QAccessible::Focus))
                    if ((e.child >= 0 ? e.childName : e.name) == QStringLiteral("index.html") && e.focusWindow == tree->window()->windowHandle())
                        return true;
                return false;
            })) << log.ofType(QAccessible::Focus).size() << " focus events";
        }
        project->window()->close();
        drainEvents();
    };
    std::vector<Kind> kinds = {
        {"document", [] {}},
        {"document with its navigator", send("toggleCodeNavigator:"), false, [documentWindow](QWidget*, const AccessibleEventLog&) {
             // Its entries listed (the link), each of their cells then checked.
             auto* navigator = documentWindow->findChild<KELCodeNavigatorView*>();
             ASSERT_TRUE(navigator);
             EXPECT_TRUE(waitFor([navigator] { return navigator->itemsTableView()->model()->rowCount() > 0; }));
         }},
        {"Find", send("performFindPanelAction:", 1)},
        {"Batch Find", send("showBatchTextFinderPanel:"), true},
        {"Go to Line", send("showGoToLineNumberPanel:")},
        {"Get Info", send("getInfo:"), false, [](QWidget* window, const AccessibleEventLog& log) {
             // What the file is and its size, once the window has the keyboard.
             EXPECT_TRUE(waitFor([&] {
                 for (const AccessibleEventRecord& e : log.announcementEvents())
                     if (e.name == QStringLiteral("Kind: HTML Document, Size: 66 bytes") && e.focusWindow == window->windowHandle())
                         return true;
                 return false;
             }, 10000)) << log.announcements().join(QLatin1Char('|')).toStdString();
         }, {}, {QStringLiteral("Kind: HTML Document, Size: 66 bytes")}},
        // From the project's tree, with its key and from its Actions menu: said once, and
        // Escape gives the keyboard back to the tree, whose row a reader is told again.
        {"Get Info from the project's tree", [&] { infoFromTree(false); }, false, {}, backInTree,
            {QStringLiteral("Kind: HTML Document, Size: 12 bytes")}},
        {"Get Info from the project's Actions", [&] { infoFromTree(true); }, false, {}, backInTree,
            {QStringLiteral("Kind: HTML Document, Size: 12 bytes")}},
        {"errors", send("showErrorChecker:"), true},
        {"link", send("showInsertLinkPanel:")},
        {"image", send("showInsertImageTagPanel:")},
        {"table", send("showInsertTablePanel:")},
        {"list", send("showInsertListPanel:")},
        {"meta", send("showInsertMetaTagPanel:")},
        {"font", send("showInsertFontTagPanel:")},
        {"advanced insert", send("showAdvancedInsertPanel:")},
        {"advanced insert, attributes", [send] {
             send("showAdvancedInsertPanel:")();
             AdvancedInsertController& panel = AdvancedInsertController::sharedInstance();
             const QList<QTableWidgetItem*> found = panel.tagSelectTableView()->findItems(QStringLiteral("a"), Qt::MatchExactly);
             ASSERT_FALSE(found.isEmpty());
             panel.tagSelectTableView()->selectRow(found.first()->row());
             // Next from the keyboard: the page that comes is said, the keyboard stays on the button.
             auto* next = panel.window()->findChild<QPushButton*>(QStringLiteral("nextButton"));
             ASSERT_TRUE(next);
             next->setFocus(Qt::TabFocusReason);
             QTest::keyClick(next, Qt::Key_Space);
             ASSERT_EQ(panel.step(), 2);
         }, false, [](QWidget*, const AccessibleEventLog& log) {
             EXPECT_TRUE(waitFor([&] { return log.announcements().contains(QStringLiteral("<a> Attributes")); }))
                 << log.announcements().join(QLatin1Char('|')).toStdString();
         }},
        {"Edit Tag", [page, pageText, editTag = send("editTag:")] {
             page->textView()->setSelectedRange(kit::Range(pageText.indexOf(QLatin1String("href")), 0));
             editTag();
         }},
        {"Help", send("showHelp:")},
        {"colour", send("showInsertColorPanel:")},
        {"image map", send("showInsertImageMapPanel:")},
        {"Code Clips", send("manageCodeClips:"), true},
        {"Component Library", send("showComponentLibrary:")},
        {"component", [] { KELOpenComponentWindowNamed(QStringLiteral("Simple Link")); }},
        {"component with a slider and colours", [] { KELOpenComponentWindowNamed(QStringLiteral("Centred Box")); }},
        {"component with a font", [] { KELOpenComponentWindowNamed(QStringLiteral("Simple Font")); }},
        {"component with a count", [] { KELOpenComponentWindowNamed(QStringLiteral("Image Gallery")); }},
        {"Preferences", send("showPreferencePanel2:"), true},
        {"project", [this] {
             kit::Error error;
             MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(dir.filePath("site")), true, &error);
         }},
        {"Open Quickly", send("openQuickly:")},
        {"project with a page open", [this] {
             ProjectDocumentController* site = ProjectDocumentController::openProject(dir.filePath(QStringLiteral("site")), true);
             ASSERT_TRUE(site);
             ProjectOutlineView* tree = site->fileOutlineView();
             ASSERT_TRUE(waitFor([tree] { return tree->model() && tree->model()->rowCount() > 1; }));
             ASSERT_TRUE(giveKeyboard(tree));
             tree->setCurrentIndex(tree->model()->index(1, 0));
             QTest::keyClick(tree, Qt::Key_Return); // the page opens beside the tree
             ASSERT_TRUE(waitFor([site] { return site->currentDocument() != nullptr; }));
             ASSERT_TRUE(giveKeyboard(tree));
         }},
    };
    // Each pane of the preferences, chosen from its toolbar: the first with the keyboard,
    // as from a tab bar (the pane buttons are one stop of Tab, the arrows go from pane
    // to pane), the keyboard following to the shown pane's button.
    for (const char* pane : {"Colors", "Documents", "Editing", "File Types", "Find", "Preview", "Symbols"}) {
        kinds.push_back({pane, [pane, send] {
            send("showPreferencePanel2:")();
            PreferenceController2& preferences = PreferenceController2::sharedInstance();
            auto* toolbar = preferences.window()->findChild<QToolBar*>();
            auto button = [&](const QString& name) {
                for (QAction* a : toolbar->actions())
                    if (a->text() == name)
                        return qobject_cast<QToolButton*>(toolbar->widgetForAction(a));
                return static_cast<QToolButton*>(nullptr);
            };
            QToolButton* chosen = button(QString::fromLatin1(pane));
            ASSERT_TRUE(chosen);
            if (std::string(pane) == "Colors") {
                QToolButton* general = button(QStringLiteral("General"));
                ASSERT_TRUE(general);
                general->defaultAction()->trigger();
                ASSERT_TRUE(giveKeyboard(general));
                // Keys reach the window through the reader's registry and back: each is
                // waited for by what it does.
                const auto keyboardOn = [](QWidget* w) { return waitFor([w] { return QApplication::focusWidget() == w; }); };
                // Tab goes from the shown pane's button straight into the pane, and back.
                QWidget* generalPane = preferences.paneView(preferences.shownIdentifier());
                ASSERT_TRUE(generalPane);
                QTest::keyClick(general, Qt::Key_Tab);
                EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() && generalPane->isAncestorOf(QApplication::focusWidget()); }))
                    << keyboardPlace().toStdString();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ShiftModifier);
                ASSERT_TRUE(keyboardOn(general)) << keyboardPlace().toStdString();
                AccessibleEventLog log;
                QTest::keyClick(general, Qt::Key_Right);
                EXPECT_TRUE(keyboardOn(chosen)) << keyboardPlace().toStdString();
                // The pane it shows is said, not only that the button is checked.
                EXPECT_TRUE(waitFor([&] { return log.announcements().contains(QStringLiteral("Colors pane")); }))
                    << log.announcements().join(QLatin1Char('|')).toStdString();
                // The arrows stop at the ends; Home and End go to them.
                QTest::keyClick(chosen, Qt::Key_Left);
                EXPECT_TRUE(keyboardOn(general)) << keyboardPlace().toStdString();
                QTest::keyClick(general, Qt::Key_End);
                QToolButton* last = button(toolbar->actions().last()->text());
                EXPECT_TRUE(keyboardOn(last)) << keyboardPlace().toStdString();
                QTest::keyClick(last, Qt::Key_Right);
                QTest::keyClick(last, Qt::Key_Left);
                const QList<QAction*> all = toolbar->actions();
                QToolButton* beforeLast = button(all.at(all.size() - 2)->text());
                EXPECT_TRUE(keyboardOn(beforeLast)) << keyboardPlace().toStdString();
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home);
                EXPECT_TRUE(keyboardOn(general)) << keyboardPlace().toStdString();
                QTest::keyClick(general, Qt::Key_Left);
                QTest::keyClick(general, Qt::Key_Right);
                ASSERT_TRUE(keyboardOn(chosen)) << keyboardPlace().toStdString();
            } else {
                chosen->defaultAction()->trigger();
                drainEvents();
            }
            EXPECT_EQ(preferences.window()->windowTitle(), QString::fromLatin1(pane));
        }, true});
    }
    // The table holds every window the menus open. Every item of the menus of a page's
    // window and of a project's window (its tree with the keyboard) that the table does
    // not walk is chosen in turn, the page and the tree as they were before each, and
    // one that opens a window fails the walk unless a test named walks it or the reason
    // it is not walked is given. Items whose title ends in
    // "…" and those of the Help menu open one even where the state chosen here leaves
    // them nothing to open.
    const QHash<QString, QString> walkedElsewhere = {
        {QStringLiteral("openDocument:"), QStringLiteral("EveryDialogOfTheTextGivesTheKeyboardBackAndKeepsItsKeys")},
        {QStringLiteral("performFindPanelAction:"), QStringLiteral("the Find kind (its other items are the panel's own)")},
        {QStringLiteral("showGuessPanel:"), QStringLiteral("TheSpellingPanelAndCheckSpellingSayEachWord")},
        {QStringLiteral("newClip:"), QStringLiteral("TabLeavesTheNameOfANewClipOrGroup")},
        {QStringLiteral("newClipFromSelection:"), QStringLiteral("TabLeavesTheNameOfANewClipOrGroup")},
        {QStringLiteral("showSupport:"), QStringLiteral("the Help kind (the same window, another page)")},
        {QStringLiteral("showWebSite:"), QStringLiteral("none: it opens the desktop's browser")},
        {QStringLiteral("suggestCompletion:"), QStringLiteral("CodeCompletionControllerTest (a list beside the text, which keeps the keyboard)")},
        // The toolkit's own modal dialogs, run in a loop of their own: their controls
        // are the toolkit's; the Open dialog's box of ours is checked by
        // TheOpenDialogNamesItsEncodingBox, and Save As, Save To and Export show the
        // same dialog without it.
        {QStringLiteral("saveDocumentAs:"), QStringLiteral("not walked: the toolkit's file dialog")},
        {QStringLiteral("saveDocumentTo:"), QStringLiteral("not walked: the toolkit's file dialog")},
        {QStringLiteral("saveSelectedDocumentAs:"), QStringLiteral("not walked: the toolkit's file dialog")},
        {QStringLiteral("export:"), QStringLiteral("not walked: the toolkit's file dialog")},
        {QStringLiteral("openWith:"), QStringLiteral("not walked: the toolkit's file dialog")},
        {QStringLiteral("runPageLayout:"), QStringLiteral("not walked: the toolkit's page setup dialog")},
        {QStringLiteral("printDocument:"), QStringLiteral("not walked: the toolkit's print dialog")},
    };
    // The items never chosen here, and why: none of them opens a window of ours.
    const QHash<QString, QString> neverChosen = {
        {QStringLiteral("terminate:"), QStringLiteral("quits (the quit review is walked by its own test)")},
        {QStringLiteral("performClose:"), QStringLiteral("closes the window walked")},
        {QStringLiteral("performCloseTab:"), QStringLiteral("closes the page walked")},
        {QStringLiteral("performMiniaturize:"), QStringLiteral("hides the window walked")},
        {QStringLiteral("toggleFullScreen:"), QStringLiteral("changes the window walked")},
        {QStringLiteral("delete:"), QStringLiteral("in the tree, moves the file to the trash")},
        {QStringLiteral("showWebSite:"), QStringLiteral("opens the desktop's browser")},
        {QStringLiteral("previewInDefaultBrowser:"), QStringLiteral("opens the desktop's browser")},
        {QStringLiteral("previewInSelectedBrowser:"), QStringLiteral("opens another program")},
        {QStringLiteral("previewSelected:"), QStringLiteral("opens the desktop's browser")},
        {QStringLiteral("showInFinder:"), QStringLiteral("opens the desktop's file manager")},
        {QStringLiteral("openWithApplication:"), QStringLiteral("opens another program")},
        // The live preview is a pane of the window walked (the preview's tests walk it).
        {QStringLiteral("toggleLivePreview:"), QStringLiteral("shows the live preview in the window walked")},
        {QStringLiteral("quickPreview:"), QStringLiteral("shows the live preview in the window walked")},
        {QStringLiteral("quickPreviewCode:"), QStringLiteral("shows the live preview in the window walked")},
        {QStringLiteral("quickPreviewSelected:"), QStringLiteral("shows the live preview in the window walked")},
    };
    QStringList notWalked;
    // The pages an item opened (New, a recent file) closed again before the next.
    const QList<kit::Document*> pagesBefore = MyDocumentController::sharedDocumentController()->documents();
    auto closeNewPages = [&pagesBefore] {
        for (kit::Document* d : MyDocumentController::sharedDocumentController()->documents())
            if (!pagesBefore.contains(d))
                d->close();
        drainEvents();
    };
    const auto pageAsItWas = [&] {
        while (text(page) != pageText && page->undoManager()->canUndo())
            page->undoManager()->undo();
        ASSERT_EQ(text(page), pageText);
        page->textView()->setSelectedRange(kit::Range(pageText.indexOf(QLatin1String("href")), 0));
    };
    auto chooseEveryItem = [&](QWidget* window, QWidget* keyboardIn, const std::function<void()>& freshState) {
        const QList<MenuItem> items = everyMenuItem(window);
        EXPECT_GT(items.size(), 20) << window->windowTitle().toStdString();
        for (const auto& [text, path, menu] : items) {
            // The item as the menu holds it now (some menus are filled anew as they open).
            const auto held = [&text = text, &menu = menu]() -> QAction* {
                if (!menu)
                    return nullptr;
                Q_EMIT menu->aboutToShow();
                for (QAction* item : menu->actions())
                    if (item->text() == text && !item->menu())
                        return item;
                return nullptr;
            };
            QPointer<QAction> a = held();
            if (!a)
                continue; // gone with the state that listed it (a recent file closed)
            const QString command = commandOf(a);
            if (walkedItems.contains(command) || walkedElsewhere.contains(command))
                continue; // walked already: what it opens is known
            freshState();
            if (!giveKeyboard(keyboardIn)) {
                ADD_FAILURE() << "the keyboard never came back to " << window->windowTitle().toStdString() << " before " << path.toStdString();
                return;
            }
            a = held(); // validated below for the state now
            if (!a)
                continue;
            const bool inHelp = path.startsWith(QStringLiteral("Help "));
            bool otherProgram = false; // the programs of Open With
            for (QObject* holder : a->associatedObjects())
                otherProgram = otherProgram || holder->objectName() == QLatin1String("openWithMenu");
            const bool titled = text.endsWith(QStringLiteral("…")) || text.endsWith(QStringLiteral("...")) || inHelp;
            QStringList opened;
            const bool enabled = kit::ActionRouter::actionOf(a).isEmpty() ? a->isEnabled() : kit::ActionRouter::shared().validateAction(a);
            if (enabled && !neverChosen.contains(command) && !otherProgram) {
                const bool checkable = a->isCheckable();
                opened = windowsOpenedBy(a);
                if (checkable && a)
                    windowsOpenedBy(a); // the setting back as it was
            }
            if ((titled || !opened.isEmpty()) && !walkedItems.contains(command) && !walkedElsewhere.contains(command))
                notWalked << QStringLiteral("%1 (%2) opens %3").arg(path, command, opened.isEmpty() ? QStringLiteral("a window") : opened.join(QStringLiteral(", ")));
        }
        freshState(); // as it was for what follows
    };
    {
        SCOPED_TRACE("the page's menus");
        chooseEveryItem(documentWindow, page->textView(), [&] {
            closeNewPages();
            ASSERT_TRUE(bringToFront(page));
            pageAsItWas();
        });
    }
    {
        SCOPED_TRACE("the project's menus");
        QDir(dir.path()).mkpath(QStringLiteral("menus"));
        file(QStringLiteral("menus/index.html"), "<p>menus</p>\n");
        QPointer<ProjectDocumentController> menus = ProjectDocumentController::openProject(dir.filePath(QStringLiteral("menus")), true);
        ASSERT_TRUE(menus);
        ProjectOutlineView* tree = menus->fileOutlineView();
        ASSERT_TRUE(waitFor([tree] { return tree->model() && tree->model()->rowCount() > 0; }));
        chooseEveryItem(menus->window(), tree, [&] {
            closeNewPages();
            pageAsItWas(); // the page too, which a command may reach from the project's window
            ASSERT_TRUE(giveKeyboard(tree));
            QModelIndex row;
            for (int r = 0; r < tree->model()->rowCount(); ++r)
                if (tree->model()->index(r, 0).data().toString() == QLatin1String("index.html"))
                    row = tree->model()->index(r, 0);
            ASSERT_TRUE(row.isValid());
            tree->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        });
        if (menus)
            menus->window()->close();
        drainEvents();
    }
    notWalked.removeDuplicates();
    EXPECT_EQ(notWalked.join(QStringLiteral("; ")).toStdString(), "") << "items of the menus that open a window the walk never opens";
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(giveKeyboard(page->textView()));
        const QSet<QWidget*> shownBefore = shownWindows();
        AccessibleEventLog log;
        kind.open();
        QWidget* window = documentWindow;
        if (!QString::fromLatin1(kind.name).startsWith(QStringLiteral("document"))) {
            ASSERT_TRUE(openedWindowHasKeyboard(documentWindow, shownBefore))
                << "no window came to the front with the keyboard: "
                        << (QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle().toStdString() : "none")
                        << ", keyboard in "
                        << (QApplication::focusWidget() ? describe(QApplication::focusWidget()).toStdString() : "nothing");
            window = QApplication::activeWindow();
        }
        drainEvents();
        if (kind.heard) {
            SCOPED_TRACE("heard");
            kind.heard(window, log);
        }
        const std::string title = window->windowTitle().toStdString();
        EXPECT_EQ(windowRoleFault(window).toStdString(), "") << title;
        EXPECT_EQ(unnamedControls(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        EXPECT_EQ(controlsWithoutValue(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        EXPECT_EQ(unexposedLabels(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        EXPECT_EQ(captionsLabellingNothing(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        EXPECT_EQ(captionsAfterWhatTheyLabel(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        EXPECT_EQ(unreachedByTab(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        EXPECT_EQ(buttonsDeafToReturn(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        EXPECT_EQ(buttonsNotSayingWhatTheyChoose(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        EXPECT_EQ(boxesWithoutState(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        EXPECT_EQ(tablesHoldingTab(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        EXPECT_EQ(listsNotSayingTheirRow(window, log).join(QStringLiteral(", ")).toStdString(), "") << title;
        // Last, as Down may change what the window shows (a file of the tree opened).
        EXPECT_EQ(listsDeafToDown(window).join(QStringLiteral(", ")).toStdString(), "") << title;
        if (window != documentWindow) {
            // Closed as the user closes it: Escape in a dialog or a panel, else its
            // close command. The keyboard goes back to the text, which none of the
            // window's keys reached.
            const bool escapeCloses = qobject_cast<QDialog*>(window) || kind.escapeCloses;
            QPointer<QWidget> closing(window); // a window may go with its closing
            QWidget* focus = QApplication::focusWidget();
            if (escapeCloses && focus && focus->window() == window) {
                // Out of a list or a field that keeps Escape for itself first.
                QTest::keyClick(focus, Qt::Key_Escape);
                drainEvents();
                if (closing && closing->isVisible() && QApplication::focusWidget())
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            } else {
                window->close();
            }
            drainEvents();
            EXPECT_FALSE(closing && closing->isVisible()) << title << " stayed open";
            if (closing && closing->isVisible())
                closing->close();
            for (const QString& once : kind.saidOnce) {
                EXPECT_EQ(log.announcements().count(once), 1) << once.toStdString() << " in "
                                                              << log.announcements().join(QLatin1Char('|')).toStdString();
            }
            if (kind.back) {
                SCOPED_TRACE("back");
                kind.back(log);
            } else if (QGuiApplication::platformName() == QLatin1String("xcb")) {
                // The window manager hands the keyboard back; without one (offscreen) no window takes it.
                EXPECT_TRUE(keyboardBackInText(page)) << title << ": " << keyboardPlace().toStdString();
            }
            // Only what has the keyboard now is focused to a reader, nothing of the window gone.
            EXPECT_EQ(focusedBesidesTheKeyboard().join(QStringLiteral(", ")).toStdString(), "") << title << " closed";
            EXPECT_FALSE(page->isDocumentEdited()) << title;
            EXPECT_EQ(text(page), pageText) << title;
        }
        // A message of the window is said alone, not after the window's name and words
        // once more (which a reader said as the window came).
        for (const AccessibleEventRecord& e : log.announcementEvents())
            EXPECT_EQ(e.context.join(QLatin1Char('|')).toStdString(), "") << title << ": " << e.name.toStdString();
    }
}

// The dialogs the text opens from the keyboard, worked with real keys: once each
// closes, its window is active again with the keyboard in the text (the opened page's
// for Open), none of the dialog's keys reached a page, and typing goes on in the text.
TEST_F(KeyboardAndReaderTest, EveryDialogOfTheTextGivesTheKeyboardBackAndKeepsItsKeys)
{
    if (!RealKeys::available())
        KELP_SKIP_UNLESS_ON_X11("xdotool", "needs an X screen and xdotool");
    const QString pageText = QStringLiteral("<html>\n<body>\n<p>hello</p>\n<p>third line</p>\n</body>\n</html>\n");
    const QString otherText = QStringLiteral("<p>other page</p>\n");
    const QString otherPath = file(QStringLiteral("other.html"), otherText.toUtf8());
    MyDocument* page = open(file(QStringLiteral("page.html"), pageText.toUtf8()));
    ASSERT_TRUE(page);
    auto documentNamed = [](const QString& name) -> MyDocument* {
        for (kit::Document* d : MyDocumentController::sharedDocumentController()->documents())
            if (QFileInfo(d->filePath()).fileName() == name)
                return qobject_cast<MyDocument*>(d);
        return nullptr;
    };
    auto activeDialogField = [](const char* dialogClass) {
        QWidget* window = QApplication::activeWindow();
        QWidget* focus = QApplication::focusWidget();
        return window && window->inherits(dialogClass) && qobject_cast<QLineEdit*>(focus) && focus->window() == window;
    };
    struct Case {
        const char* name;
        QList<RealKeys::Step> keys;
        std::function<MyDocument*()> served; // the document whose text gets the keyboard back
        std::function<void(MyDocument*)> check = {};
    };
    const QList<Case> cases = {
        {"Open", {{[] { return true; }, RealKeys::key("ctrl+o")},
                  {[&] { return activeDialogField("QFileDialog"); }, RealKeys::key("ctrl+a")},
                  {[] { return true; }, RealKeys::type(otherPath)},
                  {[] { return true; }, RealKeys::key("Return")}},
         [&] { return documentNamed(QStringLiteral("other.html")); }},
        {"Go to Line", {{[] { return true; }, RealKeys::key("ctrl+l")},
                        {[&] { return activeDialogField("QDialog"); }, RealKeys::key("ctrl+a")},
                        {[] { return true; }, RealKeys::type(QStringLiteral("4"))},
                        {[] { return true; }, RealKeys::key("Return")},
                        {[&] { return page->textView()->selectedRange().location == pageText.indexOf(QLatin1String("<p>third")); },
                         RealKeys::key("Escape")}},
         [&] { return page; },
         [&](MyDocument* d) {
             // The caret where a reader reads the line gone to: at its start.
             QAccessibleInterface* text = QAccessible::queryAccessibleInterface(d->textView());
             ASSERT_TRUE(text && text->textInterface());
             EXPECT_EQ(text->textInterface()->cursorPosition(), pageText.indexOf(QLatin1String("<p>third")));
             // Down goes on to the line after it, not past it.
             QTest::keyClick(d->textView(), Qt::Key_Down);
             EXPECT_EQ(text->textInterface()->cursorPosition(), pageText.indexOf(QLatin1String("</body>")));
         }},
        {"Find", {{[] { return true; }, RealKeys::key("ctrl+f")},
                  {[&] { return activeDialogField("QDialog"); }, RealKeys::key("ctrl+a")},
                  {[] { return true; }, RealKeys::type(QStringLiteral("hello"))},
                  {[] { return true; }, RealKeys::key("Return")},
                  {[&] { return page->textView()->selectedRange().length == 5; }, RealKeys::key("Escape")}},
         [&] { return page; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->showWindows(); // its tab in front
        drainEvents();
        ASSERT_TRUE(bringToFront(page));
        RealKeys keys(c.keys);
        MyDocument* served = nullptr;
        const bool back = waitFor([&] {
            served = c.served();
            return keys.sent() && served && QApplication::activeWindow() == served->textView()->window()
                && QApplication::focusWidget() == served->textView();
        });
        ASSERT_TRUE(back) << "steps left: " << !keys.sent() << "; " << keyboardPlace().toStdString();
        if (c.check)
            c.check(served);
        // Typing goes on in the text, and is all that reached it.
        const QString before = text(served);
        const kit::Range at = served->textView()->selectedRange();
        RealKeys typing({{[] { return true; }, RealKeys::type(QStringLiteral("z"))}});
        ASSERT_TRUE(waitFor([&] { return typing.sent() && text(served) != before; })) << keyboardPlace().toStdString();
        QString expected = before;
        expected.replace(at.location, at.length, QStringLiteral("z"));
        EXPECT_EQ(text(served), expected);
        for (MyDocument* d : {page, documentNamed(QStringLiteral("other.html"))}) {
            if (d && d != served) {
                EXPECT_FALSE(d->isDocumentEdited()) << d->filePath().toStdString();
            }
        }
        // Back as it was for the next dialog.
        served->undoManager()->undo();
        ASSERT_EQ(text(served), before);
    }
    EXPECT_EQ(text(page), pageText);
}

// What is typed right after a component window is asked for, while it is being made,
// goes into that window's first field, never into the page the command came from:
// Insert ▸ Table… from the menu, and Tabs chosen in the library (the slowest to make).
// Where the keyboard first stops in a list, the list's rows answer: Down goes from
// row to row, each row showing its text in the page, and Return goes to that text. The
// errors of the checker window as it opens; the navigator's entries by Down from its
// filter.
TEST_F(KeyboardAndReaderTest, TheKeyboardsFirstStopInAListIsItsRows)
{
    const QString pageText = QStringLiteral("<html>\n<body>\n<div id=\"first\"><b>one</i></div>\n"
                                            "<div id=\"second\"><q>two</s></div>\n</body>\n</html>\n");
    MyDocument* page = open(file(QStringLiteral("stops.html"), pageText.toUtf8()));
    ASSERT_TRUE(page);
    QWidget* documentWindow = page->textView()->window();
    kit::TextView* text = page->textView();
    const auto selected = [text] { return text->selectedRange(); };
    const auto list = [](QWidget* w) { return qobject_cast<QAbstractItemView*>(w); };

    // The checker: the keyboard is in the errors as the window comes.
    {
        SCOPED_TRACE("errors");
        const QSet<QWidget*> shownBefore = shownWindows();
        ASSERT_TRUE(choose(documentWindow, QStringLiteral("showErrorChecker:")));
        ASSERT_TRUE(openedWindowHasKeyboard(documentWindow, shownBefore));
        QWidget* checker = QApplication::activeWindow();
        QAbstractItemView* errors = checker->findChild<KELErrorCheckerTableView*>();
        ASSERT_TRUE(errors);
        ASSERT_TRUE(waitFor([errors] { return errors->model() && errors->model()->rowCount() >= 2; }));
        ASSERT_EQ(list(QApplication::focusWidget()), errors) << keyboardPlace().toStdString();
        // The list stands on its first error as its rows come (a reader is told it), also
        // when a result delivered again fills it anew; Down goes on to the second, Up back
        // to the first, each shown in the page, and Return goes to the error.
        ASSERT_TRUE(waitFor([errors] { return errors->currentIndex().row() == 0; })) << keyboardPlace().toStdString();
        QTest::keyClick(errors, Qt::Key_Down);
        ASSERT_TRUE(waitFor([errors] { return errors->currentIndex().row() == 1; }));
        ASSERT_TRUE(waitFor([&] { return selected().length > 0; }));
        const kit::Range secondError = selected();
        QTest::keyClick(errors, Qt::Key_Up);
        ASSERT_TRUE(waitFor([errors] { return errors->currentIndex().row() == 0; }));
        ASSERT_TRUE(waitFor([&] { return selected().length > 0 && selected() != secondError; }));
        const kit::Range firstError = selected();
        QTest::keyClick(errors, Qt::Key_Return);
        EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == text; })) << keyboardPlace().toStdString();
        EXPECT_EQ(selected(), firstError);
        checker->close();
        drainEvents();
        ASSERT_TRUE(giveKeyboard(text));
    }

    // The navigator: Down in its filter goes to the first entry, the next Down to the next.
    {
        SCOPED_TRACE("navigator");
        ASSERT_TRUE(choose(documentWindow, QStringLiteral("toggleCodeNavigator:")));
        auto* navigator = documentWindow->findChild<KELCodeNavigatorView*>();
        ASSERT_TRUE(navigator);
        QAbstractItemView* entries = navigator->itemsTableView();
        ASSERT_TRUE(waitFor([&] { return navigator->isVisible() && entries->model()->rowCount() >= 2; }));
        ASSERT_TRUE(giveKeyboard(navigator->searchField()));
        text->setSelectedRange(kit::Range(0, 0));
        QTest::keyClick(navigator->searchField(), Qt::Key_Down);
        EXPECT_EQ(list(QApplication::focusWidget()), entries) << keyboardPlace().toStdString();
        EXPECT_EQ(entries->selectionModel()->selectedRows().value(0).row(), 0);
        EXPECT_TRUE(waitFor([&] { return pageText.mid(selected().location, selected().length).contains(QStringLiteral("first")); }))
            << pageText.mid(selected().location, selected().length).toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        EXPECT_EQ(entries->selectionModel()->selectedRows().value(0).row(), 1);
        EXPECT_TRUE(waitFor([&] { return pageText.mid(selected().location, selected().length).contains(QStringLiteral("second")); }))
            << pageText.mid(selected().location, selected().length).toStdString();
    }
    EXPECT_EQ(page->textView()->textStorage()->string(), pageText);
}

TEST_F(KeyboardAndReaderTest, KeysTypedAsAComponentWindowOpensGoToIt)
{
    if (!RealKeys::available())
        KELP_SKIP_UNLESS_ON_X11("xdotool", "needs an X screen and xdotool");
    const QString pageText = QStringLiteral("<html>\n<body>\n<p>hello</p>\n</body>\n</html>\n");
    MyDocument* page = open(file(QStringLiteral("page.html"), pageText.toUtf8()));
    ASSERT_TRUE(page);
    auto componentWindow = [](const QString& title) -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("KELComponentWindow") && w->windowTitle().startsWith(title))
                return w;
        return nullptr;
    };
    auto libraryChose = [](const char* name) {
        QWidget* window = KELComponentLibraryController::sharedInstance().window();
        if (!window || QApplication::activeWindow() != window)
            return false;
        for (QWidget* w : window->findChildren<QWidget*>()) {
            auto* view = dynamic_cast<KELComponentView*>(w);
            const auto chosen = view ? view->selectedComponent() : nullptr;
            if (chosen && chosen->name() == QString::fromLatin1(name))
                return true;
        }
        return false;
    };
    struct Case {
        const char* title;
        QList<RealKeys::Step> before; // up to the key that opens the window
        QStringList opening;          // that key, and the typing straight after it
    };
    const QString typed = QStringLiteral("typedfirst");
    const QList<Case> cases = {
        {"Simple Table", {}, {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("alt+i"), QStringLiteral("t"),
                                 QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), typed}},
        {"Tabs", {{[] { return true; }, RealKeys::key("ctrl+shift+l")},
                     {[&] { return QApplication::activeWindow() == KELComponentLibraryController::sharedInstance().window(); },
                         RealKeys::type(QStringLiteral("Tabs"))}},
            {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("Return"), QStringLiteral("type"), QStringLiteral("--delay"),
                QStringLiteral("20"), typed}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ASSERT_TRUE(bringToFront(page));
        QList<RealKeys::Step> steps = c.before;
        const QString title = QString::fromLatin1(c.title);
        steps.append({[&] { return c.before.isEmpty() || libraryChose(c.title); }, c.opening});
        RealKeys keys(steps);
        QWidget* window = nullptr;
        const bool arrived = waitFor([&] {
            window = componentWindow(title);
            auto* field = window ? qobject_cast<QLineEdit*>(QApplication::focusWidget()) : nullptr;
            return keys.sent() && field && field->window() == window && field->text() == typed;
        });
        EXPECT_TRUE(arrived) << keyboardPlace().toStdString();
        EXPECT_EQ(text(page), pageText);
        if (window) {
            window->setWindowModified(false);
            window->close();
        }
        drainEvents();
    }
    if (QWidget* library = KELComponentLibraryController::sharedInstance().window())
        library->close();
}

// Shift+F10 opens the context menu of whatever has the keyboard, as the Menu key
// does: the text and the project's tree. The menu
// comes up where the keyboard is, with its first item chosen, which a reader speaks
// as the menu opens; Escape closes it and gives the keyboard back to the view.
// Renaming from the tree's menu lands in a named field.
TEST_F(KeyboardAndReaderTest, ShiftF10OpensTheContextMenuOfTheViewWithTheKeyboard)
{
    QDir(dir.path()).mkpath(QStringLiteral("site"));
    const QString sitePage = file(QStringLiteral("site/index.html"), "<p>site</p>\n");
    MyDocument* page = open(file(QStringLiteral("page.html"), "<p>hello</p>\n"));
    ASSERT_TRUE(page);
    ProjectDocumentController* project = ProjectDocumentController::openProject(dir.filePath(QStringLiteral("site")), true);
    ASSERT_TRUE(project);
    ProjectOutlineView* tree = project->fileOutlineView();
    ASSERT_TRUE(waitFor([tree] { return tree->model() && tree->model()->rowCount() > 0; }));
    // The project's window in front first, as the window manager puts a new window: on
    // a busy machine it may do so late, after the page's window was brought back.
    ASSERT_TRUE(activate(tree->window()));

    // The menu as it shows (some menus run their own loop until closed): noted, then
    // closed with Escape.
    struct Seen {
        bool shown = false;
        QString chosen;
        QString first;
        QPoint at;
    };
    auto shiftF10 = [](QWidget* view) {
        Seen seen;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&seen] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (seen.shown || !menu || !menu->isVisible() || !menu->activeAction())
                return;
            seen.shown = true;
            seen.chosen = menu->activeAction()->text();
            for (QAction* a : menu->actions()) {
                if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
                    seen.first = a->text();
                    break;
                }
            }
            seen.at = menu->pos();
            QTest::keyClick(menu, Qt::Key_Escape);
        });
        watch.start(20);
        // The key goes where the user's would: to the view with the keyboard. On a busy
        // machine the window manager may take the window's activity away between the
        // check and the key (a newer window put in front late); a key that found the
        // keyboard elsewhere did nothing, and is pressed again once the view has it back.
        QStringList lost;
        for (int press = 0; press < 3 && !seen.shown; ++press) {
            bool sent = false;
            QWidget* focusAtKey = nullptr;
            QTimer::singleShot(0, view, [view, &sent, &focusAtKey] {
                focusAtKey = QApplication::focusWidget();
                sent = true;
                QTest::keyClick(view, Qt::Key_F10, Qt::ShiftModifier);
            });
            const bool answered = waitFor([&] { return sent && (seen.shown || focusAtKey != view); }, 20000);
            if (!answered || seen.shown)
                break;
            lost << keyboardPlace();
            if (!giveKeyboard(view))
                break;
        }
        const bool closed = waitFor([&seen] { return seen.shown && !QApplication::activePopupWidget(); }, 20000);
        EXPECT_TRUE(closed) << "no menu with an item chosen, or it stayed open; now " << keyboardPlace().toStdString()
                            << "; keys that found the keyboard elsewhere: " << lost.join(QStringLiteral(" | ")).toStdString();
        return seen;
    };

    struct Case {
        const char* name;
        QWidget* view;
    };
    const Case cases[] = {
        {"text", page->textView()},
        {"project tree", tree},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The view's window is brought back as the user does it (the window manager
        // may keep the newer window in front of a program's own request), and a reader
        // knows the view has the keyboard before the key goes.
        ASSERT_TRUE(giveKeyboard(c.view));
        ASSERT_TRUE(waitFor([&c] {
            QAccessibleInterface* window = QAccessible::queryAccessibleInterface(c.view->window());
            QAccessibleInterface* view = QAccessible::queryAccessibleInterface(c.view);
            return window && window->state().active && view && view->state().focused;
        })) << keyboardPlace().toStdString();
        if (auto* items = qobject_cast<QAbstractItemView*>(c.view); items && !items->currentIndex().isValid())
            items->setCurrentIndex(items->model()->index(0, 0));
        const Seen seen = shiftF10(c.view);
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.chosen.toStdString(), seen.first.toStdString());
        // Where the keyboard is, not where the pointer happens to be.
        const QRect viewOnScreen(c.view->mapToGlobal(QPoint(0, 0)), c.view->size());
        EXPECT_TRUE(viewOnScreen.adjusted(-8, -8, 8, 8).contains(seen.at)) << "menu at " << seen.at.x() << "," << seen.at.y();
        EXPECT_TRUE(waitFor([&c] { return QApplication::focusWidget() == c.view; })) << keyboardPlace().toStdString();
    }

    // Rename from the tree's menu, from the keyboard: the field says what it is.
    ASSERT_TRUE(giveKeyboard(tree));
    tree->setCurrentIndex(tree->model()->index(0, 0));
    tree->selectionModel()->select(tree->currentIndex(), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    QTest::keyClick(tree, Qt::Key_F10, Qt::ShiftModifier);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) && menu->activeAction(); }, 20000));
    QAction* rename = nullptr;
    for (QAction* a : menu->actions())
        if (a->text() == QLatin1String("Rename"))
            rename = a;
    ASSERT_TRUE(rename);
    menu->setActiveAction(rename);
    QTest::keyClick(menu, Qt::Key_Return);
    QLineEdit* field = nullptr;
    ASSERT_TRUE(waitFor([&] {
        field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        return field && tree->isAncestorOf(field);
    }));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name).trimmed().isEmpty());
    // Tab ends the edit with the name as it stands and moves the keyboard on, out of the
    // tree, as it does from the tree itself; no name field opens in another row.
    QTest::keyClick(field, Qt::Key_Tab);
    EXPECT_TRUE(waitFor([tree] {
        QWidget* now = QApplication::focusWidget();
        return now && now != tree && !tree->isAncestorOf(now);
    })) << keyboardPlace().toStdString();
    for (QLineEdit* open : tree->findChildren<QLineEdit*>()) {
        EXPECT_FALSE(open->isVisible()) << "a name field stayed open";
    }
    EXPECT_TRUE(QFileInfo::exists(sitePage));
}

// The Quick Insert menu comes up at the caret with its first item chosen, each time it
// is asked for (also after the user left it on another item), so that a reader hears of
// it as it opens; its items are folders, and the first one chosen stays closed (an open
// folder would hold the keyboard, and Escape would close only it). Escape gives the
// keyboard back to the text.
TEST_F(KeyboardAndReaderTest, TheQuickInsertMenuOpensWithItsFirstItemToSpeak)
{
    MyDocument* page = open(file(QStringLiteral("page.html"), "<p>hello</p>\n"));
    ASSERT_TRUE(page);
    QWidget* text = page->textView();
    // What the toolkit tells a reader of the menus, and of the windows' activity while
    // one is open (only where one listens does it).
    static QList<QPair<QPointer<QObject>, int>> menuFocus;
    static QStringList windowNewsUnderMenu;
    menuFocus.clear();
    const auto before = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        if (event->type() == QAccessible::Focus && qobject_cast<QMenu*>(event->object()))
            menuFocus.append({event->object(), event->child()});
        auto* widget = qobject_cast<QWidget*>(event->object());
        if (event->type() == QAccessible::StateChanged && widget && widget->isWindow() && !qobject_cast<QMenu*>(widget)
            && static_cast<QAccessibleStateChangeEvent*>(event)->changedStates().active
            && qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            windowNewsUnderMenu << widget->windowTitle();
    });
    const auto restore = qScopeGuard([before] { QAccessible::installUpdateHandler(before); });
    for (const bool leftOnAnother : {false, true}) {
        SCOPED_TRACE(leftOnAnother ? "again, left on another item" : "first");
        ASSERT_TRUE(giveKeyboard(text));
        // The command places the menu at the caret of the text with the keyboard, and a
        // reader hears of the menu as the next thing after the text: both know where the
        // keyboard is before the command goes.
        ASSERT_TRUE(waitFor([text] {
            QAccessibleInterface* window = QAccessible::queryAccessibleInterface(text->window());
            QAccessibleInterface* view = QAccessible::queryAccessibleInterface(text);
            return QApplication::focusWidget() == text && window && window->state().active && view && view->state().focused;
        })) << keyboardPlace().toStdString();
        menuFocus.clear();
        windowNewsUnderMenu.clear();
        QMenu* shared = QuickInsertMenu::quickInsertMenu();
        int shows = 0;
        int hides = 0;
        const QMetaObject::Connection showing = QObject::connect(shared, &QMenu::aboutToShow, [&shows] { ++shows; });
        const QMetaObject::Connection hiding = QObject::connect(shared, &QMenu::aboutToHide, [&hides] { ++hides; });
        const auto disconnect = qScopeGuard([&] {
            QObject::disconnect(showing);
            QObject::disconnect(hiding);
        });
        FocusHistory history;
        ASSERT_TRUE(choose(text->window(), QStringLiteral("showQuickInsertMenu:")));
        QMenu* menu = nullptr;
        ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) && menu->isVisible(); }))
            << "shown " << shows << " and hidden " << hides << " times; pop-up in front: "
            << (QApplication::activePopupWidget() ? describe(QApplication::activePopupWidget()).toStdString() : "none") << "; "
            << keyboardPlace().toStdString() << "; since the command:\n  " << history.text().toStdString();
        ASSERT_EQ(menu->title(), QStringLiteral("Symbols")) << "another menu in front: " << menu->title().toStdString();
        QAction* first = nullptr;
        for (QAction* a : menu->actions()) {
            if (a->isVisible() && a->isEnabled() && !a->isSeparator()) {
                first = a;
                break;
            }
        }
        ASSERT_TRUE(first);
        EXPECT_TRUE(waitFor([&] { return menu->activeAction() == first; }))
            << (menu->activeAction() ? menu->activeAction()->text().toStdString() : "no item chosen");
        EXPECT_EQ(QApplication::activePopupWidget(), menu);
        if (first->menu()) {
            EXPECT_FALSE(first->menu()->isVisible());
        }
        if (QAccessible::isActive()) {
            EXPECT_TRUE(waitFor([&] {
                for (const auto& [of, child] : menuFocus)
                    if (of == menu && child == menu->actions().indexOf(first))
                        return true;
                return false;
            })) << menuFocus.size() << " focus events of menus";
            // Once the window system has given the menu the keyboard, the page's window
            // has been told nothing a reader would announce over the menu's item.
            EXPECT_TRUE(waitFor([&] { return QGuiApplication::focusWindow() == menu->windowHandle(); }))
                << (QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title().toStdString() : "no window with the keyboard");
            EXPECT_EQ(windowNewsUnderMenu.join(QLatin1Char('|')).toStdString(), "");
        }
        if (!leftOnAnother)
            QTest::keyClick(menu, Qt::Key_Down); // the item it is left on
        QTest::keyClick(menu, Qt::Key_Escape);
        EXPECT_TRUE(waitFor([&] { return !QApplication::activePopupWidget() && QApplication::focusWidget() == text; }))
            << (QApplication::activePopupWidget() ? "a menu stayed open" : keyboardPlace().toStdString());
    }
}

// A menu holds the keyboard while it is open: another program that moves the X server's
// focus meanwhile (the window manager falling back after a window of its own went, say)
// takes no key from it, and the menu stays open under the user's keys, whichever menu it
// is. Once the menu closes, the program follows where the focus really went.
TEST_F(KeyboardAndReaderTest, AnOpenMenuStaysWhenAnotherProgramMovesTheFocus)
{
    if (!RealKeys::available())
        GTEST_SKIP() << "needs an X server and xdotool";
    QProcess xprop;
    xprop.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    ASSERT_TRUE(xprop.waitForFinished(30000));
    // "_NET_SUPPORTING_WM_CHECK(WINDOW): window id # 0x20020b": a window of the window manager's own.
    const QString other = QString::fromLatin1(xprop.readAllStandardOutput()).section(QLatin1Char('#'), 1).trimmed();
    ASSERT_TRUE(other.startsWith(QLatin1String("0x"))) << "no window of the window manager";
    MyDocument* page = open(file(QStringLiteral("page.html"), "<p>hello</p>\n"));
    ASSERT_TRUE(page);
    QWidget* text = page->textView();
    QWidget* window = text->window();

    // The server's focus events as they reach the program, before the toolkit acts on them.
    struct FocusNews : QObject, QAbstractNativeEventFilter {
        bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
        {
            if (const std::optional<kit::XFocusChange> change = kit::xFocusChange(type, message); change && !change->in) {
                ++focusOuts;
                // Any wait of the toolkit's on this event ends before this one does (and
                // one still running when the walk ends goes with the walk).
                QTimer::singleShot(300, this, [this] { ++settled; });
            }
            return false;
        }
        int focusOuts = 0;
        int settled = 0;
    } news;
    qApp->installNativeEventFilter(&news);
    const auto removeNews = qScopeGuard([&news] { qApp->removeNativeEventFilter(&news); });

    struct Case {
        const char* name;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"Quick Insert", [window] { choose(window, QStringLiteral("showQuickInsertMenu:")); }},
        {"the text's context menu", [text] { QTest::keyClick(text, Qt::Key_F10, Qt::ShiftModifier); }},
        {"a menu of the menu bar", [] { QProcess::execute(QStringLiteral("xdotool"), RealKeys::key("alt+e")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The menu holds the keyboard once the server has granted it the grab. Another
        // program holding a grab of its own at that moment has it refused, and the
        // toolkit shows the menu without: then there is nothing to walk, and the menu is
        // closed and opened again. (A context menu goes once closed.)
        QPointer<QMenu> menu;
        QStringList refused;
        for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
            ASSERT_TRUE(giveKeyboard(text));
            FocusHistory opening;
            c.open();
            QPointer<QMenu> shown;
            const bool open = waitFor([&] {
                shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                return shown && shown->isVisible();
            });
            if (open && waitFor([&] { return shown && QGuiApplication::focusWindow() == shown->windowHandle(); }, 5000)) {
                menu = shown;
                break;
            }
            refused << QStringLiteral("%1; %2:\n  %3").arg(open ? QStringLiteral("shown without the keyboard") : QStringLiteral("never shown"), keyboardPlace(), opening.text());
            while (QWidget* popup = QApplication::activePopupWidget())
                popup->close();
        }
        ASSERT_TRUE(menu) << refused.join(QStringLiteral("\n")).toStdString();
        if (!refused.isEmpty())
            std::cout << c.name << ", opened again after: " << refused.join(QStringLiteral("\n")).toStdString() << std::endl;
        FocusHistory history;
        const int outsBefore = news.focusOuts;
        const int settledBefore = news.settled;
        QProcess::execute(QStringLiteral("xdotool"), {QStringLiteral("windowfocus"), other});
        ASSERT_TRUE(waitFor([&] { return news.focusOuts > outsBefore && news.settled > settledBefore; }))
            << "the server never told the program its focus moved:\n  " << history.text().toStdString();
        ASSERT_TRUE(menu && menu->isVisible() && QApplication::activePopupWidget() == menu)
            << "the menu closed as the focus moved:\n  " << history.text().toStdString();
        EXPECT_EQ(QGuiApplication::focusWindow(), menu->windowHandle());
        // The keys still come to the menu.
        QAction* chosen = menu->activeAction();
        QProcess::execute(QStringLiteral("xdotool"), RealKeys::key("Down"));
        EXPECT_TRUE(waitFor([&] { return menu && menu->isVisible() && menu->activeAction() && menu->activeAction() != chosen; }))
            << history.text().toStdString();
        QProcess::execute(QStringLiteral("xdotool"), RealKeys::key("Escape"));
        EXPECT_TRUE(waitFor([] { return !QApplication::activePopupWidget(); })) << history.text().toStdString();
        // Closed, the menu lets the keyboard go, and the program follows where the server
        // has its focus then (the window manager may have handed it back to the window).
        const auto serverFocusIsOurs = [window] {
            QProcess focus;
            focus.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowfocus")});
            return focus.waitForFinished(30000) && focus.readAllStandardOutput().trimmed().toULongLong() == window->winId();
        };
        EXPECT_TRUE(waitFor([&] {
            return (QGuiApplication::applicationState() == Qt::ApplicationActive && QApplication::activeWindow() == window)
                == serverFocusIsOurs();
        })) << keyboardPlace().toStdString() << "\n  " << history.text().toStdString();
    }
}

// The preferences open with the keyboard on the first control of the pane shown (a reader
// reads it with the window's name), whichever pane that is, and a reader is not sent the
// news of every value set while the window is built unseen: hundreds of events that kept
// it busy long after the window showed. Choosing another pane from the keyboard (the
// arrows on the pane buttons) tells the pane shown and the named control with the
// keyboard, not only that a button is now checked.
TEST_F(KeyboardAndReaderTest, ThePreferencesOpenOnAControlWithoutAFloodOfNews)
{
    MyDocument* page = open(file(QStringLiteral("page.html"), "<p>hello</p>\n"));
    ASSERT_TRUE(page);
    PreferenceController2& preferences = PreferenceController2::sharedInstance();
    struct Heard {
        int unseenNews = 0;
        QStringList focused; // the names of what got the keyboard in the shown window
    };
    static Heard heard;
    const auto before = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        auto* widget = qobject_cast<QWidget*>(event->object());
        if (!widget || widget->window()->objectName() != QLatin1String("PrefWindow2"))
            return;
        if (!widget->window()->isVisible())
            ++heard.unseenNews;
        else if (event->type() == QAccessible::Focus && event->accessibleInterface())
            heard.focused << event->accessibleInterface()->text(QAccessible::Name);
    });
    const auto restore = qScopeGuard([before] { QAccessible::installUpdateHandler(before); });
    struct Case {
        const char* shownAtOpen; // the pane chosen when the window was last open
        int arrow;               // then a pane switch from its button: 0 none, Qt::Key_Right or Key_Left
        const char* switchedTo;
    };
    const Case cases[] = {
        {"General", 0, nullptr},
        {"Editing", 0, nullptr},
        {"Preview", Qt::Key_Left, "Find"},
        {"General", Qt::Key_Right, "Colors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shownAtOpen + std::string(c.switchedTo ? std::string(" to ") + c.switchedTo : std::string()));
        // The window made anew, with the pane last shown: chosen, then the window closed.
        preferences.resetWindowForTesting();
        for (QAction* a : preferences.window()->findChild<QToolBar*>()->actions())
            if (a->text() == QString::fromLatin1(c.shownAtOpen))
                a->trigger();
        ASSERT_EQ(preferences.window()->windowTitle(), QString::fromLatin1(c.shownAtOpen));
        preferences.resetWindowForTesting();
        ASSERT_TRUE(giveKeyboard(page->textView()));
        heard = {};
        const QSet<QWidget*> shownBefore = shownWindows();
        ASSERT_TRUE(choose(page->textView()->window(), QStringLiteral("showPreferencePanel2:")));
        ASSERT_TRUE(openedWindowHasKeyboard(page->textView()->window(), shownBefore));
        QWidget* window = preferences.window();
        ASSERT_EQ(QApplication::activeWindow(), window);
        EXPECT_EQ(window->windowTitle(), QString::fromLatin1(c.shownAtOpen));
        QWidget* focus = QApplication::focusWidget();
        QWidget* pane = preferences.paneView(preferences.shownIdentifier());
        ASSERT_TRUE(pane);
        EXPECT_TRUE(focus && pane->isAncestorOf(focus)) << keyboardPlace().toStdString();
        if (focus) {
            EXPECT_FALSE(QAccessible::queryAccessibleInterface(focus)->text(QAccessible::Name).trimmed().isEmpty()) << describe(focus).toStdString();
        }
        // Only where a reader listens does the toolkit send its news at all.
        if (QAccessible::isActive()) {
            EXPECT_EQ(heard.unseenNews, 0);
        }
        if (c.arrow) {
            // Back to the pane buttons (one stop of Tab before the pane), then an arrow.
            QTest::keyClick(focus, Qt::Key_Tab, Qt::ShiftModifier);
            ASSERT_TRUE(waitFor([] { return qobject_cast<QToolButton*>(QApplication::focusWidget()); })) << keyboardPlace().toStdString();
            AccessibleEventLog log;
            heard.focused.clear();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(c.arrow));
            const QString shown = QString::fromLatin1(c.switchedTo);
            EXPECT_TRUE(waitFor([&] { return window->windowTitle() == shown; })) << window->windowTitle().toStdString();
            EXPECT_TRUE(waitFor([&] { return log.announcements().contains(shown + QStringLiteral(" pane")); }))
                << log.announcements().join(QLatin1Char('|')).toStdString();
            // The control with the keyboard is told by its name (the button of the pane).
            QWidget* now = QApplication::focusWidget();
            ASSERT_TRUE(now && now->window() == window) << keyboardPlace().toStdString();
            EXPECT_EQ(QAccessible::queryAccessibleInterface(now)->text(QAccessible::Name), shown);
            if (QAccessible::isActive()) {
                EXPECT_TRUE(waitFor([&] { return heard.focused.contains(shown); })) << heard.focused.join(QLatin1Char('|')).toStdString();
            }
        }
        window->close();
        drainEvents();
    }
}

// The name field of a new clip or group says what it names. Tab in it ends the edit,
// keeps the name and moves the keyboard on (Shift+Tab back), as it does out of the list; no name field opens again,
// however many times it is pressed.
TEST_F(KeyboardAndReaderTest, TabLeavesTheNameOfANewClipOrGroup)
{
    MyDocument* page = open(file(QStringLiteral("page.html"), "<p>x</p>\n"));
    ASSERT_TRUE(page);
    KELCodeClipsController& clips = KELCodeClipsController::sharedInstance();
    struct Case {
        const char* name;
        bool group;
        Qt::Key key;
    };
    const Case cases[] = {
        {"clip, Tab", false, Qt::Key_Tab},
        {"clip, Shift+Tab", false, Qt::Key_Backtab},
        {"group, Tab", true, Qt::Key_Tab},
        {"group, Shift+Tab", true, Qt::Key_Backtab},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KELCodeClipAbstractTableView* view = c.group ? clips.groupsTableView() : clips.clipsTableView();
        if (c.group) {
            clips.manageCodeClips();
            clips.addGroup();
        } else {
            clips.newClip();
        }
        ASSERT_TRUE(activate(&clips));
        QLineEdit* field = nullptr;
        ASSERT_TRUE(waitFor([&] {
            field = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return field && view->isAncestorOf(field);
        })) << "no name field";
        // A reader is told what the field names.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name).toStdString(),
            c.group ? "Group Name" : "Clip Name");
        const QString name = QStringLiteral("Named %1").arg(++n);
        field->selectAll();
        QTest::keyClicks(field, name);
        const qint64 id = c.group ? clips.selectedGroupId() : clips.selectedClipId();
        QPointer<QWidget> firstStop;
        for (int press = 0; press < 6; ++press) {
            QWidget* focus = QApplication::focusWidget();
            ASSERT_TRUE(focus);
            QTest::keyClick(focus, c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            drainEvents();
            QWidget* now = QApplication::focusWidget();
            bool editing = false;
            for (QLineEdit* field : view->findChildren<QLineEdit*>())
                editing = editing || field->isVisible();
            EXPECT_FALSE(editing) << "press " << press;
            if (press == 0) {
                EXPECT_TRUE(now && now != view && !view->isAncestorOf(now) && now->window() == &clips)
                    << "keyboard in " << (now ? describe(now).toStdString() : "nothing");
                firstStop = now;
            }
            EXPECT_FALSE(qobject_cast<QLineEdit*>(now) && view->isAncestorOf(now)) << "press " << press;
        }
        // The key took the keyboard from the name where it takes it from the list: to the
        // control that follows the list in the window's order.
        view->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == view; })) << keyboardPlace().toStdString();
        QTest::keyClick(view, c.key, c.key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        EXPECT_TRUE(firstStop && QApplication::focusWidget() == firstStop)
            << "from the name: " << (firstStop ? describe(firstStop).toStdString() : "nothing") << "; from the list: "
            << (QApplication::focusWidget() ? describe(QApplication::focusWidget()).toStdString() : "nothing");
        KELCodeClipsManager& store = KELCodeClipsManager::sharedInstance();
        if (c.group) {
            QStringList names;
            for (const KELCodeClipGroup& g : store.groups())
                names << g.groupName();
            EXPECT_TRUE(names.contains(name)) << names.join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_TRUE(store.clip(id));
            EXPECT_EQ(store.clip(id)->name(), name);
        }
    }
}

// The spelling panel says each word it shows, as it shows it: the first, and the next one
// after each of Change, Ignore or Find Next, whatever it is (one that differs from the
// word before only in case, or the same word again); its guesses are named. Check
// Document Now says why the word it selects is selected.
TEST_F(KeyboardAndReaderTest, TheSpellingPanelAndCheckSpellingSayEachWord)
{
    kit::SpellChecker& checker = kit::SpellChecker::sharedSpellChecker();
    const QSet<QString> unknown = {QStringLiteral("uro"), QStringLiteral("crème"), QStringLiteral("Teh"), QStringLiteral("teh"),
        QStringLiteral("wrd")};
    checker.setWordCheckerForTesting([unknown](const QString& word) { return !unknown.contains(word); });
    struct Restore {
        kit::SpellChecker& checker;
        ~Restore() { checker.setWordCheckerForTesting({}); }
    } restore{checker};
    MyDocument* page = open(file(QStringLiteral("page.html"), "<p>uro and crème, Teh teh teh wrd</p>\n"));
    ASSERT_TRUE(page);
    QWidget* documentWindow = page->textView()->window();
    ASSERT_TRUE(giveKeyboard(page->textView()));
    page->textView()->setSelectedRange(kit::Range(0, 0));
    AccessibleEventLog log;

    auto said = [&log](const QString& text) { return log.announcements().contains(text); };
    ASSERT_TRUE(choose(documentWindow, QStringLiteral("checkSpelling:")));
    EXPECT_TRUE(waitFor([&] { return said(QStringLiteral("Not in the dictionary: uro")); })) << log.announcements().join(QLatin1Char('|')).toStdString();

    ASSERT_TRUE(choose(documentWindow, QStringLiteral("showGuessPanel:")));
    kit::GuessDialog* panel = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<kit::GuessDialog*>(w); d && d->isVisible() && !d->word().isEmpty())
                panel = d;
        return panel;
    }));
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(panel->guessList())->text(QAccessible::Name).isEmpty());
    const QString first = panel->word();
    EXPECT_TRUE(said(QStringLiteral("Not in the dictionary: ") + first)) << first.toStdString();
    // Each button from the keyboard, and the word that follows said.
    struct Step {
        const char* button;
        QPushButton* (kit::GuessDialog::*which)() const;
        const char* next; // the word shown next
    };
    const Step steps[] = {
        {"Ignore", &kit::GuessDialog::ignoreButton, "Teh"},
        {"Change", &kit::GuessDialog::changeButton, "teh"}, // only the case differs
        {"Change", &kit::GuessDialog::changeButton, "teh"}, // the same word again
        {"Find Next", &kit::GuessDialog::findNextButton, "wrd"},
    };
    ASSERT_EQ(first.toStdString(), "crème"); // the word after the one selected
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.button) + " to " + step.next);
        const QString before = panel->word();
        const kit::Range beforeAt = page->textView()->selectedRange();
        log.events.clear();
        QPushButton* button = (panel->*step.which)();
        button->setFocus();
        QTest::keyClick(button, Qt::Key_Space);
        // The next word is shown and selected in the page (the same word, further on).
        ASSERT_TRUE(waitFor([&] { return panel->word() != before || page->textView()->selectedRange() != beforeAt; }))
            << before.toStdString();
        ASSERT_EQ(panel->word().toStdString(), step.next);
        const QString shown = QStringLiteral("Not in the dictionary: ") + panel->word();
        EXPECT_TRUE(waitFor([&] { return said(shown); })) << shown.toStdString() << " not among "
                                                           << log.announcements().join(QLatin1Char('|')).toStdString();
        // The panel keeps the keyboard on the button pressed (whether or not a busy
        // window manager has made the panel active yet).
        EXPECT_EQ(panel->focusWidget(), button);
    }
    panel->close();
}

// The review before quitting with three pages edited: every question (the first, then
// one per page) is read to a reader exactly once, with its message and informative
// text, and the alert keeps the keyboard from then until the user answers it, whatever
// windows the review brings forward meanwhile. A reader reads an alert as the keyboard
// comes into it; an announcement of its texts on top of that is read a second time.
TEST_F(KeyboardAndReaderTest, EveryQuestionOfTheQuitReviewIsAnnouncedOnceItHasTheKeyboard)
{
    QList<MyDocument*> pages;
    for (const char* name : {"first.html", "second.html", "third.html"}) {
        MyDocument* page = open(file(QString::fromLatin1(name), "<p>page</p>\n"));
        ASSERT_TRUE(page);
        page->textView()->insertText(QStringLiteral("x"));
        ASSERT_TRUE(waitFor([page] { return page->isDocumentEdited(); }));
        pages << page;
    }
    AccessibleEventLog log;
    // The alerts themselves, answered from the keyboard.
    kit::Alert::setResponderForTesting({});
    struct Question {
        QString message;
        QString informative;
        int keyboardCameIn = 0;      // each time, a reader reads the alert
        QStringList announced;       // the alert's texts announced besides, each read again
        int ticksWithKeyboard = 0;
        bool answered = false;
        QStringList keyboardTakenBy; // windows activated between its reading and the answer
        QString givenUpOn;           // why it was answered only at its deadline
    };
    QList<Question> questions;
    QPointer<QMessageBox> asking;
    QElapsedTimer asked;
    auto questionOf = [&](QMessageBox* box) -> Question& {
        if (box != asking) {
            asking = box;
            asked.start();
            Question q;
            q.message = box->text();
            q.informative = box->informativeText();
            questions.append(q);
        }
        return questions.last();
    };
    auto alertOf = [](QWidget* w) { return w ? qobject_cast<QMessageBox*>(w->window()) : nullptr; };
    QMetaObject::Connection focus = QObject::connect(qApp, &QApplication::focusChanged, qApp, [&](QWidget* old, QWidget* now) {
        QMessageBox* box = alertOf(now);
        if (box && box->isVisible() && alertOf(old) != box)
            ++questionOf(box).keyboardCameIn;
    });
    QMetaObject::Connection activations = QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [&](QWindow* w) {
        if (asking && !questions.isEmpty() && questions.last().keyboardCameIn > 0 && !questions.last().answered && w
            && w != asking->windowHandle())
            questions.last().keyboardTakenBy << w->title();
    });
    // Each alert runs its own event loop until answered: a question that never has the
    // keyboard is answered all the same after a while (and fails below), so that the
    // review ends instead of waiting in that loop for ever.
    const int questionDeadline = Deadline / 4;
    // The first asks whether to review: Return reviews. Each page's: Don't Save.
    auto answer = [](QMessageBox* box, const QString& message) {
        if (message.startsWith(QStringLiteral("You have"))) {
            QTest::keyClick(box, Qt::Key_Return);
            return;
        }
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QLatin1String("Don't Save")) {
                button->setFocus(Qt::TabFocusReason);
                QTest::keyClick(button, Qt::Key_Space);
            }
        }
    };
    qsizetype announcementsSeen = 0;
    QTimer driver;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QMessageBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* shown = qobject_cast<QMessageBox*>(w); shown && shown->isVisible())
                box = shown;
        if (!box)
            return;
        Question& q = questionOf(box);
        const QList<AccessibleEventRecord> said = log.announcementEvents();
        for (; announcementsSeen < said.size(); ++announcementsSeen) {
            const AccessibleEventRecord& e = said[announcementsSeen];
            if (e.of == box && e.name.contains(q.message))
                q.announced << e.name;
        }
        if (q.answered)
            return;
        if (asked.hasExpired(questionDeadline)) {
            q.answered = true;
            q.givenUpOn = QStringLiteral("no keyboard in %1 ms (keyboard in %2)")
                              .arg(questionDeadline)
                              .arg(QGuiApplication::focusWindow() ? QGuiApplication::focusWindow()->title() : QStringLiteral("no window"));
            answer(box, q.message);
            return;
        }
        // Answered once it has had the keyboard for a moment, as a user who heard it.
        const bool hasKeyboard = QApplication::activeWindow() == box && QGuiApplication::focusWindow() == box->windowHandle()
            && alertOf(QApplication::focusWidget()) == box;
        q.ticksWithKeyboard = hasKeyboard ? q.ticksWithKeyboard + 1 : 0;
        if (q.keyboardCameIn == 0 || q.ticksWithKeyboard < 3 || !isActiveForWindowManager(box))
            return;
        q.answered = true;
        answer(box, q.message);
    });
    driver.start(20);
    bool finished = false;
    bool terminate = false;
    MyDocumentController::sharedDocumentController()->reviewUnsavedDocumentsBeforeQuitting(
        [&](bool shouldTerminate, const QList<QPointer<kit::Document>>&) {
            finished = true;
            terminate = shouldTerminate;
        });
    const bool answered = waitFor([&] { return finished; }, 6 * questionDeadline);
    driver.stop();
    QObject::disconnect(focus);
    QObject::disconnect(activations);
    // The rest of the session's questions answered as in every test.
    kit::Alert::setResponderForTesting([](const kit::Alert&) { return kit::Alert::FirstButtonReturn; });
    ASSERT_TRUE(answered) << questions.size() << " questions; " << log.announcements().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(terminate);
    ASSERT_EQ(questions.size(), 4);
    for (int i = 0; i < questions.size(); ++i) {
        const Question& q = questions[i];
        SCOPED_TRACE(q.message.toStdString());
        if (i > 0) {
            EXPECT_TRUE(q.message.contains(QFileInfo(pages[i - 1]->filePath()).fileName()));
        }
        EXPECT_FALSE(q.informative.isEmpty());
        EXPECT_EQ(q.givenUpOn.toStdString(), "");
        // Read once: as the keyboard came in, and by nothing else.
        EXPECT_EQ(q.keyboardCameIn, 1) << q.keyboardTakenBy.join(QStringLiteral(", ")).toStdString();
        EXPECT_EQ(q.announced.join(QStringLiteral(" | ")).toStdString(), "");
        EXPECT_EQ(q.keyboardTakenBy.join(QStringLiteral(", ")).toStdString(), "");
    }
}

// Over every position of a real page, the word the text tells a reader is the one the
// caret moves by: it starts where Ctrl+Left stops and ends where Ctrl+Right stops,
// with no stop inside it (a run of white space is read as itself).
TEST_F(KeyboardAndReaderTest, TheWordsTheTextTellsAreTheOnesTheCaretMovesBy)
{
    QFile real(qEnvironmentVariable("KELP_STUDIO_RESOURCES") + QStringLiteral("/Help/component/Tabs.html"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly)) << real.fileName().toStdString();
    MyDocument* page = open(file(QStringLiteral("tabs.html"), real.readAll()));
    ASSERT_TRUE(page);
    kit::TextView* view = page->textView();
    ASSERT_TRUE(giveKeyboard(view));
    const QString t = text(page);
    const qsizetype n = t.size();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(view);
    ASSERT_TRUE(iface && iface->textInterface());
    QAccessibleTextInterface* accessibleText = iface->textInterface();
    ASSERT_EQ(accessibleText->characterCount(), n);
    // The caret's stops, from its keys, each way across the page.
    auto stops = [&](qsizetype from, Qt::Key key) {
        QSet<qsizetype> found{from};
        view->setSelectedRange(kit::Range(from, 0));
        for (qsizetype at = from;;) {
            QTest::keyClick(view, key, Qt::ControlModifier);
            const qsizetype next = view->selectedRange().location;
            if (next == at)
                break;
            found.insert(at = next);
        }
        return found;
    };
    const QSet<qsizetype> ends = stops(0, Qt::Key_Right);
    const QSet<qsizetype> starts = stops(n, Qt::Key_Left);
    ASSERT_GT(ends.size(), 100);
    QStringList wrong;
    for (qsizetype p = 0; p < n && wrong.size() < 10; ++p) {
        if (t.at(p).isSpace())
            continue;
        int start = -1;
        int end = -1;
        const QString word = accessibleText->textAtOffset(int(p), QAccessible::WordBoundary, &start, &end);
        bool stopInside = false;
        for (qsizetype q = start + 1; q < end && !stopInside; ++q)
            stopInside = starts.contains(q) || ends.contains(q);
        if (!(start <= p && p < end) || !starts.contains(start) || !ends.contains(end) || stopInside)
            wrong << QStringLiteral("at %1 \"%2\" (%3-%4) in \"%5\"").arg(p).arg(word).arg(start).arg(end).arg(t.mid(std::max<qsizetype>(0, p - 8), 16));
    }
    EXPECT_EQ(wrong.join(QStringLiteral("; ")).toStdString(), "");
}

// Folding from the keyboard is said as unfolding is: how many lines went out of sight.
TEST_F(KeyboardAndReaderTest, FoldingTheSelectionSaysHowManyLinesItHid)
{
    const QString pageText = QStringLiteral("<ul>\n<li>one</li>\n<li>two</li>\n</ul>\n");
    MyDocument* page = open(file(QStringLiteral("page.html"), pageText.toUtf8()));
    ASSERT_TRUE(page);
    QWidget* window = page->textView()->window();
    ASSERT_TRUE(giveKeyboard(page->textView()));
    struct Case {
        const char* selected;
        const char* said;
    };
    const Case cases[] = {
        {"<li>one</li>", "1 line folded"},
        {"<li>one</li>\n<li>two</li>", "2 lines folded"},
        {"<li>one</li>\n<li>two</li>\n", "2 lines folded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        const QString selected = QString::fromLatin1(c.selected);
        page->textView()->setSelectedRange(kit::Range(pageText.indexOf(selected), selected.size()));
        AccessibleEventLog log;
        const kit::Range asked = page->textView()->selectedRange();
        ASSERT_TRUE(choose(window, QStringLiteral("foldSelection:")));
        EXPECT_EQ(log.announcements().join(QLatin1Char('|')).toStdString(), c.said)
            << "selected " << asked.location << "+" << asked.length;
        ASSERT_TRUE(choose(window, QStringLiteral("unfoldAll:")));
        ASSERT_EQ(text(page), pageText);
    }
}

// The help book is read from the keyboard as a page is: the caret starts at the top of
// the page and the arrows move it (a reader reads the line it comes to), Tab stops at
// each link and says it alone, Return follows it and says the page that came, with the caret
// at its top.
TEST_F(KeyboardAndReaderTest, TheHelpBookIsReadFromTheKeyboard)
{
    MyDocument* page = open(file(QStringLiteral("page.html"), "<p>hello</p>\n"));
    ASSERT_TRUE(page);
    QWidget* documentWindow = page->textView()->window();
    ASSERT_TRUE(giveKeyboard(page->textView()));
    const QSet<QWidget*> shownBefore = shownWindows();
    ASSERT_TRUE(choose(documentWindow, QStringLiteral("showHelp:")));
    ASSERT_TRUE(openedWindowHasKeyboard(documentWindow, shownBefore)) << keyboardPlace().toStdString();
    KELHelpWindow* help = KELHelpWindow::existingHelpWindow();
    ASSERT_TRUE(help);
    const auto closeHelp = qScopeGuard([help] { help->close(); });
    QTextBrowser* browser = help->browser();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == browser; })) << keyboardPlace().toStdString();
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(browser);
    ASSERT_TRUE(iface && iface->textInterface());
    QAccessibleTextInterface* text = iface->textInterface();
    EXPECT_EQ(text->cursorPosition(), 0);
    // The page is a document named by its title, as a web page is to a reader.
    EXPECT_EQ(iface->role(), QAccessible::Document);
    ASSERT_FALSE(browser->documentTitle().isEmpty());
    EXPECT_EQ(iface->text(QAccessible::Name), browser->documentTitle());

    // Down goes to the next line, as often as there are lines.
    int at = text->cursorPosition();
    for (int line = 0; line < 3; ++line) {
        QTest::keyClick(browser, Qt::Key_Down);
        EXPECT_GT(text->cursorPosition(), at) << "line " << line;
        at = text->cursorPosition();
    }

    // Tab goes from link to link and says each; Return follows one to another page.
    AccessibleEventLog log;
    const QUrl contents = help->currentUrl();
    QString target;
    for (int press = 0; press < 4 && (target.isEmpty() || target == contents.fileName()); ++press) {
        QTest::keyClick(browser, Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), browser) << "Tab left the page at press " << press;
        const QTextCursor link = browser->textCursor();
        ASSERT_TRUE(link.hasSelection()) << "Tab stopped at no link";
        QTextCursor inside(browser->document());
        inside.setPosition(link.selectionStart() + 1);
        target = inside.charFormat().anchorHref();
        const QString said = link.selectedText().simplified() + QStringLiteral(", link");
        EXPECT_TRUE(waitFor([&] { return log.announcements().contains(said); }))
            << said.toStdString() << " not among " << log.announcements().join(QLatin1Char('|')).toStdString();
        // Only the link is said: the reader's caret is at its start, and no selection of
        // the reader's is made (nor left behind, said "unselected", at the next Tab).
        EXPECT_EQ(text->selectionCount(), 0) << "press " << press;
        EXPECT_EQ(text->cursorPosition(), link.selectionStart()) << "press " << press;
    }
    log.events.clear();
    QTest::keyClick(browser, Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return help->currentUrl() != contents; }));
    EXPECT_TRUE(waitFor([&] { return log.announcements().contains(help->windowTitle()); }))
        << help->windowTitle().toStdString() << " not among " << log.announcements().join(QLatin1Char('|')).toStdString();
    if (help->currentUrl().fragment().isEmpty()) {
        EXPECT_EQ(text->cursorPosition(), 0);
    }
    QTest::keyClick(browser, Qt::Key_Down);
    EXPECT_GT(text->cursorPosition(), 0);
}

// Zooming from the keyboard keeps the caret in sight, wherever it stands in the view
// (the top line, the middle, the last line shown) and however many steps the text
// grows or shrinks; a caret the user scrolled away from is left out of sight.
TEST_F(KeyboardAndReaderTest, ZoomingKeepsTheCaretInSight)
{
    QString pageText;
    for (int line = 0; line < 300; ++line)
        pageText += QStringLiteral("<p>line %1 of the page, long enough to read</p>\n").arg(line);
    MyDocument* page = open(file(QStringLiteral("long.html"), pageText.toUtf8()));
    ASSERT_TRUE(page);
    kit::TextView* view = page->textView();
    QWidget* window = view->window();
    ASSERT_TRUE(giveKeyboard(view));
    const qreal size = view->font().pointSizeF();
    const auto restore = qScopeGuard([&] {
        QFont f = view->font();
        f.setPointSizeF(size);
        view->setFont(f);
    });
    const auto shown = [view] { return view->visibleRect().intersects(view->caretRect()); };
    struct Case {
        const char* where;
        double placeInView; // 0 the top line shown, 1 the last
        const char* command;
        int steps;
    };
    const Case cases[] = {
        {"top", 0.0, "zoomIn:", 4},
        {"middle", 0.5, "zoomIn:", 6},
        {"bottom", 0.97, "zoomIn:", 1},
        {"bottom", 0.97, "zoomIn:", 5},
        {"bottom", 0.97, "zoomOut:", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.where) + " " + c.command + " " + std::to_string(c.steps));
        QFont f = view->font();
        f.setPointSizeF(size);
        view->setFont(f);
        // A page scrolled to its middle, the caret at the line asked for.
        view->setSelectedRange(kit::Range(pageText.indexOf(QLatin1String("line 150 ")), 0));
        view->scrollRangeToVisible(view->selectedRange());
        drainEvents();
        const QRectF seen = view->visibleRect();
        const qsizetype at = view->characterIndexForPoint(seen.topLeft() + QPointF(20, 4 + c.placeInView * (seen.height() - 12)));
        view->setSelectedRange(kit::Range(at, 0));
        ASSERT_TRUE(shown()) << "caret at " << view->caretRect().top() << ", view " << seen.top() << "-" << seen.bottom();
        for (int step = 0; step < c.steps; ++step) {
            ASSERT_TRUE(choose(window, QString::fromLatin1(c.command)));
            drainEvents();
            EXPECT_TRUE(shown()) << "step " << step << ": caret at " << view->caretRect().top() << ", view "
                                 << view->visibleRect().top() << "-" << view->visibleRect().bottom();
        }
    }
    // Scrolled away from the caret: the text it shows stays (the caret stays away).
    view->setSelectedRange(kit::Range(0, 0));
    view->scrollRangeToVisible(kit::Range(pageText.indexOf(QLatin1String("line 200 ")), 0));
    drainEvents();
    ASSERT_FALSE(shown());
    ASSERT_TRUE(choose(window, QStringLiteral("zoomIn:")));
    drainEvents();
    EXPECT_FALSE(shown());
}

// Zoom In and Zoom Out say the size the text has now, each time (nothing else tells a
// reader what the key did).
TEST_F(KeyboardAndReaderTest, ZoomingSaysTheNewSize)
{
    MyDocument* page = open(file(QStringLiteral("page.html"), "<p>hello</p>\n"));
    ASSERT_TRUE(page);
    kit::TextView* view = page->textView();
    ASSERT_TRUE(giveKeyboard(view));
    const QFont before = view->font();
    const auto restore = qScopeGuard([&] { view->setFont(before); });
    QFont f = before;
    f.setPointSizeF(12);
    view->setFont(f);
    AccessibleEventLog log;
    for (const char* command : {"zoomIn:", "zoomIn:", "zoomOut:"})
        ASSERT_TRUE(choose(view->window(), QString::fromLatin1(command))) << command;
    EXPECT_EQ(log.announcements().join(QLatin1Char('|')).toStdString(), "Text size 13 points|Text size 14 points|Text size 13 points");
}

// Typing in Open Quickly's field keeps a reader there: the lists that follow the typing
// (their rows replaced, the top ones selected) send a reader no news of their own, which
// would take it out of the field to read a list, whatever is typed and whatever the
// lists then hold; nor do Up and Down in the field (the file they stand on is said).
// Once a list has the keyboard, a row chosen in it is news again.
TEST_F(KeyboardAndReaderTest, TypingInOpenQuicklyKeepsAReaderInTheField)
{
    if (!QAccessible::isActive())
        GTEST_SKIP() << "the toolkit tells a reader nothing where none listens";
    QDir(dir.path()).mkpath(QStringLiteral("site/blog"));
    for (const char* name : {"site/index.html", "site/shop.html", "site/blog/index.html", "site/blog/shop.html"})
        file(QString::fromLatin1(name), "<p>x</p>\n");
    MyDocument* page = open(file(QStringLiteral("page.html"), "<p>hello</p>\n"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(ProjectDocumentController::openProject(dir.filePath(QStringLiteral("site")), true));
    // What the toolkit tells a reader of the lists.
    // (The rows a list holds are told as they change: a reader's picture of the list
    // stays true, and news of a list's contents moves no reader.)
    static QList<int> news;
    news.clear();
    const auto before = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
        if (qobject_cast<QTableView*>(event->object()) && event->object()->parent()
            && event->object()->parent()->objectName() == QLatin1String("OpenQuickly")
            && event->type() != QAccessible::TableModelChanged)
            news.append(int(event->type()));
    });
    const auto newsText = [] {
        QStringList types;
        for (int type : news)
            types << QString::number(type, 16);
        return types.join(QLatin1Char(' ')).toStdString();
    };
    const auto restore = qScopeGuard([before] { QAccessible::installUpdateHandler(before); });
    OpenQuicklyController& panel = OpenQuicklyController::sharedInstance();
    panel.localSearchButton()->setChecked(true);
    ASSERT_TRUE(giveKeyboard(page->textView()));
    ASSERT_TRUE(choose(page->textView()->window(), QStringLiteral("openQuickly:")));
    const auto closePanel = qScopeGuard([&panel] { panel.cancel(); });
    QLineEdit* field = panel.fileRegexField();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == field; })) << keyboardPlace().toStdString();
    // Letters that narrow the lists, widen them again, empty them and fill them (after
    // the news of the panel's coming).
    drainEvents();
    news.clear();
    for (const char* typed : {"s", "sh", "shop", "i", "zz", "*"}) {
        SCOPED_TRACE(typed);
        int done = 0;
        const QMetaObject::Connection counting = QObject::connect(&panel, &OpenQuicklyController::searchDidComplete, [&done] { ++done; });
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(typed));
        EXPECT_TRUE(waitFor([&] { return done > 0; }));
        QObject::disconnect(counting);
        drainEvents();
        EXPECT_EQ(newsText(), "");
        news.clear();
    }
    ASSERT_TRUE(waitFor([&] { return panel.fileTableView()->model()->rowCount() > 1; }));
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Up);
    drainEvents();
    EXPECT_EQ(newsText(), "");
    // The list with the keyboard tells of its row.
    panel.fileTableView()->setFocus();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == panel.fileTableView(); })) << keyboardPlace().toStdString();
    news.clear();
    QTest::keyClick(panel.fileTableView(), Qt::Key_Down);
    drainEvents();
    EXPECT_NE(newsText(), "");
}

// Typing in Open Quickly says the best match once the typing pauses (the file the list
// stands on, where and which of how many), once for the letters typed, the keyboard
// staying in the field.
TEST_F(KeyboardAndReaderTest, OpenQuicklySaysItsBestMatchOnceTypingPauses)
{
    QDir(dir.path()).mkpath(QStringLiteral("site/blog"));
    for (const char* name : {"site/index.html", "site/shop.html", "site/blog/index.html", "site/blog/shop.html"})
        file(QString::fromLatin1(name), "<p>x</p>\n");
    MyDocument* page = open(file(QStringLiteral("page.html"), "<p>hello</p>\n"));
    ASSERT_TRUE(page);
    ASSERT_TRUE(ProjectDocumentController::openProject(dir.filePath(QStringLiteral("site")), true));
    OpenQuicklyController& panel = OpenQuicklyController::sharedInstance();
    panel.localSearchButton()->setChecked(true);
    ASSERT_TRUE(giveKeyboard(page->textView()));
    ASSERT_TRUE(choose(page->textView()->window(), QStringLiteral("openQuickly:")));
    const auto closePanel = qScopeGuard([&panel] { panel.cancel(); });
    QLineEdit* field = panel.fileRegexField();
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == field; })) << keyboardPlace().toStdString();
    drainEvents();
    struct Case {
        const char* typed;
        const char* said;
    };
    const Case cases[] = {
        {"shop", "shop.html, 2 folders, 1 of 1"},
        {"ind", "index.html, 2 folders, 1 of 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        AccessibleEventLog log;
        field->selectAll();
        QTest::keyClicks(field, QString::fromLatin1(c.typed));
        EXPECT_TRUE(waitFor([&] { return !log.announcements().isEmpty(); })) << "nothing said";
        EXPECT_EQ(log.announcements().join(QLatin1Char('|')).toStdString(), c.said);
        EXPECT_EQ(QApplication::focusWidget(), field);
    }
}

// The Open dialog's encoding box is read by its label, whatever encoding it shows.
// The Open dialog's encoding box, added to the toolkit's dialog, is read by its label
// and is one of the stops of Tab.
TEST_F(KeyboardAndReaderTest, TheOpenDialogNamesItsEncodingBox)
{
    QString name;
    QString value;
    QStringList unreached;
    bool seen = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (seen || !dialog || !dialog->isVisible() || !QApplication::focusWidget() || QApplication::focusWidget()->window() != dialog)
            return;
        seen = true;
        for (QComboBox* box : dialog->findChildren<QComboBox*>()) {
            if (box->inherits("KELEncodingPopUpButtonCell")) {
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(box);
                name = iface->text(QAccessible::Name);
                value = iface->text(QAccessible::Value);
            }
        }
        unreached = unreachedByTab(dialog);
        dialog->reject();
    });
    poll.start(20);
    MyDocumentController::sharedDocumentController()->URLsFromRunningOpenPanel();
    ASSERT_TRUE(seen);
    EXPECT_EQ(name.toStdString(), "Text Encoding");
    EXPECT_FALSE(value.isEmpty());
    EXPECT_EQ(unreached.join(QStringLiteral(", ")).toStdString(), "");
}
