#include "gallery/outputcheck.h"

#include "gallery/presets.h"
#include "model/picturefiles.h"
#include "model/project.h"
#include "text/fileio.h"
#include "text/names.h"

#include <QDir>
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
    }

    // One file the run writes. source and kind tell two writes of the same content apart
    // (the same picture twice in a theme) from two different files meeting under one name.
    bool addOutput(const QString &path, const QString &what, const QString &source, int kind)
    {
        if (!m_check->refusal.isEmpty())
            return false;
        const QString key = QDir::cleanPath(path);
        auto seen = m_outputs.find(key);
        if (seen == m_outputs.end()) {
            m_outputs.insert(key, {what, source, kind});
            return checkOnDisk(path, key);
        }
        m_check->rewritten.insert(key);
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
    // gallery costs one look per theme folder rather than one per file.
    fileio::Entry entryAt(const QString &path, fileio::Identity *identity)
    {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        if (slash > 0) {
            const QString folder = path.left(slash);
            auto known = m_folderThere.constFind(folder);
            if (known == m_folderThere.constEnd())
                known = m_folderThere.insert(folder,
                                             fileio::entryBehind(folder) != fileio::Entry::Missing);
            if (!*known)
                return fileio::Entry::Missing;
        }
        return fileio::entryAt(path, identity);
    }

    bool checkOnDisk(const QString &path, const QString &key)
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
            refuse(QStringLiteral(
                       "Файл галереи '%1' заменил бы исходный файл '%2'. Ничего не записано: "
                       "выберите для галереи или темы другой каталог.")
                       .arg(shown(path), shown(*input)),
                   path);
            return false;
        }
        return true;
    }

    void refuse(const QString &message, const QString &file)
    {
        m_check->refusal = message;
        m_check->refusalFile = file;
    }

    GalleryOutputCheck *m_check;
    QHash<IdentityKey, QString> m_inputs;
    QSet<QString> m_inputPaths;
    QHash<QString, Writer> m_outputs;
    QHash<QString, bool> m_folderThere; // whether anything is at each output file's folder
    int m_unlisted = 0;
};

enum Kind { KindLarge, KindThumb, KindThumb2, KindPicturePage, KindThemePage, KindListPage };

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
            if (!walk.addOutput(folder + name,
                                QStringLiteral("копия картинки '%1'").arg(shown(source)), source,
                                KindLarge)
                || !walk.addOutput(folder + ThumbPrefix + name,
                                   QStringLiteral("миниатюра картинки '%1'").arg(shown(source)),
                                   source, KindThumb)
                || (doubles
                    && !walk.addOutput(
                        folder + Thumb2Prefix + name,
                        QStringLiteral("двойная миниатюра картинки '%1'").arg(shown(source)),
                        source, KindThumb2)))
                return check;
            if (full && !theme->PicTemplate().isEmpty()
                && !walk.addOutput(folder + picturePageName(source, theme->PicTemplate()),
                                   QStringLiteral("страница картинки '%1'").arg(shown(source)),
                                   source, KindPicturePage))
                return check;
            if (++cell == cellsPerPage || i == n - 1) {
                if (full && !theme->Template().isEmpty()
                    && !walk.addOutput(
                        folder + numberedName(theme->Template(), page),
                        QStringLiteral("страница %1 темы «%2»").arg(page + 1).arg(theme->Caption()),
                        QString::number(quintptr(themeNode)), KindThemePage))
                    return check;
                cell = 0;
                ++page;
            }
        }
    }
    if (full && !root->Template().isEmpty()
        && !walk.addOutput(withSeparator(output) + fileio::fileNameOf(root->Template()),
                           QStringLiteral("страница списка тем"), root->Template(), KindListPage))
        return check;
    walk.finish();
    return check;
}

} // namespace fotolist
