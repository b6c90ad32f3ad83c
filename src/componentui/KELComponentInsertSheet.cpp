/*
 * A modal sheet that inserts a component into an open document. It lists the visible documents,
 * reads the chosen one (possibly on a worker) into a target, and asks the controller for a trial
 * code generation. It then shows the files that generation would write, warnings first, and lets
 * the user pick the folder they go into. State shared across methods: m_reading marks a read under
 * way, m_target holds the read result, and m_insertWhenRead lets an Insert pressed during a read
 * run once the read lands. Call prepare() before showing the sheet. readTarget, targetWasRead,
 * updateTargetFields, updateInsertIncludeWarningMessages and reloadFiles then run in that order.
 */
#include "componentui/KELComponentInsertSheet.h"

#include "componentui/KELComponentController.h"
#include "componentui/KELComponentInsertDefaultsController.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "editor/KELHTMLView.h"
#include "components/KELComponent.h"
#include "kit/Accessibility.h"
#include "kit/Alert.h"
#include "project/ProjectDocumentController.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFontMetrics>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// The least height of a row without a warning is this plus 6, so 24 pixels.
constexpr int PlainRowHeight = 18;
// The least height of a row whose name cell holds a newline; reloadFiles adds one only for warned
// files.
constexpr int WarningRowHeight = 64;
// The separator that KELElidedPathLabel puts between folder names.
const QString Arrow = QStringLiteral(" \u279E ");

/// The files list: says so, in grey in the middle, when there is nothing to list.
class KELComponentFilesTable : public QTableWidget {
public:
    KELComponentFilesTable(int rows, int columns, QWidget* parent) : QTableWidget(rows, columns, parent)
    {
        // A narrower or wider name column wraps a warning anew.
        connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int column) {
            if (column == 0)
                fitRows();
        });
    }
    // Drawn by paintEvent when the table has no rows; updateTargetFields switches it between
    // NoFilesText and ReadingPageText.
    QString placeholder = KELComponentInsertSheet::NoFilesText;

    /// Each row as tall as its text needs, wrapped in the name column; never less than
    /// the plain row, and a warned file's row never less than the warning row.
    void fitRows()
    {
        // The text is laid out as the cell lays it out: in the column less the cell's margins.
        const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
        // The width is kept at least 1 so the wrap measurement still works when the column is
        // narrower than both margins. The 1 << 20 height below leaves the height unbounded.
        const int textWidth = std::max(1, columnWidth(0) - 2 * margin);
        for (int row = 0; row < rowCount(); ++row) {
            // Qt's own fit comes first, and the rows are only ever raised from it, never lowered.
            resizeRowToContents(row);
            const QTableWidgetItem* name = item(row, 0);
            // For example, "a.js\nWarning: …" starts at 64 and "a.js" starts at 24; either grows
            // further if the wrapped text needs more.
            int least = name && name->text().contains(QLatin1Char('\n')) ? WarningRowHeight : PlainRowHeight + 6;
            if (name) {
                // The font comes from the item's font role when one is set (reloadFiles sets
                // bold), else from the table's font.
                const QFont font = name->data(Qt::FontRole).isValid() ? name->font() : this->font();
                const QRect needed = QFontMetrics(font).boundingRect(QRect(0, 0, textWidth, 1 << 20), Qt::TextWordWrap, name->text());
                least = std::max(least, needed.height() + 2 * margin);
            }
            // A row is raised only when it is too short, so a row already taller keeps its height.
            if (rowHeight(row) < least)
                setRowHeight(row, least);
        }
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QTableWidget::resizeEvent(event);
        // The name column follows the table's width: its warnings wrap anew.
        fitRows();
    }

    void paintEvent(QPaintEvent* event) override
    {
        QTableWidget::paintEvent(event);
        // The placeholder shows only on an empty table. It is drawn over the base paint on the
        // viewport: 14 pt, in the disabled text colour, in a top band at least 16 pixels tall.
        if (rowCount() > 0)
            return;
        QPainter painter(viewport());
        QFont font = painter.font();
        font.setPointSize(14);
        painter.setFont(font);
        painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
        painter.drawText(QRect(0, 1, viewport()->width(), qMax(16, QFontMetrics(font).height() + 4)), Qt::AlignCenter, placeholder);
    }
};

