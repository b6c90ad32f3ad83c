/*
 * Tests for kit::Alert along two paths. A test responder answers an alert without showing
 * anything. The real path shows a QMessageBox, which the tests find among the visible top-level
 * widgets to check its buttons, keys, size, wrapping and text. Modal runs block, so a polling
 * timer answers them from inside their own event loop; sheets return at once and report through a
 * callback. ResponderReset clears Alert's static test hooks at scope end, so a responder or forced
 * suppression state set by one test does not reach the next. Responses count from 1000 for the
 * first added button.
 */
#include "kit/ActionRouter.h"
#include "kit/Alert.h"
#include "kit/Log.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QScreen>
#include <QTextDocument>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// The responder and the forced suppression state are static on Alert. A test that sets either
// declares this guard first, and its destructor resets both even when an ASSERT returns early from
// the test.
struct ResponderReset {
    ~ResponderReset()
    {
        kit::Alert::setResponderForTesting(nullptr);
        kit::Alert::setSuppressionCheckedForTesting(false);
    }
};

// Only a visible box counts, so a box left hidden by an earlier case is skipped; returns null when
// none is up.
QMessageBox* visibleBox()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Matches the exact button text and returns null on no match; callers that click the result depend
// on the title being present.
QAbstractButton* buttonTitled(QMessageBox* box, const QString& title)
{
    for (QAbstractButton* b : box->buttons())
        if (b->text() == title)
            return b;
    return nullptr;
}

// Answers the next real alert from inside its event loop.
void answerWhenShown(std::function<void(QMessageBox*)> answer)
{
    // runModal blocks the calling code, so only its nested event loop can fire this timer. The
    // timer lives on the heap and removes itself with deleteLater once a box is up. It polls every
    // 10 ms, and stops before answering so a later tick cannot answer the same box twice.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        if (QMessageBox* box = visibleBox()) {
            poll->stop();
            poll->deleteLater();
            answer(box);
        }
    });
    poll->start(10);
}

} // namespace

// SecondButtonReturn comes back from runModal as 1001, the code of the second added button. seen
// collects the message, the informative text and the three titles, five entries in all. A null
// visibleBox shows nothing was put on screen.
TEST(AlertTest, TestResponderAnswersWithoutShowingAndLogsTheMessage)
{
    ResponderReset reset;
    QStringList seen;
    kit::Alert::setResponderForTesting([&](const kit::Alert& a) {
        seen << a.messageText() << a.informativeText() << a.buttonTitles();
        return kit::Alert::SecondButtonReturn;
    });
    kit::LogCapture log;
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("Do you want to save the changes?"));
    alert.setInformativeText(QStringLiteral("Your changes will be lost."));
    EXPECT_EQ(alert.addButton(QStringLiteral("Save")), 1000);
    EXPECT_EQ(alert.addButton(QStringLiteral("Cancel")), 1001);
    EXPECT_EQ(alert.addButton(QStringLiteral("Don't Save")), 1002);
    alert.setShowsSuppressionButton(true);
    // Forcing the state makes the alert report its suppression box as checked although no box was
    // ever shown.
    kit::Alert::setSuppressionCheckedForTesting(true);
    EXPECT_EQ(alert.runModal(), 1001);
    EXPECT_TRUE(alert.suppressionChecked());
    EXPECT_TRUE(log.contains(QStringLiteral("Alert: Do you want to save the changes?")));
    EXPECT_EQ(seen.size(), 5);
    EXPECT_EQ(visibleBox(), nullptr);

    // A sheet completes at once, with the suppression state on the copy it hands back.
    int response = 0;
    bool suppressed = false;
    // Unchecking here first shows that the state read inside the callback comes from the forced
    // hook, not from this object's own setting.
    alert.setSuppressionChecked(false);
    // The explicit std::function type selects the callback form that also receives an Alert, which
    // the callback reads the suppression state from; with the responder set, it runs before
    // beginSheet returns.
    alert.beginSheet(nullptr, std::function<void(int, const kit::Alert&)>([&](int r, const kit::Alert& a) {
                         response = r;
                         suppressed = a.suppressionChecked();
                     }));
    EXPECT_EQ(response, 1001);
    EXPECT_TRUE(suppressed);
}

