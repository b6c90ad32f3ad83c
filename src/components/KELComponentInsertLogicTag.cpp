/*
 * Builds a tree of template tags from a component's XML and renders it to text through a resolver,
 * under a time and size budget kept per thread. `initWithNode` turns each text child into a text
 * piece and each element into the tag class the registry names for it, made by `makeTag` and
 * initialised recursively; `readAttributes` runs last, after the children exist. Rendering goes
 * through `appendContentToString`, which opens a `RenderScope`, checks the budget, renders into
 * its own buffer, may strip blank lines, then appends. Nested renderings share one `renderBudget`,
 * reset only when the outermost scope opens, and `KELComponentRenderBudget` lets a caller hold
 * that outermost scope and read why it stopped.
 */
#include "components/KELComponentInsertLogicTag.h"

#include "components/KELComponentProblems.h"
#include "components/KELComponentDefaultImageManager.h"
#include "components/KELComponentTagNameRegistry.h"
#include "components/KELExpression.h"
#include "kit/Log.h"
#include "support/StringAdditions.h"
#include "support/UtilityFunctions.h"

#include <QLocale>
#include <QFileInfo>
#include <QImageReader>

#include <ctime>
#include <functional>

namespace {

// CPU time used by the calling thread in milliseconds, so time the thread spends waiting does not
// use up the budget; 2 s and 500,000,000 ns give 2000 + 500 = 2500 ms.
double threadCpuMilliseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The limit `goesOn` compares elapsed time against; only `setMaximumMillisecondsForTesting`
// changes it.
int g_maximumRenderMilliseconds = KELComponentInsertLogicTag::MaximumRenderMilliseconds;
// The clock the budget reads, replaceable so that tests can control elapsed time.
double (*g_renderClock)() = threadCpuMilliseconds;

// The budget of the rendering under way. Renderings nest (a template included from a
// template, the templates of one generation), and the outermost one owns the budget.
struct RenderBudget {
    // How many renderings are open on this thread; only an entry at depth 0 resets the counters
    // below.
    int depth = 0;
    // Loop rounds summed over every for loop of the outermost rendering, checked against
    // `MaximumRenderRounds`.
    qint64 rounds = 0;
    // Counts calls to `goesOn`; the clock is read on every 32nd.
    qint64 steps = 0;
    qsizetype characters = 0;
    // Clock reading taken when the outermost rendering opened.
    double started = 0;
    QString stopped; // why the rendering stopped; empty while it may go on

