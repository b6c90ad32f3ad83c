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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTimer>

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
    kit::StringEncoding used = kit::NoEncoding;
    contents.text = UtilityFunctions::stringContentsForURL(QUrl::fromLocalFile(path), &used);
    if (contents.text)
        contents.encoding = used;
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
    if (KELPreviewDocument* doc = document()) {
        result = resultForContent(doc->previewText(), doc->previewEncoding());
    } else {
        const QString path = fileName();
        if (!path.isEmpty() && QFileInfo(path).isFile())
            result = resultForFileName(path);
    }
    finishGeneration(result.has_value(), result);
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
        kit::StringEncoding used = kit::NoEncoding;
        const auto text = UtilityFunctions::stringContentsForURL(QUrl::fromLocalFile(path), &used);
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
    return KELPreviewGeneratorResult::resultWithData(data, kit::detectStringEncoding(data));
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

void KELPreviewGenerator::performPHPGeneration()
{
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
        m_runRequest = KELPHPSandbox::sharedInstance().whenRunSlotFree(
            this, [this, generation, interpreter, sandboxed](KELPHPSandbox::RunSlot slot) {
                if (!m_isPreviewing || generation != m_generation)
                    return;
                m_runRequest.reset();
                m_runSlot = std::move(slot);
                launchPHP(interpreter, sandboxed);
            });
    });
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
    const QString name = uniqueTempName(tempFileExtension());
    const QString folder = besideThePage ? folderOfPath(fileName()) : standInFolder();
    if (folder.isEmpty())
        return QString();
    const QString path = KELPreviewSite::realPath(folder) + QLatin1Char('/') + name;
    return writeTemporaryFile(path, *data, besideThePage) ? path : QString();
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
    // The preview's own temporary folder is the one place a page writes to.
    const QString temporary = KELPHPSandbox::temporaryFolder();
    if (!temporary.isEmpty() && !temporary.contains(QLatin1Char(':'))) {
        arguments << QStringLiteral("-d") << QStringLiteral("sys_temp_dir=") + temporary << QStringLiteral("-d")
                  << QStringLiteral("upload_tmp_dir=") + temporary << QStringLiteral("-d")
                  << QStringLiteral("session.save_path=") + temporary;
    }
    if (!sandboxed) {
        // An empty list would let the page read everything.
        if (!KELPreviewSite::isPathInsideFolders(script, KELPHPSandbox::fallbackBaseDirectories(readable))) {
            kit::log(QStringLiteral("PHP preview of %1 not run: its folder cannot be named to PHP").arg(script));
            cleanupTask();
            cleanupTempFiles();
            finishGeneration(false, std::nullopt);
            return;
        }
        arguments << KELPHPSandbox::fallbackOptions(readable);
    }

    QString documentRoot = siteFolders().value(1, siteFolders().value(0));
    if (QFileInfo(documentRoot).isFile())
        documentRoot = QFileInfo(documentRoot).absolutePath();
    const QString shownScript = realPage.isEmpty() ? script : realPage;
    const QProcessEnvironment environment
        = KELPHPSandbox::pageEnvironment(KELPreviewSite::realPath(documentRoot), shownScript);

    m_task = std::make_unique<QProcess>();
    m_taskIsSandboxed = sandboxed;
    m_output.clear();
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
        m_task->setProgram(KELPHPSandbox::sharedInstance().bubblewrapProgram());
        m_task->setArguments(KELPHPSandbox::sharedInstance().sandboxArguments(sandboxRun));
        QProcessEnvironment outer;
        outer.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
        m_task->setProcessEnvironment(outer);
    } else {
        m_task->setProgram(interpreter);
        m_task->setArguments(arguments);
        m_task->setProcessEnvironment(environment);
    }
    m_task->setWorkingDirectory(workingDirectory);
    // Memory and processor time are held for the whole run, the sandbox's making included.
    const int seconds = (s_phpTimeout + 999) / 1000;
    m_task->setChildProcessModifier([seconds] { KELPHPSandbox::limitResources(seconds); });
    // Nothing is ever written to the page's input, and what PHP writes to its
    // error stream is not shown: neither may hold the run up.
    m_task->setStandardInputFile(QProcess::nullDevice());
    m_task->setStandardErrorFile(QProcess::nullDevice());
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
    m_task->start();
}

