#include "CheckerTestSupport.h"
#include "SeededRandom.h"
#include "kit/document/DocumentTestSupport.h"

#include "app/RegisteredDefaults.h"
#include "document/KELCheckerServices.h"
#include "document/KELErrorChecker.h"
#include "document/KELErrorCheckerViews.h"
#include "document/DocumentSystem.h"
#include "document/DocumentWindowController.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentCommands.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "editor/KELLineNumberView.h"
#include "editor/KELTooltip.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/TextStorage.h"
#include "kit/UndoManager.h"
#include "support/DefaultsKeys.h"
#include "support/Notifications.h"
#include "kit/text/ScrollView.h"
#include "kit/UserDefaults.h"
#include "kit/NotificationCenter.h"
#include "kit/document/WindowController.h"

#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>
#include <numeric>

using kit::Range;

namespace {

class KELCheckerServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        kit::UserDefaults::standard().resetForTesting();
        KELRegisterDefaults();
        kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
        KELFilePrefsManager::resetSharedForTesting();
        kit::DocumentController::resetSharedForTesting();
        DocumentWindowController::setFadeDurationForTesting(0);
        controller = new MyDocumentController(QCoreApplication::instance());
        KELStartDocumentSystem(dir.filePath(QStringLiteral("none.plist")));
        KELInstallCheckerServices();
    }
    void TearDown() override
    {
        for (kit::WindowController* window : kit::WindowController::allWindowControllers())
            if (auto* documents = qobject_cast<DocumentWindowController*>(window))
                documents->closeWindowNow();
        testsupport::drainPostedEvents();
        kit::DocumentController::resetSharedForTesting();
        KELFilePrefsManager::resetSharedForTesting();
    }
    MyDocument* open(const QString& name, const QByteArray& bytes)
    {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        file.close();
        kit::Error error;
        auto* document = qobject_cast<MyDocument*>(controller->openDocumentWithContentsOfURL(QUrl::fromLocalFile(file.fileName()), true, &error));
        testsupport::drainPostedEvents();
        return document;
    }
    static KELErrorChecker* check(MyDocument* document)
    {
        MyDocumentCommands::services().showErrorChecker(document);
        KELErrorChecker* checker = KELErrorChecker::existingErrorCheckerWithDocument(KELSyntaxCheckDocumentForDocument(document));
        if (checker) {
            QSignalSpy shown(checker, &KELErrorChecker::resultShown);
            shown.wait(60000);
        }
        return checker;
    }

    QTemporaryDir dir;
    MyDocumentController* controller = nullptr;
};

} // namespace

TEST_F(KELCheckerServicesTest, CheckDocumentMarksTheGutterAndSelectsErrors)
{
    EXPECT_TRUE(MyDocumentCommands::services().isSyntaxCheckAvailable(QStringLiteral("HTML")));
    EXPECT_FALSE(MyDocumentCommands::services().isSyntaxCheckAvailable(QStringLiteral("Plain Text")));

    MyDocument* document = open(QStringLiteral("page.html"), "<html>\n<body>\n<blink>old</blink>\n</body>\n</html>\n");
    ASSERT_TRUE(document && document->textView());
    KELErrorChecker* checker = check(document);
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->windowTitle(), QStringLiteral("Errors for page.html"));
    ASSERT_EQ(document->documentErrors().size(), 1);
    EXPECT_EQ(document->documentErrors()[0].title(), QStringLiteral("Unrecognized Tag"));
    EXPECT_EQ(document->documentErrors()[0].lineNumber(), 3u);

    KELErrorCheckerTableView* table = checker->errorListTableView();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    EXPECT_EQ(document->textView()->selectedRange(), document->documentErrors()[0].textRange());

    // Closing the document closes its checker.
    QPointer<KELErrorChecker> guard(checker);
    document->close();
    testsupport::drainPostedEvents();
    EXPECT_TRUE(guard.isNull());
}