    // The first reason wins: later stops are ignored, so the log gets one line and `stopReason`
    // reports the original cause.
    void stop(const QString& reason)
    {
        if (!stopped.isEmpty())
            return;
        stopped = reason;
        kit::log(QStringLiteral("Template stopped: %1").arg(reason));
    }
    // Whether the rendering may go on; the clock is read every few steps.
    bool goesOn()
    {
        if (!stopped.isEmpty())
            return false;
        // With 32 the clock is read on the 32nd, 64th, … call, so an overrun can be noticed up to
        // 31 steps late; elapsed time must exceed the limit, not just reach it.
        if (++steps % 32 == 0 && g_renderClock() - started > g_maximumRenderMilliseconds)
            stop(QStringLiteral("it took longer than %1 ms").arg(QLocale().toString(qlonglong(g_maximumRenderMilliseconds))));
        return stopped.isEmpty();
    }
    // Counts text about to be made (a template's text, a printed value); false (and the
    // rendering stops) when it would pass the bound.
    bool mayAdd(qsizetype length)
    {
        // A piece is counted whole or not at all: with a bound B, 5 characters left and a
        // 10-character piece, the rendering stops and nothing of the piece is counted or written.
        if (characters + length > KELComponentInsertLogicTag::MaximumOutputLength) {
            // Numbers the user reads are grouped as the locale writes them (4,194,304).
            stop(QStringLiteral("it put out more than %1 characters").arg(QLocale().toString(qlonglong(KELComponentInsertLogicTag::MaximumOutputLength))));
            return false;
        }
        characters += length;
        return true;
    }
};
// One budget per thread, so renderings on different threads never share counts or stops.
thread_local RenderBudget renderBudget;

// Every entry deepens the nesting; only the outermost clears counts, the stop reason and the start
// time, so a nested template spends its parent's budget and a stop stays in force until the
// outermost rendering ends.
void enterRendering()
{
    if (renderBudget.depth++ == 0) {
        renderBudget.rounds = 0;
        renderBudget.steps = 0;
        renderBudget.characters = 0;
        renderBudget.started = g_renderClock();
        renderBudget.stopped.clear();
    }
}

// Ties entry and exit to a scope, so each return path out of `appendContentToString` leaves the
// depth as it found it.
struct RenderScope {
    RenderScope() { enterRendering(); }
    ~RenderScope() { --renderBudget.depth; }
};

// Declared here because `logicTagWithNode` uses it before the table of makers at the end of the
// file.
std::unique_ptr<KELComponentInsertLogicTag> makeTag(const QString& className);

// Any case of "true" counts ("TRUE" does); a missing attribute or "yes" gives false.
bool isTrueAttribute(const KELXMLNode& node, const QString& name)
{
    return node.valueForAttribute(name).value_or(QString()).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

} // namespace

// The budget object is the outermost scope of the renderings made while it lives.
KELComponentRenderBudget::KELComponentRenderBudget()
{
    // If no rendering is open on this thread, this object becomes the outermost scope and the
    // budget is reset; inside one it only nests.
    enterRendering();
}

KELComponentRenderBudget::~KELComponentRenderBudget()
{
    --renderBudget.depth;
}

// The current thread's reason, empty while nothing stopped; it stays readable until the next
// outermost rendering clears it.
QString KELComponentRenderBudget::stopReason() const
{
    return renderBudget.stopped;
}

void KELComponentRenderBudget::setMaximumMillisecondsForTesting(int milliseconds)
{
    // Zero or a negative value restores the class default.
    g_maximumRenderMilliseconds = milliseconds > 0 ? milliseconds : KELComponentInsertLogicTag::MaximumRenderMilliseconds;
}

void KELComponentRenderBudget::setClockForTesting(double (*clock)())
{
    // A null clock restores the thread CPU clock.
    g_renderClock = clock ? clock : threadCpuMilliseconds;
}

KELComponentInsertLogicTag::~KELComponentInsertLogicTag() = default;

bool KELComponentInsertLogicTag::booleanValue(const QVariant& value)
{
    return KELExpression::booleanValue(value);
}

// `removeBlankLines` is read first so that a subclass's `readAttributes`, which runs after the
// children are built, can change it; blank text nodes are kept as pieces so template whitespace
// survives.
void KELComponentInsertLogicTag::initWithNode(const KELXMLNode& node)
{
    m_removeBlankLines = isTrueAttribute(node, QStringLiteral("removeBlankLines"));
    for (const KELXMLNode& child : node.childNodesIncludingBlank()) {
        if (child.isTextNode()) {
            m_children.push_back(std::make_unique<KELComponentInsertText>(child.contents().value_or(QString())));
            continue;
        }
        const QString name = child.nodeName();
        const QString className = KELComponentTagNameRegistry::sharedInstance().classForTagName(name);
        // Both an unregistered element name and a class name without a maker end here; the problem
        // is noted and the siblings are still read.
        std::unique_ptr<KELComponentInsertLogicTag> tag = className.isEmpty() ? nullptr : logicTagWithNode(className, child);
        if (!tag) {
            KELNoteComponentProblem(QStringLiteral("No tag class defined for logic tag: %1").arg(name));
            continue;
        }
        m_children.push_back(std::move(tag));
    }
    readAttributes(node);
}

// Null when `makeTag` knows no maker for the class name; otherwise the tag is built and its
// subtree read.
std::unique_ptr<KELComponentInsertLogicTag> KELComponentInsertLogicTag::logicTagWithNode(const QString& className, const KELXMLNode& node)
{
    std::unique_ptr<KELComponentInsertLogicTag> tag = makeTag(className);
    if (tag)
        tag->initWithNode(node);
    return tag;
}

// Rendering into a local buffer limits blank-line removal to this tag's own output, leaving what
// `target` already held untouched.
void KELComponentInsertLogicTag::appendContentToString(QString& target, KELComponentResolver& resolver) const
{
    RenderScope scope;
    // Once the budget has stopped, each later tag returns at once, so the rest of the template
    // adds nothing; this call also counts one step.
    if (!renderBudget.goesOn())
        return;
    QString content;
    render(content, resolver);
    if (m_removeBlankLines)
        removeBlankLinesKeeping(content, resolver);
    // Counted where it was made (a text, a printed value): what a stop left is kept.
    target += content;
}

// Text is added whole or not at all, by `mayAdd`.
void KELComponentInsertText::render(QString& target, KELComponentResolver&) const
{
    if (renderBudget.mayAdd(m_text.size()))
        target += m_text;
}

// By default a tag renders its children in order.
void KELComponentInsertLogicTag::render(QString& target, KELComponentResolver& resolver) const
{
    renderChildren(target, resolver);
}

void KELComponentInsertLogicTag::renderChildren(QString& target, KELComponentResolver& resolver) const
{
    for (const auto& child : m_children)
        child->appendContentToString(target, resolver);
}

// The text is cut at each non-overlapping occurrence of the selection, and only the parts between
// occurrences are cleaned. With selection "A\n\nB" and text "\n  \nA\n\nB\n\n", the part "\n  \n"
// becomes empty, "A\n\nB" is kept as is, and the rest "\n\n" becomes empty, giving "A\n\nB".
void KELComponentInsertLogicTag::removeBlankLinesKeeping(QString& text, KELComponentResolver& resolver)
{
    // The selection put back as it was keeps its blank lines: only the template's go.
    const QVariant selection = resolver.evaluateVariable(QStringLiteral("SELECTION"));
    // An invalid or empty selection, or one not found in the text, means the whole text is
    // cleaned.
    const QString kept = selection.isValid() ? KELExpression::stringValue(selection) : QString();
    if (kept.isEmpty() || !text.contains(kept)) {
        removeBlankLinesFromString(text);
        return;
    }
    QString out;
    qsizetype from = 0;
    for (qsizetype at = text.indexOf(kept); at >= 0; at = text.indexOf(kept, from)) {
        QString before = text.mid(from, at - from);
        removeBlankLinesFromString(before);
        out += before + kept;
        from = at + kept.size();
    }
    QString rest = text.mid(from);
    removeBlankLinesFromString(rest);
    text = out + rest;
}

// A line made only of spaces and tabs, or of nothing, is removed together with the newline that
// ends it: "a\n \t\nb" becomes "a\nb". A blank tail with no newline after it stays.
void KELComponentInsertLogicTag::removeBlankLinesFromString(QString& text)
{
    qsizetype lineStart = 0;
    bool blank = true;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        if (UtilityFunctions::isNewLineCharacter(c)) {
            if (blank) {
                // After removal the scan resumes at the same line start, which now holds the next
                // line; `blank` is still true for it.
                text.remove(lineStart, i + 1 - lineStart);
                i = lineStart;
                continue;
            }
            lineStart = i + 1;
            blank = true;
        } else if (c != QLatin1Char(' ') && c != QLatin1Char('\t')) {
            blank = false;
        }
        ++i;
    }
}

