/*
 * Binds a document and its HTML editor to named menu actions, and answers the editor's questions
 * about undo, encoding, spelling and word selection. The constructor attaches itself to the
 * editor, registers a handler for each action name and subscribes to preference broadcasts; the
 * destructor undoes the subscriptions and the attachment so neither reaches a destroyed object.
 * validateAction decides per action name whether its item is enabled, and falls back to
 * kit::Responder for the rest. Most commands defer to optional callbacks in one shared Services
 * table, and do nothing or beep when the callback, document or editor is absent.
 */
#include "document/MyDocumentCommands.h"

#include "document/DocumentWindowController.h"

#include "support/DefaultsKeys.h"
#include "support/Notifications.h"
#include "document/MyDocument.h"
#include "kit/document/DocumentController.h"
#include "kit/ActionRouter.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/text/TextStorage.h"
#include "support/KELFileTypeManager.h"
#include "support/StringAdditions.h"
#include "support/UtilityFunctions.h"

#include <QAction>
#include <QApplication>
#include <QRegularExpression>

using kit::NotFound;
using kit::Range;

// One table is shared by every instance: the static local is built from defaultServices() on the
// first call only, and callers get a reference, so a callback set later is seen by all documents.
MyDocumentCommands::Services& MyDocumentCommands::services()
{
    static Services s = defaultServices();
    return s;
}

MyDocumentCommands::MyDocumentCommands(MyDocument* document, KELHTMLView* editor, QObject* parent)
    : QObject(parent)
    , m_document(document)
    , m_editor(editor)
{
    // The editor is attached before the commands are registered, and its word wrap is applied here
    // with false, whereas a later preference broadcast passes true.
    if (editor) {
        editor->setDocument(this);
        editor->updateWordWrapForChange(false);
    }
    registerCommands();

    // The preferences' broadcasts this document's editor follows.
    auto& center = kit::NotificationCenter::defaultCenter();
    // Each observer is registered with this object as its owner, so the destructor's
    // removeObservers(this) can drop all three before the captured this dangles.
    center.addObserver(
        KELWordWrapNotification, nullptr,
        [this](const kit::Notification&) {
            if (m_editor)
                m_editor->updateWordWrapForChange(true);
        },
        this);
    center.addObserver(
        KELSetFontNotification, nullptr,
        [this](const kit::Notification& n) {
            // A broadcast whose "font" entry is missing or not convertible to QFont leaves the
            // editor's font unchanged.
            const QVariant font = n.userInfo.value(QStringLiteral("font"));
            if (m_editor && font.canConvert<QFont>())
                m_editor->setFont(font.value<QFont>());
        },
        this);
    center.addObserver(
        QStringLiteral("KELColorTags"), nullptr,
        [this](const kit::Notification&) {
            colorViewableTags();
            if (m_editor)
                m_editor->update();
        },
        this);
}

MyDocumentCommands::~MyDocumentCommands()
{
    kit::NotificationCenter::defaultCenter().removeObservers(this);
    // The editor is detached only while it still points at this object, so an editor that has
    // since been given another document keeps it.
    if (m_editor && m_editor->document() == this)
        m_editor->setDocument(nullptr);
    dropPrintView();
}

QString MyDocumentCommands::syntaxTypeName() const { return m_document ? m_document->syntaxTypeName() : QString(); }

