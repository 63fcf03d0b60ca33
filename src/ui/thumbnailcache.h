#pragma once

#include "model/project.h"

#include <QImage>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace fotolist {

// Small pictures of the photos for the tree, kept on the disk between runs of the program.
//
// A thumbnail is made from the file as it is (decodePictureFileToSee: a JPEG at the DCT scale
// that still gives the thumbnail's size, any other format shrunk as its rows arrive), and kept
// as a PNG in the cache folder under a name hashed from the file's path, size and time of
// change, with these written inside it too: a file that changed gets a new name, and a cache
// file that is damaged, cut short or holds another picture's thumbnail is not taken and is made
// again. Cache files are written under a temporary name and renamed into place, so a reader
// never sees half of one. Everything here may run on any thread; the decodes of all threads
// together stay within a memory budget.
class ThumbnailCache {
public:
    // The longer side of a thumbnail in pixels: the tree's 32 at twice the scale.
    static constexpr int DefaultSide = 64;
    // A cache file larger than this is no thumbnail of ours.
    static constexpr qint64 MaxCacheFileBytes = qint64(1) << 20;

    enum class Source {
        Cache, // read from the cache folder
        Made, // decoded from the file (and written to the cache)
        Unchanged, // the file is as it was when its thumbnail was last made: nothing read
        Failed, // the file cannot be shown; error says why
    };
    struct Result {
        Source source = Source::Failed;
        QImage image;
        FileStamp stamp; // the file as it was looked at
        QString error;
    };

    // folder: where the cache files go (made when first needed, for the user alone); empty
    // keeps no cache. memoryBudget <= 0: a share of what the machine leaves the process.
    explicit ThumbnailCache(const QString &folder, int side = DefaultSide, qint64 memoryBudget = 0);

    const QString &folder() const { return m_folder; }
    int side() const { return m_side; }
    qint64 memoryBudget() const { return m_gate->budget; }

    // The thumbnail of file: Unchanged when its stamp is still known, else from the cache,
    // else made and cached.
    Result load(const QString &file, const FileStamp &known = FileStamp()) const;
    // The name of the cache file for file at stamp.
    QString cacheFileFor(const QString &file, const FileStamp &stamp) const;
    // Lets every decode waiting for memory go on, and no new one wait: the owner is going.
    void stop() const;

private:
    // Admits decodes while those in flight and the new one fit the budget; one that fits
    // beside nothing goes alone.
    struct MemoryGate {
        qint64 budget = 0;
        qint64 inFlight = 0;
        bool stopped = false;
        std::mutex mutex;
        std::condition_variable changed;
        void admit(qint64 cost);
        void release(qint64 cost);
    };

    QImage readCached(const QString &cacheFile, const QString &file, const FileStamp &stamp) const;
    void writeCached(const QString &cacheFile, const QString &file, const FileStamp &stamp,
                     const QImage &image) const;
    QImage make(const QString &file, QString *error) const;

    QString m_folder;
    int m_side;
    std::shared_ptr<MemoryGate> m_gate;
};

} // namespace fotolist
