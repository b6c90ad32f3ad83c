/*
 * Loads the CSS grammar tables from text files into definition objects. load reads all lines of
 * all files as one text and records each kind of line by its pattern. It then builds
 * pseudo-classes, properties, descriptors, at-rules and substitution functions. NotationParser
 * parses grammar notation into an Ast, and KELCSSGrammarBuilder turns that into value-definition
 * nodes owned by the spec. The builder resolves names lazily, caches each result, and breaks
 * recursive references with proxies filled in afterwards. Problems are collected as line-numbered
 * messages instead of stopping the load.
 */
#include "css/KELCSSSpec.h"

#include "css/KELCSSPropertyDisjunctiveValueDefinition.h"
#include "css/KELCSSPropertyExtendedValueDefinition.h"
#include "css/KELCSSPropertySequenceValueDefinition.h"
#include "css/KELCSSPropertyCombinationValueDefinition.h"
#include "css/KELCSSPropertyRepeatValueDefinition.h"
#include "css/KELCSSPropertyOptionalValueDefinition.h"
#include "css/KELCSSPropertyValueDefinitionProxy.h"
#include "css/KELCSSPropertyMediaFeatureValueDefinition.h"
#include "css/KELCSSPropertyMediaConditionValueDefinition.h"
#include "css/KELCSSPropertyColorValueDefinition.h"
#include "css/KELCSSPropertyPageFloatValueDefinition.h"
#include "kit/Log.h"
#include "kit/Resources.h"
#include "css/KELCSSAtRuleDefinition.h"
#include "css/KELCSSDeclarationBlockDefinition.h"
#include "css/KELCSSDocumentDefinition.h"
#include "css/KELCSSPropertyAngleValueDefinition.h"
#include "css/KELCSSPropertyBlockValueDefinition.h"
#include "css/KELCSSPropertyBalancedValueDefinition.h"
#include "css/KELCSSPropertyDefinition.h"
#include "css/KELCSSPropertyDelimiterValueDefinition.h"
#include "css/KELCSSPropertyDimensionValueDefinition.h"
#include "css/KELCSSPropertyFrequencyValueDefinition.h"
#include "css/KELCSSPropertyFunctionValueDefinition.h"
#include "css/KELCSSPropertyHashColorValueDefinition.h"
#include "css/KELCSSPropertyHashValueDefinition.h"
#include "css/KELCSSPropertyIdSetValueDefinition.h"
#include "css/KELCSSPropertyIdentifierValueDefinition.h"
#include "css/KELCSSPropertyIntegerValueDefinition.h"
#include "css/KELCSSPropertyLengthValueDefinition.h"
#include "css/KELCSSPropertyLetterValueDefinition.h"
#include "css/KELCSSPropertyNumberValueDefinition.h"
#include "css/KELCSSPropertyPercentageValueDefinition.h"
#include "css/KELCSSPropertyResolutionValueDefinition.h"
#include "css/KELCSSPropertySemitonesValueDefinition.h"
#include "css/KELCSSPropertySimpleValueDefinition.h"
#include "css/KELCSSPropertyStringValueDefinition.h"
#include "css/KELCSSPropertyTimeValueDefinition.h"
#include "css/KELCSSPropertyURIValueDefinition.h"
#include "css/KELCSSPropertyURLTokenValueDefinition.h"
#include "css/KELCSSPropertyUnicodeRangeValueDefinition.h"
#include "css/KELCSSPropertyValueDefinition.h"
#include "css/KELCSSPropertyZeroValueDefinition.h"
#include "css/KELCSSPseudoClassDefinition.h"
#include "css/KELCSSPseudoElementDefinition.h"

#include <QSet>
#include <QFile>
#include <QRegularExpression>

#include <limits>

// ---------------------------------------------------------------------------
// The grammar notation:
//   word            keyword (a bracketed run of keywords is one keyword set)
//   'c'             delimiter token
//   <name ...>      terminal with settings (≥m, m..n, except w, of 1 character),
//                   shared node, or <'p'> the grammar of property p
//   a b             sequence ("a [ b [ c ]? ]?" has an optional tail)
//   a && b, a || b  all / one or more, in any order
//   a | b           alternatives
//   x? x* x+ x{m,n} repetitions; "sep 'c'" names a repetition's delimiter
//   name( g )       function whose arguments match g
// ---------------------------------------------------------------------------

namespace {

// One node of parsed notation. text holds a lowercased keyword, a terminal's angle text or a
// function name. kids holds the children: one for Repeat, for Group and for a function with
// arguments. min and max bound a Repeat, with max 0 meaning no upper bound. sep is a repetition's
// delimiter, and optionalMark is set only by a literal ? suffix.
struct Ast {
    enum Kind { Keyword, Delim, Terminal, Function, Seq, Alt, OrOr, AndAnd, Repeat, Group } kind;
    QString text;
    QChar delim;
    std::vector<std::unique_ptr<Ast>> kids;
    quint64 min = 1, max = 1;
    QChar sep;
    bool optionalMark = false;

    explicit Ast(Kind k) : kind(k) {}
    // Skips single-child groups however deeply nested: [ [ x ] ] gives x.
    const Ast* unwrapped() const { return kind == Group && kids.size() == 1 ? kids.front()->unwrapped() : this; }
    // Only repetitions and groups can answer true: a repetition with minimum 0, or one whose child
    // can match nothing. Every other kind answers false, even a sequence of optional items.
    bool canMatchEmpty() const
    {
        if (kind == Repeat)
            return min == 0 || kids.front()->canMatchEmpty();
        if (kind == Group)
            return kids.front()->canMatchEmpty();
        return false;
    }
};

// One lexical token. Suffix tokens carry their repetition bounds; Quoted and Sep tokens carry the
// delimiter character in c.
struct Token {
    enum Kind { End, Word, FunctionOpen, Close, Open, CloseBracket, Bar, OrOr, AndAnd, Suffix, Quoted, Angle, Sep } kind = End;
    QString text;
    quint64 min = 0, max = 0;
    QChar c;
};

// Recursive descent in which | binds loosest, then ||, then &&, then juxtaposition, then suffixes
// on single items. One token of lookahead is kept in m_token, and the constructor reads the first
// one.
class NotationParser {
public:
    explicit NotationParser(const QString& text) : m_text(text) { advance(); }

    // The whole text must be used up: a token left after the top-level alternatives is an error.
    // On any error the tree is dropped and null returned, with the message written to error when
    // it is given.
    std::unique_ptr<Ast> parse(QString* error)
    {
        auto result = parseAlt();
        if (m_error.isEmpty() && m_token.kind != Token::End)
            fail(QStringLiteral("unexpected \"%1\"").arg(m_token.text));
        if (!m_error.isEmpty()) {
            if (error)
                *error = m_error;
            return nullptr;
        }
        return result;
    }

private:
    // Only the first message is kept, so follow-on errors do not hide it. The column is the scan
    // position at that moment, which may already lie past the token in question.
    void fail(const QString& message)
    {
        if (m_error.isEmpty())
            m_error = message + QStringLiteral(" at column %1").arg(m_pos);
    }

    static bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u'_'; }