/// A folder's path as its names joined by arrows; when it is too long for the field, the
/// last names that fit after "…". The whole path is the tooltip and what a reader hears.
class KELElidedPathLabel : public QLabel {
public:
    explicit KELElidedPathLabel(QWidget* parent) : QLabel(parent)
    {
        // Ignored width lets the label shrink below its text, so the path is elided instead of
        // widening the dialog; 120 is the floor.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // A stop of Tab, as the field it stands for.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFocusPolicy(Qt::StrongFocus);
        setFrameShape(QFrame::StyledPanel);
        setMinimumWidth(120);
        setAccessibleName(QStringLiteral("Folder for the files"));
    }
    void setPath(const QString& path)
    {
        m_path = path;
        setToolTip(path);
        setAccessibleDescription(path);
        relayout();
    }
    // For example, "/u/site/js" gives "u ➞ site ➞ js". If that is too wide, "… ➞ site ➞ js" is
    // tried, then "… ➞ js", which is returned even if it still does not fit. A path with one name
    // that does not fit comes back whole, and one with no names (such as "/") comes back
    // unchanged.
    static QString elided(const QString& path, const QFontMetrics& metrics, int width)
    {
        const QStringList names = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (names.isEmpty())
            return path;
        const QString whole = names.join(Arrow);
        if (metrics.horizontalAdvance(whole) <= width)
            return whole;
        for (qsizetype k = names.size() - 1; k >= 1; --k) {
            const QString tail = QStringLiteral("…") + Arrow + names.mid(names.size() - k).join(Arrow);
            if (metrics.horizontalAdvance(tail) <= width || k == 1)
                return tail;
        }
        return whole;
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        relayout();
    }

private:
    void relayout()
    {
        // The room is the contents width less the margins and 6 pixels of slack; it is floored at
        // 0 below.
        const int room = contentsRect().width() - 2 * margin() - 6;
        // Only absolute paths are elided. "N/A" contains a slash but no leading one, so it shows
        // as-is instead of as "N ➞ A".
        setText(m_path.startsWith(QLatin1Char('/')) ? elided(m_path, fontMetrics(), qMax(0, room)) : m_path);
    }
    QString m_path;
};

QList<MyDocument*> visibleDocuments()
{
    MyDocumentController* documents = MyDocumentController::sharedDocumentController();
    // Without a shared document controller the list is empty, and the sheet then shows the
    // no-document state.
    return documents ? documents->visibleDocuments() : QList<MyDocument*>();
}
} // namespace

