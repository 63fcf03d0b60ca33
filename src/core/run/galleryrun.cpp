#include "run/galleryrun.h"

#include "model/project.h"
#include "pages/backlinks.h"
#include "pages/htmltext.h"
#include "pages/kphtml.h"
#include "pages/linktext.h"
#include "pages/presets.h"
#include "run/albumoutput.h"
#include "run/galleryplan.h"
#include "run/outputcheck.h"
#include "run/outputnames.h"
#include "run/outputstage.h"
#include "run/pictureoutput.h"
#include "run/pictureworkers.h"
#include "run/runprogress.h"
#include "text/cp1251.h"
#include "text/fileio.h"
#include "text/names.h"
#include "text/sizetext.h"
#include "text/textfile.h"
#include "video/video.h"

#include <QDir>
#include <QHash>
#include <QThread>
#include <memory>

namespace fotolist {

const QString OpenFailedMessage
    = QStringLiteral("Не могу открыть файл указанный, в одном из полей шаблонов.");

namespace {

const QString TableOpening = QStringLiteral(
    "<table width=\"100%\" border=\"0\" cellspacing=\"1\" cellpadding=\"0\">\r\n<tr>");
const QString PlainTableOpening = QStringLiteral("<table>\r\n<tr>");
const QString LazyLoading = QStringLiteral(" loading=\"lazy\"");
const QString LineBreak = QStringLiteral("\r\n");
const QString RowEnd = QStringLiteral("</tr>");
const QString RowStart = QStringLiteral("<tr>");
const QString TableEnd = QStringLiteral("</table>");
const QString EdgeLink = QStringLiteral("&nbsp;");
const QString NavCurrent = QStringLiteral("<b>~NavText~</b>&nbsp;");
const QString NavOther = QStringLiteral("<A HREF=\"~NavItem~\">~NavText~</A>&nbsp;");
const QString InfoJoint = QStringLiteral(" из ");
const QString MotionLabel = QStringLiteral("Живое фото: движение без звука");

bool isEscapingPath(const QString &path)
{
    if (path.startsWith(QLatin1Char('/')) || path.startsWith(QLatin1Char('\\'))
        || QDir::isAbsolutePath(path) || (path.size() >= 2 && path.at(1) == QLatin1Char(':')))
        return true;
    const QStringList parts
        = QString(path).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
    return parts.contains(QStringLiteral(".."));
}

// The theme page being filled: its number, its cells and its open table. It starts at each
// theme and goes on to the next page at each page's end.
class ThemePage {
public:
    void startTheme(const PlannedTheme &theme)
    {
        k = 0;
        startPage();
        m_columns = theme.columns;
        m_cellsPerPage = theme.cellsPerPage;
    }
    bool isEmpty() const { return j == 0; }
    // Whether the next cell goes into the page's first row.
    bool inFirstRow() const { return j < m_columns; }
    int number() const { return k; }

    void openTable() { PageTable = TableOpening; }
    // Adds a cell; true when the page is full.
    bool addCell(const QString &cell)
    {
        PageTable += LineBreak + cell;
        ++l;
        if (l > m_columns) {
            l = 1;
            PageTable += LineBreak + RowEnd + LineBreak + RowStart;
        }
        ++j;
        return j >= m_cellsPerPage;
    }
    // The page's table, closed.
    QString closedTable() const { return PageTable + LineBreak + RowEnd + LineBreak + TableEnd; }
    // The same cells in plain HTML: a full last row is not followed by an empty one.
    QString plainTable() const
    {
        QString table = PlainTableOpening;
        table.append(QStringView(PageTable).mid(TableOpening.size()));
        // A full last row has had its row end and the next row's start written already.
        if (l == 1)
            table.chop(LineBreak.size() + RowStart.size());
        else
            table += LineBreak + RowEnd;
        return table + LineBreak + TableEnd;
    }
    void nextPage()
    {
        ++k;
        startPage();
    }

private:
    void startPage()
    {
        j = 0;
        l = 1;
    }

    int k = 0; // the page's number in its theme, from 0
    int j = 0; // the cells already on the page
    int l = 1; // the column of the next cell, from 1
    int m_columns = 3;
    int m_cellsPerPage = 9;
    QString PageTable;
};

// What the list page shows of a theme besides its caption.
struct ThemeCover {
    QString thumb; // the cover's thumbnail, relative to the output folder
    QString thumb2x;
    QSize size;
    int count = 0; // the theme's pictures
};

// One go at writing the gallery. A run that writes ahead and breaks off takes back what it
// created and makes a second, plain attempt, which starts from nothing but what the first told
// the user: how many warnings, and where the user stopped it.
struct Attempt {
    // Writing ahead: new files are created on the stage's threads while the run goes on. When
    // anything fails there or here, the attempt is broken off, so the files, messages and marks
    // are exactly those of a run that never wrote ahead. Null for a plain attempt.
    std::unique_ptr<OutputStage> stage;
    bool failed = false; // an error was told
    bool broken = false; // something failed while writing ahead: the attempt is given up
    QStringList heldWarnings; // told once what came before them is known to be written
    int warningsTold = 0;
    int warningsToSkip = 0; // told by the attempt before this one
    int stoppedAt = 0; // the picture before which the user stopped the run
    int stopAt = 0; // stops before this picture, asking nothing (where the user stopped)
    // The theme (its plan's index) in whose album the user stopped, or -1; stopInAlbum likewise
    // stops there, asking nothing.
    int stoppedInAlbum = -1;
    int stopInAlbum = -1;
    std::vector<ThemeCover> covers; // each theme's on the list page, by its plan's index
    bool coverMarked = false; // the current theme's cover is a picture marked so
    // The theme folder made last: the pictures of a theme come one after the other, so their
    // folder is made once for all of them.
    QString madeFolder;

