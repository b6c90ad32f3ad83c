/*
 * A widget that draws an image map: the image at its given width and height on white, each
 * region's shape over it, the selected one last. updateImageMap rebuilds one shape per table row
 * from the root controller, and updateFrameAndBounds sizes the widget to the image and the shapes
 * plus margins; m_bounds' origin converts between widget and canvas points. Selection flows both
 * ways: clicks and Page keys write the table's selectedIndex, and an observer on it calls
 * selectedIndexChanged. Images are decoded on a worker thread, remote ones fetched first, and the
 * counter m_decode drops results of superseded reads. Regions are also listed as accessible items.
 */
#include "componentui/KELImageMapView.h"
#include "componentui/KELURLAsyncConnection.h"

#include "components/KELExpression.h"
#include "kit/Accessibility.h"
#include "kit/AccessibleItems.h"
#include "kit/Types.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace {

// -1 for an invalid value, a negative one or kit::NotFound; 3 stays 3.
qint64 indexValue(const QVariant& value)
{
    if (!value.isValid())
        return -1;
    const qint64 index = KELExpression::integerValue(value);
    return index < 0 || index == qint64(kit::NotFound) ? -1 : index;
}

// An expression-indexed controller gives its count; any other gives the length of its
// variableControllers list; none gives 0.
qint64 itemCount(const kit::KeyValueObjectPtr& indexedController)
{
    if (!indexedController)
        return 0;
    if (const auto* indexed = dynamic_cast<const KELExpressionIndexed*>(indexedController.get()))
        return indexed->count();
    return indexedController->value(QStringLiteral("variableControllers")).toList().size();
}

} // namespace

KELImageMapView::KELImageMapView(QWidget* parent) : QWidget(parent), m_bounds(0, 0, 100, 100)
{
    setGeometry(0, 0, 100, 100);
    setFocusPolicy(Qt::StrongFocus);
    m_autoscrollTimer = new QTimer(this);
    m_autoscrollTimer->setInterval(AutoscrollInterval);
    connect(m_autoscrollTimer, &QTimer::timeout, this, &KELImageMapView::autoscrollFromTimer);
    // A function-local static, so the accessible description is registered once, on the first
    // construction, for the class name.
    static const bool accessible = [] {
        kit::AccessibleItemsDescription d;
        d.role = QAccessible::Graphic;
        d.name = [](QWidget*) { return tr("Image map"); };
        d.items = [](QWidget* w) { return static_cast<KELImageMapView*>(w)->accessibleRegions(); };
        d.current = [](QWidget* w) {
            auto* map = static_cast<KELImageMapView*>(w);
            // -1 when no shape is selected; otherwise the selection's position among non-null
            // shapes.
            return map->shapeAt(map->m_selectedShape) ? map->accessibleIndexOfShape(map->m_selectedShape) : -1;
        };
        kit::registerAccessibleItems(staticMetaObject.className(), std::move(d));
        return true;
    }();
    Q_UNUSED(accessible);
}

QList<kit::AccessibleItem> KELImageMapView::accessibleRegions()
{
    // Each region by its shape and link, its text alternative as the description.
    QList<kit::AccessibleItem> items;
    for (size_t i = 0; i < m_shapes.size(); ++i) {
        const KELImageMapShape* shape = m_shapes[i].get();
        if (!shape)
            continue;
        const kit::KeyValueObjectPtr& region = shape->shapeController();
        auto text = [&region](const char* keyPath) {
            return KELExpression::stringValue(region->valueForKeyPath(QString::fromLatin1(keyPath))).trimmed();
        };
        const QString kind = text("shape.value");
        // Any shape value other than circle or polygon, an empty one included, is named a
        // rectangle.
        QString name = kind == QLatin1String("circle")    ? tr("Circle")
                       : kind == QLatin1String("polygon") ? tr("Polygon")
                                                          : tr("Rectangle");
        const QString link = text("href.value");
        name = link.isEmpty() ? tr("%1, no link").arg(name) : tr("%1, link %2").arg(name, link);
        kit::AccessibleItem item;
        item.role = QAccessible::ListItem;
        item.name = name;
        item.description = text("regionAlt.value");
        const QRectF bounds = shape->bounds();
        // Canvas bounds moved into widget coordinates; only the origin shifts, the size stays.
        item.rect = QRectF(widgetPointForCanvasPoint(bounds.topLeft()), bounds.size()).toAlignedRect();
        item.state.selectable = true;
        item.state.selected = shape->selected();
        item.state.focused = shape->selected() && hasFocus();
        const qint64 index = qint64(i);
        // Pressing an item writes the table's selection; the canvas then follows through the
        // selectedIndex observer. The index is a row in m_shapes, null slots included.
        item.press = [this, index] {
            if (const kit::KeyValueObjectPtr table = tableController())
                table->setValue(QStringLiteral("selectedIndex"), qlonglong(index));
        };
        items.append(item);
    }
    return items;
}

