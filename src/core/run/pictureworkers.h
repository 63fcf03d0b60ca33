#pragma once

#include "run/pictureoutput.h"

#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <map>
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

    // The most the decodes in flight have been reckoned to hold at once so far.
    qint64 peakReckoned() const;

private:
    void work();
    // Waits until picture index, reckoned at cost bytes, may start (alone: with nothing else
    // in flight, and nothing starting beside it); then it is in flight.
    void admit(std::size_t index, qint64 cost, bool alone = false);
    // The picture reckoned at cost bytes is no longer in flight.
    void release(qint64 cost, bool alone = false);

    std::vector<PictureTask> m_tasks;
    // A ring of look-ahead slots: picture i lives in slot i % look-ahead from being handed out
    // until it is taken, which no picture i + look-ahead can be before.
    std::vector<PreparedPicture> m_results;
    std::vector<std::size_t> m_done; // index + 1 of the picture whose result is in the slot
    std::vector<std::thread> m_threads;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake; // workers: more may be handed out
    std::condition_variable m_finished; // the taker: a picture is done
    std::condition_variable m_admit; // workers: a picture started or ended its decode
    std::size_t slot(std::size_t index) const { return index % m_lookAhead; }
    std::size_t m_next = 0; // the next picture to hand out
    std::size_t m_limit = 0; // pictures below this may be handed out
    std::size_t m_lookAhead = 0;
    std::map<std::size_t, qint64> m_waiting; // pictures waiting to start, and their cost
    qint64 m_budget = 0;
    qint64 m_inFlight = 0; // what the pictures started and not done are reckoned to hold
    qint64 m_peakReckoned = 0;
    bool m_alone = false; // a picture made again alone is in flight
    bool m_stopped = false;
    int m_requested = 0;
};

} // namespace fotolist