void MyDocumentCommands::registerCommands()
{
    // The chosen item names the tags: its data when it carries a title, else its text.
    auto senderTitle = [](QObject* sender) {
        if (auto* a = qobject_cast<QAction*>(sender)) {
            const QString data = a->data().toString();
            // Mnemonic markers are stripped, so an item titled "&Bold" with no data yields "Bold",
            // which matches the formatTags table.
            return data.isEmpty() ? a->text().remove(QLatin1Char('&')) : data;
        }
        return sender ? sender->property("title").toString() : QString();
    };
    registerAction(QStringLiteral("formatTags:"), [this, senderTitle](QObject* s) { formatTags(senderTitle(s)); });
    // The third argument is the item's validator: Show in Finder is enabled only for a document
    // saved to a path and only when a file-manager callback is set.
    registerAction(QStringLiteral("showInFinder:"), [this](QObject*) { showInFinder(); }, [this](QAction*) {
        return m_document && !m_document->filePath().isEmpty() && bool(services().showInFileManager);
    });
    registerAction(QStringLiteral("revealInDocumentTree:"), [this](QObject*) { revealInDocumentTree(); }, [this](QAction*) {
        DocumentWindowController* window = m_document ? m_document->windowController() : nullptr;
        return window && window->isProjectWindow() && !m_document->filePath().isEmpty()
            && bool(services().revealInDocumentTree);
    });
    registerAction(QStringLiteral("linkSelectionToUrl:"), [this](QObject*) { linkSelectionToUrl(); });
    registerAction(QStringLiteral("quickInsert:"), [this](QObject* s) {
        if (auto* a = qobject_cast<QAction*>(s))
            quickInsert(a->data().toString());
    });
    registerAction(QStringLiteral("selectNextPlaceholder:"), [this](QObject*) { selectNextPlaceholder(); });
    registerAction(QStringLiteral("toggleComments:"), [this](QObject*) { toggleComments(); });
    registerAction(QStringLiteral("organizeTags:"), [this](QObject*) { organizeTags(); });
    registerAction(QStringLiteral("shiftLeft:"), [this](QObject*) { shiftLeft(); });
    registerAction(QStringLiteral("shiftRight:"), [this](QObject*) { shiftRight(); });
    registerAction(QStringLiteral("showErrorChecker:"), [this](QObject*) { showErrorChecker(); });
    registerAction(QStringLiteral("getInfo:"), [this](QObject*) { getInfo(); });
    registerAction(QStringLiteral("export:"), [](QObject*) {});
    registerAction(QStringLiteral("suggestCompletion:"), [this](QObject*) {
        if (services().suggestCompletion && m_editor)
            services().suggestCompletion(m_document, m_editor);
    });
    // Both action names share one handler and, in validateAction, one enabling rule.
    for (const QString& action : { QStringLiteral("updateAllColors:"), QStringLiteral("colorAllTags:") }) {
        registerAction(action, [this](QObject*) {
            if (services().colorAllTags && m_editor)
                services().colorAllTags(m_document, m_editor);
        });
    }
    registerAction(QStringLiteral("colorViewableTags:"), [this](QObject*) { colorViewableTags(); });
    registerAction(
        QStringLiteral("printDocument:"), [this](QObject*) { printDocument(m_editor ? m_editor->window() : nullptr); });
    registerAction(QStringLiteral("preview:"), [this](QObject* sender) {
        // An item of an installed browser names it; every other sender means the default one.
        QString browser;
        // Only an item routed to previewInSelectedBrowser: supplies a browser; for any other
        // sender the callback receives an empty name.
        if (const auto* item = qobject_cast<const QAction*>(sender);
            item && kit::ActionRouter::actionOf(item) == QLatin1String("previewInSelectedBrowser:"))
            browser = item->data().toString();
        if (services().previewInBrowser)
            services().previewInBrowser(m_document, browser);
    });
    registerAction(QStringLiteral("quickPreview:"), [this](QObject*) {
        if (services().toggleLivePreview)
            services().toggleLivePreview(m_document);
    });
    registerAction(QStringLiteral("refreshLivePreview:"), [this](QObject*) {
        if (services().refreshLivePreview)
            services().refreshLivePreview(m_document);
    });
}

