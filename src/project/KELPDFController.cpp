/*
 * Shows one PDF file in a main window whose stacked centre holds either the page view or a label
 * saying why the file cannot be shown. The constructor registers the menu and toolbar commands as
 * actions that reach the view only while it exists; every run is followed by a toolbar
 * revalidation. loadDocument reads a new QPdfDocument, takes the reason text from problemShowing,
 * swaps label or pages in with showProblem, and keeps the replaced document alive one more load.
 * Page setup and printing share one printer for the whole process.
 */
#include "project/KELPDFController.h"

#include "kit/ActionRouter.h"
#include "kit/Log.h"
#include "project/KELPDFView.h"
#include "kit/FileErrors.h"
#include "support/InterfaceHelpers.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>
#include <QMainWindow>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPdfDocument>
#include <QPrintDialog>
#include <QPrinter>
#include <QToolBar>

namespace {
// One printer for every PDF window, so settings chosen in page setup are the ones the next print
// dialog starts from.
QPrinter& sharedPrinter()
{
    static QPrinter printer;
    return printer;
}
} // namespace

KELPDFController::KELPDFController(const QUrl& url) : KELReadOnlyDocumentController(url) { registerActions(); }

void KELPDFController::registerActions()
{
    // Each command goes to the view, which says whether it can run and shows its state.
    struct Command {
        const char* action;
        std::function<void(KELPDFView*, QObject*)> run;
    };
    const Command commands[] = {
        {"changePDFDisplayMode:", [](KELPDFView* view, QObject* sender) {
             // The display mode travels as the menu item's data; a sender that is not a QAction
             // changes nothing.
             if (const auto* item = qobject_cast<QAction*>(sender))
                 view->changePDFDisplayMode(item->data().toInt());
         }},
        {"toggleAutomaticallyResizes:", [](KELPDFView* view, QObject*) { view->toggleAutomaticallyResizes(); }},
        {"zoomToActualSize:", [](KELPDFView* view, QObject*) { view->zoomToActualSize(); }},
        {"zoomToFit:", [](KELPDFView* view, QObject*) { view->zoomToFit(); }},
        {"zoomIn:", [](KELPDFView* view, QObject*) { view->zoomIn(); }},
        {"zoomOut:", [](KELPDFView* view, QObject*) { view->zoomOut(); }},
        {"goToPreviousPage:", [](KELPDFView* view, QObject*) { view->goToPreviousPage(); }},
        {"goToNextPage:", [](KELPDFView* view, QObject*) { view->goToNextPage(); }},
    };
    for (const Command& command : commands) {
        const QString action = QString::fromLatin1(command.action);
        // Copied out of the local table so each lambda holds its own function rather than a
        // reference into an array that goes away.
        const auto run = command.run;
        // Before the window exists the command does nothing; afterwards the toolbar is
        // revalidated, since zoom or page limits may have moved.
        addAction(action, [this, run](QObject* sender) {
            if (m_pdfView) {
                run(m_pdfView, sender);
                validateToolbar();
            }
        }, [this, action](QAction* item) {
            if (!m_pdfView)
                return false;
            bool checked = false;
            // The view answers both enabled and checked; with no menu item it is asked about data
            // zero, and only checkable items take the checked state.
            const bool enabled = m_pdfView->validateMenuItem(action, item ? item->data().toInt() : 0, &checked);
            if (item && item->isCheckable())
                item->setChecked(checked);
            return enabled;
        });
    }
    addAction(QStringLiteral("runPageLayout:"), [this](QObject*) { runPageLayout(); });
    addAction(QStringLiteral("runToolbarCustomizationPalette:"), [this](QObject*) {
        if (m_toolbar)
            m_toolbar->runCustomizationPalette();
    }, [this](QAction*) { return bool(m_toolbar); });
    // Enabled only with a loaded document of at least one page, the same test printDocument makes
    // before printing.
    addAction(QStringLiteral("printDocument:"), [this](QObject*) { printDocument(); },
              [this](QAction*) { return m_document && m_document->pageCount() > 0; });
    addAction(QStringLiteral("performClose:"), [this](QObject*) { close(); });
}

KELPDFController::~KELPDFController()
{
    // The view is detached before the owned documents it points at are destroyed with the members.
    if (m_pdfView)
        m_pdfView->setDocument(nullptr);
}