TEST(AlertTest, FromErrorUsesDescriptionSuggestionAndRecoveryOptions)
{
    ResponderReset reset;
    kit::Error error = kit::Error::withDescription(QStringLiteral("KELErrorDomain"), 3,
                                                   QStringLiteral("The document could not be saved in its encoding."),
                                                   QStringLiteral("Save it as UTF-8 instead?"));
    error.setRecoveryOptions({QStringLiteral("Use UTF-8"), QStringLiteral("Cancel")});
    int chosen = -1;
    // Records the option index it receives and reports success only for index 0. FirstButtonReturn
    // therefore gives chosen 0 and true, and SecondButtonReturn gives chosen 1 and false, so the
    // index of the clicked button becomes the recovery option.
    error.setRecoveryAttempter([&](int option) {
        chosen = option;
        return option == 0;
    });
    const kit::Alert alert = kit::Alert::fromError(error);
    EXPECT_EQ(alert.messageText(), QStringLiteral("The document could not be saved in its encoding."));
    EXPECT_EQ(alert.informativeText(), QStringLiteral("Save it as UTF-8 instead?"));
    EXPECT_EQ(alert.buttonTitles(), (QStringList{QStringLiteral("Use UTF-8"), QStringLiteral("Cancel")}));

    kit::Alert::setResponderForTesting([](const kit::Alert&) { return kit::Alert::FirstButtonReturn; });
    EXPECT_TRUE(kit::Alert::presentError(error));
    EXPECT_EQ(chosen, 0);
    bool recovered = true;
    kit::Alert::setResponderForTesting([](const kit::Alert&) { return kit::Alert::SecondButtonReturn; });
    kit::Alert::presentErrorSheet(error, nullptr, [&](bool r) { recovered = r; });
    EXPECT_FALSE(recovered);
    EXPECT_EQ(chosen, 1);

    // No options: a single OK, and nothing to recover.
    const kit::Alert plain = kit::Alert::fromError(kit::Error(kit::ErrorDomainCocoa, kit::FileReadNoSuchFileError));
    EXPECT_EQ(plain.buttonTitles(), QStringList{QStringLiteral("OK")});
    EXPECT_FALSE(kit::Alert::presentError(kit::Error(kit::ErrorDomainCocoa, kit::FileReadNoSuchFileError)));
}

TEST(AlertTest, RealModalAlertAnswersWithTheClickedButton)
{
    struct Case {
        const char* what;
        std::function<void(QMessageBox*)> answer;
        int expected;
    };
    // Return takes the first button (1000). Escape takes the button titled Cancel (1001) although
    // Cancel is the second button, not the last.
    const Case cases[] = {
        {"click Don't Save", [](QMessageBox* b) { buttonTitled(b, QStringLiteral("Don't Save"))->click(); }, 1002},
        {"Return takes the first", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Return); }, 1000},
        {"Escape takes Cancel", [](QMessageBox* b) { QTest::keyClick(b, Qt::Key_Escape); }, 1001},
    };
    for (const Case& c : cases) {
        kit::Alert alert;
        alert.setMessageText(QStringLiteral("Close?"));
        alert.addButton(QStringLiteral("Save"));
        alert.addButton(QStringLiteral("Cancel"));
        alert.addButton(QStringLiteral("Don't Save"));
        alert.setShowsSuppressionButton(true);
        // The suppression box is ticked before each answer, so every case also checks that its
        // state is read back after the box closes. c is captured by reference, which holds because
        // the answer runs inside runModal while c is still in scope.
        answerWhenShown([&](QMessageBox* box) {
            EXPECT_EQ(box->text(), QStringLiteral("Close?"));
            ASSERT_NE(box->checkBox(), nullptr);
            box->checkBox()->setChecked(true);
            c.answer(box);
        });
        EXPECT_EQ(alert.runModal(), c.expected) << c.what;
        EXPECT_TRUE(alert.suppressionChecked()) << c.what;
    }
}

