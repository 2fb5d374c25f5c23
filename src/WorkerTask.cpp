// SPDX-License-Identifier: MIT
#include "WorkerTask.h"

#include <QRunnable>
#include <QThreadPool>

WorkerTask::WorkerTask(std::function<void()> work)
    : m_work(std::move(work))
{
    // The runnable stays ours (no auto-delete), so that tryTake() can hand it back.
    m_runnable.reset(QRunnable::create([this] {
        run();
        m_done.release();
    }));
    m_runnable->setAutoDelete(false);
    try {
        pool()->start(m_runnable.get());
        m_queued = true;
    } catch (...) {
        // The pool could not queue it: finish() runs it here.
    }
}

QThreadPool* WorkerTask::pool()
{
    static QThreadPool worker;
    static const bool once = [] {
        worker.setMaxThreadCount(1);
        worker.setObjectName(QStringLiteral("WorkerTask worker"));
        return true;
    }();
    (void)once;
    return &worker;
}

WorkerTask::~WorkerTask()
{
    join();
}

void WorkerTask::run() noexcept
{
    try {
        m_work();
    } catch (...) {
        m_failure = std::current_exception();
    }
}

void WorkerTask::join() noexcept
{
    if (m_joined)
        return;
    m_joined = true;
    if (!m_queued || pool()->tryTake(m_runnable.get()))
        run(); // nobody took it: it runs here, and nothing will release m_done
    else
        m_done.acquire();
}

void WorkerTask::finish()
{
    join();
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}
