#include "AccessibleEventLog.h"
#include "CheckerTestSupport.h"

#include "document/KELErrorChecker.h"
#include "document/KELErrorCheckerViews.h"
#include "editor/KELHTMLView.h"
#include "kit/NotificationCenter.h"

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <gtest/gtest.h>

namespace {

struct WindowFixture {
    explicit WindowFixture(const QString& text, const QString& type)
        : document(text, type)
    {
        registerCheckerDefaults();
        view.setString(text);
        document.textView = &view;
    }
    ~WindowFixture()
    {
        if (KELErrorChecker* checker = KELErrorChecker::existingErrorCheckerWithDocument(&document))
            delete checker;
    }
    KELErrorChecker* open()
    {
        KELErrorChecker* checker = KELErrorChecker::showErrorChecker(&document);
        waitForResult(checker);
        return checker;
    }
    static void waitForResult(KELErrorChecker* checker)
    {
        QSignalSpy shown(checker, &KELErrorChecker::resultShown);
        if (shown.isEmpty())
            shown.wait(60000);
    }
    static void clickRow(KELErrorChecker* checker, int row)
    {
        KELErrorCheckerTableView* table = checker->errorListTableView();
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, rect.center());
    }
    static void clickLanguage(KELErrorChecker* checker, int row)
    {
        QTest::mouseClick(checker->typeListView(), Qt::LeftButton, {},
            QPoint(20, row * KELErrorCheckerTypeListView::RowHeight + 10));
        waitForPanes(checker);
    }
    static void waitForPanes(KELErrorChecker* checker)
    {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !checker->isAnimatingPanes(); }, 60000));
    }

    FakeDocument document;
    kit::TextView view;
};

} // namespace

TEST(KELErrorCheckerTest, SummaryTexts)
{
    struct Case {
        int errors, warnings;
        const char* summary;
    } cases[] = {
        { 0, 0, "No Errors" }, { 1, 0, "1 Error" }, { 2, 0, "2 Errors" }, { 0, 1, "1 Warning" }, { 2, 1, "2 Errors, 1 Warning" }, { 1, 3, "1 Error, 3 Warnings" },
    };
    for (const Case& c : cases) {
        KELSyntaxCheckTypeResult result(QStringLiteral("CSS"));
        for (int i = 0; i < c.errors; ++i)
            result.addError(KELSyntaxCheckError::error());
        for (int i = 0; i < c.warnings; ++i) {
            KELSyntaxCheckError w = KELSyntaxCheckError::error();
            w.setLevel(KELSyntaxCheckError::Warning);
            result.addError(w);
        }
        EXPECT_EQ(KELErrorCheckerTypeListView::summaryForTypeResult(result), QString::fromLatin1(c.summary));
    }
}

TEST(KELErrorCheckerTest, ListsErrorsAndSelectsThemInTheDocument)
{
    WindowFixture f(QStringLiteral("<html>\n<body>\n<blink>x</blink>\n<div>\n</body>\n</html>\n"), QStringLiteral("HTML"));
    KELErrorChecker* checker = f.open();
    ASSERT_TRUE(checker);
    EXPECT_EQ(checker->windowTitle(), QStringLiteral("Errors for page.html"));
    EXPECT_EQ(checker->typeListView()->rowCount(), 1);
    EXPECT_TRUE(checker->refreshButton()->isEnabled());
    ASSERT_EQ(checker->errorListTableView()->model()->rowCount(), 2);
    EXPECT_FALSE(checker->isSourcePaneShown());
    // The page checked is the document's own text: it is not copied into the pane of
    // generated text, which never shows for it (a long page would hold up the window).
    EXPECT_TRUE(checker->sourceTextView()->string().isEmpty());
    // The document's gutter gets the errors in its own text.
    EXPECT_EQ(f.document.documentErrors().size(), 2);

    // The same command again brings the same window forward with a new run.
    EXPECT_EQ(KELErrorChecker::showErrorChecker(&f.document), checker);
    EXPECT_FALSE(checker->refreshButton()->isEnabled());
    WindowFixture::waitForResult(checker);

    WindowFixture::clickRow(checker, 0);
    const KELSyntaxCheckError* first = checker->errorForRow(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->title(), QStringLiteral("Unrecognized Tag"));
    EXPECT_EQ(f.view.selectedRange(), first->textRange());
    EXPECT_GE(f.document.revealed, 1);

    WindowFixture::clickRow(checker, 1);
    EXPECT_EQ(f.view.selectedRange(), checker->errorForRow(1)->textRange());
    // Clicking the chosen error again jumps to it again.
    f.view.setSelectedRange(kit::Range(0, 0));
    WindowFixture::clickRow(checker, 1);
    EXPECT_EQ(f.view.selectedRange(), checker->errorForRow(1)->textRange());

    // Closing takes the errors back from the document.
    QSignalSpy destroyed(checker, &QObject::destroyed);
    checker->close();
    EXPECT_TRUE(f.document.documentErrors().isEmpty());
    EXPECT_FALSE(KELErrorChecker::existingErrorCheckerWithDocument(&f.document));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(destroyed.size(), 1);
}

