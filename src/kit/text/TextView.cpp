/*
 * Shows and edits a TextStorage through a LayoutManager. It keeps a sorted list of selected ranges
 * with an anchor and a head, and turns key, mouse, input-method and drag events into moves and
 * edits. Each edit first passes shouldChangeTextInRange(s), which asks mayChangeTextInRange and
 * registers undo while the old text is still in the storage; then the storage changes, the
 * selection is set and didChangeText posts notifications. The storage reports each edit back
 * through didProcessEditing to adjustRangesForEdit, which moves misspelling marks, marked text,
 * pending spelling ranges and the selection. Repaints are gathered into one band per event-loop
 * turn, and spelling runs off timers in time-boxed slices.
 */
#include "kit/text/TextView.h"

#include "kit/Accessibility.h"
#include "kit/NotificationCenter.h"
#include "kit/TypingHold.h"
#include "kit/UndoManager.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "kit/text/TextViewAccessible.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDataStream>
#include <QDrag>
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyleHints>
#include <QUrl>
#include <algorithm>
#include <cstring>

namespace kit {

namespace {
// The primary selection is read from the view when a program asks for it (a middle
// click), not copied each time the selection changes: a whole large page selected
// would otherwise be copied (38 MB for a 19 MB page) at each change and held.
class PrimarySelectionData : public QMimeData
{
public:
    // The ranges are kept as they were when exported; later edits do not move them, so a late
    // request reads whatever text stands at those places now, cut back to the current length by
    // textOfRanges.
    PrimarySelectionData(const TextView* view, QList<Range> ranges)
        : m_view(view)
        , m_ranges(std::move(ranges))
    {
    }
    // Only plain text is offered, so a program asking for any other type gets nothing from
    // retrieveData.
    QStringList formats() const override { return { QStringLiteral("text/plain") }; }

protected:
    // Qt calls this when a format is requested; the answer is the selected ranges joined with
    // newlines, read at that moment.
    QVariant retrieveData(const QString& mimeType, QMetaType) const override
    {
        // A view destroyed since the export leaves the pointer null, and the request gets no data.
        if (!m_view || mimeType != QLatin1String("text/plain"))
            return {};
        return m_view->textOfRanges(m_ranges);
    }

private:
    // A QPointer clears itself when the TextView is destroyed, so a middle click after the view
    // has closed reads nothing rather than a freed widget.
    QPointer<const TextView> m_view;
    QList<Range> m_ranges;
};
// Letters, digits, combining marks (so an accent stays inside its word) and the underscore count
// as word characters: "foo_bar1" is one word, "a-b" is three runs.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c.isMark() || c == QLatin1Char('_');
}

// How many characters two texts have in common at their start (atEnd false) or their
// end, compared a block at a time: on a whole page a character loop costs tens of ms.
qsizetype commonLength(QStringView a, QStringView b, bool atEnd)
{
    // Blocks of 2048 UTF-16 units are compared with memcmp; only the block holding the first
    // difference is then walked character by character.
    constexpr qsizetype Block = 2048;
    // The common part can be no longer than the shorter text.
    const qsizetype most = std::min(a.size(), b.size());
    // At the end, both pointers start at the last `most` characters of their text, so equal
    // offsets from x and y line up from the back: for "abcXYZ" and "XYZ", x starts at "XYZ".
    const QChar* x = atEnd ? a.data() + a.size() - most : a.data();
    const QChar* y = atEnd ? b.data() + b.size() - most : b.data();
    qsizetype same = 0;
    while (same < most) {
        // The last block may be shorter than Block when fewer characters remain.
        const qsizetype n = std::min(Block, most - same);
        // Counting from the back, the block covers [most - same - n, most - same), so blocks walk
        // backwards from the end.
        const qsizetype at = atEnd ? most - same - n : same;
        // A differing block stops block stepping; `same` still counts only the blocks that
        // matched, and the loop below finds the exact place inside the failing block.
        if (std::memcmp(x + at, y + at, size_t(n) * sizeof(QChar)) != 0)
            break;
        same += n;
    }
    // Character by character from where the blocks stopped: "hello" and "jello" share 4 at the end
    // ("ello") and 0 at the start.
    while (same < most) {
        // The mirror index for the end: same 0 looks at the last character, same 1 at the one
        // before it.
        const qsizetype at = atEnd ? most - 1 - same : same;
        if (x[at] != y[at])
            break;
        ++same;
    }
    // The start and end counts of one pair may overlap: for "aa" and "aaa" both are 2, which
    // changedPiecesOf allows for.
    return same;
}
} // namespace

TextView::TextView(QWidget* parent) : QWidget(parent)
{
    // Focus comes by both tab and click.
    setFocusPolicy(Qt::StrongFocus);
    // Without this attribute Qt sends no inputMethodEvent or inputMethodQuery to the widget.
    setAttribute(Qt::WA_InputMethodEnabled);
    // paintEvent fills its own background through drawViewBackgroundInRect, so Qt does not erase
    // the widget before each paint.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops(true);
    setCursor(Qt::IBeamCursor);
    // Moves without a pressed button also reach mouseMoveEvent, which switches between the arrow
    // and the I-beam over text.
    setMouseTracking(true);
    m_storage = new TextStorage(this);
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The layout gets its font before it is bound to the view and the storage, so its first layout
    // already uses it.
    m_layout = new LayoutManager(this);
    m_layout->setFont(f);
    m_layout->setTextView(this);
    m_layout->setTextStorage(m_storage);
    connectLayout();
    // The selection is never left empty: moves and edits read m_selection.first() and last()
    // without checking.
    m_selection = {Range(0, 0)};
    // Half the platform's flash time is one on or off phase: a flash time of 1000 ms gives 500 ms,
    // and 0 or less (no flashing reported) falls back to 500.
    m_blinkTimer.setInterval(QApplication::cursorFlashTime() > 0 ? QApplication::cursorFlashTime() / 2 : 500);
    connect(&m_blinkTimer, &QTimer::timeout, this, &TextView::blink);
    m_autoScroll.setInterval(50);
    connect(&m_autoScroll, &QTimer::timeout, this, &TextView::autoScrollTick);
    // Each edit restarts this single-shot timer through scheduleSpelling, so checking waits until
    // typing pauses for 300 ms.
    m_spellTimer.setSingleShot(true);
    m_spellTimer.setInterval(300);
    connect(&m_spellTimer, &QTimer::timeout, this, &TextView::runSpelling);
    // A zero interval runs the next slice of a long check once the event loop has handled what is
    // waiting.
    m_spellTurnTimer.setSingleShot(true);
    m_spellTurnTimer.setInterval(0);
    connect(&m_spellTurnTimer, &QTimer::timeout, this, &TextView::runSpellingTurn);
    m_findTimer.setSingleShot(true);
    m_findTimer.setInterval(1000);
    // A location of NotFound means no find indicator; paintEvent draws it only while set.
    connect(&m_findTimer, &QTimer::timeout, this, [this] {
        m_findIndicator = Range(NotFound, 0);
        update();
    });
    connectStorage();
    // A screen reader hears of every selection change, whether made by the user or by code.
    connect(this, &TextView::selectionDidChange, this, &TextView::accessibleSelectionChanged);
    installTextViewAccessibleFactory();
    // The menu commands reach the focused view through the responder chain.
    const std::pair<const char*, void (TextView::*)()> commands[] = {
        {"undo:", &TextView::undo}, {"redo:", &TextView::redo},   {"cut:", &TextView::cut},
        {"copy:", &TextView::copy}, {"paste:", &TextView::paste}, {"selectAll:", &TextView::selectAll},
        {"delete:", &TextView::deleteSelection},
    };
    // Each command is registered under its name with a callback that calls the member on this
    // view.
    for (const auto& [name, method] : commands) {
        const QString action = QString::fromLatin1(name);
        // The member pointer is copied into the lambda, since the loop's structured binding does
        // not outlive the iteration.
        auto m = method;
        // The second callback retitles the undo and redo items from the undo manager, then answers
        // whether the item is enabled by the same rules the context menu uses.
        registerAction(action, [this, m](QObject*) { (this->*m)(); }, [this, action](QAction* item) {
            if (item && action == QLatin1String("undo:"))
                item->setText(undoManager()->undoMenuItemTitle());
            else if (item && action == QLatin1String("redo:"))
                item->setText(undoManager()->redoMenuItemTitle());
            return validateUserInterfaceItem(action);
        });
    }
}

TextView::~TextView()
{
    // Children (storage, layout manager) outlive this object's own part: cut them loose first.
    if (m_layout) {
        // The layout is told it has no view or storage before QObject deletes the children, so
        // none of its signals or calls reach a half-destroyed view.
        disconnect(m_layout, nullptr, this, nullptr);
        m_layout->setTextView(nullptr);
        m_layout->setTextStorage(nullptr);
    }
    if (m_storage)
        disconnect(m_storage, nullptr, this, nullptr);
}

void TextView::connectStorage()
{
    // The accessible map is rebuilt for the new storage before any reader asks.
    m_accessibleMapStale = true;
    // Every processed edit, attributes included, is reported to accessibility before ranges are
    // moved.
    connect(m_storage, &TextStorage::didProcessEditing, this, [this] {
        // (Attributes too: a fold or a placeholder is one.)
        accessibleTextEdited(m_storage->editedRange(), 0);
        // Only changes to characters move positions; an attribute-only edit leaves marks and the
        // selection where they are.
        if (m_storage->editedMask() & TextStorageEditedCharacters) {
            adjustRangesForEdit(m_storage->editedRange(), m_storage->changeInLength());
            accessibleSelectionChanged();
        }
    });
    connect(m_storage, &TextStorage::charactersWillBeReplaced, this, &TextView::accessibleCharactersWillChange);
    connect(m_storage, &TextStorage::charactersReplaced, this, &TextView::accessibleCharactersChanged);
}

void TextView::connectLayout()
{
    // A keystroke repaints the paragraphs it changed, not the view.
    connect(m_layout, &LayoutManager::heightChanged, this, &TextView::updateScrollBars);
    // A full repaint, for changes the layout cannot place in a band.
    connect(m_layout, &LayoutManager::needsDisplay, this, qOverload<>(&QWidget::update));
    // Band repaints are gathered by displayBand and flushed once per event-loop turn.
    connect(m_layout, &LayoutManager::needsDisplayInBand, this, &TextView::displayBand);
}

// Joins a band, in text container coordinates, to the one waiting to be repainted and posts one
// flush for all of them.
void TextView::displayBand(qreal top, qreal bottom)
{
    // A band whose bottom is above its top is empty and adds nothing.
    if (bottom < top)
        return;
    // An empty waiting band (flushDisplay leaves bottom one below top) is replaced; otherwise the
    // two are merged: [10,20] and [50,60] become [10,60], one repaint covering both and what lies
    // between.
    if (m_bandBottom < m_bandTop) {
        m_bandTop = top;
        m_bandBottom = bottom;
    } else {
        m_bandTop = std::min(m_bandTop, top);
        m_bandBottom = std::max(m_bandBottom, bottom);
    }
    // One queued flush per turn; while a flush is laying out, bands it produces join the current
    // band and are painted by that same flush.
    if (!m_flushPosted && !m_flushing) {
        m_flushPosted = true;
        QMetaObject::invokeMethod(this, &TextView::flushDisplay, Qt::QueuedConnection);
    }
}

void TextView::flushDisplay()
{
    // The flag is cleared first, so a band reported after this point posts a new flush.
    m_flushPosted = false;
    if (m_bandBottom < m_bandTop)
        return;
    const QRectF visible = visibleContainerRect();
    // Only a band that meets the visible part is worth laying out for; a hidden view or a band off
    // screen skips layout.
    if (isVisible() && m_bandTop <= visible.bottom() && m_bandBottom >= visible.top()) {
        // Laying out may find a height other than estimated: its band joins this one.
        m_flushing = true;
        m_layout->ensureLayoutForRect(visible);
        m_flushing = false;
    }
    // Only the visible part of the band is repainted.
    const qreal top = std::max(m_bandTop, visible.top());
    const qreal bottom = std::min(m_bandBottom, visible.bottom());
    // The waiting band is emptied (bottom below top) before the early return, so an off-screen
    // band is dropped, not carried over.
    m_bandBottom = m_bandTop - 1;
    if (bottom < top)
        return;
    // Container y plus this shift gives widget y: the container origin minus the scroll offset.
    const QPointF shift = textContainerOrigin() - visibleRect().topLeft();
    // The repaint spans the full width, widened by a pixel above and below to cover rounding of
    // fractional line edges.
    update(QRectF(0, top + shift.y(), width(), bottom - top).toAlignedRect().adjusted(0, -1, 0, 1));
}

void TextView::updateScrollBars()
{
    if (m_scrollView)
        m_scrollView->updateScrollBars();
}

void TextView::setTextStorage(TextStorage* storage)
{
    // A null storage or the current one changes nothing.
    if (!storage || storage == m_storage)
        return;
    // The old storage's signals are cut first, so its last edits no longer reach this view.
    disconnect(m_storage, nullptr, this, nullptr);
    TextStorage* old = m_storage;
    // A reader learns the new text as one replacement of the old (rare: views get their
    // document's storage once).
    if (isAccessibilityListening() && (old->length() > 0 || storage->length() > 0)) {
        QAccessibleTextUpdateEvent event(this, 0, old->string(), storage->string());
        sendAccessibilityEvent(event);
    }
    m_storage = storage;
    m_layout->setTextStorage(storage);
    connectStorage();
    // Only a storage this view owns is deleted, and later rather than now; one parented elsewhere
    // is left to its owner.
    if (old && old->parent() == this)
        old->deleteLater();
    // Positions in the old text mean nothing in the new one: the caret goes to the start.
    m_selection = {Range(0, 0)};
    m_anchor = m_head = 0;
    if (m_markedRange.location != NotFound)
        abandonComposition();
    // A typing run refers to the old text's positions, so it ends.
    breakUndoCoalescing();
    updateDocumentSize();
    update();
}

// Puts another layout manager in place of the current one, carrying over the font, wrap mode,
// container width and tab stops.
void TextView::replaceLayoutManager(LayoutManager* lm)
{
    if (!lm || lm == m_layout)
        return;
    const QFont f = m_layout->font();
    const WrapMode mode = m_layout->wrapMode();
    const qreal width = m_layout->containerWidth();
    const qreal tab = m_layout->tabStopDistance();
    LayoutManager* old = m_layout;
    // The old manager is cut loose from the storage and the view before it is scheduled for
    // deletion, so it neither lays out nor signals in the meantime.
    old->setTextStorage(nullptr);
    old->setTextView(nullptr);
    disconnect(old, nullptr, this, nullptr);
    old->deleteLater();
    m_layout = lm;
    // Parented to the view, the new manager is destroyed with it.
    lm->setParent(this);
    lm->setFont(f);
    lm->setTabStopDistance(tab);
    lm->setWrapMode(mode);
    lm->setContainerWidth(width);
    // The view is bound before the storage, the same order as in the constructor.
    lm->setTextView(this);
    lm->setTextStorage(m_storage);
    connectLayout();
    updateDocumentSize();
}

ScrollView* TextView::enclosingScrollView() const
{
    return m_scrollView;
}

QString TextView::string() const
{
    return m_storage->string();
}

// Replaces all text straight through the storage: mayChangeTextInRange is not asked and no undo is
// registered, then the caret goes to the start.
void TextView::setString(const QString& text)
{
    m_storage->replaceCharacters(Range(0, m_storage->length()), text);
    setSelectedRange(Range(0, 0));
    didChangeText();
}

