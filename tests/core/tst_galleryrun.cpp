/*
 * Runs RunGallery on real files in a temporary folder and checks the HTML pages, picture copies,
 * thumbnails, marks on the pictures and reported progress. initTestCase writes the source JPEGs
 * and the theme template once; a typical test then builds a project with makeProject, changes a
 * detail, runs it with a FakeProgress that records the calls, and reads the output back. The
 * folder lives as long as the test object and is not emptied between tests, so tests and data rows
 * that write output use different folder names. The shared sources and theme.htm must stay as
 * initTestCase left them, because later tests read them again. The last table checks linkText on
 * its own, without a run.
 */
#include "fakeprogress.h"
#include "image/jpegcodec.h"
#include "model/project.h"
#include "pages/linktext.h"
#include "run/galleryrun.h"
#include "run/runprogress.h"
#include "testfiles.h"
#include "text/cp1251.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

using namespace fotolist;

namespace {

using testfiles::readAll;

// Fits pages made from cp1251 templates. Pages from UTF-8 templates have to be read as raw bytes
// with readAll, as utf8Templates does, or their text would come out garbled.
QString readPage(const QString &fileName)
{
    return cp1251::toUnicode(readAll(fileName));
}

// A failed QVERIFY returns from this helper alone: the test is recorded as failed, but the caller
// carries on. The file is closed, and so flushed, when f goes out of scope, which lets a run
// started right afterwards read the whole text.
void writeCp1251(const QString &fileName, const QString &text)
{
    QFile f(fileName);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(cp1251::fromUnicode(text));
}

// Gives the same bytes for the same size on every call, so that outputs of separate runs can be
// compared byte for byte.
QByteArray smallJpeg(int w, int h)
{
    RgbImage image;
    image.width = w;
    image.height = h;
    // Three bytes per pixel. Both factors are widened before multiplying, so the product is not
    // computed in int.
    image.pixels.resize(std::size_t(w) * std::size_t(h) * 3);
    // The remainder stays within 0 to 250 and therefore fits a byte; for example i = 7 gives 259 %
    // 251 = 8. The picture gets varied content without any random source.
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = std::uint8_t((i * 37) % 251);
    QByteArray bytes;
    QString error;
    encodeJpeg(image, 90, &bytes, &error);
    return bytes;
}

// A file that cannot be decoded gives an invalid QSize, which equals none of the sizes the tests
// expect. One comparison thus covers both a missing or broken file and wrong dimensions.
QSize jpegSize(const QString &fileName)
{
    RgbImage image;
    return decodeJpegFile(fileName, &image).ok() ? QSize(image.width, image.height) : QSize();
}

// Lines end in a bare \n here while the expected pages have \r\n, so the tests also cover the
// conversion of line ends. One link is written in capitals to check that links are recognised in
// either case and keep their own spelling.
const QString ThemeTemplate
    = QStringLiteral("<html><head><title>~InsertCaption~: ~InsertThemeCaption~</title></head>\n"
                     "<body>\n"
                     "<a href=\"~InsertPrior~\">Назад</a> ~InsertInfo~ (~InfoItem~/~InfoCount~) <A "
                     "HREF=\"~InsertNext~\">Вперёд</A>\n"
                     "~InsertTable~\n"
                     "~InsertNavigator~\n"
                     "<a href=\"~InsertBack0~\">Домой</a>\n"
                     "</body></html>");

// The expected HTML of one theme page cell. The arguments go in exactly as given, so the caller
// passes a name already encoded for links and a caption already escaped for HTML. Without a link
// the cell points at the picture itself; with picture pages it points at the page, as in
// cell("p2.jpg", caption, "p2.html"). All three texts are filled in by one arg call, so a percent
// sign in one of them is not taken for a placeholder.
QString cell(const QString &name, const QString &caption, const QString &link = QString())
{
    return QStringLiteral(
               "<td align=\"center\" valign=\"top\"><a href=\"%1\"><img src=\"tn_%2\" border=\"1\" "
               "vspace=\"1\" hspace=\"1\" alt=\"%3\"></a><br/><b>%3</b></td>")
        .arg(link.isEmpty() ? name : link, name, caption);
}

// Ends right after the first <tr>, with no line end, because what follows differs: theme pages
// with the default cell put \r\n before it, while the picture page in picturePages has its cell
// directly behind.
const QString Opening = QStringLiteral(
    "<table width=\"100%\" border=\"0\" cellspacing=\"1\" cellpadding=\"0\">\r\n<tr>");

} // namespace

// QTest calls the private slots as tests. A slot ending in _data fills the table for the slot of
// the same name, which then runs once per row; initTestCase runs once before them all.
class tst_GalleryRun : public QObject {
    Q_OBJECT

private:
    // Removes itself and everything in it when the test object is destroyed, so output of failed
    // tests is gone as well.
    QTemporaryDir m_dir;
    // Both folder strings end in a slash, so that a file name can simply be appended.
    QString m_sources;
    QString m_templates;

    // A project of one theme with count pictures p1.jpg ... under out/.
    void makeProject(Project &project, const QString &outName, int count, int colsRows = 0,
                     const QString &picTemplate = QString())
    {
        project.NewProject(m_dir.path());
        // The angle brackets are there to be escaped: pages must show &lt;2024&gt;.
        project.projectObject()->SetCaption("Поездка <2024>");
        // The theme gets no folder of its own here, and the tests find its files in gallery1 below
        // this path. Tests that need another folder call SetPath on the theme afterwards.
        project.projectObject()->SetPath(m_dir.filePath(outName));
        KpNode *theme = project.AddThemeNode();
        // AddPicNode is given no parent, so the theme has to be the current one before pictures
        // are added. Afterwards ThemeNode()->child(0) is p1.jpg, child(1) is p2.jpg and so on.
        project.setThemeNode(theme);
        zeObject(theme)->SetCaption("Горы");
        zeObject(theme)->SetTemplate(m_templates + "theme.htm");
        // Index 0 stands for nine cells a page, three across; indexes 1 and 2 hold twelve, as
        // layouts() checks.
        zeObject(theme)->SetColsRowsIndex(colsRows);
        // With the default empty string no picture pages are made, and the cells link straight to
        // the pictures.
        zeObject(theme)->SetPicTemplate(picTemplate);
        // Sources p1.jpg to p12.jpg exist, so a count above 12 would name files that are not
        // there. Tests that pass 0 get an empty theme and add pictures of their own.
        for (int i = 1; i <= count; ++i)
            project.AddPicNode(m_sources + QString("p%1.jpg").arg(i), false);
        // Building the project must not count as a change, otherwise a later check of Modified()
        // could not tell whether the run itself marked something.
        project.SetModified(false);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // When a check fails in initTestCase, QTest does not go on to the test functions, so they
        // need not test the folder again.
        QVERIFY(m_dir.isValid());
        QDir root(m_dir.path());
        root.mkpath("src");
        root.mkpath("tpl");
        m_sources = m_dir.filePath("src") + "/";
        m_templates = m_dir.filePath("tpl") + "/";
        // 200 by 150 has the same 4:3 shape as the expected 1024 by 768, 160 by 120 and 320 by
        // 240, so no rounding enters those comparisons. It is smaller than the first and last of
        // them, so the run has to enlarge as well as reduce.
        const QByteArray landscape = smallJpeg(200, 150);
        for (int i = 1; i <= 12; ++i) {
            QFile f(m_sources + QString("p%1.jpg").arg(i));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(landscape);
        }
        // An upright 3:4 picture, for which the height is the limiting side; sizesFollowPresets
        // uses it.
        QFile portrait(m_sources + "portrait.jpg");
        QVERIFY(portrait.open(QIODevice::WriteOnly));
        portrait.write(smallJpeg(120, 160));
        writeCp1251(m_templates + "theme.htm", ThemeTemplate);
    }

