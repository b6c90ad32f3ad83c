#pragma once
// A web view that shows a generated page (the component window's preview). The web
// views' module makes it; without that module there is none, and the window says why.

#include <QString>
#include <QUrl>
#include <functional>

class QWidget;

class KELPageView
{
public:
    struct Options
    {
        /// Whether the view goes to the URL; it may hand it elsewhere (the browser) instead.
        std::function<bool(const QUrl& url, bool linkClicked, bool isMainFrame)> acceptNavigation;
        /// The context menu's "Refresh".
        std::function<void()> refresh;
        /// Whether a picture, style sheet, script or font from the network may load
        /// now; without it all may.
        std::function<bool(const QUrl& url)> admitRemoteResource;
    };

    virtual ~KELPageView() = default;
    /// The view itself; it owns this object.
    virtual QWidget* widget() = 0;
    virtual void setUrl(const QUrl& url) = 0;
    virtual void setHtml(const QString& html, const QUrl& baseUrl) = 0;

    using Factory = std::function<KELPageView*(const Options& options)>;
    static void setFactory(Factory factory);
    /// A new view without a parent, or null (and why in error) without web views.
    static KELPageView* make(const Options& options, QString* error = nullptr);
};
