/*
 * Opens the image map component's window, whose preview is a canvas of regions in a centring
 * scroll area instead of a web view, and keeps each polygon region's vertices in step with its
 * vertex count. setUpWindow observes the regions table, and observeRegions puts one observer on
 * each region's vertex count that calls updatePolygonVertices; observers of regions that have left
 * the table are removed. Edits from the canvas and from vertex updates pass through
 * registerShapeUndo, where moves and resizes become a geometry undo that restores the region's
 * whole shape at once. The destructor removes every observer and detaches the canvas from the root
 * controller.
 */
#include "componentui/KELImageMapController.h"

#include "componentui/KELImageMapPolygon.h"
#include "componentui/KELIndexedVariableController.h"
#include "support/ColorAdditions.h"
#include "support/InterfaceHelpers.h"

#include <QScrollArea>

namespace {

/// One value of a region's shape: the editor that holds it, the key and the value.
struct GeometryValue {
    // Held weakly so that a recorded undo keeps no editor alive; an editor gone by undo time is
    // skipped.
    std::weak_ptr<kit::KeyValueObject> editor;
    QString keyPath;
    QVariant value;
};

// A snapshot of every shape value a region has: seven fixed rectangle and circle values, then x
// and y of each vertex, so a triangle gives 7 + 3 × 2 = 13 entries.
QList<GeometryValue> regionGeometry(KELVariableController& region)
{
    QList<GeometryValue> values;
    for (const char* key : { "rectX1", "rectY1", "rectX2", "rectY2", "circleX", "circleY", "circleRadius" }) {
        const QString keyPath = QString::fromLatin1(key) + QStringLiteral(".value");
        values.append({ region.shared_from_this(), keyPath, region.valueForKeyPath(keyPath) });
    }
    // Only a vertices value that is an indexed controller adds vertex entries; otherwise the
    // snapshot has just the seven fixed values.
    if (auto* vertices = dynamic_cast<KELIndexedVariableController*>(kit::KeyValueObject::toObject(region.value(QStringLiteral("vertices"))).get())) {
        for (qsizetype i = 0; i < vertices->count(); ++i) {
            const kit::KeyValueObjectPtr vertex = kit::KeyValueObject::toObject(vertices->objectAtIndex(i));
            for (const QString& keyPath : { QStringLiteral("x.value"), QStringLiteral("y.value") }) {
                // A vertex that is not a key-value object adds nothing, so the snapshot can be
                // shorter than 7 + 2 × count.
                if (vertex)
                    values.append({ vertex, keyPath, vertex->valueForKeyPath(keyPath) });
            }
        }
    }
    return values;
}

} // namespace

// The snapshot is taken at registration, before the change it undoes; on undo the reverse action
// is registered first and the saved values written after, so its own snapshot still sees the shape
// from before the undo.
void KELImageMapGeometryUndoAction::registerUndoOperations(KELComponentUndoManager& manager, const QString& keyPath, KELVariableController& controller)
{
    const QList<GeometryValue> before = regionGeometry(controller);
    // Weak references: undoing after the region or the manager is gone does nothing instead of
    // touching a destroyed object.
    const std::weak_ptr<kit::KeyValueObject> weakRegion = controller.shared_from_this();
    const QPointer<KELComponentUndoManager> weakManager(&manager);
    // Name and grouping are copied into the closure so the redo action carries the same menu name
    // and the same merging of consecutive steps.
    const QString name = actionName();
    const bool group = groupConsecutiveUndos();
    manager.registerUndo([weakRegion, weakManager, keyPath, name, group, before] {
        auto region = std::dynamic_pointer_cast<KELVariableController>(weakRegion.lock());
        if (!region || !weakManager)
            return;
        // The way back again, with the shape as it is now.
        auto again = std::make_shared<KELImageMapGeometryUndoAction>();
        again->setActionName(name);
        again->setGroupConsecutiveUndos(group);
        weakManager->registerUndoForKeyPath(keyPath, *region, again);
        for (const GeometryValue& v : before) {
            if (const kit::KeyValueObjectPtr editor = v.editor.lock())
                editor->setValueForKeyPath(v.keyPath, v.value);
        }
    });
}

