/*
 * Builds and runs a Get Info dialog for one path. It shows a summary (icon, bold name, short size,
 * modification date), followed by Kind, Size, Created, Modified and Where rows; files with a
 * syntax type also get an encoding section, and a preview-file section when their type uses one.
 * The values are filled in when the window is built and again each time it is activated, and the
 * window closes itself when the path has gone. Preview file and encoding are stored in the file's
 * prefs through the shared prefs manager, and an encoding change can reload an open document. New
 * windows are placed by a process-wide cascade point, and tests can replace the file panel with a
 * chooser function.
 */
#include "project/KELGetInfoController.h"

#include "kit/WindowPlacement.h"

#include "document/KELFilePrefsManager.h"
#include "document/MyDocument.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/Accessibility.h"
#include "kit/Alert.h"
#include "support/KELEncodingManager.h"
#include "support/KELEncodingPopUpButtonCell.h"
#include "support/KELFileTypeManager.h"
#include "support/UtilityFunctions.h"
#include "syntax/SyntaxManager.h"
#include "syntax/SyntaxType.h"

#include <QCloseEvent>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "project/KELGetInfoView.h"

namespace {
// Shared by every controller for the life of the process; it stays empty until the first window is
// placed, and resetCascadeForTesting clears it.
std::optional<QPoint>& cascadePoint()
{
    static std::optional<QPoint> point;
    return point;
}

// When set, choosePreviewFile calls this with the start folder and takes its answer instead of
// running a file panel.
KELGetInfoController::FileChooser& fileChooser()
{
    static KELGetInfoController::FileChooser chooser;
    return chooser;
}

// Values can be selected with the mouse so that they can be copied.
QLabel* valueLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}
} // namespace

KELGetInfoController::KELGetInfoController(const QString& path, QObject* parent) : QObject(parent), m_path(path)
{
    buildWindow();
}

KELGetInfoController::~KELGetInfoController()
{
    // Set before the window is destroyed, so that the event filter emits no windowClosed and
    // updateGetInfoValues does not try to close it again.
    m_closing = true;
    delete m_window.data();
}

void KELGetInfoController::resetCascadeForTesting()
{
    cascadePoint().reset();
}

void KELGetInfoController::setFileChooserForTesting(FileChooser chooser)
{
    fileChooser() = std::move(chooser);
}

QWidget* KELGetInfoController::window() const
{
    return m_window;
}

KELFilePrefs& KELGetInfoController::filePrefs()
{
    return KELFilePrefsManager::sharedFilePrefsManager().filePrefsForFile(m_path);
}

