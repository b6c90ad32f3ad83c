/*
 * Reads CSS text into a parsed tree of documents, rule sets, selectors, declaration blocks and
 * values, collecting syntax errors on the way, then passes the tree to the grammar's document or
 * declaration-block definition for its own checks. The reading methods share one shape: the text,
 * an index they advance in place and an exclusive end max, so a caller learns how far a piece
 * reached from where the index stops. Every token comes from parseLongestValueAtIndex, which tries
 * each token reader from the same start and keeps the longest reading. State of the read in
 * progress lives on the thread's instance: nesting depth, whether a style rule encloses the
 * position, the name cache and the run's userInfo. beginRead resets the depth, the too-deep notice
 * and the cache at each entry point. Recursion into nested rules, selector arguments and functions
 * stops at MaxDepth; deeper content is passed over and reported once per read.
 */
#include "css/KELSyntaxCheckTypeCSS.h"

#include "css/KELCSSSpec.h"
#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELCSSAtRuleDefinition.h"
#include "css/KELCSSDeclarationBlockDefinition.h"
#include "css/KELCSSDocumentDefinition.h"
#include "css/KELCSSPseudoClassDefinition.h"
#include "css/KELCSSPseudoElementDefinition.h"
#include "css/KELParsedCSSAtRule.h"
#include "css/KELParsedCSSDeclaration.h"
#include "css/KELParsedCSSDeclarationBlock.h"
#include "css/KELParsedCSSDocument.h"
#include "css/KELParsedCSSRuleSet.h"
#include "css/KELParsedCSSSelector.h"
#include "css/KELParsedCSSSelectorSequence.h"
#include "css/KELParsedCSSSimpleSelector.h"
#include "css/KELParsedCSSValue.h"

#include <array>

using namespace KELCSS;

namespace {

// Bound on nested rules, selector arguments and function calls, which are read by recursion. Past
// it, rules are passed over by skipRuleTooDeep, selector arguments by skipSelectorsTooDeep, and a
// function is read as its name alone.
constexpr int MaxDepth = 200;

// Whether s stands at index within the whole text. The bounds test comes first, so mid() is not
// asked for characters past the end; callers still compare the match's end with their own max,
// which may lie before the text's end.
bool containsAt(const QString& text, qsizetype index, QLatin1String s)
{
    return index >= 0 && index + s.size() <= text.size() && QStringView(text).mid(index, s.size()) == s;
}

// True for a one-character delimiter token equal to c. A null token gives false, so callers can
// pass whatever a reader returned without checking it first.
bool isDelimiterToken(const KELParsedCSSValue* v, QChar c)
{
    return v && v->type() == KELParsedCSSValue::Delimiter && v->name().size() == 1 && v->name().at(0) == c;
}

// Whether only pseudo-classes a pseudo-element may take follow it in its compound:
// the user-action ones ("::before:hover") and their logical combinations, and any
// after a vendor's own pseudo-element ("::-webkit-scrollbar-thumb:horizontal").
bool onlyUserActionsFollow(const QList<KELParsedCSSSimpleSelector*>& simple, qsizetype element)
{
    // The logical combinations may hold them too ("::file-selector-button:is(:hover, :focus)").
    static const QSet<QString> userActions { QStringLiteral("hover"), QStringLiteral("active"), QStringLiteral("focus"), QStringLiteral("focus-visible"),
        QStringLiteral("focus-within"), QStringLiteral("is"), QStringLiteral("where"), QStringLiteral("not") };
    // With a vendor prefix on the pseudo-element, any pseudo-class may follow it; without one,
    // only the names in userActions, compared in lower case.
    const bool vendor = !KELCSSSpec::vendorPrefix(simple.at(element)->name()).isEmpty();
    // Every later simple selector must be a pseudo-class. Example: "::before:hover" gives true,
    // while "::before.x" gives false because a class follows.
    for (qsizetype k = element + 1; k < simple.size(); ++k) {
        if (simple.at(k)->type() != KELParsedCSSSimpleSelector::PseudoClass)
            return false;
        if (!vendor && !userActions.contains(simple.at(k)->name().toLower()))
            return false;
    }
    // Also true when nothing follows the pseudo-element in its compound.
    return true;
}

// Whether a nested rule, not a declaration, starts at the index of a declaration
// block: an at-rule, a selector that no property name could begin, or words that
// reach a "{" before the ";" or "}" that would end a declaration.
bool startsNestedRule(qsizetype index, qsizetype max, const QString& text)
{
    // The first character settles most cases: "@" starts an at-rule, "&" the nesting selector, and
    // ". # : [ > + ~" can begin a selector but no property name.
    const QChar c = text.at(index);
    if (c == u'@' || c == u'&' || c == u'.' || c == u'#' || c == u':' || c == u'[' || c == u'>' || c == u'+' || c == u'~')
        return true;
    if (c == u'-' && index + 1 < max && text.at(index + 1) == u'-')
        return false; // a custom property may hold braces
    // A character that cannot begin an identifier or the universal selector is left to the
    // declaration reader, which reports it.
    if (!(c.isLetter() || c == u'*' || c == u'-' || c == u'_' || c == u'\\' || c.unicode() >= 0x80))
        return false;
    // A word such as "a" or "color" is ambiguous, so the text is scanned ahead past strings,
    // escapes, comments and parenthesised parts: "a:hover {" reaches "{" first and is a rule,
    // "color: red;" reaches ";" first and is a declaration.
    QChar quote;
    int parentheses = 0;
    for (qsizetype k = index; k < max; ++k) {
        const QChar ch = text.at(k);
        if (!quote.isNull()) {
            // Inside a string an escape skips the escaped character, so an escaped quote does not
            // end the string.
            if (ch == u'\\')
                ++k;
            else if (ch == quote)
                quote = QChar();
        } else if (ch == u'"' || ch == u'\'') {
            quote = ch;
        } else if (ch == u'\\') {
            // Outside strings an escaped character is stepped over, so "\{" does not count as a
            // brace.
            ++k;
        } else if (ch == u'/' && k + 1 < max && text.at(k + 1) == u'*') {
            const qsizetype close = text.indexOf(QLatin1String("*/"), k + 2);
            // An unclosed comment runs past max, so no brace can follow and the text is taken as a
            // declaration.
            if (close < 0 || close >= max)
                return false;
            // k lands on the comment's closing slash; the loop's increment moves past it.
            k = close + 1;
        } else if (ch == u'(') {
            ++parentheses;
        } else if (ch == u')') {
            // Kept at zero or above, so a stray ")" cannot leave the count negative and hide the
            // braces that follow.
            parentheses = qMax(0, parentheses - 1);
        } else if (parentheses == 0) {
            // Braces and semicolons count only outside parentheses, so "background: url(a{b})"
            // does not look like a rule.
            if (ch == u'{')
                return true;
            if (ch == u';' || ch == u'}')
                return false;
        }
    }
    // The end was reached with no "{", ";" or "}" at the outer level, so no block follows: a
    // declaration.
    return false;
}

// The characters that end a line here: LF, CR, form feed, NEL and the Unicode line and paragraph
// separators. Strings and unquoted URLs stop at each of them.
bool isNewline(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029 || u == 0x0C;
}

// The part of the text a range covers; a range partly or wholly outside the text is cut to it.
void clampRange(kit::Range range, const QString& text, qsizetype& start, qsizetype& end)
{
    // Example: for a text of 10 characters, a range at 8 with length 5 gives start 8 and end 10; a
    // negative location becomes 0.
    start = std::clamp<qsizetype>(range.location, 0, text.size());
    end = start + std::clamp<qsizetype>(range.length, 0, text.size() - start);
}

// ASCII letters, digits, hyphen and underscore: the characters the fast paths copy straight from
// the text with no decoding.
bool isPlainIdentifierChar(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_';
}

// The one-character text of a delimiter; ASCII ones are made once and shared, as
// nearly every token between values is one.
QString oneCharacter(const QString& text, qsizetype index)
{
    // The table is built once by an immediately called lambda; handing out a shared QString copies
    // a reference, where building a fresh one would allocate for each delimiter.
    static const std::array<QString, 128> ascii = [] {
        std::array<QString, 128> table;
        for (int c = 0; c < 128; ++c)
            table[c] = QString(QChar(char16_t(c)));
        return table;
    }();
    const QChar c = text.at(index);
    // Characters outside ASCII, including each half of a surrogate pair, get a new one-character
    // string.
    return c.unicode() < 128 ? ascii[c.unicode()] : QString(c);
}

// The end of the number at the index ("-1.5", "2e3"), or -1 where none starts.
qsizetype numberEnd(qsizetype index, qsizetype max, const QString& text)
{
    // An optional sign, then digits, then a fraction only when a digit follows the point: "-1.5"
    // ends at 4 and ".5" at 2, while "1." ends at 1, leaving the point for the next token.
    qsizetype i = index;
    if (i < max && (text.at(i) == u'+' || text.at(i) == u'-'))
        ++i;
    qsizetype digits = 0;
    while (i < max && text.at(i) >= u'0' && text.at(i) <= u'9')
        ++i, ++digits;
    if (i + 1 < max && text.at(i) == u'.' && text.at(i + 1) >= u'0' && text.at(i + 1) <= u'9') {
        ++i;
        while (i < max && text.at(i) >= u'0' && text.at(i) <= u'9')
            ++i, ++digits;
    }
    // A sign or point with no digit at all, as in "-webkit-box", is no number, so that text is
    // left to the identifier reader.
    if (digits == 0)
        return -1;
    // An exponent ("1e-7", "2.5E3"); "1em" stays a number and its unit.
    if (i + 1 < max && (text.at(i) == u'e' || text.at(i) == u'E')) {
        // The exponent is taken only when a digit follows "e" and its optional sign: "1e-7" ends
        // at 4, while in "1em" i stays at 1 and "em" is left as the unit.
        qsizetype j = i + 1;
        if (j + 1 < max && (text.at(j) == u'+' || text.at(j) == u'-'))
            ++j;
        if (j < max && text.at(j) >= u'0' && text.at(j) <= u'9') {
            while (j < max && text.at(j) >= u'0' && text.at(j) <= u'9')
                ++j;
            i = j;
        }
    }
    return i;
}

// Raises the depth for its scope and lowers it on every return, early ones included, so m_depth
// matches the recursion level in progress.
struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
};

} // namespace

KELSyntaxCheckTypeCSS& KELSyntaxCheckTypeCSS::sharedInstance()
{
    // A reader keeps the state of the read under way: the checker's thread and the
    // outline's reading of style sheets on the main thread each have their own.
    thread_local KELSyntaxCheckTypeCSS instance;
    return instance;
}

// The attribute selector operators. The tokenizer reads each two-character one as two delimiters,
// so the attribute reader matches them by re-reading the character pair.
KELSyntaxCheckTypeCSS::KELSyntaxCheckTypeCSS()
    : m_attributeOperators { QStringLiteral("="), QStringLiteral("~="), QStringLiteral("|="), QStringLiteral("^="), QStringLiteral("$="), QStringLiteral("*=") }
{
}

// Resets the state of one read: the depth, the once-only too-deep notice and the name cache.
void KELSyntaxCheckTypeCSS::beginRead(qsizetype start, qsizetype max)
{
    m_depth = 0;
    m_toldTooDeep = false;
    m_names.clear();
    // A style attribute is too short for names to repeat.
    m_shareNames = max - start > 4096;
}

