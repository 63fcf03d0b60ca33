#pragma once

#include <QStringList>
#include <QTreeView>
#include <functional>

class QMimeData;

namespace fotolist {

class KpNode;
class TreeModel;

// The project tree. Several nodes can be selected (Ctrl and Shift with the mouse or the arrow
// keys); the current one is the one the pages show. Pictures, one or many, are dragged onto
// pictures, themes onto themes; what a drop does is the move handler's business. A drag of
// the project node, or of themes and pictures together, never starts.
class ProjectTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit ProjectTreeView(QWidget *parent = nullptr);

    void setTreeModel(TreeModel *model);
    TreeModel *treeModel() const { return m_model; }

    KpNode *selectedNode() const;
    // The selected nodes in the tree's order, without those inside another selected one
    // (the project node aside: what is selected inside it counts).
    QList<KpNode *> selectedNodes() const;
    // Whether nodes may be dropped onto target: pictures onto a picture, themes onto a theme.
    static bool canDropOnto(const QList<KpNode *> &nodes, const KpNode *target);
    // Moves nodes onto target (their drop); returns whether they were moved.
    void setMoveNodes(std::function<bool(const QList<KpNode *> &nodes, KpNode *target)> move)
    {
        m_moveNodes = std::move(move);
    }
    KpNode *nodeAt(const QPoint &viewportPos) const;
    void selectNode(KpNode *node);
    // True while the drag under way started on a picture.
    bool dragPic() const { return m_dragPic; }
    // True while the drag under way carries themes.
    bool dragThemes() const { return m_dragThemes; }
    // Whether files from outside may be dropped at target (null: no node under the pointer).
    void setCanTakeFiles(std::function<bool(KpNode *target)> canTake)
    {
        m_canTakeFiles = std::move(canTake);
    }

Q_SIGNALS:
    // Local files or folders were dropped from outside the program.
    void filesDropped(fotolist::KpNode *target, const QStringList &paths);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    bool accepts(const QDropEvent *event) const;
    static QStringList localPaths(const QMimeData *mime);
    bool takesFilesAt(const QDropEvent *event) const;

    TreeModel *m_model = nullptr;
    bool m_dragPic = false;
    bool m_dragThemes = false;
    QPoint m_pressPos;
    bool m_pressedOnTheme = false;
    std::function<bool(const QList<KpNode *> &, KpNode *)> m_moveNodes;
    bool m_dragFiles = false;
    std::function<bool(KpNode *)> m_canTakeFiles;
};

} // namespace fotolist
