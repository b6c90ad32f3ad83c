/*
 * Edits a component variable that names a file, either as a local path or as a typed URL; for
 * image variables it also keeps a width and a height that follow the picture.
 * KELFileVariableController stores three keys (selected view index, local path, url), derives
 * fileUrl and objectValue from them, and routes every write through setKey so observers and
 * widgets see it. KELImageFileVariableController adds size text, a proportion lock and a default
 * image. After a local path is chosen or a URL is fetched, it reads the picture on a worker
 * thread. A counter is bumped on each new check, edit and close, so late results from an earlier
 * read are dropped. Until makeView builds the widgets, updateControls, updateSizeControls and
 * setPictureStatus only change stored state, since each one checks its widget pointers first.
 */
#include "componentui/KELFileVariableControllers.h"

#include "componentui/KELRemoteResourceGate.h"
#include "components/KELComponentDefaultImageManager.h"
#include "document/DocumentWindowController.h"
#include "document/MyDocument.h"
#include "document/MyDocumentController.h"
#include "kit/Log.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Key names shared by value, setValue, setKey, the undo names and the restore list; a key that
// matches none of them falls through to KELVariableController.
const QString SelectedViewIndexKey = QStringLiteral("selectedViewIndex");
const QString LocalPathKey = QStringLiteral("localPath");
const QString UrlKey = QStringLiteral("url");
const QString FileUrlKey = QStringLiteral("fileUrl");
const QString ObjectValueKey = QStringLiteral("objectValue");
const QString WidthTextKey = QStringLiteral("widthTextValue");
const QString HeightTextKey = QStringLiteral("heightTextValue");
const QString LockedKey = QStringLiteral("lockedProportion");
// A second name for the local path, used by the file view's binding, so that writes coming from
// the well also run didSelectLocalPath.
const QString LocalPathFromFileViewKey = QStringLiteral("localPathFromFileView");
} // namespace

// --- File editor

KELFileVariableController::KELFileVariableController(const KELComponentVariable& variable)
    : KELFileVariableController(variable, QStringLiteral("KELFileVariableController"))
{
}

KELFileVariableController::KELFileVariableController(const KELComponentVariable& variable, const QString& className)
    : KELVariableController(variable, className)
{
    // fileUrl and objectValue are computed, not stored, so their observers are notified whenever
    // any of the three stored keys changes.
    setKeyPathsAffectingKey(FileUrlKey, { SelectedViewIndexKey, LocalPathKey, UrlKey });
    setKeyPathsAffectingKey(ObjectValueKey, { SelectedViewIndexKey, LocalPathKey, UrlKey });
    setKeyPathsAffectingKey(LocalPathFromFileViewKey, { LocalPathKey });
}

KELFileVariableController::~KELFileVariableController() = default;

QUrl KELFileVariableController::urlFromText(const QString& text)
{
    // Empty text gives an empty URL, which callers treat as "no file".
    if (text.isEmpty())
        return QUrl();
    QUrl url(text, QUrl::StrictMode);
    if (url.isValid())
        return url;
    return QUrl::fromEncoded(QUrl::toPercentEncoding(text, "!#$&'()*+,/:;=?@[]~%"), QUrl::TolerantMode);
}

QUrl KELFileVariableController::fileUrl() const
{
    // Index 0 is the local pane and any other index counts as the URL pane.
    if (m_selectedViewIndex != 0)
        return urlFromText(m_url);
    // An empty path gives an empty URL rather than a file URL for "".
    return m_localPath.isEmpty() ? QUrl() : QUrl::fromLocalFile(m_localPath);
}

void KELFileVariableController::setFileUrl(const QUrl& url)
{
    // An empty URL clears only the field of the current pane; the index and the other pane's field
    // are kept.
    if (url.isEmpty()) {
        setKey(m_selectedViewIndex != 0 ? UrlKey : LocalPathKey, QString());
        return;
    }
    // One named step for the changes that follow.
    if (KELComponentUndoManager* manager = undoManager()) {
        auto action = KELComponentUndoAction::undoAction();
        action->setActionName(url.isLocalFile() ? QStringLiteral("Select Local File") : QStringLiteral("Select URL"));
        manager->registerUndoForKeyPath(FileUrlKey, *this, action);
    }
    // File URLs switch to pane 0 and then run didSelectLocalPath, which the image subclass uses to
    // read the size; other URLs switch to pane 1 and keep their text as given.
    if (url.isLocalFile()) {
        setKey(SelectedViewIndexKey, 0);
        setKey(LocalPathKey, url.toLocalFile());
        didSelectLocalPath();
    } else {
        setKey(SelectedViewIndexKey, 1);
        setKey(UrlKey, url.toString());
    }
}

