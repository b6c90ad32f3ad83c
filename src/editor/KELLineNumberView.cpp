/*
 * Draws the editor's gutter markers on top of the base line-number view: one icon per row with
 * problems, triangles for folded text, for the two ends of the range just unfolded and for places
 * that could fold. Nothing is cached; every paint, click, hover and accessibility query rebuilds
 * the marker list for the widened visible rect through gutterMarkersForTextRange. A
 * KELGutterAnimation fades the markers in on enter and out on leave, and fold candidates appear
 * only while that opacity is above 0.005. Hovering an error marker arms a single-shot timer that
 * opens a KELTooltip, held in m_tooltip until it is hidden or dropped.
 */
#include "editor/KELLineNumberView.h"
#include "kit/AccessibleItems.h"

#include "support/DefaultsKeys.h"
#include "editor/KELTextView.h"
#include "editor/KELTokenParser.h"
#include "editor/KELTooltip.h"
#include "kit/Resources.h"
#include "kit/UserDefaults.h"
#include "kit/text/LayoutManager.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "support/ColorAdditions.h"

#include <QBuffer>
#include <QCursor>
#include <QEnterEvent>
#include <QFile>
#include <QHash>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>
#include <algorithm>
#include <cmath>

using kit::NotFound;
using kit::Range;

namespace {
// Reads the setting anew on each call, so a changed default takes effect at the next marker build.
bool defaultOn(const QString& key) { return kit::UserDefaults::standard().boolValue(key); }

bool overlaps(Range a, Range b)
{
    // A NotFound range overlaps nothing.
    if (a.location == NotFound || b.location == NotFound)
        return false;
    // Ranges are half-open: (0,5) and (5,3) only touch, since 5 < 5 is false.
    return a.location < b.end() && b.location < a.end();
}

// Where the triangle of a fold whose contents begin at contents stands: on the row where
// an opening tag ending just before them begins, so a long tag that wraps shows it on
// its first row, beside its line number, and not on the row of its ">".
qsizetype openingStart(const kit::TextStorage* storage, qsizetype contents)
{
    // Bounds the backward scan; a tag longer than this falls back to the contents location itself.
    constexpr qsizetype Reach = 4096;
    // Only applies when the character just before the contents is '>'. For example, with "<div>"
    // at 0..4 and contents at 5, char 4 is '>' and the scan below returns 0.
    if (contents < 2 || contents > storage->length() || storage->characterAt(contents - 1) != QLatin1Char('>'))
        return contents;
    // Starts at contents - 2 to skip the '>' itself, and stops at contents - 1 - Reach, clamped to
    // 0.
    for (qsizetype i = contents - 2; i >= std::max<qsizetype>(0, contents - 1 - Reach); --i)
        if (storage->characterAt(i) == QLatin1Char('<'))
            return i;
    // No '<' within reach: the triangle stays on the row of the contents.
    return contents;
}
} // namespace

// ---------------------------------------------------------------------------------------------

int KELGutterMarker::compare(const KELGutterMarker& other) const
{
    // Rows within half a pixel of each other count as equal; only then does the lower priority
    // number sort first.
    if (rect.y() > other.rect.y() + 0.5)
        return 1;
    if (other.rect.y() - 0.5 > rect.y())
        return -1;
    if (priority < other.priority)
        return -1;
    if (priority > other.priority)
        return 1;
    return 0;
}

// ---------------------------------------------------------------------------------------------

KELGutterAnimation::KELGutterAnimation(KELLineNumberView* view, double targetOpacity)
    : QVariantAnimation(view)
    , m_view(view)
    , m_target(targetOpacity)
{
    // Starts from where the current opacity already is. With opacity 0.3, target 1.0 gives
    // progress 0.3, and target 0.0 gives 0.7.
    m_progress = 1.0 - std::abs(view->markerOpacity() - targetOpacity);
    setEasingCurve(QEasingCurve::Linear);
    setStartValue(m_progress);
    setEndValue(1.0);
    // The duration is scaled by the part left to run: with progress 0.3 it is 70% of
    // FullDurationMs. It is never below 1 ms.
    setDuration(std::max(1, int(std::lround(FullDurationMs * (1.0 - m_progress)))));
}