    // Four pictures on three by three: one page, as the worked example gives it line for line.
    void onePage()
    {
        Project project;
        makeProject(project, "one", 4);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        QCOMPARE(progress.startCaption, QString("Фотолист"));
        // Progress counts pictures, not pages: the maximum is the picture count, and each picture
        // reports its one-based position once, in order.
        QCOMPARE(progress.maximum, 4);
        QCOMPARE(progress.positions, (QList<int> {1, 2, 3, 4}));
        QCOMPARE(progress.finished, 1);

        // The parts of the page that depend on the position come out at their edges here. With a
        // single page there is no page before or after, so each whole link, text included, gives
        // way to &nbsp;. The table breaks after the third cell, and the fourth stands alone in a
        // second row that the table end closes. The navigator shows the sole page in bold.
        const QString folder = m_dir.filePath("one/gallery1/");
        const QString expected = "<html><head><title>Поездка &lt;2024&gt;: Горы</title></head>\r\n"
                                 "<body>\r\n"
                                 "&nbsp; 1 из 1 (1/1) &nbsp;\r\n"
            + Opening + "\r\n" + cell("p1.jpg", "p1.jpg") + "\r\n" + cell("p2.jpg", "p2.jpg")
            + "\r\n" + cell("p3.jpg", "p3.jpg") + "\r\n</tr>\r\n<tr>\r\n" + cell("p4.jpg", "p4.jpg")
            + "\r\n</tr>\r\n</table>\r\n"
              "<b>1</b>&nbsp;\r\n"
              "<a href=\"../main.htm\">Домой</a>\r\n"
              "</body></html>\r\n";
        QCOMPARE(readPage(folder + "theme0.htm"), expected);
        QVERIFY(!QFileInfo::exists(folder + "theme1.htm"));
        // A cell template without ~fileLarge2x~ gets no double-size thumbnails.
        QCOMPARE(QDir(folder).entryList({"tn2_*"}, QDir::Files | QDir::Hidden), QStringList());
        for (int i = 1; i <= 4; ++i) {
            QCOMPARE(jpegSize(folder + QString("p%1.jpg").arg(i)), QSize(1024, 768));
            QCOMPARE(jpegSize(folder + QString("tn_p%1.jpg").arg(i)), QSize(160, 120));
            QVERIFY(picObject(project.ThemeNode()->child(i - 1))->Executed());
        }
        // Marking pictures that were not marked before changes the project; secondRunKeepsCopies
        // shows the opposite case.
        QVERIFY(project.Modified());
    }

    // A cell template with ~fileLarge2x~ gets a thumbnail of twice the size beside each one,
    // made in the same decode, for every worker count alike; a marked picture whose double
    // thumbnail went missing makes it again. Without the tag none is written (onePage).
    void doubleSizeThumbnails()
    {
        // Slot 0 takes the page made with one worker, slot 1 the page made with eight. They can be
        // compared byte for byte because links in the page are relative and do not hold the name
        // of the output folder.
        QByteArray pages[2];
        for (int run = 0; run < 2; ++run) {
            const QString out = QString("double%1").arg(run);
            Project project;
            makeProject(project, out, 4);
            // In a theme page cell ~fileLarge~ gives the thumbnail name, tn_p1.jpg for the first
            // picture. The doubled tag is in capitals on purpose: it must be recognised in any
            // case, both for filling the page and for deciding that the extra files are needed.
            project.setCell(
                "<td><img src=\"~fileLarge~\" srcset=\"~fileLarge~ 1x, ~FILELARGE2X~ 2x\"></td>");
            // Index 0 copies the picture unchanged instead of resizing it, so this checks that
            // both thumbnails are still made for a picture that takes that route.
            picObject(project.ThemeNode()->child(2))->SetResizeIndex(0);
            FakeProgress progress;
            // The first option says whether pages are written as well as pictures, the second how
            // many workers take part.
            QCOMPARE(RunGallery(project, progress, RunOptions {true, run == 0 ? 1 : 8}),
                     RunOutcome::Finished);
            QVERIFY(progress.errors.isEmpty());
            const QString folder = m_dir.filePath(out + "/gallery1/");
            for (int i = 1; i <= 4; ++i) {
                QCOMPARE(jpegSize(folder + QString("tn_p%1.jpg").arg(i)), QSize(160, 120));
                QCOMPARE(jpegSize(folder + QString("tn2_p%1.jpg").arg(i)), QSize(320, 240));
            }
            pages[run] = readAll(folder + "theme0.htm");
            QVERIFY2(pages[run].contains("srcset=\"tn_p1.jpg 1x, tn2_p1.jpg 2x\""),
                     pages[run].constData());

            // By now the first run has marked all four pictures. Removing one file shows that the
            // mark alone does not let a picture be skipped: each expected output has to be there,
            // the doubled thumbnail included.
            QVERIFY(QFile::remove(folder + "tn2_p2.jpg"));
            FakeProgress again;
            QCOMPARE(RunGallery(project, again, RunOptions {true, run == 0 ? 1 : 8}),
                     RunOutcome::Finished);
            QCOMPARE(jpegSize(folder + "tn2_p2.jpg"), QSize(320, 240));
        }
        QCOMPARE(pages[0], pages[1]);
    }

