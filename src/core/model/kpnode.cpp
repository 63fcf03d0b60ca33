/*
 * Keeps the project tree: a parent owns its children through unique_ptr, while a node holds plain
 * pointers back to its parent and tree. Structural changes go through KpTree, which signals before
 * and after each one, except where reorderChildren finds no listener. Setters on a node send
 * nodeChanged through the tree. A node's data object is deleted before the node, because its
 * destructor calls back into the tree to remove the children.
 */
#include "model/kpnode.h"

#include "model/kpobj.h"

#include <QHash>
#include <QMetaMethod>
#include <algorithm>

namespace fotolist {

KpNode::KpNode(KpTree *tree, KpNode *parent, const QString &text)
    : m_tree(tree)
    , m_parent(parent)
    , m_text(text)
{
}

KpNode::~KpNode()
{
    // Only reached through KpTree::removeNode, which has emptied the node.
    Q_ASSERT(m_children.empty());
    Q_ASSERT(!m_data);
}

KpNode *KpNode::child(int index) const
{
    if (index < 0 || index >= int(m_children.size()))
        return nullptr;
    return m_children[std::size_t(index)].get();
}

int KpNode::indexInParent() const
{
    if (!m_parent)
        return -1;
    // Searched from the back: clearing a tree removes the children last to first, and with
    // a search from the front a theme of a million pictures took minutes to go.
    const auto &siblings = m_parent->m_children;
    auto it = std::find_if(
        siblings.rbegin(), siblings.rend(),
        [this](const std::unique_ptr<KpNode> &sibling) { return sibling.get() == this; });
    // The distance from the match to rend counts the match and all before it: for the last of
    // three siblings it is 3, so the row is 2.
    return it == siblings.rend() ? -1 : int(siblings.rend() - it) - 1;
}

void KpNode::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT m_tree->nodeChanged(this);
}

void KpNode::setImageIndex(int index)
{
    if (m_imageIndex == index)
        return;
    m_imageIndex = index;
    Q_EMIT m_tree->nodeChanged(this);
}

void KpNode::setSelectedIndex(int index)
{
    if (m_selectedIndex == index)
        return;
    m_selectedIndex = index;
    Q_EMIT m_tree->nodeChanged(this);
}

void KpNode::expand()
{
    m_expanded = true;
    Q_EMIT m_tree->nodeExpanded(this);
}

// Takes ownership and deletes the object held before. That object's destructor removes this node's
// children, so replacing the data of a node with children empties it; passing the same pointer
// again does nothing.
void KpNode::setData(TKpObj *data)
{
    if (m_data.get() == data)
        return;
    m_data.reset(data);
}

TKpObj *KpNode::takeData()
{
    return m_data.release();
}

KpTree::KpTree(QObject *parent)
    : QObject(parent)
    , m_root(new KpNode(this, nullptr, QString()))
{
}

KpTree::~KpTree()
{
    clear();
}

// The row is announced before the node exists, and nodeInserted comes while its data object is
// still null: callers attach one with setData afterwards.
KpNode *KpTree::addChild(KpNode *parent, const QString &text)
{
    if (!parent)
        parent = m_root.get();
    const int row = parent->childCount();
    Q_EMIT nodeAboutToBeInserted(parent, row);
    auto *node = new KpNode(this, parent, text);
    parent->m_children.emplace_back(node);
    ++m_count;
    Q_EMIT nodeInserted(node);
    return node;
}

void KpTree::removeNode(KpNode *node)
{
    if (!node || node == m_root.get() || node->m_tree != this)
        return;
    // The data object goes while the node is still in the tree, so that it can see and
    // remove its children.
    delete node->takeData();
    removeChildren(node);
    KpNode *parent = node->m_parent;
    const int row = node->indexInParent();
    Q_EMIT nodeAboutToBeRemoved(node);
    // Destroyed here, after the views were told and before they hear it is gone.
    parent->m_children.erase(parent->m_children.begin() + row);
    --m_count;
    Q_EMIT nodeRemoved(parent, row);
}

void KpTree::removeChildren(KpNode *node)
{
    if (!node)
        return;
    // Taken from the back, so an erase shifts no siblings and indexInParent finds the row at its
    // first step.
    while (!node->m_children.empty())
        removeNode(node->m_children.back().get());
}

void KpTree::clear()
{
    removeChildren(m_root.get());
}

bool KpTree::moveBefore(KpNode *node, KpNode *target)
{
    if (!node || !target || node == target || node == m_root.get() || target == m_root.get())
        return false;
    // Walks up from target: if node is among its ancestors, the move would cut the subtree loose
    // from the root.
    for (KpNode *p = target->m_parent; p; p = p->m_parent) {
        if (p == node)
            return false;
    }
    KpNode *newParent = target->m_parent;
    int newRow = target->indexInParent();
    Q_EMIT nodeAboutToBeMoved(node, newParent, newRow);
    KpNode *oldParent = node->m_parent;
    const int oldRow = node->indexInParent();
    std::unique_ptr<KpNode> moved = std::move(oldParent->m_children[std::size_t(oldRow)]);
    oldParent->m_children.erase(oldParent->m_children.begin() + oldRow);
    // Looked up again because taking node out may shift target. With A B C D, moving A before D
    // announces row 3, but D then sits at row 2 and the result is B C A D.
    newRow = target->indexInParent();
    newParent->m_children.insert(newParent->m_children.begin() + newRow, std::move(moved));
    node->m_parent = newParent;
    Q_EMIT nodeMoved(node);
    return true;
}

bool KpTree::reorderChildren(KpNode *parent, const std::vector<KpNode *> &order)
{
    Q_ASSERT(parent && order.size() == parent->m_children.size());
    auto &children = parent->m_children;
    const bool listened = isSignalConnected(QMetaMethod::fromSignal(&KpTree::nodeAboutToBeMoved))
        || isSignalConnected(QMetaMethod::fromSignal(&KpTree::nodeMoved));
    bool changed = false;
    if (listened) {
        // The places before i hold their nodes already, so the one wanted at i is further on.
        for (std::size_t i = 0; i < order.size(); ++i) {
            KpNode *here = children[i].get();
            if (here == order[i])
                continue;
            // For A B C wanted as C A B, moving C before A settles all three places with one
            // signalled move.
            moveBefore(order[i], here);
            changed = true;
        }
        return changed;
    }
    QHash<const KpNode *, std::size_t> rowOf;
    rowOf.reserve(qsizetype(children.size()));
    for (std::size_t row = 0; row < children.size(); ++row)
        rowOf.insert(children[row].get(), row);
    KpNodeList::Owned placed;
    placed.reserve(children.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A node that is not a child gets the out-of-range row, and one listed twice finds its
        // pointer already moved away; the assertion below catches both in debug builds.
        const std::size_t row = rowOf.value(order[i], children.size());
        Q_ASSERT(row < children.size() && children[row]);
        changed = changed || row != i;
        placed.push_back(std::move(children[row]));
    }
    children = std::move(placed);
    return changed;
}

} // namespace fotolist