void KELGutterAnimation::setCurrentProgress(double p)
{
    m_progress = p;
    // Maps progress to opacity so that p = 0 gives 1 - target and p = 1 gives target. For target 1
    // the opacity is p; for target 0 it is 1 - p.
    if (m_view)
        m_view->setMarkerOpacity(p * m_target + (1.0 - m_target) * (1.0 - p));
}

void KELGutterAnimation::updateCurrentValue(const QVariant& value)
{
    // Ignores updates that arrive while the animation is stopped at time zero, so only a running
    // or advanced animation pushes an opacity to the view.
    if (state() == QAbstractAnimation::Stopped && currentTime() == 0)
        return;
    setCurrentProgress(value.toDouble());
}

// ---------------------------------------------------------------------------------------------

KELLineNumberView::KELLineNumberView(kit::ScrollView* scrollView)
    : NoodleLineNumberView(scrollView)
{
    // Keeps a background colour that is already set, and otherwise uses the view default.
    if (!backgroundColor().isValid())
        setBackgroundColor(viewBackgroundColor());
    // Reserves the marker strip from the current settings before the first layout.
    updateMarkerThickness();
    setMouseTracking(true);
    m_tooltipTimer.setSingleShot(true);
    m_tooltipTimer.setInterval(TooltipDelayMs);
    connect(&m_tooltipTimer, &QTimer::timeout, this, &KELLineNumberView::showTooltipForCurrentMouseLocation);
    // The function-local static makes this lambda run only on the first construction, so the
    // description is registered once per process for this class name.
    static const bool accessible = [] {
        kit::AccessibleItemsDescription d;
        d.role = QAccessible::Pane;
        d.name = [](QWidget*) { return tr("Line numbers"); };
        // The items callback casts the widget back to this class, which holds because registration
        // is by this class's name.
        d.items = [](QWidget* w) { return static_cast<KELLineNumberView*>(w)->accessibleMarkers(); };
        kit::registerAccessibleItems(staticMetaObject.className(), std::move(d));
        return true;
    }();
    Q_UNUSED(accessible);
}

QList<kit::AccessibleItem> KELLineNumberView::accessibleMarkers()
{
    // The markers of the lines shown, fold candidates included whether or not the mouse
    // is over the gutter: a reader has no mouse to reveal them.
    QList<kit::AccessibleItem> items;
    KELTextView* view = textView();
    if (!view || forPrinting())
        return items;
    // Widens the visible rect by 22 px above and below, as visibleGutterMarkers does, so markers
    // of rows partly scrolled off still count.
    const QRectF wide = view->visibleContainerRect().adjusted(0, -22.0, 0, 22.0);
    // Layout must exist for the widened rect before its character range can be asked for.
    view->layoutManager()->ensureLayoutForRect(wide);
    const Range visible = view->layoutManager()->characterRangeForRect(wide);
    if (visible.location == NotFound)
        return items;
    // Turns a range into "12" or "12–15". std::max keeps the last index at the start for an empty
    // range.
    auto lines = [this](Range range) {
        const quint64 first = displayedLineNumberForCharacterIndex(range.location);
        const quint64 last = displayedLineNumberForCharacterIndex(std::max(range.location, range.end() - 1));
        return first == last ? QString::number(first) : QStringLiteral("%1\u2013%2").arg(first).arg(last);
    };
    // Passing true lists fold candidates even when the markers are faded out.
    for (const KELGutterMarker& m : gutterMarkersForTextRange(visible, view, true)) {
        kit::AccessibleItem item;
        item.role = QAccessible::Button;
        item.rect = m.rect.toAlignedRect();
        switch (m.type) {
        case KELGutterMarker::ErrorGroup: {
            QStringList titles, details;
            for (const KELSyntaxCheckError& e : m.errors) {
                titles.append(e.title());
                details.append(tr("Line %1: %2").arg(e.lineNumber()).arg(e.description()));
            }
            item.name = titles.join(QStringLiteral("; "));
            item.description = details.join(QLatin1Char('\n'));
            break;
        }
        case KELGutterMarker::FoldControl: {
            // A candidate's own contents range is used when it has one, as pressMarker does; an
            // empty or missing range gives no item.
            const Range range = m.foldOpp ? m.foldOpp->contentsRange() : m.textRange;
            if (range.location == NotFound || range.length <= 0)
                continue;
            item.name = tr("Fold lines %1").arg(lines(range));
            break;
        }
        case KELGutterMarker::FoldedRange:
            item.name = tr("Unfold lines %1").arg(lines(m.textRange));
            break;
        default:
            continue;
        }
        // Captures a copy of the marker, so pressing acts on the marker as it was when the list
        // was built.
        item.press = [this, m] { pressMarker(m); };
        items.append(item);
    }
    return items;
}