TEST_F(KELCheckerServicesTest, GutterMarkersAndTooltipsFollowTheEditsOfTheirErrors)
{
    MyDocument* document = open(QStringLiteral("markers.html"),
        "<html>\n<body>\n<div>\n<blink>one</blink>\n</div>\n<p>text</p>\n<marquee>two</marquee>\n</body>\n</html>\n");
    ASSERT_TRUE(document && document->textView());
    KELHTMLView* view = document->textView();
    KELLineNumberView* gutter = document->gutter();
    ASSERT_TRUE(gutter);
    ASSERT_TRUE(check(document));
    ASSERT_EQ(document->documentErrors().size(), 2);
    view->window()->activateWindow();

    // Every marker stands beside the line that now holds its error's text, and its tooltip
    // names that line; the error's range still covers that text.
    auto expectMarkersOnTheirErrors = [&](const char* when) {
        SCOPED_TRACE(when);
        const QString text = view->string();
        QList<qsizetype> wanted;
        for (const char* tag : {"<blink>", "<marquee>"})
            wanted.append(text.indexOf(QLatin1String(tag)));
        ASSERT_EQ(document->documentErrors().size(), 2);
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(document->documentErrors()[i].textRange().location, wanted[i]);
        QList<KELGutterMarker> markers;
        for (const KELGutterMarker& m : gutter->visibleGutterMarkers())
            if (m.type == KELGutterMarker::ErrorGroup)
                markers.append(m);
        ASSERT_EQ(markers.size(), 2);
        const QRectF visible = view->visibleContainerRect();
        for (int i = 0; i < 2; ++i) {
            const QRectF line = view->layoutManager()->lineFragmentRect(wanted[i]);
            const qreal top = line.y() + view->textContainerInset().height() - visible.y();
            EXPECT_GE(markers[i].rect.center().y(), top) << i;
            EXPECT_LT(markers[i].rect.center().y(), top + line.height()) << i;
            const QString lineNumber = QStringLiteral("Line %1:").arg(text.left(wanted[i]).count(QLatin1Char('\n')) + 1);
            gutter->showTooltipForMarker(markers[i]);
            ASSERT_TRUE(gutter->displayedTooltip());
            EXPECT_TRUE(gutter->displayedTooltip()->tooltipView()->textDocument()->toPlainText().contains(lineNumber))
                << i << " " << lineNumber.toStdString();
            gutter->hideTooltip();
        }
    };
    expectMarkersOnTheirErrors("after the check");

    // Return twice at the top of the page.
    view->setSelectedRange(Range(0, 0));
    QTest::keyClick(view, Qt::Key_Return);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(view->string().startsWith(QLatin1String("\n\n<html>")));
    expectMarkersOnTheirErrors("after Return twice at the top");

    // A line typed between the two errors moves the second only.
    const qsizetype paragraph = view->string().indexOf(QLatin1String("<p>"));
    view->setSelectedRange(Range(paragraph, 0));
    view->insertText(QStringLiteral("<br>"));
    view->insertNewline();
    expectMarkersOnTheirErrors("after a line typed between them");

    // Organize Tags re-indents every line in one step.
    MyDocumentCommands::services().organizeTags(view);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->string().contains(QLatin1String("\t\t<blink>")); }, 60000));
    expectMarkersOnTheirErrors("after Organize Tags");

    // Undo brings the text back, and the markers with it.
    document->undoManager()->undo();
    expectMarkersOnTheirErrors("after undoing Organize Tags");
}

