#pragma once

#include "text/fileio.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace fotolist {

// Creates a run's new files on a few threads while the run goes on: writing a file and making
// a folder are most of what a gallery of many small themes costs, and a file system takes
// several of them at once. Only what can be taken back goes through here: a file created where
// nothing was (never over an existing one: whatever appears there meanwhile makes the creation
// fail) and the folders it needs. So when anything fails, undo() leaves the output folder as it
// was before the first creation, and the run can start again one file after the other, which
// gives exactly the gallery, the messages and the files of a run that never ran ahead.
//
// Files of one folder queued one after the other go to one thread together, the folder made
// first. What is queued and not written yet stays within a bound of bytes and batches: queuing
// waits while it is reached.
class OutputStage {
public:
    // threads <= 0 starts none; fewer start when the system refuses more (threadCount()).
    explicit OutputStage(int threads);
    // Waits for what is queued; takes nothing back.
    ~OutputStage();
    OutputStage(const OutputStage &) = delete;
    OutputStage &operator=(const OutputStage &) = delete;

    int threadCount() const { return int(m_threads.size()); }

    // Queues the creation of fileName in folder (a name that does not exist and that nothing
    // else of the run writes) with bytes, or with the bytes of source, read at its turn. While
    // it waits for room, keepAlive runs every few milliseconds.
    void create(const QString &folder, const QString &fileName, QByteArray bytes,
                const std::function<void()> &keepAlive);
    void copy(const QString &folder, const QString &source, const QString &fileName,
              const std::function<void()> &keepAlive);

    // Waits until everything queued is done; true when all of it was, false after the first
    // failure (what was queued after it is dropped).
    bool settle(const std::function<void()> &keepAlive);

    // Whether something has failed already; does not wait.
    bool failed();

    // After settle(): removes every file and then every folder this stage created, newest
    // first, each only while it still is the one created. The stage takes no more work.
    void undo();

    // How many bytes the batches in flight may hold together, and how many batches.
    static constexpr qint64 MaxPendingBytes = qint64(64) << 20;
    static constexpr std::size_t MaxPendingBatches = 1024;

private:
    struct File {
        QString fileName;
        QString source; // copied at its turn when not empty
        QByteArray bytes;
    };
    struct Batch {
        QString folder;
        std::vector<File> files;
        qint64 bytes = 0;
    };
    struct Created {
        QString path;
        fileio::Made made;
    };

    void queue(const QString &folder, File file, const std::function<void()> &keepAlive);
    void handOver(const std::function<void()> &keepAlive);
    // Waits on the lock until done() holds, running keepAlive every few milliseconds.
    void waitFor(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done,
                 const std::function<void()> &keepAlive);
    void work();
    bool write(const Batch &batch, std::vector<Created> *files, std::vector<Created> *folders);

    std::vector<std::thread> m_threads;
    Batch m_open; // being filled by the run's thread, not handed over yet
    std::mutex m_mutex;
    std::condition_variable m_wake; // workers: a batch is queued, or the stage ends
    std::condition_variable m_done; // the run's thread: a batch is done
    std::deque<Batch> m_queue;
    qint64 m_pendingBytes = 0; // of the batches queued or being written
    std::size_t m_pendingBatches = 0;
    bool m_failed = false;
    bool m_ending = false;
    std::vector<Created> m_files; // what was created, for undo()
    std::vector<Created> m_folders;
};

} // namespace fotolist