KELComponentInsertSheet::KELComponentInsertSheet(KELComponentController& controller, QWidget* parent)
    : QDialog(parent), m_controller(controller)
{
    setWindowTitle(QStringLiteral("Insert Component"));
    // Modal only to its parent window, so other windows of the application stay usable.
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);

    auto* documentRow = new QHBoxLayout;
    auto* insertInto = new QLabel(QStringLiteral("Insert into:"), this);
    documentRow->addWidget(insertInto);
    m_documentPopUpButton = new QComboBox(this);
    // Read as "Insert into:" with the page it shows.
    insertInto->setBuddy(m_documentPopUpButton);
    QFont bold = m_documentPopUpButton->font();
    bold.setBold(true);
    m_documentPopUpButton->setFont(bold);
    documentRow->addWidget(m_documentPopUpButton, 1);
    layout->addLayout(documentRow);

    auto* alertRow = new QHBoxLayout;
    m_alertImageView = new QLabel(this);
    m_documentAlertTextField = new QLabel(this);
    m_documentAlertTextField->setWordWrap(true);
    alertRow->addWidget(m_alertImageView);
    alertRow->addWidget(m_documentAlertTextField, 1);
    layout->addLayout(alertRow);

    layout->addWidget(new QLabel(QStringLiteral("Files that will be written:"), this));
    m_filesTableView = new KELComponentFilesTable(0, 2, this);
    m_filesTableView->setAccessibleName(QStringLiteral("Files that will be written"));
    m_filesTableView->horizontalHeader()->hide();
    m_filesTableView->setTabKeyNavigation(false); // Tab leaves the list; the arrows move in it
    m_filesTableView->verticalHeader()->hide();
    // The name column takes the spare width, and the type column fits its words.
    m_filesTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_filesTableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The list is read-only: nothing can be selected or edited.
    m_filesTableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_filesTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_filesTableView->setWordWrap(true);
    layout->addWidget(m_filesTableView, 1);

    // The folder row and the project checkbox sit in one widget, so updateTargetFields can show or
    // hide them together.
    m_scriptsPathView = new QWidget(this);
    auto* scriptsLayout = new QVBoxLayout(m_scriptsPathView);
    scriptsLayout->setContentsMargins(0, 0, 0, 0);
    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(new QLabel(QStringLiteral("Folder for the files:"), m_scriptsPathView));
    m_scriptsPathTextField = new KELElidedPathLabel(m_scriptsPathView);
    pathRow->addWidget(m_scriptsPathTextField, 1);
    m_scriptsPathBrowseButton = new QPushButton(QStringLiteral("Browse…"), m_scriptsPathView);
    pathRow->addWidget(m_scriptsPathBrowseButton);
    scriptsLayout->addLayout(pathRow);
    m_projectDefaultCheckBox = new QCheckBox(QStringLiteral("Use this folder for the whole project"), m_scriptsPathView);
    scriptsLayout->addWidget(m_projectDefaultCheckBox);
    layout->addWidget(m_scriptsPathView);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_completeInsertButton = new QPushButton(QStringLiteral("Insert"), this);
    m_completeInsertButton->setDefault(true);
    buttons->addWidget(cancel);
    buttons->addWidget(m_completeInsertButton);
    layout->addLayout(buttons);

    connect(cancel, &QPushButton::clicked, this, &KELComponentInsertSheet::cancelInsert);
    connect(m_completeInsertButton, &QPushButton::clicked, this, [this] { completeInsert(); });
    connect(m_scriptsPathBrowseButton, &QPushButton::clicked, this, &KELComponentInsertSheet::browseForScriptsDirectory);
    // activated fires only on a user's choice, not on setCurrentIndex. The fields are refilled
    // only when the choice differs from the document they were filled for; an empty URL has
    // nothing to compare with, so it always refills.
    connect(m_documentPopUpButton, qOverload<int>(&QComboBox::activated), this, [this] {
        const MyDocument* document = selectedDocument();
        if (!document || m_insertDocumentURL != document->fileURL() || m_insertDocumentURL.isEmpty())
            updateSelectedDocumentFields();
    });
}

KELComponentInsertSheet::~KELComponentInsertSheet() = default;

bool KELComponentInsertSheet::event(QEvent* event)
{
    // Coming back to the sheet (from another window) refreshes its documents.
    if (event->type() == QEvent::WindowActivate && isVisible() && !m_isBrowsingForScripts)
        updateInsertDocumentFields();
    return QDialog::event(event);
}

void KELComponentInsertSheet::prepare()
{
    // With the pop-up cleared, updateInsertDocumentFields remembers no document, so it always
    // refills the fields for the new first entry.
    m_documentPopUpButton->clear();
    m_documents.clear();
    m_target.reset();
    m_insertWhenRead = false;
    updateInsertDocumentFields();
}

MyDocument* KELComponentInsertSheet::selectedDocument() const
{
    const int index = m_documentPopUpButton->currentIndex();
    // The index is -1 on an empty pop-up and 0 on the no-document entry while m_documents is
    // empty; both give null, as does a QPointer whose document was destroyed.
    return index >= 0 && index < m_documents.size() ? m_documents.at(index).data() : nullptr;
}