    void pagingAndNavigator()
    {
        // Ten pictures at nine a page give two pages. File names count from zero and the shown
        // numbers from one, so page 2 is theme1.htm.
        Project project;
        makeProject(project, "ten", 10);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        const QString folder = m_dir.filePath("ten/gallery1/");
        const QString first = readPage(folder + "theme0.htm");
        // On the first page the link back is replaced as a whole, while the link forward keeps the
        // template's own capitals and text and just receives its target.
        QVERIFY(first.contains("&nbsp; 1 из 2 (1/2) <A HREF=\"theme1.htm\">Вперёд</A>\r\n"));
        // The navigator puts the current page in bold without a link, links the others, and adds
        // &nbsp; after each entry, the last one included.
        QVERIFY(first.contains("\r\n<b>1</b>&nbsp;<A HREF=\"theme1.htm\">2</A>&nbsp;\r\n"));
        // Nine cells: the last row break comes before the table end adds its own.
        QVERIFY(
            first.contains(cell("p9.jpg", "p9.jpg") + "\r\n</tr>\r\n<tr>\r\n</tr>\r\n</table>"));
        const QString second = readPage(folder + "theme1.htm");
        QVERIFY(second.contains("<a href=\"theme0.htm\">Назад</a> 2 из 2 (2/2) &nbsp;\r\n"));
        // The tenth picture is alone on its page. Its row is not full, so no row break is written
        // and the table end follows at once.
        QVERIFY(second.contains(Opening + "\r\n" + cell("p10.jpg", "p10.jpg")
                                + "\r\n</tr>\r\n</table>\r\n"));
        QVERIFY(second.contains("\r\n<A HREF=\"theme0.htm\">1</A>&nbsp;<b>2</b>&nbsp;\r\n"));
    }

    void layouts_data()
    {
        // A break comes after every full row, the last one included, so twelve cells give one
        // break per row: 12 / 3 = 4 for three columns and 12 / 4 = 3 for four. The first number in
        // a row's name is therefore the column count.
        QTest::addColumn<int>("colsRows");
        QTest::addColumn<int>("rowBreaks");
        QTest::newRow("3x4") << 1 << 4;
        QTest::newRow("4x3") << 2 << 3;
    }
    void layouts()
    {
        QFETCH(int, colsRows);
        QFETCH(int, rowBreaks);
        Project project;
        // The index goes into the folder name so that the second row does not find the first row's
        // output.
        makeProject(project, QString("layout%1").arg(colsRows), 12, colsRows);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        const QString folder = m_dir.filePath(QString("layout%1/gallery1/").arg(colsRows));
        const QString page = readPage(folder + "theme0.htm");
        // All twelve pictures must fit on one page; a layout that still held nine would write
        // theme1.htm.
        QVERIFY(!QFileInfo::exists(folder + "theme1.htm"));
        QCOMPARE(int(page.count("</tr>\r\n<tr>")), rowBreaks);
    }

    void picturePages()
    {
        // The prior and next tags stand both as link target and as link text, and ~InsertTable~
        // occurs twice. The template's extension is .html, and the picture pages take it over:
        // p1.html, p2.html, p3.html.
        writeCp1251(m_templates + "pic.html",
                    "<title>~InsertCaption~ - ~InsertThemeCaption~ - ~PicText~</title>\n"
                    "<a href=\"~InsertPrior~\">&lt; ~InsertPrior~</a> ~InsertInfo~ "
                    "(~infoitem~/~InfoCount~) "
                    "<a href=\"~InsertNext~\">~InsertNext~ &gt;</a>\n"
                    "~InsertTable~\n"
                    "<a href=\"~InsertBack~\">к теме</a> <a href=\"~InsertBack1~\">домой</a>\n"
                    "~InsertTable~\n");
        Project project;
        makeProject(project, "pics", 3, 0, m_templates + "pic.html");
        // The quotes must be escaped, since the caption also lands inside an alt attribute, where
        // a bare quote would end the value.
        picObject(project.ThemeNode()->child(1))->SetCaption("Вид \"сверху\"");
        // On a picture page ~fileLarge~ means the full picture, p2.jpg, not the thumbnail as on a
        // theme page. Tags for the way back are filled in inside the cell too.
        project.setCellPic("<td><img src=\"~fileLarge~\" alt=\"~PicText~\"> ~InsertBack~</td>");
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        const QString folder = m_dir.filePath("pics/gallery1/");
        // The middle picture is checked in full because it has neighbours on both sides. The first
        // ~InsertTable~ becomes the table and the second stays in the page as plain text.
        // ~InsertBack~ leads to the theme page in the same folder, and ~InsertBack1~ climbs one
        // level further than ~InsertBack0~ does on theme pages.
        QCOMPARE(readPage(folder + "p2.html"),
                 QString("<title>Поездка &lt;2024&gt; - Горы - Вид &quot;сверху&quot;</title>\r\n"
                         "<a href=\"p1.html\">&lt; p1.html</a> 2 из 3 (2/3) <a "
                         "href=\"p3.html\">p3.html &gt;</a>\r\n")
                     + Opening
                     + "<td><img src=\"p2.jpg\" alt=\"Вид &quot;сверху&quot;\"> "
                       "theme0.htm</td>\r\n</tr>\r\n</table>\r\n"
                     + "<a href=\"theme0.htm\">к теме</a> <a href=\"../../main.htm\">домой</a>\r\n"
                       "~InsertTable~\r\n");
        // At either end the link is dropped with all its text, so the file name tag between <a>
        // and </a> disappears along with the target.
        const QString first = readPage(folder + "p1.html");
        QVERIFY(first.contains("\r\n&nbsp; 1 из 3 (1/3) <a href=\"p2.html\">"));
        const QString last = readPage(folder + "p3.html");
        QVERIFY(last.contains("(3/3) &nbsp;\r\n"));
        // The cells of the theme page link to the picture pages.
        QVERIFY(readPage(folder + "theme0.htm")
                    .contains(cell("p2.jpg", "Вид &quot;сверху&quot;", "p2.html")));
    }

    void onePictureBothEdges()
    {
        // A lone picture is first and last at once, so both links must go, each without swallowing
        // the text beside it. The template has no line end of its own, yet the page gets one.
        writeCp1251(m_templates + "one.htm",
                    "<a href=\"~InsertPrior~\">p</a>|<a href=\"~InsertNext~\">n</a>|~InsertInfo~");
        Project project;
        makeProject(project, "single", 1, 0, m_templates + "one.htm");
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        QCOMPARE(readPage(m_dir.filePath("single/gallery1/p1.htm")),
                 QString("&nbsp;|&nbsp;|1 из 1\r\n"));
        const QString theme = readPage(m_dir.filePath("single/gallery1/theme0.htm"));
        QVERIFY(theme.contains("&nbsp; 1 из 1 (1/1) &nbsp;"));
        QVERIFY(theme.contains("\r\n<b>1</b>&nbsp;\r\n"));
    }