// Returns the name for a span of the text. Above the size limit, equal spans return copies of one
// stored string, so a large sheet that repeats "px" or "color" thousands of times keeps one buffer
// for each.
QString KELSyntaxCheckTypeCSS::nameFromText(const QString& text, qsizetype start, qsizetype length)
{
    if (!m_shareNames)
        return text.mid(start, length);
    // The lookup uses a view into the text, so a name already seen costs no allocation.
    const std::u16string_view key(reinterpret_cast<const char16_t*>(text.constData()) + start, size_t(length));
    const auto found = m_names.find(key);
    if (found != m_names.end())
        return found->second;
    QString name = text.mid(start, length);
    // The key views the characters of the string being stored, which the map's value keeps after
    // the move, rather than the text being read.
    const std::u16string_view own(reinterpret_cast<const char16_t*>(name.constData()), size_t(name.size()));
    return m_names.emplace(own, std::move(name)).first->second;
}

// Reports are dropped when errors is null; the look-ahead reads pass null, and that keeps them
// silent.
void KELSyntaxCheckTypeCSS::report(Errors* errors, const QString& title, const QString& description, kit::Range range)
{
    if (errors)
        errors->append(makeError(title, description, range));
}

// ---- entry points ----

std::unique_ptr<KELParsedCSSDocument> KELSyntaxCheckTypeCSS::parseText(const QString& text, kit::Range range, Errors* errors, QVariantMap* userInfo)
{
    auto document = std::make_unique<KELParsedCSSDocument>();
    qsizetype index = 0, max = 0;
    // The range is cut to the text, so index and max lie within it; max is an exclusive end.
    clampRange(range, text, index, max);
    beginRead(index, max);
    // Kept for vendor warnings, which record in this map the prefixes already warned about.
    m_userInfo = userInfo;
    while (index < max) {
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        if (index >= max)
            break;
        // The HTML comment markers "<!--" and "-->" are passed over at the top level; the second
        // test keeps a marker that runs past max from being taken.
        if (containsAt(text, index, QLatin1String("<!--")) && index + 4 <= max) {
            index += 4;
        } else if (containsAt(text, index, QLatin1String("-->")) && index + 3 <= max) {
            index += 3;
        } else if (text.at(index) == u'@') {
            // An "@" starts an at-rule and anything else is read as a rule set. Each reader
            // consumes at least one character here, so the loop ends.
            document->addAtRule(parseAtRuleAtIndex(index, max, text, errors));
        } else {
            document->addRuleSet(parseRuleSetAtIndex(index, max, text, errors));
        }
    }
    // The grammar's document checks run on the finished tree, and their findings follow all syntax
    // errors of the read.
    if (const KELCSSDocumentDefinition* def = KELCSSSpec::sharedInstance().documentDefinition()) {
        const Errors found = def->validateDocument(document.get(), userInfo);
        if (errors)
            errors->append(found);
    }
    return document;
}

std::unique_ptr<KELParsedCSSDeclarationBlock> KELSyntaxCheckTypeCSS::checkForStyleAttributeErrors(const QString& text, kit::Range range,
    Errors* errors, QVariantMap* userInfo)
{
    qsizetype index = 0, max = 0;
    clampRange(range, text, index, max);
    beginRead(index, max);
    m_userInfo = userInfo;
    // A style attribute holds bare declarations: with includeBraces false no braces are expected
    // and no nested rules are looked for.
    auto block = parseDeclarationBlockAtIndex(index, max, text, errors, false);
    if (block) {
        // Checked against the standard property table, not against an at-rule's descriptor table.
        if (const KELCSSDeclarationBlockDefinition* def = KELCSSSpec::sharedInstance().standardDeclarationBlockDefinition()) {
            const Errors found = def->validateDeclarationBlock(block.get(), userInfo);
            if (errors)
                errors->append(found);
        }
    }
    return block;
}

// ---- white space, comments ----

void KELSyntaxCheckTypeCSS::skipWhiteSpaceAndCommentsAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    // Stops at the first character that is neither white space nor the start of a comment. An
    // unterminated comment moves the index to max, which also ends the loop.
    while (index < max) {
        if (text.at(index).isSpace())
            ++index;
        else if (!parseCommentAtIndex(index, max, text, errors))
            return;
    }
}

bool KELSyntaxCheckTypeCSS::parseCommentAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    if (index + 1 >= max || text.at(index) != u'/' || text.at(index + 1) != u'*')
        return false;
    const qsizetype start = index;
    const qsizetype close = text.indexOf(QLatin1String("*/"), index + 2);
    if (close < 0 || close + 2 > max) {
        index = max;
        report(errors, QStringLiteral("Unterminated Comment"), QStringLiteral("A comment is not terminated properly."), kit::Range(start, max - start));
    } else {
        index = close + 2;
    }
    // True in both cases, because the text was consumed as a comment whether it was closed or not.
    return true;
}

// ---- at-rules ----

std::unique_ptr<KELParsedCSSAtRule> KELSyntaxCheckTypeCSS::parseAtRuleAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors,
    const KELCSSAtRuleDefinition* parent)
{
    // Null without moving when no "@" is here; the page-like body relies on this to try a nested
    // at-rule before a declaration.
    if (index >= max || text.at(index) != u'@')
        return nullptr;
    auto rule = std::make_unique<KELParsedCSSAtRule>();
    const qsizetype start = index;
    ++index;
    // When the name is missing only the "@" is consumed, and the rule's range is that one
    // character.
    Value name = index < max ? parseIdentifierAtIndex(index, max, text, errors) : nullptr;
    if (!name) {
        report(errors, QStringLiteral("At-Rule Error"), QStringLiteral("Expected an identifier following the \"@\" delimiter."), kit::Range(start, 1));
        rule->setTextRange(kit::Range(start, index - start));
        return rule;
    }
    rule->setName(name->name());
    const KELCSSSpec& grammar = KELCSSSpec::sharedInstance();
    // Inside a page rule only its margin at-rules stand, inside @font-feature-values its feature blocks.
    const KELCSSAtRuleDefinition* def = parent ? grammar.nestedAtRuleForName(parent->name(), rule->name()) : grammar.atRuleForName(rule->name());
    // "@-webkit-keyframes" has the body of "@keyframes".
    if (!def && !parent) {
        // Only top-level rules get this fallback: the prefix is cut off and the plain name is
        // looked up, so the body is read by the plain rule's type. A prefixed name with no plain
        // match keeps def null.
        const QString prefix = KELCSSSpec::vendorPrefix(rule->name());
        if (!prefix.isEmpty())
            def = grammar.atRuleForName(rule->name().mid(prefix.size()));
    }

    // The prelude: tokens up to the "{" of a body or a ";" that ends a statement rule. Every other
    // token becomes a subvalue.
    while (true) {
        // Reaching max before either end is reported over everything the rule covered.
        if (index >= max) {
            rule->setTextRange(kit::Range(start, index - start));
            report(errors, QStringLiteral("Improperly Closed At-Rule"), QStringLiteral("An at-rule must be closed with a semicolon or block."),
                rule->textRange());
            return rule;
        }
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        if (index < max && text.at(index) == u'{')
            break;
        // White space or comments ran to max; looping back reaches the report above.
        if (index >= max)
            continue;
        Value token = parseAnyValueAtIndex(index, max, text, errors);
        // The semicolon ends the rule and is not kept among the subvalues.
        if (isDelimiterToken(token.get(), QLatin1Char(';'))) {
            rule->setTextRange(kit::Range(start, index - start));
            return rule;
        }
        rule->addSubvalue(std::move(token));
    }

    // -1 when the name is unknown, which falls through to the generic block at the end.
    const qint32 type = def ? def->type() : -1;
    // Descriptor bodies are read as a declaration block, braces included.
    if (type == KELCSSAtRuleDefinition::Declarations) {
        rule->setDeclarationBlock(parseDeclarationBlockAtIndex(index, max, text, errors, true));
    } else if ((type == KELCSSAtRuleDefinition::RuleSets || type == KELCSSAtRuleDefinition::OptionalRuleSets) && m_inStyleRule) {
        // Inside a style rule a conditional rule holds declarations (and nested rules)
        // for the same elements: one rule set without selectors of its own.
        auto set = std::make_unique<KELParsedCSSRuleSet>();
        const qsizetype bodyStart = index;
        // The declaration block reads the braces and any nested rules; the rule set's range is
        // that of the body.
        set->setDeclarationBlock(parseDeclarationBlockAtIndex(index, max, text, errors, true));
        set->setTextRange(kit::Range(bodyStart, index - bodyStart));
        auto document = std::make_unique<KELParsedCSSDocument>();
        document->addRuleSet(std::move(set));
        rule->setSubDocument(std::move(document));
    } else if (type == KELCSSAtRuleDefinition::RuleSets || type == KELCSSAtRuleDefinition::OptionalRuleSets) {
        // At this level the body holds full rule sets, so the style-rule flag is cleared while it
        // is read and restored after; selectors there may not begin with a combinator.
        const bool wasInStyleRule = m_inStyleRule;
        m_inStyleRule = false;
        // Steps over the "{" where the prelude loop stopped.
        ++index;
        auto document = std::make_unique<KELParsedCSSDocument>();
        while (true) {
            if (index >= max) {
                // Max came before "}"; the error covers the whole at-rule and what was read is
                // kept.
                report(errors, QStringLiteral("At-Rule Error"), QStringLiteral("Expected a '}' character to close at-rule."), kit::Range(start, index - start));
                break;
            }
            skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
            if (index >= max)
                continue;
            if (text.at(index) == u'}') {
                ++index;
                break;
            }
            // Conditional rules may nest (@media inside @supports and the like).
            if (text.at(index) == u'@' && m_depth < MaxDepth) {
                // The guard raises the depth only while this one nested at-rule is read.
                DepthGuard guard(m_depth);
                document->addAtRule(parseAtRuleAtIndex(index, max, text, errors));
            } else if (text.at(index) == u'@') {
                // At the bound the nested at-rule is passed over rather than read.
                skipRuleTooDeep(index, max, text, errors);
            } else {
                document->addRuleSet(parseRuleSetAtIndex(index, max, text, errors));
            }
        }
        rule->setSubDocument(std::move(document));
        m_inStyleRule = wasInStyleRule;
    } else if (type == KELCSSAtRuleDefinition::PageLike) {
        // Page-like bodies mix declarations with nested at-rules; def is passed as parent, so only
        // the at-rules the grammar nests under this one are recognised.
        ++index;
        rule->setDeclarationBlock(std::make_unique<KELParsedCSSDeclarationBlock>());
        while (index < max) {
            skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
            if (index >= max)
                break;
            if (text.at(index) == u'}') {
                ++index;
                break;
            }
            // A null from the at-rule reader means no "@" stands here. The declaration reader then
            // consumes at least one token, so the loop advances.
            if (auto nested = parseAtRuleAtIndex(index, max, text, errors, def))
                rule->addAtRule(std::move(nested));
            else if (auto declaration = parseDeclarationAtIndex(index, max, text, errors))
                rule->declarationBlock()->addDeclaration(std::move(declaration));
        }
    } else if (type == KELCSSAtRuleDefinition::Keyframes) {
        // start is passed only for the range of the unclosed-body error.
        parseKeyframeBlocks(rule.get(), start, index, max, text, errors);
    } else {
        // An unknown body, or one of another type, is kept as one block of tokens checked only for
        // balanced braces.
        rule->addSubvalue(parseGenericBlockAtIndex(index, max, text, errors));
    }
    // The range runs from the "@" to just past the body's "}", or to where reading stopped.
    rule->setTextRange(kit::Range(start, index - start));
    return rule;
}

