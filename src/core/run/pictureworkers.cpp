#include "run/pictureworkers.h"

#include "image/picturecodec.h"
#include "image/pictureformats.h"
#include "text/memorylimits.h"
#include "text/spinwait.h"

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
    return reckonedCost(task, inspectPictureFile(task.source, decodeLongSideFor(task)));
}

qint64 PictureWorkers::reckonedCost(const PictureTask &task, const JpegFootprint &footprint)
{
    if (task.executed || !footprint.ok)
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

// What a prepared picture holds until the run writes it.
qint64 heldBytesOf(const PreparedPicture &prepared)
{
    return prepared.large.size() + prepared.thumb.size() + prepared.thumb2.size()
        + prepared.large2x.size() + prepared.full.size() + prepared.source.size();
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
    // The sources of copies made unchanged that the results keep until the run writes them:
    // a small part of what the decodes may hold. Past it the copy reads its file again.
    m_heldSourceLimit = std::min<qint64>(qint64(64) << 20, m_budget / 8);
    // Enough pictures ahead that no worker waits while the run writes its pages, and that a
    // run of many small pictures wakes its workers seldom. Past a result a worker, what the
    // results held meanwhile take stays within a bound of bytes: the peak of a long run of
    // large pictures stays what it was with two pictures a worker ahead (one being made, one
    // done).
    m_lookAhead = std::size_t(lookAhead > 0 ? lookAhead : std::max(threads * 2, 64));
    m_heldLimit = std::min<qint64>(qint64(8) << 20, m_budget / 8);
    m_heldFreely = std::size_t(threads);
    m_limit = std::min(m_tasks.size(), m_lookAhead);
    m_results.resize(m_lookAhead);
    m_done = std::make_unique<std::atomic<std::size_t>[]>(m_lookAhead);
    for (std::size_t i = 0; i < m_lookAhead; ++i)
        m_done[i] = 0;
    // A sleeping worker is woken for half a look-ahead of pictures, not for each one: a run of
    // many small pictures then keeps one or two workers busy instead of waking them all.
    m_wakeStep = std::max<std::size_t>(1, m_lookAhead / 2);
    // The run's last pictures, largest first: what one core is left making after the others
    // ran out of work is then one of the smallest. Their sizes are the files'; a marked
    // picture only has its header read.
    m_tailFrom = m_tasks.size();
    if (threads > 1) {
        const std::size_t tail = std::min(m_tasks.size(), 2 * m_lookAhead);
        m_tailFrom = m_tasks.size() - tail;
        m_tailSizes.reserve(tail);
        for (std::size_t i = m_tailFrom; i < m_tasks.size(); ++i)
            m_tailSizes.push_back(m_tasks[i].executed ? 0 : fileio::sizeBehind(m_tasks[i].source));
        m_tailHanded.assign(tail, false);
    }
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
        ++m_running;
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

bool PictureWorkers::handedOut(std::size_t index) const
{
    return index < m_next || (index >= m_tailFrom && m_tailHanded[index - m_tailFrom]);
}

std::size_t PictureWorkers::handOut()
{
    std::size_t index = m_next;
    if (m_next < m_tailFrom) {
        ++m_next;
    } else {
        qint64 largest = -2;
        for (std::size_t i = m_next; i < m_limit; ++i) {
            const std::size_t t = i - m_tailFrom;
            if (!m_tailHanded[t] && m_tailSizes[t] > largest) {
                largest = m_tailSizes[t];
                index = i;
            }
        }
        m_tailHanded[index - m_tailFrom] = true;
        while (m_next < m_limit && m_tailHanded[m_next - m_tailFrom])
            ++m_next;
    }
    ++m_handedOut;
    m_order.push_back(int(index));
    return index;
}

bool PictureWorkers::wakeOne(bool urgent) const
{
    if (m_sleeping == 0 || m_stopped || !mayHandOut())
        return false;
    const std::size_t waiting = m_limit - m_handedOut;
    // Each worker awake has half a look-ahead to make before another is worth waking. While
    // the run does not wait, the workers are ahead of it: one more would only go to sleep
    // again once it made a picture or two.
    const std::size_t awake
        = std::size_t(std::max(1, m_running.load(std::memory_order_relaxed) - m_sleeping));
    return waiting >= m_wakeStep * awake || (waiting > 0 && (urgent || (m_slow && m_taking)));
}

PreparedPicture PictureWorkers::prepare(std::size_t index, std::size_t rank, qint64 *cost,
                                        bool *alone)
{
    const PictureTask &task = m_tasks[index];
    *cost = 0;
    *alone = false;
    if (task.executed)
        return preparePicture(task);
    // One open file for the header, what the decode is reckoned to hold, and the decode:
    // the file is read once.
    fileio::RegularFile file;
    QString why;
    bool read = file.open(task.source, &why);
    // A video is never read whole: its poster frame is read from the file where its boxes say.
    bool video = false;
    if (read) {
        JpegFootprint footprint = inspectPictureSource(file, decodeLongSideFor(task));
        video = pictureFormatOf(file.data()) == &videoFormat();
        if (video) {
            file.close();
            footprint = inspectPictureFile(task.source, decodeLongSideFor(task));
        }
        *cost = reckonedCost(task, footprint);
        if (*cost > 0)
            admit(rank, *cost);
        read = video || file.readAll(&why);
    }
    // The decode lets go of the file's bytes once it is done with them, before the encodes;
    // a picture made again alone reads its file again.
    QByteArray bytes = read && !video ? file.take() : QByteArray();
    file.close();
    PreparedPicture result = video ? preparePicture(task)
        : read                     ? preparePictureFrom(task, std::move(bytes), true)
                                   : preparePictureFrom(task, why);
    // Memory the pictures beside it held may be what it lacked: it is made again with
    // nothing else in flight, as a run of one picture at a time makes it, and only what
    // fails then stands.
    // (m_requested is set before any worker starts; m_threads grows while they run.)
    if (m_requested > 1 && *cost <= m_budget && failedAnywhere(result)) {
        result = PreparedPicture();
        release(*cost);
        admit(rank, *cost, true);
        *alone = true;
        result = preparePicture(task);
    }
    return result;
}

void PictureWorkers::work()
{
    for (;;) {
        std::size_t index;
        std::size_t rank;
        bool another = false;
        {
            std::unique_lock<std::mutex> lock = lockSoon(m_mutex);
            while (!m_stopped && !mayHandOut()) {
                ++m_sleeping;
                m_wake.wait(lock);
                --m_sleeping;
            }
            if (m_stopped)
                return;
            rank = m_handedOut;
            index = handOut();
            // Pictures enough for one more worker: another one starts.
            another = wakeOne(false);
        }
        if (another)
            m_wake.notify_one();
        qint64 cost = 0;
        bool alone = false;
        const auto started = std::chrono::steady_clock::now();
        PreparedPicture result = prepare(index, rank, &cost, &alone);
        // Waking a thread costs some tens of microseconds: worth it for pictures that take
        // milliseconds, not for the tiny ones a worker makes faster than another would wake.
        const bool slow = std::chrono::steady_clock::now() - started > std::chrono::milliseconds(1);
        QByteArray dropped;
        bool wanted = false;
        {
            const std::unique_lock<std::mutex> lock = lockSoon(m_mutex);
            if (!result.source.isNull()) {
                if (m_heldSource + result.source.size() <= m_heldSourceLimit)
                    m_heldSource += result.source.size();
                else
                    dropped = std::move(result.source);
            }
            m_inFlight -= cost;
            if (alone)
                m_alone = false;
            m_slow = slow;
            m_heldBytes += heldBytesOf(result);
            ++m_heldCount;
            m_results[slot(index)] = std::move(result);
            m_done[slot(index)] = index + 1;
            wanted = m_taking && m_wanted == index;
        }
        if (cost > 0 || alone)
            m_admit.notify_all();
        // Only the run waits here, and only for the picture it takes next.
        if (wanted)
            m_finished.notify_one();
    }
}

void PictureWorkers::admit(std::size_t rank, qint64 cost, bool alone)
{
    // A picture starts as soon as it fits beside those in flight, unless one handed out
    // before it that waits would fit as well: small pictures go on past a large one that has
    // no room yet, but never take the room it has. One that fits beside nothing starts alone,
    // once nothing is in flight and it is the first that waits. The pictures in flight always
    // finish, and no picture beyond the look-ahead is handed out while the run waits for an
    // earlier one, so every picture starts in the end.
    std::unique_lock<std::mutex> lock = lockSoon(m_mutex);
    m_waiting.emplace(rank, cost);
    const auto fits = [this](qint64 bytes) { return m_inFlight + bytes <= m_budget; };
    m_admit.wait(lock, [&] {
        if (m_alone)
            return false;
        if (m_inFlight == 0 && m_waiting.begin()->first == rank)
            return true;
        if (alone || !fits(cost))
            return false;
        for (auto it = m_waiting.begin(); it->first != rank; ++it) {
            if (fits(it->second))
                return false;
        }
        return true;
    });
    m_waiting.erase(rank);
    m_alone = alone;
    m_inFlight += cost;
    m_peakReckoned = std::max(m_peakReckoned, m_inFlight);
}

void PictureWorkers::release(qint64 cost, bool alone)
{
    if (cost <= 0 && !alone)
        return;
    {
        const std::unique_lock<std::mutex> lock = lockSoon(m_mutex);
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

std::vector<int> PictureWorkers::handOutOrder() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_order;
}

PreparedPicture PictureWorkers::take(int index, const std::function<void()> &keepAlive)
{
    const auto i = std::size_t(index);
    // A picture nearly done is waited for a few microseconds without sleeping: going to sleep
    // and being woken costs both threads a system call, more than a small picture takes.
    if (i < m_tasks.size() && !m_threads.empty()) {
        const std::atomic<std::size_t> &done = m_done[slot(i)];
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
        for (int round = 0; done.load(std::memory_order_acquire) != i + 1; ++round) {
            if (round % 64 == 63 && std::chrono::steady_clock::now() > until)
                break;
            pauseBriefly();
        }
    }
    std::unique_lock<std::mutex> lock = lockSoon(m_mutex);
    if (i >= m_tasks.size())
        return {};
    if (m_stopped && !handedOut(i))
        return {}; // never handed out; the run does not take pictures after stopping
    if (m_threads.empty()) {
        lock.unlock();
        return preparePicture(m_tasks[i]);
    }
    const std::size_t s = slot(i);
    while (m_done[s] != i + 1) {
        m_taking = true;
        m_wanted = i;
        // The run waits: the workers awake do not keep up with it, one more starts.
        if (wakeOne(true)) {
            lock.unlock();
            m_wake.notify_one();
            lock.lock();
            if (m_done[s] == i + 1)
                break;
        }
        m_finished.wait_for(lock, std::chrono::milliseconds(15));
        if (m_done[s] != i + 1 && keepAlive) {
            lock.unlock();
            keepAlive();
            lock.lock();
        }
    }
    m_taking = false;
    PreparedPicture result = std::move(m_results[s]);
    m_results[s] = PreparedPicture();
    m_done[s] = 0;
    m_heldSource -= result.source.size();
    m_heldBytes -= heldBytesOf(result);
    --m_heldCount;
    // Taking picture i frees its slot: the workers go on up to i + look-ahead.
    m_limit = std::min(m_tasks.size(), std::max(m_limit, i + 1 + m_lookAhead));
    const bool another = wakeOne(false);
    lock.unlock();
    if (another)
        m_wake.notify_one();
    return result;
}

} // namespace fotolist
