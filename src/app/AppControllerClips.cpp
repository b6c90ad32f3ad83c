// The application's commands of code clips and Quick Insert.

#include "app/AppController.h"
#include "kit/KeyboardPanes.h"

#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "htmlui/KELCodeClipsController.h"
#include "htmlui/QuickInsertMenu.h"
#include "kit/text/TextStorage.h"

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPointer>
#include <QTimer>

namespace {
// The selected text of the front document; none without a document.
std::optional<QString> frontSelection()
{
    MyDocumentController* documents = MyDocumentController::sharedDocumentController();
    MyDocument* document = documents ? documents->activeDocument() : nullptr;
    KELHTMLView* view = document ? document->existingTextView() : nullptr;
    if (!view || !view->textStorage())
        return std::nullopt;
    const kit::Range selection = view->selectedRange();
    if (selection.location == kit::NotFound)
        return std::nullopt;
    return view->textStorage()->substring(selection);
}
} // namespace

void AppController::registerClipCommands()
{
    addAction(QStringLiteral("manageCodeClips:"), [](QObject*) { KELCodeClipsController::sharedInstance().manageCodeClips(); });
    addAction(QStringLiteral("newClip:"), [](QObject*) { KELCodeClipsController::sharedInstance().newClip(); });
    // With nothing selected the clip starts empty; without a document it has no content.
    addAction(QStringLiteral("newClipFromSelection:"), [](QObject*) {
        const std::optional<QString> selection = frontSelection();
        KELCodeClipsController::sharedInstance().newClipFromSelection(selection);
    });
    // The Symbols menu at the caret of the focused editor (else at the pointer).
    addAction(QStringLiteral("showQuickInsertMenu:"), [](QObject*) {
        QMenu* menu = QuickInsertMenu::quickInsertMenu();
        QPoint at = QCursor::pos();
        if (auto* view = qobject_cast<KELHTMLView*>(QApplication::focusWidget()))
            at = view->cursorRectInScreenCoordinates().bottomLeft();
        // Its first item chosen, so that a reader tells of the menu as it opens (each time:
        // the menu keeps the item it was left on, and choosing that again tells nothing).
        menu->setActiveAction(nullptr);
        menu->popup(at);
        kit::chooseFirstItemOnceShown(menu);
    });
}