TEST(KELErrorCheckerTest, TheKeyboardGoesThroughTheErrorsAsAReaderHearsThemAndReturnJumps)
{
    WindowFixture f(QStringLiteral("<html>\n<body>\n<blink>x</blink>\n<div>\n</body>\n</html>\n"), QStringLiteral("HTML"));
    f.view.show();
    KELErrorChecker* checker = f.open();
    ASSERT_TRUE(checker);
    KELErrorCheckerTableView* list = checker->errorListTableView();
    ASSERT_EQ(list->model()->rowCount(), 2);

    // Each error reads as it shows: title and line, then level and message.
    QAccessibleInterface* errors = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(errors);
    EXPECT_EQ(errors->text(QAccessible::Name), QStringLiteral("Errors"));
    QAccessibleInterface* firstItem = errors->child(0);
    ASSERT_TRUE(firstItem);
    const KELSyntaxCheckError* first = checker->errorForRow(0);
    EXPECT_EQ(firstItem->text(QAccessible::Name), QStringLiteral("%1, Line %2").arg(first->title()).arg(first->lineNumber()));
    EXPECT_EQ(first->lineNumber(), 3u);
    EXPECT_EQ(firstItem->text(QAccessible::Description), QStringLiteral("Error. ") + first->description());

    // The keyboard starts in the errors. Tab into the list: the first error is
    // chosen; Down goes to the second. The document shows each behind the window,
    // and the keyboard stays in the list.
    checker->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(checker));
    EXPECT_EQ(QApplication::focusWidget(), list);
    list->clearFocus();
    list->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(list->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_EQ(f.view.selectedRange(), first->textRange());
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_TRUE(list->selectionModel()->isRowSelected(1, QModelIndex()));
    EXPECT_EQ(f.view.selectedRange(), checker->errorForRow(1)->textRange());
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_TRUE(list->selectionModel()->isRowSelected(0, QModelIndex()));
    EXPECT_EQ(f.document.revealed, 3);
    EXPECT_EQ(f.document.shown, 0);
    EXPECT_EQ(QApplication::focusWidget(), list);

    // Return jumps: the document comes forward with the keyboard in its text.
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(f.document.shown, 1);
    EXPECT_EQ(f.view.selectedRange(), first->textRange());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &f.view; }, 10000));
}