KELLineNumberView::~KELLineNumberView()
{
    // Stops the timer and closes any tooltip at once, so no callback reaches a destroyed view.
    invalidateTooltipTimer();
    dropTooltip(false);
    if (m_animation)
        m_animation->stop();
}

void KELLineNumberView::setForPrinting(bool on)
{
    NoodleLineNumberView::setForPrinting(on);
    // Printing removes the marker strip, so the reserved width is recomputed.
    updateMarkerThickness();
    update();
}

void KELLineNumberView::updateMarkerThickness()
{
    // The strip is reserved only on screen and only if either kind of marker is enabled.
    const bool markers
        = !forPrinting() && (defaultOn(KELShowCodeFoldingInGutter) || defaultOn(KELShowPreviewErrorsInGutter));
    setReservedThicknessForMarkers(markers ? MarkerStripWidth : 0.0);
}

void KELLineNumberView::defaultsChanged(const QString& key)
{
    NoodleLineNumberView::defaultsChanged(key);
    // The warnings setting changes which icons show but not the strip width, so only a repaint is
    // needed.
    if (key == KELErrorCheckerShowWarnings) {
        update();
    } else if (key == KELShowCodeFoldingInGutter || key == KELShowPreviewErrorsInGutter) {
        updateMarkerThickness();
        update();
    }
}

// Null when the client is not a KELTextView; every caller checks for this.
KELTextView* KELLineNumberView::textView() const { return qobject_cast<KELTextView*>(client()); }

const QList<KELSyntaxCheckError>& KELLineNumberView::documentErrors() const
{
    // A provider takes precedence; when it returns null, the view's own list is used.
    if (m_errorsProvider)
        if (const QList<KELSyntaxCheckError>* errors = m_errorsProvider())
            return *errors;
    return m_errors;
}

void KELLineNumberView::setDocumentErrors(const QList<KELSyntaxCheckError>& errors)
{
    // An equal list changes nothing, so there is no repaint and no tooltip refresh.
    if (errors == m_errors)
        return;
    m_errors = errors;
    const auto byLocation = [](const KELSyntaxCheckError& a, const KELSyntaxCheckError& b) {
        return KELSyntaxCheckError::compareByTextLocation(a, b) < 0;
    };
    // Sorted lists (a check's) are kept shared, not copied by sorting them again.
    if (!std::is_sorted(m_errors.cbegin(), m_errors.cend(), byLocation))
        std::stable_sort(m_errors.begin(), m_errors.end(), byLocation);
    documentErrorsDidChange();
}

void KELLineNumberView::setDocumentErrorsProvider(ErrorListProvider provider)
{
    m_errorsProvider = std::move(provider);
    // With a provider set, the fallback list is emptied, so a provider that returns null shows no
    // errors.
    m_errors.clear();
    documentErrorsDidChange();
}

void KELLineNumberView::documentErrorsDidChange()
{
    // Nothing is repainted while error markers are off. An open tooltip that is not fading out is
    // rebuilt for the marker now under the mouse, so its text follows the new errors.
    if (defaultOn(KELShowPreviewErrorsInGutter)) {
        update();
        if (m_tooltip && !m_tooltip->isFadingOut())
            showTooltipForCurrentMouseLocation();
    }
}

quint64 KELLineNumberView::displayedLineNumberForCharacterIndex(qsizetype index)
{
    kit::TextView* view = client();
    // Returns 1 with no view, no storage, or a negative index; larger indexes are clamped to the
    // text length.
    if (!view || !view->textStorage() || index < 0)
        return 1;
    const kit::TextStorage* storage = view->textStorage();
    index = std::min(index, storage->length());
    // Line tables must be computed up to the index before lineIndices and displayNumbers are read.
    calculateLinesForCharIndex(index);
    if (lineIndices().empty())
        return 1;
    const qsizetype line = lineNumberForCharacterIndex(index);
    // A folded line numbers only its first line: count the breaks inside the fold up to the index.
    quint64 number = quint64(displayNumbers()[size_t(line)]);
    qsizetype pos = lineIndices()[size_t(line)];
    while (pos < index) {
        const qsizetype end = storage->lineRange(Range(pos, 0)).end();
        // end <= pos stops the loop when a line range makes no progress, as at the end of the
        // text.
        if (end <= pos || end > index)
            break;
        ++number;
        pos = end;
    }
    return number;
}

