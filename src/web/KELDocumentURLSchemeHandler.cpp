#include "web/KELDocumentURLSchemeHandler.h"

#include "preview/KELDocumentURLProtocol.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

void KELRegisterDocumentURLScheme()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    QWebEngineUrlScheme scheme(KELDocumentURLScheme.toLatin1());
    // keldocumenturl://kelp<n>/path: each load gets a host of its own, so it is
    // never answered from a cache and its pages form an origin of their own. No
    // local access: pages of the scheme cannot read file: URLs, and what they may
    // read through the scheme is decided per request.
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags({});
    QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {
// A request as the protocol sees it; a child of the engine's job, so it goes when
// the engine cancels the load.
class EngineRequest : public KELDocumentURLRequest
{
public:
    explicit EngineRequest(QWebEngineUrlRequestJob* job)
        : KELDocumentURLRequest(job)
        , m_job(job)
    {
    }
    QUrl requestUrl() const override { return m_job->requestUrl(); }
    QUrl initiator() const override { return m_job->initiator(); }
    void fail(Failure failure) override
    {
        m_job->fail(failure == Failure::Denied ? QWebEngineUrlRequestJob::RequestDenied
                                               : QWebEngineUrlRequestJob::UrlNotFound);
    }
    void reply(const QByteArray& contentType, const QByteArray& data) override
    {
        auto* buffer = new QBuffer(m_job);
        buffer->setData(data);
        buffer->open(QIODevice::ReadOnly);
        m_job->reply(contentType, buffer);
    }

private:
    QWebEngineUrlRequestJob* m_job;
};
} // namespace

KELDocumentURLSchemeHandler::KELDocumentURLSchemeHandler(QObject* parent)
    : QWebEngineUrlSchemeHandler(parent)
{
}

KELDocumentURLSchemeHandler& KELDocumentURLSchemeHandler::sharedInstance()
{
    // Lives as long as the application; a profile forgets a handler that goes away.
    static KELDocumentURLSchemeHandler* instance = new KELDocumentURLSchemeHandler(QCoreApplication::instance());
    return *instance;
}

void KELDocumentURLSchemeHandler::installOnProfile(QWebEngineProfile* profile)
{
    if (!profile)
        return;
    const QByteArray scheme = KELDocumentURLScheme.toLatin1();
    if (profile->urlSchemeHandler(scheme) == &sharedInstance())
        return;
    profile->installUrlSchemeHandler(scheme, &sharedInstance());
    // This engine lets pages fetch() only from schemes it was built to know; the
    // pages of this one get a fetch() that asks through XMLHttpRequest.
    QWebEngineScript fetch;
    fetch.setName(QStringLiteral("kelp-document-scheme-fetch"));
    fetch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    fetch.setWorldId(QWebEngineScript::MainWorld);
    fetch.setRunsOnSubFrames(true);
    fetch.setSourceCode(KELDocumentURLProtocol::fetchScriptSource());
    profile->scripts()->insert(fetch);
}

void KELDocumentURLSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    KELDocumentURLProtocol::sharedInstance().requestStarted(new EngineRequest(job));
}
