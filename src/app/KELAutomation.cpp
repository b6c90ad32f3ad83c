/*
 * Lets an outside client drive the running program over a local socket whose path comes from an
 * environment variable. The client sends newline-terminated JSON commands and gets one JSON reply
 * per command, plus event messages when an alert, a save or open panel, or a real modal dialog
 * appears. Automation becomes the responder for kit::Alert and for the document save and open
 * panels, so each such prompt is sent to the client while waitForAnswer runs a nested event loop
 * until an "answer" command arrives. Real modal QDialogs, seen by an application-wide event
 * filter, are instead answered by clicking a named button. installFromEnvironment makes the single
 * instance, and setApplication lets "state" report launch and placeholder status.
 */
#include "app/KELAutomation.h"

#include "app/AppController.h"
#include "app/Application.h"
#include "document/DocumentWindowController.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "document/Tab.h"
#include "document/TabView.h"
#include "document/TabbedEditorController.h"
#include "editor/KELHTMLView.h"
#include "kit/ActionRouter.h"
#include "kit/Alert.h"
#include "kit/WebModule.h"
#include "kit/document/DocumentController.h"
#include "kit/Log.h"
#include "kit/document/Document.h"
#include "kit/document/WindowController.h"
#include "kit/text/TextStorage.h"

#include <QAbstractButton>
#include <QAction>
#include <QDialog>
#include <QApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMainWindow>
#include <QPointer>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace {

// Marks the modal QDialog that waitForAnswer shows during a wait, so the event filter, the
// new-connection handler and addPlacement neither report it nor count it as a window.
constexpr const char* StandInProperty = "kelpAutomationStandIn";

class Automation : public QObject {
public:
    // Any socket file left at path is removed before listening, and only the current user may
    // connect. If listening fails the constructor returns early, so none of the responders and no
    // event filter are installed.
    explicit Automation(const QString& path)
    {
        QLocalServer::removeServer(path);
        m_server.setSocketOptions(QLocalServer::UserAccessOption);
        if (!m_server.listen(path)) {
            kit::log(QStringLiteral("Automation: cannot listen at %1: %2").arg(path, m_server.errorString()));
            return;
        }
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            // Drains every pending connection; when several arrive together, the last one ends up
            // as m_client.
            while (QLocalSocket* socket = m_server.nextPendingConnection()) {
                // The newest client is the one driving.
                if (m_client)
                    m_client->disconnectFromServer();
                m_client = socket;
                // Leftover bytes of a partial line from the previous client are dropped, so they
                // cannot merge with the new client's first line.
                m_buffer.clear();
                connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
                // Each socket deletes itself once disconnected, and m_client is a QPointer, so it
                // reads null afterwards.
                connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
                // An alert or dialog that waited for a client is shown to this one.
                QWidget* modal = QApplication::activeModalWidget();
                // A client that connects late learns what already waits: a pending alert or panel
                // event is resent first, and otherwise a real modal dialog is described.
                if (m_waiting)
                    send(*m_waiting);
                else if (modal && !modal->property(StandInProperty).toBool())
                    sendDialog(modal);
                // Reads whatever the socket has already buffered instead of waiting for a later
                // readyRead.
                read(socket);
            }
        });
        // From here every kit::Alert is answered by answerAlert, which blocks in a nested loop
        // until the client picks a button.
        kit::Alert::setResponderForTesting([this](const kit::Alert& alert) { return answerAlert(alert); });
        // Dialogs of their own (the licence) are reported as they show and answered by a click.
        qApp->installEventFilter(this);
        kit::Document::setSavePanelResponderForTesting(
            [this](kit::Document& document, kit::SaveOperation operation) { return answerSavePanel(document, operation); });
        kit::DocumentController::setOpenPanelResponderForTesting([this] { return answerOpenPanel(); });
    }

    QPointer<KELApplication> application;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only modal dialog windows are reported, on their Show event; the QDialog with
        // StandInProperty set is skipped because its event was already sent by waitForAnswer.
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog && dialog->isWindow() && (dialog->isModal() || dialog->windowModality() != Qt::NonModal)
                && !dialog->property(StandInProperty).toBool())
                sendDialog(dialog);
        }
        return QObject::eventFilter(watched, event);
    }

    void sendDialog(QWidget* dialog)
    {
        // Only visible buttons are listed, with mnemonic ampersands removed, so "&Save" is sent as
        // "Save", the same form clickInModalDialog compares against.
        QJsonArray buttons;
        for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
            if (!button->isHidden())
                buttons << button->text().remove(QLatin1Char('&'));
        QJsonObject event{{QStringLiteral("event"), QStringLiteral("dialog")},
                          {QStringLiteral("message"), dialog->windowTitle()},
                          {QStringLiteral("buttons"), buttons}};
        addPlacement(event, dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr, dialog);
        send(event);
    }

    // Where an alert or dialog stands: the window it shows over (none: the middle of
    // the screen), whether that window is shown, and how many windows the program
    // shows besides it (with none, no window is the right place).
    static void addPlacement(QJsonObject& event, QWidget* over, QWidget* itself = nullptr)
    {
        // The "[*]" edited marker is stripped from the title, so the client sees the same name
        // whether or not the window has unsaved changes.
        event[QStringLiteral("window")] = over ? over->windowTitle().remove(QStringLiteral("[*]")) : QString();
        event[QStringLiteral("windowShown")] = over && over->isVisible() && !over->isMinimized();
        int shown = 0;
        // Counts visible top-level Window and Dialog widgets, leaving out the prompt itself and
        // any widget with StandInProperty set.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w != itself && w->isVisible() && !w->property(StandInProperty).toBool()
                && (w->windowType() == Qt::Window || w->windowType() == Qt::Dialog))
                ++shown;
        }
        event[QStringLiteral("windowsShown")] = shown;
    }

