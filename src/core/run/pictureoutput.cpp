#include "run/pictureoutput.h"

#include "image/picturecodec.h"
#include "image/pictureformats.h"
#include "image/picturescale.h"
#include "run/outputnames.h"
#include "run/outputstage.h"
#include "text/fileio.h"
#include "text/names.h"
#include "text/textfile.h"
#include "video/video.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <array>
#include <cmath>
#include <variant>

namespace fotolist {

bool copyFileKeepingExisting(const QString &source, const QString &target, QString *error,
                             QByteArray bytes)
{
    if (fileio::entryAt(target) == fileio::Entry::Regular)
        return true;
    QString why;
    if (bytes.isNull() && !fileio::readRegularFile(source, &bytes, &why)) {
        *error = QStringLiteral("Не могу открыть файл '%1': %2")
                     .arg(QDir::toNativeSeparators(source), why);
        return false;
    }
    if (!fileio::createFileKeepingExisting(target, bytes, &why)) {
        *error = QStringLiteral("Не могу записать файл '%1': %2")
                     .arg(QDir::toNativeSeparators(target), why);
        return false;
    }
    return true;
}

namespace {

// How much larger than a copy a source decoded at a DCT scale must stay for the copy to be
// indistinguishable from one made from the full decode (at least 40 dB PSNR; bench_shrink
// measured at least 40.5 dB for the large copy and 42.9 dB for a thumbnail alone over the
// photographs Debian ships).
// A thumbnail needs the larger margin: at 1/8 libjpeg keeps only the block averages, and the
// chroma of 4:2:0 pictures is then coarser than a small thumbnail shows.
constexpr double LargeMargin = 1.6;
constexpr double ThumbMargin = 3.0;

} // namespace

int large2xBoundFor(const PictureTask &task, QSize picture)
{
    if (task.large2xBound <= 0)
        return 0;
    const int longSide = std::max(picture.width(), picture.height());
    return std::max(task.largeBound, std::min(task.large2xBound, longSide));
}

CopySizes copySizesOf(const PictureTask &task, QSize picture)
{
    CopySizes sizes;
    const int w = picture.width();
    const int h = picture.height();
    sizes.large = task.largeBound > 0 ? scaledSize(w, h, task.largeBound) : picture;
    sizes.thumb = scaledSize(w, h, task.thumbBound);
    if (task.thumb2Bound > 0)
        sizes.thumb2 = scaledSize(w, h, task.thumb2Bound);
    if (task.large2xBound > 0)
        sizes.large2x = scaledSize(w, h, large2xBoundFor(task, picture));
    if (task.fullCopy)
        sizes.full = picture;
    return sizes;
}

int decodeLongSideFor(const PictureTask &task)
{
    // The copy at full size takes the whole decode.
    if (task.fullCopy)
        return 0;
    return int(
        std::ceil(std::max({LargeMargin * task.largeBound, ThumbMargin * task.thumbBound,
                            ThumbMargin * task.thumb2Bound, LargeMargin * task.large2xBound})));
}

namespace {

// The names of the task's copies.
QString largeName(const PictureTask &task)
{
    return fotolist::largeName(task.folder, task.fileName);
}

QString thumbName(const PictureTask &task)
{
    return fotolist::thumbName(task.folder, task.fileName);
}

QString thumb2Name(const PictureTask &task)
{
    return fotolist::thumb2Name(task.folder, task.fileName);
}

QString large2xName(const PictureTask &task)
{
    return fotolist::large2xName(task.folder, task.fileName);
}

QString fullName(const PictureTask &task)
{
    return fotolist::fullCopyName(task.folder, task.fileName);
}

// The copies of a picture but a Live Photo's motion, which is copied again by itself when it
// alone has gone.
bool copiesExist(const PictureTask &task)
{
    // Links followed, as reading the copy would.
    const auto exists = [](const QString &path) {
        const fileio::Entry entry = fileio::entryBehind(path);
        return entry != fileio::Entry::Missing && entry != fileio::Entry::Link;
    };
    return exists(largeName(task)) && exists(thumbName(task))
        && (task.thumb2Bound <= 0 || exists(thumb2Name(task)))
        && (task.large2xBound <= 0 || exists(large2xName(task)))
        && (!task.fullCopy || exists(fullName(task)))
        && (task.videoName.isEmpty() || exists(task.folder + task.videoName));
}

PreparedPicture sourceFailure(const DecodeResult &decoded)
{
    PreparedPicture prepared;
    prepared.failure = decoded.failure;
    prepared.error = decoded.error;
    return prepared;
}

PictureResult writeFailure(const QString &fileName, const QString &error)
{
    PictureResult result;
    result.writeFailed = true;
    result.fileName = fileName;
    result.error = error;
    return result;
}

PreparedPicture unreadableSource(const PictureTask &task, const QString &why)
{
    PreparedPicture prepared;
    prepared.failure = DecodeFailure::OpenFailed;
    prepared.error = QStringLiteral("Не могу открыть файл '%1': %2.")
                         .arg(QDir::toNativeSeparators(task.source), why);
    return prepared;
}

// A buffer kept for the next picture: given back when this picture did not use it, or when
// it is much larger than this picture needed.
void keepAsUsed(std::vector<std::uint8_t> *buffer, bool used)
{
    if (!used || buffer->capacity() > buffer->size() + buffer->size() / 4)
        std::vector<std::uint8_t>().swap(*buffer);
}

// One copy of a picture, made as the decoder's rows arrive: resampled from RGB rows, or from
// the planes of an upright YCbCr JPEG.
struct Copy {
    bool wanted = false;
    QSize size;
    QString why; // set when the copy cannot be made; the decoder still runs
    RowResampler resampler;
    RgbImage image;
    PlaneResampler planes[3];
    YccImage ycc;
    bool finished(bool planar) const
    {
        if (!planar)
            return resampler.finished();
        return planes[0].finished() && planes[1].finished() && planes[2].finished();
    }
};

// The copies of one picture, fed by the decoder. The decoder hands its rows straight to the
// resamplers of all of them, so the source is never whole in memory (unless its orientation
// turns or flips it), and their buffers stay with the worker thread from one picture to the
// next.
struct Copies : DecodeSink, PlanesSink {
    Copy large;
    Copy thumb;
    Copy thumb2;
    Copy large2x;
    Copy full;
    // In the order they are written: past a copy that fails, the next ones are never
    // reached.
    std::array<Copy *, 5> all() { return {&large, &thumb, &thumb2, &large2x, &full}; }
    // The copy's size, or why it cannot be made (which also drops the copies after it).
    bool sized(Copy *copy, const DecodeResult &picture)
    {
        if (!copy->wanted)
            return false;
        const QSize size = copy->size
            = scaledSize(picture.width, picture.height, bound(copy, picture));
        if (size.isEmpty()) {
            copy->why = QStringLiteral("неверный размер картинки: %1 x %2.")
                            .arg(size.width())
                            .arg(size.height());
        } else if (qint64(size.width()) * size.height() * 3 > MaxDecodedBytes) {
            copy->why = QStringLiteral("картинка %1 x %2 точек слишком велика.")
                            .arg(size.width())
                            .arg(size.height());
        }
        return copy->why.isEmpty() || (drop(copy), false);
    }
    // The copy and every one after it are not made.
    void drop(Copy *copy)
    {
        bool after = false;
        for (Copy *each : all()) {
            after = after || each == copy;
            if (after)
                each->wanted = false;
        }
    }
    QString noMemory(const Copy *copy) const
    {
        return QStringLiteral("не хватает памяти для картинки %1 x %2 точек.")
            .arg(copy->size.width())
            .arg(copy->size.height());
    }
    int start(const DecodeResult &picture, int width, int height,
              const QByteArray &iccProfile) override
    {
        int rows = 1;
        for (Copy *copy : all()) {
            if (!sized(copy, picture))
                continue;
            if (!copy->resampler.start(width, height, copy->size, &copy->image)) {
                copy->why = noMemory(copy);
                drop(copy);
                continue;
            }
            copy->image.iccProfile = iccProfile;
            rows = std::max(rows, copy->resampler.rowsNeeded());
        }
        return rows;
    }
    void take(const RgbRows &rows, int available) override
    {
        for (Copy *copy : all()) {
            if (copy->wanted)
                copy->resampler.advance(rows, available);
        }
    }
    void start(const DecodeResult &picture, const PlaneLayout (&layouts)[3],
               const QByteArray &iccProfile, int (&rowsBack)[3]) override
    {
        for (Copy *copy : all()) {
            if (!sized(copy, picture))
                continue;
            // The copy is 4:2:0: chroma of half its size, rounded up.
            const QSize chroma((copy->size.width() + 1) / 2, (copy->size.height() + 1) / 2);
            YccImage &ycc = copy->ycc;
            ycc.width = copy->size.width();
            ycc.height = copy->size.height();
            ycc.iccProfile = iccProfile;
            bool started = true;
            for (int c = 0; c < 3 && started; ++c) {
                const PlaneLayout &from = layouts[c];
                const int step = c == 0 ? 1 : 2;
                started = copy->planes[c].start(
                    from.width, from.height, c == 0 ? copy->size : chroma, &ycc.planes[c],
                    planeSpan(picture.width, ycc.width, from.numX, from.denX, step),
                    planeSpan(picture.height, ycc.height, from.numY, from.denY, step));
            }
            if (!started) {
                copy->why = noMemory(copy);
                drop(copy);
                continue;
            }
            for (int c = 0; c < 3; ++c)
                rowsBack[c] = std::max(rowsBack[c], copy->planes[c].rowsNeeded());
        }
    }
    void take(int plane, const RgbRows &rows, int available) override
    {
        for (Copy *copy : all()) {
            if (copy->wanted)
                copy->planes[plane].advance(rows, available);
        }
    }
    int bound(const Copy *copy, const DecodeResult &picture) const
    {
        if ((copy == &large && fullSize) || copy == &full)
            return std::max(picture.width, picture.height);
        if (copy == &large2x)
            return large2xBoundFor(*task, QSize(picture.width, picture.height));
        return copy == &large ? task->largeBound
            : copy == &thumb  ? task->thumbBound
                              : task->thumb2Bound;
    }
    // What stays with the thread for its next picture: the buffers this picture filled, no
    // larger than it needed them. Kept at the most any picture needed, they would grow over a
    // long run until every worker held the largest copies of both kinds (planes and RGB rows)
    // that it ever made, and a run's peak would grow with its length.
    void keepForNext(bool planar)
    {
        for (Copy *copy : all()) {
            const bool used = copy->wanted && copy->why.isEmpty();
            keepAsUsed(&copy->image.pixels, used && !planar);
            for (YccPlane &plane : copy->ycc.planes)
                keepAsUsed(&plane.samples, used && planar);
        }
    }
    // Ready for the task's picture: the copies it asks for, none failed yet.
    void prepare(const PictureTask &of, bool atFullSize)
    {
        task = &of;
        fullSize = atFullSize;
        for (Copy *copy : all())
            copy->why.clear();
        large.wanted = of.largeBound > 0 || atFullSize;
        thumb.wanted = true;
        thumb2.wanted = of.thumb2Bound > 0;
        large2x.wanted = of.large2xBound > 0;
        full.wanted = of.fullCopy;
    }
    bool fullSize = false; // the large copy at the picture's own size
    const PictureTask *task = nullptr;
};

// A finished copy as JPEG, or why it cannot be made (naming target).
void encodeCopy(const Copy &copy, bool planar, const QString &target, QByteArray *jpeg,
                QString *error)
{
    QString why = copy.why;
    if (why.isEmpty() && !copy.finished(planar))
        why = QStringLiteral("картинка пуста или повреждена.");
    if (why.isEmpty() && planar)
        encodeJpegPlanes(copy.ycc, 90, jpeg, &why);
    else if (why.isEmpty())
        encodeJpeg(copy.image, 90, jpeg, &why);
    if (!why.isEmpty())
        *error = QStringLiteral("Не могу записать файл '%1': %2")
                     .arg(QDir::toNativeSeparators(target), why);
}

// Decodes the source once and encodes its copies. An upright YCbCr JPEG comes as its planes,
// which are resampled each at its own size and encoded as they are; any other source comes as
// RGB rows, and its copies come out exactly as scaleToJpegBytes makes them from the whole
// decoded picture.
PreparedPicture encodeCopies(const PictureTask &task, QByteArray bytes, bool keepSource,
                             bool planar = true)
{
    // A source copied unchanged must be a JPEG for the page to show it: any other format is
    // copied as a JPEG of its own size instead.
    const PictureFormat *format = pictureFormatOf(bytes);
    const bool fullSize = task.largeBound <= 0 && format && format != &jpegFormat();
    thread_local Copies copies;
    copies.prepare(task, fullSize);
    // A video's poster frame is read from the file where its boxes say, never the whole file
    // (bytes are its first bytes only); the large copy of a video "as it is" is the poster at
    // its own size.
    const VideoPosterReader *posters = videoPosterReader();
    const DecodeResult decoded = format != &videoFormat()
        ? decodePictureRows(bytes, task.source, &copies, fullSize ? 0 : decodeLongSideFor(task),
                            planar ? &copies : nullptr)
        : posters && posters->decodeFile
        ? posters->decodeFile(task.source, &copies)
        : decodePictureRows(QByteArray(), task.source, &copies, 0, nullptr);
    if (!decoded.ok()) {
        copies.keepForNext(decoded.planar);
        return sourceFailure(decoded);
    }
    PreparedPicture prepared;
    // A JPEG copied unchanged goes from these very bytes, not from another read of the file.
    if (keepSource && task.largeBound <= 0 && !fullSize)
        prepared.source = std::move(bytes);
    bytes = QByteArray();
    // In the order they are written: past a copy that fails, the next ones are never reached.
    struct Step {
        Copy *copy;
        bool wanted;
        QString (*name)(const PictureTask &);
        QByteArray *jpeg;
        QString *error;
    };
    const Step steps[] = {
        {&copies.large, task.largeBound > 0 || fullSize, &largeName, &prepared.large,
         &prepared.largeError},
        {&copies.thumb, true, &thumbName, &prepared.thumb, &prepared.thumbError},
        {&copies.thumb2, task.thumb2Bound > 0, &thumb2Name, &prepared.thumb2,
         &prepared.thumb2Error},
        {&copies.large2x, task.large2xBound > 0, &large2xName, &prepared.large2x,
         &prepared.large2xError},
        {&copies.full, task.fullCopy, &fullName, &prepared.full, &prepared.fullError},
    };
    for (const Step &step : steps) {
        if (!step.wanted)
            continue;
        encodeCopy(*step.copy, decoded.planar, step.name(task), step.jpeg, step.error);
        if (!step.error->isEmpty())
            break;
    }
    copies.keepForNext(decoded.planar);
    prepared.warning = decoded.warning;
    prepared.pictureSize = QSize(decoded.width, decoded.height);
    prepared.encoded = true;
    prepared.fullSize = fullSize;
    return prepared;
}

} // namespace

namespace {

// The file's bytes are held for this picture only, not in a buffer of the thread: one kept by
// every worker would grow to the largest file it has seen and stay that large.
std::variant<QByteArray, QString> readSource(const PictureTask &task)
{
    QByteArray bytes;
    QString unreadable;
    // A video is never read whole: its first bytes tell it, and its poster is read from the
    // file.
    if (!fileio::readRegularFile(task.source, &bytes, &unreadable, 16))
        return unreadable;
    if (pictureFormatOf(bytes) == &videoFormat())
        return bytes;
    bytes = QByteArray();
    if (!fileio::readRegularFile(task.source, &bytes, &unreadable))
        return unreadable;
    return bytes;
}

PreparedPicture encodeCopies(const PictureTask &task, std::variant<QByteArray, QString> read)
{
    if (const QString *why = std::get_if<QString>(&read))
        return unreadableSource(task, *why);
    return encodeCopies(task, std::move(std::get<QByteArray>(read)), false);
}

} // namespace

namespace {

// A video's length for its pages, from its header alone.
PreparedPicture withVideoLength(const PictureTask &task, PreparedPicture prepared)
{
    video::VideoInfo info;
    if (prepared.ok() && !task.videoName.isEmpty()
        && video::probeVideoFile(task.source, &info).ok())
        prepared.videoMs = info.durationMs;
    return prepared;
}

PreparedPicture prepareCopies(const PictureTask &task)
{
    if (task.executed) {
        int width = 0;
        int height = 0;
        const DecodeResult checked = checkPictureFile(task.source, &width, &height);
        if (!checked.ok())
            return sourceFailure(checked);
        // The copies are usually there; when one is missing now, it is made ahead as well, and
        // the run decides at its turn whether it is still needed.
        if (copiesExist(task)) {
            PreparedPicture prepared;
            prepared.pictureSize = QSize(width, height);
            return prepared;
        }
    }
    return encodeCopies(task, readSource(task));
}

} // namespace

PreparedPicture preparePicture(const PictureTask &task)
{
    return withVideoLength(task, prepareCopies(task));
}

PreparedPicture preparePictureFrom(const PictureTask &task, QByteArray bytes, bool keepSource,
                                   bool planar)
{
    if (task.executed)
        return preparePicture(task);
    return withVideoLength(task, encodeCopies(task, std::move(bytes), keepSource, planar));
}

PreparedPicture preparePictureFrom(const PictureTask &task, const QString &unreadable)
{
    return unreadableSource(task, unreadable);
}

namespace {

// Puts one prepared picture's files in place, on the run's thread or queued on the stage.
class Commit {
public:
    // A folder that cannot be made shows up as the first write into it failing. The pictures
    // of a theme come one after the other, so the folder is made once for all of them. The
    // stage makes the folder itself, before the files it creates there.
    Commit(const PictureTask &task, OutputStage *stage, const std::function<void()> &keepAlive,
           QString *madeFolder)
        : m_task(task)
        , m_stage(stage)
        , m_keepAlive(keepAlive)
    {
        if (!stage
            && (task.folder != *madeFolder
                || fileio::entryBehind(task.folder) != fileio::Entry::Directory)) {
            if (fileio::makeFolders(task.folder, &m_folderWhy))
                *madeFolder = task.folder;
        }
    }

