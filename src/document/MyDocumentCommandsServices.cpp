/*
 * Supplies the default hooks behind MyDocumentCommands, backing each one with the colouring
 * engine, the document structure, the syntax check, the preview or the desktop's file manager.
 * Preview state for a document lives in DocumentPreviewLink, a named child object of the document
 * that the preview hooks find or create on first use. The link hands the preview a set of lambdas
 * that read the document through a QPointer, so they answer empty values once the document is
 * gone. Toggling the live preview may first wait for the web module to load in the background, and
 * the document's close notification takes any live preview down.
 */
#include "document/MyDocumentCommands.h"

#include "checker/KELSyntaxCheck.h"
#include "checker/KELSyntaxCheckTypeHTML.h"
#include "document/DocumentWindowController.h"
#include "document/KELFilePrefs.h"
#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/WebModule.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "preview/KELDocumentPreview.h"
#include "preview/KELPreviewManager.h"
#include "preview/KELPreviewDocument.h"
#include "syntax/DocumentColoringManager.h"
#include "syntax/KELDocumentStructure.h"
#include "syntax/SyntaxInfo.h"
#include "syntax/SyntaxManager.h"
#include "support/DefaultsKeys.h"
#include "syntax/SyntaxType.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLayout>
#include <QUrl>
#include <memory>

using kit::Range;

namespace {
// A null document gives no type. The type is looked up by the document's current type name on
// every call, so a change of syntax type applies at once.
SyntaxType* syntaxTypeOf(const MyDocument* document)
{
    return document ? SyntaxManager::sharedInstance().typeForName(document->syntaxTypeName()) : nullptr;
}

// Goes from the document to its colouring manager to the structure, and answers null if any step
// is missing; the comment hooks below treat null as "not commented" and "cannot comment".
KELDocumentStructure* structureOf(MyDocumentCommands& commands)
{
    MyDocument* document = commands.document();
    DocumentColoringManager* coloring = document ? document->coloringManager() : nullptr;
    return coloring ? coloring->structure() : nullptr;
}

// The preview side of one document: what the previews read of it, and its preview
// commands. It lives as a child of the document and stops the previews when the
// document closes.
class DocumentPreviewLink : public QObject
{
public:
    // The object name forDocument searches for among the document's direct children, so a document
    // gets one link however often the hooks ask for it.
    static constexpr const char* Name = "KELDocumentPreviewLink";

    // The document is the parent, so the link is deleted with it. The lambdas capture a QPointer
    // rather than the link or a raw pointer, so they still answer (empty, NoEncoding or false) if
    // they are called after the document is destroyed.
    explicit DocumentPreviewLink(MyDocument* document) : QObject(document), m_document(document)
    {
        setObjectName(QString::fromLatin1(Name));
        QPointer<MyDocument> d(document);
        KELPreviewDocumentAdapter::Functions f;
        f.text = [d] { return d && d->textStorage() ? d->textStorage()->string() : QString(); };
        f.encoding = [d] { return d ? d->encoding() : kit::NoEncoding; };
        f.filePath = [d] { return d ? d->filePath() : QString(); };
        f.displayName = [d] { return d ? d->displayName() : QString(); };
        f.usesPreviewFile = [d] {
            SyntaxType* type = syntaxTypeOf(d);
            return type && type->usesPreviewFile();
        };
        // Only an existing prefs record is read, so asking for the preview file never creates a
        // record. An untitled document has no preview file.
        f.previewFile = [d] {
            if (!d || d->filePath().isEmpty())
                return QString();
            KELFilePrefs* record = KELFilePrefsManager::sharedFilePrefsManager().existingFilePrefsForFile(d->filePath());
            return record ? record->currentPreviewFile() : QString();
        };
        m_adapter = std::make_unique<KELPreviewDocumentAdapter>(static_cast<const void*>(document), std::move(f));
        m_preview = std::make_unique<KELDocumentPreview>(m_adapter.get());
        // Storing is the opposite: filePrefsForFile makes the record if needed, and it is saved
        // right away. An untitled document stores nothing.
        m_preview->setPreviewFileStore([d](const QString& path) {
            if (!d || d->filePath().isEmpty())
                return;
            KELFilePrefsManager& manager = KELFilePrefsManager::sharedFilePrefsManager();
            KELFilePrefs& record = manager.filePrefsForFile(d->filePath());
            record.setCurrentPreviewFile(path);
            manager.saveFilePrefs(record);
        });
        m_preview->setEditedQuery([d] { return d && d->isDocumentEdited(); });
        // An untitled document cannot be saved here and answers false; the save error is dropped
        // and only the success flag goes back.
        m_preview->setSaveHandler([d] {
            if (!d || d->fileURL().isEmpty())
                return false;
            kit::Error error;
            return d->saveToURL(d->fileURL(), d->fileType(), kit::SaveOperation::Save, &error);
        });
        // The observer is registered for this document as sender, so other documents closing do
        // not reach this link.
        kit::NotificationCenter::defaultCenter().addObserver(
            KELDocumentDidCloseNotification, document, [this](const kit::Notification&) { documentDidClose(); }, this);
    }

