#include "run/galleryplan.h"

#include "image/picturefiles.h"
#include "image/pictureformats.h"
#include "model/project.h"
#include "pages/htmltext.h"
#include "pages/presets.h"
#include "run/outputnames.h"
#include "text/cp1251.h"
#include "text/fileio.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <cstring>
#include <dirent.h>
#include <memory>

namespace fotolist {

namespace {

// The names in folder that end in .mov, in any case, in the order the folder gives them: the
// only ones a Live Photo's motion can have. Read by their bytes, nothing looked up for the
// thousands of photos beside them; a folder among them is left out where the folder says so.
QStringList movNamesIn(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (length < 5 || entry->d_type == DT_DIR
            || qstrnicmp(entry->d_name + length - 4, ".mov", 4) != 0)
            continue;
        names.append(QFile::decodeName(QByteArray(entry->d_name, qsizetype(length))));
    }
    ::closedir(dir);
    return names;
}

// A theme's first page below the output folder: what the list page links.
QString firstPageOf(const TZeZozirev &theme)
{
    return relativeThemeFolder(theme.Path()) + numberedName(theme.Template(), 0);
}

// Builds a plan theme after theme, in the order the run goes.
class Planner {
public:
    Planner(const Project &project, bool full, GalleryPlan *plan)
        : m_project(project)
        , m_plan(*plan)
    {
        const TZeZozirev *root = project.projectObject();
        m_plan.full = full;
        m_plan.outputFolder = root->Path();
        m_plan.doubleThumbs = doubleThumbnails(project);
        m_plan.largerCopies = largerCopies(project);
        m_plan.pictures.reserve(std::size_t(project.pictureCount()));
        m_plan.themes.reserve(std::size_t(project.ProjectNode()->childCount()));
        addInput(project.ProjectFileName());
        if (full)
            addInput(root->Template());
    }

    void addTheme(const KpNode *themeNode)
    {
        const int themeIndex = int(m_plan.themes.size());
        PlannedTheme planned;
        planned.node = themeNode;
        planned.firstPicture = int(m_plan.pictures.size());
        planned.pictureCount = themeNode->childCount();
        const TZeZozirev *theme = zeObject(themeNode);
        if (theme) {
            planned.folder = themeFolderOf(m_plan.outputFolder, theme->Path());
            const TPicSize &layout = colsRowsAt(theme->ColsRowsIndex());
            planned.columns = layout.Width;
            planned.cellsPerPage = std::max(1, layout.Width * layout.Height);
            if (m_plan.full) {
                const int pages
                    = (planned.pictureCount + planned.cellsPerPage - 1) / planned.cellsPerPage;
                for (int k = 0; k < pages; ++k)
                    planned.pages.append(numberedName(theme->Template(), k));
            }
            if (themeNode->hasChildren())
                addThemeInputs(*theme, themeNode);
            if (m_project.albums() != Project::AlbumCopies::None && hasPicture(themeNode))
                planned.album = planned.folder + albumNameOf(theme->Path());
        }
        m_themeNode = themeNode;
        m_themePictures.reset();
        m_plan.themes.push_back(planned);
        // The theme pages of a theme with an album come after it, and so after all its pictures.
        const bool pagesWait = !planned.album.isEmpty();

        int cell = 0;
        int page = 0;
        const int n = planned.pictureCount;
        for (int i = 0; i < n; ++i) {
            const KpNode *picNode = themeNode->child(i);
            PlannedPicture picture;
            picture.node = picNode;
            picture.theme = themeIndex;
            picture.index = i;
            picture.page = page;
            const TZeZozirevPic *pic = picObject(picNode);
            const int pictureIndex = int(m_plan.pictures.size());
            if (theme && pic) {
                planPicture(*theme, *pic, &picture);
                m_plan.pictures.push_back(picture);
                addCopies(picture, pictureIndex);
                if (!picture.pageName.isEmpty())
                    addOutput(OutputKind::PicturePage, pictureIndex, themeIndex);
                // The theme page goes out when it is full or the theme ends.
                if (++cell == planned.cellsPerPage || i == n - 1) {
                    if (m_plan.full && !theme->Template().isEmpty() && !pagesWait)
                        addOutput(OutputKind::ThemePage, -1, themeIndex, page);
                    cell = 0;
                    ++page;
                }
            } else {
                m_plan.pictures.push_back(picture);
            }
        }
        if (pagesWait) {
            addOutput(OutputKind::Album, -1, themeIndex);
            for (int k = 0; m_plan.full && !theme->Template().isEmpty() && k < page; ++k)
                addOutput(OutputKind::ThemePage, -1, themeIndex, k);
        }
        // The list page names a theme by its first page, shown with its first picture.
        if (theme && m_plan.full && n > 0 && picObject(themeNode->child(0)))
            setListLine(firstPageOf(*theme), theme->Caption().isEmpty(), themeIndex);
    }

