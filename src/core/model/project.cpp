/*
 * Holds one open project: a tree with the project node on top, themes below it and pictures below
 * those, plus the cell templates, publishing settings and back rows. NewProject builds the
 * starting state, and adding themes or pictures does nothing until a project node exists. The
 * settings' setters ignore an equal value, else store it and mark the project modified. New nodes
 * are made in a fixed order: node, data object, kind defaults, then the values of their own.
 */
#include "model/project.h"

#include "text/cp1251.h"
#include "text/names.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace fotolist {

const QString Project::DefaultCell = QStringLiteral(
    "<td align=\"center\" valign=\"top\"><a href=\"~fileSmall~\"~Target~><img src=\"~fileLarge~\" "
    "border=\"1\" vspace=\"1\" hspace=\"1\" alt=\"~PicText~\"></a><br/><b>~PicText~</b></td>");
const QString Project::DefaultCellPic = QStringLiteral(
    "<td align=\"center\"><img src=\"~fileLarge~\" alt=\"~PicText~\" vspace=\"1\" hspace=\"1\" "
    "border=\"1\"></td>");

Project::Project(QObject *parent)
    : QObject(parent)
    , m_tree(new KpTree(this))
{
}

Project::~Project()
{
    // The tree is a QObject child, deleted in the base destructor when this class's members are
    // gone. Emptying it here lets the removal signals and data destructors run while those members
    // still exist.
    m_tree->clear();
}

void Project::SetModified(bool value)
{
    if (m_modified == value)
        return;
    m_modified = value;
    Q_EMIT modifiedChanged(value);
}

void Project::setProjectFileName(const QString &fileName)
{
    if (m_fileName == fileName)
        return;
    m_fileName = fileName;
    // The stamp belongs to the file named before, so it is dropped before listeners hear of the
    // new name.
    m_fileStamp = FileStamp();
    Q_EMIT fileNameChanged(fileName);
}

void Project::setCell(const QString &text)
{
    if (m_cell == text)
        return;
    m_cell = text;
    Q_EMIT cellTemplatesChanged();
    SetModified(true);
}

void Project::setCellPic(const QString &text)
{
    if (m_cellPic == text)
        return;
    m_cellPic = text;
    Q_EMIT cellTemplatesChanged();
    SetModified(true);
}

void Project::setDownloads(bool on)
{
    if (m_downloads == on)
        return;
    m_downloads = on;
    SetModified(true);
}

void Project::setAlbums(AlbumCopies copies)
{
    if (m_albums == copies)
        return;
    m_albums = copies;
    SetModified(true);
}

void Project::setPublishTarget(const QString &target)
{
    if (m_publishTarget == target)
        return;
    m_publishTarget = target;
    SetModified(true);
}

// Leaves the modified flag alone, as clearBackRows does, whereas removeLastBackRow and setBackRow
// set it. A caller adding a row as an edit has to call SetModified itself.
void Project::AddBackRow(int level, const QString &fileName)
{
    m_backRows.AddBackRow(level, fileName);
    Q_EMIT backRowsChanged();
}

void Project::removeLastBackRow()
{
    if (!m_backRows.removeLast())
        return;
    Q_EMIT backRowsChanged();
    SetModified(true);
}

void Project::clearBackRows()
{
    if (m_backRows.isEmpty())
        return;
    m_backRows.clear();
    Q_EMIT backRowsChanged();
}

void Project::setBackRow(int i, int level, const QString &fileName)
{
    if (!m_backRows.setRow(i, level, fileName))
        return;
    Q_EMIT backRowsChanged();
    SetModified(true);
}

QString Project::defaultOutputFolder(const QString &programFolder)
{
    QString folder = programFolder;
    // An installed program lies in a folder its user cannot write to (/usr/bin): the galleries
    // then go to the user's documents instead of failing on the first picture.
    if (!QFileInfo(folder).isWritable()) {
        const QString documents
            = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // With /usr/bin not writable and documents in /home/me/Documents, the result is
        // /home/me/Documents/Fotolist/Projects. Without a documents folder the program folder is
        // kept. The path is just composed, not created.
        if (!documents.isEmpty())
            folder = documents + QLatin1String("/Fotolist");
    }
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder + QLatin1String("Projects");
}

