// The editor view's Edit Tag panel, code-clip insertion, paste and drop of clips and
// files, and its context menu.

#include "editor/KELHTMLView.h"
#include "kit/WindowPlacement.h"

#include "editor/EditorDocument.h"
#include "editor/HTMLSpellChecker.h"
#include "editor/KELCodeClipSource.h"
#include "html/AttributeTableManager.h"
#include "html/Tag.h"
#include "html/TagAttribute.h"
#include "html/TagChecker.h"
#include "kit/ActionRouter.h"
#include "kit/SpellChecker.h"
#include "kit/UndoManager.h"
#include "kit/text/TextStorage.h"
#include "support/KELFileTypeManager.h"
#include "support/StringAdditions.h"
#include "support/UtilityFunctions.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QMimeData>
#include <QUrl>
#include <QVBoxLayout>

using kit::Range;

namespace {

// Key of the text-storage attribute that marks the tag under edit. Its value is the number of the
// panel opening, taken from m_editCount, so editTag looks only for the mark of the latest opening.
const QString kEditRangeAttribute = QStringLiteral("Edit Range");
// Stored in place of an empty value, so a bare attribute such as "alt" in <img alt>, or one
// written as alt="", is still listed with a value that is not empty.
const QString kNoValue = QStringLiteral("KELNoValue");

// A function-local static that is empty until setDocumentFilePathProviderForTesting sets it. While
// it is set, documentFilePath asks it instead of the editor's document source.
std::function<QString(const KELHTMLView*)>& filePathProvider()
{
    static std::function<QString(const KELHTMLView*)> provider;
    return provider;
}

bool isTagSpace(QChar c)
{
    return c.isSpace();
}

// Index of the first whitespace character at or after from, or -1 when there is none or from is
// past the end.
qsizetype indexOfSpace(const QString& text, qsizetype from)
{
    for (qsizetype i = from; i < text.size(); ++i)
        if (isTagSpace(text.at(i)))
            return i;
    return -1;
}

// Returns the paths only when every URL is a local file. It returns an empty list when there are
// no URLs or any URL is not local, and callers then hand the data to KELTextView as a whole.
QStringList localFilePaths(const QMimeData* data)
{
    QStringList paths;
    if (!data || !data->hasUrls())
        return paths;
    for (const QUrl& url : data->urls()) {
        if (!url.isLocalFile())
            return {}; // a mixed list is pasted as text
        paths << url.toLocalFile();
    }
    return paths;
}


} // namespace

void KELHTMLView::setupTagEditing()
{
    // Each action pairs a handler with a validator. Edit Tag is offered only when the view is
    // editable and the middle of the selection lies inside an opening tag.
    registerAction(QStringLiteral("startTagEdit:"), [this](QObject*) { startTagEdit(); },
        [this](QAction*) { return isEditable() && canStartTagEdit(); });
    // The clip's content travels in the triggering action's data, and an action without string
    // data does nothing.
    registerAction(QStringLiteral("insertCodeClip:"),
        [this](QObject* sender) {
            auto* action = qobject_cast<QAction*>(sender);
            if (action && action->data().canConvert<QString>())
                insertCodeClipContent(action->data().toString(), false);
        },
        [this](QAction*) { return isEditable(); });
}

// ---------------------------------------------------------------------------------------------
// Finding and reading the tag

