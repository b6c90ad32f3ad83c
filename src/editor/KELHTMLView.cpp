/*
 * Implements the HTML editor view on KELTextView: its look (colours, tab stops, zoom, wrapping),
 * typing helpers (auto-indent, typing over closing brackets that completion inserted), program
 * edits made through replaceWithUndo with clamped ranges and action names, line shifting batched
 * into one undo step, bracket-pair selection on double click, and spelling. Settings reach every
 * view through notification observers tied to m_observerContext, which the destructor removes. A
 * spelling search runs in time-sliced turns on a shared SpellingSearch. It is dropped when another
 * search replaces it or the text's version changes.
 */
#include "editor/KELHTMLView.h"

#include "support/DefaultsKeys.h"
#include "support/Notifications.h"
#include "editor/HTMLSpellChecker.h"
#include "kit/Accessibility.h"
#include "kit/GuessDialog.h"
#include "kit/NotificationCenter.h"
#include "kit/SpellChecker.h"
#include "kit/UndoManager.h"
#include "kit/UserDefaults.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "support/PreferenceController2.h"
#include "support/StringAdditions.h"
#include "support/UtilityFunctions.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <cmath>

using kit::NotFound;
using kit::Range;

namespace {
// One completion target for every view, set through setCodeCompletionKeyTarget and not owned here.
KELCodeCompletionKeyTarget* g_completion = nullptr;

// One cache of tab stops for every view: rebuilt only when the width of "n" changes.
struct TabStopCache
{
    // Starts at -1 so the first call always builds the stops.
    qreal width = -1;
    QList<qreal> stops;
};
TabStopCache& tabStopCache()
{
    static TabStopCache cache;
    return cache;
}

// Gives an invalid colour when the notification has no convertible "color"; callers test isValid
// before using it.
QColor colorFromNotification(const kit::Notification& n)
{
    const QVariant v = n.userInfo.value(QStringLiteral("color"));
    return v.canConvert<QColor>() ? v.value<QColor>() : QColor();
}
} // namespace

KELHTMLView::KELHTMLView(QWidget* parent)
    : KELTextView(parent)
{
    setupView();
    setupTagEditing();
}

// Observers are removed first, so no notification reaches a view being destroyed through the
// lambdas that capture this.
KELHTMLView::~KELHTMLView() { endNotificationResponse(); }

void KELHTMLView::setupView()
{
    // Editors check spelling through the markup-aware checker unless start-up installed
    // another one first.
    if (!kit::SpellChecker::sharedSpellCheckerExists())
        HTMLSpellChecker::installAsSharedSpellChecker();
    auto& defaults = kit::UserDefaults::standard();
    const QColor background = defaults.colorValue(KELBackgroundColorKey);
    if (background.isValid())
        setBackgroundColor(background);
    const QColor selection = defaults.colorValue(KELSelectionColorKey);
    if (selection.isValid())
        setSelectedTextBackgroundColor(selection);

    // All four observers share this child object as their context, so removing by context detaches
    // them together.
    m_observerContext = new QObject(this);
    auto& center = kit::NotificationCenter::defaultCenter();
    center.addObserver(
        KELTextColorChangedNotification, nullptr, [this](const kit::Notification&) { updateTextColor(); },
        m_observerContext);
    center.addObserver(
        KELBackgroundColoringChangedNotification, nullptr,
        [this](const kit::Notification& n) {
            const QColor c = colorFromNotification(n);
            if (c.isValid())
                setBackgroundColor(c);
            // The new background may be translucent, so the opaque-paint attribute is worked out
            // again.
            setAttribute(Qt::WA_OpaquePaintEvent, isOpaque());
            update();
        },
        m_observerContext);
    center.addObserver(
        KELSelectionColorChangedNotification, nullptr,
        [this](const kit::Notification& n) {
            const QColor c = colorFromNotification(n);
            if (c.isValid())
                setSelectedTextBackgroundColor(c);
        },
        m_observerContext);
    center.addObserver(
        KELUpdatedTextSettingsNotification, nullptr, [this](const kit::Notification&) { updateTextSettings(); },
        m_observerContext);

    // The view's move to a window is reposted application-wide with this view as sender.
    connect(this, &kit::TextView::didMoveToWindow, this,
        [this] { kit::NotificationCenter::defaultCenter().post(KELTextViewDidMoveToWindowNotification, this); });

    // The text-setting toggles: each flips its default and tells every editor.
    const QList<std::pair<QString, QString>> toggles = {
        { QStringLiteral("toggleContinuousSpellChecking:"), KELCheckSpellingAsYouType },
        { QStringLiteral("toggleAutomaticSpellingCorrection:"), KELAutomaticallyCorrectSpelling },
        { QStringLiteral("toggleAutomaticTextReplacement:"), KELAutomaticTextReplacement },
        { QStringLiteral("toggleAutomaticDashSubstitution:"), KELSmartDashes },
        { QStringLiteral("toggleAutomaticDataDetection:"), KELDataDetectors },
        { QStringLiteral("toggleAutomaticLinkDetection:"), KELLinkDetectors },
        { QStringLiteral("toggleAutomaticQuoteSubstitution:"), KELSmartQuotes },
        { QStringLiteral("toggleSmartInsertDelete:"), KELSmartInsertDelete },
    };
    for (const auto& [action, key] : toggles) {
        // The loop binds a reference into a local list that ends with setupView, so each lambda
        // keeps its own copy of the key.
        const QString k = key;
        registerAction(
            action,
            [this, k](QObject*) {
                auto& d = kit::UserDefaults::standard();
                // Flips the stored setting and posts the settings notification; every view, this
                // one included, then runs updateTextSettings through its observer.
                d.setValue(k, !d.boolValue(k));
                kit::NotificationCenter::defaultCenter().post(KELUpdatedTextSettingsNotification, this);
            },
            [k](QAction* item) {
                if (item) {
                    item->setCheckable(true);
                    item->setChecked(kit::UserDefaults::standard().boolValue(k));
                }
                return true;
            });
    }
    // Zoom changes this editor's text size only, a point at a time.
    registerAction(QStringLiteral("zoomIn:"), [this](QObject*) { zoomBy(1); }, [this](QAction*) { return font().pointSizeF() < MaximumZoomPointSize; });
    registerAction(QStringLiteral("zoomOut:"), [this](QObject*) { zoomBy(-1); }, [this](QAction*) { return font().pointSizeF() > MinimumZoomPointSize; });
    registerAction(QStringLiteral("checkSpelling:"), [this](QObject*) {
        // The selection alone says only which word: the reader is told why.
        QPointer<KELHTMLView> self(this);
        checkSpelling([self](bool found) {
            if (!self)
                return;
            const kit::Range word = self->selectedRange();
            // When found, the selection is the misspelled word, so its text is read from there.
            kit::announceStatus(self, found ? tr("Not in the dictionary: %1").arg(self->textStorage()->string().mid(word.location, word.length))
                                            : tr("No misspelled words were found."));
        });
    });
    registerAction(QStringLiteral("showGuessPanel:"), [this](QObject*) { showGuessPanel(); });
    // Direction 0 shifts left and 1 shifts right; both are enabled only in an editable view.
    registerAction(
        QStringLiteral("shiftLeft:"), [this](QObject*) { shiftWithDirection(0); },
        [this](QAction*) { return isEditable(); });
    registerAction(
        QStringLiteral("shiftRight:"), [this](QObject*) { shiftWithDirection(1); },
        [this](QAction*) { return isEditable(); });

    // Applies the current settings once at construction, before any notification arrives.
    updateTextColor();
    updateParagraphStyle();
    updateTextSettings();
    setAttribute(Qt::WA_OpaquePaintEvent, isOpaque());
}

