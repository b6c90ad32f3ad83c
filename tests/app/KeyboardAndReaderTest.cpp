// Every window as a user without a mouse meets it: each control shown has a name for
// a screen reader to announce, and Tab (Ctrl+Tab out of a text that takes Tab) stops
// at every control that takes the keyboard.
#include "RunningEditor.h"
#include "SharedWindows.h"

#include "componentui/KELComponentController.h"
#include "componentui/KELComponentLibraryController.h"
#include "htmlui/KELCodeClipsController.h"
#include "kit/text/TextView.h"
#include "project/ProjectDocumentController.h"
#include "support/PreferenceController2.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QButtonGroup>
#include <QAccessible>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QPlainTextEdit>
#include <QProcess>
#include <QStandardPaths>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>

#include <functional>

namespace {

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
            // A combo box's name is what it shows: what it is for comes from the label
            // beside it or from the name the program gave it, read as its description.
            const bool unnamedBox = role == QAccessible::ComboBox && node->relations(QAccessible::Label).isEmpty()
                                 && node->text(QAccessible::Description).trimmed().isEmpty();
            if (control && (unnamedBox || node->text(QAccessible::Name).trimmed().isEmpty()) && (!widget || widget->isVisible()))
                unnamed << (widget ? describe(widget) : QStringLiteral("an item of ") + QString::number(int(role)));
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
};

} // namespace

TEST_F(KeyboardAndReaderTest, EveryWindowNamesItsControlsAndTabReachesEachOne)
{
    QDir(dir.path()).mkpath(QStringLiteral("site"));
    file(QStringLiteral("site/index.html"), "<p>site</p>\n");
    MyDocument* page = open(file(QStringLiteral("page.html"), "<html>\n<body>\n<p>hello <a href=\"x.html\">x</a></p>\n</body>\n</html>\n"));
    ASSERT_TRUE(page);
    QWidget* documentWindow = page->textView()->window();

    struct Kind {
        const char* name;
        std::function<void()> open; // with the document's text in front
    };
    // Chosen from the document window's menus, as the user would.
    auto send = [documentWindow](const char* action, QVariant tag = {}) {
        return [documentWindow, action, tag] {
            EXPECT_TRUE(choose(documentWindow, QString::fromLatin1(action), tag)) << action;
        };
    };
    std::vector<Kind> kinds = {
        {"document", [] {}},
        {"document with its navigator", send("toggleCodeNavigator:")},
        {"Find", send("performFindPanelAction:", 1)},
        {"Batch Find", send("showBatchTextFinderPanel:")},
        {"Go to Line", send("showGoToLineNumberPanel:")},
        {"Get Info", send("getInfo:")},
        {"errors", send("showErrorChecker:")},
        {"link", send("showInsertLinkPanel:")},
        {"image", send("showInsertImageTagPanel:")},
        {"table", send("showInsertTablePanel:")},
        {"list", send("showInsertListPanel:")},
        {"meta", send("showInsertMetaTagPanel:")},
        {"font", send("showInsertFontTagPanel:")},
        {"advanced insert", send("showAdvancedInsertPanel:")},
        {"Code Clips", send("manageCodeClips:")},
        {"Component Library", send("showComponentLibrary:")},
        {"component", [] { KELOpenComponentWindowNamed(QStringLiteral("Simple Link")); }},
        {"Preferences", send("showPreferencePanel2:")},
        {"project", [this] {
             kit::Error error;
             MyDocumentController::sharedDocumentController()->openWindowForURL(QUrl::fromLocalFile(dir.filePath("site")), true, &error);
         }},
        {"Open Quickly", send("openQuickly:")},
    };
    // Each pane of the preferences, chosen from its toolbar: the first with the keyboard
    // (Tab to its button, Space), which then stays on the button.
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
                ASSERT_TRUE(giveKeyboard(button(QStringLiteral("General"))));
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                ASSERT_EQ(QApplication::focusWidget(), chosen);
                QTest::keyClick(chosen, Qt::Key_Space);
                drainEvents();
                EXPECT_EQ(QApplication::focusWidget(), chosen);
            } else {
                chosen->defaultAction()->trigger();
                drainEvents();
            }
            EXPECT_EQ(preferences.window()->windowTitle(), QString::fromLatin1(pane));
        }});
    }
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ASSERT_TRUE(giveKeyboard(page->textView()));
        const QSet<QWidget*> shownBefore = shownWindows();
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
        EXPECT_EQ(unnamedControls(window).join(QStringLiteral(", ")).toStdString(), "") << window->windowTitle().toStdString();
        EXPECT_EQ(unreachedByTab(window).join(QStringLiteral(", ")).toStdString(), "") << window->windowTitle().toStdString();
        if (window != documentWindow) {
            if (auto* dialog = qobject_cast<QDialog*>(window))
                dialog->reject();
            else
                window->close();
            drainEvents();
        }
    }
}