// --- Primary

std::unique_ptr<KELComponentInsertPrimary> KELComponentInsertPrimary::logicTagWithNode(const KELXMLNode& node)
{
    // Built directly rather than through the registry.
    std::unique_ptr<KELComponentInsertPrimary> tag(new KELComponentInsertPrimary);
    tag->initWithNode(node);
    return tag;
}

void KELComponentInsertPrimary::readAttributes(const KELXMLNode& node)
{
    // Only exactly "head" selects `Head`; a missing or any other value gives `Body`.
    m_insertType = node.valueForAttribute(QStringLiteral("type")) == QStringLiteral("head") ? Head : Body;
    // Templates are written with their own indentation: blank lines go unless asked to stay.
    if (!node.valueForAttribute(QStringLiteral("removeBlankLines")))
        m_removeBlankLines = true;
}

void KELComponentInsertPrimary::render(QString& target, KELComponentResolver& resolver) const
{
    renderChildren(target, resolver);
}

// --- Conditions

void KELComponentIfTag::readAttributes(const KELXMLNode& node)
{
    // Without a condition attribute `m_condition` is null and the tag renders nothing.
    m_condition = KELComponentExpression::fromAttribute(node, QStringLiteral("condition"));
}

void KELComponentIfTag::render(QString& target, KELComponentResolver& resolver) const
{
    if (m_condition && booleanValue(m_condition->evaluateWithResolver(resolver)))
        renderChildren(target, resolver);
}

