#pragma once

#include <QStringList>
#include <QTreeView>
#include <functional>

class QMimeData;

namespace fotolist {

class KpNode;
class TreeModel;

// The project tree. Pictures are dragged onto pictures; what a drop does is the model's move
// handler's business. A drag that starts on a theme or on the project node never starts.
class ProjectTreeView : public QTreeView {
    Q_OBJECT
public:
    explicit ProjectTreeView(QWidget *parent = nullptr);

    void setTreeModel(TreeModel *model);
    TreeModel *treeModel() const { return m_model; }

    KpNode *selectedNode() const;
    KpNode *nodeAt(const QPoint &viewportPos) const;
    void selectNode(KpNode *node);
    // True while the drag under way started on a picture.
    bool dragPic() const { return m_dragPic; }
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

private:
    bool accepts(const QDropEvent *event) const;
    static QStringList localPaths(const QMimeData *mime);
    bool takesFilesAt(const QDropEvent *event) const;

    TreeModel *m_model = nullptr;
    bool m_dragPic = false;
    bool m_dragFiles = false;
    std::function<bool(KpNode *)> m_canTakeFiles;
};

} // namespace fotolist
