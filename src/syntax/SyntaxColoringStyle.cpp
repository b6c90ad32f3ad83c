/*
 * Builds a colouring style from one XML node of a syntax definition: its name, whether it is the
 * default, and one rule per child element. Each rule is owned by m_rules in the order read, and is
 * also listed as either a text rule or a non-text rule. Each non-text rule gets a
 * ColoringRuleRange whose pathNameIds hold the name ids of its apply structures followed by those
 * of its match structures.
 */
#include "syntax/SyntaxColoringStyle.h"

#include "syntax/SyntaxColoringRule.h"
#include "syntax/SyntaxStructure.h"
#include "syntax/SyntaxXML.h"

SyntaxColoringStyle::SyntaxColoringStyle(const SyntaxXMLNode& node, QStringList* problems)
{
    m_name = node.valueForAttribute("name");
    m_defaultStyle = node.valueForAttribute("default") == QLatin1String("true");
    for (const SyntaxXMLNode& child : node.childNodes()) {
        // A rule needs at least two child elements (an apply and a match). Any child with fewer is
        // skipped, and it is reported only when the caller passed a problems list.
        if (child.childNodes().size() < 2) {
            if (problems)
                problems->append(QStringLiteral("rule \"%1\" of style \"%2\" needs an apply and a match element")
                                     .arg(child.valueForAttribute("name"), m_name));
            continue;
        }
        addRule(std::make_unique<SyntaxColoringRule>(child));
    }
}

ColoringRuleRange::ColoringRuleRange(const SyntaxColoringRule* r)
    : rule(r)
    , applyLength(int(r->applyStructures().size()))
{
    for (const auto& element : r->applyStructures())
        pathNameIds.push_back(element->nameId());
    for (const auto& element : r->matchStructures())
        pathNameIds.push_back(element->nameId());
}

void SyntaxColoringStyle::addRule(std::unique_ptr<SyntaxColoringRule> rule)
{
    // The raw pointer is taken before the move. The lists and the rule range keep it, and it stays
    // valid because m_rules owns the rule for the style's lifetime.
    SyntaxColoringRule* r = rule.get();
    m_rules.push_back(std::move(rule));
    if (r->isTextRule()) {
        m_textRules.append(r);
    } else {
        m_nonTextRules.append(r);
        m_coloringRuleRanges.emplace_back(r);
    }
}

QList<SyntaxColoringRule*> SyntaxColoringStyle::rulesWithName(const QString& name) const
{
    QList<SyntaxColoringRule*> result;
    for (const auto& r : m_rules)
        if (r->name() == name)
            result.append(r.get());
    return result;
}
