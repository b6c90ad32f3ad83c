#include "kit/Alert.h"

#include "kit/ActionRouter.h"
#include "kit/AlertWindow.h"
#include "kit/Log.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QScreen>
#include <QCheckBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextDocument>
#include <QWidget>
#include <QWindow>

namespace kit {

namespace {

std::function<int(const Alert&)> g_testResponder;
std::function<void(const Alert&)> g_testObserver;
bool g_testSuppression = false;
std::function<QWidget*()> g_windowForWindowless;

// An alert that would show over no window stands over the one the program shows for it.
void standOverAWindow(Alert& alert)
{
    if (!g_windowForWindowless || alert.windowShownOver())
        return;
    if (QWidget* window = g_windowForWindowless())
        alert.setWindow(window);
}

void noteShown(const Alert& alert)
{
    if (g_testObserver)
        g_testObserver(alert);
}

bool isCancelTitle(const QString& title) { return title == QLatin1String("Cancel"); }

bool isDontSaveTitle(const QString& title)
{
    return title == QLatin1String("Don't Save") || title == QStringLiteral("Don’t Save");
}

QMessageBox::Icon iconFor(Alert::Style style)
{
    switch (style) {
    case Alert::CriticalStyle:
        return QMessageBox::Critical;
    case Alert::InformationalStyle:
        return QMessageBox::Information;
    case Alert::WarningStyle:
    default:
        return QMessageBox::Warning;
    }
}

// The box grows with its text as a desktop dialog does: the explanation wraps at
// a comfortable line length (not at the width of a short message), and the title
// bar has room for the title.
void sizeToText(QMessageBox* box)
{
    constexpr int LineLength = 440;   // about 70 characters
    constexpr int TitleBarExtras = 160; // the window manager's buttons and margins
    QLabel* message = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QLabel* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    const QFontMetrics metrics(box->font());
    auto widest = [&metrics](const QString& text) {
        int width = 0;
        for (const QString& line : text.split(QLatin1Char('\n')))
            width = qMax(width, metrics.horizontalAdvance(line));
        return width;
    };
    int wanted = QFontMetrics(QApplication::font("QMdiSubWindowTitleBar")).horizontalAdvance(box->windowTitle()) + TitleBarExtras;
    if (informative)
        wanted = qMax(wanted, qMin(widest(informative->text()), LineLength));
    if (message)
        wanted = qMax(wanted, qMin(widest(message->text()), LineLength));
    if (const QScreen* screen = box->screen())
        wanted = qMin(wanted, screen->availableGeometry().width() * 3 / 4);
    // The icon stands beside the texts: the labels take the rest.
    QLabel* widthHolder = informative ? informative : message;
    if (widthHolder)
        widthHolder->setMinimumWidth(wanted);
}

// Builds the box; buttons holds the box's buttons in the order they were added.
QMessageBox* makeBox(const Alert& alert, QWidget* parent, QList<QAbstractButton*>* buttons)
{
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(QCoreApplication::applicationName());
    box->setIcon(iconFor(alert.alertStyle()));
    // Both texts are plain: a message about "<div>" must not lose it to rich text.
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText());
    if (!alert.informativeText().isEmpty()) {
        box->setInformativeText(alert.informativeText());
        if (auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
            informative->setTextFormat(Qt::PlainText);
        else
            box->setInformativeText(Qt::convertFromPlainText(alert.informativeText(), Qt::WhiteSpaceNormal));
    }
    QStringList titles = alert.buttonTitles();
    if (titles.isEmpty())
        titles << QStringLiteral("OK");
    QAbstractButton* escape = nullptr;
    for (int i = 0; i < titles.size(); ++i) {
        const QString& title = titles[i];
        QMessageBox::ButtonRole role = QMessageBox::ActionRole;
        if (i == 0)
            role = QMessageBox::AcceptRole;
        else if (isCancelTitle(title))
            role = QMessageBox::RejectRole;
        else if (isDontSaveTitle(title))
            role = QMessageBox::DestructiveRole;
        QPushButton* button = box->addButton(title, role);
        if (isDontSaveTitle(title))
            button->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
        if (isCancelTitle(title))
            escape = button;
        buttons->append(button);
    }
    box->setDefaultButton(qobject_cast<QPushButton*>(buttons->first()));
    // Escape answers Cancel, or the only button.
    if (escape)
        box->setEscapeButton(escape);
    else if (buttons->size() == 1)
        box->setEscapeButton(buttons->first());
    if (alert.showsSuppressionButton()) {
        auto* check = new QCheckBox(alert.suppressionButtonTitle(), box);
        check->setChecked(alert.suppressionChecked());
        box->setCheckBox(check);
    }
    sizeToText(box);
    return box;
}

// An alert asks something only the user can answer: a reader must hear the question
// once the alert has the keyboard. A reader reads an alert (its message and
// informative text, then the button with the keyboard) as the keyboard comes into it,
// so the alert is not announced again on top of that, which a reader would speak
// twice. Windows of ours activated around the same moment (the window it stands over
// brought forward, the window a closing alert leaves) can take the keyboard and the
// reader's attention after the alert got them: until the user does anything, the
// alert takes the keyboard back, and the reader reads it as it comes back.
class AlertPresence : public QObject
{
public:
    explicit AlertPresence(QMessageBox* box) : QObject(box), m_box(box)
    {
        connect(qApp, &QGuiApplication::focusWindowChanged, this, &AlertPresence::focusWindowChanged);
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
            // The user acts: where the keyboard goes now is the user's choice.
            if (m_box && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() != m_box)
                m_userActed = true;
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void focusWindowChanged(QWindow* window)
    {
        if (!m_box || !m_box->isVisible() || !window)
            return;
        if (window == m_box->windowHandle())
            return;
        if (m_userActed || m_reclaims >= 4 || window->type() == Qt::Popup || window->type() == Qt::ToolTip)
            return;
        ++m_reclaims;
        m_box->raise();
        m_box->activateWindow();
    }

    QPointer<QMessageBox> m_box;
    bool m_userActed = false;
    int m_reclaims = 0;
};

int responseOf(QMessageBox* box, const QList<QAbstractButton*>& buttons)
{
    QAbstractButton* clicked = box->clickedButton();
    int index = buttons.indexOf(clicked);
    if (index < 0) {
        // Closed without a button: the escape button's answer, else the last button's.
        index = buttons.indexOf(box->escapeButton());
        if (index < 0)
            index = int(buttons.size()) - 1;
    }
    return Alert::FirstButtonReturn + index;
}

int answerForTesting(Alert& alert)
{
    noteShown(alert);
    log(QStringLiteral("Alert: %1").arg(alert.messageText()));
    const int response = g_testResponder(alert);
    if (alert.showsSuppressionButton())
        alert.setSuppressionChecked(g_testSuppression);
    return response;
}

} // namespace

void Alert::setWindow(QWidget* window) { m_window = window; }

QWidget* Alert::windowShownOver() const
{
    auto shown = [](QWidget* w) {
        return w && w->isVisible() && !w->isMinimized() && !(w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip);
    };
    if (m_window) {
        QWidget* window = m_window->window();
        // A window that is not up (closing, or not shown yet) leaves the alert to the one in front.
        if (shown(window))
            return window;
    }
    QWidget* front = QApplication::activeWindow();
    if (shown(front))
        return front;
    // No window active (the window manager has not given one the keyboard yet, or has
    // not yet answered a window shown at start): the main window the user worked in
    // last, else the one shown last.
    QWidget* last = ActionRouter::shared().frontMainWindow();
    return shown(last) ? last : nullptr;
}

int Alert::addButton(const QString& title)
{
    m_buttons.append(title);
    return FirstButtonReturn + int(m_buttons.size()) - 1;
}

QString Alert::suppressionButtonTitle() const
{
    return m_suppressionTitle.isEmpty() ? QStringLiteral("Do not show this message again") : m_suppressionTitle;
}

int Alert::runModal()
{
    standOverAWindow(*this);
    if (g_testResponder)
        return answerForTesting(*this);
    noteShown(*this);
    QList<QAbstractButton*> buttons;
    // Over its window: a box with a parent is centred on it and stays in front of it.
    QMessageBox* box = makeBox(*this, windowShownOver(), &buttons);
    box->setWindowModality(Qt::ApplicationModal);
    new AlertPresence(box);
    box->exec();
    const int response = responseOf(box, buttons);
    if (box->checkBox())
        m_suppressionChecked = box->checkBox()->isChecked();
    delete box;
    return response;
}

namespace {

// What an application-modal alert refuses to the other windows, but their keys.
class PointerBlocker : public QObject
{
public:
    explicit PointerBlocker(QWidget* alert) : m_alert(alert) { qApp->installEventFilter(this); }
    ~PointerBlocker() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TabletPress:
        case QEvent::TouchBegin:
        case QEvent::Drop:
        case QEvent::Close:
            break;
        default:
            return false;
        }
        if (!m_alert || isInAlert(watched))
            return false;
        event->ignore();
        return true;
    }

private:
    bool isInAlert(QObject* watched) const
    {
        if (watched->isWidgetType()) {
            const QWidget* window = static_cast<QWidget*>(watched)->window();
            // The alert's own pop-ups (a check box's tooltip) belong to it too.
            for (const QWidget* w = window; w; w = w->parentWidget())
                if (w == m_alert)
                    return true;
            return false;
        }
        if (auto* window = qobject_cast<QWindow*>(watched))
            return window == m_alert->windowHandle() || (window->transientParent() == m_alert->windowHandle());
        return true;
    }

