/*
 * The controller for a repeated variable keeps one child controller per repetition and makes them
 * lazily, up to a count taken from the variable's count expression and clamped to 0..MaximumCount.
 * When the count shrinks, the children are kept rather than discarded. It publishes "count",
 * "selectedIndex" and "variableControllers" as key-value keys, and announces each insertion into
 * or removal from the child list so observers can follow it. Its view is either a combo box with
 * the selected child shown below it, or a group of child views (plain or in collapsible sections)
 * whose rows past the count are hidden. The count is computed in initializationComplete and
 * evaluated again on each dependency change.
 */
#include "componentui/KELIndexedVariableController.h"

#include "componentui/KELVariableViews.h"
#include "kit/Log.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
const QString CountKey = QStringLiteral("count");
const QString SelectedIndexKey = QStringLiteral("selectedIndex");
const QString VariableControllersKey = QStringLiteral("variableControllers");
} // namespace

KELIndexedVariableController::KELIndexedVariableController(const KELComponentVariable& variable)
    : KELVariableController(variable, QStringLiteral("KELIndexedVariableController"))
{
}

KELIndexedVariableController::~KELIndexedVariableController() = default;

const KELComponentIndexedVariable& KELIndexedVariableController::indexedVariable() const
{
    return static_cast<const KELComponentIndexedVariable&>(variable());
}

// An invalid value counts as zero; otherwise the integer is clamped, so -3 gives 0 and anything
// above MaximumCount gives MaximumCount.
qsizetype KELIndexedVariableController::clampedCount(const QVariant& value)
{
    if (!value.isValid())
        return 0;
    const qint64 count = KELExpression::integerValue(value);
    return qsizetype(qBound<qint64>(0, count, MaximumCount));
}

QVariant KELIndexedVariableController::objectAtIndex(qsizetype index) const
{
    // The const is cast away because a read past the cached count may evaluate the count again and
    // create children.
    auto* self = const_cast<KELIndexedVariableController*>(this);
    if (index < 0)
        return QVariant();
    // The cached count can lag behind the expression, so it is refreshed once before the index is
    // refused and logged.
    if (index >= m_count)
        self->updateCount();
    if (index >= m_count) {
        kit::log(QStringLiteral("Attempt to access index %1 greater than count %2").arg(index).arg(m_count));
        return QVariant();
    }
    return fromObject(self->variableControllerForIndex(index)->shared_from_this());
}

bool KELIndexedVariableController::childrenShowViews() const
{
    return indexedVariable().indexedType() != KELComponentIndexedVariable::None;
}

KELVariableController* KELIndexedVariableController::variableControllerForIndex(qsizetype index)
{
    // Grows the child list until it reaches index, announcing each new child as an insertion at
    // its own position. With two children, asking for index 4 creates children 2, 3 and 4 and
    // makes three announcements. It returns null if the index is outside 0..MaximumCount-1 or if a
    // child can't be made.
    if (index < 0 || index >= MaximumCount)
        return nullptr;
    while (m_variableControllers.size() <= index) {
        const KELComponentVariable* repeated = indexedVariable().indexedVariable();
        if (!repeated)
            return nullptr;
        KELVariableControllerPtr child = controllerWithVariable(*repeated, root(), this);
        if (!child)
            return nullptr;
        // A child loads a view only when this controller does and the repetitions show views at
        // all.
        child->setLoadsView(loadsView() && childrenShowViews());
        child->initializationComplete();
        const qsizetype at = m_variableControllers.size();
        m_variableControllers.append(child);
        didChangeList(VariableControllersKey, kit::KeyValueChange::Insertion, { at }, QVariant(),
            QVariantList { fromObject(child) });
    }
    return m_variableControllers.at(index).get();
}

void KELIndexedVariableController::setCountValue(qsizetype count)
{
    // Only the count changes here; callers make the missing children and update the views
    // themselves.
    willChangeValueForKey(CountKey);
    m_count = count;
    didChangeValueForKey(CountKey);
}

void KELIndexedVariableController::updateCount()
{
    const KELComponentExpression* expression = indexedVariable().countExpression();
    const qsizetype count = expression ? clampedCount(expression->evaluateWithDataSource(*this)) : 0;
    // An unchanged count does nothing. A new one first creates every child up to the last index,
    // so updateViews finds all of them.
    if (count == m_count)
        return;
    setCountValue(count);
    if (count > 0)
        variableControllerForIndex(count - 1);
    updateViews();
}