Range KELHTMLView::indexLiesInTag(qsizetype i) const
{
    // Read character by character from i outwards to the nearest angle brackets: menu
    // validation asks after every keystroke, and reading the whole text would make the
    // storage close its typing gap.
    const kit::TextStorage* storage = textStorage();
    const qsizetype n = storage->length();
    const Range notFound(kit::NotFound, 0);
    // An index outside the text yields notFound. That includes one equal to its length, i.e. a
    // caret at the very end.
    if (i < 0 || i >= n)
        return notFound;
    // The nearest `want` from `from` on in the direction `step`, unless `blocker` or the
    // text's edge comes first.
    auto nearest = [storage, n](qsizetype from, qsizetype step, QChar want, QChar blocker) {
        for (qsizetype q = from; q >= 0 && q < n; q += step) {
            const QChar c = storage->characterAt(q);
            if (c == want)
                return q;
            if (c == blocker)
                break;
        }
        return qsizetype(kit::NotFound);
    };
    // The "<" that opens the tag with no ">" between it and i, and the ">" that closes
    // it with no "<" between.
    const QChar c = storage->characterAt(i);
    // When i is itself on a bracket, that bracket is the tag's end; otherwise the search starts
    // next to i. In "<a href>", an index on "h" gives lt 0, gt 7 and the range (0, 8).
    const qsizetype lt = c == QLatin1Char('<') ? i : nearest(i - 1, -1, QLatin1Char('<'), QLatin1Char('>'));
    const qsizetype gt = c == QLatin1Char('>') ? i : nearest(i + 1, 1, QLatin1Char('>'), QLatin1Char('<'));
    if (lt == kit::NotFound || gt == kit::NotFound || gt <= lt)
        return notFound;
    // Markup starting "</", "<!" or "<?" is left alone: only an opening tag qualifies.
    const QChar next = storage->characterAt(lt + 1);
    if (next == QLatin1Char('/') || next == QLatin1Char('!') || next == QLatin1Char('?'))
        return notFound;
    return Range(lt, gt - lt + 1);
}

bool KELHTMLView::canStartTagEdit() const
{
    const Range selected = selectedRange();
    // Tests the middle of the selection. For a caret that is the caret's index itself; for the
    // selection (10, 5) it is index 12.
    return indexLiesInTag(selected.location + selected.length / 2).location != kit::NotFound;
}

QString KELHTMLView::tagStringForTagRange(Range range) const
{
    const QString tagText = textStorage()->substring(range);
    if (tagText.size() < 2)
        return QString();
    // The tag name runs from after "<" to the first whitespace, or to just before ">" when there
    // is none. So "<a href=x>" gives "a" and "<br>" gives "br".
    const qsizetype space = indexOfSpace(tagText, 1);
    if (space >= 0)
        return tagText.mid(1, space - 1);
    return tagText.mid(1, tagText.size() - 2);
}

// Index of the tag's known attribute with exactly this name, or -1. attributesInRange uses it to
// overwrite that slot instead of appending.
qsizetype KELHTMLView::shouldAddString(const QString& name, const Tag& tag)
{
    const QList<TagAttribute>& known = tag.attributes();
    for (qsizetype k = 0; k < known.size(); ++k)
        if (known.at(k).name() == name)
            return k;
    return -1;
}

