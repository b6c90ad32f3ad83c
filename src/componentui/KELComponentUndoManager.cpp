/*
 * Records undo steps for edits to a tree of variable controllers. The manager observes every key
 * path the root controller publishes, and recursively the child controllers found in list values.
 * Each setting change becomes a set-undo action holding the old value, registered through
 * registerUndoForKeyPath. That method merges consecutive edits of one key path into a single step
 * and keeps a change count that goes up for each new step and down for each undo. Group state is
 * reset by a zero-delay timer after an event's first registration and after every undo or redo.
 * Undo closures hold weak references, so a controller that is gone turns its undo into a no-op.
 */
#include "componentui/KELComponentUndoManager.h"

#include "componentui/KELIndexedVariableController.h"
#include "componentui/KELVariableController.h"
#include "kit/NotificationCenter.h"

#include <QTimer>

// --- Actions

void KELComponentUndoAction::registerUndoOperations(KELComponentUndoManager& manager, const QString& keyPath, KELVariableController& controller)
{
    // Undoing does nothing but put the named step on the other stack.
    const QPointer<KELComponentUndoManager> target(&manager);
    // The undo stack holds only weak references to the controller and a QPointer to the manager,
    // so it keeps neither alive.
    const std::weak_ptr<kit::KeyValueObject> weakController = controller.shared_from_this();
    const std::shared_ptr<KELComponentUndoAction> self = shared_from_this();
    // Undo re-registers the same action through registerUndoForKeyPath, so the step's name and the
    // change count follow the same rules as a real change, with undoing counting down by one.
    manager.registerUndo([target, weakController, keyPath, self] {
        const auto object = std::static_pointer_cast<KELVariableController>(weakController.lock());
        if (target && object)
            target->registerUndoForKeyPath(keyPath, *object, self);
    });
}

void KELComponentSimpleSetUndoAction::registerUndoOperations(KELComponentUndoManager& manager, const QString& keyPath,
    KELVariableController& controller)
{
    const std::weak_ptr<kit::KeyValueObject> weakController = controller.shared_from_this();
    // The old value is captured when the action is registered, not when undo runs.
    const QVariant old = oldValue();
    manager.registerUndo([weakController, keyPath, old] {
        if (const auto object = std::static_pointer_cast<KELVariableController>(weakController.lock()))
            object->undoSetValue(old, keyPath);
    });
}

void KELComponentMoveVariableControllerUndoAction::registerUndoOperations(KELComponentUndoManager& manager, const QString&,
    KELVariableController& controller)
{
    const std::weak_ptr<kit::KeyValueObject> weakController = controller.shared_from_this();
    const QList<qsizetype> from = fromIndexes;
    const QList<qsizetype> to = toIndexes;
    // Undo passes the destination indexes as the source and the sources as the destination, moving
    // the children back; nothing happens if the controller is gone or is not an indexed
    // controller.
    manager.registerUndo([weakController, from, to] {
        const auto object = weakController.lock();
        if (auto* indexed = dynamic_cast<KELIndexedVariableController*>(object.get()))
            indexed->moveVariableControllersFromIndexes(to, from);
    });
}

// --- Manager

KELComponentUndoManager::KELComponentUndoManager(std::shared_ptr<KELVariableController> rootController, QObject* parent)
    : kit::UndoManager(parent), m_rootController(std::move(rootController))
{
    setGroupsByEvent(true);
    // Nothing left to undo means nothing changed (a restored window, an opening
    // normalisation): the count starts again from zero.
    connect(this, &kit::UndoManager::didRemoveAllActions, this, [this] {
        // Forgetting the last changed key path makes the next edit start a new step instead of
        // merging into a step that no longer exists.
        m_lastChangeController.reset();
        m_lastChangeKeyPath.clear();
        resetUndoGroup();
        setChangeCount(0);
    });
    // Each undo or redo is a step of its own, however many run in one event.
    connect(this, &kit::UndoManager::didUndo, this, &KELComponentUndoManager::resetUndoGroup);
    connect(this, &kit::UndoManager::didRedo, this, &KELComponentUndoManager::resetUndoGroup);
    // With no root controller nothing is observed.
    if (m_rootController) {
        m_rootController->setUndoManager(this);
        observeKeyPathsForController(*m_rootController);
    }
}