    // Reads the next token into m_token, skipping white space; at the end of the text the token is
    // End. After a lexical error the position jumps to the end, so the next token is End and
    // parsing winds down.
    void advance()
    {
        const qsizetype n = m_text.size();
        while (m_pos < n && m_text.at(m_pos).isSpace())
            ++m_pos;
        m_token = Token();
        if (m_pos >= n)
            return;
        const QChar c = m_text.at(m_pos);
        auto two = [&](const char* s) { return m_text.mid(m_pos, 2) == QLatin1String(s); };
        if (c == u'[') {
            m_token.kind = Token::Open, m_token.text = c, ++m_pos;
        } else if (c == u']') {
            m_token.kind = Token::CloseBracket, m_token.text = c, ++m_pos;
        } else if (c == u')') {
            m_token.kind = Token::Close, m_token.text = c, ++m_pos;
        } else if (two("||")) {
            m_token.kind = Token::OrOr, m_token.text = QStringLiteral("||"), m_pos += 2;
        } else if (c == u'|') {
            m_token.kind = Token::Bar, m_token.text = c, ++m_pos;
        } else if (two("&&")) {
            m_token.kind = Token::AndAnd, m_token.text = QStringLiteral("&&"), m_pos += 2;
        } else if (c == u'?' || c == u'*' || c == u'+') {
            m_token.kind = Token::Suffix, m_token.text = c, ++m_pos;
            // ? gives 0..1, * gives 0 with no upper bound, and + gives 1 with no upper bound; max
            // 0 stands for unbounded throughout.
            m_token.min = c == u'+' ? 1 : 0;
            m_token.max = c == u'?' ? 1 : 0;
        } else if (c == u'{') {
            const qsizetype close = m_text.indexOf(u'}', m_pos);
            const QString inner = close < 0 ? QString() : m_text.mid(m_pos + 1, close - m_pos - 1);
            // Accepts {m}, {m,} or {m,n}. {2} gives min 2 and max 2, {1,4} gives 1 and 4, and {2,}
            // leaves the third capture empty, which converts to 0, meaning no upper bound.
            static const QRegularExpression re(QStringLiteral("^(\\d+)(,(\\d*))?$"));
            const auto m = re.match(inner);
            if (!m.hasMatch()) {
                fail(QStringLiteral("bad repetition"));
                m_pos = n;
                return;
            }
            m_token.kind = Token::Suffix, m_token.text = QStringLiteral("{") + inner + QStringLiteral("}");
            m_token.min = m.captured(1).toULongLong();
            m_token.max = m.captured(2).isEmpty() ? m_token.min : m.captured(3).toULongLong(); // {m,} = no upper bound (0)
            m_pos = close + 1;
        } else if (c == u'\'') {
            // A delimiter is exactly one character between single quotes: '/' gives c = /.
            if (m_pos + 2 < n && m_text.at(m_pos + 2) == u'\'') {
                m_token.kind = Token::Quoted, m_token.c = m_text.at(m_pos + 1), m_token.text = m_text.mid(m_pos, 3), m_pos += 3;
            } else {
                fail(QStringLiteral("bad delimiter"));
                m_pos = n;
            }
        } else if (c == u'<') {
            const qsizetype close = m_text.indexOf(u'>', m_pos);
            if (close < 0) {
                fail(QStringLiteral("unclosed <"));
                m_pos = n;
                return;
            }
            // The angle text is kept whole and trimmed, settings included, as in length ≥0;
            // resolveName decides what it names.
            m_token.kind = Token::Angle, m_token.text = m_text.mid(m_pos + 1, close - m_pos - 1).trimmed(), m_pos = close + 1;
        } else if (isWordChar(c)) {
            qsizetype end = m_pos;
            while (end < n && isWordChar(m_text.at(end)))
                ++end;
            m_token.text = m_text.mid(m_pos, end - m_pos);
            m_pos = end;
            // A word followed at once by ( opens a function. With a space between, the word is a
            // keyword and the lone ( is an unexpected character.
            if (m_pos < n && m_text.at(m_pos) == u'(') {
                m_token.kind = Token::FunctionOpen;
                ++m_pos;
            } else if (m_token.text == QLatin1String("sep")) {
                // sep is read together with the quoted delimiter after it into one Sep token, so
                // sep can never be a keyword.
                advance();
                if (m_token.kind != Token::Quoted) {
                    fail(QStringLiteral("sep without a delimiter"));
                    return;
                }
                m_token.kind = Token::Sep;
            } else {
                m_token.kind = Token::Word;
            }
        } else {
            fail(QStringLiteral("unexpected character \"%1\"").arg(c));
            m_pos = n;
        }
    }

    // Operands are collected into one flat node and a single operand is returned without a
    // wrapper; parseOrOr and parseAndAnd do the same at their levels. Each loop stops at the first
    // error.
    std::unique_ptr<Ast> parseAlt()
    {
        auto first = parseOrOr();
        if (m_token.kind != Token::Bar)
            return first;
        auto node = std::make_unique<Ast>(Ast::Alt);
        node->kids.push_back(std::move(first));
        while (m_token.kind == Token::Bar && m_error.isEmpty()) {
            advance();
            node->kids.push_back(parseOrOr());
        }
        return node;
    }

    std::unique_ptr<Ast> parseOrOr()
    {
        auto first = parseAndAnd();
        if (m_token.kind != Token::OrOr)
            return first;
        auto node = std::make_unique<Ast>(Ast::OrOr);
        node->kids.push_back(std::move(first));
        while (m_token.kind == Token::OrOr && m_error.isEmpty()) {
            advance();
            node->kids.push_back(parseAndAnd());
        }
        return node;
    }

    std::unique_ptr<Ast> parseAndAnd()
    {
        auto first = parseSeq();
        if (m_token.kind != Token::AndAnd)
            return first;
        auto node = std::make_unique<Ast>(Ast::AndAnd);
        node->kids.push_back(std::move(first));
        while (m_token.kind == Token::AndAnd && m_error.isEmpty()) {
            advance();
            node->kids.push_back(parseSeq());
        }
        return node;
    }

    bool startsItem() const
    {
        switch (m_token.kind) {
        case Token::Word: case Token::FunctionOpen: case Token::Open: case Token::Quoted: case Token::Angle: return true;
        default: return false;
        }
    }

    // Items are taken while the token can start one. A lone item is returned itself rather than as
    // a one-child sequence, and no item at all is an error.
    std::unique_ptr<Ast> parseSeq()
    {
        auto node = std::make_unique<Ast>(Ast::Seq);
        while (startsItem() && m_error.isEmpty())
            node->kids.push_back(parseItem());
        if (node->kids.empty()) {
            fail(QStringLiteral("expected a value"));
            return node;
        }
        if (node->kids.size() == 1)
            return std::move(node->kids.front());
        return node;
    }

    std::unique_ptr<Ast> parseItem()
    {
        std::unique_ptr<Ast> item;
        switch (m_token.kind) {
        case Token::Word:
            item = std::make_unique<Ast>(Ast::Keyword);
            // Written keywords are lowercased, so Auto and auto make the same keyword.
            item->text = m_token.text.toLower();
            advance();
            break;
        case Token::Quoted:
            item = std::make_unique<Ast>(Ast::Delim);
            item->delim = m_token.c;
            advance();
            break;
        case Token::Angle:
            item = std::make_unique<Ast>(Ast::Terminal);
            item->text = m_token.text;
            advance();
            break;
        case Token::FunctionOpen:
            item = std::make_unique<Ast>(Ast::Function);
            item->text = m_token.text;
            advance();
            // name() leaves the function without a child, which build turns into a function with
            // no parameter node.
            if (m_token.kind != Token::Close)
                item->kids.push_back(parseAlt());
            if (m_token.kind != Token::Close)
                fail(QStringLiteral("expected )"));
            else
                advance();
            break;
        case Token::Open:
            advance();
            item = std::make_unique<Ast>(Ast::Group);
            item->kids.push_back(parseAlt());
            if (m_token.kind != Token::CloseBracket)
                fail(QStringLiteral("expected ]"));
            else
                advance();
            break;
        default:
            fail(QStringLiteral("expected a value"));
            // A placeholder keeps the caller going; the error already recorded makes parse return
            // null.
            return std::make_unique<Ast>(Ast::Keyword);
        }
        // Suffixes stack, each wrapping what is there: <x>?* is a zero-or-more repetition of an
        // optional <x>. Only a literal ? sets optionalMark, so {0,1} later builds a Repeat, not an
        // Optional.
        while (m_token.kind == Token::Suffix && m_error.isEmpty()) {
            auto repeat = std::make_unique<Ast>(Ast::Repeat);
            repeat->min = m_token.min;
            repeat->max = m_token.max;
            repeat->optionalMark = m_token.text == QLatin1String("?");
            repeat->kids.push_back(std::move(item));
            item = std::move(repeat);
            advance();
        }
        // sep applies to the repetition just built, as in <length>+ sep ','; after anything else
        // it is an error.
        if (m_token.kind == Token::Sep) {
            if (item->kind != Ast::Repeat)
                fail(QStringLiteral("sep after something that does not repeat"));
            else
                item->sep = m_token.c;
            advance();
        }
        return item;
    }

    QString m_text;
    qsizetype m_pos = 0;
    Token m_token;
    QString m_error;
};

} // namespace

// ---------------------------------------------------------------------------

class KELCSSGrammarBuilder {
public:
    using Def = KELCSSPropertyValueDefinition;

    explicit KELCSSGrammarBuilder(KELCSSSpec& grammar) : m_spec(grammar) {}