QList<TagAttribute> KELHTMLView::attributesInRange(Range range, const Tag& tag, bool* selfClosing) const
{
    // The result starts as all of the tag's known attributes. Those not written in the text stay
    // in the list as the tag holds them; parsed ones replace their slot or are appended.
    QList<TagAttribute> list = tag.attributes();
    const QString whole = textStorage()->substring(range);
    if (whole.size() < 2)
        return list;
    // A "/" just before ">" marks a self-closing tag. It and the ">" are cut off before parsing,
    // so "/" is never read as an attribute. When the tag text is under two characters,
    // *selfClosing is not written.
    const bool closing = whole.at(whole.size() - 2) == QLatin1Char('/');
    if (selfClosing)
        *selfClosing = closing;
    const QString text = whole.left(whole.size() - (closing ? 2 : 1));

    // Empty values become kNoValue. A name the tag knows gets a copy of its known attribute with
    // the new value; any other name is appended as a new attribute.
    auto store = [&](const QString& name, const QString& value) {
        const QString stored = value.isEmpty() ? kNoValue : value;
        const qsizetype known = shouldAddString(name, tag);
        if (known >= 0) {
            TagAttribute copy = tag.attributes().at(known).tempCopy();
            copy.setValue(stored);
            list[known] = copy;
        } else {
            list.append(TagAttribute(name, 99, stored));
        }
    };

    // Parsing starts after the tag name, so a tag with no whitespace returns only its known
    // attributes.
    const qsizetype firstSpace = indexOfSpace(text, 0);
    if (firstSpace < 0)
        return list;
    qsizetype pos = firstSpace + 1;
    const qsizetype length = text.size();
    // Worked example: for <img src="a b.png" alt> the text is <img src="a b.png" alt. At pos 5,
    // "=" (8) comes before the space (11), and the value "a starts with a quote but does not end
    // with one. The closing quote is then found at 17, the value becomes a b.png, and pos moves to
    // 19. There "alt", with no "=" or space left, is stored without a value.
    while (pos < length) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), pos);
        const qsizetype space = indexOfSpace(text, pos);
        if (eq < 0 && space < 0) {
            store(text.mid(pos).toLower(), QString());
            break;
        }
        // A space before any "=" means the word is a bare attribute.
        if (space >= 0 && (eq < 0 || space < eq)) {
            const QString name = text.mid(pos, space - pos);
            // A one-character word that is not a lowercase ASCII letter, such as a stray "-", is
            // dropped instead of stored.
            const bool stray = name.size() == 1 && !(name.at(0) >= QLatin1Char('a') && name.at(0) <= QLatin1Char('z'));
            if (!name.isEmpty() && !stray)
                store(name.toLower(), QString());
            pos = space + 1;
            continue;
        }
        // The text up to the next space is skipped, and parsing stops when no space follows.
        if (eq == pos) { // a value without a name
            if (space < 0)
                break;
            pos = space + 1;
            continue;
        }
        const QString name = text.mid(pos, eq - pos).toLower();
        // An unquoted value ends at the next whitespace or at the end of the text.
        const qsizetype valueEnd = space < 0 ? length : space;
        QString value = text.mid(eq + 1, valueEnd - eq - 1);
        qsizetype next = valueEnd + 1;
        const QChar quote = value.isEmpty() ? QChar() : value.at(0);
        if (quote == QLatin1Char('"') || quote == QLatin1Char('\'')) {
            // A value quoted at both ends loses its quotes, so "" gives an empty value, which
            // store keeps as kNoValue.
            if (value.size() >= 2 && value.endsWith(quote)) {
                value = value.mid(1, value.size() - 2);
            } else {
                // A quoted value with spaces in it: look for its closing quote.
                const qsizetype close = text.indexOf(quote, eq + 2);
                // With no closing quote, the value keeps its opening quote and parsing resumes
                // after the first whitespace. After a closing quote, only a plain space is looked
                // for to start the next attribute.
                if (close >= 0) {
                    value = text.mid(eq + 2, close - eq - 2);
                    const qsizetype after = text.indexOf(QLatin1Char(' '), close);
                    next = after < 0 ? length : after + 1;
                }
            }
        }
        store(name, value);
        pos = next;
    }
    return list;
}

// ---------------------------------------------------------------------------------------------
// The Edit Tag panel

void KELHTMLView::startTagEdit()
{
    const Range selected = selectedRange();
    startTagEditWithIndex(selected.location + selected.length / 2);
}

