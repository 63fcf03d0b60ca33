/*
 * Presents the node tree to Qt views as a model with one column and lets one picture be dragged
 * onto another. Each index carries its node as internal pointer, and the tree's invisible root
 * corresponds to the invalid index. Tree signals arrive in pairs, before and after a change, and
 * are passed on as the matching begin and end calls. Between beginBulkChange and endBulkChange
 * they are ignored, and one model reset covers everything.
 */
#include "model/treemodel.h"

#include "model/kpnode.h"
#include "model/kpobj.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QIODevice>
#include <QMimeData>

namespace fotolist {

const QString TreeModel::MimeType = QStringLiteral("application/x-fotolist-nodes");

namespace {

int kindOf(const KpNode *node)
{
    // A node without data reports 0, the same value as nkNone.
    const TKpObj *data = node ? node->data() : nullptr;
    return data ? data->Kind() : 0;
}

// Rows from the top level down to the node.
QList<int> pathOf(const KpNode *node)
{
    QList<int> path;
    // The invisible root has no parent and is left out. The third picture of the second theme in
    // the first project gives 0, 1, 2.
    for (; node && node->parent(); node = node->parent())
        path.prepend(node->indexInParent());
    return path;
}

} // namespace

TreeModel::TreeModel(KpTree *tree, QObject *parent)
    : QAbstractItemModel(parent)
    , m_tree(tree)
{
    // Qt wants each begin call made while the rows are still as the views know them, and the end
    // call once they have changed. The tree must therefore emit the first signal of a pair before
    // it touches its nodes.
    connect(tree, &KpTree::nodeAboutToBeInserted, this, &TreeModel::nodeAboutToBeInserted);
    connect(tree, &KpTree::nodeInserted, this, &TreeModel::nodeInserted);
    connect(tree, &KpTree::nodeAboutToBeRemoved, this, &TreeModel::nodeAboutToBeRemoved);
    connect(tree, &KpTree::nodeRemoved, this, &TreeModel::nodeRemoved);
    connect(tree, &KpTree::nodeAboutToBeMoved, this, &TreeModel::nodeAboutToBeMoved);
    connect(tree, &KpTree::nodeMoved, this, &TreeModel::nodeMoved);
    connect(tree, &KpTree::nodeChanged, this, &TreeModel::nodeChanged);
}

TreeModel::~TreeModel() = default;

void TreeModel::setDecorationProvider(DecorationProvider provider)
{
    m_decoration = std::move(provider);
    // During a bulk change a reset is already open, and its end makes the views read the images
    // again.
    if (!m_bulk && m_tree->topLevelCount() > 0) {
        // Every image may look different now.
        beginResetModel();
        endResetModel();
    }
}

QModelIndex TreeModel::indexOf(const KpNode *node) const
{
    // Null and the invisible root both give the invalid index, which is Qt's parent for top-level
    // rows.
    if (!node || !node->parent())
        return QModelIndex();
    return createIndex(node->indexInParent(), 0, const_cast<KpNode *>(node));
}

KpNode *TreeModel::nodeOf(const QModelIndex &index) const
{
    // An index of another model, such as a proxy, carries a foreign internal pointer that must not
    // be cast to a node. The cast does not check that the node still exists, so an index must not
    // be used after its node is gone.
    if (!index.isValid() || index.model() != this)
        return nullptr;
    return static_cast<KpNode *>(index.internalPointer());
}

void TreeModel::beginBulkChange()
{
    // Bulk changes do not nest: a second begin does nothing, and the first end closes the reset.
    if (m_bulk)
        return;
    beginResetModel();
    m_bulk = true;
}

void TreeModel::endBulkChange()
{
    if (!m_bulk)
        return;
    // Cleared before the reset ends, so that tree changes made by views reacting to it are
    // reported normally again.
    m_bulk = false;
    endResetModel();
}

QModelIndex TreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    const KpNode *parentNode = parent.isValid() ? nodeOf(parent) : m_tree->invisibleRoot();
    if (!parentNode)
        return QModelIndex();
    // Relies on child() returning null for a row past the last one.
    KpNode *child = parentNode->child(row);
    return child ? createIndex(row, 0, child) : QModelIndex();
}

QModelIndex TreeModel::parent(const QModelIndex &child) const
{
    const KpNode *node = nodeOf(child);
    if (!node)
        return QModelIndex();
    return indexOf(node->parent());
}

int TreeModel::rowCount(const QModelIndex &parent) const
{
    // Only column 0 has children. The invalid index has column -1 and passes on to the root.
    if (parent.column() > 0)
        return 0;
    const KpNode *node = parent.isValid() ? nodeOf(parent) : m_tree->invisibleRoot();
    return node ? node->childCount() : 0;
}

int TreeModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant TreeModel::data(const QModelIndex &index, int role) const
{
    const KpNode *node = nodeOf(index);
    if (!node)
        return QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return node->text();
    case Qt::DecorationRole:
        return m_decoration ? m_decoration(node->imageIndex()) : QVariant();
    case ImageIndexRole:
        return node->imageIndex();
    case KindRole:
        return kindOf(node);
    default:
        return QVariant();
    }
}