bool KELPreviewGenerator::takePHPOutput()
{
    if (m_outputCut)
        return false;
    m_output += m_task->readAllStandardOutput();
    if (m_output.size() <= s_phpOutputLimit)
        return true;
    // Enough: the rest is never read, and the page is shown as far as it came.
    m_output.truncate(s_phpOutputLimit);
    m_outputCut = true;
    m_pageNotice = QStringLiteral("The page's output was cut at %1").arg(megabytesText(s_phpOutputLimit));
    kit::log(QStringLiteral("PHP preview of %1 stopped: %2").arg(fileName(), m_pageNotice));
    return false;
}

void KELPreviewGenerator::readPHPOutput()
{
    if (!m_task || takePHPOutput())
        return;
    // Stopped, and delivered as the end of the run.
    m_task->disconnect(this);
    if (m_taskIsSandboxed)
        KELPHPSandbox::stopSandbox(m_task->processId());
    m_task->kill();
    m_task->waitForFinished(2000);
    phpDidFinish();
}

QByteArray KELPreviewGenerator::withScriptNamesShown(const QByteArray& output) const
{
    if (m_scriptNames.isEmpty())
        return output;
    QByteArray shown = output;
    for (const auto& [from, to] : m_scriptNames) {
        for (kit::StringEncoding encoding : { m_tempFileEncoding, kit::UTF8StringEncoding }) {
            if (encoding == kit::NoEncoding)
                continue;
            const std::optional<QByteArray> fromBytes = kit::encodeString(from, encoding);
            const std::optional<QByteArray> toBytes = kit::encodeString(to, encoding);
            if (fromBytes && toBytes && !fromBytes->isEmpty())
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

void KELPreviewGenerator::phpDidFinish()
{
    if (!m_task)
        return;
    // A page cut at the output limit was stopped by the preview: it ended as far
    // as the preview goes.
    takePHPOutput();
    const QByteArray data = withScriptNamesShown(std::exchange(m_output, QByteArray()));
    const bool failed
        = !m_outputCut && (m_task->exitStatus() == QProcess::CrashExit || m_task->exitCode() != 0);
    if (failed) {
        kit::log(QStringLiteral("PHP CLI terminated with failure: %1")
                     .arg(m_task->exitStatus() == QProcess::CrashExit ? -1 : m_task->exitCode()));
    }
    cleanupTask();
    cleanupTempFiles();
    if (!m_isPreviewing)
        return;
    // A page that stopped on a PHP error still has its output (the error among it); an
    // interpreter that failed and said nothing has no page to show or check.
    if (failed && data.trimmed().isEmpty()) {
        finishGeneration(false, std::nullopt);
        return;
    }

    std::optional<KELPreviewGeneratorResult> result;
    const kit::StringEncoding encoding = m_tempFileEncoding;
    if (m_resultType == StringResult) {
        // Output that does not fit the expected encoding is still shown.
        std::optional<QString> text
            = kit::decodeString(data, encoding == kit::NoEncoding ? kit::UTF8StringEncoding : encoding);
        if (!text)
            text = kit::decodeString(data, kit::UTF8StringEncoding);
        if (!text)
            text = QString::fromLatin1(data);
        result = KELPreviewGeneratorResult::resultWithContents(*text);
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
    // The turn goes to the next run once this one is stopped (below).
    std::shared_ptr<void> slot = std::move(m_runSlot);
    if (m_taskTimer) {
        m_taskTimer->stop();
        m_taskTimer.release()->deleteLater();
    }
    if (!m_task)
        return;
    QProcess* task = m_task.release();
    task->disconnect(this);
    if (task->state() != QProcess::NotRunning) {
        if (m_taskIsSandboxed)
            KELPHPSandbox::stopSandbox(task->processId());
        task->kill();
        task->waitForFinished(2000);
    }
    // Possibly inside one of its own signals.
    task->deleteLater();
}
