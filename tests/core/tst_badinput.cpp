// Bad input through the whole path, as the builder takes it: the project file loaded, the
// gallery run, the marks saved. Every row is one kind of bad input with the outcome it must
// give; every row also checks what must hold whatever the input: no half-written file under a
// final name, no mark for a picture that was not converted, the project file untouched unless
// marks changed, nothing written outside the output folder.
#include "fakeprogress.h"
#include "image/jpegcodec.h"
#include "image/jpegerror.h"
#include "jpegfixture.h"
#include "model/project.h"
#include "pages/linktext.h"
#include "project/projectfile.h"
#include "run/galleryrun.h"
#include "run/runprogress.h"
#include "text/cp1251.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace fotolist;

namespace {

QByteArray readAll(const QString &fileName)
{
    QFile f(fileName);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeRaw(const QString &fileName, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(fileName).path());
    QFile f(fileName);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A JPEG as cameras and programs write them, through libjpeg itself.
using JpegShape = JpegFixture;

QByteArray makeJpeg(const JpegShape &shape, int width = 64, int height = 48)
{
    std::vector<std::uint8_t> samples(std::size_t(width) * std::size_t(height)
                                      * std::size_t(shape.components));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint8_t((i * 41) % 253);
    return writeJpegFixture(shape, width, height, samples.data());
}

QByteArray goodJpeg()
{
    return makeJpeg(JpegShape());
}

// The same picture with another size in its frame header: a few hundred bytes that claim
// billions of pixels.
QByteArray withFrameSize(QByteArray jpeg, int width, int height)
{
    for (int i = 0; i + 8 < jpeg.size(); ++i) {
        // Baseline or progressive frame header.
        if (std::uint8_t(jpeg[i]) == 0xFF
            && (std::uint8_t(jpeg[i + 1]) == 0xC0 || std::uint8_t(jpeg[i + 1]) == 0xC2)) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xFF);
            break;
        }
    }
    return jpeg;
}

// A JPEG under its final name is whole: it ends with the end-of-image marker and decodes.
bool jpegComplete(const QString &fileName)
{
    const QByteArray bytes = readAll(fileName);
    if (bytes.size() < 4 || !bytes.endsWith("\xFF\xD9"))
        return false;
    RgbImage image;
    return decodeJpeg(bytes, fileName, &image).ok();
}