// ---------------------------------------------------------------------------------------------
// Appearance

void TextView::setFont(const QFont& font)
{
    // The layout draws with its font and Qt reads the widget's, so both are set to the same one.
    m_layout->setFont(font);
    QWidget::setFont(font);
    updateDocumentSize();
}

QFont TextView::font() const
{
    return m_layout->font();
}

void TextView::setTextColor(const QColor& c)
{
    m_textColor = c;
    update();
}

void TextView::setBackgroundColor(const QColor& c)
{
    m_backgroundColor = c;
    update();
}

void TextView::setTextContainerInset(const QSizeF& inset)
{
    // The inset's width is taken off both sides of the wrap width, and its height is added above
    // and below the text in documentHeight.
    m_inset = inset;
    updateContainerWidth();
    updateDocumentSize();
}

void TextView::setWrapsLines(bool on)
{
    // The line at the top of the view stays at the top: the same offset in pixels is
    // another part of the page once its lines wrap otherwise.
    qsizetype top = -1;
    // Only when scrolled down is there a top line to keep; at the top of the page nothing moves.
    if (m_scrollView && m_storage->length() > 0 && m_scrollView->verticalScrollBar()->value() > 0)
        top = m_layout->characterIndexForPoint(QPointF(0, visibleContainerRect().top() + 1));
    m_wraps = on;
    // Setting 1 chooses character wrap; any other setting chooses word wrap.
    m_layout->setWrapMode(!on ? WrapMode::NoWrap : (m_wrapModeSetting == 1 ? WrapMode::CharacterWrap : WrapMode::WordWrap));
    updateContainerWidth();
    updateDocumentSize();
    // The remembered index must still be within the text before it is scrolled to.
    if (top >= 0 && top < m_storage->length()) {
        // Laying out what then shows may refine estimated heights above; scroll twice to settle.
        for (int pass = 0; pass < 2; ++pass) {
            const QRectF line = m_layout->lineFragmentRect(top);
            // The line's container top plus the container origin is the scroll value that puts it
            // at the view's top.
            m_scrollView->verticalScrollBar()->setValue(qRound(line.top() + textContainerOrigin().y()));
            m_layout->ensureLayoutForRect(visibleContainerRect());
        }
    }
}

void TextView::setWrapMode(int mode)
{
    // The mode is only stored and reapplied through setWrapsLines; it shows only while lines wrap.
    m_wrapModeSetting = mode;
    setWrapsLines(m_wraps);
}

void TextView::setTabStopDistance(qreal d)
{
    m_layout->setTabStopDistance(d);
}

void TextView::updateContainerWidth()
{
    // The wrap width is the view's width less both side insets, at least 20: a 300 px view with a
    // 10 px inset wraps at 280.
    if (m_wraps)
        m_layout->setContainerWidth(std::max<qreal>(20, width() - 2 * m_inset.width()));
    else
        m_layout->setContainerWidth(1.0e6);
}

qreal TextView::documentHeight() const
{
    // The laid-out height plus the inset above and below.
    return m_layout->usedHeight() + 2 * m_inset.height();
}

void TextView::updateDocumentSize()
{
    updateScrollBars();
    update();
}

// ---------------------------------------------------------------------------------------------
// Geometry

QRectF TextView::visibleRect() const
{
    // Three coordinate spaces are in use: the widget's, the document's (the widget's plus the
    // scroll offset), and the container's (the document's less textContainerOrigin).
    QPointF offset(0, 0);
    // Without a scroll view the view shows the document from its origin.
    if (m_scrollView)
        offset = QPointF(m_scrollView->horizontalScrollBar()->value(), m_scrollView->verticalScrollBar()->value());
    return QRectF(offset, QSizeF(width(), height()));
}

QRectF TextView::visibleContainerRect() const
{
    // The same rectangle in the layout's container coordinates.
    return visibleRect().translated(-textContainerOrigin());
}

QPointF TextView::viewPointToDocument(const QPointF& p) const
{
    return p + visibleRect().topLeft();
}

QPointF TextView::documentPointToView(const QPointF& p) const
{
    return p - visibleRect().topLeft();
}

qsizetype TextView::characterIndexForInsertionAtPoint(const QPointF& viewPoint)
{
    // Callers pass a document point; taking off the container origin gives the layout's
    // coordinates.
    return m_layout->insertionIndexForPoint(viewPoint - textContainerOrigin());
}

qsizetype TextView::characterIndexForPoint(const QPointF& viewPoint)
{
    return m_layout->characterIndexForPoint(viewPoint - textContainerOrigin());
}

QRectF TextView::caretRect() const
{
    // The caret's rectangle in document coordinates, at the head and on the side its affinity
    // chooses.
    return m_layout->caretRect(m_head, m_affinity).translated(textContainerOrigin());
}

// The first line's rectangle of a range, in widget coordinates, as the input method uses it for
// its candidate window.
QRectF TextView::firstRectForCharacterRange(Range range) const
{
    QRectF r;
    if (range.length <= 0) {
        // An empty range answers with the caret rectangle at its location.
        r = m_layout->caretRect(range.location, m_affinity);
    } else {
        // The first line is in the first paragraph: the others need no layout.
        const Range first = m_layout->paragraphRangeAtIndex(m_layout->paragraphIndexForCharacter(range.location));
        // Only the first paragraph's part of the range is measured, so a range over a whole page
        // costs one paragraph of layout.
        const QList<QRectF> rects = m_layout->selectionRects(Range::intersection(range, first));
        // A range that yields no rectangles falls back to the caret at its start.
        r = rects.isEmpty() ? m_layout->caretRect(range.location) : rects.first();
    }
    // Container to document by the origin, then document to widget by the scroll offset.
    return QRectF(documentPointToView(r.topLeft() + textContainerOrigin()), r.size());
}

QRect TextView::screenRectForCharacterRange(Range range) const
{
    const QRectF r = firstRectForCharacterRange(range);
    // Turned to global screen coordinates for callers outside the widget.
    return QRect(mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
}

// Scrolls the least amount that brings a document rectangle into view, vertically flush with the
// nearer edge and horizontally with a 20 px margin.
void TextView::scrollRectToVisible(const QRectF& rect)
{
    if (!m_scrollView)
        return;
    QScrollBar* v = m_scrollView->verticalScrollBar();
    QScrollBar* h = m_scrollView->horizontalScrollBar();
    const QRectF vis = visibleRect();
    // A rectangle above the view goes to its top; one below goes to its bottom: view top 100 and
    // height 400 with a rectangle ending at 520 scroll to 120.
    if (rect.top() < vis.top())
        v->setValue(int(std::floor(rect.top())));
    else if (rect.bottom() > vis.bottom())
        v->setValue(int(std::ceil(rect.bottom() - vis.height())));
    // Horizontally the margin leaves 20 px of context beside the caret, on whichever side it left
    // the view.
    if (rect.left() < vis.left())
        h->setValue(int(std::floor(rect.left() - 20)));
    else if (rect.right() > vis.right())
        h->setValue(int(std::ceil(rect.right() - vis.width() + 20)));
}

void TextView::scrollRangeToVisible(Range range)
{
    // A range with no location has nothing to scroll to.
    if (range.location == NotFound)
        return;
    // Cut back to the text, so a range past the end scrolls to the end.
    range = Range::intersection(range, Range(0, m_storage->length()));
    QRectF r = m_layout->caretRect(range.location, m_affinity);
    // The range's end is brought in too when start and end fit in one screen; a longer range shows
    // its start.
    if (range.length > 0) {
        const QRectF e = m_layout->caretRect(range.end(), SelectionAffinity::Upstream);
        if (e.bottom() - r.top() < visibleRect().height())
            r = r.united(e);
    }
    // Estimated heights above may have been refined by laying out; scroll twice to settle.
    scrollRectToVisible(r.translated(textContainerOrigin()));
    m_layout->ensureLayoutForRect(visibleContainerRect());
    // The second pass uses only the start, measured again after layout.
    r = m_layout->caretRect(range.location, m_affinity);
    scrollRectToVisible(r.translated(textContainerOrigin()));
}

// ---------------------------------------------------------------------------------------------
// Selection

void TextView::setSelectedRange(Range range)
{
    // A selection set by code: no willChangeSelection hook, no granularity and no primary
    // selection export, unlike setSelectedRangesFromUser.
    setSelectedRanges(QList<Range>{range}, SelectionAffinity::Downstream, false);
}

void TextView::setSelectedRangeWithCaretAtStart(Range range)
{
    // A selection that holds the anchor at one end puts the caret at the other.
    if (range.length > 0)
        m_anchor = range.end();
    setSelectedRange(range);
}

void TextView::setSelectedRanges(const QList<Range>& ranges)
{
    setSelectedRanges(ranges, SelectionAffinity::Downstream, false);
}

void TextView::setSelectedRanges(const QList<Range>& ranges, SelectionAffinity affinity, bool stillSelecting)
{
    applySelection(ranges, affinity, stillSelecting, false);
}

void TextView::reapplySelection(const QList<Range>& ranges, SelectionAffinity affinity, bool stillSelecting)
{
    applySelection(ranges, affinity, stillSelecting, false);
}

// The path for selections the user makes: each range is widened to the current granularity,
// offered to willChangeSelection, and applied only if something valid comes back.
void TextView::setSelectedRangesFromUser(const QList<Range>& ranges, SelectionAffinity affinity, bool stillSelecting)
{
    // A view that is not selectable ignores user selection.
    if (!m_selectable)
        return;
    QList<Range> proposed;
    for (const Range& r : ranges)
        proposed.append(selectionRangeForProposedRange(r, m_granularity));
    QList<Range> result = willChangeSelection(m_selection, proposed);
    // An empty or invalid answer keeps the selection as it was.
    QList<Range> valid;
    for (const Range& r : result) {
        if (r.location != NotFound && r.location >= 0)
            valid.append(r);
    }
    if (valid.isEmpty())
        return;
    // A user's selection change ends the typing run, so typing after it is its own undo step.
    breakUndoCoalescing();
    applySelection(valid, affinity, stillSelecting, true);
    // The primary selection is exported once, at the end of a mouse drag or on a keyboard move,
    // not at each step of a drag.
    if (!stillSelecting)
        exportPrimarySelection();
}

void TextView::exportPrimarySelection()
{
    // What the user selects is what a middle click elsewhere pastes (X11 and Wayland habit).
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Platforms without a selection clipboard, and a lone caret, export nothing.
    if (!clipboard->supportsSelection() || (selectedRange().length == 0 && m_selection.size() <= 1))
        return;
    // The clipboard takes ownership of the mime data; the text is read only when some program asks
    // for it.
    clipboard->setMimeData(new PrimarySelectionData(this, m_selection), QClipboard::Selection);
}

void TextView::pastePrimarySelection(qsizetype index)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // A middle click pastes only into an editable view on a platform that has a selection
    // clipboard.
    if (!m_editable || !clipboard->supportsSelection())
        return;
    const QMimeData* data = clipboard->mimeData(QClipboard::Selection);
    if (!canReadMimeData(data))
        return;
    breakUndoCoalescing();
    // The caret goes to the click first, so the undo registered by the paste restores a caret
    // there.
    m_granularity = SelectionGranularity::Character;
    setSelectedRanges({Range(index, 0)});
    const QString text = plainTextFromMimeData(data);
    // Inserted at the click point as one undo step named Paste; the caret ends after it.
    replaceWithUndo(Range(index, 0), text, tr("Paste"));
    scrollRangeToVisible(selectedRange());
}

// Cleans, sorts and stores a selection, deriving the anchor and head, and repaints the old and new
// selections only when the list changed.
void TextView::applySelection(const QList<Range>& ranges, SelectionAffinity affinity, bool, bool)
{
    const qsizetype n = m_storage->length();
    QList<Range> clean;
    for (Range r : ranges) {
        // Ranges with no location or a negative one are dropped.
        if (r.location == NotFound || r.location < 0)
            continue;
        // Each range is cut back to the text: with 10 characters, (8,5) becomes (8,2) and (15,3)
        // becomes (10,0).
        r.location = std::min(r.location, n);
        r.length = std::clamp<qsizetype>(r.length, 0, n - r.location);
        clean.append(r);
    }
    // Nothing valid left keeps a caret at the start of the current selection, within the text.
    if (clean.isEmpty())
        clean.append(Range(std::min(selectedRange().location, n), 0));
    // Ranges are sorted by start; overlapping ranges are not merged.
    std::sort(clean.begin(), clean.end(), [](const Range& a, const Range& b) { return a.location < b.location; });
    // Keep the anchor of an extension when the single range still holds it.
    const Range first = clean.first();
    const Range lastR = clean.last();
    // An anchor at either end of a single range stays, and the head goes to the other end: anchor
    // 3 with range (3,7) gives head 10.
    if (clean.size() == 1 && first.length > 0 && (m_anchor == first.location || m_anchor == first.end())) {
        m_head = m_anchor == first.location ? first.end() : first.location;
    } else if (clean.size() == 1 && first.length > 0 && (m_head == first.location || m_head == first.end())) {
        m_anchor = m_head == first.location ? first.end() : first.location;
    } else {
        // For several ranges, or a range that holds neither, the anchor is the first start and the
        // head the last end.
        m_anchor = first.location;
        m_head = lastR.end();
    }
    // A single caret puts anchor and head at the same place.
    if (first.length == 0 && clean.size() == 1)
        m_anchor = m_head = first.location;
    const bool changed = clean != m_selection;
    const QList<Range> before = m_selection;
    m_selection = clean;
    m_affinity = affinity;
    if (changed) {
        resetBlink();
        // Repaint where the selection was and where it is.
        auto repaint = [this](const QList<Range>& ranges) {
            for (const Range& r : ranges) {
                const auto [top, bottom] = m_layout->paragraphBand(r);
                displayBand(top, bottom);
            }
        };
        repaint(before);
        repaint(m_selection);
        Q_EMIT selectionDidChange();
        NotificationCenter::defaultCenter().post(TextViewDidChangeSelectionNotification, this);
    }
}

// By default the proposed selection is accepted as it is.
QList<Range> TextView::willChangeSelection(const QList<Range>&, const QList<Range>& proposed)
{
    return proposed;
}

// The word or run of white space around an index, for double clicks and word granularity; a
// punctuation character or a line end answers with its own composed character range.
Range TextView::wordRangeAt(qsizetype index) const
{
    // Read by character: the whole string would make the storage close its typing gap.
    const TextStorage& s = *m_storage;
    const qsizetype n = s.length();
    // Empty text answers with an empty range at 0.
    if (n == 0)
        return Range(0, 0);
    index = std::clamp<qsizetype>(index, 0, n);
    // At the end of the text, or on a line end that follows a non-line-end, the index steps back
    // one, so a double click past a line's last word selects that word.
    if (index == n || (TextStorage::isLineTerminator(s.characterAt(index)) && index > 0 && !TextStorage::isLineTerminator(s.characterAt(index - 1))))
        index = std::max<qsizetype>(0, index - 1);
    const QChar c = s.characterAt(index);
    if (TextStorage::isLineTerminator(c))
        return m_storage->composedCharacterRange(index);
    qsizetype a = index, b = index + 1;
    // A run of word characters in both directions.
    if (isWordChar(c)) {
        while (a > 0 && isWordChar(s.characterAt(a - 1)))
            --a;
        while (b < n && isWordChar(s.characterAt(b)))
            ++b;
    } else if (c.isSpace()) {
        // A run of spaces and tabs, not crossing a line end: in "foo  bar", index 4 gives (3,2).
        while (a > 0 && s.characterAt(a - 1).isSpace() && !TextStorage::isLineTerminator(s.characterAt(a - 1)))
            --a;
        while (b < n && s.characterAt(b).isSpace() && !TextStorage::isLineTerminator(s.characterAt(b)))
            ++b;
    } else {
        return m_storage->composedCharacterRange(index);
    }
    return Range(a, b - a);
}

