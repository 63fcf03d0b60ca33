#include "gallery/outputcheck.h"

#include "gallery/picturecodec.h"
#include "gallery/presets.h"
#include "model/picturefiles.h"
#include "model/project.h"
#include "text/fileio.h"
#include "text/names.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace fotolist {

namespace {

QString withSeparator(const QString &folder)
{
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
}

bool hasJpegName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".jpg"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".jpeg"), Qt::CaseInsensitive);
}

bool hasPageName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".htm"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".html"), Qt::CaseInsensitive);
}

// A page is written only under an .htm or .html name: a template named "authorized_keys" or
// "pic" would otherwise put page text under any name in any folder the project names.
bool refusePageName(GalleryOutputCheck *check, const QString &page, const QString &templateFile)
{
    if (hasPageName(page))
        return false;
    check->refusal = QStringLiteral("Страница '%1' по шаблону '%2' не оканчивалась бы на .htm или "
                                    ".html, а страницы пишутся только под такими именами. Ничего "
                                    "не записано: дайте шаблону имя с расширением .htm или .html.")
                         .arg(shown(page), shown(templateFile));
    check->refusalFile = templateFile;
    return true;
}

// Whether the file begins as a JPEG does: copied unchanged, it is not written again.
bool beginsAsJpeg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return pictureFormatOf(file.read(16)) == PictureFormat::Jpeg;
}

using IdentityKey = QPair<quint64, quint64>;

// Walks the outputs of a run in the order it writes them.
class OutputWalk {
public:
    explicit OutputWalk(GalleryOutputCheck *check)
        : m_check(check)
    {
    }

    // What the run reads: an output with the same identity would replace it.
    void addInput(const QString &path)
    {
        // Themes mostly share their templates: each path is looked up once.
        if (path.isEmpty() || m_inputPaths.contains(path))
            return;
        m_inputPaths.insert(path);
        // The file behind a link, and the link itself: replacing either loses the input.
        fileio::Identity own;
        fileio::Identity behind;
        const int found = fileio::identitiesOf(path, &own, &behind);
        if (found == 2)
            m_inputs.insert({behind.device, behind.inode}, path);
        if (found >= 1)
            m_inputs.insert({own.device, own.inode}, path);
        if (found >= 1) {
            QStringList &paths = m_inputsByIdentity[{own.device, own.inode}];
            paths.append(path);
            if (found == 2 && !(behind == own))
                m_inputsByIdentity[{behind.device, behind.inode}].append(path);
        }
    }

    // One file the run writes. source and kind tell two writes of the same content apart
    // (the same picture twice in a theme) from two different files meeting under one name.
    // keptIfThere: the output is the source copied unchanged, and a file already there is
    // kept, so it may be the source itself (a picture kept as it is in its own folder).
    bool addOutput(const QString &path, const QString &what, const QString &source, int kind,
                   bool keptIfThere = false)
    {
        if (!m_check->refusal.isEmpty())
            return false;
        const QString key = QDir::cleanPath(path);
        auto seen = m_outputs.find(key);
        if (seen == m_outputs.end()) {
            m_outputs.insert(key, {what, source, kind});
            return checkOnDisk(path, key, keptIfThere ? source : QString());
        }
        m_check->rewritten.insert(key);
        // The source left in place as its own copy: any other write there would replace it.
        const auto kept = m_keptSources.constFind(key);
        if (kept != m_keptSources.constEnd() && (*kept != source || seen->kind != kind)) {
            refuseReplacing(path, *kept);
            return false;
        }
        if (seen->source != source || seen->kind != kind) {
            if (m_check->collisions.size() < MaxListed) {
                m_check->collisions.append(
                    QStringLiteral("Файл '%1' пишется дважды: %2 и %3; остаётся записанное позже.")
                        .arg(shown(path), seen->what, what));
            } else {
                ++m_unlisted;
            }
            *seen = {what, source, kind};
        }
        return true;
    }

    void finish()
    {
        if (m_unlisted > 0)
            m_check->collisions.append(
                QStringLiteral("… и ещё %1 таких же совпадений имён.").arg(m_unlisted));
    }

private:
    struct Writer {
        QString what;
        QString source;
        int kind;
    };
    static constexpr int MaxListed = 50;

