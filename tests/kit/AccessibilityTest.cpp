#include "kit/Accessibility.h"

#include "AccessibleEventLog.h"
#include "kit/AccessibleItems.h"

#include <QAccessible>
#include <QApplication>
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

#include "AccessibilityTest.moc"