    // A write that fails because the folder is missing says why the folder is.
    PictureResult failed(const QString &fileName, const QString &error) const
    {
        return writeFailure(fileName,
                            m_folderWhy.isEmpty()
                                ? error
                                : QStringLiteral("Не могу записать файл '%1': %2")
                                      .arg(QDir::toNativeSeparators(fileName), m_folderWhy));
    }

    // fileName in the theme folder; false with the reason in *error.
    bool put(const QString &fileName, QByteArray &bytes, QString *error)
    {
        if (!m_stage)
            return textfile::writeFileReplacing(fileName, bytes, error);
        m_stage->create(m_task.folder, fileName, std::move(bytes), m_keepAlive);
        return true;
    }

    // The large copy, or the source copied unchanged (an existing file kept).
    bool putLarge(PreparedPicture &prepared, QString *error)
    {
        const QString large = largeName(m_task);
        if (m_task.largeBound > 0 || prepared.fullSize)
            return put(large, prepared.large, error);
        if (m_stage && !prepared.source.isNull())
            m_stage->create(m_task.folder, large, std::move(prepared.source), m_keepAlive);
        else if (m_stage)
            m_stage->copy(m_task.folder, m_task.source, large, m_keepAlive);
        else
            return copyFileKeepingExisting(m_task.source, large, error, prepared.source);
        return true;
    }