    // What is at path; a file in a folder that is not there is not there either, so a new
    // gallery costs one look for its output folder rather than one per theme folder or file.
    fileio::Entry entryAt(const QString &path, fileio::Identity *identity)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0 && !folderThere(path.left(slash)))
            return fileio::Entry::Missing;
        return fileio::entryAt(path, identity);
    }

    // One look at each folder, links not followed: a link that leads nowhere is something
    // there, as it is when followed, and a missing folder costs one failing look, not two.
    bool folderThere(const QString &folder)
    {
        const auto known = m_folderThere.constFind(folder);
        if (known != m_folderThere.constEnd())
            return *known;
        const qsizetype slash = folder.lastIndexOf(QLatin1Char('/'));
        const bool there = (slash <= 0 || folderThere(folder.left(slash)))
            && fileio::entryAt(folder) != fileio::Entry::Missing;
        m_folderThere.insert(folder, there);
        return there;
    }

    bool checkOnDisk(const QString &path, const QString &key, const QString &keptSource)
    {
        fileio::Identity identity;
        const fileio::Entry entry = entryAt(path, &identity);
        if (entry == fileio::Entry::Missing)
            return true;
        m_check->rewritten.insert(key);
        if (entry == fileio::Entry::Directory || entry == fileio::Entry::Special) {
            refuse(QStringLiteral("Не могу записать файл '%1': %2. Ничего не записано.")
                       .arg(shown(path), fileio::notRegularReason(entry)),
                   path);
            return false;
        }
        // The name itself, a link not followed: a link at an output name is replaced as a
        // link, so only a file that is itself one of the inputs would be lost.
        const auto input = m_inputs.constFind({identity.device, identity.inode});
        if (input != m_inputs.constEnd()) {
            if (entry == fileio::Entry::Regular && !keptSource.isEmpty()
                && isOnlyInput(identity, keptSource) && beginsAsJpeg(keptSource)) {
                m_keptSources.insert(key, keptSource);
                return true;
            }
            refuseReplacing(path, *input);
            return false;
        }
        return true;
    }

    // Whether the file with this identity is source and nothing else the run reads.
    bool isOnlyInput(const fileio::Identity &identity, const QString &source) const
    {
        const auto paths = m_inputsByIdentity.constFind({identity.device, identity.inode});
        return paths != m_inputsByIdentity.constEnd() && paths->size() == 1
            && paths->first() == source;
    }

    void refuseReplacing(const QString &path, const QString &input)
    {
        refuse(
            QStringLiteral("Файл галереи '%1' заменил бы исходный файл '%2'. Ничего не записано: "
                           "выберите для галереи или темы другой каталог.")
                .arg(shown(path), shown(input)),
            path);
    }

    void refuse(const QString &message, const QString &file)
    {
        m_check->refusal = message;
        m_check->refusalFile = file;
    }

    GalleryOutputCheck *m_check;
    QHash<IdentityKey, QString> m_inputs;
    QHash<IdentityKey, QStringList> m_inputsByIdentity; // every input path of each file
    QHash<QString, QString> m_keptSources; // output -> the source that stands there as it is
    QSet<QString> m_inputPaths;
    QHash<QString, Writer> m_outputs;
    QHash<QString, bool> m_folderThere; // whether anything is at each output file's folder
    int m_unlisted = 0;
};

enum Kind {
    KindLarge,
    KindThumb,
    KindThumb2,
    KindLarge2x,
    KindFull,
    KindPicturePage,
    KindThemePage,
    KindListPage
};

} // namespace

QString numberedName(const QString &templateFile, int number)
{
    // The template's name with the number before its last dot ("theme.htm": "theme3.htm"),
    // or at its end when it has none.
    const QString name = fileio::fileNameOf(templateFile);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return name + QString::number(number);
    const QString digits = QString::number(number);
    QString numbered;
    numbered.reserve(name.size() + digits.size());
    numbered.append(QStringView(name).left(dot)).append(digits).append(QStringView(name).mid(dot));
    return numbered;
}

QString picturePageName(const QString &source, const QString &picTemplate)
{
    QString base = fileio::fileNameOf(source);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        base.truncate(dot);
    const QString templateName = fileio::fileNameOf(picTemplate);
    const qsizetype templateDot = templateName.lastIndexOf(QLatin1Char('.'));
    if (templateDot >= 0)
        base.append(QStringView(templateName).mid(templateDot));
    return base;
}

QString themeFolderOf(const QString &outputFolder, const QString &themePath)
{
    return withSeparator(withSeparator(outputFolder) + themePath);
}

bool doubleThumbnails(const Project &project)
{
    return project.cell().contains(TemplateTags[tagFileLarge2x], Qt::CaseInsensitive);
}

bool largerCopies(const Project &project)
{
    return project.cellPic().contains(TemplateTags[tagFileLarge2x], Qt::CaseInsensitive)
        || project.cellPic().contains(TemplateTags[tagFileLargeSrcset], Qt::CaseInsensitive);
}