// Children are tried in order: the first When whose condition holds renders, or else the first
// Otherwise reached; any other child, such as text between the whens, is never rendered. An
// Otherwise placed before a When wins whenever it is reached.
void KELComponentChooseTag::render(QString& target, KELComponentResolver& resolver) const
{
    for (const auto& child : m_children) {
        if (const auto* when = dynamic_cast<const KELComponentWhenTag*>(child.get())) {
            if (when->m_condition && booleanValue(when->m_condition->evaluateWithResolver(resolver))) {
                // The condition is not asked again: it may have effects.
                QString content;
                // The When is rendered here, not through `appendContentToString`, so its own
                // `removeBlankLines` is applied by hand just below.
                when->renderChildren(content, resolver);
                if (when->m_removeBlankLines)
                    removeBlankLinesKeeping(content, resolver);
                target += content;
                return;
            }
        } else if (dynamic_cast<const KELComponentOtherwiseTag*>(child.get())) {
            // Through `appendContentToString`, which applies the Otherwise's own blank-line
            // setting.
            child->appendContentToString(target, resolver);
            return;
        }
    }
}

void KELComponentIsSetTag::readAttributes(const KELXMLNode& node)
{
    // A missing attribute gives an empty variable name.
    m_var = node.valueForAttribute(QStringLiteral("var")).value_or(QString());
}

void KELComponentIsSetTag::render(QString& target, KELComponentResolver& resolver) const
{
    if (booleanValue(resolver.evaluateVariable(m_var)))
        renderChildren(target, resolver);
}

// --- Loops and variables

void KELComponentForLoopTag::readAttributes(const KELXMLNode& node)
{
    // Each of the three expressions is optional.
    m_init = KELComponentExpression::fromAttribute(node, QStringLiteral("init"));
    m_test = KELComponentExpression::fromAttribute(node, QStringLiteral("test"));
    m_count = KELComponentExpression::fromAttribute(node, QStringLiteral("count"));
}

// `init` runs once, `test` before each round, `count` after each body. Without a test, init still
// runs but the body never renders. A number result decides by its truth value; any other valid
// value holds, and an invalid value ends the loop.
void KELComponentForLoopTag::render(QString& target, KELComponentResolver& resolver) const
{
    if (m_init)
        m_init->evaluateWithResolver(resolver);
    if (!m_test)
        return;
    const auto holds = [&] {
        const QVariant result = m_test->evaluateWithResolver(resolver);
        if (KELExpression::isNumber(result))
            return booleanValue(result);
        return result.isValid();
    };
    // A template whose test never turns false must not hang the preview.
    qint64 rounds = 0;
    // `goesOn` is checked first, so a stopped budget ends the loop without evaluating the test
    // again.
    while (renderBudget.goesOn() && holds()) {
        // With a cap of N rounds the test is evaluated N + 1 times and the body runs N times
        // before the problem is noted; the whole-rendering cap counts rounds of every loop.
        if (rounds >= MaximumLoopRounds || renderBudget.rounds >= MaximumRenderRounds) {
            KELNoteComponentProblem(
                QStringLiteral("Template loop stopped after %1 rounds: %2").arg(QLocale().toString(rounds), m_test->expressionString()));
            return;
        }
        ++rounds;
        ++renderBudget.rounds;
        renderChildren(target, resolver);
        if (m_count)
            m_count->evaluateWithResolver(resolver);
    }
}

