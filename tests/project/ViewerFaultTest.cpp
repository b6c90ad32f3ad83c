// Pictures and PDF files that cannot be shown: damaged, cut short, empty, not what
// their names say, without pages. The viewer's window (and a project's image tab)
// says in place of the file that it cannot be shown, and why, instead of staying
// an empty grey window; files that read still show.
#include "ProjectFixture.h"
#include "ProjectTestSupport.h"
#include "document/TabbedEditorController.h"
#include "project/KELImageController.h"
#include "project/KELPDFController.h"
#include "project/KELReadOnlyDocumentController.h"
#include "project/ProjectDocumentController.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QTest>

using projecttest::writeFile;

namespace {

// Builds a valid PNG in memory: a 64×48 image filled with one colour and saved through a QBuffer
// into the returned array, so a case can use it whole or cut it short.
QByteArray png()
{
    QImage image(64, 48, QImage::Format_ARGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes a PDF with the given number of pages into memory. newPage runs only between pages, so
// pdf(3) gives three pages, marked "Page 1" to "Page 3".
QByteArray pdf(int pages)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("Page %1").arg(i + 1));
    }
    // Ending the painter finishes the PDF; the array holds the whole file only after this call.
    painter.end();
    return bytes;
}

// Returns the text of the child label named "fileProblem" only when that label would be visible
// within the window. A null window, a missing label and a hidden label all give an empty string,
// which the tests read as "the file was shown".
QString problemIn(QWidget* window)
{
    auto* label = window ? window->findChild<QLabel*>(QStringLiteral("fileProblem")) : nullptr;
    return label && label->isVisibleTo(window) ? label->text() : QString();
}

using ViewerFaultTest = projecttest::ProjectFixture;

TEST_F(ViewerFaultTest, AFileThatCannotBeShownSaysWhyInItsWindow)
{
    const QByteArray picture = png();
    const QByteArray book = pdf(3);
    // Each case gives a file name, its bytes and the start of the message its window must show.
    // The cut files keep half of the PNG, its first 16 bytes, or a third of the PDF.
    const struct Case {
        const char* name;
        QByteArray bytes;
        const char* says; // nullptr: shown
    } cases[] = {
        {"good.png", picture, nullptr},
        {"cut.png", picture.left(picture.size() / 2), "“cut.png” can’t be shown: the file is damaged or incomplete"},
        {"header.png", picture.left(16), "“header.png” can’t be shown: the file is damaged or incomplete"},
        {"empty.png", QByteArray(), "“empty.png” can’t be shown: the file is empty."},
        {"words.png", "<p>not a picture</p>", "“words.png” can’t be shown: it is not a picture in a format the program reads."},
        {"good.pdf", book, nullptr},
        {"cut.pdf", book.left(book.size() / 3), "“cut.pdf” can’t be shown: "},
        {"words.pdf", "<p>not a document</p>", "“words.pdf” can’t be shown: the file is damaged or incomplete, or not a PDF file."},
        {"empty.pdf", QByteArray(), "“empty.pdf” can’t be shown: the file is empty."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = root + QLatin1Char('/') + QLatin1String(c.name);
        ASSERT_TRUE(writeFile(path, c.bytes));
        KELReadOnlyDocumentController* viewer = KELReadOnlyDocumentController::openReadOnlyDocument(QUrl::fromLocalFile(path), true);
        ASSERT_TRUE(viewer);
        const QString shown = problemIn(viewer->window());
        // Messages are compared by their start only, so the cut PDF's case checks just the words
        // before the reason.
        if (c.says)
            EXPECT_TRUE(shown.startsWith(QString::fromUtf8(c.says))) << shown.toStdString();
        else
            EXPECT_TRUE(shown.isEmpty()) << shown.toStdString();
        // Each viewer is closed before the next file opens, so the next window's label is looked
        // up alone.
        viewer->close();
    }
}

TEST_F(ViewerFaultTest, AProjectsImageTabSaysWhyItShowsNoPicture)
{
    const QByteArray picture = png();
    writeFile(root + QStringLiteral("/cut.png"), picture.left(picture.size() / 2));
    writeFile(root + QStringLiteral("/good.png"), picture);
    ProjectDocumentController* project = ProjectDocumentController::openProject(root, true);
    ASSERT_TRUE(project);
    project->showItemAtPath(root + QStringLiteral("/cut.png"));
    const QString says = QStringLiteral("“cut.png” can’t be shown: the file is damaged");
    // The tab fills in later, so this polls for up to ten seconds; the check below repeats it to
    // print the text shown if it fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return problemIn(project->window()).startsWith(says); }, 10000));
    EXPECT_TRUE(problemIn(project->window()).startsWith(says)) << problemIn(project->window()).toStdString();
    // Going on to a good picture must hide the message again, not leave the last file's reason in
    // the tab.
    project->showItemAtPath(root + QStringLiteral("/good.png"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return problemIn(project->window()).isEmpty(); }, 10000));
    EXPECT_TRUE(problemIn(project->window()).isEmpty()) << problemIn(project->window()).toStdString();
}

} // namespace
