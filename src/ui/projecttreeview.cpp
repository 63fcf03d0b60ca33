#include "projecttreeview.h"

#include "model/kpnode.h"
#include "model/kpobj.h"
#include "model/treemodel.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QSet>
#include <QUrl>

namespace fotolist {

namespace {

NodeKind kindOfNode(const KpNode *node)
{
    return node && node->data() ? node->data()->Kind() : nkNone;
}

// The one kind of all nodes, or none when they are of several kinds or there are none.
NodeKind commonKind(const QList<KpNode *> &nodes)
{
    if (nodes.isEmpty())
        return nkNone;
    const NodeKind kind = kindOfNode(nodes.first());
    for (const KpNode *node : nodes) {
        if (kindOfNode(node) != kind)
            return nkNone;
    }
    return kind;
}

} // namespace

ProjectTreeView::ProjectTreeView(QWidget *parent)
    : QTreeView(parent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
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

QList<KpNode *> ProjectTreeView::selectedNodes() const
{
    QList<KpNode *> nodes;
    if (!m_model || !selectionModel())
        return nodes;
    QSet<const KpNode *> selected;
    for (const QModelIndex &index : selectionModel()->selectedIndexes()) {
        if (const KpNode *node = m_model->nodeOf(index))
            selected.insert(node);
    }
    if (selected.isEmpty())
        return nodes;
    // In the tree's order; below a selected node nothing more is looked at, it goes with it,
    // except below the project node, which holds everything and is never moved or deleted.
    const std::function<void(KpNode *)> walk = [&](KpNode *parent) {
        for (KpNode *child : parent->children()) {
            const bool isProject = kindOfNode(child) == nkProject;
            if (selected.contains(child))
                nodes.append(child);
            if (!selected.contains(child) || isProject)
                walk(child);
        }
    };
    walk(m_model->tree()->invisibleRoot());
    return nodes;
}

bool ProjectTreeView::canDropOnto(const QList<KpNode *> &nodes, const KpNode *target)
{
    const NodeKind kind = commonKind(nodes);
    return (kind == nkPicture || kind == nkTheme) && kindOfNode(target) == kind;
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
    // The node under the mouse is selected by now, with the others selected before when it
    // was one of them; pictures go onto pictures and themes onto themes, never both at once.
    const QList<KpNode *> nodes = selectedNodes();
    const NodeKind kind = commonKind(nodes);
    m_dragPic = kind == nkPicture;
    m_dragThemes = kind == nkTheme;
    if (!m_dragPic && !m_dragThemes)
        return;
    QModelIndexList indexes;
    for (const KpNode *node : nodes)
        indexes.append(m_model->indexOf(node));
    auto *drag = new QDrag(this);
    drag->setMimeData(m_model->mimeData(indexes));
    // The drop has moved the nodes by itself: nothing is removed here, whatever the answer.
    drag->exec(Qt::MoveAction, Qt::MoveAction);
}

void ProjectTreeView::mousePressEvent(QMouseEvent *event)
{
    QTreeView::mousePressEvent(event);
    m_pressPos = event->position().toPoint();
    m_pressedOnTheme
        = event->button() == Qt::LeftButton && kindOfNode(nodeAt(m_pressPos)) == nkTheme;
}

void ProjectTreeView::mouseMoveEvent(QMouseEvent *event)
{
    // The model lets only pictures be dragged, so the view would take a drag from a theme
    // for a selection by the mouse (and select the rows the pointer passes); a theme is
    // dragged here instead, once the pointer has gone far enough.
    if (m_pressedOnTheme && (event->buttons() & Qt::LeftButton)) {
        if ((event->position().toPoint() - m_pressPos).manhattanLength()
            >= QApplication::startDragDistance()) {
            m_pressedOnTheme = false;
            startDrag(Qt::MoveAction);
        }
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

bool ProjectTreeView::accepts(const QDropEvent *event) const
{
    if (!m_model || !m_moveNodes)
        return false;
    const QList<KpNode *> nodes = m_model->nodesFromMimeData(event->mimeData());
    return canDropOnto(nodes, nodeAt(event->position().toPoint()));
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
        event->accept();
        return;
    }

    // Only a drag of our own model's nodes comes in; whether it started on a picture is known
    // from what it carries, also when it did not start here.
    const QList<KpNode *> nodes
        = m_model ? m_model->nodesFromMimeData(event->mimeData()) : QList<KpNode *>();
    const NodeKind kind = commonKind(nodes);
    m_dragPic = kind == nkPicture;
    m_dragThemes = kind == nkTheme;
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
    if ((m_dragPic || m_dragThemes) && accepts(event)) {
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
    if ((!m_dragPic && !m_dragThemes) || !accepts(event)) {
        event->ignore();
        stopAutoScroll();
        setState(NoState);
        return;
    }
    if (m_moveNodes(m_model->nodesFromMimeData(event->mimeData()),
                    nodeAt(event->position().toPoint()))) {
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