void KELHTMLView::startTagEditWithIndex(qsizetype index)
{
    // An index outside any opening tag leaves the panel as it is.
    const Range range = indexLiesInTag(index);
    if (range.location == kit::NotFound)
        return;
    // The panel is built on first use and reused. Later openings find its label and table holder
    // by the object names given here.
    if (!m_editTagPanel) {
        auto* panel = new QDialog(this, Qt::Tool);
        panel->setObjectName(QStringLiteral("EditTagPanel"));
        panel->setWindowTitle(tr("Edit Tag"));
        kit::keepWindowFrame(panel, QStringLiteral("EditTagPanel"));
        auto* layout = new QVBoxLayout(panel);
        auto* heading = new QLabel(panel);
        heading->setObjectName(QStringLiteral("editText"));
        layout->addWidget(heading);
        // The attribute table of the tag being edited goes here (made anew for each tag).
        auto* holder = new QVBoxLayout;
        holder->setObjectName(QStringLiteral("attributeTableHolder"));
        layout->addLayout(holder, 1);
        panel->resize(480, 360);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, panel);
        layout->addWidget(buttons);
        // OK writes the tag back; Cancel only hides the panel.
        connect(buttons, &QDialogButtonBox::accepted, this, &KELHTMLView::editTag);
        connect(buttons, &QDialogButtonBox::rejected, this, &KELHTMLView::endSheet);
        m_editTagPanel = panel;
    }
    // Each opening marks the tag's range with a new number. editTag accepts only the run carrying
    // the current number, so a mark from an earlier opening is not used.
    m_editTagRange = range;
    setSelectedRange(range);
    ++m_editCount;
    textStorage()->addAttribute(kEditRangeAttribute, m_editCount, range);

    const QString name = tagStringForTagRange(range).toLower();
    m_editTagPanel->findChild<QLabel*>(QStringLiteral("editText"))
        ->setText(QStringLiteral("Edit \"%1\" Tag").arg(name));
    TagChecker& checker = TagChecker::currentTagChecker();
    // A tag name the checker does not know is edited against an empty Tag, so only the attributes
    // written in the text are listed.
    const Tag* known = checker.tagNames().contains(name) ? checker.tag(name) : nullptr;
    const Tag empty;
    const QList<TagAttribute> attributes = attributesInRange(range, known ? *known : empty, &m_editTagSelfClosing);

    m_editTagPanel->setProperty("tagName", name);
    // The previous tag's table manager is deleted before a new one is made, so findChild in
    // endSheet and editTag reaches the one for this tag.
    delete m_editTagPanel->findChild<AttributeTableManager*>();
    auto* manager = new AttributeTableManager(known ? *known : empty, name, attributes, m_editTagPanel);
    m_editTagPanel->findChild<QVBoxLayout*>(QStringLiteral("attributeTableHolder"))->addWidget(manager->tableView());
    m_editTagPanel->show();
    m_editTagPanel->raise();
    m_editTagPanel->activateWindow();
}

void KELHTMLView::endSheet()
{
    if (!m_editTagPanel)
        return;
    if (auto* manager = m_editTagPanel->findChild<AttributeTableManager*>())
        manager->endEditing(); // takes in an edit in progress
    m_editTagPanel->hide();
}

void KELHTMLView::editTag()
{
    if (!m_editTagPanel)
        return;
    // Closing first takes an attribute still being typed into the table before insertString reads
    // it.
    endSheet();
    // Find the tag again: the text around it may have changed while the panel was open.
    kit::TextStorage* storage = textStorage();
    const Range all(0, storage->length());
    Range found(kit::NotFound, 0);
    // Scans the whole text for the run whose value equals m_editCount. attribute() then reports
    // that run's full extent in found.
    for (const kit::AttributeRun& run : storage->valueRuns(kEditRangeAttribute, all)) {
        if (run.value.toLongLong() == m_editCount) {
            storage->attribute(kEditRangeAttribute, run.start, &found, all);
            break;
        }
    }
    if (found.location == kit::NotFound) {
        // The tag is gone: writing it over whatever is selected now would lose text.
        QApplication::beep();
        return;
    }
    setSelectedRange(found);

    auto* manager = m_editTagPanel->findChild<AttributeTableManager*>();
    if (!manager)
        return;
    // The rebuilt tag replaces the found range under the action name "Edit Tag", in the
    // self-closing form read when the panel opened.
    const QString tag = manager->insertString(m_editTagSelfClosing);
    insertUntypedString(tag, QStringLiteral("Edit Tag"));
}

// ---------------------------------------------------------------------------------------------
// Code clips, paste and drops