void KELComponentSetTag::readAttributes(const KELXMLNode& node)
{
    m_var = node.valueForAttribute(QStringLiteral("var")).value_or(QString());
}

// The children render into a separate string that becomes the variable's value; nothing reaches
// `target`, though text made there still counts in the budget.
void KELComponentSetTag::render(QString&, KELComponentResolver& resolver) const
{
    QString value;
    renderChildren(value, resolver);
    resolver.setValueForVariable(value, m_var);
}

void KELComponentEvaluateTag::readAttributes(const KELXMLNode& node)
{
    m_value = KELComponentExpression::fromAttribute(node, QStringLiteral("value"));
}

// Evaluated only for its effects; the result is discarded.
void KELComponentEvaluateTag::render(QString&, KELComponentResolver& resolver) const
{
    if (m_value)
        m_value->evaluateWithResolver(resolver);
}

// --- Printing

void KELComponentPrintTag::readAttributes(const KELXMLNode& node)
{
    // Giving `escapeChars` switches `encodeString` from HTML entities to backslash escapes of
    // those characters; `encode` changes only when the attribute is present. `newLineEncoding` is
    // matched in any case, and a missing or unknown value means a space.
    m_value = KELComponentExpression::fromAttribute(node, QStringLiteral("value"));
    if (const std::optional<QString> chars = node.valueForAttribute(QStringLiteral("escapeChars"))) {
        QSet<QChar> set;
        for (QChar c : *chars)
            set.insert(c);
        m_escapeChars = set;
    }
    if (node.valueForAttribute(QStringLiteral("encode")))
        m_encode = isTrueAttribute(node, QStringLiteral("encode"));
    const QString newLines = node.valueForAttribute(QStringLiteral("newLineEncoding")).value_or(QString()).toLower();
    m_newLineEncoding = newLines == QLatin1String("html") ? NewLineHTML
        : newLines == QLatin1String("script")             ? NewLineScript
        : newLines == QLatin1String("none")               ? NewLineNone
                                                          : NewLineSpace;
}

// Newlines are handled first in either mode. Text a<"b followed by a newline, with `NewLineHTML`
// and no escape set, gives a&lt;&quot;b<br/>; with the escape set {"} it gives a<\"b<br/>, since
// then &, < and > pass unchanged.
QString KELComponentPrintTag::encodeString(const QString& text, NewLineEncoding newLines, const std::optional<QSet<QChar>>& escapeChars)
{
    QString result;
    result.reserve(text.size());
    for (QChar c : text) {
        if (UtilityFunctions::isNewLineCharacter(c)) {
            switch (newLines) {
            case NewLineNone:
                result += c;
                break;
            case NewLineSpace:
                result += QLatin1Char(' ');
                break;
            case NewLineScript:
                result += QStringLiteral("\\n");
                break;
            case NewLineHTML:
                result += QStringLiteral("<br/>");
                break;
            }
        } else if (escapeChars) {
            if (escapeChars->contains(c))
                result += QLatin1Char('\\');
            result += c;
        } else if (c == QLatin1Char('"')) {
            result += QStringLiteral("&quot;");
        } else if (c == QLatin1Char('&')) {
            result += QStringLiteral("&amp;");
        } else if (c == QLatin1Char('\'')) {
            result += QStringLiteral("&#39;");
        } else if (c == QLatin1Char('<')) {
            result += QStringLiteral("&lt;");
        } else if (c == QLatin1Char('>')) {
            result += QStringLiteral("&gt;");
        } else {
            result += c;
        }
    }
    return result;
}

