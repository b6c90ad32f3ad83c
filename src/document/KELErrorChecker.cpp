#include "document/KELErrorChecker.h"
#include "support/InterfaceHelpers.h"
#include "editor/ReadOnlyTextViews.h"

#include "support/DefaultsKeys.h"
#include "document/KELErrorCheckerViews.h"
#include "editor/KELHTMLView.h"
#include "editor/KELLineNumberView.h"
#include "kit/Accessibility.h"
#include "kit/KeyboardPanes.h"
#include "kit/NotificationCenter.h"
#include "kit/UserDefaults.h"
#include "kit/text/ScrollView.h"
#include "kit/text/TextStorage.h"
#include "kit/text/TextView.h"
#include "syntax/KELHTMLViewColoringManager.h"
#include "syntax/SyntaxManager.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QScopedValueRollback>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

// One checker per document, keyed by the document's identity.
QHash<const KELSyntaxCheckDocument*, KELErrorChecker*>& openCheckers()
{
    static QHash<const KELSyntaxCheckDocument*, KELErrorChecker*> table;
    return table;
}

const QString DocumentDidCloseNotification = QStringLiteral("KELDocumentDidCloseNotification");

} // namespace

// Line starts of the document's text, known up to the last position asked for: an
// edit forgets only what lies after it, so the rows of a long page cost little to keep.
struct KELErrorChecker::DocumentLines {
    QPointer<kit::TextStorage> storage;
    // (a line's start, its number), in text order, one every few hundred lines.
    std::vector<std::pair<qsizetype, qsizetype>> marks {{0, 1}};

    qsizetype lineAt(qsizetype location)
    {
        const qsizetype length = storage->length();
        location = std::clamp<qsizetype>(location, 0, length);
        auto it = std::upper_bound(marks.begin(), marks.end(), location,
            [](qsizetype at, const std::pair<qsizetype, qsizetype>& mark) { return at < mark.first; });
        --it;
        const bool fromLast = it + 1 == marks.end();
        auto [start, line] = *it;
        int sinceMark = 0;
        for (;;) {
            const qsizetype terminator = storage->nextLineTerminator(start, location);
            if (terminator == kit::NotFound)
                break;
            qsizetype next = terminator + 1;
            if (storage->characterAt(terminator) == u'\r' && next < length && storage->characterAt(next) == u'\n')
                ++next;
            if (next > location)
                break; // the position is in this line's terminator
            start = next;
            ++line;
            if (fromLast && ++sinceMark == 256) {
                marks.emplace_back(start, line);
                sinceMark = 0;
            }
        }
        return line;
    }
    void forgetFrom(qsizetype location)
    {
        while (marks.size() > 1 && marks.back().first >= location)
            marks.pop_back();
    }
};

KELErrorChecker* KELErrorChecker::existingErrorCheckerWithDocument(const KELSyntaxCheckDocument* document)
{
    return openCheckers().value(document, nullptr);
}

void KELErrorChecker::removeExistingErrorCheckerWithDocument(const KELSyntaxCheckDocument* document)
{
    openCheckers().remove(document);
}

KELErrorChecker* KELErrorChecker::errorCheckerWithDocument(KELSyntaxCheckDocument* document)
{
    if (!document)
        return nullptr;
    if (KELErrorChecker* existing = existingErrorCheckerWithDocument(document))
        return existing;
    return new KELErrorChecker(document);
}

KELErrorChecker* KELErrorChecker::showErrorChecker(KELSyntaxCheckDocument* document)
{
    if (KELErrorChecker* existing = existingErrorCheckerWithDocument(document)) {
        existing->show();
        existing->raise();
        existing->activateWindow();
        existing->refresh();
        return existing;
    }
    return errorCheckerWithDocument(document);
}

