/*
 * Shows photo thumbnails in the tree without holding up its painting. The delegate asks iconFor
 * for each picture row it paints; that answers from memory at once and queues a load if one is
 * needed. dispatch hands queued files to a small thread pool, and each result returns through a
 * queued call to deliver, which stores it and repaints the rows. The entries, the queue and the
 * counters are touched only in this object's thread and so need no lock; the workers use just
 * their own copies and the maker.
 */
#include "treethumbnails.h"

#include "imagelists.h"
#include "model/kpobj.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "projecttreeview.h"

#include <QEvent>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <algorithm>

namespace fotolist {

namespace {

// The rows of pictures show the thumbnail in the place of the picture sign.
class ThumbnailDelegate : public QStyledItemDelegate {
public:
    // The delegate belongs to the tree and may outlive the thumbnails, so it holds them by a
    // QPointer, which turns null when they go.
    ThumbnailDelegate(TreeThumbnails *thumbnails, QObject *parent)
        : QStyledItemDelegate(parent)
        , m_thumbnails(thumbnails)
    {
    }

    // The base class calls initStyleOption while measuring, and the flag tells that call from one
    // made for painting.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // Measuring a row is no reason to make its thumbnail.
        m_measuring = true;
        const QSize size = QStyledItemDelegate::sizeHint(option, index);
        m_measuring = false;
        return size;
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        if (m_measuring || index.data(TreeModel::KindRole).toInt() != nkPicture)
            return;
        const auto *model = qobject_cast<const TreeModel *>(index.model());
        const TZeZozirevPic *pic = model ? picObject(model->nodeOf(index)) : nullptr;
        if (!pic || pic->Path().isEmpty())
            return;
        if (!m_thumbnails)
            return;
        const QIcon icon = m_thumbnails->iconFor(pic->Path());
        // A null icon means the thumbnail is not there yet, and the sign set by the base class
        // stays.
        if (icon.isNull())
            return;
        option->icon = icon;
        option->features |= QStyleOptionViewItem::HasDecoration;
    }

private:
    QPointer<TreeThumbnails> m_thumbnails;
    mutable bool m_measuring = false;
};

// What one entry is reckoned to hold: a thumbnail's pixels.
constexpr int EntryCost = ThumbnailCache::DefaultSide * ThumbnailCache::DefaultSide * 4;

} // namespace

TreeThumbnails::TreeThumbnails(ProjectTreeView *tree, Project *project, const QString &cacheFolder,
                               QObject *parent)
    : QObject(parent)
    , m_tree(tree)
    , m_cache(std::make_shared<ThumbnailCache>(cacheFolder))
    , m_broken(ImageList::il16()->icon(27))
{
    // The maker holds the cache itself and not this object, so a worker can run it without
    // reaching into the members here.
    const std::shared_ptr<ThumbnailCache> cache = m_cache;
    m_maker
        = [cache](const QString &file, const FileStamp &known) { return cache->load(file, known); };
    // One processor is left free where possible: 8 give 7, cut to 3, while 1 gives 0, raised to 1.
    m_pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount() - 1, 1, 3));
    m_entries.setMaxCost(MaxHeldBytes);
    m_tree->setIconSize(QSize(IconSide, IconSide));
    m_tree->setItemDelegate(new ThumbnailDelegate(this, m_tree));
    connect(project, &Project::projectReplaced, this, &TreeThumbnails::cancel);
    if (QWidget *window = m_tree->window())
        window->installEventFilter(this);
}

// The order matters: waiting work is dropped first, stop then frees decodes that wait for memory,
// and only then are the running ones awaited. They still use this object to post their results.
TreeThumbnails::~TreeThumbnails()
{
    m_queue.clear();
    m_pool.clear();
    m_cache->stop();
    m_pool.waitForDone();
}

TreeThumbnails::Entry *TreeThumbnails::entry(const QString &file)
{
    if (Entry *found = m_entries.object(file))
        return found;
    auto *made = new Entry;
    m_entries.insert(file, made, EntryCost);
    // The cache owns the entry and deletes it at once if it does not fit, so it is looked up again
    // and may be null. An insertion can also evict other entries, so pointers to them must not be
    // kept across it.
    return m_entries.object(file);
}

