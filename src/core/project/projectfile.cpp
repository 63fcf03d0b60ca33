#include "project/projectfile.h"

#include "model/project.h"
#include "project/profile.h"
#include "project/projectsave.h"
#include "text/names.h"
#include "text/textfile.h"

#include <QDir>
#include <QFileInfo>

namespace fotolist {

namespace {

const QString ProjectSection = QStringLiteral("Project");

// Themes are numbered from 0 by their place in the tree, so the first one is [Theme0].
QString themeSection(int t)
{
    return QStringLiteral("Theme%1").arg(t);
}

// Both numbers start at 0: the third picture of the first theme is [Theme0_Pic2].
QString picSection(int t, int p)
{
    return QStringLiteral("Theme%1_Pic%2").arg(t).arg(p);
}

QString countError(const QString &section, const QString &key, int value)
{
    // The two-string arg fills %1 and %2 in one pass, which leaves %3 and %4 for the numbers, in
    // this order.
    return QStringLiteral("Слишком большое число в проекте: [%1] %2=%3 (допускается не больше %4).")
        .arg(section, key)
        .arg(value)
        .arg(MaxProjectCount);
}

// A relative name in a project file means a place beside the project file, wherever the
// program was started from. Names written on another system (D:\Photos, \\server\share)
// stay as they are: no folder here would make them right.
QString resolvedPath(const QString &value, const QString &projectFolder)
{
    // An empty value means "not set" and must stay empty: joined to the folder it would become the
    // project folder itself.
    if (value.trimmed().isEmpty() || projectFolder.isEmpty() || QDir::isAbsolutePath(value))
        return value;
    // One letter and a colon are enough, so both D:\Photos and D:Photos count as names with a
    // drive.
    const bool drive
        = value.size() >= 2 && value.at(1) == QLatin1Char(':') && value.at(0).isLetter();
    if (drive || value.startsWith(QLatin1Char('\\')))
        return value;
    // Cleaning folds the ".." parts: "../pics/a.jpg" in a project in /home/w/site becomes
    // /home/w/pics/a.jpg. The file need not exist.
    return QDir::cleanPath(QDir(projectFolder).filePath(value));
}

// The name written for value: the name the file gave for it (asRead) while that still leads
// to value from folder, the folder the file is written into. A relative name is so kept as it
// was, and a project copied or moved with its files builds from and into its new place.
// Otherwise value itself, which names the same file from anywhere: a changed value, and a
// relative name that would lead elsewhere from another folder ("Save as"), are written in full.
QString nameToWrite(const QString &value, const QString &asRead, const QString &folder)
{
    if (!asRead.isEmpty() && resolvedPath(asRead, folder) == value)
        return asRead;
    return value;
}

} // namespace

namespace {

// The most sections the reader takes from a project file before it refuses it: one for every
// node a project may hold (themes and pictures together, MaxProjectCount), and 16 more for the
// project's own section and any that other versions add.
constexpr qint64 MaxProjectSections = qint64(MaxProjectCount) + 16;

bool loadFromReader(Project &project, const ProfileReader &ini, const QString &fileName,
                    const QString &programFolder, QString *error)
{
    const QString folder = fileName.isEmpty() ? QString() : QFileInfo(fileName).absolutePath();
    const auto readPath = [&](const QString &section, const QString &key, QString *asRead) {
        *asRead = ini.readString(section, key, QString());
        return resolvedPath(*asRead, folder);
    };

    // Every count is checked before the open project is touched: a file that is refused
    // leaves it as it was.
    const int backCount = ini.readInteger(ProjectSection, QStringLiteral("lvBackCount"), 0);
    if (backCount > MaxProjectCount) {
        if (error)
            *error = countError(ProjectSection, QStringLiteral("lvBackCount"), backCount);
        return false;
    }
    const int themeCount = ini.readInteger(ProjectSection, QStringLiteral("ThemeCount"), 0);
    if (themeCount > MaxProjectCount) {
        if (error)
            *error = countError(ProjectSection, QStringLiteral("ThemeCount"), themeCount);
        return false;
    }
    qint64 nodes = themeCount;
    for (int t = 0; t < themeCount; ++t) {
        const QString section = themeSection(t);
        const int picCount = ini.readInteger(section, QStringLiteral("PicCount"), 0);
        nodes += qMax(picCount, 0);
        if (picCount > MaxProjectCount || nodes > MaxProjectCount) {
            if (error)
                *error = countError(section, QStringLiteral("PicCount"), picCount);
            return false;
        }
    }

    project.SetModified(false);
    project.NewProject(programFolder);
    project.setProjectFileName(fileName);

    project.setCell(ini.readString(ProjectSection, QStringLiteral("meCell"), Project::DefaultCell));
    project.setCellPic(
        ini.readString(ProjectSection, QStringLiteral("meCellPic"), Project::DefaultCellPic));
    project.setDownloads(ini.readInteger(ProjectSection, QStringLiteral("Downloads"), 0) != 0);
    // 1 the large copies, 2 those at full size; anything else (a later program's kind) none.
    const int albums = ini.readInteger(ProjectSection, QStringLiteral("Albums"), 0);
    project.setAlbums(albums == 1       ? Project::AlbumCopies::Large
                          : albums == 2 ? Project::AlbumCopies::Full
                                        : Project::AlbumCopies::None);
    project.setPublishTarget(
        ini.readString(ProjectSection, QStringLiteral("PublishTarget"), QString()));

    project.clearBackRows();
    for (int i = 0; i < backCount; ++i) {
        const QString file = ini.readString(ProjectSection, QStringLiteral("lvBackFile%1").arg(i),
                                            DefaultBackFile);
        const QString levelText = ini.readString(
            ProjectSection, QStringLiteral("lvBackLevel%1").arg(i), QStringLiteral("1"));
        const std::optional<int> level = parseProfileInt(levelText);
        if (!level) {
            if (error)
                *error = QStringLiteral("'%1' is not a valid integer value").arg(levelText);
            return false;
        }
        project.AddBackRow(*level, file);
    }

    TZeZozirev *root = project.projectObject();
    root->SetCaption(ini.readString(ProjectSection, QStringLiteral("ProjectCaption"),
                                    QStringLiteral("NewProject")));
    TZeZozirev::NamesAsRead rootNames;
    root->SetPath(readPath(ProjectSection, QStringLiteral("ProjectPath"), &rootNames.path));
    root->SetTemplate(
        readPath(ProjectSection, QStringLiteral("HTMLProject"), &rootNames.templateName));
    root->setNamesAsRead(rootNames);

    for (int t = 0; t < themeCount; ++t) {
        const QString section = themeSection(t);
        KpNode *themeNode = project.AddThemeNode(QStringLiteral("NewTheme"));
        project.setThemeNode(themeNode);
        TZeZozirev *theme = zeObject(themeNode);
        theme->SetCaption(
            ini.readString(section, QStringLiteral("ThemeCaption"), QStringLiteral("NewTheme")));
        // A theme's folder is a folder inside the output folder, never beside the project.
        theme->SetPath(ini.readString(section, QStringLiteral("ThemePath"), QString()));
        TZeZozirev::NamesAsRead themeNames;
        theme->SetTemplate(
            readPath(section, QStringLiteral("HTMLTheme"), &themeNames.templateName));
        theme->SetPicTemplate(
            readPath(section, QStringLiteral("HTMLPic"), &themeNames.picTemplate));
        theme->setNamesAsRead(themeNames);
        theme->SetResizeIndex(ini.readInteger(section, QStringLiteral("PicResize"), 0));
        theme->SetColsRowsIndex(ini.readInteger(section, QStringLiteral("ColsRows"), 0));
        theme->SetTargetIndex(ini.readInteger(section, QStringLiteral("Target"), 0));

        const int picCount = ini.readInteger(section, QStringLiteral("PicCount"), 0);
        for (int p = 0; p < picCount; ++p) {
            const QString picSec = picSection(t, p);
            TZeZozirev::NamesAsRead picNames;
            KpNode *picNode = project.AddPicNode(
                readPath(picSec, QStringLiteral("PicPath"), &picNames.path), false);
            project.setPicNode(picNode);
            TZeZozirevPic *pic = picObject(picNode);
            if (!pic)
                continue;
            pic->setNamesAsRead(picNames);
            pic->SetCaption(ini.readString(picSec, QStringLiteral("PicCaption"), QString()));
            pic->SetResizeIndex(ini.readInteger(picSec, QStringLiteral("PicResize"), 0));
            pic->SetExecuted(ini.readInteger(picSec, QStringLiteral("PicExecuted"), 0) != 0);
            pic->SetCover(ini.readInteger(picSec, QStringLiteral("PicCover"), 0) != 0);
        }
    }

    project.SetModified(false);
    return true;
}

} // namespace

bool LoadProjectFromBytes(Project &project, const QByteArray &bytes, const QString &fileName,
                          const QString &programFolder, QString *error)
{
    const auto outOfMemory = [&] {
        if (error)
            *error = QStringLiteral("Не хватает памяти, чтобы загрузить проект '%1'.")
                         .arg(QDir::toNativeSeparators(fileName));
        return false;
    };
    try {
        ProfileReader ini(textfile::decode(bytes), MaxProjectSections);
        // Tested before loadFromReader, so a file with too many sections is refused before the
        // project is changed.
        if (ini.overflowed()) {
            if (error)
                *error = QStringLiteral(
                             "В файле проекта '%1' больше %2 разделов: это не проект Фотолиста, "
                             "или он повреждён.")
                             .arg(QDir::toNativeSeparators(fileName))
                             .arg(MaxProjectSections);
            return false;
        }
        // This call stays inside the try because building the tree can run out of memory as well
        // as decoding can. In that case the project keeps what was read so far.
        return loadFromReader(project, ini, fileName, programFolder, error);
    } catch (const std::bad_alloc &) {
        return outOfMemory();
    }
}

bool LoadProject(Project &project, const QString &fileName, const QString &programFolder,
                 QString *error)
{
    QByteArray bytes;
    const QFileInfo info(fileName);
    // Taken before reading: a file changed while being read then looks changed at the save,
    // which asks rather than overwrites.
    const FileStamp stamp = diskStamp(fileName);
    // For a missing file the bytes stay empty, so every key is absent and takes its default. An
    // existing file that cannot be read ends here, before the project is touched.
    if (info.exists() && !textfile::readFile(fileName, &bytes, error))
        return false;
    // A name that names no file gives a project of defaults bound to that name.
    const bool loaded = LoadProjectFromBytes(project, bytes, fileName, programFolder, error);
    project.setFileStamp(stamp);
    return loaded;
}

QByteArray projectFileBytes(const Project &project)
{
    const QString folder = project.ProjectFileName().isEmpty()
        ? QString()
        : QFileInfo(project.ProjectFileName()).absolutePath();
    const auto name = [&](const TZeZozirev *object, const QString &(TZeZozirev::*value)() const,
                          QString TZeZozirev::NamesAsRead::*asRead) {
        return object ? nameToWrite((object->*value)(), object->namesAsRead().*asRead, folder)
                      : QString();
    };
    using Names = TZeZozirev::NamesAsRead;
    ProfileWriter out;
    out.beginSection(ProjectSection);
    out.writeString(QStringLiteral("meCell"), project.cell());
    out.writeString(QStringLiteral("meCellPic"), project.cellPic());
    // Only when on: the file of a project that never offered downloads stays as it was.
    if (project.downloads())
        out.writeInteger(QStringLiteral("Downloads"), 1);
    // Albums likewise: an old project is written as it was read.
    if (project.albums() != Project::AlbumCopies::None)
        out.writeInteger(QStringLiteral("Albums"),
                         project.albums() == Project::AlbumCopies::Full ? 2 : 1);
    // Likewise only when there is one: a project never published is written as before.
    if (!project.publishTarget().isEmpty())
        out.writeString(QStringLiteral("PublishTarget"), project.publishTarget());
    const BackRows &rows = project.backRows();
    out.writeInteger(QStringLiteral("lvBackCount"), rows.count());
    for (int i = 0; i < rows.count(); ++i) {
        out.writeString(QStringLiteral("lvBackFile%1").arg(i), rows.at(i).FileName);
        out.writeInteger(QStringLiteral("lvBackLevel%1").arg(i), rows.at(i).Level);
    }
    const TZeZozirev *root = project.projectObject();
    out.writeString(QStringLiteral("ProjectCaption"), root ? root->Caption() : QString());
    out.writeString(QStringLiteral("ProjectPath"), name(root, &TZeZozirev::Path, &Names::path));
    out.writeString(QStringLiteral("HTMLProject"),
                    name(root, &TZeZozirev::Template, &Names::templateName));
    out.writeInteger(QStringLiteral("ThemeCount"), project.themeCount());

    if (KpNode *projectNode = project.ProjectNode()) {
        for (int t = 0; t < projectNode->childCount(); ++t) {
            const KpNode *themeNode = projectNode->child(t);
            const TZeZozirev *theme = zeObject(themeNode);
            out.beginSection(themeSection(t));
            out.writeString(QStringLiteral("ThemeCaption"), theme ? theme->Caption() : QString());
            out.writeString(QStringLiteral("ThemePath"), theme ? theme->Path() : QString());
            out.writeString(QStringLiteral("HTMLTheme"),
                            name(theme, &TZeZozirev::Template, &Names::templateName));
            out.writeString(QStringLiteral("HTMLPic"),
                            name(theme, &TZeZozirev::PicTemplate, &Names::picTemplate));
            out.writeInteger(QStringLiteral("PicResize"), theme ? theme->ResizeIndex() : 0);
            out.writeInteger(QStringLiteral("ColsRows"), theme ? theme->ColsRowsIndex() : 0);
            out.writeInteger(QStringLiteral("Target"), theme ? theme->TargetIndex() : 0);
            out.writeInteger(QStringLiteral("PicCount"), themeNode->childCount());
            for (int p = 0; p < themeNode->childCount(); ++p) {
                const TZeZozirevPic *pic = picObject(themeNode->child(p));
                out.beginSection(picSection(t, p));
                out.writeString(QStringLiteral("PicCaption"), pic ? pic->Caption() : QString());
                out.writeString(QStringLiteral("PicPath"),
                                name(pic, &TZeZozirev::Path, &Names::path));
                out.writeInteger(QStringLiteral("PicResize"), pic ? pic->ResizeIndex() : 0);
                out.writeBool(QStringLiteral("PicExecuted"), pic && pic->Executed());
                // Only when marked: the file of a project without covers stays as it was.
                if (pic && pic->Cover())
                    out.writeInteger(QStringLiteral("PicCover"), 1);
            }
        }
    }
    return out.bytes();
}

bool hasLineBreak(const QString &name)
{
    return name.contains(QLatin1Char('\n')) || name.contains(QLatin1Char('\r'));
}

QString escapedLineBreaks(const QString &name)
{
    QString text = name;
    // A backslash already in the name is not doubled: the result is for reading in a message, not
    // for turning back into the name.
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return text;
}

// The first name the file would hold with a line break in it: a name is checked as it is
// written, so a relative name as read stands for a folder whose own name holds one.
QString nameWithLineBreak(const Project &project)
{
    const QString folder = project.ProjectFileName().isEmpty()
        ? QString()
        : QFileInfo(project.ProjectFileName()).absolutePath();
    using Names = TZeZozirev::NamesAsRead;
    const auto broken = [&](const TZeZozirev *object, const QString &(TZeZozirev::*value)() const,
                            QString Names::*asRead) {
        return hasLineBreak(nameToWrite((object->*value)(), object->namesAsRead().*asRead, folder));
    };
    for (const BackRow &row : project.backRows().rows()) {
        if (hasLineBreak(row.FileName))
            return row.FileName;
    }
    if (const TZeZozirev *root = project.projectObject()) {
        if (broken(root, &TZeZozirev::Path, &Names::path))
            return root->Path();
        if (broken(root, &TZeZozirev::Template, &Names::templateName))
            return root->Template();
    }
    if (KpNode *projectNode = project.ProjectNode()) {
        for (const KpNode *themeNode : projectNode->children()) {
            if (const TZeZozirev *theme = zeObject(themeNode)) {
                if (hasLineBreak(theme->Path()))
                    return theme->Path();
                if (broken(theme, &TZeZozirev::Template, &Names::templateName))
                    return theme->Template();
                if (broken(theme, &TZeZozirev::PicTemplate, &Names::picTemplate))
                    return theme->PicTemplate();
            }
            for (const KpNode *picNode : themeNode->children()) {
                const TZeZozirevPic *pic = picObject(picNode);
                if (pic && broken(pic, &TZeZozirev::Path, &Names::path))
                    return pic->Path();
            }
        }
    }
    return QString();
}

SaveOutcome saveProjectFile(Project &project, const QString &fileName, SaveCheck check,
                            QString *error)
{
    // The file the project came from (or was last saved to) is checked; another name the user
    // chose, with the save dialog's question about replacing it, is not.
    const FileStamp stamp = project.fileStamp();
    // Absolute paths are compared, so "a.prj" and "/w/a.prj" are the same file when the program
    // runs in /w. This must be worked out before the name is replaced below.
    const bool ownFile = stamp.known && !project.ProjectFileName().isEmpty()
        && QFileInfo(project.ProjectFileName()).absoluteFilePath()
            == QFileInfo(fileName).absoluteFilePath();
    project.setProjectFileName(fileName);
    // The old stamp is put back after the renaming, so if this save fails the next one can still
    // compare with the disk.
    if (ownFile)
        project.setFileStamp(stamp);

    // Checked before any byte is written, so the old file is not touched for such a name.
    const QString broken = nameWithLineBreak(project);
    if (!broken.isEmpty()) {
        // Both names go in with one arg call, so a "%2" inside the first name is not taken for a
        // placeholder.
        if (error)
            *error = QStringLiteral(
                         "Имя \"%1\" содержит перевод строки: файл проекта его не сохранит. "
                         "Проект %2 не сохранён.")
                         .arg(escapedLineBreaks(broken), fileName);
        return SaveOutcome::Failed;
    }

    FileStamp written;
    QString detail;
    // The null pointer turns the comparison off: for a file under another name, and when the
    // caller asked to overwrite.
    const WriteOutcome outcome = writeProjectBytes(
        fileName, projectFileBytes(project),
        ownFile && check == SaveCheck::KeepChangesOnDisk ? &stamp : nullptr, &written, &detail);
    // A file that did replace the old one is ours, even when flushing its folder failed.
    if (written.known)
        project.setFileStamp(written);
    switch (outcome) {
    case WriteOutcome::Written:
        project.SetModified(false);
        return SaveOutcome::Saved;
    case WriteOutcome::ChangedOnDisk:
        // writeProjectBytes gives no text for this outcome, so the message is made here.
        if (error)
            *error = QStringLiteral("Файл проекта %1 изменён другой программой после того, как был "
                                    "открыт здесь; он не перезаписан.")
                         .arg(fileName);
        return SaveOutcome::ChangedOnDisk;
    case WriteOutcome::Failed:
        break;
    }
    // For a failed write, detail already holds the whole message, file name included.
    if (error)
        *error = detail;
    return SaveOutcome::Failed;
}

// The result does not tell a file changed on the disk from a failed write. A caller that wants to
// offer overwriting needs saveProjectFile.
bool SaveProject(Project &project, const QString &fileName, QString *error)
{
    return saveProjectFile(project, fileName, SaveCheck::KeepChangesOnDisk, error)
        == SaveOutcome::Saved;
}

} // namespace fotolist