void KELGetInfoController::buildWindow()
{
    auto* dialog = new QDialog;
    // Closing only hides the dialog, so showWindow can show it again; the destructor deletes it.
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setObjectName(QStringLiteral("GetInfo"));
    m_window = dialog;
    auto* outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(8, 8, 8, 0);
    // With a fixed size constraint the dialog takes exactly the size of its content, so sections
    // added later make it larger.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    m_view = new KELGetInfoView(dialog);
    outer->addWidget(m_view);

    // Summary and details.
    auto* main = new QWidget(m_view);
    auto* grid = new QGridLayout(main);
    grid->setContentsMargins(0, 0, 0, 0);
    m_icon = new QLabel(main);
    m_icon->setFixedSize(32, 32);
    m_fileName = valueLabel(main);
    QFont bold = m_fileName->font();
    bold.setBold(true);
    m_fileName->setFont(bold);
    m_titleSize = valueLabel(main);
    m_titleModified = valueLabel(main);
    auto* summary = new QVBoxLayout;
    summary->addWidget(m_fileName);
    auto* summaryLine = new QHBoxLayout;
    summaryLine->addWidget(m_titleSize);
    summaryLine->addStretch();
    summary->addLayout(summaryLine);
    summary->addWidget(m_titleModified);
    grid->addWidget(m_icon, 0, 0, Qt::AlignTop);
    grid->addLayout(summary, 0, 1);
    m_kind = valueLabel(main);
    m_size = valueLabel(main);
    m_created = valueLabel(main);
    m_modified = valueLabel(main);
    m_location = valueLabel(main);
    // The table's order becomes grid rows 1 to 5, below the summary in row 0.
    const std::pair<const char*, QLabel*> rows[] = {
        {"Kind:", m_kind}, {"Size:", m_size}, {"Created:", m_created}, {"Modified:", m_modified}, {"Where:", m_location}};
    int row = 1;
    for (const auto& [title, field] : rows) {
        auto* label = new QLabel(QString::fromLatin1(title), main);
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        ++row;
    }
    m_view->addSection(main);

    // The labels are filled before the optional sections are added; a path that no longer exists
    // closes the window at this point.
    updateGetInfoValues();
    if (!m_window)
        return;

    SyntaxType* type = SyntaxManager::sharedInstance().typeForPath(m_path);
    KELFilePrefs& prefs = filePrefs();
    // The preview section is built only for files, never folders, whose syntax type uses a preview
    // file.
    if (type && type->usesPreviewFile() && !QFileInfo(m_path).isDir()) {
        m_previewFileView = new QWidget(m_view);
        m_previewFileView->setObjectName(QStringLiteral("previewFileView"));
        auto* layout = new QGridLayout(m_previewFileView);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new QLabel(QStringLiteral("Preview File:"), m_previewFileView), 0, 0);
        m_previewFilePath = valueLabel(m_previewFileView);
        m_previewFilePath->setWordWrap(true);
        layout->addWidget(m_previewFilePath, 0, 1, 1, 2);
        auto* choose = new QPushButton(QStringLiteral("Choose…"), m_previewFileView);
        // Read out of the row: what it chooses and clears.
        choose->setAccessibleName(QStringLiteral("Choose Preview File…"));
        m_clearPreviewFile = new QPushButton(QStringLiteral("Clear"), m_previewFileView);
        m_clearPreviewFile->setAccessibleName(QStringLiteral("Clear Preview File"));
        layout->addWidget(choose, 1, 1);
        layout->addWidget(m_clearPreviewFile, 1, 2);
        connect(choose, &QPushButton::clicked, this, [this] { choosePreviewFile(); });
        connect(m_clearPreviewFile, &QPushButton::clicked, this, [this] { clearPreviewFile(); });
        // This needs m_previewFilePath and m_clearPreviewFile to exist first; otherwise it returns
        // without doing anything.
        updatePreviewFile(prefs.currentPreviewFile());
        m_view->addSection(m_previewFileView);
    }
    // The encoding section does not depend on the preview section: any file with a syntax type
    // gets it.
    if (type && !QFileInfo(m_path).isDir()) {
        m_encodingView = new QWidget(m_view);
        m_encodingView->setObjectName(QStringLiteral("encodingView"));
        auto* layout = new QHBoxLayout(m_encodingView);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* encodingLabel = new QLabel(QStringLiteral("Text Encoding:"), m_encodingView);
        layout->addWidget(encodingLabel);
        // With no encoding chosen for the file, the pop-up says so ("Automatic")
        // rather than showing the first encoding as if it had been chosen.
        const bool chosen = prefs.encoding() != kit::NoEncoding;
        m_encodingPopUp = new KELEncodingPopUpButtonCell(!chosen, prefs.encoding(), m_encodingView);
        encodingLabel->setBuddy(m_encodingPopUp); // a screen reader reads the pop-up by it
        layout->addWidget(m_encodingPopUp, 1);
        // activated is emitted only when the user picks an item, so resetting the pop-up from code
        // in selectEncoding does not call selectEncoding again.
        connect(m_encodingPopUp, qOverload<int>(&QComboBox::activated), this, [this] { selectEncoding(); });
        m_view->addSection(m_encodingView);
    }

    // The first window opens over the window in front; each new one cascades from the last.
    dialog->adjustSize();
    // The first window is centred over the active window, and its top-left corner seeds the
    // cascade; every window, including that first one, then moves to the next cascade position,
    // which is stored for the window after it.
    if (!cascadePoint()) {
        kit::centerWindow(dialog, QApplication::activeWindow());
        cascadePoint() = kit::windowFrame(dialog).topLeft();
    }
    cascadePoint() = kit::cascadeTopLeftFromPoint(dialog, *cascadePoint());
    dialog->installEventFilter(this);
}

