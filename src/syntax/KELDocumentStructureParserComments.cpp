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

// The end of a comment made over range: a selection of whole lines ends after a line
// break, and the comment ends on the last line, after its text, the next line as it was.
qsizetype commentEndFor(const QString& text, Range range)
{
    qsizetype end = range.end();
    if (end - 1 > range.location && text.at(end - 1) == u'\n')
        --end;
    if (end - 1 > range.location
        && (text.at(end - 1) == u'\r' || text.at(end - 1) == QChar::LineSeparator
            || text.at(end - 1) == QChar::ParagraphSeparator))
        --end;
    return end;
}

// Whether text of the line follows the range: a line comment put in at the range's
// start would take it too. A range ending with its line's break, or followed only by
// blanks up to the line's end or the end of the language (`endsLanguage`), has none.
template <class EndsLanguage>
bool textFollowsOnItsLine(const QString& text, Range range, EndsLanguage&& endsLanguage)
{
    qsizetype p = range.end();
    if (p > range.location && isLineBreak(text.at(p - 1)))
        return false;
    while (p < text.size() && (text.at(p) == u' ' || text.at(p) == u'\t'))
        ++p;
    return p < text.size() && !isLineBreak(text.at(p)) && !endsLanguage(p);
}

// A block comment's marks, and how its closing mark is told in the text: the end
// mark without its last character ("--", "*"), any number of "~", then that last
// character; in HTML also with a "!" before the "~"s ("--!>" ends a comment too).
// Comments do not nest, so what a comment holds keeps its closing marks escaped by
// one more "~": one escape per mark, undone exactly.
struct BlockMarks
{
    QString open;
    QString close;
    QString body;
    QChar last;
    bool bang = false;
    // How far before the text held the body may start: "<!-->" and "<!--->" end there.
    qsizetype reach = 0;
};

BlockMarks blockMarks(const QString& open, const QString& close)
{
    BlockMarks marks;
    marks.open = open;
    marks.close = close;
    if (close.isEmpty())
        return marks;
    marks.body = close.left(close.size() - 1);
    marks.last = close.back();
    marks.bang = close == QLatin1String("-->");
    marks.reach = marks.bang ? std::min<qsizetype>(open.size(), marks.body.size()) : 0;
    return marks;
}

// The "~"s of the closing mark whose last character stands at i, in text whose
// comment's content starts at `from`; -1 when none ends there.
qsizetype closingTildes(QStringView s, qsizetype i, qsizetype from, const BlockMarks& marks)
{
    if (marks.body.isEmpty() || i < 0 || i >= s.size() || s.at(i) != marks.last)
        return -1;
    qsizetype j = i;
    while (j > from && s.at(j - 1) == u'~')
        --j;
    const qsizetype n = marks.body.size();
    qsizetype at = j - n;
    qsizetype earliest = from - marks.reach;
    if (marks.bang && j > from && s.at(j - 1) == u'!') {
        at = j - 1 - n;
        earliest = from;
    }
    return at >= std::max<qsizetype>(0, earliest) && s.mid(at, n) == marks.body ? i - j : -1;
}

// Whether the text is one comment: it starts with the opening mark and its first
// closing mark is its end.
bool isOneComment(QStringView s, const BlockMarks& marks)
{
    const qsizetype from = marks.open.size();
    if (marks.close.isEmpty() || s.size() < from + marks.close.size() || !s.startsWith(marks.open)
        || !s.endsWith(marks.close))
        return false;
    for (qsizetype i = s.indexOf(marks.last, from); i >= 0 && i < s.size() - 1; i = s.indexOf(marks.last, i + 1))
        if (closingTildes(s, i, from, marks) == 0)
            return false;
    return true;
}

