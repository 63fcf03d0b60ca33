#include "gallery/pictureworkers.h"

#include <QByteArray>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <system_error>

namespace fotolist {

int PictureWorkers::defaultThreads()
{
    // FOTOLIST_THREADS pins the count (benchmarks, a machine shared with other work).
    bool ok = false;
    const int pinned = qEnvironmentVariableIntValue("FOTOLIST_THREADS", &ok);
    if (ok && pinned > 0)
        return pinned;
    return std::max(1, QThread::idealThreadCount());
}

PictureWorkers::PictureWorkers(std::vector<PictureTask> tasks, int threads, int lookAhead)
    : m_tasks(std::move(tasks))
{
    if (threads <= 0)
        threads = defaultThreads();
    threads = std::max(1, std::min<int>(threads, int(std::max<std::size_t>(m_tasks.size(), 1))));
    // Enough pictures ahead that no worker waits while the run writes its pages.
    m_lookAhead = std::size_t(lookAhead > 0 ? lookAhead : threads * 2);
    m_limit = std::min(m_tasks.size(), m_lookAhead);
    m_results.resize(m_lookAhead);
    m_done.assign(m_lookAhead, 0);
    if (m_tasks.empty())
        return;
    m_requested = threads;
    m_threads.reserve(std::size_t(threads));
    // Under a low limit on threads (ulimit -u, a container's pids limit) fewer start, down to
    // none: then the run's own thread prepares each picture when it takes it.
    for (int i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break;
        }
    }
}

PictureWorkers::~PictureWorkers()
{
    stop();
    for (std::thread &thread : m_threads)
        thread.join();
}

void PictureWorkers::stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopped = true;
    }
    m_wake.notify_all();
}

void PictureWorkers::work()
{
    for (;;) {
        std::size_t index;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopped || m_next < m_limit; });
            if (m_stopped || m_next >= m_tasks.size())
                return;
            index = m_next++;
        }
        PreparedPicture result = preparePicture(m_tasks[index]);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results[slot(index)] = std::move(result);
            m_done[slot(index)] = index + 1;
        }
        // Only the run waits here.
        m_finished.notify_one();
    }
}

PreparedPicture PictureWorkers::take(int index, const std::function<void()> &keepAlive)
{
    const auto i = std::size_t(index);
    std::unique_lock<std::mutex> lock(m_mutex);
    if (i >= m_tasks.size())
        return {};
    if (m_stopped && m_next <= i)
        return {}; // never handed out; the run does not take pictures after stopping
    if (m_threads.empty()) {
        lock.unlock();
        return preparePicture(m_tasks[i]);
    }
    const std::size_t s = slot(i);
    while (m_done[s] != i + 1) {
        m_finished.wait_for(lock, std::chrono::milliseconds(15));
        if (m_done[s] != i + 1 && keepAlive) {
            lock.unlock();
            keepAlive();
            lock.lock();
        }
    }
    PreparedPicture result = std::move(m_results[s]);
    m_results[s] = PreparedPicture();
    m_done[s] = 0;
    // Taking picture i frees its slot: the workers go on up to i + look-ahead.
    m_limit = std::min(m_tasks.size(), std::max(m_limit, i + 1 + m_lookAhead));
    lock.unlock();
    // One slot came free: one worker is enough to fill it.
    m_wake.notify_one();
    return result;
}

} // namespace fotolist