// Reads the body of a keyframes rule. Each entry becomes a child at-rule flagged as a keyframe
// block, holding its selectors ("from", "50%", commas) as subvalues and its declarations as a
// block.
void KELSyntaxCheckTypeCSS::parseKeyframeBlocks(KELParsedCSSAtRule* rule, qsizetype start, qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    ++index; // "{"
    while (true) {
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        if (index >= max) {
            report(errors, QStringLiteral("At-Rule Error"), QStringLiteral("Expected a '}' character to close at-rule."), kit::Range(start, index - start));
            return;
        }
        if (text.at(index) == u'}') {
            ++index;
            return;
        }
        auto block = std::make_unique<KELParsedCSSAtRule>();
        block->setKeyframeBlock(true);
        const qsizetype blockStart = index;
        // Selector tokens run up to the entry's "{"; semicolons among them are dropped. Reaching
        // "}" instead leaves an entry with no declarations, and the outer loop then closes the
        // rule.
        while (index < max && text.at(index) != u'{' && text.at(index) != u'}') {
            Value token = parseAnyValueAtIndex(index, max, text, errors);
            if (!isDelimiterToken(token.get(), QLatin1Char(';')))
                block->addSubvalue(std::move(token));
            skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        }
        // Without a "{" the declaration block is not read, so no missing-brace error comes from
        // here.
        if (index < max && text.at(index) == u'{')
            block->setDeclarationBlock(parseDeclarationBlockAtIndex(index, max, text, errors, true));
        block->setTextRange(kit::Range(blockStart, index - blockStart));
        rule->addAtRule(std::move(block));
    }
}

// ---- rule sets and selectors ----

std::unique_ptr<KELParsedCSSRuleSet> KELSyntaxCheckTypeCSS::parseRuleSetAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    // Selectors first, then the block. The selector group stops at a "{" or at max, so the block
    // reader either opens the block or reports it missing and leaves the block null.
    auto set = std::make_unique<KELParsedCSSRuleSet>();
    const qsizetype start = index;
    for (auto& selector : parseSelectorGroupAtIndex(index, max, text, errors))
        set->addSelector(std::move(selector));
    set->setDeclarationBlock(parseDeclarationBlockAtIndex(index, max, text, errors, true));
    set->setTextRange(kit::Range(start, index - start));
    return set;
}

std::vector<std::unique_ptr<KELParsedCSSSelector>> KELSyntaxCheckTypeCSS::parseSelectorGroupAtIndex(qsizetype& index, qsizetype max, const QString& text,
    Errors* errors)
{
    std::vector<std::unique_ptr<KELParsedCSSSelector>> group;
    skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
    // Whether the last selector read was valid. An invalid one has already reported its own error,
    // so the missing-brace error below follows only a valid one.
    bool lastValid = true;
    while (index < max) {
        // A nested rule's selector may begin with a combinator ("> a", "+ p").
        if (m_inStyleRule) {
            skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
            // The leading combinator is consumed and not stored, so "> a" gives a selector for "a"
            // alone.
            if (index < max && (text.at(index) == u'>' || text.at(index) == u'+' || text.at(index) == u'~')) {
                ++index;
                skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
            }
        }
        auto selector = parseSelectorAtIndex(index, max, text, errors);
        lastValid = selector->valid();
        group.push_back(std::move(selector));
        // An invalid selector ends the group; the rest up to "{" is skipped below with no further
        // errors.
        if (!lastValid)
            break;
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        if (index >= max || text.at(index) != u',')
            break;
        ++index;
    }
    // A valid group that stops before max on anything but "{" (as in "a ) {") is reported once, at
    // that character.
    if (index < max && lastValid && text.at(index) != u'{')
        report(errors, QStringLiteral("Selector Group Error"), QStringLiteral("Expected beginning of declaration block with \"{\" after selector group."),
            kit::Range(index, 1));
    // Leftover tokens are read silently up to the block, so the rule set's block reader starts at
    // its "{".
    while (true) {
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        if (index >= max || text.at(index) == u'{')
            break;
        parseAnyValueAtIndex(index, max, text, errors);
    }
    return group;
}

std::unique_ptr<KELParsedCSSSelector> KELSyntaxCheckTypeCSS::parseSelectorAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    auto selector = std::make_unique<KELParsedCSSSelector>();
    // Starts true, so a selector with no sequence at all is reported as lacking one. Afterwards it
    // records whether an explicit combinator followed the last sequence.
    bool combinatorSeen = true;
    while (index < max) {
        auto sequence = parseSimpleSelectorSequenceAtIndex(index, max, text, errors);
        if (!sequence)
            break;
        const bool valid = sequence->valid();
        selector->addSequence(std::move(sequence));
        if (!valid) {
            selector->setValid(false);
            break;
        }
        // White space alone is the descendant combinator: the loop goes on when white space or an
        // explicit combinator followed the sequence.
        const qsizetype before = index;
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        const bool skipped = index > before;
        combinatorSeen = index < max && parseCombinatorAtIndex(index, max, text, errors);
        // Neither followed, as at a "," or "{" right after a sequence, so the selector ends here.
        if (!skipped && !combinatorSeen)
            break;
    }
    // An explicit combinator with no sequence after it, as in "a > {", or a selector with no
    // sequence at all, is an error with an empty range at the stop.
    if (selector->valid() && combinatorSeen) {
        report(errors, QStringLiteral("Selector Error"), QStringLiteral("Expected the beginning of a simple selector sequence."), kit::Range(index, 0));
        selector->setValid(false);
    }
    if (selector->valid()) {
        const auto& sequences = selector->sequences();
        for (qsizetype s = 0; s < sequences.size(); ++s) {
            const auto& simple = sequences.at(s)->simpleSelectors();
            for (qsizetype k = 0; k < simple.size(); ++k) {
                // A pseudo-element counts as last when it closes the final sequence, or when only
                // pseudo-classes it allows follow it. "::before:hover" passes; "::before span" and
                // "::before.x" are reported.
                const bool last = s == sequences.size() - 1 && (k == simple.size() - 1 || onlyUserActionsFollow(simple, k));
                if (simple.at(k)->type() == KELParsedCSSSimpleSelector::PseudoElement && !last)
                    report(errors, QStringLiteral("Selector Error"),
                        QStringLiteral("A pseudo-element can appear only at the end of the last sequence of simple selectors in a selector."),
                        simple.at(k)->textRange());
            }
        }
    }
    return selector;
}

// Returns true only when the index moved. When parseSelectorAtIndex calls it, white space has
// already been skipped, so only "+", ">" or "~" gives true.
bool KELSyntaxCheckTypeCSS::parseCombinatorAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    const qsizetype start = index;
    skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
    if (index < max && (text.at(index) == u'+' || text.at(index) == u'>' || text.at(index) == u'~'))
        ++index;
    return index > start;
}

std::unique_ptr<KELParsedCSSSelectorSequence> KELSyntaxCheckTypeCSS::parseSimpleSelectorSequenceAtIndex(qsizetype& index, qsizetype max,
    const QString& text, Errors* errors)
{
    skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
    auto sequence = std::make_unique<KELParsedCSSSelectorSequence>();
    if (index < max) {
        // A type, universal, namespaced or nesting selector can only come first; the loop below
        // reads the rest without trying that form again.
        if (auto type = parseTypeOrUniversalSelectorAtIndex(index, max, text, errors)) {
            if (!type->valid())
                sequence->setValid(false);
            sequence->addSimpleSelector(std::move(type));
        }
    }
    // After a vendor's own pseudo-element, the pseudo-classes are the vendor's too
    // ("::-webkit-scrollbar-thumb:horizontal"): its one warning covers them.
    const bool wasAfterVendorElement = m_afterVendorPseudoElement;
    // Cleared for this sequence and restored after it, because a selector argument read inside it
    // (":is(...)") starts sequences of its own and must not take or clear the outer flag.
    m_afterVendorPseudoElement = false;
    // Stops at the first invalid simple selector, or when no reader takes the next character.
    while (sequence->valid() && index < max) {
        auto simple = parseSimpleSelectorAtIndex(index, max, text, errors, false);
        if (!simple)
            break;
        if (simple->type() == KELParsedCSSSimpleSelector::PseudoElement && !KELCSSSpec::vendorPrefix(simple->name()).isEmpty())
            m_afterVendorPseudoElement = true;
        const bool valid = simple->valid();
        sequence->addSimpleSelector(std::move(simple));
        if (!valid)
            sequence->setValid(false);
    }
    m_afterVendorPseudoElement = wasAfterVendorElement;
    // Null when nothing was read, which callers take as the end of the selector.
    if (sequence->simpleSelectors().isEmpty())
        return nullptr;
    return sequence;
}

std::unique_ptr<KELParsedCSSSimpleSelector> KELSyntaxCheckTypeCSS::parseSimpleSelectorAtIndex(qsizetype& index, qsizetype max, const QString& text,
    Errors* errors, bool allowTypeOrUniversal)
{
    // Tried in order of their first character, with "::" before ":", so the pseudo-element reader
    // takes every double colon before the pseudo-class reader is tried.
    if (allowTypeOrUniversal)
        if (auto s = parseTypeOrUniversalSelectorAtIndex(index, max, text, errors))
            return s;
    if (auto s = parseAttributeSelectorAtIndex(index, max, text, errors))
        return s;
    if (auto s = parseClassSelectorAtIndex(index, max, text, errors))
        return s;
    if (auto s = parseIdSelectorAtIndex(index, max, text, errors))
        return s;
    if (auto s = parsePseudoElementAtIndex(index, max, text, errors))
        return s;
    return parsePseudoClassSelectorAtIndex(index, max, text, errors);
}

std::unique_ptr<KELParsedCSSSimpleSelector> KELSyntaxCheckTypeCSS::parseTypeOrUniversalSelectorAtIndex(qsizetype& index, qsizetype max,
    const QString& text, Errors* errors)
{
    // The look-ahead reads tokens silently into i and j; index moves only once a form is
    // recognised.
    qsizetype i = index;
    Value token = parseAnyValueAtIndex(i, max, text, nullptr);
    qint32 type = KELParsedCSSSimpleSelector::TypeSelector;
    // A name or "*" with no "|" after it is a plain type or universal selector, and the token
    // after it is not consumed.
    if (token && (token->type() == KELParsedCSSValue::Identifier || isDelimiterToken(token.get(), QLatin1Char('*')))) {
        index = i;
        qsizetype j = index;
        Value bar = index < max ? parseAnyValueAtIndex(j, max, text, nullptr) : nullptr;
        if (!isDelimiterToken(bar.get(), QLatin1Char('|')))
            return KELParsedCSSSimpleSelector::simpleSelectorWithType(type);
        // "ns|" was read; a name or "*" must follow the bar.
        index = j;
    } else if (isDelimiterToken(token.get(), QLatin1Char('|'))) {
        // A leading "|" is the no-namespace form, as in "|a".
        index = i;
    } else if (isDelimiterToken(token.get(), QLatin1Char('&'))) {
        // The nesting selector: the elements of the enclosing rule.
        index = i;
        auto nesting = KELParsedCSSSimpleSelector::simpleSelectorWithType(type);
        nesting->setName(QStringLiteral("&"));
        return nesting;
    } else {
        // Anything else is no type selector, and index stays where it was.
        return nullptr;
    }
    auto selector = KELParsedCSSSimpleSelector::simpleSelectorWithType(KELParsedCSSSimpleSelector::NamespacedTypeSelector);
    qsizetype j = index;
    Value name = index < max ? parseAnyValueAtIndex(j, max, text, nullptr) : nullptr;
    if (name && (name->type() == KELParsedCSSValue::Identifier || isDelimiterToken(name.get(), QLatin1Char('*')))) {
        index = j;
    } else {
        // A bar with nothing usable after it, as in "ns| .x", gives an invalid selector, which
        // ends the sequence.
        report(errors, QStringLiteral("Separator Error"), QStringLiteral("Expected a name or asterisk after the separator \"|\"."), kit::Range(index, 0));
        selector->setValid(false);
    }
    return selector;
}

