/*
 * Shows previews of a KELPreviewDocument, either in an external browser through a generator that
 * produces a file, or live next to the editor through a preview manager. Both paths first call
 * assertCanPreview, which makes sure a document that needs a separate preview file has one. It
 * asks for one with a file dialog, or a test hook, and hands the choice to m_storePreviewFile. A
 * close observer clears m_document, so every path checks it before use. Generators are kept as
 * members while a preview runs, and the browser callback watches a weak pointer to m_lifetime so
 * it does nothing once this object is gone.
 */
#include "preview/KELDocumentPreview.h"

#include "kit/Alert.h"
#include "kit/WebModule.h"
#include "preview/KELPreviewManager.h"
#include "preview/KELUnavailablePreviewManager.h"
#include "preview/KELPreviewDocument.h"
#include "preview/KELPreviewGenerator.h"
#include "preview/KELPreviewUtils.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

namespace {
// The function-local statics are shared by every instance and persist from the moment a test or
// setup sets them.
KELDocumentPreview::PreviewFileChooser& chooserForTesting()
{
    static KELDocumentPreview::PreviewFileChooser chooser;
    return chooser;
}

KELDocumentPreview::PreviewManagerFactory& previewManagerFactory()
{
    static KELDocumentPreview::PreviewManagerFactory factory;
    return factory;
}

QString choosePreviewFile(const QString& startFolder, const QString& typeName, QWidget* window)
{
    if (chooserForTesting())
        return chooserForTesting()(startFolder);
    // The non-native dialog exposes its grid layout, so the explanation can be added as a
    // full-width row below the existing ones.
    QFileDialog panel(window, QStringLiteral("Select Preview File"), startFolder);
    panel.setOption(QFileDialog::DontUseNativeDialog);
    panel.setFileMode(QFileDialog::ExistingFile);
    panel.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    auto* label
        = new QLabel(QStringLiteral("For %1 files, you must select an HTML or PHP file that will be used for the "
                                    "preview. The preview file should be one that references this %1 file. This "
                                    "preview file can be changed in the future by selecting \"Get Info\" from "
                                    "the \"File\" menu.")
                         .arg(typeName),
            &panel);
    label->setWordWrap(true);
    label->setFixedWidth(400);
    if (auto* grid = qobject_cast<QGridLayout*>(panel.layout()))
        grid->addWidget(label, grid->rowCount(), 0, 1, -1);
    // A cancelled dialog, or one with nothing selected, returns an empty path, which callers treat
    // as "no preview".
    if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty())
        return QString();
    return panel.selectedFiles().constFirst();
}
} // namespace

KELDocumentPreview::KELDocumentPreview(KELPreviewDocument* document)
    : m_document(document)
{
    if (m_document) {
        // When the document closes, both the pointer and the observer id are cleared, so the
        // destructor never unregisters from a closed document.
        m_closeObserver = m_document->addCloseObserver([this] {
            m_document = nullptr;
            m_closeObserver = 0;
        });
    }
}

KELDocumentPreview::~KELDocumentPreview()
{
    if (m_document && m_closeObserver)
        m_document->removeCloseObserver(m_closeObserver);
    // The manager hands the editor back before it goes.
    m_previewManager.reset();
    m_previewGenerator.reset();
    m_previewFilePreviewGenerator.reset();
}

void KELDocumentPreview::setPreviewFileChooserForTesting(PreviewFileChooser chooser)
{
    chooserForTesting() = std::move(chooser);
}

// Returns true when the document needs no preview file or already has one. An unsaved document,
// which has no path, gets an alert and false. Otherwise the dialog opens in the document's folder.
bool KELDocumentPreview::assertCanPreview(QWidget* window)
{
    if (!m_document)
        return false;
    if (!m_document->usesPreviewFile() || !m_document->previewFile().isEmpty())
        return true;
    const QString path = m_document->previewFilePath();
    if (path.isEmpty()) {
        kit::Alert alert;
        alert.setWindow(window);
        alert.setMessageText(QStringLiteral("Preview Not Available"));
        alert.setInformativeText(QStringLiteral("%1 files must be saved before previewing.").arg(m_syntaxTypeName));
        alert.addButton(QStringLiteral("OK"));
        alert.runModal();
        return false;
    }
    const QString chosen = choosePreviewFile(QFileInfo(path).absolutePath(), m_syntaxTypeName, window);
    if (chosen.isEmpty())
        return false;
    if (m_storePreviewFile)
        m_storePreviewFile(chosen);
    return true;
}