void KELGetInfoController::showWindow()
{
    if (!m_window)
        return;
    // Raising and activating also bring a window that is already open to the front, and the
    // activation refreshes its values through the event filter.
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

bool KELGetInfoController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window) {
        // Sizes and dates are read again each time the window comes forward, so changes on disk
        // made while it was behind show up.
        if (event->type() == QEvent::WindowActivate) {
            updateGetInfoValues();
            // A reader hears the window's name and the control with the keyboard: what
            // the file is and how large is said with them, once, as the window first comes.
            if (!m_summaryAnnounced) {
                m_summaryAnnounced = true;
                // Deferred to the event loop so that the announcement follows the activation; by
                // then the window must still be open and active.
                QTimer::singleShot(0, this, [this] {
                    if (m_window && m_window->isActiveWindow() && m_kind && m_size)
                        kit::announceStatus(m_window, QStringLiteral("Kind: %1, Size: %2").arg(m_kind->text(), m_size->text()));
                });
            }
        }
        // Put away (Escape), the window is shown anew by the next Get Info, and said again.
        else if (event->type() == QEvent::Hide)
            m_summaryAnnounced = false;
        else if (event->type() == QEvent::Close && !m_closing)
            Q_EMIT windowClosed();
    }
    // The filter only watches, so every event goes on to its normal handling.
    return QObject::eventFilter(watched, event);
}

// ---------------------------------------------------------------- values

void KELGetInfoController::sizeTexts(quint64 size, QString* sizeText, QString* titleSizeText)
{
    // Bytes up to 1023 are spelled out ("1023 bytes" / "1023 b"); the units above that are KB and
    // MB, with one decimal below 10 of the unit and none from 10 up: 1536 gives "1.5 KB", 20480
    // gives "20 KB", 1048576 gives "1.0 MB", and 15728640 gives "15 MB".
    QString text;
    QString title;
    if (size <= 1023) {
        text = QStringLiteral("%1 bytes").arg(size);
        title = QStringLiteral("%1 b").arg(size);
    } else if (size < 10240) {
        text = title = QString::asprintf("%.1f KB", double(size) / 1024.0);
    } else if (size < 1048576) {
        text = title = QString::asprintf("%.0f KB", double(size) / 1024.0);
    } else if (size < 10485760) {
        text = title = QString::asprintf("%.1f MB", double(size) / 1048576.0);
    } else {
        text = title = QString::asprintf("%.0f MB", double(size) / 1048576.0);
    }
    if (sizeText)
        *sizeText = text;
    if (titleSizeText)
        *titleSizeText = title;
}

QString KELGetInfoController::kindForPath(const QString& path)
{
    // Folders are checked first, before the file-type lookup.
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("Folder");
    const QString type = KELFileTypeManager::sharedInstance().typeNameForPath(path);
    if (type == KELImageTypeName) {
        QImageReader reader(path);
        const QSize size = reader.size();
        // The reader gets the size from the image header; when it cannot read the size, the kind
        // is just "Image".
        if (size.isValid() && size.width() > 0 && size.height() > 0)
            return QStringLiteral("Image (%1 \u00d7 %2 pixels)").arg(size.width()).arg(size.height());
        return QStringLiteral("Image");
    }
    return QStringLiteral("%1 Document").arg(type);
}

QString KELGetInfoController::formatDate(const QDateTime& date)
{
    if (!date.isValid())
        return QString();
    // The pattern is fixed, but QLocale supplies the month names and AM/PM; an invalid date, such
    // as a birth time the file system does not record, gives empty text.
    return QLocale().toString(date, QStringLiteral("MMM d, yyyy h:mm AP"));
}

QString KELGetInfoController::locationForPath(const QString& path)
{
    // The location is the parent folder, shown as its last four components, one per line, with
    // each line after the first marked by a triangle: for /a/b/c/d/e/f.txt it is "b", "▸ c", "▸ d"
    // and "▸ e". The root folder gives "/".
    QString folder = QFileInfo(path).absolutePath();
    QStringList components = folder.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.isEmpty())
        return QStringLiteral("/");
    if (components.size() > 4)
        components = components.mid(components.size() - 4);
    QStringList lines;
    for (qsizetype i = 0; i < components.size(); ++i)
        lines << (i == 0 ? components[i] : QStringLiteral("\u25b8 ") + components[i]);
    return lines.join(QLatin1Char('\n'));
}