bool MyDocumentCommands::validateAction(const QString& action, QAction* item)
{
    if (action == QLatin1String("getInfo:"))
        return m_document && !m_document->filePath().isEmpty() && bool(services().showGetInfo);
    if (action == QLatin1String("linkSelectionToUrl:")) {
        const QString t = syntaxTypeName();
        return t == QLatin1String("HTML") || t == QLatin1String("PHP");
    }
    if (action == QLatin1String("toggleComments:")) {
        bool commented = false;
        // The query runs only when the callback exists; it reports through commented whether the
        // selection is already commented, which picks the item's label even when the action is
        // disabled.
        const bool can = services().canAddOrRemoveCommentsForSelection
            && services().canAddOrRemoveCommentsForSelection(*this, &commented);
        if (item)
            item->setText(commented ? tr("Uncomment Selection") : tr("Comment Selection"));
        return can;
    }
    if (action == QLatin1String("showErrorChecker:"))
        return services().isSyntaxCheckAvailable && services().isSyntaxCheckAvailable(syntaxTypeName());
    if (action == QLatin1String("organizeTags:"))
        return bool(services().organizeTags);
    if (action == QLatin1String("suggestCompletion:"))
        return bool(services().suggestCompletion);
    if (action == QLatin1String("updateAllColors:") || action == QLatin1String("colorAllTags:"))
        return bool(services().colorAllTags);
    if (action == QLatin1String("colorViewableTags:"))
        return bool(services().colorViewableTags);
    if (action == QLatin1String("preview:") || action == QLatin1String("quickPreview:")
        || action == QLatin1String("refreshLivePreview:")) {
        // preview: and quickPreview: need only their callbacks; refreshLivePreview: also needs a
        // document that is live previewing.
        return action == QLatin1String("preview:")     ? bool(services().previewInBrowser)
            : action == QLatin1String("quickPreview:") ? bool(services().toggleLivePreview)
                                                       // a preview to refresh only while it shows
                                                       : bool(services().refreshLivePreview) && m_document
                                                             && m_document->isLivePreviewing();
    }
    // Export does nothing: its item shows disabled rather than do nothing when chosen.
    if (action == QLatin1String("export:"))
        return false;
    // Names not handled above are left to the base responder.
    return kit::Responder::validateAction(action, item);
}

// ---------------------------------------------------------------------------------------------
// Commands

void MyDocumentCommands::formatTags(const QString& title)
{
    if (!m_editor)
        return;
    struct Pair
    {
        const char* title;
        const char* opening;
        const char* closing;
    };
    // Titles are compared exactly; a closing of "" means the tag has no end tag, so only the
    // opening is inserted.
    static const Pair pairs[] = {
        { "Bold", "<b>", "</b>" },
        { "Italic", "<i>", "</i>" },
        { "Strikethrough", "<s>", "</s>" },
        { "Underline", "<u>", "</u>" },
        { "Subscript", "<sub>", "</sub>" },
        { "Superscript", "<sup>", "</sup>" },
        { "Big", "<big>", "</big>" },
        { "Small", "<small>", "</small>" },
        { "Center Align", "<center>", "</center>" },
        { "Horizontal Rule", "<hr>", "" },
        { "Line Break", "<br>", "" },
        { "Paragraph", "<p>", "</p>" },
    };
    // Link to URL is not in the table: it goes to linkSelectionToUrl so it gets the same URL
    // selection.
    if (title == QLatin1String("Link to URL")) {
        linkSelectionToUrl();
        return;
    }
    for (const Pair& p : pairs) {
        if (title != QLatin1String(p.title))
            continue;
        const QString opening = stringWithTagNameCase(QString::fromLatin1(p.opening));
        const QString closing = stringWithTagNameCase(QString::fromLatin1(p.closing));
        // A stored value of 0 wraps the tags around the selection; any other value inserts the
        // pair at the selection.
        if (kit::UserDefaults::standard().integerValue(KELShouldWrapInsertedTagsAroundSelectedTextKey) == 0)
            m_editor->insertUntypedStringAroundSelection(opening, closing, tr("Format Tag"));
        else
            m_editor->insertUntypedString(opening + closing, tr("Format Tag"));
        // The first matching title wins; a title that matches nothing inserts nothing.
        return;
    }
}

void MyDocumentCommands::linkSelectionToUrl()
{
    if (!m_editor)
        return;
    const Range sel = m_editor->selectedRange();
    const bool wrap = kit::UserDefaults::standard().integerValue(KELShouldWrapInsertedTagsAroundSelectedTextKey) == 0;
    const QString opening = QStringLiteral("<a href=\"http://\">");
    const QString closing = QStringLiteral("</a>");
    if (sel.length > 0 && wrap)
        m_editor->insertUntypedStringAroundSelection(opening, closing, tr("Add Link"), Range(sel.location + 9, 7));
    else
        m_editor->insertUntypedString(opening + QStringLiteral("<#text#>") + closing, tr("Add Link"));
    m_editor->setSelectedRange(Range(sel.location + 9, 7));
}

