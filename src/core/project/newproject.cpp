#include "project/newproject.h"

#include "image/picturefiles.h"
#include "image/pictureformats.h"
#include "model/project.h"
#include "pages/presets.h"
#include "project/profile.h"
#include "project/projectfile.h"
#include "project/projectsave.h"
#include "text/fileio.h"
#include "text/naturalcompare.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace fotolist {

const QString StarterCell
    = QStringLiteral("<td><a href=\"~fileSmall~\"~Target~><img src=\"~fileLarge~\" "
                     "srcset=\"~fileLarge~ 1x, ~fileLarge2x~ 2x\" width=\"~fileLargeWidth~\" "
                     "height=\"~fileLargeHeight~\"~Loading~ decoding=\"async\" "
                     "alt=\"~PicText~\"><span class=\"duration\">~InsertVideoDuration~</span></a>"
                     "<div>~PicText~</div></td>");
const QString StarterCellPic = QStringLiteral(
    "<td class=\"~PicKind~\">~InsertVideo~~InsertMotion~<img src=\"~fileLarge~\" "
    "srcset=\"~fileLargeSrcset~\" "
    "sizes=\"100vw\" "
    "width=\"~fileLargeWidth~\" height=\"~fileLargeHeight~\" alt=\"~PicText~\"></td>");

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

// Whether a name's bytes come back from the text the program holds it as: bytes that are not
// UTF-8 do not, so no name in a project file reaches such a file.
bool decodesExactly(const QByteArray &name)
{
    return QFile::encodeName(QFile::decodeName(name)) == name;
}

// Why a name cannot stand in a project file as it is on disk; empty when it can.
QString nameProblem(const QByteArray &name)
{
    if (name.contains('\n') || name.contains('\r'))
        return QStringLiteral("перевод строки, которого не удержит строка файла проекта");
    if (!decodesExactly(name))
        return QStringLiteral("байты, которые не читаются как UTF-8: файл проекта не назовёт "
                              "такой файл");
    return QString();
}

QByteArray joined(const QByteArray &relative, const QByteArray &name)
{
    return relative.isEmpty() ? name : relative + '/' + name;
}

// Names in natural order (IMG_2 before IMG_10), ties in the order of their bytes, so the
// order never depends on the order the system lists them in.
void sortNatural(QList<QByteArray> &names)
{
    std::sort(names.begin(), names.end());
    QList<QPair<QString, QByteArray>> keyed;
    keyed.reserve(names.size());
    for (const QByteArray &name : names)
        keyed.append({QFile::decodeName(name), name});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) {
        return naturalNameLess(a.first, b.first);
    });
    for (qsizetype i = 0; i < keyed.size(); ++i)
        names[i] = keyed.at(i).second;
}

struct FoundPhoto {
    QString relative; // below the folder, '/' between the parts
    QString written; // the name the project file gets
    fileio::Identity identity; // of the file itself, links followed
};

struct FoundFolder {
    QString relative; // "" for the folder itself
    QList<FoundPhoto> photos;
};

// The folders are walked by the bytes of their names, not by Qt's text for them: a name that
// is not UTF-8 reads as replacement characters there, which name no file (or another one).
struct Walk {
    QByteArray root;
    std::set<std::pair<dev_t, ino_t>> seen;
    QList<FoundFolder> found;
    QList<NewProjectLeftOut> leftOut;
    QString rootError;

    void leaveOut(const QByteArray &relative, const QString &why)
    {
        leftOut.append({visibleName(relative), why});
    }
};

// A photo by its first bytes, read through the folder it is in; on failure says why.
bool readsAsPicture(int folder, const QByteArray &name, fileio::Identity *identity, QString *why)
{
    // Only a regular file is read: a FIFO would wait for a writer.
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        *why = QStringLiteral("не читается: %1").arg(fileio::reason(errno));
        return false;
    }
    struct stat st { };
    char head[12];
    ssize_t got = -1;
    if (::fstat(fd, &st) != 0) {
        *why = QStringLiteral("не читается: %1").arg(fileio::reason(errno));
    } else if (!S_ISREG(st.st_mode)) {
        *why = fileio::notRegularReason(fileio::Entry::Special);
    } else {
        do
            got = ::read(fd, head, sizeof head);
        while (got < 0 && errno == EINTR);
        if (got < 0)
            *why = QStringLiteral("не читается: %1").arg(fileio::reason(errno));
    }
    ::close(fd);
    if (got < 0)
        return false;
    if (!pictureFormatOf(QByteArray(head, int(got)))) {
        *why = QStringLiteral("по первым байтам это не %1")
                   .arg(pictureFormatList(QStringLiteral(" и не ")));
        return false;
    }
    identity->device = quint64(st.st_dev);
    identity->inode = quint64(st.st_ino);
    return true;
}