void KELGetInfoController::updateGetInfoValues()
{
    const QFileInfo info(m_path);
    // exists() follows links, so a link that leads nowhere fails that test, but isSymLink keeps it
    // shown; only a path that has truly gone closes the window.
    if (!info.exists() && !info.isSymLink()) {
        if (m_window && !m_closing)
            m_window->close();
        return;
    }
    const bool folder = info.isDir();
    // A path ending in a slash has an empty file name, so the whole path is used instead.
    const QString name = info.fileName().isEmpty() ? m_path : info.fileName();
    m_fileName->setText(name);
    m_window->setWindowTitle(name);
    m_window->setWindowFilePath(m_path);
    m_icon->setPixmap(UtilityFunctions::iconForPath(m_path).pixmap(32, 32));

    const QDateTime modified = info.lastModified();
    m_modified->setText(formatDate(modified));
    m_titleModified->setText(modified.isValid() ? QStringLiteral("Modified: %1").arg(formatDate(modified)) : QString());
    m_created->setText(formatDate(info.birthTime()));
    m_kind->setText(kindForPath(m_path));
    // No size is worked out for a folder; both of its size fields stay empty.
    if (folder) {
        m_size->clear();
        m_titleSize->clear();
    } else {
        QString size;
        QString title;
        sizeTexts(quint64(info.size()), &size, &title);
        m_size->setText(size);
        m_titleSize->setText(title);
    }
    m_location->setText(locationForPath(m_path));
}

QString KELGetInfoController::fileNameText() const { return m_fileName->text(); }
QString KELGetInfoController::kindText() const { return m_kind->text(); }
QString KELGetInfoController::sizeText() const { return m_size->text(); }
QString KELGetInfoController::titleSizeText() const { return m_titleSize->text(); }
QString KELGetInfoController::modifiedText() const { return m_modified->text(); }
QString KELGetInfoController::titleModifiedText() const { return m_titleModified->text(); }
QString KELGetInfoController::createdText() const { return m_created->text(); }
QString KELGetInfoController::locationText() const { return m_location->text(); }
// This is empty when the window has no preview section.
QString KELGetInfoController::previewFileText() const { return m_previewFilePath ? m_previewFilePath->text() : QString(); }

// ---------------------------------------------------------------- preview file

void KELGetInfoController::updatePreviewFile(const QString& path)
{
    if (!m_previewFilePath)
        return;
    // Clear is hidden while there is no preview file, and the path is shown as its components
    // joined by triangles: "/a/b.html" appears as "a ▸ b.html".
    m_clearPreviewFile->setHidden(path.isEmpty());
    m_previewFilePath->setText(path.isEmpty() ? QString() : path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QStringLiteral(" \u25b8 ")));
}

void KELGetInfoController::choosePreviewFile()
{
    const QString current = filePrefs().currentPreviewFile();
    // The panel opens in the folder of the current preview file, or in the file's own folder when
    // there is none.
    const QString start = QFileInfo(current.isEmpty() ? m_path : current).absolutePath();
    QString chosen;
    if (fileChooser()) {
        chosen = fileChooser()(start);
    } else {
        QFileDialog panel(m_window, QString(), start);
        panel.setFileMode(QFileDialog::ExistingFile);
        panel.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
        if (panel.exec() == QDialog::Accepted && !panel.selectedFiles().isEmpty())
            chosen = panel.selectedFiles().constFirst();
    }
    // A cancelled or empty choice leaves both the field and the prefs as they were.
    if (chosen.isEmpty())
        return;
    updatePreviewFile(chosen);
    KELFilePrefs& prefs = filePrefs();
    prefs.setCurrentPreviewFile(chosen);
    KELFilePrefsManager::sharedFilePrefsManager().saveFilePrefs(prefs);
}

