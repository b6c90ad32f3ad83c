// Comment toggling and bookmark comments, shared by the language parsers.

#include "syntax/KELSyntaxTextView.h"
#include "kit/UndoManager.h"
#include "kit/text/TextStorage.h"
#include "syntax/KELDocumentStructureParser.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxType.h"

#include <QCoreApplication>
#include <algorithm>

using kit::Range;

namespace {

// A bookmark comment looks no further than this for its start and its text.
constexpr qsizetype BookmarkReach = 150;
constexpr qsizetype BookmarkNameLimit = 100;

bool isLineBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85);
}

// The line holding the index, its terminator included.
Range lineRangeAt(const QString& text, qsizetype index)
{
    qsizetype start = std::clamp<qsizetype>(index, 0, text.size());
    while (start > 0 && !isLineBreak(text.at(start - 1)))
        --start;
    // "\r\n" is one terminator: a start between its two halves belongs to the line before.
    if (start > 0 && start < text.size() && text.at(start - 1) == u'\r' && text.at(start) == u'\n')
        return Range(start, 1);
    qsizetype end = start;
    while (end < text.size() && !isLineBreak(text.at(end)))
        ++end;
    if (end < text.size()) {
        if (text.at(end) == u'\r' && end + 1 < text.size() && text.at(end + 1) == u'\n')
            end += 2;
        else
            ++end;
    }
    return Range(start, end - start);
}

// The same in a text storage, read where it stands.
Range lineRangeAt(const kit::TextStorage& text, qsizetype index)
{
    const qsizetype n = text.length();
    index = std::clamp<qsizetype>(index, 0, n);
    const qsizetype before = text.previousLineTerminator(index);
    const qsizetype start = before == kit::NotFound ? 0 : before + 1;
    if (start > 0 && start < n && text.characterAt(start - 1) == u'\r' && text.characterAt(start) == u'\n')
        return Range(start, 1);
    const qsizetype t = text.nextLineTerminator(start);
    if (t == kit::NotFound)
        return Range(start, n - start);
    const qsizetype end = text.characterAt(t) == u'\r' && t + 1 < n && text.characterAt(t + 1) == u'\n' ? t + 2 : t + 1;
    return Range(start, end - start);
}

bool containsAt(const QString& text, qsizetype index, const QString& what)
{
    return !what.isEmpty() && index >= 0 && index + what.size() <= text.size()
        && QStringView(text).mid(index, what.size()) == what;
}

// A name cut to its first characters when it runs long.
QString bookmarkName(const QString& raw)
{
    QString name = raw.trimmed();
    if (name.size() > BookmarkNameLimit)
        name.truncate(BookmarkNameLimit);
    return name;
}

struct CommentEdit
{
    Range range;
    QString replacement;
};

// The line-comment insertion points: the range's own location, then the start of
// each following line that begins inside the range.
QList<std::pair<qsizetype, Range>> insertionPoints(const QString& text, Range range)
{
    QList<std::pair<qsizetype, Range>> points;
    qsizetype position = std::clamp<qsizetype>(range.location, 0, text.size());
    Range line = lineRangeAt(text, position);
    points.append({ position, line });
    while (line.end() < range.end() && line.end() < text.size() && line.length > 0) {
        position = line.end();
        line = lineRangeAt(text, position);
        points.append({ position, line });
    }
    return points;
}