KELImageMapView::~KELImageMapView()
{
    // The connection goes first so no fetch callback can reach the view while it is being torn
    // down.
    cancelConnection();
    setRootController(nullptr);
    m_autoscrollTimer->stop();
}

// The same root again is a no-op. The selection is read at once so the canvas matches the table
// without waiting for a change.
void KELImageMapView::setRootController(const kit::KeyValueObjectPtr& rootController)
{
    if (rootController == m_rootController)
        return;
    if (m_rootController && m_selectionObservation)
        m_rootController->removeObserver(m_selectionObservation);
    m_selectionObservation = 0;
    m_rootController = rootController;
    if (!m_rootController)
        return;
    m_selectionObservation = m_rootController->addObserver(
        QStringLiteral("regions.selectedIndex"), [this](const kit::KeyValueChange&) { selectedIndexChanged(); });
    m_selectedShape = indexValue(m_rootController->valueForKeyPath(QStringLiteral("regions.selectedIndex")));
}

void KELImageMapView::setUndoRegistration(KELImageMapShape::UndoRegistration registration)
{
    // Stored as well as applied, so shapes built by later rebuilds get it too.
    m_undoRegistration = std::move(registration);
    for (const auto& shape : m_shapes) {
        if (shape)
            shape->setUndoRegistration(m_undoRegistration);
    }
}

kit::KeyValueObjectPtr KELImageMapView::tableController() const
{
    return m_rootController ? kit::KeyValueObject::toObject(m_rootController->value(QStringLiteral("regions"))) : nullptr;
}

kit::KeyValueObjectPtr KELImageMapView::imageController() const
{
    return m_rootController ? kit::KeyValueObject::toObject(m_rootController->value(QStringLiteral("image"))) : nullptr;
}

KELImageMapShape* KELImageMapView::shapeAt(qint64 index) const
{
    // Null both out of range and for a row whose shape could not be made.
    return index >= 0 && index < qint64(m_shapes.size()) ? m_shapes[size_t(index)].get() : nullptr;
}

QScrollArea* KELImageMapView::scrollArea() const
{
    // The canvas's parent is the scroll area's viewport; the area counts only when the canvas is
    // its widget.
    QWidget* clip = parentWidget();
    auto* area = clip ? qobject_cast<QScrollArea*>(clip->parentWidget()) : nullptr;
    return area && area->widget() == this ? area : nullptr;
}

// --- Building from the regions

void KELImageMapView::updateImageMap()
{
    // A drag or key move in progress keeps its shapes; the next update after it rebuilds.
    if (m_activeShape)
        return;
    m_shapes.clear();
    const kit::KeyValueObjectPtr table = tableController();
    // Example: a count of 5 with 3 table rows draws 3 shapes.
    const qint64 count = m_rootController ? KELExpression::integerValue(m_rootController->valueForKeyPath(QStringLiteral("regionCount.count"))) : 0;
    // The table may not have caught up with the count yet; past its end there is nothing to draw.
    const qint64 n = std::min(count, itemCount(table));
    for (qint64 i = 0; i < n; ++i) {
        // A null shape is still pushed, so m_shapes[i] always stands for table row i.
        std::unique_ptr<KELImageMapShape> shape = KELImageMapShape::shapeWithShapeController(imageMapItemAtIndex(table, i));
        if (shape)
            shape->setUndoRegistration(m_undoRegistration);
        m_shapes.push_back(std::move(shape));
    }
    // The old selected index is reapplied to the new shapes; it stays -1 or a row past the end
    // when there is none.
    KELImageMapShape* selected = shapeAt(m_selectedShape);
    if (selected)
        selected->setSelected(true);
    updateFrameAndBounds();
    // Scrolls only when the canvas's selection differs from the table's.
    if (selected && table && m_selectedShape != indexValue(table->value(QStringLiteral("selectedIndex"))))
        scrollCanvasRectToVisible(selected->bounds());
    const kit::KeyValueObjectPtr image = imageController();
    // setImageURL returns early for an unchanged URL, so a rebuild does not reload the image.
    setImageURL(image ? image->value(QStringLiteral("fileUrl")).toUrl() : QUrl());
    update();
}