    void listPage()
    {
        // The line with ~InsertPathTheme~ is the pattern for one theme. It is repeated per listed
        // theme with <br/> behind each copy, and the single quotes around the target are kept.
        writeCp1251(
            m_templates + "list.htm",
            "<h1>~InsertCaption~</h1>\n<a href='~InsertPathTheme~'>~InsertListThemeCaption~</a>\n"
            "<a href=\"~InsertBack0~\">up</a>");
        Project project;
        project.NewProject(m_dir.path());
        project.projectObject()->SetCaption("Trip");
        project.projectObject()->SetPath(m_dir.filePath("list"));
        project.projectObject()->SetTemplate(m_templates + "list.htm");
        // Each entry is a caption and a folder. The theme with an empty caption gets no line in
        // the list, a folder of two levels is created in full, and an empty folder places the
        // theme directly in the output folder, which makes its link plain theme0.htm.
        const QList<QPair<QString, QString>> themes {{"Sea", "Sea"}, {"Hills", "Hills"},
                                                     {"", "Hidden"}, {"Deep & far", "a/b"},
                                                     {"Root", ""},   {"Empty", "None"}};
        for (const auto &[caption, path] : themes) {
            KpNode *theme = project.AddThemeNode();
            project.setThemeNode(theme);
            zeObject(theme)->SetCaption(caption);
            zeObject(theme)->SetPath(path);
            // The themes share one template and so the same page name; their folders are what
            // keeps the pages apart.
            zeObject(theme)->SetTemplate(m_templates + "theme.htm");
            if (caption != "Empty")
                project.AddPicNode(m_sources + "p1.jpg", false);
        }
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        QVERIFY(progress.errors.isEmpty());
        // Order follows the order of adding. "Deep & far" shows that a lone ampersand in a caption
        // is left as written. The list page takes its file name from its own template, list.htm.
        QCOMPARE(
            readPage(m_dir.filePath("list/list.htm")),
            QString(
                "<h1>Trip</h1>\r\n"
                "<a href='Sea/theme0.htm'>Sea</a><br/><a href='Hills/theme0.htm'>Hills</a><br/>"
                "<a href='a/b/theme0.htm'>Deep & far</a><br/><a href='theme0.htm'>Root</a><br/>\r\n"
                "<a href=\"../main.htm\">up</a>\r\n"));
        QVERIFY(QFileInfo::exists(m_dir.filePath("list/a/b/theme0.htm")));
        // A theme without pictures is skipped: no folder.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("list/None")));
    }

    void secondRunKeepsCopies()
    {
        Project project;
        makeProject(project, "again", 2);
        FakeProgress first;
        QCOMPARE(RunGallery(project, first), RunOutcome::Finished);
        const QString thumb = m_dir.filePath("again/gallery1/tn_p1.jpg");
        // A deleted page shows that pages are written again even when no picture needs work.
        QFile::remove(m_dir.filePath("again/gallery1/theme0.htm"));
        {
            // Bytes that are no JPEG take the thumbnail's place. If they survive, the run went by
            // the presence of the file and neither rewrote nor inspected it. The inner scope
            // closes the file before the run starts.
            QFile f(thumb);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("sentinel");
        }
        // The first run marked the pictures and so changed the project; this is reset so that the
        // check below speaks for the second run alone.
        project.SetModified(false);
        FakeProgress second;
        QCOMPARE(RunGallery(project, second), RunOutcome::Finished);
        QCOMPARE(readAll(thumb), QByteArray("sentinel"));
        QVERIFY(QFileInfo::exists(m_dir.filePath("again/gallery1/theme0.htm")));
        QVERIFY(!project.Modified());

        // Pictures only, all marked, copies in place: nothing written, nothing modified.
        const QStringList before = QDir(m_dir.filePath("again/gallery1")).entryList(QDir::Files);
        FakeProgress third;
        QCOMPARE(RunGallery(project, third, RunOptions {false}), RunOutcome::Finished);
        QVERIFY(!project.Modified());
        QCOMPARE(readAll(thumb), QByteArray("sentinel"));
        QCOMPARE(QDir(m_dir.filePath("again/gallery1")).entryList(QDir::Files), before);

        // The output folder emptied: a mark no longer holds, the copies are made again.
        QDir(m_dir.filePath("again/gallery1")).removeRecursively();
        // The pictures are still marked when this run starts. Making their files again sets no new
        // mark, which is why the project stays unmodified.
        FakeProgress fourth;
        QCOMPARE(RunGallery(project, fourth, RunOptions {false}), RunOutcome::Finished);
        QVERIFY(!project.Modified());
        // A real size in place of the sentinel text proves that the thumbnail was made anew.
        QCOMPARE(jpegSize(thumb), QSize(160, 120));
        QCOMPARE(jpegSize(m_dir.filePath("again/gallery1/p2.jpg")), QSize(1024, 768));
    }

    // A marked picture is not decoded, but its source must still be there and be a JPEG.
    void markedPictureSourceChecked_data()
    {
        // A source that cannot be opened and one that opens but holds something else are told
        // apart by the kind of error.
        QTest::addColumn<bool>("missing");
        QTest::addColumn<int>("kind");
        QTest::newRow("missing source") << true << int(RunError::OpenFailed);
        QTest::newRow("source no longer a JPEG") << false << int(RunError::Other);
    }
    void markedPictureSourceChecked()
    {
        QFETCH(bool, missing);
        QFETCH(int, kind);
        // The flag is written as 1 or 0, which gives each row its own folder.
        const QString out = QString("marked-%1").arg(missing);
        Project project;
        makeProject(project, out, 2);
        FakeProgress first;
        QCOMPARE(RunGallery(project, first, RunOptions {false}), RunOutcome::Finished);
        const QString source = m_dir.filePath(out + "-source.jpg");
        QVERIFY(QFile::copy(m_sources + "p1.jpg", source));
        // The second picture gets a source of its own because the test goes on to destroy it;
        // p1.jpg is shared with the other tests.
        picObject(project.ThemeNode()->child(1))->SetPath(source);
        // Both files are put in place under the names a run would give them: the source's own
        // name, and the same with tn_ in front. Absent output therefore cannot be the reason for
        // the run to look at the source.
        QFile::copy(m_sources + "p1.jpg", m_dir.filePath(out + "/gallery1/" + out + "-source.jpg"));
        QFile::copy(m_sources + "p1.jpg",
                    m_dir.filePath(out + "/gallery1/tn_" + out + "-source.jpg"));
        if (missing)
            QFile::remove(source);
        else
            writeCp1251(source, "text now");
        FakeProgress second;
        QCOMPARE(RunGallery(project, second, RunOptions {false}), RunOutcome::Failed);
        QCOMPARE(second.errors.size(), 1);
        QCOMPARE(int(second.errors[0].kind), kind);
    }