void KELHTMLView::setDocument(KELHTMLViewDocument* document)
{
    m_document = document;
    // The undo manager follows the document; with no document it is cleared.
    setUndoManager(document ? document->documentUndoManager() : nullptr);
}

void KELHTMLView::endNotificationResponse()
{
    // Safe to call twice: the context is cleared after its first removal.
    if (m_observerContext) {
        kit::NotificationCenter::defaultCenter().removeObservers(m_observerContext);
        delete m_observerContext;
        m_observerContext = nullptr;
    }
}

void KELHTMLView::setCodeCompletionKeyTarget(KELCodeCompletionKeyTarget* target) { g_completion = target; }

bool KELHTMLView::shouldForwardKeyEventToCodeCompletionController(const QKeyEvent* event) const
{
    // Keys go to completion only while it is active, and only the navigation and confirm keys
    // below; the rest are typed normally.
    if (!g_completion || !g_completion->isActive() || !event)
        return false;
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Return:
        return true;
    default:
        return false;
    }
}

void KELHTMLView::keyPressEvent(QKeyEvent* event)
{
    if (shouldForwardKeyEventToCodeCompletionController(event)) {
        g_completion->forwardKeyEvent(event);
        // Accepted so the key goes no further once completion has taken it.
        event->accept();
        return;
    }
    KELTextView::keyPressEvent(event);
}

// ---------------------------------------------------------------------------------------------
// Look

bool KELHTMLView::isOpaque() const { return backgroundColor().alphaF() == 1.0f; }

void KELHTMLView::updateTextColor()
{
    const QColor c = PreferenceController2::colorForKey(KELTextColorKey);
    // An invalid stored colour leaves both the text and the caret colour as they were.
    if (!c.isValid())
        return;
    setTextColor(c);
    setInsertionPointColor(c);
}

void KELHTMLView::updateInsertionPointColor()
{
    const QColor c = PreferenceController2::colorForKey(KELTextColorKey);
    if (c.isValid())
        setInsertionPointColor(c);
}

QList<qreal> KELHTMLView::tabStopsForFont(const QFont& font)
{
    // For example an "n" width of 7 gives stops 28, 56 and so on to 1400, fifty in all, each k * 4
    // * width rounded; the list returned is the shared cache's.
    const qreal w = QFontMetricsF(font).horizontalAdvance(QLatin1Char('n'));
    TabStopCache& cache = tabStopCache();
    if (w != cache.width) {
        cache.width = w;
        cache.stops.clear();
        for (int k = 1; k <= 50; ++k)
            cache.stops.append(std::floor(k * 4 * w + 0.5));
    }
    return cache.stops;
}

void KELHTMLView::updateParagraphStyle()
{
    kit::LayoutManager* lm = layoutManager();
    const QFont f = font();
    const QList<qreal> stops = tabStopsForFont(f);
    // Each setter runs only on a change, so an unchanged font starts no new layout.
    if (lm->tabStops() != stops)
        lm->setTabStops(stops);
    // The default distance is four "n" widths rounded, the same as the first stop.
    const qreal distance = std::floor(4 * QFontMetricsF(f).horizontalAdvance(QLatin1Char('n')) + 0.5);
    if (lm->tabStopDistance() != distance)
        setTabStopDistance(distance);
    const int mode = int(kit::UserDefaults::standard().integerValue(KELWordWrapMode));
    if (wrapMode() != mode)
        setWrapMode(mode);
}

void KELHTMLView::zoomBy(int points)
{
    QFont f = font();
    // For example a size at the maximum stays there on zoom in.
    f.setPointSizeF(std::clamp(f.pointSizeF() + points, MinimumZoomPointSize, MaximumZoomPointSize));
    // The caret the user sees stays in sight, however far the larger text pushes its
    // line; a caret scrolled away is left where it is.
    const bool caretShown = enclosingScrollView() && visibleRect().intersects(caretRect());
    // This class's setFont keeps the top line in place; the caret is brought into view after it.
    setFont(f);
    // Nothing else tells a reader what the key did.
    kit::announceStatus(this, tr("Text size %1 points").arg(QString::number(f.pointSizeF())));
    if (!caretShown)
        return;
    // Heights above are estimated until laid out: place it, lay out what shows, place again.
    for (int pass = 0; pass < 2; ++pass) {
        scrollRectToVisible(caretRect());
        layoutManager()->ensureLayoutForRect(visibleContainerRect());
    }
}