void KELComponentInsertSheet::setScriptsDirectory(const QString& path)
{
    m_scriptsDirectory = path;
    refreshScriptsPath();
    // The trial runs again only when a target has been read and its folder differs; otherwise only
    // the shown path changes.
    if (m_target && m_target->insertFolder != m_scriptsDirectory) {
        // The names of unique files depend on what the folder holds already.
        m_target->insertFolder = m_scriptsDirectory;
        m_controller.performPreInsertCodeGeneration(&*m_target);
        m_scriptsPathView->setVisible(m_controller.preInsertCodeGeneratorResult().hasIncludedFiles());
        updateInsertIncludeWarningMessages();
    }
}

void KELComponentInsertSheet::updateInsertDocumentFields()
{
    const MyDocument* remembered = selectedDocument();
    updateDocumentsList();
    const MyDocument* now = selectedDocument();
    // updateDocumentsList always selects the first entry. A document chosen further down therefore
    // counts as changed, and the fields refill for the first document.
    if (!now || now != remembered)
        updateSelectedDocumentFields();
}

void KELComponentInsertSheet::updateDocumentsList()
{
    m_documentPopUpButton->clear();
    m_documents.clear();
    for (MyDocument* document : visibleDocuments()) {
        m_documents.append(document);
        m_documentPopUpButton->addItem(document->displayName());
    }
    // With no documents, the pop-up shows one disabled placeholder entry, and selectedDocument
    // returns null for it.
    if (m_documents.isEmpty()) {
        m_documentPopUpButton->addItem(NoDocumentItem);
        m_documentPopUpButton->setCurrentIndex(0);
        m_documentPopUpButton->setEnabled(false);
        return;
    }
    m_documentPopUpButton->setCurrentIndex(0);
    m_documentPopUpButton->setEnabled(true);
}

void KELComponentInsertSheet::updateSelectedDocumentFields()
{
    MyDocument* document = selectedDocument();
    m_insertDocumentURL = document ? document->fileURL() : QUrl();
    auto& defaults = KELComponentInsertDefaultsController::sharedInstance();
    m_scriptsDirectory = defaults.defaultScriptsPath(document);
    // Browsing needs a document, because the default folder and where it is stored depend on one.
    m_scriptsPathBrowseButton->setEnabled(document != nullptr);
    refreshScriptsPath();

    const QString path = document && document->fileURL().isLocalFile() ? document->fileURL().toLocalFile() : QString();
    const bool inProject = !KELComponentInsertDefaultsController::projectDirectoryContainingPath(path).isEmpty();
    // The project checkbox appears only for a document inside a project directory. It starts
    // checked unless this file has its own stored folder.
    m_projectDefaultCheckBox->setVisible(inProject);
    m_projectDefaultCheckBox->setChecked(!defaults.hasDefaultPathFromFileSettings(document));
    readTarget();
}

void KELComponentInsertSheet::readTarget()
{
    MyDocument* document = selectedDocument();
    m_target.reset();
    // The counter is shared by every sheet and only grows, so each read gets a distinct nonzero
    // id. The id is set before updateTargetFields, so the fields show the reading state at once.
    static quint64 reads = 0;
    const quint64 read = ++reads;
    m_reading = read;
    updateTargetFields();
    if (!document) {
        m_reading = 0;
        // Without a document, the trial runs without a target, and the fields then show the
        // no-document alert.
        m_controller.performPreInsertCodeGeneration();
        updateTargetFields();
        return;
    }
    // The site is the project that holds the page, else the page's folder.
    const QString path = document->fileURL().isLocalFile() ? document->fileURL().toLocalFile() : QString();
    QString site = KELComponentInsertDefaultsController::projectDirectoryContainingPath(path);
    if (site.isEmpty() && !path.isEmpty())
        site = QFileInfo(path).path();
    // A QPointer lets the callback notice that the document was destroyed before the read
    // finished.
    QPointer<MyDocument> chosen(document);
    const bool started = KELComponentCodeGenerator::readInsertTarget(*document, site, this,
        [this, read, chosen](const KELComponentInsertTarget& target) {
            if (m_reading != read || !chosen || chosen != selectedDocument())
                return; // another document was chosen meanwhile
            targetWasRead(target);
        });
    // If the read never started, the trial runs without a target. If the callback already ran
    // inside the call, m_reading is no longer this id and nothing more is done here.
    if (!started && m_reading == read) {
        m_reading = 0;
        m_controller.performPreInsertCodeGeneration();
        updateTargetFields();
    }
}

