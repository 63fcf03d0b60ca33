#include "project/projectfile.h"

#include "model/project.h"
#include "project/profile.h"
#include "text/textfile.h"

#include <QFileInfo>

namespace fotolist {

namespace {

const QString ProjectSection = QStringLiteral("Project");

QString themeSection(int t)
{
    return QStringLiteral("Theme%1").arg(t);
}

QString picSection(int t, int p)
{
    return QStringLiteral("Theme%1_Pic%2").arg(t).arg(p);
}

QString countError(const QString &section, const QString &key, int value)
{
    return QStringLiteral("Слишком большое число в проекте: [%1] %2=%3 (допускается не больше %4).")
        .arg(section, key)
        .arg(value)
        .arg(MaxProjectCount);
}

} // namespace

bool LoadProjectFromBytes(Project &project, const QByteArray &bytes, const QString &fileName,
                          const QString &programFolder, QString *error)
{
    const ProfileReader ini(textfile::decode(bytes));

    project.SetModified(false);
    project.NewProject(programFolder);
    project.setProjectFileName(fileName);

    project.setCell(ini.readString(ProjectSection, QStringLiteral("meCell"), Project::DefaultCell));
    project.setCellPic(
        ini.readString(ProjectSection, QStringLiteral("meCellPic"), Project::DefaultCellPic));

    const int backCount = ini.readInteger(ProjectSection, QStringLiteral("lvBackCount"), 0);
    if (backCount > MaxProjectCount) {
        if (error)
            *error = countError(ProjectSection, QStringLiteral("lvBackCount"), backCount);
        return false;
    }
    project.clearBackRows();
    for (int i = 0; i < backCount; ++i) {
        const QString file = ini.readString(ProjectSection, QStringLiteral("lvBackFile%1").arg(i),
                                            QStringLiteral("main.htm"));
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
    root->SetCaption(
        ini.readString(ProjectSection, QStringLiteral("ProjectCaption"), QStringLiteral("NewProject")));
    root->SetPath(ini.readString(ProjectSection, QStringLiteral("ProjectPath"), QString()));
    root->SetTemplate(ini.readString(ProjectSection, QStringLiteral("HTMLProject"), QString()));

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

    for (int t = 0; t < themeCount; ++t) {
        const QString section = themeSection(t);
        KpNode *themeNode = project.AddThemeNode(QStringLiteral("NewTheme"));
        project.setThemeNode(themeNode);
        TZeZozirev *theme = zeObject(themeNode);
        theme->SetCaption(ini.readString(section, QStringLiteral("ThemeCaption"), QStringLiteral("NewTheme")));
        theme->SetPath(ini.readString(section, QStringLiteral("ThemePath"), QString()));
        theme->SetTemplate(ini.readString(section, QStringLiteral("HTMLTheme"), QString()));
        theme->SetPicTemplate(ini.readString(section, QStringLiteral("HTMLPic"), QString()));
        theme->SetResizeIndex(ini.readInteger(section, QStringLiteral("PicResize"), 0));
        theme->SetColsRowsIndex(ini.readInteger(section, QStringLiteral("ColsRows"), 0));
        theme->SetTargetIndex(ini.readInteger(section, QStringLiteral("Target"), 0));

        const int picCount = ini.readInteger(section, QStringLiteral("PicCount"), 0);
        for (int p = 0; p < picCount; ++p) {
            const QString picSec = picSection(t, p);
            KpNode *picNode =
                project.AddPicNode(ini.readString(picSec, QStringLiteral("PicPath"), QString()), false);
            project.setPicNode(picNode);
            TZeZozirevPic *pic = picObject(picNode);
            if (!pic)
                continue;
            pic->SetCaption(ini.readString(picSec, QStringLiteral("PicCaption"), QString()));
            pic->SetResizeIndex(ini.readInteger(picSec, QStringLiteral("PicResize"), 0));
            pic->SetExecuted(ini.readInteger(picSec, QStringLiteral("PicExecuted"), 0) != 0);
        }
    }

    project.SetModified(false);
    return true;
}

bool LoadProject(Project &project, const QString &fileName, const QString &programFolder,
                 QString *error)
{
    QByteArray bytes;
    const QFileInfo info(fileName);
    if (info.exists() && !textfile::readFile(fileName, &bytes, error))
        return false;
    // A name that names no file gives a project of defaults bound to that name.
    return LoadProjectFromBytes(project, bytes, fileName, programFolder, error);
}

QByteArray projectFileBytes(const Project &project)
{
    ProfileWriter out;
    out.beginSection(ProjectSection);
    out.writeString(QStringLiteral("meCell"), project.cell());
    out.writeString(QStringLiteral("meCellPic"), project.cellPic());
    const BackRows &rows = project.backRows();
    out.writeInteger(QStringLiteral("lvBackCount"), rows.count());
    for (int i = 0; i < rows.count(); ++i) {
        out.writeString(QStringLiteral("lvBackFile%1").arg(i), rows.at(i).FileName);
        out.writeInteger(QStringLiteral("lvBackLevel%1").arg(i), rows.at(i).Level);
    }
    const TZeZozirev *root = project.projectObject();
    out.writeString(QStringLiteral("ProjectCaption"), root ? root->Caption() : QString());
    out.writeString(QStringLiteral("ProjectPath"), root ? root->Path() : QString());
    out.writeString(QStringLiteral("HTMLProject"), root ? root->Template() : QString());
    out.writeInteger(QStringLiteral("ThemeCount"), project.themeCount());

    if (KpNode *projectNode = project.ProjectNode()) {
        for (int t = 0; t < projectNode->childCount(); ++t) {
            const KpNode *themeNode = projectNode->child(t);
            const TZeZozirev *theme = zeObject(themeNode);
            out.beginSection(themeSection(t));
            out.writeString(QStringLiteral("ThemeCaption"), theme ? theme->Caption() : QString());
            out.writeString(QStringLiteral("ThemePath"), theme ? theme->Path() : QString());
            out.writeString(QStringLiteral("HTMLTheme"), theme ? theme->Template() : QString());
            out.writeString(QStringLiteral("HTMLPic"), theme ? theme->PicTemplate() : QString());
            out.writeInteger(QStringLiteral("PicResize"), theme ? theme->ResizeIndex() : 0);
            out.writeInteger(QStringLiteral("ColsRows"), theme ? theme->ColsRowsIndex() : 0);
            out.writeInteger(QStringLiteral("Target"), theme ? theme->TargetIndex() : 0);
            out.writeInteger(QStringLiteral("PicCount"), themeNode->childCount());
            for (int p = 0; p < themeNode->childCount(); ++p) {
                const TZeZozirevPic *pic = picObject(themeNode->child(p));
                out.beginSection(picSection(t, p));
                out.writeString(QStringLiteral("PicCaption"), pic ? pic->Caption() : QString());
                out.writeString(QStringLiteral("PicPath"), pic ? pic->Path() : QString());
                out.writeInteger(QStringLiteral("PicResize"), pic ? pic->ResizeIndex() : 0);
                out.writeBool(QStringLiteral("PicExecuted"), pic && pic->Executed());
            }
        }
    }
    return out.bytes();
}

bool SaveProject(Project &project, const QString &fileName, QString *error)
{
    project.setProjectFileName(fileName);
    QString detail;
    if (!textfile::writeFileAtomic(fileName, projectFileBytes(project), &detail)) {
        if (error)
            *error = QStringLiteral("Unable to write to %1").arg(fileName);
        return false;
    }
    project.SetModified(false);
    return true;
}

} // namespace fotolist