void KELLineNumberView::setMarkerOpacity(double opacity)
{
    m_markerOpacity = opacity;
    // Once faded out, the unfolded pair is forgotten, so its triangles do not return on the next
    // fade-in. The threshold matches the one for candidates.
    if (opacity <= 0.005)
        m_unfoldedRange = Range(NotFound, 0);
    // repaint rather than update, so each animation step is drawn at once.
    repaint();
}

QString KELLineNumberView::errorIconNameForErrorLevel(qint32 level)
{
    // Level 1 is an error; every other level gets the warning icon.
    return level == 1 ? QStringLiteral("FileError") : QStringLiteral("FileWarning");
}

QPixmap KELLineNumberView::markerImage(const QString& name)
{
    // A process-wide cache that is never cleared: each name is loaded or drawn once.
    static QHash<QString, QPixmap> cache;
    auto it = cache.constFind(name);
    if (it != cache.constEnd())
        return *it;
    // Only the two problem icons use ErrorIconSize; every other name is sized as a triangle.
    const bool icon = name == QLatin1String("FileError") || name == QLatin1String("FileWarning");
    const int size = icon ? int(ErrorIconSize) : int(TriangleSize);
    QPixmap pm;
    // Artwork found in the resources is preferred; if it is missing or fails to load, the pixmap
    // is drawn below.
    const QString file = kit::resourcePath(QStringLiteral("Images/%1.png").arg(name));
    if (!file.isEmpty() && QFile::exists(file))
        pm.load(file);
    if (pm.isNull()) {
        // Drawn artwork: round icons for problems, grey triangles for folds.
        const qreal dpr = 2.0;
        pm = QPixmap(int(size * dpr), int(size * dpr));
        pm.setDevicePixelRatio(dpr);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal s = size;
        if (icon) {
            const bool error = name == QLatin1String("FileError");
            p.setPen(Qt::NoPen);
            p.setBrush(error ? QColor(214, 48, 49) : QColor(236, 166, 30));
            // Errors get a round icon and warnings a triangle; both carry the white stroke and dot
            // drawn after.
            if (error) {
                p.drawEllipse(QRectF(0.5, 0.5, s - 1, s - 1));
            } else {
                QPainterPath tri;
                tri.moveTo(s / 2, 0.5);
                tri.lineTo(s - 0.5, s - 0.5);
                tri.lineTo(0.5, s - 0.5);
                tri.closeSubpath();
                p.drawPath(tri);
            }
            p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(s / 2, s * 0.3), QPointF(s / 2, s * 0.6));
            p.drawPoint(QPointF(s / 2, s * 0.8));
        } else {
            QPainterPath tri;
            // The name picks the direction; any name other than Right or Up draws a downward
            // triangle.
            if (name == QLatin1String("DisclosureTriangleRight")) {
                tri.moveTo(2, 1);
                tri.lineTo(s - 1.5, s / 2);
                tri.lineTo(2, s - 1);
            } else if (name == QLatin1String("DisclosureTriangleUp")) {
                tri.moveTo(1, s - 2);
                tri.lineTo(s / 2, 1.5);
                tri.lineTo(s - 1, s - 2);
            } else {
                tri.moveTo(1, 2);
                tri.lineTo(s - 1, 2);
                tri.lineTo(s / 2, s - 1.5);
            }
            tri.closeSubpath();
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(110, 110, 110));
            p.drawPath(tri);
        }
    }
    cache.insert(name, pm);
    return pm;
}

QRectF KELLineNumberView::indicatorRect(const QSizeF& size, qsizetype i, KELTextView* view, const QRectF& visible) const
{
    kit::LayoutManager* lm = view->layoutManager();
    const qsizetype length = view->textStorage()->length();
    QRectF line;
    // An index past the end uses the last character's line, and empty text uses the extra line
    // fragment.
    if (i < length)
        line = lm->lineFragmentRect(std::max<qsizetype>(0, i));
    else if (length > 0)
        line = lm->lineFragmentRect(length - 1);
    else
        line = lm->extraLineFragmentRect();
    // Converts from container to view coordinates by adding the inset and subtracting the visible
    // top. The icon is then centred in the line and floored to a whole pixel.
    const qreal y = std::floor(
        line.y() + view->textContainerInset().height() - visible.y() + (line.height() - size.height()) * 0.5);
    // Every marker sits at x = 1.
    return QRectF(1.0, y, size.width(), size.height());
}