    ~DocumentPreviewLink() override
    {
        // The preview lets go of the document before the document's answers go.
        m_preview.reset();
        m_adapter.reset();
    }

    // Any preview hook therefore attaches a link to a document that has none yet.
    static DocumentPreviewLink* forDocument(MyDocument* document)
    {
        if (!document)
            return nullptr;
        auto* link = document->findChild<DocumentPreviewLink*>(QString::fromLatin1(Name), Qt::FindDirectChildrenOnly);
        return link ? link : new DocumentPreviewLink(document);
    }

    // The syntax type name is pushed on each access, so the preview follows a document whose type
    // changed since the last call.
    KELDocumentPreview* preview()
    {
        m_preview->setSyntaxTypeName(m_document ? m_document->syntaxTypeName() : QString());
        return m_preview.get();
    }

    void toggleLivePreview()
    {
        if (!m_document)
            return;
        if (!preview()->isLivePreviewing() && !kit::isWebModuleReady()) {
            // The web views are mapped on a worker the first time, and the engine
            // brought up in short steps: the window goes on answering meanwhile, and
            // the preview shows once they are there.
            // Asked again before they are there, the preview is no longer wanted (and
            // wanted again at a third time).
            if (m_waitingForWebViews) {
                m_showOnceReady = !m_showOnceReady;
                return;
            }
            m_waitingForWebViews = true;
            m_showOnceReady = true;
            QPointer<DocumentPreviewLink> self(this);
            // The link may be destroyed with its document before the module finishes loading,
            // hence the QPointer check. Once the module is ready and the preview is still wanted,
            // the toggle runs again and this time takes the branch below.
            kit::loadWebModuleInBackground([self] {
                if (!self)
                    return;
                self->m_waitingForWebViews = false;
                if (self->m_showOnceReady)
                    self->toggleLivePreview();
            });
            return;
        }
        kit::ScrollView* scroll = m_document->scrollView();
        KELHTMLView* text = m_document->textView();
        if (!scroll || !text)
            return;
        DocumentWindowController* window = m_document->windowController();
        // A widget comes back when the preview is now shown; null means it was hidden or could not
        // be shown.
        QWidget* shown = preview()->quickPreview(scroll, static_cast<const QObject*>(text),
            window && window->isProjectWindow(), m_document->windowForSheet());
        if (shown) {
            if (!kit::UserDefaults::standard().boolValue(KELLivePreviewWasShownKey))
                kit::UserDefaults::standard().setValue(KELLivePreviewWasShownKey, true);
            m_document->setLivePreviewing(true);
            m_document->setCurrentEditView(shown);
        } else if (!preview()->isLivePreviewing()) {
            restoreEditor();
        }
        // The window's commands go through the editor: it keeps the focus.
        text->setFocus(Qt::OtherFocusReason);
    }

private:
    // The preview gave the editor's scroll view back (or never took it): it goes back
    // into the editor area, which the window shows again.
    void restoreEditor()
    {
        if (!m_document)
            return;
        kit::ScrollView* scroll = m_document->scrollView();
        QWidget* area = m_document->primaryEditView();
        // The scroll view is only moved when it sits elsewhere and the area has a layout to take
        // it; the document's flags are reset either way.
        if (scroll && area && scroll->parentWidget() != area && area->layout()) {
            scroll->setParent(area);
            area->layout()->addWidget(scroll);
            scroll->show();
        }
        m_document->setLivePreviewing(false);
        // A current edit view other than the editor area (the preview widget set above) is
        // cleared.
        if (m_document->currentEditView() != area)
            m_document->setCurrentEditView(nullptr);
    }

    // Runs on the close notification. A live preview is toggled off first, and the adapter is told
    // of the close only afterwards.
    void documentDidClose()
    {
        if (m_preview->isLivePreviewing()) {
            toggleLivePreview();
            // The document's settings, written as it closes, remember the
            // preview as the user left it, not as the closing took it down.
            if (m_document)
                m_document->setLivePreviewing(true);
        }
        m_adapter->previewDocumentDidClose();
    }

    QPointer<MyDocument> m_document;
    bool m_waitingForWebViews = false;
    bool m_showOnceReady = false;
    std::unique_ptr<KELPreviewDocumentAdapter> m_adapter;
    std::unique_ptr<KELDocumentPreview> m_preview;
};
} // namespace

