#pragma once

#include <QString>
#include <QStringList>
#include <functional>

namespace fotolist {

class KpNode;

// Node kinds.
enum NodeKind : int {
    nkNone = 0, // a node without data of its own
    nkProject = 1,
    nkTheme = 10,
    nkPicture = 20,
};

// One row of the defaults per kind.
struct TKpDBProp {
    QString Caption;
    int ImageIndex = 0;
    NodeKind Kind = nkNone;
};

// The lookup of kind defaults. TKpObj knows only this hook, which starts as the lookup of the
// model's table (kinddefaults.h); a program may put another in before it makes a node.
using KindDefaultsFn = void (*)(NodeKind kind, TKpDBProp &row);
extern KindDefaultsFn KindDefaultsHook;

// The generic data object of a tree node: a node link, a caption, an image and a kind.
// Fields are read through the getters and written only through the setters.
class TKpObj {
public:
    explicit TKpObj(KpNode *node);
    virtual ~TKpObj();
    TKpObj(const TKpObj &) = delete;
    TKpObj &operator=(const TKpObj &) = delete;

    KpNode *Node() const { return m_node; }
    const QString &Caption() const { return m_caption; }
    int ImageIndex() const { return m_imageIndex; }
    NodeKind Kind() const { return m_kind; }

    virtual void Assign(const TKpObj *Source);
    virtual void RenderText(QString &Text);
    virtual QString GetCaption() const;
    virtual QString GetAngleText() const;
    virtual QString GetBracketText() const;
    virtual bool HasNode() const;
    virtual const void *GetPropSource() const;
    virtual bool ChildHasData(int Index) const;
    virtual void SetCaption(const QString &Value);
    virtual void GetKindDefaults(NodeKind Kind, TKpDBProp &Row) const;
    virtual void ApplyKindDefaults(NodeKind Kind);
    virtual void UpdateNode();
    virtual void ListProperties(QStringList &List, bool WithValues, bool StoredOnly) const;
    virtual QString GetPropText(const QString &Name) const;

    KpNode *GetNode() const;
    void SetImageIndex(int Value);
    void SetKind(NodeKind Value);

protected:
    void FreeChildren();
    void storeCaption(const QString &value) { m_caption = value; }

private:
    KpNode *m_node;
    QString m_caption;
    int m_imageIndex = -1;
    NodeKind m_kind = nkNone;
};

// The data object of the project node and of the theme nodes.
class TZeZozirev : public TKpObj {
public:
    using ChangeHandler = std::function<void(TKpObj *sender)>;

    explicit TZeZozirev(KpNode *node);

    const QString &Path() const { return m_path; }
    bool Changed() const { return m_changed; }
    int ResizeIndex() const { return m_resizeIndex; }
    int ColsRowsIndex() const { return m_colsRowsIndex; }
    const QString &Template() const { return m_template; }
    const QString &PicTemplate() const { return m_picTemplate; }
    int TargetIndex() const { return m_targetIndex; }

    ChangeHandler OnChange;

    // The names a project file gave for Path, Template and PicTemplate as it wrote them (a
    // name relative to the project's folder, say), which loading turned into the values.
    // Writing the file keeps such a name for as long as it still leads to the value, so a
    // project copied or moved with its files goes on naming the files beside it. Empty for a
    // value that was not read from a file.
    struct NamesAsRead {
        QString path;
        QString templateName;
        QString picTemplate;
    };
    const NamesAsRead &namesAsRead() const { return m_namesAsRead; }
    void setNamesAsRead(const NamesAsRead &names) { m_namesAsRead = names; }

    void Assign(const TKpObj *Source) override;
    void RenderText(QString &Text) override;
    QString GetAngleText() const override;
    QString GetBracketText() const override;
    void SetCaption(const QString &Value) override;
    virtual void SetPath(const QString &Value);
    virtual void SetChanged(bool Value);

    void SetResizeIndex(int Value);
    void SetColsRowsIndex(int Value);
    void SetTemplate(const QString &Value);
    void SetPicTemplate(const QString &Value);
    void SetTargetIndex(int Value);

private:
    // After a setter has stored a new value.
    void changed(bool updateNode);

    QString m_path;
    bool m_changed = false;
    int m_resizeIndex = 0;
    int m_colsRowsIndex = 0;
    QString m_template;
    QString m_picTemplate;
    int m_targetIndex = 0;
    NamesAsRead m_namesAsRead;
};

// The size a new picture gets: row 2 of the picture sizes, "1024x768".
constexpr int DefaultPicSizeIndex = 2;

// The data object of a picture node; of the theme fields it uses Path and ResizeIndex.
class TZeZozirevPic : public TZeZozirev {
public:
    explicit TZeZozirevPic(KpNode *node);

    // "Не преобразовывать": the scaled copies exist, the run does not make them again.
    bool Executed() const { return m_executed; }
    void SetExecuted(bool Value);
    // Shown for its theme in the list of themes: the first picture so marked, else the
    // theme's first. A mark of the picture, so it stays with it however the theme is ordered.
    bool Cover() const { return m_cover; }
    void SetCover(bool Value);

    void Assign(const TKpObj *Source) override;
    QString GetBracketText() const override;

private:
    bool m_executed = false;
    bool m_cover = false;
};

// The data object of a node as the project object types, or null.
TZeZozirev *zeObject(const KpNode *node);
TZeZozirevPic *picObject(const KpNode *node);

} // namespace fotolist