void KELHTMLView::setFont(const QFont& font)
{
    // Line heights change with the font, so the same scroll offset would show other text:
    // the line at the top of the view stays at the top.
    kit::ScrollView* scroll = enclosingScrollView();
    kit::LayoutManager* layout = layoutManager();
    qsizetype top = NotFound;
    // Only a scrolled view with text records its top character; otherwise top stays NotFound and
    // nothing is restored.
    if (scroll && layout && textStorage() && textStorage()->length() > 0 && scroll->verticalScrollBar()->value() > 0)
        top = layout->characterRangeForRect(visibleContainerRect()).location;
    kit::TextView::setFont(font);
    updateParagraphStyle();
    if (top == NotFound || top < 0)
        return;
    // Heights above are estimated until laid out: place the line, lay out what shows, place again.
    for (int pass = 0; pass < 2; ++pass) {
        const QRectF line = layout->caretRect(top);
        // The scroll offset puts the recorded character's line at the top of the view.
        scroll->verticalScrollBar()->setValue(int(std::floor(line.top() + textContainerOrigin().y())));
        layout->ensureLayoutForRect(visibleContainerRect());
    }
}

void KELHTMLView::updateWordWrapForChange(bool change)
{
    if (change)
        updateParagraphStyle();
    const bool wrap = kit::UserDefaults::standard().boolValue(KELWordWrap);
    kit::ScrollView* scroll = enclosingScrollView();
    // A wrapping view scrolls back to its left edge first, since the horizontal scroller is taken
    // away.
    if (wrap && scroll)
        scroll->horizontalScrollBar()->setValue(0);
    setWrapsLines(wrap);
    if (scroll) {
        // The horizontal scroller exists only without wrapping, and tile lays out the scroll view
        // again.
        scroll->setHasHorizontalScroller(!wrap);
        scroll->tile();
    }
    update();
}

void KELHTMLView::updateTextSettings()
{
    // The substitutions change typing at once; the detectors have no Linux facility
    // and keep their settings only.
    const auto& defaults = kit::UserDefaults::standard();
    // Read-only views show generated code: marks there could never be acted on.
    setContinuousSpellCheckingEnabled(isEditable() && defaults.boolValue(KELCheckSpellingAsYouType));
    setAutomaticSpellingCorrectionEnabled(isEditable() && defaults.boolValue(KELAutomaticallyCorrectSpelling));
    // Quote, dash and smart insert follow the defaults whether or not the view is editable.
    setAutomaticQuoteSubstitutionEnabled(defaults.boolValue(KELSmartQuotes));
    setAutomaticDashSubstitutionEnabled(defaults.boolValue(KELSmartDashes));
    setSmartInsertDeleteEnabled(defaults.boolValue(KELSmartInsertDelete));
}

void KELHTMLView::setColor(const QColor& color, Range range)
{
    kit::TextStorage* storage = textStorage();
    // Colouring may run on ranges computed before an edit: keep them inside the text.
    if (range.location == NotFound || range.location < 0 || range.length <= 0)
        return;
    // For example a range of 95 for 10 in 100 characters is cut to 95 for 5.
    range = Range::intersection(range, Range(0, storage->length()));
    if (range.length <= 0)
        return;
    storage->addAttribute(kit::ForegroundColorAttributeName, color, range);
}

QRect KELHTMLView::cursorRectInScreenCoordinates() const
{
    QRectF r = layoutManager()->caretRect(selectedRange().location);
    // With no caret rectangle a fixed small rectangle stands in, so callers always get a rectangle
    // to place a window against.
    if (r.isNull())
        r = QRectF(100, 100, 10, 10);
    else
        r = QRectF(documentPointToView(r.topLeft() + textContainerOrigin()), r.size());
    return QRect(mapToGlobal(r.topLeft().toPoint()), r.size().toSize());
}

kit::UndoManager* KELHTMLView::editorUndoManager() const
{
    // The document's undo manager comes first; the view's own is used when there is none.
    if (m_document && m_document->documentUndoManager())
        return m_document->documentUndoManager();
    return undoManager();
}

void KELHTMLView::setAttributedStringForUndo(const kit::AttributedString& text)
{
    kit::TextStorage* storage = textStorage();
    // The whole current text is kept for the undo step, which calls this method again, and that
    // call registers a step of its own in turn.
    const kit::AttributedString current = storage->attributedSubstring(Range(0, storage->length()));
    if (kit::UndoManager* um = editorUndoManager()) {
        QPointer<KELHTMLView> self(this);
        um->registerUndo([self, current] {
            if (self)
                self->setAttributedStringForUndo(current);
        });
    }
    breakUndoCoalescing();
    storage->replaceCharacters(Range(0, storage->length()), text);
    // The caret collapses at the old selection start, clamped to the new length.
    setSelectedRange(Range(std::min(selectedRange().location, storage->length()), 0));
    didChangeText();
}

// ---------------------------------------------------------------------------------------------
// Typing