    void finish()
    {
        const TZeZozirev *root = m_project.projectObject();
        for (std::size_t i = 0; i < m_lines.size(); ++i) {
            if (!m_removed[i])
                m_plan.listLines.push_back(m_lines[i]);
        }
        if (m_plan.full && !root->Template().isEmpty() && !m_plan.listLines.empty()) {
            m_plan.listPage
                = fileio::withSeparator(m_plan.outputFolder) + fileio::fileNameOf(root->Template());
            m_plan.listTemplate = root->Template();
            addOutput(OutputKind::ListPage, -1, -1);
        }
    }

private:
    void addInput(const QString &path)
    {
        if (!path.isEmpty() && !m_inputs.contains(path)) {
            m_inputs.insert(path);
            m_plan.inputs.append(path);
        }
    }

    void addThemeInputs(const TZeZozirev &theme, const KpNode *themeNode)
    {
        if (m_plan.full) {
            addInput(theme.Template());
            addInput(theme.PicTemplate());
        }
        for (const KpNode *picNode : themeNode->children()) {
            if (const TZeZozirevPic *pic = picObject(picNode))
                addInput(pic->Path());
        }
    }

    void planPicture(const TZeZozirev &theme, const TZeZozirevPic &pic, PlannedPicture *picture)
    {
        PictureTask &task = picture->task;
        task.source = pic.Path();
        task.folder = m_plan.themes.back().folder;
        task.fileName = copyNameOf(pic.Path());
        task.largeBound = picSizeAt(pic.ResizeIndex()).Width;
        task.thumbBound = thumbSizeAt(theme.ResizeIndex()).Width;
        task.thumb2Bound = m_plan.doubleThumbs ? 2 * task.thumbBound : 0;
        task.large2xBound = m_plan.largerCopies ? 2 * task.largeBound : 0;
        // An album of full-size copies is made of the copies for download.
        task.fullCopy = m_project.downloads() || m_project.albums() == Project::AlbumCopies::Full;
        task.executed = pic.Executed();
        const PictureFormat *named = pictureFormatNamed(pic.Path());
        if (named && named->kind == SourceKind::Video) {
            task.videoName = videoCopyNameOf(pic.Path());
        } else if (named) {
            // A motion added to this theme as a picture of its own is only that.
            const QString motion = motionOf(pic.Path());
            if (!motion.isEmpty() && !isThemePicture(motion)) {
                task.motionSource = motion;
                task.motionName = videoCopyNameOf(pic.Path());
                addInput(motion);
            }
        }
        if (m_plan.full && !theme.PicTemplate().isEmpty())
            picture->pageName = picturePageName(pic.Path(), theme.PicTemplate());
        picture->linkName = picture->pageName.isEmpty() ? task.fileName : picture->pageName;
    }

    static bool hasPicture(const KpNode *themeNode)
    {
        for (const KpNode *child : themeNode->children()) {
            if (picObject(child))
                return true;
        }
        return false;
    }

    void addCopies(const PlannedPicture &picture, int index)
    {
        const PictureTask &task = picture.task;
        addOutput(OutputKind::Large, index, picture.theme);
        addOutput(OutputKind::Thumb, index, picture.theme);
        if (task.thumb2Bound > 0)
            addOutput(OutputKind::Thumb2, index, picture.theme);
        if (task.large2xBound > 0)
            addOutput(OutputKind::Large2x, index, picture.theme);
        if (task.fullCopy)
            addOutput(OutputKind::Full, index, picture.theme);
        if (!task.videoName.isEmpty())
            addOutput(OutputKind::Video, index, picture.theme);
        if (!task.motionName.isEmpty())
            addOutput(OutputKind::Motion, index, picture.theme);
    }

    // Whether the file is a picture of the current theme (its cleaned name).
    bool isThemePicture(const QString &path)
    {
        if (!m_themePictures) {
            m_themePictures = std::make_unique<QSet<QString>>();
            for (const KpNode *picNode : m_themeNode->children()) {
                if (const TZeZozirevPic *pic = picObject(picNode))
                    m_themePictures->insert(QDir::cleanPath(pic->Path()));
            }
        }
        return m_themePictures->contains(path);
    }