// The one block comment that holds the whole range; NotFound when none.
Range commentHolding(const KELDocumentStructureParser& parser, KELSyntaxTextView* view, Range range)
{
    const Range none(kit::NotFound, 0);
    const Range around = parser.enclosingComment(view, range.location);
    if (around.location == kit::NotFound || around.location > range.location || range.end() > around.end()
        || (range.length == 0 && around.location == range.location))
        return none;
    const BlockMarks marks = blockMarks(parser.multiLineCommentStartString(), parser.multiLineCommentEndString());
    return isOneComment(view->textStorage()->substring(around), marks) ? around : none;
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
        // One block comment round the range, as a press on part of a line leaves it.
        const QString open = multiLineCommentStartString();
        const QString close = multiLineCommentEndString();
        if (clipped.length >= open.size() + close.size() && storage->substring(Range(clipped.location, open.size())) == open
            && storage->substring(Range(clipped.end() - close.size(), close.size())) == close)
            return true;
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
    // Whole lines commented end their comment before the last line break, which
    // stays outside it: the selection is one comment all the same.
    const qsizetype location = std::clamp<qsizetype>(range.location, 0, n);
    const Range clipped(location, std::clamp<qsizetype>(range.length, 0, n - location));
    const BlockMarks marks = blockMarks(multiLineCommentStartString(), multiLineCommentEndString());
    const QString tail = storage->substring(Range(clipped.end() - std::min<qsizetype>(clipped.length, 3 + marks.close.size()),
        std::min<qsizetype>(clipped.length, 3 + marks.close.size())));
    const qsizetype end = clipped.end() - (tail.size() - commentEndFor(tail, Range(0, tail.size())));
    // Menu validation asks after every keystroke: the ends first, the whole only when
    // they are a comment's.
    if (clipped.length >= marks.open.size() + marks.close.size()
        && storage->substring(Range(clipped.location, marks.open.size())) == marks.open
        && storage->substring(Range(end - marks.close.size(), marks.close.size())) == marks.close
        && isOneComment(storage->substring(Range(clipped.location, end - clipped.location)), marks))
        return true;
    return commentHolding(*this, view, Range(clipped.location, std::max(clipped.location, end) - clipped.location)).location
        != kit::NotFound;
}


bool KELDocumentStructureParser::endsLanguageAt(const QString&, qsizetype) const
{
    return false;
}

Range KELDocumentStructureParser::wholeTokens(const QString& text, Range range, const kit::TextStorage* storage) const
{
    if (range.length <= 0 || range.location < 0 || range.end() > text.size())
        return range;
    const QString extra = wordCharacters();
    auto word = [&extra](QChar c) { return c.isLetterOrNumber() || extra.contains(c); };
    qsizetype start = range.location;
    qsizetype end = range.end();
    while (start > 0 && word(text.at(start - 1)) && word(text.at(start)))
        --start;
    while (end < text.size() && word(text.at(end - 1)) && word(text.at(end)))
        ++end;
    if (tagsAreTokens() && storage) {
        // The tag an end falls inside ("<p cl|ass=x>"), as the colouring read it: a
        // quoted ">" and PHP inside the tag are the tag's.
        const SyntaxType* type = SyntaxManager::sharedInstance().typeForName(typeName());
        auto tagHolding = [&](qsizetype at) {
            return type && at >= 0 && at < storage->length() ? type->tagHolding(storage, at) : Range(kit::NotFound, 0);
        };
        // Code of another language the page holds (PHP between tags) is taken whole: a
        // mark inside it would be that language's text.
        auto islandHolding = [&](qsizetype at) {
            Range run(kit::NotFound, 0);
            if (!type || at < 0 || at >= storage->length())
                return run;
            const SyntaxStructureStack stack = type->storedStackAt(storage, at, &run);
            const QString name = stack.currentStructureName();
            return stack.depth() == 1 && (name == QLatin1String("php") || name == QLatin1String("ssiDirective"))
                ? run
                : Range(kit::NotFound, 0);
        };
        const Range before = islandHolding(start);
        if (before.location != kit::NotFound && before.location < start)
            start = before.location;
        const Range after = islandHolding(end - 1);
        if (after.location != kit::NotFound && after.end() > end)
            end = after.end();
        const Range first = tagHolding(start);
        if (first.location != kit::NotFound && first.location < start)
            start = first.location;
        const Range last = tagHolding(end - 1);
        if (last.location != kit::NotFound && last.end() > end)
            end = last.end();
    }
    return Range(start, end - start);
}