void KELHTMLView::replaceTextForCompletion(Range range, const QString& text, Range selection)
{
    replaceCharactersWithUndoInRange(range, text, selection, range, QStringLiteral("Completion"));
    // Pairs from an earlier completion are forgotten and their tracking connection dropped before
    // new ones are recorded.
    m_insertedClosers.clear();
    QObject::disconnect(m_closersConnection);
    kit::TextStorage* storage = textStorage();
    if (!storage || selection.location == NotFound)
        return;
    static const QString openers = QStringLiteral("([{");
    static const QString closers = QStringLiteral(")]}");
    QList<qsizetype> open;
    // Brackets are matched in the inserted text with a stack of opener positions. For example
    // "foo()" inserted at 10 with the caret at 14 records the pair (13, 14), as the closer is at
    // or after the caret and still in the storage there.
    for (qsizetype k = 0; k < text.size(); ++k) {
        const QChar c = text.at(k);
        if (openers.contains(c)) {
            open.append(k);
        } else if (const qsizetype kind = closers.indexOf(c); kind >= 0 && !open.isEmpty() && text.at(open.last()) == openers.at(kind)) {
            const qsizetype opener = open.takeLast();
            if (range.location + k >= selection.location && storage->characterAt(range.location + k) == c)
                m_insertedClosers.append({ range.location + opener, range.location + k });
        }
    }
    if (m_insertedClosers.isEmpty())
        return;
    // The brackets follow the edits around them; a pair that an edit touches is forgotten.
    m_closersConnection = connect(storage, &kit::TextStorage::charactersReplaced, this, [this](Range edited, qsizetype change) {
        QList<InsertedCloser> kept;
        auto touched = [&](qsizetype p) { return p >= edited.location && p < edited.end(); };
        auto moved = [&](qsizetype p) { return p >= edited.end() ? p + change : p; };
        for (const InsertedCloser& pair : std::as_const(m_insertedClosers))
            if (!touched(pair.opener) && !touched(pair.closer))
                kept.append({ moved(pair.opener), moved(pair.closer) });
        m_insertedClosers = kept;
    });
}

bool KELHTMLView::typeOverInsertedCloser(const QString& text)
{
    // Only a single typed character outside an input-method composition can type over a closer.
    if (m_insertedClosers.isEmpty() || text.size() != 1 || hasMarkedText())
        return false;
    const Range sel = selectedRange();
    const kit::TextStorage* storage = textStorage();
    // The caret must be collapsed on a character equal to the one typed.
    if (!storage || sel.location == NotFound || sel.length != 0 || storage->characterAt(sel.location) != text.at(0))
        return false;
    const auto pair = std::find_if(m_insertedClosers.begin(), m_insertedClosers.end(),
        [&](const InsertedCloser& p) { return p.closer == sel.location; });
    if (pair == m_insertedClosers.end())
        return false;
    // Only when the brackets typed inside the pair are balanced: "f(1" then ")" closes
    // the typed "(", not the inserted one.
    const QChar closer = text.at(0);
    const QChar opener = storage->characterAt(pair->opener);
    qsizetype depth = 0;
    for (qsizetype p = pair->opener + 1; p < sel.location; ++p) {
        const QChar c = storage->characterAt(p);
        // Counts only this pair's opener and closer kind between the two; other brackets do not
        // count.
        depth += c == opener ? 1 : c == closer ? -1 : 0;
    }
    if (depth != 0)
        return false;
    m_insertedClosers.erase(pair);
    // The caret steps over the closer instead of inserting it, and insertText returns early
    // without posting its notification.
    setSelectedRange(Range(sel.location + 1, 0));
    return true;
}

void KELHTMLView::insertText(const QString& text)
{
    if (typeOverInsertedCloser(text))
        return;
    // Text the document's encoding cannot hold becomes an undo step of its own.
    if (m_document && !text.isEmpty() && !hasMarkedText() && !m_document->isTextEncodableForDocumentEncoding(text))
        breakUndoCoalescing();

    const Range sel = selectedRange();
    // A newline copies the whole indent units at the start of the caret's line. For example, with
    // a unit of four spaces, a line starting with six spaces gives a newline and one unit, and the
    // two spaces left over are not copied.
    if (text == QLatin1String("\n") && sel.location != NotFound
        && kit::UserDefaults::standard().boolValue(KELAutoIndentAfterNewlineKey)) {
        // Only the caret's line is read: the whole text would close the storage's typing gap.
        const kit::TextStorage* storage = textStorage();
        const qsizetype caret = std::min(sel.location, storage->length());
        qsizetype lineStart = caret;
        while (lineStart > 0 && storage->characterAt(lineStart - 1) != QLatin1Char('\n'))
            --lineStart;
        const QString s = storage->substring(Range(lineStart, caret - lineStart));
        const QString unit = UtilityFunctions::indentSpacerSpring();
        QString indented = QStringLiteral("\n");
        qsizetype p = 0;
        // An empty unit would never advance p, so it copies nothing.
        while (!unit.isEmpty() && p + unit.size() <= s.size() && QStringView(s).mid(p, unit.size()) == unit) {
            indented += unit;
            p += unit.size();
        }
        KELTextView::insertText(indented);
    } else {
        KELTextView::insertText(text);
    }

    QVariantMap info;
    // The inserted string is put in the notification only when it is not null.
    if (!text.isNull())
        info.insert(KELUserDidEnterTextInsertedString, text);
    kit::NotificationCenter::defaultCenter().post(KELUserDidEnterTextNotification, this, info);
}

void KELHTMLView::setMarkedText(const QString& text, Range selectedRange)
{
    // Text the document's encoding cannot hold becomes an undo step of its own.
    if (m_document && !text.isEmpty() && !m_document->isTextEncodableForDocumentEncoding(text))
        breakUndoCoalescing();
    KELTextView::setMarkedText(text, selectedRange);
}

void KELHTMLView::didChangeText()
{
    // Base handling first, then the application-wide change notification.
    KELTextView::didChangeText();
    kit::NotificationCenter::defaultCenter().post(KELTextDidChangeNotification, this);
}

// ---------------------------------------------------------------------------------------------
// Edits made by the program

void KELHTMLView::replaceCharactersWithUndoInRange(
    Range range, const QString& string, Range newSelectedRange, Range, const QString& undoAction)
{
    kit::TextStorage* storage = textStorage();
    // The range is clipped to the text, and the new length is worked out from the clipped range.
    range = Range::intersection(range, Range(0, storage->length()));
    const qsizetype newLength = storage->length() - range.length + string.size();
    Range sel = newSelectedRange;
    // A missing selection becomes 0 for 0, and one past the new end is cut to it.
    if (sel.location == NotFound || sel.end() > newLength)
        sel = Range::intersection(sel.location == NotFound ? Range(0, 0) : sel, Range(0, newLength));
    breakUndoCoalescing();
    // The view's change approval records the undo; an edit it refuses is not made.
    if (replaceWithUndo(range, string, undoAction, sel) && !undoAction.isEmpty())
        if (kit::UndoManager* um = editorUndoManager())
            um->setActionName(undoAction);
}

