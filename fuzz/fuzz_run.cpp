// A whole small run: a project file, a template and a JPEG from the input, loaded with
// LoadProjectFromBytes and built by RunGallery into an output folder of a sandbox in RAM.
//
// Input: one control byte, then the project file, the template and the JPEG, separated by
// the byte 0x1E (the JPEG, last, may hold that byte too).
//   control bits 0 and 3 both set: build the gallery once more on two worker threads and
//     compare
//   control bit 1: build the pictures only
//   control bit 2: large copies at the smallest size of the table (640 x 480) where the file
//     asks for one; otherwise every picture is left as it is ("Оставить как есть", copied
//     unchanged) and only its thumbnail is made. Blowing a tiny source up to 1365 pixels
//     took nine tenths of an execution.
//
// The sandbox is /dev/shm/fotolist-fuzz-<pid>/run/w/w/w: the project file, the template
// (t.htm) and the sources (src/) lie there, the output folder is out/. Every template the
// project names is taken to be t.htm, every picture's source keeps its file name but lies in
// src/ (holding the JPEG), and the output folder is out/: the theme folders, sizes, captions,
// cells, back links and marks are the file's. A file naming more than MaxThemes themes or
// MaxPictures pictures is skipped, so one execution stays within milliseconds.
//
// Beyond not crashing, the run
//   - ends in one of its outcomes, says so once, fails exactly when it reported an error, and
//     never stops (nothing asks it to);
//   - writes nothing outside its output folder: the whole sandbox, three folders above the
//     output folder included, is the same before and after the run but for out/, and a theme
//     folder that checkGalleryFolders lets through lies inside out/;
//   - leaves no temporary file behind;
//   - writes copies that decode: every .jpg it writes is a source byte for byte (a picture
//     left as it is) or decodes;
//   - writes the same files on two worker threads as on its own thread.
#include "fuzzcommon.h"
#include "image/jpegcodec.h"
#include "model/kpnode.h"
#include "model/kpobj.h"
#include "model/project.h"
#include "pages/presets.h"
#include "project/profile.h"
#include "project/projectfile.h"
#include "run/galleryrun.h"
#include "text/textfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

using namespace fotolist;
using fuzzcommon::fail;

namespace {

constexpr qint64 MaxThemes = 3;
constexpr qint64 MaxPictures = 4;
constexpr qint64 MaxBackRows = 8;
// The source's pixels: a larger picture only makes the copies slower to decode and scale
// (decoding took most of the slowest inputs' time at 256 K pixels). 64 K pixels are more
// than a thumbnail's, so thumbnails are still made smaller and large copies larger.
constexpr qint64 MaxSourcePixels = 64 * 1024;
constexpr char Separator = '\x1e';

struct Sandbox {
    QString root; // what is compared before and after
    QString base; // root/w/w/w
    QString out; // base/out
    QString sources; // base/src/
    QString projectFile;
    QString templateFile;
};

const Sandbox &sandbox()
{
    static const Sandbox s = [] {
        Sandbox made;
        made.root = fuzzcommon::scratchFolder(QStringLiteral("run"));
        made.base = made.root + QStringLiteral("/w/w/w");
        made.out = made.base + QStringLiteral("/out");
        made.sources = made.base + QStringLiteral("/src/");
        made.projectFile = made.base + QStringLiteral("/project.kpg");
        made.templateFile = made.base + QStringLiteral("/t.htm");
        if (!QDir().mkpath(made.sources) || !QDir().mkpath(made.out))
            fail("cannot make the sandbox", made.base);
        return made;
    }();
    return s;
}

// Writes bytes to fileName unless the file already holds exactly these bytes. A hash of the
// name and of what was written last is kept in a fixed table, no copy and nothing on the
// heap: memory kept from one input to the next makes libFuzzer suspect a leak and run the
// input once more under the leak checker.
struct WrittenStamp {
    std::size_t name = 0;
    std::size_t bytes = 0;
};
constexpr int StampSlots = 64;
WrittenStamp writtenStamps[StampSlots];

void forgetWritten()
{
    for (WrittenStamp &stamp : writtenStamps)
        stamp = WrittenStamp();
}

bool writeOnce(const QString &fileName, const QByteArray &bytes)
{
    const std::size_t name = qHash(fileName, std::size_t(1)) | 1;
    const std::size_t stamp = qHash(bytes, std::size_t(bytes.size())) | 1;
    WrittenStamp &slot = writtenStamps[name % StampSlots];
    const QByteArray path = QFile::encodeName(fileName);
    if (slot.name == name && slot.bytes == stamp && ::access(path.constData(), F_OK) == 0)
        return true;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (put <= 0)
            break;
        done += put;
    }
    ::close(fd);
    if (done != bytes.size())
        return false;
    slot = {name, stamp};
    return true;
}