QList<KELGutterMarker> KELLineNumberView::visibleGutterMarkers() const
{
    KELTextView* view = textView();
    // Printing shows no markers.
    if (!view || forPrinting())
        return {};
    QRectF visible = view->visibleContainerRect();
    QRectF wide = visible.adjusted(0, -22.0, 0, 22.0);
    view->layoutManager()->ensureLayoutForRect(wide);
    const Range r = view->layoutManager()->characterRangeForRect(wide);
    if (r.location == NotFound)
        return {};
    return gutterMarkersForTextRange(r, view);
}

QList<KELGutterMarker> KELLineNumberView::gutterMarkersForTextRange(Range r, KELTextView* view,
                                                                    bool allFoldCandidates) const
{
    QList<KELGutterMarker> markers;
    if (!view)
        return markers;
    kit::TextStorage* storage = view->textStorage();
    const qsizetype length = storage->length();
    const QRectF visible = view->visibleContainerRect();
    // The running priority ranks errors first, then the unfolded ends, then folded ranges, so a
    // lower-ranked marker loses a shared row.
    quint64 priority = 0;

    // 1. One marker per line with problems.
    if (defaultOn(KELShowPreviewErrorsInGutter)) {
        const bool showWarnings = defaultOn(KELErrorCheckerShowWarnings);
        bool open = false;
        KELGutterMarker group;
        qint32 level = 0;
        auto close = [&] {
            group.type = KELGutterMarker::ErrorGroup;
            group.imageName = errorIconNameForErrorLevel(level);
            group.priority = priority++;
            markers.append(group);
            open = false;
        };
        for (const KELSyntaxCheckError& e : documentErrors()) {
            // Level 0 is treated as a warning and skipped when warnings are hidden.
            if (e.level() == 0 && !showWarnings)
                continue;
            const qsizetype loc = e.textRange().location;
            if (loc == NotFound || loc < r.location)
                continue;
            // Errors at or past the range end are skipped unless the range reaches the end of the
            // text. In that case an error at the very end, such as one at location == length,
            // still shows.
            if (r.end() < length && loc >= r.end())
                continue;
            const QRectF rect = indicatorRect(QSizeF(ErrorIconSize, ErrorIconSize), loc, view, visible);
            // An error whose icon lies below the open group's rect starts a new group. Errors on
            // the same row join it, which works because the errors are sorted by location.
            if (open && rect.y() > group.rect.y() + group.rect.height() - 0.5)
                close();
            if (!open) {
                group = KELGutterMarker();
                group.rect = rect;
                group.textRange = e.textRange();
                level = e.level();
                open = true;
            } else if (level == 0 && e.level() == 1) {
                level = 1;
            }
            group.errors.append(e);
        }
        if (open)
            close();
    }

    const bool folding = defaultOn(KELShowCodeFoldingInGutter);
    const QSizeF triangle(TriangleSize, TriangleSize);
    // 2. The ends of the range just unfolded.
    if (folding && m_unfoldedRange.location != NotFound && m_unfoldedRange.length > 0) {
        // The top triangle appears only when the start of the unfolded range is in view, on the
        // row of its opening tag.
        if (m_unfoldedRange.location >= r.location && m_unfoldedRange.location < r.end()) {
            KELGutterMarker m;
            m.type = KELGutterMarker::FoldControl;
            m.rect = indicatorRect(triangle, openingStart(storage, m_unfoldedRange.location), view, visible);
            m.imageName = QStringLiteral("DisclosureTriangleDown");
            m.textRange = m_unfoldedRange;
            m.priority = priority++;
            m.opacity = m_markerOpacity;
            markers.append(m);
        }
        // Visibility is tested at the last character, but the up triangle is placed at end(), the
        // row after the range.
        const qsizetype last = m_unfoldedRange.end() - 1;
        if (last >= r.location && last < r.end()) {
            KELGutterMarker m;
            m.type = KELGutterMarker::FoldControl;
            m.rect = indicatorRect(triangle, m_unfoldedRange.end(), view, visible);
            m.imageName = QStringLiteral("DisclosureTriangleUp");
            m.textRange = m_unfoldedRange;
            m.priority = priority++;
            m.opacity = m_markerOpacity;
            markers.append(m);
        }
    }

    // 3. Folds, and fold candidates while the mouse is over the gutter.
    if (folding && r.length > 0) {
        // Candidates are ranked from 100000, so any other marker on the same row wins over them.
        quint64 candidatePriority = 100000;
        const Range limited = Range::intersection(r, Range(0, length));
        // Runs that have a token id are tokens, and type 2 marks a folded range. Runs without one
        // are plain text, where fold opportunities are looked for.
        for (const kit::AttributeRun& run : storage->runs(KELTokenIdAttributeName, limited)) {
            const Range runRange(run.start, run.length);
            if (run.value.isValid()) {
                if (storage->attribute(KELTokenTypeAttributeName, run.start).toInt() == 2) {
                    KELGutterMarker m;
                    m.type = KELGutterMarker::FoldedRange;
                    m.rect = indicatorRect(triangle, openingStart(storage, run.start), view, visible);
                    m.imageName = QStringLiteral("DisclosureTriangleRight");
                    m.textRange = runRange;
                    m.priority = priority++;
                    markers.append(m);
                }
            } else if (m_foldDataSource && (allFoldCandidates || m_markerOpacity > 0.005)) {
                for (const KELCodeFoldOpportunityRef& opp : m_foldDataSource->foldOpportunitiesInRange(runRange)) {
                    if (!opp)
                        continue;
                    KELGutterMarker m;
                    m.type = KELGutterMarker::FoldControl;
                    m.rect = indicatorRect(triangle, openingStart(storage, opp->contentsLocation()), view, visible);
                    m.imageName = QStringLiteral("DisclosureTriangleDown");
                    m.foldOpp = opp;
                    m.opacity = m_markerOpacity;
                    m.priority = candidatePriority++;
                    markers.append(m);
                }
            }
        }
    }

    // 4. Sorted; a marker that overlaps the one kept before it is dropped.
    std::stable_sort(markers.begin(), markers.end(),
        [](const KELGutterMarker& a, const KELGutterMarker& b) { return a.compare(b) < 0; });
    QList<KELGutterMarker> kept;
    // Starts far above any row, so the first sorted marker is always kept.
    qreal lastBottom = -1000.0;
    for (const KELGutterMarker& m : std::as_const(markers)) {
        // After sorting by row and then priority, this keeps the first marker of each row. The
        // next marker is kept only if it starts below that one's bottom, less half a pixel.
        if (m.rect.y() > lastBottom) {
            kept.append(m);
            lastBottom = m.rect.y() + m.rect.height() - 0.5;
        }
    }
    return kept;
}