// A name the temporary file of an interrupted write would have: "x.jpg.AbCdEf".
bool looksTemporary(const QString &fileName)
{
    static const QRegularExpression pattern(
        QStringLiteral("\\.(jpe?g|html?|kpg)\\.[A-Za-z0-9]{6}$"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(fileName).hasMatch();
}

QSet<QString> filesUnder(const QString &folder)
{
    QSet<QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(it.next());
    return files;
}

// The files of one row: sources in src/, templates in tpl/, the gallery in out/.
struct Fixture {
    QString root;
    QString src;
    QString tpl;
    QString out;
    QString kpg;
    QString themePath = QStringLiteral("theme");
    QString outputFolder; // the project's ProjectPath; out unless a row changes it
    QString themeTemplate;
    QString projectCaption = QStringLiteral("Trip");
    QStringList pictures; // full names of the sources, in project order
    // When set, the project file is written as it is instead of the standard one.
    std::optional<QByteArray> kpgBytes;

    void addSource(const QString &name, const QByteArray &bytes)
    {
        QVERIFY(writeRaw(src + name, bytes));
        pictures << src + name;
    }
    void addPicture(const QString &fullName) { pictures << fullName; }
    void setThemeTemplate(const QByteArray &bytes) { QVERIFY(writeRaw(themeTemplate, bytes)); }

    // The standard project: one theme of the pictures, a theme template, a list page.
    QByteArray projectBytes() const
    {
        Project project;
        project.NewProject(root);
        project.projectObject()->SetCaption(projectCaption);
        project.projectObject()->SetPath(outputFolder);
        project.projectObject()->SetTemplate(tpl + QStringLiteral("index.htm"));
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        zeObject(theme)->SetCaption(QStringLiteral("Sea"));
        zeObject(theme)->SetPath(themePath);
        zeObject(theme)->SetTemplate(themeTemplate);
        for (const QString &picture : pictures)
            project.AddPicNode(picture, false);
        return projectFileBytes(project);
    }
};

// What a row must give.
struct Expected {
    enum Stage { LoadFails, RunFinishes, RunFails };
    Stage stage = RunFinishes;
    QString message; // part of the load error or of the run's one error message
    QString errorFile; // the end of the file name the run's error names
    int marked = 0; // pictures marked in the project file afterwards
    bool saved = true; // false: the project file stays byte for byte what it was
};

struct BadInput {
    const char *name;
    std::function<void(Fixture &)> prepare;
    Expected expected;
    std::function<void(const Fixture &)> check; // what else the row must show
};

const QString NotJpeg = QStringLiteral("не является картинкой JPEG");
const QString CannotWrite = QStringLiteral("Не могу записать файл");

Expected loadFails(const QString &message)
{
    return {Expected::LoadFails, message, QString(), 0, false};
}
Expected finishes(int marked)
{
    return {Expected::RunFinishes, QString(), QString(), marked, marked > 0};
}
// The run stops at the bad file; the pictures before it are converted and marked.
Expected failsAt(const QString &message, const QString &file, int marked)
{
    return {Expected::RunFails, message, file, marked, marked > 0};
}

QString page(const Fixture &f, const QString &name = QStringLiteral("theme/theme0.htm"))
{
    return cp1251::toUnicode(readAll(f.out + name));
}

// A picture that is converted, then the bad one, then one the run never reaches.
void aroundBadSource(Fixture &f, const QString &name, const QByteArray &bytes)
{
    f.addSource(QStringLiteral("first.jpg"), goodJpeg());
    f.addSource(name, bytes);
    f.addSource(QStringLiteral("last.jpg"), goodJpeg());
}

const std::vector<BadInput> &badInputs()
{
    static const std::vector<BadInput> rows = [] {
        std::vector<BadInput> r;
        const auto converts = [](const JpegShape &shape) {
            return
                [shape](Fixture &f) { f.addSource(QStringLiteral("photo.jpg"), makeJpeg(shape)); };
        };
        const auto copiesAreColour = [](const Fixture &f) {
            RgbImage image;
            QVERIFY(decodeJpegFile(f.out + QStringLiteral("theme/photo.jpg"), &image).ok());
            QCOMPARE(QSize(image.width, image.height), QSize(1024, 768));
            QVERIFY(decodeJpegFile(f.out + QStringLiteral("theme/tn_photo.jpg"), &image).ok());
            QCOMPARE(QSize(image.width, image.height), QSize(160, 120));
        };

        // Project files.
        r.push_back({"garbage project file",
                     [](Fixture &f) {
                         QByteArray bytes(4096, '\0');
                         QRandomGenerator generator(1251);
                         for (char &c : bytes)
                             c = char(generator.bounded(256));
                         f.kpgBytes = bytes;
                     },
                     // No section is found: the defaults, an empty project, nothing to write.
                     finishes(0), [](const Fixture &f) { QVERIFY(!QFileInfo::exists(f.out)); }});
        r.push_back({"truncated project file",
                     [](Fixture &f) {
                         for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
                             f.addSource(QString::fromLatin1(name), goodJpeg());
                         const QByteArray bytes = f.projectBytes();
                         // Cut inside the last picture's section, before its path.
                         f.kpgBytes = bytes.left(bytes.indexOf("[Theme0_Pic2]") + 8);
                     },
                     // The third picture has no path: the run names the empty source.
                     failsAt(OpenFailedMessage, QString(), 2), nullptr});
        r.push_back({"absurd picture count",
                     [](Fixture &f) {
                         f.kpgBytes
                             = "[Project]\r\nThemeCount=1\r\n[Theme0]\r\nPicCount=2000000\r\n";
                     },
                     loadFails(QStringLiteral("[Theme0] PicCount=2000000")), nullptr});
        r.push_back({"absurd theme count",
                     [](Fixture &f) { f.kpgBytes = "[Project]\r\nThemeCount=$7FFFFFFF\r\n"; },
                     loadFails(QStringLiteral("ThemeCount=2147483647")), nullptr});
        r.push_back({"absurd count over all themes",
                     [](Fixture &f) {
                         f.kpgBytes = "[Project]\r\nThemeCount=2\r\n[Theme0]\r\nPicCount=600000\r\n"
                                      "[Theme1]\r\nPicCount=600000\r\n";
                     },
                     loadFails(QStringLiteral("[Theme1] PicCount=600000")), nullptr});
        r.push_back({"absurd back-link count",
                     [](Fixture &f) { f.kpgBytes = "[Project]\r\nlvBackCount=1000001\r\n"; },
                     loadFails(QStringLiteral("lvBackCount=1000001")), nullptr});
        r.push_back({"largest picture count allowed",
                     [](Fixture &f) {
                         // 70 bytes that make a million nodes: loading and dropping them once
                         // took minutes, each removal searching its siblings from the front.
                         f.kpgBytes = "[Project]\r\nProjectPath=" + f.out.toUtf8()
                             + "\r\nThemeCount=1\r\n[Theme0]\r\nPicCount=999999\r\n";
                     },
                     // No theme template is named: the run stops before the first picture.
                     failsAt(OpenFailedMessage, QString(), 0), nullptr});
        r.push_back({"byte undefined in cp1251",
                     [](Fixture &f) {
                         f.setThemeTemplate("<title>~InsertCaption~</title>~InsertTable~");
                         f.addSource(QStringLiteral("a.jpg"), goodJpeg());
                         QByteArray bytes = f.projectBytes();
                         bytes.replace("ProjectCaption=Trip", "ProjectCaption=T\x98rip");
                         f.kpgBytes = bytes;
                     },
                     finishes(1),
                     // The byte comes back as it was, in the page and in the saved project.
                     [](const Fixture &f) {
                         QVERIFY(readAll(f.out + QStringLiteral("theme/theme0.htm"))
                                     .startsWith("<title>T\x98rip</title>"));
                         QVERIFY(readAll(f.kpg).contains("ProjectCaption=T\x98rip\r\n"));
                     }});
        r.push_back({"broken UTF-8 after the byte-order mark",
                     [](Fixture &f) {
                         f.setThemeTemplate("<title>~InsertCaption~</title>~InsertTable~");
                         f.addSource(QStringLiteral("a.jpg"), goodJpeg());
                         QByteArray bytes = f.projectBytes();
                         bytes.replace("ProjectCaption=Trip", "ProjectCaption=T\xC3(r\xFFip");
                         f.kpgBytes = "\xEF\xBB\xBF" + bytes;
                     },
                     finishes(1),
                     [](const Fixture &f) {
                         QVERIFY2(page(f).startsWith(
                                      QStringLiteral("<title>T&#65533;(r&#65533;ip</title>")),
                                  qPrintable(page(f)));
                     }});

        // Pictures.
        r.push_back({"truncated JPEG",
                     [](Fixture &f) {
                         const QByteArray jpeg = goodJpeg();
                         f.addSource(QStringLiteral("photo.jpg"), jpeg.left(jpeg.size() * 2 / 3));
                     },
                     // The missing part is filled in, as libjpeg does: a warning, not a failure.
                     finishes(1), copiesAreColour});
        r.push_back(
            {"zero-byte JPEG",
             [](Fixture &f) { aroundBadSource(f, QStringLiteral("empty.jpg"), QByteArray()); },
             failsAt(NotJpeg, QStringLiteral("src/empty.jpg"), 1), nullptr});
        // The decoder follows the first bytes, not the name: this is a PNG cut inside its header.
        r.push_back(
            {"PNG named .jpg, cut short",
             [](Fixture &f) {
                 aroundBadSource(
                     f, QStringLiteral("shot.jpg"),
                     QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0",
                                29));
             },
             failsAt(QStringLiteral("Не могу декодировать картинку"),
                     QStringLiteral("src/shot.jpg"), 1),
             nullptr});
        r.push_back(
            {"JPEG cut inside its header",
             [](Fixture &f) { aroundBadSource(f, QStringLiteral("cut.jpg"), goodJpeg().left(60)); },
             failsAt(QStringLiteral("Не могу декодировать картинку"), QStringLiteral("src/cut.jpg"),
                     1),
             nullptr});
        r.push_back({"CMYK JPEG", converts({JCS_CMYK, 4, JCS_CMYK, false, false}), finishes(1),
                     copiesAreColour});
        r.push_back({"Adobe CMYK JPEG", converts({JCS_CMYK, 4, JCS_CMYK, true, false}), finishes(1),
                     copiesAreColour});
        r.push_back({"YCCK JPEG", converts({JCS_CMYK, 4, JCS_YCCK, true, false}), finishes(1),
                     copiesAreColour});
        r.push_back({"grayscale JPEG", converts({JCS_GRAYSCALE, 1, JCS_GRAYSCALE, false, false}),
                     finishes(1), copiesAreColour});
        r.push_back({"progressive JPEG", converts({JCS_RGB, 3, JCS_YCbCr, false, true}),
                     finishes(1), copiesAreColour});
        r.push_back({"bomb-sized JPEG",
                     [](Fixture &f) {
                         aroundBadSource(f, QStringLiteral("bomb.jpg"),
                                         withFrameSize(goodJpeg(), 60000, 60000));
                     },
                     failsAt(QStringLiteral("слишком велика: 60000 x 60000 точек"),
                             QStringLiteral("src/bomb.jpg"), 1),
                     nullptr});

        r.push_back({"progressive bomb within the pixel limit",
                     [](Fixture &f) {
                         // 18000 x 18000 is below the bitmap limit, but a progressive 4:4:4 file
                         // holds 1.9 GB of coefficients whatever the scale it is decoded at.
                         JpegShape shape;
                         shape.progressive = true;
                         shape.fullChroma = true;
                         aroundBadSource(f, QStringLiteral("bomb.jpg"),
                                         withFrameSize(makeJpeg(shape), 18000, 18000));
                     },
                     failsAt(QStringLiteral("слишком велика: 18000 x 18000 точек"),
                             QStringLiteral("src/bomb.jpg"), 1),
                     nullptr});

        // Sources.
        r.push_back({"missing source",
                     [](Fixture &f) {
                         f.addSource(QStringLiteral("first.jpg"), goodJpeg());
                         f.addPicture(f.src + QStringLiteral("gone.jpg"));
                     },
                     failsAt(OpenFailedMessage, QStringLiteral("src/gone.jpg"), 1), nullptr});
        r.push_back({"unreadable source",
                     [](Fixture &f) {
                         f.addSource(QStringLiteral("first.jpg"), goodJpeg());
                         f.addSource(QStringLiteral("locked.jpg"), goodJpeg());
                         QFile::setPermissions(f.src + QStringLiteral("locked.jpg"),
                                               QFileDevice::Permissions());
                         QFile probe(f.src + QStringLiteral("locked.jpg"));
                         if (probe.open(QIODevice::ReadOnly)) {
                             // This user reads any file: a link that points to itself cannot be
                             // read by anyone.
                             probe.close();
                             QFile::remove(f.src + QStringLiteral("locked.jpg"));
                             QVERIFY(QFile::link(f.src + QStringLiteral("locked.jpg"),
                                                 f.src + QStringLiteral("locked.jpg")));
                         }
                     },
                     failsAt(OpenFailedMessage, QStringLiteral("src/locked.jpg"), 1), nullptr});
        r.push_back({"folder in place of a source",
                     [](Fixture &f) {
                         f.addSource(QStringLiteral("first.jpg"), goodJpeg());
                         QVERIFY(QDir().mkpath(f.src + QStringLiteral("album.jpg")));
                         f.addPicture(f.src + QStringLiteral("album.jpg"));
                     },
                     failsAt(OpenFailedMessage, QStringLiteral("src/album.jpg"), 1), nullptr});

        // The output.
        r.push_back({"unwritable output folder",
                     [](Fixture &f) {
                         // A file stands where the output folder should be made; unlike missing
                         // permissions, that stops every user, root included.
                         QVERIFY(writeRaw(f.out.chopped(1), "not a folder"));
                         f.addSource(QStringLiteral("a.jpg"), goodJpeg());
                     },
                     failsAt(CannotWrite, QStringLiteral("out/theme/a.jpg"), 0),
                     [](const Fixture &f) {
                         QCOMPARE(readAll(f.out.chopped(1)), QByteArray("not a folder"));
                     }});
        r.push_back({"folder in place of a copy",
                     [](Fixture &f) {
                         f.addSource(QStringLiteral("a.jpg"), goodJpeg());
                         f.addSource(QStringLiteral("b.jpg"), goodJpeg());
                         QVERIFY(QDir().mkpath(f.out + QStringLiteral("theme/tn_b.jpg")));
                     },
                     // Refused before anything is written.
                     failsAt(CannotWrite, QStringLiteral("out/theme/tn_b.jpg"), 0), nullptr});
        r.push_back({"no output folder",
                     [](Fixture &f) {
                         f.outputFolder = QStringLiteral("  ");
                         f.addSource(QStringLiteral("a.jpg"), goodJpeg());
                     },
                     failsAt(QStringLiteral("Не задан каталог"), QString(), 0), nullptr});

        // Templates.
        r.push_back({"missing template",
                     [](Fixture &f) {
                         f.themeTemplate = f.tpl + QStringLiteral("gone.htm");
                         f.addSource(QStringLiteral("a.jpg"), goodJpeg());
                     },
                     failsAt(OpenFailedMessage, QStringLiteral("tpl/gone.htm"), 0), nullptr});
        r.push_back({"template without tags",
                     [](Fixture &f) {
                         f.setThemeTemplate("<html><body>Nothing to fill in.</body></html>");
                         f.addSource(QStringLiteral("a.jpg"), goodJpeg());
                     },
                     finishes(1),
                     [](const Fixture &f) {
                         QCOMPARE(
                             page(f),
                             QStringLiteral("<html><body>Nothing to fill in.</body></html>\r\n"));
                     }});
        r.push_back(
            {"template with unclosed links",
             [](Fixture &f) {
                 f.setThemeTemplate(
                     "<a href=\"~InsertPrior~\">back ~InsertTable~ <A HREF=\"~InsertNext~\">on");
                 f.addSource(QStringLiteral("a.jpg"), goodJpeg());
             },
             finishes(1),
             // The links are looked for after the table went in: the first one runs to
             // the first "</a>" of a cell and, on the first page, all of it becomes
             // "&nbsp;"; the second finds no "</a>" after it and stays as it is.
             [](const Fixture &f) {
                 const QString text = page(f);
                 QVERIFY2(text.startsWith(QStringLiteral("&nbsp;<br/><b>a.jpg</b></td>\r\n</tr>")),
                          qPrintable(text));
                 QVERIFY2(text.endsWith(QStringLiteral("</table> <A HREF=\"~InsertNext~\">on\r\n")),
                          qPrintable(text));
             }});

        // Names.
        r.push_back(
            {"awkward file names",
             [](Fixture &f) {
                 f.setThemeTemplate("~InsertTable~");
                 for (const QString &name :
                      {QStringLiteral("a b#1%.jpg"), QStringLiteral("снимок «лето».JPG"),
                       QStringLiteral("it's \"q\" <x>.jpg"), QStringLiteral("~InsertNext~.jpg"),
                       QStringLiteral(" lead.jpeg"), QStringLiteral("日本.jpg")})
                     f.addSource(name, goodJpeg());
             },
             finishes(6),
             [](const Fixture &f) {
                 const QString text = page(f);
                 for (const QString &name : f.pictures) {
                     const QString fileName = QFileInfo(name).fileName();
                     QVERIFY2(jpegComplete(f.out + QStringLiteral("theme/tn_") + fileName),
                              qPrintable(fileName));
                     // A tag in a file name stays a name in links (the tildes go in
                     // as %7E) and text in the caption, the file name by default (as
                     // &#126;): the link around it is no neighbour's link.
                     if (fileName.startsWith(QLatin1Char('~')))
                         QVERIFY(text.contains(QStringLiteral("&#126;InsertNext&#126;.jpg")));
                     QVERIFY2(text.contains(QStringLiteral("src=\"")
                                            + linkText(QStringLiteral("tn_") + fileName)
                                            + QLatin1Char('"')),
                              qPrintable(fileName));
                 }
             }});
        r.push_back({"theme path climbing out",
                     [](Fixture &f) {
                         f.themePath = QStringLiteral("sub/../../escaped");
                         f.addSource(QStringLiteral("a.jpg"), goodJpeg());
                     },
                     failsAt(QStringLiteral("должен лежать внутри каталога проекта"), QString(), 0),
                     nullptr});
        r.push_back({"absolute theme path",
                     [](Fixture &f) {
                         f.themePath = f.root + QStringLiteral("/escaped");
                         f.addSource(QStringLiteral("a.jpg"), goodJpeg());
                     },
                     failsAt(QStringLiteral("должен лежать внутри каталога проекта"), QString(), 0),
                     nullptr});
        r.push_back({"theme path with backslashes climbing out",
                     [](Fixture &f) {
                         f.themePath = QStringLiteral("..\\escaped");
                         f.addSource(QStringLiteral("a.jpg"), goodJpeg());
                     },
                     failsAt(QStringLiteral("должен лежать внутри каталога проекта"), QString(), 0),
                     nullptr});
        return r;
    }();
    return rows;
}

} // namespace