// Applies edits collected in text order, last first, as one undoable change.
Range applyEdits(KELSyntaxTextView* view, Range range, const QList<CommentEdit>& edits, bool adding,
    qsizetype* changeInLength)
{
    if (edits.isEmpty() || !view || !view->textStorage())
        return range;
    kit::TextStorage* storage = view->textStorage();
    for (const CommentEdit& edit : edits)
        if (edit.range.location < 0 || edit.range.end() > storage->length())
            return range;
    if (!view->isEditable())
        return range;
    const QString actionName = adding ? QCoreApplication::translate("KELDocumentStructureParser", "Comment Text")
                                      : QCoreApplication::translate("KELDocumentStructureParser", "Uncomment Text");
    if (edits.size() <= 4) {
        // A few marks (one comment round a stretch) are edits of their own: as one edit
        // they would count as an edit of everything between them, a whole large page.
        kit::TextReplacements pieces;
        for (const CommentEdit& edit : edits)
            pieces.append(edit.range, edit.replacement);
        if (!view->replaceApartWithUndo(pieces, actionName))
            return range;
        if (changeInLength)
            *changeInLength += pieces.changeInLength();
    } else {
        // Marks on every line are one edit. All lines or none: a change refused for one
        // of them leaves the text as it was.
        QList<Range> ranges;
        QStringList replacements;
        for (const CommentEdit& edit : edits) {
            ranges.append(edit.range);
            replacements.append(edit.replacement);
        }
        kit::UndoManager* undo = view->undoManager();
        if (undo)
            undo->beginUndoGrouping();
        if (!view->shouldChangeTextInRanges(ranges, replacements)) {
            if (undo)
                undo->endUndoGrouping();
            return range;
        }
        storage->beginEditing();
        for (qsizetype i = edits.size() - 1; i >= 0; --i) {
            const CommentEdit& edit = edits[i];
            storage->replaceCharacters(edit.range, edit.replacement);
            if (changeInLength)
                *changeInLength += edit.replacement.size() - edit.range.length;
        }
        storage->endEditing();
        if (undo) {
            undo->setActionName(actionName);
            undo->endUndoGrouping();
        }
    }
    view->didChangeText();

    if (adding) {
        qsizetype inserted = 0;
        for (const CommentEdit& edit : edits)
            inserted += edit.replacement.size();
        return Range(range.location, range.length + inserted);
    }
    // Removing: each end point moves back by what was deleted before it; a point
    // inside a deletion lands at the deletion's start.
    auto map = [&edits](qsizetype position) {
        qsizetype shift = 0;
        for (const CommentEdit& edit : edits) {
            if (edit.range.end() <= position)
                shift += edit.range.length;
            else if (edit.range.location < position)
                shift += position - edit.range.location;
        }
        return position - shift;
    };
    const qsizetype start = map(range.location);
    const qsizetype end = map(range.end());
    return Range(start, std::max<qsizetype>(0, end - start));
}

} // namespace

namespace {
// The first place of `what` at or after from that starts before limit (it may run on past
// it), -1 when none: a vectorised search for its first character, then a look at the rest.
qsizetype findStarting(QStringView text, QStringView what, qsizetype from, qsizetype limit)
{
    if (what.isEmpty())
        return -1;
    const QStringView searched = text.first(std::clamp<qsizetype>(limit, 0, text.size()));
    while (from < searched.size()) {
        const qsizetype at = searched.indexOf(what.front(), from);
        if (at < 0)
            return -1;
        if (text.sliced(at).startsWith(what))
            return at;
        from = at + 1;
    }
    return -1;
}
} // namespace

qsizetype KELDocumentStructureParser::effectiveCommentLocationInText(QStringView text, Range lineRange) const
{
    const QString escape = commentEscape();
    const QString comment = lineCommentString();
    const qsizetype end = std::min<qsizetype>(lineRange.end(), text.size());
    // From escape to escape (each takes the character after it along) up to the first
    // mark none of them covers; the marks and escapes are found by a vectorised search,
    // so a line of megabytes is read at the speed of the memory.
    qsizetype mark = -2; // not looked for yet
    for (qsizetype p = std::max<qsizetype>(0, lineRange.location); p < end;) {
        if (mark != -1 && mark < p)
            mark = findStarting(text, comment, p, end);
        if (mark < 0)
            return kit::NotFound;
        const qsizetype e = findStarting(text, escape, p, mark + 1);
        if (e < 0)
            return mark;
        p = e + escape.size() + 1;
    }
    return kit::NotFound;
}

bool KELDocumentStructureParser::isCommented(KELSyntaxTextView* view, Range range)
{
    if (!view || !view->textStorage())
        return false;
    const kit::TextStorage* storage = view->textStorage();
    const qsizetype n = storage->length();
    if (!usesMultiLineComments()) {
        // Menu validation asks after every keystroke: each line of the selection is read
        // where it stands, and only up to its insertion point, not copied (a minified
        // page is a line of megabytes).
        const qsizetype location = std::clamp<qsizetype>(range.location, 0, n);
        const Range clipped(location, std::clamp<qsizetype>(range.length, 0, n - location));
        const qsizetype reach = std::max(lineCommentString().size(), commentEscape().size()) + 1;
        qsizetype position = clipped.location;
        Range line = lineRangeAt(*storage, position);
        while (true) {
            const qsizetype to = std::min(line.end(), position + reach);
            const QStringView text = storage->stringView(Range(line.location, std::max<qsizetype>(0, to - line.location)));
            const qsizetype at = effectiveCommentLocationInText(text, Range(0, text.size()));
            if (at == kit::NotFound || line.location + at > position)
                return false;
            if (!(line.end() < clipped.end() && line.end() < n && line.length > 0))
                return true;
            position = line.end();
            line = lineRangeAt(*storage, position);
        }
    }
    Range tested = range;
    if (tested.length == 0) {
        if (tested.location <= 0 || tested.location >= n)
            return false;
        tested = Range(tested.location - 1, 2);
    }
    const QString structureName = commentStructureName();
    SyntaxType* type = SyntaxManager::sharedInstance().typeForName(typeName());
    if (!type || structureName.isEmpty())
        return false;
    Range effective(kit::NotFound, 0);
    if (!type->textViewHasStructure(view->textStorage(), structureName, tested.location, &effective))
        return false;
    // Another language inside the comment (PHP in an HTML comment) splits its stored
    // state into pieces that all still name the comment: they are one comment.
    while (effective.location != kit::NotFound && effective.end() < tested.end() && effective.end() < n) {
        Range next(kit::NotFound, 0);
        if (!type->textViewHasStructure(view->textStorage(), structureName, effective.end(), &next) || next.location != effective.end()
            || next.length <= 0)
            break;
        effective = Range(effective.location, next.end() - effective.location);
    }
    return effective.location != kit::NotFound && effective.location <= tested.location
        && tested.end() <= effective.end();
}