bool KELFileVariableController::isValidFileUrl(const QUrl& url) const
{
    // Non-file URLs always pass; only local paths are checked.
    if (!url.isLocalFile())
        return true;
    const QString path = url.toLocalFile();
    const QStringList types = allowedFileTypes();
    // The suffix is lowercased before the lookup, so "b.PNG" passes against "png". An empty type
    // list accepts any suffix, but with a list, a folder without a suffix fails here before
    // allowsDirectories is asked.
    if (!types.isEmpty() && !types.contains(QFileInfo(path).suffix().toLower()))
        return false;
    const QFileInfo info(path);
    // A path that does not exist yet is accepted; only existing entries are checked against
    // allowsDirectories and allowsFiles.
    if (!info.exists())
        return true;
    if (info.isDir())
        return allowsDirectories();
    return allowsFiles();
}

QString KELFileVariableController::audioMimeType(const QUrl& url)
{
    // An empty URL falls back to audio/mpeg.
    if (url.isEmpty())
        return QStringLiteral("audio/mpeg");
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    if (extension == QLatin1String("oga") || extension == QLatin1String("ogg") || extension == QLatin1String("ogv") || extension == QLatin1String("spx"))
        return QStringLiteral("audio/ogg");
    if (extension == QLatin1String("mp3"))
        return QStringLiteral("audio/mpeg");
    if (extension == QLatin1String("m4a") || extension == QLatin1String("mp4"))
        return QStringLiteral("audio/mp4");
    // Other suffixes pass through, e.g. "wav" gives "audio/wav"; with no suffix the result is just
    // "audio/".
    return QStringLiteral("audio/") + extension;
}

QString KELFileVariableController::videoMimeType(const QUrl& url)
{
    if (url.isEmpty())
        return QStringLiteral("video/mp4");
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    if (extension == QLatin1String("ogv"))
        return QStringLiteral("video/ogg");
    if (extension == QLatin1String("mpg"))
        return QStringLiteral("video/mpeg");
    // Other suffixes pass through, e.g. "mov" gives "video/mov".
    return QStringLiteral("video/") + extension;
}

QVariant KELFileVariableController::value(const QString& key) const
{
    if (key == FileUrlKey) {
        const QUrl url = fileUrl();
        // An empty URL is reported as an invalid QVariant, so readers see "no value" rather than
        // an empty URL.
        return url.isEmpty() ? QVariant() : QVariant(url);
    }
    if (key == ObjectValueKey)
        return objectValue();
    if (key == SelectedViewIndexKey)
        return m_selectedViewIndex;
    // Both local-path names read the same field.
    if (key == LocalPathKey || key == LocalPathFromFileViewKey)
        return m_localPath;
    if (key == UrlKey)
        return m_url;
    if (key == QLatin1String("audioMimeType"))
        return audioMimeType(fileUrl());
    if (key == QLatin1String("videoMimeType"))
        return videoMimeType(fileUrl());
    return KELVariableController::value(key);
}

void KELFileVariableController::setKey(const QString& key, const QVariant& value)
{
    // Writing an equal value does nothing: there is no notification and no control update. The
    // comparison goes through value(), so a subclass's answer for the key counts.
    if (this->value(key) == value)
        return;
    willChangeValueForKey(key);
    // Only the three stored keys are written; any other key would still be notified without
    // storing anything.
    if (key == SelectedViewIndexKey)
        m_selectedViewIndex = int(KELExpression::integerValue(value));
    else if (key == LocalPathKey)
        m_localPath = KELExpression::stringValue(value);
    else if (key == UrlKey)
        m_url = KELExpression::stringValue(value);
    didChangeValueForKey(key);
    // Keeps the popup, the panes and the URL field in step after each stored change.
    updateControls();
}

void KELFileVariableController::setValue(const QString& key, const QVariant& value)
{
    if (key == FileUrlKey) {
        // Text is parsed as a URL, not as a path: "/tmp/a.png" has no scheme, is not a local-file
        // URL and so lands in the URL pane. setObjectValue, by contrast, treats a string as a
        // local path.
        setFileUrl(value.metaType().id() == QMetaType::QUrl ? value.toUrl() : urlFromText(KELExpression::stringValue(value)));
        return;
    }
    if (key == SelectedViewIndexKey || key == LocalPathKey || key == UrlKey) {
        setKey(key, value);
        // A direct write of the local path (the Clear button, for one) also reruns the picture
        // handling; index and url writes do not.
        if (key == LocalPathKey)
            didSelectLocalPath();
        return;
    }
    if (key == LocalPathFromFileViewKey) {
        // A file dropped on the well.
        setKey(LocalPathKey, value);
        didSelectLocalPath();
        return;
    }
    KELVariableController::setValue(key, value);
}

KELComponentValueMap KELFileVariableController::rootKeyPaths() const
{
    // Pairs each stored key with the name given to its change.
    return { { SelectedViewIndexKey, KELComponentValue::componentValue(QStringLiteral("Change File Type")) },
        { LocalPathKey, KELComponentValue::componentValue(QStringLiteral("Select Local File")) },
        { UrlKey, KELComponentValue::componentValue(QStringLiteral("Edit URL"), true) } };
}

QStringList KELFileVariableController::restorableStateKeyPaths() const
{
    // Only the stored keys are kept; the derived keys are recomputed from them.
    return { SelectedViewIndexKey, LocalPathKey, UrlKey };
}

QVariant KELFileVariableController::objectValue() const
{
    return value(FileUrlKey);
}