    // The theme pages of a theme with an album, each with its tables, until the album is
    // written: they name its size.
    struct HeldPage {
        int number = 0;
        QString table;
        QString plainTable;
    };
    std::vector<HeldPage> heldPages;

    // The current theme page.
    ThemePage page;
    QString ThemeFolder;
    QString PageName;
    QString pageText;
    textfile::Encoding pageEncoding = textfile::Encoding::Cp1251;
};

class Run {
public:
    Run(Project &project, RunProgress &progress, const RunOptions &options)
        : m_project(project)
        , m_full(options.full)
        , m_progress(progress)
        , m_threads(options.threads)
        , m_writers(options.writers)
        , m_keepAlive([this] { m_progress.keepAlive(); })
    {
        m_longCopy.stop = &m_longCopyStopped;
        m_longCopy.progress = [this](const QString &source, qint64 done, qint64 total) {
            longCopyProgress(source, done, total);
        };
    }

    RunOutcome exec();

private:
    // Whether nothing may be written (and why, told as the run's error).
    bool refused(const QString &refusal, const GalleryOutputCheck &outputs, int count);
    RunOutcome writeAhead(int writers, int count);
    RunOutcome writeGallery();
    int writerThreads(int pictures) const;
    // Whether a file goes to the stage: it is new and the run writes it once.
    bool ahead(const QString &fileName) const;
    // Waits for the stage; false (and the attempt is given up) when something there failed.
    bool settle();
    void warn(const QString &text);
    void showProgress(int position);
    // While a video is copied: what is done, the window kept alive, and a stop asked for seen
    // (and confirmed) in the middle of the copy.
    void longCopyProgress(const QString &source, qint64 done, qint64 total);

    bool loadTemplate(const QString &fileName, RunError::Source source, const TZeZozirev *theme,
                      QString *text, textfile::Encoding *encoding);
    bool writePage(const QString &folder, const QString &fileName, const QString &text,
                   textfile::Encoding encoding);
    void openFailed(const QString &fileName, const QString &detail, RunError::Source source,
                    const TZeZozirev *theme);
    void otherError(const QString &message, const QString &fileName);

    bool doTheme(const PlannedTheme &planned, PictureWorkers &workers);
    // Whether the run goes on to the picture at position (from 1): not stopped by the user,
    // nothing broken while writing ahead.
    bool goOnTo(int position);
    // The picture's copies on disk, and their sizes; false when the run ends there.
    bool commitCopies(const PlannedPicture &picture, const TZeZozirev &theme,
                      PreparedPicture prepared, CopySizes *sizes);
    // The picture page, the cell, and the theme page when the cell ends it.
    bool writePages(const TZeZozirev &theme, const PlannedTheme &planned,
                    const PlannedPicture &picture, const CopySizes &sizes);
    void noteCover(const PlannedTheme &planned, const PlannedPicture &picture,
                   const TZeZozirevPic &pic, const CopySizes &sizes);

    bool StartThemePage(const TZeZozirev &theme);
    bool AddCell(const TZeZozirevPic &pic, const PlannedPicture &planned, int targetIndex,
                 const CopySizes &sizes);
    bool FinishThemePage(const TZeZozirev &theme, const PlannedTheme &planned, int k,
                         const QString &table, const QString &plainTable, qint64 albumBytes);
    // The theme's album once all its pictures are on disk, then its theme pages held for it.
    bool writeAlbumAndPages(const TZeZozirev &theme, const PlannedTheme &planned);
    bool putThemeAlbum(const PlannedTheme &planned, qint64 *bytes);
    bool writePicturePage(const TZeZozirev &theme, const PlannedTheme &planned,
                          const PlannedPicture &picture, const CopySizes &sizes);
    bool writeListPage();

    // What theme and picture pages share, each in the place the page has it.
    QString replaceCaptionsAndPlace(QString page, const TZeZozirev &theme, int number, int count);
    QString replaceTables(QString page, const QString &table, const QString &plainTable);
    QString replacePriorNext(QString page, bool first, bool last, const QString &prior,
                             const QString &next, ReplaceMode mode);
    QString replaceNeighbours(const QString &text, const QString &tag, bool atEdge,
                              const QString &name, ReplaceMode mode,
                              const QString &edge = EdgeLink);