// After a check the user edits and fixes the errors one by one from the list: each
// error chosen selects its text as the edits since the check have moved it, whatever
// the list's order, the warnings shown and the language chosen.
TEST_F(KELCheckerServicesTest, ChoosingAnErrorAfterEditsSelectsItsMovedText)
{
    MyDocument* document = open(QStringLiteral("fix.html"),
        "<html>\n<body>\n<p>one</span>\n<blink>two</blink>\n<p style=\"colr: red\">three</p>\n<marquee>four</marquee>\n</body>\n</html>\n");
    ASSERT_TRUE(document && document->textView());
    KELHTMLView* view = document->textView();
    KELErrorChecker* checker = check(document);
    ASSERT_TRUE(checker);
    KELErrorCheckerTableView* table = checker->errorListTableView();
    auto choose = [&](int row) {
        table->clearSelection();
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
    };
    auto selected = [&] { return view->string().mid(view->selectedRange().location, view->selectedRange().length); };
    ASSERT_EQ(table->model()->rowCount(), 3); // HTML: the stray </span>, blink and marquee

    // Six characters typed at the top, at once after the check. The document holds the
    // errors in a list of its own from the moment the result shows: the edit moves them
    // there and copies none (a long list would hold the window).
    EXPECT_TRUE(document->documentErrors().isDetached());
    view->setSelectedRange(Range(0, 0));
    view->insertText(QStringLiteral("Hello "));
    choose(0);
    EXPECT_EQ(selected(), QStringLiteral("</span>"));

    // Fixed one by one from the list, each edit moving the errors after it.
    view->insertText(QStringLiteral("</p>")); // replaces the selection
    choose(1);
    EXPECT_TRUE(selected().startsWith(QStringLiteral("<blink>"))) << selected().toStdString();
    view->insertText(QStringLiteral("<b>two</b>"));
    choose(2);
    EXPECT_TRUE(selected().startsWith(QStringLiteral("<marquee>"))) << selected().toStdString();

    // The style attribute's error, listed under CSS, moves the same way.
    QTest::mouseClick(checker->typeListView(), Qt::LeftButton, {}, QPoint(20, KELErrorCheckerTypeListView::RowHeight + 10));
    ASSERT_EQ(table->model()->rowCount(), 1);
    view->setSelectedRange(Range(0, 0));
    view->insertText(QStringLiteral("<!-- x -->\n"));
    choose(0);
    EXPECT_EQ(selected(), QStringLiteral("colr: red"));
}

// A check's errors stand where the text was when the check took it; edits made while
// it runs come before them and move them too: each row still selects its text.
TEST_F(KELCheckerServicesTest, ErrorsFollowTheEditsMadeWhileTheCheckRan)
{
    struct Case {
        const char* name;
        std::function<void(KELHTMLView*)> edit;
    };
    const Case cases[] = {
        { "typing at the top",
            [](KELHTMLView* view) {
                view->setSelectedRange(Range(0, 0));
                view->insertText(QStringLiteral("Hello "));
            } },
        { "a tab before every line, in one edit of many pieces",
            [](KELHTMLView* view) {
                const QString text = view->string();
                kit::TextReplacements pieces;
                for (qsizetype at = 0; at < text.size();) {
                    pieces.append(Range(at, 0), u"\t");
                    const qsizetype end = text.indexOf(QLatin1Char('\n'), at);
                    if (end < 0)
                        break;
                    at = end + 1;
                }
                view->applyReplacements(pieces);
            } },
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MyDocument* document = open(QStringLiteral("during%1.html").arg(++n), "<html>\n<body>\n<div>\n<p>one</span>\n<blink>two</blink>\n</div>\n</body>\n</html>\n");
        ASSERT_TRUE(document && document->textView());
        KELHTMLView* view = document->textView();
        const QString before = view->string();
        MyDocumentCommands::services().showErrorChecker(document); // the check takes the text now
        KELErrorChecker* checker = KELErrorChecker::existingErrorCheckerWithDocument(KELSyntaxCheckDocumentForDocument(document));
        ASSERT_TRUE(checker);
        QSignalSpy shown(checker, &KELErrorChecker::resultShown);
        c.edit(view);
        ASSERT_EQ(shown.count(), 0) << "the edit came after the result";
        ASSERT_TRUE(shown.wait(60000));
        ASSERT_NE(view->string(), before);
        KELErrorCheckerTableView* table = checker->errorListTableView();
        ASSERT_EQ(table->model()->rowCount(), 2);
        const char* wanted[] = { "</span>", "<blink>" };
        for (int row = 0; row < 2; ++row) {
            table->clearSelection();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
            const QString selected = view->string().mid(view->selectedRange().location, view->selectedRange().length);
            EXPECT_TRUE(selected.startsWith(QLatin1String(wanted[row]))) << row << " " << selected.toStdString();
        }
    }
}