GalleryOutputCheck checkGalleryOutputs(const Project &project, bool full)
{
    GalleryOutputCheck check;
    const TZeZozirev *root = project.projectObject();
    if (!root)
        return check;
    OutputWalk walk(&check);

    walk.addInput(project.ProjectFileName());
    if (full)
        walk.addInput(root->Template());
    for (const KpNode *themeNode : project.ProjectNode()->children()) {
        const TZeZozirev *theme = zeObject(themeNode);
        if (!theme || !themeNode->hasChildren())
            continue;
        if (full) {
            walk.addInput(theme->Template());
            walk.addInput(theme->PicTemplate());
        }
        for (const KpNode *picNode : themeNode->children()) {
            if (const TZeZozirevPic *pic = picObject(picNode))
                walk.addInput(pic->Path());
        }
    }

    const QString output = root->Path();
    const bool doubles = doubleThumbnails(project);
    const bool larger = largerCopies(project);
    for (const KpNode *themeNode : project.ProjectNode()->children()) {
        const TZeZozirev *theme = zeObject(themeNode);
        if (!theme || !themeNode->hasChildren())
            continue;
        const QString folder = themeFolderOf(output, theme->Path());
        const TPicSize &layout = colsRowsAt(theme->ColsRowsIndex());
        const int cellsPerPage = std::max(1, layout.Width * layout.Height);
        int cell = 0;
        int page = 0;
        const int n = themeNode->childCount();
        for (int i = 0; i < n; ++i) {
            const TZeZozirevPic *pic = picObject(themeNode->child(i));
            if (!pic)
                continue;
            const QString source = pic->Path();
            // A.heic beside a.jpg meet here as one a.jpg: a collision like any other.
            const QString name = copyNameOf(source);
            // A source that is not there fails at its turn with the message for a missing file.
            if (!hasJpegName(name) && fileio::entryBehind(source) != fileio::Entry::Missing) {
                check.refusal
                    = QStringLiteral("Имя картинки '%1' не оканчивается на .jpg или .jpeg, а копии "
                                     "пишутся только под такими именами. Ничего не записано.")
                          .arg(shown(source));
                check.refusalFile = source;
                return check;
            }
            // Kept as it is, a JPEG is copied only where nothing stands yet.
            const bool keptAsIs = picSizeAt(pic->ResizeIndex()).Width <= 0 && isJpegFileName(name);
            if (!walk.addOutput(folder + name,
                                QStringLiteral("копия картинки '%1'").arg(shown(source)), source,
                                KindLarge, keptAsIs)
                || !walk.addOutput(folder + ThumbPrefix + name,
                                   QStringLiteral("миниатюра картинки '%1'").arg(shown(source)),
                                   source, KindThumb)
                || (doubles
                    && !walk.addOutput(
                        folder + Thumb2Prefix + name,
                        QStringLiteral("двойная миниатюра картинки '%1'").arg(shown(source)),
                        source, KindThumb2))
                || (larger && picSizeAt(pic->ResizeIndex()).Width > 0
                    && !walk.addOutput(
                        folder + Large2xFolder + name,
                        QStringLiteral("большая копия двойного размера картинки '%1'")
                            .arg(shown(source)),
                        source, KindLarge2x))
                || (project.downloads()
                    && !walk.addOutput(
                        folder + FullCopyFolder + name,
                        QStringLiteral("копия для скачивания картинки '%1'").arg(shown(source)),
                        source, KindFull)))
                return check;
            if (full && !theme->PicTemplate().isEmpty()) {
                const QString picPage = folder + picturePageName(source, theme->PicTemplate());
                if (refusePageName(&check, picPage, theme->PicTemplate())
                    || !walk.addOutput(picPage,
                                       QStringLiteral("страница картинки '%1'").arg(shown(source)),
                                       source, KindPicturePage))
                    return check;
            }
            if (++cell == cellsPerPage || i == n - 1) {
                if (full && !theme->Template().isEmpty()) {
                    const QString themePage = folder + numberedName(theme->Template(), page);
                    if (refusePageName(&check, themePage, theme->Template())
                        || !walk.addOutput(themePage,
                                           QStringLiteral("страница %1 темы «%2»")
                                               .arg(page + 1)
                                               .arg(theme->Caption()),
                                           QString::number(quintptr(themeNode)), KindThemePage))
                        return check;
                }
                cell = 0;
                ++page;
            }
        }
    }
    if (full && !root->Template().isEmpty()) {
        const QString list = withSeparator(output) + fileio::fileNameOf(root->Template());
        if (refusePageName(&check, list, root->Template())
            || !walk.addOutput(list, QStringLiteral("страница списка тем"), root->Template(),
                               KindListPage))
            return check;
    }
    walk.finish();
    return check;
}

} // namespace fotolist