    // A shared node from a node line, resolved at most once. building is set while its grammar
    // compiles, so a reference back to it gets proxy instead, and proxy is pointed at the result
    // once it is done.
    struct Named {
        QString grammar;
        int line = 0;
        Def* node = nullptr;
        const Def* resolved = nullptr;
        bool building = false;
        KELCSSPropertyValueDefinitionProxy* proxy = nullptr;
        QString text;
    };
    // A property or descriptor row whose names all share one grammar; for property rows, root
    // caches the compiled grammar. added is set for lines written with +.
    struct Row {
        QStringList names;
        QString grammar;
        int line = 0;
        bool added = false;
        Def* root = nullptr;
        bool building = false;
        KELCSSPropertyValueDefinitionProxy* proxy = nullptr;
        QString text;
    };
    struct Extension {
        QString grammar;
        int line = 0;
        // Forms taken from the platform's definitions are tried after the given grammar, so
        // they widen what it accepts without changing what it says about values it reads.
        bool afterGiven = false;
    };

    // Keyed by the text inside the angle brackets, quotes included for property-style names.
    QHash<QString, Named> shared; // "image", "'border'"
    // Extensions are tried in the order read (the hand-written table first), then the given grammar.
    QHash<QString, QList<Extension>> nodeExtensions;
    QList<Row> rows;
    // Property name to its index in rows; the names of one row map to the same index.
    QHash<QString, int> rowOfName;
    // Finished property nodes with extensions applied. propertyBuilding and propertyProxies play
    // the part of Named's building and proxy for properties.
    QHash<QString, const Def*> propertyResolved;
    QHash<QString, KELCSSPropertyValueDefinitionProxy*> propertyProxies;
    QSet<QString> propertyBuilding;
    QHash<QString, QList<Extension>> propertyExtensions;
    // Descriptor tables of at-rules ("font-face", "property" ...), in the order first named.
    QStringList descriptorTables;
    QHash<QString, QList<Row>> descriptors;
    QHash<QString, QList<Extension>> descriptorExtensions; // "table name" -> extensions
    QHash<QString, QList<Extension>> atRuleExtensions; // prelude grammars
    struct Feature {
        QStringList names;
        bool minMax = false;
        QString grammar;
        int line = 0;
    };
    QList<Feature> features;
    const Def* featureNode = nullptr;
    // Terminal nodes by their full angle text, so length and length ≥0 are separate nodes. Also
    // holds extended NAME entries for terminals widened by node extensions.
    QHash<QString, Def*> terminals;
    // Keys used: <node> for shared nodes, property NAME, TABLE NAME for descriptors, and attr.
    QHash<QString, QString> texts; // target -> text
    // The line assigned to errors raised without an explicit line; compile sets it while building.
    int currentLine = 0;

    // Every node is owned by the spec's m_nodes, so the returned pointer stays valid as long as
    // the spec does and nodes can be shared by raw pointer.
    template <class T, class... A>
    T* make(A&&... args)
    {
        auto p = std::make_unique<T>(std::forward<A>(args)...);
        T* raw = p.get();
        m_spec.m_nodes.push_back(std::move(p));
        return raw;
    }

    void error(const QString& message, int line = -1)
    {
        m_spec.m_loadErrors.append(QStringLiteral("line %1: %2").arg(line < 0 ? currentLine : line).arg(message));
    }

    // currentLine is saved and restored because compiling one grammar can compile others on the
    // way, such as a shared node or property named in it. Each error must carry the line of the
    // grammar being built at that moment.
    const Def* compile(const QString& text, int line)
    {
        QString message;
        NotationParser parser(text);
        auto ast = parser.parse(&message);
        if (!ast) {
            error(message, line);
            return nullptr;
        }
        const int saved = currentLine;
        currentLine = line;
        const Def* def = build(ast.get());
        currentLine = saved;
        return def;
    }

    // ---- names ----

    const Def* resolveShared(const QString& key)
    {
        Named& n = shared[key];
        // Three states: resolved returns the cached node; building means a reference back into the
        // grammar being compiled, answered with a proxy; otherwise the grammar is compiled now.
        if (n.resolved)
            return n.resolved;
        if (n.building) {
            if (!n.proxy)
                n.proxy = make<KELCSSPropertyValueDefinitionProxy>();
            return n.proxy;
        }
        n.building = true;
        const Def* base = compile(n.grammar, n.line);
        // The text goes on the base node before extensions wrap it, so it describes the given
        // grammar.
        if (base && texts.contains(QStringLiteral("<%1>").arg(key)))
            const_cast<Def*>(base)->setExpectedValuesDescription(texts.value(QStringLiteral("<%1>").arg(key)));
        const Def* result = withNodeExtension(key, base);
        // The entry is fetched again instead of reusing n, which was taken before the nested
        // compile.
        Named& again = shared[key];
        again.resolved = result;
        again.building = false;
        // A proxy exists only if the grammar referred to itself; it is now pointed at the finished
        // node, extensions included.
        if (again.proxy)
            again.proxy->setValueDef(result);
        return result;
    }

    // The added forms are tried first: a function of a known name always matches,
    // so the older grammar's function would otherwise win with its complaints.
    const Def* extended(const QList<Extension>& extensions, const Def* base)
    {
        // No base or no extensions leaves the base as it is; a base that failed to compile is
        // never wrapped.
        if (!base || extensions.isEmpty())
            return base;
        QList<const Def*> parts;
        for (const Extension& ext : extensions)
            if (!ext.afterGiven)
                if (const Def* extra = compile(ext.grammar, ext.line))
                    parts.append(extra);
        // With two hand-written extensions and one generated, the order is [h1, h2, base, g1] and
        // givenIndex is 2; extensions that fail to compile are left out.
        const qsizetype givenIndex = parts.size();
        parts.append(base);
        for (const Extension& ext : extensions)
            if (ext.afterGiven)
                if (const Def* extra = compile(ext.grammar, ext.line))
                    parts.append(extra);
        // Every extension failed to compile, so there is nothing to widen.
        if (parts.size() == 1)
            return base;
        // A value no form reads is reported in the given grammar's words alone.
        return make<KELCSSPropertyExtendedValueDefinition>(parts, givenIndex);
    }

    const Def* withNodeExtension(const QString& key, const Def* base) { return extended(nodeExtensions.value(key), base); }

    // Same pattern as resolveShared, for a row's grammar; the expected-values text is looked up by
    // the row's first name.
    const Def* rowRoot(int index)
    {
        Row& row = rows[index];
        if (row.root)
            return row.root;
        if (row.building) {
            if (!row.proxy)
                row.proxy = make<KELCSSPropertyValueDefinitionProxy>();
            return row.proxy;
        }
        row.building = true;
        const Def* root = compile(row.grammar, row.line);
        Row& again = rows[index];
        again.building = false;
        again.root = const_cast<Def*>(root);
        if (root) {
            const QString text = texts.value(QStringLiteral("property ") + again.names.first());
            if (!text.isEmpty())
                again.root->setExpectedValuesDescription(text);
        }
        if (again.proxy)
            again.proxy->setValueDef(root);
        return root;
    }

    // A property's node is its row's root widened by that name's own extensions, so two names of
    // one row can end up with different nodes. An unknown name gives null without an error here;
    // resolveName reports it.
    const Def* propertyNode(const QString& name)
    {
        if (const Def* d = propertyResolved.value(name))
            return d;
        if (!rowOfName.contains(name))
            return nullptr;
        // A property whose grammar refers back to itself, directly or through others, gets a proxy
        // that is filled in below.
        if (propertyBuilding.contains(name)) {
            KELCSSPropertyValueDefinitionProxy*& proxy = propertyProxies[name];
            if (!proxy)
                proxy = make<KELCSSPropertyValueDefinitionProxy>();
            return proxy;
        }
        propertyBuilding.insert(name);
        const Def* base = rowRoot(rowOfName.value(name));
        const Def* result = extended(propertyExtensions.value(name), base);
        propertyBuilding.remove(name);
        propertyResolved.insert(name, result);
        if (KELCSSPropertyValueDefinitionProxy* proxy = propertyProxies.value(name))
            proxy->setValueDef(result);
        return result;
    }

    // Each feature line's value grammar is compiled once and shared by all names on the line, with
    // one feature node per name; a line whose grammar fails is skipped. The result is built once
    // and cached.
    const Def* mediaFeatureNode()
    {
        if (featureNode)
            return featureNode;
        QList<const KELCSSPropertyMediaFeatureValueDefinition*> all;
        for (const Feature& f : features) {
            const Def* value = compile(f.grammar, f.line);
            if (!value)
                continue;
            for (const QString& name : f.names)
                all.append(make<KELCSSPropertyMediaFeatureValueDefinition>(name, f.minMax, value));
        }
        // The range forms of today, where the grammar has them, are read by the same node.
        const Def* range = shared.contains(QStringLiteral("media-range")) ? resolveShared(QStringLiteral("media-range")) : nullptr;
        featureNode = make<KELCSSPropertyMediaConditionValueDefinition>(all, range);
        return featureNode;
    }

