#include "run/outputstage.h"

#include "text/spinwait.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace fotolist {

namespace {

// Files per batch: enough to make the hand-over cheap beside the writing (a thread woken for
// every few files costs more than it writes), few enough that the threads share a large
// folder of pictures.
constexpr std::size_t BatchFiles = 64;
constexpr qint64 BatchBytes = qint64(4) << 20;

} // namespace

OutputStage::OutputStage(int threads)
{
    for (int i = 0; i < threads; ++i) {
        try {
            m_threads.emplace_back([this] { work(); });
        } catch (const std::system_error &) {
            break;
        }
    }
}

OutputStage::~OutputStage()
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (m_open.files > 0) {
            m_pendingBytes += m_open.bytes;
            ++m_pendingBatches;
            m_queue.push_back(std::move(m_open));
        }
        m_ending = true;
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void OutputStage::create(const QString &folder, const QString &fileName, QByteArray bytes,
                         const std::function<void()> &keepAlive)
{
    queue(folder, {fileName, QString(), std::move(bytes)}, keepAlive);
}

void OutputStage::copy(const QString &folder, const QString &source, const QString &fileName,
                       const std::function<void()> &keepAlive)
{
    queue(folder, {fileName, source, QByteArray()}, keepAlive);
}

void OutputStage::queue(const QString &folder, File file, const std::function<void()> &keepAlive)
{
    if (m_open.groups.empty() || m_open.groups.back().folder != folder) {
        // A full batch goes where one folder ends and the next begins, so a folder's files
        // stay with one thread, which makes the folder once.
        if (m_open.files >= BatchFiles || m_open.bytes >= BatchBytes)
            handOver(keepAlive);
        Group group;
        group.folder = folder;
        group.first = folder != m_lastFolder;
        m_open.groups.push_back(std::move(group));
        m_lastFolder = folder;
    }
    m_open.bytes += file.bytes.size();
    Group &group = m_open.groups.back();
    group.files.push_back(std::move(file));
    ++m_open.files;
    // A large folder goes in several batches, to several threads.
    if (group.files.size() >= BatchFiles || m_open.bytes >= BatchBytes)
        handOver(keepAlive);
}

void OutputStage::waitFor(std::unique_lock<std::mutex> &lock, const std::function<bool()> &done,
                          const std::function<void()> &keepAlive)
{
    while (!done()) {
        if (!keepAlive) {
            m_done.wait(lock);
            continue;
        }
        m_done.wait_for(lock, std::chrono::milliseconds(10));
        if (!done()) {
            lock.unlock();
            keepAlive();
            lock.lock();
        }
    }
}

void OutputStage::handOver(const std::function<void()> &keepAlive)
{
    if (m_open.files == 0)
        return;
    std::unique_lock<std::mutex> lock = lockSoon(m_mutex);
    waitFor(
        lock,
        [this] {
            return m_failed
                || (m_pendingBytes + m_open.bytes <= MaxPendingBytes
                    && m_pendingBatches < MaxPendingBatches)
                || m_pendingBatches == 0;
        },
        keepAlive);
    if (m_failed) {
        // Nothing queued after a failure is written: the run starts again without the stage.
        m_open = Batch();
        return;
    }
    m_pendingBytes += m_open.bytes;
    ++m_pendingBatches;
    m_queue.push_back(std::move(m_open));
    m_open = Batch();
    lock.unlock();
    m_wake.notify_one();
}

bool OutputStage::settle(const std::function<void()> &keepAlive)
{
    handOver(keepAlive);
    std::unique_lock<std::mutex> lock(m_mutex);
    waitFor(
        lock, [this] { return m_pendingBatches == 0; }, keepAlive);
    return !m_failed;
}

bool OutputStage::failed()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_failed;
}

void OutputStage::undo()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_failed = true;
    m_failedSeen = true;
    waitFor(lock, [this] { return m_pendingBatches == 0; }, {});
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it)
        fileio::removeIfSame(it->path, it->made);
    // A child folder's path is longer than its parent's: the longest first removes each one
    // once it is empty again. The order of making is no guide: each writer records its folders
    // when its batch ends, so a child made on one thread may be recorded before the parent
    // another thread made for a batch still being written.
    std::stable_sort(m_folders.begin(), m_folders.end(), [](const Created &a, const Created &b) {
        return a.path.size() > b.path.size();
    });
    for (const Created &folder : m_folders)
        fileio::removeIfSame(folder.path, folder.made);
    m_files.clear();
    m_folders.clear();
}

void OutputStage::work()
{
    std::vector<Created> files;
    std::vector<Created> folders;
    for (;;) {
        Batch batch;
        {
            std::unique_lock<std::mutex> lock = lockSoon(m_mutex);
            m_wake.wait(lock, [this] { return m_ending || !m_queue.empty(); });
            if (m_queue.empty())
                return;
            batch = std::move(m_queue.front());
            m_queue.pop_front();
            if (m_failed) {
                // Dropped: the run will not keep anything of this stage.
                m_pendingBytes -= batch.bytes;
                --m_pendingBatches;
                lock.unlock();
                m_done.notify_all();
                continue;
            }
        }
        const bool ok = write(batch, &files, &folders);
        {
            const std::unique_lock<std::mutex> lock = lockSoon(m_mutex);
            m_files.insert(m_files.end(), files.begin(), files.end());
            m_folders.insert(m_folders.end(), folders.begin(), folders.end());
            if (!ok) {
                m_failed = true;
                m_failedSeen = true;
            }
            m_pendingBytes -= batch.bytes;
            --m_pendingBatches;
        }
        files.clear();
        folders.clear();
        m_done.notify_all();
    }
}

bool OutputStage::write(const Batch &batch, std::vector<Created> *files,
                        std::vector<Created> *folders)
{
    QString why;
    for (const Group &group : batch.groups) {
        QStringList made;
        const bool folderMade = fileio::makeFolders(group.folder, &why, &made, group.first);
        for (const QString &folder : qAsConst(made)) {
            Created created {folder, {}};
            // A folder whose identity cannot be read is left in place by undo(); the run that
            // follows finds it there, as it would have made it anyway.
            if (fileio::madeOf(folder, &created.made))
                folders->push_back(created);
        }
        if (!folderMade)
            return false;
        for (const File &file : group.files) {
            if (m_failedSeen.load(std::memory_order_relaxed))
                return false;
            QByteArray bytes = file.bytes;
            if (!file.source.isEmpty() && !fileio::readRegularFile(file.source, &bytes, &why))
                return false;
            Created created {file.fileName, {}};
            if (!fileio::createNewFile(file.fileName, bytes, &why, &created.made))
                return false;
            files->push_back(created);
        }
    }
    return true;
}

} // namespace fotolist
