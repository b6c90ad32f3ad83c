/*
 * Builds and runs the tree of variable editors. A registry, filled on first use from
 * KELRegisterVariableControllerKinds plus the group kind, maps a model class name to a controller
 * class name and a factory. rootControllerWithVariable makes the root; a group's initInternal then
 * builds its children through controllerWithVariable, so the whole tree exists before
 * initializationComplete builds views and observers from the top down. Unknown keys are looked up
 * by climbing parents, asking each group's children by name, and ending with the root's built-in
 * values. Groups place their children's views in an accordion, a plain, scrolling or collapsible
 * group view, and save child state as a list under SubControllerDataKey.
 */
#include "componentui/KELVariableController.h"

#include "componentui/KELAccordionView.h"
#include "componentui/KELVariableControllerKinds.h"
#include "componentui/KELVariableViews.h"
#include "kit/Log.h"

#include <QHash>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

namespace {

// One registry entry: the name concreteSubclassForVariableClass reports and the factory that
// builds the controller; a default Kind has an empty name and an empty factory.
struct Kind {
    QString controllerClassName;
    KELVariableController::Factory factory;
};

QHash<QString, Kind>& registry()
{
    // A function-local static, so the table is built once, on the first call to registry().
    static QHash<QString, Kind> kinds = [] {
        QHash<QString, Kind> table;
        KELRegisterVariableControllerKinds([&table](const QString& model, const QString& controller, KELVariableController::Factory f) {
            table.insert(model, Kind { controller, std::move(f) });
        });
        // Inserted after the registered kinds, so it replaces any entry they made under the same
        // model name.
        table.insert(QStringLiteral("KELComponentVariableGroup"),
            Kind { QStringLiteral("KELVariableGroupController"),
                [](const KELComponentVariable& v) { return std::make_shared<KELVariableGroupController>(v); } });
        return table;
    }();
    return kinds;
}

} // namespace

// --- KELVariableController

KELVariableController::KELVariableController(const KELComponentVariable& variable, QString className)
    : m_variable(&variable), m_className(std::move(className))
{
}

// QPointer reads null once the widget is gone; a view with a parent widget is deleted by that
// parent, so only an unparented one is deleted here.
KELVariableController::~KELVariableController()
{
    // A view outside the window's tree (never shown) goes with its controller.
    if (m_view && !m_view->parentWidget())
        delete m_view.data();
}

QString KELVariableController::concreteSubclassForVariableClass(const QString& variableClassName)
{
    // value() yields a default Kind for an unknown name, so the answer is then an empty string.
    return registry().value(variableClassName).controllerClassName;
}

void KELVariableController::registerControllerClass(const QString& variableClassName, const QString& controllerClassName, Factory factory)
{
    // registry() fills its built-in kinds before this insert, so a kind registered here replaces
    // them and is never overwritten by them.
    registry().insert(variableClassName, Kind { controllerClassName, std::move(factory) });
}

KELVariableControllerPtr KELVariableController::controllerWithVariable(const KELComponentVariable& variable, KELVariableController* root,
    KELVariableController* parent)
{
    const auto found = registry().constFind(variable.className());
    // An unknown class and a kind without a factory both give null.
    if (found == registry().cend() || !found->factory)
        return nullptr;
    KELVariableControllerPtr controller = found->factory(variable);
    if (controller)
        controller->initInternal(root ? root : controller.get(), parent);
    return controller;
}

KELVariableControllerPtr KELVariableController::rootControllerWithVariable(const KELComponentVariable& variable, bool loadsView,
    const QVariantMap& builtInValues)
{
    const auto found = registry().constFind(variable.className());
    if (found == registry().cend() || !found->factory)
        return nullptr;
    KELVariableControllerPtr root = found->factory(variable);
    if (!root)
        return nullptr;
    // Known before the tree is made: the editors' defaults read them as they are made.
    root->m_builtInValues = builtInValues;
    // The root is its own root and has no parent.
    root->initInternal(root.get(), nullptr);
    // Set before initializationComplete, which for a group copies the flag to every child before
    // any view is built.
    root->setLoadsView(loadsView);
    root->initializationComplete();
    return root;
}

void KELVariableController::initInternal(KELVariableController* root, KELVariableController* parent)
{
    m_root = root;
    m_parent = parent;
}