void KELImageMapView::updateFrameAndBounds()
{
    const kit::KeyValueObjectPtr image = imageController();
    // A missing image editor gives a 0 × 0 image, so only the margins and the shapes size the
    // canvas.
    const qreal width = image ? qreal(KELExpression::integerValue(image->value(QStringLiteral("width")))) : 0;
    const qreal height = image ? qreal(KELExpression::integerValue(image->value(QStringLiteral("height")))) : 0;
    const QRectF imageRect = QRectF(0, 0, width, height).adjusted(-Margin, -Margin, Margin, Margin);
    QRectF r = imageRect;
    for (const auto& shape : m_shapes) {
        const QRectF b = shape ? shape->bounds() : QRectF();
        if (!b.isNull())
            r |= b.adjusted(-Margin, -Margin, Margin, Margin);
    }
    // Spare room in the clip view balances the margins around the image, so that
    // the centring clip view shows the image in the middle.
    if (QScrollArea* area = scrollArea()) {
        const QSize clip = area->viewport()->size();
        if (qreal(clip.width()) > r.width()) {
            // d is the left margin's surplus over the right. Example: a shape 50 past the left
            // edge and none on the right gives d = 50, so with e = 30 spare the right grows by 30;
            // a negative d grows the left instead. d = 0 adds nothing.
            const qreal d = std::trunc((imageRect.left() - r.left()) - (r.right() - imageRect.right()));
            const qreal e = std::trunc(qreal(clip.width()) - r.width());
            if (d < 1)
                r.setLeft(r.left() - std::min(e, -d));
            else
                r.setRight(r.right() + std::min(e, d));
        }
        if (qreal(clip.height()) > r.height()) {
            const qreal d = std::trunc((imageRect.top() - r.top()) - (r.bottom() - imageRect.bottom()));
            const qreal e = std::trunc(qreal(clip.height()) - r.height());
            if (d < 1)
                r.setTop(r.top() - std::min(e, -d));
            else
                r.setBottom(r.bottom() + std::min(e, d));
        }
    }
    m_bounds = r;
    // Capped at Qt's widget size limit and rounded up to whole pixels.
    resize(QSize(int(std::ceil(std::min<qreal>(r.width(), QWIDGETSIZE_MAX))), int(std::ceil(std::min<qreal>(r.height(), QWIDGETSIZE_MAX)))));
}

// --- Drawing

void KELImageMapView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Painting is done in canvas coordinates; the exposed rectangle is moved into them too.
    painter.translate(-m_bounds.topLeft());
    const QRectF exposed = QRectF(event->rect()).translated(m_bounds.topLeft());
    const kit::KeyValueObjectPtr imageEditor = imageController();
    const QRectF imageRect(0, 0, imageEditor ? qreal(KELExpression::integerValue(imageEditor->value(QStringLiteral("width")))) : 0,
        imageEditor ? qreal(KELExpression::integerValue(imageEditor->value(QStringLiteral("height")))) : 0);
    // White first, so a missing or unreadable image leaves a white area of the image's size.
    painter.fillRect(imageRect, Qt::white);
    if (!m_image.isNull())
        painter.drawImage(imageRect, m_image);
    const bool focus = hasFocus();
    for (qint64 i = 0; i < qint64(m_shapes.size()); ++i) {
        if (i == m_selectedShape || !m_shapes[size_t(i)])
            continue;
        // Set before every draw so each shape follows the canvas's current focus.
        m_shapes[size_t(i)]->setFirstResponder(focus);
        m_shapes[size_t(i)]->drawShape(painter, exposed);
    }
    // The selected shape on top, so that its handles show.
    if (KELImageMapShape* selected = shapeAt(m_selectedShape)) {
        selected->setFirstResponder(focus);
        selected->drawShape(painter, exposed);
    }
}

// --- Mouse

