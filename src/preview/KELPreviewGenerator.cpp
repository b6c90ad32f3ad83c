#include "preview/KELPreviewGenerator.h"

#include "support/DefaultsKeys.h"
#include "kit/Log.h"
#include "kit/NotificationCenter.h"
#include "kit/FileErrors.h"
#include "kit/document/FileRecovery.h"
#include "kit/StringEncodings.h"
#include "kit/Timers.h"
#include "kit/UserDefaults.h"
#include "preview/KELPHPSandbox.h"
#include "preview/KELPreviewDocument.h"
#include "preview/KELPreviewSite.h"
#include "preview/KELSHTMLPreviewGenerator.h"
#include "support/KELFileTypeManager.h"
#include "support/StringAdditions.h"
#include "support/UtilityFunctions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
qint64 s_tempNameCounter = 1;
int s_phpTimeout = KELPreviewGenerator::DefaultPHPTimeoutMilliseconds;
qsizetype s_phpOutputLimit = KELPreviewGenerator::DefaultPHPOutputLimit;
const QString kTempFileBase = QStringLiteral("KelpStudioTemp");
const QString kDocumentDidClose = QStringLiteral("KELDocumentDidCloseNotification");
const QString kApplicationWillTerminate = QStringLiteral("KELApplicationWillTerminateNotification");
// How often the temporary folder of a page without the sandbox is looked at.
constexpr int TemporaryFolderCheckMilliseconds = 100;

QString folderOfPath(const QString& path) { return QFileInfo(path).absolutePath(); }
} // namespace

std::unique_ptr<KELPreviewGenerator> KELPreviewGenerator::generatorWithDocument(KELPreviewDocument* document)
{
    if (!document)
        return nullptr;
    const QString path = document->previewFilePath();
    const QString type = KELFileTypeManager::sharedInstance().typeNameForDocumentURL(
        path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
    if (type == KELSHTMLTypeName)
        return std::unique_ptr<KELPreviewGenerator>(new KELSHTMLPreviewGenerator(document, QString()));
    return std::unique_ptr<KELPreviewGenerator>(new KELPreviewGenerator(document, QString()));
}

std::unique_ptr<KELPreviewGenerator> KELPreviewGenerator::generatorWithFileName(const QString& path)
{
    if (KELFileTypeManager::sharedInstance().typeNameForPath(path) == KELSHTMLTypeName)
        return std::unique_ptr<KELPreviewGenerator>(new KELSHTMLPreviewGenerator(nullptr, path));
    return std::unique_ptr<KELPreviewGenerator>(new KELPreviewGenerator(nullptr, path));
}

KELPreviewGenerator::KELPreviewGenerator(KELPreviewDocument* document, const QString& fileName)
    : m_document(document)
    , m_fileName(fileName)
{
    if (m_document)
        m_lastDocumentPath = m_document->previewFilePath();
    auto& center = kit::NotificationCenter::defaultCenter();
    if (m_document) {
        m_documentCloseObserver = m_document->addCloseObserver([this] { documentDidClose(); });
        center.addObserver(
            kDocumentDidClose, m_document->previewNotificationObject(),
            [this](const kit::Notification&) { documentDidClose(); }, this);
    }
    center.addObserver(
        kApplicationWillTerminate, nullptr, [this](const kit::Notification&) { terminatePreview(); }, this);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { terminatePreview(); });
}

KELPreviewGenerator::~KELPreviewGenerator()
{
    kit::NotificationCenter::defaultCenter().removeObservers(this);
    if (m_document && m_documentCloseObserver)
        m_document->removeCloseObserver(m_documentCloseObserver);
    // Whoever releases a generator no longer wants its answer.
    m_callback = nullptr;
    m_isPreviewing = false;
    cleanupTask();
    cleanupTempFiles();
}

void KELPreviewGenerator::documentDidClose()
{
    if (m_document) {
        // Possibly called while the document is being destroyed: only its base part is used.
        m_fileName = m_lastDocumentPath;
        if (m_documentCloseObserver)
            m_document->removeCloseObserver(m_documentCloseObserver);
        m_document = nullptr;
        m_documentCloseObserver = 0;
    }
    terminatePreview();
}

// -- Starting and ending

void KELPreviewGenerator::generatePreview(Callback callback, void* contextInfo, int resultType, int options)
{
    QPointer<KELPreviewGenerator> self(this);
    terminatePreview();
    if (!self)
        return;
    m_isPreviewing = true;
    m_isAborted = false;
    m_options = options;
    m_callback = std::move(callback);
    m_resultType = resultType;
    m_contextInfo = contextInfo;
    m_tempFileEncoding = kit::NoEncoding;
    m_failureReason.clear();
    m_pageNotice.clear();
    const quint64 generation = ++m_generation;
    if (fileType() == KELPHPTypeName) {
        // Other documents are not saved first: the page's own unsaved text is
        // used, other files as they are on disk.
        kit::performOnNextTurn(this, [this, generation] {
            if (m_isPreviewing && generation == m_generation)
                performGeneration();
        });
    } else {
        performGeneration();
    }
}