std::unique_ptr<KELParsedCSSSimpleSelector> KELSyntaxCheckTypeCSS::parseAttributeSelectorAtIndex(qsizetype& index, qsizetype max,
    const QString& text, Errors* errors)
{
    if (index >= max || text.at(index) != u'[')
        return nullptr;
    const qsizetype start = index;
    ++index;
    auto selector = KELParsedCSSSimpleSelector::simpleSelectorWithType(KELParsedCSSSimpleSelector::Attribute);
    const QString title = QStringLiteral("Attribute Selector Error");
    // States: 0 before the name or namespace, 1 after a namespace bar, 2 after the name, 3 after
    // an operator, 4 after the value, 5 after a case flag. Only the first error is reported; later
    // tokens are read up to the closing "]".
    int state = 0;
    bool reported = false;
    auto fail = [&](const QString& message, kit::Range range) {
        if (!reported)
            report(errors, title, message, range);
        reported = true;
        selector->setValid(false);
    };
    skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
    while (true) {
        // Left unclosed, the selector ends where the declaration block begins.
        if (index >= max || text.at(index) == u'{') {
            report(errors, title, QStringLiteral("The attribute selector is not closed with \"]\"."), kit::Range(start, index - start));
            selector->setValid(false);
            break;
        }
        const qsizetype tokenStart = index;
        Value token = parseAnyValueAtIndex(index, max, text, errors);
        // The reader is called with index below max, so it returns a token and the range can be
        // taken without a check.
        const kit::Range range = token->textRange();
        if (isDelimiterToken(token.get(), QLatin1Char(']'))) {
            // A "]" is accepted after the name ("[href]"), the value or the flag; after nothing,
            // after a bare bar or after an operator it is an error.
            if (!reported) {
                if (state == 0 || state == 1)
                    fail(QStringLiteral("Expected an attribute identifier."), range);
                else if (state == 3)
                    fail(QStringLiteral("Expected an attribute value identifier or string."), range);
            }
            break;
        }
        if (!reported) {
            switch (state) {
            case 0:
                if (isDelimiterToken(token.get(), QLatin1Char('|'))) {
                    state = 1;
                } else if (isDelimiterToken(token.get(), QLatin1Char('*'))) {
                    // For "*|name" the bar after the wildcard is consumed here and the name comes
                    // next.
                    if (index < max && text.at(index) == u'|') {
                        ++index;
                        state = 1;
                    } else {
                        fail(QStringLiteral("Expected a '|' and an attribute identifier after namespace wildcard."), range);
                    }
                } else if (token->type() == KELParsedCSSValue::Identifier) {
                    state = 2;
                    // "ns|name" is told apart from the "|=" operator by the character after the
                    // bar: an identifier character means a namespace, so "[lang|=en]" keeps lang
                    // as the name.
                    if (index + 1 < max && text.at(index) == u'|') {
                        qsizetype j = index + 1;
                        if (parseIdentifierCharAtIndex(j, max, text, nullptr)) {
                            ++index;
                            state = 1;
                        }
                    }
                } else {
                    fail(QStringLiteral("Expected an attribute identifier."), range);
                }
                break;
            case 1:
                if (token->type() == KELParsedCSSValue::Identifier)
                    state = 2;
                else
                    fail(QStringLiteral("Expected an attribute identifier."), range);
                break;
            case 2:
                // Either a one-character operator, or the first half of a two-character one that
                // the tokenizer split; for the latter the pair is re-read from the text and the
                // index moved past both characters.
                if (token->type() == KELParsedCSSValue::Delimiter && m_attributeOperators.contains(token->name())) {
                    state = 3;
                } else if (token->type() == KELParsedCSSValue::Delimiter && tokenStart + 2 <= max) {
                    // Example: for "~=" the token is "~", the pair "~=" is an operator and state 3
                    // follows. For "!x" the pair is not one, both characters are consumed, and the
                    // error lists the operators sorted.
                    const QString pair = text.mid(tokenStart, 2);
                    index = tokenStart + 2;
                    if (m_attributeOperators.contains(pair)) {
                        state = 3;
                    } else {
                        QStringList ops(m_attributeOperators.begin(), m_attributeOperators.end());
                        fail(QStringLiteral("Expected one of the following attribute selector operators: %1.").arg(sortedJoined(ops, QStringLiteral(", "))),
                            range);
                    }
                } else {
                    // A name or string where an operator belongs, as in "[a b]".
                    QStringList ops(m_attributeOperators.begin(), m_attributeOperators.end());
                    fail(QStringLiteral("Expected one of the following attribute selector operators: %1.").arg(sortedJoined(ops, QStringLiteral(", "))),
                        range);
                }
                break;
            case 3:
                if (token->type() == KELParsedCSSValue::Identifier || token->type() == KELParsedCSSValue::String)
                    state = 4;
                else
                    fail(QStringLiteral("Expected an attribute value identifier or string."), range);
                break;
            default:
                // An "i" or "s" flag after the value asks for case-(in)sensitive matching.
                if (state == 4 && token->type() == KELParsedCSSValue::Identifier
                    && (token->name().compare(QLatin1String("i"), Qt::CaseInsensitive) == 0 || token->name().compare(QLatin1String("s"), Qt::CaseInsensitive) == 0)) {
                    state = 5;
                    break;
                }
                // A second value, or a flag after a flag, is reported as an unclosed selector.
                fail(QStringLiteral("Expected the attribute selector to be closed with \"]\"."), range);
                break;
            }
        }
        // White space and comments between the parts are passed over, so "[ a = b ]" reads like
        // "[a=b]".
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
    }
    // The range ends past "]", or at the "{" or max where reading stopped.
    selector->setTextRange(kit::Range(start, index - start));
    return selector;
}

std::unique_ptr<KELParsedCSSSimpleSelector> KELSyntaxCheckTypeCSS::parseNamedSelector(qsizetype& index, qsizetype max, const QString& text,
    Errors* errors, qint32 type, const QString& title, const QString& message)
{
    const qsizetype start = index;
    // Two characters for "::", one for ".", "#" or ":"; callers have already checked that they are
    // there.
    const qsizetype introducer = type == KELParsedCSSSimpleSelector::PseudoElement ? 2 : 1;
    index += introducer;
    auto selector = KELParsedCSSSimpleSelector::simpleSelectorWithType(type);
    qsizetype i = index;
    // Only the pseudo-class name is read with errors; the others are read as plain tokens.
    Value name = i < max ? parseIdentifierAtIndex(i, max, text, type == KELParsedCSSSimpleSelector::PseudoClass ? errors : nullptr) : nullptr;
    // When no name follows, the introducer stays consumed and the error points at the token
    // standing there, such as "5px" in ".5px". The selector is invalid, which ends its sequence.
    if (!name) {
        kit::Range range(index, 0);
        if (index < max) {
            qsizetype j = index;
            if (Value other = parseAnyValueAtIndex(j, max, text, nullptr))
                range = other->textRange();
        }
        report(errors, title, message, range);
        selector->setValid(false);
        selector->setTextRange(kit::Range(start, index - start));
        return selector;
    }
    index = i;
    selector->setName(name->name());
    selector->setTextRange(kit::Range(start, index - start));
    return selector;
}

std::unique_ptr<KELParsedCSSSimpleSelector> KELSyntaxCheckTypeCSS::parseClassSelectorAtIndex(qsizetype& index, qsizetype max, const QString& text,
    Errors* errors)
{
    if (index >= max || text.at(index) != u'.')
        return nullptr;
    return parseNamedSelector(index, max, text, errors, KELParsedCSSSimpleSelector::Class, QStringLiteral("Class Selector Error"),
        QStringLiteral("Expected a class identifier."));
}

std::unique_ptr<KELParsedCSSSimpleSelector> KELSyntaxCheckTypeCSS::parseIdSelectorAtIndex(qsizetype& index, qsizetype max, const QString& text,
    Errors* errors)
{
    if (index >= max || text.at(index) != u'#')
        return nullptr;
    return parseNamedSelector(index, max, text, errors, KELParsedCSSSimpleSelector::ID, QStringLiteral("ID Selector Error"),
        QStringLiteral("Expected an identifier."));
}

std::unique_ptr<KELParsedCSSSimpleSelector> KELSyntaxCheckTypeCSS::parsePseudoElementAtIndex(qsizetype& index, qsizetype max, const QString& text,
    Errors* errors)
{
    // Both colons are required; a single colon is left to the pseudo-class reader.
    if (index + 1 >= max || text.at(index) != u':' || text.at(index + 1) != u':')
        return nullptr;
    const qsizetype start = index;
    auto selector = parseNamedSelector(index, max, text, errors, KELParsedCSSSimpleSelector::PseudoElement, QStringLiteral("Pseudo-Element Error"),
        QStringLiteral("Expected a psuedo-element name identifier."));
    // An invalid name returns at once, with no definition check and no unknown-name report.
    if (!selector->valid())
        return selector;
    const KELCSSPseudoElementDefinition* def = KELCSSSpec::sharedInstance().pseudoElementDefinitionForName(selector->name());
    if (index < max && text.at(index) == u'(') {
        // "::part(label)", "::slotted(p)", and the arguments of vendors' own pseudo-elements.
        const qsizetype open = index;
        ++index;
        selector->setHasArgument(true);
        bool closed = false;
        // Names whose definition takes selectors (as "::slotted(p)") read them as a selector list
        // one level deeper; all other names collect raw tokens up to ")".
        if (def && def->argument() == KELCSSPseudoElementDefinition::Selectors && m_depth < MaxDepth) {
            DepthGuard guard(m_depth);
            closed = parseSelectorListArgument(index, max, text, errors, selector.get(), false);
        } else if (def && def->argument() == KELCSSPseudoElementDefinition::Selectors) {
            // At the bound the selectors are passed over to their ")" and not checked.
            closed = skipSelectorsTooDeep(index, max, text, errors, open);
        } else {
            while (index < max) {
                skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
                if (index >= max)
                    break;
                Value token = parseAnyValueAtIndex(index, max, text, errors);
                if (isDelimiterToken(token.get(), QLatin1Char(')'))) {
                    closed = true;
                    break;
                }
                // A "{" means the argument was never closed; the index goes back to it so the rule
                // set still finds its block.
                if (isDelimiterToken(token.get(), QLatin1Char('{'))) {
                    index = token->textRange().location;
                    break;
                }
                // White space and comments are skipped before each token, so the subvalues hold
                // only the argument's tokens.
                selector->addSubvalue(std::move(token));
            }
        }
        if (!closed) {
            report(errors, QStringLiteral("Pseudo-Element Error"), QStringLiteral("Pseudo-Element Parentheses are not closed."), kit::Range(open, index - open));
            selector->setValid(false);
        }
    }
    selector->setTextRange(kit::Range(start, index - start));
    // A known name is checked by its definition. An unknown one is an error unless it has a vendor
    // prefix, which gives a once-per-prefix warning instead.
    if (def) {
        if (errors)
            errors->append(def->validateSimpleSelector(selector.get()));
    } else {
        reportUnknownPseudo(errors, selector.get(), QStringLiteral("pseudo-element"), QStringLiteral("Pseudo-Element Error"),
            QStringLiteral("Pseudo-Element name \"%1\" is not recognized as a valid name.").arg(selector->name()));
    }
    return selector;
}