QString KELVariableController::name() const
{
    // Kept in a mutable optional and evaluated once, so later changes to values the expression
    // reads do not rename the controller; with neither expression nor varName the name is empty.
    if (!m_name) {
        const KELComponentExpression* expression = m_variable->nameExpression();
        m_name = expression ? KELExpression::stringValue(expression->evaluateWithDataSource(const_cast<KELVariableController&>(*this)))
                            : m_variable->varName().value_or(QString());
    }
    return *m_name;
}

QString KELVariableController::displayTitle() const
{
    // A name "Width" gives "Width:".
    return QStringLiteral("%1:").arg(name());
}

QLabel* KELVariableController::formatTitle(const QString& title, QWidget* parent)
{
    auto* label = new QLabel(title, parent);
    QFont font = label->font();
    font.setBold(true);
    // 85% of the label's default size, e.g. 13 pt becomes 11.05 pt.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    label->setFont(font);
    return label;
}

QWidget* KELVariableController::view()
{
    // When makeView returns null, as the base does, it is asked again on every call.
    if (!m_view && m_loadsView)
        m_view = makeView();
    return m_view;
}

void KELVariableController::setView(QWidget* view)
{
    m_view = view;
}

void KELVariableController::initializationComplete()
{
    // The view must exist first: updateViewEnabled returns at once without one.
    if (m_loadsView)
        view();
    updateViewEnabled();
    for (const QString& keyPath : m_variable->keyPathDependencies()) {
        // Each observer captures this; the tokens are kept so controllerWillClose can remove them
        // before the controller goes away.
        m_dependencyTokens.append(addObserver(keyPath, [this, keyPath](const kit::KeyValueChange&) {
            valueChangedForKeyPathDependency(keyPath);
        }));
    }
}

void KELVariableController::controllerWillClose()
{
    for (int token : std::as_const(m_dependencyTokens))
        removeObserver(token);
    m_dependencyTokens.clear();
}

KELComponentValueMap KELVariableController::rootKeyPaths() const
{
    return {};
}

QStringList KELVariableController::restorableStateKeyPaths() const
{
    return {};
}

void KELVariableController::encodeRestorableState(QVariantMap& state) const
{
    // The base names no key paths, so nothing is saved unless a subclass lists some.
    for (const QString& keyPath : restorableStateKeyPaths())
        state.insert(keyPath, valueForKeyPath(keyPath));
}

void KELVariableController::restoreState(const QVariantMap& state)
{
    for (const QString& keyPath : restorableStateKeyPaths()) {
        // Keys missing from the state keep their current values.
        if (state.contains(keyPath))
            setValueForKeyPath(keyPath, state.value(keyPath));
    }
}

void KELVariableController::undoSetValue(const QVariant& value, const QString& keyPath)
{
    // Takes the value first and the key path second, the reverse of setValueForKeyPath.
    setValueForKeyPath(keyPath, value);
}

QString KELVariableController::displayIndexForChild(const KELVariableController&) const
{
    // The base ignores the child and asks its own parent about itself, so the question climbs
    // until an ancestor that overrides it answers; at the root the answer is empty.
    return m_parent ? m_parent->displayIndexForChild(*this) : QString();
}

QString KELVariableController::displayIndex() const
{
    return m_parent ? m_parent->displayIndexForChild(*this) : QString();
}

QList<qsizetype> KELVariableController::indexPathForChild(const KELVariableController&) const
{
    return m_parent ? m_parent->indexPathForChild(*this) : QList<qsizetype>();
}

QList<qsizetype> KELVariableController::indexPath() const
{
    return m_parent ? m_parent->indexPathForChild(*this) : QList<qsizetype>();
}

qsizetype KELVariableController::index() const
{
    const QList<qsizetype> path = indexPath();
    // A path [1, 2] gives 2; an empty path gives -1.
    return path.isEmpty() ? -1 : path.last();
}

KELComponentUndoManager* KELVariableController::undoManager() const
{
    // Only the root's manager counts whenever a root is recorded; a deleted manager reads as null
    // through the QPointer.
    const KELVariableController* top = m_root ? m_root : this;
    return top->m_undoManager;
}

void KELVariableController::setUndoManager(KELComponentUndoManager* manager)
{
    m_undoManager = manager;
}

bool KELVariableController::isUndoing() const
{
    const KELComponentUndoManager* manager = undoManager();
    // No manager means not undoing.
    return manager && manager->isUndoing();
}