void KELHTMLView::insertCodeClipContent(const std::optional<QString>& content, bool forceSelectionToEnd)
{
    const Range selected = selectedRange();
    // The clip text first goes through indentedStringForString for the selection's start.
    QString text = indentedStringForString(content.value_or(QString()), selected.location);
    Range newSelection;
    // "<##>" marks where the selected text goes. Say "hi" is selected at 10 and the clip,
    // unchanged by indenting, is "<b><##></b>". The text becomes "<b>hi</b>" and "hi" stays
    // selected at (13, 2); with forceSelectionToEnd, or with no marker, the caret goes to 19,
    // after the insert.
    const qsizetype marker = text.indexOf(QStringLiteral("<##>"));
    if (marker >= 0) {
        text.replace(marker, 4, textStorage()->substring(selected));
        newSelection = forceSelectionToEnd ? Range(selected.location + text.size(), 0)
                                           : Range(selected.location + marker, selected.length);
    } else {
        newSelection = Range(selected.location + text.size(), 0);
    }
    replaceCharactersWithUndoInRange(selected, text, newSelection, selected, QStringLiteral("Insert Code Clip"));
}

bool KELHTMLView::canReadMimeData(const QMimeData* data) const
{
    // Clip data is accepted on top of whatever the base view reads.
    return (data && data->hasFormat(KELCodeClipsContentPboardType)) || KELTextView::canReadMimeData(data);
}

QString KELHTMLView::documentFilePath() const
{
    // The test provider wins. Otherwise the editor's document source is asked, and the path is
    // empty when neither is available.
    if (filePathProvider())
        return filePathProvider()(this);
    EditorDocumentSource* documents = EditorDocumentSource::available();
    return documents ? documents->filePathForTextView(this) : QString();
}

void KELHTMLView::setDocumentFilePathProviderForTesting(std::function<QString(const KELHTMLView*)> provider)
{
    filePathProvider() = std::move(provider);
}

bool KELHTMLView::readSelectionFromMimeData(const QMimeData* data)
{
    if (data && data->hasFormat(KELCodeClipsContentPboardType)) {
        const std::optional<QStringList> clips = codeClipsFromContentData(data->data(KELCodeClipsContentPboardType));
        // Clip data that codeClipsFromContentData cannot read rejects the paste.
        if (!clips)
            return false;
        // With two or more clips, each one leaves the caret after itself, so the next clip lands
        // after it instead of wrapping a selection. The undo group makes the whole paste one undo
        // step.
        const bool several = clips->size() >= 2;
        if (kit::UndoManager* um = editorUndoManager())
            um->beginUndoGrouping();
        for (const QString& clip : *clips)
            insertCodeClipContent(clip, several);
        if (kit::UndoManager* um = editorUndoManager())
            um->endUndoGrouping();
        return true;
    }
    // Data without local files, or with any non-local URL, goes to the base view as ordinary
    // content.
    const QStringList paths = localFilePaths(data);
    if (paths.isEmpty())
        return KELTextView::readSelectionFromMimeData(data);
    const QString documentPath = documentFilePath();
    if (documentPath.isEmpty())
        return false; // an untitled document has no folder to be relative to
    // Each file is linked by its path relative to the document's folder, URL-encoded. The tags for
    // all files are joined with nothing between them.
    const QString folder = QFileInfo(documentPath).absolutePath();
    QString inserted;
    for (const QString& path : paths) {
        const QString relative
            = stringByEncodingURLForInsert(UtilityFunctions::relativePathFromDirectory(folder, path));
        const QString type = KELFileTypeManager::sharedInstance().typeNameForPath(path);
        // The file-type manager's type name picks the tag. Images become <img> with their pixel
        // size, style sheets become <link>, and anything else becomes an empty <a> link.
        if (type == QLatin1String("Image")) {
            QSize size = QImageReader(path).size();
            // An image whose size can't be read gets height and width 0.
            if (!size.isValid())
                size = QSize(0, 0);
            inserted += QStringLiteral("<img src=\"%1\" height=\"%2\" width=\"%3\" border=\"0\"/>")
                            .arg(relative)
                            .arg(size.height())
                            .arg(size.width());
        } else if (type == QLatin1String("CSS")) {
            inserted += QStringLiteral("<link type=\"text/css\" rel=\"stylesheet\" href=\"%1\"/>").arg(relative);
        } else {
            inserted += QStringLiteral("<a href=\"%1\"></a>").arg(relative);
        }
    }
    insertUntypedString(inserted, QString(), Range(selectedRange().location, inserted.size()));
    return true;
}