KELComponentUndoManager::~KELComponentUndoManager()
{
    // The observer callbacks capture this, so they are removed before the manager goes away.
    stopObservingAllControllers();
    // The root is detached only if it still points to this manager.
    if (m_rootController && m_rootController->undoManager() == this)
        m_rootController->setUndoManager(nullptr);
}

void KELComponentUndoManager::observeKeyPathsForController(KELVariableController& controller)
{
    const KELComponentValueMap paths = controller.rootKeyPaths();
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        observeController(controller, it.key(), it.value());
}

void KELComponentUndoManager::observeController(KELVariableController& controller, const QString& keyPath, const KELComponentValue& value)
{
    // Entries are keyed by raw pointer, and the controller is kept weakly for later removal. The
    // value descriptor is overwritten on every call, but an observer is added only once per key
    // path, so observing again never duplicates notifications.
    Observed& observed = m_observed[&controller];
    observed.controller = controller.shared_from_this();
    observed.values.insert(keyPath, value);
    if (!observed.tokens.contains(keyPath)) {
        KELVariableController* object = &controller;
        observed.tokens.insert(keyPath, controller.addObserver(keyPath, [this, object](const kit::KeyValueChange& change) {
            valueChanged(object, change);
        }));
    }
    // The children of indexed editors publish key paths of their own.
    const QVariant current = controller.valueForKeyPath(keyPath);
    // A list value may hold child controllers, and their own key paths are observed as well.
    if (current.metaType().id() == QMetaType::QVariantList) {
        for (const QVariant& item : current.toList()) {
            if (auto child = std::dynamic_pointer_cast<KELVariableController>(kit::KeyValueObject::toObject(item)))
                observeKeyPathsForController(*child);
        }
    }
}

void KELComponentUndoManager::stopObservingKeyPathsForController(KELVariableController& controller)
{
    const auto found = m_observed.find(&controller);
    // An unknown controller is a no-op. Tokens are removed only if the controller is still alive,
    // but the entry is erased either way.
    if (found == m_observed.end())
        return;
    if (const auto alive = found->controller.lock()) {
        for (int token : std::as_const(found->tokens))
            alive->removeObserver(token);
    }
    m_observed.erase(found);
}

void KELComponentUndoManager::stopObservingAllControllers()
{
    // The keys are copied first because entries are erased during the loop.
    const QList<KELVariableController*> controllers = m_observed.keys();
    for (KELVariableController* controller : controllers) {
        const auto found = m_observed.find(controller);
        if (found == m_observed.end())
            continue;
        if (const auto alive = found->controller.lock()) {
            for (int token : std::as_const(found->tokens))
                alive->removeObserver(token);
        }
        m_observed.erase(found);
    }
}