std::optional<KELGutterMarker> KELLineNumberView::markerForPoint(const QPointF& point) const
{
    // Rebuilds the full marker list on each call; the first marker whose rect holds the point
    // wins.
    for (const KELGutterMarker& m : visibleGutterMarkers()) {
        if (m.rect.contains(point))
            return m;
    }
    return std::nullopt;
}

void KELLineNumberView::paintEvent(QPaintEvent* event)
{
    // The base view draws the numbers first, so markers paint over them with their own opacity.
    NoodleLineNumberView::paintEvent(event);
    QPainter p(this);
    for (const KELGutterMarker& m : visibleGutterMarkers()) {
        p.setOpacity(m.opacity);
        // An empty source rect draws the whole pixmap scaled into the marker rect.
        p.drawPixmap(m.rect, markerImage(m.imageName), QRectF());
    }
}

void KELLineNumberView::mousePressEvent(QMouseEvent* event)
{
    NoodleLineNumberView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    // While a tooltip is up and not fading out, clicks on markers do nothing.
    if (m_tooltip && !m_tooltip->isFadingOut())
        return;
    const std::optional<KELGutterMarker> marker = markerForPoint(event->position());
    if (marker)
        pressMarker(*marker);
}

void KELLineNumberView::pressMarker(const KELGutterMarker& clicked)
{
    KELTextView* view = textView();
    if (!view)
        return;
    const KELGutterMarker* marker = &clicked;
    switch (marker->type) {
    case KELGutterMarker::ErrorGroup:
        showTooltipForMarker(*marker);
        break;
    case KELGutterMarker::FoldControl: {
        const Range range = marker->foldOpp ? marker->foldOpp->contentsRange() : marker->textRange;
        if (range.location == NotFound || range.length <= 0)
            break;
        // Folding over the unfolded pair forgets it, so its triangles do not stay beside folded
        // text.
        view->foldTextInRange(range);
        if (overlaps(range, m_unfoldedRange))
            m_unfoldedRange = Range(NotFound, 0);
        update();
        break;
    }
    case KELGutterMarker::FoldedRange: {
        kit::TextStorage* storage = view->textStorage();
        const qsizetype loc = marker->textRange.location;
        if (loc >= storage->length())
            break;
        Range token;
        // Reads the full extent of the token at loc within the whole text. The type is checked
        // again before unfolding, and the extent read here becomes the new unfolded pair.
        storage->attribute(KELTokenIdAttributeName, loc, &token, Range(0, storage->length()));
        if (storage->attribute(KELTokenTypeAttributeName, loc).toInt() == 2) {
            view->unfoldTextInRange(marker->textRange);
            m_unfoldedRange = token;
        }
        update();
        break;
    }
    default:
        break;
    }
}

