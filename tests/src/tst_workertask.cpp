// SPDX-License-Identifier: MIT
#include "WorkerTask.h"

#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QThreadPool>

#include <atomic>
#include <new>
#include <optional>

// Keeps the worker busy until released, so that a task handed to it
// cannot start before its owner asks for it.
class BusyWorker
{
public:
    BusyWorker()
        : m_threads(WorkerTask::pool()->maxThreadCount())
    {
        for (int i = 0; i < m_threads; ++i)
            WorkerTask::pool()->start([this] {
                m_running.release();
                m_release.acquire();
            });
        m_running.acquire(m_threads);
    }
    ~BusyWorker()
    {
        m_release.release(m_threads);
        WorkerTask::pool()->waitForDone();
    }
    BusyWorker(const BusyWorker&) = delete;
    BusyWorker& operator=(const BusyWorker&) = delete;

private:
    int m_threads;
    QSemaphore m_running;
    QSemaphore m_release;
};

class tst_WorkerTask : public QObject
{
    Q_OBJECT

private slots:
    void finishSeesTheWork_data();
    void finishSeesTheWork();
    void finishRethrowsOnTheOwnersThread_data();
    void finishRethrowsOnTheOwnersThread();
    void destructorWaitsForRunningWork();
};

void tst_WorkerTask::finishSeesTheWork_data()
{
    QTest::addColumn<bool>("workerBusy");
    QTest::newRow("the worker free") << false;
    QTest::newRow("the worker busy: the owner runs it") << true;
}

void tst_WorkerTask::finishSeesTheWork()
{
    QFETCH(bool, workerBusy);
    std::optional<BusyWorker> busy;
    if (workerBusy)
        busy.emplace();
    int runs = 0;
    QThread* ranOn = nullptr;
    WorkerTask task([&] {
        ++runs;
        ranOn = QThread::currentThread();
    });
    task.finish();
    QCOMPARE(runs, 1);
    if (workerBusy)
        QCOMPARE(ranOn, QThread::currentThread());
    busy.reset();
    QCOMPARE(runs, 1); // the worker, once free, does not run it a second time
}

void tst_WorkerTask::finishRethrowsOnTheOwnersThread_data()
{
    finishSeesTheWork_data();
}

void tst_WorkerTask::finishRethrowsOnTheOwnersThread()
{
    QFETCH(bool, workerBusy);
    std::optional<BusyWorker> busy;
    if (workerBusy)
        busy.emplace();
    WorkerTask task([] { throw std::bad_alloc(); });
    QVERIFY_THROWS_EXCEPTION(std::bad_alloc, task.finish());
}

void tst_WorkerTask::destructorWaitsForRunningWork()
{
    QSemaphore started;
    QSemaphore proceed;
    std::atomic<bool> done = false;
    {
        WorkerTask task([&] {
            started.release();
            proceed.acquire();
            QThread::yieldCurrentThread();
            done = true;
        });
        started.acquire(); // the worker is inside the work now
        proceed.release();
        // Leaving the scope without finish(), as an owner unwinding past it does.
    }
    QVERIFY(done);
}

QTEST_GUILESS_MAIN(tst_WorkerTask)
#include "tst_workertask.moc"