    // Turns angle text into a terminal node. The text is a base name, optional settings and an
    // optional last word warning: number 0..1 warning gives a number node limited to 0..1 that
    // warns instead of erring. Results are cached by full text, but failures are not, so each use
    // reports again.
    Def* terminal(const QString& text)
    {
        if (Def* cached = terminals.value(text))
            return cached;
        QStringList words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // "warning": values out of range are warned about, not reported as errors.
        const bool warnOutOfRange = words.size() > 1 && words.last() == QLatin1String("warning");
        if (warnOutOfRange)
            words.removeLast();
        const QString base = words.value(0);
        const QString rest = words.mid(1).join(QLatin1Char(' '));
        Def* def = nullptr;
        double minValue = -KELCSSPropertyNumberValueDefinition::Unset, maxValue = KELCSSPropertyNumberValueDefinition::Unset;
        bool nonNegative = false, rangeGiven = false;
        static const QRegularExpression atLeast(QStringLiteral("^≥(-?[0-9.]+)$"));
        static const QRegularExpression between(QStringLiteral("^(-?[0-9.]+)\\.\\.(-?[0-9.]+)$"));
        if (!rest.isEmpty()) {
            // ≥m sets a minimum; only ≥0 also marks the value non-negative, the one setting
            // dimensions take.
            if (const auto m = atLeast.match(rest); m.hasMatch()) {
                minValue = m.captured(1).toDouble(), rangeGiven = true;
                nonNegative = minValue == 0;
            } else if (const auto m2 = between.match(rest); m2.hasMatch()) {
                minValue = m2.captured(1).toDouble(), maxValue = m2.captured(2).toDouble(), rangeGiven = true;
            } else if (!(base == QLatin1String("identifier") && rest.startsWith(QLatin1String("except ")))
                && !(base == QLatin1String("string") && rest == QLatin1String("of 1 character"))) {
                // Only the two worded settings handled further down get past this; any other text
                // is an unknown setting.
                error(QStringLiteral("unknown setting \"%1\"").arg(text));
                return nullptr;
            }
        }
        auto number = [&](KELCSSPropertyNumberValueDefinition* n) {
            n->setWarningForOutOfRange(warnOutOfRange);
            if (rangeGiven) {
                n->setMinValue(minValue);
                if (maxValue != KELCSSPropertyNumberValueDefinition::Unset)
                    n->setMaxValue(maxValue);
            }
            return n;
        };
        // Dimensions take only ≥0: length ≥1 is reported but still builds a length node, without
        // the bound.
        auto dimension = [&](auto* d) {
            if (rangeGiven && !nonNegative)
                error(QStringLiteral("only ≥0 applies to \"%1\"").arg(text));
            d->setNonNegative(nonNegative);
            return d;
        };
        // Base names map to node kinds. A name not listed is tried as a dimension type registered
        // by units lines. Every units line counts, since grammars are compiled only after all
        // lines are read.
        if (base == QLatin1String("length"))
            def = dimension(make<KELCSSPropertyLengthValueDefinition>());
        else if (base == QLatin1String("percentage"))
            def = number(make<KELCSSPropertyPercentageValueDefinition>());
        else if (base == QLatin1String("number"))
            def = number(make<KELCSSPropertyNumberValueDefinition>());
        else if (base == QLatin1String("integer"))
            def = number(make<KELCSSPropertyIntegerValueDefinition>());
        else if (base == QLatin1String("zero"))
            def = make<KELCSSPropertyZeroValueDefinition>();
        else if (base == QLatin1String("angle"))
            def = make<KELCSSPropertyAngleValueDefinition>();
        else if (base == QLatin1String("time"))
            def = dimension(make<KELCSSPropertyTimeValueDefinition>());
        else if (base == QLatin1String("frequency"))
            def = dimension(make<KELCSSPropertyFrequencyValueDefinition>());
        else if (base == QLatin1String("resolution"))
            def = make<KELCSSPropertyResolutionValueDefinition>();
        else if (base == QLatin1String("semitones"))
            def = make<KELCSSPropertySemitonesValueDefinition>();
        else if (base == QLatin1String("string")) {
            auto* s = make<KELCSSPropertyStringValueDefinition>();
            // The only setting that reaches here is of 1 character, which limits the string to
            // exactly one character.
            if (!rest.isEmpty())
                s->setMinLength(1), s->setMaxLength(1);
            def = s;
        } else if (base == QLatin1String("uri"))
            def = make<KELCSSPropertyURIValueDefinition>();
        else if (base == QLatin1String("url-token"))
            def = make<KELCSSPropertyURLTokenValueDefinition>();
        else if (base == QLatin1String("identifier")) {
            auto* id = make<KELCSSPropertyIdentifierValueDefinition>();
            if (!rest.isEmpty()) {
                QSet<QString> words;
                // Drops except and its space: identifier except auto none forbids auto and none,
                // compared lowercased.
                for (const QString& word : rest.mid(7).toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts))
                    words.insert(word);
                id->setDisallowedValues(words);
            }
            def = id;
        } else if (base == QLatin1String("letter"))
            def = make<KELCSSPropertyLetterValueDefinition>();
        else if (base == QLatin1String("hash"))
            def = make<KELCSSPropertyHashValueDefinition>();
        else if (base == QLatin1String("unicode-range"))
            def = make<KELCSSPropertyUnicodeRangeValueDefinition>();
        else if (base == QLatin1String("block"))
            def = make<KELCSSPropertyBlockValueDefinition>();
        else if (base == QLatin1String("color"))
            def = make<KELCSSPropertyColorValueDefinition>();
        else if (base == QLatin1String("page-float"))
            def = make<KELCSSPropertyPageFloatValueDefinition>();
        else if (base == QLatin1String("any-value"))
            def = make<KELCSSPropertySimpleValueDefinition>();
        else if (base == QLatin1String("balanced"))
            def = make<KELCSSPropertyBalancedValueDefinition>();
        else if (base == QLatin1String("argument"))
            def = make<KELCSSPropertyBalancedValueDefinition>(KELCSSPropertyBalancedValueDefinition::OneArgument);
        else if (base == QLatin1String("whitespace"))
            def = make<KELCSSPropertyDelimiterValueDefinition>([](QChar c) { return c.isSpace(); });
        else if (!KELCSSPropertyDimensionValueDefinition::validUnitsForType(base).isEmpty())
            def = dimension(make<KELCSSPropertyDimensionValueDefinition>(base));
        if (!def) {
            error(QStringLiteral("unknown name <%1>").arg(text));
            return nullptr;
        }
        terminals.insert(text, def);
        return def;
    }

    // A quoted name such as 'border' is a shared node if one is defined under that exact text,
    // otherwise the grammar of property border with its extensions. An unquoted name is a shared
    // node, the media-feature node or a terminal.
    const Def* resolveName(const QString& text)
    {
        if (text.startsWith(QLatin1Char('\''))) {
            if (shared.contains(text))
                return resolveShared(text);
            const QString property = text.mid(1, text.size() - 2);
            if (rowOfName.contains(property))
                return propertyNode(property);
            error(QStringLiteral("unknown property <%1>").arg(text));
            return nullptr;
        }
        if (shared.contains(text))
            return resolveShared(text);
        if (text == QLatin1String("media-feature"))
            return mediaFeatureNode();
        const Def* base = terminal(text);
        // Node extensions apply to a terminal only by its plain name, never to one with settings;
        // the widened node is cached under extended NAME.
        if (base && !text.contains(QLatin1Char(' ')) && nodeExtensions.contains(text)) {
            const QString key = QStringLiteral("extended ") + text;
            if (Def* cached = terminals.value(key))
                return cached;
            // An extension may name the node itself (light-dark( <color> ',' <color> )).
            auto* proxy = make<KELCSSPropertyValueDefinitionProxy>();
            // The proxy is cached first, so an extension naming this terminal receives the proxy.
            // The proxy is then pointed at the widened node, which replaces it in the cache.
            terminals.insert(key, proxy);
            Def* extended = const_cast<Def*>(withNodeExtension(text, base));
            proxy->setValueDef(extended);
            terminals.insert(key, extended);
            return extended;
        }
        return base;
    }

    // ---- building ----

    const Def* build(const Ast* ast)
    {
        // Turns an Ast into a node. A null from any child means an error is already recorded, and
        // it passes upward so the whole grammar gives null.
        switch (ast->kind) {
        case Ast::Keyword:
            return make<KELCSSPropertyIdSetValueDefinition>(QStringList { ast->text });
        case Ast::Delim:
            return make<KELCSSPropertyDelimiterValueDefinition>(ast->delim);
        case Ast::Terminal:
            return resolveName(ast->text);
        case Ast::Group:
            return build(ast->kids.front().get());
        case Ast::Function: {
            // name() gets no parameter node; a parameter grammar that failed makes the function
            // fail too.
            const Def* params = ast->kids.empty() ? nullptr : build(ast->kids.front().get());
            if (!ast->kids.empty() && !params)
                return nullptr;
            return make<KELCSSPropertyFunctionValueDefinition>(ast->text, params);
        }
        case Ast::Repeat: {
            const Def* inner = build(ast->kids.front().get());
            if (!inner)
                return nullptr;
            // A plain ? becomes an Optional node; every other suffix, and ? with a sep, becomes a
            // Repeat with the parsed bounds.
            if (ast->optionalMark && ast->sep.isNull())
                return make<KELCSSPropertyOptionalValueDefinition>(inner);
            return make<KELCSSPropertyRepeatValueDefinition>(inner, ast->sep, ast->min, ast->max);
        }
        case Ast::Alt:
            return buildAlt(ast);
        case Ast::OrOr:
        case Ast::AndAnd: {
            QList<const Def*> parts;
            for (const auto& kid : ast->kids) {
                const Def* d = build(kid.get());
                if (!d)
                    return nullptr;
                parts.append(d);
            }
            // The flag says whether every part must appear (&&) or one or more of them (||).
            return make<KELCSSPropertyCombinationValueDefinition>(parts, ast->kind == Ast::AndAnd);
        }
        case Ast::Seq:
            return buildSeq(ast);
        }
        return nullptr;
    }

    const Def* buildAlt(const Ast* ast)
    {
        // Bare keywords among the alternatives form one keyword set, at the place of the first.
        QStringList keywords;
        // keywordPosition reserves a slot: a | <length> | b builds [keyword set {a, b}, <length>],
        // with the set where a stood.
        qsizetype keywordPosition = -1;
        QList<const Def*> parts;
        for (const auto& kid : ast->kids) {
            if (kid->kind == Ast::Keyword) {
                if (keywordPosition < 0) {
                    keywordPosition = parts.size();
                    parts.append(nullptr);
                }
                keywords.append(kid->text);
                continue;
            }
            const Def* d = build(kid.get());
            if (!d)
                return nullptr;
            parts.append(d);
        }
        if (keywordPosition >= 0)
            parts[keywordPosition] = make<KELCSSPropertyIdSetValueDefinition>(keywords);
        // A lone part, such as a list made only of keywords, is returned without a disjunction
        // around it.
        if (parts.size() == 1)
            return parts.front();
        return make<KELCSSPropertyDisjunctiveValueDefinition>(parts);
    }

    // Builds a sequence node from a juxtaposition. First, a nested optional tail at the end is
    // unfolded so the sequence knows where its optional part starts. Then it decides whether the
    // items alternate with one delimiter, and finally it builds the parts.
    const Def* buildSeq(const Ast* ast)
    {
        QList<const Ast*> comps;
        for (size_t i = 0; i + 1 < ast->kids.size(); ++i)
            comps.append(ast->kids[i].get());
        const Ast* current = ast->kids.back().get();
        qsizetype optionalIndex = -1;
        // Flatten "a [ b [ c ]? ]?" (also with a leading delimiter: "a [ ',' b ]?") into one sequence with an optional tail.
        while (true) {
            // Only a ? repetition without sep that follows at least one other item is unfolded.
            // Tracing a [ b [ c ]? ]?: the outer tail yields b plus a nested tail and sets
            // optionalIndex to 1. The inner tail yields c, so the components are a b c with b and
            // c optional.
            if (current->kind == Ast::Repeat && current->optionalMark && current->sep.isNull() && !comps.isEmpty()) {
                const Ast* inner = current->kids.front()->unwrapped();
                QList<const Ast*> items;
                if (inner->kind == Ast::Seq)
                    for (const auto& k : inner->kids)
                        items.append(k.get());
                else
                    items.append(inner);
                qsizetype j = 0;
                // A leading delimiter is kept apart: a [ ',' b ]? gives components a ',' b with
                // optionalIndex 1, the delimiter's index.
                if (items.size() > 1 && items.front()->kind == Ast::Delim)
                    j = 1;
                const QList<const Ast*> rest = items.mid(j);
                const bool nestedTail = rest.size() == 2 && rest.at(1)->kind == Ast::Repeat && rest.at(1)->optionalMark && rest.at(1)->sep.isNull();
                if (rest.size() == 1 || nestedTail) {
                    if (optionalIndex < 0)
                        optionalIndex = comps.size();
                    if (j == 1)
                        comps.append(items.front());
                    comps.append(rest.front());
                    if (nestedTail) {
                        current = rest.at(1);
                        continue;
                    }
                    break;
                }
            }
            // A tail that does not fit, such as [ b c ]? with two plain items, stays one
            // optional-repetition component.
            comps.append(current);
            break;
        }

        // "a ',' b ',' c" is a sequence with a delimiter between its components.
        bool delimited = comps.size() >= 3 && comps.size() % 2 == 1 && comps.at(1)->kind == Ast::Delim;
        // Odd positions must all hold the same delimiter, and even positions components that
        // cannot match nothing. The delimited sequence reads a delimiter only after a component
        // that took values.
        for (qsizetype i = 0; delimited && i < comps.size(); ++i) {
            if (i % 2 == 1)
                delimited = comps.at(i)->kind == Ast::Delim && comps.at(i)->delim == comps.at(1)->delim;
            else
                delimited = comps.at(i)->kind != Ast::Delim && !comps.at(i)->canMatchEmpty();
        }
        // An optional part starting at a component rather than at a delimiter cannot be expressed
        // in the delimited form, so the delimiters stay plain components.
        if (delimited && optionalIndex >= 0 && optionalIndex % 2 == 0)
            delimited = false;

        QList<const Def*> parts;
        qsizetype optional = KELCSSPropertySequenceValueDefinition::NoneOptional;
        for (qsizetype i = 0; i < comps.size(); ++i) {
            if (delimited && i % 2 == 1)
                continue;
            // optional counts built parts, not Ast items. For a ',' b [ ',' c ]? the delimited
            // form skips both delimiters, and optionalIndex 3 falls on a skipped one. optional
            // therefore becomes 2 at c, giving parts a b c with delimiter ',' and an optional part
            // from 2.
            if (optionalIndex >= 0 && i >= optionalIndex && optional == KELCSSPropertySequenceValueDefinition::NoneOptional)
                optional = parts.size();
            const Def* d = build(comps.at(i));
            if (!d)
                return nullptr;
            // A delimiter of an optional part goes with what it introduces: it is never
            // read without it.
            if (!delimited && optionalIndex >= 0 && i >= optionalIndex && comps.at(i)->kind == Ast::Delim && i + 1 < comps.size()
                && comps.at(i + 1)->kind != Ast::Delim) {
                // For a [ '/' b ]?, the '/' and b become one two-part sequence. On 16 / the pair
                // fails as a whole, and the tail is dropped with the / unread.
                const Def* next = build(comps.at(++i));
                if (!next)
                    return nullptr;
                d = make<KELCSSPropertySequenceValueDefinition>(QList<const Def*> { d, next }, QChar(),
                    KELCSSPropertySequenceValueDefinition::NoneOptional);
            }
            parts.append(d);
        }
        return make<KELCSSPropertySequenceValueDefinition>(parts, delimited ? comps.at(1)->delim : QChar(), optional);
    }