// An invalid value gives none, which `render` logs; any other value gives its string form.
std::optional<QString> KELComponentPrintTag::convertToString(const QVariant& value, KELComponentResolver&) const
{
    if (!value.isValid())
        return std::nullopt;
    return KELExpression::stringValue(value);
}

// The raw length is counted first and then only the growth from encoding: "a<b" (3) becoming
// "a&lt;b" (6) counts 3 and then 3. If the second count fails, the first stays counted and nothing
// is written. Children render in every case.
void KELComponentPrintTag::render(QString& target, KELComponentResolver& resolver) const
{
    const QVariant value = m_value ? m_value->evaluateWithResolver(resolver) : QVariant();
    const std::optional<QString> text = convertToString(value, resolver);
    if (!text)
        kit::log(QStringLiteral("nil expression value: %1").arg(m_value ? m_value->expressionString() : QString()));
    else if (renderBudget.mayAdd(text->size())) {
        // The size is counted before the text is encoded, which may make it longer.
        const QString out = m_encode ? encodeString(*text, m_newLineEncoding, m_escapeChars) : *text;
        if (renderBudget.mayAdd(out.size() - text->size()))
            target += out;
    }
    renderChildren(target, resolver);
}

void KELComponentURLTag::readAttributes(const KELXMLNode& node)
{
    // Reads the print attributes too, so encoding applies to URLs as well.
    KELComponentPrintTag::readAttributes(node);
    m_relativeToPath = KELComponentExpression::fromAttribute(node, QStringLiteral("rel"));
}

// A URL value is used as is, a string starting with "/" is taken as a local file, and any other
// string is parsed strictly. A non-file URL is returned fully encoded. A local file is swapped for
// its copy when the resolver has one, then written relative to the folder of `rel` or, failing
// that, DOCPATH.
std::optional<QString> KELComponentURLTag::convertToString(const QVariant& value, KELComponentResolver& resolver) const
{
    QUrl url;
    if (value.metaType().id() == QMetaType::QUrl) {
        url = value.toUrl();
    } else if (value.metaType().id() == QMetaType::QString) {
        const QString text = value.toString();
        if (text.startsWith(QLatin1Char('/'))) {
            url = QUrl::fromLocalFile(text);
        } else {
            url = QUrl(text, QUrl::StrictMode);
            if (!url.isValid()) {
                // A typed address that is no URL as it stands ("page one.html") is
                // written as one the page can use, its blanks and the like escaped.
                const QUrl tolerant(text, QUrl::TolerantMode);
                // This return skips the local-file handling below; if even tolerant parsing fails,
                // the raw text is encoded by `stringByEncodingURLForInsert`.
                return tolerant.isValid() ? tolerant.toString(QUrl::FullyEncoded) : stringByEncodingURLForInsert(text);
            }
        }
    } else {
        // Any other type gives none, so `render` logs it and writes nothing.
        return std::nullopt;
    }
    if (!url.isLocalFile())
        return url.toString(QUrl::FullyEncoded);
    // A stock picture of the program's folders is linked as a copy beside the page.
    QString target = url.toLocalFile();
    if (const std::optional<QString> copy = resolver.copyOfLinkedFile(target)) {
        target = *copy;
        url = QUrl::fromLocalFile(target);
    }

    QString base;
    if (m_relativeToPath) {
        const QVariant relative = m_relativeToPath->evaluateWithResolver(resolver);
        // A URL base is turned into its local path and a string is used as is; any other valid
        // type is logged, and the base falls back to DOCPATH.
        if (relative.metaType().id() == QMetaType::QUrl)
            base = relative.toUrl().toLocalFile();
        else if (relative.metaType().id() == QMetaType::QString)
            base = relative.toString();
        else if (relative.isValid())
            kit::log(QStringLiteral("Unexpected type for relativeTo: %1").arg(KELExpression::stringValue(relative)));
    }
    if (base.isEmpty())
        base = resolver.evaluateVariable(QStringLiteral("DOCPATH")).toString();
    // A page that has no location yet (an untitled document) links by absolute URL.
    if (base.isEmpty())
        return url.toString(QUrl::FullyEncoded);
    // `QFileInfo::path()` drops the last component, so the base names the page file: with DOCPATH
    // "/site/pages/index.html", the path is made from "/site/pages" to the target and then
    // encoded.
    const QString relative = UtilityFunctions::relativePathFromDirectory(QFileInfo(base).path(), target);
    return stringByEncodingURLForInsert(relative);
}