void KELComponentInsertSheet::targetWasRead(const KELComponentInsertTarget& target)
{
    m_reading = 0;
    m_target = target;
    // The target carries the chosen folder, because the names of the files to write depend on what
    // that folder holds.
    m_target->insertFolder = m_scriptsDirectory;
    // The trial writes what the insert will: the names the page's ids make, the
    // pictures from outside its site.
    m_controller.performPreInsertCodeGeneration(&*m_target);
    updateTargetFields();
    // The pending flag is cleared whether or not the insert runs, and the insert runs only if no
    // alert disabled the button.
    if (std::exchange(m_insertWhenRead, false) && m_completeInsertButton->isEnabled())
        performInsert();
}

void KELComponentInsertSheet::updateTargetFields()
{
    MyDocument* document = selectedDocument();
    const KELCodeGeneratorResult& result = m_controller.preInsertCodeGeneratorResult();
    // A document whose URL is not a local file counts as unsaved.
    const bool untitled = document && !document->fileURL().isLocalFile();
    QString alert;
    if (!document)
        alert = NoDocumentAlert;
    else if (!isReadingPage() && untitled && m_controller.codeGenerator().requiresIncludedFiles() && result.hasIncludedFiles())
        alert = UntitledDocumentAlert;
    m_documentAlertTextField->setText(alert);
    // Insert pressed while the page is read inserts once it is read.
    m_completeInsertButton->setEnabled(alert.isEmpty());
    if (alert.isEmpty())
        m_alertImageView->clear();
    else
        m_alertImageView->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(32, 32));
    // The folder row is hidden while reading and whenever the trial writes no included files.
    m_scriptsPathView->setVisible(!isReadingPage() && result.hasIncludedFiles());
    // The cast holds because the constructor created this table as a KELComponentFilesTable.
    static_cast<KELComponentFilesTable*>(m_filesTableView)->placeholder = isReadingPage() ? ReadingPageText : NoFilesText;
    if (isReadingPage()) {
        // While reading, the list is emptied so the placeholder reads "Reading the page…", and
        // warnings are not computed for a stale result.
        m_filesTableView->setRowCount(0);
        m_filesTableView->setAccessibleDescription(ReadingPageText);
        m_filesTableView->viewport()->update();
        return;
    }
    updateInsertIncludeWarningMessages();
}

void KELComponentInsertSheet::refreshScriptsPath()
{
    auto* field = static_cast<KELElidedPathLabel*>(m_scriptsPathTextField);
    field->setEnabled(selectedDocument() != nullptr);
    // Without a document, the field shows "N/A", which KELElidedPathLabel leaves unelided.
    field->setPath(selectedDocument() ? m_scriptsDirectory : QStringLiteral("N/A"));
}

QString KELComponentInsertSheet::shownScriptsPath() const
{
    // This is the label's shown, possibly elided, text, not m_scriptsDirectory.
    return m_scriptsPathTextField->text();
}

QString KELComponentInsertSheet::filesPlaceholderText() const
{
    return m_filesTableView->rowCount() > 0 ? QString() : static_cast<KELComponentFilesTable*>(m_filesTableView)->placeholder;
}

