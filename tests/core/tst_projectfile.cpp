/*
 * Checks that a project survives the trip between its object tree and its text file, in both
 * directions and under damaged input. Cases either parse bytes in memory through load() and turn
 * the tree back into bytes with projectFileBytes(), or go through the disk with SaveProject() and
 * LoadProject(). ExampleFile is the yardstick: an optional setting is tested by the line it adds
 * to it, and a refused save by finding the old file unchanged. Failed loads come in two kinds: an
 * excessive count leaves the open project alone, while a bad row level stops halfway and keeps
 * what was already read. The disk cases share one temporary folder, so their file names must not
 * collide.
 */
#include "model/project.h"
#include "project/projectfile.h"
#include "text/fileio.h"
#include "unprivileged.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace fotolist;

namespace {

// The file of a project with one theme of one picture, byte for byte as it is written.
const QByteArray ExampleFile
    = "[Project]\r\n"
      "meCell=<td align=\"center\" valign=\"top\"><a href=\"~fileSmall~\"~Target~><img "
      "src=\"~fileLarge~\" border=\"1\" vspace=\"1\" hspace=\"1\" "
      "alt=\"~PicText~\"></a><br/><b>~PicText~</b></td>\r\n"
      "meCellPic=<td align=\"center\"><img src=\"~fileLarge~\" alt=\"~PicText~\" vspace=\"1\" "
      "hspace=\"1\" border=\"1\"></td>\r\n"
      "lvBackCount=2\r\n"
      "lvBackFile0=main.htm\r\n"
      "lvBackLevel0=1\r\n"
      "lvBackFile1=main.htm\r\n"
      "lvBackLevel1=2\r\n"
      "ProjectCaption=Trip\r\n"
      "ProjectPath=D:\\Gallery\\Projects\r\n"
      "HTMLProject=D:\\Gallery\\list.htm\r\n"
      "ThemeCount=1\r\n"
      "[Theme0]\r\n"
      "ThemeCaption=Mountains\r\n"
      "ThemePath=gallery1\r\n"
      "HTMLTheme=D:\\Gallery\\theme.htm\r\n"
      "HTMLPic=D:\\Gallery\\pic.htm\r\n"
      "PicResize=0\r\n"
      "ColsRows=1\r\n"
      "Target=1\r\n"
      "PicCount=1\r\n"
      "[Theme0_Pic0]\r\n"
      "PicCaption=IMG_0001.jpg\r\n"
      "PicPath=D:\\Photos\\IMG_0001.jpg\r\n"
      "PicResize=2\r\n"
      "PicExecuted=0\r\n";

// Lets the cases write their files with plain \n and still feed the CR LF line ends of the format.
// The text must not hold \r\n already, since that would become \r\r\n, and it ends at the first
// NUL.
QByteArray crlf(const char *lines)
{
    return QByteArray(lines).replace("\n", "\r\n");
}

} // namespace

// Qt Test runs the private slots as test functions on one object of this class. A slot whose name
// ends in _data fills the table for the slot of the same name without the suffix, which then runs
// once for each row. The helpers in the plain private section are not run as tests.
class tst_ProjectFile : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and removes its contents when destroyed. Files left by one
    // test function are still there for the next, hence the separate names.
    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // Parses bytes as if they came from /x/test.kpg, without needing such a file on disk. Relative
    // names in the bytes would therefore resolve against /x. Callers that don't care about the
    // message leave out error, and a local string takes it instead.
    static bool load(Project &project, const QByteArray &bytes, QString *error = nullptr)
    {
        QString ignored;
        return LoadProjectFromBytes(project, bytes, "/x/test.kpg", "/prog",
                                    error ? error : &ignored);
    }