void KELPreviewGenerator::finishGeneration(bool success, const std::optional<KELPreviewGeneratorResult>& result)
{
    m_isPreviewing = false;
    // A copy: the callback may delete this generator.
    Callback callback = m_callback;
    void* context = m_contextInfo;
    if (callback)
        callback(this, success, success ? result : std::nullopt, context);
}

void KELPreviewGenerator::terminatePreview()
{
    Callback pending;
    void* context = m_contextInfo;
    if (m_isPreviewing) {
        m_isPreviewing = false;
        m_isAborted = true;
        pending = m_callback;
    }
    m_callback = nullptr;
    cleanupTask();
    cleanupTempFiles();
    terminateDependents();
    if (pending)
        pending(this, false, std::nullopt, context);
}

// -- What is previewed

QString KELPreviewGenerator::fileName() const
{
    if (m_document) {
        m_lastDocumentPath = m_document->previewFilePath();
        return m_lastDocumentPath;
    }
    return m_fileName;
}

KELPreviewDocument* KELPreviewGenerator::document() const
{
    if (m_document)
        return m_document;
    if (m_fileName.isEmpty())
        return nullptr;
    return KELPreviewDocument::documentForPath(m_fileName);
}

QString KELPreviewGenerator::fileType() const
{
    auto& types = KELFileTypeManager::sharedInstance();
    if (m_document) {
        const QString path = m_document->previewFilePath();
        const QString type = types.typeNameForDocumentURL(path.isEmpty() ? QUrl() : QUrl::fromLocalFile(path));
        if (type == KELImageTypeName || type == KELBinaryTypeName || type == KELHiddenTypeName
            || type == KELPDFTypeName)
            return KELPlainTextTypeName;
        return type;
    }
    return types.typeNameForPath(m_fileName);
}

KELPreviewGenerator::Contents KELPreviewGenerator::docContents() const
{
    Contents contents;
    if (KELPreviewDocument* doc = document()) {
        contents.text = doc->previewText();
        contents.encoding = doc->previewEncoding();
        return contents;
    }
    const QString path = fileName();
    if (path.isEmpty())
        return contents;
    UtilityFunctions::TextReading reading = UtilityFunctions::readTextFile(path);
    contents.text = std::move(reading.text);
    if (contents.text)
        contents.encoding = reading.encoding;
    return contents;
}

QString KELPreviewGenerator::pathWithRelativePath(const QString& path) const
{
    const QString page = fileName();
    if (path.startsWith(QLatin1Char('/'))) {
        const QString project = page.isEmpty() ? QString() : KELPreviewDocument::projectDirectoryContainingPath(page);
        if (!project.isEmpty()) {
            QString root = project;
            while (root.endsWith(QLatin1Char('/')))
                root.chop(1);
            const QString joined = KELPreviewSite::realPath(root + path);
            if (!joined.isEmpty() && QFileInfo::exists(joined))
                return joined;
        }
        return KELPreviewSite::realPath(path);
    }
    // An untitled page has no folder: a relative path names nothing.
    if (page.isEmpty())
        return QString();
    // Resolved as the system would open it (links first), never cleaned as text.
    return KELPreviewSite::realPath(folderOfPath(page) + QLatin1Char('/') + path);
}

QStringList KELPreviewGenerator::siteFolders() const
{
    if (!m_siteFolders.isEmpty())
        return m_siteFolders;
    return KELPreviewSite::siteFoldersForPage(fileName());
}

// -- Plain pages

void KELPreviewGenerator::performGeneration()
{
    if (fileType() == KELPHPTypeName) {
        performPHPGeneration();
        return;
    }
    std::optional<KELPreviewGeneratorResult> result;
    m_addressSources = {};
    if (KELPreviewDocument* doc = document()) {
        const QString text = doc->previewText();
        m_addressSources.texts << text;
        if (m_resultType == DataResult) {
            // A page's bytes are made on a worker: a reload at each key then costs the
            // window what changed, not a pass over a page of tens of megabytes.
            encodeInBackground(text, doc->previewEncoding());
            return;
        }
        result = resultForContent(text, doc->previewEncoding());
    } else {
        const QString path = fileName();
        if (!path.isEmpty() && QFileInfo(path).isFile())
            result = resultForFileName(path);
        if (result && m_resultType == DataResult)
            m_addressSources.bytes << result->previewFileData();
        else if (result && m_resultType == StringResult)
            m_addressSources.texts << result->previewFileContents();
    }
    finishGeneration(result.has_value(), result);
}

void KELPreviewGenerator::encodeInBackground(const QString& text, kit::StringEncoding encoding)
{
    const quint64 generation = m_generation;
    QPointer<KELPreviewGenerator> self(this);
    QThreadPool::globalInstance()->start([self, generation, text, encoding] {
        std::optional<QByteArray> data;
        kit::StringEncoding used = encoding;
        if (used != kit::NoEncoding)
            data = kit::encodeString(text, used);
        if (!data) {
            data = text.toUtf8();
            used = kit::UTF8StringEncoding;
        }
        auto result = std::make_shared<KELPreviewGeneratorResult>(KELPreviewGeneratorResult::resultWithData(*data, used));
        QMetaObject::invokeMethod(QCoreApplication::instance(), [self, generation, result] {
            // A newer generation, or one ended, has been answered already.
            if (self && self->m_isPreviewing && self->m_generation == generation)
                self->finishGeneration(true, std::move(*result));
        }, Qt::QueuedConnection);
    });
}

