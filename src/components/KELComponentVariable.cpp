/*
 * Builds component variables from XML nodes. A table maps each element name to a class name and a
 * factory; variableWithNode looks the node's name up, makes the variable, records its class name
 * and calls initVariableWithNode. That reads the attributes every variable shares, then the
 * subclass's readAttributes, then passes each element child to readChildNode. Subclasses override
 * readChildNode to take their own children (options, columns, nested variables) and pass the rest
 * down to the base. The base accepts dependency and formatter children and notes a problem for any
 * other name.
 */
#include "components/KELComponentVariable.h"

#include "components/KELComponentProblems.h"
#include "kit/Log.h"

#include <QHash>
#include <functional>

namespace {

using Factory = std::function<std::unique_ptr<KELComponentVariable>()>;

// One row of the table: the class name reported for an element name, and the factory that makes an
// instance of that class.
struct Kind {
    const char* className;
    Factory make;
};

// Makes a factory that returns a new default-constructed T, owned through the base type.
template <typename T>
Factory factory()
{
    return [] { return std::unique_ptr<KELComponentVariable>(new T); };
}

// Built once, on first use, as a function-local static. Lookups match names exactly, so case
// matters. Two element names, "varGroup" and "group", give the same class.
const QHash<QString, Kind>& kinds()
{
    static const QHash<QString, Kind> table = {
        { QStringLiteral("select"), { "KELComponentSelectVariable", factory<KELComponentSelectVariable>() } },
        { QStringLiteral("text"), { "KELComponentTextVariable", factory<KELComponentTextVariable>() } },
        { QStringLiteral("font"), { "KELComponentFontVariable", factory<KELComponentFontVariable>() } },
        { QStringLiteral("color"), { "KELComponentColorVariable", factory<KELComponentColorVariable>() } },
        { QStringLiteral("count"), { "KELComponentCountVariable", factory<KELComponentCountVariable>() } },
        { QStringLiteral("varGroup"), { "KELComponentVariableGroup", factory<KELComponentVariableGroup>() } },
        { QStringLiteral("group"), { "KELComponentVariableGroup", factory<KELComponentVariableGroup>() } },
        { QStringLiteral("indexedVar"), { "KELComponentIndexedVariable", factory<KELComponentIndexedVariable>() } },
        { QStringLiteral("file"), { "KELComponentFileVariable", factory<KELComponentFileVariable>() } },
        { QStringLiteral("image"), { "KELComponentImageFileVariable", factory<KELComponentImageFileVariable>() } },
        { QStringLiteral("checkbox"), { "KELComponentCheckboxVariable", factory<KELComponentCheckboxVariable>() } },
        { QStringLiteral("slider"), { "KELComponentSliderVariable", factory<KELComponentSliderVariable>() } },
        { QStringLiteral("dimCount"), { "KELComponentDimensionCountVariable", factory<KELComponentDimensionCountVariable>() } },
        { QStringLiteral("table"), { "KELComponentTableVariable", factory<KELComponentTableVariable>() } },
    };
    return table;
}

// Gives nullopt only when the attribute is absent. Text that holds no number (for example "wide")
// gives 0, so callers cannot tell it from a written "0". Text after leading digits is ignored, so
// "12px" reads as 12.
std::optional<qint64> integerAttribute(const KELXMLNode& node, const char* name)
{
    const std::optional<QString> text = node.valueForAttribute(QString::fromLatin1(name));
    if (!text)
        return std::nullopt;
    return scanInteger(*text).value_or(0);
}

// Only "true", in any letter case, counts; an absent attribute, "yes" or "1" is false.
bool isTrue(const std::optional<QString>& text)
{
    return text && text->compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// Returns the first option marked default, or the first option when none is, and null only for an
// empty list. The pointer points into the list, so it holds only while the list is left unchanged.
const KELComponentSelectOption* defaultOf(const QList<KELComponentSelectOption>& options)
{
    for (const KELComponentSelectOption& option : options) {
        if (option.isDefault())
            return &option;
    }
    return options.isEmpty() ? nullptr : &options.first();
}

} // namespace

// A missing name or value becomes an empty string rather than staying unset.
KELComponentSelectOption::KELComponentSelectOption(const KELXMLNode& node)
{
    m_name = node.valueForAttribute(QStringLiteral("name")).value_or(QString());
    m_value = node.valueForAttribute(QStringLiteral("value")).value_or(QString());
    m_isDefault = isTrue(node.valueForAttribute(QStringLiteral("default")));
}

KELComponentTableColumn::KELComponentTableColumn(const KELXMLNode& node)
{
    m_keyPath = node.valueForAttribute(QStringLiteral("keyPath")).value_or(QString());
    m_name = node.valueForAttribute(QStringLiteral("name")).value_or(QString());
    // Stays nullopt when the column gives no width.
    m_width = integerAttribute(node, "width");
}

KELComponentVariable::~KELComponentVariable() = default;

// Gives an empty string for an element name the table does not hold.
QString KELComponentVariable::concreteSubclassForVarName(const QString& elementName)
{
    const auto found = kinds().constFind(elementName);
    return found == kinds().cend() ? QString() : QString::fromLatin1(found->className);
}

// Gives null for a text node or an unknown element name. Otherwise the result is fully read,
// including its children.
std::unique_ptr<KELComponentVariable> KELComponentVariable::variableWithNode(const KELXMLNode& node)
{
    if (node.isTextNode())
        return nullptr;
    const auto found = kinds().constFind(node.nodeName());
    if (found == kinds().cend())
        return nullptr;
    std::unique_ptr<KELComponentVariable> variable = found->make();
    // Set before initVariableWithNode, so the class name is already in place while attributes and
    // children are read.
    variable->m_className = QString::fromLatin1(found->className);
    variable->initVariableWithNode(node);
    return variable;
}

// Runs in this order: the shared name, var, enabled and hidden attributes; then the subclass's
// readAttributes; then the children in document order. Text children are skipped, so whitespace
// between elements never reaches readChildNode, which would note it as a problem.
void KELComponentVariable::initVariableWithNode(const KELXMLNode& node)
{
    m_nameExpression = KELComponentExpression::fromAttribute(node, QStringLiteral("name"));
    m_varName = node.valueForAttribute(QStringLiteral("var"));
    m_enabledExpression = KELComponentExpression::fromAttribute(node, QStringLiteral("enabled"));
    m_hiddenExpression = KELComponentExpression::fromAttribute(node, QStringLiteral("hidden"));
    readAttributes(node);
    for (const KELXMLNode& child : node.childNodes()) {
        if (!child.isTextNode())
            readChildNode(child);
    }
}

// Each dependency with a keyPath is appended, so repeated ones add up. Each formatter child
// replaces the one before, so the last one wins. A formatter of unknown type gives null, which
// clears any earlier formatter.
void KELComponentVariable::readChildNode(const KELXMLNode& node)
{
    const QString name = node.nodeName();
    if (name == QLatin1String("dependency")) {
        if (const std::optional<QString> keyPath = node.valueForAttribute(QStringLiteral("keyPath")))
            m_keyPathDependencies.append(*keyPath);
        else
            KELNoteComponentProblem(QStringLiteral("dependency does not specify key path for variable %1").arg(keyForLog()));
        return;
    }
    if (name == QLatin1String("formatter")) {
        m_formatter = KELFormatter::formatterWithNode(node);
        return;
    }
    KELNoteComponentProblem(QStringLiteral("Failed to read node in variable %1 with name %2").arg(keyForLog(), name));
}

void KELComponentVariableGroup::readAttributes(const KELXMLNode& node)
{
    // Matched without regard to case. An absent or unrecognised groupType gives Regular.
    const QString type = node.valueForAttribute(QStringLiteral("groupType")).value_or(QString()).toLower();
    m_groupType = type == QLatin1String("scrolling") ? Scrolling
        : type == QLatin1String("accordion")         ? Accordion
        : type == QLatin1String("collapsible")       ? Collapsible
                                                     : Regular;
}

void KELComponentVariableGroup::readChildNode(const KELXMLNode& node)
{
    // A child that names a variable kind becomes a member of the group, in document order, and can
    // itself be a group. Any other child goes to the base handling.
    if (std::unique_ptr<KELComponentVariable> variable = variableWithNode(node))
        m_variables.push_back(std::move(variable));
    else
        KELComponentVariable::readChildNode(node);
}

const KELComponentSelectOption* KELComponentSelectVariable::defaultOption() const
{
    return defaultOf(m_options);
}

void KELComponentSelectVariable::readChildNode(const KELXMLNode& node)
{
    // Options add up in document order; defaultOption later picks among them.
    if (node.nodeName() == QLatin1String("option"))
        m_options.append(KELComponentSelectOption(node));
    else
        KELComponentVariable::readChildNode(node);
}

void KELComponentTextVariable::readAttributes(const KELXMLNode& node)
{
    m_defaultExpression = KELComponentExpression::fromAttribute(node, QStringLiteral("default"));
    // Never below 1: an absent attribute, "0", a negative number or text with no number all give 1
    // line.
    m_lines = std::max<qint64>(1, integerAttribute(node, "lines").value_or(1));
}

void KELComponentFontVariable::readAttributes(const KELXMLNode& node)
{
    m_defaultFontName = node.valueForAttribute(QStringLiteral("defaultFontName"));
    // Stays nullopt when the attribute is absent.
    m_defaultFontSize = integerAttribute(node, "defaultFontSize");
}

void KELComponentColorVariable::readAttributes(const KELXMLNode& node)
{
    m_defaultValueExpression = KELComponentExpression::fromAttribute(node, QStringLiteral("defaultValue"));
    m_opacity = isTrue(node.valueForAttribute(QStringLiteral("opacity")));
    m_defaultOpacity = integerAttribute(node, "defaultOpacity");
}

void KELComponentCountVariable::readAttributes(const KELXMLNode& node)
{
    m_unitLabel = node.valueForAttribute(QStringLiteral("unitLabel"));
    // The default, minimum and maximum are stored as read, without being checked against each
    // other.
    m_defaultCount = integerAttribute(node, "defaultCount");
    m_minCount = integerAttribute(node, "minCount");
    m_maxCount = integerAttribute(node, "maxCount");
}

const KELComponentSelectOption* KELComponentDimensionCountVariable::defaultOption() const
{
    return defaultOf(m_options);
}

void KELComponentDimensionCountVariable::readChildNode(const KELXMLNode& node)
{
    // Takes option children the same way a select variable does, and passes anything else to the
    // count variable's handling.
    if (node.nodeName() == QLatin1String("option"))
        m_options.append(KELComponentSelectOption(node));
    else
        KELComponentCountVariable::readChildNode(node);
}

void KELComponentIndexedVariable::readAttributes(const KELXMLNode& node)
{
    // The count expression is made even when the attribute is absent, from an empty optional. The
    // type is matched without regard to case; an absent or unknown type gives None.
    m_countExpression = std::make_unique<KELComponentExpression>(node.valueForAttribute(QStringLiteral("count")));
    const QString type = node.valueForAttribute(QStringLiteral("type")).value_or(QString()).toLower();
    m_indexedType = type == QLatin1String("regular") ? Regular
        : type == QLatin1String("collapsible")       ? Collapsible
        : type == QLatin1String("dropdown")          ? Dropdown
                                                     : None;
}

void KELComponentIndexedVariable::readChildNode(const KELXMLNode& node)
{
    // Only the first child that names a variable kind becomes the indexed variable. A later one
    // goes to the base handling and is noted there as a problem.
    if (!m_indexedVariable) {
        if (std::unique_ptr<KELComponentVariable> variable = variableWithNode(node)) {
            m_indexedVariable = std::move(variable);
            return;
        }
    }
    KELComponentVariable::readChildNode(node);
}

void KELComponentTableVariable::readAttributes(const KELXMLNode& node)
{
    // Reads the indexed variable's attributes first. showDetail and showDimensions change only
    // when their attribute is present; otherwise they keep their initial values. size must be
    // exactly "small", in that case, and an absent size gives false.
    KELComponentIndexedVariable::readAttributes(node);
    if (const std::optional<QString> detail = node.valueForAttribute(QStringLiteral("showDetail")))
        m_showDetail = isTrue(detail);
    m_smallSize = node.valueForAttribute(QStringLiteral("size")) == QStringLiteral("small");
    m_rowHeight = integerAttribute(node, "rowHeight");
}

void KELComponentTableVariable::readChildNode(const KELXMLNode& node)
{
    // Column children add up in order. Everything else, including the indexed variable itself,
    // goes to the indexed variable's handling.
    if (node.nodeName() == QLatin1String("column"))
        m_columns.append(KELComponentTableColumn(node));
    else
        KELComponentIndexedVariable::readChildNode(node);
}

void KELComponentImageFileVariable::readAttributes(const KELXMLNode& node)
{
    m_defaultMaxWidthExpression = KELComponentExpression::fromAttribute(node, QStringLiteral("defaultMaxWidth"));
    m_defaultMaxHeightExpression = KELComponentExpression::fromAttribute(node, QStringLiteral("defaultMaxHeight"));
    m_useDefaultImage = isTrue(node.valueForAttribute(QStringLiteral("useDefaultImage")));
    if (const std::optional<QString> show = node.valueForAttribute(QStringLiteral("showDimensions")))
        m_showDimensions = isTrue(show);
    m_defaultWidth = integerAttribute(node, "defaultWidth");
}

void KELComponentCheckboxVariable::readAttributes(const KELXMLNode& node)
{
    m_defaultValue = isTrue(node.valueForAttribute(QStringLiteral("defaultValue")));
}

void KELComponentSliderVariable::readAttributes(const KELXMLNode& node)
{
    m_unitLabel = node.valueForAttribute(QStringLiteral("unitLabel"));
    // Default, minimum, maximum and increment are each nullopt when absent and are not checked
    // against each other.
    m_defaultValue = integerAttribute(node, "defaultValue");
    m_minValue = integerAttribute(node, "minValue");
    m_maxValue = integerAttribute(node, "maxValue");
    m_incrementAmount = integerAttribute(node, "incrementAmount");
}
