/*
 * Puts a component's generated markup and its included files into an HTML page, which is either a
 * plain string or an editor view. Facts about the page are read from a parsed tree: the body
 * range, the offset of the head's closing tag, the ids, the head's script and style links, and the
 * elements open at the selection. For long editor texts these facts are read on a worker thread.
 * generate clears the run's variables, sets SELECTION and the path variables, and copies the
 * includes, whose script and style links go into the head first. It then expands each inserted
 * part into the head or the body, and every edit updates the tracked facts through insertHTMLText.
 * Template expansion calls back into value, evaluateVariable, uniqueIdForVariable and
 * copyOfLinkedFile, and the last of these works only while m_run is set during generate.
 * populateWarningsOnResult later compares the copied files with files already at the destination.
 */
#include "components/KELComponentCodeGenerator.h"
#include "components/KELComponentSelection.h"

#include "support/DefaultsKeys.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "components/KELComponentManager.h"
#include "components/KELExpression.h"
#include "document/MyDocument.h"
#include "editor/KELHTMLView.h"
#include "html/KELHTML5TagChecker.h"
#include "kit/FreedMemory.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "support/ColorAdditions.h"
#include "support/StringAdditions.h"
#include "support/UtilityFunctions.h"

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QUrl>

#include <QCoreApplication>
#include <QPointer>

#include <functional>
#include <thread>

using kit::NotFound;
using kit::Range;

namespace {

// The parsed tree of a text, freed without deep recursion.
struct ParsedHtml {
    // The tree may be null; walk then visits nothing, and firstElement answers null.
    explicit ParsedHtml(const QString& text) : root(KELSyntaxCheckTypeHTML::sharedInstance().parseText(text)) { }
    ~ParsedHtml() { KELSyntaxCheckTypeHTML::releaseTree(std::move(root)); }
    std::unique_ptr<TagEnclosure> root;

    // Depth first in document order; the visitor answers false to stop.
    void walk(const std::function<bool(const TagEnclosure&)>& visit) const
    {
        if (!root)
            return;
        // An explicit stack keeps very deep nesting off the call stack. Children are pushed last
        // first, so the first child is popped next and the visit order is the document's order.
        std::vector<const TagEnclosure*> stack { root.get() };
        while (!stack.empty()) {
            const TagEnclosure* node = stack.back();
            stack.pop_back();
            // The root only holds the page's top-level nodes and is never handed to the visitor.
            if (node != root.get() && !visit(*node))
                return;
            const auto& children = node->enclosed();
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back(it->get());
        }
    }