Qt::ItemFlags TreeModel::flags(const QModelIndex &index) const
{
    const KpNode *node = nodeOf(index);
    if (!node)
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Pictures alone can be dragged or dropped on; project and theme nodes can only be selected.
    if (kindOf(node) == nkPicture)
        result |= Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
    return result;
}

QStringList TreeModel::mimeTypes() const
{
    return {MimeType};
}

QMimeData *TreeModel::mimeData(const QModelIndexList &indexes) const
{
    // nodesFromMimeData reads the values in this same order and with these types, so both must
    // change together. Nodes travel as row paths, not as pointers. The caller receives ownership
    // of the returned object.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The model's address and the process tell a drag of ours from one of another window.
    out << quint64(quintptr(this)) << qint64(QCoreApplication::applicationPid());
    QList<QList<int>> paths;
    for (const QModelIndex &index : indexes) {
        if (const KpNode *node = nodeOf(index))
            paths << pathOf(node);
    }
    out << paths;
    auto *data = new QMimeData;
    data->setData(MimeType, bytes);
    return data;
}

QList<KpNode *> TreeModel::nodesFromMimeData(const QMimeData *data) const
{
    QList<KpNode *> nodes;
    if (!data || !data->hasFormat(MimeType))
        return nodes;
    QDataStream in(data->data(MimeType));
    quint64 model = 0;
    qint64 pid = 0;
    QList<QList<int>> paths;
    in >> model >> pid >> paths;
    // Broken data and drags from another model or process yield an empty list, which
    // canDropMimeData turns down.
    if (in.status() != QDataStream::Ok || model != quint64(quintptr(this))
        || pid != QCoreApplication::applicationPid())
        return nodes;
    for (const QList<int> &path : paths) {
        // The path is followed in the tree as it is now: 0, 1, 2 takes the first top-level node,
        // its second child and that one's third child. A step that finds no child makes the node
        // null and the path is dropped; an empty path would end at the root and is dropped too.
        KpNode *node = m_tree->invisibleRoot();
        for (int row : path) {
            node = node ? node->child(row) : nullptr;
        }
        if (node && node != m_tree->invisibleRoot())
            nodes << node;
    }
    return nodes;
}

bool TreeModel::canDropOnto(const KpNode *node, const KpNode *target)
{
    // A picture dropped on itself passes this test.
    return node && target && kindOf(node) == nkPicture && kindOf(target) == nkPicture;
}

Qt::DropActions TreeModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions TreeModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

KpNode *TreeModel::targetOf(const QModelIndex &parent, int row) const
{
    // Only drops onto an item count; a drop between items has a row.
    if (row != -1)
        return nullptr;
    return nodeOf(parent);
}

bool TreeModel::canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int,
                                const QModelIndex &parent) const
{
    if (action != Qt::MoveAction)
        return false;
    const QList<KpNode *> nodes = nodesFromMimeData(data);
    // The size is checked before first(), which must not be called on an empty list. A drag of
    // several pictures is refused.
    return nodes.size() == 1 && canDropOnto(nodes.first(), targetOf(parent, row));
}

bool TreeModel::dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                             const QModelIndex &parent)
{
    if (!canDropMimeData(data, action, row, column, parent) || !m_moveHandler)
        return false;
    // The model moves nothing itself. The handler does the work and its answer is the result; a
    // move it makes in the tree comes back through nodeAboutToBeMoved and nodeMoved.
    return m_moveHandler(nodesFromMimeData(data).first(), targetOf(parent, row));
}

void TreeModel::nodeAboutToBeInserted(KpNode *parent, int row)
{
    // The bulk state must not switch between this call and nodeInserted, or beginInsertRows and
    // endInsertRows would no longer pair up. The same holds for removal.
    if (!m_bulk)
        beginInsertRows(indexOf(parent), row, row);
}

void TreeModel::nodeInserted()
{
    if (!m_bulk)
        endInsertRows();
}

void TreeModel::nodeAboutToBeRemoved(KpNode *node)
{
    if (!m_bulk) {
        // The row has to be read now, while the node still has its place under the parent.
        const int row = node->indexInParent();
        beginRemoveRows(indexOf(node->parent()), row, row);
    }
}

void TreeModel::nodeRemoved()
{
    if (!m_bulk)
        endRemoveRows();
}

// The new row is counted with the node still in its old place. Within one parent, moving row 1 to
// row 1 or 2 changes nothing and beginMoveRows returns false, while 3 puts it behind the present
// row 2.
void TreeModel::nodeAboutToBeMoved(KpNode *node, KpNode *newParent, int newRow)
{
    // A node put just before its next sibling stays where it is; the views refuse to be told
    // about such a move, and need not be.
    m_moving = !m_bulk
        && beginMoveRows(indexOf(node->parent()), node->indexInParent(), node->indexInParent(),
                         indexOf(newParent), newRow);
}

void TreeModel::nodeMoved()
{
    // endMoveRows may follow only a beginMoveRows that was accepted, so a refused move or one in a
    // bulk change ends here silently.
    if (m_moving) {
        m_moving = false;
        endMoveRows();
    }
}

void TreeModel::nodeChanged(KpNode *node)
{
    // The invisible root has no index a view could refresh.
    if (m_bulk || !node->parent())
        return;
    const QModelIndex index = indexOf(node);
    Q_EMIT dataChanged(index, index);
}

} // namespace fotolist