// A result that comes while the user goes down the errors with the keyboard leaves
// them on the error they were on (where it moved to in the new list), or on the same
// place when it is gone; the next Down goes on from there. Filling the list anew
// moves neither the keyboard nor the document's selection, and a reader is told of
// no other row.
TEST(KELErrorCheckerTest, AResultArrivingWhileMovingKeepsTheRowTheKeyboardIsOn)
{
    const QString page = QStringLiteral("<html>\n<body>\n<zork>a</zork>\n<quux>b</quux>\n<frob>c</frob>\n<plugh>d</plugh>\n</body>\n</html>\n");
    const QString quuxLine = QStringLiteral("<quux>b</quux>\n");
    struct Case {
        const char* name;
        QString text;       // the document's text when the new result comes
        int expectedRow;    // the row the keyboard is on then
        const char* tagOfRow; // the tag its error names
    } cases[] = {
        {"the same text checked again", page, 1, "quux"},
        {"an error above it mended", QString(page).remove(QStringLiteral("<zork>a</zork>\n")), 0, "quux"},
        {"an error added above it", QString(page).replace(QStringLiteral("<body>\n"), QStringLiteral("<body>\n<xyzzy>e</xyzzy>\n")), 2, "quux"},
        {"its own error mended", QString(page).remove(quuxLine), 1, "frob"},
        {"every error below it mended", QString(page).remove(QStringLiteral("<frob>c</frob>\n")).remove(QStringLiteral("<plugh>d</plugh>\n")).remove(quuxLine), 0, "zork"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowFixture f(page, QStringLiteral("HTML"));
        f.view.show();
        KELErrorChecker* checker = f.open();
        ASSERT_TRUE(checker);
        KELErrorCheckerTableView* list = checker->errorListTableView();
        ASSERT_EQ(list->model()->rowCount(), 4);
        const auto tagOf = [checker](int row) {
            const KELSyntaxCheckError* error = checker->errorForRow(row);
            for (const char* tag : {"zork", "quux", "frob", "plugh", "xyzzy"})
                if (error && error->description().contains(QLatin1String(tag)))
                    return std::string(tag);
            return std::string(error ? "other: " + error->description().toStdString() : "no row");
        };
        ASSERT_EQ(tagOf(1), "quux");
        checker->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(checker));
        list->clearFocus();
        list->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(list->currentIndex().row(), 0);
        QTest::keyClick(list, Qt::Key_Down);
        ASSERT_EQ(list->currentIndex().row(), 1);

        // The user edits the page (the selection goes where the edit leaves it), and a
        // new result comes.
        f.view.setString(c.text);
        f.view.setSelectedRange(kit::Range(2, 3));
        QList<int> rowsTold; // rows of the list a reader is told of
        QAccessible::setActive(true);
        static QPointer<QWidget> watched;
        static QList<int>* told = nullptr;
        watched = list;
        told = &rowsTold;
        const QAccessible::UpdateHandler kept = QAccessible::installUpdateHandler([](QAccessibleEvent* event) {
            if (told && watched && event->object() == watched
                && (event->type() == QAccessible::Focus || event->type() == QAccessible::Selection) && event->child() >= 0)
                told->append(event->child());
        });
        QSignalSpy shown(checker, &KELErrorChecker::resultShown);
        checker->refresh();
        const bool delivered = shown.wait(60000);
        QAccessible::installUpdateHandler(kept);
        QAccessible::setActive(false);
        told = nullptr;
        ASSERT_TRUE(delivered);

        EXPECT_EQ(list->currentIndex().row(), c.expectedRow);
        EXPECT_EQ(tagOf(list->currentIndex().row()), c.tagOfRow);
        EXPECT_TRUE(list->selectionModel()->isRowSelected(c.expectedRow, QModelIndex()));
        EXPECT_EQ(QApplication::focusWidget(), list);
        EXPECT_EQ(f.view.selectedRange(), kit::Range(2, 3)) << "the refill chose an error in the document";
        for (int row : rowsTold)
            EXPECT_EQ(row, c.expectedRow) << "a reader was told of another row";

        // Down goes on from there, and shows that error in the document.
        const int rows = list->model()->rowCount();
        QTest::keyClick(list, Qt::Key_Down);
        const int next = std::min(c.expectedRow + 1, rows - 1);
        EXPECT_EQ(list->currentIndex().row(), next);
        if (next != c.expectedRow) {
            EXPECT_EQ(f.view.selectedRange(), checker->errorForRow(next)->textRange());
        }
    }
}