void KELIndexedVariableController::setSelectedIndex(qsizetype index)
{
    if (index == m_selectedIndex)
        return;
    willChangeValueForKey(SelectedIndexKey);
    m_selectedIndex = index;
    didChangeValueForKey(SelectedIndexKey);
    // The combo box is moved only when it already holds that row, and with its signals blocked so
    // the change does not come back as a user choice.
    if (m_dropDown && m_dropDown->currentIndex() != index && index < m_dropDown->count()) {
        const QSignalBlocker blocker(m_dropDown);
        m_dropDown->setCurrentIndex(int(index));
    }
    updateContentView();
}

void KELIndexedVariableController::updateContentView()
{
    auto* frame = qobject_cast<KELVariableIndexView*>(m_indexView.data());
    if (!frame)
        return;
    // Content shows only for a selection inside the count; anything else, -1 included, clears it.
    KELVariableController* child = m_selectedIndex >= 0 && m_selectedIndex < m_count ? variableControllerForIndex(m_selectedIndex) : nullptr;
    frame->setContentView(child ? child->view() : nullptr);
}

QVariant KELIndexedVariableController::value(const QString& key) const
{
    if (key == CountKey)
        return qlonglong(m_count);
    if (key == SelectedIndexKey)
        return qlonglong(m_dropDown && m_dropDown->count() == 0 ? -1 : m_selectedIndex);
    if (key == VariableControllersKey) {
        QVariantList list;
        for (const KELVariableControllerPtr& child : m_variableControllers)
            list.append(fromObject(child));
        return list;
    }
    return KELVariableController::value(key);
}

void KELIndexedVariableController::setValue(const QString& key, const QVariant& value)
{
    if (key == SelectedIndexKey) {
        // An invalid value clears the selection to -1.
        setSelectedIndex(value.isValid() ? qsizetype(KELExpression::integerValue(value)) : -1);
        return;
    }
    if (key == CountKey) {
        // Same steps as updateCount, but the count comes from the caller instead of the
        // expression.
        const qsizetype count = clampedCount(value);
        if (count != m_count) {
            setCountValue(count);
            if (count > 0)
                variableControllerForIndex(count - 1);
            updateViews();
        }
        return;
    }
    KELVariableController::setValue(key, value);
}

KELComponentValueMap KELIndexedVariableController::rootKeyPaths() const
{
    KELComponentValueMap paths;
    // Only a dropdown exposes its selection as a root key path, with the undo name "Change
    // Selected" plus the variable's name.
    if (indexedVariable().indexedType() == KELComponentIndexedVariable::Dropdown)
        paths.insert(SelectedIndexKey, KELComponentValue::componentValue(QStringLiteral("Change Selected %1").arg(name())));
    paths.insert(VariableControllersKey, KELComponentValue::componentValue());
    return paths;
}

QStringList KELIndexedVariableController::restorableStateKeyPaths() const
{
    return { SelectedIndexKey, CountKey };
}

void KELIndexedVariableController::encodeRestorableState(QVariantMap& state) const
{
    KELVariableController::encodeRestorableState(state);
    QVariantList children;
    // Only children inside the count are saved; with count 2 and five children made, two states
    // are written.
    for (qsizetype i = 0; i < m_count && i < m_variableControllers.size(); ++i) {
        QVariantMap childState;
        m_variableControllers.at(i)->encodeRestorableState(childState);
        children.append(childState);
    }
    state.insert(SubControllerDataKey, children);
}

void KELIndexedVariableController::restoreState(const QVariantMap& state)
{
    // The count is restored first because the loop over children below stops at m_count.
    if (state.contains(CountKey))
        setValue(CountKey, state.value(CountKey));
    if (state.contains(SelectedIndexKey))
        setValue(SelectedIndexKey, state.value(SelectedIndexKey));
    const QVariantList children = state.value(SubControllerDataKey).toList();
    for (qsizetype i = 0; i < children.size() && i < m_count; ++i) {
        if (KELVariableController* child = variableControllerForIndex(i))
            child->restoreState(children.at(i).toMap());
    }
}

