/*
 * Holds the data behind a node and keeps the node's text and images in step with it. The node owns
 * its object, while the object keeps a plain pointer back that may be null. The value setters of
 * TZeZozirev ignore an equal value, else store it and call changed(), which sets the flag, renders
 * the text if asked and then runs OnChange. RenderText builds the text from virtual getters, so a
 * subclass can alter one part by overriding its getter.
 */
#include "model/kpobj.h"

#include "model/kpnode.h"

namespace fotolist {

TKpObj::TKpObj(KpNode *node)
    : m_node(node)
{
}

// Virtual calls from here reach TKpObj's own versions, the derived part being gone already. The
// node must still be alive, since freeing the children goes through it and its tree.
TKpObj::~TKpObj()
{
    FreeChildren();
}

void TKpObj::Assign(const TKpObj *Source)
{
    if (!Source)
        return;
    SetCaption(Source->Caption());
    SetImageIndex(Source->ImageIndex());
    SetKind(Source->Kind());
}

void TKpObj::RenderText(QString &Text)
{
    Text = GetCaption();
    if (HasNode())
        m_node->setText(Text);
}

QString TKpObj::GetCaption() const
{
    return m_caption;
}

QString TKpObj::GetAngleText() const
{
    return QString();
}

QString TKpObj::GetBracketText() const
{
    return QString();
}

bool TKpObj::HasNode() const
{
    return m_node != nullptr;
}

const void *TKpObj::GetPropSource() const
{
    return nullptr;
}

bool TKpObj::ChildHasData(int Index) const
{
    if (!HasNode() || Index <= -1 || Index >= m_node->childCount())
        return false;
    const KpNode *child = m_node->child(Index);
    return child && child->data();
}

// Stores without touching the node, so UpdateNode has to follow for the text to show it.
// TZeZozirev's override renders by itself.
void TKpObj::SetCaption(const QString &Value)
{
    if (m_caption != Value)
        m_caption = Value;
}

// With no hook set, Row stays as the caller passed it; ApplyKindDefaults then applies an empty
// caption, image 0 and nkNone.
void TKpObj::GetKindDefaults(NodeKind Kind, TKpDBProp &Row) const
{
    if (KindDefaultsHook)
        KindDefaultsHook(Kind, Row);
}

void TKpObj::ApplyKindDefaults(NodeKind Kind)
{
    TKpDBProp row;
    GetKindDefaults(Kind, row);
    SetCaption(row.Caption);
    SetImageIndex(row.ImageIndex);
    SetKind(row.Kind);
    // Needed even after SetCaption, which renders nothing when the caption is equal, as with the
    // empty one of a new picture.
    UpdateNode();
}

void TKpObj::UpdateNode()
{
    QString text;
    RenderText(text);
}

void TKpObj::ListProperties(QStringList &, bool, bool) const
{
    // No object of the program publishes properties.
}

QString TKpObj::GetPropText(const QString &) const
{
    return QString();
}

KpNode *TKpObj::GetNode() const
{
    return HasNode() ? m_node : nullptr;
}

void TKpObj::SetImageIndex(int Value)
{
    if (m_imageIndex == Value)
        return;
    m_imageIndex = Value;
    if (HasNode()) {
        m_node->setImageIndex(Value);
        m_node->setSelectedIndex(Value);
    }
}

void TKpObj::SetKind(NodeKind Value)
{
    if (m_kind != Value)
        m_kind = Value;
}

void TKpObj::FreeChildren()
{
    if (!HasNode() || !m_node->hasChildren())
        return;
    // Deleting a child's object frees that child's own children but not the child, so count and
    // indexes hold during the loop; the nodes go afterwards.
    for (int i = 0; i < m_node->childCount(); ++i) {
        if (ChildHasData(i))
            delete m_node->child(i)->takeData();
    }
    m_node->tree()->removeChildren(m_node);
    UpdateNode();
}

TZeZozirev::TZeZozirev(KpNode *node)
    : TKpObj(node)
{
}

void TZeZozirev::changed(bool updateNode)
{
    // Flag and text come first, so a handler sees the object in its new state.
    SetChanged(true);
    if (updateNode)
        UpdateNode();
    if (OnChange)
        OnChange(this);
}

void TZeZozirev::Assign(const TKpObj *Source)
{
    TKpObj::Assign(Source);
    // Null for a plain TKpObj or a null Source; then nothing beyond the base fields is copied.
    // OnChange stays the target's own and may fire several times during one Assign.
    auto *src = dynamic_cast<const TZeZozirev *>(Source);
    if (!src)
        return;
    SetChanged(src->Changed());
    SetPath(src->Path());
    SetResizeIndex(src->ResizeIndex());
    SetColsRowsIndex(src->ColsRowsIndex());
    SetTemplate(src->Template());
    SetPicTemplate(src->PicTemplate());
    SetTargetIndex(src->TargetIndex());
    setNamesAsRead(src->namesAsRead());
}

void TZeZozirev::RenderText(QString &Text)
{
    // Caption "NewTheme1" and path "gallery1" give "NewTheme1 <gallery1>". With an empty caption,
    // whatever Text held on entry stays as the start.
    const QString caption = GetCaption();
    if (!caption.isEmpty())
        Text = caption;
    const QString angle = GetAngleText();
    if (!angle.isEmpty())
        Text += QLatin1String(" <") + angle + QLatin1Char('>');
    const QString bracket = GetBracketText();
    if (!bracket.isEmpty())
        Text += QLatin1String(" [") + bracket + QLatin1Char(']');
    if (HasNode())
        Node()->setText(Text);
}

QString TZeZozirev::GetAngleText() const
{
    return m_path;
}

QString TZeZozirev::GetBracketText() const
{
    return QString();
}

void TZeZozirev::SetCaption(const QString &Value)
{
    if (Caption() == Value)
        return;
    storeCaption(Value);
    changed(true);
}

void TZeZozirev::SetPath(const QString &Value)
{
    if (m_path == Value)
        return;
    m_path = Value;
    changed(true);
}

void TZeZozirev::SetChanged(bool Value)
{
    if (m_changed != Value)
        m_changed = Value;
}

void TZeZozirev::SetResizeIndex(int Value)
{
    if (m_resizeIndex == Value)
        return;
    m_resizeIndex = Value;
    changed(false);
}

void TZeZozirev::SetColsRowsIndex(int Value)
{
    if (m_colsRowsIndex == Value)
        return;
    m_colsRowsIndex = Value;
    changed(false);
}

void TZeZozirev::SetTemplate(const QString &Value)
{
    if (m_template == Value)
        return;
    m_template = Value;
    changed(true);
}

void TZeZozirev::SetPicTemplate(const QString &Value)
{
    if (m_picTemplate == Value)
        return;
    m_picTemplate = Value;
    changed(true);
}

void TZeZozirev::SetTargetIndex(int Value)
{
    if (m_targetIndex == Value)
        return;
    m_targetIndex = Value;
    changed(true);
}

TZeZozirevPic::TZeZozirevPic(KpNode *node)
    : TZeZozirev(node)
{
}

// Neither this nor SetCover goes through changed(), so no handler runs and the changed flag stays
// as it was.
void TZeZozirevPic::SetExecuted(bool Value)
{
    if (m_executed != Value)
        m_executed = Value;
}

void TZeZozirevPic::SetCover(bool Value)
{
    m_cover = Value;
}

void TZeZozirevPic::Assign(const TKpObj *Source)
{
    TZeZozirev::Assign(Source);
    if (auto *src = dynamic_cast<const TZeZozirevPic *>(Source)) {
        SetExecuted(src->Executed());
        SetCover(src->Cover());
    }
}

QString TZeZozirevPic::GetBracketText() const
{
    return QString();
}

// Gives picture objects too, as they derive from TZeZozirev; picObject tells them apart.
TZeZozirev *zeObject(const KpNode *node)
{
    return node ? dynamic_cast<TZeZozirev *>(node->data()) : nullptr;
}

TZeZozirevPic *picObject(const KpNode *node)
{
    return node ? dynamic_cast<TZeZozirevPic *>(node->data()) : nullptr;
}

} // namespace fotolist