// Why the photos in a folder (name, in the folder relative) stay out of the project; empty when
// they go in.
QString folderLeftOut(const QByteArray &relative, const QByteArray &name)
{
    const QByteArray folder = joined(relative, name);
    if (name.startsWith('.'))
        return QStringLiteral("в скрытой папке \"%1\"").arg(visibleName(folder));
    if (relative.isEmpty() && name == QFile::encodeName(NewProjectOutput))
        return QStringLiteral("в папке \"%1\", в которую пишется галерея").arg(NewProjectOutput);
    if (relative.isEmpty() && name == QFile::encodeName(NewProjectTemplates))
        return QStringLiteral("в папке \"%1\", в которую копируются шаблоны")
            .arg(NewProjectTemplates);
    const QString problem = nameProblem(name);
    if (!problem.isEmpty())
        return QStringLiteral("в имени папки \"%1\" %2").arg(visibleName(folder), problem);
    return QString();
}

// Depth first, a folder before the folders in it, each level in natural order. Folders seen
// before (a link back up) are not walked again. Photos below a folder the project leaves out
// (outside says why) are walked only to be named in the report.
void collect(Walk &w, const QByteArray &relative, const QString &outside)
{
    const QByteArray path = relative.isEmpty() ? w.root : w.root + '/' + relative;
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const QString why = fileio::reason(errno);
        if (fd >= 0)
            ::close(fd);
        if (relative.isEmpty())
            w.rootError = why;
        else
            w.leaveOut(relative + '/',
                       outside.isEmpty() ? QStringLiteral("папка не читается: %1").arg(why)
                                         : outside);
        return;
    }
    if (!w.seen.insert({st.st_dev, st.st_ino}).second) {
        ::close(fd);
        return;
    }
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    QList<QByteArray> files;
    QList<QByteArray> folders;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat what;
        if (::fstatat(::dirfd(dir), entry->d_name, &what, 0) != 0)
            continue; // a link that leads nowhere
        if (S_ISDIR(what.st_mode))
            folders.append(name);
        else if (S_ISREG(what.st_mode) && isPictureFileName(QFile::decodeName(name)))
            files.append(name);
    }
    // A Live Photo's motion goes with its photo, not in as a picture of its own.
    QStringList names;
    names.reserve(files.size());
    for (const QByteArray &name : std::as_const(files))
        names.append(QFile::decodeName(name));
    files.removeIf(
        [&](const QByteArray &name) { return isLivePhotoMotion(QFile::decodeName(name), names); });
    sortNatural(files);
    sortNatural(folders);

    FoundFolder here {QFile::decodeName(relative), {}};
    for (const QByteArray &name : files) {
        const QByteArray file = joined(relative, name);
        const QString problem = nameProblem(name);
        FoundPhoto photo {QFile::decodeName(file), QFile::decodeName(file), {}};
        QString why;
        if (!outside.isEmpty())
            w.leaveOut(file, outside);
        else if (!problem.isEmpty())
            w.leaveOut(file, QStringLiteral("в имени ") + problem);
        else if (photo.relative.size() > ProfileReader::MaxValueLength)
            w.leaveOut(file,
                       QStringLiteral("имя длиннее %1 знаков, которые держит строка "
                                      "файла проекта")
                           .arg(ProfileReader::MaxValueLength));
        else if (!readsAsPicture(::dirfd(dir), name, &photo.identity, &why))
            w.leaveOut(file, why);
        else
            here.photos.append(photo);
    }
    ::closedir(dir);
    if (!here.photos.isEmpty())
        w.found.append(here);

    for (const QByteArray &name : folders)
        collect(w, joined(relative, name),
                outside.isEmpty() ? folderLeftOut(relative, name) : outside);
}