KELErrorChecker::KELErrorChecker(KELSyntaxCheckDocument* document)
    : QWidget(nullptr, Qt::Window)
    , m_document(document)
{
    // A document that goes takes its open checker with it; only open checkers care.
    static const bool handlerSet = [] {
        KELSyntaxCheckDocument::setWillBeDestroyedHandler([](const KELSyntaxCheckDocument* gone) {
            if (KELErrorChecker* checker = existingErrorCheckerWithDocument(gone))
                checker->documentWillBeDestroyed();
        });
        return true;
    }();
    Q_UNUSED(handlerSet);
    setAttribute(Qt::WA_DeleteOnClose);
    kit::closeWithEscape(this);
    setWindowTitle(QStringLiteral("Errors for %1").arg(document->syntaxCheckDisplayName()));
    resize(720, 520);

    m_syntaxCheck = new KELSyntaxCheck(document, this);
    m_syntaxCheck->setCompletionHandler([this](KELSyntaxCheck*, std::shared_ptr<KELSyntaxCheckResult> result) { syntaxCheckCompleted(result); });

    // Left: the languages above the refresh bar. Right: errors above the generated text.
    m_typeListView = new KELErrorCheckerTypeListView;
    m_refreshView = new KELErrorCheckerRefreshView;
    m_refreshButton = new QPushButton(QStringLiteral("Refresh"), m_refreshView);
    m_progressIndicator = makeProgressIndicator(m_refreshView);
    auto* refreshLayout = new QHBoxLayout(m_refreshView);
    refreshLayout->setContentsMargins(8, 6, 8, 6);
    refreshLayout->addWidget(m_refreshButton);
    refreshLayout->addStretch();
    refreshLayout->addWidget(m_progressIndicator);
    auto* left = new QWidget;
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    leftLayout->setSpacing(0);
    leftLayout->addWidget(m_typeListView, 1);
    leftLayout->addWidget(m_refreshView);
    left->setMinimumWidth(160);
    left->setMaximumWidth(240);

    m_errorListTableView = new KELErrorCheckerTableView;
    m_errorList = new KELErrorListModel(this);
    m_errorListTableView->setModel(m_errorList);
    // An error of the document's text is where the edits since the check have moved it.
    m_errorList->setLineLookup([this](qsizetype documentIndex, const KELSyntaxCheckError& error) -> qsizetype {
        const std::optional<KELSyntaxCheckError> moved = m_document ? m_document->syntaxCheckDocumentErrorAsEdited(documentIndex) : std::nullopt;
        if (!moved || moved->title() != error.title() || moved->description() != error.description())
            return 0;
        // Its text was taken away by an edit: it is on no line.
        if (moved->textRange().isNotFound())
            return -1;
        return documentLineAt(moved->textRange().location);
    });
    m_sourceView = new QWidget;
    auto* sourceLayout = new QVBoxLayout(m_sourceView);
    sourceLayout->setContentsMargins(0, 0, 0, 0);
    m_sourceScrollView = new kit::ScrollView;
    m_sourceTextView = new KELHTMLView;
    m_sourceTextView->setAccessibleName(QStringLiteral("Checked source"));
    m_sourceGutter = initializeReadOnlyTextView(m_sourceTextView, m_sourceScrollView);
    sourceLayout->addWidget(m_sourceScrollView);
    // The generated text is coloured like the document.
    m_coloringManager = new KELHTMLViewColoringManager(this);
    m_coloringManager->addTextView(m_sourceTextView);
    m_sourceSplitView = new QSplitter(Qt::Vertical);
    m_sourceSplitView->addWidget(m_errorListTableView);
    m_sourceSplitView->addWidget(m_sourceView);
    m_sourceSplitView->setChildrenCollapsible(false);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(left);
    layout->addWidget(m_sourceSplitView, 1);
    // The keyboard starts in the errors, where Down and Return go from one to the
    // next and to its text; Tab goes on to the languages, the refresh button and the
    // generated text.
    setTabOrder(m_errorListTableView, m_typeListView);
    setTabOrder(m_typeListView, m_refreshButton);
    setTabOrder(m_refreshButton, m_sourceTextView);
    m_errorListTableView->setFocus(Qt::OtherFocusReason);

    m_progressTimer = new QTimer(this);
    m_progressTimer->setSingleShot(true);
    connect(m_progressTimer, &QTimer::timeout, this, &KELErrorChecker::fireProgressTimer);
    connect(m_refreshButton, &QPushButton::clicked, this, &KELErrorChecker::refresh);
    connect(m_typeListView, &KELErrorCheckerTypeListView::selectedTypeResultChanged, this, &KELErrorChecker::selectedTypeResultChanged);
    connect(m_errorListTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { chooseError(false); });
    // Return (or a double click) goes to the error: its text takes the keyboard.
    connect(m_errorListTableView, &QAbstractItemView::activated, this, [this] { chooseError(true); });
    connect(&kit::UserDefaults::standard(), &kit::UserDefaults::valueChanged, this, [this](const QString& key) {
        if (key == KELErrorCheckerShowWarnings)
            updateErrorsFilter();
    });
    m_closeObserver = kit::NotificationCenter::defaultCenter().addObserver(DocumentDidCloseNotification,
        document->syntaxCheckNotificationObject(), [this](const kit::Notification&) { documentDidClose(); }, this);

    openCheckers().insert(document, this);
    updateSplitView(false);
    show();
    refresh();
}