void KELDocumentPreview::previewInBrowser(const QString& browser, QWidget* window)
{
    if (!assertCanPreview(window))
        return;
    KELPreviewGenerator* generator = nullptr;
    // A document without a preview file is rendered from itself. Otherwise the chosen preview page
    // on disk is rendered.
    if (!m_document->usesPreviewFile()) {
        m_previewGenerator = KELPreviewGenerator::generatorWithDocument(m_document);
        generator = m_previewGenerator.get();
    } else {
        // The preview page is read from disk: offer to save this file's edits first.
        if (m_isEdited && m_isEdited()) {
            kit::Alert alert;
            alert.setWindow(window);
            alert.setMessageText(QStringLiteral("Would you like to save your document before previewing?"));
            alert.setInformativeText(QStringLiteral(
                "Your latest changes will not be shown in the preview unless you save. You may also need to refresh "
                "the browser so that it does not use a cached version of the file."));
            alert.addButton(QStringLiteral("Save and Preview"));
            alert.addButton(QStringLiteral("Preview"));
            alert.addButton(QStringLiteral("Cancel"));
            const int answer = alert.runModal();
            // Cancel stops here, "Save and Preview" stops if saving fails, and "Preview" goes on
            // without saving.
            if (answer == kit::Alert::ThirdButtonReturn)
                return;
            if (answer == kit::Alert::FirstButtonReturn && m_save && !m_save())
                return;
        }
        // The close observer may have cleared m_document while the alert or the save ran.
        if (!m_document)
            return;
        m_previewFilePreviewGenerator = KELPreviewGenerator::generatorWithFileName(m_document->previewFile());
        generator = m_previewFilePreviewGenerator.get();
    }
    if (!generator)
        return;
    // The QPointer becomes null if the window is destroyed before generation finishes, so the
    // callback never holds a dangling widget.
    QPointer<QWidget> over(window);
    generator->generatePreview(
        [this, browser, over](KELPreviewGenerator* done, bool success,
            const std::optional<KELPreviewGeneratorResult>& result,
            void*) { didCompletePreviewGenerationForBrowser(done, success, result, browser, over); },
        nullptr, KELPreviewGenerator::FileResult, 0);
}

void KELDocumentPreview::didCompletePreviewGenerationForBrowser(KELPreviewGenerator* generator, bool success,
    const std::optional<KELPreviewGeneratorResult>& result, const QString& browser, QWidget* window)
{
    // A failed generation, or one with no file location, shows nothing.
    if (!success || !result || result->previewFileLocation().isEmpty())
        return;
    const QString path = result->previewFileLocation();
    const QString title
        = QStringLiteral("Preview for %1").arg(m_document ? m_document->previewDisplayName() : QString());
    // A file the generator made for the browser (never the page itself) goes when no
    // browser can be started to read it.
    std::function<void()> launchFailed;
    // The cleanup runs only when the path to open is the generator's own location string.
    if (generator && generator->locationString() == path) {
        launchFailed = [this, alive = std::weak_ptr<char>(m_lifetime), generator, path] {
            if (alive.expired())
                return; // its generators went with it, and their files
            // The generator may have been replaced by a later preview, so its file is removed only
            // while this object still holds it and it still points at the same path.
            const bool kept = m_previewGenerator.get() == generator || m_previewFilePreviewGenerator.get() == generator;
            if (kept && generator->locationString() == path)
                generator->terminatePreview();
        };
    }
    KELPreviewUtils::sharedInstance().previewLocation(path, title, browser, window, std::move(launchFailed));
}

void KELDocumentPreview::setPreviewManagerFactory(PreviewManagerFactory factory)
{
    previewManagerFactory() = std::move(factory);
}

KELPreviewManager* KELDocumentPreview::loadPreviewManager(
    QWidget* editorScrollView, const QObject* textView, bool inProjectWindow)
{
    // The manager is made once and reused; without a document, whatever manager exists, possibly
    // none, is returned.
    if (m_previewManager || !m_document)
        return m_previewManager.get();
    QString error;
    if (kit::loadWebModule(&error) && previewManagerFactory())
        m_previewManager = previewManagerFactory()(m_document, editorScrollView, textView, inProjectWindow);
    if (!m_previewManager) {
        if (error.isEmpty())
            error = QStringLiteral("The web view module registered no live preview.");
        // If the module fails to load or the factory makes nothing, an unavailable manager shows
        // the error, so a document always gets a manager.
        m_previewManager = std::make_unique<KELUnavailablePreviewManager>(editorScrollView, error);
    }
    return m_previewManager.get();
}

QWidget* KELDocumentPreview::quickPreview(
    QWidget* editorScrollView, const QObject* textView, bool inProjectWindow, QWidget* window)
{
    // Each call toggles live preview. Turning it on returns the live view, or nullptr if a check
    // fails; turning it off hides the view and returns nullptr.
    if (!m_isLivePreviewing) {
        if (!assertCanPreview(window))
            return nullptr;
        KELPreviewManager* manager = loadPreviewManager(editorScrollView, textView, inProjectWindow);
        if (!manager)
            return nullptr;
        m_isLivePreviewing = true;
        manager->showLivePreview();
        manager->setShouldRefresh(true);
        manager->refresh(nullptr);
        return manager->livePreviewView();
    }
    m_isLivePreviewing = false;
    if (m_previewManager) {
        m_previewManager->hideLivePreview();
        m_previewManager->setShouldRefresh(false);
    }
    return nullptr;
}