void KELFileVariableController::setObjectValue(const QVariant& value)
{
    // An invalid value clears the field of the current pane.
    if (!value.isValid()) {
        setFileUrl(QUrl());
        return;
    }
    if (value.metaType().id() == QMetaType::QString) {
        // A string is a local path: "/tmp/a.png" becomes a file URL in pane 0, and an empty string
        // gives an empty URL and clears the field.
        setFileUrl(QUrl::fromLocalFile(value.toString()));
        return;
    }
    if (value.metaType().id() == QMetaType::QUrl) {
        setFileUrl(value.toUrl());
        return;
    }
    // Any other type is only logged, and the stored file stays unchanged.
    kit::log(QStringLiteral("File object value must be a url: %1").arg(value.toString()));
}

void KELFileVariableController::updateControls()
{
    if (m_typePopUp && m_typePopUp->currentIndex() != (m_selectedViewIndex == 0 ? 0 : 1)) {
        // The blocker keeps this programmatic change from reaching listeners of the popup's change
        // signals.
        const QSignalBlocker blocker(m_typePopUp);
        m_typePopUp->setCurrentIndex(m_selectedViewIndex == 0 ? 0 : 1);
    }
    if (m_panes)
        m_panes->setCurrentIndex(m_selectedViewIndex == 0 ? 0 : 1);
    // The field is rewritten only when it differs. The cursor is restored and clamped, so a cursor
    // at 10 in text now 6 long ends at 6 instead of jumping to the end.
    if (m_urlField && m_urlField->text() != m_url) {
        const int cursor = m_urlField->cursorPosition();
        m_urlField->setText(m_url);
        m_urlField->setCursorPosition(qMin(cursor, int(m_url.size())));
    }
}

QString KELFileVariableController::startFolder()
{
    // The files of a component are the site's: the folder of the page it goes into,
    // else the folder of an open site, else the home folder (never the folder the
    // program happened to start in).
    if (MyDocumentController* documents = MyDocumentController::sharedDocumentController()) {
        // The active document wins over the front-most one; only a saved document, one with a file
        // path, gives a folder.
        MyDocument* document = documents->activeDocument() ? documents->activeDocument() : documents->frontMostDocument();
        if (document && !document->filePath().isEmpty())
            return QFileInfo(document->filePath()).path();
        // Projects are tried in the order projectDocuments lists them, and the first one with a
        // directory wins.
        for (DocumentWindowController* project : documents->projectDocuments())
            if (project && !project->directory().isEmpty())
                return project->directory();
    }
    return QDir::homePath();
}

QFileDialog* KELFileVariableController::selectFile(bool folders)
{
    // The dialog belongs to the select button's window when the view exists, else it has no
    // parent.
    QWidget* owner = m_selectButton ? m_selectButton->window() : nullptr;
    auto* panel = new QFileDialog(owner, folders ? QStringLiteral("Select Folder") : QStringLiteral("Select File"));
    // The dialog deletes itself on close, so the returned pointer is good only while it is open.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    panel->setFileMode(folders ? QFileDialog::Directory : QFileDialog::ExistingFile);
    if (folders)
        panel->setOption(QFileDialog::ShowDirsOnly);
    // The dialog starts in the folder of the current path when there is one.
    panel->setDirectory(!m_localPath.isEmpty() ? QFileInfo(m_localPath).path() : startFolder());
    QStringList filters;
    for (const QString& type : allowedFileTypes())
        filters << QStringLiteral("*.") + type;
    // Filters such as "Files (*.png *.jpg)" apply only when picking files; folder dialogs ignore
    // the type list.
    if (!folders && !filters.isEmpty())
        panel->setNameFilter(QStringLiteral("Files (%1)").arg(filters.join(QLatin1Char(' '))));
    // A weak pointer lets a dialog that is still open after the controller is gone do nothing;
    // shared_from_this needs the controller to be held by a std::shared_ptr.
    const std::weak_ptr<kit::KeyValueObject> weakSelf = shared_from_this();
    QObject::connect(panel, &QFileDialog::fileSelected, panel, [weakSelf](const QString& path) {
        auto self = std::static_pointer_cast<KELFileVariableController>(weakSelf.lock());
        // A cancelled dialog or an empty path changes nothing.
        if (self && !path.isEmpty())
            self->setFileUrl(QUrl::fromLocalFile(path));
    });
    panel->setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
    // open() returns at once; the choice arrives later through fileSelected.
    panel->open();
    return panel;
}

void KELFileVariableController::urlWasTyped(const QString& text)
{
    // Here typing only stores the text; the image subclass overrides this to fetch after a pause.
    setValue(UrlKey, text);
}

void KELFileVariableController::controllerWillClose()
{
    // The binding is dropped so the file view no longer writes into a closing controller.
    if (m_fileView)
        m_fileView->unbind(KELFileView::FileNameBinding);
    KELVariableController::controllerWillClose();
}