QIcon TreeThumbnails::iconFor(const QString &file)
{
    Entry *e = entry(file);
    if (!e)
        return QIcon();
    // A thumbnail not looked at since the last recheck is shown while its file is looked at.
    if (!e->queued && (e->status == Status::Waiting || !e->current))
        enqueue(file, e);
    switch (e->status) {
    case Status::Ready:
        return e->icon;
    case Status::Broken:
        return m_broken;
    case Status::Waiting:
        break;
    }
    return QIcon();
}

TreeThumbnails::Status TreeThumbnails::status(const QString &file) const
{
    const Entry *e = m_entries.object(file);
    return e ? e->status : Status::Waiting;
}

void TreeThumbnails::enqueue(const QString &file, Entry *e)
{
    e->queued = true;
    m_queue.push_back(file);
    while (int(m_queue.size()) > MaxQueued) {
        // A file pushed out of the queue loses its mark, so the next painting of its row can ask
        // for it again.
        if (Entry *oldest = m_entries.object(m_queue.front()))
            oldest->queued = false;
        m_queue.pop_front();
    }
    dispatch();
}

void TreeThumbnails::dispatch()
{
    while (!m_paused && !m_queue.empty() && m_inFlight < m_pool.maxThreadCount()) {
        // The last asked first: the rows in sight now.
        const QString file = m_queue.back();
        m_queue.pop_back();
        Entry *e = m_entries.object(file);
        // The stamp is passed only when the entry holds a result. Otherwise the answer could be
        // Unchanged with no picture to keep.
        const FileStamp known = e && e->status != Status::Waiting ? e->stamp : FileStamp();
        ++m_inFlight;
        const Maker make = m_maker;
        m_pool.start([this, make, file, known] {
            const ThumbnailCache::Result result = make(file, known);
            QMetaObject::invokeMethod(
                this, [this, file, result] { deliver(file, result); }, Qt::QueuedConnection);
        });
    }
}

void TreeThumbnails::deliver(const QString &file, const ThumbnailCache::Result &result)
{
    --m_inFlight;
    // The entry may have been evicted during the load and is then made anew. An Unchanged result
    // leaves such an entry Waiting, so the next painting asks again without a stamp.
    Entry *e = entry(file);
    if (e) {
        e->queued = false;
        e->current = true;
        switch (result.source) {
        case ThumbnailCache::Source::Unchanged:
            break;
        case ThumbnailCache::Source::Cache:
        case ThumbnailCache::Source::Made: {
            // Workers hand over a QImage; the pixmap is made here because pixmaps belong to the
            // GUI thread.
            QPixmap pixmap = QPixmap::fromImage(result.image);
            e->icon = QIcon(pixmap);
            e->status = Status::Ready;
            e->stamp = result.stamp;
            break;
        }
        case ThumbnailCache::Source::Failed:
            e->icon = QIcon();
            e->status = Status::Broken;
            // The stamp of a failed file is kept too, so a recheck need not decode it again until
            // it changes.
            e->stamp = result.stamp;
            break;
        }
    }
    if (m_tree)
        m_tree->viewport()->update();
    Q_EMIT thumbnailReady(file);
    dispatch();
    if (m_queue.empty() && m_inFlight == 0)
        Q_EMIT idle();
}

void TreeThumbnails::setPaused(bool paused)
{
    // Pausing stops new loads only: those running still deliver, and requests go on gathering in
    // the queue.
    m_paused = paused;
    dispatch();
}

void TreeThumbnails::cancel()
{
    // Loads already running are not stopped and keep their queued mark until deliver clears it.
    for (const QString &file : m_queue) {
        if (Entry *e = m_entries.object(file))
            e->queued = false;
    }
    m_queue.clear();
}

void TreeThumbnails::recheck()
{
    // Nothing is loaded here; entries only become out of date, and rows are looked at again as
    // they are painted.
    const QList<QString> files = m_entries.keys();
    for (const QString &file : files) {
        if (Entry *e = m_entries.object(file))
            e->current = false;
    }
    if (m_tree)
        m_tree->viewport()->update();
}

bool TreeThumbnails::eventFilter(QObject *watched, QEvent *event)
{
    // Back from another program, which may have changed the photos.
    if (event->type() == QEvent::WindowActivate)
        recheck();
    return QObject::eventFilter(watched, event);
}

} // namespace fotolist