// The project of the photos found, and what the report says of its themes. A folder whose
// photos all stay out has no theme.
void fillProject(Project &project, const QString &root, const QList<FoundFolder> &found,
                 NewProjectReport &made)
{
    project.NewProject(root);
    TZeZozirev *top = project.projectObject();
    const QString rootName = QFileInfo(root).fileName();
    top->SetCaption(rootName.isEmpty() ? QStringLiteral("Галерея") : rootName);
    top->SetPath(NewProjectOutput);
    top->SetTemplate(NewProjectTemplates + QStringLiteral("/index.htm"));
    project.setCell(StarterCell);
    project.setCellPic(StarterCellPic);
    project.clearBackRows();
    project.AddBackRow(1, QStringLiteral("index.htm"));

    made.themes.clear();
    made.pictures = 0;
    QSet<QString> usedPaths;
    int numbered = 0;
    for (const FoundFolder &folder : found) {
        if (folder.photos.isEmpty())
            continue;
        const QStringList parts = folder.relative.isEmpty()
            ? QStringList {top->Caption()}
            : folder.relative.split(QLatin1Char('/'));
        NewProjectTheme theme;
        theme.caption = parts.join(QStringLiteral(" / "));
        theme.source = folder.relative.isEmpty() ? QStringLiteral(".") : folder.relative;
        QString base = safeFolderName(parts.join(QLatin1Char('-')));
        if (base.isEmpty())
            base = QStringLiteral("theme%1").arg(++numbered);
        QString path = base;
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
        project.setThemeNode(node);
        for (const FoundPhoto &photo : folder.photos) {
            KpNode *pic = project.AddPicNode(photo.written, false);
            if (TZeZozirev *picObject = zeObject(pic))
                picObject->SetCaption(QFileInfo(photo.relative).completeBaseName());
        }
        made.pictures += theme.pictures;
        made.themes.append(theme);
    }
    project.setThemeNode(nullptr);
}