void KELLineNumberView::mouseMoveEvent(QMouseEvent* event)
{
    NoodleLineNumberView::mouseMoveEvent(event);
    mouseMovedTo(event->position());
}

void KELLineNumberView::mouseMovedTo(const QPointF& point)
{
    const std::optional<KELGutterMarker> marker = markerForPoint(point);
    const bool onError = marker && marker->type == KELGutterMarker::ErrorGroup;
    // Keyed by the error group's text range, so moving within one marker neither restarts the
    // timer nor hides the tooltip.
    const Range key = onError ? marker->textRange : Range(NotFound, 0);
    if (key == m_hoveredErrorMarker)
        return;
    // Leaving a marker: cancel and hide; entering an error marker: arm the timer.
    if (m_hoveredErrorMarker.location != NotFound) {
        invalidateTooltipTimer();
        hideTooltip();
    }
    m_hoveredErrorMarker = key;
    if (onError) {
        invalidateTooltipTimer();
        // Single shot: the tooltip appears once, after TooltipDelayMs, unless the mouse leaves
        // first.
        m_tooltipTimer.start();
    }
}

void KELLineNumberView::enterEvent(QEnterEvent* event)
{
    NoodleLineNumberView::enterEvent(event);
    // Fades the markers in and checks at once whether the pointer landed on an error marker.
    startMarkerAnimationWithTargetOpacity(1.0);
    mouseMovedTo(event->position());
}

void KELLineNumberView::leaveEvent(QEvent* event)
{
    NoodleLineNumberView::leaveEvent(event);
    // Leaving fades the markers out, cancels any pending or shown tooltip, and clears the hover
    // key, so re-entering re-arms the timer.
    startMarkerAnimationWithTargetOpacity(0.0);
    invalidateTooltipTimer();
    hideTooltip();
    m_hoveredErrorMarker = Range(NotFound, 0);
}

void KELLineNumberView::hideEvent(QHideEvent* event)
{
    NoodleLineNumberView::hideEvent(event);
    invalidateTooltipTimer();
    // A hidden gutter keeps no tooltip, and closes it without a fade.
    dropTooltip(false);
}

bool KELLineNumberView::event(QEvent* e)
{
    if (e->type() == QEvent::ParentAboutToChange) {
        // Moving to another window: no tooltip, no fade, no unfolded pair.
        invalidateTooltipTimer();
        dropTooltip(false);
        if (m_animation)
            m_animation->stop();
        // Set directly, with no repaint, since the view is being moved.
        m_markerOpacity = 0.0;
        m_unfoldedRange = Range(NotFound, 0);
    }
    return NoodleLineNumberView::event(e);
}

void KELLineNumberView::textDidChange(int mask, Range editedRange)
{
    NoodleLineNumberView::textDidChange(mask, editedRange);
    // Only character edits clear the unfolded pair and the tooltip; attribute-only changes keep
    // them.
    if (mask & kit::TextStorageEditedCharacters) {
        m_unfoldedRange = Range(NotFound, 0);
        hideTooltip();
    }
}

