#include "run/outputcheck.h"

#include "album/album.h"
#include "image/pictureformats.h"
#include "model/kpobj.h"
#include "run/galleryplan.h"
#include "text/fileio.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>

namespace fotolist {

namespace {

QString shown(const QString &path)
{
    return QDir::toNativeSeparators(QDir::cleanPath(path));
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
    return pictureFormatOf(file.read(16)) == &jpegFormat();
}

using IdentityKey = QPair<quint64, quint64>;

// What an output is, for a message about two of them meeting under one name: worked out only
// then, as a gallery of many themes has hundreds of thousands of outputs and seldom such a
// meeting.
QString describe(const GalleryPlan &plan, const PlannedOutput &output)
{
    const PlannedPicture *picture
        = output.picture >= 0 ? &plan.pictures[std::size_t(output.picture)] : nullptr;
    const QString source = picture ? shown(picture->task.source) : QString();
    switch (output.kind) {
    case OutputKind::Large:
        return QStringLiteral("копия картинки '%1'").arg(source);
    case OutputKind::Thumb:
        return QStringLiteral("миниатюра картинки '%1'").arg(source);
    case OutputKind::Thumb2:
        return QStringLiteral("двойная миниатюра картинки '%1'").arg(source);
    case OutputKind::Large2x:
        return QStringLiteral("большая копия двойного размера картинки '%1'").arg(source);
    case OutputKind::Full:
        return QStringLiteral("копия для скачивания картинки '%1'").arg(source);
    case OutputKind::PicturePage:
        return QStringLiteral("страница картинки '%1'").arg(source);
    case OutputKind::ThemePage:
        return QStringLiteral("страница %1 темы «%2»")
            .arg(output.page + 1)
            .arg(zeObject(plan.themes[std::size_t(output.theme)].node)->Caption());
    case OutputKind::Video:
        return QStringLiteral("видео для сайта '%1'").arg(source);
    case OutputKind::Motion:
        return QStringLiteral("движение живого фото '%1'").arg(source);
    case OutputKind::Album:
        return QStringLiteral("альбом темы «%1»")
            .arg(zeObject(plan.themes[std::size_t(output.theme)].node)->Caption());
    case OutputKind::ListPage:
        return QStringLiteral("страница списка тем");
    }
    return QString();
}

// Walks the outputs of a run in the order it writes them.
class OutputWalk {
public:
    OutputWalk(GalleryOutputCheck *check, const GalleryPlan &plan)
        : m_check(check)
        , m_plan(plan)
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
    bool addOutput(const QString &path, const PlannedOutput &what, const QString &source,
                   OutputKind kind, bool keptIfThere = false)
    {
        if (!m_check->refusal.isEmpty())
            return false;
        const QString key = QDir::cleanPath(path);
        auto seen = m_outputs.find(key);
        if (seen == m_outputs.end()) {
            m_outputs.insert(key, {&what, source, kind});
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
                        .arg(shown(path), describe(m_plan, *seen->what), describe(m_plan, what)));
            } else {
                ++m_unlisted;
            }
            *seen = {&what, source, kind};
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
        const PlannedOutput *what;
        QString source;
        OutputKind kind;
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
    const GalleryPlan &m_plan;
    QHash<IdentityKey, QString> m_inputs;
    QHash<IdentityKey, QStringList> m_inputsByIdentity; // every input path of each file
    QHash<QString, QString> m_keptSources; // output -> the source that stands there as it is
    QSet<QString> m_inputPaths;
    QHash<QString, Writer> m_outputs;
    QHash<QString, bool> m_folderThere; // whether anything is at each output file's folder
    int m_unlisted = 0;
};

// An album replaces only an album of ours: a ZIP file of anyone else's (or a link) under its
// name stays, and the run is refused.
bool refuseForeignAlbum(GalleryOutputCheck *check, const QString &path)
{
    if (fileio::entryAt(path) == fileio::Entry::Missing || album::isAlbumFile(path))
        return false;
    check->refusal = QStringLiteral("Файл '%1' — не альбом, записанный программой, и не "
                                    "заменяется. Ничего не записано: уберите его или выберите "
                                    "для темы другой каталог.")
                         .arg(shown(path));
    check->refusalFile = path;
    return true;
}

} // namespace

GalleryOutputCheck checkGalleryOutputs(const Project &project, bool full)
{
    return checkGalleryOutputs(planGallery(project, full));
}

GalleryOutputCheck checkGalleryOutputs(const GalleryPlan &plan)
{
    GalleryOutputCheck check;
    OutputWalk walk(&check, plan);
    for (const QString &input : plan.inputs)
        walk.addInput(input);
    for (const PlannedOutput &output : plan.outputs) {
        const PlannedPicture *picture
            = output.picture >= 0 ? &plan.pictures[std::size_t(output.picture)] : nullptr;
        const QString path = plan.pathOf(output);
        const QString source = picture ? picture->task.source : QString();
        const QString name = picture ? picture->task.fileName : QString();
        switch (output.kind) {
        case OutputKind::Large: {
            // A source that is not there fails at its turn with the message for a missing file.
            if (!isJpegFileName(name) && fileio::entryBehind(source) != fileio::Entry::Missing) {
                check.refusal
                    = QStringLiteral("Имя картинки '%1' не оканчивается на .jpg или .jpeg, а копии "
                                     "пишутся только под такими именами. Ничего не записано.")
                          .arg(shown(source));
                check.refusalFile = source;
                return check;
            }
            // A.heic beside a.jpg meet here as one a.jpg: a collision like any other. Kept as
            // it is, a JPEG is copied only where nothing stands yet.
            const bool keptAsIs = picture->task.largeBound <= 0 && isJpegFileName(name);
            if (!walk.addOutput(path, output, source, output.kind, keptAsIs))
                return check;
            break;
        }
        case OutputKind::Thumb:
        case OutputKind::Thumb2:
        case OutputKind::Large2x:
        case OutputKind::Full:
        case OutputKind::Video:
        case OutputKind::Motion:
        case OutputKind::PicturePage:
            if (output.kind == OutputKind::PicturePage
                && refusePageName(&check, path, plan.templateOf(output)))
                return check;
            if (!walk.addOutput(path, output, source, output.kind))
                return check;
            break;
        case OutputKind::ThemePage: {
            const PlannedTheme &theme = plan.themes[std::size_t(output.theme)];
            if (refusePageName(&check, path, plan.templateOf(output))
                || !walk.addOutput(path, output, QString::number(quintptr(theme.node)),
                                   output.kind))
                return check;
            break;
        }
        case OutputKind::Album: {
            const PlannedTheme &theme = plan.themes[std::size_t(output.theme)];
            if (!walk.addOutput(path, output, QString::number(quintptr(theme.node)), output.kind))
                return check;
            if (refuseForeignAlbum(&check, path))
                return check;
            break;
        }
        case OutputKind::ListPage:
            if (refusePageName(&check, path, plan.templateOf(output))
                || !walk.addOutput(path, output, plan.templateOf(output), output.kind))
                return check;
            break;
        }
    }
    walk.finish();
    return check;
}

} // namespace fotolist
