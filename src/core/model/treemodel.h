#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <functional>

namespace fotolist {

class KpNode;
class KpTree;

// The project tree as an item model for views: one column, the node text for display, the
// node's image through a provider the window installs (the core knows no icons).
// Pictures can be dragged and dropped onto pictures; the drop itself is the installed move
// handler's business, so the rules of the project stay in one place.
class TreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum Roles {
        ImageIndexRole = Qt::UserRole + 1, // the node's image number
        KindRole, // the kind of the node's data object, 0 without one
    };

    static const QString MimeType;

    using DecorationProvider = std::function<QVariant(int imageIndex)>;
    // Returns whether the node was moved; the model asks it only for a picture onto a picture.
    using MoveHandler = std::function<bool(KpNode *node, KpNode *target)>;

    explicit TreeModel(KpTree *tree, QObject *parent = nullptr);
    ~TreeModel() override;

    KpTree *tree() const { return m_tree; }
    void setDecorationProvider(DecorationProvider provider);
    void setMoveHandler(MoveHandler handler) { m_moveHandler = std::move(handler); }

    QModelIndex indexOf(const KpNode *node) const;
    KpNode *nodeOf(const QModelIndex &index) const;

    // Many changes at once (a project being loaded): the views forget the tree and read it
    // again at the end, instead of following every single node.
    void beginBulkChange();
    void endBulkChange();
    bool inBulkChange() const { return m_bulk; }

    // The nodes a drag carries, when it came from this model.
    QList<KpNode *> nodesFromMimeData(const QMimeData *data) const;
    // A picture may be dropped onto a picture only.
    static bool canDropOnto(const KpNode *node, const KpNode *target);

    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    // Drops land on an item (parent is the target, row and column -1).
    bool canDropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                         const QModelIndex &parent) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;

private:
    void nodeAboutToBeInserted(KpNode *parent, int row);
    void nodeInserted();
    void nodeAboutToBeRemoved(KpNode *node);
    void nodeRemoved();
    void nodeAboutToBeMoved(KpNode *node, KpNode *newParent, int newRow);
    void nodeMoved();
    void nodeChanged(KpNode *node);

    KpNode *targetOf(const QModelIndex &parent, int row) const;

    KpTree *m_tree;
    DecorationProvider m_decoration;
    MoveHandler m_moveHandler;
    bool m_bulk = false;
    bool m_moving = false; // a move the views were told about
};

} // namespace fotolist
