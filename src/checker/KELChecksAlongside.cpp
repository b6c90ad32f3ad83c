#include "checker/KELChecksAlongside.h"

#include "checker/KELJobThread.h"
#include "checker/KELSyntaxCheckTypeCSSCheck.h"
#include "checker/KELSyntaxCheckTypeJavaScript.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

namespace {

std::atomic<qsizetype> g_shortestStyleSheetCheckedAlongside { KELChecksAlongside::ShortestStyleSheetCheckedAlongside };
std::atomic<qsizetype> g_shortestScriptCheckedAlongside { KELChecksAlongside::ShortestScriptCheckedAlongside };
std::atomic<qsizetype> g_textsCheckedAlongside { 0 };

// One thread for the process per language, checking one job after another: the
// script engine's contexts belong to the thread that uses them, so a thread of its own
// keeps the one it made; and a language's checks of one walk stay in the walk's order.
KELJobThread& styleThread()
{
    static KELJobThread* thread = new KELJobThread; // kept for the process
    return *thread;
}
KELJobThread& scriptThread()
{
    static KELJobThread* thread = new KELJobThread;
    return *thread;
}

using Check = std::function<void(KELSyntaxCheckResult&)>;

// What one language's checks beside a walk found, and how many batches of them are
// still to come. The result is the lane thread's until none is.
struct Findings {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
    KELSyntaxCheckResult result;

    void wait()
    {
        std::unique_lock lock(mutex);
        done.wait(lock, [this] { return pending == 0; });
    }
};

} // namespace

// One language of a walk: checked in place until its first long text, beside the walk
// from then on. Style sheets and scripts go at once; style attributes in batches, so a
// page of many of them does not wake the thread for each.
struct KELChecksAlongside::Lane {
    Lane(KELJobThread& thread, QString typeName, const std::atomic<qsizetype>& shortest, bool tailInPlace)
        : thread(thread), typeName(std::move(typeName)), shortest(shortest), tailInPlace(tailInPlace) {}
    KELJobThread& thread;
    const QString typeName;
    const std::atomic<qsizetype>& shortest; // the length of text that hands the language over
    // Whether the walk's thread may check the last batch itself when the lane has done
    // the rest: so a walk does not end waiting for a thread to wake for a few attributes.
    const bool tailInPlace;
    std::shared_ptr<Findings> findings; // none while checked in place
    std::vector<Check> batch;
    qsizetype batchCharacters = 0;

    // A batch goes when it holds this many texts, or as many characters as a long
    // style sheet.
    static constexpr size_t LongestBatch = 64;

    /// Whether a text of this length is checked beside the walk; the first long one
    /// hands the language over, with what its checks in place noted for the rest.
    bool alongside(KELSyntaxCheckResult& walkResult, qsizetype characters)
    {
        if (findings)
            return true;
        if (characters < shortest.load(std::memory_order_relaxed))
            return false;
        findings = std::make_shared<Findings>();
        if (KELSyntaxCheckTypeResult* inPlace = walkResult.typeResultForType(typeName)) {
            findings->result.establishType(typeName, inPlace->usesGeneratedSourceText());
            findings->result.typeResultForType(typeName)->userInfo() = inPlace->userInfo();
        }
        return true;
    }
    void add(Check check, qsizetype characters, bool atOnce)
    {
        g_textsCheckedAlongside.fetch_add(1, std::memory_order_relaxed);
        batch.push_back(std::move(check));
        batchCharacters += characters;
        if (atOnce || batch.size() >= LongestBatch
            || batchCharacters >= g_shortestStyleSheetCheckedAlongside.load(std::memory_order_relaxed))
            send();
    }
    void send()
    {
        if (batch.empty())
            return;
        {
            const std::lock_guard lock(findings->mutex);
            ++findings->pending;
        }
        thread.post([findings = findings, checks = std::move(batch)] {
            for (const Check& check : checks)
                check(findings->result);
            const std::lock_guard lock(findings->mutex);
            --findings->pending;
            findings->done.notify_all();
        });
        batch.clear();
        batchCharacters = 0;
    }
    /// Adds what was found beside the walk to the walk's result, as if checked in place.
    void finish(KELSyntaxCheckResult& walkResult)
    {
        if (!findings)
            return;
        bool idle = false;
        if (tailInPlace && !batch.empty()) {
            const std::lock_guard lock(findings->mutex);
            idle = findings->pending == 0;
        }
        if (idle) {
            // The lane is done with this walk: what it found is ours to add to.
            for (const Check& check : batch)
                check(findings->result);
            batch.clear();
        } else {
            send();
            findings->wait();
        }
        for (const QString& name : findings->result.typeResults().keys()) {
            KELSyntaxCheckTypeResult* found = findings->result.typeResultForType(name);
            walkResult.establishType(name, found->usesGeneratedSourceText());
            KELSyntaxCheckTypeResult* into = walkResult.typeResultForType(name);
            into->addErrors(found->errors());
            into->userInfo() = found->userInfo();
        }
        findings.reset();
    }
};

