#pragma once

#include "thumbnailcache.h"

#include <QCache>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace fotolist {

class Project;
class ProjectTreeView;

// The thumbnails of the pictures in the project tree, in place of the picture sign.
//
// The tree asks for a picture's thumbnail when it paints its row, so only the rows in sight
// ask, and the last asked are made first (the rows in sight now, after a scroll). A few
// threads of their own read them from the disk cache or make them; the window's thread only
// puts what is done into the tree, and never reads a file. Until a thumbnail is there the
// row shows the picture sign; a file that cannot be shown shows a crossed picture. What the
// window holds is bounded (the least recently painted go first). When the project is
// replaced (new, open, undo) what is queued is dropped; when the window is activated again
// the files are looked at again, so a photo changed elsewhere gets a new thumbnail.
class TreeThumbnails : public QObject {
    Q_OBJECT
public:
    // The thumbnails' place in the tree, in pixels of the screen's scale.
    static constexpr int IconSide = 32;
    // At most this much of the window's memory holds thumbnails.
    static constexpr qint64 MaxHeldBytes = qint64(48) << 20;
    // Rows asked for and not yet begun beyond this many (those scrolled past long ago) are
    // forgotten, and asked for again when they come into sight.
    static constexpr int MaxQueued = 128;

    // cacheFolder: where the cache files go; empty keeps none.
    TreeThumbnails(ProjectTreeView *tree, Project *project, const QString &cacheFolder,
                   QObject *parent = nullptr);
    ~TreeThumbnails() override;

    enum class Status { Waiting, Ready, Broken };
    // The icon a picture's file shows in the tree: its thumbnail, the crossed picture for a
    // file that cannot be shown, or a null icon while it is not there yet (the row keeps its
    // picture sign). Asks for what is missing.
    QIcon iconFor(const QString &file);
    Status status(const QString &file) const;

    // While a run works, the threads leave the cores to it.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    // Drops what is queued; what is shown is looked at again when next painted.
    void cancel();
    // The files may have changed: each is looked at again when next painted.
    void recheck();
    int queued() const { return int(m_queue.size()); }
    int inFlight() const { return m_inFlight; }

    // Makes one thumbnail on a worker thread: by default the cache's load.
    using Maker
        = std::function<ThumbnailCache::Result(const QString &file, const FileStamp &known)>;
    Maker maker() const { return m_maker; }
    void setMaker(Maker maker) { m_maker = std::move(maker); }
    const ThumbnailCache &cache() const { return *m_cache; }

Q_SIGNALS:
    // A thumbnail (or that its file cannot be shown) came.
    void thumbnailReady(const QString &file);
    // Nothing is queued or being made.
    void idle();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Entry {
        QIcon icon;
        FileStamp stamp;
        Status status = Status::Waiting;
        bool queued = false;
        bool current = false; // looked at since the last recheck
    };

    Entry *entry(const QString &file);
    void enqueue(const QString &file, Entry *entry);
    void dispatch();
    void deliver(const QString &file, const ThumbnailCache::Result &result);

    QPointer<ProjectTreeView> m_tree;
    std::shared_ptr<ThumbnailCache> m_cache;
    Maker m_maker;
    QThreadPool m_pool;
    QCache<QString, Entry> m_entries;
    std::deque<QString> m_queue;
    int m_inFlight = 0;
    bool m_paused = false;
    QIcon m_broken;
};

} // namespace fotolist