void KELComponentUndoManager::valueChanged(KELVariableController* controller, const kit::KeyValueChange& change)
{
    const auto found = m_observed.constFind(controller);
    if (found != m_observed.cend()) {
        const auto value = found->values.constFind(change.keyPath);
        if (value != found->values.cend() && value->enabled) {
            // The editor that owns the value may have switched its undo off for the moment.
            const qsizetype dot = change.keyPath.lastIndexOf(QLatin1Char('.'));
            // For "a.b.c" the owner is the object at "a.b" and the key is "c"; with no dot the
            // owner is the controller itself and the key is the whole path. An owner that is not a
            // variable controller counts as undoable.
            const auto owner = dot < 0 ? controller->shared_from_this() : kit::KeyValueObject::toObject(controller->valueForKeyPath(change.keyPath.left(dot)));
            const auto* leaf = dynamic_cast<const KELVariableController*>(owner.get());
            const bool undoable = !leaf || leaf->undoEnabledForKey(change.keyPath.mid(dot + 1));
            if (change.kind == kit::KeyValueChange::Setting && !undoable) {
                // Recorded nowhere: the change is not the user's.
            } else if (change.kind == kit::KeyValueChange::Setting) {
                auto action = KELComponentSimpleSetUndoAction::undoAction();
                action->setActionName(value->undoActionName);
                action->setGroupConsecutiveUndos(value->groupConsecutiveUndos);
                action->setOldValue(change.oldValue);
                registerUndoForKeyPath(change.keyPath, *controller, action);
            } else {
                // List changes register no undo here; they move observation off the removed
                // children and onto the added ones.
                for (const QVariant& item : change.oldValue.toList()) {
                    if (auto child = std::dynamic_pointer_cast<KELVariableController>(kit::KeyValueObject::toObject(item)))
                        stopObservingKeyPathsForController(*child);
                }
                for (const QVariant& item : change.newValue.toList()) {
                    if (auto child = std::dynamic_pointer_cast<KELVariableController>(kit::KeyValueObject::toObject(item)))
                        observeKeyPathsForController(*child);
                }
            }
        }
    }
    // The notification is posted for every observed change, including those that are disabled or
    // not undoable.
    kit::NotificationCenter::defaultCenter().post(KELComponentVariableValueChangedNotification, this,
        QVariantMap { { KELComponentVariableKeyPath, change.keyPath } });
}

void KELComponentUndoManager::registerUndoForKeyPath(const QString& keyPath, KELVariableController& controller,
    const std::shared_ptr<KELComponentUndoAction>& action)
{
    if (!action)
        return;
    const bool undoing = isUndoing();
    const bool redoing = isRedoing();
    // first means no registration yet since the last group reset, that is, the first in this
    // event.
    const bool first = !m_currentGroupHasPrimaryUndo;
    if (first) {
        // Whether the group registers is decided once, by its first action. A run of edits to one
        // field with grouping on registers only at the first edit, because later events see the
        // same controller and key path. A single undo then restores the value from before the
        // whole run.
        m_currentGroupShouldRegisterUndos = undoing || redoing || !action->groupConsecutiveUndos()
            || m_lastChangeController.lock().get() != &controller || m_lastChangeKeyPath != keyPath;
    }
    if (m_currentGroupShouldRegisterUndos) {
        // Undo and redo clear the last change, so the next edit always starts a new step.
        if (undoing || redoing) {
            m_lastChangeController.reset();
            m_lastChangeKeyPath.clear();
        } else if (first) {
            m_lastChangeController = std::static_pointer_cast<KELVariableController>(controller.shared_from_this());
            m_lastChangeKeyPath = keyPath;
        }
        // The group exists once something is registered: name it then.
        action->registerUndoOperations(*this, keyPath, controller);
        if (undoing || first)
            setActionName(action->actionName());
    }
    if (first) {
        // The zero-delay timer ends the group when control returns to the event loop.
        QTimer::singleShot(0, this, &KELComponentUndoManager::resetUndoGroup);
        m_currentGroupHasPrimaryUndo = true;
        // A step that registers nothing leaves the count unchanged; redo counts up like a new
        // edit.
        if (m_currentGroupShouldRegisterUndos)
            setChangeCount(m_changeCount + (undoing ? -1 : 1));
    }
}

void KELComponentUndoManager::setChangeCount(qint64 count)
{
    // changeCountChanged is emitted only on a real change.
    if (count == m_changeCount)
        return;
    m_changeCount = count;
    Q_EMIT changeCountChanged();
}

void KELComponentUndoManager::resetUndoGroup()
{
    // The next registration starts a new group, which registers unless its first action decides
    // otherwise.
    m_currentGroupHasPrimaryUndo = false;
    m_currentGroupShouldRegisterUndos = true;
}