void KELIndexedVariableController::initializationComplete()
{
    KELVariableController::initializationComplete();
    const KELComponentExpression* expression = indexedVariable().countExpression();
    // Assigned directly, with no change announcement, then the last child is created so every
    // repetition exists.
    m_count = expression ? clampedCount(expression->evaluateWithDataSource(*this)) : 0;
    if (m_count > 0)
        variableControllerForIndex(m_count - 1);
    else
        m_selectedIndex = -1;
    // A dropdown with entries starts on the first one; a zero count leaves no selection.
    if (m_count > 0 && m_selectedIndex < 0 && indexedVariable().indexedType() == KELComponentIndexedVariable::Dropdown)
        m_selectedIndex = 0;
    updateViews();
}

void KELIndexedVariableController::controllerWillClose()
{
    // Children close before their parent.
    for (const KELVariableControllerPtr& child : std::as_const(m_variableControllers))
        child->controllerWillClose();
    KELVariableController::controllerWillClose();
}

void KELIndexedVariableController::valueChangedForKeyPathDependency(const QString& keyPath)
{
    KELVariableController::valueChangedForKeyPathDependency(keyPath);
    // Every dependency change evaluates the count again.
    updateCount();
}

qsizetype KELIndexedVariableController::childIndex(const KELVariableController& child) const
{
    for (qsizetype i = 0; i < m_variableControllers.size(); ++i) {
        if (m_variableControllers.at(i).get() == &child)
            return i;
    }
    // A child that is not found gets the list size, so its display number is size + 1.
    return m_variableControllers.size();
}

QString KELIndexedVariableController::displayIndexForChild(const KELVariableController& child) const
{
    // Numbers start at 1 and nest: child index 0 under outer "2" shows "2-1", and with no outer
    // index just "1".
    const QString own = QString::number(childIndex(child) + 1);
    const QString outer = displayIndex();
    return outer.isEmpty() ? own : QStringLiteral("%1-%2").arg(outer, own);
}

QList<qsizetype> KELIndexedVariableController::indexPathForChild(const KELVariableController& child) const
{
    QList<qsizetype> path = indexPath();
    path.append(childIndex(child));
    return path;
}

void KELIndexedVariableController::moveVariableControllers(const QList<qsizetype>& fromIndexes, qsizetype toIndex)
{
    QList<qsizetype> to;
    // Destinations are consecutive from toIndex, so sources {5, 1} with toIndex 2 go to {2, 3}.
    for (qsizetype i = 0; i < fromIndexes.size(); ++i)
        to.append(toIndex + i);
    moveVariableControllersFromIndexes(fromIndexes, to);
}

void KELIndexedVariableController::moveVariableControllersFromIndexes(const QList<qsizetype>& fromIndexes, const QList<qsizetype>& toIndexes)
{
    QList<qsizetype> from = fromIndexes;
    // Both lists are sorted separately, so the smallest source goes to the smallest destination.
    std::sort(from.begin(), from.end());
    QList<qsizetype> to = toIndexes;
    std::sort(to.begin(), to.end());
    // Empty lists, lists of different sizes, or sources outside the child list leave everything as
    // it is.
    if (from.isEmpty() || from.size() != to.size() || from.first() < 0 || from.last() >= m_variableControllers.size())
        return;
    // The step is registered before the move is announced, as every editor that
    // changes several values does: whoever hears of the move finds it counted.
    if (KELComponentUndoManager* manager = undoManager()) {
        auto action = KELComponentMoveVariableControllerUndoAction::undoAction();
        action->fromIndexes = from;
        action->toIndexes = to;
        action->setActionName(QStringLiteral("Move %1").arg(name()).trimmed());
        manager->registerUndoForKeyPath(VariableControllersKey, *this, action);
    }
    QList<KELVariableControllerPtr> taken;
    QVariantList takenValues;
    for (qsizetype i : std::as_const(from)) {
        taken.append(m_variableControllers.at(i));
        takenValues.append(fromObject(m_variableControllers.at(i)));
    }
    // Removing from the highest index down keeps the lower indexes valid while they are removed.
    for (auto it = from.crbegin(); it != from.crend(); ++it)
        m_variableControllers.removeAt(*it);
    didChangeList(VariableControllersKey, kit::KeyValueChange::Removal, from, takenValues, QVariant());
    for (qsizetype i = 0; i < to.size(); ++i)
        m_variableControllers.insert(qMin(to.at(i), m_variableControllers.size()), taken.at(i));
    didChangeList(VariableControllersKey, kit::KeyValueChange::Insertion, to, QVariant(), takenValues);
    updateViews();
}

