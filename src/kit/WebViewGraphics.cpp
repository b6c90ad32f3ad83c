#include "kit/WebViewGraphics.h"

#include "kit/UserPause.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QPointer>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <unistd.h>

// Qt's own accessors of the context QOpenGLContext::globalShareContext() answers
// (exported by Qt Gui, declared only in its private headers).
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace kit {

namespace {
// Stands for the shared context until a web view needs it: the web engine's start and
// the application's start each make one only when there is none. Never created, and
// nothing draws with it: only web views draw with the shared context.
QOpenGLContext*& placeholder()
{
    static QOpenGLContext* context = nullptr;
    return context;
}

WebViewDrawing& chosenDrawing()
{
    static WebViewDrawing drawing = WebViewDrawing::GraphicsCard;
    return drawing;
}

int& plainDrawingPause()
{
    static int milliseconds = 700;
    return milliseconds;
}

// The widgets that make their window draw through the graphics card (a web view draws
// its page with one).
bool needsGraphics(const QWidget* window)
{
    const QList<QWidget*> widgets = window->findChildren<QWidget*>();
    return std::any_of(widgets.begin(), widgets.end(), [](const QWidget* widget) {
        return widget->inherits("QQuickWidget") || widget->inherits("QOpenGLWidget");
    });
}

// Makes the window's native window again; the new one draws as its widgets need.
struct WidgetAccess : QWidget {
    using QWidget::create;
    using QWidget::destroy;
};

void makeNativeWindowAgain(QWidget* window)
{
    QPointer<QWidget> focus = window->focusWidget();
    const bool active = window->isActiveWindow();
    const QRect geometry = window->geometry();
    (window->*&WidgetAccess::destroy)(true, true);
    (window->*&WidgetAccess::create)(0, true, true);
    if (window->geometry() != geometry)
        window->setGeometry(geometry);
    if (active) {
        window->activateWindow();
        if (focus)
            focus->setFocus(Qt::OtherFocusReason);
    }
}

// Waits for the user's pause beside the window; goes with it.
class PlainDrawing : public QObject {
public:
    explicit PlainDrawing(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("KELPlainDrawing"));
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, &PlainDrawing::tryNow);
        m_timer.start(plainDrawingPause());
    }

private:
    void tryNow()
    {
        const qint64 wait = plainDrawingPause() - m_input.idleMilliseconds();
        // Not between keys, nor under a menu or a held button.
        if (wait > 0 || QApplication::activePopupWidget() || QApplication::mouseButtons() != Qt::NoButton
            || QApplication::activeModalWidget()) {
            m_timer.start(int(std::max<qint64>(wait, 100)));
            return;
        }
        if (m_window && drawsThroughGraphics(m_window) && !needsGraphics(m_window))
            makeNativeWindowAgain(m_window);
        deleteLater();
    }

    QPointer<QWidget> m_window;
    InputWatch m_input;
    QTimer m_timer;
};
} // namespace

WebViewDrawing chooseWebViewDrawing(const QByteArray& asked, const QByteArray& sceneGraphBackend,
    bool graphicsCardReachable)
{
    if (asked == "software")
        return WebViewDrawing::Software;
    if (asked == "graphics-card")
        return WebViewDrawing::GraphicsCard;
    if (sceneGraphBackend == "software")
        return WebViewDrawing::Software;
    if (!sceneGraphBackend.isEmpty())
        return WebViewDrawing::GraphicsCard;
    return graphicsCardReachable ? WebViewDrawing::GraphicsCard : WebViewDrawing::Software;
}

bool graphicsCardReachable(const QString& folder)
{
    const QStringList nodes = QDir(folder).entryList({QStringLiteral("renderD*")}, QDir::System | QDir::Files);
    return std::any_of(nodes.begin(), nodes.end(), [&](const QString& node) {
        return ::access(QFile::encodeName(folder + QLatin1Char('/') + node).constData(), R_OK | W_OK) == 0;
    });
}

WebViewDrawing webViewDrawing() { return chosenDrawing(); }

void deferWebViewGraphics()
{
    if (QCoreApplication::instance() || qt_gl_global_share_context())
        return; // too late, or done
    chosenDrawing() = chooseWebViewDrawing(
        qgetenv("KELP_WEB_VIEW_DRAWING"), qgetenv("QT_QUICK_BACKEND"), graphicsCardReachable());
    if (chosenDrawing() == WebViewDrawing::Software) {
        // The web engine hands its frames to Qt's scene graph, which draws them in
        // memory: the stand-in below is never replaced, the windows never switch.
        qputenv("QT_QUICK_BACKEND", "software");
        // Nor is the graphics driver loaded: on X the engine's start would otherwise
        // load it to look at what it could draw with (a twentieth of a second or more of
        // the first preview's wait, and tens of megabytes).
        if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    placeholder() = new QOpenGLContext;
    qt_gl_set_global_share_context(placeholder());
    // Widgets that draw with the graphics card share through the context only when
    // this is set, and it is taken only before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void prepareWebViewGraphics()
{
    QOpenGLContext* waiting = placeholder();
    if (!waiting || qt_gl_global_share_context() != waiting || !qGuiApp || chosenDrawing() == WebViewDrawing::Software)
        return;
    placeholder() = nullptr;
    // What the web engine does at a start: a context in the default format, shared
    // from then on (when it cannot be made, the web engine draws without one).
    auto* context = new QOpenGLContext(qGuiApp);
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    QObject::connect(context, &QObject::destroyed, [] { qt_gl_set_global_share_context(nullptr); });
    delete waiting;
}

bool drawsThroughGraphics(const QWidget* window)
{
    const QWindow* handle = window ? window->window()->windowHandle() : nullptr;
    return handle && handle->surfaceType() != QSurface::RasterSurface;
}

void drawPlainlyOncePaused(QWidget* window)
{
    window = window ? window->window() : nullptr;
    if (!window || !drawsThroughGraphics(window)
        || window->findChild<QObject*>(QStringLiteral("KELPlainDrawing"), Qt::FindDirectChildrenOnly))
        return;
    new PlainDrawing(window);
}

void setPlainDrawingPauseForTesting(int milliseconds) { plainDrawingPause() = milliseconds; }

} // namespace kit
