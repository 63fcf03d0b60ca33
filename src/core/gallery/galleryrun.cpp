#include "gallery/galleryrun.h"

#include "gallery/backlinks.h"
#include "gallery/galleryplan.h"
#include "gallery/htmltext.h"
#include "gallery/kphtml.h"
#include "gallery/linktext.h"
#include "gallery/outputcheck.h"
#include "gallery/outputnames.h"
#include "gallery/outputstage.h"
#include "gallery/pictureoutput.h"
#include "gallery/pictureworkers.h"
#include "gallery/presets.h"
#include "gallery/runprogress.h"
#include "model/project.h"
#include "text/cp1251.h"
#include "text/fileio.h"
#include "text/names.h"
#include "text/textfile.h"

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

class Run {
public:
    Run(Project &project, bool full, RunProgress &progress, int threads, int writers)
        : m_project(project)
        , m_full(full)
        , m_progress(progress)
        , m_threads(threads)
        , m_writers(writers)
        , m_keepAlive([this] { m_progress.keepAlive(); })
    {
    }

    RunOutcome exec();

private:
    RunOutcome writeGallery();
    int writerThreads(int pictures) const;
    // Whether a file goes to the stage: it is new and the run writes it once.
    bool ahead(const QString &fileName) const;
    // Waits for the stage; false (and the attempt is given up) when something there failed.
    bool settle();
    void warn(const QString &text);
    void showProgress(int position);

    bool loadTemplate(const QString &fileName, RunError::Source source, const TZeZozirev *theme,
                      QString *text, textfile::Encoding *encoding);
    bool writePage(const QString &folder, const QString &fileName, const QString &text,
                   textfile::Encoding encoding);
    void openFailed(const QString &fileName, const QString &detail, RunError::Source source,
                    const TZeZozirev *theme);
    void otherError(const QString &message, const QString &fileName);

    bool doTheme(const PlannedTheme &planned, PictureWorkers &workers);
    bool StartThemePage(const TZeZozirev &theme);
    bool AddCell(const TZeZozirevPic &pic, const PlannedPicture &planned, int targetIndex,
                 const CopySizes &sizes);
    bool FinishThemePage(const TZeZozirev &theme, const PlannedTheme &planned);
    bool writePicturePage(const TZeZozirev &theme, const PlannedTheme &planned, int i,
                          const CopySizes &sizes);
    bool writeListPage();
    QString replaceNeighbours(const QString &text, const QString &tag, bool atEdge,
                              const QString &name, ReplaceMode mode,
                              const QString &edge = EdgeLink);

    Project &m_project;
    const bool m_full;
    RunProgress &m_progress;
    const int m_threads;
    const int m_writers;
    const std::function<void()> m_keepAlive;
    const TZeZozirev *m_root = nullptr;
    TKpHTML m_buffer;
    struct Template {
        QString text;
        textfile::Encoding encoding;
    };
    QHash<QString, Template> m_templates;
    GalleryPlan m_plan; // every file the run writes, and its names
    std::vector<ThemeCover> m_covers; // each theme's on the list page, by its plan's index
    bool m_coverMarked = false; // the current theme's cover is a picture marked so
    std::vector<PictureTask> m_tasks; // every picture's copies, in tree order
    bool m_failed = false;

    // Writing ahead: new files are created on the stage's threads while the run goes on. When
    // anything fails there or here, the attempt is broken off, what the stage created is taken
    // back and the run starts again writing one file after the other, so its files, messages
    // and marks are exactly those of a run that never wrote ahead.
    std::unique_ptr<OutputStage> m_stage;
    QSet<QString> m_rewritten; // outputs that exist or are written twice: never ahead
    QStringList m_heldWarnings; // told once what came before them is known to be written
    int m_warningsTold = 0; // by the attempt: a run again after it does not tell them twice
    int m_warningsToSkip = 0;
    bool m_broken = false;
    int m_stoppedAt = 0; // the picture before which the user stopped the run
    int m_stopAt = 0; // a run again after a broken attempt stops there, asking nothing
    int m_progressShown = 0;

    // The state of the current theme.
    QString ThemeFolder;
    QString PageName;
    QString m_pageText;
    textfile::Encoding m_pageEncoding = textfile::Encoding::Cp1251;
    ThemePage m_page;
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
    return m_stage && !m_rewritten.contains(QDir::cleanPath(fileName));
}

