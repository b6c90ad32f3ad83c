#pragma once
// The component window's preview: the component's test page; links to the outside
// world go where the window decides (the desktop's browser); a short context menu.

#include "preview/KELPageView.h"

#include <QWebEnginePage>
#include <QWebEngineView>

class KELComponentPreviewPage : public QWebEnginePage
{
    Q_OBJECT
public:
    KELComponentPreviewPage(std::function<bool(const QUrl&, bool, bool)> acceptNavigation,
        std::function<bool(const QUrl&)> admitRemoteResource, QObject* parent);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }

private:
    std::function<bool(const QUrl&, bool, bool)> m_acceptNavigation;
};

class KELComponentWebView : public QWebEngineView, public KELPageView
{
    Q_OBJECT
public:
    explicit KELComponentWebView(const KELPageView::Options& options, QWidget* parent = nullptr);

    QWidget* widget() override { return this; }
    void setUrl(const QUrl& url) override { QWebEngineView::setUrl(url); }
    void setHtml(const QString& html, const QUrl& baseUrl) override { QWebEngineView::setHtml(html, baseUrl); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::function<void()> m_refresh;
};
