#pragma once

#include "model/backrows.h"
#include "model/kpnode.h"
#include "model/kpobj.h"

#include <QObject>
#include <QString>
#include <functional>

namespace fotolist {

// What a project file on disk was when the project last read or wrote it: the file itself
// (device and inode), its modification time and its size. A save compares it with the disk,
// so that what another program saved meanwhile is never overwritten unnoticed.
struct FileStamp {
    bool known = false; // false: the project has neither read nor written its file
    bool exists = false; // the file was not there (a name that named no file yet)
    quint64 device = 0;
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    qint64 size = 0;

    bool sameFile(const FileStamp &other) const
    {
        return exists == other.exists && device == other.device && inode == other.inode
            && modifiedNs == other.modifiedNs && size == other.size;
    }
};

// The project as the program holds it: the node tree, the current theme and picture, the
// two cell templates, the back-link rows, the file it belongs to and whether it has unsaved
// changes. Views connect to the signals; the tree tells them about nodes.
class Project : public QObject {
    Q_OBJECT
public:
    static const QString DefaultCell;
    static const QString DefaultCellPic;

    explicit Project(QObject *parent = nullptr);
    ~Project() override;

    KpTree *tree() const { return m_tree; }
    KpNode *ProjectNode() const { return m_projectNode; }
    KpNode *ThemeNode() const { return m_themeNode; }
    KpNode *PicNode() const { return m_picNode; }
    TZeZozirev *projectObject() const { return zeObject(m_projectNode); }
    void setThemeNode(KpNode *node) { m_themeNode = node; }
    void setPicNode(KpNode *node) { m_picNode = node; }

    bool Modified() const { return m_modified; }
    // Emits modifiedChanged (which runs the window refresh) only when the flag changes.
    void SetModified(bool value);

    const QString &ProjectFileName() const { return m_fileName; }
    // Another name forgets the stamp of the previous file.
    void setProjectFileName(const QString &fileName);
    // The project file as last read or written (see FileStamp); unknown for a new project.
    const FileStamp &fileStamp() const { return m_fileStamp; }
    void setFileStamp(const FileStamp &stamp) { m_fileStamp = stamp; }

    // The cell templates; a change to another text marks the project modified.
    const QString &cell() const { return m_cell; }
    const QString &cellPic() const { return m_cellPic; }
    void setCell(const QString &text);
    void setCellPic(const QString &text);

    // Whether the picture pages offer each picture for download: a copy at its full size
    // written like every other copy (upright, colour profile kept, no other metadata of the
    // photo). Off in a new project; a change marks the project modified.
    bool downloads() const { return m_downloads; }
    void setDownloads(bool on);

    // Whether the run writes an album of each theme for download (one ZIP file of its
    // pictures), and of which copies: the large ones, or ones at each picture's own size made
    // like the copies for download (never the source's own bytes with their metadata). A
    // video gives its copy for the web either way. None in a new project; a change marks the
    // project modified.
    enum class AlbumCopies { None, Large, Full };
    AlbumCopies albums() const { return m_albums; }
    void setAlbums(AlbumCopies copies);

    // Where the gallery is published: "sftp://USER@HOST[:PORT]/PATH", or empty. Only a text
    // here; the publishing side reads it. A change marks the project modified.
    const QString &publishTarget() const { return m_publishTarget; }
    void setPublishTarget(const QString &target);

    const BackRows &backRows() const { return m_backRows; }
    void AddBackRow(int level, const QString &fileName);
    void removeLastBackRow();
    void clearBackRows();
    void setBackRow(int i, int level, const QString &fileName);

    // A new project whose output folder is "Projects" under programFolder. Saving what was
    // there before is the caller's business.
    void NewProject(const QString &programFolder);
    // "Projects" under programFolder, or under the user's documents ("Fotolist") when the
    // program's folder cannot be written to.
    static QString defaultOutputFolder(const QString &programFolder);

    KpNode *AddThemeNode(const QString &name = QString());
    void NameNewTheme(KpNode *theme);
    KpNode *AddPicNode(const QString &fileName, bool ask);
    bool PicInProject(const QString &fileName) const;

    // The question asked by AddPicNode about a file already in the project: gets the text
    // ("Файл ... уже существует.\rДобавить еще раз?") and answers Yes (true) or No. Without a
    // handler the file is not added again.
    std::function<bool(const QString &question)> askQuestion;

    int themeCount() const { return m_projectNode ? m_projectNode->childCount() : 0; }
    int pictureCount() const;

Q_SIGNALS:
    void modifiedChanged(bool modified);
    void fileNameChanged(const QString &fileName);
    void cellTemplatesChanged();
    void backRowsChanged();
    void projectReplaced();

private:
    KpTree *m_tree;
    KpNode *m_projectNode = nullptr;
    KpNode *m_themeNode = nullptr;
    KpNode *m_picNode = nullptr;
    bool m_modified = false;
    QString m_fileName;
    FileStamp m_fileStamp;
    QString m_cell;
    QString m_cellPic;
    bool m_downloads = false;
    AlbumCopies m_albums = AlbumCopies::None;
    QString m_publishTarget;
    BackRows m_backRows;
};

} // namespace fotolist