// For example a selection of 10 for 5 with an edit of 12 for 4 replaced by one character (m = 1):
// the start 10 stays, and the end 15 lies inside the edit, so it goes to 13, giving 10 for 3.
Range KELHTMLView::selectionAfterEdit(Range sel, Range edit, qsizetype m, qsizetype textLength)
{
    // Both ends are carried across the edit; an end inside the replaced text goes to
    // the edit's start (selection start) or to the end of the new text (selection end).
    const qsizetype n = edit.length;
    auto mapStart = [&](qsizetype p) {
        if (p <= edit.location)
            return p;
        if (p >= edit.end())
            return p - n + m;
        return edit.location;
    };
    auto mapEnd = [&](qsizetype p) {
        if (p <= edit.location)
            return p;
        if (p >= edit.end())
            return p - n + m;
        return edit.location + m;
    };
    // An edit at or after the selection's end leaves it as it was, only clipped; text inserted
    // exactly at its end does not extend it.
    if (edit.location >= sel.end())
        return Range::intersection(sel, Range(0, textLength));
    qsizetype s = std::clamp<qsizetype>(mapStart(sel.location), 0, textLength);
    qsizetype e = std::clamp<qsizetype>(mapEnd(sel.end()), 0, textLength);
    // Keeps the length from going negative after clamping.
    if (e < s)
        e = s;
    return Range(s, e - s);
}

void KELHTMLView::replaceCharactersWithUndoInRange(Range range, const QString& string, bool updateSelection)
{
    kit::TextStorage* storage = textStorage();
    range = Range::intersection(range, Range(0, storage->length()));
    const Range old = selectedRange();
    const qsizetype newLength = storage->length() - range.length + string.size();
    // Without updateSelection the old selection is kept, clipped to the new length.
    const Range sel = updateSelection ? selectionAfterEdit(old, range, string.size(), newLength)
                                      : Range::intersection(old, Range(0, newLength));
    breakUndoCoalescing();
    replaceWithUndo(range, string, QString(), sel);
    update();
}

void KELHTMLView::insertUntypedString(const QString& string, const QString& undoAction, Range selectedRange)
{
    const Range sel = this->selectedRange();
    breakUndoCoalescing();
    const qsizetype newLength = textStorage()->length() - sel.length + string.size();
    // The selection is replaced, and the requested selection is clipped to the text as it will be.
    if (replaceWithUndo(sel, string, undoAction, Range::intersection(selectedRange, Range(0, newLength)))
        && !undoAction.isEmpty())
        if (kit::UndoManager* um = editorUndoManager())
            um->setActionName(undoAction);
}

void KELHTMLView::insertUntypedString(const QString& string, const QString& undoAction)
{
    // The caret goes just after the inserted text: a selection of 5 for 3 replaced by "abc" leaves
    // it at 8.
    insertUntypedString(string, undoAction, Range(selectedRange().location + string.size(), 0));
}

void KELHTMLView::insertUntypedStringAroundSelection(
    const QString& opening, const QString& closing, const QString& undoAction, std::optional<Range> selectionAfter)
{
    const Range sel = Range::intersection(selectedRange(), Range(0, textStorage()->length()));
    const qsizetype added = opening.size() + closing.size();
    // By default the caret goes after the closing mark. For example, a selection of 10 for 20 with
    // "<b>" and "</b>" adds 7 and puts it at 37.
    const Range after = Range::intersection(
        selectionAfter.value_or(Range(sel.end() + added, 0)), Range(0, textStorage()->length() + added));
    // A selection shorter than LongStretch is replaced whole by its wrapped copy.
    if (sel.length < LongStretch) {
        insertUntypedString(opening + textStorage()->substring(sel) + closing, undoAction, after);
        return;
    }
    // Building the wrapped copy of a whole page and finding the marks in it again would
    // read the page several times over.
    breakUndoCoalescing();
    // Two empty-range inserts at the selection's ends, in text order; when both marks are empty
    // nothing is done.
    kit::TextReplacements marks;
    if (!opening.isEmpty())
        marks.append(Range(sel.location, 0), opening);
    if (!closing.isEmpty())
        marks.append(Range(sel.end(), 0), closing);
    if (marks.isEmpty() || !replaceApartWithUndo(marks, undoAction))
        return;
    // The selection and change notification are applied only after the edit was accepted.
    setSelectedRange(after);
    didChangeText();
    scrollRangeToVisible(selectedRange());
}

QString KELHTMLView::indentedStringForString(const QString& string, qsizetype index) const
{
    if (!kit::UserDefaults::standard().boolValue(KELAutoIndentAfterNewlineKey))
        return string;
    const qsizetype level = baseIndentLevelAtIndex(textStorage()->string(), index);
    return indentedStringWithBaseIndentLevel(string, level);
}

// ---------------------------------------------------------------------------------------------
// Shifting

void KELHTMLView::applyEdits(QList<Edit> edits, const QString& actionName, const QList<Range>& selectionAfter)
{
    // Sorted by location so the batch is in text order; selectionAfter is given in the text as it
    // will be after the edits.
    std::sort(
        edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.range.location < b.range.location; });
    breakUndoCoalescing();
    // All edits are approved together (one refused leaves the text as it was) and made as
    // one edit; their undo is one step, and undoing or redoing it is one edit again.
    kit::TextReplacements batch;
    for (const Edit& e : edits)
        batch.append(e.range, e.text);
    if (batch.isEmpty() || !replaceWithUndo(std::move(batch), selectionAfter))
        return;
    if (!actionName.isEmpty())
        if (kit::UndoManager* um = editorUndoManager())
            um->setActionName(actionName);
}

