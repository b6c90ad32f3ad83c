// What the window system and the toolkit said about the keyboard's window while a step
// ran: the X server's focus events (with their mode and detail), the toolkit's window
// with the keyboard, the application's activity, and the pop-ups shown and hidden, each
// with the milliseconds since the record began. A walk prints it when a window or menu
// did not end where the step left it, so that a failure on a busy machine says whether
// the window system, the window manager or the program moved the keyboard.
#pragma once

#include "kit/KeyboardPanes.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QByteArray>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <optional>

class FocusHistory : public QObject, public QAbstractNativeEventFilter {
public:
    FocusHistory()
    {
        clock.start();
        QCoreApplication::instance()->installNativeEventFilter(this);
        connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            note(QStringLiteral("application %1").arg(state == Qt::ApplicationActive ? QStringLiteral("active") : QStringLiteral("inactive")));
        });
        connect(qApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            note(QStringLiteral("keyboard window %1").arg(window ? name(window) : QStringLiteral("none")));
        });
        qApp->installEventFilter(this);
    }
    ~FocusHistory() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    QString text() const { return lines.join(QStringLiteral("\n  ")); }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        const std::optional<kit::XFocusChange> change = kit::xFocusChange(type, message);
        if (!change)
            return false;
        static const char* const details[] = {"ancestor", "virtual", "inferior", "nonlinear", "nonlinear-virtual", "pointer", "pointer-root", "none"};
        static const char* const modes[] = {"normal", "grab", "ungrab", "while-grabbed"};
        QString window = QString::number(change->window, 16);
        for (QWindow* w : QGuiApplication::allWindows())
            if (w->handle() && w->winId() == change->window)
                window = name(w);
        note(QStringLiteral("X %1 %2, %3, %4")
                 .arg(change->in ? QStringLiteral("focus-in") : QStringLiteral("focus-out"), window,
                      QLatin1String(change->detail >= 0 && change->detail < 8 ? details[change->detail] : "?"),
                      QLatin1String(modes[change->mode])));
        return false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && widget && widget->isWindow())
            note(QStringLiteral("%1 %2").arg(describe(widget), event->type() == QEvent::Show ? QStringLiteral("shown") : QStringLiteral("hidden")));
        // A key goes up the widgets until one takes it: only its first receiver is noted.
        if (event->type() == QEvent::KeyPress && widget && (widget == QApplication::focusWidget() || qobject_cast<QMenu*>(widget)))
            note(QStringLiteral("key %1 (%2) to %3")
                     .arg(QKeySequence(static_cast<QKeyEvent*>(event)->keyCombination()).toString())
                     .arg(event->spontaneous() ? QStringLiteral("from the system") : QStringLiteral("sent"), describe(widget)));
        if (event->type() == QEvent::MouseButtonPress && widget)
            note(QStringLiteral("button pressed on %1").arg(describe(widget)));
        if (event->type() == QEvent::ApplicationDeactivate && watched == qApp)
            note(QStringLiteral("application deactivated"));
        return false;
    }

private:
    static QString name(QWindow* window)
    {
        const QString title = window->title();
        return title.isEmpty() ? QString::fromLatin1(window->metaObject()->className()) + QLatin1Char('#') + window->objectName()
                               : QLatin1Char('"') + title + QLatin1Char('"');
    }
    static QString describe(QWidget* widget)
    {
        if (auto* menu = qobject_cast<QMenu*>(widget))
            return QStringLiteral("menu \"%1\"").arg(menu->title());
        const QString title = widget->window()->windowTitle();
        return QString::fromLatin1(widget->metaObject()->className()) + (title.isEmpty() ? QString() : QStringLiteral(" in \"%1\"").arg(title));
    }
    void note(const QString& line) { lines << QStringLiteral("%1 ms: %2").arg(clock.elapsed()).arg(line); }

    QElapsedTimer clock;
    QStringList lines;
};