QWidget* KELPDFController::makeWindow()
{
    auto* main = new QMainWindow;
    main->setObjectName(QStringLiteral("PDFWindow"));
    // The pages, or in their place why the file cannot be shown.
    auto* pages = new QStackedWidget(main);
    auto* view = new KELPDFView(pages);
    pages->addWidget(view);
    main->setCentralWidget(pages);
    m_pages = pages;
    m_pdfView = view;
    main->resize(700, 860);

    // The application's menus and the toolbar's items act on the viewer while it is in front.
    kit::ActionRouter::shared().setWindowResponder(main, this);
    m_toolbar = new DocumentWindowToolbar(QStringLiteral("KELPDFToolbar"), main, toolbarItemSet());
    // Changes the view makes on its own also bring the toolbar up to date.
    connect(view, &KELPDFView::validationNeeded, this, [this] { validateToolbar(); });
    return main;
}

void KELPDFController::windowDidLoad()
{
    // The stored settings apply before the document loads.
    if (m_pdfView)
        m_pdfView->setDefaultsPrefix(DefaultsPrefix);
    // The base class sets the title and frame name and then calls loadDocument, so the prefix
    // above must already be set; the toolbar is validated once the document is in.
    KELReadOnlyDocumentController::windowDidLoad();
    validateToolbar();
}

void KELPDFController::loadDocument()
{
    if (!m_pdfView)
        return;
    // A fresh document for every load, also when the window reads the same file again.
    auto document = std::make_unique<QPdfDocument>();
    const QString path = documentURL().toLocalFile();
    const QPdfDocument::Error error = document->load(path);
    const QString problem = problemShowing(path, error, document->pageCount());
    if (!problem.isEmpty())
        kit::log(QStringLiteral("Could not show the PDF file %1: %2 (error %3)").arg(path, problem).arg(int(error)));
    // Called with an empty problem too, so a label left by an earlier failed load is removed and
    // the pages come back.
    showProblem(path, problem);
    m_pdfView->setDocumentPreservingDestination(document.get());
    // The view no longer shows the old document; it goes after this turn.
    m_previousDocument = std::move(m_document);
    // At most two documents live at once: the assignment above freed the one from two loads back.
    m_document = std::move(document);
    validateToolbar();
}

// Example: a file that loads with no error but zero pages gets "it has no pages"; a zero-byte file
// rejected as an invalid format gets "the file is empty".
QString KELPDFController::problemShowing(const QString& path, QPdfDocument::Error error, int pageCount)
{
    switch (error) {
    case QPdfDocument::Error::None:
        return pageCount > 0 ? QString() : QStringLiteral("it has no pages");
    case QPdfDocument::Error::FileNotFound:
        return kit::fileReadError(path, 0).localizedFailureReason();
    case QPdfDocument::Error::IncorrectPassword:
        return QStringLiteral("it is protected by a password");
    case QPdfDocument::Error::UnsupportedSecurityScheme:
        return QStringLiteral("it is encrypted in a way the program cannot read");
    case QPdfDocument::Error::InvalidFileFormat:
        return QFileInfo(path).size() == 0 ? QStringLiteral("the file is empty")
                                           : QStringLiteral("the file is damaged or incomplete, or not a PDF file");
    default:
        return QStringLiteral("the file is damaged or incomplete");
    }
}

void KELPDFController::showProblem(const QString& path, const QString& problem)
{
    if (!m_pages)
        return;
    // Any old label is taken out first, so the stack holds at most one; deleteLater lets it go
    // once the current event is done.
    if (m_problemLabel) {
        m_pages->removeWidget(m_problemLabel);
        m_problemLabel->deleteLater();
    }
    if (problem.isEmpty()) {
        m_pages->setCurrentWidget(m_pdfView);
        return;
    }
    m_problemLabel = makeFileProblemLabel(path, problem, m_pages);
    m_pages->addWidget(m_problemLabel);
    m_pages->setCurrentWidget(m_problemLabel);
}