private:
    // Clicks the first enabled button of the active modal widget whose text, ampersands removed,
    // equals title. It returns an empty string on success, else the error text for the reply.
    static QString clickInModalDialog(const QString& title)
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            return QStringLiteral("nothing waits for an answer");
        for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
            if (button->text().remove(QLatin1Char('&')) == title && button->isEnabled()) {
                button->click();
                return {};
            }
        }
        return QStringLiteral("no button “%1” in “%2”").arg(title, modal->windowTitle());
    }

    void read(QLocalSocket* socket)
    {
        // Data from a socket that is no longer the driving client is ignored and stays unread.
        if (socket != m_client)
            return;
        m_buffer += socket->readAll();
        qsizetype end;
        // Splits the buffer at each newline and keeps a trailing partial line for the next read;
        // for example, "a\nb" queues "a" and leaves "b" in m_buffer.
        while ((end = m_buffer.indexOf('\n')) >= 0) {
            m_lines << m_buffer.left(end);
            m_buffer.remove(0, end + 1);
        }
        // Handled on a later turn, not inside the socket's signal: a command may
        // wait for an alert's answer, which arrives as this signal again (which a
        // socket does not send from inside itself).
        if (!m_lines.isEmpty())
            QMetaObject::invokeMethod(this, [this] { handleLines(); }, Qt::QueuedConnection);
    }

    // Handles queued lines in arrival order. A line that is not a JSON object gets an ok:false
    // reply carrying the parse error, and the remaining lines still run.
    void handleLines()
    {
        while (!m_lines.isEmpty()) {
            // Each line is taken off the shared list before it is handled. A nested handleLines,
            // run by the event loop inside waitForAnswer, can then pick up later lines such as the
            // answer itself without running any line twice.
            const QByteArray line = m_lines.takeFirst();
            QJsonParseError error;
            const QJsonDocument json = QJsonDocument::fromJson(line, &error);
            if (!json.isObject()) {
                send({{QStringLiteral("ok"), false}, {QStringLiteral("error"), error.errorString()}});
                continue;
            }
            handle(json.object());
        }
    }

    void send(const QJsonObject& message)
    {
        // With no connected client the message is dropped; each message is one compact JSON line,
        // so the client can split on newlines.
        if (!m_client || m_client->state() != QLocalSocket::ConnectedState)
            return;
        m_client->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
        m_client->flush();
    }

    void handle(const QJsonObject& request)
    {
        const QString command = request.value(QStringLiteral("cmd")).toString();
        QJsonObject reply;
        // The reply echoes the request's id when one is given, and after any command it carries
        // ok, plus error when something failed.
        if (request.contains(QStringLiteral("id")))
            reply[QStringLiteral("id")] = request.value(QStringLiteral("id"));
        QString error;
        if (command == QLatin1String("answer")) {
            // With no alert or panel waiting, answer clicks a button in a real modal dialog.
            // Otherwise the whole request is stored and the innermost waiting loop quits, so
            // waitForAnswer can read the button or path from it.
            if (!m_waiting) {
                error = clickInModalDialog(request.value(QStringLiteral("button")).toString());
            } else {
                m_answer = request;
                if (m_loop)
                    m_loop->quit();
            }
        } else if (command == QLatin1String("state")) {
            reply[QStringLiteral("state")] = state(request.value(QStringLiteral("fullText")).toBool());
        } else if (command == QLatin1String("ping")) {
        } else if (command == QLatin1String("holdWebViews")) {
            QPointer<Automation> self(this);
            // While held, each web view start is queued instead of run; a start arriving after
            // this Automation is gone runs at once.
            kit::setWebViewsStartGateForTesting([self](std::function<void()> start) {
                if (self)
                    self->m_heldWebViewStarts.push_back(std::move(start));
                else
                    start();
            });
        } else if (command == QLatin1String("releaseWebViews")) {
            kit::setWebViewsStartGateForTesting({});
            // The held list is swapped out before the starts run, so m_heldWebViewStarts is
            // already empty, and webViewsHeld false, while they run.
            for (std::function<void()>& start : std::exchange(m_heldWebViewStarts, {}))
                start();
        } else if (m_waiting) {
            // A modal alert keeps the keyboard and the menus to itself.
            error = QStringLiteral("an alert is waiting for its answer");
        } else if (command == QLatin1String("type")) {
            error = type(request.value(QStringLiteral("text")).toString());
        } else if (command == QLatin1String("key")) {
            error = key(request.value(QStringLiteral("keys")).toString());
        } else if (command == QLatin1String("command")) {
            const QString action = request.value(QStringLiteral("action")).toString();
            // Fails when ActionRouter finds nothing that takes the named action.
            if (!kit::ActionRouter::shared().sendAction(action))
                error = QStringLiteral("nothing answers %1").arg(action);
        } else if (command == QLatin1String("open")) {
            KELOpenRequest open;
            // Entries of paths that are not strings become empty strings, since
            // QJsonValue::toString returns an empty string for them.
            for (const QJsonValue& path : request.value(QStringLiteral("paths")).toArray())
                open.paths << path.toString();
            AppController::sharedInstance().openRequest(open);
        } else {
            error = QStringLiteral("unknown command “%1”").arg(command);
        }
        reply[QStringLiteral("ok")] = error.isEmpty();
        if (!error.isEmpty())
            reply[QStringLiteral("error")] = error;
        send(reply);
    }

    // Waits, as a modal dialog does, until the client answers what was sent.
    QJsonObject waitForAnswer(const QJsonObject& event)
    {
        QJsonObject answer;
        // A wait inside another wait is still served: the outer event and loop are saved here and
        // restored after the answer, so the outer wait resumes where it stood.
        if (m_waiting) {
            // Something shown from inside another wait: not expected of the program.
            kit::log(QStringLiteral("Automation: a second dialog while one waits: %1")
                         .arg(event.value(QStringLiteral("message")).toString()));
        }
        const std::optional<QJsonObject> outer = m_waiting;
        QEventLoop* outerLoop = m_loop;
        // The alert stands as a modal window while it waits, as the real one does:
        // what checks for a modal window meanwhile finds one.
        const QPointer<QWidget> before = QApplication::activeWindow();
        QDialog standIn;
        standIn.setProperty(StandInProperty, true);
        // The dialog's title is the prompt's message, so the activeWindow reported by state names
        // the prompt while it waits.
        standIn.setWindowTitle(event.value(QStringLiteral("message")).toString());
        standIn.setWindowModality(Qt::ApplicationModal);
        standIn.show();
        QEventLoop loop;
        m_loop = &loop;
        m_waiting = event;
        m_answer = QJsonObject();
        send(event);
        // An answer command makes m_answer non-empty, since it holds the whole request; only then
        // does the wait end. It is cleared after copying, so a later wait cannot see a stale
        // answer.
        while (m_answer.isEmpty())
            loop.exec();
        answer = m_answer;
        m_answer = QJsonObject();
        m_waiting = outer;
        m_loop = outerLoop;
        standIn.hide();
        // As a window manager does when a dialog closes: the window behind it
        // (the one in front before, else the newest shown) takes the keyboard.
        QWidget* next = before && before->isVisible() ? before.data() : nullptr;
        if (!next) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != &standIn && w->isVisible() && w->windowType() == Qt::Window)
                    next = w;
        }
        // No window is activated while a modal widget is still up, such as the dialog of an outer
        // wait.
        if (next && !QApplication::activeModalWidget())
            next->activateWindow();
        return answer;
    }

    int answerAlert(const kit::Alert& alert)
    {
        // An alert without buttons is offered as a single OK, which maps to FirstButtonReturn.
        QStringList buttons = alert.buttonTitles();
        if (buttons.isEmpty())
            buttons << QStringLiteral("OK");
        QJsonObject event{{QStringLiteral("event"), QStringLiteral("alert")},
                          {QStringLiteral("message"), alert.messageText()},
                          {QStringLiteral("informative"), alert.informativeText()},
                          {QStringLiteral("buttons"), QJsonArray::fromStringList(buttons)}};
        addPlacement(event, alert.windowShownOver());
        const QJsonObject answer = waitForAnswer(event);
        // The result is FirstButtonReturn plus the chosen index; with the buttons Save, Cancel and
        // Don't Save, an answer of "Cancel" returns FirstButtonReturn + 1.
        const qsizetype index = buttons.indexOf(answer.value(QStringLiteral("button")).toString());
        if (index < 0) {
            kit::log(QStringLiteral("Automation: no button “%1”; the alert is cancelled")
                         .arg(answer.value(QStringLiteral("button")).toString()));
            // An unknown title falls back to the Cancel button when the alert has one, else to the
            // first button.
            const qsizetype cancel = buttons.indexOf(QStringLiteral("Cancel"));
            return kit::Alert::FirstButtonReturn + int(cancel < 0 ? 0 : cancel);
        }
        return kit::Alert::FirstButtonReturn + int(index);
    }

    QUrl answerSavePanel(kit::Document& document, kit::SaveOperation operation)
    {
        // The operation is sent as its integer value; an answer with an empty or missing path
        // returns an empty QUrl.
        const QJsonObject answer = waitForAnswer({{QStringLiteral("event"), QStringLiteral("savePanel")},
                                                  {QStringLiteral("document"), document.displayName()},
                                                  {QStringLiteral("operation"), int(operation)}});
        const QString path = answer.value(QStringLiteral("path")).toString();
        return path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path);
    }

    QList<QUrl> answerOpenPanel()
    {
        // At most one file can be chosen: the answer's single path, or an empty list when it is
        // empty or missing.
        const QJsonObject answer = waitForAnswer({{QStringLiteral("event"), QStringLiteral("openPanel")}});
        const QString path = answer.value(QStringLiteral("path")).toString();
        return path.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl::fromLocalFile(path)};
    }

    static QString type(const QString& text)
    {
        // Sends one press and release per character to whatever has focus at that moment, so focus
        // moves caused by earlier characters are followed. The text stops with an error as soon as
        // no widget has focus, and the characters already sent stay delivered.
        for (qsizetype i = 0; i < text.size(); ++i) {
            QWidget* focus = QApplication::focusWidget();
            if (!focus)
                return QStringLiteral("no widget has the keyboard");
            QString unit(text[i]);
            // A surrogate pair is sent as one text unit, so a character outside the Basic
            // Multilingual Plane arrives as one key event.
            if (text[i].isHighSurrogate() && i + 1 < text.size())
                unit += text[++i];
            int key = 0;
            if (unit == QLatin1String("\n")) {
                key = Qt::Key_Return;
                unit = QStringLiteral("\r");
            } else if (unit == QLatin1String("\t")) {
                key = Qt::Key_Tab;
            } else if (unit.size() == 1 && unit[0].unicode() < 0x80) {
                key = unit[0].toUpper().unicode();
            }
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, unit);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, unit);
            QApplication::sendEvent(focus, &press);
            // The release goes to the widget focused after the press, which may differ from the
            // one pressed, and is skipped when none has focus.
            if (QWidget* still = QApplication::focusWidget())
                QApplication::sendEvent(still, &release);
        }
        return {};
    }

    // As a pressed key travels: the widget with the keyboard may claim it, then a
    // menu item's shortcut in the window in front takes it, else the widget gets it.
    static QString key(const QString& keys)
    {
        // Only the first combination of the sequence is used, so "Ctrl+K, Ctrl+C" sends only
        // Ctrl+K.
        const QKeySequence sequence(keys, QKeySequence::PortableText);
        if (sequence.isEmpty())
            return QStringLiteral("not a key: %1").arg(keys);
        const QKeyCombination combination = sequence[0];
        QWidget* focus = QApplication::focusWidget();
        if (focus) {
            QKeyEvent override(QEvent::ShortcutOverride, combination.key(), combination.keyboardModifiers());
            // The override event starts ignored, so it counts as claimed only if the focused
            // widget accepts it.
            override.ignore();
            QApplication::sendEvent(focus, &override);
            if (override.isAccepted())
                return deliver(focus, combination);
        }
        QWidget* window = QApplication::activeWindow();
        if (window) {
            // Takes the first action of the active window whose shortcuts include the key. A match
            // that is disabled, or that is routed through ActionRouter and fails validation, is
            // skipped and the search goes on.
            for (QAction* action : window->findChildren<QAction*>()) {
                if (!action->shortcuts().contains(QKeySequence(combination)))
                    continue;
                if (!kit::ActionRouter::actionOf(action).isEmpty() && !kit::ActionRouter::shared().validateAction(action))
                    continue;
                if (!action->isEnabled())
                    continue;
                action->trigger();
                return {};
            }
        }
        if (!focus)
            return QStringLiteral("no widget has the keyboard for %1").arg(keys);
        return deliver(focus, combination);
    }

    // Sends a press and release with no text, so only the key code and modifiers reach the widget.
    static QString deliver(QWidget* focus, QKeyCombination combination)
    {
        QKeyEvent press(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
        QApplication::sendEvent(focus, &press);
        QKeyEvent release(QEvent::KeyRelease, combination.key(), combination.keyboardModifiers());
        if (QWidget* still = QApplication::focusWidget())
            QApplication::sendEvent(still, &release);
        return {};
    }

    // The texts of large documents only when asked for: the state is asked for often.
    QJsonObject state(bool fullText) const
    {
        QJsonObject state;
        // launched stays false until setApplication has been called and the KELApplication has
        // finished launching; it turns false again once that object is gone.
        state[QStringLiteral("launched")] = application && application->hasFinishedLaunching();
        // An alert or dialog waiting for the client's answer.
        state[QStringLiteral("alertWaiting")] = m_waiting.has_value();
        QWidget* active = QApplication::activeWindow();
        state[QStringLiteral("activeWindow")] = active ? active->windowTitle() : QString();
        if (QWidget* focus = QApplication::focusWidget()) {
            state[QStringLiteral("focus")] = QString::fromLatin1(focus->metaObject()->className());
            // Which of its kind: a button by its title, another widget by its accessible name.
            const auto* button = qobject_cast<QAbstractButton*>(focus);
            state[QStringLiteral("focusName")] = button ? button->text().remove(QLatin1Char('&')) : focus->accessibleName();
            state[QStringLiteral("focusWindow")] = focus->window()->windowTitle();
        }
        QMainWindow* placeholder = application ? application->placeholderWindow() : nullptr;
        state[QStringLiteral("placeholderVisible")] = placeholder && placeholder->isVisible();
        QJsonArray windows;
        for (kit::WindowController* controller : kit::WindowController::allWindowControllers()) {
            QJsonObject window;
            window[QStringLiteral("kind")] = QString::fromLatin1(controller->metaObject()->className());
            if (QWidget* w = controller->window()) {
                window[QStringLiteral("title")] = w->windowTitle();
                window[QStringLiteral("visible")] = w->isVisible();
            }
            if (auto* documents = qobject_cast<DocumentWindowController*>(controller)) {
                if (MyDocument* current = documents->currentDocument())
                    window[QStringLiteral("current")] = current->filePath().isEmpty() ? current->displayName() : current->filePath();
                QJsonArray tabs;
                TabView* bar = documents->tabbedEditor() ? documents->tabbedEditor()->tabView() : nullptr;
                for (Tab* tab : bar ? bar->tabs() : QList<Tab*>())
                    tabs << QJsonObject{{QStringLiteral("name"), tab->name()}, {QStringLiteral("path"), tab->path()}};
                window[QStringLiteral("tabs")] = tabs;
            }
            windows << window;
        }
        state[QStringLiteral("windows")] = windows;
        state[QStringLiteral("webViewsReady")] = kit::isWebModuleReady();
        state[QStringLiteral("webViewsHeld")] = !m_heldWebViewStarts.empty();
        int webViews = 0;
        for (QWidget* widget : QApplication::allWidgets())
            webViews += widget->inherits("QWebEngineView") && widget->isVisible();
        state[QStringLiteral("webViewsShown")] = webViews;
        QJsonArray documents;
        if (MyDocumentController* controller = MyDocumentController::sharedDocumentController()) {
            for (kit::Document* base : controller->documents()) {
                auto* document = qobject_cast<MyDocument*>(base);
                if (!document)
                    continue;
                QJsonObject entry;
                entry[QStringLiteral("path")] = document->filePath();
                entry[QStringLiteral("name")] = document->displayName();
                entry[QStringLiteral("edited")] = document->isDocumentEdited();
                entry[QStringLiteral("livePreviewing")] = document->isLivePreviewing();
                const QString& text = document->currentString();
                entry[QStringLiteral("length")] = qint64(text.size());
                // The length is sent for every document, but the text only up to 65536 characters,
                // or at any size when fullText is set.
                if (fullText || text.size() <= 65536)
                    entry[QStringLiteral("text")] = text;
                if (KELHTMLView* view = document->existingTextView()) {
                    const kit::Range selection = view->selectedRange();
                    entry[QStringLiteral("selection")] = QJsonArray{qint64(selection.location), qint64(selection.length)};
                    // hasKeyboard is true only when the document's own text view has focus, not
                    // when a child of it does.
                    entry[QStringLiteral("hasKeyboard")] = QApplication::focusWidget() == view;
                }
                entry[QStringLiteral("sideFile")] = document->autosavedContentsFileURL().toLocalFile();
                documents << entry;
            }
        }
        state[QStringLiteral("documents")] = documents;
        return state;
    }

    // m_client is the single driving connection. m_buffer holds a partial line, and m_lines holds
    // complete lines not yet handled.
    QLocalServer m_server;
    QPointer<QLocalSocket> m_client;
    QByteArray m_buffer;
    QList<QByteArray> m_lines;
    // Holds the event of the innermost wait; when set, an alert or panel is waiting for its
    // answer. m_loop is that wait's event loop, or null outside any wait.
    std::optional<QJsonObject> m_waiting;
    QJsonObject m_answer;
    QEventLoop* m_loop = nullptr;
    // The starts of the web views held by "holdWebViews".
    std::vector<std::function<void()>> m_heldWebViewStarts;
};

// A function-local static holds the single Automation and is returned by reference, so
// installFromEnvironment can assign it.
Automation*& instance()
{
    static Automation* automation = nullptr;
    return automation;
}

} // namespace

namespace KELAutomation {

void installFromEnvironment()
{
    const QString path = qEnvironmentVariable(EnvironmentVariable);
    // Does nothing when the variable is unset or empty, or when an Automation already exists, so a
    // second call keeps the first socket.
    if (path.isEmpty() || instance())
        return;
    instance() = new Automation(path);
    // Parenting to qApp ties the Automation's lifetime to the application object.
    instance()->setParent(qApp);
}

void setApplication(KELApplication* application)
{
    // The call is ignored until installFromEnvironment has made an instance; application is a
    // QPointer, so it reads null once the KELApplication is destroyed.
    if (instance())
        instance()->application = application;
}

} // namespace KELAutomation