bool KELHTMLView::performDrop(const QMimeData* data, qsizetype index, bool moveFromSelf)
{
    // Only clip data and all-local file lists are handled here. Other data, moves within this view
    // and drops on a read-only view take the base drop.
    const bool ours = data && (data->hasFormat(KELCodeClipsContentPboardType) || !localFilePaths(data).isEmpty());
    if (!ours || moveFromSelf || !isEditable())
        return KELTextView::performDrop(data, index, moveFromSelf);
    // The drop index is clamped to [0, length] and becomes an empty selection. The clip or tags
    // are therefore inserted at the drop point, not over the old selection.
    setSelectedRange(Range(qBound<qsizetype>(0, index, textStorage()->length()), 0));
    // A failed read, such as unreadable clip data or an untitled document for files, reports the
    // drop as not taken.
    if (!readSelectionFromMimeData(data))
        return false;
    // Dropped from elsewhere (the project's tree, the clips window): what the user does
    // next (Ctrl+Z, typing) is for the text that took the drop.
    setFocus(Qt::OtherFocusReason);
    return true;
}

void KELHTMLView::addSpellingItems(QMenu* menu, qsizetype index)
{
    // The word under the pointer, when it is misspelled text (not markup): its
    // guesses, Ignore and Learn open the menu.
    const QString& s = textStorage()->string();
    // index equal to the text length is allowed; the word is then found by scanning backwards from
    // the end.
    if (index < 0 || index > s.size())
        return;
    // Words are runs of letters and apostrophes around index, so an index on the "t" of "don't"
    // gives the whole word. Digits and markup punctuation end a word.
    auto isWordChar = [&s](qsizetype i) { return s.at(i).isLetter() || s.at(i) == QLatin1Char('\''); };
    qsizetype start = index;
    qsizetype end = index;
    while (start > 0 && isWordChar(start - 1))
        --start;
    while (end < s.size() && isWordChar(end))
        ++end;
    const Range word(start, end - start);
    // Nothing is added between words, or when shouldSetSpellingState rejects the range, or when
    // checkSpellingOfRange finds nothing in it.
    if (word.length == 0 || !shouldSetSpellingState(word, 1) || checkSpellingOfRange(word).isEmpty())
        return;
    const QString text = s.mid(word.location, word.length);
    kit::SpellChecker& checker = kit::SpellChecker::sharedSpellChecker();
    QList<QAction*> items;
    // The actions live on in the menu after this call returns. The QPointer lets their handlers do
    // nothing if the view is gone by then.
    QPointer<KELHTMLView> self(this);
    // No dictionary word is that long: asking for guesses would hold the window.
    const QStringList guesses
        = text.size() <= HTMLSpellChecker::LongestWord ? checker.guessesForWord(text) : QStringList();
    // At most eight guesses are offered. Each one replaces the word's range as it was when the
    // menu opened, and all are disabled in a read-only view.
    for (const QString& guess : guesses.mid(0, 8)) {
        auto* item = new QAction(guess, menu);
        connect(item, &QAction::triggered, menu, [self, guess, word] {
            if (!self || !self->isEditable())
                return;
            self->setSelectedRange(word);
            self->insertUntypedString(guess, QObject::tr("Spelling Change"));
        });
        item->setEnabled(isEditable());
        items << item;
    }
    if (guesses.isEmpty()) {
        auto* none = new QAction(tr("No Guesses Found"), menu);
        none->setEnabled(false);
        items << none;
    }
    auto* separator = new QAction(menu);
    separator->setSeparator(true);
    items << separator;
    auto* ignore = new QAction(tr("Ignore Spelling"), menu);
    connect(ignore, &QAction::triggered, menu, [self, text] {
        if (!self)
            return;
        kit::SpellChecker::sharedSpellChecker().ignoreWord(text, self->spellCheckerDocumentTag());
        spellingAcceptedWord(text);
    });
    auto* learn = new QAction(tr("Learn Spelling"), menu);
    // No personal list keeps a word longer than any dictionary's: Ignore holds it instead.
    learn->setEnabled(kit::SpellChecker::canLearnWord(text));
    connect(learn, &QAction::triggered, menu, [text] {
        if (kit::SpellChecker::sharedSpellChecker().learnWord(text))
            spellingAcceptedWord(text);
    });
    ignore->setObjectName(QStringLiteral("ignoreSpelling:"));
    learn->setObjectName(QStringLiteral("learnSpelling:"));
    auto* after = new QAction(menu);
    after->setSeparator(true);
    items << ignore << learn << after;
    // The block goes before the first existing item, or at the end of an empty menu, where
    // value(0) gives null.
    QAction* first = menu->actions().value(0);
    menu->insertActions(first, items);
}

