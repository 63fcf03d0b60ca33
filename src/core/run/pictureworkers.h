#pragma once

#include "run/pictureoutput.h"

#include <QtGlobal>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fotolist {

// Prepares a run's pictures (decode, scale, encode in memory) on worker threads, ahead of the
// run but never more than a fixed number of pictures ahead of the one the run is waiting for,
// so memory stays bounded by the pictures in flight: one decoded source, one result and one
// encoder each, and the encoded copies of those done and not yet taken. Results are taken in
// order on the calling thread, which commits them to disk; the workers write nothing and
// touch no project object.
//
// What the decodes in flight hold together (the files' bytes, the coefficients libjpeg keeps
// for a progressive file, the decoded rows, a PNG, WebP or HEIF picture whole:
// inspectPictureFile reads it from the header) stays
// within a memory budget: a picture starts once it fits beside those in flight, or alone when
// it fits beside nothing. A run's peak memory so depends on its largest pictures, not on how
// many there are, nor on how many of them happen to be decoded at once. A picture that fails
// beside others (memory they held may be what it lacked) is made again alone, so the pictures
// are exactly those of a run of one picture at a time.
class PictureWorkers {
public:
    // threads <= 0 uses every core; memoryBudget <= 0 uses defaultMemoryBudget().
    PictureWorkers(std::vector<PictureTask> tasks, int threads, int lookAhead = 0,
                   qint64 memoryBudget = 0);
    // Stops handing out pictures and waits for the ones in flight.
    ~PictureWorkers();
    PictureWorkers(const PictureWorkers &) = delete;
    PictureWorkers &operator=(const PictureWorkers &) = delete;

    // The threads that started, and those asked for: fewer start when the system refuses more.
    int threadCount() const { return int(m_threads.size()); }
    int requestedThreads() const { return m_requested; }

    // The prepared picture index, waiting for it when it is not done yet. While waiting,
    // keepAlive runs every few milliseconds (the window repaints and answers its buttons).
    // Pictures are taken in order, each once.
    PreparedPicture take(int index, const std::function<void()> &keepAlive);

    // No picture is handed out any more; those in flight finish.
    void stop();

    // How many threads a run uses when asked for every core.
    static int defaultThreads();
    // The bytes the decodes of threads workers may hold together: half of the memory the
    // machine leaves the process beside the threads' stacks (memorylimits::memoryLeft).
    static qint64 defaultMemoryBudget(int threads);

    // What preparing task is reckoned to hold: its decode (inspectPictureFile) and its copies.
    // A marked picture only has its header read, and a file whose header cannot be read fails
    // at once: neither is reckoned.
    static qint64 reckonedCost(const PictureTask &task);

    // The same from what the header says the decode holds.
    static qint64 reckonedCost(const PictureTask &task, const JpegFootprint &footprint);

    // The most the decodes in flight have been reckoned to hold at once so far.
    qint64 peakReckoned() const;

    // The pictures in the order they were handed to the workers so far.
    std::vector<int> handOutOrder() const;

private:
    void work();
    // The next picture to prepare, under the lock: in the run's order, but for the run's last
    // pictures, where the largest of those that may go come first, so the run does not end
    // waiting for one large picture while the other cores have nothing left.
    std::size_t handOut();
    // Within the look-ahead, and past a result a worker, the results not taken yet within
    // their bound of bytes, unless the run waits.
    bool mayHandOut() const
    {
        return m_handedOut < m_limit
            && (m_heldCount < m_heldFreely || m_heldBytes <= m_heldLimit || m_taking);
    }
    // Reads, reckons, admits and makes picture index, handed out at rank; cost gets what is
    // still in flight for it, alone whether it was made again alone.
    PreparedPicture prepare(std::size_t index, std::size_t rank, qint64 *cost, bool *alone);
    bool handedOut(std::size_t index) const;
    // Waits until the picture handed out at rank, reckoned at cost bytes, may start (alone:
    // with nothing else in flight, and nothing starting beside it); then it is in flight.
    void admit(std::size_t rank, qint64 cost, bool alone = false);
    // The picture reckoned at cost bytes is no longer in flight.
    void release(qint64 cost, bool alone = false);
    // Under the lock: whether to wake a sleeping worker, there being work enough for one
    // more: half a look-ahead of pictures, or any while the run waits for pictures that take
    // long, or for one nobody makes yet (urgent).
    bool wakeOne(bool urgent) const;

    std::vector<PictureTask> m_tasks;
    // A ring of look-ahead slots: picture i lives in slot i % look-ahead from being handed out
    // until it is taken, which no picture i + look-ahead can be before.
    std::vector<PreparedPicture> m_results;
    // index + 1 of the picture whose result is in the slot; written under the lock, read
    // without it by the run while it waits a moment for the picture it takes next.
    std::unique_ptr<std::atomic<std::size_t>[]> m_done;
    std::vector<std::thread> m_threads;
    // The threads started so far: the workers read it while the constructor starts more.
    std::atomic<int> m_running {0};
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // workers: more may be handed out
    std::condition_variable m_finished; // the taker: a picture is done
    std::condition_variable m_admit; // workers: a picture started or ended its decode
    std::size_t slot(std::size_t index) const { return index % m_lookAhead; }
    std::size_t m_next = 0; // the first picture not handed out yet
    std::size_t m_handedOut = 0; // how many pictures were handed out
    std::size_t m_limit = 0; // pictures below this may be handed out
    std::size_t m_lookAhead = 0;
    // From this picture on, the largest that may go is handed out first; the file sizes of
    // those pictures, and which of them were handed out.
    std::size_t m_tailFrom = 0;
    std::vector<qint64> m_tailSizes;
    std::vector<bool> m_tailHanded;
    std::vector<int> m_order; // the pictures as handed out
    std::map<std::size_t, qint64> m_waiting; // by rank: pictures waiting to start, their cost
    int m_sleeping = 0; // workers waiting for a picture to hand out
    std::size_t m_wakeStep = 1;
    bool m_slow = false; // the picture done last took long enough to wake a thread for
    bool m_taking = false; // the run waits for a picture
    std::size_t m_wanted = 0; // the picture it waits for
    qint64 m_heldSource = 0; // source bytes kept in the results for copies unchanged
    qint64 m_heldSourceLimit = 0;
    qint64 m_heldBytes = 0; // what the results done and not taken hold
    qint64 m_heldLimit = 0;
    std::size_t m_heldCount = 0; // results done and not taken
    std::size_t m_heldFreely = 0; // so many are held whatever their size
    qint64 m_budget = 0;
    qint64 m_inFlight = 0; // what the pictures started and not done are reckoned to hold
    qint64 m_peakReckoned = 0;
    bool m_alone = false; // a picture made again alone is in flight
    bool m_stopped = false;
    int m_requested = 0;
};

} // namespace fotolist