private:
    KELCSSSpec& m_spec;
};

// ---------------------------------------------------------------------------

KELCSSSpec::KELCSSSpec() = default;
KELCSSSpec::~KELCSSSpec() = default;

KELCSSSpec& KELCSSSpec::sharedInstance()
{
    // Built on first use from the installed grammar files; C++ static initialisation runs this
    // once, and each load error is logged once.
    static KELCSSSpec* instance = [] {
        static KELCSSSpec grammar;
        grammar.load(grammarFiles());
        for (const QString& e : grammar.m_loadErrors)
            kit::log(QStringLiteral("CSS grammar: %1").arg(e));
        return &grammar;
    }();
    return *instance;
}

std::unique_ptr<KELCSSSpec> KELCSSSpec::createFromFile(const QString& path)
{
    return createFromFiles({ path });
}

std::unique_ptr<KELCSSSpec> KELCSSSpec::createFromFiles(const QStringList& paths)
{
    // A fresh spec for the given files; unlike sharedInstance, load errors stay in the spec and
    // are not logged.
    std::unique_ptr<KELCSSSpec> grammar(new KELCSSSpec);
    grammar->load(paths);
    return grammar;
}

QStringList KELCSSSpec::grammarFiles()
{
    // Order matters: lines of every file after the first count as generated, so their extensions
    // are tried after the given grammar.
    return { kit::resourcePath(QStringLiteral("CSS/CSSGrammar.txt")), kit::resourcePath(QStringLiteral("CSS/CSSGrammarGenerated.txt")) };
}

