// Organize Tags and the character-entity table of the HTML checker.

#include "checker/KELSyntaxCheckTypeHTML.h"

#include "html/TagChecker.h"
#include "html/VocabularyServices.h"
#include "kit/Log.h"
#include "kit/Resources.h"
#include "kit/text/TextStorage.h"
#include "kit/text/TextView.h"
#include "support/KELXMLDocument.h"
#include "support/KELXMLNode.h"
#include "support/UtilityFunctions.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <atomic>
#include <thread>

namespace {

// Line breaks of the source. Only they and space, tab and form feed are layout: a
// no-break space, an em space or a line separator is content, which Organize Tags
// keeps where it stands.
bool isLineTerminator(QChar c)
{
    return c == u'\n' || c == u'\r';
}

bool isLayoutSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\f' || isLineTerminator(c);
}

// Elements whose content is shown as written: re-indenting would change the page.
bool keepsItsText(const QString& name)
{
    return name.compare(QLatin1String("pre"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("script"), Qt::CaseInsensitive) == 0
        || name.compare(QLatin1String("textarea"), Qt::CaseInsensitive) == 0;
}

qint64 deepestIndentLevel(const QString& indentUnit)
{
    // Indentation stops deepening past a depth and a width: a page nested thousands deep
    // would otherwise grow by its depth on every line, many times its size. The nesting
    // past it is still in the tags; only the spaces stop.
    constexpr qint64 deepestLevel = 32;
    constexpr qint64 widestIndent = 64;
    return std::clamp<qint64>(widestIndent / std::max<qsizetype>(1, indentUnit.size()), 1, deepestLevel);
}

// One edit of Organize Tags: the layout before a tag and what replaces it.
struct Edit {
    qsizetype location;
    qsizetype length;
    QString text;
};

// What a pass needs besides the text, read on the main thread.
struct OrganizeSettings {
    QString indentUnit;
    bool showHTML5 = true;
};

// The decisions for one element, and the edit before its children (its closing tag).
struct SpacingFrame {
    const TagEnclosure* node;
    qint64 level;
    size_t nextChild; // children still to space, from the last one back
    bool spaceOpen;
};

class Spacer {
public:
    Spacer(const QString& text, const QString& indentUnit, const TagChecker& vocabulary, QList<Edit>& edits)
        : m_text(text), m_indentUnit(indentUnit), m_edits(edits)
    {
        for (const QString& name : vocabulary.nonStructuralTags())
            m_nonStructural.insert(name);
    }

    // Replaces the layout before the tag with a line break and the indentation of the level.
    void spaceTagWithRange(kit::Range range, qint64 level)
    {
        QString spacing = QStringLiteral("\n");
        if (level > 0)
            spacing += m_indentUnit.repeated(std::min(level, deepestIndentLevel(m_indentUnit)));
        qsizetype start = range.location;
        while (start > 0 && isLayoutSpace(m_text.at(start - 1)))
            --start;
        // Layout that is already as it should be is left alone: nothing to edit, undo or colour.
        if (QStringView(m_text).mid(start, range.location - start) != spacing)
            m_edits.append(Edit { start, range.location - start, spacing });
    }

    SpacingFrame beginSpacing(const TagEnclosure& enclosure, qint64 level)
    {
        const std::shared_ptr<TagInstance>& open = enclosure.tag();
        const size_t children = enclosure.enclosed().size();
        if (open && keepsItsText(open->name()))
            return { &enclosure, level, 0, false };
        if (!open)
            return { &enclosure, level, children, false };

        const kit::Range openRange = open->location();
        const bool structural = open->name().isEmpty() || !m_nonStructural.contains(open->name());
        bool openOnOwnLine = structural;
        if (!structural) {
            qsizetype k = openRange.location - 1;
            while (k >= 0 && (m_text.at(k) == u' ' || m_text.at(k) == u'\t'))
                --k;
            openOnOwnLine = k >= 1 && isLineTerminator(m_text.at(k));
        }

        const std::shared_ptr<TagInstance>& close = enclosure.closeTag();
        if (!close)
            return { &enclosure, level, children, openOnOwnLine };

        const qsizetype contentStart = openRange.end();
        const qsizetype contentEnd = close->location().location;
        bool closeOnOwnLine = false;
        bool descend = false;
        if (structural && contentEnd - contentStart >= 100) {
            closeOnOwnLine = descend = true;
        } else {
            bool lineBreak = false;
            for (qsizetype k = contentStart; k < contentEnd && !lineBreak; ++k)
                lineBreak = isLineTerminator(m_text.at(k));
            if (lineBreak) {
                descend = true;
                closeOnOwnLine = structural || (contentEnd > 0 && isLayoutSpace(m_text.at(contentEnd - 1)));
            }
        }
        if (closeOnOwnLine)
            spaceTagWithRange(close->location(), level);
        return { &enclosure, level, descend ? children : 0, openOnOwnLine };
    }

    void spaceTagsInEnclosure(const TagEnclosure& enclosure, qint64 level)
    {
        // An explicit stack: pages nest deeper than the call stack would allow.
        std::vector<SpacingFrame> stack;
        stack.push_back(beginSpacing(enclosure, level));
        while (!stack.empty()) {
            SpacingFrame& top = stack.back();
            if (top.nextChild > 0) {
                --top.nextChild;
                const TagEnclosure& child = *top.node->enclosed()[top.nextChild];
                const qint64 childLevel = top.level + 1;
                stack.push_back(beginSpacing(child, childLevel));
                continue;
            }
            if (top.spaceOpen)
                spaceTagWithRange(top.node->tag()->location(), top.level);
            stack.pop_back();
        }
    }

private:
    const QString& m_text;
    const QString& m_indentUnit;
    QList<Edit>& m_edits;
    QSet<QString> m_nonStructural;
};

OrganizeSettings currentSettings()
{
    return { UtilityFunctions::indentSpacerSpring(), showHTML5Completions() };
}

// The edits of Organize Tags, from the end of the text backwards, so that each one's
// position is one of the text as parsed. Runs on any thread.
QList<Edit> organizeEdits(const QString& text, const OrganizeSettings& settings)
{
    const ShowHTML5CompletionsOnThisThread vocabularySetting(settings.showHTML5);
    QList<Edit> edits;
    KELSyntaxCheckTypeHTML& html = KELSyntaxCheckTypeHTML::sharedInstance();
    std::unique_ptr<TagEnclosure> root = html.parseText(text, kit::Range(0, text.size()), nullptr, false, true);
    Spacer(text, settings.indentUnit, TagChecker::currentTagChecker(), edits).spaceTagsInEnclosure(*root, -1);
    KELSyntaxCheckTypeHTML::releaseTree(std::move(root));
    // The line break an edit at the very start would put before everything is taken out
    // again at the end; it is left out at once, and so is the edit when that leaves the
    // text as it was.
    if (!edits.isEmpty() && edits.last().location == 0) {
        Edit& first = edits.last();
        first.text.remove(0, 1);
        if (QStringView(text).mid(0, first.length) == first.text)
            edits.removeLast();
    }
    return edits;
}

// An Organize Tags under way: the pass over a copy of the text runs on a worker, and
// its edits are made when it comes back, if the text is still the one read.
struct OrganizeJob {
    const kit::TextView* key = nullptr; // where organizing() holds the job
    QPointer<kit::TextView> view;
    OrganizeSettings settings;
    quint64 textVersion = 0;
    int runs = 0;
    std::function<void()> done;
    // Written by the worker before it hands the job back: the batch, and the undo that
    // takes it back (the old text of each piece, read from the text it was made from).
    kit::TextReplacements edits;
    kit::TextReplacements undo;
};

// The job of each view (main thread only).
QHash<const kit::TextView*, std::shared_ptr<OrganizeJob>>& organizing()
{
    static QHash<const kit::TextView*, std::shared_ptr<OrganizeJob>> jobs;
    return jobs;
}

// The edits (from the end backwards) as one batch in text order, with the line break
// that would begin the organized text taken out. Runs on the worker: a whole page holds
// a few hundred thousand edits.
kit::TextReplacements organizeBatch(const QString& text, const QList<Edit>& edits)
{
    std::vector<Edit> ordered(edits.crbegin(), edits.crend());
    // What begins the organized text: the new text of an edit at the start, else the
    // first character that the edits at the start leave.
    size_t k = 0;
    qsizetype p = 0;
    for (; k < ordered.size() && ordered[k].location == p && ordered[k].text.isEmpty(); ++k)
        p = ordered[k].location + ordered[k].length;
    if (k < ordered.size() && ordered[k].location == p && !ordered[k].text.isEmpty()) {
        if (isLineTerminator(ordered[k].text.front()))
            ordered[k].text.remove(0, 1);
    } else if (p < text.size() && isLineTerminator(text.at(p))) {
        if (k > 0)
            ++ordered[k - 1].length;
        else
            ordered.insert(ordered.begin(), Edit { 0, 1, QString() });
    }
    kit::TextReplacements batch;
    batch.reserve(ordered.size());
    qsizetype size = 0;
    for (const Edit& edit : ordered)
        size += edit.text.size();
    batch.texts.reserve(size);
    for (const Edit& edit : ordered)
        batch.append(kit::Range(edit.location, edit.length), edit.text);
    return batch;
}

// The batch made as one edit and one undo step. Undo and redo make the pieces again
// rather than put back the whole text, so that what lies between them (error marks,
// folds, the selection) stays where it is.
void applyOrganizeEdits(kit::TextView* view, kit::TextReplacements batch, kit::TextReplacements undo,
                        const std::function<void()>& done)
{
    if (batch.isEmpty()) {
        if (done)
            done();
        return; // already organized: nothing to undo
    }
    QList<kit::Range> selection;
    for (const kit::Range& r : view->selectedRanges()) {
        const qsizetype start = batch.mapPosition(r.location);
        selection.append(kit::Range(start, std::max(start, batch.mapPosition(r.end(), true)) - start));
    }
    // A whole page is made in steps: the caller hears of it once all is made.
    // Both records are moved in, never copied: on a whole page each is megabytes.
    auto edits = std::make_shared<const kit::TextReplacements>(std::move(batch));
    auto inverse = undo.isEmpty() ? nullptr : std::make_shared<const kit::TextReplacements>(std::move(undo));
    if (!view->replaceWithUndo(std::move(edits), std::move(inverse), selection, QStringLiteral("Organize Tags"), false, done)
        && done)
        done();
}

void startOrganizing(const std::shared_ptr<OrganizeJob>& job)
{
    kit::TextView* view = job->view;
    organizing().insert(job->key, job);
    ++job->runs;
    job->textVersion = view->textStorage()->charactersVersion();
    // The worker's own reference to the text: the editor's next edit gives the editor
    // a copy of its own while the worker still reads this one.
    auto text = std::make_shared<const QString>(view->textStorage()->string());
    std::thread([job, text = std::move(text)]() mutable {
        job->edits = organizeBatch(*text, organizeEdits(*text, job->settings));
        job->undo = job->edits.inverted([&text](kit::Range r) { return QStringView(*text).mid(r.location, r.length); });
        text.reset();
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [job] {
                auto current = organizing().find(job->key);
                if (current == organizing().end() || current.value() != job)
                    return; // Organize Tags was chosen again meanwhile
                kit::TextView* view = job->view;
                if (!view) {
                    organizing().erase(current);
                    return; // the view went
                }
                if (view->textStorage()->charactersVersion() != job->textVersion) {
                    // The text changed while it was read: read it as it is now.
                    if (job->runs < 5) {
                        startOrganizing(job);
                        return;
                    }
                    kit::log(QStringLiteral("Organize Tags gave up: the text kept changing while it was read"));
                    organizing().erase(current);
                    if (job->done)
                        job->done();
                    return;
                }
                organizing().erase(current);
                applyOrganizeEdits(view, std::move(job->edits), std::move(job->undo), job->done);
            }, Qt::QueuedConnection);
    }).detach();
}

} // namespace