bool KELVariableController::isRedoing() const
{
    const KELComponentUndoManager* manager = undoManager();
    return manager && manager->isRedoing();
}

void KELVariableController::updateViewEnabled()
{
    if (!m_view)
        return;
    if (auto* variableView = qobject_cast<KELVariableView*>(m_view.data())) {
        if (const KELComponentExpression* enabled = m_variable->enabledExpression()) {
            const QVariant value = enabled->evaluateWithDataSource(*this);
            // An invalid result leaves the enabled state as it is.
            if (value.isValid())
                variableView->setViewEnabled(KELExpression::booleanValue(value));
        }
    }
    if (const KELComponentExpression* hidden = m_variable->hiddenExpression()) {
        const QVariant value = hidden->evaluateWithDataSource(*this);
        if (value.isValid()) {
            // A plain widget has no hidden state of its own, so its visibility is set to the
            // inverse.
            if (auto* variableView = qobject_cast<KELVariableView*>(m_view.data()))
                variableView->setViewHidden(KELExpression::booleanValue(value));
            else
                m_view->setVisible(!KELExpression::booleanValue(value));
        }
    }
}

void KELVariableController::valueChangedForKeyPathDependency(const QString&)
{
    // Any dependency change re-evaluates both the enabled and the hidden expression, whichever key
    // path changed.
    updateViewEnabled();
}

QVariant KELVariableController::valueForUndefinedKey(const QString& key) const
{
    if (key == QLatin1String("root"))
        return fromObject(const_cast<KELVariableController*>(m_root ? m_root : this)->shared_from_this());
    if (key == QLatin1String("parent"))
        return m_parent ? fromObject(m_parent->shared_from_this()) : QVariant();
    if (key == QLatin1String("index")) {
        const qsizetype i = index();
        // -1 becomes nil, so expressions see no index outside an indexed ancestor.
        return i >= 0 ? QVariant(qlonglong(i)) : QVariant();
    }
    if (key == QLatin1String("displayIndex")) {
        const QString shown = displayIndex();
        return shown.isEmpty() ? QVariant() : QVariant(shown);
    }
    // Starts at the parent, so the nearest enclosing group wins: a sibling named "width" is found
    // before a same-named variable higher up, and any variable name shadows a built-in value.
    for (const KELVariableController* up = m_parent; up; up = up->m_parent) {
        const QVariant found = up->resolveName(key);
        if (found.isValid())
            return found;
    }
    const KELVariableController* root = m_root ? m_root : this;
    // A key found nowhere gives an invalid QVariant.
    return root->m_builtInValues.value(key);
}

QString KELVariableController::description() const
{
    return KELExpression::stringValue(value(QStringLiteral("value")));
}

// --- KELVariableGroupController

KELVariableGroupController::KELVariableGroupController(const KELComponentVariable& variable)
    : KELVariableController(variable, QStringLiteral("KELVariableGroupController"))
{
}

KELVariableGroupController::~KELVariableGroupController() = default;

void KELVariableGroupController::initInternal(KELVariableController* root, KELVariableController* parent)
{
    // The base runs first so this->root() is set before the children are built with it.
    KELVariableController::initInternal(root, parent);
    const auto* group = dynamic_cast<const KELComponentVariableGroup*>(&variable());
    // A variable that is not a group gets no children.
    if (!group)
        return;
    for (const auto& child : group->variables()) {
        if (!child)
            continue;
        KELVariableControllerPtr controller = controllerWithVariable(*child, this->root(), this);
        if (!controller) {
            // A child without a controller is logged and skipped, so m_subControllers can be
            // shorter than the group's variables and saved child states follow the surviving
            // children.
            kit::log(QStringLiteral("Could not create controller for variable: %1").arg(child->className()));
            continue;
        }
        m_subControllers.push_back(std::move(controller));
    }
}

QList<KELVariableControllerPtr> KELVariableGroupController::childControllers() const
{
    return QList<KELVariableControllerPtr>(m_subControllers.begin(), m_subControllers.end());
}