    Project &m_project;
    const bool m_full;
    RunProgress &m_progress;
    const int m_threads;
    const int m_writers;
    const std::function<void()> m_keepAlive;
    std::atomic<bool> m_longCopyStopped {false};
    LongCopyControl m_longCopy;
    const TZeZozirev *m_root = nullptr;
    TKpHTML m_buffer;
    struct Template {
        QString text;
        textfile::Encoding encoding;
    };
    QHash<QString, Template> m_templates;
    GalleryPlan m_plan; // every file the run writes, and its names
    QSet<QString> m_rewritten; // outputs that exist or are written twice: never ahead
    int m_progressShown = 0; // across attempts: a run again does not move the bar back
    Attempt m_attempt;
};

int Run::writerThreads(int pictures) const
{
    // Enough to keep a file system busy with small files; more only contend for its locks.
    constexpr int DefaultWriters = 4;
    // Below this a run is over before the threads would pay for their start.
    constexpr int AheadFromPictures = 32;
    if (!fileio::createsNewFiles())
        return 0;
    if (m_writers >= 0)
        return m_writers;
    if (m_threads == 1 || pictures < AheadFromPictures)
        return 0;
    return std::min(DefaultWriters, QThread::idealThreadCount());
}

bool Run::ahead(const QString &fileName) const
{
    return m_attempt.stage && !m_rewritten.contains(QDir::cleanPath(fileName));
}

bool Run::settle()
{
    Attempt &a = m_attempt;
    if (!a.stage || a.broken)
        return !a.broken;
    if (!a.stage->settle(m_keepAlive)) {
        a.broken = true;
        return false;
    }
    // Everything before this point is on disk as the plain run has it: what it had to tell
    // so far stands.
    for (const QString &warning : qAsConst(a.heldWarnings))
        m_progress.reportWarning(warning);
    a.warningsTold += int(a.heldWarnings.size());
    a.heldWarnings.clear();
    return true;
}

void Run::warn(const QString &text)
{
    Attempt &a = m_attempt;
    if (a.stage) {
        a.heldWarnings.append(text);
    } else if (a.warningsToSkip > 0) {
        --a.warningsToSkip;
    } else {
        m_progress.reportWarning(text);
    }
}

void Run::showProgress(int position)
{
    // A run again after a broken attempt does not move the bar back.
    if (position <= m_progressShown)
        return;
    m_progressShown = position;
    m_progress.SetProgress(position);
}

void Run::longCopyProgress(const QString &source, qint64 done, qint64 total)
{
    // Called after each MiB read: a few hundred times a second at most. fileProgress keeps
    // the window alive too; keepAlive, which may end the program at a signal as though no
    // picture were half written, is not called here.
    m_progress.fileProgress(RunProgress::LongFile::Video, source,
                            total > 0 ? double(done) / double(total) : 0.0);
    // A run again after a broken attempt stops where the first one did, asking nothing.
    if (m_attempt.stopAt > 0 || m_longCopyStopped.load() || !m_progress.StopRequested())
        return;
    if (m_progress.confirmStop())
        m_longCopyStopped.store(true);
    else
        m_progress.clearStopRequest();
}

void Run::openFailed(const QString &fileName, const QString &detail, RunError::Source source,
                     const TZeZozirev *theme)
{
    // While writing ahead, the failure stands once everything before it is written; when
    // something there failed first, the attempt is broken off and the run again meets that.
    if (!settle())
        return;
    RunError error;
    error.kind = RunError::OpenFailed;
    error.message = OpenFailedMessage;
    error.fileName = fileName;
    error.detail = detail;
    error.source = source;
    if (theme)
        error.theme = theme->Caption();
    m_progress.reportError(error);
    m_attempt.failed = true;
}

void Run::otherError(const QString &message, const QString &fileName)
{
    if (!settle())
        return;
    RunError error;
    error.kind = RunError::Other;
    error.message = message;
    error.fileName = fileName;
    m_progress.reportError(error);
    m_attempt.failed = true;
}

bool Run::loadTemplate(const QString &fileName, RunError::Source source, const TZeZozirev *theme,
                       QString *text, textfile::Encoding *encoding)
{
    if (fileName.isEmpty()) {
        openFailed(fileName, QString(), source, theme);
        return false;
    }
    auto cached = m_templates.constFind(fileName);
    if (cached == m_templates.constEnd()) {
        Template loaded;
        QString error;
        if (!textfile::readTemplate(fileName, &loaded.text, &error, &loaded.encoding)) {
            openFailed(fileName, error, source, theme);
            return false;
        }
        cached = m_templates.insert(fileName, loaded);
    }
    *text = cached->text;
    *encoding = cached->encoding;
    return true;
}

bool Run::writePage(const QString &folder, const QString &fileName, const QString &text,
                    textfile::Encoding encoding)
{
    QByteArray bytes = encodePage(textfile::normalizeLineEnds(text), encoding);
    if (ahead(fileName)) {
        m_attempt.stage->create(folder, fileName, std::move(bytes), m_keepAlive);
        return true;
    }
    // An existing page is replaced only once everything before it is known to be written.
    if (!settle())
        return false;
    // A page as it stands already is left alone, its time of change too, so that a re-run
    // over an unchanged project leaves a copy of the gallery elsewhere nothing to fetch.
    if (fileio::holdsBytes(fileName, bytes))
        return true;
    QString error;
    if (!textfile::writeFileReplacing(fileName, bytes, &error)) {
        otherError(error, fileName);
        return false;
    }
    return true;
}

bool Run::StartThemePage(const TZeZozirev &theme)
{
    if (!loadTemplate(theme.Template(), RunError::ThemeTemplate, &theme, &m_attempt.pageText,
                      &m_attempt.pageEncoding))
        return false;
    m_attempt.page.openTable();
    return true;
}

// The width and height tags of the file ~fileLarge~ names and of the one ~fileLarge2x~ names
// (that same file where no double-size one is made).
QString replaceSizes(QString text, QSize size, QSize size2x)
{
    if (size2x.isEmpty())
        size2x = size;
    text = replaceText(text, TemplateTags[tagFileLargeWidth], QString::number(size.width()));
    text = replaceText(text, TemplateTags[tagFileLargeHeight], QString::number(size.height()));
    text = replaceText(text, TemplateTags[tagFileLarge2xWidth], QString::number(size2x.width()));
    return replaceText(text, TemplateTags[tagFileLarge2xHeight], QString::number(size2x.height()));
}

// A length as a player shows it: "0:42", "12:05", "1:02:03".
QString videoDuration(qint64 ms)
{
    const qint64 seconds = (ms + 500) / 1000;
    const QString secs = QStringLiteral("%1").arg(seconds % 60, 2, 10, QLatin1Char('0'));
    if (seconds < 3600)
        return QString::number(seconds / 60) + QLatin1Char(':') + secs;
    return QString::number(seconds / 3600) + QLatin1Char(':')
        + QStringLiteral("%1").arg(seconds / 60 % 60, 2, 10, QLatin1Char('0')) + QLatin1Char(':')
        + secs;
}

// The video tags but ~InsertVideo~: a photo's large copy, no length and "photo" where the
// picture is no video.
QString replaceVideoTags(QString text, const PictureTask &task, const CopySizes &sizes,
                         const QString &photoLink)
{
    const bool isVideo = !task.videoName.isEmpty();
    text = replaceText(text, TemplateTags[tagFileVideo],
                       isVideo ? linkText(task.videoName) : photoLink);
    text = replaceText(text, TemplateTags[tagInsertVideoDuration],
                       isVideo && sizes.videoMs >= 0 ? videoDuration(sizes.videoMs) : QString());
    text = replaceText(text, TemplateTags[tagFileMotion],
                       sizes.motion ? linkText(task.motionName) : QString());
    return replaceText(text, TemplateTags[tagPicKind],
                       isVideo ? QStringLiteral("video") : QStringLiteral("photo"));
}

bool Run::AddCell(const TZeZozirevPic &pic, const PlannedPicture &planned, int targetIndex,
                  const CopySizes &sizes)
{
    const QString &fileName = planned.task.fileName;
    QString cell = replaceVideoTags(m_project.cell(), planned.task, sizes, linkText(fileName));
    cell = replaceText(cell, TemplateTags[tagFileLarge], linkText(ThumbPrefix + fileName));
    if (m_plan.doubleThumbs)
        cell = replaceText(cell, TemplateTags[tagFileLarge2x], linkText(Thumb2Prefix + fileName));
    cell = replaceSizes(cell, sizes.thumb, sizes.thumb2);
    cell = replaceText(cell, TemplateTags[tagLoading],
                       m_attempt.page.inFirstRow() ? QString() : LazyLoading);
    cell = replaceText(cell, TemplateTags[tagFileSmall], linkText(planned.linkName));
    cell = replaceText(cell, TemplateTags[tagTarget], targetAt(targetIndex).Attr);
    cell = replaceText(cell, TemplateTags[tagPicText], HTMLEscape(pic.Caption()));
    return m_attempt.page.addCell(cell);
}

QString Run::replaceNeighbours(const QString &text, const QString &tag, bool atEdge,
                               const QString &name, ReplaceMode mode, const QString &edge)
{
    m_buffer.SetText(text);
    m_buffer.ResetSearch();
    for (;;) {
        const QString element = m_buffer.FindTag(tag, ekLink);
        if (element.isEmpty())
            break;
        m_buffer.ReplaceFound(atEdge ? edge : replaceText(element, tag, linkText(name), mode));
    }
    return m_buffer.GetText();
}

QString Run::replaceCaptionsAndPlace(QString page, const TZeZozirev &theme, int number, int count)
{
    page = replaceText(page, TemplateTags[tagInsertCaption], HTMLEscape(m_root->Caption()));
    page = replaceText(page, TemplateTags[tagInsertThemeCaption], HTMLEscape(theme.Caption()));
    page = replaceText(page, TemplateTags[tagInsertInfo],
                       QString::number(number) + InfoJoint + QString::number(count));
    page = replaceText(page, TemplateTags[tagInfoItem], QString::number(number));
    return replaceText(page, TemplateTags[tagInfoCount], QString::number(count));
}

QString Run::replaceTables(QString page, const QString &table, const QString &plainTable)
{
    page = replaceText(page, TemplateTags[tagInsertTable], table, ReplaceMode::First);
    return replaceText(page, TemplateTags[tagInsertPlainTable], plainTable, ReplaceMode::First);
}

QString Run::replacePriorNext(QString page, bool first, bool last, const QString &prior,
                              const QString &next, ReplaceMode mode)
{
    page = replaceNeighbours(page, TemplateTags[tagInsertPrior], first, prior, mode);
    return replaceNeighbours(page, TemplateTags[tagInsertNext], last, next, mode);
}

bool Run::FinishThemePage(const TZeZozirev &theme, const PlannedTheme &planned, int k,
                          const QString &table, const QString &plainTable, qint64 albumBytes)
{
    const int pages = int(planned.pages.size());
    // The album's tags first, in the template's own text. A theme without an album (none
    // written, or no picture) has no link to one.
    QString page
        = replaceNeighbours(m_attempt.pageText, TemplateTags[tagInsertAlbum], albumBytes < 0,
                            fileio::fileNameOf(planned.album), ReplaceMode::All, QString());
    page = replaceText(page, TemplateTags[tagInsertAlbumSize],
                       albumBytes < 0 ? QString() : HTMLEscape(sizeText(albumBytes)));
    // Tags inside the cells stay: the table goes in after the captions and the place.
    page = replaceCaptionsAndPlace(page, theme, k + 1, pages);
    page = replaceTables(page, table, plainTable);
    page = replacePriorNext(page, k == 0, k == pages - 1, planned.pages.value(k - 1),
                            planned.pages.value(k + 1), ReplaceMode::First);

    // The navigator names every page of the theme: built for a page only when it shows one, or
    // a theme of many pages costs the square of their number in pages nobody sees.
    QString nav;
    const bool withNavigator
        = cp1251::indexOfUpper(page, cp1251::upper(TemplateTags[tagInsertNavigator])) >= 0;
    for (int n = 0; withNavigator && n < pages; ++n) {
        if (n == k) {
            nav += replaceText(NavCurrent, TemplateTags[tagNavText], QString::number(n + 1));
        } else {
            QString entry
                = replaceText(NavOther, TemplateTags[tagNavItem], linkText(planned.pages.at(n)));
            nav += replaceText(entry, TemplateTags[tagNavText], QString::number(n + 1));
        }
    }
    page = replaceText(page, TemplateTags[tagInsertNavigator], nav);
    page = InsertCommonTags(m_project, page);
    return writePage(planned.folder, planned.folder + planned.pages.value(k), page,
                     m_attempt.pageEncoding);
}

bool Run::putThemeAlbum(const PlannedTheme &planned, qint64 *bytes)
{
    Attempt &a = m_attempt;
    // The album is made of the copies on disk: everything before it must be there.
    if (!settle())
        return false;
    const QList<album::AlbumEntry> entries
        = albumEntriesOf(m_plan, planned, m_project.albums() == Project::AlbumCopies::Full);
    const int theme = int(&planned - m_plan.themes.data());
    // Run again after a broken attempt, the run stops where the user stopped, asking nothing.
    const bool replay = a.stopAt > 0 || a.stopInAlbum >= 0;
    for (;;) {
        std::atomic<bool> stop {a.stopInAlbum == theme};
        const AlbumOutcome put = putAlbum(planned.album, entries, stop, [&](double done) {
            m_progress.fileProgress(RunProgress::LongFile::Album, planned.album, done);
            if (!replay && m_progress.StopRequested())
                stop.store(true);
        });
        switch (put.kind) {
        case AlbumOutcome::Written:
        case AlbumOutcome::Unchanged:
            // libzip's last call may fall short of the end.
            m_progress.fileProgress(RunProgress::LongFile::Album, planned.album, 1.0);
            *bytes = put.bytes;
            return true;
        case AlbumOutcome::Failed:
            otherError(put.error, planned.album);
            return false;
        case AlbumOutcome::Stopped:
            break;
        }
        // Stopped while comparing or writing: the album is as it was. Asked and not stopped
        // after all, it is made again from its start.
        if (replay || m_progress.confirmStop()) {
            a.stoppedInAlbum = theme;
            return false;
        }
        m_progress.clearStopRequest();
    }
}

bool Run::writeAlbumAndPages(const TZeZozirev &theme, const PlannedTheme &planned)
{
    Attempt &a = m_attempt;
    qint64 bytes = -1;
    if (!putThemeAlbum(planned, &bytes))
        return false;
    std::vector<Attempt::HeldPage> held;
    held.swap(a.heldPages);
    for (const Attempt::HeldPage &page : held) {
        if (!FinishThemePage(theme, planned, page.number, page.table, page.plainTable, bytes))
            return false;
    }
    return true;
}

bool Run::writePicturePage(const TZeZozirev &theme, const PlannedTheme &planned,
                           const PlannedPicture &picture, const CopySizes &sizes)
{
    const int n = planned.pictureCount;
    const int i = picture.index;
    const TZeZozirevPic *pic = picObject(picture.node);
    const QString &fileName = picture.task.fileName;
    QString page;
    textfile::Encoding encoding;
    if (!loadTemplate(theme.PicTemplate(), RunError::PictureTemplate, &theme, &page, &encoding))
        return false;
    const QString table = m_project.cellPic() + LineBreak + RowEnd + LineBreak + TableEnd;
    page = replaceTables(page, TableOpening + table, PlainTableOpening + table);
    // The player stands in the poster's room: the large copy is the poster, at its size.
    const QString player = picture.task.videoName.isEmpty()
        ? QString()
        : QStringLiteral("<video controls playsinline preload=\"metadata\" poster=\"%1\" "
                         "width=\"%2\" height=\"%3\"><source src=\"%4\" "
                         "type=\"video/mp4\"></video>")
              // In one pass: a name is never read again for place markers.
              .arg(linkText(fileName), QString::number(sizes.large.width()),
                   QString::number(sizes.large.height()), linkText(picture.task.videoName));
    page = replaceText(page, TemplateTags[tagInsertVideo], player);
    // A Live Photo's motion shows the photo until the visitor starts it, without sound and
    // never by itself.
    const QString motion = !sizes.motion
        ? QString()
        : QStringLiteral("<video class=\"motion\" controls muted loop playsinline "
                         "preload=\"none\" poster=\"%1\" width=\"%2\" height=\"%3\" "
                         "aria-label=\"%4\"><source src=\"%5\" type=\"video/mp4\"></video>")
              .arg(linkText(fileName), QString::number(sizes.large.width()),
                   QString::number(sizes.large.height()), MotionLabel,
                   linkText(picture.task.motionName));
    page = replaceText(page, TemplateTags[tagInsertMotion], motion);
    page = replaceVideoTags(page, picture.task, sizes, linkText(fileName));
    // Where no larger copy is made (none asked for, or the picture copied at its own size),
    // ~fileLarge2x~ names the large copy itself: every link of the page still leads to a file.
    page = replaceText(page, TemplateTags[tagFileLarge2x],
                       linkText(sizes.large2x.isEmpty() ? fileName : Large2xFolder + fileName));
    // A srcset may not name two candidates of one width: the larger copy of a photo no larger
    // than the large copy is left out.
    QString srcset = linkText(fileName) + QLatin1Char(' ') + QString::number(sizes.large.width())
        + QLatin1Char('w');
    if (sizes.large2x.width() > sizes.large.width())
        srcset += QStringLiteral(", ") + linkText(Large2xFolder + fileName) + QLatin1Char(' ')
            + QString::number(sizes.large2x.width()) + QLatin1Char('w');
    page = replaceText(page, TemplateTags[tagFileLargeSrcset], srcset);
    page = replaceText(page, TemplateTags[tagFileLarge], linkText(fileName));
    page = replaceSizes(page, sizes.large, sizes.large2x);
    page = replaceText(page, TemplateTags[tagPicText], HTMLEscape(pic->Caption()));
    page = replaceCaptionsAndPlace(page, theme, i + 1, n);

    const auto neighbourPage = [&](int index) {
        return m_plan.pictures[std::size_t(planned.firstPicture) + std::size_t(index)].pageName;
    };
    page = replacePriorNext(page, i == 0, i == n - 1, i > 0 ? neighbourPage(i - 1) : QString(),
                            i < n - 1 ? neighbourPage(i + 1) : QString(), ReplaceMode::All);

    // A project that offers no downloads has no link to one.
    page = replaceNeighbours(page, TemplateTags[tagInsertDownload], !m_project.downloads(),
                             FullCopyFolder + fileName, ReplaceMode::All, QString());

    page = replaceText(page, TemplateTags[tagInsertBack], linkText(m_attempt.PageName));
    page = InsertCommonTags(m_project, page);
    return writePage(m_attempt.ThemeFolder, m_attempt.ThemeFolder + picture.pageName, page,
                     encoding);
}

bool Run::writeListPage()
{
    QString page;
    textfile::Encoding encoding;
    if (!loadTemplate(m_root->Template(), RunError::ListTemplate, nullptr, &page, &encoding))
        return false;
    m_buffer.SetText(page);
    m_buffer.ResetSearch();
    QString acc;
    for (;;) {
        const QString element = m_buffer.FindTag(TemplateTags[tagInsertListThemeCaption], ekLink);
        if (element.isEmpty())
            break;
        // Acc is not emptied between elements: a further element gets the lines built
        // before it followed by its own, as it always has.
        for (const ListLine &line : m_plan.listLines) {
            QString entry = replaceText(element, TemplateTags[tagInsertPathTheme],
                                        linkText(m_plan.linkOf(line)));
            const ThemeCover &cover = m_attempt.covers[std::size_t(line.theme)];
            entry = replaceText(entry, TemplateTags[tagInsertListThemeCover2x],
                                linkText(cover.thumb2x));
            entry
                = replaceText(entry, TemplateTags[tagInsertListThemeCover], linkText(cover.thumb));
            entry = replaceText(entry, TemplateTags[tagInsertListThemeCoverWidth],
                                QString::number(cover.size.width()));
            entry = replaceText(entry, TemplateTags[tagInsertListThemeCoverHeight],
                                QString::number(cover.size.height()));
            entry = replaceText(entry, TemplateTags[tagInsertListThemeCount],
                                QString::number(cover.count));
            entry = replaceText(entry, TemplateTags[tagInsertListThemeCaption],
                                m_plan.captionOf(line));
            acc += entry + QStringLiteral("<br/>");
        }
        m_buffer.ReplaceFound(acc);
    }
    page = InsertCommonTags(m_project, m_buffer.GetText());
    return writePage(fileio::withSeparator(m_plan.outputFolder), m_plan.listPage, page, encoding);
}

bool Run::goOnTo(int position)
{
    Attempt &a = m_attempt;
    showProgress(position);
    if (a.stopAt > 0) {
        if (position == a.stopAt)
            return false;
    } else if (a.stopInAlbum < 0 && m_progress.StopRequested()) {
        if (m_progress.confirmStop()) {
            a.stoppedAt = position;
            return false;
        }
        m_progress.clearStopRequest();
    }
    // A file system that cannot create files ahead (no exclusive rename nor hard links) fails
    // at the first one: the run starts again at once rather than at its end.
    if (a.stage && a.stage->failed()) {
        a.broken = true;
        return false;
    }
    return true;
}

bool Run::commitCopies(const PlannedPicture &picture, const TZeZozirev &theme,
                       PreparedPicture prepared, CopySizes *sizes)
{
    Attempt &a = m_attempt;
    const PictureTask &task = picture.task;
    const QString &name = task.fileName;
    // A video's copy for the web (a Live Photo's motion too) is written in its turn, so its
    // copies wait for it too.
    const bool copiesAhead = a.stage && task.videoName.isEmpty() && task.motionName.isEmpty()
        && ahead(largeName(task.folder, name)) && ahead(thumbName(task.folder, name))
        && (task.thumb2Bound <= 0 || ahead(thumb2Name(task.folder, name)))
        && (task.large2xBound <= 0 || ahead(large2xName(task.folder, name)))
        && (!task.fullCopy || ahead(fullCopyName(task.folder, name)));
    // Copies that replace files are written once everything before them is.
    if (a.stage && !copiesAhead && !settle())
        return false;
    const PictureResult made
        = commitPicture(task, std::move(prepared), &a.madeFolder,
                        copiesAhead ? a.stage.get() : nullptr, m_keepAlive, &m_longCopy);
    if (!made.warning.isEmpty())
        warn(made.warning);
    if (made.stopped) {
        // Stopped in the middle of a video's copy: nothing of it stands, the picture is not
        // marked, and the run ends as one stopped before it.
        a.stoppedAt = int(&picture - m_plan.pictures.data()) + 1;
        m_longCopyStopped.store(false);
        return false;
    }
    if (!made.ok()) {
        // A copy that cannot be made, queued in a folder the stage has not made yet: the
        // message depends on whether the folder can be made, as the plain run finds out.
        if (copiesAhead && made.writeFailed) {
            a.broken = true;
            return false;
        }
        if (made.failure == DecodeFailure::OpenFailed)
            openFailed(task.source, made.error, RunError::Picture, &theme);
        else
            otherError(made.error, made.writeFailed ? made.fileName : task.source);
        return false;
    }
    *sizes = copySizesOf(task, made.pictureSize);
    sizes->videoMs = made.videoMs;
    sizes->motion = made.motion;
    return true;
}

bool Run::writePages(const TZeZozirev &theme, const PlannedTheme &planned,
                     const PlannedPicture &picture, const CopySizes &sizes)
{
    if (!picture.pageName.isEmpty() && !writePicturePage(theme, planned, picture, sizes))
        return false;
    const bool full = AddCell(*picObject(picture.node), picture, theme.TargetIndex(), sizes);
    if (full || picture.index == planned.pictureCount - 1) {
        ThemePage &page = m_attempt.page;
        if (m_full && !planned.album.isEmpty())
            m_attempt.heldPages.push_back({page.number(), page.closedTable(), page.plainTable()});
        else if (m_full
                 && !FinishThemePage(theme, planned, page.number(), page.closedTable(),
                                     page.plainTable(), -1))
            return false;
        page.nextPage();
    }
    return true;
}

void Run::noteCover(const PlannedTheme &planned, const PlannedPicture &picture,
                    const TZeZozirevPic &pic, const CopySizes &sizes)
{
    const auto coverOf = [&] {
        const QString &name = picture.task.fileName;
        const QString folder = relativeThemeFolder(zeObject(planned.node)->Path());
        ThemeCover cover;
        cover.thumb = folder + ThumbPrefix + name;
        cover.thumb2x = m_plan.doubleThumbs ? folder + Thumb2Prefix + name : cover.thumb;
        cover.size = sizes.thumb;
        cover.count = planned.pictureCount;
        return cover;
    };
    Attempt &a = m_attempt;
    ThemeCover &cover = a.covers[std::size_t(picture.theme)];
    if (picture.index == 0) {
        a.coverMarked = false;
        cover = coverOf();
    }
    // The first picture marked as the cover takes the first one's place.
    if (pic.Cover() && !a.coverMarked) {
        a.coverMarked = true;
        cover = coverOf();
    }
}

bool Run::doTheme(const PlannedTheme &planned, PictureWorkers &workers)
{
    const TZeZozirev *theme = zeObject(planned.node);
    if (!theme)
        return true;
    Attempt &a = m_attempt;
    a.page.startTheme(planned);
    for (int i = 0; i < planned.pictureCount; ++i) {
        const int index = planned.firstPicture + i;
        if (!goOnTo(index + 1))
            return false;
        const PlannedPicture &picture = m_plan.pictures[std::size_t(index)];
        TZeZozirevPic *pic = picObject(picture.node);
        if (!pic)
            continue;
        if (a.page.isEmpty() && m_full && !StartThemePage(*theme))
            return false;
        a.ThemeFolder = planned.folder;
        a.PageName = planned.pages.value(a.page.number());

        const bool wasExecuted = pic->Executed();
        // The workers made the copies in memory ahead; they reach the disk here, in tree
        // order, so a later picture of the same name wins as in a one-at-a-time run.
        CopySizes sizes;
        if (!commitCopies(picture, *theme, workers.take(index, m_keepAlive), &sizes)
            || !writePages(*theme, planned, picture, sizes))
            return false;
        noteCover(planned, picture, *pic, sizes);
        if (!wasExecuted)
            m_project.SetModified(true);
        pic->SetExecuted(true);
    }
    return planned.album.isEmpty() || writeAlbumAndPages(*theme, planned);
}

RunOutcome Run::writeGallery()
{
    PictureWorkers workers(m_plan.tasks(), m_threads);
    if (workers.threadCount() < workers.requestedThreads()) {
        warn(workers.threadCount() > 0
                 ? QStringLiteral(
                       "Система разрешила запустить только %1 из %2 потоков для картинок; "
                       "картинки делаются медленнее.")
                       .arg(workers.threadCount())
                       .arg(workers.requestedThreads())
                 : QStringLiteral("Система не дала запустить потоки для картинок; картинки "
                                  "делаются по одной."));
    }
    m_attempt.covers.assign(m_plan.themes.size(), ThemeCover());
    RunOutcome outcome = RunOutcome::Finished;
    for (const PlannedTheme &theme : m_plan.themes) {
        if (!doTheme(theme, workers)) {
            workers.stop();
            outcome = m_attempt.failed ? RunOutcome::Failed : RunOutcome::Stopped;
            break;
        }
    }
    if (outcome == RunOutcome::Finished && !m_plan.listPage.isEmpty() && !writeListPage())
        outcome = RunOutcome::Failed;
    settle();
    return outcome;
}

RunOutcome Run::writeAhead(int writers, int count)
{
    m_attempt.stage = std::make_unique<OutputStage>(writers);
    if (m_attempt.stage->threadCount() == 0) {
        m_attempt.stage.reset();
        return writeGallery();
    }
    // The marks as they were, for a run again after a broken attempt.
    std::vector<std::pair<TZeZozirevPic *, bool>> marks;
    marks.reserve(std::size_t(count));
    for (const PlannedPicture &picture : m_plan.pictures) {
        if (TZeZozirevPic *pic = picObject(picture.node))
            marks.emplace_back(pic, pic->Executed());
    }
    const bool wasModified = m_project.Modified();
    RunOutcome outcome = writeGallery();
    if (m_attempt.broken) {
        m_attempt.stage->undo();
        for (const auto &mark : marks)
            mark.first->SetExecuted(mark.second);
        m_project.SetModified(wasModified);
        Attempt plain;
        plain.warningsToSkip = m_attempt.warningsTold;
        plain.stopAt = outcome == RunOutcome::Stopped ? m_attempt.stoppedAt : 0;
        plain.stopInAlbum = outcome == RunOutcome::Stopped ? m_attempt.stoppedInAlbum : -1;
        m_attempt = std::move(plain);
        outcome = writeGallery();
    }
    // An attempt that stands has told its warnings when it settled at its end.
    m_attempt.stage.reset();
    return outcome;
}

bool Run::refused(const QString &refusal, const GalleryOutputCheck &outputs, int count)
{
    if (!m_root)
        return true;
    if (!refusal.isEmpty() && count > 0) {
        otherError(refusal, QString());
        return true;
    }
    if (!outputs.refusal.isEmpty()) {
        otherError(outputs.refusal, outputs.refusalFile);
        return true;
    }
    return false;
}

RunOutcome Run::exec()
{
    m_root = m_project.projectObject();
    const int count = m_project.pictureCount();
    m_progress.Start(ProgramTitle, count);

    const QString refusal = checkGalleryFolders(m_project);
    m_plan = planGallery(m_project, m_full);
    // Nothing is written before every output is known not to replace what the run reads.
    GalleryOutputCheck outputs = m_root && refusal.isEmpty() && count > 0
        ? checkGalleryOutputs(m_plan)
        : GalleryOutputCheck();
    RunOutcome outcome = RunOutcome::Failed;
    if (!refused(refusal, outputs, count)) {
        m_rewritten = std::move(outputs.rewritten);
        const int writers = writerThreads(count);
        outcome = writers > 0 ? writeAhead(writers, count) : writeGallery();
        for (const QString &collision : outputs.collisions)
            m_progress.reportWarning(collision);
    }
    m_progress.Finish();
    return outcome;
}

} // namespace

QString checkGalleryFolders(const Project &project)
{
    const TZeZozirev *root = project.projectObject();
    if (!root)
        return QString();
    if (root->Path().trimmed().isEmpty())
        return QStringLiteral(
            "Не задан каталог, в котором сохраняется проект. Укажите его на странице «Параметры».");
    for (const KpNode *themeNode : project.ProjectNode()->children()) {
        const TZeZozirev *theme = zeObject(themeNode);
        if (theme && themeNode->hasChildren() && isEscapingPath(theme->Path()))
            return QStringLiteral("Каталог темы «%1» (%2) должен лежать внутри каталога проекта: "
                                  "укажите путь без «..» и без начального «/».")
                .arg(theme->Caption(), theme->Path());
    }
    return QString();
}

RunOutcome RunGallery(Project &project, RunProgress &progress, const RunOptions &options)
{
    // A video's copies are made from its poster frame.
    video::installPosterReader();
    Run gallery(project, progress, options);
    return gallery.exec();
}

} // namespace fotolist
