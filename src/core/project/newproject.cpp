/*
 * Turns a folder of photos into a gallery project, from a first scan of the disk to the finished
 * project file. A recursive walk gathers the folders that hold photos, and each becomes one theme
 * with a caption, a unique Latin folder name and its pictures, all built in memory first. The
 * checks that can refuse the job come before anything is written. After that the starter templates
 * are copied, and the project file is written last.
 */
#include "project/newproject.h"

#include "gallery/picturecodec.h"
#include "gallery/presets.h"
#include "model/picturefiles.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "project/projectsave.h"
#include "text/fileio.h"
#include "text/naturalcompare.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

namespace fotolist {

const QString StarterCell
    = QStringLiteral("<td><a href=\"~fileSmall~\"~Target~><img src=\"~fileLarge~\" "
                     "srcset=\"~fileLarge~ 1x, ~fileLarge2x~ 2x\" "
                     "alt=\"~PicText~\"></a><div>~PicText~</div></td>");
const QString StarterCellPic
    = QStringLiteral("<td><img src=\"~fileLarge~\" alt=\"~PicText~\"></td>");

const QString NewProjectFileName = QStringLiteral("gallery.kpg");
// The folder walk skips a top-level folder of this name, and no theme may take it as its path, so
// the output, the scan and the theme names all depend on this one constant.
const QString NewProjectOutput = QStringLiteral("gallery");
const QString NewProjectTemplates = QStringLiteral("templates");

namespace {

// Sixteen thumbnails a page (4 x 4): the starter theme page lays them out by the width.
constexpr int StarterColsRows = 3;

// Gives the Latin spelling of one character in small letters, or an empty string. Empty has two
// meanings that safeFolderName must tell apart: a hard or soft sign, which has no sound of its
// own, and a character that cannot stand in a folder name.
QString latinFor(QChar c)
{
    static const char *const lower[] = {
        "a", "b", "v", "g", "d", "e",  "zh", "z",  "i",  "y",    "k", "l", "m", "n", "o",  "p",
        "r", "s", "t", "u", "f", "kh", "ts", "ch", "sh", "shch", "",  "y", "",  "e", "yu", "ya",
    };
    const char16_t u = c.toLower().unicode();
    // The table follows the code points from U+0430 on without gaps, so its order must not change:
    // щ is U+0449, entry 25, "shch". The letters tested below lie outside this run.
    if (u >= 0x0430 && u <= 0x044F)
        return QString::fromLatin1(lower[u - 0x0430]);
    if (u == 0x0451) // ё
        return QStringLiteral("e");
    if (u == 0x0456) // і
        return QStringLiteral("i");
    if (u == 0x0457) // ї
        return QStringLiteral("yi");
    if (u == 0x0454) // є
        return QStringLiteral("ye");
    if (u == 0x0491) // ґ
        return QStringLiteral("g");
    if (u < 0x80 && (QChar(u).isLetterOrNumber()))
        return QString(QChar(u));
    return QString();
}

// A picture by its name and by its first bytes: a file named like a photo that holds
// something else is no photo.
bool isPictureFile(const QString &path)
{
    // The name is tested first, so files with other names are not opened for reading at all.
    if (!isPictureFileName(path))
        return false;
    QByteArray head;
    if (!fileio::readRegularFile(path, &head, nullptr, 12))
        return false;
    return pictureFormatOf(head) != PictureFormat::Unknown;
}

// Only folders with at least one photo end up in the list, and their order there becomes the order
// of the themes.
struct FoundFolder {
    QString relative; // "" for the folder itself
    QStringList photos; // absolute names
};

// Depth first, a folder before the folders in it, each level in natural order. Folders seen
// before (a link back up) are not walked again.
void collect(const QString &root, const QString &relative, QSet<QString> &seen,
             QList<FoundFolder> &found)
{
    const QString path = relative.isEmpty() ? root : root + QLatin1Char('/') + relative;
    // The canonical path has links resolved, so a folder reached by two ways is taken once, under
    // the way walked first, and a link to a parent ends the recursion. It is empty when the path
    // does not exist, as with a dangling link.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    if (canonical.isEmpty() || seen.contains(canonical))
        return;
    seen.insert(canonical);

    QDir dir(path);
    FoundFolder here {relative, {}};
    for (const QString &file : pictureFilesIn(path)) {
        if (!hasLineBreak(file) && isPictureFile(file))
            here.photos.append(file);
    }
    // A folder without photos makes no theme, but the folders below it are still walked.
    if (!here.photos.isEmpty())
        found.append(here);

    QStringList folders
        = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable | QDir::Executable);
    std::stable_sort(folders.begin(), folders.end(), naturalNameLess);
    for (const QString &name : folders) {
        if (name.startsWith(QLatin1Char('.')) || hasLineBreak(name))
            continue;
        // Only directly under the root are these two names special: "2020/gallery" is walked like
        // any other folder. Without this, pictures in the output folder would come back as themes
        // on their own.
        if (relative.isEmpty() && (name == NewProjectOutput || name == NewProjectTemplates))
            continue;
        collect(root, relative.isEmpty() ? name : relative + QLatin1Char('/') + name, seen, found);
    }
}

} // namespace