QVariant KELVariableGroupController::resolveName(const QString& key) const
{
    for (const KELVariableControllerPtr& child : m_subControllers) {
        const std::optional<QString> childName = child->varName();
        // Matches on varName, not the evaluated name(); a named child group is not searched into,
        // and the first match in order wins.
        if (childName) {
            if (*childName == key)
                return fromObject(child);
            continue;
        }
        // Unnamed groups are transparent: their names are reached from here.
        if (dynamic_cast<KELVariableGroupController*>(child.get())) {
            const QVariant found = child->resolveName(key);
            if (found.isValid())
                return found;
        }
    }
    return QVariant();
}

QVariant KELVariableGroupController::value(const QString& key) const
{
    const QVariant found = resolveName(key);
    if (found.isValid())
        return found;
    // A child of the same name shadows the base's value for that key.
    return KELVariableController::value(key);
}

KELComponentValueMap KELVariableGroupController::rootKeyPaths() const
{
    KELComponentValueMap paths = KELVariableController::rootKeyPaths();
    for (const KELVariableControllerPtr& child : m_subControllers) {
        const std::optional<QString> childName = child->varName();
        const KELComponentValueMap childPaths = child->rootKeyPaths();
        for (auto it = childPaths.cbegin(); it != childPaths.cend(); ++it)
            paths.insert(childName ? QStringLiteral("%1.%2").arg(*childName, it.key()) : it.key(), it.value());
    }
    return paths;
}

void KELVariableGroupController::encodeRestorableState(QVariantMap& state) const
{
    KELVariableController::encodeRestorableState(state);
    QVariantList children;
    for (const KELVariableControllerPtr& child : m_subControllers) {
        QVariantMap childState;
        child->encodeRestorableState(childState);
        // One map per child, in child order, even when it is empty, so restoreState can match them
        // by position.
        children.append(childState);
    }
    state.insert(SubControllerDataKey, children);
}

void KELVariableGroupController::restoreState(const QVariantMap& state)
{
    KELVariableController::restoreState(state);
    const QVariantList children = state.value(SubControllerDataKey).toList();
    // A missing or non-list entry gives an empty list; extra entries or extra children are left
    // alone.
    for (size_t i = 0; i < m_subControllers.size() && qsizetype(i) < children.size(); ++i)
        m_subControllers[i]->restoreState(children.at(qsizetype(i)).toMap());
}

void KELVariableGroupController::initializationComplete()
{
    // Copied before the base builds this view, because makeView asks each child for its view and
    // that checks the child's own flag.
    for (const KELVariableControllerPtr& child : m_subControllers)
        child->setLoadsView(loadsView());
    KELVariableController::initializationComplete();
    // Children are completed after this group, so their views already exist from makeView and are
    // not rebuilt.
    for (const KELVariableControllerPtr& child : m_subControllers)
        child->initializationComplete();
    if (m_subControllers.size() == 1) {
        // hasView is checked first so asking for the view cannot create one here.
        if (auto* only = qobject_cast<KELVariableView*>(m_subControllers.front()->hasView() ? m_subControllers.front()->view() : nullptr))
            only->setRootColoringView(true);
    }
}

void KELVariableGroupController::controllerWillClose()
{
    // Children stop observing before this controller does.
    for (const KELVariableControllerPtr& child : m_subControllers)
        child->controllerWillClose();
    KELVariableController::controllerWillClose();
}

QWidget* KELVariableGroupController::makeView()
{
    const auto* group = dynamic_cast<const KELComponentVariableGroup*>(&variable());
    // A variable that is not a group is laid out as a Regular group.
    const auto type = group ? group->groupType() : KELComponentVariableGroup::Regular;
    if (type == KELComponentVariableGroup::Accordion) {
        auto* accordion = new KELAccordionView;
        accordion->resize(200, 400);
        for (const KELVariableControllerPtr& child : m_subControllers)
            accordion->addItem(KELAccordionItem(child->view(), child->name()));
        return accordion;
    }
    auto* groupView = new KELVariableGroupView;
    for (const KELVariableControllerPtr& child : m_subControllers)
        groupView->addVariableView(child->view());
    groupView->layoutSubviews();
    if (type == KELComponentVariableGroup::Scrolling) {
        auto* scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidget(groupView);
        return scroll;
    }
    if (type == KELComponentVariableGroup::Collapsible) {
        auto* collapsible = new KELVariableCollapsibleView;
        collapsible->setTitle(name());
        collapsible->setContentView(groupView);
        // The collapsible view starts collapsed, titled with this group's name.
        collapsible->setCollapsed(true);
        return collapsible;
    }
    return groupView;
}
