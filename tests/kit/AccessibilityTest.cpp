#include "kit/Accessibility.h"

#include "AccessibleEventLog.h"
#include "kit/AccessibleItems.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <functional>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

// A status the user did not move to reaches a reader as a notification of its window
// that shows: the reader speaks its name, and nothing takes the keyboard.
TEST(AccessibilityTest, AStatusIsAnnouncedAsANotificationOfItsWindow)
{
    QWidget window;
    auto* field = new QWidget(&window);
    kit::announceStatus(field, QStringLiteral("unheard")); // nobody listens yet
    AccessibleEventLog log;
    kit::announceStatus(field, QStringLiteral("Not found"));
    kit::announceStatus(&window, QString()); // nothing to say
    kit::announceStatus(field, QStringLiteral("3 replaced"));
    EXPECT_EQ(log.announcements(), (QStringList{QStringLiteral("Not found"), QStringLiteral("3 replaced")}));

    ASSERT_EQ(log.events.size(), 2);
    kit::announceStatus(nullptr, QStringLiteral("nowhere")); // no window to speak in
    EXPECT_EQ(log.events.size(), 2);
}

namespace {
// Stands in for a web view: a widget whose contents are an object of their own.
class ContentsView : public QWidget {
    Q_OBJECT
public:
    ContentsView()
    {
        setFocusPolicy(Qt::StrongFocus);
        kit::AccessibleItemsDescription d;
        d.role = QAccessible::Client;
        d.items = [](QWidget*) {
            kit::AccessibleItem page;
            page.role = QAccessible::Document;
            page.name = QStringLiteral("Shop");
            return QList<kit::AccessibleItem>{page};
        };
        kit::registerAccessibleItems(staticMetaObject.className(), std::move(d));
    }
};
} // namespace

// The keyboard going into such a view reaches a reader as the contents taking it.
TEST(AccessibilityTest, FocusIntoAViewOfContentsLandsOnTheContents)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    auto* view = new ContentsView;
    layout->addWidget(field);
    layout->addWidget(view);
    kit::followFocusIntoContents(view);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    AccessibleEventLog log;
    view->setFocus();
    auto contentsFocused = [&] {
        for (const AccessibleEventRecord& e : log.events)
            if (e.type == QAccessible::Focus && e.role == QAccessible::Document && e.name == QLatin1String("Shop"))
                return true;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(contentsFocused, 5000));
    // Leaving it says nothing of the contents.
    log.events.clear();
    field->setFocus();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(contentsFocused());
}

// A caption labels the control beside it once shown: the next cell of its grid row, the
// field of its form row, the next widget of a row of boxes (past a nested layout's first),
// the control below it in a column; a caption with a buddy of its own keeps it, and one
// with nothing to label (a label below it, nothing after it) labels nothing. A reader
// meets the caption first, whichever was made first.
TEST(AccessibilityTest, ACaptionLabelsTheControlBesideIt)
{
    kit::labelControlsByTheirCaptions();
    struct Case {
        const char* name;
        // Builds the window's layout; answers the caption and the widget it should label.
        std::function<std::pair<QLabel*, QWidget*>(QWidget*)> build;
    };
    const Case cases[] = {
        {"grid row", [](QWidget* w) {
             auto* grid = new QGridLayout(w);
             auto* caption = new QLabel(QStringLiteral("Find:"), w);
             auto* field = new QLineEdit(w);
             grid->addWidget(new QLabel(QStringLiteral("Other:"), w), 0, 0);
             grid->addWidget(new QLineEdit(w), 0, 1);
             grid->addWidget(caption, 1, 0);
             grid->addWidget(field, 1, 1, 1, 3);
             return std::pair<QLabel*, QWidget*>{caption, field};
         }},
        {"grid row, the control made before its caption", [](QWidget* w) {
             auto* grid = new QGridLayout(w);
             auto* value = new QLabel(QStringLiteral("HTML Document"), w);
             auto* caption = new QLabel(QStringLiteral("Kind:"), w);
             grid->addWidget(caption, 0, 0);
             grid->addWidget(value, 0, 1);
             return std::pair<QLabel*, QWidget*>{caption, value};
         }},
        {"form row", [](QWidget* w) {
             auto* form = new QFormLayout(w);
             auto* caption = new QLabel(QStringLiteral("Kind:"), w);
             auto* value = new QLabel(QStringLiteral("HTML"), w);
             form->addRow(caption, value);
             return std::pair<QLabel*, QWidget*>{caption, value};
         }},
        {"row of boxes, a nested layout", [](QWidget* w) {
             auto* outer = new QVBoxLayout(w);
             auto* row = new QHBoxLayout;
             outer->addLayout(row);
             auto* caption = new QLabel(QStringLiteral("Scope:"), w);
             auto* inner = new QHBoxLayout;
             auto* first = new QCheckBox(QStringLiteral("Whole"), w);
             row->addWidget(caption);
             row->addLayout(inner);
             inner->addWidget(first);
             inner->addWidget(new QCheckBox(QStringLiteral("Part"), w));
             return std::pair<QLabel*, QWidget*>{caption, first};
         }},
        {"column, control below", [](QWidget* w) {
             auto* column = new QVBoxLayout(w);
             auto* caption = new QLabel(QStringLiteral("Regions:"), w);
             auto* list = new QListWidget(w);
             column->addWidget(caption);
             column->addWidget(list);
             return std::pair<QLabel*, QWidget*>{caption, list};
         }},
        {"column, a label below", [](QWidget* w) {
             auto* column = new QVBoxLayout(w);
             auto* caption = new QLabel(QStringLiteral("Note:"), w);
             column->addWidget(caption);
             column->addWidget(new QLabel(QStringLiteral("words"), w));
             return std::pair<QLabel*, QWidget*>{caption, nullptr};
         }},
        {"nothing after it", [](QWidget* w) {
             auto* row = new QHBoxLayout(w);
             auto* caption = new QLabel(QStringLiteral("Alone:"), w);
             row->addWidget(caption);
             return std::pair<QLabel*, QWidget*>{caption, nullptr};
         }},
        {"its own buddy kept", [](QWidget* w) {
             auto* row = new QHBoxLayout(w);
             auto* caption = new QLabel(QStringLiteral("Name:"), w);
             auto* own = new QLineEdit(w);
             row->addWidget(caption);
             row->addWidget(new QLineEdit(w));
             row->addWidget(own);
             caption->setBuddy(own);
             return std::pair<QLabel*, QWidget*>{caption, own};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        const auto [caption, labelled] = c.build(&window);
        EXPECT_EQ(caption->buddy(), c.name == std::string("its own buddy kept") ? labelled : nullptr); // not before it shows
        window.show();
        EXPECT_EQ(caption->buddy(), labelled);
        // Read before what it labels.
        if (labelled && labelled->parentWidget() == &window) {
            EXPECT_LT(window.children().indexOf(caption), window.children().indexOf(labelled));
        }
    }
}

#include "AccessibilityTest.moc"