// Looks for theme.htm alone to decide whether the folder is there; makeProjectFromFolder checks
// the full set. With "/usr/bin" the result is "/usr/share/fotolist/templates".
QString starterTemplatesFolder(const QString &programFolder)
{
    const QString folder
        = QDir::cleanPath(programFolder + QStringLiteral("/../share/fotolist/templates"));
    return QFileInfo(folder + QStringLiteral("/theme.htm")).isFile() ? folder : QString();
}

// A separator is only remembered and written once the next usable character arrives, so runs of
// them give one dash and none stands at either end: "Лето 2020-Крым" becomes "leto-2020-krym", and
// "Объём" becomes "obem".
QString safeFolderName(const QString &name)
{
    QString safe;
    bool dash = false;
    for (const QChar c : name) {
        const QString latin = latinFor(c);
        if (latin.isEmpty()) {
            // Hard and soft signs vanish inside a word; anything else parts words.
            const char16_t u = c.toLower().unicode();
            if (u == 0x044A || u == 0x044C)
                continue;
            // Nothing is remembered while the result is still empty, which keeps a dash from the
            // front.
            dash = !safe.isEmpty();
            continue;
        }
        if (dash)
            safe += QLatin1Char('-');
        dash = false;
        safe += latin.toLower();
    }
    return safe;
}