KELImageMapController::KELImageMapController(const std::shared_ptr<KELComponent>& component) : KELComponentController(component) { }

// The table observer is removed only while a root controller still exists; the per-region
// observers are removed through their weak pointers either way.
KELImageMapController::~KELImageMapController()
{
    if (m_regionsToken && rootController())
        rootController()->removeObserver(m_regionsToken);
    stopObservingRegions();
    if (m_imageMapView)
        m_imageMapView->setRootController(nullptr);
}

// Returns null for a missing component or a failed setup; on failure the problem is reported under
// the component's name, or an empty name when it has none, and the controller is deleted before
// returning.
KELComponentController* KELImageMapController::openImageMapWindow(const std::shared_ptr<KELComponent>& component)
{
    if (!component)
        return nullptr;
    auto* controller = new KELImageMapController(component);
    if (!controller->setUpWindow()) {
        reportOpenFailure(component->name().value_or(QString()), controller->openProblem());
        delete controller;
        return nullptr;
    }
    controller->showWindow();
    return controller;
}

void KELImageMapController::registerImageMapWindow()
{
    // Registers this opener for the image map component name, so windows for that component come
    // from openImageMapWindow.
    registerControllerForComponentName(ImageMapComponentName, &KELImageMapController::openImageMapWindow);
}

QWidget* KELImageMapController::makePreviewWidget()
{
    // No web view on this side: the canvas in a centring scroll area on the image background.
    auto* scrollView = new KELCenteredClipView;
    scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollView->setFrameShape(QFrame::NoFrame);
    // The viewport paints its own background, so the space around a canvas smaller than the area
    // shows the image background colour.
    QPalette palette = scrollView->viewport()->palette();
    palette.setColor(QPalette::Window, imageBackgroundColor());
    scrollView->viewport()->setPalette(palette);
    scrollView->viewport()->setAutoFillBackground(true);
    auto* canvas = new KELImageMapView;
    // Every undo the canvas asks for goes through registerShapeUndo, the same path as vertex
    // updates.
    canvas->setUndoRegistration([this](const kit::KeyValueObjectPtr& object, const QString& keyPath, const QString& name, bool group) {
        registerShapeUndo(object, keyPath, name, group);
    });
    scrollView->setWidget(canvas);
    // The canvas takes the keyboard (it keeps its chosen region in sight); the area
    // around it is no stop of its own.
    scrollView->setFocusPolicy(Qt::NoFocus);
    m_imageMapScrollView = scrollView;
    m_imageMapView = canvas;
    return scrollView;
}

// Order matters: regions are observed and polygons updated first, then the undo history and the
// modified flag are cleared, and only then does the canvas get the root controller and build its
// shapes.
bool KELImageMapController::setUpWindow()
{
    if (!KELComponentController::setUpWindow())
        return false;
    // Bringing every polygon to its vertex count at opening is no edit of the user's.
    observeRegions(true);
    if (KELComponentUndoManager* manager = undoManager())
        manager->removeAllActions();
    if (window())
        window()->setWindowModified(false);
    // Any change other than a Setting change re-scans the table, so regions that arrive later get
    // an observer and their vertices brought up to date at once.
    m_regionsToken = rootController()->addObserver(QStringLiteral("regions.variableControllers"), [this](const kit::KeyValueChange& change) {
        if (change.kind != kit::KeyValueChange::Setting)
            observeRegions(true);
    });
    if (m_imageMapView) {
        m_imageMapView->setRootController(rootController());
        m_imageMapView->updateImageMap();
    }
    return true;
}