void KELGetInfoController::clearPreviewFile()
{
    // The field is emptied (which also hides Clear), and then the stored preview file is cleared
    // and saved.
    updatePreviewFile(QString());
    KELFilePrefs& prefs = filePrefs();
    prefs.setCurrentPreviewFile(QString());
    KELFilePrefsManager::sharedFilePrefsManager().saveFilePrefs(prefs);
}

// ---------------------------------------------------------------- encoding

void KELGetInfoController::selectEncoding()
{
    if (!m_encodingPopUp)
        return;
    // An item without encoding data, the "Automatic" item, maps to NoEncoding.
    const QVariant data = m_encodingPopUp->currentData(KELEncodingPopUpButtonCell::EncodingRole);
    const kit::StringEncoding chosen = data.isValid() ? kit::StringEncoding(data.toULongLong()) : kit::NoEncoding;
    KELFilePrefs& prefs = filePrefs();
    const kit::StringEncoding chosenBefore = prefs.encoding();
    // Picking the encoding already stored saves nothing and leaves any open document alone.
    if (chosen == chosenBefore)
        return;
    prefs.setEncoding(chosen);
    KELFilePrefsManager::sharedFilePrefsManager().saveFilePrefs(prefs);
    MyDocumentController* controller = MyDocumentController::sharedDocumentController();
    // Only a document that is open for this path is changed; with none open, only the prefs
    // change.
    auto* document = controller ? qobject_cast<MyDocument*>(controller->documentForURL(QUrl::fromLocalFile(m_path))) : nullptr;
    if (!document)
        return;
    const bool differs = document->documentEncoding() != chosen;
    const bool clean = !document->isDocumentEdited();
    // A document already in the chosen encoding, or one with unsaved edits, just takes the
    // encoding without a reload, so the edits are not re-read from disk.
    if (!differs || !clean) {
        document->setDocumentEncoding(chosen);
        return;
    }
    // Asked before the document changes: declining leaves it as it was, unedited,
    // and only its next save uses the chosen encoding.
    kit::Alert alert;
    alert.setMessageText(QStringLiteral("Would you like to reload the document \"%1\" using the selected encoding?")
                             .arg(QFileInfo(m_path).fileName()));
    alert.setInformativeText(QString());
    alert.addButton(QStringLiteral("Reload"));
    alert.addButton(QStringLiteral("Cancel"));
    const bool reload = alert.runModal() == kit::Alert::FirstButtonReturn;
    // Kept so that the document, the prefs and the pop-up can go back to it if the reload fails.
    const kit::StringEncoding readIn = document->documentEncoding();
    document->setDocumentEncoding(chosen, reload);
    if (!reload)
        return;
    // The reload reads the file from disk again; the document's windows come forward whether or
    // not it succeeds.
    const bool reverted = document->revertToSaved();
    document->showWindows();
    if (!reverted) {
        // The reload was refused (and said why): the text stays as it was read, and so
        // does its encoding, for the document, the file and this window.
        document->setDocumentEncoding(readIn);
        KELFilePrefs& kept = filePrefs();
        kept.setEncoding(chosenBefore);
        KELFilePrefsManager::sharedFilePrefsManager().saveFilePrefs(kept);
        if (m_encodingPopUp)
            KELEncodingManager::sharedInstance().setupPopUpCell(m_encodingPopUp, readIn, false);
        return;
    }
    // The read falls back on the encodings that do read the file: say so, and show
    // the one in use, which saving writes.
    const kit::StringEncoding used = document->documentEncoding();
    if (!reverted || used == chosen)
        return;
    if (m_encodingPopUp)
        KELEncodingManager::sharedInstance().setupPopUpCell(m_encodingPopUp, used, false);
    kit::Alert notice;
    notice.setWindow(m_window);
    notice.setMessageText(QStringLiteral("The file \"%1\" cannot be read as %2.")
                              .arg(QFileInfo(m_path).fileName(), KELEncodingManager::nameForEncoding(chosen).value_or(QString())));
    notice.setInformativeText(QStringLiteral("It was read as %1, the encoding it is shown and saved in.")
                                  .arg(KELEncodingManager::nameForEncoding(used).value_or(QString())));
    notice.addButton(QStringLiteral("OK"));
    notice.runModal();
}