void KELComponentInsertSheet::updateInsertIncludeWarningMessages()
{
    KELCodeGeneratorResult& result = m_controller.preInsertResultForWarnings();
    // Warnings are computed against the currently chosen folder. The stable sort then moves warned
    // files first and keeps the others in the generator's order.
    m_controller.codeGenerator().populateWarningsOnResult(result, KELComponentCodeGeneratorResourcePaths(m_scriptsDirectory));
    std::stable_sort(result.includes().begin(), result.includes().end(),
        [](const KELCodeGeneratorFile& a, const KELCodeGeneratorFile& b) { return a.compareWithWarningsFirst(b); });
    reloadFiles();
}

QString KELComponentInsertSheet::fileTypeWord(int includeType)
{
    switch (includeType) {
    case 0:
        return QStringLiteral("Script");
    case 1:
        return QStringLiteral("Style");
    case 2:
        return QStringLiteral("Image");
    case 3:
        return QStringLiteral("Text");
    default:
        // Any other value, including the -1 reloadFiles passes for a file without an include,
        // gives "File".
        return QStringLiteral("File");
    }
}

void KELComponentInsertSheet::reloadFiles()
{
    const QList<KELCodeGeneratorFile>& files = m_controller.preInsertCodeGeneratorResult().includes();
    // The row count is set before the items, and the viewport is repainted so the placeholder
    // appears or disappears with it.
    m_filesTableView->setRowCount(int(files.size()));
    m_filesTableView->setAccessibleDescription(files.isEmpty() ? NoFilesText : QString());
    m_filesTableView->viewport()->update();
    for (int row = 0; row < files.size(); ++row) {
        const KELCodeGeneratorFile& file = files.at(row);
        QString text = QFileInfo(file.insertedResourceName()).fileName();
        const bool warned = file.insertWarning() && !file.insertWarning()->isEmpty();
        // The newline before the warning is what makes fitRows give the row the warning height.
        if (warned)
            text += QStringLiteral("\nWarning: ") + *file.insertWarning();
        auto* name = new QTableWidgetItem(text);
        QFont font = name->font();
        font.setBold(true);
        name->setFont(font);
        if (warned)
            name->setForeground(QColor::fromRgbF(0.7f, 0, 0));
        m_filesTableView->setItem(row, 0, name);
        m_filesTableView->setItem(row, 1, new QTableWidgetItem(fileTypeWord(file.include() ? int(file.include()->type()) : -1)));
    }
    // Row heights are fitted once every item is set, since fitRows measures the name cells.
    static_cast<KELComponentFilesTable*>(m_filesTableView)->fitRows();
}

void KELComponentInsertSheet::browseForScriptsDirectory()
{
    // The dialog starts in the folder if it exists, else in the parent path of the folder.
    const QString start = QFileInfo(m_scriptsDirectory).isDir() ? m_scriptsDirectory : QFileInfo(m_scriptsDirectory).path();
    m_isBrowsingForScripts = true;
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Select Scripts Folder"), start);
    m_isBrowsingForScripts = false;
    // An empty answer means the dialog was cancelled, so the folder stays as it was.
    if (!chosen.isEmpty())
        setScriptsDirectory(chosen);
    // Warnings are recomputed even after a cancel.
    updateInsertIncludeWarningMessages();
}

void KELComponentInsertSheet::cancelInsert()
{
    reject();
}

bool KELComponentInsertSheet::completeInsert()
{
    MyDocument* document = selectedDocument();
    // While reading, the button state is not checked: the insert is only deferred, not refused.
    if (!document || (!m_completeInsertButton->isEnabled() && !isReadingPage()))
        return false;
    // The page changed since it was read (it was typed into in its own window): it is
    // read again first, and the insert follows.
    KELHTMLView* view = document->textView();
    // A text version that differs from the one read means the page was edited since; readTarget
    // starts a new read. If that read finishes within the call, the insert proceeds below.
    if (!isReadingPage() && m_target && view && m_target->textVersion != view->textStorage()->charactersVersion())
        readTarget();
    if (isReadingPage()) {
        m_insertWhenRead = true;
        // true means the insert ran or is pending; false means nothing was done.
        return true;
    }
    performInsert();
    return true;
}