    // A copy in a folder of its own below the theme folder (the larger copy, the one for
    // download), so its name is never that of a picture's own copies; on failure *result says
    // why.
    bool putInFolder(const QString &subfolder, const QString &fileName, const QString &encodeError,
                     QByteArray &bytes, PictureResult *result)
    {
        if (!encodeError.isEmpty()) {
            *result = failed(fileName, encodeError);
            return false;
        }
        const QString folder = m_task.folder + subfolder;
        if (m_stage) {
            m_stage->create(folder, fileName, std::move(bytes), m_keepAlive);
            return true;
        }
        QString why;
        if (!fileio::makeFolders(folder, &why)) {
            *result = writeFailure(fileName,
                                   QStringLiteral("Не могу записать файл '%1': %2")
                                       .arg(QDir::toNativeSeparators(fileName), why));
            return false;
        }
        QString error;
        if (!textfile::writeFileReplacing(fileName, bytes, &error)) {
            *result = failed(fileName, error);
            return false;
        }
        return true;
    }

    // A video's copy for the web. Written on the run's thread, after the poster's copies,
    // never ahead through the stage: the copy goes to a temporary name in the folder and is
    // renamed into place. Its warnings join the result's.
    bool putVideo(PictureResult *result) const
    {
        const QString target = m_task.folder + m_task.videoName;
        const video::RemuxResult remuxed = remux(m_task.source, target);
        if (remuxed.failure == video::RemuxFailure::Stopped) {
            result->stopped = true;
            return false;
        }
        if (!remuxed.ok) {
            *result = failed(target, remuxed.error);
            return false;
        }
        addWarnings(result, remuxed.warnings);
        return true;
    }