const DocumentWindowToolbar::ItemSet& KELPDFController::toolbarItemSet()
{
    using Toolbar = DocumentWindowToolbar;
    // Built once: every item the toolbar allows, each with its identifier, texts, image name and
    // action name, then the default order; the action names match those in registerActions.
    static const Toolbar::ItemSet set{
        {
            {Toolbar::PrintIdentifier, QStringLiteral("Print"), QStringLiteral("Print"), QStringLiteral("Print"),
             QStringLiteral("Print"), QStringLiteral("printDocument:")},
            {Toolbar::SeparatorIdentifier, QString(), QStringLiteral("Separator"), QString(), QString(), QString()},
            {Toolbar::SpaceIdentifier, QString(), QStringLiteral("Space"), QString(), QString(), QString()},
            {Toolbar::FlexibleSpaceIdentifier, QString(), QStringLiteral("Flexible Space"), QString(), QString(), QString()},
            {Toolbar::CustomizeIdentifier, QStringLiteral("Customize"), QStringLiteral("Customize"),
             QStringLiteral("Customize Toolbar"), QStringLiteral("Customize"), QStringLiteral("runToolbarCustomizationPalette:")},
            {QStringLiteral("KELPDFZoomOutIdentifier"), QStringLiteral("Zoom Out"), QStringLiteral("Zoom Out"),
             QStringLiteral("Zoom Out"), QStringLiteral("zoom_remove_256"), QStringLiteral("zoomOut:")},
            {QStringLiteral("KELPDFZoomInIdentifier"), QStringLiteral("Zoom In"), QStringLiteral("Zoom In"), QStringLiteral("Zoom In"),
             QStringLiteral("zoom_add_256"), QStringLiteral("zoomIn:")},
            {QStringLiteral("KELPDFPreviousPageIdentifier"), QStringLiteral("Previous"), QStringLiteral("Previous Page"),
             QStringLiteral("Previous Page"), QStringLiteral("up_256"), QStringLiteral("goToPreviousPage:")},
            {QStringLiteral("KELPDFNextPageIdentifier"), QStringLiteral("Next"), QStringLiteral("Next Page"),
             QStringLiteral("Next Page"), QStringLiteral("down_256"), QStringLiteral("goToNextPage:")},
        },
        {Toolbar::PrintIdentifier, Toolbar::SeparatorIdentifier, QStringLiteral("KELPDFPreviousPageIdentifier"),
         QStringLiteral("KELPDFNextPageIdentifier"), Toolbar::SeparatorIdentifier, QStringLiteral("KELPDFZoomOutIdentifier"),
         QStringLiteral("KELPDFZoomInIdentifier")},
    };
    return set;
}

QToolBar* KELPDFController::toolbar() const { return m_toolbar ? m_toolbar->toolBar() : nullptr; }

void KELPDFController::validateToolbar()
{
    // The items say at once what the page and the zoom allow now.
    if (QToolBar* bar = toolbar())
        for (QAction* action : bar->actions())
            kit::ActionRouter::shared().validateAction(action);
}

void KELPDFController::runPageLayout()
{
    QPageSetupDialog dialog(&sharedPrinter(), window());
    dialog.exec();
}

void KELPDFController::printDocument()
{
    if (!m_document || m_document->pageCount() <= 0)
        return;
    QPrinter& printer = sharedPrinter();
    QPrintDialog dialog(&printer, window());
    if (dialog.exec() != QDialog::Accepted)
        return;
    QPainter painter;
    if (!painter.begin(&printer))
        return;
    // Each page is scaled to fit the painter's viewport, keeping its shape, and drawn from the
    // top-left corner.
    const int count = m_document->pageCount();
    for (int page = 0; page < count; ++page) {
        if (page > 0)
            printer.newPage();
        const QRect area = painter.viewport();
        QSizeF size = m_document->pagePointSize(page);
        // Pages turn to fit the paper's orientation.
        const bool rotate = (size.width() > size.height()) != (area.width() > area.height());
        if (rotate)
            size.transpose();
        // Example: a 612×792 point page on a 4800×6600 viewport: both tall, so no turn; scale =
        // min(7.84, 8.33) = 7.84, giving a target of about 4800×6211.
        const qreal scale = qMin(area.width() / size.width(), area.height() / size.height());
        const QSize target = (size * scale).toSize();
        // A turned page is rendered upright at the transposed size and then rotated 90 degrees, so
        // the image matches the target.
        QImage image = m_document->render(page, rotate ? target.transposed() : target);
        if (rotate)
            image = image.transformed(QTransform().rotate(90));
        painter.drawImage(QRect(QPoint(0, 0), target), image);
    }
    painter.end();
}