Range KELHTMLView::shiftWithDirection(int direction, Range range, qsizetype* changeInLength, bool shiftFirstLine)
{
    // Used alone: shift one range's lines at once.
    const QString unit = UtilityFunctions::indentSpacerSpring();
    const QString& s = textStorage()->string();
    QList<Edit> edits;
    // Walks from the start of the line holding range.location until a line starts at or after
    // range.end; a range of 0 for 0 shifts only the first line.
    qsizetype lineStart = textStorage()->lineRange(Range(std::min(range.location, s.size()), 0)).location;
    bool first = true;
    for (;;) {
        if (!first && lineStart >= range.end())
            break;
        // With shiftFirstLine false the first line is left unshifted but still walked past.
        if (!(first && !shiftFirstLine)) {
            // A right shift adds a unit at the line's start; a left shift removes one only where
            // the line begins with it.
            if (direction == 1)
                edits.append({ Range(lineStart, 0), unit });
            else if (QStringView(s).mid(lineStart, unit.size()) == unit && lineStart + unit.size() <= s.size())
                edits.append({ Range(lineStart, unit.size()), QString() });
        }
        first = false;
        if (lineStart >= s.size())
            break;
        const qsizetype next = textStorage()->lineRange(Range(lineStart, 0)).end();
        // Stops if the line range does not advance, so the walk always ends.
        if (next <= lineStart)
            break;
        lineStart = next;
    }
    Range adjusted = range;
    qsizetype change = 0;
    // The range is carried across the edits from last to first. For example, a range of 10 for 20
    // with units of four spaces inserted at 20 and at 10 grows to 24 and then 28, staying at 10.
    for (qsizetype i = edits.size() - 1; i >= 0; --i) {
        const Edit& e = edits[i];
        const qsizetype d = e.text.size() - e.range.length;
        const Range inter = Range::intersection(adjusted, e.range);
        const bool meets
            = inter.length > 0 || (e.range.location >= adjusted.location && e.range.location < adjusted.end());
        if (!meets) {
            if (e.range.end() <= adjusted.location)
                adjusted.location += d;
        } else {
            adjusted.length = adjusted.length - inter.length + e.text.size();
        }
        change += d;
    }
    // Adds to the caller's counter rather than setting it.
    if (changeInLength)
        *changeInLength += change;
    if (!edits.isEmpty())
        applyEdits(edits, QString(), { adjusted });
    return adjusted;
}

void KELHTMLView::shiftWithDirection(int direction)
{
    const QString unit = UtilityFunctions::indentSpacerSpring();
    kit::TextStorage* storage = textStorage();
    const QString& s = storage->string();
    const qsizetype n = s.size();
    // With no selection, the first line is the one shifted.
    QList<Range> ranges = selectedRanges().isEmpty() ? QList<Range> { Range(0, 0) } : selectedRanges();
    // The lines of the ranges in text order, each once (two ranges may share a line),
    // found in one pass over the text: a whole page holds hundreds of thousands.
    QList<Range> ordered = ranges;
    std::sort(ordered.begin(), ordered.end(), [](const Range& a, const Range& b) { return a.location < b.location; });
    kit::TextReplacements batch;
    // The last line start shifted; with the ranges sorted, a line shared by two ranges is shifted
    // once.
    qsizetype lastShifted = -1;
    const QStringView text(s);
    for (const Range& range : ordered) {
        qsizetype lineStart = storage->lineRange(Range(std::min(range.location, n), 0)).location;
        bool first = true;
        for (;;) {
            if (!first && lineStart >= range.end())
                break;
            first = false;
            if (lineStart > lastShifted) {
                lastShifted = lineStart;
                if (direction == 1)
                    batch.append(Range(lineStart, 0), unit);
                else if (lineStart + unit.size() <= n && text.mid(lineStart, unit.size()) == unit)
                    batch.append(Range(lineStart, unit.size()), QStringView());
            }
            if (lineStart >= n)
                break;
            // The next line begins after the terminator (a CR LF pair is one).
            const qsizetype end = kit::TextStorage::nextLineTerminator(text, lineStart, n);
            if (end == kit::NotFound)
                break;
            // For example in "a\r\nb" the terminator at 1 is a CR followed by LF, so the next line
            // starts at 3.
            lineStart = end + (s.at(end) == QLatin1Char('\r') && end + 1 < n && s.at(end + 1) == QLatin1Char('\n') ? 2 : 1);
        }
    }
    // Nothing is changed when no line needs a change or the view is not editable.
    if (batch.isEmpty() || !isEditable())
        return;
    // Each range carried across every edit, last edit first.
    QList<Range> after;
    // The selections are carried over in their own order, not the sorted one, so each keeps its
    // place in the new selection list.
    for (Range adjusted : ranges) {
        for (size_t i = batch.size(); i-- > 0;) {
            const Range e = batch.ranges[i];
            const qsizetype inserted = batch.text(i).size();
            const qsizetype d = inserted - e.length;
            const Range inter = Range::intersection(adjusted, e);
            // A caret at a line's start moves with the inserted unit: at 10 with a four-space unit
            // it goes to 14. A non-empty range starting there grows instead.
            const bool emptyMeet = inter.length == 0 && (e.location < adjusted.location || e.location >= adjusted.end());
            if (emptyMeet) {
                if (e.end() <= adjusted.location)
                    adjusted.location += d;
            } else {
                adjusted.length = std::max<qsizetype>(0, adjusted.length - inter.length + inserted);
            }
        }
        after.append(adjusted);
    }
    breakUndoCoalescing();
    // The whole batch is one undo step named for its direction.
    replaceWithUndo(std::move(batch), after, direction == 1 ? tr("Shift Right") : tr("Shift Left"));
}

// ---------------------------------------------------------------------------------------------
// Selection, brackets and spelling

Range KELHTMLView::selectionRangeForProposedRange(Range proposed, kit::SelectionGranularity granularity)
{
    if (m_document) {
        const Range r = m_document->textViewSelectionRangeForProposedRange(this, proposed, granularity);
        // The document may choose the range; NotFound leaves the choice to the base view.
        if (r.location != NotFound)
            return r;
    }
    return KELTextView::selectionRangeForProposedRange(proposed, granularity);
}

