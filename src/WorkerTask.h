// SPDX-License-Identifier: MIT
#pragma once

#include <QSemaphore>

#include <exception>
#include <functional>
#include <memory>

class QRunnable;
class QThreadPool;

// One piece of work handed to the worker thread, which its owner joins with finish() before
// it reads what the work wrote. The owner never waits on a queue: if the worker has not
// taken the work when finish() is called (it is busy, or its thread is still starting),
// the owner takes it back and runs it itself, so the hand-over is all it can cost.
//
// An exception the work throws is kept and thrown again by finish(), on the owner's
// thread. The destructor joins too (an owner unwinding past the work must not leave it
// writing into what it frees) and then drops any exception.
class WorkerTask
{
public:
    explicit WorkerTask(std::function<void()> work);
    ~WorkerTask();
    WorkerTask(const WorkerTask&) = delete;
    WorkerTask& operator=(const WorkerTask&) = delete;

    // Waits for the work, or runs it here; then rethrows what it threw. Once only.
    void finish();

    // The worker: a pool of one thread. A repaint hands it one piece of work at a time, so
    // a second thread would only sit idle.
    static QThreadPool* pool();

private:
    void run() noexcept;
    void join() noexcept;

    std::function<void()> m_work;
    std::unique_ptr<QRunnable> m_runnable;
    QSemaphore m_done;
    std::exception_ptr m_failure;
    bool m_queued = false;
    bool m_joined = false;
};