void KELSyntaxCheckTypeCSS::reportUnknownPseudo(Errors* errors, const KELParsedCSSSimpleSelector* selector, const QString& kind, const QString& title,
    const QString& message)
{
    const QString prefix = KELCSSSpec::vendorPrefix(selector->name());
    // Pseudo-classes read after a vendor pseudo-element in the same sequence are taken as the
    // vendor's and get no report at all.
    if (m_afterVendorPseudoElement && selector->type() == KELParsedCSSSimpleSelector::PseudoClass)
        return;
    if (prefix.isEmpty()) {
        report(errors, title, message, selector->textRange());
    } else if (errors) {
        // userInfo remembers which prefixes were already warned about, so repeated vendor names
        // give one warning per prefix and run.
        if (auto warning = KELCSSSpec::vendorWarning(selector->name(), kind, prefix, selector->textRange(), m_userInfo))
            errors->append(*warning);
    }
}

// Reads a comma-separated selector list into owner and consumes the closing ")". Returns false
// when "{" or max comes first, which callers report as unclosed parentheses.
bool KELSyntaxCheckTypeCSS::parseSelectorListArgument(qsizetype& index, qsizetype max, const QString& text, Errors* errors,
    KELParsedCSSSimpleSelector* owner, bool relative)
{
    const QString title = QStringLiteral("Pseudo-Class Selector Error");
    while (true) {
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        if (index >= max)
            return false;
        // A ")" at the start, or right after a comma, closes the list without reading a selector.
        if (text.at(index) == u')') {
            ++index;
            return true;
        }
        // For relative lists such as that of :has(), a leading combinator (":has(> img)") is
        // consumed before the selector.
        if (relative && (text.at(index) == u'>' || text.at(index) == u'+' || text.at(index) == u'~')) {
            ++index;
            skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        }
        auto selector = parseSelectorAtIndex(index, max, text, errors);
        // A selector with no sequences, as when the list meets a "," where a selector belongs, is
        // left out of the owner; such a selector is also flagged invalid, so the owner turns
        // invalid too.
        const bool valid = selector->valid() && !selector->sequences().isEmpty();
        if (!selector->valid())
            owner->setValid(false);
        if (!selector->sequences().isEmpty())
            owner->addSelector(std::move(selector));
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        if (index < max && text.at(index) == u',') {
            ++index;
            continue;
        }
        if (index < max && text.at(index) == u')') {
            ++index;
            return true;
        }
        // A valid selector followed by anything but "," or ")" is reported here; after an invalid
        // one its own error stands, and at "{" the block is left for the rule set.
        if (valid && index < max && text.at(index) != u'{')
            report(errors, title, QStringLiteral("Expected closing parentheses \")\"."), kit::Range(index, 1));
        owner->setValid(false);
        // Resynchronise at the ")" (or at the "{" of the block, left for the rule set).
        while (index < max && text.at(index) != u'{') {
            skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
            if (index >= max || text.at(index) == u'{')
                break;
            // Tokens are read silently. A ")" closes the argument and reading goes on after it;
            // reaching "{" or max gives false.
            Value token = parseAnyValueAtIndex(index, max, text, nullptr);
            if (isDelimiterToken(token.get(), QLatin1Char(')')))
                return true;
        }
        return false;
    }
}

std::unique_ptr<KELParsedCSSSimpleSelector> KELSyntaxCheckTypeCSS::parsePseudoClassSelectorAtIndex(qsizetype& index, qsizetype max,
    const QString& text, Errors* errors)
{
    // A single colon; the pseudo-element reader is tried first and takes every "::".
    if (index >= max || text.at(index) != u':')
        return nullptr;
    const qsizetype start = index;
    const QString title = QStringLiteral("Pseudo-Class Selector Error");
    auto selector = parseNamedSelector(index, max, text, errors, KELParsedCSSSimpleSelector::PseudoClass, title,
        QStringLiteral("Expected a psuedo-class name identifier."));
    if (!selector->valid())
        return selector;
    const KELCSSSpec& grammar = KELCSSSpec::sharedInstance();
    const KELCSSPseudoClassDefinition* pseudoClass = grammar.pseudoClassDefinitionForName(selector->name());
    // Set when a too-deep argument was skipped by skipSelectorsTooDeep rather than read.
    bool passedOver = false;
    if (index < max && text.at(index) == u'(') {
        const qsizetype open = index;
        ++index;
        selector->setHasArgument(true);
        bool closed = false;
        // Functional pseudo-classes that take selectors; a relative list (":has()") also allows
        // leading combinators.
        if (pseudoClass && pseudoClass->takesSelectors()) {
            // Selector lists and complex selectors, as today's :not(), :is(), :where() and :has() take them.
            if (m_depth < MaxDepth) {
                DepthGuard guard(m_depth);
                closed = parseSelectorListArgument(index, max, text, errors, selector.get(),
                    pseudoClass->type() == KELCSSPseudoClassDefinition::RelativeSelectorList);
            } else {
                closed = skipSelectorsTooDeep(index, max, text, errors, open);
                passedOver = true;
            }
            const auto& list = selector->selectorList();
            // Only a negation of exactly one simple selector, as in ":not(.a)", gets the
            // subselector, a copy of that selector's type, name and range. Longer arguments keep
            // only the list.
            if (pseudoClass->type() == KELCSSPseudoClassDefinition::Negation && list.size() == 1 && list.front()->sequences().size() == 1
                && list.front()->sequences().front()->simpleSelectors().size() == 1) {
                // The one simple selector a plain negation holds stays its subselector.
                auto copy = KELParsedCSSSimpleSelector::simpleSelectorWithType(list.front()->sequences().front()->simpleSelectors().front()->type());
                const KELParsedCSSSimpleSelector* only = list.front()->sequences().front()->simpleSelectors().front();
                copy->setName(only->name());
                copy->setTextRange(only->textRange());
                selector->setSubselector(std::move(copy));
            }
        } else {
            // Other arguments are tokenised so that An+B forms split cleanly: "2n+1" gives the
            // number 2, the identifier n, the delimiter + and the number 1, where the general
            // reader would take "2n" as one dimension.
            while (index < max) {
                const QChar c = text.at(index);
                Value token;
                if (c == u'+' || c == u'-')
                    token = parseDelimiterAtIndex(index, max, text, errors);
                else if (c.isDigit())
                    token = parseNumberAtIndex(index, max, text, errors);
                else if (c == u'n' || c == u'N') {
                    // A lone n or N becomes a one-letter identifier whatever follows it, so "n-1"
                    // reads as n, -, 1 rather than as the identifier "n-1".
                    token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::Identifier);
                    token->setName(QString(c));
                    token->setTextRange(kit::Range(index, 1));
                    ++index;
                } else {
                    token = parseAnyValueAtIndex(index, max, text, errors);
                }
                // A reader that took nothing falls back to a one-character delimiter; if that
                // fails too, the character is stepped over, so the loop advances on every pass.
                if (!token) {
                    token = parseDelimiterAtIndex(index, max, text, errors);
                    if (!token)
                        ++index;
                }
                if (isDelimiterToken(token.get(), QLatin1Char(')'))) {
                    closed = true;
                    break;
                }
                // ":nth-child(2n+1 of .item)": the selectors that count.
                if (pseudoClass && pseudoClass->type() == KELCSSPseudoClassDefinition::Nth && token && token->type() == KELParsedCSSValue::Identifier
                    && token->name().compare(QLatin1String("of"), Qt::CaseInsensitive) == 0 && m_depth < MaxDepth) {
                    DepthGuard guard(m_depth);
                    // The selectors after "of" are read up to and including the closing ")", which
                    // ends the argument.
                    closed = parseSelectorListArgument(index, max, text, errors, selector.get(), false);
                    break;
                }
                selector->addSubvalue(std::move(token));
            }
        }
        if (!closed) {
            report(errors, title, QStringLiteral("Pseudo-Class Parentheses are not closed."), kit::Range(open, index - open));
            selector->setValid(false);
        }
    }
    selector->setTextRange(kit::Range(start, index - start));
    // An invalid selector gets no definition check and no unknown-name report; its own error
    // already stands.
    if (!selector->valid())
        return selector;
    // A name that is a pseudo-element, such as the single-colon ":before", is accepted here
    // without a report.
    const KELCSSPseudoElementDefinition* pseudoElement = grammar.pseudoElementDefinitionForName(selector->name());
    if (pseudoClass) {
        // An argument passed over unread is not said to be missing.
        if (errors && !passedOver)
            errors->append(pseudoClass->validateSimpleSelector(selector.get()));
    } else if (!pseudoElement) {
        reportUnknownPseudo(errors, selector.get(), QStringLiteral("pseudo-class"), title,
            QStringLiteral("Pseudo-Class name \"%1\" is not recognized as a valid name.").arg(selector->name()));
    }
    return selector;
}

// ---- declarations ----

std::unique_ptr<KELParsedCSSDeclarationBlock> KELSyntaxCheckTypeCSS::parseDeclarationBlockAtIndex(qsizetype& index, qsizetype max,
    const QString& text, Errors* errors, bool includeBraces)
{
    const qsizetype start = index;
    if (includeBraces) {
        // A missing "{" gives a null block and leaves the index unmoved; the rule set or at-rule
        // then holds no block.
        if (index >= max || text.at(index) != u'{') {
            report(errors, QStringLiteral("Declaration Block Error"), QStringLiteral("The declaration block should be opened with a '{' character."),
                kit::Range(index, 0));
            return nullptr;
        }
        ++index;
    }
    auto block = std::make_unique<KELParsedCSSDeclarationBlock>();
    // Each pass consumes white space, the closing "}", a comment, a nested rule or a declaration.
    // Declarations stop before a "}", so this loop is where it is seen.
    while (index < max) {
        const QChar c = text.at(index);
        if (c.isSpace()) {
            ++index;
        } else if (includeBraces && c == u'}') {
            ++index;
            return block;
        } else if (parseCommentAtIndex(index, max, text, errors)) {
            continue;
        } else if (includeBraces && m_depth < MaxDepth && startsNestedRule(index, max, text)) {
            // Nested style rules and conditional rules ("&:hover { }", "@media (x) { }").
            DepthGuard guard(m_depth);
            // Inside a nested rule, selectors may start with a combinator and conditional at-rules
            // hold declarations; the flag is restored afterwards, because blocks nest.
            const bool wasInStyleRule = m_inStyleRule;
            m_inStyleRule = true;
            const qsizetype before = index;
            if (c == u'@')
                block->ensureNestedRules().addAtRule(parseAtRuleAtIndex(index, max, text, errors));
            else
                block->ensureNestedRules().addRuleSet(parseRuleSetAtIndex(index, max, text, errors));
            m_inStyleRule = wasInStyleRule;
            // A nested reader that consumed nothing is stepped past by one character, so the loop
            // keeps moving.
            if (index == before)
                ++index;
        } else if (includeBraces && startsNestedRule(index, max, text)) {
            // At the bound a nested rule is passed over together with its block and reported once
            // per read.
            skipRuleTooDeep(index, max, text, errors);
        } else if (auto declaration = parseDeclarationAtIndex(index, max, text, errors)) {
            block->addDeclaration(std::move(declaration));
        }
    }
    // Reaching max inside braces means the block was never closed; the error covers it from its
    // "{". Without braces, reaching the end is the normal finish.
    if (includeBraces)
        report(errors, QStringLiteral("Declaration Block Error"), QStringLiteral("The declaration block should be closed with a '}' character."),
            kit::Range(start, index - start));
    return block;
}