// --- Ids, selection, preview and pictures

void KELComponentUniqueTag::readAttributes(const KELXMLNode& node)
{
    m_var = node.valueForAttribute(QStringLiteral("var")).value_or(QString());
}

void KELComponentUniqueTag::render(QString& target, KELComponentResolver& resolver) const
{
    // An id the resolver cannot give is logged and nothing is written; the children render either
    // way.
    if (const std::optional<QString> id = resolver.uniqueIdForVariable(m_var))
        target += *id;
    else
        kit::log(QStringLiteral("nil expression value: %1").arg(m_var));
    renderChildren(target, resolver);
}

void KELComponentSelectionTag::render(QString& target, KELComponentResolver& resolver) const
{
    const QVariant selection = resolver.evaluateVariable(QStringLiteral("SELECTION"));
    if (selection.isValid())
        target += KELExpression::stringValue(selection);
}

// Only when PREVIEW is true are the children wrapped in three nested divs that centre them over
// the whole window; otherwise the children render alone.
void KELComponentCenterPreviewTag::render(QString& target, KELComponentResolver& resolver) const
{
    if (!booleanValue(resolver.evaluateVariable(QStringLiteral("PREVIEW")))) {
        renderChildren(target, resolver);
        return;
    }
    target += QStringLiteral("\n\t\t <div style=\"top: 0; left: 0; width: 100%; height: 100%; position: absolute; display: table\">"
                             "\n\t\t <div style=\"height: 100%; display: table-cell; vertical-align: middle; text-align: center;\">"
                             "\n\t\t <div style=\"display: inline-block; font-family: Helvetica; font-size: 16px; padding: 10px; text-align: left;\">");
    renderChildren(target, resolver);
    target += QStringLiteral("</div>\n</div>\n</div>\n");
}

void KELComponentRandomImageTag::readAttributes(const KELXMLNode& node)
{
    m_maxWidth = KELComponentExpression::fromAttribute(node, QStringLiteral("maxWidth"));
    m_maxHeight = KELComponentExpression::fromAttribute(node, QStringLiteral("maxHeight"));
    m_index = KELComponentExpression::fromAttribute(node, QStringLiteral("index"));
}