KELErrorChecker::~KELErrorChecker()
{
    if (openCheckers().value(m_document) == this)
        openCheckers().remove(m_document);
    kit::NotificationCenter::defaultCenter().removeObserver(m_closeObserver);
}

bool KELErrorChecker::isSourcePaneShown() const
{
    return m_sourceView->isVisibleTo(const_cast<KELErrorChecker*>(this));
}

void KELErrorChecker::refresh()
{
    if (m_closed || !m_syntaxCheck)
        return;
    m_refreshButton->setEnabled(false);
    setProgressIndicatorAnimating(m_progressIndicator, true);
    m_progressTimer->start(1000);
    m_syntaxCheck->performCheck();
}

void KELErrorChecker::fireProgressTimer()
{
    // The indicator turns at least one second, and until the run has delivered.
    if (!m_syntaxCheck || !m_syntaxCheck->isRunning())
        setProgressIndicatorAnimating(m_progressIndicator, false);
}

void KELErrorChecker::syntaxCheckCompleted(std::shared_ptr<KELSyntaxCheckResult> result)
{
    // The last result (with its copy of a long page) goes on the checker's thread.
    KELSyntaxCheck::releaseAway(std::exchange(m_result, result));
    m_coloringManager->setSyntaxType(SyntaxManager::sharedInstance().typeForName(m_document->syntaxCheckSyntaxTypeName()));
    // The generated text shows only under a language whose errors lie in it: a page
    // checked as it stands (an HTML page) never shows that pane, and a long one is not
    // copied into it. A long text is coloured from its visible part on, the rest in
    // the background.
    bool generatedErrors = false;
    for (const KELSyntaxCheckTypeResult& typeResult : result->typeResults())
        generatedErrors = generatedErrors || typeResult.usesGeneratedSourceText();
    m_sourceTextView->setString(generatedErrors ? result->generatedSourceText().value_or(QString()) : QString());
    m_coloringManager->recolorAllTags();
    m_typeListView->setSyntaxCheckResult(result);
    m_document->setDocumentErrors(result->documentErrorsByLocation(), result->takeDocumentErrorsToEdit());
    m_sourceErrors = result->sourceErrorsByLocation();
    m_sourceGutter->setDocumentErrors(m_sourceErrors);
    m_refreshButton->setEnabled(true);
    if (!m_progressTimer->isActive())
        setProgressIndicatorAnimating(m_progressIndicator, false);
    // The outcome is told where the user is, as the window shows it: the empty list's
    // own words, or the chosen language's counts.
    if (const QString clean = m_errorListTableView->emptyListText(); !clean.isEmpty())
        kit::announceStatus(this, clean);
    else if (const KELSyntaxCheckTypeResult* selected = m_typeListView->selectedTypeResult())
        kit::announceStatus(this, QStringLiteral("%1: %2").arg(selected->typeName(), KELErrorCheckerTypeListView::summaryForTypeResult(*selected)));
    Q_EMIT resultShown();
}