QWidget* KELFileVariableController::makeView()
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_typePopUp = new QComboBox(box);
    // Item order matters: item 0 must be the local pane and item 1 the URL pane, matching how
    // updateControls maps m_selectedViewIndex.
    m_typePopUp->addItems({ QStringLiteral("Local File"), QStringLiteral("URL") });
    m_typePopUp->setAccessibleName(QStringLiteral("%1 Kind").arg(name()));
    layout->addWidget(m_typePopUp, 0, Qt::AlignLeft);
    m_panes = new QStackedWidget(box);

    // The local pane: the file well, and beside it the buttons that choose and clear.
    auto* local = new QWidget;
    auto* localLayout = new QHBoxLayout(local);
    localLayout->setContentsMargins(0, 0, 0, 0);
    m_fileView = new KELFileView(local);
    m_fileView->setEditable(true);
    m_fileView->setMultiLine(true);
    m_fileView->setMaxComponents(2);
    m_fileView->setAccessibleName(name());
    // The well is bound to LocalPathFromFileViewKey, which setValue turns into a local-path write
    // plus didSelectLocalPath.
    m_fileView->bind(KELFileView::FileNameBinding, shared_from_this(), LocalPathFromFileViewKey);
    const std::weak_ptr<kit::KeyValueObject> weakSelf = shared_from_this();
    // Drops go through isValidFileUrl, so wrong suffixes or wrong kinds of entry are refused
    // before they reach the controller.
    m_fileView->shouldAcceptDropForFileName = [weakSelf](const QString& path) {
        auto self = std::static_pointer_cast<KELFileVariableController>(weakSelf.lock());
        return self && self->isValidFileUrl(QUrl::fromLocalFile(path));
    };
    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(2);
    m_selectButton = new QPushButton(QStringLiteral("Select…"), local);
    m_selectButton->setAccessibleName(QStringLiteral("Select %1…").arg(name()));
    if (allowsFiles() && allowsDirectories()) {
        // A file or a folder: the button offers both.
        auto* menu = new QMenu(m_selectButton);
        menu->addAction(QStringLiteral("File…"), m_selectButton, [this] { selectFile(false); });
        menu->addAction(QStringLiteral("Folder…"), m_selectButton, [this] { selectFile(true); });
        m_selectButton->setMenu(menu);
    } else {
        // With only one kind allowed, the button opens a folder dialog exactly when files are not
        // allowed.
        QObject::connect(m_selectButton, &QPushButton::clicked, m_selectButton, [this] { selectFile(!allowsFiles()); });
    }
    auto* clear = new QPushButton(QStringLiteral("Clear"), local);
    buttons->addWidget(m_selectButton);
    buttons->addWidget(clear);
    buttons->addStretch(1);
    localLayout->addWidget(m_fileView, 1);
    localLayout->addLayout(buttons);
    // The local pane is added first, so it is index 0 of the stack.
    m_panes->addWidget(local);

    auto* urlPane = new QWidget;
    auto* urlLayout = new QVBoxLayout(urlPane);
    urlLayout->setContentsMargins(0, 0, 0, 0);
    m_urlField = new QLineEdit(urlPane);
    m_urlField->setAccessibleName(QStringLiteral("%1 URL").arg(name()));
    urlLayout->addWidget(m_urlField);
    urlLayout->addStretch(1);
    m_panes->addWidget(urlPane);
    layout->addWidget(m_panes);
    // Hook for subclasses to add rows; the image subclass expects box to keep this QVBoxLayout.
    addControls(box);
    // Run once the widgets exist, so they start out showing the current state.
    updateControls();

    // activated fires only for a user's choice, not for the index set in updateControls.
    QObject::connect(m_typePopUp, qOverload<int>(&QComboBox::activated), m_typePopUp,
        [this](int index) { setValue(SelectedViewIndexKey, index); });
    QObject::connect(clear, &QPushButton::clicked, clear, [this] { setValue(LocalPathKey, QString()); });
    // textEdited is not emitted by setText, so updateControls rewriting the field does not loop
    // back into urlWasTyped.
    QObject::connect(m_urlField, &QLineEdit::textEdited, m_urlField, [this](const QString& text) { urlWasTyped(text); });
    KELVariableView* row = KELMakeVariableRow(*this, box);
    // Aligns the row's first item to the top, as the variable's box may be taller than one line;
    // this relies on the row's layout being a QHBoxLayout.
    static_cast<QHBoxLayout*>(row->layout())->setAlignment(row->layout()->itemAt(0)->widget(), Qt::AlignTop);
    return row;
}

// --- Image editor

KELImageFileVariableController::KELImageFileVariableController(const KELComponentVariable& variable)
    : KELFileVariableController(variable, QStringLiteral("KELImageFileVariableController"))
{
    // width and height are derived from the text keys, so observers of the numbers hear about text
    // changes.
    setKeyPathsAffectingKey(QStringLiteral("width"), { WidthTextKey });
    setKeyPathsAffectingKey(QStringLiteral("height"), { HeightTextKey });
    setKeyPathsAffectingKey(FileUrlKey, { SelectedViewIndexKey, LocalPathKey, UrlKey });
}

KELImageFileVariableController::~KELImageFileVariableController()
{
    // Stops the delay timer and any running connection before the controller goes away.
    cancelFetch();
}

