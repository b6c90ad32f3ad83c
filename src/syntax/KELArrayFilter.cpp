/*
 * Runs each filtering job on a detached thread and brings its result back through a queued call on
 * the application object. filterSourceArray puts the input and predicate into a shared info object
 * that the worker fills; on the main thread only the current, uncancelled info is published.
 * filterIndexes works the same way, with a shared cancelled flag instead of an info object.
 * m_jobsRunning counts jobs started whose queued call has not yet reached a live filter, and
 * isFiltering reads it together with the pending flag.
 */
#include "syntax/KELArrayFilter.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <thread>

KELArrayFilter::KELArrayFilter(QObject* parent)
    : QObject(parent)
{
}

KELArrayFilter::~KELArrayFilter() { cancelJobs(); }

// Only the latest job of each kind is marked here: every other job was marked when a newer one
// replaced it, because both starting paths call this first.
void KELArrayFilter::cancelJobs()
{
    if (m_currentFilterInfo)
        m_currentFilterInfo->setCancelled(true);
    if (m_indexJobCancelled)
        m_indexJobCancelled->store(true, std::memory_order_release);
}

void KELArrayFilter::setSourceArray(const QVariantList& array)
{
    m_sourceArray = array;
    scheduleFilter();
}

void KELArrayFilter::setFilteredArray(const QVariantList& array)
{
    m_filteredArray = array;
    Q_EMIT filteredArrayChanged();
}

void KELArrayFilter::setFilterPredicate(Predicate predicate)
{
    m_filterPredicate = std::move(predicate);
    scheduleFilter();
}

void KELArrayFilter::unbindSourceArray()
{
    if (m_sourceBinding)
        disconnect(m_sourceBinding);
    m_sourceBinding = {};
    m_bindingObject = nullptr;
}

void KELArrayFilter::scheduleFilter()
{
    // Changes within one turn of the event loop make one run.
    if (m_filterPending)
        return;
    m_filterPending = true;
    QTimer::singleShot(0, this, [this] {
        // Checked again because a direct call to filterSourceArray in the same turn clears the
        // flag and has already run the job.
        if (m_filterPending)
            filterSourceArray();
    });
}

void KELArrayFilter::filterSourceArray()
{
    m_filterPending = false;
    cancelJobs();
    m_currentFilterInfo = std::make_shared<KELArrayFilterInfo>(m_sourceArray, m_filterPredicate);
    ++m_jobsRunning;
    std::thread(&KELArrayFilter::filterSourceArrayWithInfo, m_currentFilterInfo, QPointer<KELArrayFilter>(this))
        .detach();
}

void KELArrayFilter::filterIndexes(
    qsizetype count, std::function<bool(qsizetype)> test, std::function<void(const Flags&)> done)
{
    cancelJobs();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_indexJobCancelled = cancelled;
    ++m_jobsRunning;
    QPointer<KELArrayFilter> filter(this);
    std::thread([count, test = std::move(test), done = std::move(done), cancelled, filter] {
        // Sized to count, a negative count making it empty. A cancelled job stops early and leaves
        // the rest 0, but its flags never reach `done`.
        auto flags = std::make_shared<Flags>(size_t(std::max<qsizetype>(count, 0)), quint8(0));
        for (qsizetype i = 0; i < count && !cancelled->load(std::memory_order_acquire); ++i)
            (*flags)[size_t(i)] = test(i) ? 1 : 0;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [flags, done, cancelled, filter] {
                if (!filter)
                    return;
                // Counted down even for a cancelled job, so isFiltering turns false once every job
                // has come back.
                --filter->m_jobsRunning;
                if (!cancelled->load(std::memory_order_acquire))
                    done(*flags);
            },
            Qt::QueuedConnection);
    }).detach();
}

void KELArrayFilter::filterSourceArrayWithInfo(
    std::shared_ptr<KELArrayFilterInfo> info, QPointer<KELArrayFilter> filter)
{
    QVariantList result;
    if (info->filterPredicate()) {
        for (const QVariant& element : info->sourceArray()) {
            if (info->filterPredicate()(element))
                result.append(element);
            // Cancellation is checked after each element, so a cancelled run ends with a partial
            // result that filterCompleteWithInfo drops.
            if (info->isCancelled())
                break;
        }
    } else {
        result = info->sourceArray();
    }
    info->setFilteredArray(result);
    // Published (a cancelled job only says it is done) through the application object, which outlives every filter; the
    // filter itself may be gone by the time the main thread gets to it.
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(
        app,
        [info, filter] {
            if (!filter)
                return;
            --filter->m_jobsRunning;
            filter->filterCompleteWithInfo(info);
        },
        Qt::QueuedConnection);
}

void KELArrayFilter::filterCompleteWithInfo(const std::shared_ptr<KELArrayFilterInfo>& info)
{
    // A result from a job replaced since is dropped: three quick changes make three jobs, and only
    // the third one's array reaches setFilteredArray.
    if (info->isCancelled() || info != m_currentFilterInfo)
        return;
    setFilteredArray(info->filteredArray());
}