std::unique_ptr<KELParsedCSSDeclaration> KELSyntaxCheckTypeCSS::parseDeclarationAtIndex(qsizetype& index, qsizetype max, const QString& text,
    Errors* errors)
{
    const qsizetype start = index;
    Value name = parseAnyValueAtIndex(index, max, text, errors);
    // A leading ";" is consumed and yields no declaration, so runs of semicolons pass silently.
    if (!name || isDelimiterToken(name.get(), QLatin1Char(';')))
        return nullptr;
    // Anything else that is not an identifier is reported and consumed as one token, so the block
    // reader moves on.
    if (name->type() != KELParsedCSSValue::Identifier) {
        report(errors, QStringLiteral("Declaration Error"), QStringLiteral("Expected a property name for declaration."), kit::Range(start, index - start));
        return nullptr;
    }
    auto declaration = std::make_unique<KELParsedCSSDeclaration>();
    declaration->setPropertyName(name->name());
    skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
    // A missing colon is reported but the values are still read: "color red;" gives a declaration
    // of color with the value red.
    if (index < max && text.at(index) == u':')
        ++index;
    else
        report(errors, QStringLiteral("Declaration Error"), QStringLiteral("\":\" was expected after the property name."), kit::Range(start, index - start));
    const KELParsedCSSValue* lastValue = nullptr;
    std::vector<Value> values;
    while (index < max) {
        const QChar c = text.at(index);
        if (c.isSpace()) {
            ++index;
            continue;
        }
        // The semicolon belongs to this declaration; a "}" is left for the block reader.
        if (c == u';') {
            ++index;
            break;
        }
        if (c == u'}')
            break;
        // A colon after an identifier value means a semicolon was left out. In "color: red
        // background: blue" the colon after background ends this declaration, and the index goes
        // back to background so the next call reads it as a property name.
        if (c == u':' && lastValue && lastValue->type() == KELParsedCSSValue::Identifier) {
            const qsizetype identifierStart = lastValue->textRange().location;
            report(errors, QStringLiteral("Declaration Error"), QStringLiteral("A semicolon \";\" should appear between declarations."),
                kit::Range(identifierStart, index - identifierStart));
            if (identifierStart > start) {
                index = identifierStart;
                // That name begins the next declaration: it is no value of this one.
                values.pop_back();
            }
            break;
        }
        // Comments between values are dropped.
        if (parseCommentAtIndex(index, max, text, errors))
            continue;
        // Values are gathered in a list first, so the last one can be taken back before they are
        // added to the declaration.
        Value value = parseAnyValueAtIndex(index, max, text, errors);
        lastValue = value.get();
        values.push_back(std::move(value));
    }
    for (Value& value : values)
        declaration->addPropertyValue(std::move(value));
    declaration->setTextRange(kit::Range(start, index - start));
    return declaration;
}

// ---- tokens ----

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseAnyValueAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors,
    bool allowURLToken)
{
    // Null only at or past max; otherwise at least one character is consumed.
    if (index >= max)
        return nullptr;
    return parseLongestValueAtIndex(index, max, text, errors, false, allowURLToken);
}

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseLongestValueAtIndex(qsizetype& index, qsizetype max, const QString& text,
    Errors* errors, bool inCalc, bool allowURLToken)
{
    // Every reader tries from the same start; the longest reading wins.
    const qsizetype start = index;
    // Readings are compared by their end. A later reader replaces the best only when it reaches
    // strictly further, so on a tie the reader tried earlier wins.
    Value best;
    qsizetype bestEnd = start;
    // consider gives each candidate the type of the reader that produced it.
    auto consider = [&](Value candidate, qsizetype end, qint32 type) {
        if (candidate && end > bestEnd) {
            candidate->setType(type);
            best = std::move(candidate);
            bestEnd = end;
        }
    };
    qsizetype i;
    { i = start; Value v = parseIdentifierAtIndex(i, max, text, nullptr); consider(std::move(v), i, KELParsedCSSValue::Identifier); }
    // A function is a name and "("; the name was just read.
    const bool functionMayStart = best && bestEnd < max && text.at(bestEnd) == u'(';
    // A dimension or a percentage is longer than its number alone, and no name
    // starts where a number does: the first of them that reads is the longest.
    if (numberEnd(start, max, text) >= 0) {
        // Example: "10px" reads as a dimension of 4 characters; "50%" fails as a dimension because
        // "%" is no unit and reads as a percentage; "3" falls through to a plain number.
        i = start;
        Value v = parseDimensionAtIndex(i, max, text, errors, inCalc);
        qint32 type = KELParsedCSSValue::Dimension;
        if (!v) {
            i = start;
            v = parsePercentageAtIndex(i, max, text, errors);
            type = KELParsedCSSValue::Percentage;
        }
        if (!v) {
            i = start;
            v = parseNumberAtIndex(i, max, text, errors);
            type = KELParsedCSSValue::Number;
        }
        consider(std::move(v), i, type);
    }
    { i = start; Value v = parseStringAtIndex(i, max, text, errors); consider(std::move(v), i, KELParsedCSSValue::String); }
    // URIs are not read inside math functions.
    if (!inCalc)
        { i = start; Value v = parseURIAtIndex(i, max, text, errors); consider(std::move(v), i, KELParsedCSSValue::URI); }
    { i = start; Value v = parseHashAtIndex(i, max, text, errors); consider(std::move(v), i, KELParsedCSSValue::Hash); }
    { i = start; Value v = parseUnicodeRangeAtIndex(i, max, text, errors); consider(std::move(v), i, KELParsedCSSValue::UnicodeRange); }
    // Functions, inside calc() too: var(), env() and further math functions.
    if (functionMayStart)
        { i = start; Value v = parseFunctionAtIndex(i, max, text, errors); consider(std::move(v), i, KELParsedCSSValue::Function); }
    // A delimiter is tried only when nothing else was read, because any reading already kept is at
    // least as long as one character.
    if (!best)
        { i = start; Value v = parseDelimiterAtIndex(i, max, text, errors); consider(std::move(v), i, KELParsedCSSValue::Delimiter); }
    // A bare URL token is tried last and wins only when it reaches further, as for "img/a.png",
    // where the identifier "img" stops at the slash.
    if (allowURLToken)
        { i = start; Value v = parseURLTokenAtIndex(i, max, text, nullptr); consider(std::move(v), i, KELParsedCSSValue::URLToken); }
    if (!best) {
        // A lone quotation mark that no reader took: keep moving.
        best = KELParsedCSSValue::valueWithType(KELParsedCSSValue::Delimiter);
        best->setName(oneCharacter(text, start));
        best->setTextRange(kit::Range(start, 1));
        bestEnd = start + 1;
    }
    // The index moves to the end of the reading chosen; the other readers' positions are dropped.
    index = bestEnd;
    return best;
}

std::optional<QString> KELSyntaxCheckTypeCSS::parseEscapedCharAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors*, bool asWritten)
{
    if (index >= max || text.at(index) != u'\\')
        return std::nullopt;
    const qsizetype start = index;
    ++index;
    // A backslash at the very end gives an empty string, with the backslash consumed.
    if (index >= max)
        return QString();
    // Up to six hex digits. A code below 128 is decoded ("\41 " gives "A") unless asWritten is
    // set; 128 and above are kept as the escape text itself.
    if (isHexChar(text.at(index))) {
        qsizetype end = index;
        while (end < max && end - index < 6 && isHexChar(text.at(end)) && text.at(end) != QChar(0))
            ++end;
        const uint code = text.mid(index, end - index).toUInt(nullptr, 16);
        index = end;
        QString result;
        if (asWritten || code >= 128)
            result = text.mid(start, end - start);
        else
            result = QChar(char16_t(code));
        // One white-space character after a hex escape ends it and is consumed with it; CR LF
        // counts as one.
        if (index + 1 < max && text.at(index) == u'\r' && text.at(index + 1) == u'\n')
            index += 2;
        else if (index < max && text.at(index).isSpace())
            ++index;
        return result;
    }
    // Any other escaped character stands for itself; asWritten keeps the backslash, so URL readers
    // can step over an escape and keep the text as it was written.
    const QString c = text.mid(index, 1);
    ++index;
    return asWritten ? QStringLiteral("\\") + c : c;
}

std::optional<QString> KELSyntaxCheckTypeCSS::parseIdentifierCharAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    if (index >= max)
        return std::nullopt;
    const QChar c = text.at(index);
    if (c == u'\\')
        return parseEscapedCharAtIndex(index, max, text, errors);
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-' || c == u'_') {
        ++index;
        return QString(c);
    }
    // ASCII characters other than the plain name characters and the backslash end the name.
    if (c.unicode() < 128)
        return std::nullopt;
    // One Unicode scalar value of U+00A0 or above, not followed by a combining mark.
    qsizetype end = index + 1;
    char32_t code = c.unicode();
    // A surrogate pair is taken as one scalar value; a lone surrogate ends the name.
    if (c.isHighSurrogate() && end < max && text.at(end).isLowSurrogate()) {
        code = QChar::surrogateToUcs4(c, text.at(end));
        ++end;
    } else if (c.isSurrogate()) {
        return std::nullopt;
    }
    // Code points from U+0080 to U+009F are refused, as is any character followed by a combining
    // mark.
    if (code < 0xA0 || (end < max && text.at(end).isMark()))
        return std::nullopt;
    const QString result = text.mid(index, end - index);
    index = end;
    return result;
}