private Q_SLOTS:
    void exampleLoadsAndSavesBackByteForByte()
    {
        // The values are checked one by one before the bytes are compared. A byte comparison alone
        // would also pass if the loader put a value in the wrong field and the writer took it back
        // from there.
        Project project;
        QVERIFY(load(project, ExampleFile));
        // Filling the tree from a file must not count as an edit, although it sets the same fields
        // an edit would.
        QVERIFY(!project.Modified());
        QCOMPARE(project.ProjectFileName(), QString("/x/test.kpg"));
        const TZeZozirev *root = project.projectObject();
        QCOMPARE(root->Caption(), QString("Trip"));
        QCOMPARE(root->Path(), QString("D:\\Gallery\\Projects"));
        QCOMPARE(root->Template(), QString("D:\\Gallery\\list.htm"));
        QCOMPARE(project.themeCount(), 1);
        const TZeZozirev *theme = zeObject(project.ProjectNode()->child(0));
        QCOMPARE(theme->Caption(), QString("Mountains"));
        QCOMPARE(theme->ColsRowsIndex(), 1);
        QCOMPARE(theme->TargetIndex(), 1);
        QCOMPARE(theme->PicTemplate(), QString("D:\\Gallery\\pic.htm"));
        const TZeZozirevPic *pic = picObject(project.ProjectNode()->child(0)->child(0));
        QCOMPARE(pic->Path(), QString("D:\\Photos\\IMG_0001.jpg"));
        QCOMPARE(pic->ResizeIndex(), 2);
        // Loading also selects: the last theme and the last picture read become current, and with
        // one of each they are the first children.
        QCOMPARE(project.ThemeNode(), project.ProjectNode()->child(0));
        QCOMPARE(project.PicNode(), project.ProjectNode()->child(0)->child(0));
        QVERIFY(project.ProjectNode()->child(0)->isExpanded());
        // Holds the writer to the order of the keys, the CR LF ends and the absence of a byte
        // order mark, not just to the values.
        QCOMPARE(projectFileBytes(project), ExampleFile);
    }

    // Offering downloads is written only when it is on, so the file of a project that never
    // offered them stays as it was (exampleLoadsAndSavesBackByteForByte); it comes back on
    // load, and a file without it, or with it 0, gives a project without.
    void downloadsOption()
    {
        Project project;
        QVERIFY(load(project, ExampleFile));
        QVERIFY(!project.downloads());
        project.setDownloads(true);
        QVERIFY(project.Modified());
        const QByteArray on = projectFileBytes(project);
        // The key has a fixed place, right before lvBackCount. That text occurs once in
        // ExampleFile, so the replacement inserts exactly one line.
        QCOMPARE(on,
                 QByteArray(ExampleFile).replace("lvBackCount=", "Downloads=1\r\nlvBackCount="));
        Project loaded;
        QVERIFY(load(loaded, on));
        QVERIFY(loaded.downloads());
        QCOMPARE(projectFileBytes(loaded), on);
        Project zero;
        // A key with the value 0 is understood on load but not written again, so this file shrinks
        // back to ExampleFile when saved.
        QVERIFY(load(zero, QByteArray(on).replace("Downloads=1", "Downloads=0")));
        QVERIFY(!zero.downloads());
        QCOMPARE(projectFileBytes(zero), ExampleFile);
        // The option belongs to the project, so starting a new one in the same object has to reset
        // it.
        loaded.NewProject("/x");
        QVERIFY(!loaded.downloads());
    }

    // Albums the same way: the key only when they are written, its value the copies they hold;
    // a value this program does not know, or 0, gives none, and an old project saves as read.
    void albumsOption_data()
    {
        // The enum travels as an int, which needs no metatype registration. The test casts it back
        // to Project::AlbumCopies.
        QTest::addColumn<int>("copies");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("large copies") << int(Project::AlbumCopies::Large) << QByteArray("Albums=1");
        QTest::newRow("full size") << int(Project::AlbumCopies::Full) << QByteArray("Albums=2");
    }
    void albumsOption()
    {
        QFETCH(int, copies);
        QFETCH(QByteArray, line);
        Project project;
        QVERIFY(load(project, ExampleFile));
        QCOMPARE(project.albums(), Project::AlbumCopies::None);
        project.setAlbums(Project::AlbumCopies(copies));
        QVERIFY(project.Modified());
        const QByteArray on = projectFileBytes(project);
        QCOMPARE(on, QByteArray(ExampleFile).replace("lvBackCount=", line + "\r\nlvBackCount="));
        Project loaded;
        QVERIFY(load(loaded, on));
        QCOMPARE(loaded.albums(), Project::AlbumCopies(copies));
        QCOMPARE(projectFileBytes(loaded), on);
        // Covers zero, a value above the known ones, a negative one and text. With each of them
        // the load succeeds, albums() is None and the next save drops the key, so an unknown value
        // does not survive a round trip.
        for (const char *other : {"Albums=0", "Albums=3", "Albums=-1", "Albums=x"}) {
            Project none;
            QVERIFY(load(none, QByteArray(on).replace(line, other)));
            QCOMPARE(none.albums(), Project::AlbumCopies::None);
            QCOMPARE(projectFileBytes(none), ExampleFile);
        }
        loaded.NewProject("/x");
        QCOMPARE(loaded.albums(), Project::AlbumCopies::None);
    }

    // The publishing target, the same way: a key of the project section written only when
    // there is one, read back as written (Cyrillic in the path makes the file UTF-8, as any
    // such name does), and gone in a new project.
    void publishTargetKey_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("plain") << "sftp://ann@example.org/var/www/gallery";
        QTest::newRow("port, IPv6, spaces") << "sftp://ann@[::1]:2222/home/ann/My Gallery";
        QTest::newRow("cyrillic path") << QString::fromUtf8("sftp://ann@example.org/srv/фото");
    }
    void publishTargetKey()
    {
        QFETCH(QString, target);
        Project project;
        QVERIFY(load(project, ExampleFile));
        QVERIFY(project.publishTarget().isEmpty());
        project.setPublishTarget(target);
        QVERIFY(project.Modified());
        const QByteArray bytes = projectFileBytes(project);
        // Guards against a setter whose value never reaches the file. The later comparisons
        // between loaded and bytes would then miss the cause.
        QVERIFY(bytes != ExampleFile);
        Project loaded;
        QVERIFY(load(loaded, bytes));
        QCOMPARE(loaded.publishTarget(), target);
        QCOMPARE(projectFileBytes(loaded), bytes);
        loaded.setPublishTarget(QString());
        // Clearing the target must remove the whole key, not leave an empty one. In the row with
        // the Cyrillic path it also shows that the encoding is chosen anew at each save, because
        // ExampleFile has no byte order mark.
        QCOMPARE(projectFileBytes(loaded), ExampleFile);
        project.NewProject("/x");
        QVERIFY(project.publishTarget().isEmpty());
    }

    // A picture's cover mark, the same way: written only for a marked picture.
    void coverMark()
    {
        Project project;
        QVERIFY(load(project, ExampleFile));
        // The mark sits on the picture object, not on the project, so it is read and set through
        // the tree node.
        TZeZozirevPic *pic = picObject(project.ProjectNode()->child(0)->child(0));
        QVERIFY(!pic->Cover());
        pic->SetCover(true);
        const QByteArray on = projectFileBytes(project);
        QCOMPARE(on,
                 QByteArray(ExampleFile)
                     .replace("PicExecuted=0\r\n", "PicExecuted=0\r\nPicCover=1\r\n"));
        Project loaded;
        QVERIFY(load(loaded, on));
        QVERIFY(picObject(loaded.ProjectNode()->child(0)->child(0))->Cover());
        QCOMPARE(projectFileBytes(loaded), on);
    }

    // The utf8 column says whether the saved file must begin with a byte order mark. The Cyrillic
    // row stays without one because all its letters, ё and Ґ included, exist in code page 1251.
    // The emoji and the Chinese characters don't, so that row needs UTF-8.
    void roundTrips_data()
    {
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<bool>("utf8");
        QTest::newRow("ascii") << "Trip"
                               << "/photos/a.jpg" << false;
        QTest::newRow("cyrillic") << "Поездка в Крым, ёлки и Ґанок"
                                  << "/фото/Ёж.jpg" << false;
        QTest::newRow("outside cp1251") << "Праздник 🎉"
                                        << "/photos/写真/a.jpg" << true;
    }
    // Builds a project by hand, saves it to disk, loads it into a second object and compares the
    // two. Captions and paths both carry the row's characters, so the encoding is tried in the
    // project section and in the picture sections.
    void roundTrips()
    {
        QFETCH(QString, caption);
        QFETCH(QString, picture);
        QFETCH(bool, utf8);
        Project project;
        project.NewProject("/prog");
        project.projectObject()->SetCaption(caption);
        project.setCell("<td>~PicText~</td>");
        // Becomes the third row, after the two a new project starts with. Level 4 stands for four
        // steps up, which is why the loaded link at index 2 is ../../../../index.html.
        project.AddBackRow(4, "index.html");
        for (int t = 0; t < 2; ++t) {
            KpNode *theme = project.AddThemeNode();
            // AddPicNode() takes no theme, so the new pictures go under the current one. The theme
            // has to be made current before the inner loop.
            project.setThemeNode(theme);
            zeObject(theme)->SetColsRowsIndex(3);
            zeObject(theme)->SetTemplate("/tpl/theme.htm");
            for (int p = 0; p < 3; ++p) {
                KpNode *pic = project.AddPicNode(picture, false);
                // Marks just the middle picture of the three. A loader that shifted the flag by
                // one picture or gave them all the same value would be caught.
                picObject(pic)->SetExecuted(p == 1);
                picObject(pic)->SetCaption(caption + QString::number(p));
            }
        }
        // The row's tag goes into the name, so the rows don't overwrite each other's files.
        const QString file = path(QString("round-%1.kpg").arg(QTest::currentDataTag()));
        QString error;
        QVERIFY2(SaveProject(project, file, &error), qPrintable(error));
        // A successful save clears the modified flag and makes the target the project's own file
        // name.
        QVERIFY(!project.Modified());
        QCOMPARE(project.ProjectFileName(), file);

        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray saved = f.readAll();
        // These three bytes are the UTF-8 byte order mark, which is what tells the loader not to
        // read the file as code page 1251.
        QCOMPARE(saved.startsWith("\xEF\xBB\xBF"), utf8);
        // U+041F is the letter П. The emoji row starts with it too but is UTF-8, so both
        // conditions are needed to pick the Cyrillic row.
        if (!utf8 && caption.startsWith(QChar(0x041F)))
            QVERIFY(
                saved.contains("ProjectCaption=\xCF\xEE\xE5\xE7\xE4\xEA\xE0")); // cp1251 "Поездка"

        Project loaded;
        QVERIFY2(LoadProject(loaded, file, "/prog", &error), qPrintable(error));
        QCOMPARE(loaded.projectObject()->Caption(), caption);
        QCOMPARE(loaded.cell(), QString("<td>~PicText~</td>"));
        QCOMPARE(loaded.backRows().count(), 3);
        QCOMPARE(loaded.backRows().at(2).Link, QString("../../../../index.html"));
        QCOMPARE(loaded.themeCount(), 2);
        for (int t = 0; t < 2; ++t) {
            const KpNode *theme = loaded.ProjectNode()->child(t);
            QCOMPARE(theme->text(), project.ProjectNode()->child(t)->text());
            QCOMPARE(zeObject(theme)->ColsRowsIndex(), 3);
            QCOMPARE(theme->childCount(), 3);
            for (int p = 0; p < 3; ++p) {
                const TZeZozirevPic *pic = picObject(theme->child(p));
                QCOMPARE(pic->Path(), picture);
                QCOMPARE(pic->Caption(), caption + QString::number(p));
                QCOMPARE(pic->Executed(), p == 1);
            }
        }
        // Saving the loaded project again must give the same bytes, so repeated opening and saving
        // cannot drift.
        QCOMPARE(projectFileBytes(loaded), saved);
    }

    // Puts the lenient side of the reader into one file: section and key names in any case, blanks
    // around the equals sign, one pair of enclosing quotes taken off, numbers in hexadecimal as
    // 0x2 or $3, and defaults for whatever is absent. The sixth picture is counted by PicCount=6
    // but has no section at all.
    void loadRules()
    {
        const QByteArray file = crlf("[project]\n"
                                     "LVBACKCOUNT=0\n"
                                     "projectcaption =  \"  Quoted  \"  \n"
                                     "ThemeCount=2\n"
                                     "[THEME0]\n"
                                     "colsrows=0x2\n"
                                     "Target=$3\n"
                                     "PicCount=6\n"
                                     "[Theme0_Pic0]\n"
                                     "PicPath=/a/one.jpg\n"
                                     "PicExecuted=1\n"
                                     "[Theme0_Pic1]\n"
                                     "PicPath=/a/two.jpg\n"
                                     "PicExecuted=abc\n"
                                     "[Theme0_Pic2]\n"
                                     "PicExecuted=-1\n"
                                     "PicCaption='x'\n"
                                     "[Theme0_Pic3]\n"
                                     "PicExecuted=0\n"
                                     "[Theme0_Pic4]\n"
                                     "PicResize=9\n");
        Project project;
        QString error;
        QVERIFY2(load(project, file, &error), qPrintable(error));
        // An explicit count of 0 leaves no rows, although a new project has some.
        QCOMPARE(project.backRows().count(), 0);
        // The blanks outside the quotes are trimmed and those inside are kept, so quoting is what
        // preserves blanks at the ends.
        QCOMPARE(project.projectObject()->Caption(), QString("  Quoted  "));
        QVERIFY(project.projectObject()->Path().isEmpty());
        QCOMPARE(project.themeCount(), 2);
        const KpNode *theme0 = project.ProjectNode()->child(0);
        QCOMPARE(zeObject(theme0)->ColsRowsIndex(), 2);
        QCOMPARE(zeObject(theme0)->TargetIndex(), 3);
        QCOMPARE(zeObject(theme0)->Caption(), QString("NewTheme"));
        QCOMPARE(theme0->childCount(), 6);
        // In file order: 1 is true, abc is not a number and gives false, -1 is true like any other
        // nonzero number here, 0 is false, and the last two pictures lack the key and default to
        // false.
        const QList<bool> executed {true, false, true, false, false, false};
        for (int p = 0; p < 6; ++p)
            QCOMPARE(picObject(theme0->child(p))->Executed(), executed[p]);
        // No caption key: an empty caption, the node shows a blank and the file.
        QCOMPARE(picObject(theme0->child(0))->Caption(), QString());
        QCOMPARE(theme0->child(0)->text(), QString(" </a/one.jpg>"));
        QCOMPARE(picObject(theme0->child(0))->ResizeIndex(), 0);
        QCOMPARE(picObject(theme0->child(2))->Caption(), QString("x"));
        QCOMPARE(picObject(theme0->child(4))->ResizeIndex(), 9); // kept as it is
        // A theme the count names but the file lacks has all defaults.
        const KpNode *theme1 = project.ProjectNode()->child(1);
        QCOMPARE(zeObject(theme1)->Caption(), QString("NewTheme"));
        QVERIFY(zeObject(theme1)->Path().isEmpty());
        QCOMPARE(theme1->childCount(), 0);
        // The last theme and the last picture read are current.
        QCOMPARE(project.ThemeNode(), theme1);
        // The second theme has no pictures, so the current picture stays in the first theme even
        // though the current theme has moved on. The two need not belong together after a load.
        QCOMPARE(project.PicNode(), theme0->child(5));
    }

    // Both rows have the key present with a value that is no number. An absent key is a different
    // case and gives a default, see missingLevelKeyIsOne().
    void badLevelStopsLoading_data()
    {
        QTest::addColumn<QByteArray>("level");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray("lvBackLevel1=\n")
                               << "'' is not a valid integer value";
        QTest::newRow("text") << QByteArray("lvBackLevel1=two\n")
                              << "'two' is not a valid integer value";
    }
    // The rows are read in order and the second one fails: $2 gives level 2 and one finished row,
    // then the bad level ends the load. The caption is read later than the rows, so it keeps its
    // default NewProject.
    void badLevelStopsLoading()
    {
        QFETCH(QByteArray, level);
        QFETCH(QString, message);
        Project project;
        QString error;
        QVERIFY(!load(project,
                      crlf("[Project]\nmeCell=<td/>\nlvBackCount=3\nlvBackLevel0=$2\n")
                          + crlf(level.constData()) + crlf("ProjectCaption=never read\n"),
                      &error));
        QCOMPARE(error, message);
        // What came before stays: the cell template and the first row.
        QCOMPARE(project.cell(), QString("<td/>"));
        QCOMPARE(project.backRows().count(), 1);
        QCOMPARE(project.backRows().at(0).Level, 2);
        QCOMPARE(project.projectObject()->Caption(), QString("NewProject"));
        // The file name is already set when the load fails, so a caller cannot tell from it that
        // the project was read completely.
        QCOMPARE(project.ProjectFileName(), QString("/x/test.kpg"));
    }

    // With no key for the file or the level, a counted row falls back to main.htm and level 1, one
    // step up.
    void missingLevelKeyIsOne()
    {
        Project project;
        QVERIFY(load(project, crlf("[Project]\nlvBackCount=1\n")));
        QCOMPARE(project.backRows().at(0).Link, QString("../main.htm"));
    }

    // Each count is refused by the node limit that the message quotes. In the last row neither
    // theme is too large alone, but 600000 + 600000 = 1200000 exceeds 1000000, so the limit
    // applies to the running sum and the message names the theme that crossed it. Hexadecimal
    // counts are reported in decimal: $7FFFFFFF as 2147483647.
    void hostileCounts_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::newRow("themes") << crlf("[Project]\nThemeCount=2000000000\n")
                                << "ThemeCount=2000000000";
        QTest::newRow("rows") << crlf("[Project]\nlvBackCount=2147483647\n")
                              << "lvBackCount=2147483647";
        QTest::newRow("pictures") << crlf("[Project]\nThemeCount=1\n[Theme0]\nPicCount=$7FFFFFFF\n")
                                  << "[Theme0] PicCount=2147483647";
        QTest::newRow("all nodes together") << crlf(
            "[Project]\nThemeCount=3\n[Theme0]\nPicCount=600000\n[Theme1]\nPicCount=600000\n")
                                            << "[Theme1] PicCount=600000";
    }
    void hostileCounts()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        Project project;
        QString error;
        QVERIFY(!load(project, file, &error));
        QVERIFY2(error.contains(key), qPrintable(error));
        QVERIFY(error.contains("1000000"));
        // Nothing may be built before the counts are checked. Otherwise the load would fail only
        // after allocating a large number of nodes.
        QCOMPARE(project.themeCount(), 0);

        // Refused before the open project is touched.
        Project open;
        // The second project has content to lose. Its caption and its single picture must still be
        // there after the refusal, unlike with a bad level, where loading has already begun to
        // replace the project.
        QVERIFY(load(open,
                     crlf("[Project]\nProjectCaption=open\nThemeCount=1\n[Theme0]\nPicCount=1\n")));
        QVERIFY(!load(open, file, &error));
        QCOMPARE(open.projectObject()->Caption(), QString("open"));
        QCOMPARE(open.pictureCount(), 1);
    }

    // A file of more sections than any project holds is not read: no memory for millions of
    // them, and the open project stays.
    void tooManySectionsRefused()
    {
        Project open;
        QVERIFY(load(open, crlf("[Project]\nProjectCaption=open\n")));
        QByteArray file;
        file.reserve(9 * (MaxProjectCount + 20));
        // Every header is a different name, so the sections cannot be merged into one, and twenty
        // beyond MaxProjectCount puts the file over the limit on headers alone. No count key is
        // involved, so the check on counts could not catch it.
        for (int i = 0; i < MaxProjectCount + 20; ++i)
            file += "[S" + QByteArray::number(i) + "]\r\n";
        QString error;
        QVERIFY(!load(open, file, &error));
        // The word is Russian for "sections" and tells this refusal apart from the one for counts.
        QVERIFY2(error.contains(QStringLiteral("разделов")), qPrintable(error));
        QCOMPARE(open.projectObject()->Caption(), QString("open"));
    }

    // A negative count acts as 0 and is not an error, so -4 rows and -1 themes load as an empty
    // project.
    void negativeCountsAddNothing()
    {
        Project project;
        QVERIFY(load(project, crlf("[Project]\nlvBackCount=-4\nThemeCount=-1\n")));
        QCOMPARE(project.backRows().count(), 0);
        QCOMPARE(project.themeCount(), 0);
    }

    // Whatever bytes come, loading ends with the rules' values or a clear failure.
    void survivesBadBytes_data()
    {
        // The rows range from random-looking bytes to the whole example with other line ends. They
        // are fixed, so a failure can be repeated.
        QTest::addColumn<QByteArray>("bytes");
        QByteArray garbage;
        // The step 7919 is odd, so any 256 bytes in a row contain each byte value once, control
        // characters and NUL included. The sequence starts 13, 252, 235.
        for (int i = 0; i < 4096; ++i)
            garbage.append(char((i * 7919 + 13) % 256));
        QTest::newRow("binary garbage") << garbage;
        // Cuts by size and not at a line end, as an interrupted copy might.
        QTest::newRow("truncated") << ExampleFile.left(ExampleFile.size() / 2);
        // 8 << 20 is 8388608 bytes without a single line break, equals sign or bracket.
        QTest::newRow("one huge line") << QByteArray(8 << 20, 'x');
        QTest::newRow("only = and [") << QByteArray("=\r\n[\r\n=\r\n[[[\r\n]\r\n");
        QTest::newRow("undefined byte 0x98")
            << QByteArray("[Project]\r\nProjectCaption=a\x98z\r\n");
        QTest::newRow("CR only") << QByteArray(ExampleFile).replace("\r\n", "\r");
        QTest::newRow("LF only") << QByteArray(ExampleFile).replace("\r\n", "\n");
        QTest::newRow("UTF-8 without mark")
            << QByteArray("[Project]\r\nProjectCaption=\xD0\x9F\r\n");
        // The explicit length carries the array past the NUL, where the constructor would
        // otherwise stop.
        QTest::newRow("NUL bytes") << QByteArray("[Project]\r\nProjectCaption=a\0b\r\n", 30);
    }
    // Asserts what holds for every row whether the load succeeds or fails: the tree still has its
    // root, and there is at most the one theme of the example.
    void survivesBadBytes()
    {
        QFETCH(QByteArray, bytes);
        Project project;
        QString error;
        // The result is ignored on purpose, because both outcomes are acceptable here.
        load(project, bytes, &error);
        QVERIFY(project.ProjectNode());
        QVERIFY(project.themeCount() <= 1);
        // Line ends of any kind read the same values.
        if (QByteArray(QTest::currentDataTag()).endsWith("only") && bytes.size() > 100) {
            QCOMPARE(projectFileBytes(project), ExampleFile);
        }
    }

    // Code page 1251 assigns no character to 0x98. The byte must still come back unchanged, so
    // opening and saving a file cannot damage such a value.
    void undefinedByteRoundTrips()
    {
        Project project;
        QVERIFY(load(project, QByteArray("[Project]\r\nProjectCaption=a\x98z\r\n")));
        QVERIFY(projectFileBytes(project).contains("ProjectCaption=a\x98z\r\n"));
    }

    // The bytes D0 9F are П in UTF-8 but the two letters Р and џ in code page 1251. The loader
    // goes by the mark and does not guess from the content.
    void utf8WithoutMarkIsCp1251()
    {
        // Without the mark a file is code page 1251, as the format always was.
        Project project;
        QVERIFY(load(project, QByteArray("[Project]\r\nProjectCaption=\xD0\x9F\r\n")));
        QCOMPARE(project.projectObject()->Caption(), QString("Рџ"));
    }

    // A file that does not exist loads successfully, as if it were empty, and the project takes
    // its name. There are no link rows, unlike in a new project, because a missing lvBackCount
    // means none.
    void missingFileGivesDefaults()
    {
        Project project;
        project.NewProject("/prog");
        QString error;
        const QString missing = path("does-not-exist.kpg");
        QVERIFY(LoadProject(project, missing, "/prog", &error));
        QCOMPARE(project.ProjectFileName(), missing);
        QCOMPARE(project.backRows().count(), 0);
        QCOMPARE(project.cell(), Project::DefaultCell);
        QCOMPARE(project.projectObject()->Caption(), QString("NewProject"));
        QVERIFY(project.projectObject()->Path().isEmpty());
        QVERIFY(!project.Modified());
    }

    // Here the file exists but reading fails, which is an error and not an empty project. The
    // failure comes before anything is replaced, so the theme added by hand stays and the file
    // name is still empty.
    void unreadableFileLeavesProject()
    {
        Project project;
        project.NewProject("/prog");
        project.AddThemeNode();
        QString error;
        // A folder where the file should be: it exists but cannot be read.
        QVERIFY(QDir(m_dir.path()).mkpath("folder.kpg"));
        QVERIFY(!LoadProject(project, path("folder.kpg"), "/prog", &error));
        QVERIFY2(error.contains("folder.kpg"), qPrintable(error));
        QCOMPARE(project.themeCount(), 1);
        QVERIFY(project.ProjectFileName().isEmpty());
    }

    // The old file has a section the new project lacks. Updating keys in place would leave it
    // behind, so the save has to write the file from scratch.
    void saveReplacesWholeFile()
    {
        const QString file = path("replace.kpg");
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ExampleFile + "[Theme7]\r\nThemeCaption=old\r\n");
        }
        Project project;
        project.NewProject("/prog");
        QString error;
        QVERIFY(SaveProject(project, file, &error));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray saved = f.readAll();
        // The compiler joins the two adjacent literals into Theme7.
        QVERIFY(!saved.contains("Theme"
                                "7"));
        QVERIFY(saved.endsWith("ThemeCount=0\r\n"));
    }

    // Tries two reasons for a failed save: a parent that is not a folder, and a folder without
    // write permission. In the second an earlier file exists and must keep its content.
    void failedSaveKeepsOldFile()
    {
        Project project;
        project.NewProject("/prog");
        project.SetModified(true);
        QString error;
        // The parent is a file: no temporary file can be made there, not even by root.
        const QString blocker = path("blocker");
        {
            QFile f(blocker);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        const QString target = blocker + "/p.kpg";
        QVERIFY(!SaveProject(project, target, &error));
        // ENOTDIR is what the system reports when a part of the path is a file and not a folder.
        // The message has to carry the full target and that reason.
        QCOMPARE(error, QString("Unable to write to %1: %2").arg(target, fileio::reason(ENOTDIR)));
        // The edits exist only in memory after a failed save, so the project must still count as
        // modified. Its file name has nevertheless changed to the target.
        QVERIFY(project.Modified());
        QCOMPARE(project.ProjectFileName(), target);

        // Permission bits do not stop root: into the read-only folder it saves without the
        // privileges that override them.
        RUN_WITHOUT_PRIVILEGES([&] {
            const QString lockedDir = path("locked");
            QVERIFY(QDir(m_dir.path()).mkpath("locked"));
            const QString old = lockedDir + "/old.kpg";
            {
                QFile f(old);
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write(ExampleFile);
            }
            // Takes away the right to create or rename entries in the folder, while the execute
            // bit keeps old.kpg reachable. The file itself is not made read-only, so it is the
            // folder that stops the save.
            QFile::setPermissions(lockedDir, QFile::ReadOwner | QFile::ExeOwner);
            QVERIFY(!SaveProject(project, old, &error));
            // Restored before the content is checked, because a failing check returns at once, and
            // the temporary folder cannot be emptied while this one is locked.
            QFile::setPermissions(lockedDir,
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile f(old);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), ExampleFile);
        });
    }

    // Blanks at the ends and enclosing quotes would be dropped by reading: such values are
    // written quoted and come back exactly.
    void awkwardValuesComeBack_data()
    {
        // Each row gives a caption and the exact line it must produce. Reading strips one pair of
        // quotes, so "Best" is written as ""Best"" and loses just the added pair. A single quote
        // at the start is no pair and nothing would be stripped, so that value needs no
        // protection. The bytes in the first row are Море in code page 1251.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("blanks at the ends")
            << "  Море  " << QByteArray("ProjectCaption=\"  \xCC\xEE\xF0\xE5  \"\r\n");
        QTest::newRow("double quotes")
            << "\"Best\"" << QByteArray("ProjectCaption=\"\"Best\"\"\r\n");
        QTest::newRow("single quotes") << "'x'" << QByteArray("ProjectCaption=\"'x'\"\r\n");
        QTest::newRow("one quote stays plain") << "\"x" << QByteArray("ProjectCaption=\"x\r\n");
        QTest::newRow("inner blanks stay plain") << "a b" << QByteArray("ProjectCaption=a b\r\n");
    }
    void awkwardValuesComeBack()
    {
        QFETCH(QString, caption);
        QFETCH(QByteArray, line);
        Project project;
        project.NewProject("/prog");
        project.projectObject()->SetCaption(caption);
        const QByteArray bytes = projectFileBytes(project);
        QVERIFY2(bytes.contains(line), bytes.constData());
        Project loaded;
        QVERIFY(load(loaded, bytes));
        QCOMPARE(loaded.projectObject()->Caption(), caption);
    }

    // A project from elsewhere names its files relative to itself: opened from any folder,
    // they are found beside the project file, never in the folder the program started in.
    void relativeNamesBesideProjectFile_data()
    {
        // One column for each kind of name in the file, because they don't all follow the same
        // rule. The folders in these rows need not exist, as the expected results follow from the
        // text of the names alone.
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("projectPath");
        QTest::addColumn<QString>("listTemplate");
        QTest::addColumn<QString>("themePath");
        QTest::addColumn<QString>("themeTemplate");
        QTest::addColumn<QString>("picTemplate");
        QTest::addColumn<QString>("picture");
        // With the project at /home/u/trip/p.kpg, tpl/index.htm becomes
        // /home/u/trip/tpl/index.htm, the ./ disappears, and ../shared/pic.htm climbs to
        // /home/u/shared/pic.htm. The theme folder gallery1 is left as it is.
        const QByteArray relative = crlf(
            "[Project]\nProjectPath=.ssh\nHTMLProject=tpl/index.htm\nThemeCount=1\n"
            "[Theme0]\nThemePath=gallery1\nHTMLTheme=./tpl/theme.htm\nHTMLPic=../shared/pic.htm\n"
            "PicCount=1\n[Theme0_Pic0]\nPicPath=authorized_keys\n");
        QTest::newRow("relative") << relative << "/home/u/trip/.ssh"
                                  << "/home/u/trip/tpl/index.htm"
                                  << "gallery1"
                                  << "/home/u/trip/tpl/theme.htm"
                                  << "/home/u/shared/pic.htm"
                                  << "/home/u/trip/authorized_keys";
        // Names that start at the root keep their text, even though the project file lies
        // elsewhere.
        const QByteArray absolute
            = crlf("[Project]\nProjectPath=/srv/www\nHTMLProject=/t/i.htm\nThemeCount=1\n"
                   "[Theme0]\nThemePath=sub/dir\nHTMLTheme=/t/t.htm\nHTMLPic=/t/p.htm\n"
                   "PicCount=1\n[Theme0_Pic0]\nPicPath=/photos/a.jpg\n");
        QTest::newRow("absolute") << absolute << "/srv/www"
                                  << "/t/i.htm"
                                  << "sub/dir"
                                  << "/t/t.htm"
                                  << "/t/p.htm"
                                  << "/photos/a.jpg";
        // Names of another system cannot be made right by a folder here; blank stays blank.
        const QByteArray foreign = crlf(
            "[Project]\nProjectPath=D:\\Gallery\nHTMLProject=\\\\server\\i.htm\nThemeCount=1\n"
            "[Theme0]\nThemePath=..\nHTMLTheme=\"  \"\nHTMLPic=\n"
            "PicCount=1\n[Theme0_Pic0]\nPicPath=c:/photos/a.jpg\n");
        QTest::newRow("foreign and blank") << foreign << "D:\\Gallery"
                                           << "\\\\server\\i.htm"
                                           << ".."
                                           << "  "
                                           << ""
                                           << "c:/photos/a.jpg";
    }
    void relativeNamesBesideProjectFile()
    {
        // QFETCH is needed just for the input. QTEST below fetches the expected value itself, from
        // the column it is given by name.
        QFETCH(QByteArray, file);
        Project project;
        QString error;
        QVERIFY(LoadProjectFromBytes(project, file, "/home/u/trip/p.kpg", "/prog", &error));
        const TZeZozirev *root = project.projectObject();
        QTEST(root->Path(), "projectPath");
        QTEST(root->Template(), "listTemplate");
        const TZeZozirev *theme = zeObject(project.ProjectNode()->child(0));
        // A theme's folder lies in the output folder, as it always did.
        QTEST(theme->Path(), "themePath");
        QTEST(theme->Template(), "themeTemplate");
        QTEST(theme->PicTemplate(), "picTemplate");
        QTEST(picObject(project.ProjectNode()->child(0)->child(0))->Path(), "picture");
    }

    // A project file named relative to the current folder resolves against where it lies.
    void relativeProjectFileName()
    {
        QVERIFY(QDir(m_dir.path()).mkpath("elsewhere/trip"));
        {
            QFile f(path("elsewhere/trip/p.kpg"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(crlf("[Project]\nProjectPath=out\nThemeCount=0\n"));
        }
        // The current folder belongs to the whole process. It is put back before the result is
        // checked, because a failing QVERIFY returns at once and would leave later tests running
        // in the wrong folder.
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(path("elsewhere")));
        Project project;
        QString error;
        const bool loaded = LoadProject(project, "trip/p.kpg", "/prog", &error);
        QDir::setCurrent(before);
        QVERIFY2(loaded, qPrintable(error));
        // The name has to come out absolute: left relative, it would point somewhere else as soon
        // as the current folder changed.
        QCOMPARE(project.projectObject()->Path(), QDir::cleanPath(path("elsewhere/trip/out")));
    }

    // A line holds one value: a name with a line break would come back as another name (or
    // as more keys), so a project holding one is not saved, and the old file stays.
    void nameWithLineBreakIsNotSaved_data()
    {
        // where picks the field that gets the bad name, and shown is how the message must print
        // it, with each break as a visible backslash and letter. The second picture row would
        // smuggle a ThemeCount key into the file if its name were written as it stands.
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("picture, LF") << "picture"
                                     << "/photos/a\nb.jpg"
                                     << "/photos/a\\nb.jpg";
        QTest::newRow("picture folder, CR LF") << "picture"
                                               << "/photos/x\r\nThemeCount=9/a.jpg"
                                               << "/photos/x\\r\\nThemeCount=9/a.jpg";
        QTest::newRow("theme template") << "template"
                                        << "/tpl/\rt.htm"
                                        << "/tpl/\\rt.htm";
        QTest::newRow("output folder") << "output"
                                       << "/out\n"
                                       << "/out\\n";
    }
    void nameWithLineBreakIsNotSaved()
    {
        QFETCH(QString, where);
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // The replace() works on the finished name, so the blanks in the row tags become hyphens.
        const QString file
            = path(QString("linebreak-%1.kpg").arg(QTest::currentDataTag()).replace(' ', '-'));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(ExampleFile);
        }
        Project project;
        QString error;
        QVERIFY(LoadProject(project, file, "/prog", &error));
        // Makes the theme current, so the added picture or the template lands in it. The last
        // branch needs no theme, since the output folder is a property of the project.
        project.setThemeNode(project.ProjectNode()->child(0));
        if (where == "picture")
            project.AddPicNode(name, false);
        else if (where == "template")
            zeObject(project.ThemeNode())->SetTemplate(name);
        else
            project.projectObject()->SetPath(name);
        project.SetModified(true);
        QVERIFY(!SaveProject(project, file, &error));
        // The message must name both the offending value, in its visible form, and the file that
        // was not written.
        QVERIFY2(error.contains(shown) && error.contains(file), qPrintable(error));
        QVERIFY(project.Modified());
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), ExampleFile);
    }

    // A project in a folder whose own name holds a line break names its files relative to it:
    // those names hold none, so it saves (the builder's marks after a run) and loads back.
    void relativeNamesInAFolderWithALineBreakSave()
    {
        const QString folder = path("line\nbreak");
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + "/p.kpg";
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Project]\r\nProjectPath=out\r\nHTMLProject=index.htm\r\nThemeCount=1\r\n"
                    "[Theme0]\r\nThemePath=t\r\nHTMLTheme=theme.htm\r\nPicCount=1\r\n"
                    "[Theme0_Pic0]\r\nPicPath=a.jpg\r\nPicExecuted=0\r\n");
        }
        Project project;
        QString error;
        QVERIFY(LoadProject(project, file, "/prog", &error));
        KpNode *pic = project.ProjectNode()->child(0)->child(0);
        // In memory the name is absolute and so contains the folder's line break. A check for
        // breaks on this form would refuse the save, so it has to look at the relative form that
        // goes into the file.
        QCOMPARE(picObject(pic)->Path(), folder + "/a.jpg");
        picObject(pic)->SetExecuted(true);
        QVERIFY2(SaveProject(project, file, &error), qPrintable(error));
        Project loaded;
        QVERIFY(LoadProject(loaded, file, "/prog", &error));
        // The second load finds the same absolute names, so shortening them on save and resolving
        // them on load cancel out.
        QCOMPARE(picObject(loaded.ProjectNode()->child(0)->child(0))->Path(), folder + "/a.jpg");
        QVERIFY(picObject(loaded.ProjectNode()->child(0)->child(0))->Executed());
        QCOMPARE(loaded.projectObject()->Path(), folder + "/out");
    }

    // A caption is only text for display, so unlike a file name it does not block the save: each
    // CR or LF turns into one blank. The pair \r\n therefore gives two blanks before ThemeCount=5,
    // which stays part of the caption and adds no themes on load.
    void valuesStayOneLine()
    {
        Project project;
        project.NewProject("/prog");
        project.projectObject()->SetCaption("a\r\nThemeCount=5\nb");
        const QByteArray bytes = projectFileBytes(project);
        QVERIFY(bytes.contains("ProjectCaption=a  ThemeCount=5 b\r\n"));
        Project loaded;
        QVERIFY(load(loaded, bytes));
        QCOMPARE(loaded.themeCount(), 0);
    }
};

// Runs the tests under a QCoreApplication, so they need no display. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_ProjectFile)
#include "tst_projectfile.moc"