NewProjectOutcome makeProjectFromFolder(const QString &folderName, const QString &templatesSource,
                                        NewProjectReport *report, QString *error)
{
    const auto fail = [&](NewProjectOutcome outcome, const QString &why) {
        if (error)
            *error = why;
        return outcome;
    };
    const QFileInfo folderInfo(folderName);
    if (!folderInfo.isDir())
        return fail(NewProjectOutcome::Failed, QStringLiteral("нет папки '%1'").arg(folderName));
    const QString root = QDir::cleanPath(folderInfo.absoluteFilePath());
    const QString projectFile = root + QLatin1Char('/') + NewProjectFileName;
    const QString templatesFolder = root + QLatin1Char('/') + NewProjectTemplates;

    if (fileio::entryAt(projectFile) != fileio::Entry::Missing)
        return fail(
            NewProjectOutcome::Exists,
            QStringLiteral("файл проекта %1 уже есть; он оставлен как есть").arg(projectFile));

    static const QStringList templateNames
        = {QStringLiteral("index.htm"), QStringLiteral("theme.htm"), QStringLiteral("pic.htm")};
    for (const QString &name : templateNames) {
        // An empty source needs its own test: joined with the slash it would name files in the
        // root of the file system.
        if (templatesSource.isEmpty()
            || !QFileInfo(templatesSource + QLatin1Char('/') + name).isFile())
            return fail(NewProjectOutcome::Failed,
                        QStringLiteral("нет шаблона '%1' в папке шаблонов программы '%2'")
                            .arg(name, templatesSource));
    }

    QList<FoundFolder> found;
    QSet<QString> seen;
    collect(root, QString(), seen, found);
    if (found.isEmpty())
        return fail(NewProjectOutcome::NoPhotos,
                    QStringLiteral(
                        "в папке %1 и папках в ней нет фотографий JPEG, HEIC, HEIF, PNG или WebP")
                        .arg(root));

    NewProjectReport made;
    made.projectFile = projectFile;
    made.outputFolder = root + QLatin1Char('/') + NewProjectOutput;
    made.templatesFolder = templatesFolder;

    Project project;
    project.NewProject(root);
    TZeZozirev *top = project.projectObject();
    // The root of a file system has no name of its own, hence the fallback caption.
    const QString rootName = QFileInfo(root).fileName();
    top->SetCaption(rootName.isEmpty() ? QStringLiteral("Галерея") : rootName);
    top->SetPath(NewProjectOutput);
    top->SetTemplate(NewProjectTemplates + QStringLiteral("/index.htm"));
    project.setCell(StarterCell);
    project.setCellPic(StarterCellPic);
    project.clearBackRows();
    project.AddBackRow(1, QStringLiteral("index.htm"));

    QSet<QString> usedPaths;
    int numbered = 0;
    for (const FoundFolder &folder : found) {
        // For the folder "2020/Крым" the parts give the caption "2020 / Крым" and the path
        // "2020-krym". The photos of the root folder itself go under the project's caption.
        const QStringList parts = folder.relative.isEmpty()
            ? QStringList {top->Caption()}
            : folder.relative.split(QLatin1Char('/'));
        NewProjectTheme theme;
        theme.caption = parts.join(QStringLiteral(" / "));
        theme.source = folder.relative.isEmpty() ? QStringLiteral(".") : folder.relative;
        QString base = safeFolderName(parts.join(QLatin1Char('-')));
        // A name with no usable character, such as one in Chinese, becomes "theme1", the next such
        // one "theme2".
        if (base.isEmpty())
            base = QStringLiteral("theme%1").arg(++numbered);
        QString path = base;
        // Different names can turn out alike: "Море" and "more" both give "more", so the second
        // becomes "more-2". The output folder's name counts as taken, so "gallery" becomes
        // "gallery-2".
        for (int n = 2; usedPaths.contains(path) || path == NewProjectOutput; ++n)
            path = base + QLatin1Char('-') + QString::number(n);
        usedPaths.insert(path);
        theme.path = path;
        theme.pictures = int(folder.photos.size());

        KpNode *node = project.AddThemeNode(theme.caption);
        TZeZozirev *object = zeObject(node);
        object->SetCaption(theme.caption);
        object->SetPath(theme.path);
        object->SetTemplate(NewProjectTemplates + QStringLiteral("/theme.htm"));
        object->SetPicTemplate(NewProjectTemplates + QStringLiteral("/pic.htm"));
        object->SetColsRowsIndex(StarterColsRows);
        // AddPicNode is not told which theme a picture goes to, so the theme is made current
        // before its pictures are added.
        project.setThemeNode(node);
        for (const QString &photo : folder.photos) {
            const QString relativeName = QDir(root).relativeFilePath(photo);
            KpNode *pic = project.AddPicNode(relativeName, false);
            // Only the last extension is dropped: "beach.day1.jpg" gets the caption "beach.day1".
            if (TZeZozirev *picObject = zeObject(pic))
                picObject->SetCaption(QFileInfo(photo).completeBaseName());
        }
        made.pictures += theme.pictures;
        made.themes.append(theme);
    }
    project.setThemeNode(nullptr);

    QString why;
    if (!fileio::makeFolders(templatesFolder, &why))
        return fail(NewProjectOutcome::Failed, why);
    for (const QString &name : templateNames) {
        const QString target = templatesFolder + QLatin1Char('/') + name;
        // A template already there may have been edited by the user, so it stays. This also lets a
        // run repeated after a failure go on with the templates copied before.
        if (fileio::entryAt(target) != fileio::Entry::Missing) {
            made.keptTemplates.append(name);
            continue;
        }
        QByteArray bytes;
        if (!fileio::readRegularFile(templatesSource + QLatin1Char('/') + name, &bytes, &why))
            return fail(NewProjectOutcome::Failed,
                        QStringLiteral("не могу прочитать шаблон %1/%2: %3")
                            .arg(templatesSource, name, why));
        if (!fileio::createFileKeepingExisting(target, bytes, &why))
            return fail(NewProjectOutcome::Failed,
                        QStringLiteral("не могу записать %1: %2").arg(target, why));
        made.copiedTemplates.append(name);
    }

    // Written only while no file of that name is there, also one made meanwhile.
    FileStamp none;
    none.known = true;
    FileStamp written;
    const WriteOutcome outcome
        = writeProjectBytes(projectFile, projectFileBytes(project), &none, &written, &why);
    // A project file that appeared after the check at the start gets the same answer as one found
    // then.
    if (outcome == WriteOutcome::ChangedOnDisk)
        return fail(
            NewProjectOutcome::Exists,
            QStringLiteral("файл проекта %1 уже есть; он оставлен как есть").arg(projectFile));
    if (outcome != WriteOutcome::Written)
        return fail(NewProjectOutcome::Failed, why);
    // The report is handed over only on success; with any other outcome the caller's copy is left
    // untouched.
    if (report)
        *report = made;
    return NewProjectOutcome::Made;
}

} // namespace fotolist