Range KELDocumentStructureParser::enclosingComment(KELSyntaxTextView* view, qsizetype location) const
{
    const Range none(kit::NotFound, 0);
    const QString structureName = commentStructureName();
    SyntaxType* type = SyntaxManager::sharedInstance().typeForName(typeName());
    if (!view || !view->textStorage() || !type || structureName.isEmpty() || location < 0
        || location >= view->textStorage()->length())
        return none;
    kit::TextStorage* storage = view->textStorage();
    Range effective = none;
    if (!type->textViewHasStructure(storage, structureName, location, &effective) || effective.location == kit::NotFound)
        return none;
    // Another language inside the comment (PHP in an HTML comment) splits its stored
    // state into pieces that all still name the comment: they are one comment.
    for (;;) {
        Range next = none;
        if (effective.end() >= storage->length()
            || !type->textViewHasStructure(storage, structureName, effective.end(), &next)
            || next.location != effective.end() || next.length <= 0)
            break;
        effective = Range(effective.location, next.end() - effective.location);
    }
    for (;;) {
        Range previous = none;
        if (effective.location <= 0
            || !type->textViewHasStructure(storage, structureName, effective.location - 1, &previous)
            || previous.location == kit::NotFound || previous.end() != effective.location || previous.length <= 0)
            break;
        effective = Range(previous.location, effective.end() - previous.location);
    }
    return effective;
}

