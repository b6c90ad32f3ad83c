#include "kit/GuessDialog.h"

#include "kit/SpellChecker.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(GuessDialog, ButtonsActOnTheShownWord)
{
    kit::SpellChecker checker;
    checker.setWordCheckerForTesting([](const QString&) { return true; });
    kit::GuessDialog dialog;
    QString changed, ignored, learned;
    int next = 0;
    dialog.onChange = [&](const QString& r) { changed = r; };
    dialog.onIgnore = [&](const QString& w) { ignored = w; };
    dialog.onLearn = [&](const QString& w) { learned = w; };
    dialog.onFindNext = [&] { ++next; };

    dialog.showWord(QStringLiteral("hosue"), checker);
    dialog.guessList()->addItem(QStringLiteral("house"));
    dialog.guessList()->setCurrentRow(dialog.guessList()->count() - 1);
    EXPECT_EQ(dialog.replacement(), QStringLiteral("house"));
    QTest::mouseClick(dialog.changeButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.ignoreButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.learnButton(), Qt::LeftButton);
    QTest::mouseClick(dialog.findNextButton(), Qt::LeftButton);
    EXPECT_EQ(changed, QStringLiteral("house"));
    EXPECT_EQ(ignored, QStringLiteral("hosue"));
    EXPECT_EQ(learned, QStringLiteral("hosue"));
    EXPECT_EQ(next, 1);

    // No word left: only Find Next stays.
    dialog.showWord(QString(), checker);
    EXPECT_FALSE(dialog.changeButton()->isEnabled());
    EXPECT_FALSE(dialog.learnButton()->isEnabled());
    EXPECT_TRUE(dialog.findNextButton()->isEnabled());
}

// The panel says each word once: a reader reads a panel's texts that label no control
// as the panel's description, before the announcement of the word that one of them
// shows, so every text of the panel labels the control it is about.
// Learn is offered for a word the personal list can keep, never for a longer one:
// Ignore and Change still are.
TEST(GuessDialog, LearnIsOfferedOnlyForAWordThatCanBeLearned)
{
    kit::SpellChecker checker;
    checker.setWordCheckerForTesting([](const QString&) { return false; });
    kit::GuessDialog dialog;
    for (const qsizetype length : { kit::SpellChecker::LongestWord - 1, kit::SpellChecker::LongestWord,
             kit::SpellChecker::LongestWord + 1, qsizetype(300000) }) {
        SCOPED_TRACE(length);
        dialog.showWord(QString(length, QLatin1Char('q')), checker);
        EXPECT_EQ(dialog.learnButton()->isEnabled(), length <= 128);
        EXPECT_TRUE(dialog.ignoreButton()->isEnabled());
        EXPECT_TRUE(dialog.changeButton()->isEnabled());
    }
}

TEST(GuessDialog, EveryTextOfThePanelLabelsAControl)
{
    kit::SpellChecker checker;
    checker.setWordCheckerForTesting([](const QString&) { return true; });
    kit::GuessDialog dialog;
    for (const QString& word : {QStringLiteral("cr\u00e8me"), QString()}) {
        dialog.showWord(word, checker);
        int texts = 0;
        for (QLabel* label : dialog.findChildren<QLabel*>()) {
            if (label->text().isEmpty())
                continue;
            ++texts;
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
            ASSERT_TRUE(accessible);
            EXPECT_FALSE(accessible->relations(QAccessible::Labelled).isEmpty()) << label->text().toStdString();
        }
        EXPECT_GT(texts, 0);
    }
}

// Whatever the length of the word, the panel keeps a width that fits a screen, with
// every button inside it; the speller is asked for guesses only for words a
// dictionary can hold, and the field keeps the whole word for Change.
TEST(GuessDialog, ThePanelKeepsItsWidthForAWordOfAnyLength)
{
    struct Dictionary : kit::SpellDictionary
    {
        QList<qsizetype>* asked = nullptr;
        bool check(const QString&) override { return false; }
        QStringList suggest(const QString& w) override
        {
            asked->append(w.size());
            return { QStringLiteral("guess") };
        }
        void add(const QString&) override { }
        void addToSession(const QString&) override { }
    };
    QList<qsizetype> asked;
    kit::SpellChecker checker;
    checker.setDictionaryOpenerForTesting(QStringLiteral("en_US"), [&asked](const QString&) {
        auto dictionary = std::make_unique<Dictionary>();
        dictionary->asked = &asked;
        return dictionary;
    });
    const qsizetype lengths[] = { 1, 20, kit::SpellChecker::LongestWord, kit::SpellChecker::LongestWord + 1, 300,
        5000, 262000, 0 };
    // One panel for every word, as the editor keeps it.
    kit::GuessDialog dialog;
    for (const qsizetype length : lengths) {
        SCOPED_TRACE(std::to_string(length) + " letters");
        const QString word(length, QLatin1Char('w'));
        asked.clear();
        dialog.showWord(word, checker);
        dialog.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        QApplication::processEvents();
        EXPECT_LE(dialog.width(), 640);
        EXPECT_LE(dialog.sizeHint().width(), 640);
        for (QPushButton* button : { dialog.changeButton(), dialog.findNextButton(), dialog.ignoreButton(),
                 dialog.learnButton() }) {
            const QRect inDialog(button->mapTo(&dialog, QPoint(0, 0)), button->size());
            EXPECT_TRUE(dialog.rect().contains(inDialog)) << button->text().toStdString();
        }
        const bool guessed = length > 0 && length <= kit::SpellChecker::LongestWord;
        EXPECT_EQ(asked, guessed ? QList<qsizetype> { length } : QList<qsizetype> {});
        EXPECT_EQ(dialog.guessList()->count(), guessed ? 1 : 0);
        EXPECT_EQ(dialog.replacement(), word);
        EXPECT_EQ(dialog.changeButton()->isEnabled(), length > 0);
    }
}

} // namespace