Range TextView::selectionRangeForProposedRange(Range proposed, SelectionGranularity granularity)
{
    // Character granularity keeps the range; Word spans the words at its first and last character;
    // Paragraph takes the whole paragraphs it touches.
    switch (granularity) {
    case SelectionGranularity::Character:
        return proposed;
    case SelectionGranularity::Word: {
        Range a = wordRangeAt(proposed.location);
        // The last character is end() - 1, so a range ending just before a word does not take that
        // word.
        if (proposed.length > 0)
            a = Range::unionOf(a, wordRangeAt(proposed.end() - 1));
        return a;
    }
    case SelectionGranularity::Paragraph:
        return m_storage->paragraphRange(proposed);
    }
    return proposed;
}

// ---------------------------------------------------------------------------------------------
// Moves

void TextView::moveTo(qsizetype index, bool extend, SelectionAffinity affinity)
{
    // The target is kept within the text; keyboard moves always select by character.
    index = std::clamp<qsizetype>(index, 0, m_storage->length());
    m_granularity = SelectionGranularity::Character;
    if (extend) {
        const qsizetype a = m_anchor;
        // From the anchor to the target, either way round: anchor 10 and target 4 give (4,6).
        const Range r(std::min(a, index), std::abs(index - a));
        m_head = index;
        m_anchor = a;
        setSelectedRangesFromUser({r}, affinity, false);
        // The hooks may have changed the range; keep the anchor side.
        const Range now = selectedRange();
        // The hooks may have widened or moved the range; anchor and head are set again on its
        // ends, the anchor on the side it came from.
        if (now.length > 0) {
            if (index >= a) {
                m_anchor = now.location;
                m_head = now.end();
            } else {
                m_anchor = now.end();
                m_head = now.location;
            }
        }
    } else {
        setSelectedRangesFromUser({Range(index, 0)}, affinity, false);
    }
    // The head, not the whole selection, is brought into view.
    scrollRangeToVisible(Range(m_head, 0));
}

void TextView::moveLeft()
{
    // A horizontal move forgets the remembered column.
    m_goalX = -1;
    const Range r = selectedRange();
    // With a selection, Left collapses it to its start instead of moving.
    if (r.length > 0 || m_selection.size() > 1)
        moveTo(m_selection.first().location, false);
    else
        moveTo(m_layout->previousCaretPosition(r.location), false);
}

void TextView::moveRight()
{
    m_goalX = -1;
    const Range r = selectedRange();
    // With a selection, Right collapses it to its end.
    if (r.length > 0 || m_selection.size() > 1)
        moveTo(m_selection.last().end(), false);
    else
        moveTo(m_layout->nextCaretPosition(r.location), false);
}

// The caret position one distance above or below the head, in the remembered column; the column is
// taken from the caret on the first vertical move and kept after.
qsizetype TextView::verticalTarget(bool down, qreal distance)
{
    const QRectF caret = m_layout->caretRect(m_head, m_affinity);
    if (m_goalX < 0)
        m_goalX = caret.left();
    // From the middle of the caret's line: caret top 40, height 16, one line of 16 up gives y 32,
    // inside the line above.
    const qreal y = down ? caret.top() + caret.height() / 2 + distance : caret.top() + caret.height() / 2 - distance;
    // Past the top goes to the start of the text, past the laid-out bottom to its end.
    if (y < 0)
        return 0;
    if (y >= m_layout->usedHeight())
        return m_storage->length();
    return m_layout->insertionIndexForPoint(QPointF(m_goalX, y));
}

void TextView::moveUp()
{
    // The column before the move is kept, so repeated Up and Down stay in it across short lines.
    const qreal goal = m_goalX;
    const Range r = selectedRange();
    // With a selection, the move starts from its start.
    if (r.length > 0)
        m_head = r.location;
    m_goalX = goal;
    const qsizetype t = verticalTarget(false, m_layout->lineHeight());
    moveTo(t, false);
    // A column from before the move wins; with none, the one verticalTarget just took stays.
    m_goalX = goal < 0 ? m_goalX : goal;
}

void TextView::moveDown()
{
    const qreal goal = m_goalX;
    const Range r = selectedRange();
    // The last range's end is where a move down with a selection starts from.
    const qsizetype end = m_selection.last().end();
    // Whole lines selected (a line gone to): the line after them is the next one,
    // where their end already is.
    if (r.length > 0 && m_selection.size() == 1 && end > r.location && end < m_storage->length()
        && TextStorage::isLineTerminator(m_storage->characterAt(end - 1))
        && (r.location == 0 || TextStorage::isLineTerminator(m_storage->characterAt(r.location - 1)))) {
        // Selection (10,6) with a line end before 10 and at 15 puts the caret at 16, the start of
        // the next line, not a line further.
        m_goalX = -1;
        moveTo(end, false);
        return;
    }
    // Otherwise a selection moves down from its end.
    if (r.length > 0)
        m_head = end;
    const qsizetype t = verticalTarget(true, m_layout->lineHeight());
    moveTo(t, false);
    m_goalX = goal < 0 ? m_goalX : goal;
}

// Word moves stop at the ends of each run of word characters and of each run of
// punctuation between them (markup such as `">`), passing white space, so that a
// reader hears `">` and `Shop` apart, never `">Shop`.
qsizetype TextView::wordLeftIndex(qsizetype i) const
{
    const TextStorage* s = m_storage;
    // White space before the caret is passed first; then the class of the first non-space
    // character (word character or other) is kept until it changes or space comes.
    while (i > 0 && s->characterAt(i - 1).isSpace())
        --i;
    const bool word = i > 0 && isWordChar(s->characterAt(i - 1));
    while (i > 0 && isWordChar(s->characterAt(i - 1)) == word && !s->characterAt(i - 1).isSpace())
        --i;
    return i;
}

qsizetype TextView::wordRightIndex(qsizetype i) const
{
    const TextStorage* s = m_storage;
    const qsizetype n = s->length();
    // The mirror of wordLeftIndex: spaces are passed, then one run of word or non-word, non-space
    // characters.
    while (i < n && s->characterAt(i).isSpace())
        ++i;
    const bool word = i < n && isWordChar(s->characterAt(i));
    while (i < n && isWordChar(s->characterAt(i)) == word && !s->characterAt(i).isSpace())
        ++i;
    return i;
}

void TextView::moveWordLeft()
{
    m_goalX = -1;
    // A selection moves from its start, so Ctrl+Left leaves it on the left.
    moveTo(wordLeftIndex(m_selection.first().location), false);
}

void TextView::moveWordRight()
{
    m_goalX = -1;
    // A selection moves from its end.
    moveTo(wordRightIndex(m_selection.last().end()), false);
}

void TextView::moveToBeginningOfLine()
{
    m_goalX = -1;
    // The start of the visual line (a wrapped piece counts as a line), with the affinity choosing
    // between the end of one and the start of the next.
    const Range line = m_layout->lineRangeForCharacter(m_selection.first().location, m_affinity);
    moveTo(line.location, false);
}

void TextView::moveToEndOfLine()
{
    m_goalX = -1;
    const qsizetype from = m_selection.last().end();
    const Range line = m_layout->lineRangeForCharacter(from, m_affinity);
    qsizetype e = line.end();
    // Read by character: the whole string would make the storage close its typing gap.
    const TextStorage& s = *m_storage;
    bool wrappedEnd = false;
    // A line with a line end stops before it, and before both characters of a CR LF: "ab\r\n"
    // stops at 2.
    if (e > line.location && e <= s.length() && TextStorage::isLineTerminator(s.characterAt(e - 1))) {
        e -= 1;
        if (e > line.location && s.characterAt(e) == QLatin1Char('\n') && s.characterAt(e - 1) == QLatin1Char('\r'))
            e -= 1;
    } else if (e < s.length()) {
        wrappedEnd = true;
    }
    moveTo(e, false, wrappedEnd ? SelectionAffinity::Upstream : SelectionAffinity::Downstream);
}

void TextView::moveToBeginningOfDocument()
{
    m_goalX = -1;
    moveTo(0, false);
}

void TextView::moveToEndOfDocument()
{
    m_goalX = -1;
    moveTo(m_storage->length(), false);
}

void TextView::pageUp()
{
    // One page is the view's height less one line, at least one line: a 400 px view with 16 px
    // lines moves 384.
    const qreal h = std::max<qreal>(m_layout->lineHeight(), visibleRect().height() - m_layout->lineHeight());
    const qsizetype t = verticalTarget(false, h);
    // The view scrolls by the same distance, so the caret keeps about its place on the screen.
    if (m_scrollView)
        m_scrollView->verticalScrollBar()->setValue(m_scrollView->verticalScrollBar()->value() - int(h));
    moveTo(t, false);
}

void TextView::pageDown()
{
    const qreal h = std::max<qreal>(m_layout->lineHeight(), visibleRect().height() - m_layout->lineHeight());
    const qsizetype t = verticalTarget(true, h);
    if (m_scrollView)
        m_scrollView->verticalScrollBar()->setValue(m_scrollView->verticalScrollBar()->value() + int(h));
    moveTo(t, false);
}

void TextView::moveLeftAndModifySelection()
{
    m_goalX = -1;
    moveTo(m_layout->previousCaretPosition(m_head), true);
}

void TextView::moveRightAndModifySelection()
{
    m_goalX = -1;
    moveTo(m_layout->nextCaretPosition(m_head), true);
}

void TextView::moveUpAndModifySelection()
{
    const qreal goal = m_goalX;
    moveTo(verticalTarget(false, m_layout->lineHeight()), true);
    m_goalX = goal < 0 ? m_goalX : goal;
}

void TextView::moveDownAndModifySelection()
{
    const qreal goal = m_goalX;
    moveTo(verticalTarget(true, m_layout->lineHeight()), true);
    m_goalX = goal < 0 ? m_goalX : goal;
}

void TextView::moveWordLeftAndModifySelection()
{
    m_goalX = -1;
    moveTo(wordLeftIndex(m_head), true);
}

void TextView::moveWordRightAndModifySelection()
{
    m_goalX = -1;
    moveTo(wordRightIndex(m_head), true);
}

void TextView::moveToBeginningOfLineAndModifySelection()
{
    // Extends to the start of the head's visual line.
    moveTo(m_layout->lineRangeForCharacter(m_head, m_affinity).location, true);
}

void TextView::moveToEndOfLineAndModifySelection()
{
    const Range line = m_layout->lineRangeForCharacter(m_head, m_affinity);
    qsizetype e = line.end();
    // Read by character: the whole string would make the storage close its typing gap.
    const TextStorage& s = *m_storage;
    // As in moveToEndOfLine, the line end is left out of the selection, CR LF as a whole.
    if (e > line.location && TextStorage::isLineTerminator(s.characterAt(e - 1))) {
        e -= 1;
        if (e > line.location && s.characterAt(e) == QLatin1Char('\n') && s.characterAt(e - 1) == QLatin1Char('\r'))
            e -= 1;
    }
    moveTo(e, true);
}

void TextView::moveToBeginningOfDocumentAndModifySelection()
{
    moveTo(0, true);
}

void TextView::moveToEndOfDocumentAndModifySelection()
{
    moveTo(m_storage->length(), true);
}

void TextView::pageUpAndModifySelection()
{
    // Extends by the same page height as pageUp, without scrolling first.
    const qreal h = std::max<qreal>(m_layout->lineHeight(), visibleRect().height() - m_layout->lineHeight());
    moveTo(verticalTarget(false, h), true);
}

void TextView::pageDownAndModifySelection()
{
    const qreal h = std::max<qreal>(m_layout->lineHeight(), visibleRect().height() - m_layout->lineHeight());
    moveTo(verticalTarget(true, h), true);
}

void TextView::selectAll()
{
    m_granularity = SelectionGranularity::Character;
    // The anchor at 0 and head at the end let a later Shift move shrink the selection from its
    // end.
    m_anchor = 0;
    m_head = m_storage->length();
    setSelectedRangesFromUser({Range(0, m_storage->length())}, SelectionAffinity::Downstream, false);
}

// ---------------------------------------------------------------------------------------------
// Editing

UndoManager* TextView::undoManager() const
{
    // A manager set from outside wins; the view's own is made on first use.
    if (m_externalUndo)
        return m_externalUndo;
    if (!m_ownUndo) {
        // Made lazily from a const method; its coalescingBroken signal ends the typing run as the
        // external one's does.
        auto* self = const_cast<TextView*>(this);
        self->m_ownUndo = new UndoManager(self);
        connect(self->m_ownUndo, &UndoManager::coalescingBroken, self, &TextView::breakUndoCoalescing);
    }
    return m_ownUndo;
}

void TextView::setUndoManager(UndoManager* manager)
{
    // The old manager's signal is cut before the new one is connected.
    if (m_externalUndo)
        disconnect(m_externalUndo, &UndoManager::coalescingBroken, this, &TextView::breakUndoCoalescing);
    m_externalUndo = manager;
    if (manager)
        connect(manager, &UndoManager::coalescingBroken, this, &TextView::breakUndoCoalescing);
    // A typing run belongs to the old manager's step, so switching ends it.
    breakUndoCoalescing();
}

bool TextView::mayChangeTextInRange(Range, const QString&) const
{
    // The default permission: any change while the view is editable.
    return m_editable;
}

bool TextView::shouldChangeTextInRange(Range range, const QString& replacement)
{
    // A change is asked for on the whole of a batch still being made, never on half of it.
    m_storage->finishPendingReplacements();
    if (!mayChangeTextInRange(range, replacement))
        return false;
    // Undo is registered before the caller changes the storage, while the old text is still there
    // for the record to read.
    registerUndoForChange(range, replacement);
    return true;
}

bool TextView::shouldChangeTextInRanges(const QList<Range>& ranges, const QStringList& replacements)
{
    // Lists of different lengths or no ranges are refused.
    if (ranges.isEmpty() || ranges.size() != replacements.size())
        return false;
    TextReplacements edits;
    for (qsizetype k = 0; k < ranges.size(); ++k)
        edits.append(ranges[k], replacements[k]);
    return shouldChangeTextInRanges(edits);
}

bool TextView::shouldChangeTextInRanges(const TextReplacements& edits)
{
    m_storage->finishPendingReplacements();
    if (!mayReplace(edits))
        return false;
    registerUndoForChanges(edits);
    return true;
}

bool TextView::shouldChangeTextInRanges(const std::shared_ptr<const TextReplacements>& edits,
                                        std::shared_ptr<const TextReplacements> undo)
{
    // Batches still being applied are finished before this one is judged.
    m_storage->finishPendingReplacements();
    if (!edits || !mayReplace(*edits))
        return false;
    // A prepared undo that does not fit the edits is dropped and rebuilt from the storage in
    // registerUndoForReplacements.
    if (undo && !fitsAsUndoOf(*undo, *edits))
        undo.reset();
    registerUndoForReplacements(edits, std::move(undo));
    return true;
}