// Builds the new observer map from the current table. Example: observed {A, B}, table now [B, C]:
// B's observer moves over untouched, C gets a new one and is listed as added, and
// stopObservingRegions then removes A's, the only one left in the old map.
void KELImageMapController::observeRegions(bool updateNewRegions)
{
    QHash<const kit::KeyValueObject*, ObservedRegion> kept;
    QList<kit::KeyValueObjectPtr> added;
    const QVariantList regions = rootController()->valueForKeyPath(QStringLiteral("regions.variableControllers")).toList();
    for (const QVariant& item : regions) {
        const kit::KeyValueObjectPtr region = kit::KeyValueObject::toObject(item);
        // A region listed twice in the table gets one observer.
        if (!region || kept.contains(region.get()))
            continue;
        if (m_observedRegions.contains(region.get())) {
            // take removes the entry from the old map, so the clear-up below does not remove an
            // observer still in use.
            kept.insert(region.get(), m_observedRegions.take(region.get()));
            continue;
        }
        const std::weak_ptr<kit::KeyValueObject> weak = region;
        // The region is captured weakly so the observer does not keep it alive; after it is gone
        // the callback does nothing.
        const int token = region->addObserver(QStringLiteral("vertexCount.count"), [this, weak](const kit::KeyValueChange&) {
            if (const kit::KeyValueObjectPtr r = weak.lock())
                updatePolygonVertices(r);
        });
        kept.insert(region.get(), ObservedRegion { region, token });
        added.append(region);
    }
    // Those no longer in the table.
    stopObservingRegions();
    m_observedRegions = kept;
    if (updateNewRegions) {
        for (const kit::KeyValueObjectPtr& region : added)
            updatePolygonVertices(region);
    }
}

void KELImageMapController::stopObservingRegions()
{
    for (const ObservedRegion& observed : std::as_const(m_observedRegions)) {
        if (const kit::KeyValueObjectPtr region = observed.region.lock())
            region->removeObserver(observed.token);
    }
    m_observedRegions.clear();
}

// The previous count goes to the polygon update and the current one is stored after it, so each
// update knows how the count moved; a region not seen before passes -1.
void KELImageMapController::updatePolygonVertices(const kit::KeyValueObjectPtr& region)
{
    // The vertex list follows the same count; bring it up to date first so that
    // new corners have editors to go into.
    if (region) {
        if (auto* vertices = dynamic_cast<KELIndexedVariableController*>(kit::KeyValueObject::toObject(region->value(QStringLiteral("vertices"))).get()))
            vertices->updateCount();
    }
    if (!region)
        return;
    const qint64 known = m_vertexCounts.value(region.get(), -1);
    KELImageMapPolygon::updatePolygonVertices(
        region,
        [this](const kit::KeyValueObjectPtr& object, const QString& keyPath, const QString& name, bool group) {
            registerShapeUndo(object, keyPath, name, group);
        },
        known);
    // Keyed by the region's address, the next call for this region reads this count as its
    // previous one.
    m_vertexCounts.insert(region.get(), KELExpression::integerValue(region->valueForKeyPath(QStringLiteral("vertexCount.count"))));
}

// Does nothing for an object that is not a variable controller or when there is no undo manager.
void KELImageMapController::registerShapeUndo(const kit::KeyValueObjectPtr& object, const QString& keyPath, const QString& actionName, bool group)
{
    auto* controller = dynamic_cast<KELVariableController*>(object.get());
    KELComponentUndoManager* manager = undoManager();
    if (!controller || !manager)
        return;
    // Moves and resizes bring back the region's whole shape: in a merged run (a
    // drag, a row of arrow keys) a value may first change after the run's first
    // event, when no step of its own is recorded any more.
    const bool geometry = keyPath == QLatin1String("location") || keyPath.startsWith(QLatin1String("size."));
    const std::shared_ptr<KELComponentUndoAction> action
        = geometry ? std::make_shared<KELImageMapGeometryUndoAction>() : KELComponentUndoAction::undoAction();
    action->setActionName(actionName);
    action->setGroupConsecutiveUndos(group);
    manager->registerUndoForKeyPath(keyPath, *controller, action);
}

// With the source view chosen the base class updates it; otherwise the canvas rebuilds its shapes
// from the regions and repaints.
void KELImageMapController::updatePreviewAndSourceView()
{
    if (sourceViewIsSelected()) {
        KELComponentController::updatePreviewAndSourceView();
        return;
    }
    if (m_imageMapView) {
        m_imageMapView->updateImageMap();
        m_imageMapView->update();
    }
}