void MyDocumentCommands::quickInsert(const QString& symbol)
{
    if (!m_editor || symbol.isEmpty())
        return;
    const Range sel = m_editor->selectedRange();
    // The selection is replaced and the caret set just past the symbol: a selection of (10, 3) and
    // a one-character symbol leave the caret at 11.
    m_editor->replaceCharactersWithUndoInRange(
        sel, symbol, Range(sel.location + symbol.size(), 0), sel, tr("Insert Symbol"));
}

bool MyDocumentCommands::selectNextPlaceholder()
{
    if (!m_editor)
        return false;
    // A placeholder is <# and #> on one line, matched lazily so two placeholders on a line stay
    // separate.
    static const QRegularExpression pattern(QStringLiteral("<#[^\\n]*?#>"));
    const QString& s = m_editor->textStorage()->string();
    // Searching from the selection's end skips a placeholder that is already selected; when none
    // follows, the search wraps to the text's start.
    QRegularExpressionMatch m = pattern.match(s, m_editor->selectedRange().end());
    if (!m.hasMatch())
        m = pattern.match(s, 0);
    if (!m.hasMatch() || m.capturedLength() == 0) {
        QApplication::beep();
        return false;
    }
    const Range r(m.capturedStart(), m.capturedLength());
    m_editor->setSelectedRange(r);
    m_editor->scrollRangeToVisible(r);
    return true;
}

void MyDocumentCommands::toggleComments()
{
    Services& s = services();
    if (!s.isSelectionCommented || !s.addCommentsForSelection || !s.removeCommentsForSelection)
        return;
    if (s.isSelectionCommented(*this))
        s.removeCommentsForSelection(*this);
    else
        s.addCommentsForSelection(*this);
}

void MyDocumentCommands::organizeTags()
{
    if (services().organizeTags && m_editor)
        services().organizeTags(m_editor);
}

void MyDocumentCommands::shiftLeft()
{
    if (m_editor)
        m_editor->shiftWithDirection(0);
}

void MyDocumentCommands::shiftRight()
{
    if (m_editor)
        m_editor->shiftWithDirection(1);
}

// Lines are 1-based, and are counted by walking lineRange from the start of the text up to line n.
bool MyDocumentCommands::showLineNumber(qint64 n)
{
    if (!m_editor)
        return false;
    kit::TextStorage* storage = m_editor->textStorage();
    const QString& s = storage->string();
    if (s.isEmpty() || n < 1)
        return false;
    qint64 line = 0;
    qsizetype pos = 0;
    while (pos < s.size()) {
        const Range r = storage->lineRange(Range(pos, 0));
        ++line;
        if (line == n) {
            // The caret at the line's start: a screen reader reads the caret's line.
            m_editor->setSelectedRangeWithCaretAtStart(r);
            m_editor->scrollRangeToVisible(r);
            return true;
        }
        // A line range that does not move past pos ends the walk rather than looping forever.
        if (r.end() <= pos)
            break;
        pos = r.end();
    }
    // Text ending in a newline has one more, empty, line after the last counted one: for "a\nb\n",
    // n = 3 finds two lines, and the caret goes to offset 4.
    if (line == n - 1 && UtilityFunctions::isNewLineCharacter(s.back())) {
        m_editor->setSelectedRange(Range(s.size(), 0));
        m_editor->scrollRangeToVisible(Range(s.size(), 0));
        return true;
    }
    return false;
}

void MyDocumentCommands::getInfo()
{
    // A document without a saved path, or a missing callback, beeps instead of showing nothing.
    if (!m_document || m_document->filePath().isEmpty() || !services().showGetInfo) {
        QApplication::beep();
        return;
    }
    services().showGetInfo(m_document->filePath());
}

void MyDocumentCommands::showInFinder()
{
    if (m_document && !m_document->filePath().isEmpty() && services().showInFileManager)
        services().showInFileManager(m_document->filePath());
}

void MyDocumentCommands::revealInDocumentTree()
{
    if (m_document && !m_document->filePath().isEmpty() && services().revealInDocumentTree)
        services().revealInDocumentTree(m_document->filePath());
}

