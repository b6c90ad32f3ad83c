#pragma once
// The web engine's side of the "keldocumenturl" scheme: each request of a web view
// goes to KELDocumentURLProtocol, which decides and answers it.

#include <QWebEngineUrlSchemeHandler>

class QWebEngineProfile;

/// Registers the scheme with the web engine; runs before the first profile is made
/// (the module does it when it loads).
void KELRegisterDocumentURLScheme();

class KELDocumentURLSchemeHandler : public QWebEngineUrlSchemeHandler
{
    Q_OBJECT
public:
    static KELDocumentURLSchemeHandler& sharedInstance();
    /// Serves the scheme for the web views of the profile (once per profile).
    static void installOnProfile(QWebEngineProfile* profile);

    void requestStarted(QWebEngineUrlRequestJob* job) override;

private:
    explicit KELDocumentURLSchemeHandler(QObject* parent = nullptr);
};