Range KELDocumentStructureParser::addComments(KELSyntaxTextView* view, Range range, qsizetype* changeInLength)
{
    if (!view || !view->textStorage())
        return range;
    const QString& text = view->textStorage()->string(); // a copy held would make the first mark copy the page
    if (range.location < 0 || range.location > text.size())
        return range;
    range.length = std::clamp<qsizetype>(range.length, 0, text.size() - range.location);
    QList<CommentEdit> edits;

    if (!usesMultiLineComments()) {
        const QString comment = lineCommentString();
        for (const auto& [position, line] : insertionPoints(text, range)) {
            const qsizetype at = effectiveCommentLocationInText(text, line);
            if (at == kit::NotFound || at > position)
                edits.append({ Range(position, 0), comment });
        }
        return applyEdits(view, range, edits, true, changeInLength);
    }

    const QString S = multiLineCommentStartString();
    const QString E = multiLineCommentEndString();
    const qsizetype e = range.end();
    bool inComment = range.length > 0 && isCommented(view, Range(range.location, 1));
    qsizetype p = range.location;
    for (;;) {
        if (inComment) {
            const qsizetype close = kit::TextStorage::indexOfMark(text, E, p);
            if (close < 0 || close + E.size() > e)
                break;
            p = close + E.size();
            inComment = false;
            if (p >= e)
                break;
        }
        // Open a new comment at p and run to the next existing comment mark.
        edits.append({ Range(p, 0), S });
        const qsizetype opened = p;
        bool closed = false;
        bool reopen = false;
        // The marks are found by search, not character by character: a whole large
        // page is one stretch to comment.
        const QStringView reach = QStringView(text).left(std::min<qsizetype>(text.size(), e - 1 + std::max(S.size(), E.size())));
        while (p < e) {
            const qsizetype nextStart = kit::TextStorage::indexOfMark(reach, S, p);
            const qsizetype nextEnd = kit::TextStorage::indexOfMark(reach, E, p);
            qsizetype next = e;
            if (nextStart >= 0 && nextStart < next)
                next = nextStart;
            if (nextEnd >= 0 && nextEnd < next)
                next = nextEnd;
            p = next;
            if (p >= e)
                break;
            if (containsAt(text, p, S)) {
                // Close ours before the existing comment; go on after it.
                if (p == opened)
                    edits.removeLast(); // nothing to comment before it
                else
                    edits.append({ Range(p, 0), E });
                p += S.size();
                inComment = true;
                reopen = true;
                break;
            }
            if (containsAt(text, p, E)) {
                // An existing end closes ours.
                if (p == opened)
                    edits.removeLast();
                p += E.size();
                closed = true;
                break;
            }
            ++p;
        }
        if (reopen)
            continue;
        if (closed) {
            if (p < e)
                continue;
            break;
        }
        // A selection of whole lines ends after a line break: the comment ends on the
        // last line, after its text, and the next line stays as it was.
        qsizetype end = e;
        if (end - 1 > opened && text.at(end - 1) == u'\n')
            --end;
        if (end - 1 > opened && (text.at(end - 1) == u'\r' || text.at(end - 1) == QChar::LineSeparator
                                    || text.at(end - 1) == QChar::ParagraphSeparator))
            --end;
        edits.append({ Range(end, 0), E });
        break;
    }
    return applyEdits(view, range, edits, true, changeInLength);
}