void KELComponentRandomImageTag::render(QString& target, KELComponentResolver& resolver) const
{
    // Index 0 when none is given. Each index's picture and its size, read from the file by
    // `QImageReader`, are looked up once and cached in `m_randomImageUrls`.
    const qint64 index = m_index ? KELExpression::integerValue(m_index->evaluateWithResolver(resolver)) : 0;
    auto found = m_randomImageUrls.find(index);
    if (found == m_randomImageUrls.end()) {
        ImageInfo info;
        info.url = KELComponentDefaultImageManager::sharedInstance().defaultImageForIndex(quint64(index));
        info.size = QSizeF(QImageReader(info.url.toLocalFile()).size());
        found = m_randomImageUrls.insert(index, info);
    }
    // Gives -1 for a missing bound and 0 for a value whose text is not a number; `scaleDownSize`
    // receives them as they are.
    const auto limit = [&resolver](const std::unique_ptr<KELComponentExpression>& expression) {
        if (!expression)
            return -1.0;
        const QVariant value = expression->evaluateWithResolver(resolver);
        bool ok = false;
        const double number = KELExpression::stringValue(value).toDouble(&ok);
        return ok ? number : 0.0;
    };
    const QSizeF size = KELComponentDefaultImageManager::scaleDownSize(found->size, QSizeF(limit(m_maxWidth), limit(m_maxHeight)));
    // The stock picture is linked as a copy beside the page where the generator makes one.
    QString source = found->url.toString(QUrl::FullyEncoded);
    // With a copy, the link is relative to DOCPATH's folder, or an absolute file URL when there is
    // no DOCPATH; without one, the stock picture's own URL is used.
    if (const std::optional<QString> copy = resolver.copyOfLinkedFile(found->url.toLocalFile())) {
        const QString base = resolver.evaluateVariable(QStringLiteral("DOCPATH")).toString();
        source = base.isEmpty() ? QUrl::fromLocalFile(*copy).toString(QUrl::FullyEncoded)
                                : stringByEncodingURLForInsert(UtilityFunctions::relativePathFromDirectory(QFileInfo(base).path(), *copy));
    }
    // The casts drop fractions toward zero, so a scaled width of 120.7 is written as 120.
    target += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%3\" border=\"0\"/>")
                  .arg(source)
                  .arg(qint64(size.width()))
                  .arg(qint64(size.height()));
    renderChildren(target, resolver);
}

// --- The classes the tag registry names

namespace {

// The table is built once, on the first call; an unknown name gives null. A new tag class needs an
// entry here as well as its name in the registry.
std::unique_ptr<KELComponentInsertLogicTag> makeTag(const QString& className)
{
    // Classes are named in the registry file; each name maps to its maker here.
    using Factory = std::function<std::unique_ptr<KELComponentInsertLogicTag>()>;
    static const QHash<QString, Factory> factories = {
        { QStringLiteral("KELComponentIfTag"), [] { return std::make_unique<KELComponentIfTag>(); } },
        { QStringLiteral("KELComponentChooseTag"), [] { return std::make_unique<KELComponentChooseTag>(); } },
        { QStringLiteral("KELComponentWhenTag"), [] { return std::make_unique<KELComponentWhenTag>(); } },
        { QStringLiteral("KELComponentOtherwiseTag"), [] { return std::make_unique<KELComponentOtherwiseTag>(); } },
        { QStringLiteral("KELComponentIsSetTag"), [] { return std::make_unique<KELComponentIsSetTag>(); } },
        { QStringLiteral("KELComponentForLoopTag"), [] { return std::make_unique<KELComponentForLoopTag>(); } },
        { QStringLiteral("KELComponentSetTag"), [] { return std::make_unique<KELComponentSetTag>(); } },
        { QStringLiteral("KELComponentEvaluateTag"), [] { return std::make_unique<KELComponentEvaluateTag>(); } },
        { QStringLiteral("KELComponentPrintTag"), [] { return std::make_unique<KELComponentPrintTag>(); } },
        { QStringLiteral("KELComponentURLTag"), [] { return std::make_unique<KELComponentURLTag>(); } },
        { QStringLiteral("KELComponentUniqueTag"), [] { return std::make_unique<KELComponentUniqueTag>(); } },
        { QStringLiteral("KELComponentSelectionTag"), [] { return std::make_unique<KELComponentSelectionTag>(); } },
        { QStringLiteral("KELComponentCenterPreviewTag"), [] { return std::make_unique<KELComponentCenterPreviewTag>(); } },
        { QStringLiteral("KELComponentRandomImageTag"), [] { return std::make_unique<KELComponentRandomImageTag>(); } },
    };
    const auto found = factories.constFind(className);
    if (found == factories.cend())
        return nullptr;
    return found.value()();
}

} // namespace