std::optional<KELPreviewGeneratorResult> KELPreviewGenerator::resultForContent(
    const QString& text, kit::StringEncoding encoding)
{
    if (m_resultType == StringResult)
        return KELPreviewGeneratorResult::resultWithContents(text);
    std::optional<QByteArray> data;
    if (encoding != kit::NoEncoding)
        data = kit::encodeString(text, encoding);
    if (!data) {
        data = text.toUtf8();
        encoding = kit::UTF8StringEncoding;
    }
    if (m_resultType == FileResult) {
        const auto path = saveTempFileWithNameAndData(uniqueTempName(tempFileExtension()), *data);
        if (!path)
            return std::nullopt;
        return KELPreviewGeneratorResult::resultWithLocation(*path, encoding);
    }
    return KELPreviewGeneratorResult::resultWithData(*data, encoding);
}

std::optional<KELPreviewGeneratorResult> KELPreviewGenerator::resultForFileName(const QString& path)
{
    if (m_resultType == StringResult) {
        const std::optional<QString> text = UtilityFunctions::readTextFile(path).text;
        if (!text)
            return std::nullopt;
        return KELPreviewGeneratorResult::resultWithContents(*text);
    }
    if (m_resultType == FileResult)
        return KELPreviewGeneratorResult::resultWithLocation(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray data = file.readAll();
    const QString type = KELFileTypeManager::sharedInstance().typeNameForPath(path);
    if (type == KELBinaryTypeName || type == KELImageTypeName || type == KELHiddenTypeName)
        return KELPreviewGeneratorResult::resultWithData(data);
    // Labelled with the encoding the page's text is read in, as the editor reads it.
    const UtilityFunctions::TextReading reading =
        UtilityFunctions::readText(data, path, UtilityFunctions::readingChoicesForPath(path));
    return KELPreviewGeneratorResult::resultWithData(data, reading.text ? reading.encoding : kit::NoEncoding);
}

// -- Temporary files

qint64 KELPreviewGenerator::temporaryNameCounter() { return s_tempNameCounter; }

void KELPreviewGenerator::setTemporaryNameCounterForTesting(qint64 value) { s_tempNameCounter = value; }

QString KELPreviewGenerator::uniqueTempName(const QString& extension)
{
    const qint64 value = s_tempNameCounter;
    s_tempNameCounter = (s_tempNameCounter + 1) % 1000000;
    return QStringLiteral("%1_%2.%3").arg(kTempFileBase).arg(value, 6, 10, QLatin1Char('0')).arg(extension);
}

QString KELPreviewGenerator::tempFileExtension() const
{
    const QString name = fileName();
    if (!name.isEmpty())
        return KELFileTypeManager::pathExtension(name);
    return fileType() == KELPHPTypeName ? QStringLiteral("php") : QStringLiteral("html");
}

QString KELPreviewGenerator::tempFileFolder() const
{
    const QString name = fileName();
    if (!name.isEmpty())
        return folderOfPath(name);
    const QString support = UtilityFunctions::appSupportDirectory();
    if (!support.isEmpty())
        QDir().mkpath(support);
    return support;
}

std::optional<QString> KELPreviewGenerator::saveTempFileWithNameAndData(const QString& name, const QByteArray& data)
{
    const QString folder = tempFileFolder();
    if (folder.isEmpty())
        return std::nullopt;
    const QString path = folder + QLatin1Char('/') + name;
    // Beside the page (relative links of the page then work in a browser): among the user's files.
    if (!writeTemporaryFile(path, data, !fileName().isEmpty()))
        return std::nullopt;
    return path;
}

bool KELPreviewGenerator::writeTemporaryFile(const QString& path, const QByteArray& data, bool amongUsersFiles)
{
    cleanupTempFiles();
    QString note;
    if (amongUsersFiles) {
        note = kit::FileRecovery::noteFileAmongUsers(path, kit::contentHash(data));
        if (note.isEmpty())
            return false;
    }
    // The user's alone (it may hold unsaved text), and never in place of a file of the same name.
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const bool written = fd >= 0 && kit::writeAllBytes(fd, data.constData(), data.size());
    const int code = errno;
    if (fd >= 0 && ::close(fd) != 0 && written) {
        ::unlink(name.constData());
        kit::FileRecovery::noteFileAmongUsersRemoved(note);
        return false;
    }
    if (!written) {
        kit::log(QStringLiteral("Could not write the preview file %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(code))));
        if (fd >= 0)
            ::unlink(name.constData());
        kit::FileRecovery::noteFileAmongUsersRemoved(note);
        return false;
    }
    m_locationString = path;
    m_locationNote = note;
    return true;
}

void KELPreviewGenerator::cleanupTempFiles()
{
    if (!m_locationString.isEmpty()) {
        QFile::remove(m_locationString);
        m_locationString.clear();
    }
    kit::FileRecovery::noteFileAmongUsersRemoved(m_locationNote);
    m_locationNote.clear();
}

// -- PHP

void KELPreviewGenerator::setPHPTimeoutForTesting(int milliseconds)
{
    s_phpTimeout = milliseconds > 0 ? milliseconds : DefaultPHPTimeoutMilliseconds;
}

int KELPreviewGenerator::phpTimeout() { return s_phpTimeout; }

void KELPreviewGenerator::setPHPOutputLimitForTesting(qsizetype bytes)
{
    s_phpOutputLimit = bytes > 0 ? bytes : DefaultPHPOutputLimit;
}

qsizetype KELPreviewGenerator::phpOutputLimit() { return s_phpOutputLimit; }

namespace {
// "1.5 s", "10 s", "32 MB".
QString secondsText(int milliseconds) { return QString::number(milliseconds / 1000.0, 'g', 4) + QStringLiteral(" s"); }
QString megabytesText(qsizetype bytes) { return QString::number(double(bytes) / (1 << 20), 'g', 4) + QStringLiteral(" MB"); }

// The editor's own files of PHP previews: unsaved text of pages, readable by the
// user alone and never shown to a page as a folder.
QString standInFolder()
{
    const QString base = UtilityFunctions::tempDirectory();
    if (base.isEmpty())
        return QString();
    const QString folder = base + QStringLiteral("/php-pages");
    if (!QFileInfo(folder).isDir()) {
        if (!QDir().mkpath(folder))
            return QString();
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return KELPreviewSite::realPath(folder);
}
} // namespace

void KELPreviewGenerator::AddressSources::add(const AddressSources& other)
{
    bytes << other.bytes;
    texts << other.texts;
    files << other.files;
    filesChangedBefore = std::max(filesChangedBefore, other.filesChangedBefore);
}

void KELPreviewGenerator::performPHPGeneration()
{
    m_addressSources = {};
    if (!UtilityFunctions::sharedInstance().assertCanFindPHP()) {
        finishGeneration(false, std::nullopt);
        return;
    }
    if (!document()) {
        const QString page = fileName();
        if (page.isEmpty() || !QFileInfo(page).isFile()) {
            finishGeneration(false, std::nullopt);
            return;
        }
    }
    // Whether the sandbox runs here is found out once, without waiting on it; then
    // the run waits for its turn among the others.
    const QString interpreter = kit::UserDefaults::standard().stringValue(KELPHPLocationKey);
    const quint64 generation = m_generation;
    KELPHPSandbox::sharedInstance().whenReady(interpreter, this, [this, generation, interpreter](bool sandboxed) {
        if (!m_isPreviewing || generation != m_generation)
            return;
        if (sandboxed) {
            waitForRunSlot(interpreter, true);
            return;
        }
        // Without the sandbox a site's pages run only once the user agreed.
        const QString site = KELPreviewSite::siteName(siteFolders(), fileName());
        KELPHPSandbox::sharedInstance().whenAllowedWithoutSandbox(
            interpreter, site, this, [this, generation, interpreter](bool allowed) {
                if (!m_isPreviewing || generation != m_generation)
                    return;
                if (allowed) {
                    waitForRunSlot(interpreter, false);
                    return;
                }
                m_failureReason = KELPHPSandbox::notRunReason();
                finishGeneration(false, std::nullopt);
            });
    });
}

void KELPreviewGenerator::waitForRunSlot(const QString& interpreter, bool sandboxed)
{
    // A free turn starts the run inside this call, and a page that cannot run
    // answers its caller there, who may delete this generator: the wait is kept
    // only by a generator still here and still waiting for this generation.
    const quint64 generation = m_generation;
    QPointer<KELPreviewGenerator> self(this);
    std::shared_ptr<void> request = KELPHPSandbox::sharedInstance().whenRunSlotFree(
        this, [this, generation, interpreter, sandboxed](KELPHPSandbox::RunSlot slot) {
            if (!m_isPreviewing || generation != m_generation)
                return;
            m_runRequest.reset();
            m_runSlot = std::move(slot);
            launchPHP(interpreter, sandboxed);
        });
    if (self && m_isPreviewing && generation == m_generation && !m_runSlot)
        m_runRequest = std::move(request);
}

QString KELPreviewGenerator::writeStandIn(bool besideThePage)
{
    KELPreviewDocument* doc = document();
    if (!doc)
        return QString();
    const QString text = doc->previewText();
    kit::StringEncoding encoding = doc->previewEncoding();
    std::optional<QByteArray> data;
    if (encoding != kit::NoEncoding)
        data = kit::encodeString(text, encoding);
    if (!data) {
        encoding = kit::UTF8StringEncoding;
        data = text.toUtf8();
    }
    m_tempFileEncoding = encoding;
    m_addressSources.bytes << *data;
    const QString name = uniqueTempName(tempFileExtension());
    const QString folder = besideThePage ? folderOfPath(fileName()) : standInFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = KELPreviewSite::realPath(folder) + QLatin1Char('/') + name;
    if (!writeTemporaryFile(path, *data, besideThePage))
        return QString();
    // In the editor's own folder, which no one else may enter: the page's user
    // reads it where that is not the editor's (the editor runs as root).
    if (!besideThePage && KELPHPSandbox::runsAsPageUser())
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    return path;
}

void KELPreviewGenerator::launchPHP(const QString& interpreter, bool sandboxed)
{
    const QString page = fileName();
    const QString realPage = page.isEmpty() ? QString() : KELPreviewSite::realPath(page);
    const bool pageExists = !realPage.isEmpty() && QFileInfo(realPage).isFile();
    const QString support = UtilityFunctions::appSupportDirectory();
    if (!support.isEmpty())
        QDir().mkpath(support);
    const QString realSupport = support.isEmpty() ? QString() : KELPreviewSite::realPath(support);
    // What PHP runs, as it sees the path; where the editor's text stands in for it;
    // the folder it runs in (that of the page, or the application's for an untitled page).
    QString script = realPage;
    QString standIn;
    QString standInFor;
    QString workingDirectory;
    if (document()) {
        if (sandboxed) {
            // Nothing is written into the site: the text is shown at the page's own
            // path inside the sandbox, an untitled page's in the application's folder.
            // A page whose file is gone has no path to show it at in a site the
            // sandbox sees read-only: it runs beside where it belongs (noted first),
            // so that what it includes from its folder is still found.
            const QString pageFolder = page.isEmpty() ? QString() : folderOfPath(realPage);
            if (!pageExists && !page.isEmpty() && QFileInfo(pageFolder).isDir()
                && KELPreviewSite::whyPageIsAlone(realPage).isEmpty() && QFileInfo(pageFolder).isWritable()) {
                standIn = writeStandIn(true);
                workingDirectory = pageFolder;
            }
            if (standIn.isEmpty()) {
                standIn = writeStandIn(false);
                if (pageExists)
                    standInFor = realPage;
                else if (page.isEmpty() && !realSupport.isEmpty())
                    standInFor = realSupport + QLatin1Char('/') + QFileInfo(standIn).fileName();
            }
            script = standInFor.isEmpty() ? standIn : standInFor;
        } else {
            // PHP's own limits cannot show a file at another path: the text runs
            // beside the page (noted first, so that a kill leaves nothing there for
            // good), or where the page's folder takes no file, from the editor's own
            // file in the page's folder.
            if (pageExists && KELPreviewSite::whyPageIsAlone(realPage).isEmpty()
                && QFileInfo(folderOfPath(realPage)).isWritable())
                standIn = writeStandIn(true);
            if (standIn.isEmpty())
                standIn = writeStandIn(false);
            script = standIn;
            if (pageExists)
                workingDirectory = folderOfPath(realPage);
            else if (page.isEmpty())
                workingDirectory = realSupport;
        }
        if (standIn.isEmpty()) {
            cleanupTask();
            finishGeneration(false, std::nullopt);
            return;
        }
    }
    if (workingDirectory.isEmpty() || !QFileInfo(workingDirectory).isDir())
        workingDirectory = folderOfPath(script);

    m_scriptNames.clear();
    if (document()) {
        const QString shown = page.isEmpty() ? document()->previewDisplayName() : page;
        if (!shown.isEmpty()) {
            for (const QString& name : { standIn, script }) {
                if (name == page || name == realPage)
                    continue;
                m_scriptNames.append({ name, shown });
                m_scriptNames.append({ QFileInfo(name).fileName(), QFileInfo(shown).fileName() });
            }
        }
    }

    // The run's own files: the record of what PHP included and, without the
    // sandbox, the page's temporary folder. Gone when the run ends.
    m_runFiles = KELPHPSandbox::makeRunFiles(sandboxed);
    if (m_runFiles.folder.isEmpty()) {
        cleanupTask();
        cleanupTempFiles();
        finishGeneration(false, std::nullopt);
        return;
    }
    const QString temporary = sandboxed ? KELPHPSandbox::sandboxTemporaryFolder() : m_runFiles.temporaryFolder;

    QStringList readable = siteFolders();
    // A page run from a file outside its site (the editor's own, an untitled page's)
    // reads that file, and nothing beside it.
    if (standInFor.isEmpty() && !KELPreviewSite::isPathInsideFolders(script, readable))
        readable << script;
    QStringList arguments { QStringLiteral("-f"), script, QStringLiteral("-d"), QStringLiteral("display_errors=On"),
        QStringLiteral("-d"), QStringLiteral("log_errors=Off") };
    if (m_options & PHPErrorMarkersOption) {
        arguments << QStringLiteral("-d") << QStringLiteral("error_prepend_string=\"<kelphperror>\"")
                  << QStringLiteral("-d") << QStringLiteral("error_append_string=\"</kelphperror>\"");
    }
    // A page's own memory limit; the address space set for the process holds
    // where a page lifts it.
    arguments << QStringLiteral("-d")
              << QStringLiteral("memory_limit=%1M").arg(KELPHPSandbox::MemoryLimitMegabytes);
    // The run's temporary folder is the one place a page writes to.
    if (!temporary.contains(QLatin1Char(':'))) {
        arguments << QStringLiteral("-d") << QStringLiteral("sys_temp_dir=") + temporary << QStringLiteral("-d")
                  << QStringLiteral("upload_tmp_dir=") + temporary << QStringLiteral("-d")
                  << QStringLiteral("session.save_path=") + temporary;
    }
    const QString recorder = sandboxed ? KELPHPSandbox::includesRecorderInside() : m_runFiles.includesRecorder;
    arguments << QStringLiteral("-d") << QStringLiteral("auto_prepend_file=") + recorder;
    if (!sandboxed) {
        // An empty list would let the page read everything.
        if (!KELPreviewSite::isPathInsideFolders(script, KELPHPSandbox::fallbackBaseDirectories(readable))) {
            kit::log(QStringLiteral("PHP preview of %1 not run: its folder cannot be named to PHP").arg(script));
            cleanupTask();
            cleanupTempFiles();
            finishGeneration(false, std::nullopt);
            return;
        }
        arguments << KELPHPSandbox::fallbackOptions(readable << m_runFiles.folder);
    }

    QString documentRoot = siteFolders().value(1, siteFolders().value(0));
    if (QFileInfo(documentRoot).isFile())
        documentRoot = QFileInfo(documentRoot).absolutePath();
    const QString shownScript = realPage.isEmpty() ? script : realPage;
    const QProcessEnvironment environment
        = KELPHPSandbox::pageEnvironment(KELPreviewSite::realPath(documentRoot), shownScript, temporary);

    m_task = std::make_unique<QProcess>();
    m_taskIsSandboxed = sandboxed;
    m_taskIsHeld = false;
    m_output.clear();
    m_outputSize = 0;
    m_outputCut = false;
    if (sandboxed) {
        KELPHPSandbox::Run sandboxRun;
        sandboxRun.interpreter = interpreter;
        sandboxRun.arguments = arguments;
        sandboxRun.readable = readable;
        sandboxRun.standIn = standInFor.isEmpty() ? QString() : standIn;
        sandboxRun.standInFor = standInFor;
        sandboxRun.workingDirectory = workingDirectory;
        sandboxRun.environment = environment;
        sandboxRun.includesRecorder = m_runFiles.includesRecorder;
        sandboxRun.includedList = m_runFiles.includedList;
        const KELPHPSandbox::Command command = KELPHPSandbox::sharedInstance().sandboxCommand(sandboxRun);
        m_task->setProgram(command.program);
        m_task->setArguments(command.arguments);
        QProcessEnvironment outer;
        outer.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        m_task->setProcessEnvironment(outer);
    } else {
        // Held by the kernel where the helper and Landlock are there (its reading
        // to the site and the run's own files, its writing to its temporary folder),
        // else by PHP's settings alone.
        KELPHPSandbox::Run heldRun;
        heldRun.interpreter = interpreter;
        heldRun.arguments = arguments;
        heldRun.readable = readable;
        const KELPHPSandbox::Command command = KELPHPSandbox::fallbackCommand(heldRun, temporary);
        m_taskIsHeld = command.program != interpreter;
        m_task->setProgram(command.program);
        m_task->setArguments(command.arguments);
        m_task->setProcessEnvironment(environment);
        // No file system of its own here: what the folder holds is looked at as it runs.
        m_folderWatch = std::make_unique<QTimer>();
        connect(m_folderWatch.get(), &QTimer::timeout, this, [this] {
            if (m_task && temporaryFolderIsFull())
                stopForAFullTemporaryFolder();
        });
        m_folderWatch->start(TemporaryFolderCheckMilliseconds);
    }
    m_task->setWorkingDirectory(workingDirectory);
    // Memory, processor time and file size are held for the whole run, the
    // sandbox's making included.
    const int seconds = (s_phpTimeout + 999) / 1000;
    m_task->setChildProcessModifier([seconds] { KELPHPSandbox::limitResources(seconds); });
    // Nothing is ever written to the page's input, and what PHP writes to its
    // error stream is not shown: neither may hold the run up.
    m_task->setStandardInputFile(QProcess::nullDevice());
    // Without the sandbox the record of the files PHP included comes that way (the
    // page can write no file); only lines naming a file are read from it.
    m_task->setStandardErrorFile(sandboxed ? QProcess::nullDevice() : m_runFiles.includedList);
    // The output is taken as it comes, up to the limit.
    connect(m_task.get(), &QProcess::readyReadStandardOutput, this, [this] { readPHPOutput(); });
    connect(m_task.get(), &QProcess::finished, this, [this] { phpDidFinish(); });
    connect(m_task.get(), &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            phpFailedToStart(m_task ? m_task->errorString() : QString());
    });
    m_taskTimer = std::make_unique<QTimer>();
    m_taskTimer->setSingleShot(true);
    connect(m_taskTimer.get(), &QTimer::timeout, this, [this] { phpTimedOut(); });
    m_taskTimer->start(s_phpTimeout);
    // Files of the site changed from now on were not written by its author.
    m_addressSources.filesChangedBefore = QDateTime::currentMSecsSinceEpoch();
    m_task->start();
}

bool KELPreviewGenerator::temporaryFolderIsFull() const
{
    if (m_runFiles.temporaryFolder.isEmpty())
        return false;
    // A folder of many files is full too, and is not counted through on this thread.
    constexpr int MaximumEntries = 1000;
    qint64 bytes = 0;
    int entries = 0;
    QDirIterator it(m_runFiles.temporaryFolder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext() && entries <= MaximumEntries && bytes <= KELPHPSandbox::TemporaryFolderBytes) {
        it.next();
        ++entries;
        bytes += it.fileInfo().isFile() ? it.fileInfo().size() : 0;
    }
    return entries > MaximumEntries || bytes > KELPHPSandbox::TemporaryFolderBytes;
}

void KELPreviewGenerator::stopForAFullTemporaryFolder()
{
    m_failureReason = QStringLiteral("The page filled its temporary folder (%1) and was stopped")
                          .arg(megabytesText(KELPHPSandbox::TemporaryFolderBytes));
    kit::log(QStringLiteral("PHP preview of %1 stopped: %2").arg(fileName(), m_failureReason));
    cleanupTask();
    cleanupTempFiles();
    if (m_isPreviewing)
        finishGeneration(false, std::nullopt);
}

bool KELPreviewGenerator::takePHPOutput()
{
    if (m_outputCut)
        return false;
    QByteArray read = m_task->readAllStandardOutput();
    if (read.isEmpty())
        return m_outputSize <= s_phpOutputLimit;
    m_outputSize += read.size();
    m_output.append(std::move(read));
    if (m_outputSize <= s_phpOutputLimit)
        return true;
    // Enough: the rest is never read, and the page is shown as far as it came.
    m_output.back().chop(m_outputSize - s_phpOutputLimit);
    m_outputSize = s_phpOutputLimit;
    m_outputCut = true;
    m_pageNotice = QStringLiteral("The page's output was cut at %1").arg(megabytesText(s_phpOutputLimit));
    kit::log(QStringLiteral("PHP preview of %1 stopped: %2").arg(fileName(), m_pageNotice));
    return false;
}

void KELPreviewGenerator::readPHPOutput()
{
    if (!m_task || takePHPOutput())
        return;
    // Stopped, and delivered as the end of the run; the process ends meanwhile,
    // without the window waiting for it.
    m_task->disconnect(this);
    phpDidFinish();
}

QByteArray KELPreviewGenerator::withScriptNamesShown(
    const QByteArray& output, const QList<std::pair<QString, QString>>& scriptNames, kit::StringEncoding encoding)
{
    if (scriptNames.isEmpty())
        return output;
    QByteArray shown = output;
    for (const auto& [from, to] : scriptNames) {
        for (kit::StringEncoding each : { encoding, kit::UTF8StringEncoding }) {
            if (each == kit::NoEncoding)
                continue;
            const std::optional<QByteArray> fromBytes = kit::encodeString(from, each);
            const std::optional<QByteArray> toBytes = kit::encodeString(to, each);
            if (fromBytes && toBytes && !fromBytes->isEmpty() && shown.contains(*fromBytes))
                shown.replace(*fromBytes, *toBytes);
        }
    }
    return shown;
}

void KELPreviewGenerator::phpFailedToStart(const QString& reason)
{
    kit::log(QStringLiteral("Error executing PHP CLI: %1").arg(reason));
    cleanupTask();
    cleanupTempFiles();
    if (m_isPreviewing)
        finishGeneration(false, std::nullopt);
}

void KELPreviewGenerator::phpTimedOut()
{
    kit::log(QStringLiteral("PHP CLI did not finish within %1 seconds and was stopped").arg(s_phpTimeout / 1000.0));
    m_failureReason = QStringLiteral("The page ran longer than %1 and was stopped").arg(secondsText(s_phpTimeout));
    cleanupTask();
    cleanupTempFiles();
    if (m_isPreviewing)
        finishGeneration(false, std::nullopt);
}

namespace {
bool isBlank(const QList<QByteArray>& pieces)
{
    return std::all_of(pieces.cbegin(), pieces.cend(), [](const QByteArray& data) {
        return std::all_of(data.cbegin(), data.cend(), [](char c) { return QChar::isSpace(uchar(c)); });
    });
}

QByteArray joined(const QList<QByteArray>& pieces, qsizetype size)
{
    if (pieces.size() == 1)
        return pieces.front();
    QByteArray whole;
    whole.reserve(size);
    for (const QByteArray& piece : pieces)
        whole += piece;
    return whole;
}
} // namespace

void KELPreviewGenerator::phpDidFinish()
{
    if (!m_task)
        return;
    // A page cut at the output limit was stopped by the preview: it ended as far
    // as the preview goes.
    takePHPOutput();
    const QList<QByteArray> output = std::exchange(m_output, {});
    const qsizetype outputSize = std::exchange(m_outputSize, 0);
    const bool failed = !m_outputCut
        && (m_task->state() != QProcess::NotRunning || m_task->exitStatus() == QProcess::CrashExit
            || m_task->exitCode() != 0);
    if (failed && m_taskIsHeld && outputSize == 0 && m_task->exitStatus() == QProcess::NormalExit
        && m_task->exitCode() == 127) {
        // The helper could not start the interpreter (it says so with that status).
        kit::log(QStringLiteral("Error executing PHP CLI: the interpreter could not be started"));
    } else if (failed) {
        kit::log(QStringLiteral("PHP CLI terminated with failure: %1")
                     .arg(m_task->exitStatus() == QProcess::CrashExit ? -1 : m_task->exitCode()));
    }
    // A page that filled its folder between two looks is told so at its end.
    if (temporaryFolderIsFull()) {
        stopForAFullTemporaryFolder();
        return;
    }
    // What the page included, as PHP recorded it at its end.
    if (!m_outputCut)
        m_addressSources.files = KELPHPSandbox::readIncludedList(m_runFiles.includedList);
    cleanupTask();
    cleanupTempFiles();
    if (!m_isPreviewing)
        return;
    // A page that stopped on a PHP error still has its output (the error among it); an
    // interpreter that failed and said nothing has no page to show or check.
    if (failed && isBlank(output)) {
        finishGeneration(false, std::nullopt);
        return;
    }
    // The passes over the output (names of the temporary script, the decoding of
    // text) run on a worker: a page may print tens of megabytes.
    const quint64 generation = m_generation;
    const QList<std::pair<QString, QString>> names = m_scriptNames;
    const kit::StringEncoding encoding = m_tempFileEncoding;
    const bool wantsText = m_resultType == StringResult;
    QPointer<KELPreviewGenerator> self(this);
    QThreadPool::globalInstance()->start([self, generation, output, outputSize, names, encoding, wantsText] {
        QByteArray data = withScriptNamesShown(joined(output, outputSize), names, encoding);
        std::optional<QString> text;
        if (wantsText) {
            // Output that does not fit the expected encoding is still shown.
            text = kit::decodeString(data, encoding == kit::NoEncoding ? kit::UTF8StringEncoding : encoding);
            if (!text)
                text = kit::decodeString(data, kit::UTF8StringEncoding);
            if (!text)
                text = QString::fromLatin1(data);
            data.clear();
        }
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, data = std::move(data), text = std::move(text)] {
                if (self)
                    self->phpOutputReady(generation, data, text);
            },
            Qt::QueuedConnection);
    });
}

void KELPreviewGenerator::phpOutputReady(quint64 generation, const QByteArray& data, const std::optional<QString>& text)
{
    if (!m_isPreviewing || generation != m_generation)
        return;
    std::optional<KELPreviewGeneratorResult> result;
    const kit::StringEncoding encoding = m_tempFileEncoding;
    if (m_resultType == StringResult) {
        result = KELPreviewGeneratorResult::resultWithContents(text.value_or(QString()));
    } else if (m_resultType == FileResult) {
        const auto path = saveTempFileWithNameAndData(uniqueTempName(QStringLiteral("html")), data);
        if (path)
            result = KELPreviewGeneratorResult::resultWithLocation(*path, encoding);
    } else {
        result = KELPreviewGeneratorResult::resultWithData(data, encoding);
    }
    finishGeneration(result.has_value(), result);
}

void KELPreviewGenerator::cleanupTask()
{
    m_runRequest.reset();
    // The turn goes to the next run, and the run's files go, once this one ended.
    std::shared_ptr<void> slot = std::move(m_runSlot);
    const KELPHPSandbox::RunFiles files = std::exchange(m_runFiles, KELPHPSandbox::RunFiles());
    if (m_taskTimer) {
        m_taskTimer->stop();
        m_taskTimer.release()->deleteLater();
    }
    if (m_folderWatch) {
        m_folderWatch->stop();
        m_folderWatch.release()->deleteLater();
    }
    if (!m_task) {
        KELPHPSandbox::removeRunFiles(files);
        return;
    }
    QProcess* task = m_task.release();
    task->disconnect(this);
    if (task->state() == QProcess::NotRunning) {
        KELPHPSandbox::removeRunFiles(files);
        // Possibly inside one of its own signals.
        task->deleteLater();
        return;
    }
    if (m_taskIsSandboxed)
        KELPHPSandbox::stopSandbox(task->processId());
    task->kill();
    // Not waited for: it goes when it has ended.
    auto ended = [task, slot, files] {
        QObject::disconnect(task, nullptr, task, nullptr);
        KELPHPSandbox::removeRunFiles(files);
        task->deleteLater();
    };
    connect(task, &QProcess::finished, task, ended);
    connect(task, &QProcess::errorOccurred, task, [task, ended](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart || task->state() == QProcess::NotRunning)
            ended();
    });
}