TEST(KELErrorCheckerTest, GeneratedTextOfAPHPPage)
{
    WindowFixture f(QStringLiteral("<?php\n$a = 1;\nfoo();\n?>\n<p>text\n"), QStringLiteral("PHP"));
    f.document.page = QStringLiteral("<kelphperror>Fatal error: Call to undefined function foo() on line 3</kelphperror>\n<p>text\n<blink>");
    KELErrorChecker* checker = f.open();
    ASSERT_EQ(checker->typeListView()->rowCount(), 2);
    EXPECT_EQ(checker->typeListView()->selectedTypeResult()->typeName(), QStringLiteral("PHP"));
    EXPECT_FALSE(checker->isSourcePaneShown());
    EXPECT_EQ(f.document.documentErrors().size(), 1);
    EXPECT_EQ(checker->sourceErrors().size(), 2);

    // The PHP error selects its whole line in the document.
    WindowFixture::clickRow(checker, 0);
    EXPECT_EQ(f.view.selectedRange(), kit::Range(14, 7));

    // HTML errors lie in the generated page, shown below the list.
    WindowFixture::clickLanguage(checker, 1);
    EXPECT_EQ(checker->typeListView()->selectedTypeResult()->typeName(), QStringLiteral("HTML"));
    EXPECT_TRUE(checker->isSourcePaneShown());
    EXPECT_EQ(checker->sourceTextView()->string(), f.document.page);
    ASSERT_EQ(checker->errorListTableView()->model()->rowCount(), 2);
    WindowFixture::clickRow(checker, 0);
    EXPECT_EQ(checker->sourceTextView()->selectedRange(), checker->errorForRow(0)->textRange());
    EXPECT_EQ(f.view.selectedRange(), kit::Range(14, 7));

    // Keys move between the languages.
    checker->typeListView()->setFocus();
    QTest::keyClick(checker->typeListView(), Qt::Key_Up);
    EXPECT_EQ(checker->typeListView()->selectedIndex(), 0u);
    EXPECT_TRUE(checker->isAnimatingPanes());
    WindowFixture::waitForPanes(checker);
    EXPECT_FALSE(checker->isSourcePaneShown());
    QTest::keyClick(checker->typeListView(), Qt::Key_Up);
    EXPECT_EQ(checker->typeListView()->selectedIndex(), 0u);
    QTest::keyClick(checker->typeListView(), Qt::Key_Down);
    QTest::keyClick(checker->typeListView(), Qt::Key_Down);
    EXPECT_EQ(checker->typeListView()->selectedIndex(), 1u);
}

TEST(KELErrorCheckerTest, WarningsFilterAndEndOfText)
{
    {
        WindowFixture f(QStringLiteral("a { -webkit-transition: none; colour: red; }"), QStringLiteral("CSS"));
        KELErrorChecker* checker = f.open();
        EXPECT_EQ(checker->errorListTableView()->model()->rowCount(), 2);
        kit::UserDefaults::standard().setValue(KELErrorCheckerShowWarnings, false);
        EXPECT_EQ(checker->errorListTableView()->model()->rowCount(), 1);
        EXPECT_EQ(checker->errorForRow(0)->level(), KELSyntaxCheckError::Error);
        EXPECT_EQ(KELErrorCheckerTypeListView::summaryForTypeResult(*checker->typeListView()->selectedTypeResult()),
            QStringLiteral("1 Error, 1 Warning"));
        kit::UserDefaults::standard().setValue(KELErrorCheckerShowWarnings, true);
        EXPECT_EQ(checker->errorListTableView()->model()->rowCount(), 2);
    }
    {
        // A script that ends too early: the error sits at the very end and selects the last character.
        const QString text = QStringLiteral("function f() {\n  return 1;\n");
        WindowFixture f(text, QStringLiteral("JavaScript"));
        KELErrorChecker* checker = f.open();
        ASSERT_EQ(checker->errorListTableView()->model()->rowCount(), 1);
        EXPECT_EQ(checker->errorForRow(0)->textRange(), kit::Range(text.size(), 0));
        WindowFixture::clickRow(checker, 0);
        EXPECT_EQ(f.view.selectedRange(), kit::Range(text.size() - 1, 1));
    }
}

TEST(KELErrorCheckerTest, ClosingTheDocumentClosesItsChecker)
{
    WindowFixture f(QStringLiteral("<p>"), QStringLiteral("HTML"));
    KELErrorChecker* checker = f.open();
    QSignalSpy destroyed(checker, &QObject::destroyed);
    // A clean language lists "No Errors" and an empty table.
    EXPECT_EQ(checker->errorListTableView()->model()->rowCount(), 0);
    EXPECT_EQ(checker->errorListTableView()->typeName(), QStringLiteral("HTML"));
    kit::NotificationCenter::defaultCenter().post(QStringLiteral("KELDocumentDidCloseNotification"), f.document.syntaxCheckNotificationObject());
    EXPECT_FALSE(KELErrorChecker::existingErrorCheckerWithDocument(&f.document));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(destroyed.size(), 1);
}