// A batch is allowed when its ranges are sorted, do not overlap, lie within the text, and each
// piece passes mayChangeTextInRange.
bool TextView::mayReplace(const TextReplacements& edits) const
{
    // The per-piece end offsets and length changes must match the ranges one to one.
    if (edits.isEmpty() || edits.ends.size() != edits.ranges.size() || edits.changes.size() != edits.ranges.size())
        return false;
    const qsizetype n = m_storage->length();
    for (size_t k = 0; k < edits.size(); ++k) {
        const Range r = edits.ranges[k];
        // Each range must start at or after the end of the one before: (0,5) then (3,2) is
        // refused, (0,5) then (5,0) is allowed.
        if (r.location == NotFound || r.location < 0 || r.length < 0 || r.end() > n
            || (k > 0 && r.location < edits.ranges[k - 1].end()))
            return false;
        // The text as a view of the batch's own string: a whole-page batch would
        // otherwise copy every piece once more.
        const QStringView text = edits.text(k);
        if (!mayChangeTextInRange(r, QString::fromRawData(text.data(), text.size())))
            return false;
    }
    return true;
}

bool TextView::fitsAsUndoOf(const TextReplacements& undo, const TextReplacements& edits)
{
    // Its shape only: the old texts themselves are the preparer's to get right.
    if (undo.size() != edits.size() || undo.ends.size() != undo.size() || undo.changes.size() != undo.size()
        || undo.changeInLength() != -edits.changeInLength())
        return false;
    // For edits replacing (10,4) with 6 characters (change +2), the undo must take 2 away, start
    // at 10 and end at 14 + 2 = 16; its texts must add up to its last end offset.
    return undo.ranges.front().location == edits.ranges.front().location
        && undo.ranges.back().end() == edits.ranges.back().end() + edits.changeInLength()
        && undo.texts.size() == undo.ends.back();
}

void TextView::registerUndoForChanges(const TextReplacements& edits)
{
    // A single edit takes the one-range path, with its own step.
    if (edits.size() == 1) {
        registerUndoForChange(edits.ranges[0], edits.text(0).toString());
        return;
    }
    UndoManager* um = m_allowsUndo ? undoManager() : nullptr;
    if (!um || !um->isUndoRegistrationEnabled())
        return;
    // The inverse is built now, while the storage still holds the text the edits replace; the
    // edits themselves go along for the bytes they carry.
    registerUndoForReplacements(nullptr, std::make_shared<const TextReplacements>(
        edits.inverted([this](Range r) { return m_storage->stringView(r); })), &edits);
}

// Registers one undo that puts a whole batch back in one edit; replaying it registers the redo the
// same way, with the two records swapped, so neither is built again.
void TextView::registerUndoForReplacements(std::shared_ptr<const TextReplacements> edits,
                                          std::shared_ptr<const TextReplacements> undo, const TextReplacements* made)
{
    UndoManager* um = m_allowsUndo ? undoManager() : nullptr;
    if (!um || !um->isUndoRegistrationEnabled())
        return;
    // A batch is a step of its own, never part of a typing run.
    breakUndoCoalescing();
    // The undo puts each old text back where its replacement will stand, all in one
    // edit: replayed one by one, every piece would be an edit of its own, recoloured
    // and re-read on its own.
    if (!undo)
        undo = std::make_shared<const TextReplacements>(
            edits->inverted([this](Range r) { return m_storage->stringView(r); }));
    // An undo run after the view is gone does nothing.
    QPointer<TextView> self(this);
    // The selection before the batch is the one the undo restores.
    const QList<Range> before = m_selection;
    // Characters the edits replace that carry bytes get them back with the undo (each
    // piece's old text stands again where the piece stood).
    std::vector<std::pair<qsizetype, CharacterBytes>> carried;
    // Bytes are looked up only when the storage holds any, and only for the ranges being replaced.
    if (const TextReplacements* replaced = edits ? edits.get() : made; replaced && m_storage->hasRunsFor(characterBytesKey())) {
        for (size_t k = 0; k < replaced->size(); ++k) {
            CharacterBytes bytes = m_storage->characterBytes(replaced->ranges[k]);
            if (!bytes.empty())
                carried.emplace_back(replaced->ranges[k].location, std::move(bytes));
        }
    }
    // The two records are handed to and fro between undo and redo, never made again:
    // on a whole page each is a few megabytes the window would wait on.
    um->registerUndo([self, undo, edits, before, carried = std::move(carried)] {
        if (!self)
            return;
        // The undo is applied as a batch with `edits` as its prepared inverse, so the redo it
        // registers reuses the same record; the bytes go back once the batch is in, which may be
        // after a few steps.
        self->replaceWithUndo(undo, edits, before, QString(), true, [self, carried] {
            if (!self)
                return;
            for (const auto& [location, bytes] : carried)
                self->m_storage->setCharacterBytes(location, bytes);
        });
    });
}

// Registers the undo for one replacement; a typing command may instead grow the current typing
// run, so a whole run of keystrokes undoes at once.
void TextView::registerUndoForChange(Range range, const QString& replacement)
{
    UndoManager* um = m_allowsUndo ? undoManager() : nullptr;
    if (!um || !um->isUndoRegistrationEnabled())
        return;
    const qsizetype n = m_storage->length();
    // Cut back to the text, so the recorded old text is exactly what is replaced.
    range.location = std::clamp<qsizetype>(range.location, 0, n);
    range.length = std::clamp<qsizetype>(range.length, 0, n - range.location);
    QPointer<TextView> self(this);
    // Runs grow only for typing commands (m_typingChange), never while undo or redo is replaying.
    if (m_typingChange && !um->isUndoing() && !um->isRedoing()) {
        // Typing continues the run: one undo takes back the whole of it.
        if (m_typing && !replacement.isEmpty() && range.length == 0 && range.location == m_typing->location + m_typing->newLength) {
            m_typing->newLength += replacement.size();
            um->noteChangeWithinStep();
            return;
        }
        // A deletion ending at the run's end shortens it.
        if (m_typing && replacement.isEmpty() && range.end() == m_typing->location + m_typing->newLength) {
            // Inside the run the deleted characters are the run's own: Backspace on (12,1) leaves
            // length 2.
            if (range.location >= m_typing->location) {
                m_typing->newLength -= range.length;
            } else {
                // A deletion reaching before the run takes text that was there first: it joins the
                // old text (run at 10, length 2, deleting (7,5) prepends the 3 characters from 7)
                // and the run restarts empty at 7.
                const Range before(range.location, m_typing->location - range.location);
                CharacterBytes bytes = m_storage->characterBytes(before);
                // Bytes of the older text move right by the length taken before them.
                for (auto& [at, held] : m_typing->oldBytes)
                    bytes.emplace_back(at + before.length, std::move(held));
                m_typing->oldBytes = std::move(bytes);
                m_typing->oldText = m_storage->substring(before) + m_typing->oldText;
                m_typing->location = range.location;
                m_typing->newLength = 0;
            }
            um->noteChangeWithinStep();
            return;
        }
        // A new run starts with the text it replaces and the selection before it.
        m_typing = std::make_shared<TypingRecord>();
        m_typing->location = range.location;
        m_typing->newLength = replacement.size();
        m_typing->oldText = m_storage->substring(range);
        m_typing->oldBytes = m_storage->characterBytes(range);
        m_typing->selectionBefore = m_selection;
        // The record is shared: later keystrokes change it, and the registered undo reads it as it
        // is when undone.
        std::shared_ptr<TypingRecord> rec = m_typing;
        um->registerUndo([self, rec] {
            if (!self)
                return;
            self->breakUndoCoalescing();
            // The undo restores the first selected range from before the run, or selects the old
            // text when none was kept.
            const Range sel = rec->selectionBefore.isEmpty() ? Range(rec->location, rec->oldText.size()) : rec->selectionBefore.first();
            // Bytes go back only when the text could be put back.
            if (self->replaceWithUndo(Range(rec->location, rec->newLength), rec->oldText, QString(), sel))
                self->m_storage->setCharacterBytes(rec->location, rec->oldBytes);
        });
        um->setActionName(tr("Typing"));
        return;
    }
    // Any other change is its own step and ends the run.
    breakUndoCoalescing();
    const QString old = m_storage->substring(range);
    const CharacterBytes oldBytes = m_storage->characterBytes(range);
    const Range inserted(range.location, replacement.size());
    const QList<Range> before = m_selection;
    um->registerUndo([self, inserted, old, oldBytes, before] {
        if (!self)
            return;
        if (self->replaceWithUndo(inserted, old, QString(), before.isEmpty() ? Range(inserted.location, old.size()) : before.first()))
            self->m_storage->setCharacterBytes(inserted.location, oldBytes);
    });
}

void TextView::didChangeText()
{
    Q_EMIT textDidChange();
    NotificationCenter::defaultCenter().post(TextDidChangeNotification, this);
}

void TextView::breakUndoCoalescing()
{
    // Only the pointer is dropped: the registered undo keeps the record through its own reference.
    m_typing.reset();
}

// Moves the view's positions past one storage edit: marks and pending spelling shift by the change
// in length, marked text shifts or is abandoned, and the selection is only cut back to the text.
void TextView::adjustRangesForEdit(Range edited, qsizetype delta)
{
    // edited is in final coordinates; the replaced text was [loc, loc + len - delta).
    const qsizetype n = m_storage->length();
    // Text changed behind the typing run: its positions no longer hold.
    if (m_ownEdit == 0)
        breakUndoCoalescing();
    const qsizetype oldEnd = edited.end() - delta;
    // Maps an old position: for edited (5,3) with delta +2 the replaced text was [5,6); 4 stays 4,
    // 8 becomes 10, and a position inside becomes 5.
    auto mapPos = [&](qsizetype x) {
        if (x <= edited.location)
            return x;
        if (x >= oldEnd)
            return x + delta;
        return edited.location;
    };
    QList<Range> kept;
    // Marks the edit touched are dropped; the rest keep their length at their new place.
    for (const Range& r : std::as_const(m_misspelled)) {
        if (r.end() <= edited.location || r.location >= oldEnd)
            kept.append(Range(mapPos(r.location), r.length));
    }
    m_misspelled = kept;
    // m_settingMarked is set while the view writes the marked text itself, which leaves the marked
    // range to the caller.
    if (m_markedRange.location != NotFound && !m_settingMarked) {
        // An edit from elsewhere: marked text before it stays, marked text it touches is
        // no longer what the input method composes.
        if (m_markedRange.location >= oldEnd && m_markedRange.end() > edited.location)
            m_markedRange.location += delta;
        else if (m_markedRange.end() > edited.location)
            abandonComposition();
        if (m_markedRange.location != NotFound && m_markedRange.end() > n)
            abandonComposition();
    }
    // Dirty text is gathered as one range from the first edit to the last until runSpelling checks
    // it.
    if (m_spellDirty.location == NotFound) {
        m_spellDirty = edited;
    } else {
        // Both ends of what was edited before move with this edit.
        const qsizetype from = std::min(mapPos(m_spellDirty.location), n);
        const qsizetype to = std::min(mapPos(m_spellDirty.end()), n);
        m_spellDirty = Range::unionOf(Range(from, std::max<qsizetype>(0, to - from)), edited);
    }
    // Text still to check moves with the edit; the edited text itself is checked as dirty.
    QList<Range> pending;
    // A pending range that the edit emptied is dropped.
    for (const Range& r : std::as_const(m_spellPending)) {
        const qsizetype from = std::min(mapPos(r.location), n);
        const qsizetype to = std::min(mapPos(r.end()), n);
        if (to > from)
            pending.append(Range(from, to - from));
    }
    m_spellPending = pending;
    // Keep the selection inside the text when the storage is edited from outside.
    bool outside = false;
    for (const Range& r : std::as_const(m_selection))
        outside = outside || r.end() > n;
    if (outside) {
        QList<Range> clamped;
        for (Range r : std::as_const(m_selection)) {
            r.location = std::min(r.location, n);
            r.length = std::min(r.length, n - r.location);
            clamped.append(r);
        }
        m_selection = clamped;
        m_anchor = std::min(m_anchor, n);
        m_head = std::min(m_head, n);
    }
    scheduleSpelling();
}

// Replaces a long stretch piece by piece as one undo step, each piece registered and applied on
// its own.
bool TextView::replaceApartWithUndo(const TextReplacements& pieces, const QString& actionName)
{
    // Every piece is asked first, so a refusal changes nothing.
    for (size_t k = 0; k < pieces.size(); ++k)
        if (!mayChangeTextInRange(pieces.ranges[k], pieces.text(k).toString()))
            return false;
    UndoManager* undo = m_allowsUndo ? undoManager() : nullptr;
    if (undo)
        undo->beginUndoGrouping();
    // Last piece first: pieces at 10 and at 100, replaced from 100, leave 10 where it was.
    for (size_t k = pieces.size(); k-- > 0;) {
        const QString pieceText = pieces.text(k).toString();
        // A piece refused at this point stops the rest.
        if (!shouldChangeTextInRange(pieces.ranges[k], pieceText))
            break;
        m_storage->replaceCharacters(pieces.ranges[k], pieceText);
    }
    if (undo) {
        if (!actionName.isEmpty())
            undo->setActionName(actionName);
        undo->endUndoGrouping();
    }
    return true;
}

// For a long range given back with at most 256 characters added or taken off, finds the few
// insertions or deletions that turn the old text into the new; otherwise none, and the range is
// replaced whole.
std::optional<TextReplacements> TextView::changedPiecesOf(Range range, const QString& text) const
{
    // Only for long stretches: a short one costs little either way.
    constexpr qsizetype Long = LongStretch;
    constexpr qsizetype FewCharacters = 256;
    // Short ranges, or texts whose lengths differ by more than 256, are replaced whole.
    if (range.length < Long || std::abs(text.size() - range.length) > FewCharacters)
        return std::nullopt;
    const QStringView before = m_storage->stringView(range);
    const QStringView after(text);
    // inner is the shorter text and outer the longer; extra is how many characters the longer has
    // more.
    const bool adds = after.size() >= before.size();
    const QStringView inner = adds ? before : after;
    const QStringView outer = adds ? after : before;
    const qsizetype extra = outer.size() - inner.size();
    const qsizetype head = commonLength(before, after, false);
    const qsizetype tail = commonLength(before, after, true);
    TextReplacements pieces;
    auto add = [&pieces](Range r, QStringView t) {
        if (r.length > 0 || !t.isEmpty())
            pieces.append(r, t);
    };
    // When the common start and end cover the whole shorter text, the difference is one run of
    // extra characters.
    if (head + tail >= inner.size()) {
        // One run of characters added or taken off: it may stand anywhere the two common
        // ends overlap. At the front or the back (a tag before or after the stretch) it
        // is put there, not inside the stretch's first or last tag; in the middle it is
        // no mark round the stretch, and the range is replaced whole.
        const qsizetype at = inner.size() - tail == 0 ? 0 : head >= inner.size() ? inner.size() : -1;
        if (at < 0)
            return std::nullopt;
        if (adds)
            add(Range(range.location + at, 0), outer.mid(at, extra));
        else
            add(Range(range.location + at, extra), QStringView());
        if (pieces.isEmpty())
            return std::nullopt;
        return pieces;
    }
    // Otherwise the texts differ at both ends: what lies between the common start and end of each
    // is compared.
    const QStringView oldMiddle = before.mid(head, before.size() - head - tail);
    const QStringView newMiddle = after.mid(head, after.size() - head - tail);
    // The middle of the one within the middle of the other, a few characters from its start.
    const QStringView innerMiddle = adds ? oldMiddle : newMiddle;
    const QStringView outerMiddle = adds ? newMiddle : oldMiddle;
    // A shorter middle that is not long is replaced whole.
    if (innerMiddle.size() < Long)
        return std::nullopt;
    // The middles differ in length by `extra`, at most 256, so at most 257 offsets are tried:
    // wrapping a stretch in "<b>" and "</b>" finds it at k 3, inserting "<b>" before and "</b>"
    // after.
    for (qsizetype k = 0; k <= outerMiddle.size() - innerMiddle.size(); ++k) {
        if (outerMiddle.mid(k, innerMiddle.size()) != innerMiddle)
            continue;
        const qsizetype at = range.location + head;
        if (adds) {
            add(Range(at, 0), newMiddle.left(k));
            add(Range(at + oldMiddle.size(), 0), newMiddle.mid(k + oldMiddle.size()));
        } else {
            // Taking a wrapper off removes the k characters before the kept middle and the rest
            // after it.
            add(Range(at, k), QStringView());
            add(Range(at + k + newMiddle.size(), oldMiddle.size() - k - newMiddle.size()), QStringView());
        }
        if (pieces.isEmpty())
            return std::nullopt;
        return pieces;
    }
    return std::nullopt;
}

