#pragma once
// Records the accessibility events the program sends, for tests: while one of these
// lives, someone counts as listening and every event sent through the kit lands in
// `events` (Qt itself drops events on the offscreen platform, which has no bridge).

#include "kit/Accessibility.h"

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

struct AccessibleEventRecord {
    QAccessible::Event type = QAccessible::InvalidEvent;
    QPointer<QObject> object;
    int child = -1;
    int position = -1;   // text events: where; caret events: the caret
    QString removed;     // text removed (remove and update events)
    QString inserted;    // text inserted (insert and update events)
    int selectionStart = -1;
    int selectionEnd = -1;
    // Events about an interface without an object (an announcement): its role and name.
    QAccessible::Role role = QAccessible::NoRole;
    QString name;
    QPointer<QObject> of; // and the window it is of
    // Events about an item of an object (a row of a list): the item's name when told.
    QString childName;
    // What a reader says around it: the names of the objects it lies in, up to the
    // application.
    QStringList context;
    // The window with the keyboard when the event was sent.
    QPointer<QWindow> focusWindow;
};

class AccessibleEventLog {
public:
    AccessibleEventLog()
    {
        s_log = this;
        kit::setAccessibilityObserverForTesting(&AccessibleEventLog::record);
    }
    ~AccessibleEventLog()
    {
        kit::setAccessibilityObserverForTesting({});
        s_log = nullptr;
    }
    AccessibleEventLog(const AccessibleEventLog&) = delete;
    AccessibleEventLog& operator=(const AccessibleEventLog&) = delete;

    /// The events of one type (from one object, when given).
    QList<AccessibleEventRecord> ofType(QAccessible::Event type, const QObject* from = nullptr) const
    {
        QList<AccessibleEventRecord> out;
        for (const AccessibleEventRecord& e : events) {
            if (e.type == type && (!from || e.object == from))
                out.append(e);
        }
        return out;
    }

    /// The announcements (in order), with the window each came from.
    QList<AccessibleEventRecord> announcementEvents() const
    {
        QList<AccessibleEventRecord> out;
        for (const AccessibleEventRecord& e : events) {
            if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification)
                out.append(e);
        }
        return out;
    }

    /// What was announced as a status, in order.
    QStringList announcements() const
    {
        QStringList out;
        for (const AccessibleEventRecord& e : events) {
            if (e.type == QAccessible::ObjectShow && e.role == QAccessible::Notification)
                out.append(e.name);
        }
        return out;
    }

    QList<AccessibleEventRecord> events;

private:
    static void record(QAccessibleEvent* event)
    {
        if (!s_log)
            return;
        AccessibleEventRecord r;
        r.type = event->type();
        r.object = event->object();
        r.child = event->child();
        r.focusWindow = QGuiApplication::focusWindow();
        if (event->object() && event->child() >= 0)
            if (QAccessibleInterface* item = event->accessibleInterface())
                r.childName = item->text(QAccessible::Name);
        if (!event->object()) {
            if (QAccessibleInterface* iface = event->accessibleInterface()) {
                r.role = iface->role();
                r.name = iface->text(QAccessible::Name);
                for (QWidget* top : QApplication::topLevelWidgets())
                    if (iface->window() && top->windowHandle() == iface->window())
                        r.of = top;
                QAccessibleInterface* around = iface->parent();
                for (int depth = 0; around && around->role() != QAccessible::Application && depth < 64; ++depth) {
                    r.context << around->text(QAccessible::Name);
                    around = around->parent();
                }
            }
        }
        switch (event->type()) {
        case QAccessible::TextInserted: {
            auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
            r.position = e->changePosition();
            r.inserted = e->textInserted();
            break;
        }
        case QAccessible::TextRemoved: {
            auto* e = static_cast<QAccessibleTextRemoveEvent*>(event);
            r.position = e->changePosition();
            r.removed = e->textRemoved();
            break;
        }
        case QAccessible::TextUpdated: {
            auto* e = static_cast<QAccessibleTextUpdateEvent*>(event);
            r.position = e->changePosition();
            r.removed = e->textRemoved();
            r.inserted = e->textInserted();
            break;
        }
        case QAccessible::TextCaretMoved:
            r.position = static_cast<QAccessibleTextCursorEvent*>(event)->cursorPosition();
            break;
        case QAccessible::TextSelectionChanged: {
            auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
            r.position = e->cursorPosition();
            r.selectionStart = e->selectionStart();
            r.selectionEnd = e->selectionEnd();
            break;
        }
        default:
            break;
        }
        s_log->events.append(r);
    }
    static inline AccessibleEventLog* s_log = nullptr;
};
