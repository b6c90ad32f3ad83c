/*
 * Checks one parsed at-rule against its definition: first the prelude against the value grammar,
 * then the body against the kind of body its type demands, then each nested at-rule. Nested rules
 * are looked up in the shared KELCSSSpec and validated recursively through validateAtRule. A
 * sub-document goes to the spec's document definition, so checking a whole stylesheet passes back
 * and forth between this class and KELCSSDocumentDefinition.
 */
#include "css/KELCSSAtRuleDefinition.h"

#include "css/KELCSSDocumentDefinition.h"
#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELCSSSpec.h"
#include "css/KELParsedCSSAtRule.h"
#include "css/KELParsedCSSValue.h"

using namespace KELCSS;

KELSyntaxCheckErrors KELCSSAtRuleDefinition::validatePrelude(const KELParsedCSSAtRule* rule, const KELCSSPropertyValueDefinition* def) const
{
    KELSyntaxCheckErrors errors;
    // The value grammar advances index past what it consumed, so anything from index on was not
    // matched.
    qsizetype index = 0;
    const KELParsedCSSValues& values = rule->subvalues();
    if (def)
        def->validateParsedValues(values, rule, index, errors);
    // Without a def, every prelude value is unexpected. With a def, the leftover error is added
    // only when validErrorsArray accepts what the grammar reported, so a prelude already in error
    // does not also get a complaint about its leftovers.
    if (index < values.size() && (!def || KELCSSPropertyValueDefinition::validErrorsArray(errors)))
        errors.append(makeError(QStringLiteral("Unexpected Values"),
            QStringLiteral("There are too many values or unexpected values following the at-rule identifier, beginning with \"%1\".\n%2")
                .arg(values.at(index)->description(), def ? def->displayDescription() : QString()),
            KELCSSPropertyValueDefinition::joinedTextRange(values.mid(index))));
    return errors;
}

KELSyntaxCheckErrors KELCSSAtRuleDefinition::validateAtRule(const KELParsedCSSAtRule* rule, QVariantMap* userInfo) const
{
    const KELCSSSpec& grammar = KELCSSSpec::sharedInstance();
    const QString title = QStringLiteral("At-Rule Syntax Error");
    KELSyntaxCheckErrors errors = validatePrelude(rule, m_valueDef);

    // A block is checked only when one was parsed and a block grammar was set. Its absence is an
    // error only for Declarations and PageLike; the other types may leave it out.
    if (rule->declarationBlock()) {
        if (m_declarationBlockDef)
            errors.append(m_declarationBlockDef->validateDeclarationBlock(rule->declarationBlock(), userInfo));
    } else if (m_type == Declarations || m_type == PageLike) {
        errors.append(makeError(title, QStringLiteral("Expected a declaration block at the end of the at-rule."), rule->textRange()));
    }

    // Only RuleSets requires the braces. OptionalRuleSets accepts both a bare statement and a
    // block.
    if (rule->subDocument()) {
        if (const KELCSSDocumentDefinition* document = grammar.documentDefinition())
            errors.append(document->validateDocument(rule->subDocument(), userInfo));
    } else if (m_type == RuleSets) {
        errors.append(makeError(title, QStringLiteral("Expected a set of rules delimited by curly braces at the end of the at-rule."), rule->textRange()));
    }
    for (const KELParsedCSSAtRule* nested : rule->atRules()) {
        // Keyframe blocks are not looked up by name. Their selectors go through the keyframe
        // selector grammar, and their declarations through the standard block grammar.
        if (nested->isKeyframeBlock()) {
            errors.append(validatePrelude(nested, m_keyframeSelectorDef));
            if (nested->declarationBlock() && grammar.standardDeclarationBlockDefinition())
                errors.append(grammar.standardDeclarationBlockDefinition()->validateDeclarationBlock(nested->declarationBlock(), userInfo));
            continue;
        }
        // Inside a PageLike rule, nested names are looked up under this rule's own name;
        // everywhere else they are looked up in the global at-rule table.
        const KELCSSAtRuleDefinition* def = m_type == PageLike ? grammar.nestedAtRuleForName(m_name, nested->name()) : grammar.atRuleForName(nested->name());
        if (def)
            errors.append(def->validateAtRule(nested, userInfo));
        else if (m_type == PageLike && m_name == QLatin1String("page"))
            errors.append(makeError(QStringLiteral("Unknown At-Rule"), QStringLiteral("\"%1\" is not a valid page margin at-rule name.").arg(nested->name()),
                nested->textRange()));
        else
            errors.append(makeError(QStringLiteral("Unknown At-Rule"), QStringLiteral("\"%1\" is not a valid CSS at-rule name.").arg(nested->name()),
                nested->textRange()));
    }
    return errors;
}
