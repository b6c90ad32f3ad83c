#pragma once
// Turns a page into what a browser would be given: the editor's text for
// ordinary pages, the PHP interpreter's output for PHP pages, and (through
// KELSHTMLPreviewGenerator) the page with its server-side includes expanded.
// The answer comes as data with its encoding, a temporary file or a string.

#include "kit/Types.h"
#include "preview/KELPHPSandbox.h"
#include "preview/KELPreviewGeneratorResult.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class KELPreviewDocument;
class QProcess;
class QTimer;

class KELPreviewGenerator : public QObject
{
    Q_OBJECT
public:
    enum ResultType : int { DataResult = 0, FileResult = 1, StringResult = 2 };
    /// Option bit: PHP error messages come between "<kelphperror>" and "</kelphperror>".
    static constexpr int PHPErrorMarkersOption = 2;
    /// How long a PHP run may take before it is stopped and reported as failed.
    static constexpr int DefaultPHPTimeoutMilliseconds = 10000;
    /// The most of a PHP page's output the preview takes; the interpreter is
    /// stopped there and the page shown as far as it came.
    static constexpr qsizetype DefaultPHPOutputLimit = qsizetype(32) << 20;

    /// Called once per generation: the generator, success, the result (none on
    /// failure) and the caller's context. The callback may delete the generator.
    using Callback = std::function<void(KELPreviewGenerator* generator, bool success,
        const std::optional<KELPreviewGeneratorResult>& result, void* contextInfo)>;

    /// A generator for an open document (its unsaved text is previewed), or for a
    /// file; an "SHTML" page gets a KELSHTMLPreviewGenerator.
    static std::unique_ptr<KELPreviewGenerator> generatorWithDocument(KELPreviewDocument* document);
    static std::unique_ptr<KELPreviewGenerator> generatorWithFileName(const QString& path);
    /// Stops a running generation without calling back and removes its files.
    ~KELPreviewGenerator() override;

    /// Starts a generation (a running one is first terminated and called back with
    /// failure). Pages that run no PHP are answered before this returns.
    void generatePreview(Callback callback, void* contextInfo, int resultType, int options = 0);
    /// Stops a running generation: its caller gets failure; the PHP process is
    /// stopped and the temporary files removed.
    virtual void terminatePreview();

    /// The document's path (empty while untitled), or the path given at creation.
    QString fileName() const;
    /// The document given at creation, else the open document of the path.
    KELPreviewDocument* document() const;
    /// The page's type name; images, binaries, hidden files and PDFs of a
    /// document count as "Plain Text".
    QString fileType() const;
    struct Contents
    {
        std::optional<QString> text;
        kit::StringEncoding encoding = kit::NoEncoding;
    };
    /// The open document's text, else the file read with encoding detection.
    Contents docContents() const;
    bool isPreviewing() const { return m_isPreviewing; }
    bool isAborted() const { return m_isAborted; }
    /// The temporary file written last; empty when none is kept.
    QString locationString() const { return m_locationString; }
    /// Why the last generation failed, in words for the preview ("The page ran
    /// longer than 10 s and was stopped"); empty when there is nothing to say.
    QString failureReason() const { return m_failureReason; }
    /// What the preview should say beside the page the last generation gave
    /// ("The page's output was cut at 32 MB"); empty when nothing.
    QString pageNotice() const { return m_pageNotice; }

    /// The author's text the last answer came from, in which the addresses the
    /// page names count as written by its author: the text of an ordinary page
    /// (and of what it includes), the source of a PHP page and the files PHP
    /// included, never what PHP printed.
    struct AddressSources
    {
        QList<QByteArray> bytes;
        QStringList texts;
        /// Files PHP named as included: only those that lie in the page's site
        /// and were last changed before filesChangedBefore (milliseconds since
        /// the epoch, the start of the run) count.
        QStringList files;
        qint64 filesChangedBefore = 0;
        void add(const AddressSources& other);
    };
    const AddressSources& addressSources() const { return m_addressSources; }

    /// A path written in a page: "/..." from the root of the project that holds the
    /// page when such a file exists there, else as written; other paths from the
    /// page's folder. Resolved as the system opens it (links followed, never
    /// cleaned as text). Empty when it names nothing (an untitled page's relative
    /// path, a dangling link).
    QString pathWithRelativePath(const QString& path) const;

    /// The folders of the site the page belongs to: its own folder tree and the
    /// folder of the open project that holds it, else of the site its markers show
    /// (or those handed down by the page that includes this one). Includes may name
    /// files inside them only, and PHP reads nothing else.
    QStringList siteFolders() const;
    void setSiteFolders(const QStringList& folders) { m_siteFolders = folders; }

    /// The result in the requested form; none when the temporary file cannot be written.
    std::optional<KELPreviewGeneratorResult> resultForContent(const QString& text, kit::StringEncoding encoding);
    /// The bytes of a text for a data result, made on a worker; the generation then
    /// finishes on the main thread unless it was ended or started again meanwhile.
    void encodeInBackground(const QString& text, kit::StringEncoding encoding);
    std::optional<KELPreviewGeneratorResult> resultForFileName(const QString& path);