const KELCSSPseudoClassDefinition* KELCSSSpec::pseudoClassDefinitionForName(const QString& name) const
{
    // Names are looked up lowercased, matching the tables, which are filled with lowercased names.
    const auto it = m_pseudoClasses.constFind(name.toLower());
    return it == m_pseudoClasses.constEnd() ? nullptr : it->get();
}

const KELCSSPseudoElementDefinition* KELCSSSpec::pseudoElementDefinitionForName(const QString& name) const
{
    const auto it = m_pseudoElements.constFind(name.toLower());
    return it == m_pseudoElements.constEnd() ? nullptr : it->get();
}

const KELCSSAtRuleDefinition* KELCSSSpec::atRuleForName(const QString& name) const
{
    const auto it = m_atRules.constFind(name.toLower());
    return it == m_atRules.constEnd() ? nullptr : it->get();
}

const KELCSSAtRuleDefinition* KELCSSSpec::marginAtRuleForName(const QString& name) const
{
    // Margin at-rules are kept as at-rules nested in page.
    return nestedAtRuleForName(QStringLiteral("page"), name);
}

const KELCSSAtRuleDefinition* KELCSSSpec::nestedAtRuleForName(const QString& parent, const QString& name) const
{
    // Two levels, the parent's table and then the name, both lowercased; null when either is
    // missing.
    const auto table = m_nestedAtRules.constFind(parent.toLower());
    if (table == m_nestedAtRules.constEnd())
        return nullptr;
    const auto it = table->constFind(name.toLower());
    return it == table->constEnd() ? nullptr : it->get();
}

const KELCSSPropertyValueDefinition* KELCSSSpec::propertyValueDef(const QString& name) const
{
    // Null when no table is loaded or the property is unknown.
    const KELCSSPropertyDefinition* p = m_standardBlock ? m_standardBlock->propertyForName(name.toLower()) : nullptr;
    return p ? p->valueDef() : nullptr;
}

const KELCSSPropertyValueDefinition* KELCSSSpec::compileForTesting(const QString& notation, QString* error)
{
    // Uses the builder kept from load, so names refer to the loaded table and load must have run
    // first. Errors from this compile are passed out and then removed, leaving m_loadErrors as it
    // was.
    const qsizetype before = m_loadErrors.size();
    const KELCSSPropertyValueDefinition* def = m_builder->compile(notation, 0);
    if (error && m_loadErrors.size() > before)
        *error = m_loadErrors.mid(before).join(QLatin1Char('\n'));
    m_loadErrors.resize(before);
    return def;
}

namespace {

QStringList splitNames(const QString& text)
{
    // Comma-separated, trimmed and lowercased, with empty entries dropped: a, B ,,c gives a, b, c.
    QStringList names;
    for (const QString& n : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (!n.trimmed().isEmpty())
            names.append(n.trimmed().toLower());
    return names;
}

// "font-face" or "descriptor property" -> the table name.
QString descriptorTable(const QString& kind)
{
    // Drops descriptor and its space: descriptor property gives property, while font-face already
    // is a table name.
    return kind.startsWith(QLatin1String("descriptor ")) ? kind.mid(11) : kind;
}

// The text must be wrapped in double quotes. Only the two-character sequence backslash-n becomes a
// line break; other backslashes stay.
QString unquote(const QString& text, bool* ok)
{
    const QString t = text.trimmed();
    *ok = t.size() >= 2 && t.startsWith(QLatin1Char('"')) && t.endsWith(QLatin1Char('"'));
    if (!*ok)
        return QString();
    QString inner = t.mid(1, t.size() - 2);
    inner.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return inner;
}

} // namespace

void KELCSSSpec::load(const QStringList& paths)
{
    // A new builder for each load; it is kept afterwards for compileForTesting.
    m_builder = std::make_unique<KELCSSGrammarBuilder>(*this);
    KELCSSGrammarBuilder& b = *m_builder;
    // inherit and initial are always wide keywords, and css-wide-keywords lines add to them. calc
    // starts with one argument and the same result type, and a math-function line for calc
    // replaces it.
    m_wideKeywords = { QStringLiteral("inherit"), QStringLiteral("initial") };
    m_mathFunctions.insert(QStringLiteral("calc"), MathFunction { 1, 1, MathFunction::SameType, {} });

    // The files are read as one text; line numbers in messages count through all of them.
    QStringList lines;
    // The line number where the second file starts: each later file sets it before being opened,
    // and the earliest wins. Paths are compared by address, so a later path equal in text to the
    // first still counts. With one file it stays at the maximum, and no extension counts as
    // generated.
    int firstGeneratedLine = std::numeric_limits<int>::max();
    for (const QString& path : paths) {
        if (&path != &paths.front())
            firstGeneratedLine = std::min<int>(firstGeneratedLine, int(lines.size()) + 1);
        QFile file(path);
        if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            m_loadErrors.append(QStringLiteral("line 0: the CSS grammar file could not be read: %1").arg(path.isEmpty() ? QStringLiteral("CSS/CSSGrammar.txt") : path));
            continue;
        }
        lines += QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    }
    // With no lines at all, only an empty declaration block and a document definition are set up,
    // so callers still find both.
    if (lines.isEmpty()) {
        m_standardBlock = std::make_unique<KELCSSDeclarationBlockDefinition>(QList<const KELCSSPropertyDefinition*>());
        m_documentDefinition = std::make_unique<KELCSSDocumentDefinition>();
        return;
    }

    struct PseudoClassLine { qint32 type; QStringList names; };
    QList<PseudoClassLine> pseudoClassLines;
    QStringList pseudoElementNames;
    QList<std::pair<QString, qint32>> pseudoElementArguments; // pseudo-elements that take an argument
    struct AtRuleLine { QString parent; QString name; qint32 type; QString body; QString grammar; int line; };
    QList<AtRuleLine> atRuleLines;
    QStringList marginNames;
    QString nthGrammar, attrGrammar, keyframeGrammar;
    int nthLine = 0, attrLine = 0, keyframeLine = 0;
    struct Substitution { QString name; QString grammar; int line; };
    QList<Substitution> substitutions;

    // node <name> ::= grammar; a + after node is accepted and ignored, as in the other patterns
    // with \+?.
    static const QRegularExpression nodeLine(QStringLiteral("^node\\+? <([^>]+)> ::= (.*)$"));
    static const QRegularExpression textLine(QStringLiteral("^text (.+?) = (\".*\")$"));
    // "font-face x: g" is short for "descriptor font-face x: g".
    static const QRegularExpression rowLine(QStringLiteral("^(?:(property|font-face)(\\+?)|descriptor(\\+?) ([a-z-]+)) ([^:]+): (.*)$"));
    // extend KIND NAMES: grammar, where NAMES may list several names that each get the same
    // grammar.
    static const QRegularExpression extendLine(QStringLiteral("^extend (property|font-face|at-rule|descriptor [a-z-]+) ([^:]+): (.*)$"));
    static const QRegularExpression extendNodeLine(QStringLiteral("^extend node <([^>]+)>: (.*)$"));
    // media-feature NAMES [min-max]: grammar; the non-greedy name part lets min-max be caught as
    // the flag.
    static const QRegularExpression featureLine(QStringLiteral("^media-feature\\+? ([^:]+?)( min-max)?: (.*)$"));
    // "at-rule-in PARENT NAME ..." is an at-rule that stands only inside the body of PARENT.
    static const QRegularExpression atRuleLine(QStringLiteral("^at-rule(?:\\+?|-in ([a-z-]+)) ([a-z-]+) ([0-5]) ([a-z-]+):(.*)$"));
    static const QRegularExpression pseudoClassLine(
        QStringLiteral("^pseudo-class\\+? (plain|nth|identifier|negation|selector-list|relative-selector-list|optional-selector-list): (.*)$"));
    static const QRegularExpression pseudoElementArgumentLine(QStringLiteral("^pseudo-element\\+? \\((tokens|selectors)\\): (.*)$"));
    static const QRegularExpression grammarLine(QStringLiteral("^(nth-grammar|attr|keyframe-selector) ::= (.*)$"));
    static const QRegularExpression substitutionLine(QStringLiteral("^substitution-function ([a-z-]+) ::= (.*)$"));
    static const QRegularExpression unitsLine(QStringLiteral("^units\\+? ([a-z-]+): (.*)$"));
    // "math-function NAME MIN MAX [RESULT [KEYWORD ...]]": RESULT is same, number or angle.
    static const QRegularExpression mathLine(QStringLiteral("^math-function\\+? ([a-z0-9-]+) (\\d+) (\\d+)(?: (same|number|angle)((?: [a-z-]+)*))?$"));