class tst_BadInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void badInput_data();
    void badInput();
};

void tst_BadInput::badInput_data()
{
    QTest::addColumn<int>("row");
    for (std::size_t i = 0; i < badInputs().size(); ++i)
        QTest::newRow(badInputs()[i].name) << int(i);
}

void tst_BadInput::badInput()
{
    QFETCH(int, row);
    const BadInput &input = badInputs()[std::size_t(row)];
    const Expected &expected = input.expected;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Fixture f;
    f.root = dir.path();
    f.src = f.root + QStringLiteral("/src/");
    f.tpl = f.root + QStringLiteral("/tpl/");
    f.out = f.root + QStringLiteral("/out/");
    f.outputFolder = f.out;
    f.kpg = f.root + QStringLiteral("/project.kpg");
    f.themeTemplate = f.tpl + QStringLiteral("theme.htm");
    QVERIFY(QDir().mkpath(f.src));
    f.setThemeTemplate(
        "<h1>~InsertCaption~: ~InsertThemeCaption~</h1>\r\n~InsertTable~\r\n~InsertNavigator~");
    QVERIFY(writeRaw(f.tpl + QStringLiteral("index.htm"),
                     "<a href=\"~InsertPathTheme~\">~InsertListThemeCaption~</a>"));
    input.prepare(f);
    if (QTest::currentTestFailed())
        return;
    const QByteArray before = f.kpgBytes ? *f.kpgBytes : f.projectBytes();
    QVERIFY(writeRaw(f.kpg, before));
    const QSet<QString> filesBefore = filesUnder(f.root);

    // What the builder does: load, run, save the marks when they changed.
    Project project;
    QString error;
    const bool loaded = LoadProject(project, f.kpg, f.root, &error);
    QCOMPARE(loaded, expected.stage != Expected::LoadFails);
    if (!loaded) {
        QVERIFY2(error.contains(expected.message), qPrintable(error));
    } else {
        FakeProgress progress;
        const RunOutcome outcome = RunGallery(project, progress, RunOptions {true, 2});
        if (expected.stage == Expected::RunFinishes) {
            QCOMPARE(outcome, RunOutcome::Finished);
            QVERIFY(progress.errors.isEmpty());
        } else {
            QCOMPARE(outcome, RunOutcome::Failed);
            QCOMPARE(progress.errors.size(), 1);
            const RunError &runError = progress.errors.first();
            QVERIFY2(runError.message.contains(expected.message), qPrintable(runError.message));
            QVERIFY2(runError.fileName.endsWith(expected.errorFile), qPrintable(runError.fileName));
            if (!expected.errorFile.isEmpty() && runError.kind == RunError::Other)
                QVERIFY2(runError.message.contains(QFileInfo(expected.errorFile).fileName()),
                         qPrintable(runError.message));
        }
        if (project.Modified())
            QVERIFY2(SaveProject(project, f.kpg, &error), qPrintable(error));
    }

    project.NewProject(f.root); // the nodes go before the saved file is loaded once more

    // The project file changes only when marks were set.
    const QByteArray after = readAll(f.kpg);
    if (!expected.saved)
        QCOMPARE(after, before);

    // Every mark stands for two complete copies.
    Project saved;
    QVERIFY(LoadProjectFromBytes(saved, after, f.kpg, f.root, &error) || !loaded);
    int marked = 0;
    if (loaded) {
        for (const KpNode *themeNode : saved.ProjectNode()->children()) {
            const QString folder
                = QDir(f.outputFolder).filePath(zeObject(themeNode)->Path()) + QLatin1Char('/');
            for (const KpNode *picNode : themeNode->children()) {
                const TZeZozirevPic *pic = picObject(picNode);
                if (!pic->Executed())
                    continue;
                ++marked;
                const QString name = QFileInfo(pic->Path()).fileName();
                QVERIFY2(jpegComplete(folder + name), qPrintable(folder + name));
                QVERIFY2(jpegComplete(folder + QStringLiteral("tn_") + name), qPrintable(name));
            }
        }
    }
    QCOMPARE(marked, expected.marked);

    // Whatever was written lies in the output folder, is whole under its final name and
    // leaves no temporary file behind.
    for (const QString &file : filesUnder(f.root)) {
        if (filesBefore.contains(file) || file == f.kpg)
            continue;
        QVERIFY2(file.startsWith(f.out), qPrintable(file));
        QVERIFY2(!looksTemporary(file), qPrintable(file));
        const QString suffix = QFileInfo(file).suffix().toLower();
        if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
            QVERIFY2(jpegComplete(file), qPrintable(file));
        else if (suffix == QLatin1String("htm"))
            QVERIFY2(readAll(file).endsWith("\r\n"), qPrintable(file));
    }

    if (input.check)
        input.check(f);
}

QTEST_GUILESS_MAIN(tst_BadInput)
#include "tst_badinput.moc"