QMenu* KELHTMLView::menuForEvent(QContextMenuEvent* event)
{
    QMenu* menu = KELTextView::menuForEvent(event);
    if (!menu)
        return menu;
    // Spelling items are added only for a real event, at the character under the pointer.
    if (event)
        addSpellingItems(menu, characterIndexForInsertionAtPoint(viewPointToDocument(event->pos())));
    menu->addSeparator();
    // Edit Tag is judged by the selection, not by the pointer's position.
    if (isEditable() && canStartTagEdit()) {
        QAction* edit = menu->addAction(tr("Edit Tag…"), this, &KELHTMLView::startTagEdit);
        edit->setObjectName(QStringLiteral("startTagEdit:"));
    }
    // The document's commands, reached along the responder chain from this view.
    auto addRouted = [this, menu](const QString& title, const QString& action) {
        auto* item = new QAction(title, menu);
        item->setObjectName(action);
        kit::Responder* target = kit::ActionRouter::shared().targetForAction(action, this);
        // An item whose action no responder takes, or whose target disables it, is deleted instead
        // of shown greyed.
        if (!target || !target->validateAction(action, item)) {
            delete item;
            return;
        }
        QPointer<KELHTMLView> self(this);
        // Triggering sends the action through the router from this view, unless the view is gone.
        connect(item, &QAction::triggered, menu, [self, action, item] {
            if (self)
                kit::ActionRouter::shared().sendAction(action, item, self);
        });
        menu->addAction(item);
    };
    if (isEditable())
        addRouted(tr("Add Link to URL"), QStringLiteral("linkSelectionToUrl:"));
    menu->addSeparator();
    addRouted(tr("Show in File Manager"), QStringLiteral("showInFinder:"));
    addRouted(tr("Reveal in Document Tree"), QStringLiteral("revealInDocumentTree:"));
    if (isEditable()) {
        if (KELCodeClipSource* source = KELCodeClipSource::shared()) {
            auto* clips = new QMenu(tr("Clips"), menu);
            // The clip source fills the submenu. An empty one is deleted, and no separator is
            // added for it.
            source->menuNeedsUpdate(clips);
            if (!clips->actions().isEmpty()) {
                menu->addSeparator();
                menu->addMenu(clips);
                // Items of group submenus arrive here too.
                connect(clips, &QMenu::triggered, this, [this](QAction* action) {
                    if (action && action->data().canConvert<QString>())
                        insertCodeClipContent(action->data().toString(), false);
                });
            } else {
                delete clips;
            }
        }
    }
    // No separator at either end or twice in a row.
    const QList<QAction*> actions = menu->actions();
    QAction* previous = nullptr;
    for (QAction* action : actions) {
        // Separators are added freely above, and skipped routed items can leave them adjacent.
        // This pass drops any at the start or right after another, and the lines after the loop
        // drop one left at the end.
        if (action->isSeparator() && (!previous || previous->isSeparator())) {
            menu->removeAction(action);
            continue;
        }
        previous = action;
    }
    if (!menu->actions().isEmpty() && menu->actions().last()->isSeparator())
        menu->removeAction(menu->actions().last());
    return menu;
}