    // The Live Photo motion beside a photo (its full name, cleaned), or empty. Each folder is
    // listed once, the first time a photo of it asks.
    QString motionOf(const QString &photo)
    {
        const qsizetype slash = photo.lastIndexOf(QLatin1Char('/'));
        const QStringView folder = slash < 0
            ? QStringView(u".")
            : QStringView(photo).left(std::max<qsizetype>(slash, 1));
        // The pictures of a folder mostly come one after the other.
        if (!m_lastMotions || folder != m_lastFolder) {
            m_lastFolder = folder.toString();
            auto found = m_motions.find(m_lastFolder);
            if (found == m_motions.end())
                found = m_motions.insert(m_lastFolder, LivePhotoMotions(movNamesIn(m_lastFolder)));
            m_lastMotions = &*found;
        }
        const QString motion = m_lastMotions->motionOf(photo.mid(slash + 1));
        return motion.isEmpty() ? QString()
                                : QDir::cleanPath(m_lastFolder + QLatin1Char('/') + motion);
    }

    void addOutput(OutputKind kind, int picture, int theme, int page = 0)
    {
        m_plan.outputs.push_back({kind, picture, theme, page});
    }

    // Names compare without letter case; a theme of a name seen before takes its line over, or
    // takes it away with an empty caption, so a later theme of that name starts a line anew.
    void setListLine(const QString &name, bool noCaption, int theme)
    {
        const QString key = cp1251::upper(name);
        const auto found = m_lineIndex.constFind(key);
        if (found != m_lineIndex.constEnd()) {
            if (noCaption) {
                m_removed[std::size_t(*found)] = true;
                m_lineIndex.erase(found);
            } else {
                m_lines[std::size_t(*found)].theme = theme;
            }
            return;
        }
        if (!noCaption) {
            m_lineIndex.insert(key, int(m_lines.size()));
            m_lines.push_back({theme, theme});
            m_removed.push_back(false);
        }
    }

    const Project &m_project;
    GalleryPlan &m_plan;
    QSet<QString> m_inputs;
    const KpNode *m_themeNode = nullptr;
    // The current theme's sources, cleaned: made when a photo of it has a motion.
    std::unique_ptr<QSet<QString>> m_themePictures;
    QHash<QString, LivePhotoMotions> m_motions; // by folder: the Live Photo motions there
    QString m_lastFolder; // the folder motionOf looked in last, and its motions
    const LivePhotoMotions *m_lastMotions = nullptr;
    std::vector<ListLine> m_lines;
    std::vector<bool> m_removed;
    QHash<QString, int> m_lineIndex; // upper-cased name -> line
};

} // namespace

QString GalleryPlan::linkOf(const ListLine &line) const
{
    return firstPageOf(*zeObject(themes[std::size_t(line.named)].node));
}

QString GalleryPlan::captionOf(const ListLine &line) const
{
    return HTMLEscape(zeObject(themes[std::size_t(line.theme)].node)->Caption());
}

QString GalleryPlan::pathOf(const PlannedOutput &output) const
{
    const PictureTask *task
        = output.picture >= 0 ? &pictures[std::size_t(output.picture)].task : nullptr;
    switch (output.kind) {
    case OutputKind::Large:
        return largeName(task->folder, task->fileName);
    case OutputKind::Thumb:
        return thumbName(task->folder, task->fileName);
    case OutputKind::Thumb2:
        return thumb2Name(task->folder, task->fileName);
    case OutputKind::Large2x:
        return large2xName(task->folder, task->fileName);
    case OutputKind::Full:
        return fullCopyName(task->folder, task->fileName);
    case OutputKind::PicturePage:
        return task->folder + pictures[std::size_t(output.picture)].pageName;
    case OutputKind::ThemePage: {
        const PlannedTheme &theme = themes[std::size_t(output.theme)];
        return theme.folder + theme.pages.value(output.page);
    }
    case OutputKind::ListPage:
        return listPage;
    case OutputKind::Video:
        return task->folder + task->videoName;
    case OutputKind::Album:
        return themes[std::size_t(output.theme)].album;
    case OutputKind::Motion:
        return task->folder + task->motionName;
    }
    return QString();
}

QString GalleryPlan::templateOf(const PlannedOutput &output) const
{
    const TZeZozirev *theme
        = output.theme >= 0 ? zeObject(themes[std::size_t(output.theme)].node) : nullptr;
    switch (output.kind) {
    case OutputKind::PicturePage:
        return theme->PicTemplate();
    case OutputKind::ThemePage:
        return theme->Template();
    case OutputKind::ListPage:
        return listTemplate;
    default:
        return QString();
    }
}

std::vector<PictureTask> GalleryPlan::tasks() const
{
    std::vector<PictureTask> all;
    all.reserve(pictures.size());
    for (const PlannedPicture &picture : pictures)
        all.push_back(picture.task);
    return all;
}

GalleryPlan planGallery(const Project &project, bool full)
{
    GalleryPlan plan;
    if (!project.projectObject())
        return plan;
    Planner planner(project, full, &plan);
    for (const KpNode *themeNode : project.ProjectNode()->children())
        planner.addTheme(themeNode);
    planner.finish();
    return plan;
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

} // namespace fotolist
