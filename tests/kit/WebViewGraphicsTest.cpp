// How web views draw, decided at start, and the graphics context they share: made for
// the first web view that needs one, not at start (the test program starts as the
// editor does).
#include "kit/WebViewGraphics.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QOpenGLContext>
#include <QSurfaceFormat>
#include <QTemporaryDir>

using kit::WebViewDrawing;

TEST(WebViewGraphicsTest, PagesDrawThroughAGraphicsCardOnlyWhereOneCanBeReached)
{
    const struct {
        const char* asked;
        const char* sceneGraph;
        bool card;
        WebViewDrawing expected;
    } cases[] = {
        {"", "", true, WebViewDrawing::GraphicsCard},
        {"", "", false, WebViewDrawing::Software},
        // What the user asked Qt for holds.
        {"", "software", true, WebViewDrawing::Software},
        {"", "rhi", false, WebViewDrawing::GraphicsCard},
        // ... and what they asked of this program before it.
        {"software", "", true, WebViewDrawing::Software},
        {"graphics-card", "software", false, WebViewDrawing::GraphicsCard},
        {"anything else", "", false, WebViewDrawing::Software},
    };
    for (const auto& c : cases)
        EXPECT_EQ(kit::chooseWebViewDrawing(c.asked, c.sceneGraph, c.card), c.expected)
            << "asked '" << c.asked << "', scene graph '" << c.sceneGraph << "', card " << c.card;

    // A card is reached through a render node; the card's other nodes are not enough.
    QTemporaryDir dri;
    ASSERT_TRUE(dri.isValid());
    EXPECT_FALSE(kit::graphicsCardReachable(dri.path()));
    const auto touch = [&](const QString& name) {
        QFile file(dri.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    };
    touch(QStringLiteral("card0"));
    EXPECT_FALSE(kit::graphicsCardReachable(dri.path()));
    touch(QStringLiteral("renderD128"));
    EXPECT_TRUE(kit::graphicsCardReachable(dri.path()));
    EXPECT_FALSE(kit::graphicsCardReachable(dri.filePath(QStringLiteral("missing"))));
}

TEST(WebViewGraphicsTest, TheSharedContextIsMadeOnceWhenTheFirstWebViewAsksForIt)
{
    // At start a stand-in keeps the web engine and the application from making one.
    QOpenGLContext* waiting = QOpenGLContext::globalShareContext();
    ASSERT_NE(waiting, nullptr);
    EXPECT_FALSE(waiting->isValid()) << "nothing was created at start";
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts));

    kit::prepareWebViewGraphics();
    QOpenGLContext* made = QOpenGLContext::globalShareContext();
    ASSERT_NE(made, nullptr);
    if (kit::webViewDrawing() == WebViewDrawing::Software) {
        // Pages are drawn in memory: the graphics driver is never loaded for them.
        EXPECT_EQ(made, waiting);
        EXPECT_FALSE(made->isValid());
        EXPECT_EQ(qgetenv("QT_QUICK_BACKEND"), QByteArray("software"));
        return;
    }
    EXPECT_NE(made, waiting) << "the stand-in was replaced by a real context";
    EXPECT_EQ(made->parent(), QCoreApplication::instance());
    EXPECT_EQ(made->format().renderableType(), QSurfaceFormat::defaultFormat().renderableType());

    // Later web views share the same one.
    kit::prepareWebViewGraphics();
    EXPECT_EQ(QOpenGLContext::globalShareContext(), made);
    kit::deferWebViewGraphics(); // too late once the application runs
    EXPECT_EQ(QOpenGLContext::globalShareContext(), made);
}
