#include "run/pictureworkers.h"

#include "image/picturecodec.h"
#include "text/memorylimits.h"

#include <QByteArray>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <system_error>

namespace fotolist {

int PictureWorkers::defaultThreads()
{
    return std::max(1, QThread::idealThreadCount());
}

qint64 PictureWorkers::defaultMemoryBudget(int threads)
{
    // Half of what the machine leaves the process (its memory, a limit on the address space,
    // its control group's), once every worker has its stack and the thread a HEIF decoder
    // starts its own, goes to the decodes; the other half stays for the run's pages, the copies
    // not yet written and the libraries' own. So every core decodes on a large machine, and
    // a small one or a tight limit still has room. A picture larger than the budget is still
    // made, alone.
    const qint64 left = memorylimits::memoryLeft();
    if (left <= 0)
        return qint64(512) << 20; // the system says nothing: what 24-megapixel photos need
    const qint64 stacks = qint64(std::max(threads, 1)) * 2 * memorylimits::threadStackBytes();
    return std::max<qint64>((left - stacks) / 2, qint64(16) << 20);
}

qint64 PictureWorkers::reckonedCost(const PictureTask &task)
{
    if (task.executed)
        return 0;
    const JpegFootprint footprint = inspectPictureFile(task.source, decodeLongSideFor(task));
    if (!footprint.ok)
        return 0;
    // Each copy's pixels and its encoded bytes, at most a square of its bound; a source kept
    // as it is that is no JPEG is copied as a JPEG of its own size.
    const auto copy = [](int bound) { return bound > 0 ? qint64(bound) * bound * 3 * 2 : 0; };
    qint64 copies = copy(task.largeBound) + copy(task.thumbBound) + copy(task.thumb2Bound)
        + copy(task.large2xBound);
    // A copy at the picture's own size: its decoded rows' worth, twice.
    if (task.largeBound <= 0)
        copies += footprint.rowBytes * 2;
    if (task.fullCopy)
        copies += footprint.rowBytes * 2;
    return footprint.total() + copies;
}

namespace {

// Whether anything of the picture failed: a failure that may have come from the memory the
// pictures beside it held.
bool failedAnywhere(const PreparedPicture &prepared)
{
    return !prepared.ok() || !prepared.largeError.isEmpty() || !prepared.thumbError.isEmpty()
        || !prepared.thumb2Error.isEmpty() || !prepared.large2xError.isEmpty()
        || !prepared.fullError.isEmpty();
}

} // namespace

PictureWorkers::PictureWorkers(std::vector<PictureTask> tasks, int threads, int lookAhead,
                               qint64 memoryBudget)
    : m_tasks(std::move(tasks))
{
    if (threads <= 0)
        threads = defaultThreads();
    threads = std::max(1, std::min<int>(threads, int(std::max<std::size_t>(m_tasks.size(), 1))));
    // Under a tight limit the threads' stacks alone would take what the pictures need: no more
    // threads than leave three quarters of it to them.
    const qint64 left = memorylimits::memoryLeft();
    if (left > 0) {
        const qint64 perThread = 2 * memorylimits::threadStackBytes();
        threads = int(std::clamp<qint64>(left / (4 * perThread), 1, threads));
    }
    m_budget = memoryBudget > 0 ? memoryBudget : defaultMemoryBudget(threads);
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
        const qint64 cost = reckonedCost(m_tasks[index]);
        if (cost > 0)
            admit(index, cost);
        PreparedPicture result = preparePicture(m_tasks[index]);
        // Memory the pictures beside it held may be what it lacked: it is made again with
        // nothing else in flight, as a run of one picture at a time makes it, and only what
        // fails then stands.
        if (m_threads.size() > 1 && cost <= m_budget && failedAnywhere(result)) {
            release(cost);
            admit(index, cost, true);
            result = preparePicture(m_tasks[index]);
            release(cost, true);
        } else {
            release(cost);
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_results[slot(index)] = std::move(result);
            m_done[slot(index)] = index + 1;
        }
        // Only the run waits here.
        m_finished.notify_one();
    }
}

void PictureWorkers::admit(std::size_t index, qint64 cost, bool alone)
{
    // A picture starts as soon as it fits beside those in flight, unless one before it that
    // waits would fit as well: small pictures go on past a large one that has no room yet,
    // but never take the room it has. One that fits beside nothing starts alone, once nothing
    // is in flight and it is the first that waits. The pictures in flight always finish, and
    // no picture beyond the look-ahead is handed out while the run waits for an earlier one,
    // so every picture starts in the end.
    std::unique_lock<std::mutex> lock(m_mutex);
    m_waiting.emplace(index, cost);
    const auto fits = [this](qint64 bytes) { return m_inFlight + bytes <= m_budget; };
    m_admit.wait(lock, [&] {
        if (m_alone)
            return false;
        if (m_inFlight == 0 && m_waiting.begin()->first == index)
            return true;
        if (alone || !fits(cost))
            return false;
        for (auto it = m_waiting.begin(); it->first != index; ++it) {
            if (fits(it->second))
                return false;
        }
        return true;
    });
    m_waiting.erase(index);
    m_alone = alone;
    m_inFlight += cost;
    m_peakReckoned = std::max(m_peakReckoned, m_inFlight);
}

void PictureWorkers::release(qint64 cost, bool alone)
{
    if (cost <= 0 && !alone)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_inFlight -= cost;
        if (alone)
            m_alone = false;
    }
    m_admit.notify_all();
}

qint64 PictureWorkers::peakReckoned() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_peakReckoned;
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