QString KELSyntaxCheckTypeHTML::organizedText(const QString& text)
{
    // The edits come from the end backwards; put the text together from the front.
    const QList<Edit> edits = organizeEdits(text, currentSettings());
    QString out;
    out.reserve(text.size() + text.size() / 4);
    qsizetype from = 0;
    for (auto it = edits.crbegin(); it != edits.crend(); ++it) {
        out += QStringView(text).mid(from, it->location - from);
        out += it->text;
        from = it->location + it->length;
    }
    out += QStringView(text).mid(from);
    if (!out.isEmpty() && isLineTerminator(out.at(0)))
        out.remove(0, 1);
    return out;
}

void KELSyntaxCheckTypeHTML::organizeTags(kit::TextView* textView, std::function<void()> done)
{
    if (!textView || !textView->textStorage()) {
        if (done)
            done();
        return;
    }
    auto job = std::make_shared<OrganizeJob>();
    job->key = textView;
    job->view = textView;
    job->settings = currentSettings();
    job->done = std::move(done);
    // Chosen again while a pass runs: the new one replaces it.
    startOrganizing(job);
}

void KELSyntaxCheckTypeHTML::setCharacterRefPathForTesting(const QString& path)
{
    m_characterRefPath = path;
    m_characterRefDict.clear();
    m_characterRefDictLoaded = false;
}