    QPointer<QWidget> m_alert;
};

} // namespace

int Alert::runModalKeepingKeys(const std::function<void(QWidget* alertWindow)>& shown)
{
    standOverAWindow(*this);
    if (g_testResponder)
        return answerForTesting(*this);
    QList<QAbstractButton*> buttons;
    noteShown(*this);
    QPointer<QMessageBox> box = makeBox(*this, windowShownOver(), &buttons);
    // Not modal to Qt: a window blocked by a modal one loses the keys the system
    // sends it. The blocker stands in for the rest of modality.
    box->setWindowModality(Qt::NonModal);
    PointerBlocker blocker(box);
    new AlertPresence(box);
    QEventLoop loop;
    QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
    box->show();
    box->raise();
    box->activateWindow();
    if (shown)
        shown(box);
    loop.exec(QEventLoop::DialogExec);
    int response = FirstButtonReturn;
    if (box) {
        response = responseOf(box, buttons);
        if (box->checkBox())
            m_suppressionChecked = box->checkBox()->isChecked();
        delete box;
    }
    return response;
}

void Alert::beginSheet(QWidget* window, std::function<void(int)> done)
{
    beginSheet(window, std::function<void(int, const Alert&)>([done](int response, const Alert&) {
                   if (done)
                       done(response);
               }));
}