// Loads the written project back as a build will and keeps the photos whose names lead to
// the very file found. The loader takes a name beginning with a backslash, a drive letter or
// ':' (a Qt resource) for one from elsewhere; "./" in front makes it relative again. A photo
// that no form brings back is left out. Returns false when the text does not load at all.
bool keepWhatLoadsBack(const QByteArray &bytes, const QString &projectFile, const QString &root,
                       QList<FoundFolder> &found, QList<NewProjectLeftOut> &leftOut, bool *changed,
                       QString *error)
{
    Project back;
    if (!LoadProjectFromBytes(back, bytes, projectFile, root, error))
        return false;
    *changed = false;
    int t = 0;
    for (FoundFolder &folder : found) {
        if (folder.photos.isEmpty())
            continue;
        const KpNode *theme = back.ProjectNode()->child(t++);
        QList<FoundPhoto> kept;
        for (int p = 0; p < folder.photos.size(); ++p) {
            FoundPhoto photo = folder.photos.at(p);
            const TZeZozirevPic *pic
                = theme && p < theme->childCount() ? picObject(theme->child(p)) : nullptr;
            // The name as the file beside the project, whatever folder the program runs in.
            fileio::Identity loaded;
            if (pic && pic->Path() == QDir::cleanPath(root + QLatin1Char('/') + photo.relative)
                && fileio::identityOf(pic->Path(), &loaded, true) && loaded == photo.identity) {
                kept.append(photo);
                continue;
            }
            *changed = true;
            if (photo.written == photo.relative) {
                photo.written = QStringLiteral("./") + photo.relative;
                kept.append(photo);
            } else {
                leftOut.append({visibleName(QFile::encodeName(photo.relative)),
                                QStringLiteral("файл проекта не вернёт это имя к тому же файлу")});
            }
        }
        folder.photos = kept;
    }
    return true;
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

QString visibleName(const QByteArray &name)
{
    QString out;
    const auto hex = [&out](uint value, int digits, const char *prefix) {
        out += QLatin1String(prefix)
            + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
    };
    const auto character = [&](char32_t c) {
        switch (c) {
        case U'\\':
            out += QLatin1String("\\\\");
            return;
        case U'"':
            out += QLatin1String("\\\"");
            return;
        case U'\n':
            out += QLatin1String("\\n");
            return;
        case U'\r':
            out += QLatin1String("\\r");
            return;
        case U'\t':
            out += QLatin1String("\\t");
            return;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7F) {
            hex(c, 2, "\\x");
            return;
        }
        // C1 controls (a terminal may take U+009B for an escape), marks that turn the writing
        // direction or take no room, line and paragraph separators, unassigned code points.
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_NotAssigned:
        case QChar::Other_Surrogate:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            if (c > 0xFFFF)
                hex(c, 8, "\\U");
            else
                hex(c, 4, "\\u");
            return;
        default:
            break;
        }
        out += QString::fromUcs4(&c, 1);
    };
    // UTF-8 read by hand: each byte that does not begin a well-formed sequence (a stray
    // continuation, an overlong form, a surrogate, beyond U+10FFFF, cut short) is shown as
    // \xHH and the reading goes on with the next byte.
    const qsizetype n = name.size();
    for (qsizetype i = 0; i < n;) {
        const uchar lead = uchar(name.at(i));
        int length = 0;
        char32_t c = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07;
        }
        bool good = length > 0 && i + length <= n;
        for (int k = 1; good && k < length; ++k) {
            const uchar next = uchar(name.at(i + k));
            good = (next & 0xC0) == 0x80;
            c = c << 6 | (next & 0x3F);
        }
        if (good
            && ((length == 3 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF)))
                || (length == 4 && (c < 0x10000 || c > 0x10FFFF))))
            good = false;
        if (!good) {
            hex(lead, 2, "\\x");
            ++i;
            continue;
        }
        character(c);
        i += length;
    }
    return out;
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
        if (templatesSource.isEmpty()
            || !QFileInfo(templatesSource + QLatin1Char('/') + name).isFile())
            return fail(NewProjectOutcome::Failed,
                        QStringLiteral("нет шаблона '%1' в папке шаблонов программы '%2'")
                            .arg(name, templatesSource));
    }

    Walk walk;
    walk.root = QFile::encodeName(root);
    collect(walk, QByteArray(), QString());
    if (!walk.rootError.isEmpty())
        return fail(NewProjectOutcome::Failed,
                    QStringLiteral("не могу прочитать папку %1: %2").arg(root, walk.rootError));

    NewProjectReport made;
    made.projectFile = projectFile;
    made.outputFolder = root + QLatin1Char('/') + NewProjectOutput;
    made.templatesFolder = templatesFolder;

    // Each round leaves a name as it is, writes it with "./" or leaves the photo out, so it
    // ends after three at the most.
    QByteArray projectBytes;
    for (bool changed = true; changed;) {
        if (walk.found.isEmpty())
            break;
        Project project;
        fillProject(project, root, walk.found, made);
        if (made.pictures == 0)
            break;
        projectBytes = projectFileBytes(project);
        QString why;
        if (!keepWhatLoadsBack(projectBytes, projectFile, root, walk.found, walk.leftOut, &changed,
                               &why))
            return fail(NewProjectOutcome::Failed, why);
    }
    made.leftOut = walk.leftOut;
    if (made.pictures == 0) {
        if (report)
            report->leftOut = made.leftOut;
        const QString none = QStringLiteral("в папке %1 и папках в ней нет фотографий %2")
                                 .arg(root, pictureFormatList(QStringLiteral(" или ")));
        return fail(NewProjectOutcome::NoPhotos,
                    made.leftOut.isEmpty() ? none
                                           : none
                            + QStringLiteral(", которые можно взять в проект (оставлено вне "
                                             "проекта: %1)")
                                  .arg(made.leftOut.size()));
    }

    QString why;
    if (!fileio::makeFolders(templatesFolder, &why))
        return fail(NewProjectOutcome::Failed, why);
    for (const QString &name : templateNames) {
        const QString target = templatesFolder + QLatin1Char('/') + name;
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
        = writeProjectBytes(projectFile, projectBytes, &none, &written, &why);
    if (outcome == WriteOutcome::ChangedOnDisk)
        return fail(
            NewProjectOutcome::Exists,
            QStringLiteral("файл проекта %1 уже есть; он оставлен как есть").arg(projectFile));
    if (outcome != WriteOutcome::Written)
        return fail(NewProjectOutcome::Failed, why);
    if (report)
        *report = made;
    return NewProjectOutcome::Made;
}

} // namespace fotolist
