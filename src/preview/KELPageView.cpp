/*
 * Makes page views through one factory kept for the program's life; make loads the web views'
 * module first, and without it or a factory returns null and says why.
 */
#include "preview/KELPageView.h"

#include "kit/WebModule.h"

namespace {
KELPageView::Factory& factory()
{
    static KELPageView::Factory f;
    return f;
}
} // namespace

void KELPageView::setFactory(Factory f) { factory() = std::move(f); }

KELPageView* KELPageView::make(const Options& options, QString* error)
{
    QString why;
    // An empty why after a failed check means the factory is missing.
    if (!kit::loadWebModule(&why) || !factory()) {
        if (error)
            *error = why.isEmpty() ? QStringLiteral("The web view module registered no page view.") : why;
        return nullptr;
    }
    return factory()(options);
}
