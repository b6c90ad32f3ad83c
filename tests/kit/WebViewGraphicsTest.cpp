// The graphics context web views share is made for the first web view, not at start
// (the test program starts as the editor does).
#include "kit/WebViewGraphics.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QSurfaceFormat>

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
    EXPECT_NE(made, waiting) << "the stand-in was replaced by a real context";
    EXPECT_EQ(made->parent(), QCoreApplication::instance());
    EXPECT_EQ(made->format().renderableType(), QSurfaceFormat::defaultFormat().renderableType());

    // Later web views share the same one.
    kit::prepareWebViewGraphics();
    EXPECT_EQ(QOpenGLContext::globalShareContext(), made);
    kit::deferWebViewGraphics(); // too late once the application runs
    EXPECT_EQ(QOpenGLContext::globalShareContext(), made);
}