KELChecksAlongside::KELChecksAlongside(KELSyntaxCheckResult& result)
    : m_result(result)
    , m_styles(std::make_unique<Lane>(styleThread(), KELSyntaxCheckTypeCSSCheck::sharedInstance().typeName(),
          g_shortestStyleSheetCheckedAlongside, true))
    // The script engine's context stays on the lane's thread.
    , m_scripts(std::make_unique<Lane>(scriptThread(), KELSyntaxCheckTypeJavaScript::sharedInstance().typeName(),
          g_shortestScriptCheckedAlongside, false))
{
}

KELChecksAlongside::~KELChecksAlongside()
{
    // The checks under way read the walk's text: they end before it may go.
    for (Lane* lane : { m_styles.get(), m_scripts.get() }) {
        if (lane->findings) {
            lane->send();
            lane->findings->wait();
        }
    }
}

void KELChecksAlongside::setShortestCheckedAlongsideForTesting(qsizetype characters)
{
    g_shortestStyleSheetCheckedAlongside = characters < 0 ? ShortestStyleSheetCheckedAlongside : characters;
    g_shortestScriptCheckedAlongside = characters < 0 ? ShortestScriptCheckedAlongside : characters;
}

qsizetype KELChecksAlongside::textsCheckedAlongside()
{
    return g_textsCheckedAlongside.load(std::memory_order_relaxed);
}

void KELChecksAlongside::checkStyleSheet(const QString& text, kit::Range range, bool generatedSource)
{
    if (!m_styles->alongside(m_result, range.length)) {
        KELSyntaxCheckTypeCSSCheck::sharedInstance().checkForErrors(m_result, text, range, generatedSource);
        return;
    }
    m_styles->add([text, range, generatedSource](KELSyntaxCheckResult& result) {
        KELSyntaxCheckTypeCSSCheck::sharedInstance().checkForErrors(result, text, range, generatedSource);
    }, range.length, true);
}

void KELChecksAlongside::checkStyleAttribute(const QString& text, kit::Range range, bool generatedSource)
{
    if (!m_styles->alongside(m_result, range.length)) {
        KELSyntaxCheckTypeCSSCheck::sharedInstance().checkForStyleAttributeErrors(m_result, text, range, generatedSource);
        return;
    }
    m_styles->add([text, range, generatedSource](KELSyntaxCheckResult& result) {
        KELSyntaxCheckTypeCSSCheck::sharedInstance().checkForStyleAttributeErrors(result, text, range, generatedSource);
    }, range.length, false);
}

void KELChecksAlongside::checkScript(const QString& text, kit::Range range, bool generatedSource, bool module)
{
    KELSyntaxCheckTypeJavaScript& javaScript = KELSyntaxCheckTypeJavaScript::sharedInstance();
    if (!m_scripts->alongside(m_result, range.length)) {
        if (module)
            javaScript.checkModuleForErrors(m_result, text, range, generatedSource);
        else
            javaScript.checkForErrors(m_result, text, range, generatedSource);
        return;
    }
    m_scripts->add([text, range, generatedSource, module](KELSyntaxCheckResult& result) {
        KELSyntaxCheckTypeJavaScript& javaScript = KELSyntaxCheckTypeJavaScript::sharedInstance();
        if (module)
            javaScript.checkModuleForErrors(result, text, range, generatedSource);
        else
            javaScript.checkForErrors(result, text, range, generatedSource);
    }, range.length, true);
}

void KELChecksAlongside::finish()
{
    m_styles->finish(m_result);
    m_scripts->finish(m_result);
}
