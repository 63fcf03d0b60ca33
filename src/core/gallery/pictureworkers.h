#pragma once

#include "gallery/pictureoutput.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fotolist {

// Makes the copies of a run's pictures on worker threads, ahead of the run but never more
// than a fixed number of pictures ahead of the one the run is waiting for, so memory stays
// bounded by (pictures in flight) x (one decoded source, one result, one encoder). Results are
// taken in order on the calling thread; the workers touch no project object.
class PictureWorkers
{
public:
    // threads <= 0 uses every core.
    PictureWorkers(std::vector<PictureTask> tasks, int threads, int lookAhead = 0);
    // Stops handing out pictures and waits for the ones in flight.
    ~PictureWorkers();
    PictureWorkers(const PictureWorkers &) = delete;
    PictureWorkers &operator=(const PictureWorkers &) = delete;

    int threadCount() const { return int(m_threads.size()); }

    // The result of picture index, waiting for it when it is not done yet. While waiting,
    // keepAlive runs every few milliseconds (the window repaints and answers its buttons).
    PictureResult take(int index, const std::function<void()> &keepAlive);

    // No picture is handed out any more; those in flight finish.
    void stop();

    // How many threads a run uses when asked for every core.
    static int defaultThreads();

private:
    void work();

    std::vector<PictureTask> m_tasks;
    std::vector<PictureResult> m_results;
    std::vector<char> m_done;
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;   // workers: more may be handed out
    std::condition_variable m_finished; // the taker: a picture is done
    std::size_t m_next = 0;     // the next picture to hand out
    std::size_t m_limit = 0;    // pictures below this may be handed out
    std::size_t m_lookAhead = 0;
    bool m_stopped = false;
};

} // namespace fotolist