// Replaces one range as an undo step and selects selectionAfter, or puts the caret after the new
// text; a long range with a small change is replaced piece by piece.
bool TextView::replaceWithUndo(Range range, const QString& text, const QString& actionName, std::optional<Range> selectionAfter)
{
    const qsizetype n = m_storage->length();
    // A range with no location is refused; otherwise it is cut back to the text.
    if (range.location == NotFound)
        return false;
    range.location = std::clamp<qsizetype>(range.location, 0, n);
    range.length = std::clamp<qsizetype>(range.length, 0, n - range.location);
    // A long stretch given back with a few characters added or taken off around it (a
    // tag or comment wrapped round a whole page, or taken off again) is edited only
    // where it changes: the text between keeps its place, colours and structure, and
    // the edit and its undo cost what the few characters do, not the whole page.
    if (std::optional<TextReplacements> pieces = changedPiecesOf(range, text)) {
        if (!replaceApartWithUndo(*pieces, actionName))
            return false;
        // The caret goes after the whole new text, where a whole replacement would put it.
        setSelectedRange(selectionAfter ? *selectionAfter : Range(range.location + text.size(), 0));
        didChangeText();
        scrollRangeToVisible(selectedRange());
        return true;
    }
    if (!shouldChangeTextInRange(range, text))
        return false;
    // The action name titles the step just registered.
    if (!actionName.isEmpty() && m_allowsUndo)
        undoManager()->setActionName(actionName);
    m_storage->replaceCharacters(range, text);
    setSelectedRange(selectionAfter ? *selectionAfter : Range(range.location + text.size(), 0));
    didChangeText();
    scrollRangeToVisible(selectedRange());
    return true;
}

bool TextView::replaceWithUndo(TextReplacements edits, const QList<Range>& selectionAfter, const QString& actionName,
                               bool scrollToSelection, std::function<void()> done)
{
    return replaceWithUndo(std::make_shared<const TextReplacements>(std::move(edits)), nullptr, selectionAfter,
                           actionName, scrollToSelection, std::move(done));
}

// Applies a batch with one undo step, maybe in several steps; the selection, notification, scroll
// and done follow once the last piece is in.
bool TextView::replaceWithUndo(std::shared_ptr<const TextReplacements> edits, std::shared_ptr<const TextReplacements> undo,
                               const QList<Range>& selectionAfter, const QString& actionName, bool scrollToSelection,
                               std::function<void()> done)
{
    if (!shouldChangeTextInRanges(edits, std::move(undo)))
        return false;
    if (!actionName.isEmpty() && m_allowsUndo)
        undoManager()->setActionName(actionName);
    // The first piece's start is the caret's place when no selection is given.
    const qsizetype first = edits->ranges.front().location;
    QPointer<TextView> self(this);
    applyReplacements(std::move(edits), [self, selectionAfter, first, scrollToSelection, done = std::move(done)] {
        // If the view is gone when the batch ends, done still runs, since the caller may rely on
        // it.
        if (!self) {
            if (done)
                done();
            return;
        }
        const qsizetype n = self->m_storage->length();
        QList<Range> clipped;
        for (const Range& r : selectionAfter)
            clipped.append(Range::intersection(Range(std::min(r.location, n), r.length), Range(0, n)));
        self->setSelectedRanges(clipped.isEmpty() ? QList<Range>{Range(std::min(first, n), 0)} : clipped);
        self->didChangeText();
        if (scrollToSelection)
            self->scrollRangeToVisible(self->selectedRange());
        if (done)
            done();
    });
    return true;
}

void TextView::applyReplacements(TextReplacements edits, std::function<void()> done)
{
    // A batch of at most PiecesPerStep pieces is applied at once and done runs straight after.
    if (edits.size() <= PiecesPerStep) {
        m_storage->replaceCharacters(edits);
        if (done)
            done();
        return;
    }
    applyReplacements(std::make_shared<const TextReplacements>(std::move(edits)), std::move(done));
}

void TextView::applyReplacements(std::shared_ptr<const TextReplacements> edits, std::function<void()> done)
{
    if (edits->size() <= PiecesPerStep) {
        m_storage->replaceCharacters(*edits);
        if (done)
            done();
        return;
    }
    // Keys typed while the batch is made wait for it, then follow in order.
    QPointer<TypingHold> hold = new TypingHold(this, this);
    // done runs before the hold is given back, so the held keys follow the batch's selection and
    // scroll.
    auto finish = [hold, done = std::move(done)] {
        if (done)
            done();
        if (hold)
            hold->giveBack();
    };
    // Read where it stands, not copied: a whole page's batch is a few megabytes.
    if (!m_storage->replaceCharactersInSteps(std::move(edits), PiecesPerStep, finish) && hold)
        hold->giveBack();
}

// Replaces the selection with typed text; a single range goes through the typing path so
// keystrokes join one undo run.
void TextView::insertTyped(const QString& text)
{
    // Replace every selected range, last first; the caret ends after the first insertion.
    QList<Range> ranges = m_selection;
    if (ranges.isEmpty())
        ranges = {Range(0, 0)};
    const Range r = ranges.first();
    // With several ranges each is its own replacement in one undo group, last first so earlier
    // positions stay; the first goes last so the caret ends after it.
    if (ranges.size() > 1) {
        if (UndoManager* um = undoManager())
            um->beginUndoGrouping();
        for (qsizetype k = ranges.size() - 1; k >= 1; --k)
            replaceWithUndo(ranges[k], text, tr("Typing"));
        replaceWithUndo(r, text, tr("Typing"));
        if (UndoManager* um = undoManager())
            um->endUndoGrouping();
        return;
    }
    // Set only around this call, so registerUndoForChange may grow the typing run.
    m_typingChange = true;
    const bool ok = shouldChangeTextInRange(r, text);
    m_typingChange = false;
    if (!ok)
        return;
    // The run is held across the edit, whose selection change could otherwise drop it.
    std::shared_ptr<TypingRecord> keep = m_typing;
    // Marks the storage edit as the view's own, so adjustRangesForEdit does not end the typing
    // run.
    ++m_ownEdit;
    m_storage->replaceCharacters(r, text);
    --m_ownEdit;
    setSelectedRange(Range(r.location + text.size(), 0));
    m_typing = keep; // the selection change above must not end the typing run
    didChangeText();
    scrollRangeToVisible(selectedRange());
}

QString TextView::correctionForWord(const QString&, Range)
{
    // No correction by default; an empty answer leaves the word as it was.
    return QString();
}

QString TextView::smartInsertString(const QString& text, Range range) const
{
    // Adds a space on a side where the text's first or last character would join a word character
    // next to it: pasting "x" into "foo|bar" inserts " x ".
    if (!m_smartInsertDelete || text.isEmpty())
        return text;
    QString out = text;
    const QChar before = m_storage->characterAt(range.location - 1);
    const QChar after = m_storage->characterAt(range.end());
    if (range.location > 0 && isWordChar(before) && isWordChar(text.front()))
        out.prepend(QLatin1Char(' '));
    if (range.end() < m_storage->length() && isWordChar(after) && isWordChar(text.back()))
        out.append(QLatin1Char(' '));
    return out;
}

// Widens a word-granularity deletion by one space so no double space or space before punctuation
// is left behind.
Range TextView::smartDeleteRange(Range range) const
{
    if (!m_smartInsertDelete || range.length == 0 || m_granularity != SelectionGranularity::Word)
        return range;
    const QChar before = m_storage->characterAt(range.location - 1);
    const QChar after = m_storage->characterAt(range.end());
    const bool spaceBefore = range.location > 0 && before == QLatin1Char(' ');
    const bool spaceAfter = range.end() < m_storage->length() && after == QLatin1Char(' ');
    // "a word here" deleting "word" (2,4) takes the space after it too, giving (2,5).
    if (spaceAfter && (spaceBefore || range.location == 0))
        return Range(range.location, range.length + 1);
    // At the end of the text, or before punctuation or a line end, the space before goes instead.
    if (spaceBefore && (range.end() == m_storage->length() || after.isPunct() || TextStorage::isLineTerminator(after)))
        return Range(range.location - 1, range.length + 1);
    return range;
}

void TextView::insertText(const QString& typed)
{
    QString text = typed;
    const Range sel = selectedRange();
    // The corrections below apply only to one typed character, with one selected range and no
    // composition.
    if (text.size() == 1 && m_selection.size() == 1 && !hasMarkedText()) {
        const QChar c = text.at(0);
        const QChar prev = m_storage->characterAt(sel.location - 1);
        // A word ends: correct it first.
        if (m_autoCorrect && sel.length == 0 && !isWordChar(c) && isWordChar(prev)) {
            const qsizetype start = wordLeftIndex(sel.location);
            const Range word(start, sel.location - start);
            const QString original = m_storage->substring(word);
            const QString corrected = correctionForWord(original, word);
            if (!corrected.isEmpty() && corrected != original)
                replaceWithUndo(word, corrected, tr("Spelling Correction"));
        }
        // Read again, since a correction moves the caret.
        const Range now = selectedRange();
        const QChar before = m_storage->characterAt(now.location - 1);
        if (m_smartQuotes && (c == QLatin1Char('"') || c == QLatin1Char('\''))) {
            // A quote opens at the start of the text or after white space, an opening bracket, an
            // opening quote, an em dash or a hyphen; anywhere else it closes.
            const bool opening = now.location == 0 || before.isSpace() || QStringLiteral("([{<\u201C\u2018\u2014-").contains(before);
            if (c == QLatin1Char('"'))
                text = QString(QChar(opening ? 0x201C : 0x201D));
            else
                text = QString(QChar(opening ? 0x2018 : 0x2019));
        } else if (m_smartDashes && c == QLatin1Char('-') && now.length == 0 && before == QLatin1Char('-')) {
            // Two hyphens make an em dash.
            replaceWithUndo(Range(now.location - 1, 1), QString(QChar(0x2014)), tr("Typing"));
            return;
        }
    }
    // The composition ends: the marked text leaves without undo and the committed text arrives as
    // typed, with its undo.
    if (hasMarkedText()) {
        // The composition ends: its text leaves without undo, the committed text comes as typed.
        const Range marked = m_markedRange;
        replaceMarkedText(marked, QString());
        m_markedRange = Range(NotFound, 0);
        setSelectedRange(Range(marked.location, 0));
    }
    insertTyped(text);
}

void TextView::insertNewline()
{
    insertText(QStringLiteral("\n"));
}

void TextView::insertTab()
{
    insertText(QStringLiteral("\t"));
}

// Deletes through the typing path, so Backspace inside a typing run shortens that run rather than
// adding a step.
void TextView::deleteRangeForCommand(Range range, const QString&)
{
    if (range.length <= 0)
        return;
    m_typingChange = true;
    const bool ok = shouldChangeTextInRange(range, QString());
    m_typingChange = false;
    if (!ok)
        return;
    std::shared_ptr<TypingRecord> keep = m_typing;
    ++m_ownEdit;
    m_storage->replaceCharacters(range, QString());
    --m_ownEdit;
    setSelectedRange(Range(range.location, 0));
    m_typing = keep;
    didChangeText();
    scrollRangeToVisible(selectedRange());
}

void TextView::deleteBackward()
{
    const Range r = selectedRange();
    // A selection is deleted instead of a character: several ranges each as a step in one group,
    // last first.
    if (r.length > 0 || m_selection.size() > 1) {
        if (m_selection.size() > 1) {
            undoManager()->beginUndoGrouping();
            for (qsizetype k = m_selection.size() - 1; k >= 0; --k)
                replaceWithUndo(m_selection[k], QString(), tr("Delete"));
            undoManager()->endUndoGrouping();
        } else {
            // One range may be widened by smartDeleteRange after a double click.
            deleteRangeForCommand(smartDeleteRange(r), tr("Delete"));
        }
        return;
    }
    if (r.location == 0)
        return;
    // The previous caret position can be several code units back when a cluster spans them.
    const qsizetype p = m_layout->previousCaretPosition(r.location);
    // Backspace removes one code point of a cluster, but a surrogate pair or CR LF whole.
    qsizetype from = p;
    const TextStorage* s = m_storage;
    // A cluster longer than one unit loses only its last code point unless the layout reports a
    // display unit there or it is a CR LF: "e" with a combining accent has caret positions 0 and
    // 2, and Backspace at 2 removes only the accent.
    if (r.location - p > 1) {
        DisplayUnit u;
        const bool unit = m_layout->unitAt(r.location - 1, &u);
        const bool crlf = s->characterAt(r.location - 1) == QLatin1Char('\n') && r.location - 2 >= 0 && s->characterAt(r.location - 2) == QLatin1Char('\r');
        if (!unit && !crlf) {
            from = r.location - 1;
            // A surrogate pair goes whole, never half.
            if (s->characterAt(from).isLowSurrogate() && from > 0 && s->characterAt(from - 1).isHighSurrogate())
                --from;
        }
    }
    deleteRangeForCommand(Range(from, r.location - from), tr("Delete"));
}

void TextView::deleteForward()
{
    const Range r = selectedRange();
    if (r.length > 0 || m_selection.size() > 1) {
        // With a selection, Delete removes it as Backspace does.
        deleteBackward();
        return;
    }
    if (r.location >= m_storage->length())
        return;
    // To the next caret position, so a whole cluster goes.
    const qsizetype e = m_layout->nextCaretPosition(r.location);
    deleteRangeForCommand(Range(r.location, e - r.location), tr("Delete"));
}

void TextView::deleteWordBackward()
{
    const Range r = selectedRange();
    if (r.length > 0) {
        deleteBackward();
        return;
    }
    // Back to where a Ctrl+Left would stop; nothing is deleted at the start of the text.
    const qsizetype a = wordLeftIndex(r.location);
    if (a < r.location)
        deleteRangeForCommand(Range(a, r.location - a), tr("Delete"));
}

void TextView::deleteWordForward()
{
    const Range r = selectedRange();
    if (r.length > 0) {
        deleteBackward();
        return;
    }
    const qsizetype e = wordRightIndex(r.location);
    if (e > r.location)
        deleteRangeForCommand(Range(r.location, e - r.location), tr("Delete"));
}