qsizetype KELErrorChecker::documentLineAt(qsizetype location)
{
    kit::TextView* view = m_document ? m_document->syntaxCheckTextView() : nullptr;
    kit::TextStorage* storage = view ? view->textStorage() : nullptr;
    if (!storage)
        return 0;
    if (!m_lines || m_lines->storage != storage) {
        m_lines = std::make_unique<DocumentLines>();
        m_lines->storage = storage;
        connect(storage, &kit::TextStorage::charactersWillBeReplaced, this, [this, storage](kit::Range range) {
            if (m_lines && m_lines->storage == storage)
                m_lines->forgetFrom(range.location);
        });
        // The rows show and say the line their error is on now.
        connect(storage, &kit::TextStorage::didProcessEditing, m_errorList, &KELErrorListModel::linesMayHaveMoved);
    }
    return m_lines->lineAt(location);
}

void KELErrorChecker::updateErrorsFilter()
{
    const KELSyntaxCheckTypeResult* selected = m_typeListView->selectedTypeResult();
    if (!selected) {
        m_listedTypeName.clear();
        m_errorList->setErrors({}, {});
        return;
    }
    // The rows come worked out with the result, with and without warnings: the list
    // only takes them.
    const bool showWarnings = kit::UserDefaults::standard().boolValue(KELErrorCheckerShowWarnings);
    const QList<qsizetype> positions
        = selected->usesGeneratedSourceText() || !m_result ? QList<qsizetype>() : m_result->documentErrorIndexes(selected->typeName());
    // The row the keyboard is on, with the line its error stands on now.
    // (The list of another language starts with none.)
    const QModelIndex current = m_errorListTableView->currentIndex();
    const bool sameLanguage = std::exchange(m_listedTypeName, selected->typeName()) == selected->typeName();
    const int wasRow = current.isValid() && sameLanguage ? current.row() : -1;
    const KELSyntaxCheckError* was = m_errorList->errorAt(wasRow);
    const std::optional<KELSyntaxCheckError> wasOn = was ? std::optional(*was) : std::nullopt;
    const qsizetype wasLine = wasOn ? m_errorList->lineNumberAt(wasRow) : 0;
    m_errorList->setErrors(selected->errors(), selected->rowsForDisplay(showWarnings), positions);
    const int rows = m_errorList->rowCount();
    if (!wasOn || rows == 0 || m_errorListTableView->currentIndex().isValid())
        return;
    // A new result keeps the user on the error they were on, where the list still has
    // it (the one of the same words nearest its line), else on the same place.
    int row = -1;
    qsizetype nearest = 0;
    for (int r = 0; r < rows; ++r) {
        const KELSyntaxCheckError* error = m_errorList->errorAt(r);
        if (error->title() != wasOn->title() || error->description() != wasOn->description() || error->level() != wasOn->level())
            continue;
        const qsizetype distance = std::abs(qsizetype(error->lineNumber()) - wasLine);
        if (row < 0 || distance < nearest) {
            row = r;
            nearest = distance;
        }
    }
    if (row < 0)
        row = std::min(wasRow, rows - 1);
    const QScopedValueRollback keeping(m_keepingRow, true);
    m_errorListTableView->selectionModel()->setCurrentIndex(m_errorList->index(row), QItemSelectionModel::ClearAndSelect);
}

void KELErrorChecker::selectedTypeResultChanged()
{
    const KELSyntaxCheckTypeResult* selected = m_typeListView->selectedTypeResult();
    m_errorListTableView->setTypeName(selected ? selected->typeName() : QString());
    updateErrorsFilter();
    updateSplitView(true);
    // Row heights follow the new list once it is laid out.
    QTimer::singleShot(0, m_errorListTableView, [view = m_errorListTableView] { view->doItemsLayout(); });
}