bool KELHTMLView::shouldSetSpellingState(Range range, int state)
{
    // A placeholder or a fold shows as one bubble: a mark there would underline the bubble.
    if (state != 0 && rangeTouchesToken(range))
        return false;
    // The document decides when there is one; without one, any nonzero state is set.
    if (m_document)
        return m_document->textViewShouldSetSpellingState(this, state, range) != 0;
    return state != 0;
}

qsizetype KELHTMLView::spellingCutAtOrAfter(qsizetype from, qsizetype limit) const
{
    // Before a tag: a check that began inside one would take its attributes for words.
    constexpr qsizetype Reach = 8192;
    const kit::TextStorage* storage = textStorage();
    // Looks for a "<" up to 8192 characters ahead, within limit, before falling back to the base
    // view's cut.
    for (qsizetype i = from; i < std::min(limit, from + Reach); ++i) {
        if (storage->characterAt(i) == QLatin1Char('<'))
            return i;
    }
    return KELTextView::spellingCutAtOrAfter(from, limit);
}

QList<Range> KELHTMLView::checkSpellingOfRange(Range range)
{
    QList<Range> out;
    // Spelling is checked on the visible lines after each keystroke: read those, not
    // the whole text (which would make the storage close its typing gap).
    const kit::TextStorage* storage = textStorage();
    const qsizetype n = storage->length();
    range = Range::intersection(range, Range(0, n));
    if (range.length <= 0)
        return out;
    // End the range at a word boundary so a word is never checked as a fragment.
    qsizetype end = range.end();
    // The end moves on over letters and apostrophes, and the start back over letters, so no word
    // is cut in two.
    while (end < n && (storage->characterAt(end).isLetter() || storage->characterAt(end) == QLatin1Char('\'')))
        ++end;
    qsizetype start = range.location;
    while (start > 0 && storage->characterAt(start - 1).isLetter())
        --start;
    // With the character before the first word, which tells an entity name ("&amp;").
    const qsizetype from = std::max<qsizetype>(0, start - 1);
    const QString s = storage->substring(Range(from, end - from));
    kit::SpellChecker& checker = kit::SpellChecker::sharedSpellChecker();
    for (const kit::TextCheckingResult& r : checker.checkString(
             s, Range(start - from, end - start), kit::TextCheckingTypeSpelling, spellCheckerDocumentTag(), nullptr))
        out.append(Range(r.range.location + from, r.range.length));
    return out;
}

bool KELHTMLView::isSpellingReady()
{
    // When the checker is not ready it calls resumeSpelling once it is.
    return kit::SpellChecker::sharedSpellChecker().isReadyToCheck(this, [this] { resumeSpelling(); });
}

struct KELHTMLView::SpellingSearch {
    qsizetype origin = 0; // where the search began: it goes round to here
    // The next index to check.
    qsizetype position = 0;
    // Set once the scan has reached the end and gone round to 0.
    bool wrapped = false;
    // The storage's character version at the search's start; any edit ends the search.
    quint64 textVersion = 0;
    // Called once with whether a misspelled word was selected; never called when the search is
    // abandoned.
    std::function<void(bool)> done;
};

void KELHTMLView::checkSpelling(std::function<void(bool found)> done)
{
    auto search = std::make_shared<SpellingSearch>();
    const QString& s = textStorage()->string();
    // Starts at the selection's end, backed up to the start of a word that it falls inside.
    qsizetype from = std::clamp<qsizetype>(selectedRange().end(), 0, s.size());
    // From inside a word: from its start.
    while (from > 0 && from < s.size() && s.at(from).isLetter() && s.at(from - 1).isLetter())
        --from;
    search->origin = from;
    search->position = from;
    search->textVersion = textStorage()->charactersVersion();
    search->done = std::move(done);
    // Storing the new search ends any earlier one, whose next turn sees it has been replaced.
    m_spellingSearch = search;
    continueSpellingSearch(search);
}

void KELHTMLView::continueSpellingSearch(const std::shared_ptr<SpellingSearch>& search)
{
    if (search != m_spellingSearch)
        return; // followed by another
    if (textStorage()->charactersVersion() != search->textVersion) {
        m_spellingSearch.reset(); // typed meanwhile: what was looked for has moved
        return;
    }
    kit::SpellChecker& checker = kit::SpellChecker::sharedSpellChecker();
    // When not ready, the checker resumes this same search later through the callback.
    if (!checker.isReadyToCheck(this, [this, search] { continueSpellingSearch(search); }))
        return;
    const QString& s = textStorage()->string();
    // Clears the running search, beeps when nothing was found, then reports to done.
    auto finish = [this, search](bool found) {
        m_spellingSearch.reset();
        if (!found)
            QApplication::beep();
        if (search->done)
            search->done(found);
    };
    // Slices of a few thousand words each, for a few milliseconds a turn.
    constexpr qsizetype SliceLength = 32768;
    constexpr qint64 TurnNanoseconds = 8'000'000;
    QElapsedTimer clock;
    clock.start();
    // Each turn checks slices for up to 8 ms and then, at the end of the function, schedules the
    // next turn with a zero timer.
    while (clock.nsecsElapsed() < TurnNanoseconds) {
        const qsizetype end = search->wrapped ? search->origin : s.size();
        if (search->position >= end) {
            // A search from 0 needs no wrap; otherwise the scan goes round once up to origin.
            if (search->wrapped || search->origin == 0) {
                finish(false);
                return;
            }
            search->wrapped = true;
            search->position = 0;
            continue;
        }
        // A slice ends at the end of a line near its length (markup seldom runs over
        // one), else between words.
        qsizetype sliceEnd = std::min(end, search->position + SliceLength);
        // For example, from 0 with the text running past 40000, the slice would end at 32768, and
        // moves to a newline at 33000 because that lies within 4096.
        if (sliceEnd < end) {
            const qsizetype line = s.indexOf(QLatin1Char('\n'), sliceEnd);
            if (line >= 0 && line < std::min(end, sliceEnd + 4096))
                sliceEnd = line;
        }
        // The end then moves past any word character or digit so no word is split between slices.
        while (sliceEnd < end && (kit::SpellChecker::isWordCharacter(s.at(sliceEnd)) || s.at(sliceEnd).isNumber()))
            ++sliceEnd;
        const qsizetype from = search->position;
        // The slice is checked as a separate string without wrapping; the result is relative to
        // from.
        const kit::Range r = checker.checkSpellingOfString(s.mid(from, sliceEnd - from), 0, checker.language(), false,
                                                           spellCheckerDocumentTag(), nullptr);
        if (r.location == NotFound) {
            search->position = sliceEnd;
            continue;
        }
        const kit::Range word(from + r.location, r.length);
        // Skip what the document says is not text (markup, scripts) and go on after it.
        if (!m_document || m_document->textViewShouldSetSpellingState(this, 1, word) != 0) {
            setSelectedRange(word);
            scrollRangeToVisible(word);
            finish(true);
            return;
        }
        // A skipped word is stepped over and the slice loop goes on from its end.
        search->position = word.end();
    }
    QPointer<KELHTMLView> self(this);
    QTimer::singleShot(0, this, [self, search] {
        if (self)
            self->continueSpellingSearch(search);
    });
}