// What the window shows of a check is what a reader gets: the words the empty list
// draws, on the list and told when the run ends, and the counts of a run with errors.
TEST(KELErrorCheckerTest, TheOutcomeOfACheckIsToldAsTheWindowShowsIt)
{
    struct Case {
        const char* page;
        const char* listDescription;
        const char* told;
    } cases[] = {
        {"<p>", "No HTML Errors", "No HTML Errors"},
        {"<html>\n<body>\n<blink>x</blink>\n</body>\n</html>\n", "", "HTML: 1 Error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        AccessibleEventLog reader;
        WindowFixture f(QString::fromUtf8(c.page), QStringLiteral("HTML"));
        KELErrorChecker* checker = f.open();
        ASSERT_TRUE(checker);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(checker->errorListTableView());
        ASSERT_TRUE(list);
        EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("Errors"));
        EXPECT_EQ(list->text(QAccessible::Description), QString::fromUtf8(c.listDescription));
        EXPECT_EQ(reader.announcements(), QStringList{QString::fromUtf8(c.told)});
    }
}

TEST(KELErrorCheckerTest, ProgressTurnsAtLeastOneSecond)
{
    WindowFixture f(QStringLiteral("<p>"), QStringLiteral("HTML"));
    KELErrorChecker* checker = f.open();
    // The result is on screen at once, while the indicator still turns.
    EXPECT_TRUE(checker->refreshButton()->isEnabled());
    EXPECT_EQ(checker->progressIndicator()->maximum(), 0);
    (void)QTest::qWaitFor([&] { return checker->progressIndicator()->maximum() != 0; }, 60000);
    EXPECT_EQ(checker->progressIndicator()->maximum(), 1);
}

TEST(KELErrorCheckerTest, DocumentThroughAnAdapter)
{
    registerCheckerDefaults();
    auto* documentObject = new QObject;
    kit::TextView view;
    view.setString(QStringLiteral("<div>\n<blink></blink>"));
    QList<KELSyntaxCheckError> gutter;
    int shown = 0;
    KELSyntaxCheckDocumentAdapter::Functions functions;
    functions.text = [&] { return view.string(); };
    functions.fileTypeName = [] { return QStringLiteral("HTML"); };
    functions.displayName = [] { return QStringLiteral("index.html"); };
    functions.textView = [&] { return &view; };
    functions.showDocument = [&] { ++shown; };
    functions.errorsChanged = [&](const QList<KELSyntaxCheckError>& errors) { gutter = errors; };
    KELSyntaxCheckDocumentAdapter* adapter = KELSyntaxCheckDocumentAdapter::adapterForDocument(documentObject, functions);
    ASSERT_TRUE(adapter);
    EXPECT_EQ(KELSyntaxCheckDocumentAdapter::adapterForDocument(documentObject, {}), adapter);
    EXPECT_EQ(adapter->syntaxCheckNotificationObject(), static_cast<const void*>(documentObject));

    int notices = 0;
    const quint64 observer = kit::NotificationCenter::defaultCenter().addObserver(KELDocumentErrorsDidChangeNotification, documentObject,
        [&](const kit::Notification&) { ++notices; });
    KELErrorChecker* checker = KELErrorChecker::showErrorChecker(adapter);
    WindowFixture::waitForResult(checker);
    EXPECT_EQ(checker->windowTitle(), QStringLiteral("Errors for index.html"));
    // The gutter gets the errors sorted by place: the unclosed div, then the unknown tag.
    ASSERT_EQ(gutter.size(), 2);
    EXPECT_EQ(gutter[0].title(), QStringLiteral("Unmatched Tag"));
    EXPECT_EQ(notices, 1);

    // A document destroyed while its checker is open takes the window with it.
    QPointer<KELErrorChecker> guard(checker);
    delete documentObject;
    EXPECT_FALSE(KELErrorChecker::existingErrorCheckerWithDocument(adapter));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(guard.isNull());
    kit::NotificationCenter::defaultCenter().removeObserver(observer);
}