const KELComponentImageFileVariable& KELImageFileVariableController::imageVariable() const
{
    // Assumes the variable is a KELComponentImageFileVariable; the cast is not checked.
    return static_cast<const KELComponentImageFileVariable&>(variable());
}

QStringList KELImageFileVariableController::allowedFileTypes() const
{
    // Built once per process, in lowercase, from the formats QImageReader reports on the first
    // call.
    static const QStringList types = [] {
        QStringList list;
        for (const QByteArray& format : QImageReader::supportedImageFormats())
            list << QString::fromLatin1(format).toLower();
        return list;
    }();
    return types;
}

qint64 KELImageFileVariableController::clampedDimension(const QString& text)
{
    // When scanInteger finds no number the result is 0, and values outside 0…MaximumDimension are
    // pinned to the nearer bound.
    return qBound<qint64>(0, scanInteger(text).value_or(0), MaximumDimension);
}

QUrl KELImageFileVariableController::fileUrl() const
{
    const QUrl own = KELFileVariableController::fileUrl();
    if (!own.isEmpty() && !own.path().isEmpty())
        return own;
    return m_defaultUrl;
}

QVariant KELImageFileVariableController::objectValue() const
{
    const QUrl url = fileUrl();
    // The default image reads as no value, so it is never stored as the variable's choice.
    return url.isEmpty() || url == m_defaultUrl ? QVariant() : QVariant(url);
}

void KELImageFileVariableController::setSizeText(const QString& key, const QString& text)
{
    QString& stored = key == WidthTextKey ? m_widthTextValue : m_heightTextValue;
    // Equal text does nothing; the key picks the field, with anything other than the width key
    // writing the height.
    if (stored == text)
        return;
    willChangeValueForKey(key);
    stored = text;
    didChangeValueForKey(key);
    updateSizeControls();
}

void KELImageFileVariableController::setWidthTextValueSynced(const QString& text)
{
    // An edit by hand stops a pending fetch, so a late fetched size cannot overwrite it.
    cancelFetch();
    setSizeText(WidthTextKey, text);
    // Height = width / proportion, truncated: at 600×400 the proportion is 1.5, so width 300 gives
    // 200 and width 301 also gives 200.
    if (m_lockedProportion && m_proportionValue > 0)
        setSizeText(HeightTextKey, QString::number(qint64(double(width()) / m_proportionValue)));
}

void KELImageFileVariableController::setHeightTextValueSynced(const QString& text)
{
    cancelFetch();
    setSizeText(HeightTextKey, text);
    // Width = height × proportion, truncated: with 1.5, height 100 gives 150.
    if (m_lockedProportion && m_proportionValue > 0)
        setSizeText(WidthTextKey, QString::number(qint64(double(height()) * m_proportionValue)));
}

void KELImageFileVariableController::applyImageSize(const QSize& size)
{
    setSizeText(WidthTextKey, QString::number(size.width()));
    setSizeText(HeightTextKey, QString::number(size.height()));
    // The proportion comes from the stored pair, e.g. 800×600 gives 1.333…; a zero height gives 0,
    // and the lock then stops syncing until a real size arrives.
    m_proportionValue = height() > 0 ? double(width()) / double(height()) : 0;
}

QVariant KELImageFileVariableController::value(const QString& key) const
{
    if (key == QLatin1String("width"))
        return qlonglong(width());
    if (key == QLatin1String("height"))
        return qlonglong(height());
    if (key == WidthTextKey)
        return m_widthTextValue;
    if (key == HeightTextKey)
        return m_heightTextValue;
    if (key == LockedKey)
        return m_lockedProportion;
    if (key == QLatin1String("proportionValue"))
        return m_proportionValue;
    if (key == QLatin1String("urlWithFetch"))
        return m_url;
    return KELFileVariableController::value(key);
}

void KELImageFileVariableController::setValue(const QString& key, const QVariant& value)
{
    // Plain text writes skip the lock. During undo or redo the proportion is recomputed, so the
    // lock follows the restored pair.
    if (key == WidthTextKey || key == HeightTextKey) {
        cancelFetch();
        setSizeText(key, KELExpression::stringValue(value));
        if (isUndoing() || isRedoing())
            m_proportionValue = height() > 0 ? double(width()) / double(height()) : 0;
        return;
    }
    // "width" and "height" go through the synced setters, so they honour the lock.
    if (key == QLatin1String("widthTextValueSynced") || key == QLatin1String("width")) {
        setWidthTextValueSynced(KELExpression::stringValue(value));
        return;
    }
    if (key == QLatin1String("heightTextValueSynced") || key == QLatin1String("height")) {
        setHeightTextValueSynced(KELExpression::stringValue(value));
        return;
    }
    if (key == LockedKey) {
        const bool on = KELExpression::booleanValue(value);
        if (on == m_lockedProportion)
            return;
        willChangeValueForKey(LockedKey);
        m_lockedProportion = on;
        didChangeValueForKey(LockedKey);
        // Setting the box fires its toggled signal, which comes back here and stops at the
        // equality check above.
        if (m_lockBox)
            m_lockBox->setChecked(on);
        return;
    }
    if (key == QLatin1String("proportionValue")) {
        // Written without notification; this key only restores the ratio.
        m_proportionValue = value.toDouble();
        return;
    }
    if (key == QLatin1String("urlWithFetch")) {
        setKey(UrlKey, value);
        // Unlike a typed URL, this fetches at once, without the delay.
        fetch();
        return;
    }
    if (key == SelectedViewIndexKey) {
        setKey(SelectedViewIndexKey, value);
        cancelFetch();
        // Switching panes drops pending work; the URL pane fetches its address and the local pane
        // rereads its path.
        if (m_selectedViewIndex != 0)
            fetch();
        else
            didSelectLocalPath();
        return;
    }
    KELFileVariableController::setValue(key, value);
}