// Themes, pictures and back-link rows the file names, without building anything.
bool withinBudget(const QByteArray &bytes)
{
    const ProfileReader ini(textfile::decode(bytes));
    const QString project = QStringLiteral("Project");
    const qint64 themes = ini.readInteger(project, QStringLiteral("ThemeCount"), 0);
    if (themes > MaxThemes
        || ini.readInteger(project, QStringLiteral("lvBackCount"), 0) > MaxBackRows)
        return false;
    qint64 pictures = 0;
    for (qint64 t = 0; t < themes; ++t)
        pictures += qMax<qint64>(
            ini.readInteger(QStringLiteral("Theme%1").arg(t), QStringLiteral("PicCount"), 0), 0);
    return pictures <= MaxPictures;
}

bool isTemporaryName(const QString &name)
{
    return name.startsWith(QLatin1String(".fotolist-")) && name.size() == 16;
}

// Loads the project and moves everything it reads into the sandbox. False skips the input.
bool prepare(Project &project, const QByteArray &kpg, const QByteArray &jpeg, bool largeCopies,
             QSet<QString> *sourceNames)
{
    const Sandbox &s = sandbox();
    QString error;
    if (!LoadProjectFromBytes(project, kpg, s.projectFile, s.base + QStringLiteral("/program"),
                              &error)) {
        if (error.isEmpty())
            fail("a project refused without a message");
        return false;
    }
    if (project.themeCount() > MaxThemes || project.pictureCount() > MaxPictures)
        fail("the project holds more than its file names");

    TZeZozirev *root = project.projectObject();
    root->SetPath(s.out);
    if (!root->Template().isEmpty())
        root->SetTemplate(s.templateFile);
    KpNode *projectNode = project.ProjectNode();
    for (int t = 0; projectNode && t < projectNode->childCount(); ++t) {
        KpNode *themeNode = projectNode->child(t);
        if (TZeZozirev *theme = zeObject(themeNode)) {
            if (!theme->Template().isEmpty())
                theme->SetTemplate(s.templateFile);
            if (!theme->PicTemplate().isEmpty())
                theme->SetPicTemplate(s.templateFile);
        }
        for (int p = 0; p < themeNode->childCount(); ++p) {
            TZeZozirevPic *pic = picObject(themeNode->child(p));
            if (!pic)
                continue;
            if (!largeCopies)
                pic->SetResizeIndex(0);
            else if (pic->ResizeIndex() > 0 && pic->ResizeIndex() < int(PicSizes.size()))
                pic->SetResizeIndex(int(PicSizes.size()) - 1);
            QString name = QFileInfo(pic->Path()).fileName();
            if (name.isEmpty())
                name = QStringLiteral("x.jpg");
            if (name.contains(QChar(0)) || name == QLatin1String("..") || name == QLatin1String(".")
                || isTemporaryName(name))
                return false;
            pic->SetPath(s.sources + name);
            if (!sourceNames->contains(name)) {
                if (!writeOnce(s.sources + name, jpeg))
                    return false; // a name the file system does not take (too long)
                sourceNames->insert(name);
            }
        }
    }

    // A theme folder the run accepts lies inside the output folder. A theme without pictures
    // has no folder: the run writes nothing for it, wherever its path points.
    if (checkGalleryFolders(project).isEmpty()) {
        const QString out = QDir::cleanPath(s.out);
        for (int t = 0; projectNode && t < projectNode->childCount(); ++t) {
            const TZeZozirev *theme = zeObject(projectNode->child(t));
            if (!theme || !projectNode->child(t)->hasChildren())
                continue;
            const QString folder = QDir::cleanPath(out + QLatin1Char('/') + theme->Path());
            if (folder != out && !folder.startsWith(out + QLatin1Char('/')))
                fail("an accepted theme folder lies outside the output folder", theme->Path());
        }
    }
    return true;
}

void emptyOutput()
{
    const Sandbox &s = sandbox();
    if (!fuzzcommon::emptyFolder(s.out))
        fail("cannot empty the output folder", s.out);
}