void KELImageMapView::mousePressEvent(QMouseEvent* event)
{
    // Only the left button edits; other buttons go to QWidget.
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPointF p = canvasPointForWidgetPoint(event->position());
    m_activeShape = nullptr;
    // The selected shape has the first chance, so its handles stay usable under others.
    if (KELImageMapShape* selected = shapeAt(m_selectedShape)) {
        // A click on the selected shape or on its resize handle keeps it, even where another shape
        // lies on top; elsewhere it is deselected.
        if (selected->shapeContainsPoint(p) || selected->resizeHandleContainsPoint(p))
            m_activeShape = selected;
        else
            selected->setSelected(false);
    }
    if (!m_activeShape) {
        // Searched from the end, so the shape drawn last, on top, wins among overlapping ones.
        for (qint64 i = qint64(m_shapes.size()) - 1; i >= 0; --i) {
            KELImageMapShape* shape = m_shapes[size_t(i)].get();
            if (i == m_selectedShape || !shape || !shape->shapeContainsPoint(p))
                continue;
            m_activeShape = shape;
            shape->setSelected(true);
            m_selectedShape = i;
            break;
        }
    }
    // A click on empty canvas clears the canvas's own selection.
    if (!m_activeShape)
        m_selectedShape = -1;
    if (m_activeShape)
        m_activeShape->handleMouseDown(p);
    // Kept so the autoscroll timer can tell whether the point under the mouse has moved.
    m_lastDragPoint = p;
    // The form follows the canvas; a click on empty canvas leaves the table's selection alone.
    if (m_selectedShape != -1) {
        if (const kit::KeyValueObjectPtr table = tableController())
            table->setValue(QStringLiteral("selectedIndex"), qlonglong(m_selectedShape));
        // Screen readers are told which listed item is now selected.
        kit::notifyAccessibleItem(this, accessibleIndexOfShape(m_selectedShape), QAccessible::Selection);
    }
    update();
    if (m_activeShape) {
        // Autoscroll runs only while a shape is being dragged; the timer's ticks also move the
        // shape when the mouse rests.
        m_lastGlobalMousePosition = event->globalPosition().toPoint();
        m_autoscrollTimer->start();
    }
}

void KELImageMapView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_activeShape) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Kept in global coordinates, so the point still holds when the canvas scrolls under a resting
    // mouse.
    m_lastGlobalMousePosition = event->globalPosition().toPoint();
    dragTo(m_lastGlobalMousePosition);
    autoscrollTo(mapFromGlobal(m_lastGlobalMousePosition));
}

void KELImageMapView::dragTo(const QPoint& globalPoint)
{
    if (!m_activeShape)
        return;
    // Global to widget to canvas; the canvas frame is recomputed since the shape may now reach
    // past it.
    m_lastDragPoint = canvasPointForWidgetPoint(mapFromGlobal(globalPoint));
    m_activeShape->handleMouseDragged(m_lastDragPoint);
    updateFrameAndBounds();
    update();
}

void KELImageMapView::autoscrollFromTimer()
{
    if (!m_activeShape) {
        m_autoscrollTimer->stop();
        return;
    }
    // The mouse may rest outside the view while it scrolls: the point under it moves
    // on. A mouse at rest over a view at rest changes nothing.
    if (QGuiApplication::mouseButtons() & Qt::LeftButton)
        autoscrollTo(mapFromGlobal(m_lastGlobalMousePosition));
    // A drag step only when the canvas point under the mouse differs from the last one.
    if (canvasPointForWidgetPoint(mapFromGlobal(m_lastGlobalMousePosition)) != m_lastDragPoint)
        dragTo(m_lastGlobalMousePosition);
}

void KELImageMapView::autoscrollTo(const QPoint& widgetPoint)
{
    if (QScrollArea* area = scrollArea())
        area->ensureVisible(widgetPoint.x(), widgetPoint.y(), 0, 0);
}

void KELImageMapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    if (!m_activeShape)
        return;
    // The timer stops before the shape gets its mouse-up, so no tick lands after the drag has
    // ended.
    m_autoscrollTimer->stop();
    m_activeShape->handleMouseUp(canvasPointForWidgetPoint(event->position()));
    m_activeShape = nullptr;
    updateFrameAndBounds();
    update();
}

// Ends a drag without a mouse-up, as on closing the window.
void KELImageMapView::stopDragging()
{
    m_autoscrollTimer->stop();
    m_activeShape = nullptr;
}

// --- Keys

void KELImageMapView::moveBy(qreal dx, qreal dy)
{
    KELImageMapShape* selected = shapeAt(m_selectedShape);
    if (!selected)
        return;
    // Marked active for the move, so an updateImageMap call meanwhile returns early and the shape
    // is not replaced mid-move.
    m_activeShape = selected;
    selected->moveShapeToLocation(selected->shapeLocation() + QPointF(dx, dy));
    updateFrameAndBounds();
    update();
    m_activeShape = nullptr;
}

