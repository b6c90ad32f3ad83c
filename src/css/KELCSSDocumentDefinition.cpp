/*
 * Validates a parsed stylesheet in two passes. First, each top-level at-rule is resolved by name,
 * handed to its KELCSSAtRuleDefinition, and checked against the placement rules for @charset,
 * @import and @namespace. Then every rule set's declaration block goes through the standard block
 * grammar. Placement is tracked with two flags that are set as at-rules go by, plus the text
 * position of the first rule set, so the verdicts depend on the at-rule list being in text order.
 */
#include "css/KELCSSDocumentDefinition.h"

#include "css/KELCSSAtRuleDefinition.h"
#include "css/KELCSSDeclarationBlockDefinition.h"
#include "css/KELCSSSpec.h"
#include "css/KELParsedCSSAtRule.h"
#include "css/KELParsedCSSDocument.h"
#include "css/KELParsedCSSRuleSet.h"
#include "css/KELCSSPropertyValueDefinition.h"

using namespace KELCSS;

KELSyntaxCheckErrors KELCSSDocumentDefinition::validateDocument(const KELParsedCSSDocument* document, QVariantMap* userInfo) const
{
    KELSyntaxCheckErrors errors;
    // A null document yields an empty error list.
    if (!document)
        return errors;
    const KELCSSSpec& grammar = KELCSSSpec::sharedInstance();
    // An at-rule that starts after the first listed rule set's location counts as following a rule
    // set; when there are no rule sets, none does.
    const qsizetype ruleSetLimit = document->ruleSets().isEmpty() ? std::numeric_limits<qsizetype>::max()
                                                                  : document->ruleSets().first()->textRange().location;
    // A records that an at-rule other than @charset or @import was seen, which forbids any later
    // @import. B records one other than @charset, @import or @namespace, which also forbids any
    // later @namespace.
    bool seenOtherThanCharsetImport = false; // A
    bool seenOtherThanCharsetImportNamespace = false; // B
    for (const KELParsedCSSAtRule* rule : document->atRules()) {
        const KELCSSAtRuleDefinition* def = grammar.atRuleForName(rule->name());
        // An unknown name with a vendor prefix gets at most a vendor warning and is then validated
        // under its unprefixed name. If that name is unknown too, the rule is skipped without an
        // Unknown At-Rule error.
        if (const QString prefix = KELCSSSpec::vendorPrefix(rule->name()); !def && !prefix.isEmpty()) {
            if (auto warning = KELCSSSpec::vendorWarning(rule->name(), QStringLiteral("at-rule"), prefix, rule->textRange(), userInfo))
                errors.append(*warning);
            def = grammar.atRuleForName(rule->name().mid(prefix.size()));
            if (!def)
                continue;
        }
        if (!def) {
            errors.append(makeError(QStringLiteral("Unknown At-Rule"), QStringLiteral("\"%1\" is not a valid CSS at-rule name.").arg(rule->name()),
                rule->textRange()));
            continue;
        }
        errors.append(def->validateAtRule(rule, userInfo));
        // The placement checks compare the full lowercased name. A prefixed rule therefore never
        // matches charset, import or namespace and falls through to the later branches.
        const QString lower = rule->name().toLower();
        const qsizetype location = rule->textRange().location;
        if (lower == QLatin1String("charset")) {
            if (rule->name() != lower)
                errors.append(makeError(QStringLiteral("@charset Error"), QStringLiteral("@charset must be entirely lowercase."), rule->textRange()));
            // @charset is accepted only when its text range starts at offset 0.
            if (location != 0)
                errors.append(makeError(QStringLiteral("@charset Error"), QStringLiteral("@charset must appear at the very beginning of a text document."),
                    rule->textRange()));
        } else if (lower == QLatin1String("import")) {
            if (location > ruleSetLimit || seenOtherThanCharsetImport)
                errors.append(makeError(QStringLiteral("@import Error"),
                    QStringLiteral("@import cannot appear after a rule set or after an at-rule other than @charset or @import."), rule->textRange()));
        } else if (lower == QLatin1String("namespace")) {
            if (location > ruleSetLimit || seenOtherThanCharsetImportNamespace)
                errors.append(makeError(QStringLiteral("@namespace Error"),
                    QStringLiteral("@namespace cannot appear after a rule set or after an at-rule other than @charset, @import, or @namespace."),
                    rule->textRange()));
            // A namespace does not block later namespaces, but it does block imports. For example,
            // in "@namespace x; @import y;" the namespace sets A here, so the import is reported.
            seenOtherThanCharsetImport = true;
        } else if (def->type() == KELCSSAtRuleDefinition::OptionalRuleSets && !rule->subDocument()) {
            // A statement that only names layers ("@layer a, b;") may stand before imports and namespaces.
        } else {
            // Any other at-rule, including @layer with a block, closes the region for both @import
            // and @namespace.
            seenOtherThanCharsetImport = true;
            seenOtherThanCharsetImportNamespace = true;
        }
    }
    // Rule sets are checked only when the spec provides a standard block grammar.
    if (const KELCSSDeclarationBlockDefinition* block = grammar.standardDeclarationBlockDefinition())
        for (const KELParsedCSSRuleSet* set : document->ruleSets())
            errors.append(block->validateDeclarationBlock(set->declarationBlock(), userInfo));
    return errors;
}