KELComponentValueMap KELImageFileVariableController::rootKeyPaths() const
{
    KELComponentValueMap paths = KELFileVariableController::rootKeyPaths();
    // The size and lock changes are named after the variable, e.g. "Change Photo Width".
    paths.insert(WidthTextKey, KELComponentValue::componentValue(QStringLiteral("Change %1 Width").arg(name()), true));
    paths.insert(HeightTextKey, KELComponentValue::componentValue(QStringLiteral("Change %1 Height").arg(name()), true));
    paths.insert(LockedKey, KELComponentValue::componentValue(QStringLiteral("Lock/Unlock %1 Dimensions").arg(name())));
    return paths;
}

QStringList KELImageFileVariableController::restorableStateKeyPaths() const
{
    // proportionValue is restored with the sizes, so the lock keeps its ratio without reading the
    // picture again.
    return KELFileVariableController::restorableStateKeyPaths()
        + QStringList { WidthTextKey, HeightTextKey, LockedKey, QStringLiteral("proportionValue") };
}

void KELImageFileVariableController::initializationComplete()
{
    KELFileVariableController::initializationComplete();
    if (!imageVariable().useDefaultImage())
        return;
    QList<quint64> indices;
    // Negative index-path entries count as 0, and an empty path asks for the image at index 0.
    for (const qsizetype i : indexPath())
        indices << quint64(qMax<qsizetype>(0, i));
    m_defaultUrl = KELComponentDefaultImageManager::sharedInstance().defaultImageForIndices(indices.isEmpty() ? QList<quint64> { 0 } : indices);
    // Only the header is read here; if the default file gives no size, the sizes are left as they
    // are.
    const QSize size = QImageReader(m_defaultUrl.toLocalFile()).size();
    if (size.isValid()) {
        applyImageSize(size);
        // With the lock on, a 400×300 default and a default width of 200 give a height of 150;
        // with it off the height stays 300.
        if (const auto defaultWidth = imageVariable().defaultWidth())
            setWidthTextValueSynced(QString::number(*defaultWidth));
    }
}

void KELImageFileVariableController::controllerWillClose()
{
    cancelFetch();
    // A worker that finishes after close finds its token stale and drops its result.
    ++m_pictureCheck;
    KELFileVariableController::controllerWillClose();
}

void KELImageFileVariableController::didSelectLocalPath()
{
    cancelFetch();
    if (m_localPath.isEmpty()) {
        // An empty path also invalidates any check still running and clears the status.
        ++m_pictureCheck;
        setPictureStatus(QString(), false);
        return;
    }
    QImageReader reader(m_localPath);
    const QSize size = reader.size();
    // The header size is applied at once; checkPicture is passed false because the size is already
    // set.
    if (size.isValid())
        applyImageSize(size);
    // The size comes from the file's header; whether the picture itself reads is
    // learnt in the background.
    checkPicture(m_localPath, QByteArray(), false);
}

void KELImageFileVariableController::cancelFetch()
{
    // The delay timer is stopped first, so a typed address waiting to be fetched is dropped too.
    if (m_fetchDelay)
        m_fetchDelay->stop();
    bool cancelled = false;
    if (m_connection) {
        m_connection->cancel();
        m_connection.reset();
        cancelled = true;
    }
    // A fetched picture still being read must not set its size after an edit.
    if (m_checkingFetchedData) {
        ++m_pictureCheck;
        m_checkingFetchedData = false;
        cancelled = true;
    }
    // The status is cleared only when something was actually cancelled; this clears any problem
    // text as well as the loading note.
    if (cancelled && m_pictureLoading)
        setPictureStatus(QString(), false);
}

bool KELImageFileVariableController::fetchIsPending() const
{
    // Only the typing delay counts; a connection already under way does not.
    return m_fetchDelay && m_fetchDelay->isActive();
}

void KELImageFileVariableController::urlWasTyped(const QString& text)
{
    // The typed address is fetched once the typing pauses, not at every keystroke.
    cancelFetch();
    setKey(UrlKey, text);
    if (!m_fetchDelay) {
        // Made on first use and parented to the URL field, so it goes away with the view.
        m_fetchDelay = new QTimer(m_urlField);
        m_fetchDelay->setSingleShot(true);
        m_fetchDelay->setInterval(FetchDelayMilliseconds);
        QObject::connect(m_fetchDelay, &QTimer::timeout, m_fetchDelay, [this] { fetch(); });
    }
    // Restarting on each keystroke means the fetch runs FetchDelayMilliseconds after the last one.
    m_fetchDelay->start();
}