void Alert::beginSheet(QWidget* window, std::function<void(int, const Alert&)> doneWithAlert)
{
    if (window)
        m_window = window;
    standOverAWindow(*this);
    if (g_testResponder) {
        Alert copy = *this;
        const int response = answerForTesting(copy);
        if (doneWithAlert)
            doneWithAlert(response, copy);
        return;
    }
    noteShown(*this);
    auto buttons = std::make_shared<QList<QAbstractButton*>>();
    QWidget* over = windowShownOver();
    QMessageBox* box = makeBox(*this, over, buttons.get());
    // A sheet keeps only its own window waiting; shown over no window, it keeps every window.
    box->setWindowModality(window && over == window->window() ? Qt::WindowModal : Qt::ApplicationModal);
    Alert copy = *this;
    QObject::connect(box, &QDialog::finished, box, [box, buttons, copy, doneWithAlert]() mutable {
        const int response = responseOf(box, *buttons);
        if (box->checkBox())
            copy.setSuppressionChecked(box->checkBox()->isChecked());
        box->deleteLater();
        if (doneWithAlert)
            doneWithAlert(response, copy);
    });
    new AlertPresence(box);
    box->open();
}

Alert Alert::fromError(const Error& error)
{
    Alert alert;
    alert.setMessageText(error.localizedDescription());
    alert.setInformativeText(error.localizedRecoverySuggestion());
    for (const QString& option : error.localizedRecoveryOptions())
        alert.addButton(option);
    if (alert.buttonTitles().isEmpty())
        alert.addButton(QStringLiteral("OK"));
    return alert;
}

bool Alert::presentError(const Error& error, QWidget* window)
{
    Alert alert = fromError(error);
    alert.setWindow(window);
    const int response = alert.runModal();
    if (error.localizedRecoveryOptions().isEmpty() || !error.hasRecoveryAttempter())
        return false;
    return error.attemptRecovery(response - FirstButtonReturn);
}

void Alert::presentErrorSheet(const Error& error, QWidget* window, std::function<void(bool recovered)> done)
{
    Alert alert = fromError(error);
    alert.beginSheet(window, [error, done](int response) {
        bool recovered = false;
        if (!error.localizedRecoveryOptions().isEmpty() && error.hasRecoveryAttempter())
            recovered = error.attemptRecovery(response - FirstButtonReturn);
        if (done)
            done(recovered);
    });
}

void setWindowForWindowlessAlerts(std::function<QWidget*()> provider) { g_windowForWindowless = std::move(provider); }

void Alert::setResponderForTesting(std::function<int(const Alert&)> responder) { g_testResponder = std::move(responder); }

void Alert::setSuppressionCheckedForTesting(bool checked) { g_testSuppression = checked; }

void Alert::setObserverForTesting(std::function<void(const Alert&)> observer) { g_testObserver = std::move(observer); }

} // namespace kit