bool Run::settle()
{
    if (!m_stage || m_broken)
        return !m_broken;
    if (!m_stage->settle(m_keepAlive)) {
        m_broken = true;
        return false;
    }
    // Everything before this point is on disk as the plain run has it: what it had to tell
    // so far stands.
    for (const QString &warning : qAsConst(m_heldWarnings))
        m_progress.reportWarning(warning);
    m_warningsTold += int(m_heldWarnings.size());
    m_heldWarnings.clear();
    return true;
}

void Run::warn(const QString &text)
{
    if (m_stage) {
        m_heldWarnings.append(text);
    } else if (m_warningsToSkip > 0) {
        --m_warningsToSkip;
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
    m_failed = true;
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
    m_failed = true;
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
        m_stage->create(folder, fileName, std::move(bytes), m_keepAlive);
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
    if (!loadTemplate(theme.Template(), RunError::ThemeTemplate, &theme, &m_pageText,
                      &m_pageEncoding))
        return false;
    m_page.openTable();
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

bool Run::AddCell(const TZeZozirevPic &pic, const PlannedPicture &planned, int targetIndex,
                  const CopySizes &sizes)
{
    const QString &fileName = planned.task.fileName;
    QString cell = m_project.cell();
    cell = replaceText(cell, TemplateTags[tagFileLarge], linkText(ThumbPrefix + fileName));
    if (m_plan.doubleThumbs)
        cell = replaceText(cell, TemplateTags[tagFileLarge2x], linkText(Thumb2Prefix + fileName));
    cell = replaceSizes(cell, sizes.thumb, sizes.thumb2);
    cell = replaceText(cell, TemplateTags[tagLoading],
                       m_page.inFirstRow() ? QString() : LazyLoading);
    cell = replaceText(cell, TemplateTags[tagFileSmall], linkText(planned.linkName));
    cell = replaceText(cell, TemplateTags[tagTarget], targetAt(targetIndex).Attr);
    cell = replaceText(cell, TemplateTags[tagPicText], HTMLEscape(pic.Caption()));
    return m_page.addCell(cell);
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

bool Run::FinishThemePage(const TZeZozirev &theme, const PlannedTheme &planned)
{
    const int pages = int(planned.pages.size());
    QString page = m_pageText;
    page = replaceText(page, TemplateTags[tagInsertCaption], HTMLEscape(m_root->Caption()));
    page = replaceText(page, TemplateTags[tagInsertThemeCaption], HTMLEscape(theme.Caption()));
    const int k = m_page.number();
    page = replaceText(page, TemplateTags[tagInsertInfo],
                       QString::number(k + 1) + InfoJoint + QString::number(pages));
    page = replaceText(page, TemplateTags[tagInfoItem], QString::number(k + 1));
    page = replaceText(page, TemplateTags[tagInfoCount], QString::number(pages));
    page
        = replaceText(page, TemplateTags[tagInsertTable], m_page.closedTable(), ReplaceMode::First);
    page = replaceText(page, TemplateTags[tagInsertPlainTable], m_page.plainTable(),
                       ReplaceMode::First);

    page = replaceNeighbours(page, TemplateTags[tagInsertPrior], k == 0, planned.pages.value(k - 1),
                             ReplaceMode::First);
    page = replaceNeighbours(page, TemplateTags[tagInsertNext], k == pages - 1,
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
    return writePage(ThemeFolder, ThemeFolder + PageName, page, m_pageEncoding);
}

bool Run::writePicturePage(const TZeZozirev &theme, const PlannedTheme &planned, int i,
                           const CopySizes &sizes)
{
    const int n = planned.pictureCount;
    const PlannedPicture &picture = m_plan.pictures[std::size_t(planned.firstPicture + i)];
    const TZeZozirevPic *pic = picObject(picture.node);
    const QString &fileName = picture.task.fileName;
    QString page;
    textfile::Encoding encoding;
    if (!loadTemplate(theme.PicTemplate(), RunError::PictureTemplate, &theme, &page, &encoding))
        return false;
    const QString table
        = TableOpening + m_project.cellPic() + LineBreak + RowEnd + LineBreak + TableEnd;
    page = replaceText(page, TemplateTags[tagInsertTable], table, ReplaceMode::First);
    page = replaceText(page, TemplateTags[tagInsertPlainTable],
                       PlainTableOpening + m_project.cellPic() + LineBreak + RowEnd + LineBreak
                           + TableEnd,
                       ReplaceMode::First);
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
    page = replaceText(page, TemplateTags[tagInsertCaption], HTMLEscape(m_root->Caption()));
    page = replaceText(page, TemplateTags[tagInsertThemeCaption], HTMLEscape(theme.Caption()));
    page = replaceText(page, TemplateTags[tagInsertInfo],
                       QString::number(i + 1) + InfoJoint + QString::number(n));
    page = replaceText(page, TemplateTags[tagInfoItem], QString::number(i + 1));
    page = replaceText(page, TemplateTags[tagInfoCount], QString::number(n));

    const auto neighbourPage = [&](int index) {
        return m_plan.pictures[std::size_t(planned.firstPicture + index)].pageName;
    };
    page = replaceNeighbours(page, TemplateTags[tagInsertPrior], i == 0,
                             i > 0 ? neighbourPage(i - 1) : QString(), ReplaceMode::All);
    page = replaceNeighbours(page, TemplateTags[tagInsertNext], i == n - 1,
                             i < n - 1 ? neighbourPage(i + 1) : QString(), ReplaceMode::All);

    // A project that offers no downloads has no link to one.
    page = replaceNeighbours(page, TemplateTags[tagInsertDownload], !m_project.downloads(),
                             FullCopyFolder + fileName, ReplaceMode::All, QString());

    page = replaceText(page, TemplateTags[tagInsertBack], linkText(PageName));
    page = InsertCommonTags(m_project, page);
    return writePage(ThemeFolder, ThemeFolder + picture.pageName, page, encoding);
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
            QString entry
                = replaceText(element, TemplateTags[tagInsertPathTheme], linkText(line.name));
            const ThemeCover &cover = m_covers[std::size_t(line.theme)];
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
            entry = replaceText(entry, TemplateTags[tagInsertListThemeCaption], line.caption);
            acc += entry + QStringLiteral("<br/>");
        }
        m_buffer.ReplaceFound(acc);
    }
    page = InsertCommonTags(m_project, m_buffer.GetText());
    return writePage(fileio::withSeparator(m_plan.outputFolder), m_plan.listPage, page, encoding);
}

bool Run::doTheme(const PlannedTheme &planned, PictureWorkers &workers)
{
    const TZeZozirev *theme = zeObject(planned.node);
    if (!theme)
        return true;
    m_page.startTheme(planned);
    const int n = planned.pictureCount;

    for (int i = 0; i < n; ++i) {
        const int index = planned.firstPicture + i;
        const PlannedPicture &picture = m_plan.pictures[std::size_t(index)];
        TZeZozirevPic *pic = picObject(picture.node);
        const int position = index + 1;
        showProgress(position);
        if (m_stopAt > 0) {
            if (position == m_stopAt)
                return false;
        } else if (m_progress.StopRequested()) {
            if (m_progress.confirmStop()) {
                m_stoppedAt = position;
                return false;
            }
            m_progress.clearStopRequest();
        }
        // A file system that cannot create files ahead (no exclusive rename nor hard links)
        // fails at the first one: the run starts again at once rather than at its end.
        if (m_stage && m_stage->failed()) {
            m_broken = true;
            return false;
        }
        if (!pic)
            continue;
        if (m_page.isEmpty() && m_full && !StartThemePage(*theme))
            return false;

        ThemeFolder = planned.folder;
        PageName = planned.pages.value(m_page.number());

        const bool wasExecuted = pic->Executed();
        const PictureTask &task = picture.task;
        const QString &fileName = task.fileName;
        // The workers made the copies in memory ahead; they reach the disk here, in tree
        // order, so a later picture of the same name wins as in a one-at-a-time run.
        PreparedPicture prepared = workers.take(index, m_keepAlive);
        const bool copiesAhead = m_stage && ahead(largeName(task.folder, fileName))
            && ahead(thumbName(task.folder, fileName))
            && (task.thumb2Bound <= 0 || ahead(thumb2Name(task.folder, fileName)))
            && (task.large2xBound <= 0 || ahead(large2xName(task.folder, fileName)))
            && (!task.fullCopy || ahead(fullCopyName(task.folder, fileName)));
        // Copies that replace files are written once everything before them is.
        if (m_stage && !copiesAhead && !settle())
            return false;
        const PictureResult made = commitPicture(
            task, std::move(prepared), copiesAhead ? m_stage.get() : nullptr, m_keepAlive);
        if (!made.warning.isEmpty())
            warn(made.warning);
        if (!made.ok()) {
            // A copy that cannot be made, queued in a folder the stage has not made yet: the
            // message depends on whether the folder can be made, as the plain run finds out.
            if (copiesAhead && made.writeFailed) {
                m_broken = true;
                return false;
            }
            if (made.failure == DecodeFailure::OpenFailed)
                openFailed(pic->Path(), made.error, RunError::Picture, theme);
            else
                otherError(made.error, made.writeFailed ? made.fileName : pic->Path());
            return false;
        }

        const CopySizes sizes = copySizesOf(task, made.pictureSize);
        if (!picture.pageName.isEmpty() && !writePicturePage(*theme, planned, i, sizes))
            return false;

        const bool full = AddCell(*pic, picture, theme->TargetIndex(), sizes);
        if (full || i == n - 1) {
            if (m_full && !FinishThemePage(*theme, planned))
                return false;
            m_page.nextPage();
        }

        const auto coverOf = [&] {
            ThemeCover cover;
            cover.thumb = planned.relativeFolder + ThumbPrefix + fileName;
            cover.thumb2x = m_plan.doubleThumbs ? planned.relativeFolder + Thumb2Prefix + fileName
                                                : cover.thumb;
            cover.size = sizes.thumb;
            cover.count = n;
            return cover;
        };
        ThemeCover &cover = m_covers[std::size_t(picture.theme)];
        if (i == 0) {
            m_coverMarked = false;
            cover = coverOf();
        }
        // The first picture marked as the cover takes the first one's place.
        if (pic->Cover() && !m_coverMarked) {
            m_coverMarked = true;
            cover = coverOf();
        }

        if (!wasExecuted)
            m_project.SetModified(true);
        pic->SetExecuted(true);
    }
    return true;
}

RunOutcome Run::writeGallery()
{
    PictureWorkers workers(m_tasks, m_threads);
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
    m_covers.assign(m_plan.themes.size(), ThemeCover());
    RunOutcome outcome = RunOutcome::Finished;
    for (const PlannedTheme &theme : m_plan.themes) {
        if (!doTheme(theme, workers)) {
            workers.stop();
            outcome = m_failed ? RunOutcome::Failed : RunOutcome::Stopped;
            break;
        }
    }
    if (outcome == RunOutcome::Finished && !m_plan.listPage.isEmpty() && !writeListPage())
        outcome = RunOutcome::Failed;
    settle();
    return outcome;
}

RunOutcome Run::exec()
{
    m_root = m_project.projectObject();
    const int count = m_project.pictureCount();
    m_progress.Start(ProgramTitle, count);

    RunOutcome outcome = RunOutcome::Finished;
    const QString refusal = checkGalleryFolders(m_project);
    m_plan = planGallery(m_project, m_full);
    // Nothing is written before every output is known not to replace what the run reads.
    GalleryOutputCheck outputs = m_root && refusal.isEmpty() && count > 0
        ? checkGalleryOutputs(m_plan)
        : GalleryOutputCheck();
    if (!m_root) {
        outcome = RunOutcome::Failed;
    } else if (!refusal.isEmpty() && count > 0) {
        otherError(refusal, QString());
        outcome = RunOutcome::Failed;
    } else if (!outputs.refusal.isEmpty()) {
        otherError(outputs.refusal, outputs.refusalFile);
        outcome = RunOutcome::Failed;
    } else {
        m_tasks = m_plan.tasks();
        const int writers = writerThreads(count);
        if (writers > 0) {
            m_stage = std::make_unique<OutputStage>(writers);
            if (m_stage->threadCount() == 0)
                m_stage.reset();
        }
        if (!m_stage) {
            outcome = writeGallery();
        } else {
            m_rewritten = std::move(outputs.rewritten);
            // The marks as they were, for a run again after a broken attempt.
            std::vector<std::pair<TZeZozirevPic *, bool>> marks;
            marks.reserve(std::size_t(count));
            for (KpNode *themeNode : m_project.ProjectNode()->children()) {
                for (KpNode *picNode : themeNode->children()) {
                    if (TZeZozirevPic *pic = picObject(picNode))
                        marks.emplace_back(pic, pic->Executed());
                }
            }
            const bool wasModified = m_project.Modified();
            outcome = writeGallery();
            if (m_broken) {
                m_stage->undo();
                m_stage.reset();
                for (const auto &mark : marks)
                    mark.first->SetExecuted(mark.second);
                m_project.SetModified(wasModified);
                m_heldWarnings.clear();
                m_warningsToSkip = m_warningsTold;
                m_failed = false;
                m_broken = false;
                m_stopAt = outcome == RunOutcome::Stopped ? m_stoppedAt : 0;
                outcome = writeGallery();
            }
            // An attempt that stands has told its warnings when it settled at its end.
            m_stage.reset();
        }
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

RunOutcome RunGallery(Project &project, bool Full, RunProgress &progress, int threads, int writers)
{
    Run run(project, Full, progress, threads, writers);
    return run.exec();
}

} // namespace fotolist