void KELImageFileVariableController::fetch()
{
    cancelFetch();
    // Bumping the counter drops any picture check still running from an earlier address.
    ++m_pictureCheck;
    const QUrl url = urlFromText(m_url);
    // Text with no host that is not a file URL is not fetched: a partly typed "example" parses as
    // a relative URL and just clears the status.
    if (url.isEmpty() || (url.host().isEmpty() && !url.isLocalFile())) {
        setPictureStatus(QString(), false);
        return;
    }
    setPictureStatus(QString(), true);
    const std::weak_ptr<kit::KeyValueObject> weakSelf = shared_from_this();
    m_connection = std::make_unique<KELURLAsyncConnection>(
        url,
        [weakSelf, url](KELURLAsyncConnection& connection, const QByteArray& data) {
            auto self = std::static_pointer_cast<KELImageFileVariableController>(weakSelf.lock());
            // Callbacks from a connection that has since been replaced or cancelled are ignored.
            if (!self || self->m_connection.get() != &connection)
                return;
            // The preview may show it: it ended within the cap.
            KELRemoteResourceGate::shared().record(url, true);
            // Fetched data is checked with applySize true, so its size replaces the current one if
            // it differs.
            self->checkPicture(QString(), data, true);
            // The connection is done; it goes on a later turn, not inside its own callback.
            QTimer::singleShot(0, [weakSelf, done = &connection] {
                auto owner = std::static_pointer_cast<KELImageFileVariableController>(weakSelf.lock());
                if (owner && owner->m_connection.get() == done)
                    owner->m_connection.reset();
            });
        },
        [weakSelf, url](KELURLAsyncConnection& connection, const kit::Error& error) {
            auto self = std::static_pointer_cast<KELImageFileVariableController>(weakSelf.lock());
            if (!self || self->m_connection.get() != &connection)
                return;
            // A failed fetch is recorded with the gate as well, and its error text becomes the
            // status.
            KELRemoteResourceGate::shared().record(url, false);
            self->setPictureStatus(error.localizedDescription(), false);
        },
        m_fetchTimeout);
}

QString KELImageFileVariableController::problemReadingPicture(QImageReader& reader, QSize* size)
{
    // Asked before the header is read: a handler checks the data's first bytes.
    const bool readable = reader.canRead();
    // When no handler recognises the data, the format is reported, not damage, and size is left
    // untouched.
    if (!readable && reader.error() == QImageReader::UnsupportedFormatError)
        return QStringLiteral("it is not a picture in a format the program reads");
    const QSize header = readable ? reader.size() : QSize();
    // The header size is handed back even if later steps fail.
    if (size)
        *size = header;
    if (!readable || !header.isValid())
        return QStringLiteral("the file is damaged or incomplete");
    // The reader refuses pictures that would take more memory than its limit allows.
    const qint64 limit = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // The estimate takes 4 bytes per pixel against a limit given in MB: under 256 MB,
    // 10000×10000×4 = 400,000,000 bytes is refused; a limit of 0 skips the check.
    if (limit > 0 && qint64(header.width()) * qint64(header.height()) * 4 > limit)
        return QStringLiteral("at %1 × %2 pixels it is larger than the %3 MB a picture may take")
            .arg(header.width())
            .arg(header.height())
            .arg(QImageReader::allocationLimit());
    // The full decode runs last; an empty result means the picture reads.
    if (reader.read().isNull())
        return reader.error() == QImageReader::UnknownError || reader.errorString().isEmpty()
            ? QStringLiteral("the file is damaged or incomplete")
            : QStringLiteral("the file is damaged or incomplete (%1)").arg(reader.errorString());
    return QString();
}