// Builds a fresh set on each call. showGetInfo, revealInDocumentTree and showErrorChecker are left
// empty here.
MyDocumentCommands::Services MyDocumentCommands::defaultServices()
{
    Services s;
    // With no MyDocumentCommands behind the view, or no syntax type, every range counts as reader
    // text. The range is clamped to the text first: start 90, length 20 on a 100-character text
    // becomes start 90, length 10.
    s.isTextInRange = [](KELHTMLView* view, Range range) {
        auto* commands = view ? dynamic_cast<MyDocumentCommands*>(view->document()) : nullptr;
        SyntaxType* type = commands ? syntaxTypeOf(commands->document()) : nullptr;
        if (!type)
            return true;
        range = Range::intersection(range, Range(0, view->textStorage()->length()));
        return type->htmlViewIsTextInRange(view->textStorage(), range);
    };
    // Without a syntax type the whole text is simply painted black. Otherwise the whole text is
    // one range, and the switch index and the maximum colouring length are both set one past its
    // end (501 for 500 characters).
    s.colorWholeText = [](MyDocument* document, KELHTMLView* view) {
        kit::TextStorage* storage = view->textStorage();
        const qsizetype length = storage->length();
        SyntaxType* type = syntaxTypeOf(document);
        if (!type) {
            view->setColor(Qt::black, Range(0, length));
            return;
        }
        SyntaxInfo info(Range(0, length));
        info.setSwitchIndex(length + 1);
        info.setMaxColoringLength(quint64(length + 1));
        type->colorHTMLView(view, info, false, nullptr);
    };
    // The four comment hooks all go through structureOf. With no structure they answer false or do
    // nothing.
    s.isSelectionCommented = [](MyDocumentCommands& commands) {
        KELDocumentStructure* structure = structureOf(commands);
        return structure && structure->isSelectionCommented();
    };
    s.canAddOrRemoveCommentsForSelection = [](MyDocumentCommands& commands, bool* isCommented) {
        KELDocumentStructure* structure = structureOf(commands);
        return structure && structure->canAddOrRemoveCommentsForSelection(isCommented);
    };
    s.addCommentsForSelection = [](MyDocumentCommands& commands) {
        if (KELDocumentStructure* structure = structureOf(commands))
            structure->addCommentsForSelection();
    };
    s.removeCommentsForSelection = [](MyDocumentCommands& commands) {
        if (KELDocumentStructure* structure = structureOf(commands))
            structure->removeCommentsForSelection();
    };
    s.colorAllTags = [](MyDocument* document, KELHTMLView*) {
        if (DocumentColoringManager* coloring = document ? document->coloringManager() : nullptr)
            coloring->recolorAllTags();
    };
    s.suggestCompletion = [](MyDocument* document, KELHTMLView* view) {
        if (DocumentColoringManager* coloring = document ? document->coloringManager() : nullptr)
            coloring->suggestCompletion(view);
    };
    s.colorViewableTags = [](MyDocument* document, KELHTMLView* view) {
        if (DocumentColoringManager* coloring = document ? document->coloringManager() : nullptr)
            coloring->colorViewableTags(view);
    };
    // The three preview hooks create the document's link if it has none yet.
    s.previewInBrowser = [](MyDocument* document, const QString& browser) {
        if (DocumentPreviewLink* link = DocumentPreviewLink::forDocument(document))
            link->preview()->previewInBrowser(browser, document->windowForSheet());
    };
    s.toggleLivePreview = [](MyDocument* document) {
        if (DocumentPreviewLink* link = DocumentPreviewLink::forDocument(document))
            link->toggleLivePreview();
    };
    // Refreshing also attaches a link; when its preview has no manager, nothing is refreshed.
    s.refreshLivePreview = [](MyDocument* document) {
        DocumentPreviewLink* link = DocumentPreviewLink::forDocument(document);
        if (KELPreviewManager* manager = link ? link->preview()->previewManager() : nullptr)
            manager->refresh(static_cast<QObject*>(document));
    };
    s.isSyntaxCheckAvailable
        = [](const QString& typeName) { return KELSyntaxCheck::isSyntaxCheckAvailableForTypeName(typeName); };
    s.organizeTags = [](KELHTMLView* view) { KELSyntaxCheckTypeHTML::sharedInstance().organizeTags(view); };
    // The session bus call blocks for up to 3000 ms. An error reply or a timeout falls back to
    // opening the folder that holds the item. The second argument is the empty startup id that
    // ShowItems takes.
    s.showInFileManager = [](const QString& path) {
        // The desktop's file manager shows the item; without one, its folder opens.
        QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
            QStringLiteral("ShowItems"));
        call << QStringList { QUrl::fromLocalFile(path).toString() } << QString();
        const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
        if (reply.type() != QDBusMessage::ReplyMessage)
            QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
    };
    return s;
}