// Each row of the error list shows and says the line its error's text is on now, as
// the gutter marks and choosing the row selects it, after any edit: lines put in or
// taken out above an error, inside it or below it, with every kind of line ending.
TEST_F(KELCheckerServicesTest, ErrorRowsShowTheLineTheirErrorIsOnAfterEveryEdit)
{
    MyDocument* document = open(QStringLiteral("lines.html"),
        "<html>\r\n<body>\n<div>\n<p>one</span>\n<blink>two</blink>\r\n<p>x</p>\r<marquee>four</marquee>\n</body>\n</html>\n");
    ASSERT_TRUE(document && document->textView());
    KELHTMLView* view = document->textView();
    KELErrorChecker* checker = check(document);
    ASSERT_TRUE(checker);
    KELErrorCheckerTableView* table = checker->errorListTableView();
    auto* model = qobject_cast<KELErrorListModel*>(table->model());
    ASSERT_TRUE(model);
    ASSERT_GE(model->rowCount(), 3);
    QSignalSpy rowsChanged(model, &QAbstractItemModel::dataChanged);

    // The line of a position, counted plainly: a line starts after every terminator
    // (after the LF of CR LF).
    auto lineAt = [](const QString& text, qsizetype location) {
        qsizetype line = 1;
        for (qsizetype j = 1; j <= location && j <= text.size(); ++j) {
            const char16_t before = text.at(j - 1).unicode();
            const bool lineFeedNext = j < text.size() && text.at(j) == u'\n';
            if (before == u'\n' || before == 0x85 || before == 0x2028 || before == 0x2029 || (before == u'\r' && !lineFeedNext))
                ++line;
        }
        return line;
    };
    auto expectRowsOnTheirLines = [&](int step) {
        const QString text = view->string();
        for (int row = 0; row < model->rowCount(); ++row) {
            const qsizetype index = model->documentIndexAt(row);
            ASSERT_GE(index, 0);
            ASSERT_LT(index, document->documentErrors().size());
            const KELSyntaxCheckError& error = document->documentErrors().at(index);
            // An edit took its text away: the row names no line (the property below).
            if (error.textRange().isNotFound()) {
                EXPECT_TRUE(model->textGoneAt(row));
                EXPECT_EQ(model->lineNumberAt(row), 0);
                continue;
            }
            const qsizetype line = lineAt(text, error.textRange().location);
            EXPECT_EQ(model->lineNumberAt(row), line) << "step " << step << " row " << row;
            EXPECT_EQ(model->index(row).data(Qt::AccessibleTextRole).toString(),
                QStringLiteral("%1, Line %2").arg(error.title()).arg(line)) << "step " << step << " row " << row;
        }
        // Choosing a row selects its error on the line the row names.
        const int row = step % model->rowCount();
        const qsizetype location = document->documentErrors().at(model->documentIndexAt(row)).textRange().location;
        if (location != kit::NotFound && location < text.size()) {
            table->clearSelection();
            QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(row, 0)).center());
            EXPECT_EQ(lineAt(text, view->selectedRange().location), model->lineNumberAt(row)) << "step " << step << " row " << row;
        }
    };
    expectRowsOnTheirLines(0);

    const QString pieces[] = {QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\n\n\n"),
        QString(QChar(0x2028)), QStringLiteral("<p>"), QStringLiteral("a\nb")};
    SeededRandom random(78);
    for (int step = 1; step <= 60; ++step) {
        const QString text = view->string();
        const qsizetype at = random(text.size() + 1);
        const qsizetype length = random(3) == 0 ? std::min<qsizetype>(random(12), text.size() - at) : 0;
        const QString with = random(4) == 0 ? QString() : pieces[random(7)];
        if (length == 0 && with.isEmpty())
            continue;
        const qsizetype signals = rowsChanged.count();
        view->replaceCharactersWithUndoInRange(Range(at, length), with);
        // The rows are told to show themselves again.
        EXPECT_GT(rowsChanged.count(), signals) << "step " << step;
        expectRowsOnTheirLines(step);
        if (::testing::Test::HasFailure())
            return;
    }
    // Undo walks the edits back: the rows still standing come back to the check's lines.
    while (document->undoManager()->canUndo())
        document->undoManager()->undo();
    expectRowsOnTheirLines(61);
}