// Runs the gallery into the emptied output folder and checks what the run says and writes.
// Returns the output folder's files.
QMap<QString, QByteArray> runOnce(const QByteArray &kpg, const QByteArray &jpeg, bool full,
                                  bool largeCopies, int threads, RunOutcome *outcome, bool *skipped)
{
    const Sandbox &s = sandbox();
    emptyOutput();
    // Sources of earlier inputs stay until there are many; the listing reads them all.
    if (fuzzcommon::entryCount(s.sources) > 8) {
        QDir(s.sources).removeRecursively();
        QDir().mkpath(s.sources);
        forgetWritten();
        if (!writeOnce(s.projectFile, kpg))
            fail("cannot write the project file again");
    }
    Project project;
    QSet<QString> sourceNames;
    if (!prepare(project, kpg, jpeg, largeCopies, &sourceNames)) {
        *skipped = true;
        return {};
    }
    const QMap<QByteArray, fuzzcommon::EntryStat> before = fuzzcommon::listTree(s.root);

    fuzzcommon::QuietProgress progress;
    fuzzcommon::refuseThreads = threads <= 1;
    RunOptions options;
    options.full = full;
    options.threads = threads;
    *outcome = RunGallery(project, progress, options);
    fuzzcommon::refuseThreads = false;
    if (*outcome != RunOutcome::Finished && *outcome != RunOutcome::Failed
        && *outcome != RunOutcome::Stopped)
        fail("the run returned no outcome of its own");
    if (*outcome == RunOutcome::Stopped)
        fail("a run that was never asked to stop stopped");
    if (progress.finished != 1)
        fail("the run did not say once that it is over");
    if ((*outcome == RunOutcome::Failed) != (progress.errors > 0))
        fail("the run failed without an error, or reported one and finished");

    const QMap<QByteArray, fuzzcommon::EntryStat> after = fuzzcommon::listTree(s.root);
    const QByteArray outPrefix = QFile::encodeName(QDir(s.root).relativeFilePath(s.out)) + '/';
    QMap<QString, QByteArray> written;
    for (auto it = after.constBegin(); it != after.constEnd(); ++it) {
        const QString path = QFile::decodeName(it.key());
        if (isTemporaryName(QFileInfo(path).fileName()))
            fail("the run left a temporary file", path);
        if (it.key().startsWith(outPrefix)) {
            const QString inOut = path.mid(outPrefix.size());
            if (inOut.endsWith(QLatin1Char('/')))
                written.insert(inOut, QByteArray());
            else if (S_ISLNK(it.value().mode))
                written.insert(inOut, "link");
            else if (S_ISREG(it.value().mode))
                written.insert(
                    inOut,
                    fuzzcommon::readRegular(s.out + QLatin1Char('/') + inOut, it.value().size));
            else
                written.insert(inOut, fuzzcommon::readFile(s.out + QLatin1Char('/') + inOut));
            continue;
        }
        const auto was = before.constFind(it.key());
        if (was == before.constEnd())
            fail("the run wrote outside its output folder", path);
        if (was.value() != it.value())
            fail("the run changed a file outside its output folder", path);
    }
    for (auto it = before.constBegin(); it != before.constEnd(); ++it) {
        if (!it.key().startsWith(outPrefix) && !after.contains(it.key()))
            fail("the run removed a file outside its output folder", QFile::decodeName(it.key()));
    }

    for (auto it = written.constBegin(); it != written.constEnd(); ++it) {
        const QString lower = it.key().toLower();
        if (!lower.endsWith(QLatin1String(".jpg")) && !lower.endsWith(QLatin1String(".jpeg")))
            continue;
        if (it.value() == "link")
            fail("the run made a link under a picture's name", it.key());
        if (it.value() == jpeg)
            continue; // a source copied unchanged
        RgbImage image;
        const DecodeResult decoded = decodeJpeg(it.value(), it.key(), &image, 1);
        if (!decoded.ok())
            fail("a copy the run wrote does not decode",
                 it.key() + QStringLiteral(": ") + decoded.error);
    }
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned control = data[0];
    const QByteArray rest(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const qsizetype first = rest.indexOf(Separator);
    const qsizetype second = first < 0 ? -1 : rest.indexOf(Separator, first + 1);
    if (second < 0)
        return 0;
    const QByteArray kpg = rest.left(first);
    const QByteArray templ = rest.mid(first + 1, second - first - 1);
    const QByteArray jpeg = rest.mid(second + 1);

    if (!withinBudget(kpg))
        return 0;
    // A frame that claims more than the decoder allows is refused from its header.
    if (fuzzcommon::claimedJpegSize(jpeg.constData(), jpeg.size(), MaxDecodedBytes / 3).pixels()
        > MaxSourcePixels)
        return 0;

    const Sandbox &s = sandbox();
    if (!writeOnce(s.projectFile, kpg) || !writeOnce(s.templateFile, templ))
        fail("cannot write the sandbox's files");

    const bool full = !(control & 2);
    const bool largeCopies = control & 4;
    RunOutcome outcome = RunOutcome::Finished;
    bool skipped = false;
    const QMap<QString, QByteArray> alone
        = runOnce(kpg, jpeg, full, largeCopies, 1, &outcome, &skipped);
    if (skipped)
        return 0;
    if ((control & 9) == 9) {
        RunOutcome again = RunOutcome::Finished;
        const QMap<QString, QByteArray> shared
            = runOnce(kpg, jpeg, full, largeCopies, 2, &again, &skipped);
        if (again != outcome)
            fail("two worker threads end the run otherwise than one");
        if (shared != alone) {
            for (auto it = alone.constBegin(); it != alone.constEnd(); ++it) {
                if (shared.value(it.key()) != it.value())
                    fail("two worker threads write another file", it.key());
            }
            fail("two worker threads write more files");
        }
    }
    return 0;
}
