/*
 * Ties a top-level widget to a Document, keeping the title and modified mark in step with it and
 * saving the window's geometry under a frame autosave name. An event filter on the window drives
 * most of this: activations get increasing stamps, moves and resizes save the frame, and a close
 * waits until windowShouldClose answers, at once or later. A process-wide list tracks live
 * controllers, and a map lets only one controller hold each frame name at a time. The controller
 * deletes its window when it is destroyed.
 */
#include "kit/document/WindowController.h"

#include "kit/UserDefaults.h"
#include "kit/WindowPlacement.h"
#include "kit/document/Document.h"

#include <QCloseEvent>
#include <QHash>
#include <QWidget>

#include <memory>
#include <optional>

namespace kit {

namespace {
// The constructor adds and the destructor removes, so the list holds only live controllers.
QList<WindowController*>& liveControllers()
{
    static QList<WindowController*> list;
    return list;
}

// Which controller's window uses each frame autosave name.
QHash<QString, WindowController*>& frameNames()
{
    static QHash<QString, WindowController*> names;
    return names;
}

// Removes the name only when this controller holds it, so another window's claim is never dropped.
void releaseFrameName(WindowController* controller, const QString& name)
{
    if (!name.isEmpty() && frameNames().value(name) == controller)
        frameNames().remove(name);
}
} // namespace

WindowController::WindowController(QWidget* window, QObject* parent) : QObject(parent)
{
    liveControllers() << this;
    if (window)
        setWindow(window);
}

// The filter is removed before the window is deleted, so the deletion's events do not reach a
// controller being destroyed.
WindowController::~WindowController()
{
    liveControllers().removeAll(this);
    releaseFrameName(this, m_frameAutosaveName);
    if (m_document)
        m_document->removeWindowController(this);
    if (m_window) {
        m_window->removeEventFilter(this);
        delete m_window.data();
    }
}

QList<WindowController*> WindowController::allWindowControllers()
{
    return liveControllers();
}

// windowDidLoad runs for each new non-null window, after its title has been set.
void WindowController::setWindow(QWidget* window)
{
    if (window == m_window)
        return;
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (window) {
        window->installEventFilter(this);
        synchronizeWindowTitleWithDocumentName();
        windowDidLoad();
    }
}

void WindowController::loadWindow()
{
    if (!m_window)
        setWindow(new QWidget);
}

// All of the old document's connections to this controller are cut first, so title updates follow
// only the current document.
void WindowController::setDocument(Document* document)
{
    if (document == m_document)
        return;
    if (m_document) {
        disconnect(m_document, nullptr, this, nullptr);
        m_document->removeWindowController(this);
    }
    m_document = document;
    if (document) {
        document->addWindowController(this);
        connect(document, &Document::fileURLChanged, this, &WindowController::synchronizeWindowTitleWithDocumentName);
        connect(document, &Document::editedStateChanged, this, &WindowController::synchronizeWindowTitleWithDocumentName);
    }
    synchronizeWindowTitleWithDocumentName();
}

void WindowController::synchronizeWindowTitleWithDocumentName()
{
    if (!m_window || !m_document)
        return;
    // "[*]" is where the window shows its modified mark.
    m_window->setWindowTitle(windowTitleForDocumentDisplayName(m_document->displayName()) + QStringLiteral("[*]"));
    m_window->setWindowModified(m_document->isDocumentEdited());
    // An untitled document clears the window's file path; a titled one leaves it as it is here.
    if (m_document->filePath().isEmpty())
        m_window->setWindowFilePath(QString());
}

void WindowController::showWindow()
{
    loadWindow();
    // A minimized window comes back: shown there, a document would be nowhere in
    // sight while the keyboard stayed in the window in front.
    if (m_window->isMinimized())
        m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void WindowController::close()
{
    if (m_window)
        m_window->close();
}

QString WindowController::frameDefaultsKey(const QString& name)
{
    // E.g. the name Editor gives the key "NSWindow Frame Editor" in UserDefaults.
    return QStringLiteral("NSWindow Frame %1").arg(name);
}

// Answers false when another controller holds the name; otherwise releases the old name, claims
// the new one and restores the frame stored under it. An empty name only releases.
bool WindowController::setWindowFrameAutosaveName(const QString& name)
{
    if (name == m_frameAutosaveName && (name.isEmpty() || frameNames().value(name) == this))
        return true;
    if (!name.isEmpty()) {
        WindowController* holder = frameNames().value(name);
        if (holder && holder != this)
            return false;
    }
    releaseFrameName(this, m_frameAutosaveName);
    m_frameAutosaveName = name;
    if (!name.isEmpty()) {
        frameNames().insert(name, this);
        setFrameUsingName(name);
    }
    return true;
}

void WindowController::saveFrameUsingName(const QString& name) const
{
    if (!m_window || name.isEmpty())
        return;
    UserDefaults::standard().setValue(frameDefaultsKey(name), m_window->saveGeometry());
}

bool WindowController::setFrameUsingName(const QString& name)
{
    if (!m_window || name.isEmpty())
        return false;
    const QVariant stored = UserDefaults::standard().value(frameDefaultsKey(name));
    // Anything but stored bytes, including no value at all, leaves the window as it is.
    if (stored.typeId() != QMetaType::QByteArray)
        return false;
    if (!m_window->restoreGeometry(stored.toByteArray()))
        return false;
    // A frame saved on a larger or another screen comes back wholly on this one.
    keepWindowOnScreen(m_window);
    return true;
}

void WindowController::encodeRestorableState(QVariantMap& state) const
{
    if (m_window)
        state[QStringLiteral("frame")] = m_window->saveGeometry();
}

void WindowController::restoreState(const QVariantMap& state)
{
    const QByteArray frame = state.value(QStringLiteral("frame")).toByteArray();
    if (m_window && !frame.isEmpty() && m_window->restoreGeometry(frame))
        keepWindowOnScreen(m_window);
}

QList<Document*> WindowController::documentsForRestoration() const
{
    if (m_document)
        return {m_document.data()};
    return {};
}

void WindowController::windowShouldClose(std::function<void(bool)> done)
{
    if (!m_shouldCloseDocument || !m_document) {
        done(true);
        return;
    }
    // The document answers through done, possibly later.
    m_document->canCloseDocument(std::move(done));
}

void WindowController::windowWillClose()
{
    if (!m_frameAutosaveName.isEmpty()) {
        saveFrameUsingName(m_frameAutosaveName);
        // The next window of the kind may take the name (and the frame).
        releaseFrameName(this, m_frameAutosaveName);
        m_frameAutosaveName.clear();
    }
    // The document is detached before it closes, so its signals no longer reach this controller
    // during the close.
    if (m_shouldCloseDocument && m_document) {
        Document* document = m_document;
        setDocument(nullptr);
        document->close();
    }
    Q_EMIT windowClosed();
    // deleteLater rather than delete, since this runs inside the window's close handling.
    if (m_ownsItself)
        deleteLater();
}

bool WindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::WindowActivate) {
        // One counter for all controllers, so a larger stamp means a more recently activated
        // window.
        static quint64 activations = 0;
        m_activationStamp = ++activations;
    }
    // Frames are saved only for a visible window that is neither minimized nor full screen, so
    // such geometry never overwrites the stored frame.
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)
        && !m_frameAutosaveName.isEmpty() && m_window->isVisible()
        && !(m_window->windowState() & (Qt::WindowMinimized | Qt::WindowFullScreen)))
        saveFrameUsingName(m_frameAutosaveName);
    if (watched == m_window && event->type() == QEvent::Close) {
        // Second pass of an approved close: the flag is cleared and the close goes through.
        if (m_closeApproved) {
            m_closeApproved = false;
            windowWillClose();
            return false;
        }
        // A close asked for while an answer is still pending is refused.
        if (m_closing) {
            event->ignore();
            return true;
        }
        // Ask first; the answer may come at once or later (a sheet).
        m_closing = true;
        auto answer = std::make_shared<std::optional<bool>>();
        auto waiting = std::make_shared<bool>(true);
        QPointer<WindowController> self(this);
        // A call during windowShouldClose finds waiting still true and only stores the answer for
        // the code below. A later call closes the window again with m_closeApproved set, which the
        // branch above lets through; self guards against the controller having been deleted
        // meanwhile.
        windowShouldClose([self, answer, waiting](bool ok) {
            if (*waiting) {
                *answer = ok;
                return;
            }
            if (!self)
                return;
            self->m_closing = false;
            if (ok && self->m_window) {
                self->m_closeApproved = true;
                self->m_window->close();
            }
        });
        *waiting = false;
        if (answer->has_value()) {
            m_closing = false;
            if (**answer) {
                event->accept();
                windowWillClose();
                return false;
            }
        }
        // A refusal or a pending answer ignores the event and keeps the window open.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace kit
