/*
 * Checks two error-checker views. An error cell's best height grows by one line spacing for each
 * line of the description. The language list exposes each language to screen readers as a list
 * child, with its name, an error-count summary, its selection state and its place on screen. A
 * press through accessibility chooses a language just as a click does.
 */
#include "document/KELErrorCheckerViews.h"

#include "AccessibleEventLog.h"
#include "support/KELSyntaxCheckError.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetrics>
#include <QSignalSpy>
#include <memory>

TEST(KELErrorCheckerErrorCellTest, EveryLineOfAMessageGetsRoom)
{
    const QFont font;
    const int line = QFontMetrics(font).lineSpacing();
    struct Case {
        const char* description;
        int lines;
    } cases[] = {{"one line", 1}, {"first\nsecond\nthird", 3}, {"a\n\nb\nc\nd", 5}};
    for (const Case& c : cases) {
        KELSyntaxCheckError error = KELSyntaxCheckError::error();
        error.setTitle(QStringLiteral("Title"));
        error.setDescription(QString::fromLatin1(c.description));
        const int height = KELErrorCheckerErrorCell::optimalCellHeightForWidth(&error, 600, false, font);
        // With line spacing L, the three-line case must give a height of at least 28+3L−1 and
        // below 28+4L; the blank line in the five-line case counts too.
        EXPECT_GE(height, 28 + c.lines * line - 1) << c.description;
        EXPECT_LT(height, 28 + (c.lines + 1) * line) << c.description;
    }
}

TEST(KELErrorCheckerTypeListViewTest, AReaderFindsEachLanguageWithItsSummaryAndCanChooseIt)
{
    auto result = std::make_shared<KELSyntaxCheckResult>();
    result->establishType(QStringLiteral("HTML"), false);
    result->establishType(QStringLiteral("CSS"), false);
    // Both errors go to HTML, so its summary reads "2 Errors" and CSS reads "No Errors".
    result->addError(KELSyntaxCheckError::error(), QStringLiteral("HTML"));
    result->addError(KELSyntaxCheckError::error(), QStringLiteral("HTML"));
    KELErrorCheckerTypeListView view;
    view.resize(180, 200);
    view.setSyntaxCheckResult(result);
    view.show();

    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&view);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->role(), QAccessible::List);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Languages"));
    ASSERT_EQ(list->childCount(), 2);
    QAccessibleInterface* html = list->child(0);
    QAccessibleInterface* css = list->child(1);
    EXPECT_EQ(html->text(QAccessible::Name), QStringLiteral("HTML"));
    EXPECT_EQ(html->text(QAccessible::Description), QStringLiteral("2 Errors"));
    EXPECT_EQ(css->text(QAccessible::Description), QStringLiteral("No Errors"));
    // After a result is set, the first language starts out selected.
    EXPECT_TRUE(html->state().selected);
    EXPECT_FALSE(css->state().selected);
    const QRect second = css->rect();
    // Hit-testing the centre of the second row gives back the same child interface.
    EXPECT_EQ(list->childAt(second.center().x(), second.center().y()), css);

    // Pressing a language chooses it, as a click does; the reader hears of it.
    AccessibleEventLog log;
    QSignalSpy changed(&view, &KELErrorCheckerTypeListView::selectedTypeResultChanged);
    css->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(view.selectedIndex(), 1u);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(css->state().selected);
    const QList<AccessibleEventRecord> selected = log.ofType(QAccessible::Selection, &view);
    ASSERT_EQ(selected.size(), 1);
    // The Selection event names the list's child at index 1, the CSS row.
    EXPECT_EQ(selected.first().child, 1);
}