TEST(AlertTest, SheetIsWindowModalAndDoesNotBlock)
{
    QMainWindow window;
    window.show();
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("Revert?"));
    alert.addButton(QStringLiteral("Revert"));
    alert.addButton(QStringLiteral("Cancel"));
    int response = 0;
    alert.beginSheet(&window, [&](int r) { response = r; });
    // beginSheet returns before any answer, so the callback has not run and response is still 0.
    EXPECT_EQ(response, 0); // returned before the user answered
    // Finding the box as a child of the window shows the sheet is parented to it rather than shown
    // as its own top-level box.
    QMessageBox* box = window.findChild<QMessageBox*>();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    buttonTitled(box, QStringLiteral("Revert"))->click();
    // The callback may arrive only after the click is processed, so the test waits for it instead
    // of reading response at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return response != 0; }, 60000));
    EXPECT_EQ(response, 1000);
}

// A long message and a long informative text wrap inside an alert of a readable
// width: every line of both shows, none is cut at the alert's edge or bottom.
TEST(AlertTest, LongTextsWrapAndShowWhole)
{
    ResponderReset reset;
    // The path has no spaces, so it is one word longer than a readable line, and the wrapping
    // checks must hold for it too.
    const QString sentence = QStringLiteral("The document could not be saved because the folder that holds it is no longer there. ");
    const QString path = QStringLiteral("/home/someone/Sites/a-rather-long-folder-name/another-long-folder-name/"
                                        "yet-another-folder/and-the-page-itself-with-a-long-name.html");
    struct Case {
        const char* what;
        QString message;
        QString informative;
    } const cases[] = {
        { "long message", sentence.repeated(4), QString() },
        { "long informative text", QStringLiteral("Save failed."), sentence.repeated(8) },
        { "both long, with a long path", sentence.repeated(3) + path, sentence.repeated(6) + path },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kit::Alert alert;
        alert.setMessageText(c.message);
        alert.setInformativeText(c.informative);
        alert.addButton(QStringLiteral("OK"));
        alert.addButton(QStringLiteral("Cancel"));
        alert.setShowsSuppressionButton(true);
        // Any response is ignored; the box stays up so its layout can be measured, and reject
        // closes it at the end of the case.
        alert.beginSheet(nullptr, [](int) { });
        QMessageBox* box = visibleBox();
        ASSERT_TRUE(box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        QCoreApplication::processEvents();
        const QRect screen = box->screen()->availableGeometry();
        EXPECT_GE(box->width(), 400);
        EXPECT_LE(box->width(), screen.width());
        EXPECT_LE(box->height(), screen.height());
        // Counts every visible label with text: at least one when only the message is set, two
        // when an informative text is set too.
        int shown = 0;
        for (QLabel* label : box->findChildren<QLabel*>()) {
            if (!label->isVisible() || label->text().isEmpty())
                continue;
            ++shown;
            SCOPED_TRACE(label->text().left(30).toStdString());
            const QRect inBox(label->mapTo(box, QPoint(0, 0)), label->size());
            EXPECT_TRUE(box->rect().contains(inBox)) << inBox.x() << "," << inBox.y() << " " << inBox.width() << "x"
                                                     << inBox.height() << " in " << box->width() << "x" << box->height();
            const QRect text = label->contentsRect();
            // A wrapping label must be at least as tall as its text needs at its width; a label
            // that does not wrap must be wide enough for its unwrapped size hint.
            if (label->wordWrap())
                EXPECT_LE(label->heightForWidth(label->width()), label->height());
            else
                EXPECT_LE(label->sizeHint().width(), label->width());
            // No line wider than the label: the longest word (the path) wraps too.
            const QRect needed = label->fontMetrics().boundingRect(QRect(0, 0, text.width(), 100000),
                int(Qt::TextWordWrap), label->text());
            // The text is laid out with word wrap in the label's content width; any line still
            // wider than that means a word was not broken.
            EXPECT_LE(needed.width(), text.width());
            EXPECT_LE(needed.height(), text.height());
        }
        EXPECT_GE(shown, c.informative.isEmpty() ? 1 : 2);
        // Closing the box here keeps visibleBox in the next case from finding this one.
        box->reject();
        QCoreApplication::processEvents();
    }
}

// A short message over a longer explanation: the explanation wraps at a readable
// line length, not at the width of the short message, and the title has room.
TEST(AlertTest, AShortMessageDoesNotNarrowItsExplanation)
{
    ResponderReset reset;
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("Open Externally"));
    alert.setInformativeText(QStringLiteral("The document \"photo.raw\" will open in an external application because its "
                                            "file extension is not recognized."));
    alert.beginSheet(nullptr, [](int) { });
    QMessageBox* box = visibleBox();
    ASSERT_TRUE(box);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    QCoreApplication::processEvents();
    // Looks the label up by the object name QMessageBox gives its informative label.
    QLabel* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    const QFontMetrics metrics(informative->font());
    // Two lines at most, where a narrow box made five or six.
    EXPECT_LE(informative->height(), 2 * metrics.lineSpacing() + informative->contentsMargins().top()
                                         + informative->contentsMargins().bottom() + 4);
    // The box must be wider than its title by 100 pixels, so the title is not cut.
    EXPECT_GE(box->width(), metrics.horizontalAdvance(box->windowTitle()) + 100);
    EXPECT_EQ(box->windowTitle(), QCoreApplication::applicationName());
    box->reject();
    QCoreApplication::processEvents();
}