void Project::NewProject(const QString &programFolder)
{
    setProjectFileName(QString());
    // Repeated because setProjectFileName returns early, stamp untouched, when the name is empty
    // already.
    m_fileStamp = FileStamp();
    // Both are reset before the clear destroys the nodes they may point to.
    m_themeNode = nullptr;
    m_picNode = nullptr;
    m_tree->clear();

    m_projectNode = m_tree->addChild(nullptr, QStringLiteral("NewProject"));
    auto *object = new TZeZozirev(m_projectNode);
    m_projectNode->setData(object);
    object->ApplyKindDefaults(nkProject);

    object->SetPath(defaultOutputFolder(programFolder));
    SetModified(true);
    m_projectNode->expand();

    setCell(DefaultCell);
    setCellPic(DefaultCellPic);
    setDownloads(false);
    setAlbums(AlbumCopies::None);
    setPublishTarget(QString());

    clearBackRows();
    AddBackRow(1, DefaultBackFile);
    AddBackRow(2, DefaultBackFile);
    // Has to follow the setters above, which mark the project modified wherever a value differs.
    // projectReplaced comes last, when tree, settings and back rows are all in place.
    SetModified(false);
    Q_EMIT projectReplaced();
}

KpNode *Project::AddThemeNode(const QString &name)
{
    if (!m_projectNode)
        return nullptr;
    KpNode *node = m_tree->addChild(m_projectNode, name);
    auto *object = new TZeZozirev(node);
    node->setData(object);
    object->ApplyKindDefaults(nkTheme);
    // Done after the kind defaults, which would otherwise overwrite the numbered caption.
    if (name.isEmpty())
        NameNewTheme(node);
    m_projectNode->expand();
    SetModified(true);
    return node;
}

void Project::NameNewTheme(KpNode *theme)
{
    TZeZozirev *object = zeObject(theme);
    if (!object || !m_projectNode)
        return;
    // The smallest free number: start again from the first theme after every match, so the
    // order of the themes does not matter.
    int n = 1;
    // With themes NewTheme2 and NewTheme1, n=1 matches the second, n=2 the first, and n=3 is free:
    // caption NewTheme3, path gallery3. The theme's own caption is compared too, so one already
    // called NewTheme1 moves on to another number.
    bool matched = true;
    while (matched) {
        matched = false;
        const QString candidate = QStringLiteral("NewTheme%1").arg(n);
        for (const KpNode *child : m_projectNode->children()) {
            const TKpObj *data = child->data();
            if (data && cp1251::equalsIgnoreCase(data->Caption(), candidate)) {
                ++n;
                matched = true;
                break;
            }
        }
    }
    object->SetCaption(QStringLiteral("NewTheme%1").arg(n));
    object->SetPath(QStringLiteral("gallery%1").arg(n));
}

// Compares whole paths with letter case ignored, so the same file name in another folder does not
// count as present. Scans the pictures of all themes, which costs time for each picture added with
// ask set.
bool Project::PicInProject(const QString &fileName) const
{
    if (!m_projectNode)
        return false;
    const QString wanted = cp1251::upper(fileName);
    for (const KpNode *theme : m_projectNode->children()) {
        for (const KpNode *pic : theme->children()) {
            const TZeZozirev *object = zeObject(pic);
            if (object && cp1251::upper(object->Path()) == wanted)
                return true;
        }
    }
    return false;
}

KpNode *Project::AddPicNode(const QString &fileName, bool ask)
{
    if (ask && PicInProject(fileName)) {
        const QString question = QStringLiteral("Файл ") + fileName
            + QStringLiteral(" уже существует.\rДобавить еще раз?");
        // Without a handler to ask, a duplicate is refused; with ask false it is added unasked.
        if (!askQuestion || !askQuestion(question))
            return nullptr;
    }
    if (!m_themeNode)
        return nullptr;
    KpNode *node = m_tree->addChild(m_themeNode, QString());
    auto *object = new TZeZozirevPic(node);
    node->setData(object);
    object->ApplyKindDefaults(nkPicture);
    object->SetPath(fileName);
    object->SetResizeIndex(DefaultPicSizeIndex);
    // The kind defaults leave a picture's caption empty unless the hook supplies one, so the file
    // name fills it: /a/IMG_1.jpg shows as "IMG_1.jpg </a/IMG_1.jpg>".
    if (object->Caption().isEmpty())
        object->SetCaption(QFileInfo(fileName).fileName());
    m_themeNode->expand();
    SetModified(true);
    return node;
}

// Sums the child counts of the themes without visiting the pictures, so nodes lacking a data
// object count as well.
int Project::pictureCount() const
{
    int count = 0;
    if (m_projectNode) {
        for (const KpNode *theme : m_projectNode->children())
            count += theme->childCount();
    }
    return count;
}

} // namespace fotolist