void TextView::undo()
{
    // A composition ends first, so that undo meets only text it knows.
    commitMarkedText();
    // Typing after an undo starts a new run instead of joining the undone one.
    breakUndoCoalescing();
    UndoManager* um = undoManager();
    if (um->canUndo())
        um->undo();
}

void TextView::redo()
{
    commitMarkedText();
    breakUndoCoalescing();
    UndoManager* um = undoManager();
    if (um->canRedo())
        um->redo();
}

// ---------------------------------------------------------------------------------------------
// Marked text

void TextView::replaceMarkedText(Range range, const QString& text)
{
    // Marked text is transient: it never enters undo, and the view's own edit of it leaves
    // the marked range alone.
    UndoManager* um = undoManager();
    // Undo registration is off for this edit; the flag is saved and restored so a nested call
    // keeps the outer value.
    um->disableUndoRegistration();
    const bool wasSetting = m_settingMarked;
    m_settingMarked = true;
    m_storage->replaceCharacters(range, text);
    m_settingMarked = wasSetting;
    um->enableUndoRegistration();
}

void TextView::setMarkedText(const QString& text, Range selectedInMarked)
{
    // The composition replaces the current marked text or, when there is none, the selection.
    Range target = hasMarkedText() ? m_markedRange : selectedRange();
    if (!m_editable)
        return;
    breakUndoCoalescing();
    // Replaced selection text is restored by undo of the commit; marked text itself is transient.
    if (!hasMarkedText() && target.length > 0) {
        replaceWithUndo(target, QString(), tr("Typing"));
        target.length = 0;
    }
    replaceMarkedText(target, text);
    // An empty preedit ends the composition.
    m_markedRange = text.isEmpty() ? Range(NotFound, 0) : Range(target.location, text.size());
    // The selection within the preedit is cut to it: marked text "abc" at 20 with selection (2,0)
    // puts the caret at 22.
    const qsizetype loc = target.location + std::clamp<qsizetype>(selectedInMarked.location, 0, text.size());
    setSelectedRange(Range(loc, std::clamp<qsizetype>(selectedInMarked.length, 0, target.location + text.size() - loc)));
    update();
}

void TextView::unmarkText()
{
    // The text stays; only the marking is forgotten.
    m_markedRange = Range(NotFound, 0);
    update();
}

void TextView::commitMarkedText()
{
    if (!hasMarkedText())
        return;
    // The composed text stays, as typed text with its undo; the input method forgets it.
    const QString composed = m_storage->substring(m_markedRange);
    insertText(composed);
    unmarkText();
    if (QInputMethod* im = QGuiApplication::inputMethod())
        im->reset();
}

void TextView::abandonComposition()
{
    // The text stays as it is in the storage, no longer marked; the input method is reset to
    // match.
    m_markedRange = Range(NotFound, 0);
    if (QInputMethod* im = QGuiApplication::inputMethod())
        im->reset();
    update();
}

void TextView::inputMethodEvent(QInputMethodEvent* event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    const QString commit = event->commitString();
    const QString preedit = event->preeditString();
    // A replacement covers text around the caret; any nonzero start or length counts.
    const bool replaces = event->replacementLength() > 0 || event->replacementStart() != 0;
    if (replaces) {
        // The commit replaces text around the caret (the marked text's place while composing).
        qsizetype caret = m_head;
        if (hasMarkedText()) {
            const Range marked = m_markedRange;
            replaceMarkedText(marked, QString());
            m_markedRange = Range(NotFound, 0);
            caret = marked.location;
        }
        const qsizetype n = m_storage->length();
        const qsizetype a = std::clamp<qsizetype>(caret + event->replacementStart(), 0, n);
        const qsizetype b = std::clamp<qsizetype>(a + std::max(0, event->replacementLength()), a, n);
        setSelectedRange(Range(a, b - a));
        // Inserted only when there is text to add or to remove.
        if (!commit.isEmpty() || b > a)
            insertText(commit);
    } else if (!commit.isEmpty() || (hasMarkedText() && preedit.isEmpty())) {
        insertText(commit);
    }
    if (!preedit.isEmpty()) {
        // The cursor defaults to the preedit's end; a Cursor attribute places it.
        qsizetype cursor = preedit.size();
        for (const QInputMethodEvent::Attribute& a : event->attributes()) {
            if (a.type == QInputMethodEvent::Cursor)
                cursor = a.start;
        }
        setMarkedText(preedit, Range(cursor, 0));
    }
    event->accept();
}

QVariant TextView::inputMethodQuery(Qt::InputMethodQuery query) const
{
    // The input method sees the text without its own preedit: while composing, the caret
    // and the anchor stand where the marked text begins.
    const Range sel = selectedRange();
    const bool composing = hasMarkedText();
    const qsizetype caret = composing ? m_markedRange.location : m_head;
    // The anchor is the selection's other end from the head.
    const qsizetype anchor = composing ? m_markedRange.location : (m_head == sel.location ? sel.end() : sel.location);
    const Range para = m_storage->paragraphRange(Range(caret, 0));
    // A long paragraph is cut to a window around the caret.
    constexpr qsizetype Reach = 2048;
    // Up to 2048 characters each side within the paragraph: caret and anchor at 5000 in a
    // 10000-character paragraph give the window [2952, 7048) and a cursor position of 2048.
    const qsizetype from = std::max(para.location, std::min(caret, anchor) - Reach);
    const qsizetype to = std::min(para.end(), std::max(caret, anchor) + Reach);
    // While composing, the marked text is cut out of the window.
    auto surrounding = [&](qsizetype a, qsizetype b) {
        if (!composing || m_markedRange.end() <= a || m_markedRange.location >= b)
            return m_storage->substring(Range(a, b - a));
        return m_storage->substring(Range(a, m_markedRange.location - a))
            + m_storage->substring(Range(m_markedRange.end(), std::max<qsizetype>(0, b - m_markedRange.end())));
    };
    switch (query) {
    case Qt::ImEnabled:
        return m_editable;
    case Qt::ImCursorRectangle:
        // The cursor rectangle is at the head inside the preedit while composing, else at the
        // selection's end.
        return firstRectForCharacterRange(Range(composing ? m_head : sel.end(), 0)).toRect();
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        return int(caret - from);
    case Qt::ImAnchorPosition:
        return int(anchor - from);
    case Qt::ImSurroundingText:
        return surrounding(from, std::max(from, to));
    case Qt::ImTextBeforeCursor:
        return surrounding(from, caret);
    case Qt::ImTextAfterCursor:
        // Text after the cursor starts after the marked text while composing.
        return surrounding(composing ? m_markedRange.end() : caret, std::max(to, caret));
    case Qt::ImCurrentSelection:
        return composing ? QString() : m_storage->substring(sel);
    case Qt::ImHints:
        return int(Qt::ImhMultiLine);
    default:
        return QWidget::inputMethodQuery(query);
    }
}

// ---------------------------------------------------------------------------------------------
// Clipboard and drag and drop

QString TextView::textOfRanges(const QList<Range>& ranges) const
{
    const qsizetype length = m_storage->length();
    QStringList parts;
    for (const Range& r : ranges) {
        const qsizetype start = qBound<qsizetype>(0, r.location, length);
        const qsizetype end = qBound<qsizetype>(start, r.location + r.length, length);
        if (end > start)
            parts.append(m_storage->substring(Range(start, end - start)));
    }
    return parts.join(QLatin1Char('\n'));
}

namespace {
// The bytes characters of a copied text carry, for a paste or drop into the same text.
const QString CharacterBytesMimeType = QStringLiteral("application/x-kelp-character-bytes");
} // namespace

QMimeData* TextView::mimeDataForRanges(const QList<Range>& ranges) const
{
    auto* data = new QMimeData;
    const QString text = textOfRanges(ranges);
    data->setText(text);
    // Without byte runs in the storage, only the text is offered.
    if (!m_storage->hasRunsFor(characterBytesKey()))
        return data;
    // Places in the joined text: the parts as textOfRanges joins them.
    CharacterBytes carried;
    const qsizetype length = m_storage->length();
    qsizetype base = 0;
    for (const Range& r : ranges) {
        const qsizetype start = qBound<qsizetype>(0, r.location, length);
        const qsizetype end = qBound<qsizetype>(start, r.location + r.length, length);
        if (end <= start)
            continue;
        for (auto& [at, held] : m_storage->characterBytes(Range(start, end - start)))
            carried.emplace_back(base + at, std::move(held));
        // One past each part counts the newline textOfRanges puts between parts: ranges (0,3) and
        // (10,2) give "abc\nxy", and the second part's bytes start at 4.
        base += end - start + 1;
    }
    if (carried.empty())
        return data;
    QByteArray record;
    QDataStream out(&record, QIODevice::WriteOnly);
    // The storage's address and the process id name the text the bytes belong to; the copied text
    // lets a paste check it is pasting the same characters.
    out << quint64(quintptr(m_storage)) << qint64(QCoreApplication::applicationPid()) << text << quint64(carried.size());
    for (const auto& [at, held] : carried)
        out << qint64(at) << held;
    data->setData(CharacterBytesMimeType, record);
    return data;
}

// Puts bytes carried by copied text back onto text just pasted or dropped at location, only when
// they came from this storage in this process and the text matches.
void TextView::putCharacterBytesFromMimeData(const QMimeData* data, const QString& text, qsizetype location)
{
    if (!data || location < 0 || !data->hasFormat(CharacterBytesMimeType))
        return;
    QDataStream in(data->data(CharacterBytesMimeType));
    quint64 storage = 0;
    qint64 process = 0;
    QString copied;
    quint64 count = 0;
    in >> storage >> process >> copied >> count;
    // Bytes are of the encoding of the text they were read with: only there do they go.
    if (in.status() != QDataStream::Ok || storage != quint64(quintptr(m_storage))
        || process != qint64(QCoreApplication::applicationPid()) || copied != text)
        return;
    CharacterBytes carried;
    // Reading stops at the first stream error; the entries read up to it are kept.
    for (quint64 k = 0; k < count && in.status() == QDataStream::Ok; ++k) {
        qint64 at = 0;
        QByteArray held;
        in >> at >> held;
        carried.emplace_back(qsizetype(at), held);
    }
    m_storage->setCharacterBytes(location, carried);
}

bool TextView::canReadMimeData(const QMimeData* data) const
{
    // Text or URLs can be pasted or dropped.
    return data && (data->hasText() || data->hasUrls());
}

QString TextView::plainTextFromMimeData(const QMimeData* data)
{
    // File URLs come as their paths (a URL list also answers as text).
    if (data->hasUrls()) {
        QStringList parts;
        for (const QUrl& u : data->urls())
            parts.append(u.isLocalFile() ? u.toLocalFile() : u.toString());
        return parts.join(QLatin1Char('\n'));
    }
    return data->hasText() ? data->text() : QString();
}

// Pastes mime data over the selection as one Paste step, with smart spacing, then restores any
// carried bytes.
bool TextView::readSelectionFromMimeData(const QMimeData* data)
{
    if (!data)
        return false;
    if (!data->hasUrls() && !data->hasText())
        return false;
    const QString text = plainTextFromMimeData(data);
    const Range r = selectedRange();
    const QString inserted = smartInsertString(text, r);
    if (!replaceWithUndo(r, inserted, tr("Paste")))
        return false;
    // The bytes go where the pasted text itself starts, past any space smart insertion put before
    // it: " foo " places them one character in.
    putCharacterBytesFromMimeData(data, text, r.location + inserted.indexOf(text));
    return true;
}

void TextView::copy()
{
    // A lone caret copies nothing.
    if (selectedRange().length == 0 && m_selection.size() <= 1)
        return;
    QGuiApplication::clipboard()->setMimeData(mimeDataForRanges(m_selection));
}

void TextView::cut()
{
    if (selectedRange().length == 0 && m_selection.size() <= 1)
        return;
    if (!m_editable)
        return;
    // Copied first, while the selection still holds the text.
    copy();
    if (m_selection.size() > 1) {
        undoManager()->beginUndoGrouping();
        // Several ranges go last first in one undo group.
        for (qsizetype k = m_selection.size() - 1; k >= 0; --k)
            replaceWithUndo(m_selection[k], QString(), tr("Cut"));
        undoManager()->endUndoGrouping();
    } else {
        replaceWithUndo(smartDeleteRange(selectedRange()), QString(), tr("Cut"));
    }
}

void TextView::deleteSelection()
{
    if (!m_editable || (selectedRange().length == 0 && m_selection.size() <= 1))
        return;
    deleteBackward();
}

void TextView::paste()
{
    if (!m_editable)
        return;
    readSelectionFromMimeData(QGuiApplication::clipboard()->mimeData());
}

// Inserts dropped text at index and, for a move within this view, deletes the source first, all in
// one undo group; the dropped text ends selected.
bool TextView::performDrop(const QMimeData* data, qsizetype index, bool moveFromSelf)
{
    if (!data || !m_editable)
        return false;
    const QString text = plainTextFromMimeData(data);
    if (text.isEmpty())
        return false;
    UndoManager* um = undoManager();
    um->beginUndoGrouping();
    bool ok = true;
    if (moveFromSelf) {
        const Range source = selectedRange();
        // Dropping a selection onto itself does nothing.
        if (index >= source.location && index <= source.end()) {
            um->endUndoGrouping();
            return false; // dropped onto itself
        }
        // The deletion moves everything after the source back: source (10,5) dropped at 20 lands
        // at 15.
        if (index > source.end())
            index -= source.length;
        ok = replaceWithUndo(source, QString(), tr("Drag"));
    }
    if (ok)
        ok = replaceWithUndo(Range(index, 0), text, tr("Drag"), Range(index, text.size()));
    if (ok)
        putCharacterBytesFromMimeData(data, text, index);
    um->endUndoGrouping();
    return ok;
}

