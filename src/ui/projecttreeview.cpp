/*
 * Shows the project's nodes as a tree, translates between nodes and view indexes for callers, and
 * runs two kinds of drag: a picture node moved onto another item, and local files brought from
 * outside. dragEnterEvent tells them apart by the data they carry and sets m_dragFiles and
 * m_dragPic, which dragMoveEvent and dropEvent then follow. A node move is put to the model's
 * canDropMimeData and dropMimeData; files are judged by the m_canTakeFiles callback and announced
 * with filesDropped. Node lookups give null until setTreeModel has been given a model.
 */
#include "projecttreeview.h"

#include "model/kpnode.h"
#include "model/kpobj.h"
#include "model/treemodel.h"

#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>

namespace fotolist {

ProjectTreeView::ProjectTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setIndentation(19);
    setUniformRowHeights(true);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::MoveAction);
    // Drops land on an item, never between items.
    setDragDropOverwriteMode(true);
    setIconSize(QSize(16, 16));
}

void ProjectTreeView::setTreeModel(TreeModel *model)
{
    // The typed pointer is kept beside the view's own because nodeOf, indexOf and
    // nodesFromMimeData belong to TreeModel.
    m_model = model;
    setModel(model);
}

KpNode *ProjectTreeView::selectedNode() const
{
    return m_model ? m_model->nodeOf(currentIndex()) : nullptr;
}

KpNode *ProjectTreeView::nodeAt(const QPoint &viewportPos) const
{
    return m_model ? m_model->nodeOf(indexAt(viewportPos)) : nullptr;
}

void ProjectTreeView::selectNode(KpNode *node)
{
    if (!m_model)
        return;
    const QModelIndex index = m_model->indexOf(node);
    // If indexOf gives an invalid index, this leaves nothing selected and no current item, and the
    // scrolling is skipped.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    if (index.isValid())
        scrollTo(index);
}

void ProjectTreeView::startDrag(Qt::DropActions)
{
    // The node under the mouse is the selected one by now; only pictures go anywhere.
    const QModelIndex index = currentIndex();
    KpNode *node = m_model ? m_model->nodeOf(index) : nullptr;
    m_dragPic = node && node->data() && node->data()->Kind() == nkPicture;
    if (!m_dragPic)
        return;
    auto *drag = new QDrag(this);
    // The drag takes ownership of the mime data. exec returns only when the drag has ended, so the
    // handlers below run for it inside that call.
    drag->setMimeData(m_model->mimeData({index}));
    // The drop has moved the node by itself: nothing is removed here, whatever the answer.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

bool ProjectTreeView::accepts(const QDropEvent *event) const
{
    if (!m_model)
        return false;
    const QList<KpNode *> nodes = m_model->nodesFromMimeData(event->mimeData());
    if (nodes.size() != 1)
        return false;
    const QModelIndex target = indexAt(event->position().toPoint());
    // Row and column -1 with the item as parent is Qt's form for a drop on the item itself. Over
    // empty space the index is invalid and the drop is refused.
    return target.isValid()
        && m_model->canDropMimeData(event->mimeData(), Qt::MoveAction, -1, -1, target);
}

QStringList ProjectTreeView::localPaths(const QMimeData *mime)
{
    QStringList paths;
    if (!mime || !mime->hasUrls())
        return paths;
    for (const QUrl &url : mime->urls()) {
        // Web addresses are left out: one local file and one http link give a list of one path.
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

bool ProjectTreeView::takesFilesAt(const QDropEvent *event) const
{
    return m_canTakeFiles && m_canTakeFiles(nodeAt(event->position().toPoint()));
}

void ProjectTreeView::dragEnterEvent(QDragEnterEvent *event)
{
    // Files and folders from the file manager.
    m_dragFiles = !localPaths(event->mimeData()).isEmpty()
        && !(m_model && !m_model->nodesFromMimeData(event->mimeData()).isEmpty());
    if (m_dragFiles) {
        event->setDropAction(Qt::CopyAction);
        // Accepted wherever the pointer enters, since Qt sends no move events after a refused
        // enter; dragMoveEvent then judges each position.
        event->accept();
        return;
    }

    // Only a drag of our own model's nodes comes in; whether it started on a picture is known
    // from what it carries, also when it did not start here.
    const QList<KpNode *> nodes
        = m_model ? m_model->nodesFromMimeData(event->mimeData()) : QList<KpNode *>();
    m_dragPic
        = nodes.size() == 1 && nodes.first()->data() && nodes.first()->data()->Kind() == nkPicture;
    // A theme node still enters, but with m_dragPic false its moves and its drop are refused.
    if (nodes.isEmpty()) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void ProjectTreeView::dragMoveEvent(QDragMoveEvent *event)
{
    // Let the view scroll near its edges, then decide ourselves.
    QTreeView::dragMoveEvent(event);
    if (m_dragFiles) {
        if (takesFilesAt(event)) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    if (m_dragPic && accepts(event)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void ProjectTreeView::dropEvent(QDropEvent *event)
{
    if (m_dragFiles) {
        m_dragFiles = false;
        const QStringList paths = localPaths(event->mimeData());
        KpNode *target = nodeAt(event->position().toPoint());
        // The base dropEvent, which would end the scrolling and the dragging state, is not called,
        // so both are ended here, before filesDropped lets a receiver run.
        stopAutoScroll();
        setState(NoState);
        if (paths.isEmpty() || !takesFilesAt(event)) {
            event->ignore();
            return;
        }
        event->setDropAction(Qt::CopyAction);
        event->accept();
        Q_EMIT filesDropped(target, paths);
        return;
    }
    if (!m_dragPic || !accepts(event)) {
        event->ignore();
        return;
    }
    const QModelIndex target = indexAt(event->position().toPoint());
    if (m_model->dropMimeData(event->mimeData(), Qt::MoveAction, -1, -1, target)) {
        event->setDropAction(Qt::MoveAction);
        event->accept();
    } else {
        event->ignore();
    }
    stopAutoScroll();
    setState(NoState);
    viewport()->update();
}

} // namespace fotolist