// Edits that take an error's text away (deleting its line, cutting it to paste it
// elsewhere, deleting across one of its ends) leave no row pointing at other text: the
// row is greyed, names no line and selects nothing; every other row's error still covers
// its own first and last characters, on the line the row names, and is selected whole.
TEST_F(KELCheckerServicesTest, NoRowPointsAtTextItsErrorIsNoLongerOn)
{
    const QByteArray page = "<html>\n<body>\n<p>one</span>\n<blink>two</blink>\n<p style=\"colr: red\">three</p>\n"
                            "<marquee>four</marquee>\n<p>five</p>\n</body>\n</html>\n";
    const quint32 seeds[] = {11, 12, 13, 14};
    for (const quint32 seed : seeds) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        MyDocument* document = open(QStringLiteral("gone%1.html").arg(seed), page);
        ASSERT_TRUE(document && document->textView());
        KELHTMLView* view = document->textView();
        KELErrorChecker* checker = check(document);
        ASSERT_TRUE(checker);
        KELErrorCheckerTableView* table = checker->errorListTableView();
        auto* model = qobject_cast<KELErrorListModel*>(table->model());
        ASSERT_TRUE(model);
        ASSERT_GE(model->rowCount(), 3);
        const QList<KELSyntaxCheckError> checked = document->documentErrors();
        // Where each character of the page now came from: its position in the checked
        // text, or -1 for text put in since.
        std::vector<qsizetype> origin(size_t(view->string().size()));
        std::iota(origin.begin(), origin.end(), qsizetype(0));
        auto lineAt = [](const QString& text, qsizetype location) { return text.left(location).count(QLatin1Char('\n')) + 1; };
        auto replace = [&](qsizetype at, qsizetype length, const QString& with) {
            view->replaceCharactersWithUndoInRange(Range(at, length), with);
            origin.erase(origin.begin() + at, origin.begin() + at + length);
            origin.insert(origin.begin() + at, size_t(with.size()), qsizetype(-1));
        };
        SeededRandom random(seed);
        for (int step = 1; step <= 24; ++step) {
            SCOPED_TRACE(::testing::Message() << "step " << step);
            const QString text = view->string();
            // Near an error as often as not: its start, its end or inside it.
            qsizetype at = random(text.size() + 1);
            if (random(2) == 0) {
                const KELSyntaxCheckError& near = checked.at(random(checked.size()));
                const qsizetype from = std::distance(origin.begin(), std::find(origin.begin(), origin.end(), near.textRange().location));
                at = std::min<qsizetype>(text.size(), from + random(near.textRange().length + 2) - 1 + (from == 0 ? 1 : 0));
            }
            switch (random(4)) {
            case 0: { // delete the line the position is on
                const qsizetype start = at == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), at - 1) + 1;
                const qsizetype end = text.indexOf(QLatin1Char('\n'), at);
                replace(start, (end < 0 ? text.size() : end + 1) - start, QString());
                break;
            }
            case 1: { // cut some text and paste it elsewhere
                const qsizetype length = std::min<qsizetype>(1 + random(20), text.size() - at);
                const QString cut = text.mid(at, length);
                replace(at, length, QString());
                replace(random(view->string().size() + 1), 0, cut);
                break;
            }
            case 2: // split the line there
                replace(at, 0, QStringLiteral("\n"));
                break;
            default: // type over a few characters
                replace(at, std::min<qsizetype>(random(4), text.size() - at), QStringLiteral("xy"));
                break;
            }
            const QString now = view->string();
            ASSERT_EQ(qsizetype(origin.size()), now.size()) << "before: " << text.toStdString() << "\nafter: " << now.toStdString() << "\nat " << at;
            for (int row = 0; row < model->rowCount(); ++row) {
                SCOPED_TRACE(::testing::Message() << "row " << row);
                const qsizetype index = model->documentIndexAt(row);
                ASSERT_GE(index, 0);
                const Range was = checked.at(index).textRange();
                const Range r = document->documentErrors().at(index).textRange();
                // Whether the error's text stands untouched, its characters together in order.
                const qsizetype from = std::distance(origin.begin(), std::find(origin.begin(), origin.end(), was.location));
                bool whole = was.location < qsizetype(page.size()) && from < now.size();
                for (qsizetype k = 0; whole && k < was.length; ++k)
                    whole = from + k < now.size() && origin[size_t(from + k)] == was.location + k;
                const Range sentinel(now.size(), 0);
                view->setSelectedRange(sentinel);
                table->clearSelection();
                QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(model->index(row, 0)).center());
                if (r.isNotFound()) {
                    EXPECT_FALSE(whole) << "an error whose text stands was dropped";
                    EXPECT_TRUE(model->textGoneAt(row));
                    EXPECT_EQ(model->lineNumberAt(row), 0);
                    EXPECT_EQ(view->selectedRange(), sentinel) << "a gone error's row selected text";
                    continue;
                }
                EXPECT_FALSE(model->textGoneAt(row));
                ASSERT_LE(r.end(), now.size());
                if (was.length > 0) {
                    ASSERT_GT(r.length, 0);
                    EXPECT_EQ(origin[size_t(r.location)], was.location) << "the row's text starts elsewhere";
                    EXPECT_EQ(origin[size_t(r.end() - 1)], was.end() - 1) << "the row's text ends elsewhere";
                    EXPECT_EQ(view->selectedRange(), r);
                }
                EXPECT_EQ(model->lineNumberAt(row), lineAt(now, r.location));
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
}