// Texts show as given: tag names in them are text, never markup that vanishes.
TEST(AlertTest, TextsWithTagsShowAsGiven)
{
    ResponderReset reset;
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("Bad <b>tag</b>"));
    alert.setInformativeText(QStringLiteral("The element <div> is not closed before </body>."));
    alert.beginSheet(nullptr, [](int) { });
    QMessageBox* box = visibleBox();
    ASSERT_TRUE(box);
    QStringList shown;
    for (QLabel* label : box->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        // Each label is rendered by its own text format. If tags had been taken as markup they
        // would vanish and the rendered text would differ from what was set.
        QTextDocument rendered;
        if (label->textFormat() == Qt::PlainText)
            rendered.setPlainText(label->text());
        else
            rendered.setHtml(label->text());
        shown << rendered.toPlainText();
    }
    // Both texts must come back unchanged and in order, the message first.
    EXPECT_EQ(shown, (QStringList { alert.messageText(), alert.informativeText() }));
    box->reject();
    QCoreApplication::processEvents();
}

// At start the window manager may not have given any window the keyboard yet: an
// alert of no particular window then stands over the main window the user sees in
// front, the one shown last, not at the corner of the screen.
TEST(AlertTest, WithNoWindowActiveAnAlertStandsOverTheMainWindowShownLast)
{
    // Creates the shared router before any window is shown, so it sees every window shown below.
    kit::ActionRouter::shared(); // watches windows as the program does from its start
    QApplication::setActiveWindow(nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return !QApplication::activeWindow(); }, 60000));
    QMainWindow first;
    QMainWindow second;
    QMainWindow minimized;
    for (QMainWindow* w : {&first, &second, &minimized})
        w->setAttribute(Qt::WA_ShowWithoutActivating);
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("Opened"));
    // No window is shown yet, so the alert has nothing to stand over.
    EXPECT_EQ(alert.windowShownOver(), nullptr) << "no window up";

    struct Step {
        const char* what;
        std::function<void()> act;
        QWidget* expected;
    } const steps[] = {
        {"the first window shown", [&] { first.show(); }, &first},
        {"a second window shown after it", [&] { second.show(); }, &second},
        {"the first shown again", [&] { first.hide(); first.show(); }, &first},
        {"a minimized window is not in front", [&] { minimized.showMinimized(); }, &first},
        {"the front window closed", [&] { first.hide(); }, &second},
    };
    // The steps build on one another. Hiding and showing first brings it back to the front. A
    // minimized window never counts as in front. Hiding first falls back to second, the window
    // shown before it.
    for (const Step& step : steps) {
        step.act();
        ASSERT_EQ(QApplication::activeWindow(), nullptr) << step.what;
        EXPECT_EQ(alert.windowShownOver(), step.expected) << step.what;
    }
}