void TextView::dragEnterEvent(QDragEnterEvent* event)
{
    if (m_editable && canReadMimeData(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void TextView::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_editable || !canReadMimeData(event->mimeData())) {
        event->ignore();
        return;
    }
    // The drop caret follows the pointer and is drawn in paintEvent.
    m_dropCaret = characterIndexForInsertionAtPoint(viewPointToDocument(event->position()));
    event->acceptProposedAction();
    update();
}

void TextView::dragLeaveEvent(QDragLeaveEvent*)
{
    m_dropCaret = NotFound;
    update();
}

void TextView::dropEvent(QDropEvent* event)
{
    m_dropCaret = NotFound;
    const qsizetype index = characterIndexForInsertionAtPoint(viewPointToDocument(event->position()));
    // A move from this view is done entirely here, source deletion included.
    const bool fromSelf = event->source() == this && event->dropAction() == Qt::MoveAction;
    if (performDrop(event->mimeData(), index, fromSelf)) {
        if (fromSelf) {
            m_droppedInSelf = true;
            // Reported as a copy, so the drag's source does not delete the text again.
            event->setDropAction(Qt::CopyAction); // the source must not delete again
        }
        event->accept();
    } else {
        event->ignore();
    }
    update();
}

// ---------------------------------------------------------------------------------------------
// Spelling and find indicator

bool TextView::shouldSetSpellingState(Range, int)
{
    // Every mark is accepted by default.
    return true;
}

// A place at or after from where a slice may end without splitting a word, looked for within 256
// characters; failing that, the limit.
qsizetype TextView::spellingCutAtOrAfter(qsizetype from, qsizetype limit) const
{
    // After a word: a word is letters and digits, with apostrophes inside.
    constexpr qsizetype Reach = 256;
    auto inWord = [this](qsizetype i) {
        const QChar c = m_storage->characterAt(i);
        return c.isLetterOrNumber() || c == QLatin1Char('\'');
    };
    for (qsizetype i = from; i < std::min(limit, from + Reach); ++i) {
        if (!inWord(i))
            return i;
    }
    return limit;
}

void TextView::setSpellingState(int state, Range range)
{
    // Marks the range misspelled (any nonzero state) or clears it; the range is cut to the text
    // and marks it touches are removed first.
    range = Range::intersection(range, Range(0, m_storage->length()));
    // Clear what the range covers, then add.
    QList<Range> kept;
    for (const Range& r : std::as_const(m_misspelled)) {
        if (r.end() <= range.location || r.location >= range.end())
            kept.append(r);
    }
    if (state != 0 && range.length > 0 && shouldSetSpellingState(range, state))
        kept.append(range);
    std::sort(kept.begin(), kept.end(), [](const Range& a, const Range& b) { return a.location < b.location; });
    m_misspelled = kept;
    update();
}

void TextView::setContinuousSpellCheckingEnabled(bool on)
{
    m_continuousSpelling = on;
    // Turning checking off drops every mark and everything waiting.
    if (!on) {
        m_misspelled.clear();
        m_spellPending.clear();
        m_spellTurnTimer.stop();
        update();
    } else {
        scheduleSpelling();
    }
}

QList<Range> TextView::checkSpellingOfRange(Range)
{
    // No misspellings by default.
    return {};
}

void TextView::scheduleSpelling()
{
    if (m_continuousSpelling)
        m_spellTimer.start();
}

// Gathers what to check (pending ranges, the visible text and the edited text), merges it with the
// visible part first, and starts the first turn.
void TextView::runSpelling()
{
    if (!m_continuousSpelling)
        return;
    const qsizetype n = m_storage->length();
    const Range visible = Range::intersection(m_layout->characterRangeForRect(visibleContainerRect()), Range(0, n));
    // The visible text and the edited text: the edits of a check are noted as one range
    // from the first to the last, which on a large page may hold most of the text between
    // two far edits. Such a range is checked at its ends, where the edits are.
    constexpr qsizetype EditedReach = 64 * 1024;
    QList<Range> ranges = m_spellPending;
    ranges << visible;
    // A deletion leaves an empty dirty range, which still gets a character on each side.
    if (m_spellDirty.location != NotFound) {
        // With a character on each side: a deletion (an empty range) may have joined two
        // words into one, and an insertion may have made a word longer.
        const qsizetype from = std::clamp<qsizetype>(m_spellDirty.location - 1, 0, n);
        const Range dirty = Range(from, std::clamp<qsizetype>(m_spellDirty.end() + 1, from, n) - from);
        // Dirty text longer than twice the reach is checked only at both ends: 200000 characters
        // gives the first and last 65536.
        if (dirty.length <= 2 * EditedReach) {
            ranges << dirty;
        } else {
            ranges << Range(dirty.location, EditedReach) << Range(dirty.end() - EditedReach, EditedReach);
        }
    }
    m_spellDirty = Range(NotFound, 0);
    std::sort(ranges.begin(), ranges.end(), [](const Range& a, const Range& b) { return a.location < b.location; });
    QList<Range> merged;
    for (const Range& r : std::as_const(ranges)) {
        // Empty ranges are dropped, except the visible range itself.
        if (r.length <= 0 && r != visible)
            continue;
        // Ranges that overlap or touch are merged.
        if (!merged.isEmpty() && r.location <= merged.last().end())
            merged.last() = Range::unionOf(merged.last(), r);
        else
            merged << r;
    }
    // What the user sees is checked first.
    std::stable_partition(merged.begin(), merged.end(),
        [&visible](const Range& r) { return r.end() >= visible.location && r.location <= visible.end(); });
    m_spellPending = merged;
    runSpellingTurn();
}

void TextView::runSpellingTurn()
{
    m_spellTurnTimer.stop();
    if (!m_continuousSpelling) {
        m_spellPending.clear();
        return;
    }
    // With nothing to check, or a checker not ready, pending ranges are kept for resumeSpelling.
    if (m_spellPending.isEmpty() || !isSpellingReady())
        return;
    ++m_spellingPass;
    ++m_spellingPassDepth;
    const auto passEnds = qScopeGuard([this] { --m_spellingPassDepth; });
    // A large edit (a whole page replaced, or undone) leaves a long stretch to check: it
    // goes in slices, a few milliseconds of them a turn.
    constexpr qint64 TurnNanoseconds = 8'000'000;
    QElapsedTimer clock;
    clock.start();
    const qsizetype n = m_storage->length();
    bool changed = false;
    int slices = 0;
    do {
        const Range range = Range::intersection(m_spellPending.takeFirst(), Range(0, n));
        const qsizetype limit = range.end();
        // A range longer than the slice length is cut at the end of a word past that length; the
        // rest goes back to the front of the queue.
        const qsizetype cut = range.length > m_spellSliceLength
            ? spellingCutAtOrAfter(range.location + m_spellSliceLength, limit)
            : limit;
        const Range slice(range.location, cut - range.location);
        if (cut < limit)
            m_spellPending.prepend(Range(cut, limit - cut));
        if (slice.length == 0)
            continue;
        // The marks of the slice are replaced at once: a page with many unknown words is
        // marked in one pass, not one word at a time. A mark that only touches the slice
        // goes too, since its word may have grown into the slice (the check looks at
        // whole words, so it finds it again).
        QList<Range> marks;
        marks.reserve(m_misspelled.size());
        for (const Range& r : std::as_const(m_misspelled)) {
            // A mark touching the slice (sharing even one end) is removed and found again if still
            // wrong.
            if (r.end() >= slice.location && r.location <= slice.end())
                changed = true;
            else
                marks << r;
        }
        for (const Range& b : checkSpellingOfRange(slice)) {
            const Range bad = Range::intersection(b, Range(0, n));
            if (bad.length > 0 && shouldSetSpellingState(bad, 1)) {
                marks << bad;
                changed = true;
            }
        }
        // Sorted by start then length, so duplicates from checking a word twice sit next to each
        // other and are removed.
        std::sort(marks.begin(), marks.end(), [](const Range& a, const Range& b) {
            return a.location < b.location || (a.location == b.location && a.length < b.length);
        });
        marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
        m_misspelled = marks;
    } while (!m_spellPending.isEmpty() && clock.nsecsElapsed() < TurnNanoseconds && ++slices < m_spellSlicesPerTurn);
    if (!m_spellPending.isEmpty())
        m_spellTurnTimer.start();
    if (changed)
        update();
}

void TextView::resumeSpelling()
{
    if (m_continuousSpelling && !m_spellPending.isEmpty())
        m_spellTurnTimer.start();
}

void TextView::showFindIndicatorForRange(Range range)
{
    // The indicator is cut to the text, scrolled to, and hidden by the timer one second later.
    m_findIndicator = Range::intersection(range, Range(0, m_storage->length()));
    scrollRangeToVisible(m_findIndicator);
    m_findTimer.start();
    update();
}

// ---------------------------------------------------------------------------------------------
// Validation and menus

bool TextView::validateUserInterfaceItem(const QString& action) const
{
    // Several ranges count as a selection even when empty.
    const bool hasSelection = selectedRange().length > 0 || m_selection.size() > 1;
    if (action == QLatin1String("undo:"))
        return undoManager()->canUndo();
    if (action == QLatin1String("redo:"))
        return undoManager()->canRedo();
    if (action == QLatin1String("cut:") || action == QLatin1String("delete:"))
        return hasSelection && m_editable;
    if (action == QLatin1String("copy:"))
        return hasSelection;
    if (action == QLatin1String("paste:"))
        return m_editable && canReadMimeData(QGuiApplication::clipboard()->mimeData());
    if (action == QLatin1String("selectAll:"))
        return m_selectable;
    return true;
}

QMenu* TextView::menuForEvent(QContextMenuEvent*)
{
    // A fresh menu each time, parented to the view, its items enabled by
    // validateUserInterfaceItem.
    auto* menu = new QMenu(this);
    auto add = [&](const QString& title, const QString& action, void (TextView::*slot)()) {
        QAction* a = menu->addAction(title, this, slot);
        a->setEnabled(validateUserInterfaceItem(action));
        a->setObjectName(action);
    };
    add(tr("Undo"), QStringLiteral("undo:"), &TextView::undo);
    add(tr("Redo"), QStringLiteral("redo:"), &TextView::redo);
    menu->addSeparator();
    add(tr("Cut"), QStringLiteral("cut:"), &TextView::cut);
    add(tr("Copy"), QStringLiteral("copy:"), &TextView::copy);
    add(tr("Paste"), QStringLiteral("paste:"), &TextView::paste);
    menu->addSeparator();
    add(tr("Select All"), QStringLiteral("selectAll:"), &TextView::selectAll);
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu* menu = menuForEvent(event);
    if (!menu)
        return;
    // The menu deletes itself once closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---------------------------------------------------------------------------------------------
// Keys

void TextView::keyPressEvent(QKeyEvent* e)
{
    // A key the input method let through ends its composition first.
    commitMarkedText();
    // Only Shift, Ctrl, Alt and Meta count; keypad and other modifiers are ignored.
    const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool shift = mods & Qt::ShiftModifier;
    const bool ctrl = mods & Qt::ControlModifier;
    // Standard shortcuts come first; Ctrl+Y also redoes.
    if (e == QKeySequence::Undo) { undo(); return; }
    if (e == QKeySequence::Redo || (ctrl && e->key() == Qt::Key_Y)) { redo(); return; }
    if (e == QKeySequence::Cut) { cut(); return; }
    if (e == QKeySequence::Copy) { copy(); return; }
    if (e == QKeySequence::Paste) { paste(); return; }
    if (e == QKeySequence::SelectAll) { selectAll(); return; }
    switch (e->key()) {
    case Qt::Key_Left:
        if (ctrl) shift ? moveWordLeftAndModifySelection() : moveWordLeft();
        else shift ? moveLeftAndModifySelection() : moveLeft();
        return;
    case Qt::Key_Right:
        if (ctrl) shift ? moveWordRightAndModifySelection() : moveWordRight();
        else shift ? moveRightAndModifySelection() : moveRight();
        return;
    case Qt::Key_Up:
        // Ctrl+Up and Ctrl+Down scroll one step without moving the caret.
        if (ctrl) { if (m_scrollView) m_scrollView->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub); }
        else shift ? moveUpAndModifySelection() : moveUp();
        return;
    case Qt::Key_Down:
        if (ctrl) { if (m_scrollView) m_scrollView->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd); }
        else shift ? moveDownAndModifySelection() : moveDown();
        return;
    case Qt::Key_Home:
        if (ctrl) shift ? moveToBeginningOfDocumentAndModifySelection() : moveToBeginningOfDocument();
        else shift ? moveToBeginningOfLineAndModifySelection() : moveToBeginningOfLine();
        return;
    case Qt::Key_End:
        if (ctrl) shift ? moveToEndOfDocumentAndModifySelection() : moveToEndOfDocument();
        else shift ? moveToEndOfLineAndModifySelection() : moveToEndOfLine();
        return;
    case Qt::Key_PageUp:
        shift ? pageUpAndModifySelection() : pageUp();
        return;
    case Qt::Key_PageDown:
        shift ? pageDownAndModifySelection() : pageDown();
        return;
    case Qt::Key_Backspace:
        // A read-only view passes editing keys on to QWidget.
        if (!m_editable) break;
        ctrl ? deleteWordBackward() : deleteBackward();
        return;
    case Qt::Key_Delete:
        if (!m_editable) break;
        ctrl ? deleteWordForward() : deleteForward();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_editable) break;
        insertNewline();
        return;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        if (ctrl) {
            // Tab types into the text; Ctrl+Tab leaves it, where no menu item takes the key.
            focusNextPrevChild(e->key() == Qt::Key_Tab && !(mods & Qt::ShiftModifier));
            return;
        }
        if (!m_editable) break;
        e->key() == Qt::Key_Tab ? insertTab() : insertBacktab();
        return;
    case Qt::Key_Escape:
        cancelOperation();
        return;
    default:
        break;
    }
    const QString text = e->text();
    // A letter with Alt is a menu's key: one no menu takes is not typed (a character of
    // the third level comes without Alt).
    if (m_editable && !text.isEmpty() && !(mods & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))) {
        bool printable = true;
        for (QChar c : text) {
            // Control characters other than tab are not typed; the key goes on to QWidget.
            if (c.category() == QChar::Other_Control && c != QLatin1Char('\t')) {
                printable = false;
                break;
            }
        }
        if (printable) {
            insertText(text);
            return;
        }
    }
    QWidget::keyPressEvent(e);
}

bool TextView::event(QEvent* e)
{
    // Tab belongs to the editor, not to focus navigation.
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // QWidget::event would use Tab to move focus; an editable view types it instead. Ctrl+Tab
        // still reaches keyPressEvent the normal way.
        if ((k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) && !(k->modifiers() & Qt::ControlModifier) && m_editable) {
            keyPressEvent(k);
            return true;
        }
    }
    if (e->type() == QEvent::ShortcutOverride) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Accepting the override keeps application shortcuts from taking these keys, so they
        // arrive here as key presses.
        if (k == QKeySequence::Undo || k == QKeySequence::Redo || k == QKeySequence::Copy || k == QKeySequence::Cut
            || k == QKeySequence::Paste || k == QKeySequence::SelectAll || k->key() == Qt::Key_Backspace
            || k->key() == Qt::Key_Delete || k->key() == Qt::Key_Home || k->key() == Qt::Key_End
            || (k->modifiers() & Qt::ControlModifier && (k->key() == Qt::Key_Left || k->key() == Qt::Key_Right))) {
            e->accept();
            return true;
        }
    }
    // The selection's look depends on whether the window is active.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)
        update();
    return QWidget::event(e);
}

void TextView::changeEvent(QEvent* e)
{
    // A new parent may be in another window.
    if (e->type() == QEvent::ParentChange)
        Q_EMIT didMoveToWindow();
    QWidget::changeEvent(e);
}

void TextView::showEvent(QShowEvent* e)
{
    // The wrap width is set from the size the view shows at.
    updateContainerWidth();
    updateDocumentSize();
    QWidget::showEvent(e);
}

// ---------------------------------------------------------------------------------------------
// Mouse

Range TextView::rangeForDrag(qsizetype index) const
{
    const Range anchor(m_dragAnchorStart, m_dragAnchorEnd - m_dragAnchorStart);
    Range here(index, 0);
    TextView* self = const_cast<TextView*>(this);
    if (m_granularity != SelectionGranularity::Character)
        here = self->TextView::selectionRangeForProposedRange(Range(index, 0), m_granularity);
    return Range::unionOf(anchor, here);
}

void TextView::mousePressEvent(QMouseEvent* event)
{
    // A click ends a composition before anything else looks at the text.
    commitMarkedText();
    // A press within 5 px (Manhattan distance) and the double-click interval of the last one
    // counts up; a fourth starts over at one.
    const bool near = (event->position() - m_lastClickPos).manhattanLength() < 5;
    if (m_lastClick.isValid() && m_lastClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval() && near)
        m_clickCount = m_clickCount + 1;
    else
        m_clickCount = 1;
    if (m_clickCount > 3)
        m_clickCount = 1;
    m_lastClick.start();
    m_lastClickPos = event->position();
    mouseDown(event);
}

