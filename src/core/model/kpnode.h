#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

namespace fotolist {

class TKpObj;
class KpTree;
class KpNode;

// A node's children as plain pointers, in order, for reading and range-for; the node owns them.
class KpNodeList {
public:
    using Owned = std::vector<std::unique_ptr<KpNode>>;

    class const_iterator {
    public:
        explicit const_iterator(Owned::const_iterator it)
            : m_it(it)
        {
        }
        KpNode *operator*() const { return m_it->get(); }
        const_iterator &operator++()
        {
            ++m_it;
            return *this;
        }
        bool operator==(const const_iterator &other) const { return m_it == other.m_it; }
        bool operator!=(const const_iterator &other) const { return m_it != other.m_it; }

    private:
        Owned::const_iterator m_it;
    };

    explicit KpNodeList(const Owned &nodes)
        : m_nodes(&nodes)
    {
    }
    const_iterator begin() const { return const_iterator(m_nodes->begin()); }
    const_iterator end() const { return const_iterator(m_nodes->end()); }
    std::size_t size() const { return m_nodes->size(); }
    bool empty() const { return m_nodes->empty(); }

private:
    const Owned *m_nodes;
};

// One node of the project tree: its text, its images, its children and its data object.
// Nodes are made, moved and removed only through KpTree, which tells views about it.
class KpNode {
public:
    ~KpNode();
    KpNode(const KpNode &) = delete;
    KpNode &operator=(const KpNode &) = delete;

    KpTree *tree() const { return m_tree; }
    KpNode *parent() const { return m_parent; }
    int childCount() const { return int(m_children.size()); }
    KpNode *child(int index) const;
    KpNode *lastChild() const { return m_children.empty() ? nullptr : m_children.back().get(); }
    int indexInParent() const;
    bool hasChildren() const { return !m_children.empty(); }
    KpNodeList children() const { return KpNodeList(m_children); }

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    int imageIndex() const { return m_imageIndex; }
    int selectedIndex() const { return m_selectedIndex; }
    void setImageIndex(int index);
    void setSelectedIndex(int index);
    bool isExpanded() const { return m_expanded; }
    void expand();

    // The node owns its data object.
    TKpObj *data() const { return m_data.get(); }
    void setData(TKpObj *data);
    TKpObj *takeData();

private:
    friend class KpTree;
    KpNode(KpTree *tree, KpNode *parent, const QString &text);

    KpTree *m_tree;
    KpNode *m_parent;
    KpNodeList::Owned m_children;
    QString m_text;
    int m_imageIndex = -1;
    int m_selectedIndex = -1;
    bool m_expanded = false;
    std::unique_ptr<TKpObj> m_data;
};

// The tree of nodes. Top-level nodes are the children of an invisible root.
class KpTree : public QObject {
    Q_OBJECT
public:
    explicit KpTree(QObject *parent = nullptr);
    ~KpTree() override;

    KpNode *invisibleRoot() const { return m_root.get(); }
    int topLevelCount() const { return m_root->childCount(); }
    KpNode *topLevel(int index) const { return m_root->child(index); }
    int nodeCount() const { return m_count; }

    // Appends a node as the last child of parent (the top level when parent is null).
    KpNode *addChild(KpNode *parent, const QString &text);
    // Removes a node with its subtree. Its data object goes first (which may remove the
    // children itself); whatever remains is removed depth first, data objects included.
    void removeNode(KpNode *node);
    // Removes all children of node.
    void removeChildren(KpNode *node);
    // Removes every node.
    void clear();
    // Moves node to the place just before target, among target's siblings. Its data object
    // stays with it. Returns false when the move would put a node inside itself.
    bool moveBefore(KpNode *node, KpNode *target);
    // Puts parent's children in the order given (the same nodes, each once). A view that
    // listens is told of each move as moveBefore tells it; when nobody listens, the children
    // are put in place at once, in time linear in their number rather than one move (itself
    // linear) per child. Returns whether the order changed.
    bool reorderChildren(KpNode *parent, const std::vector<KpNode *> &order);

Q_SIGNALS:
    void nodeAboutToBeInserted(fotolist::KpNode *parent, int row);
    void nodeInserted(fotolist::KpNode *node);
    void nodeAboutToBeRemoved(fotolist::KpNode *node);
    void nodeRemoved(fotolist::KpNode *parent, int row);
    void nodeAboutToBeMoved(fotolist::KpNode *node, fotolist::KpNode *newParent, int newRow);
    void nodeMoved(fotolist::KpNode *node);
    void nodeChanged(fotolist::KpNode *node); // text or images
    void nodeExpanded(fotolist::KpNode *node);

private:
    std::unique_ptr<KpNode> m_root;
    int m_count = 0;
};

} // namespace fotolist
