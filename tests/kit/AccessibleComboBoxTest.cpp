#include "kit/AccessibleComboBox.h"
#include "kit/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

// A combo box is named by what it is for, never by what it shows: the name the program
// gave it, else the label beside it (also kept as the "labelled by" relation). What it
// shows is its value, whichever item that is.
TEST(AccessibleComboBoxTest, IsNamedByItsLabelOrTheProgramsNameAndReadsItsValue)
{
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* kind = new QComboBox;
    kind->addItems({QStringLiteral("Local File"), QStringLiteral("URL")});
    kind->setAccessibleName(QStringLiteral("Picture Kind"));
    auto* label = new QLabel(QStringLiteral("Encoding:"));
    auto* labelled = new QComboBox;
    labelled->addItem(QStringLiteral("UTF-8"));
    label->setBuddy(labelled);
    auto* find = new QComboBox;
    find->setEditable(true);
    find->setAccessibleName(QStringLiteral("Find"));
    for (QWidget* w : {static_cast<QWidget*>(kind), static_cast<QWidget*>(label), static_cast<QWidget*>(labelled),
                       static_cast<QWidget*>(find)})
        layout->addWidget(w);
    window.show();

    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(kind);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::ComboBox);
    for (int item : {0, 1}) {
        kind->setCurrentIndex(item);
        EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Picture Kind"));
        EXPECT_EQ(a->text(QAccessible::Value), kind->itemText(item));
        EXPECT_TRUE(a->text(QAccessible::Description).isEmpty());
    }
    // Opened and closed by its action, as by a click.
    ASSERT_TRUE(a->actionInterface());
    EXPECT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    a->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_TRUE(kind->view()->isVisible());
    a->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_FALSE(kind->view()->isVisible());

    // A labelled box is named by its label (without the colon) and keeps it as the relation.
    QAccessibleInterface* b = QAccessible::queryAccessibleInterface(labelled);
    EXPECT_EQ(b->text(QAccessible::Name), QStringLiteral("Encoding"));
    EXPECT_EQ(b->text(QAccessible::Value), QStringLiteral("UTF-8"));
    EXPECT_TRUE(b->text(QAccessible::Description).isEmpty());
    const auto labels = b->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels.first().first->object(), label);

    // An editable box: its field is its second child and has the keyboard; the box keeps
    // its name whatever is typed.
    QAccessibleInterface* c = QAccessible::queryAccessibleInterface(find);
    ASSERT_EQ(c->childCount(), 2);
    EXPECT_EQ(c->child(1)->object(), find->lineEdit());
    EXPECT_EQ(c->indexOfChild(c->child(1)), 1);
    EXPECT_EQ(c->child(0)->object(), find->view());
    EXPECT_EQ(c->focusChild(), c->child(1));
    EXPECT_EQ(c->text(QAccessible::Name), QStringLiteral("Find"));
    find->lineEdit()->setText(QStringLiteral("needle"));
    EXPECT_EQ(c->text(QAccessible::Name), QStringLiteral("Find"));
    EXPECT_EQ(c->text(QAccessible::Value), QStringLiteral("needle"));
}

// A field's clear button (shown while it has text) is announced by name.
TEST(AccessibleClearButtonTest, TheClearButtonOfAFieldHasAName)
{
    QLineEdit field;
    kit::enableNamedClearButton(&field);
    field.setText(QStringLiteral("needle"));
    field.show();
    QToolButton* clear = field.findChild<QToolButton*>();
    ASSERT_TRUE(clear);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(clear);
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("Clear"));
    QTest::mouseClick(clear, Qt::LeftButton);
    EXPECT_TRUE(field.text().isEmpty());
}
