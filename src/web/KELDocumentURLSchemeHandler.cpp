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
    // No page of any view makes a peer connection: WebRTC talks to the hosts and
    // ports a script names (STUN, TURN over UDP and TCP) straight from the engine,
    // where no request interceptor sees it. Its interfaces are gone before the
    // page's first script runs, in every frame.
    QWebEngineScript noPeers;
    noPeers.setName(QStringLiteral("kelp-no-peer-connections"));
    noPeers.setInjectionPoint(QWebEngineScript::DocumentCreation);
    noPeers.setWorldId(QWebEngineScript::MainWorld);
    noPeers.setRunsOnSubFrames(true);
    noPeers.setSourceCode(QStringLiteral(R"JS((() => {
  // The engine runs this in every document it loads, but not in the empty
  // document a frame holds before it loads one, which its parent's scripts reach
  // at once: each such window is emptied from here as soon as it exists, by
  // whatever way the page made it, and its own ways of making frames with it.
  const done = new WeakSet();
  const empty = view => {
    if (!view || done.has(view)) return;
    try { void view.document; } catch (e) { return; } // another origin runs this itself
    done.add(view);
    for (const name of Object.getOwnPropertyNames(view)) {
      if (/^(webkit)?RTC/.test(name)) { try { delete view[name]; } catch (e) {} }
    }
    const all = () => emptyFrames(view);
    const after = (owner, name) => {
      const own = owner && Object.getOwnPropertyDescriptor(owner, name);
      if (!own) return;
      if (typeof own.value === 'function') {
        const original = own.value;
        own.value = function () { try { return original.apply(this, arguments); } finally { all(); } };
      } else if (own.set) {
        const original = own.set;
        own.set = function (value) { try { original.call(this, value); } finally { all(); } };
      } else return;
      try { Object.defineProperty(owner, name, own); } catch (e) {}
    };
    const methods = {
      Node: ['appendChild', 'insertBefore', 'replaceChild', 'cloneNode'],
      Element: ['append', 'prepend', 'before', 'after', 'replaceWith', 'replaceChildren', 'insertAdjacentElement',
        'insertAdjacentHTML', 'innerHTML', 'outerHTML', 'setAttribute', 'setAttributeNS', 'attachShadow'],
      Document: ['write', 'writeln', 'open', 'execCommand', 'append', 'prepend', 'replaceChildren', 'importNode', 'adoptNode'],
      DocumentFragment: ['append', 'prepend', 'replaceChildren'],
      ShadowRoot: ['innerHTML'],
      CharacterData: ['before', 'after', 'replaceWith'],
      Range: ['insertNode', 'surroundContents', 'createContextualFragment'],
      HTMLElement: ['innerText', 'outerText'],
    };
    for (const [type, names] of Object.entries(methods)) {
      const owner = view[type] && view[type].prototype;
      for (const name of names) after(owner, name);
    }
    for (const type of ['HTMLIFrameElement', 'HTMLFrameElement', 'HTMLObjectElement', 'HTMLEmbedElement']) {
      const owner = view[type] && view[type].prototype;
      for (const name of ['contentWindow', 'contentDocument', 'getSVGDocument']) {
        const own = owner && Object.getOwnPropertyDescriptor(owner, name);
        if (!own) continue;
        const read = own.get || own.value;
        const emptied = function () {
          const result = read.apply(this, arguments);
          empty(result && result.defaultView ? result.defaultView : result);
          return result;
        };
        if (own.get) own.get = emptied; else own.value = emptied;
        try { Object.defineProperty(owner, name, own); } catch (e) {}
      }
    }
    // Before the page's own handlers: a frame's load, and an insertion the parser made.
    for (const event of ['load', 'DOMNodeInserted', 'DOMContentLoaded']) {
      try { view.document.addEventListener(event, all, true); } catch (e) {}
    }
    try {
      new view.MutationObserver(all).observe(view.document, { childList: true, subtree: true });
    } catch (e) {}
  };
  const emptyFrames = view => {
    if (!view) return;
    empty(view);
    let count = 0;
    try { count = view.length; } catch (e) { return; }
    for (let i = 0; i < count; ++i) {
      let child;
      try { child = view[i]; } catch (e) { continue; }
      emptyFrames(child);
    }
  };
  emptyFrames(window);
})();)JS"));
    profile->scripts()->insert(noPeers);
}

void KELDocumentURLSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job)
{
    KELDocumentURLProtocol::sharedInstance().requestStarted(new EngineRequest(job));
}
