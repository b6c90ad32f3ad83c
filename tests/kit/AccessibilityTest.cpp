#include "kit/Accessibility.h"

#include "AccessibleEventLog.h"

#include <QAccessible>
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
