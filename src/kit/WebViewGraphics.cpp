#include "kit/WebViewGraphics.h"

#include <QGuiApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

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
} // namespace

void deferWebViewGraphics()
{
    if (QCoreApplication::instance() || qt_gl_global_share_context())
        return; // too late, or done
    placeholder() = new QOpenGLContext;
    qt_gl_set_global_share_context(placeholder());
    // Widgets that draw with the graphics card share through the context only when
    // this is set, and it is taken only before the application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void prepareWebViewGraphics()
{
    QOpenGLContext* waiting = placeholder();
    if (!waiting || qt_gl_global_share_context() != waiting || !qGuiApp)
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

} // namespace kit