namespace {

// What a reader hears once a component went in: its name and where the caret stands,
// which the insert leaves where the component's code puts it (often before the text).
QString insertedNotice(const QString& componentName, const QString& before, const QString& after, qsizetype caret)
{
    // The changed text ends where the pages agree again from their ends.
    qsizetype same = 0;
    // The common tail of the two pages is counted. For example, "abc" before and "aXYbc" after
    // share "bc", so same is 2 and changedEnd is 3. A caret at 1 is "before the inserted text",
    // and a caret at 3 or more is "after".
    while (same < before.size() && same < after.size() && before.at(before.size() - 1 - same) == after.at(after.size() - 1 - same))
        ++same;
    const qsizetype changedEnd = after.size() - same;
    caret = std::clamp<qsizetype>(caret, 0, after.size());
    // lastIndexOf returns -1 when no newline precedes the caret, which gives a line start of 0.
    // The column is 1-based.
    const qsizetype lineStart = caret == 0 ? 0 : after.lastIndexOf(QLatin1Char('\n'), caret - 1) + 1;
    const qsizetype line = after.left(caret).count(QLatin1Char('\n')) + 1;
    const QString what = componentName.isEmpty() ? QStringLiteral("Component inserted") : QStringLiteral("Inserted %1").arg(componentName);
    return QStringLiteral("%1; the caret is on line %2, column %3, %4")
        .arg(what)
        .arg(line)
        .arg(caret - lineStart + 1)
        .arg(caret < changedEnd ? QStringLiteral("before the inserted text") : QStringLiteral("after the inserted text"));
}

} // namespace

void KELComponentInsertSheet::performInsert()
{
    MyDocument* document = selectedDocument();
    if (!document)
        return;
    // The page is taken before generation, so insertedNotice can find where it changed.
    const QString pageBefore = document->textView() ? document->textView()->string() : QString();
    const KELComponentCodeGeneratorResourcePaths paths(m_scriptsDirectory);
    // Without a read target, the generator inserts without one.
    const KELCodeGeneratorResult result = m_target
        ? m_controller.codeGenerator().generateCodeInDocument(*document, paths, KELInsertType::Insert, *m_target)
        : m_controller.codeGenerator().generateCodeInDocument(*document, paths, KELInsertType::Insert);
    // The folder is stored as a default only if files were written there. It becomes the
    // project-wide default only if the project checkbox was shown and checked.
    if (result.hasIncludedFiles()) {
        // Stored once the insert has made the folder: a stored folder is a link to an existing one.
        KELComponentInsertDefaultsController::sharedInstance().setDefaultScriptsPath(
            m_scriptsDirectory, document, m_projectDefaultCheckBox->isVisible() && m_projectDefaultCheckBox->isChecked());
        MyDocumentController* documents = MyDocumentController::sharedDocumentController();
        // A project that holds the folder rescans its directory, so the new files appear in it.
        if (auto* project = documents ? dynamic_cast<ProjectDocumentController*>(documents->projectDocumentContainingPath(m_scriptsDirectory)) : nullptr)
            project->updateDirectory();
    }
    // The sheet closes before the document's windows come forward and the notice is announced
    // there.
    accept();
    document->showWindows();
    // The page changed where the user is not looking: a reader hears what went in, and
    // where the caret is.
    const QString componentName = m_controller.component() ? m_controller.component()->name().value_or(QString()) : QString();
    if (KELHTMLView* view = document->textView())
        kit::announceStatus(view, insertedNotice(componentName, pageBefore, view->string(), view->selectedRange().location));
    if (!result.problems().isEmpty()) {
        // What could not be written is said, not passed over.
        kit::Alert alert;
        alert.setWindow(document->windowForSheet());
        alert.setMessageText(QStringLiteral("The component was inserted, but not everything went well."));
        alert.setInformativeText(result.problems().join(QLatin1Char('\n')));
        alert.addButton(QStringLiteral("OK"));
        alert.runModal();
    }
    // The controller is told last, after the alert, if any, has been dismissed.
    m_controller.insertDidComplete();
}