void KELImageFileVariableController::checkPicture(const QString& path, const QByteArray& data, bool applySize)
{
    // Each check takes a fresh token, which makes any earlier check stale.
    const quint64 token = ++m_pictureCheck;
    const std::weak_ptr<kit::KeyValueObject> weakSelf = shared_from_this();
    // Reading a whole picture may take a while: it happens away from the form.
    QThread* worker = QThread::create([path, data, token, weakSelf, applySize] {
        // The worker reads from its own copy of the data, or from the path when one is given.
        QBuffer buffer;
        buffer.setData(data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader;
        if (path.isEmpty())
            reader.setDevice(&buffer);
        else
            reader.setFileName(path);
        QSize size;
        const QString problem = problemReadingPicture(reader, &size);
        // The result is queued to the main thread through qApp and applied only if the controller
        // still exists and no newer check, fetch or close has bumped the counter.
        QMetaObject::invokeMethod(
            qApp,
            [weakSelf, token, size, problem, applySize] {
                auto self = std::static_pointer_cast<KELImageFileVariableController>(weakSelf.lock());
                if (self && self->m_pictureCheck == token)
                    self->pictureChecked(size, problem, applySize);
            },
            Qt::QueuedConnection);
    });
    // The thread deletes itself once it has finished.
    QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    // Marks a fetched-data check so that cancelFetch can invalidate it.
    m_checkingFetchedData = applySize;
    setPictureStatus(QString(), true);
    worker->start();
}

void KELImageFileVariableController::pictureChecked(const QSize& size, const QString& problem, bool applySize)
{
    m_checkingFetchedData = false;
    if (!problem.isEmpty()) {
        setPictureStatus(problem, false);
        return;
    }
    setPictureStatus(QString(), false);
    // Only fetched pictures set the size here, and only when it differs from the current width and
    // height.
    if (!applySize || !size.isValid() || (size.width() == width() && size.height() == height()))
        return;
    // The fetched size is one step: undoing it gives back the sizes from before the fetch.
    if (KELComponentUndoManager* manager = undoManager()) {
        auto action = KELComponentUndoAction::undoAction();
        action->setActionName(QStringLiteral("Change %1 Size").arg(name()));
        manager->registerUndoForKeyPath(FileUrlKey, *this, action);
    }
    applyImageSize(size);
}

void KELImageFileVariableController::setPictureStatus(const QString& problem, bool loading)
{
    m_pictureProblem = problem;
    m_pictureLoading = loading;
    // The state is kept even without a label, and addControls shows it once the view is built.
    if (!m_pictureStatus)
        return;
    const QString text = pictureStatusText();
    m_pictureStatus->setText(text);
    m_pictureStatus->setVisible(!text.isEmpty());
}

QString KELImageFileVariableController::pictureStatusText() const
{
    if (!m_pictureProblem.isEmpty()) {
        QString reason = m_pictureProblem;
        // Trailing periods are stripped, so "Timeout." gives "The picture could not be loaded:
        // Timeout." with just one period.
        while (reason.endsWith(QLatin1Char('.')))
            reason.chop(1);
        return QStringLiteral("The picture could not be loaded: %1.").arg(reason);
    }
    // A problem wins over the loading note.
    return m_pictureLoading ? QStringLiteral("Loading the picture…") : QString();
}

void KELImageFileVariableController::updateSizeControls()
{
    if (m_widthField && m_widthField->value() != width()) {
        // Blocking keeps this write from reaching setWidthTextValueSynced, which would cancel a
        // fetch and apply the lock again.
        const QSignalBlocker blocker(m_widthField);
        m_widthField->setValue(int(width()));
    }
    if (m_heightField && m_heightField->value() != height()) {
        const QSignalBlocker blocker(m_heightField);
        m_heightField->setValue(int(height()));
    }
}

void KELImageFileVariableController::addControls(QWidget* box)
{
    auto* layout = static_cast<QVBoxLayout*>(box->layout());
    if (imageVariable().showDimensions()) {
        // Width and height on one line, the proportion lock on the next.
        auto* sizes = new QHBoxLayout;
        m_widthField = new QSpinBox(box);
        m_heightField = new QSpinBox(box);
        for (QSpinBox* field : { m_widthField.data(), m_heightField.data() }) {
            // The range matches clampedDimension; with keyboard tracking each typed digit goes
            // through the synced setter.
            field->setRange(0, int(MaximumDimension));
            field->setKeyboardTracking(true);
        }
        m_widthField->setAccessibleName(QStringLiteral("%1 Width").arg(name()));
        m_heightField->setAccessibleName(QStringLiteral("%1 Height").arg(name()));
        auto* widthLabel = new QLabel(QStringLiteral("Width:"), box);
        auto* heightLabel = new QLabel(QStringLiteral("Height:"), box);
        widthLabel->setBuddy(m_widthField);
        heightLabel->setBuddy(m_heightField);
        sizes->addWidget(widthLabel);
        sizes->addWidget(m_widthField);
        sizes->addWidget(heightLabel);
        sizes->addWidget(m_heightField);
        sizes->addStretch(1);
        layout->addLayout(sizes);
        m_lockBox = new QCheckBox(QStringLiteral("Keep proportion"), box);
        m_lockBox->setChecked(m_lockedProportion);
        layout->addWidget(m_lockBox);
        updateSizeControls();
        QObject::connect(m_widthField, qOverload<int>(&QSpinBox::valueChanged), m_widthField,
            [this](int v) { setWidthTextValueSynced(QString::number(v)); });
        QObject::connect(m_heightField, qOverload<int>(&QSpinBox::valueChanged), m_heightField,
            [this](int v) { setHeightTextValueSynced(QString::number(v)); });
        QObject::connect(m_lockBox, &QCheckBox::toggled, m_lockBox, [this](bool on) { setValue(LockedKey, on); });
    }
    // Why a picture does not show, or that it is still coming.
    m_pictureStatus = new QLabel(box);
    m_pictureStatus->setWordWrap(true);
    m_pictureStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont small = m_pictureStatus->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_pictureStatus->setFont(small);
    layout->addWidget(m_pictureStatus);
    // Shows any status that was set before the view existed.
    setPictureStatus(m_pictureProblem, m_pictureLoading);
}