void KELSyntaxCheckTypeHTML::loadCharacterRefDict()
{
    if (m_characterRefDictLoaded)
        return;
    m_characterRefDictLoaded = true;
    const QString path = m_characterRefPath.isEmpty() ? kit::resourcePath(QStringLiteral("htmlcharrefs.xml")) : m_characterRefPath;
    const std::optional<KELXMLDocument> document = KELXMLDocument::fromPath(path);
    if (!document)
        return;
    const std::optional<KELXMLNode> root = document->rootNode();
    if (!root)
        return;
    for (const KELXMLNode& node : root->childNodes()) {
        const std::optional<QString> character = node.valueForAttribute(QStringLiteral("character"));
        const std::optional<QString> ref = node.valueForAttribute(QStringLiteral("ref"));
        if (character && ref)
            m_characterRefDict.insert(*character, *ref);
        else
            kit::log(QStringLiteral("Error loading htmlcharrefs.xml: %1 %2").arg(character.value_or(QStringLiteral("(null)")),
                ref.value_or(QStringLiteral("(null)"))));
    }
}

std::optional<QString> KELSyntaxCheckTypeHTML::entityReferenceForCharacter(const QString& character)
{
    if (character.isEmpty()) {
        kit::log(QStringLiteral("Error: entityReferenceForCharacter, character is empty"));
        return std::nullopt;
    }
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, character);
    const qsizetype firstEnd = finder.toNextBoundary();
    if (firstEnd >= 0 && firstEnd < character.size()) {
        kit::log(QStringLiteral("Error: entityReferenceForCharacter, character has multiple characters: %1").arg(character));
        return std::nullopt;
    }
    loadCharacterRefDict();
    auto it = m_characterRefDict.constFind(character);
    if (it == m_characterRefDict.constEnd())
        return std::nullopt;
    return *it;
}
