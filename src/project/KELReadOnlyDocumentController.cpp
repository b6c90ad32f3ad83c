/*
 * Base for read-only viewers of image and PDF files. controllerWithURL picks the viewer class from
 * the file type and records it in a process-wide list, which openReadOnlyDocument searches first
 * so an open file is read again rather than opened twice. loadWindow builds the window on demand
 * from the subclass's makeWindow; windowDidLoad sets its title and frame name and then calls the
 * subclass's loadDocument. The URL is saved with the window state so restoreWindow can open the
 * file again.
 */
#include "project/KELReadOnlyDocumentController.h"

#include "kit/WindowPlacement.h"
#include "kit/document/WindowRestoration.h"
#include "project/KELImageController.h"
#include "project/KELPDFController.h"
#include "support/KELFileTypeManager.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>

namespace {
QList<QPointer<KELReadOnlyDocumentController>>& registry()
{
    // Guarded pointers turn null when a controller is deleted; openControllers skips those, and
    // the destructor and windowWillClose remove the entry outright.
    static QList<QPointer<KELReadOnlyDocumentController>> list;
    return list;
}
} // namespace

KELReadOnlyDocumentController::KELReadOnlyDocumentController(const QUrl& url) : m_documentURL(url)
{
    setOwnsItself(true);
    setShouldCloseDocument(false);
}

KELReadOnlyDocumentController::~KELReadOnlyDocumentController()
{
    registry().removeAll(this);
}

KELReadOnlyDocumentController* KELReadOnlyDocumentController::controllerWithURL(const QUrl& url)
{
    const QString type = KELFileTypeManager::sharedInstance().typeNameForURL(url);
    KELReadOnlyDocumentController* controller = nullptr;
    // Other types get no controller, and the caller receives null.
    if (type == KELImageTypeName)
        controller = new KELImageController(url);
    else if (type == KELPDFTypeName)
        controller = new KELPDFController(url);
    if (controller)
        registry() << controller;
    return controller;
}

QList<KELReadOnlyDocumentController*> KELReadOnlyDocumentController::openControllers()
{
    QList<KELReadOnlyDocumentController*> list;
    for (const auto& controller : registry()) {
        if (controller)
            list << controller.data();
    }
    return list;
}

KELReadOnlyDocumentController* KELReadOnlyDocumentController::openReadOnlyDocument(const QUrl& url, bool display)
{
    for (KELReadOnlyDocumentController* open : openControllers()) {
        if (open->documentURL() == url) {
            // Read again: the file may have changed since it was shown.
            open->loadDocument();
            if (display)
                open->showWindow();
            return open;
        }
    }
    // The window it is opened from: a viewer with no frame of its own stands over it,
    // not wherever the window manager puts a window (a corner of the screen).
    QWidget* opener = QApplication::activeWindow();
    KELReadOnlyDocumentController* controller = controllerWithURL(url);
    if (!controller)
        return nullptr;
    controller->loadWindow();
    // Centred over the opener only when nothing has moved the window yet.
    if (controller->window() && !controller->window()->testAttribute(Qt::WA_Moved))
        kit::centerWindow(controller->window(), opener);
    if (display)
        controller->showWindow();
    return controller;
}

KELReadOnlyDocumentController* KELReadOnlyDocumentController::restoreWindow(const QVariantMap& savedWindow)
{
    const QVariantMap state = savedWindow.value(kit::WindowRestoration::StateKey).toMap();
    const QUrl url(state.value(KELReadOnlyDocumentControllerURLKey).toString());
    // A non-local URL or a file that is gone restores nothing.
    if (!url.isLocalFile() || !QFileInfo::exists(url.toLocalFile()))
        return nullptr;
    return openReadOnlyDocument(url, true);
}

void KELReadOnlyDocumentController::loadWindow()
{
    if (window())
        return;
    QWidget* w = makeWindow();
    // Closing the window does not delete the widget.
    w->setAttribute(Qt::WA_DeleteOnClose, false);
    setWindow(w);
}

void KELReadOnlyDocumentController::setWindowTitle(const QString& title)
{
    if (window())
        window()->setWindowTitle(title);
}

void KELReadOnlyDocumentController::windowDidLoad()
{
    // One frame name per viewer class, so image and PDF windows each keep their own saved frame.
    setWindowFrameAutosaveName(QStringLiteral("KELReadOnlyDocumentWindowFrame:%1").arg(QString::fromLatin1(metaObject()->className())));
    if (m_documentURL.isLocalFile()) {
        setWindowTitle(QFileInfo(m_documentURL.toLocalFile()).fileName());
        window()->setWindowFilePath(m_documentURL.toLocalFile());
    } else {
        setWindowTitle(QFileInfo(m_documentURL.path()).fileName());
    }
    loadDocument();
}

void KELReadOnlyDocumentController::windowWillClose()
{
    // Removed at close, so opening the same file again makes a new controller instead of finding
    // this one.
    registry().removeAll(this);
    kit::WindowController::windowWillClose();
}

void KELReadOnlyDocumentController::encodeRestorableState(QVariantMap& state) const
{
    kit::WindowController::encodeRestorableState(state);
    state[KELReadOnlyDocumentControllerURLKey] = m_documentURL.toString();
}