    // However many workers, the run writes the same files and reports the same progress.
    void workersGiveTheSameGallery()
    {
        QByteArray pages[2];
        QByteArray thumbs[2];
        for (int run = 0; run < 2; ++run) {
            const QString out = QString("workers%1").arg(run);
            Project project;
            // Twelve pictures fill two theme pages, and passing the theme template for the
            // pictures too adds a page for each, so both kinds of page are compared.
            makeProject(project, out, 12, 0, m_templates + "theme.htm");
            // One picture copied unchanged among resized ones makes the work uneven, and this must
            // not alter the order of the results.
            picObject(project.ThemeNode()->child(5))->SetResizeIndex(0);
            FakeProgress progress;
            QCOMPARE(RunGallery(project, progress, RunOptions {true, run == 0 ? 1 : 8}),
                     RunOutcome::Finished);
            // Positions have to arrive as 1 to 12 without gaps or swaps, even when eight workers
            // may finish the pictures in another order.
            QCOMPARE(progress.positions.size(), 12);
            for (int i = 0; i < 12; ++i)
                QCOMPARE(progress.positions[i], i + 1);
            const QString folder = m_dir.filePath(out + "/gallery1/");
            for (const char *name : {"theme0.htm", "theme1.htm", "p7.htm", "p12.htm"})
                pages[run] += readAll(folder + name);
            for (int i = 1; i <= 12; ++i)
                thumbs[run] += readAll(folder + QString("tn_p%1.jpg").arg(i))
                    + readAll(folder + QString("p%1.jpg").arg(i));
        }
        // Two empty results would compare equal, so the page text has to hold something before the
        // comparison means anything.
        QVERIFY(!pages[0].isEmpty());
        QCOMPARE(pages[0], pages[1]);
        QCOMPARE(thumbs[0], thumbs[1]);
    }