TEST_F(KELCheckerServicesTest, PHPDocumentIsCheckedOnItsOutput)
{
    MyDocument* document = open(QStringLiteral("page.php"), "<p>\n<?php\necho $missing;\necho '<blink></blink>';\n?>\n</p>\n");
    ASSERT_TRUE(document);
    KELErrorChecker* checker = check(document);
    ASSERT_TRUE(checker);
    ASSERT_EQ(checker->typeListView()->rowCount(), 2);
    ASSERT_EQ(document->documentErrors().size(), 1);
    EXPECT_EQ(document->documentErrors()[0].title(), QStringLiteral("PHP Error"));
    EXPECT_EQ(document->documentErrors()[0].lineNumber(), 3u);
    ASSERT_EQ(checker->sourceErrors().size(), 1);
    EXPECT_EQ(checker->sourceErrors()[0].title(), QStringLiteral("Unrecognized Tag"));

    // The generated text is a read-only code view: numbered lines, no editing, no spelling
    // marks under paths and names no dictionary knows.
    KELHTMLView* source = checker->sourceTextView();
    ASSERT_TRUE(source);
    EXPECT_FALSE(source->isEditable());
    EXPECT_FALSE(source->isContinuousSpellCheckingEnabled());
    kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, true);
    kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
    EXPECT_FALSE(source->isContinuousSpellCheckingEnabled());
    EXPECT_TRUE(document->textView()->isContinuousSpellCheckingEnabled());
    kit::UserDefaults::standard().setValue(KELCheckSpellingAsYouType, false);
    kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, nullptr);
    ASSERT_TRUE(source->enclosingScrollView());
    EXPECT_TRUE(qobject_cast<KELLineNumberView*>(source->enclosingScrollView()->verticalRulerView()));
    EXPECT_EQ(source->font().family(), document->textView()->font().family());

    // Idle, the progress indicator is out of sight; it shows while a check runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !checker->progressIndicator()->isVisible(); }, 10000));
    checker->refresh();
    EXPECT_TRUE(checker->progressIndicator()->isVisible());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !checker->progressIndicator()->isVisible(); }, 10000));
    checker->close();
    EXPECT_TRUE(document->documentErrors().isEmpty());
}

TEST_F(KELCheckerServicesTest, OrganizeTagsIsOneUndoStepOfTheDocument)
{
    MyDocument* document = open(QStringLiteral("organize.html"), "<body>\n<div>\n<p>\ntext\n</p>\n</div>\n</body>\n");
    ASSERT_TRUE(document && document->textView());
    const QString before = document->textView()->string();
    MyDocumentCommands::services().organizeTags(document->textView());
    const QString organized = QStringLiteral("<body>\n\t<div>\n\t\t<p>\n\t\t\ttext\n\t\t</p>\n\t</div>\n</body>\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return document->textView()->string() == organized; }, 60000));
    testsupport::drainPostedEvents();
    EXPECT_TRUE(document->isDocumentEdited());
    EXPECT_EQ(document->textView()->undoManager()->undoActionName(), QStringLiteral("Organize Tags"));
    document->textView()->undoManager()->undo();
    EXPECT_EQ(document->textView()->string(), before);
}