void MyDocumentCommands::colorViewableTags()
{
    if (services().colorViewableTags && m_editor)
        services().colorViewableTags(m_document, m_editor);
}

void MyDocumentCommands::showErrorChecker()
{
    // A check of a large site can take a while: side files first. The check runs away
    // from the window, and so do they: written here, a long page's held it.
    if (kit::DocumentController* controller = kit::DocumentController::existingSharedDocumentController())
        controller->writeSideFilesSoon();
    if (services().showErrorChecker && m_document)
        services().showErrorChecker(m_document);
}

// ---------------------------------------------------------------------------------------------
// Decisions for the editor

kit::UndoManager* MyDocumentCommands::documentUndoManager() { return m_document ? m_document->undoManager() : nullptr; }

bool MyDocumentCommands::isTextEncodableForDocumentEncoding(const QString& text)
{
    return m_document ? m_document->isTextEncodableForDocumentEncoding(text) : true;
}

int MyDocumentCommands::textViewShouldSetSpellingState(KELHTMLView* view, int state, Range range)
{
    // A state of 0 is passed through at once, before the type or the range is looked at.
    if (state == 0)
        return 0;
    // The syntax type is looked up again only when the view's spelling pass changes; a view that
    // reports no pass forces a lookup on every call.
    const std::optional<quint64> pass = view ? view->spellingPass() : std::nullopt;
    if (!pass || *pass != m_spellingTypePass) {
        m_spellingType = syntaxTypeName();
        m_spellingTypePass = pass.value_or(0);
    }
    const QString type = m_spellingType;
    // Style sheets and scripts are never marked for spelling.
    if (type == QLatin1String("CSS") || type == QLatin1String("JavaScript"))
        return 0;
    // A range the callback reports as outside the text is markup, and is not checked.
    if (services().isTextInRange && !services().isTextInRange(view, range))
        return 0;
    // Only short ranges can be entity names; with &amp; the range of amp has & just before it and
    // ; just after, so it is not marked.
    if (KELFileTypeManager::sharedInstance().typeNameIsKindOfType(type, QStringLiteral("HTML")) && range.length <= 9) {
        const kit::TextStorage* s = view->textStorage();
        // An entity name such as the "amp" of &amp; is markup, not a word.
        if (range.location > 0 && range.end() < s->length() && s->characterAt(range.location - 1) == QLatin1Char('&')
            && s->characterAt(range.end()) == QLatin1Char(';'))
            return 0;
    }
    // Otherwise the proposed state is kept.
    return state;
}

Range MyDocumentCommands::textViewSelectionRangeForProposedRange(
    KELHTMLView* view, Range proposed, kit::SelectionGranularity granularity)
{
    // A NotFound location tells the editor to keep its own range: this widening applies only to
    // word selection in this editor when the markup callback is set.
    if (view != m_editor || granularity != kit::SelectionGranularity::Word || !services().isTextInRange)
        return Range(NotFound, 0);
    auto isMarkup = [&](Range r) { return !services().isTextInRange(view, r); };
    // Word selection in text is left alone; only a word inside markup is widened.
    if (!isMarkup(proposed))
        return Range(NotFound, 0);
    const QString& s = view->textStorage()->string();
    auto nameChar = [](QChar c) { return c == QLatin1Char('-') || c == QLatin1Char('_') || c.isLetterOrNumber(); };
    // Both ends are clamped to the text, so a proposal past the end cannot index out of range.
    qsizetype start = std::clamp<qsizetype>(proposed.location, 0, s.size());
    qsizetype end = std::clamp<qsizetype>(proposed.end(), start, s.size());
    // In markup a name runs on over hyphens and underscores: a proposed "data" at (0, 4) in
    // data-id widens to (0, 7).
    if (end < s.size() && isMarkup(Range(end, 1))) {
        while (end < s.size() && nameChar(s.at(end)))
            ++end;
    }
    // The start moves back the same way, but only when the character before it is markup too.
    if (end > start && start > 0 && isMarkup(Range(start - 1, 1))) {
        while (start > 0 && nameChar(s.at(start - 1)))
            --start;
    }
    // An empty result also leaves the editor's own range in place.
    if (end <= start)
        return Range(NotFound, 0);
    return Range(start, end - start);
}