bool KELSyntaxCheckTypeCSS::readIdentifierName(qsizetype& index, qsizetype max, const QString& text, Errors* errors, QString& name)
{
    if (index >= max)
        return false;
    const qsizetype start = index;
    const QChar first = text.at(start);
    const QString title = QStringLiteral("Invalid Identifier");
    // Only ASCII digits are refused at the start; a non-ASCII digit is left to the character
    // reader.
    if (first.isDigit() && first.unicode() < 128) {
        report(errors, title, QStringLiteral("A CSS identifier cannot start with a digit."), kit::Range(start, 1));
        return false;
    }
    // "-x" and "--x" start names; "--" with no name character after it, and "-5", do not, and
    // nothing is consumed then.
    if (first == u'-' && start + 1 < max) {
        const QChar second = text.at(start + 1);
        // "--name" is a custom property or custom identifier; a bare "--" is not.
        const bool customName = second == u'-' && start + 2 < max && [&] {
            qsizetype j = start + 2;
            return bool(parseIdentifierCharAtIndex(j, max, text, nullptr));
        }();
        if ((second == u'-' && !customName) || (second.isDigit() && second.unicode() < 128)) {
            report(errors, title, QStringLiteral("A CSS identifier cannot start with two hyphens or a hyphen followed by a digit."), kit::Range(start, 1));
            return false;
        }
    }
    // Plain ASCII names are taken from the text in one piece; escapes and other
    // characters are decoded one by one from where they begin.
    while (index < max && isPlainIdentifierChar(text.at(index)))
        ++index;
    // The fast run stopped at an escape or a non-ASCII character: the run so far is copied and
    // decoding goes on one character at a time, so "a\62 c" gives "abc".
    if (index < max && (text.at(index) == u'\\' || text.at(index).unicode() >= 128)) {
        name = text.mid(start, index - start);
        while (auto c = parseIdentifierCharAtIndex(index, max, text, errors))
            name += *c;
    } else if (index > start) {
        // A name made only of plain characters comes from the name cache.
        name = nameFromText(text, start, index - start);
    }
    // Nothing was read, so the first character cannot start a name; the index stays at start.
    if (index == start) {
        if (errors)
            report(errors, title, QStringLiteral("A CSS identifier cannot start with \"%1\".").arg(first), kit::Range(start, 1));
        return false;
    }
    // A name of just "-" is refused and the index set back, so the hyphen can be read as a
    // delimiter instead.
    if (index - start == 1 && first == u'-') {
        report(errors, title, QStringLiteral("A CSS identifier be only a single hyphen."), kit::Range(start, 1));
        index = start;
        return false;
    }
    return true;
}

// Wraps readIdentifierName into an identifier token; when no name is read, the index is left where
// it started.
std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseIdentifierAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    const qsizetype start = index;
    QString name;
    if (!readIdentifierName(index, max, text, errors, name))
        return nullptr;
    auto token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::Identifier);
    token->setName(name);
    token->setTextRange(kit::Range(start, index - start));
    return token;
}

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseNumberAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors*)
{
    const qsizetype start = index;
    const qsizetype end = numberEnd(start, max, text);
    if (end < 0)
        return nullptr;
    auto token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::Number);
    // The token's name is the number's text as written ("-1.5"); its value is that text converted
    // to float.
    token->setName(nameFromText(text, start, end - start));
    token->setValue(token->name().toFloat());
    token->setTextRange(kit::Range(start, end - start));
    index = end;
    return token;
}

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseDimensionAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors*,
    bool stopAtHyphen)
{
    const qsizetype start = index;
    const qsizetype numberStop = numberEnd(start, max, text);
    if (numberStop < 0)
        return nullptr;
    qsizetype i = numberStop;
    QString unit;
    // Inside math functions the unit stops at a hyphen, so "1px-2px" reads as the dimension 1px
    // and leaves "-2px" for the next token, instead of one dimension with the unit "px-2px".
    if (stopAtHyphen) {
        while (i < max && text.at(i) != u'-') {
            auto c = parseIdentifierCharAtIndex(i, max, text, nullptr);
            if (!c)
                break;
            unit += *c;
        }
        if (unit.isEmpty())
            return nullptr;
    } else {
        // Elsewhere the unit is a full identifier. A percent sign, or a name that may not start
        // there (as in "1-5"), gives null, leaving the percentage or plain number reader to take
        // the text.
        if (!readIdentifierName(i, max, text, nullptr, unit))
            return nullptr;
    }
    auto token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::Dimension);
    token->setName(unit);
    // The value is taken from the number part alone; the token's name holds the unit.
    token->setValue(QStringView(text).mid(start, numberStop - start).toFloat());
    token->setTextRange(kit::Range(start, i - start));
    index = i;
    return token;
}

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parsePercentageAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors*)
{
    const qsizetype start = index;
    const qsizetype numberStop = numberEnd(start, max, text);
    // Needs "%" right after the number. The token carries only the value and no name.
    if (numberStop < 0 || numberStop >= max || text.at(numberStop) != u'%')
        return nullptr;
    const qsizetype i = numberStop + 1;
    auto token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::Percentage);
    token->setValue(QStringView(text).mid(start, numberStop - start).toFloat());
    token->setTextRange(kit::Range(start, i - start));
    index = i;
    return token;
}

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseStringAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    if (index >= max || (text.at(index) != u'"' && text.at(index) != u'\''))
        return nullptr;
    const QChar quote = text.at(index);
    const qsizetype start = index;
    qsizetype i = index + 1;
    // The plain run up to the first quote, escape or line break is taken in one piece.
    while (i < max && text.at(i) != quote && text.at(i) != u'\\' && !isNewline(text.at(i)))
        ++i;
    QString name = text.mid(start + 1, i - start - 1);
    auto token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::String);
    while (true) {
        // Unterminated at max: the name becomes the raw text after the quote, with escapes left
        // undecoded, and the token still covers everything read.
        if (i >= max) {
            report(errors, QStringLiteral("String Parse Error"), QStringLiteral("String is not terminated."), kit::Range(start, i - start));
            name = text.mid(start + 1, i - start - 1);
            break;
        }
        const QChar c = text.at(i);
        if (c == quote) {
            ++i;
            break;
        }
        // An escape adds the character it stands for; a backslash before a line break adds the
        // break, so the string stays open across it.
        if (c == u'\\') {
            if (auto escaped = parseEscapedCharAtIndex(i, max, text, errors))
                name += *escaped;
            continue;
        }
        // An unescaped line break ends the string with an error; the break is consumed and the
        // name is the raw text before it.
        if (isNewline(c)) {
            report(errors, QStringLiteral("String Parse Error"), QStringLiteral("Newlines in a string must be escaped with \"\\\""), kit::Range(i, 1));
            name = text.mid(start + 1, i - start - 1);
            ++i;
            break;
        }
        name += c;
        ++i;
    }
    token->setName(name);
    token->setTextRange(kit::Range(start, i - start));
    index = i;
    return token;
}

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseURIAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    // Only the lower-case "url(" is matched, and it must fit within max.
    if (!containsAt(text, index, QLatin1String("url(")) || index + 4 > max)
        return nullptr;
    const qsizetype start = index;
    qsizetype i = index + 4;
    while (i < max && text.at(i).isSpace())
        ++i;
    auto token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::URI);
    // A quoted argument is read as a string, and its decoded text becomes the name.
    if (Value string = parseStringAtIndex(i, max, text, errors)) {
        token->setName(string->name());
    } else {
        // Unquoted, the URL runs to ")" or a line break. Escapes are stepped over whole, and the
        // name keeps the raw text.
        const qsizetype urlStart = i;
        bool reported = false;
        while (i < max && text.at(i) != u')') {
            const QChar c = text.at(i);
            if (isNewline(c))
                break;
            if (c == u'\\') {
                parseEscapedCharAtIndex(i, max, text, nullptr, true);
                continue;
            }
            // White space followed only by ")" ends the URL; white space inside it is reported
            // once and kept.
            if (c.isSpace()) {
                qsizetype j = i;
                while (j < max && text.at(j).isSpace() && !isNewline(text.at(j)))
                    ++j;
                if (j >= max || text.at(j) == u')' || isNewline(text.at(j)))
                    break; // white space before the closing parenthesis
                if (!reported)
                    report(errors, QStringLiteral("URL Parse Error"), QStringLiteral("Quotes, parentheses, and whitespace in a URL must be escaped with \"\\\""),
                        kit::Range(i, 1));
                reported = true;
                i = j; // the whole run of white space stays in the URL
                continue;
            }
            // A comma is a plain URL character ("data:image/svg+xml;base64,...").
            if (c == u'"' || c == u'\'' || c == u'(') {
                // Quotes and "(" stay in the URL; the shared flag lets only the first such problem
                // be reported.
                if (!reported)
                    report(errors, QStringLiteral("URL Parse Error"), QStringLiteral("Quotes, parentheses, and whitespace in a URL must be escaped with \"\\\""),
                        kit::Range(i, 1));
                reported = true;
            }
            ++i;
        }
        token->setName(text.mid(urlStart, i - urlStart));
    }
    // Trailing white space before ")" is allowed.
    while (i < max && text.at(i).isSpace())
        ++i;
    if (i < max && text.at(i) == u')') {
        ++i;
    } else {
        // A missing ")" is reported, but the token is still returned covering what was read.
        report(errors, QStringLiteral("URL Parse Error"), QStringLiteral("The URL function is not properly terminated with \")\"."), kit::Range(start, i - start));
    }
    token->setTextRange(kit::Range(start, i - start));
    index = i;
    return token;
}