    // The first error ends the run; nothing behind it is marked, however far the workers got.
    void errorStopsMarking()
    {
        Project project;
        makeProject(project, "first-error", 12);
        // The fifth picture has no source. With eight workers later pictures may already be done
        // when the error comes up, but results count in project order: children 0 to 3 are marked,
        // 4 to 11 are not.
        picObject(project.ThemeNode()->child(4))->SetPath(m_dir.filePath("nowhere.jpg"));
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress, RunOptions {false, 8}), RunOutcome::Failed);
        QCOMPARE(progress.errors.size(), 1);
        for (int i = 0; i < 12; ++i)
            QCOMPARE(picObject(project.ThemeNode()->child(i))->Executed(), i < 4);
    }

    void sizeRowZeroCopiesUnchanged()
    {
        Project project;
        makeProject(project, "copy", 2);
        picObject(project.ThemeNode()->child(0))->SetResizeIndex(0);
        picObject(project.ThemeNode()->child(1))->SetResizeIndex(0);
        // The folder is made beforehand so that a file can lie at the second picture's target
        // before the first run.
        QDir().mkpath(m_dir.filePath("copy/gallery1"));
        {
            // No picture is marked yet, and still a file already at the target must survive: a
            // copy with index 0 never replaces what is there.
            QFile f(m_dir.filePath("copy/gallery1/p2.jpg"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("existing");
        }
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress, RunOptions {false}), RunOutcome::Finished);
        // Equal bytes, not just equal dimensions, show that the picture was copied and not decoded
        // and encoded again.
        QCOMPARE(readAll(m_dir.filePath("copy/gallery1/p1.jpg")), readAll(m_sources + "p1.jpg"));
        QCOMPARE(readAll(m_dir.filePath("copy/gallery1/p2.jpg")), QByteArray("existing"));
        QCOMPARE(jpegSize(m_dir.filePath("copy/gallery1/tn_p1.jpg")), QSize(160, 120));
        QVERIFY(!QFileInfo::exists(m_dir.filePath("copy/gallery1/theme0.htm")));
        // Two pictures with a thumbnail each make four files; a page, a doubled thumbnail or a
        // leftover would raise the count.
        QVERIFY(QDir(m_dir.filePath("copy/gallery1")).entryList(QDir::Files).size() == 4);
    }

    void sizesFollowPresets()
    {
        Project project;
        makeProject(project, "sizes", 0);
        // The theme's index sets the size of the thumbnails, the picture's own index the size of
        // the picture.
        zeObject(project.ThemeNode())->SetResizeIndex(1);
        KpNode *node = project.AddPicNode(m_sources + "portrait.jpg", false);
        picObject(node)->SetResizeIndex(4);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress, RunOptions {false}), RunOutcome::Finished);
        // The source is 120 by 160. A height of 640 gives a width of 640 * 120 / 160 = 480, and a
        // height of 150 gives 112.5, which is rounded up to 113.
        QCOMPARE(jpegSize(m_dir.filePath("sizes/gallery1/portrait.jpg")), QSize(480, 640));
        QCOMPARE(jpegSize(m_dir.filePath("sizes/gallery1/tn_portrait.jpg")), QSize(113, 150));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<int>("kind");
        // How many of the three pictures carry a mark after the failure. A bad template is found
        // before any picture is handled, so none does; a bad second picture leaves the first one
        // marked.
        QTest::addColumn<int>("marked");
        QTest::newRow("missing theme template") << "template" << int(RunError::OpenFailed) << 0;
        QTest::newRow("empty theme template field")
            << "emptyTemplate" << int(RunError::OpenFailed) << 0;
        QTest::newRow("missing second source") << "missingSource" << int(RunError::OpenFailed) << 1;
        QTest::newRow("folder in place of source")
            << "folderSource" << int(RunError::OpenFailed) << 1;
        // The last two rows have a file that opens but is no JPEG, which gives another kind of
        // error than a source that cannot be opened at all.
        QTest::newRow("text named .jpg") << "notJpeg" << int(RunError::Other) << 1;
        QTest::newRow("zero-byte source") << "empty" << int(RunError::Other) << 1;
    }
    void failures()
    {
        QFETCH(QString, what);
        QFETCH(int, kind);
        QFETCH(int, marked);
        Project project;
        const QString out = "fail-" + what;
        makeProject(project, out, 3);
        TZeZozirev *theme = zeObject(project.ThemeNode());
        TZeZozirevPic *second = picObject(project.ThemeNode()->child(1));
        const QString bad = m_dir.filePath(what + ".jpg");
        if (what == "template")
            theme->SetTemplate(m_templates + "missing.htm");
        else if (what == "emptyTemplate")
            theme->SetTemplate(QString());
        else if (what == "missingSource")
            second->SetPath(bad);
        else if (what == "folderSource")
            QVERIFY(QDir().mkpath(bad));
        else
            writeCp1251(bad, what == "notJpeg" ? "not a picture" : "");
        // The two template rows leave the picture sources intact, so that the template is the sole
        // cause of the failure.
        if (what != "template" && what != "emptyTemplate")
            second->SetPath(bad);

        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Failed);
        QCOMPARE(progress.errors.size(), 1);
        QCOMPARE(int(progress.errors[0].kind), kind);
        // Templates and sources that cannot be opened share one message, which does not name the
        // file. The other kind must name it, so that the user can tell which picture is at fault.
        if (kind == RunError::OpenFailed)
            QCOMPARE(progress.errors[0].message,
                     QString("Не могу открыть файл указанный, в одном из полей шаблонов."));
        else
            QVERIFY2(progress.errors[0].message.contains(what + ".jpg"),
                     qPrintable(progress.errors[0].message));
        // The end is reported exactly once after a failure too, just as after a finished or
        // stopped run.
        QCOMPARE(progress.finished, 1);
        int executed = 0;
        for (const KpNode *node : project.ThemeNode()->children())
            executed += picObject(node)->Executed() ? 1 : 0;
        QCOMPARE(executed, marked);
        // The marks set before the error are kept and have to be saved, so the project counts as
        // modified exactly when there is at least one.
        QCOMPARE(project.Modified(), marked > 0);
        // The theme page is not written when one of its pictures fails.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(out + "/gallery1/theme0.htm")));
    }

    void stopQuestion()
    {
        Project project;
        makeProject(project, "stop", 4);
        FakeProgress keepGoing;
        // The question comes up at the second picture and is answered with no. The run then goes
        // through to the end and does not ask again.
        keepGoing.stopAt = 2;
        keepGoing.answerStop = false;
        QCOMPARE(RunGallery(project, keepGoing), RunOutcome::Finished);
        QCOMPARE(keepGoing.questions, 1);

        Project other;
        makeProject(other, "stopped", 4);
        // A list template is set so that the absence of theme.htm at the end means something;
        // without a template there would be no list page to expect.
        other.projectObject()->SetTemplate(m_templates + "theme.htm");
        FakeProgress stop;
        // answerStop is left at its default here, which agrees to stopping.
        stop.stopAt = 3;
        QCOMPARE(RunGallery(other, stop), RunOutcome::Stopped);
        // Position 3 is reported before the stop takes effect, yet the third picture stays
        // unmarked: reported does not mean handled. The first two are complete, with marks and
        // files.
        QCOMPARE(stop.positions, (QList<int> {1, 2, 3}));
        QVERIFY(stop.errors.isEmpty());
        QCOMPARE(stop.finished, 1);
        QVERIFY(picObject(other.ThemeNode()->child(1))->Executed());
        QVERIFY(!picObject(other.ThemeNode()->child(2))->Executed());
        QVERIFY(QFileInfo::exists(m_dir.filePath("stopped/gallery1/tn_p2.jpg")));
        // Pictures already in flight may have their copies, but only what the run handled is
        // marked.
        QVERIFY(!picObject(other.ThemeNode()->child(3))->Executed());
        QVERIFY(!QFileInfo::exists(m_dir.filePath("stopped/theme.htm"))); // no list page
    }

    void emptyProject()
    {
        Project project;
        project.NewProject(m_dir.path());
        project.projectObject()->SetPath(m_dir.filePath("nothing"));
        // The theme has neither pictures nor a template. It is skipped before the template
        // matters, so this finishes without error, whereas an empty template field in a theme with
        // pictures fails.
        project.AddThemeNode();
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        QCOMPARE(progress.maximum, 0);
        QVERIFY(progress.positions.isEmpty());
        QVERIFY(!QFileInfo::exists(m_dir.filePath("nothing")));
    }

    void refusedFolders_data()
    {
        QTest::addColumn<QString>("output");
        QTest::addColumn<QString>("themePath");
        // A text the error message must contain: a word of the message about the output folder, or
        // the caption of the theme whose folder is refused.
        QTest::addColumn<QString>("mentions");
        QTest::newRow("empty output folder") << ""
                                             << "g"
                                             << "каталог";
        QTest::newRow("absolute theme folder") << "refused"
                                               << "/tmp/elsewhere"
                                               << "Горы";
        // Going into a and back out is harmless by itself, but the second .. leaves the output
        // folder. Looking at the start of the path alone would not find it.
        QTest::newRow("climbing theme folder") << "refused"
                                               << "a/../../x"
                                               << "Горы";
        // A backslash has to count as a separator on every platform, even where the file system
        // takes it for part of a name.
        QTest::newRow("backslash climbing") << "refused"
                                            << "..\\x"
                                            << "Горы";
    }
    void refusedFolders()
    {
        QFETCH(QString, output);
        QFETCH(QString, themePath);
        QFETCH(QString, mentions);
        Project project;
        makeProject(project, "unused", 2);
        // filePath with an empty name would return the temporary folder itself, so the empty
        // output folder has to be passed on explicitly.
        project.projectObject()->SetPath(output.isEmpty() ? QString() : m_dir.filePath(output));
        zeObject(project.ThemeNode())->SetPath(themePath);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Failed);
        QCOMPARE(progress.errors.size(), 1);
        QVERIFY2(progress.errors[0].message.contains(mentions),
                 qPrintable(progress.errors[0].message));
        // The refusal must come before anything is created or marked.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("refused")));
        QVERIFY(!picObject(project.ThemeNode()->child(0))->Executed());
    }

    void awkwardNames()
    {
        // Each name holds something with a meaning in a URL, in HTML or in neither code page. The
        // question mark and the double quotes need a file system that accepts them, which those of
        // Windows do not.
        const QStringList names {"a#1.jpg",  "50%.jpg",  "why?.jpg",      "say \"cheese\".jpg",
                                 "it's.jpg", "写真.jpg", "с пробелом.jpg"};
        Project project;
        makeProject(project, "awkward", 0);
        for (const QString &name : names) {
            QVERIFY(QFile::copy(m_sources + "p1.jpg", m_sources + name));
            project.AddPicNode(m_sources + name, false);
        }
        FakeProgress progress;
        // Seven pictures fit on one page of nine, so every name can be looked up in theme0.htm.
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        const QString page = readPage(m_dir.filePath("awkward/gallery1/theme0.htm"));
        // Left bare, # would start a fragment and ? a query, and the browser would ask for a file
        // with a shorter name. A bare % would be read as the start of an escape, so it becomes
        // %25.
        QVERIFY(page.contains("href=\"a%231.jpg\""));
        QVERIFY(page.contains("src=\"tn_50%25.jpg\""));
        QVERIFY(page.contains("href=\"why%3F.jpg\""));
        QVERIFY(page.contains("href=\"say%20%22cheese%22.jpg\""));
        QVERIFY(page.contains("href=\"it%27s.jpg\""));
        // Links are encoded from the UTF-8 bytes of the name even though the page is cp1251: the
        // first character, U+5199, is E5 86 99. In the caption below the same character becomes
        // the decimal reference 20889.
        QVERIFY(page.contains("href=\"%E5%86%99%E7%9C%9F.jpg\""));
        QVERIFY(page.contains(
            "href=\"%D1%81%20%D0%BF%D1%80%D0%BE%D0%B1%D0%B5%D0%BB%D0%BE%D0%BC.jpg\""));
        // Captions outside the code page survive as character references.
        QVERIFY(page.contains("<b>&#20889;&#30495;.jpg</b>"));
        // Encoding concerns the links alone; the files on disk keep their names as they are.
        for (const QString &name : names)
            QVERIFY(QFileInfo::exists(m_dir.filePath("awkward/gallery1/tn_" + name)));
    }

    // A caption is shown as written: a tag in it is never replaced, wherever the caption goes
    // (cell, picture page, title, list page), so it neither unlinks a cell nor pours
    // navigators into the text.
    void tagsInCaptionsStayText()
    {
        const QString tags = "Cap ~InsertPrior~ ~InsertNavigator~ ~InsertBack1~ ~PicText~ end";
        // Each tilde becomes &#126;, which a browser shows as a tilde but which no longer forms a
        // tag for a later replacement step.
        const QString shown = "Cap &#126;InsertPrior&#126; &#126;InsertNavigator&#126; "
                              "&#126;InsertBack1&#126; &#126;PicText&#126; end";
        // The three captions stand side by side on one line, so a single comparison of the first
        // line checks them all.
        writeCp1251(m_templates + "capt-pic.htm",
                    "<h1>~InsertCaption~ ~InsertThemeCaption~ ~PicText~</h1>\n"
                    "<a href=\"~InsertPrior~\">&lt;</a> <a href=\"~InsertNext~\">&gt;</a>\n"
                    "~InsertTable~\n");
        writeCp1251(m_templates + "capt-list.htm",
                    "<p>~InsertCaption~</p><a href=\"~InsertPathTheme~\">"
                    "~InsertListThemeCaption~</a>\n");
        Project project;
        makeProject(project, "captions", 3, 0, m_templates + "capt-pic.htm");
        project.projectObject()->SetCaption(tags);
        project.projectObject()->SetTemplate(m_templates + "capt-list.htm");
        zeObject(project.ThemeNode())->SetCaption(tags);
        for (int i = 0; i < 3; ++i)
            picObject(project.ThemeNode()->child(i))->SetCaption(tags);
        project.AddBackRow(1, "main.htm");
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        const QString folder = m_dir.filePath("captions/gallery1/");
        const QString theme = readPage(folder + "theme0.htm");
        for (int i = 1; i <= 3; ++i) {
            QVERIFY2(theme.contains(QString("href=\"p%1.htm\"").arg(i))
                         && theme.contains(QString("src=\"tn_p%1.jpg\"").arg(i)),
                     qPrintable(theme));
            QVERIFY(theme.contains("<b>" + shown + "</b>"));
        }
        // No tilde may be left at all: the template's own tags have been replaced, and those of
        // the captions are encoded.
        QVERIFY(!theme.contains("~"));
        // The second of three pictures has both neighbours, so both links must survive with their
        // real targets despite the ~InsertPrior~ in the captions.
        const QString second = readPage(folder + "p2.htm");
        QCOMPARE(second.left(second.indexOf("\r\n")),
                 "<h1>" + shown + " " + shown + " " + shown + "</h1>");
        QVERIFY(second.contains("<a href=\"p1.htm\">&lt;</a> <a href=\"p3.htm\">&gt;</a>"));
        const QString list = readPage(m_dir.filePath("captions/capt-list.htm"));
        QCOMPARE(list,
                 "<p>" + shown + "</p><a href=\"gallery1/theme0.htm\">" + shown + "</a><br/>\r\n");
    }

    void unwritableOutputFolder()
    {
        Project project;
        makeProject(project, "blocked-parent", 2);
        // A plain file already has the name of the output folder, so no folder can be created
        // there, whatever rights the user running the test has.
        writeCp1251(m_dir.filePath("blocked-parent"), "a file where the output folder should be");
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Failed);
        QCOMPARE(progress.errors.size(), 1);
        QCOMPARE(progress.errors[0].kind, RunError::Other);
        // The trouble shows up when the first picture is to be written, so the message names that
        // picture.
        QVERIFY2(progress.errors[0].message.contains("p1.jpg"),
                 qPrintable(progress.errors[0].message));
        QVERIFY(!picObject(project.ThemeNode()->child(0))->Executed());
    }

    // Odd templates give their pages by the rules, never a failure.
    void oddTemplates_data()
    {
        QTest::addColumn<QString>("tpl");
        QTest::addColumn<QString>("page");
        QTest::newRow("no tags") << "<p>plain</p>"
                                 << "<p>plain</p>\r\n";
        // A link without </a> is left alone, tag and all, while the caption tag behind it is still
        // replaced.
        QTest::newRow("unclosed link keeps its tag")
            << "<a href=\"~InsertNext~\">next ~insertcaption~"
            << "<a href=\"~InsertNext~\">next T\r\n";
        // General tags are found in any case. ~InsertPrior~ keeps its usual spelling here, because
        // inside a link that spelling is required, as the next row shows.
        QTest::newRow("tags in odd case")
            << "~INSERTCAPTION~|~insertthemecaption~|~InSeRtInFo~|<a href=\"~InsertPrior~\">p</a>"
            << "T|Горы|1 из 1|&nbsp;\r\n";
        QTest::newRow("prior written small is not found in links")
            << "<a href=\"~insertprior~\">p</a>"
            << "<a href=\"~insertprior~\">p</a>\r\n";
    }
    void oddTemplates()
    {
        QFETCH(QString, tpl);
        QFETCH(QString, page);
        // The row's name, with spaces turned into hyphens, serves as template name and output
        // folder alike. The page is then the template's base name followed by the page number,
        // such as odd-no-tags0.htm.
        const QString name = QString("odd-%1").arg(QTest::currentDataTag()).replace(' ', '-');
        writeCp1251(m_templates + name + ".htm", tpl);
        Project project;
        makeProject(project, name, 1);
        // A short caption without special characters keeps escaping out of the expected pages.
        project.projectObject()->SetCaption("T");
        zeObject(project.ThemeNode())->SetTemplate(m_templates + name + ".htm");
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        QCOMPARE(readPage(m_dir.filePath(name + "/gallery1/" + name + "0.htm")), page);
    }

    // A UTF-8 template gives UTF-8 pages, names and captions in UTF-8; cp1251 stays cp1251.
    void utf8Templates_data()
    {
        // Each row is a different sign of UTF-8: a byte-order mark, two forms of charset
        // declaration, and finally plain text with no declaration whose bytes are valid UTF-8.
        // Each head leaves a <p> open for the test to close.
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<bool>("bom");
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBF<p>") << true;
        QTest::newRow("meta charset") << QByteArray("<meta charset=\"UTF-8\"><p>") << false;
        QTest::newRow("http-equiv") << QByteArray(
            "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-8\"><p>")
                                    << false;
        QTest::newRow("valid UTF-8 text")
            << QByteArray("<p>\xD0\xA2\xD0\xB5\xD0\xBC\xD0\xB0: ") << false; // "Тема: "
    }
    void utf8Templates()
    {
        QFETCH(QByteArray, head);
        QFETCH(bool, bom);
        const QString tag = QString(QTest::currentDataTag()).replace(' ', '-');
        const QString tpl = m_templates + "utf8-" + tag + ".htm";
        {
            QFile f(tpl);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // Written as raw bytes, since writeCp1251 would convert the text and spoil the mark
            // and the UTF-8 letters.
            f.write(head
                    + "~InsertThemeCaption~</p>\n~InsertTable~\n<a "
                      "href=\"~insertback0~\">~InsertCaption~</a>");
        }
        Project project;
        makeProject(project, "utf8-" + tag, 0);
        // Characters outside cp1251, one of them four bytes long in UTF-8. In a UTF-8 page they
        // must appear as themselves and not as numeric references.
        project.projectObject()->SetCaption(QString::fromUtf8("Праздник \xF0\x9F\x8E\x89"));
        zeObject(project.ThemeNode())->SetTemplate(tpl);
        zeObject(project.ThemeNode())->SetCaption(QString::fromUtf8("Ёлки \xE5\x86\x99"));
        // The row's name is part of the file name because QFile::copy does not overwrite: a second
        // row with the same name would fail here.
        QVERIFY(
            QFile::copy(m_sources + "p1.jpg",
                        m_sources + QString::fromUtf8("\xE5\x86\x99\xE7\x9C\x9F-") + tag + ".jpg"));
        project.AddPicNode(
            m_sources + QString::fromUtf8("\xE5\x86\x99\xE7\x9C\x9F-") + tag + ".jpg", false);
        FakeProgress progress;
        QCOMPARE(RunGallery(project, progress), RunOutcome::Finished);
        const QByteArray page
            = readAll(m_dir.filePath("utf8-" + tag + "/gallery1/utf8-" + tag + "0.htm"));
        // The page starts with a byte-order mark exactly when its template did. The mark is three
        // bytes long and is cut off before the text is decoded.
        QCOMPARE(page.startsWith("\xEF\xBB\xBF"), bom);
        const QString text = QString::fromUtf8(bom ? page.mid(3) : page);
        QVERIFY2(text.contains(QString::fromUtf8("Ёлки \xE5\x86\x99</p>")), page.constData());
        QVERIFY(text.contains(QStringLiteral("href=\"%E5%86%99%E7%9C%9F-") + tag + ".jpg\""));
        QVERIFY(text.contains(QString::fromUtf8(">Праздник \xF0\x9F\x8E\x89</a>")));
        // Unlike ~insertprior~, this tag is filled in inside a link even when written small.
        QVERIFY(text.contains("href=\"../main.htm\""));
    }

    void linkTextTable_data()
    {
        // Taken together the rows fix the rule: ASCII letters, digits, dot, underscore and slash
        // stay, and the other signs listed become a percent sign with two capital hex digits per
        // UTF-8 byte.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("link");
        QTest::newRow("plain") << "IMG_0001.jpg"
                               << "IMG_0001.jpg";
        QTest::newRow("cyrillic and space") << "Моё фото.jpg"
                                            << "%D0%9C%D0%BE%D1%91%20%D1%84%D0%BE%D1%82%D0%BE.jpg";
        QTest::newRow("path keeps slashes") << "a/b/theme0.htm"
                                            << "a/b/theme0.htm";
        QTest::newRow("specials") << "%#?\"'<>"
                                  << "%25%23%3F%22%27%3C%3E";
        // A code below 16 still takes two digits: tab is %09, not %9.
        QTest::newRow("control") << QString("a\tb") << "a%09b";
        // QString holds this character as two units, but it must be encoded as one sequence of
        // four bytes and not unit by unit.
        QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x8E\x89.jpg") << "%F0%9F%8E%89.jpg";
        // A tilde is allowed in URLs as it is. It is encoded all the same, since the page text is
        // searched for tags between tildes.
        QTest::newRow("tilde, so no name reads as a tag") << "~InsertNext~.jpg"
                                                          << "%7EInsertNext%7E.jpg";
        // Nothing a name holds can make a link leave the gallery or name another file.
        QTest::newRow("scheme") << "javascript:alert(1).htm"
                                << "javascript%3Aalert%281%29.htm";
        // With the colon encoded a browser finds no scheme and takes the whole text as a file name
        // relative to the page.
        QTest::newRow("scheme without slashes") << "http:evil.example.jpg"
                                                << "http%3Aevil.example.jpg";
        // Browsers read backslashes in web addresses as slashes, so two at the start would name a
        // host.
        QTest::newRow("backslashes of a host") << "\\\\evil.example\\x.jpg"
                                               << "%5C%5Cevil.example%5Cx.jpg";
        // Encoding the ampersand keeps the HTML parser from turning &amp; into & and so changing
        // the name.
        QTest::newRow("entity") << "a&amp;b.jpg"
                                << "a%26amp%3Bb.jpg";
        // In srcset a space separates the address from its 1x or 2x, so a bare one would cut the
        // name short.
        QTest::newRow("space splits no srcset") << "tn_IMG 2.jpg"
                                                << "tn_IMG%202.jpg";
        QTest::newRow("every other ASCII sign")
            << "!$&()*+,;=@[]^`{|}: "
            << "%21%24%26%28%29%2A%2B%2C%3B%3D%40%5B%5D%5E%60%7B%7C%7D%3A%20";
    }
    void linkTextTable()
    {
        QFETCH(QString, name);
        QFETCH(QString, link);
        QCOMPARE(linkText(name), link);
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_GalleryRun)
#include "tst_galleryrun.moc"