    // A Live Photo's motion, as a video's copy for the web. A motion that cannot be read is a
    // warning, not the photo's failure: the photo goes in without it.
    bool putMotion(PictureResult *result) const
    {
        const QString target = m_task.folder + m_task.motionName;
        result->motion = false;
        const video::RemuxResult remuxed = remux(m_task.motionSource, target);
        switch (remuxed.failure) {
        case video::RemuxFailure::None:
            result->motion = true;
            addWarnings(result, remuxed.warnings);
            return true;
        case video::RemuxFailure::Stopped:
            result->stopped = true;
            return false;
        case video::RemuxFailure::Target:
            *result = failed(target, remuxed.error);
            return false;
        case video::RemuxFailure::Source:
            break;
        }
        addWarnings(result,
                    {QStringLiteral("Живое фото '%1' остаётся без движения: %2")
                         .arg(QDir::toNativeSeparators(m_task.source), remuxed.error)});
        return true;
    }

    void setControl(const LongCopyControl *control) { m_control = control; }

private:
    video::RemuxResult remux(const QString &source, const QString &target) const
    {
        if (!m_control)
            return video::remuxForWeb(source, target);
        const auto &progress = m_control->progress;
        return video::remuxForWeb(source, target, m_control->stop,
                                  progress ? video::RemuxProgress([&](qint64 done, qint64 total) {
                                      progress(source, done, total);
                                  })
                                           : video::RemuxProgress());
    }