    int resultType() const { return m_resultType; }
    int options() const { return m_options; }

    // Process-wide counter of unique temporary names (1 to 999999, then 0).
    static qint64 temporaryNameCounter();
    static void setTemporaryNameCounterForTesting(qint64 value);
    static void setPHPTimeoutForTesting(int milliseconds);
    static int phpTimeout();
    static void setPHPOutputLimitForTesting(qsizetype bytes);
    static qsizetype phpOutputLimit();

protected:
    KELPreviewGenerator(KELPreviewDocument* document, const QString& fileName);

    /// The work of one generation, after the start (and for PHP, on the next turn).
    virtual void performGeneration();
    /// Ends the generation: no longer previewing, then the callback. The receiver
    /// may be gone when this returns.
    void finishGeneration(bool success, const std::optional<KELPreviewGeneratorResult>& result);
    /// Drops the caller without telling it (for destructors).
    void abandonGeneration()
    {
        m_callback = nullptr;
        m_isPreviewing = false;
    }
    /// Stops what a subclass started; called by terminatePreview before the callback.
    virtual void terminateDependents() { }

    AddressSources m_addressSources;

private:
    /// Waits for a turn among the runs, then runs PHP.
    void waitForRunSlot(const QString& interpreter, bool sandboxed);
    void performPHPGeneration();
    /// Starts the interpreter on the page, in the sandbox or with PHP's own limits.
    void launchPHP(const QString& interpreter, bool sandboxed);
    /// Writes the editor's text of the page where it runs from: a file of the
    /// preview's own (the sandbox shows it at the page's path), or without the
    /// sandbox, noted first, beside the page. Its path; empty when it cannot be written.
    QString writeStandIn(bool besideThePage);
    void readPHPOutput();
    /// Adds what the interpreter wrote to the output; false once it passed the limit.
    bool takePHPOutput();
    /// The output with the temporary script's names replaced by the user's file.
    static QByteArray withScriptNamesShown(const QByteArray& output,
        const QList<std::pair<QString, QString>>& scriptNames, kit::StringEncoding encoding);
    void phpDidFinish();
    /// The answer of a run, once its output was made ready off the main thread.
    void phpOutputReady(quint64 generation, const QByteArray& data, const std::optional<QString>& text);
    /// Without the sandbox: whether the run's temporary folder holds too much, and
    /// stopping the page for it.
    bool temporaryFolderIsFull() const;
    void stopForAFullTemporaryFolder();
    void phpFailedToStart(const QString& reason);
    void phpTimedOut();
    void cleanupTask();
    void cleanupTempFiles();
    /// Writes the data to the path, noting it first when it lies among the user's
    /// files (beside a page), so that a file left by a kill is removed at the next start.
    bool writeTemporaryFile(const QString& path, const QByteArray& data, bool amongUsersFiles);
    QString tempFileExtension() const;
    QString tempFileFolder() const;
    static QString uniqueTempName(const QString& extension);
    /// Writes the document's text beside the page; its encoding becomes tempFileEncoding.
    std::optional<QString> saveTempFileWithName(const QString& name);
    std::optional<QString> saveTempFileWithNameAndData(const QString& name, const QByteArray& data);
    void documentDidClose();

    KELPreviewDocument* m_document = nullptr;
    quint64 m_documentCloseObserver = 0;
    QString m_fileName;
    mutable QString m_lastDocumentPath;
    Callback m_callback;
    void* m_contextInfo = nullptr;
    int m_resultType = DataResult;
    int m_options = 0;
    bool m_isPreviewing = false;
    bool m_isAborted = false;
    quint64 m_generation = 0;
    QString m_locationString;
    std::unique_ptr<QProcess> m_task;
    bool m_taskIsSandboxed = false;
    // Started by the helper that holds a run without the sandbox (it execs PHP).
    bool m_taskIsHeld = false;
    std::unique_ptr<QTimer> m_taskTimer;
    std::unique_ptr<QTimer> m_folderWatch;
    KELPHPSandbox::RunFiles m_runFiles;
    // The wait for a turn among the runs, and the turn while the interpreter runs.
    std::shared_ptr<void> m_runRequest;
    std::shared_ptr<void> m_runSlot;
    // The output as it came, in pieces: one block grown to tens of megabytes would
    // be copied into fresh memory on the main thread each time it doubles.
    QList<QByteArray> m_output;
    qsizetype m_outputSize = 0;
    bool m_outputCut = false;
    QString m_failureReason;
    QString m_pageNotice;
    // The note of the temporary file placed among the user's files, if any.
    QString m_locationNote;
    kit::StringEncoding m_tempFileEncoding = kit::NoEncoding;
    QStringList m_siteFolders;
    // The temporary script's names, and what the user knows them as.
    QList<std::pair<QString, QString>> m_scriptNames;
};
