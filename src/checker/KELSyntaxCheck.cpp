#include "checker/KELSyntaxCheck.h"

#include "checker/KELJobThread.h"
#include "checker/KELSyntaxCheckType.h"
#include "html/VocabularyServices.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <atomic>

namespace {

// Every check runs on this one thread, one after another, so that a long page never
// holds up the window: the checks share the caches of the CSS grammar, and the script
// engine's contexts belong to the thread that uses them.
KELJobThread& checkThread()
{
    static KELJobThread* thread = new KELJobThread; // kept for the process
    return *thread;
}

} // namespace

// What the checker thread needs of a run, and what it gives back.
struct KELSyntaxCheck::Work {
    std::atomic<bool> cancelled {false};
    KELSyntaxCheckType* checker = nullptr;
    QString page;
    QString documentText;
    bool generated = false;
    bool php = false;
    bool showHTML5 = true;
    KELSyntaxCheckResult result;
};

KELSyntaxCheck::KELSyntaxCheck(KELSyntaxCheckDocument* document, QObject* parent)
    : QObject(parent)
    , m_document(document)
{
}

KELSyntaxCheck::~KELSyntaxCheck()
{
    stopCheck();
}

bool KELSyntaxCheck::isSyntaxCheckAvailableForTypeName(const QString& typeName)
{
    if (typeName.isEmpty())
        return false;
    if (typeName == QLatin1String("PHP") || typeName == QLatin1String("SHTML"))
        return true;
    return KELSyntaxCheckType::typeCheckerForType(typeName) != nullptr;
}

std::shared_ptr<KELSyntaxCheckResult> KELSyntaxCheck::performCheck()
{
    stopCheck();
    m_running = true;
    const quint64 run = ++m_run;
    m_result = std::make_shared<KELSyntaxCheckResult>();
    std::shared_ptr<KELSyntaxCheckResult> result = m_result;
    // The text is taken before the page is asked for: a generator may answer at once.
    m_documentText = m_document->syntaxCheckText();
    m_preview = m_document->makeSyntaxCheckPreview();
    if (!m_preview) {
        failWithPreviewError(run);
        return result;
    }
    QPointer<KELSyntaxCheck> guard(this);
    m_preview->generate([guard, run](bool success, const std::optional<QString>& page) {
        if (guard)
            guard->didCompletePreview(run, success, page);
    });
    return result;
}

void KELSyntaxCheck::stopCheck()
{
    if (m_work)
        m_work->cancelled = true;
    m_work.reset();
    m_running = false;
    m_documentText.clear();
    m_result.reset();
    if (std::unique_ptr<KELSyntaxCheckPreview> preview = std::move(m_preview))
        preview->terminate();
}

void KELSyntaxCheck::didCompletePreview(quint64 run, bool success, const std::optional<QString>& page)
{
    if (!m_running || run != m_run)
        return;
    // Never inside the generator's call: the analysis, or the failure, comes on the next turn.
    if (success) {
        const QString text = page.value_or(QString());
        QTimer::singleShot(0, this, [this, run, text] { checkForErrors(run, text); });
    } else {
        const QString why = m_preview ? m_preview->failureReason() : QString();
        QTimer::singleShot(0, this, [this, run, why] { failWithPreviewError(run, why); });
    }
}

void KELSyntaxCheck::failWithPreviewError(quint64 run, const QString& why)
{
    if (!m_running || run != m_run)
        return;
    KELSyntaxCheckError error = KELSyntaxCheckError::error();
    error.setTitle(QStringLiteral("Could Not Perform Syntax Check"));
    // The page's own reason where there is one (a PHP page not run, or stopped).
    error.setDescription(why.isEmpty() ? QStringLiteral(
        "The syntax check could not be performed because an error occurred while processing the source document.")
                                       : why);
    error.setTextRange(kit::Range(0, 0));
    m_result->addError(error, m_document->syntaxCheckFileTypeName());
    m_result->populateLocations(m_documentText);
    finish();
}

void KELSyntaxCheck::checkForErrors(quint64 run, const QString& page)
{
    if (!m_running || run != m_run)
        return;
    const QString fileType = m_document->syntaxCheckFileTypeName();
    QString checkType = fileType;
    bool generated = false;
    if (fileType == QLatin1String("SHTML") || fileType == QLatin1String("PHP")) {
        checkType = QStringLiteral("HTML");
        generated = true;
    }
    // The check runs on the checker's thread over copies it shares; the settings it
    // reads are read here.
    auto work = std::make_shared<Work>();
    work->checker = KELSyntaxCheckType::typeCheckerForType(checkType);
    work->page = page;
    work->documentText = m_documentText;
    // The worker's copies are from now on the only ones: the editor's text is then shared
    // only until the worker has its own (see below).
    m_documentText.clear();
    work->generated = generated;
    work->php = fileType == QLatin1String("PHP");
    work->showHTML5 = showHTML5Completions();
    m_work = work;
    QPointer<KELSyntaxCheck> guard(this);
    checkThread().post([work, guard, run] {
        if (work->cancelled)
            return;
        // The check and its result keep texts of their own, not the editor's: the first
        // key after a check then need not copy a whole long page on the window's thread.
        const bool samePage = work->page.isSharedWith(work->documentText);
        work->documentText = QString(work->documentText.constData(), work->documentText.size());
        work->page = samePage ? work->documentText : QString(work->page.constData(), work->page.size());
        const ShowHTML5CompletionsOnThisThread setting(work->showHTML5);
        KELSyntaxCheckResult& result = work->result;
        if (work->php)
            result.establishType(QStringLiteral("PHP"), false);
        result.setGeneratedSourceText(work->page);
        if (work->checker)
            work->checker->checkForErrors(result, work->page, work->generated);
        result.populateLocations(work->documentText);
        // Sorted and counted here: a page with a great many errors never holds up the window.
        result.prepareForDisplay();
        // The copies go here, not with the work on the window's thread (the result keeps
        // the page while it needs it).
        work->documentText = QString();
        work->page = QString();
        if (QCoreApplication* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(app, [work, guard, run] {
                if (guard)
                    guard->didCheck(run, work);
            }, Qt::QueuedConnection);
    });
}

void KELSyntaxCheck::releaseAway(std::shared_ptr<KELSyntaxCheckResult> result)
{
    if (result)
        checkThread().post([result = std::move(result)]() mutable { result.reset(); });
}

void KELSyntaxCheck::didCheck(quint64 run, const std::shared_ptr<Work>& work)
{
    if (!m_running || run != m_run || work != m_work)
        return;
    m_work.reset();
    *m_result = std::move(work->result);
    finish();
}

void KELSyntaxCheck::finish()
{
    // Stopped before the handler hears of it, so that the handler may start the next run.
    std::shared_ptr<KELSyntaxCheckResult> result = m_result;
    stopCheck();
    if (m_completion)
        m_completion(this, result);
}