void KELLineNumberView::startMarkerAnimationWithTargetOpacity(double target)
{
    // The previous animation is stopped and scheduled for deletion, so only one ever drives the
    // opacity.
    if (m_animation) {
        m_animation->stop();
        m_animation->deleteLater();
    }
    auto* anim = new KELGutterAnimation(this, target);
    m_animation = anim;
    // If the opacity already equals the target, progress is 1 and the animation is never started.
    if (anim->currentProgress() < 1.0)
        anim->start();
}

// ---------------------------------------------------------------------------------------------
// Tooltips

std::optional<QString> KELLineNumberView::tooltipStringForErrors(const QList<KELSyntaxCheckError>& errors)
{
    // No errors gives no text, and callers then show no tooltip.
    if (errors.isEmpty())
        return std::nullopt;
    QString html;
    bool first = true;
    for (const KELSyntaxCheckError& e : errors) {
        if (!first)
            html += QStringLiteral("<br><br>");
        first = false;
        // The img src is the icon name, matched to the images handed to KELTooltip in
        // showTooltipForMarker. Titles and descriptions are HTML-escaped.
        html += QStringLiteral("<img src=\"%1\" style=\"vertical-align: middle\"> <b>%2</b>")
                    .arg(errorIconNameForErrorLevel(e.level()), e.title().toHtmlEscaped());
        html += QStringLiteral("<br>Line %1: %2").arg(e.lineNumber()).arg(e.description().toHtmlEscaped());
    }
    return html;
}

void KELLineNumberView::invalidateTooltipTimer() { m_tooltipTimer.stop(); }

void KELLineNumberView::showTooltipForCurrentMouseLocation()
{
    // Runs when the timer fires, so it reads the cursor position at that moment rather than where
    // the hover began.
    invalidateTooltipTimer();
    if (!window() || !isVisible())
        return;
    hideTooltip();
    const QPointF local = mapFromGlobal(QCursor::pos());
    const std::optional<KELGutterMarker> marker = markerForPoint(local);
    if (marker && marker->type == KELGutterMarker::ErrorGroup)
        showTooltipForMarker(*marker);
}

void KELLineNumberView::showTooltipForMarker(const KELGutterMarker& marker)
{
    // The line an error was found on moves with the edits made since: name the line it is on now.
    QList<KELSyntaxCheckError> errors = marker.errors;
    // Works on a copy, so the marker's own errors keep their original line numbers.
    for (KELSyntaxCheckError& e : errors)
        if (e.textRange().location != NotFound)
            e.setLineNumber(displayedLineNumberForCharacterIndex(e.textRange().location));
    const std::optional<QString> text = tooltipStringForErrors(errors);
    if (!text)
        return;
    // Anchored at the marker's centre in screen coordinates, offset by half its width.
    const QPoint anchor = mapToGlobal(marker.rect.center().toPoint());
    const int offset = int(std::ceil(marker.rect.width() * 0.5));
    QHash<QString, QImage> images;
    // Supplies both icons whatever the errors' levels, so any img name in the text resolves.
    for (const QString& name : { QStringLiteral("FileError"), QStringLiteral("FileWarning") })
        images.insert(name, markerImage(name).toImage());
    auto* tooltip = new KELTooltip(*text, anchor, offset, images);
    invalidateTooltipTimer();
    // A tooltip already open is faded out before the new one takes its place.
    hideTooltip();
    m_tooltip = tooltip;
    tooltip->orderFront();
}

void KELLineNumberView::hideTooltip()
{
    if (!m_tooltip)
        return;
    KELTooltip* t = m_tooltip;
    // Cleared first, so the view no longer refers to a panel that is closing.
    m_tooltip = nullptr;
    // The panel frees itself once its fade-out has closed it.
    t->performClose();
    // Deletes after the fade plus 100 ms. Using t as the timer's context drops the callback if t
    // is destroyed earlier.
    QTimer::singleShot(KELTooltip::FadeOutMs + 100, t, [t] { t->deleteLater(); });
}

void KELLineNumberView::dropTooltip(bool)
{
    if (!m_tooltip)
        return;
    KELTooltip* t = m_tooltip;
    m_tooltip = nullptr;
    // Closes without a fade and deletes at once, unlike hideTooltip.
    t->closeNow();
    t->deleteLater();
}