void KELImageMapView::keyPressEvent(QKeyEvent* event)
{
    // The arrows move the chosen region, by 10 with Shift; Page Down and Page Up choose
    // the next and the previous region (Tab leaves the canvas).
    const qreal step = event->modifiers() & Qt::ShiftModifier ? 10 : 1;
    switch (event->key()) {
    case Qt::Key_Up:
        moveBy(0, -step);
        break;
    case Qt::Key_Down:
        moveBy(0, step);
        break;
    case Qt::Key_Left:
        moveBy(-step, 0);
        break;
    case Qt::Key_Right:
        moveBy(step, 0);
        break;
    case Qt::Key_PageDown:
    case Qt::Key_PageUp:
        chooseNextRegion(event->key() == Qt::Key_PageUp);
        break;
    default:
        QWidget::keyPressEvent(event);
        return;
    }
    // Only arrow moves are announced, with the moved region's top-left rounded to whole points.
    if (event->key() != Qt::Key_PageDown && event->key() != Qt::Key_PageUp) {
        // A reader hears where the region went.
        if (KELImageMapShape* moved = shapeAt(m_selectedShape)) {
            const QPointF at = moved->bounds().topLeft();
            kit::announceStatus(this, tr("%1, %2").arg(qRound(at.x())).arg(qRound(at.y())));
        }
    }
}

void KELImageMapView::chooseNextRegion(bool backwards)
{
    // No table or no rows: nothing changes.
    const kit::KeyValueObjectPtr table = tableController();
    const qint64 count = qint64(m_shapes.size());
    if (!table || count == 0)
        return;
    // Regions without a shape cannot be chosen here.
    qint64 index = m_selectedShape;
    for (qint64 tried = 0; tried < count; ++tried) {
        // Wraps round. Example with 4 rows: forwards from 3 gives 0, backwards from 0 gives 3, and
        // with no selection backwards starts at 3. At most count tries; if every slot is null,
        // nothing is chosen.
        index = index < 0 ? (backwards ? count - 1 : 0) : (index + (backwards ? count - 1 : 1)) % count;
        if (shapeAt(index))
            break;
    }
    // Writes only the table; selectedIndexChanged then moves the canvas's selection.
    if (shapeAt(index))
        table->setValue(QStringLiteral("selectedIndex"), qlonglong(index));
}

void KELImageMapView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // Repaints so shapes redraw with or without the focused look.
    update();
}

void KELImageMapView::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// --- Selection from the table

void KELImageMapView::selectedIndexChanged()
{
    const kit::KeyValueObjectPtr table = tableController();
    const qint64 index = table ? indexValue(table->value(QStringLiteral("selectedIndex"))) : -1;
    // An unchanged index does nothing, so the table write made by a click does not scroll or
    // notify again.
    if (index == m_selectedShape)
        return;
    if (KELImageMapShape* old = shapeAt(m_selectedShape))
        old->setSelected(false);
    if (KELImageMapShape* shape = shapeAt(index)) {
        shape->setSelected(true);
        scrollCanvasRectToVisible(shape->bounds());
    }
    m_selectedShape = index;
    update();
    // Accessibility gets selection, and focus only while the canvas has it.
    if (index >= 0) {
        const int child = accessibleIndexOfShape(index);
        kit::notifyAccessibleItem(this, child, QAccessible::Selection);
        if (hasFocus())
            kit::notifyAccessibleItem(this, child, QAccessible::Focus);
    }
}

int KELImageMapView::accessibleIndexOfShape(qint64 index) const
{
    // Regions without a shape are not listed.
    int child = 0;
    // Example: shapes [A, null, B]: index 2 gives child 1, since null rows are not listed.
    for (qint64 i = 0; i < index && size_t(i) < m_shapes.size(); ++i)
        child += m_shapes[size_t(i)] ? 1 : 0;
    return child;
}

void KELImageMapView::scrollCanvasRectToVisible(const QRectF& rect)
{
    QScrollArea* area = scrollArea();
    if (!area || rect.isNull())
        return;
    // Into widget coordinates; the margins ask for half the size plus one so the whole rectangle
    // fits where the area allows.
    const QRectF r = rect.translated(-m_bounds.topLeft());
    const QPointF c = r.center();
    area->ensureVisible(int(c.x()), int(c.y()), int(r.width() / 2) + 1, int(r.height() / 2) + 1);
}