QWidget* KELIndexedVariableController::makeView()
{
    const auto type = indexedVariable().indexedType();
    // With no indexed type there is no view, and childrenShowViews keeps the children from loading
    // theirs.
    if (type == KELComponentIndexedVariable::None)
        return nullptr;
    if (type == KELComponentIndexedVariable::Dropdown) {
        // The pop-up stands on the band; the chosen repetition shows below it.
        auto* frame = new KELVariableIndexView;
        auto* header = new QWidget(frame);
        auto* layout = new QHBoxLayout(header);
        layout->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(formatTitle(displayTitle(), header));
        m_dropDown = new QComboBox(header);
        m_dropDown->setAccessibleName(name());
        layout->addWidget(m_dropDown, 1);
        frame->setHeaderView(header);
        frame->setContentView(nullptr);
        m_indexView = frame;
        QObject::connect(m_dropDown, qOverload<int>(&QComboBox::activated), frame, [this](int index) {
            // A user's choice goes through setValue, the same path a key-value set takes.
            setValue(SelectedIndexKey, qlonglong(index));
        });
        return frame;
    }
    auto* group = new KELVariableGroupView;
    group->setRootColoringView(true);
    m_itemsView = group;
    return group;
}

void KELIndexedVariableController::updateViews()
{
    const auto type = indexedVariable().indexedType();
    // The combo box is trimmed or extended to the count, and each new entry's child is made first;
    // entries read as the name plus a 1-based number.
    if (type == KELComponentIndexedVariable::Dropdown && m_dropDown) {
        const QSignalBlocker blocker(m_dropDown);
        while (m_dropDown->count() > m_count)
            m_dropDown->removeItem(m_dropDown->count() - 1);
        for (qsizetype i = m_dropDown->count(); i < m_count; ++i) {
            variableControllerForIndex(i);
            m_dropDown->addItem(QStringLiteral("%1 %2").arg(name()).arg(i + 1));
        }
        if (m_selectedIndex >= 0 && m_selectedIndex < m_dropDown->count())
            m_dropDown->setCurrentIndex(int(m_selectedIndex));
        updateContentView();
        return;
    }
    auto* group = qobject_cast<KELVariableGroupView*>(m_itemsView.data());
    if (!group)
        return;
    // Repetitions past the count are only hidden: the same editors, with their
    // values and their sections' open or closed state, come back when it grows.
    for (qsizetype i = 0; i < m_itemViews.size(); ++i) {
        // Rows past the count are hidden only, never removed.
        if (i >= m_count && m_itemViews.at(i))
            m_itemViews.at(i)->setVisible(false);
    }
    for (qsizetype i = 0; i < m_count; ++i) {
        KELVariableController* child = variableControllerForIndex(i);
        QWidget* childView = child ? child->view() : nullptr;
        if (!childView)
            continue;
        // Children without a view are skipped above and get no row, so m_itemViews may hold null
        // entries below i.
        if (m_itemViews.size() <= i)
            m_itemViews.resize(i + 1);
        QWidget* item = m_itemViews.at(i);
        if (!item) {
            // A collapsible row wraps the child's view in a section titled with the name and a
            // 1-based number, and it starts closed; other types add the child's view itself.
            if (type == KELComponentIndexedVariable::Collapsible) {
                auto* section = new KELVariableCollapsibleView;
                section->setTitle(QStringLiteral("%1 %2:").arg(name()).arg(i + 1));
                section->setContentView(childView);
                section->setCollapsed(true);
                item = section;
            } else {
                item = childView;
            }
            m_itemViews[i] = item;
            group->addVariableView(item);
        }
        if (item->isHidden()) {
            item->setVisible(true);
            // Showing the row again must not undo what its hidden expression says.
            if (item == childView)
                child->updateViewEnabled();
        }
    }
    // Runs once after all rows have been shown, hidden or added.
    group->layoutSubviews();
}