void TextView::mouseDoubleClickEvent(QMouseEvent* event)
{
    commitMarkedText();
    // Qt reports the second press as a double click.
    m_clickCount = 2;
    m_lastClick.start();
    m_lastClickPos = event->position();
    mouseDown(event);
}

void TextView::mouseDown(QMouseEvent* event)
{
    if (!hasFocus())
        setFocus(Qt::MouseFocusReason);
    // A middle click pastes the primary selection where it points.
    if (event->button() == Qt::MiddleButton && m_selectable) {
        commitMarkedText();
        pastePrimarySelection(characterIndexForInsertionAtPoint(viewPointToDocument(event->position())));
        return;
    }
    if (event->button() != Qt::LeftButton || !m_selectable)
        return;
    breakUndoCoalescing();
    commitMarkedText();
    m_goalX = -1;
    const QPointF doc = viewPointToDocument(event->position());
    const qsizetype index = characterIndexForInsertionAtPoint(doc);
    const bool shift = event->modifiers() & Qt::ShiftModifier;
    const Range sel = selectedRange();
    // A single press inside a one-range selection may begin a drag rather than a new selection.
    if (m_clickCount == 1 && !shift && sel.length > 0 && m_selection.size() == 1) {
        // A press inside the selection may start a drag (only the paragraph pressed is
        // looked at: the selection may be a whole page).
        const Range pressed = m_layout->paragraphRangeAtIndex(m_layout->paragraphIndexForCharacter(index));
        for (const QRectF& r : m_layout->selectionRects(Range::intersection(sel, pressed))) {
            if (r.translated(textContainerOrigin()).contains(doc)) {
                m_dragCandidate = true;
                m_pressPos = event->position();
                return;
            }
        }
    }
    // Two clicks select by word, three by paragraph.
    m_granularity = m_clickCount == 2 ? SelectionGranularity::Word
                    : m_clickCount == 3 ? SelectionGranularity::Paragraph
                                        : SelectionGranularity::Character;
    if (shift && m_clickCount == 1) {
        // Extend from the far end of the selection.
        const qsizetype a = index >= (sel.location + sel.end()) / 2 ? sel.location : sel.end();
        m_dragAnchorStart = m_dragAnchorEnd = a;
        m_anchor = a;
        m_head = index;
        m_mouseSelecting = true;
        setSelectedRangesFromUser({Range(std::min(a, index), std::abs(index - a))}, SelectionAffinity::Downstream, true);
        return;
    }
    // A double or triple click selects around the character under the pointer, not
    // around the one after the nearest caret position (the next character, over the
    // right half of one).
    const qsizetype picked = m_granularity != SelectionGranularity::Character ? characterIndexForPoint(doc) : index;
    Range proposed(picked, 0);
    if (m_granularity != SelectionGranularity::Character)
        proposed = TextView::selectionRangeForProposedRange(proposed, m_granularity);
    m_dragAnchorStart = proposed.location;
    m_dragAnchorEnd = proposed.end();
    m_mouseSelecting = true;
    setSelectedRangesFromUser({Range(picked, 0)}, SelectionAffinity::Downstream, true);
}

void TextView::mouseMoveEvent(QMouseEvent* event)
{
    m_lastMousePos = event->position().toPoint();
    if (m_dragCandidate && (event->buttons() & Qt::LeftButton)) {
        // The drag starts only after the pointer moves the platform's start distance.
        if ((event->position() - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
            m_dragCandidate = false;
            auto* drag = new QDrag(this);
            drag->setMimeData(mimeDataForRanges(m_selection));
            m_droppedInSelf = false;
            const Range source = selectedRange();
            // exec runs until the drop ends; Move is the default action.
            const Qt::DropAction action = drag->exec(m_editable ? (Qt::CopyAction | Qt::MoveAction) : Qt::CopyAction, Qt::MoveAction);
            // A move to another target deletes the source here; a drop in this view already moved
            // it.
            if (action == Qt::MoveAction && !m_droppedInSelf && m_editable)
                replaceWithUndo(source, QString(), tr("Drag"));
        }
        return;
    }
    if (!(event->buttons() & Qt::LeftButton)) {
        // The arrow over text that asks for it (token bubbles), the I-beam elsewhere.
        const QPointF doc = viewPointToDocument(event->position());
        const qsizetype index = m_layout->characterIndexForPoint(doc - textContainerOrigin());
        bool arrow = false;
        // Text with a cursor attribute shows the arrow, only over that character's own box.
        if (index < m_storage->length()) {
            const QVariant c = m_storage->attribute(CursorAttributeName, index);
            arrow = c.isValid() && m_layout->boundingRect(Range(index, 1)).translated(textContainerOrigin()).contains(doc);
        }
        setCursor(arrow ? Qt::ArrowCursor : Qt::IBeamCursor);
        return;
    }
    if (!m_mouseSelecting)
        return;
    const QPoint p = m_lastMousePos;
    // A pointer outside the view while selecting starts auto-scrolling.
    if (p.y() < 0 || p.y() > height() || p.x() < 0 || p.x() > width()) {
        if (!m_autoScroll.isActive())
            m_autoScroll.start();
    } else {
        m_autoScroll.stop();
    }
    const qsizetype index = characterIndexForInsertionAtPoint(viewPointToDocument(event->position()));
    const Range r = rangeForDrag(index);
    // The anchor is the press unit's end away from the pointer, and the head the selection's end
    // toward it.
    m_anchor = index < m_dragAnchorStart ? m_dragAnchorEnd : m_dragAnchorStart;
    m_head = index < m_dragAnchorStart ? r.location : r.end();
    setSelectedRangesFromUser({r}, SelectionAffinity::Downstream, true);
}

void TextView::autoScrollTick()
{
    if (!m_mouseSelecting || !m_scrollView) {
        m_autoScroll.stop();
        return;
    }
    const QPoint p = m_lastMousePos;
    QScrollBar* v = m_scrollView->verticalScrollBar();
    QScrollBar* h = m_scrollView->horizontalScrollBar();
    // Scrolls by the pointer's distance outside the view, at least 4 px per tick (every 50 ms): 30
    // px below scrolls 30 px a tick.
    if (p.y() < 0)
        v->setValue(v->value() - std::max(4, -p.y()));
    else if (p.y() > height())
        v->setValue(v->value() + std::max(4, p.y() - height()));
    if (p.x() < 0)
        h->setValue(h->value() - std::max(4, -p.x()));
    else if (p.x() > width())
        h->setValue(h->value() + std::max(4, p.x() - width()));
    // The pointer is pulled onto the view's edge, so the selection follows the text just scrolled
    // in.
    const QPointF clamped(std::clamp<qreal>(p.x(), 0, width()), std::clamp<qreal>(p.y(), 0, height()));
    const qsizetype index = characterIndexForInsertionAtPoint(viewPointToDocument(clamped));
    const Range r = rangeForDrag(index);
    setSelectedRangesFromUser({r}, SelectionAffinity::Downstream, true);
}

void TextView::mouseReleaseEvent(QMouseEvent* event)
{
    m_autoScroll.stop();
    // A press inside the selection with no drag collapses it to a caret at the release.
    if (m_dragCandidate) {
        m_dragCandidate = false;
        const qsizetype index = characterIndexForInsertionAtPoint(viewPointToDocument(event->position()));
        m_granularity = SelectionGranularity::Character;
        setSelectedRangesFromUser({Range(index, 0)}, SelectionAffinity::Downstream, false);
        return;
    }
    if (m_mouseSelecting) {
        m_mouseSelecting = false;
        // The selection applied again with stillSelecting false, which exports the primary
        // selection.
        setSelectedRangesFromUser(m_selection, m_affinity, false);
    }
}

// ---------------------------------------------------------------------------------------------
// Focus and drawing

void TextView::focusInEvent(QFocusEvent* event)
{
    resetBlink();
    update();
    Q_EMIT focusChanged(true);
    QWidget::focusInEvent(event);
}

void TextView::focusOutEvent(QFocusEvent* event)
{
    // Leaving the view keeps what was being composed, as typed text.
    commitMarkedText();
    m_blinkTimer.stop();
    update();
    Q_EMIT focusChanged(false);
    QWidget::focusOutEvent(event);
}

bool TextView::isFirstResponderInKeyWindow() const
{
    return hasFocus() && window() && window()->isActiveWindow();
}

void TextView::resetBlink()
{
    // The caret shows at once after a move or an edit and blinks from there.
    m_caretOn = true;
    if (hasFocus())
        m_blinkTimer.start();
}

void TextView::blink()
{
    m_caretOn = !m_caretOn;
    // Only the caret's rectangle, 2 px wider each way, is repainted.
    update(caretRect().translated(-visibleRect().topLeft()).toAlignedRect().adjusted(-2, -2, 2, 2));
}

// Keeps the caret's line, or the top line, at the same place on the screen when a width change
// rewraps the text.
void TextView::resizeEvent(QResizeEvent* event)
{
    // Wrapped lines wrap anew at another width, and all the text above moves: what
    // the user was looking at stays where it was on the screen, the caret's line when
    // it showed, else the line at the top.
    const bool rewraps = m_wraps && m_scrollView && m_storage && m_storage->length() > 0
        && event->oldSize().width() > 0 && event->oldSize().width() != event->size().width();
    qsizetype anchor = NotFound;
    SelectionAffinity affinity = SelectionAffinity::Downstream;
    qreal offset = 0;
    // The place kept by the last resize is taken and cleared, so it serves only the next resize
    // straight after.
    const KeptPlace kept = std::exchange(m_keptPlace, KeptPlace{});
    // It is used only if nothing has moved since: the same scroll value, head and text length.
    if (rewraps && kept.anchor != NotFound && kept.scrollValue == m_scrollView->verticalScrollBar()->value()
        && kept.head == m_head && kept.length == m_storage->length() && kept.anchor <= m_storage->length()) {
        // The last resize's place, not one measured again: a row's drift at one frame
        // would otherwise add up over the frames.
        anchor = kept.anchor;
        affinity = kept.affinity;
        offset = kept.offset;
    } else if (rewraps) {
        const QRectF vis = visibleRect();
        const qreal oldHeight = event->oldSize().height();
        const QRectF caret = caretRect();
        // The caret counts when it was wholly inside the view at its old height.
        if (caret.top() >= vis.top() && caret.bottom() <= vis.top() + oldHeight) {
            anchor = m_head;
            affinity = m_affinity;
            offset = caret.top() - vis.top();
        } else if (vis.top() > 0) {
            // Otherwise, when scrolled down, the line at the top; at the top of the page nothing
            // needs keeping.
            anchor = m_layout->insertionIndexForPoint(QPointF(0, vis.top() - textContainerOrigin().y() + 1));
            offset = m_layout->caretRect(anchor).translated(textContainerOrigin()).top() - vis.top();
        }
    }
    updateContainerWidth();
    updateDocumentSize();
    if (anchor != NotFound) {
        // Laying out what then shows refines the estimated heights above the anchor,
        // which moves it again: a few rounds settle it.
        for (int round = 0; round < 4; ++round) {
            const qreal top = m_layout->caretRect(anchor, affinity).translated(textContainerOrigin()).top();
            updateScrollBars();
            m_scrollView->verticalScrollBar()->setValue(int(std::lround(top - offset)));
            m_layout->ensureLayoutForRect(visibleContainerRect());
            if (m_layout->caretRect(anchor, affinity).translated(textContainerOrigin()).top() == top)
                break;
        }
        // Kept so the next resize starts from the same place.
        m_keptPlace = KeptPlace{anchor, affinity, offset, m_scrollView->verticalScrollBar()->value(), m_head, m_storage->length()};
    }
    QWidget::resizeEvent(event);
}

void TextView::drawViewBackgroundInRect(QPainter* painter, const QRectF& rect)
{
    if (m_drawsBackground)
        painter->fillRect(rect, m_backgroundColor);
}

void TextView::drawInsertionPoint(QPainter* painter, const QRectF& rect, const QColor& color, bool turnedOn)
{
    if (turnedOn)
        painter->fillRect(rect, color);
}

void TextView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRectF vis = visibleRect();
    // The repaint rectangle in document coordinates.
    const QRectF dirty = QRectF(event->rect()).translated(vis.topLeft());
    painter.translate(-vis.topLeft());
    drawViewBackgroundInRect(&painter, dirty);
    painter.translate(textContainerOrigin());
    const QRectF clip = dirty.translated(-textContainerOrigin());
    DrawContext ctx;
    ctx.selectedRanges = m_selection;
    // With the offscreen platform, which has no active window, focus alone counts.
    ctx.focused = hasFocus() && (!window() || window()->isActiveWindow() || QGuiApplication::platformName() == QLatin1String("offscreen"));
    ctx.textColor = m_textColor;
    ctx.selectionColor = m_selectionColor;
    ctx.visibleRect = vis.translated(-textContainerOrigin());
    m_layout->draw(&painter, clip, ctx);

    // Marked text, spelling and the find indicator over the text (what of them is shown:
    // a match may run over a whole page).
    const Range shown = m_layout->characterRangeForRect(clip);
    // One character past the shown text is included, so ranges ending at its last character still
    // draw.
    auto onScreen = [&shown](Range r) { return Range::intersection(r, Range(shown.location, shown.length + 1)); };
    if (hasMarkedText()) {
        painter.setPen(QPen(m_textColor, 1));
        for (const QRectF& r : m_layout->selectionRects(onScreen(m_markedRange)))
            painter.drawLine(QPointF(r.left(), r.bottom() - 1), QPointF(r.right(), r.bottom() - 1));
    }
    if (!m_misspelled.isEmpty()) {
        QPen pen(QColor(220, 30, 30), 1, Qt::DotLine);
        painter.setPen(pen);
        for (const Range& m : std::as_const(m_misspelled)) {
            // Only the part that shows: a word may run over thousands of lines, and the
            // caret's blink repaints it twice a second.
            const Range part = onScreen(m);
            if (part.length <= 0)
                continue;
            for (const QRectF& r : m_layout->selectionRects(part)) {
                // Only under the word's own characters: a word that begins a wrapped
                // line also gets the piece from the end of the line above to the margin.
                const qsizetype first = m_layout->characterIndexForPoint(QPointF(r.left() + 0.5, r.center().y()));
                if (first < m.location || first >= m.end())
                    continue;
                painter.drawLine(QPointF(r.left(), r.bottom() - 1), QPointF(r.right(), r.bottom() - 1));
            }
        }
    }
    if (m_findIndicator.location != NotFound && m_findIndicator.length > 0) {
        painter.setRenderHint(QPainter::Antialiasing);
        for (const QRectF& r : m_layout->selectionRects(onScreen(m_findIndicator))) {
            QPainterPath path;
            path.addRoundedRect(r.adjusted(-2, -1, 2, 1), 3, 3);
            painter.fillPath(path, QColor(255, 230, 0, 140));
        }
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    if (m_dropCaret != NotFound) {
        const QRectF r = m_layout->caretRect(m_dropCaret);
        painter.fillRect(QRectF(r.left(), r.top(), 1, r.height()), m_insertionColor);
    }
    // The caret is drawn only for a single empty selection in a focused, editable view.
    if (m_selection.size() == 1 && selectedRange().length == 0 && hasFocus() && m_editable) {
        QRectF r = m_layout->caretRect(m_head, m_affinity);
        r.setWidth(1);
        drawInsertionPoint(&painter, r, m_insertionColor, m_caretOn);
    }
    // The overlay draws in widget coordinates.
    painter.resetTransform();
    drawOverlay(&painter);
}

} // namespace kit