// --- The clip view and the window

bool KELImageMapView::event(QEvent* event)
{
    // The watched clip view and window are re-checked whenever the canvas is reparented or shown.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show)
        watchClipView();
    return QWidget::event(event);
}

void KELImageMapView::watchClipView()
{
    // A clip view is watched only when the parent belongs to a scroll area showing this canvas.
    QWidget* clip = scrollArea() ? parentWidget() : nullptr;
    if (clip != m_watchedClipView) {
        if (m_watchedClipView)
            m_watchedClipView->removeEventFilter(this);
        m_watchedClipView = clip;
        if (clip)
            clip->installEventFilter(this);
    }
    // The canvas as its own window watches nothing.
    QWidget* top = window() != this ? window() : nullptr;
    if (top != m_watchedWindow) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        if (top)
            top->installEventFilter(this);
    }
}

bool KELImageMapView::eventFilter(QObject* watched, QEvent* event)
{
    // A resized clip view changes the spare room that updateFrameAndBounds balances; closing the
    // window ends any drag.
    if (watched == m_watchedClipView && event->type() == QEvent::Resize)
        updateFrameAndBounds();
    else if (watched == m_watchedWindow && event->type() == QEvent::Close)
        stopDragging();
    return QWidget::eventFilter(watched, event);
}

// --- The image

void KELImageMapView::setImageURL(const QUrl& url)
{
    if (url == m_imageURL)
        return;
    // A fetch or decode for the old address is dropped and the image cleared before anything new
    // starts.
    cancelConnection();
    m_decoding = false;
    ++m_decode; // a picture still being read for the old address never shows
    m_imageURL = url;
    m_image = QImage();
    update();
    if (url.isEmpty())
        return;
    if (url.isLocalFile())
        decodeImage(url.toLocalFile(), QByteArray()); // not an image: the area stays white
    else
        fetchRemoteImage();
}

void KELImageMapView::decodeImage(const QString& path, const QByteArray& data)
{
    // A large picture takes long to read (a 6000 × 4000 photograph most of a second):
    // it is read away from the window, which shows it when it comes.
    const quint64 token = ++m_decode;
    // The token identifies this read; a newer read or URL bumps m_decode, and the result is
    // ignored.
    m_decoding = true;
    QPointer<KELImageMapView> self(this);
    // data is used only when path is empty, the case of fetched bytes.
    QThread* worker = QThread::create([path, data, token, self] {
        const QImage image = path.isEmpty() ? QImage::fromData(data) : QImage(path);
        QMetaObject::invokeMethod(
            qApp,
            [self, token, image] {
                // The result runs on the application's thread; a destroyed view or a newer token
                // drops it, and a null image leaves the current one.
                if (!self || self->m_decode != token)
                    return;
                self->m_decoding = false;
                if (!image.isNull())
                    self->setImage(image);
            },
            Qt::QueuedConnection);
    });
    // The thread object deletes itself once finished.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

void KELImageMapView::setImage(const QImage& image)
{
    // The same cache key means the same image data, so there is nothing to repaint.
    if (image.cacheKey() == m_image.cacheKey())
        return;
    m_image = image;
    update();
}

void KELImageMapView::fetchRemoteImage()
{
    // One fetch at a time: any running one goes before the new one starts.
    cancelConnection();
    // Read away from the window and capped: a huge or endless answer neither holds the
    // window nor fills the memory.
    m_connection = std::make_unique<KELURLAsyncConnection>(
        m_imageURL,
        [this](KELURLAsyncConnection& connection, const QByteArray& data) {
            // A callback from a connection that is no longer the current one is ignored.
            if (m_connection.get() != &connection)
                return;
            // The connection goes on a later turn, not inside its own callback.
            QTimer::singleShot(0, this, [this, done = &connection] {
                if (m_connection.get() == done)
                    m_connection.reset();
            });
            // An empty answer leaves the area white; otherwise the bytes are decoded on a worker
            // thread.
            if (!data.isEmpty())
                decodeImage(QString(), data);
        },
        [this](KELURLAsyncConnection& connection, const kit::Error&) {
            if (m_connection.get() != &connection)
                return;
            QTimer::singleShot(0, this, [this, done = &connection] {
                if (m_connection.get() == done)
                    m_connection.reset();
            });
        });
}

void KELImageMapView::cancelConnection()
{
    // Destroys the connection object; callbacks compare against m_connection, so none from an old
    // one changes the view.
    m_connection.reset();
}