void KELErrorChecker::updateSplitView(bool animate)
{
    if (m_splitViewAnimation) {
        m_splitViewAnimation->stop();
        m_splitViewAnimation->deleteLater();
        m_splitViewAnimation = nullptr;
    }
    const KELSyntaxCheckTypeResult* selected = m_typeListView->selectedTypeResult();
    const bool generated = selected && selected->usesGeneratedSourceText();
    const int total = qMax(2, m_sourceSplitView->height());
    QList<int> target;
    if (generated) {
        m_refreshView->setDrawSideBorder(true);
        if (!m_sourceView->isVisibleTo(this)) {
            m_sourceView->setVisible(true);
            m_sourceSplitView->setSizes({ total, 0 });
        }
        target = { total / 2, total - total / 2 };
    } else {
        if (!m_sourceView->isVisibleTo(this))
            return;
        target = { total, 0 };
    }
    if (!animate || !isVisible()) {
        m_sourceSplitView->setSizes(target);
        splitViewAnimationDidEnd();
        return;
    }
    // The panes move in half a second; the interface stays live meanwhile.
    auto* animation = new QVariantAnimation(this);
    m_splitViewAnimation = animation;
    const QList<int> from = m_sourceSplitView->sizes();
    animation->setDuration(500);
    animation->setStartValue(0.0);
    animation->setEndValue(1.0);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, from, target](const QVariant& value) {
        const double t = value.toDouble();
        const int upper = int(from.value(0) + (target[0] - from.value(0)) * t);
        m_sourceSplitView->setSizes({ upper, qMax(0, from.value(0) + from.value(1) - upper) });
    });
    connect(animation, &QVariantAnimation::finished, this, [this, animation] {
        if (m_splitViewAnimation != animation)
            return;
        m_splitViewAnimation = nullptr;
        animation->deleteLater();
        splitViewAnimationDidEnd();
    });
    animation->start();
}

void KELErrorChecker::splitViewAnimationDidEnd()
{
    const KELSyntaxCheckTypeResult* selected = m_typeListView->selectedTypeResult();
    const bool generated = selected && selected->usesGeneratedSourceText();
    if (!generated)
        m_sourceView->setVisible(false);
    m_refreshView->setDrawSideBorder(generated);
}

const KELSyntaxCheckError* KELErrorChecker::errorForRow(int row) const
{
    return m_errorList->errorAt(row);
}

void KELErrorChecker::chooseError(bool takeKeyboard)
{
    if (m_keepingRow)
        return;
    const QModelIndexList rows = m_errorListTableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    const KELSyntaxCheckError* error = errorForRow(rows.first().row());
    const KELSyntaxCheckTypeResult* selected = m_typeListView->selectedTypeResult();
    if (!error || !selected)
        return;
    kit::TextView* target = nullptr;
    if (selected->usesGeneratedSourceText()) {
        target = m_sourceTextView;
    } else if (takeKeyboard) {
        m_document->syntaxCheckShowDocument();
        target = m_document->syntaxCheckTextView();
    } else {
        // Going through the list shows each error in the document behind this window,
        // and the keyboard stays in the list.
        m_document->syntaxCheckRevealDocument();
        target = m_document->syntaxCheckTextView();
        raise();
    }
    if (!target)
        return;
    if (takeKeyboard) {
        target->window()->activateWindow();
        target->setFocus(Qt::OtherFocusReason);
    }
    kit::Range r = error->textRange();
    // An error in the document's own text is where the edits since the check have moved it.
    if (!selected->usesGeneratedSourceText()) {
        const std::optional<KELSyntaxCheckError> moved = m_document->syntaxCheckDocumentErrorAsEdited(m_errorList->documentIndexAt(rows.first().row()));
        if (moved && moved->title() == error->title() && moved->description() == error->description())
            r = moved->textRange();
    }
    if (r.isNotFound())
        return;
    const qsizetype length = target->string().size();
    if (r.length == 0) {
        if (r.location >= length)
            r = r.location > 0 && length > 0 ? kit::Range(length - 1, 1) : kit::Range(0, 0);
        else
            r = kit::Range(r.location, 1);
    }
    const kit::Range shown = kit::Range::intersection(r, kit::Range(0, length));
    if (shown.length > 0) {
        target->setSelectedRange(shown);
        target->scrollRangeToVisible(shown);
        target->showFindIndicatorForRange(shown);
    }
}

void KELErrorChecker::documentWillBeDestroyed()
{
    m_closed = true;
    delete m_syntaxCheck.data();
    removeExistingErrorCheckerWithDocument(m_document);
    hide();
    deleteLater();
}

void KELErrorChecker::documentDidClose()
{
    close();
}

void KELErrorChecker::closeEvent(QCloseEvent* event)
{
    if (!m_closed) {
        m_closed = true;
        if (m_syntaxCheck)
            m_syntaxCheck->stopCheck();
        removeExistingErrorCheckerWithDocument(m_document);
        m_document->setDocumentErrors(std::nullopt);
    }
    QWidget::closeEvent(event);
}
