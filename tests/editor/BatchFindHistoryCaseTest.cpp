// Batch Find's field offers its history as the user types, but never changes what was
// typed: a history item that differs only in case is no completion of it.

#include "editor/BatchTextFinder.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

TEST(BatchFindHistoryCase, TypedTextKeepsItsCaseWhateverTheHistoryHolds)
{
    BatchTextFinder& finder = BatchTextFinder::shared();
    QComboBox* box = finder.findComboBox();
    ASSERT_TRUE(box && box->lineEdit());
    box->clear();
    box->addItems({ QStringLiteral("Mozilla"), QStringLiteral("moz-border-radius"), QStringLiteral("MOZ_LEGACY") });
    finder.window()->show();
    box->lineEdit()->setFocus();
    QApplication::processEvents();
    const struct {
        const char* typed;
        const char* searched; // the field's text once the search starts (Return)
    } cases[] = {
        { "MOZ", "MOZ_LEGACY" }, // the history item it begins, case and all
        { "mOz", "mOz" },
        { "Moz", "Mozilla" },
        { "moz", "moz-border-radius" },
        { "MOZI", "MOZI" },
        { "x", "x" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        box->setEditText(QString());
        QTest::keyClicks(box->lineEdit(), QString::fromUtf8(c.typed));
        QApplication::processEvents();
        EXPECT_TRUE(box->currentText().startsWith(QString::fromUtf8(c.typed))) << box->currentText().toStdString();
        // Accepting the completion as Return does.
        box->lineEdit()->end(false);
        EXPECT_EQ(box->currentText(), QString::fromUtf8(c.searched));
    }
    finder.window()->hide();
}