void KELHTMLView::showGuessPanel()
{
    // One dialog shared by all views; delete-on-close makes the guarded pointer null, so the next
    // call builds a new one.
    static QPointer<kit::GuessDialog> dialog;
    if (!dialog) {
        dialog = new kit::GuessDialog(window());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
    }
    QPointer<KELHTMLView> self(this);
    // Each step runs a new search from the selection and shows the found word, or an empty string
    // when none is left.
    auto showNext = [self] {
        if (!self || !dialog)
            return;
        self->checkSpelling([self](bool found) {
            if (!self || !dialog)
                return;
            dialog->showWord(found
                    ? self->textStorage()->string().mid(self->selectedRange().location, self->selectedRange().length)
                    : QString(),
                kit::SpellChecker::sharedSpellChecker());
        });
    };
    // The callbacks are set again on every call, so the dialog acts on the view that opened it
    // last.
    dialog->onFindNext = showNext;
    dialog->onChange = [self, showNext](const QString& replacement) {
        if (!self)
            return;
        // The replacement takes the place of the selected word, and the search goes on after it.
        self->insertUntypedString(replacement, QObject::tr("Spelling Change"));
        showNext();
    };
    dialog->onIgnore = [self, showNext](const QString& word) {
        if (!self)
            return;
        kit::SpellChecker::sharedSpellChecker().ignoreWord(word, self->spellCheckerDocumentTag());
        // Clears the word's marks in every view where it now passes.
        spellingAcceptedWord(word);
        showNext();
    };
    dialog->onLearn = [showNext](const QString& word) {
        if (kit::SpellChecker::sharedSpellChecker().learnWord(word))
            spellingAcceptedWord(word);
        // The search moves on even when learning the word fails.
        showNext();
    };
    showNext();
    dialog->show();
    dialog->raise();
}

void KELHTMLView::spellingAcceptedWord(const QString& word)
{
    const kit::SpellChecker& checker = kit::SpellChecker::sharedSpellChecker();
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* view = qobject_cast<KELHTMLView*>(widget);
        // Only views whose document tag now accepts the word are changed, and only marks whose
        // text equals the word exactly.
        if (!view || !checker.isWordCorrect(word, view->spellCheckerDocumentTag()))
            continue;
        const kit::TextStorage& s = *view->textStorage();
        const QList<Range> marks = view->misspelledRanges();
        for (const Range& mark : marks)
            if (mark.length == word.size() && mark.end() <= s.length() && s.substring(mark) == word)
                view->setSpellingState(0, mark);
    }
}

Range KELHTMLView::bracketPairRangeAtIndex(qsizetype index) const
{
    // Read by character: the whole string would make the storage close its typing gap.
    const kit::TextStorage& s = *textStorage();
    if (index < 0 || index >= s.length())
        return Range(NotFound, 0);
    static const QString opening = QStringLiteral("(<[{");
    static const QString closing = QStringLiteral(")>]}");
    const QChar c = s.characterAt(index);
    // Only the same bracket character nests. For example, in "f(a(b))" index 1 gives 1 for 6; an
    // opener left unclosed reaches to the end of the text.
    if (const qsizetype k = opening.indexOf(c); k >= 0) {
        const QChar partner = closing.at(k);
        int depth = 1;
        for (qsizetype i = index + 1; i < s.length(); ++i) {
            if (s.characterAt(i) == c)
                ++depth;
            else if (s.characterAt(i) == partner && --depth == 0)
                return Range(index, i - index + 1);
        }
        return Range(index, s.length() - index);
    }
    if (const qsizetype k = closing.indexOf(c); k >= 0) {
        // A closer at 0 has nothing before it and selects itself.
        if (index == 0)
            return Range(0, 1);
        const QChar partner = opening.at(k);
        int depth = 1;
        for (qsizetype i = index - 1; i >= 0; --i) {
            if (s.characterAt(i) == c)
                ++depth;
            else if (s.characterAt(i) == partner && --depth == 0)
                return Range(i, index - i + 1);
        }
        // A closer left unopened reaches back to the start of the text.
        return Range(0, index + 1);
    }
    return Range(NotFound, 0);
}

void KELHTMLView::mouseDown(QMouseEvent* event)
{
    KELTextView::mouseDown(event);
    // Only a left double click looks for a bracket, after the base view has handled the click.
    if (event->button() != Qt::LeftButton || clickCount() != 2)
        return;
    const qsizetype index = characterIndexForPoint(viewPointToDocument(event->position()));
    const Range pair = bracketPairRangeAtIndex(index);
    // A click that is not on a bracket keeps the selection the base view made.
    if (pair.location != NotFound)
        setSelectedRange(pair);
}