    // Finds the first opening tag, in document order, whose name matches case-insensitively;
    // closing tags are passed over. The pointer is valid only while this ParsedHtml lives.
    const TagEnclosure* firstElement(const QString& name) const
    {
        const TagEnclosure* found = nullptr;
        walk([&](const TagEnclosure& node) {
            if (node.tag() && !node.tag()->isCloseTag() && node.tag()->name().compare(name, Qt::CaseInsensitive) == 0) {
                found = &node;
                return false;
            }
            return true;
        });
        return found;
    }
};

// Strict ancestry: the walk starts at the node's parent, so a node is never inside itself.
bool isInsideElement(const TagEnclosure& node, const TagEnclosure* ancestor)
{
    for (const TagEnclosure* p = node.parent(); p; p = p->parent()) {
        if (p == ancestor)
            return true;
    }
    return false;
}

// ok must not be null. It is false when the file can't be opened, and the bytes are then empty.
QByteArray fileBytes(const QString& path, bool* ok)
{
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

} // namespace

// --- Result objects

QString KELCodeGeneratorFile::insertedResourceDisplayName() const
{
    // Only the last path component counts, so "js/menu.js" shows as "menu.js".
    return QFileInfo(m_insertedResourceName).fileName();
}

// Files with a warning sort before files without one; within each group the order is by display
// name, ignoring case. "b.js" with a warning comes before "a.js" without one.
bool KELCodeGeneratorFile::compareWithWarningsFirst(const KELCodeGeneratorFile& other) const
{
    if (m_insertWarning.has_value() != other.m_insertWarning.has_value())
        return m_insertWarning.has_value();
    return insertedResourceDisplayName().compare(other.insertedResourceDisplayName(), Qt::CaseInsensitive) < 0;
}

// A file with no include is placed in the Script directory.
QString KELCodeGeneratorResult::pathForInclude(const KELCodeGeneratorFile& file) const
{
    const auto type = file.include() ? file.include()->type() : KELComponentInclude::Script;
    return m_paths.pathForType(type) + QLatin1Char('/') + file.insertedResourceName();
}

// --- Facts of a page

KELComponentPageFacts KELComponentPageFacts::read(const QString& text)
{
    // Everything comes from one parse of the whole text, which is the cost the worker thread and
    // the tracked facts exist to avoid on large pages.
    KELComponentPageFacts facts;
    const ParsedHtml parsed(text);
    if (const TagEnclosure* body = parsed.firstElement(QStringLiteral("body")); body && body->tag() && body->closeTag()) {
        // Body content runs from the end of the opening tag to the start of the closing tag. For
        // "<body>x</body>" at offset 0 that is 6 to 7, which gives Range(6, 1). A start of 0, or a
        // close before the open's end, leaves body unset.
        const qsizetype start = body->tag()->location().end();
        const qsizetype end = body->closeTag()->location().location;
        if (start != 0 && end >= start)
            facts.body = Range(start, end - start);
    }
    const TagEnclosure* head = parsed.firstElement(QStringLiteral("head"));
    if (head && head->closeTag())
        facts.headClose = head->closeTag()->location().location;
    // Ids are gathered from every opening tag in the page. The src and href values come only from
    // script and link tags inside the head, and a missing attribute is stored as an empty string.
    parsed.walk([&](const TagEnclosure& node) {
        if (!node.tag() || node.tag()->isCloseTag())
            return true;
        if (const std::optional<QString> id = node.tag()->valueForAttribute(QStringLiteral("id")))
            facts.ids.insert(*id);
        if (head && isInsideElement(node, head)) {
            const QString tagName = node.tag()->name().toLower();
            if (tagName == QLatin1String("script"))
                facts.headScripts.append(node.tag()->valueForAttribute(QStringLiteral("src")).value_or(QString()));
            else if (tagName == QLatin1String("link"))
                facts.headStyles.append(node.tag()->valueForAttribute(QStringLiteral("href")).value_or(QString()));
        }
        return true;
    });
    return facts;
}

KELComponentPageFacts KELComponentPageFacts::read(const QString& text, Range selection)
{
    KELComponentPageFacts facts = read(text);
    const Range at = KELComponentCodeGenerator::insertionRange(facts.body, selection, text.size());
    // Open elements are found at the point where an insert would go, with the body as the bounds,
    // or the whole text when there is no body.
    facts.openAtSelection = KELComponentSelection::openElementsAt(text, facts.body.value_or(Range(0, text.size())), at.location);
    return facts;
}

void KELComponentPageFacts::textWasInserted(qsizetype location, qsizetype length)
{
    openAtSelection.textWasInserted(location, length);
    // Head content goes in just before the head's closing tag, which then follows it.
    if (headClose != NotFound && headClose >= location)
        headClose += length;
    // The body moves with what goes in before it, and grows with what goes in it.
    if (body) {
        // Example: body (100, 50). Ten characters put in at 90 move it to (110, 50); ten put in at
        // 120, or at 150 (its end), make it (100, 60).
        if (location < body->location)
            body->location += length;
        else if (location <= body->end())
            body->length += length;
    }
}

// --- The generator

KELComponentCodeGenerator::KELComponentCodeGenerator(kit::KeyValueObjectPtr rootController, std::shared_ptr<KELComponentDefinition> definition)
    : m_rootController(std::move(rootController)), m_compDef(std::move(definition))
{
}

KELComponentCodeGenerator::~KELComponentCodeGenerator() = default;

bool KELComponentCodeGenerator::requiresIncludedFiles() const
{
    return m_compDef && !m_compDef->includes().empty();
}

// Called at the start of each generate, so variables and ids from an earlier run don't carry into
// the next.
void KELComponentCodeGenerator::resetCustomVariables()
{
    m_customVariables.clear();
    m_htmlIds.clear();
}

// The run's own variables shadow the root controller's keys. With neither, the answer is an
// invalid QVariant.
QVariant KELComponentCodeGenerator::value(const QString& key) const
{
    const auto found = m_customVariables.constFind(key);
    if (found != m_customVariables.cend())
        return found.value();
    return m_rootController ? m_rootController->value(key) : QVariant();
}

void KELComponentCodeGenerator::setValue(const QString& key, const QVariant& value)
{
    m_customVariables.insert(key, value);
}

QVariant KELComponentCodeGenerator::evaluateVariable(const QString& keyPath)
{
    // A whole key path stored in this run (a uniquified id under "menuId.value")
    // answers before the path is followed into the editors.
    const auto stored = m_customVariables.constFind(keyPath);
    if (stored != m_customVariables.cend())
        return stored.value();
    // Only the first segment goes through value(); the rest is a key path on the object found
    // there. "menu.title" reads value("menu") and then its "title". A first segment that isn't an
    // object gives an invalid QVariant.
    const qsizetype dot = keyPath.indexOf(QLatin1Char('.'));
    if (dot < 0)
        return value(keyPath);
    const kit::KeyValueObjectPtr object = kit::KeyValueObject::toObject(value(keyPath.left(dot)));
    return object ? object->valueForKeyPath(keyPath.mid(dot + 1)) : QVariant();
}

// The whole key path is stored as one flat key, and evaluateVariable and uniqueIdForVariable look
// that key up before following the path.
void KELComponentCodeGenerator::setValueForVariable(const QVariant& value, const QString& keyPath)
{
    setValue(keyPath, value);
}

std::optional<QString> KELComponentCodeGenerator::uniqueIdForVariable(const QString& keyPath)
{
    // A path asked for twice in one run gets the same id. A stored invalid value means no id.
    const auto stored = m_customVariables.constFind(keyPath);
    if (stored != m_customVariables.cend())
        return stored->isValid() ? std::optional<QString>(KELExpression::stringValue(*stored)) : std::nullopt;
    const QVariant current = m_rootController ? m_rootController->valueForKeyPath(keyPath) : QVariant();
    // Only a string value from the controller can become an id; any other type gives no id.
    if (current.metaType().id() != QMetaType::QString)
        return std::nullopt;
    const QString base = current.toString();
    QString id = base;
    // A taken id gets the first free number from 2 up, so "menu" becomes "menu2", or "menu3" when
    // "menu2" is taken too. If every number through 999 is taken, the base is kept.
    if (m_htmlIds.contains(id)) {
        for (int number = 2; number <= 999; ++number) {
            const QString candidate = base + QString::number(number);
            if (!m_htmlIds.contains(candidate)) {
                id = candidate;
                break;
            }
        }
    }
    // The id is marked as taken, so later variables in the same run avoid it.
    m_htmlIds.insert(id);
    m_customVariables.insert(keyPath, id);
    return id;
}

// HtmlObject holds either a QString* page or a KELHTMLView*. Each helper here branches on which
// one it holds.
QString KELComponentCodeGenerator::htmlText(HtmlObject html)
{
    if (QString* const* page = std::get_if<QString*>(&html))
        return **page;
    return std::get<KELHTMLView*>(html)->string();
}

QString KELComponentCodeGenerator::htmlText(HtmlObject html, Range range)
{
    if (QString* const* page = std::get_if<QString*>(&html))
        return (*page)->mid(range.location, range.length);
    return std::get<KELHTMLView*>(html)->textStorage()->substring(range);
}

qsizetype KELComponentCodeGenerator::htmlLength(HtmlObject html)
{
    if (QString* const* page = std::get_if<QString*>(&html))
        return (*page)->size();
    return std::get<KELHTMLView*>(html)->textStorage()->length();
}

qsizetype KELComponentCodeGenerator::baseIndentLevel(HtmlObject html, qsizetype index)
{
    const qsizetype length = htmlLength(html);
    // An index at or past the end, such as appending at the end of the text, gets level 0.
    if (index < 0 || index >= length)
        return 0;
    if (QString* const* page = std::get_if<QString*>(&html))
        return baseIndentLevelAtIndex(**page, index);
    // The line up to the index and the character there: the rest of the page is not read.
    const kit::TextStorage* storage = std::get<KELHTMLView*>(html)->textStorage();
    // Example: with the line starting at 40 and an index of 46, seven characters are read, and the
    // level is taken at offset 6 of them.
    const qsizetype lineStart = storage->paragraphRange(Range(index, 0)).location;
    return baseIndentLevelAtIndex(storage->substring(Range(lineStart, index - lineStart + 1)), index - lineStart);
}

// During a tracked run the kept facts, shifted after each insert, are returned instead of parsing
// again; otherwise the whole current text is parsed on every call.
KELComponentPageFacts KELComponentCodeGenerator::factsOf(HtmlObject html) const
{
    if (m_run && m_run->tracked)
        return *m_run->tracked;
    return KELComponentPageFacts::read(htmlText(html));
}

std::optional<Range> KELComponentCodeGenerator::findRangeOfTagContents(const QString& name, const QString& html)
{
    const ParsedHtml parsed(html);
    const TagEnclosure* element = parsed.firstElement(name);
    if (!element || !element->tag() || !element->closeTag())
        return std::nullopt;
    const qsizetype start = element->tag()->location().end();
    const qsizetype end = element->closeTag()->location().location;
    if (start == 0 || end < start)
        return std::nullopt;
    return Range(start, end - start);
}

// Picks where an insert goes. With no body it is the selection, or the end of the text when
// nothing is selected. A selection at or past the body's end goes to that end, and one ending at
// or before the body's start goes to that start. Otherwise the selection is clipped to the body:
// body (100, 50) with selection (90, 20) gives (100, 10).
Range KELComponentCodeGenerator::insertionRange(std::optional<Range> body, Range selection, qsizetype textLength)
{
    if (!body)
        return selection.location == NotFound ? Range(textLength, 0) : selection;
    if (selection.location == NotFound || selection.location >= body->end())
        return Range(body->end(), 0);
    if (selection.end() <= body->location)
        return Range(body->location, 0);
    return Range::intersection(selection, *body);
}

KELCodeGeneratorResult KELComponentCodeGenerator::generateCodeWithHtmlTemplate(QString& page, const QString& htmlLocation,
    const KELComponentCodeGeneratorResourcePaths& resourcesDirectory, KELInsertType insertType, const KELComponentInsertTarget* target,
    std::optional<Range> selection)
{
    const std::optional<Range> body = findRangeOfTagContents(QStringLiteral("body"), page);
    // With no selection the whole body content is the range, and with no body it is the end of the
    // page. No tracked facts are passed, so the facts are read from the page string each time.
    const Range range = selection ? insertionRange(body, *selection, page.size()) : body.value_or(Range(page.size(), 0));
    return generate(&page, htmlLocation, resourcesDirectory, insertType, range, body, target, nullptr);
}

namespace {

// A function-local static lets the test setter and the getter share one value. It starts at
// 1,048,576 characters.
qsizetype& workerReadLengthValue()
{
    // About a tenth of a second of reading on a slow machine.
    static qsizetype length = 1 << 20;
    return length;
}

} // namespace

void KELComponentCodeGenerator::setWorkerReadLengthForTesting(qsizetype length)
{
    workerReadLengthValue() = length;
}

qsizetype KELComponentCodeGenerator::workerReadLength()
{
    return workerReadLengthValue();
}

// A site folder that is given wins. Otherwise the document file's folder is used, or an empty
// string for an unsaved document. The version is recorded so the facts can be checked for
// staleness before they are used.
KELComponentInsertTarget KELComponentCodeGenerator::insertTargetForDocument(MyDocument& document, const QString& siteFolder)
{
    KELComponentInsertTarget target;
    target.location = document.fileURLPath();
    target.siteFolder = !siteFolder.isEmpty() || target.location.isEmpty() ? siteFolder : QFileInfo(target.location).path();
    if (KELHTMLView* view = document.textView()) {
        target.textVersion = view->textStorage()->charactersVersion();
        target.facts = KELComponentPageFacts::read(view->textStorage()->string(), view->selectedRange());
    }
    return target;
}

// Returns false without a view, and done is then never called. A short text is read at once, and
// done runs before this returns. A longer one is read on a detached thread, and done runs later
// from the application's event queue.
bool KELComponentCodeGenerator::readInsertTarget(MyDocument& document, const QString& siteFolder, QObject* context,
    std::function<void(const KELComponentInsertTarget&)> done)
{
    KELHTMLView* view = document.textView();
    if (!view)
        return false;
    const kit::TextStorage* storage = view->textStorage();
    if (storage->length() < workerReadLength()) {
        done(insertTargetForDocument(document, siteFolder));
        return true;
    }
    // The worker joins the text around the typing gap itself: nothing of the page is
    // copied here. An edit made meanwhile gives the editor a buffer of its own.
    auto target = std::make_shared<KELComponentInsertTarget>();
    target->location = document.fileURLPath();
    target->siteFolder = !siteFolder.isEmpty() || target->location.isEmpty() ? siteFolder : QFileInfo(target->location).path();
    target->textVersion = storage->charactersVersion();
    // A shared snapshot of the storage, so the worker reads the text as it was at this moment
    // while the editor goes on.
    auto snapshot = std::make_shared<kit::TextStorage::SharedSnapshot>(storage->sharedSnapshot());
    // A guarded pointer, so done is dropped if the context object is destroyed before the worker
    // finishes.
    QPointer<QObject> receiver(context);
    const Range selection = view->selectedRange();
    // The content model the worker reads by is built here first, not on its thread.
    (void)KELHTML5TagChecker::sharedInstance();
    std::thread([target, snapshot, receiver, selection, done = std::move(done)]() mutable {
        {
            const QString text = snapshot->joined();
            // The snapshot is released as soon as its text is joined, so it isn't held through the
            // parse.
            snapshot.reset();
            target->facts = KELComponentPageFacts::read(text, selection);
        }
        // The page's tree was built and freed here: its pages go back from this thread,
        // not when the window frees the facts.
        kit::giveBackFreedMemoryNow();
        QCoreApplication* app = QCoreApplication::instance();
        // Without an application instance there is no event loop to return to, and done is never
        // called.
        if (!app)
            return;
        // Queued on the application object, so done runs on that object's thread and not on the
        // worker.
        QMetaObject::invokeMethod(app, [target, receiver, done = std::move(done)] {
            if (receiver)
                done(*target);
        }, Qt::QueuedConnection);
    }).detach();
    return true;
}

KELCodeGeneratorResult KELComponentCodeGenerator::generateCodeInDocument(MyDocument& document,
    const KELComponentCodeGeneratorResourcePaths& resourcesDirectory, KELInsertType insertType)
{
    return generateCodeInDocument(document, resourcesDirectory, insertType, insertTargetForDocument(document));
}

KELCodeGeneratorResult KELComponentCodeGenerator::generateCodeInDocument(MyDocument& document,
    const KELComponentCodeGeneratorResourcePaths& resourcesDirectory, KELInsertType insertType, const KELComponentInsertTarget& given)
{
    KELHTMLView* view = document.textView();
    if (!view) {
        KELCodeGeneratorResult result;
        result.setPaths(resourcesDirectory);
        result.problems().append(QStringLiteral("The document has no text to insert into."));
        return result;
    }
    KELComponentInsertTarget target = given;
    // The facts carry offsets into the text. If the text changed since they were read, they are
    // read again synchronously from the text as it is now.
    if (target.textVersion != view->textStorage()->charactersVersion())
        target = insertTargetForDocument(document, given.siteFolder);
    // The range comes from the selection as it is now, while the body comes from the facts.
    const Range range = insertionRange(target.facts.body, view->selectedRange(), view->textStorage()->length());
    // Grouping makes every edit of the insert one undo step, named "Insert Component".
    kit::UndoManager* undo = view->editorUndoManager();
    if (undo)
        undo->beginUndoGrouping();
    // A copy the run updates after each edit, so the page need not be parsed again between
    // inserts.
    KELComponentPageFacts tracked = target.facts;
    KELCodeGeneratorResult result = generate(view, document.fileURLPath(), resourcesDirectory, insertType, range, tracked.body, &target, &tracked);
    if (undo) {
        undo->setActionName(QStringLiteral("Insert Component"));
        undo->endUndoGrouping();
    }
    return result;
}

KELCodeGeneratorResult KELComponentCodeGenerator::generate(HtmlObject html, const QString& location,
    const KELComponentCodeGeneratorResourcePaths& paths, KELInsertType insertType, Range bodyRange, std::optional<Range> body,
    const KELComponentInsertTarget* target, KELComponentPageFacts* tracked)
{
    // Every run starts from empty variables and ids.
    resetCustomVariables();
    KELCodeGeneratorResult result;
    result.setPaths(paths);
    // Without a definition the result carries only the paths.
    if (!m_compDef)
        return result;

    if (insertType == KELInsertType::Preview)
        setValue(QStringLiteral("PREVIEW"), true);
    // When wrapping is on, the selection is neither replaced nor read, and SELECTION is empty
    // unless the window's fields say otherwise.
    const bool wrap = kit::UserDefaults::standard().integerValue(KELShouldWrapInsertedTagsAroundSelectedTextKey) != 0;
    const bool takesSelection = m_compDef->usesSelection();
    // The part of the page the insert replaces: the selection as it is for a component
    // that does not take it, as whole elements for one that does. Only the body up to
    // the selection is read, and past it as far as the elements round it reach.
    if (!wrap) {
        const QString page = htmlText(html);
        const Range bounds = body.value_or(Range(0, page.size()));
        // The range taken is the selection widened to whole elements for a component that uses it,
        // bounded by the body. The tracked open elements are reused when there are any.
        bodyRange = KELComponentSelection::selectionTaken(page, bodyRange, bounds, takesSelection, m_compDef->bodyElementNames(),
            tracked ? &tracked->openAtSelection : nullptr);
        // One too long to start the window from is not replaced: the insert goes before it.
        if (bodyRange.length > KELComponentSelection::MaximumLength)
            bodyRange.length = 0;
    }
    const QString selected = wrap ? QString() : htmlText(html, bodyRange);
    // Blank space is no selection to wrap (the test page's empty body is just that).
    // Where the window's fields started from decides what SELECTION is, so the fields'
    // text goes in as markup exactly when it came from the page's markup.
    const QString selection = m_fieldsStartedFrom ? *m_fieldsStartedFrom
                                                  : (wrap || selected.trimmed().isEmpty() ? QString() : selected);
    // Variables set before templates run, so every template in the run sees them.
    setValue(QStringLiteral("SELECTION"), selection);
    setValue(QStringLiteral("RESOURCESDIR"), paths.scriptsPath());
    setValue(QStringLiteral("COMPONENTS"), KELComponentManager::componentsDirectory());
    if (!location.isEmpty())
        setValue(QStringLiteral("INSERTPATH"), location);

    // One budget for every template of the run, the generated files' included: a
    // template that runs away stops, and the user hears why.
    const KELComponentRenderBudget budget;
    // m_run holds the run's paths, insert type, the result's problem list, the copies made and the
    // files written, the folders, and the tracked facts. The problem list lives in result, which
    // outlives the run. m_run is cleared after the parts are placed.
    m_run = Run{paths, insertType, &result.problems(), {}, {}, target ? target->siteFolder : QString(),
        target ? target->insertFolder : QString(), tracked};
    // Ids already on the page are taken from the start, so uniquified ids avoid them.
    m_htmlIds = factsOf(html).ids;
    // A trial on a page of its own counts the ids of the page the insert is meant for too.
    if (target && !tracked)
        m_htmlIds.unite(target->facts.ids);
    // Includes are handled before any part, so their head links go in first and bodyRange is
    // shifted past them.
    for (const KELCodeGeneratorFile& file : processIncludes(html, location, paths, bodyRange, insertType, &result.problems()))
        result.addInclude(file);
    const QString name = m_compDef->component() ? m_compDef->component()->name().value_or(QString()) : QString();
    bool placed = false;
    // DOCPATH is set again before each part, so a value an earlier part's template stored under
    // that key doesn't reach the next.
    for (const auto& insert : m_compDef->insertedContent()) {
        if (!location.isEmpty())
            setValue(QStringLiteral("DOCPATH"), location);
        else
            m_customVariables.remove(QStringLiteral("DOCPATH"));
        QString content;
        insert->appendContentToString(content, *this);
        if (m_compDef->delineateWithComments()) {
            content = QStringLiteral("\n<!-- BEGIN COMPONENT %1 - Kelp Studio -->\n").arg(name) + content
                + QStringLiteral("\n<!-- END COMPONENT %1 - Kelp Studio -->\n").arg(name);
        }
        // A head part goes before the head's closing tag, and bodyRange is shifted to match.
        if (insert->insertType() == KELComponentInsertPrimary::Head) {
            insertHeadContent(content, html, bodyRange);
        } else {
            // What the wrapper cannot hold of the selection is mended.
            if (!wrap && !selection.trimmed().isEmpty())
                content = KELComponentSelection::withNestingMended(content);
            Range range = bodyRange;
            // Example: with a moved range of (200, 10) and replaced at 230, the moved text is
            // deleted first, and replaced then starts at 220.
            if (!placed && !wrap) {
                // The first part goes where its elements may stand; the rest follow it.
                placed = true;
                KELComponentSelection::Placement where;
                {
                    const QString page = htmlText(html);
                    // A page of its own is small: read anew, past what went into its head.
                    const std::optional<Range> now = tracked ? tracked->body : (body ? findRangeOfTagContents(QStringLiteral("body"), page) : body);
                    where = KELComponentSelection::placement(page, bodyRange, now.value_or(Range(0, page.size())), content, takesSelection,
                        tracked ? &tracked->openAtSelection : nullptr);
                }
                range = where.replaced;
                if (where.moved.location != NotFound) {
                    insertHTMLText(QString(), html, where.moved);
                    if (range.location >= where.moved.end())
                        range.location -= where.moved.length;
                }
            }
            // Only the selection is passed as kept text. The insert's copy of it keeps its own
            // case and indentation.
            const Range inserted = insertHTMLText(content, html, range, wrap ? QString() : selection);
            // Later parts go directly after the one just put in.
            bodyRange = Range(inserted.end(), 0);
        }
    }
    // Files copied as linked files during expansion follow the component's own includes.
    for (const KELCodeGeneratorFile& file : std::as_const(m_run->files))
        result.addInclude(file);
    m_run.reset();
    if (const QString stopped = budget.stopReason(); !stopped.isEmpty())
        result.problems().append(
            QStringLiteral("The component's template was stopped because %1; what it made until then is kept.").arg(stopped));
    return result;
}

// When inserting, existing files are looked for in the destination. Otherwise only PreInsert looks
// anywhere, in the target's insert folder, and every other case gets an empty string.
QString KELComponentCodeGenerator::folderOfExistingFiles(const QString& destinationDirectory, bool inserting) const
{
    if (inserting)
        return destinationDirectory;
    return m_run && m_run->insertType == KELInsertType::PreInsert ? m_run->insertFolder : QString();
}

std::optional<QString> KELComponentCodeGenerator::copyOfLinkedFile(const QString& path)
{
    // Works only inside a run, with a component and a scripts path. The canonical path resolves
    // links and is empty for a file that doesn't exist.
    if (!m_run || !m_compDef || !m_compDef->component() || m_run->paths.scriptsPath().isEmpty())
        return std::nullopt;
    const QString file = QFileInfo(path).canonicalFilePath();
    if (file.isEmpty())
        return std::nullopt;
    // A file already copied in this run gives back the same written path.
    if (const auto done = m_run->copies.constFind(file); done != m_run->copies.cend())
        return *done;
    const KELComponent& component = *m_compDef->component();
    for (const QString& folder : { component.path(), KELComponentManager::componentsSharedResourcesDirectory() }) {
        const QString root = QFileInfo(folder).canonicalFilePath();
        if (root.isEmpty() || !file.startsWith(root + QLatin1Char('/')))
            continue;
        // The file as a resource of the component, found where an include would find it.
        const QString resourceName = file.mid(root.size() + 1);
        // The file counts as a resource only if its relative name resolves back to the same file;
        // otherwise the next folder is tried.
        const std::optional<QString> source = KELComponentInclude::pathForResourceName(resourceName, component);
        if (!source || QFileInfo(*source).canonicalFilePath() != file)
            continue;
        return copyThroughInclude(file, resourceName, true);
    }
    // A file of the user's outside the site would be linked as "../.." and missing
    // where the site is published: it goes with the included files.
    const QString site = QFileInfo(m_run->siteFolder).canonicalFilePath();
    // No site folder, a file inside the site or the site itself, or something that isn't a regular
    // file gives no copy, and the link stays as it was.
    if (site.isEmpty() || file == site || file.startsWith(site + QLatin1Char('/')) || !QFileInfo(file).isFile())
        return std::nullopt;
    return copyThroughInclude(file, file, false);
}

std::optional<QString> KELComponentCodeGenerator::copyThroughInclude(const QString& file, const QString& key, bool isResource)
{
    // One include per file for the run: a file linked twice is copied once.
    std::shared_ptr<KELComponentInclude>& include = m_linkedFileIncludes[key];
    // The include map is kept on the generator and isn't cleared by resetCustomVariables. A file
    // is typed Image when QImageReader recognizes its format, and Binary otherwise.
    if (!include) {
        const auto type = QImageReader::imageFormat(file).isEmpty() ? KELComponentInclude::Binary : KELComponentInclude::Image;
        include = isResource ? KELComponentInclude::includeWithResourceName(key, type)
                             : KELComponentInclude::includeWithSourcePath(file, type);
    }
    const QString directory = m_run->paths.pathForType(include->type());
    const std::optional<QString> written
        = include->performCopy(*m_compDef->component(), directory, *this, m_run->insertType, m_run->problems);
    if (!written)
        return std::nullopt;
    // The copy is recorded, and its path relative to the type's directory is added to the run's
    // files.
    m_run->copies.insert(file, *written);
    m_run->files.append(KELCodeGeneratorFile(QDir(directory).relativeFilePath(*written), include.get()));
    return written;
}

QList<KELCodeGeneratorFile> KELComponentCodeGenerator::processIncludes(HtmlObject html, const QString& location,
    const KELComponentCodeGeneratorResourcePaths& paths, Range& bodyRange, KELInsertType insertType, QStringList* problems)
{
    QList<KELCodeGeneratorFile> files;
    QStringList scripts;
    QStringList styles;
    for (const auto& include : m_compDef->includes()) {
        const QString directory = paths.pathForType(include->type());
        // A failed copy is skipped. Any problem it hits goes to the problems list passed in.
        const std::optional<QString> written = include->performCopy(*m_compDef->component(), directory, *this, insertType, problems);
        if (!written)
            continue;
        // A page without a location yet (an untitled document) links by absolute URL.
        QString link = location.isEmpty()
            ? QUrl::fromLocalFile(*written).toString(QUrl::FullyEncoded)
            : stringByEncodingURLForInsert(UtilityFunctions::relativePathFromDirectory(QFileInfo(location).path(), *written));
        // In Preview a unique include gets a link that grows with each preview, "?preview=0", then
        // "?preview=1", and so on.
        if (insertType == KELInsertType::Preview && include->isUnique())
            link += QStringLiteral("?preview=%1").arg(m_previewId++);
        // The template variable named by the include holds the written file as a file URL.
        if (include->varName())
            setValue(*include->varName(), QUrl::fromLocalFile(*written));
        // A file the component writes is linked where it is, never copied again as a linked file.
        if (m_run) {
            if (const QString canonical = QFileInfo(*written).canonicalFilePath(); !canonical.isEmpty())
                m_run->copies.insert(canonical, *written);
        }
        if (include->type() == KELComponentInclude::Script)
            scripts.append(link);
        else if (include->type() == KELComponentInclude::Style)
            styles.append(link);
        files.append(KELCodeGeneratorFile(QDir(directory).relativeFilePath(*written), include.get()));
    }
    // All links are added in one pass after every copy, so the head is changed at most once.
    addScriptTags(scripts, styles, html, bodyRange);
    return files;
}

void KELComponentCodeGenerator::addScriptTags(const QStringList& scripts, const QStringList& styles, HtmlObject html, Range& bodyRange)
{
    if (scripts.isEmpty() && styles.isEmpty())
        return;
    QStringList newScripts = scripts;
    QStringList newStyles = styles;
    {
        // What the head links already is not linked twice.
        const KELComponentPageFacts facts = factsOf(html);
        // Matching is exact string equality. Scripts ["a.js", "a.js", "b.js"] with "b.js" already
        // in the head give one tag, for a.js.
        for (const QString& script : facts.headScripts)
            newScripts.removeAll(script);
        for (const QString& style : facts.headStyles)
            newStyles.removeAll(style);
    }
    newScripts.removeDuplicates();
    newStyles.removeDuplicates();
    if (newScripts.isEmpty() && newStyles.isEmpty())
        return;
    QString links;
    for (const QString& script : std::as_const(newScripts))
        links += QStringLiteral("<script type=\"text/javascript\" src=\"%1\"></script>\n").arg(script);
    for (const QString& style : std::as_const(newStyles))
        links += QStringLiteral("<link rel=\"stylesheet\" type=\"text/css\" href=\"%1\" />\n").arg(style);
    insertHeadContent(links, html, bodyRange);
}

void KELComponentCodeGenerator::insertHeadContent(const QString& content, HtmlObject html, Range& bodyRange)
{
    // With no head the content goes at the start of bodyRange, wrapped in comments that ask for a
    // head tag.
    qsizetype location = factsOf(html).headClose;
    QString text = content;
    if (location == NotFound) {
        location = bodyRange.location;
        text = QStringLiteral("<!-- Begin HEAD content. Kelp Studio could not find the HEAD section of your document. Please, add a "
                              "head tag and move this content within the tag. -->\n%1\n<!-- End HEAD content -->")
                   .arg(content);
    }
    const Range inserted = insertHTMLText(text, html, Range(location, 0));
    // Text put in at or before bodyRange's start moves it: (50, 20) with 30 characters at 40
    // becomes (80, 20). Text put in strictly inside collapses it to zero length at its start, and
    // text at its end leaves it as it is.
    if (bodyRange.location >= inserted.location)
        bodyRange.location += inserted.length;
    else if (inserted.location < bodyRange.end())
        bodyRange = Range(bodyRange.location, 0);
}

Range KELComponentCodeGenerator::insertHTMLText(const QString& text, HtmlObject html, Range range, const QString& kept)
{
    QString insert = text;
    // The page's own text put back where it was (the selection): neither its tags' case nor
    // its lines' indentation is the insert's to change.
    QList<Range> keptRanges;
    // Every occurrence of the kept text in the insert is found, without overlaps, and neither
    // capitalization nor indentation touches those characters.
    if (!kept.isEmpty()) {
        for (qsizetype at = insert.indexOf(kept); at >= 0; at = insert.indexOf(kept, at + kept.size()))
            keptRanges.append(Range(at, kept.size()));
    }
    auto isKept = [&keptRanges](qsizetype i) {
        return std::any_of(keptRanges.begin(), keptRanges.end(), [i](const Range& r) { return i >= r.location && i < r.end(); });
    };
    if (kit::UserDefaults::standard().boolValue(KELShouldCapitalizeTagsKey)) {
        QList<Range> names;
        // Name ranges are collected from a parse of the insert before any change, for opening and
        // closing tags alike.
        ParsedHtml(insert).walk([&names](const TagEnclosure& node) {
            for (const auto& tag : { node.tag(), node.closeTag() }) {
                if (tag && !tag->name().isEmpty() && tag->nameRange().location != NotFound)
                    names.append(tag->nameRange());
            }
            return true;
        });
        for (const Range& name : std::as_const(names)) {
            // Ranges past the insert's end are passed over, and so is any name that starts inside
            // kept text.
            if (name.end() <= insert.size() && !isKept(name.location))
                insert.replace(name.location, name.length, insert.mid(name.location, name.length).toUpper());
        }
    }

    // The base level is that of the insertion point. The first line is not indented, since it goes
    // on from that point.
    const qsizetype level = baseIndentLevel(html, range.location);
    const QString unit = UtilityFunctions::indentSpacerSpring();
    const QString indent = unit.repeated(level);
    QString indented;
    indented.reserve(insert.size() + insert.size() / 4);
    bool atLineStart = false;
    for (qsizetype i = 0; i < insert.size(); ++i) {
        const QChar c = insert.at(i);
        // Inside kept text, characters are copied as they are, and a tab there is never expanded.
        if (!keptRanges.isEmpty() && isKept(i)) {
            atLineStart = false;
            indented += c;
            continue;
        }
        // Only tabs at a line's start, one after another, are turned into the indent unit. With
        // level 2 and a unit of four spaces, "<ul>\n\t<li>" becomes "<ul>\n", then twelve spaces,
        // then "<li>".
        if (atLineStart && c == QLatin1Char('\t')) {
            indented += unit;
            continue;
        }
        atLineStart = false;
        indented += c;
        // A CR followed by LF counts as one line break, so the indent goes after the LF only.
        const bool crBeforeLf = c == QLatin1Char('\r') && i + 1 < insert.size() && insert.at(i + 1) == QLatin1Char('\n');
        if (UtilityFunctions::isNewLineCharacter(c) && !crBeforeLf) {
            indented += indent;
            atLineStart = true;
        }
    }

    // A string page is edited in place, and a view is edited through its undo-recording
    // replacement.
    if (QString* const* page = std::get_if<QString*>(&html))
        (*page)->replace(range.location, range.length, indented);
    else
        std::get<KELHTMLView*>(html)->replaceCharactersWithUndoInRange(range, indented);
    if (m_run && m_run->tracked) {
        // Only text after the insertion point moves (the run replaces nothing in the head).
        m_run->tracked->textWasInserted(range.end(), indented.size() - range.length);
    }
    // The result is the range of the new text in the page after the edit.
    return Range(range.location, indented.size());
}

void KELComponentCodeGenerator::populateWarningsOnResult(KELCodeGeneratorResult& result,
    const KELComponentCodeGeneratorResourcePaths& insertPaths) const
{
    // Each warning is cleared first, so an earlier call leaves none behind.
    for (KELCodeGeneratorFile& file : result.includes()) {
        file.setInsertWarning(std::nullopt);
        const KELComponentInclude* include = file.include();
        // Unique includes, and files with no include, are never warned about. A warning also needs
        // both the copy and the destination file to exist.
        if (!include || include->isUnique())
            continue;
        const QString source = result.pathForInclude(file);
        const QString target = insertPaths.pathForType(include->type()) + QLatin1Char('/') + file.insertedResourceName();
        if (!QFileInfo::exists(source) || !QFileInfo::exists(target))
            continue;
        bool warn = false;
        switch (include->type()) {
        case KELComponentInclude::Script:
        case KELComponentInclude::Style:
        case KELComponentInclude::Text:
            // For text kinds only the destination's checksum is checked; the source is not read.
            warn = !KELComponentInclude::verifyChecksumForFile(target);
            break;
        case KELComponentInclude::Image: {
            bool readSource = false;
            bool readTarget = false;
            const QByteArray a = fileBytes(source, &readSource);
            const QByteArray b = fileBytes(target, &readTarget);
            // If either file can't be read there is no warning. A file that won't decode, or two
            // sizes that differ, gives one.
            if (!readSource || !readTarget)
                break;
            QImage first = QImage::fromData(a);
            QImage second = QImage::fromData(b);
            if (first.isNull() || second.isNull() || first.size() != second.size()) {
                warn = true;
                break;
            }
            // Both images are converted to one pixel format so that they compare pixel by pixel
            // with a tolerance of 0.01.
            first = first.convertToFormat(QImage::Format_ARGB32);
            second = second.convertToFormat(QImage::Format_ARGB32);
            for (int y = 0; y < first.height() && !warn; ++y) {
                for (int x = 0; x < first.width(); ++x) {
                    if (!isRGBAEqual(first.pixelColor(x, y), second.pixelColor(x, y), 0.01)) {
                        warn = true;
                        break;
                    }
                }
            }
            break;
        }
        case KELComponentInclude::Binary: {
            bool readSource = false;
            bool readTarget = false;
            const QByteArray a = fileBytes(source, &readSource);
            const QByteArray b = fileBytes(target, &readTarget);
            // Binary files warn only when both are read and their bytes differ.
            warn = readSource && readTarget && a != b;
            break;
        }
        }
        if (warn)
            file.setInsertWarning(OverwriteWarning);
    }
}