Range KELDocumentStructureParser::removeComments(KELSyntaxTextView* view, Range range, qsizetype* changeInLength)
{
    if (!view || !view->textStorage())
        return range;
    const QString& text = view->textStorage()->string(); // a copy held would make the first mark copy the page
    if (range.location < 0 || range.location > text.size())
        return range;
    range.length = std::clamp<qsizetype>(range.length, 0, text.size() - range.location);
    QList<CommentEdit> edits;

    if (!usesMultiLineComments()) {
        const QString comment = lineCommentString();
        for (const auto& [position, line] : insertionPoints(text, range)) {
            const qsizetype at = effectiveCommentLocationInText(text, line);
            if (at != kit::NotFound && at <= position)
                edits.append({ Range(at, comment.size()), QString() });
        }
        return applyEdits(view, range, edits, false, changeInLength);
    }

    const QString S = multiLineCommentStartString();
    const QString E = multiLineCommentEndString();
    bool inComment = false;
    qsizetype p = range.location;
    if (range.location < text.size() && isCommented(view, Range(range.location, 1))) {
        const qsizetype from = std::min<qsizetype>(range.location + S.size(), text.size()) - S.size();
        const qsizetype start = from < 0 ? -1 : text.lastIndexOf(S, from);
        if (start >= 0) {
            p = start;
            inComment = true;
        }
    }
    // A comment that starts inside the range is followed to its end.
    while ((p < range.end() || inComment) && p < text.size()) {
        if (containsAt(text, p, S)) {
            edits.append({ Range(p, S.size()), QString() });
            p += S.size();
            inComment = true;
        } else if (containsAt(text, p, E)) {
            edits.append({ Range(p, E.size()), QString() });
            p += E.size();
            inComment = false;
        } else {
            ++p;
        }
    }
    return applyEdits(view, range, edits, false, changeInLength);
}

KELDocumentStructureItemRef KELDocumentStructureParser::parseLineCommentInText(
    const QString& text, Range range, Range* actualRange)
{
    const QString comment = lineCommentString();
    const qsizetype x = range.location;
    if (comment.isEmpty() || x < 0 || x > text.size())
        return nullptr;
    const Range line = lineRangeAt(text, x);
    const qsizetype from = std::max(x - BookmarkReach, line.location);
    qsizetype c = kit::NotFound;
    for (qsizetype at = from; at <= x; ++at)
        if (containsAt(text, at, comment)) {
            c = at;
            break;
        }
    if (c == kit::NotFound)
        return nullptr;
    const qsizetype m = std::min<qsizetype>(c + BookmarkReach, text.size());
    qsizetype p = c + comment.size();
    while (p < m && (text.at(p) == u' ' || text.at(p) == u'\t'))
        ++p;
    if (p >= m || text.at(p) != u'!' || p + 1 >= m)
        return nullptr;
    // The item ends with the line's text: the line break after it belongs to the
    // text that follows, which a colouring pass clears separately.
    qsizetype lineEnd = line.end();
    while (lineEnd > line.location && isLineBreak(text.at(lineEnd - 1)))
        --lineEnd;
    const QString name = bookmarkName(text.mid(p + 1, std::min<qsizetype>(BookmarkReach, lineEnd - (p + 1))));
    if (name.isEmpty())
        return nullptr;
    auto item = KELDocumentStructureItem::itemWithTypeName(typeName());
    item->setName(name);
    item->setImageName(QStringLiteral("NavBookmark"));
    item->setDocStructureLength(lineEnd - c);
    if (actualRange)
        *actualRange = Range(c, lineEnd - c);
    return item;
}

KELDocumentStructureItemRef KELDocumentStructureParser::parseMultiLineCommentInText(
    const QString& text, Range range, Range* actualRange)
{
    const QString S = multiLineCommentStartString();
    const QString E = multiLineCommentEndString();
    const qsizetype x = std::min<qsizetype>(range.location, text.size());
    if (S.isEmpty() || x < 0)
        return nullptr;
    qsizetype c = kit::NotFound;
    for (qsizetype at = x; at >= std::max<qsizetype>(0, x - BookmarkReach); --at)
        if (containsAt(text, at, S)) {
            c = at;
            break;
        }
    if (c == kit::NotFound)
        return nullptr;
    const qsizetype m = std::min<qsizetype>(c + BookmarkReach, text.size());
    qsizetype p = c + S.size();
    while (p < m && text.at(p).isSpace())
        ++p;
    if (p >= m || text.at(p) != u'!' || p + 1 >= m)
        return nullptr;
    qsizetype textEnd = m;
    qsizetype e = m;
    for (qsizetype at = p + 1; at < m; ++at)
        if (containsAt(text, at, E)) {
            textEnd = at;
            e = at + E.size();
            break;
        }
    const QString name = bookmarkName(text.mid(p + 1, textEnd - (p + 1)));
    if (name.isEmpty())
        return nullptr;
    auto item = KELDocumentStructureItem::itemWithTypeName(typeName());
    item->setName(name);
    item->setImageName(QStringLiteral("NavBookmark"));
    item->setDocStructureLength(e - c);
    if (actualRange)
        *actualRange = Range(c, e - c);
    return item;
}