    static void addWarnings(PictureResult *result, QStringList warnings)
    {
        if (!result->warning.isEmpty())
            warnings.prepend(result->warning);
        result->warning = warnings.join(QLatin1Char('\n'));
    }

    const PictureTask &m_task;
    OutputStage *m_stage;
    const std::function<void()> &m_keepAlive;
    const LongCopyControl *m_control = nullptr;
    QString m_folderWhy;
};

// Whether a Live Photo's motion is to be copied: always but for a marked picture whose copy of
// it is there already.
bool motionWanted(const PictureTask &task, bool *there)
{
    if (task.motionName.isEmpty())
        return false;
    const fileio::Entry entry = fileio::entryBehind(task.folder + task.motionName);
    *there = entry != fileio::Entry::Missing && entry != fileio::Entry::Link;
    return !(task.executed && *there);
}

PictureResult sourceFailureOf(const PreparedPicture &prepared)
{
    PictureResult result;
    result.failure = prepared.failure;
    result.error = prepared.error;
    return result;
}

} // namespace

PictureResult commitPicture(const PictureTask &task, PreparedPicture prepared, QString *madeFolder,
                            OutputStage *stage, const std::function<void()> &keepAlive,
                            const LongCopyControl *control)
{
    if (!prepared.ok())
        return sourceFailureOf(prepared);
    Commit commit(task, stage, keepAlive, madeFolder);
    commit.setControl(control);
    PictureResult result;
    result.pictureSize = prepared.pictureSize;
    result.videoMs = prepared.videoMs;
    bool motionThere = false;
    const bool motion = motionWanted(task, &motionThere);
    result.motion = motionThere;
    if (task.executed && copiesExist(task)) {
        // Only a marked Live Photo's motion has gone: it alone is copied again.
        if (motion)
            commit.putMotion(&result);
        return result;
    }
    if (!prepared.encoded) {
        // Ahead of its turn every copy of this marked picture was there; one has gone since.
        prepared = encodeCopies(task, readSource(task));
        if (!prepared.ok())
            return sourceFailureOf(prepared);
        result.pictureSize = prepared.pictureSize;
    }
    QString error;
    const QString large = largeName(task);
    if (!prepared.largeError.isEmpty())
        return commit.failed(large, prepared.largeError);
    if (!commit.putLarge(prepared, &error))
        return commit.failed(large, error);
    const QString thumb = thumbName(task);
    if (!prepared.thumbError.isEmpty())
        return commit.failed(thumb, prepared.thumbError);
    if (!commit.put(thumb, prepared.thumb, &error))
        return commit.failed(thumb, error);
    if (task.thumb2Bound > 0) {
        const QString thumb2 = thumb2Name(task);
        if (!prepared.thumb2Error.isEmpty())
            return commit.failed(thumb2, prepared.thumb2Error);
        if (!commit.put(thumb2, prepared.thumb2, &error))
            return commit.failed(thumb2, error);
    }
    if (task.large2xBound > 0
        && !commit.putInFolder(Large2xFolder, large2xName(task), prepared.large2xError,
                               prepared.large2x, &result))
        return result;
    if (task.fullCopy
        && !commit.putInFolder(FullCopyFolder, fullName(task), prepared.fullError, prepared.full,
                               &result))
        return result;
    result.warning = prepared.warning;
    if (!task.videoName.isEmpty() && !commit.putVideo(&result))
        return result;
    if (!task.motionName.isEmpty())
        commit.putMotion(&result);
    return result;
}

} // namespace fotolist