Range KELDocumentStructureParser::addComments(
    KELSyntaxTextView* view, Range range, qsizetype* changeInLength, bool exact)
{
    if (!view || !view->textStorage())
        return range;
    const QString& text = view->textStorage()->string(); // a copy held would make the first mark copy the page
    if (range.location < 0 || range.location > text.size())
        return range;
    range.length = std::clamp<qsizetype>(range.length, 0, text.size() - range.location);
    QList<CommentEdit> edits;
    // A mark never splits a word or a tag: what the selection holds of one, it holds whole.
    if (!exact)
        range = wholeTokens(text, range, view->textStorage());

    if (!usesMultiLineComments()) {
        if (range.length > 0 && textFollowsOnItsLine(text, range, [&](qsizetype at) { return endsLanguageAt(text, at); })) {
            // A line comment would take the rest of the line: one block comment holds
            // the selection alone. It cannot hold a closing mark, so one opens again
            // after each; a second press takes exactly these marks away.
            const QString open = multiLineCommentStartString();
            const QString close = multiLineCommentEndString();
            edits.append({ Range(range.location, 0), open });
            qsizetype at = text.indexOf(close, range.location);
            for (; at >= 0 && at + close.size() < range.end(); at = text.indexOf(close, at + close.size()))
                edits.append({ Range(at + close.size(), 0), open });
            // One that ends the selection is closed at once.
            const bool closedAtEnd = at >= 0 && at + close.size() == range.end();
            edits.append({ Range(range.end(), 0), closedAtEnd ? open + close : close });
            return applyEdits(view, range, edits, true, changeInLength);
        }
        // Every line, those commented already too: a second press takes exactly
        // these marks away.
        const QString comment = lineCommentString();
        for (const auto& [position, line] : insertionPoints(text, range))
            edits.append({ Range(position, 0), comment });
        return applyEdits(view, range, edits, true, changeInLength);
    }

    // One comment round the selection, what it holds escaped: a second press finds
    // exactly one comment and gives the text back.
    const BlockMarks marks = blockMarks(multiLineCommentStartString(), multiLineCommentEndString());
    Range span = range;
    qsizetype end = exact ? range.end() : commentEndFor(text, range);
    if (!exact) {
        // A comment the selection starts or ends inside is taken in whole: a mark
        // inside it would end it early.
        const Range first = enclosingComment(view, span.location);
        if (first.location != kit::NotFound && first.location < span.location && first.end() > span.location)
            span = Range(first.location, span.end() - first.location);
        const Range last = end > span.location ? enclosingComment(view, end - 1) : Range(kit::NotFound, 0);
        if (last.location != kit::NotFound && last.end() > end) {
            end = last.end();
            span.length = std::max(span.end(), end) - span.location;
        }
    }
    QString held = marks.open;
    held.append(QStringView(text).mid(span.location, end - span.location));
    QString opening = marks.open;
    const qsizetype from = marks.open.size();
    for (qsizetype i = held.indexOf(marks.last, from); i >= 0; i = held.indexOf(marks.last, i + 1)) {
        if (closingTildes(held, i, from, marks) < 0)
            continue;
        const qsizetype at = span.location + i - from;
        if (at == span.location)
            opening += u'~'; // one edit per place
        else
            edits.append({ Range(at, 0), QStringLiteral("~") });
    }
    if (end == span.location) {
        edits.append({ Range(end, 0), opening + marks.close });
    } else {
        edits.prepend({ Range(span.location, 0), opening });
        edits.append({ Range(end, 0), marks.close });
    }
    return applyEdits(view, span, edits, true, changeInLength);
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
        // A block comment round the range (a press on part of a line puts one there):
        // its marks go, and those that opened it again after each closing mark it held.
        const QString open = multiLineCommentStartString();
        const QString close = multiLineCommentEndString();
        if (range.length >= open.size() + close.size() && containsAt(text, range.location, open)
            && containsAt(text, range.end() - close.size(), close)) {
            const qsizetype last = range.end() - close.size();
            edits.append({ Range(range.location, open.size()), QString() });
            for (qsizetype at = text.indexOf(close, range.location + open.size()); at >= 0 && at + close.size() + open.size() <= last;
                 at = text.indexOf(close, at + close.size()))
                if (containsAt(text, at + close.size(), open)) {
                    edits.append({ Range(at + close.size(), open.size()), QString() });
                    at += open.size();
                }
            edits.append({ Range(last, close.size()), QString() });
            return applyEdits(view, range, edits, false, changeInLength);
        }
        // The mark a press put at the insertion point first, else the line's own
        // before it; the range then starts at the first line's mark, where a press
        // puts it back.
        const QString comment = lineCommentString();
        Range span = range;
        for (const auto& [position, line] : insertionPoints(text, range)) {
            qsizetype at = containsAt(text, position, comment) ? position : effectiveCommentLocationInText(text, line);
            if (at == kit::NotFound || at > position)
                continue;
            if (edits.isEmpty() && at < span.location)
                span = Range(at, span.end() - at);
            edits.append({ Range(at, comment.size()), QString() });
        }
        return applyEdits(view, span, edits, false, changeInLength);
    }

    // The selection is one comment (the last line break outside it): its marks go,
    // and what it holds loses one "~" of each escaped closing mark. The text it held
    // is left selected.
    const BlockMarks marks = blockMarks(multiLineCommentStartString(), multiLineCommentEndString());
    qsizetype end = commentEndFor(text, range);
    if (!isOneComment(QStringView(text).mid(range.location, end - range.location), marks)) {
        // A selection inside a comment takes that comment off.
        const Range around = commentHolding(*this, view, Range(range.location, end - range.location));
        if (around.location == kit::NotFound)
            return range;
        range = around;
        end = around.end();
    }
    const QStringView comment = QStringView(text).mid(range.location, end - range.location);
    const qsizetype from = marks.open.size();
    edits.append({ Range(range.location, from), QString() });
    for (qsizetype i = comment.indexOf(marks.last, from); i >= 0 && i < comment.size() - 1;
         i = comment.indexOf(marks.last, i + 1))
        if (closingTildes(comment, i, from, marks) > 0)
            edits.append({ Range(range.location + i - 1, 1), QString() });
    edits.append({ Range(end - marks.close.size(), marks.close.size()), QString() });
    return applyEdits(view, Range(range.location, end - range.location), edits, false, changeInLength);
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
