#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

/// A thread of its own, kept for the process, that runs the jobs posted to it one after
/// another in the order they came: what a job leaves on its thread (a script engine's
/// context, a grammar's caches) is there for the next.
class KELJobThread {
public:
    KELJobThread() { std::thread([this] { run(); }).detach(); }
    KELJobThread(const KELJobThread&) = delete;
    KELJobThread& operator=(const KELJobThread&) = delete;

    void post(std::function<void()> job)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_jobs.push_back(std::move(job));
        }
        m_ready.notify_one();
    }

private:
    [[noreturn]] void run()
    {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_jobs.empty(); });
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_jobs;
};