// A bare run of URL text, tried only where image() allows it: it stops at quotes, parentheses,
// commas and white space, and steps over escapes whole. Null when nothing was read.
std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseURLTokenAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors*)
{
    const qsizetype start = index;
    qsizetype i = index;
    while (i < max) {
        const QChar c = text.at(i);
        if (c == u'"' || c == u'\'' || c == u'(' || c == u')' || c == u',' || c.isSpace())
            break;
        if (c == u'\\') {
            parseEscapedCharAtIndex(i, max, text, nullptr, true);
            continue;
        }
        ++i;
    }
    if (i == start)
        return nullptr;
    auto token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::URLToken);
    token->setName(text.mid(start, i - start));
    token->setTextRange(kit::Range(start, i - start));
    index = i;
    return token;
}

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseHashAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    if (index >= max || text.at(index) != u'#')
        return nullptr;
    const qsizetype start = index;
    qsizetype i = index + 1;
    // Alternates a fast run of plain characters with one escaped or non-ASCII character, until
    // neither continues.
    while (true) {
        while (i < max && isPlainIdentifierChar(text.at(i)))
            ++i;
        if (!parseIdentifierCharAtIndex(i, max, text, nullptr))
            break;
    }
    // A lone "#" is reported but still returned as a hash with an empty name, one character long.
    if (i == start + 1)
        report(errors, QStringLiteral("Hash Parse Error"),
            QStringLiteral("A hash must be followed by at least one identifier character (e.g. hexadecimal characters for a color value, like \"#ff0099\")."),
            kit::Range(start, 1));
    auto token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::Hash);
    // The name is the raw text after "#", with escapes left undecoded.
    token->setName(nameFromText(text, start + 1, i - start - 1));
    token->setTextRange(kit::Range(start, i - start));
    index = i;
    return token;
}

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseUnicodeRangeAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors*)
{
    const qsizetype start = index;
    // "U+" or "u+" with at least one character after it; then 1 to 6 hex digits or "?" wildcards,
    // and an optional "-" followed by 1 to 6 hex digits.
    if (start + 2 >= max || (text.at(start) != u'u' && text.at(start) != u'U') || text.at(start + 1) != u'+')
        return nullptr;
    qsizetype i = start + 2;
    auto hexOrQuestion = [&](QChar c) { return isHexChar(c) || c == u'?'; };
    if (!hexOrQuestion(text.at(i)))
        return nullptr;
    const qsizetype digitsStart = i;
    while (i < max && i - digitsStart < 6 && hexOrQuestion(text.at(i)))
        ++i;
    if (i + 1 < max && text.at(i) == u'-' && isHexChar(text.at(i + 1))) {
        qsizetype j = i + 1;
        while (j < max && j - (i + 1) < 6 && isHexChar(text.at(j)))
            ++j;
        i = j;
    }
    auto token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::UnicodeRange);
    token->setName(text.mid(start + 2, i - start - 2));
    token->setTextRange(kit::Range(start, i - start));
    index = i;
    return token;
}

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseFunctionAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    const qsizetype start = index;
    qsizetype i = index;
    Value name = parseIdentifierAtIndex(i, max, text, nullptr);
    // url is left to the URI reader, and the name must be followed directly by "(", so "rgb (" is
    // no function.
    if (!name || name->name().compare(QLatin1String("url"), Qt::CaseInsensitive) == 0 || i >= max || text.at(i) != u'(')
        return nullptr;
    // Past this depth a function is read as its name alone, so deep input cannot exhaust the stack.
    if (m_depth >= MaxDepth)
        return nullptr;
    DepthGuard guard(m_depth);
    ++i;
    auto function = KELParsedCSSValue::valueWithType(KELParsedCSSValue::Function);
    function->setName(name->name());
    const KELCSSSpec& grammar = KELCSSSpec::sharedInstance();
    bool failed = false;
    // Math functions: tokens come from the calc reader, and parentheses are counted so the
    // function ends at its own ")".
    if (grammar.isMathFunction(name->name())) {
        int depth = 1;
        // Where an operand is expected, a sign belongs to the number ("calc(-2px)"); after an
        // operand, "+" or "-" is read as an operator delimiter, as in "calc(1px -2px)".
        bool operandExpected = true;
        while (true) {
            while (i < max && text.at(i).isSpace())
                ++i;
            if (i >= max) {
                failed = true;
                break;
            }
            const QChar c = text.at(i);
            Value token = (!operandExpected && (c == u'+' || c == u'-')) ? parseDelimiterAtIndex(i, max, text, errors)
                                                                          : parseCalcValueAtIndex(i, max, text, errors);
            // After "(" or any operator an operand is expected again; after ")" it is not.
            if (token->type() == KELParsedCSSValue::Delimiter) {
                if (isDelimiterToken(token.get(), QLatin1Char('('))) {
                    ++depth;
                } else if (isDelimiterToken(token.get(), QLatin1Char(')'))) {
                    if (--depth == 0)
                        break;
                } else if (isDelimiterToken(token.get(), QLatin1Char(';')) || isDelimiterToken(token.get(), QLatin1Char('}'))) {
                    // A ";" or "}" means the function was never closed; the index steps back so
                    // that character can end the declaration or block.
                    --i;
                    failed = true;
                    break;
                } else {
                    operandExpected = true;
                }
                if (!isDelimiterToken(token.get(), QLatin1Char('(')) && !isDelimiterToken(token.get(), QLatin1Char(')')))
                    operandExpected = true;
                else
                    operandExpected = isDelimiterToken(token.get(), QLatin1Char('('));
            } else {
                // After an identifier, a following sign is still read as part of a value; after
                // any other operand it is an operator.
                operandExpected = token->type() == KELParsedCSSValue::Identifier;
            }
            function->addSubvalue(std::move(token));
        }
    } else {
        // Other functions: tokens come from the general reader, with white space and comments
        // skipped between them.
        const bool isAttr = name->name().compare(QLatin1String("attr"), Qt::CaseInsensitive) == 0;
        const bool isImage = name->name().compare(QLatin1String("image"), Qt::CaseInsensitive) == 0;
        bool urlAllowed = isImage;
        while (true) {
            skipWhiteSpaceAndCommentsAtIndex(i, max, text, errors);
            if (i >= max) {
                failed = true;
                break;
            }
            // For attr(), a first argument "ns|name" is joined into one identifier, with the bar
            // kept in its name.
            if (isAttr && function->subvalues().isEmpty()) {
                const qsizetype attrStart = i;
                qsizetype j = i;
                if (Value first = parseIdentifierAtIndex(j, max, text, nullptr)) {
                    QString joined = first->name();
                    if (j < max && text.at(j) == u'|') {
                        ++j;
                        qsizetype k = j;
                        if (Value second = parseIdentifierAtIndex(k, max, text, nullptr)) {
                            joined += QLatin1Char('|') + second->name();
                            j = k;
                        } else {
                            // "ns|" with no name after it keeps the bar in the name and reports
                            // the gap.
                            joined += QLatin1Char('|');
                            report(errors, QStringLiteral("Function Parse Error"), QStringLiteral("Expected an identifer after \"|\" in attr() function."),
                                kit::Range(j, 0));
                        }
                    }
                    first->setName(joined);
                    first->setTextRange(kit::Range(attrStart, j - attrStart));
                    i = j;
                    function->addSubvalue(std::move(first));
                    continue;
                }
            }
            // URL tokens are allowed only in image(): as its first argument and right after each
            // comma.
            Value token = parseAnyValueAtIndex(i, max, text, errors, urlAllowed);
            if (isDelimiterToken(token.get(), QLatin1Char(')')))
                break;
            // A declaration or block end means the function was never closed: give it back.
            if (isDelimiterToken(token.get(), QLatin1Char(';')) || isDelimiterToken(token.get(), QLatin1Char('}'))) {
                --i;
                failed = true;
                break;
            }
            urlAllowed = isImage && isDelimiterToken(token.get(), QLatin1Char(','));
            function->addSubvalue(std::move(token));
        }
    }
    // The error spans from the name to where reading stopped; the function is still returned with
    // what it holds.
    if (failed)
        report(errors, QStringLiteral("Function Parse Error"), QStringLiteral("Expected \")\" to close function, or a function parameter could not be parsed."),
            kit::Range(start, i - start));
    function->setTextRange(kit::Range(start, i - start));
    index = i;
    return function;
}

// The general longest-match reader with URIs and URL tokens off and units stopping at hyphens.
std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseCalcValueAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    return parseLongestValueAtIndex(index, max, text, errors, true, false);
}

// Refuses quotes, which belong to the string reader; every other character, white space included,
// becomes a one-character delimiter.
std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseDelimiterAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors*)
{
    if (index >= max || text.at(index) == u'"' || text.at(index) == u'\'')
        return nullptr;
    auto token = KELParsedCSSValue::valueWithType(KELParsedCSSValue::Delimiter);
    token->setName(oneCharacter(text, index));
    token->setTextRange(kit::Range(index, 1));
    ++index;
    return token;
}

// Passes over a rule nested past MaxDepth: its prelude silently, then its block by brace matching.
void KELSyntaxCheckTypeCSS::skipRuleTooDeep(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    const qsizetype start = index;
    // The rule's prelude, up to its block (or the end of a statement).
    while (index < max) {
        // The prelude is read silently up to a "{", a "}" left for the enclosing block, or a ";"
        // that ends a statement rule.
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, nullptr);
        if (index >= max || text.at(index) == u'{' || text.at(index) == u'}')
            break;
        const qsizetype before = index;
        Value token = parseAnyValueAtIndex(index, max, text, nullptr);
        if (isDelimiterToken(token.get(), QLatin1Char(';')))
            break;
        if (index == before)
            ++index;
    }
    // Only the first too-deep rule or selector argument of a read is reported; beginRead clears
    // the mark.
    if (!m_toldTooDeep) {
        m_toldTooDeep = true;
        report(errors, QStringLiteral("Nesting Too Deep"),
            QStringLiteral("Rules nest deeper than %1 levels here; the rules inside are not checked.").arg(MaxDepth),
            kit::Range(start, index - start));
    }
    // The block is skipped by counting braces over tokens, with no errors reported from inside it.
    if (index < max && text.at(index) == u'{')
        parseGenericBlockAtIndex(index, max, text, nullptr);
}

bool KELSyntaxCheckTypeCSS::skipSelectorsTooDeep(qsizetype& index, qsizetype max, const QString& text, Errors* errors, qsizetype open)
{
    // Past the bound the selectors are not read, only passed over to their closing
    // parenthesis (strings, escapes and comments kept whole), so the nesting costs no
    // stack and a closed argument is not called unclosed.
    qsizetype depth = 1;
    qsizetype i = index;
    bool closed = false;
    while (i < max && !closed) {
        const QChar c = text.at(i);
        if (c == u'\\') {
            // An escape skips the character after the backslash, whatever it is.
            i += 2;
        } else if (c == u'"' || c == u'\'') {
            // A string runs to its matching quote or to a line break, so an unclosed string cannot
            // swallow the rest of the text.
            ++i;
            while (i < max && text.at(i) != c && text.at(i) != u'\n')
                i += text.at(i) == u'\\' ? 2 : 1;
            ++i;
        } else if (c == u'/' && i + 1 < max && text.at(i + 1) == u'*') {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed comment takes everything up to max.
            i = end < 0 || end >= max ? max : end + 2;
        } else if (c == u'{' || c == u'}' || c == u';') {
            // A brace or semicolon means the parentheses were never closed; the index stops there,
            // so the caller's rule set still finds its block.
            break;
        } else {
            // Example: starting just after ":is(" in ":is(:not(a)) {", depth goes from 1 to 2 at
            // "(", back to 1 at the first ")" and to 0 at the second, which closes the argument.
            if (c == u'(')
                ++depth;
            else if (c == u')')
                closed = --depth == 0;
            ++i;
        }
    }
    // The escape and string steps can move i one past max, so the index is clamped to the range.
    index = std::min(i, max);
    // Only a closed argument is reported here; an unclosed one is reported by the caller as
    // unclosed parentheses.
    if (closed && !m_toldTooDeep) {
        m_toldTooDeep = true;
        report(errors, QStringLiteral("Nesting Too Deep"),
            QStringLiteral("Selectors nest deeper than %1 levels here; the selectors inside are not checked.").arg(MaxDepth),
            kit::Range(open, index - open));
    }
    return closed;
}

std::unique_ptr<KELParsedCSSValue> KELSyntaxCheckTypeCSS::parseGenericBlockAtIndex(qsizetype& index, qsizetype max, const QString& text, Errors* errors)
{
    // Null without moving when no "{" stands here.
    if (index >= max || text.at(index) != u'{')
        return nullptr;
    const qsizetype start = index;
    ++index;
    auto block = KELParsedCSSValue::valueWithType(KELParsedCSSValue::Block);
    // Braces are counted over tokens, so a brace inside a string or a url() does not count.
    int depth = 1;
    bool closed = false;
    while (true) {
        skipWhiteSpaceAndCommentsAtIndex(index, max, text, errors);
        if (index >= max)
            break;
        Value token = parseAnyValueAtIndex(index, max, text, errors);
        if (isDelimiterToken(token.get(), QLatin1Char('{'))) {
            ++depth;
        } else if (isDelimiterToken(token.get(), QLatin1Char('}'))) {
            if (--depth == 0) {
                closed = true;
                break;
            }
        }
        // Every token but the final "}" is kept, inner braces included, so the block holds the
        // body's tokens flat.
        block->addSubvalue(std::move(token));
    }
    // Reaching max with braces still open is reported, and the block covers all that was read.
    if (!closed)
        report(errors, QStringLiteral("Block Not Closed"), QStringLiteral("A block is not closed with \"}\"."), kit::Range(start, index - start));
    block->setTextRange(kit::Range(start, index - start));
    return block;
}