    // Tests run in order, and where patterns overlap the earlier test wins: pseudo-element lines
    // with an argument are matched before the plain pseudo-element prefix.
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNumber = i + 1;
        b.currentLine = lineNumber;
        const QString line = lines.at(i).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        QRegularExpressionMatch m;
        if ((m = nodeLine.match(line)).hasMatch()) {
            KELCSSGrammarBuilder::Named n;
            n.grammar = m.captured(2);
            n.line = lineNumber;
            // A second definition is reported, and the later one replaces the first.
            if (b.shared.contains(m.captured(1)))
                b.error(QStringLiteral("node <%1> defined twice").arg(m.captured(1)));
            b.shared.insert(m.captured(1), n);
        } else if ((m = textLine.match(line)).hasMatch()) {
            bool ok;
            const QString text = unquote(m.captured(2), &ok);
            if (!ok)
                b.error(QStringLiteral("bad text"));
            b.texts.insert(m.captured(1), text);
        } else if ((m = extendNodeLine.match(line)).hasMatch()) {
            // Lines from the second file on are marked afterGiven.
            b.nodeExtensions[m.captured(1)].append({ m.captured(2), lineNumber, lineNumber >= firstGeneratedLine });
        } else if ((m = extendLine.match(line)).hasMatch()) {
            const QString kind = m.captured(1);
            for (const QString& name : splitNames(m.captured(2))) {
                if (kind == QLatin1String("property"))
                    b.propertyExtensions[name].append({ m.captured(3), lineNumber, lineNumber >= firstGeneratedLine });
                else if (kind.startsWith(QLatin1String("at-rule")))
                    b.atRuleExtensions[name].append({ m.captured(3), lineNumber, lineNumber >= firstGeneratedLine });
                else
                    b.descriptorExtensions[descriptorTable(kind) + QLatin1Char(' ') + name].append(
                        { m.captured(3), lineNumber, lineNumber >= firstGeneratedLine });
            }
        } else if ((m = rowLine.match(line)).hasMatch()) {
            KELCSSGrammarBuilder::Row row;
            row.names = splitNames(m.captured(5));
            row.grammar = m.captured(6);
            row.line = lineNumber;
            // added is set by a + after property, font-face or descriptor.
            row.added = !m.captured(2).isEmpty() || !m.captured(3).isEmpty();
            if (m.captured(1) != QLatin1String("property")) {
                // font-face rows go to the font-face table and descriptor rows to the table they
                // name; tables keep the order in which they were first seen.
                const QString table = m.captured(1).isEmpty() ? m.captured(4) : m.captured(1);
                if (!b.descriptorTables.contains(table))
                    b.descriptorTables.append(table);
                b.descriptors[table].append(row);
            } else {
                for (const QString& name : row.names) {
                    // A duplicate is reported, and the later row's index replaces the earlier one
                    // in rowOfName.
                    if (b.rowOfName.contains(name))
                        b.error(QStringLiteral("property %1 defined twice").arg(name));
                    b.rowOfName.insert(name, int(b.rows.size()));
                    (row.added ? m_addedPropertyNames : m_givenPropertyNames).append(name);
                }
                b.rows.append(row);
            }
        } else if ((m = featureLine.match(line)).hasMatch()) {
            // The value grammar is kept as text and compiled on the first use of <media-feature>.
            b.features.append({ splitNames(m.captured(1)), !m.captured(2).isEmpty(), m.captured(3), lineNumber });
        } else if ((m = atRuleLine.match(line)).hasMatch()) {
            // Captures: the parent for at-rule-in, the name, the type digit, the body, and the
            // prelude grammar, which may be empty.
            atRuleLines.append({ m.captured(1), m.captured(2), m.captured(3).toInt(), m.captured(4), m.captured(5).trimmed(), lineNumber });
        } else if ((m = pseudoClassLine.match(line)).hasMatch()) {
            static const QStringList types { "plain", "nth", "identifier", "negation", "selector-list", "relative-selector-list", "optional-selector-list" };
            // The matched word's position in the types list is stored as the type.
            pseudoClassLines.append({ qint32(types.indexOf(m.captured(1))), splitNames(m.captured(2)) });
        } else if ((m = pseudoElementArgumentLine.match(line)).hasMatch()) {
            const qint32 argument = m.captured(1) == QLatin1String("tokens") ? KELCSSPseudoElementDefinition::Tokens : KELCSSPseudoElementDefinition::Selectors;
            for (const QString& name : splitNames(m.captured(2)))
                pseudoElementArguments.append({ name, argument });
        } else if (line.startsWith(QLatin1String("pseudo-element"))) {
            // Every comma-separated word after the first space is a plain pseudo-element name;
            // pseudo-element+ lines without an argument land here as well.
            pseudoElementNames += splitNames(line.section(QLatin1Char(' '), 1));
        } else if (line.startsWith(QLatin1String("margin-at-rule "))) {
            // Names follow the prefix margin-at-rule and its space.
            marginNames += splitNames(line.mid(15));
        } else if ((m = grammarLine.match(line)).hasMatch()) {
            if (m.captured(1) == QLatin1String("nth-grammar"))
                nthGrammar = m.captured(2), nthLine = lineNumber;
            else if (m.captured(1) == QLatin1String("attr"))
                attrGrammar = m.captured(2), attrLine = lineNumber;
            else
                keyframeGrammar = m.captured(2), keyframeLine = lineNumber;
        } else if ((m = substitutionLine.match(line)).hasMatch()) {
            substitutions.append({ m.captured(1), m.captured(2), lineNumber });
        } else if ((m = unitsLine.match(line)).hasMatch()) {
            // Units are registered at once, before any grammar is compiled, so any units line can
            // supply a dimension named in a grammar.
            KELCSSPropertyDimensionValueDefinition::addValidUnits(m.captured(1), m.captured(2).split(QLatin1Char(' '), Qt::SkipEmptyParts));
        } else if (line.startsWith(QLatin1String("hash-color-digits"))) {
            QList<int> counts;
            for (const QString& n : line.section(QLatin1Char(':'), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                counts.append(n.toInt());
            // The numbers after the colon are passed as the digit counts a hash color may have.
            KELCSSPropertyHashColorValueDefinition::addValidDigitCounts(counts);
        } else if (line.startsWith(QLatin1String("css-wide-keywords"))) {
            for (const QString& w : line.section(QLatin1Char(':'), 1).split(QLatin1Char(' '), Qt::SkipEmptyParts))
                m_wideKeywords.insert(w.toLower());
        } else if ((m = mathLine.match(line)).hasMatch()) {
            const QString result = m.captured(4);
            // No result word means the same type as the arguments.
            const MathFunction::Result kind = result == QLatin1String("number") ? MathFunction::Number
                : result == QLatin1String("angle")                              ? MathFunction::Angle
                                                                                : MathFunction::SameType;
            m_mathFunctions.insert(m.captured(1),
                MathFunction { m.captured(2).toInt(), m.captured(3).toInt(), kind, m.captured(5).split(QLatin1Char(' '), Qt::SkipEmptyParts) });
        } else {
            b.error(QStringLiteral("unrecognized line"));
        }
    }

    // Pseudo-elements share one definition; pseudo-classes one per line.
    auto element = std::make_shared<KELCSSPseudoElementDefinition>();
    for (const QString& name : pseudoElementNames) {
        if (m_pseudoElements.contains(name))
            b.error(QStringLiteral("pseudo-element %1 defined twice").arg(name), 0);
        m_pseudoElements.insert(name, element);
    }
    for (const auto& [name, argument] : std::as_const(pseudoElementArguments)) {
        if (m_pseudoElements.contains(name))
            b.error(QStringLiteral("pseudo-element %1 defined twice").arg(name), 0);
        m_pseudoElements.insert(name, std::make_shared<KELCSSPseudoElementDefinition>(argument));
    }
    // The nth grammar is compiled once and given only to pseudo-classes of the nth kind.
    const KELCSSPropertyValueDefinition* nth = nthGrammar.isEmpty() ? nullptr : b.compile(nthGrammar, nthLine);
    for (const PseudoClassLine& l : pseudoClassLines)
        for (const QString& name : l.names) {
            if (m_pseudoClasses.contains(name))
                b.error(QStringLiteral("pseudo-class %1 defined twice").arg(name), 0);
            m_pseudoClasses.insert(name, std::make_shared<KELCSSPseudoClassDefinition>(l.type, l.type == KELCSSPseudoClassDefinition::Nth ? nth : nullptr));
        }

    if (!attrGrammar.isEmpty()) {
        // The attr argument grammar gets the attr text when one is given and is wrapped in a
        // function named attr.
        if (const KELCSSPropertyValueDefinition* params = b.compile(attrGrammar, attrLine)) {
            if (b.texts.contains(QStringLiteral("attr")))
                const_cast<KELCSSPropertyValueDefinition*>(params)->setExpectedValuesDescription(b.texts.value(QStringLiteral("attr")));
            m_attrFunction = b.make<KELCSSPropertyFunctionValueDefinition>(QStringLiteral("attr"), params);
        }
    }

    // The property table, in table order.
    QList<const KELCSSPropertyDefinition*> properties;
    // Each name gets its own definition. propertyNode compiles lazily, so rows already reached
    // through <'p'> references come from the cache.
    for (const KELCSSGrammarBuilder::Row& row : std::as_const(b.rows)) {
        for (const QString& name : row.names) {
            auto def = std::make_unique<KELCSSPropertyDefinition>(name);
            def->setValueDef(b.propertyNode(name));
            properties.append(def.get());
            m_propertyDefinitions.push_back(std::move(def));
        }
    }
    // Extensions whose property has no row are reported at the line of the first of them.
    for (auto it = b.propertyExtensions.constBegin(); it != b.propertyExtensions.constEnd(); ++it)
        if (!b.rowOfName.contains(it.key()))
            b.error(QStringLiteral("extension of unknown property %1").arg(it.key()), it->first().line);
    m_standardBlock = std::make_unique<KELCSSDeclarationBlockDefinition>(properties);

    // Descriptors of at-rules: inherit and initial go through their grammars.
    for (const QString& table : std::as_const(b.descriptorTables)) {
        QList<const KELCSSPropertyDefinition*> descriptors;
        for (const KELCSSGrammarBuilder::Row& row : b.descriptors.value(table)) {
            // Descriptor rows are compiled here directly, not through rowRoot, so <'p'> never
            // names a descriptor; their text is keyed by table and first name.
            const KELCSSPropertyValueDefinition* root = b.compile(row.grammar, row.line);
            const QString textKey = table + QLatin1Char(' ') + row.names.first();
            if (root && b.texts.contains(textKey))
                const_cast<KELCSSPropertyValueDefinition*>(root)->setExpectedValuesDescription(b.texts.value(textKey));
            for (const QString& name : row.names) {
                const KELCSSPropertyValueDefinition* node = root;
                const QString key = table + QLatin1Char(' ') + name;
                // Each name is widened by its own extensions, keyed by table and name.
                if (root)
                    node = b.extended(b.descriptorExtensions.value(key), root);
                auto def = std::make_unique<KELCSSPropertyDefinition>(name);
                def->setValueDef(node);
                def->setAllowsInherit(false);
                descriptors.append(def.get());
                m_propertyDefinitions.push_back(std::move(def));
            }
        }
        m_descriptorBlocks.insert(table, std::make_shared<KELCSSDeclarationBlockDefinition>(descriptors));
    }

    const KELCSSPropertyValueDefinition* keyframeSelector = keyframeGrammar.isEmpty() ? nullptr : b.compile(keyframeGrammar, keyframeLine);
    for (const AtRuleLine& l : atRuleLines) {
        auto def = std::make_unique<KELCSSAtRuleDefinition>(l.type);
        // Only top-level at-rules take extensions; a nested one's prelude is its grammar alone.
        if (!l.grammar.isEmpty())
            def->setValueDef(b.extended(l.parent.isEmpty() ? b.atRuleExtensions.value(l.name) : QList<KELCSSGrammarBuilder::Extension>(),
                b.compile(l.grammar, l.line)));
        // Body standard is the property block, none means no block, and any other word must name a
        // descriptor table.
        if (l.body == QLatin1String("standard"))
            def->setDeclarationBlockDef(m_standardBlock.get());
        else if (l.body != QLatin1String("none") && m_descriptorBlocks.contains(l.body))
            def->setDeclarationBlockDef(m_descriptorBlocks.value(l.body).get());
        else if (l.body != QLatin1String("none"))
            b.error(QStringLiteral("unknown body \"%1\" of at-rule %2").arg(l.body, l.name), l.line);
        if (l.type == KELCSSAtRuleDefinition::Keyframes)
            def->setKeyframeSelectorDef(keyframeSelector);
        // at-rule-in lines go to the parent's nested table and all others to the top level; a
        // duplicate is reported and replaced.
        auto& table = l.parent.isEmpty() ? m_atRules : m_nestedAtRules[l.parent];
        if (table.contains(l.name))
            b.error(QStringLiteral("at-rule %1 defined twice").arg(l.name), l.line);
        def->setName(l.name);
        table.insert(l.name, std::shared_ptr<KELCSSAtRuleDefinition>(std::move(def)));
    }
    // Margin at-rules take ordinary declarations and are placed under page.
    for (const QString& name : marginNames) {
        auto def = std::make_unique<KELCSSAtRuleDefinition>(KELCSSAtRuleDefinition::Declarations);
        def->setDeclarationBlockDef(m_standardBlock.get());
        def->setName(name);
        m_nestedAtRules[QStringLiteral("page")].insert(name, std::shared_ptr<KELCSSAtRuleDefinition>(std::move(def)));
    }
    // Checked only against top-level at-rules, the only ones whose preludes take extensions.
    for (auto it = b.atRuleExtensions.constBegin(); it != b.atRuleExtensions.constEnd(); ++it)
        if (!m_atRules.contains(it.key()))
            b.error(QStringLiteral("extension of unknown at-rule %1").arg(it.key()), it->first().line);
    // A substitution function whose grammar fails to compile is left out.
    for (const Substitution& s : substitutions)
        if (const auto* def = b.compile(s.grammar, s.line))
            m_substitutions.insert(s.name, def);

    // Shared nodes nobody refers to are still compiled, so faults in them show.
    for (const QString& key : b.shared.keys())
        b.resolveShared(key);
    m_documentDefinition = std::make_unique<KELCSSDocumentDefinition>();
}

QString KELCSSSpec::vendorPrefix(const QString& name)
{
    // -webkit-box gives -webkit-, lowercased. Custom properties such as --x, names shorter than
    // three characters, and names like -moz without a second hyphen give an empty string.
    if (name.size() < 3 || name.at(0) != u'-' || name.at(1) == u'-')
        return QString();
    const qsizetype second = name.indexOf(u'-', 2);
    return second > 1 ? name.left(second + 1).toLower() : QString();
}

std::optional<KELSyntaxCheckError> KELCSSSpec::vendorWarning(const QString& itemName, const QString& kind, const QString& prefix, kit::Range range,
    QVariantMap* userInfo)
{
    // The user-info key records per prefix that a warning was given: the first call sets it, and
    // later calls with the same map return nothing. Without a map every call warns and the
    // suppression note is left out.
    const QString key = QStringLiteral("KELCSSDeclarationBlockDefinition:VendorSpecific:%1").arg(prefix);
    if (userInfo && userInfo->value(key).toBool())
        return std::nullopt;
    if (userInfo)
        userInfo->insert(key, true);
    // The last argument makes this a warning rather than an error.
    return KELCSS::makeError(QStringLiteral("Vendor-Specific %1").arg(KELCSS::capitalized(kind)),
        QStringLiteral("\"%1\" is a vendor-specific %2 with prefix \"%3\".%4")
            .arg(itemName, kind, prefix, userInfo ? QStringLiteral(" Further warnings for this prefix will be suppressed.") : QString()),
        range, false, true);
}
