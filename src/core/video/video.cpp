// Videos through libavformat and libavcodec. Every byte comes in through an AVIOContext of our
// own over a file descriptor or a buffer, so no name is ever taken for a URL or a protocol
// (a file named "http:..." is a file), and the container is read by the QuickTime/MP4
// demuxer alone: nothing is probed by the other demuxers, and data references to other
// files are refused. What a hostile file can make the libraries do is bounded: the bytes
// read (a few times the file's size), the packets read for the poster, the decoder's frame
// size (the picture limit) and its threads (one).

#include "video/video.h"

#include "image/formatdecode.h"
#include "image/formatdecoders.h"
#include "image/orientation.h"
#include "image/pictureformats.h"
#include "text/fileio.h"
#include "text/phototext.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

namespace fotolist::video {

namespace {

// ---- libav's own messages ------------------------------------------------------------------

// The last error libav reported on this thread: the reason put into our message. Nothing is
// printed to the terminal (a damaged frame would print lines over the progress bar).
thread_local char lastLibavError[256];

void libavLog(void *avcl, int level, const char *format, va_list args)
{
    if (level > AV_LOG_ERROR)
        return;
    int prefix = 0;
    char line[256];
    av_log_format_line2(avcl, level, format, args, line, sizeof line, &prefix);
    // Without the "[h264 @ 0x...]" prefix and the line end.
    const char *text = std::strchr(line, ']');
    text = text && text[1] == ' ' ? text + 2 : line;
    std::strncpy(lastLibavError, text, sizeof lastLibavError - 1);
    lastLibavError[sizeof lastLibavError - 1] = '\0';
    const std::size_t n = std::strlen(lastLibavError);
    if (n > 0 && lastLibavError[n - 1] == '\n')
        lastLibavError[n - 1] = '\0';
}

void setUpLibav()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(libavLog); });
    lastLibavError[0] = '\0';
}

QString libavReason(int error)
{
    if (lastLibavError[0])
        return QString::fromUtf8(lastLibavError);
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return QString::fromUtf8(text);
}

QString shown(const QString &name)
{
    return QDir::toNativeSeparators(name);
}

DecodeResult failure(DecodeFailure kind, const QString &error)
{
    return formatdecode::failure(kind, error);
}

DecodeResult damaged(const QString &name, const QString &why)
{
    return failure(DecodeFailure::Corrupt,
                   QStringLiteral("Видео '%1' повреждено или обрывается: %2").arg(name, why));
}

// ---- input ---------------------------------------------------------------------------------

// A file's or a buffer's bytes as libavformat reads them.
struct Input {
    const std::uint8_t *data = nullptr; // a buffer, or
    int fd = -1; // a file
    qint64 size = 0;
    qint64 position = 0;
    // Bytes read in all: a demuxer that goes over the file again and again is stopped.
    qint64 read = 0;
    qint64 budget = 0;
    bool overBudget = false;
    const std::atomic<bool> *stop = nullptr;
    const RemuxProgress *progress = nullptr;
    qint64 reported = 0;

    bool interrupted() const
    {
        return overBudget || (stop && stop->load(std::memory_order_relaxed));
    }
};

int readInput(void *opaque, std::uint8_t *buffer, int length)
{
    auto *in = static_cast<Input *>(opaque);
    if (in->interrupted())
        return AVERROR_EXIT;
    const qint64 count = std::min<qint64>(length, in->size - in->position);
    if (count <= 0)
        return AVERROR_EOF;
    if (in->read + count > in->budget) {
        in->overBudget = true;
        return AVERROR_EXIT;
    }
    if (in->data) {
        std::memcpy(buffer, in->data + in->position, std::size_t(count));
    } else {
        qint64 done = 0;
        while (done < count) {
            const ssize_t n = ::pread(in->fd, buffer + done, std::size_t(count - done),
                                      off_t(in->position + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += n;
        }
        if (done == 0)
            return AVERROR(EIO);
        in->position += done;
        in->read += done;
        if (in->progress && *in->progress && in->read - in->reported >= (qint64(1) << 20)) {
            in->reported = in->read;
            (*in->progress)(std::min(in->position, in->size), in->size);
        }
        return int(done);
    }
    in->position += count;
    in->read += count;
    return int(count);
}

std::int64_t seekInput(void *opaque, std::int64_t offset, int whence)
{
    auto *in = static_cast<Input *>(opaque);
    whence &= ~AVSEEK_FORCE;
    qint64 to = 0;
    switch (whence) {
    case AVSEEK_SIZE:
        return in->size;
    case SEEK_SET:
        to = offset;
        break;
    case SEEK_CUR:
        to = in->position + offset;
        break;
    case SEEK_END:
        to = in->size + offset;
        break;
    default:
        return AVERROR(EINVAL);
    }
    if (to < 0)
        return AVERROR(EINVAL);
    in->position = to;
    return to;
}

int interruptCallback(void *opaque)
{
    return static_cast<const Input *>(opaque)->interrupted() ? 1 : 0;
}

// No other file is ever opened on a file's behalf (a QuickTime data reference, say).
int refuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **)
{
    return AVERROR(EPERM);
}

constexpr int IoBufferSize = 64 * 1024;

// libavcodec's names of the decoders a file may have opened: the video codecs of phones and
// cameras, and the sound browsers play. Anything else a hostile file names is never reached.
constexpr const char *PosterDecoders
    = "h264,hevc,mpeg4,h263,mpeg2video,mjpeg,prores,vp9,libdav1d,av1,aac,mp3float,mp3,opus,"
      "libopus";

// The QuickTime/MP4 demuxer over an Input; everything freed with it.
class Demuxer {
public:
    ~Demuxer()
    {
        avformat_close_input(&m_format);
        if (m_io) {
            av_freep(&m_io->buffer);
            avio_context_free(&m_io);
        }
        if (m_input.fd >= 0)
            ::close(m_input.fd);
    }

    // A regular file, opened without blocking on a FIFO.
    DecodeResult openFile(const QString &fileName)
    {
        m_name = shown(fileName);
        const QByteArray native = QFile::encodeName(fileName);
        const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            return failure(DecodeFailure::OpenFailed,
                           QStringLiteral("Не могу открыть файл '%1': %2.")
                               .arg(m_name, fileio::reason(errno)));
        }
        m_input.fd = fd;
        struct stat st;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            const QString why = S_ISDIR(st.st_mode)
                ? fileio::notRegularReason(fileio::Entry::Directory)
                : fileio::notRegularReason(fileio::Entry::Special);
            return failure(DecodeFailure::OpenFailed,
                           QStringLiteral("Не могу открыть файл '%1': %2.").arg(m_name, why));
        }
        m_input.size = qint64(st.st_size);
        return open();
    }

    DecodeResult openData(const QByteArray &data, const QString &name)
    {
        m_name = shown(name);
        m_input.data = reinterpret_cast<const std::uint8_t *>(data.constData());
        m_input.size = data.size();
        return open();
    }

    void setStop(const std::atomic<bool> *stop) { m_input.stop = stop; }
    void setProgress(const RemuxProgress *progress) { m_input.progress = progress; }
    AVFormatContext *format() const { return m_format; }
    const QString &name() const { return m_name; }
    const Input &input() const { return m_input; }

    // The message for a read that failed with error.
    DecodeResult readFailure(int error) const
    {
        if (m_input.stop && m_input.stop->load())
            return failure(DecodeFailure::Corrupt,
                           QStringLiteral("Чтение видео '%1' прервано.").arg(m_name));
        if (m_input.overBudget)
            return damaged(m_name, QStringLiteral("файл читается по кругу."));
        return damaged(m_name, libavReason(error) + QLatin1Char('.'));
    }

private:
    DecodeResult open()
    {
        setUpLibav();
        // The demuxer reads its index and seeks back and forth within it; a sound file takes
        // one pass and a look at its index, a copy for the web one more.
        m_input.budget = 4 * m_input.size + (qint64(16) << 20);
        auto *buffer = static_cast<std::uint8_t *>(av_malloc(IoBufferSize));
        if (buffer)
            m_io = avio_alloc_context(buffer, IoBufferSize, 0, &m_input, readInput, nullptr,
                                      seekInput);
        if (!m_io) {
            av_free(buffer);
            throw std::bad_alloc();
        }
        m_format = avformat_alloc_context();
        if (!m_format)
            throw std::bad_alloc();
        m_format->pb = m_io;
        m_format->flags |= AVFMT_FLAG_CUSTOM_IO;
        m_format->interrupt_callback = {interruptCallback, &m_input};
        m_format->io_open = refuseOpen;
        m_format->max_streams = 64;
        // The decoders a look at the first frames may open: the poster's, and the sound that
        // plays in a browser (its parameters are in the header anyway).
        m_format->codec_whitelist = av_strdup(PosterDecoders);
        if (!m_format->codec_whitelist)
            throw std::bad_alloc();
        // A still picture in the same boxes is no video, whatever the QuickTime reader would
        // make of it.
        if (kindOfStart() == Start::Picture)
            return failure(
                DecodeFailure::NotJpeg,
                QStringLiteral("Файл '%1' не является видео: это картинка HEIF.").arg(m_name));
        AVDictionary *options = nullptr;
        av_dict_set(&options, "enable_drefs", "0", 0);
        int error = avformat_open_input(&m_format, nullptr, av_find_input_format("mov"), &options);
        av_dict_free(&options);
        if (error >= 0 && !sizesKnown()) {
            // Some codecs (MPEG-4 part 2 among them) leave the frame size to the first frames:
            // a few are decoded, on one thread each and within the picture limit.
            std::vector<AVDictionary *> perStream(m_format->nb_streams, nullptr);
            for (AVDictionary *&each : perStream) {
                av_dict_set(&each, "threads", "1", 0);
                av_dict_set_int(&each, "max_pixels", MaxDecodedBytes / 3, 0);
            }
            m_format->probesize = qint64(4) << 20;
            m_format->max_analyze_duration = std::int64_t(2) * AV_TIME_BASE;
            error = avformat_find_stream_info(m_format, perStream.data());
            for (AVDictionary *&each : perStream)
                av_dict_free(&each);
            if (error < 0) {
                avformat_close_input(&m_format);
                if (m_input.interrupted())
                    return readFailure(error);
                return damaged(m_name, libavReason(error) + QLatin1Char('.'));
            }
        }
        if (error < 0) {
            // avformat_open_input freed the context; the AVIOContext is still ours.
            m_format = nullptr;
            if (error == AVERROR_EXIT || m_input.interrupted())
                return readFailure(error);
            if (kindOfStart() == Start::Video)
                return damaged(m_name, libavReason(error) + QLatin1Char('.'));
            return failure(DecodeFailure::NotJpeg,
                           QStringLiteral("Файл '%1' не является видео MP4 или MOV: %2.")
                               .arg(m_name, libavReason(error)));
        }
        return {};
    }

    // Whether every video stream says its frame size.
    bool sizesKnown() const
    {
        for (unsigned i = 0; i < m_format->nb_streams; ++i) {
            const AVStream *stream = m_format->streams[i];
            if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO
                && !(stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
                && (stream->codecpar->width <= 0 || stream->codecpar->height <= 0))
                return false;
        }
        return true;
    }

    // What the file's first box says it is: a still picture in the same boxes (HEIF, AVIF), a
    // video (its type box, or a movie box at the start), or anything else.
    enum class Start { Picture, Video, Other };
    Start kindOfStart() const
    {
        std::uint8_t head[12] = {};
        qint64 got = 0;
        if (m_input.data) {
            got = std::min<qint64>(m_input.size, 12);
            std::memcpy(head, m_input.data, std::size_t(got));
        } else {
            got = ::pread(m_input.fd, head, sizeof head, 0);
        }
        if (got < 8)
            return Start::Other;
        const auto is
            = [&](int at, const char *four) { return std::memcmp(head + at, four, 4) == 0; };
        if (is(4, "ftyp")) {
            if (got < 12)
                return Start::Video;
            static const char *const stills[]
                = {"heic", "heix", "heim", "heis", "mif1", "msf1", "avif", "avis", "mif2"};
            for (const char *brand : stills) {
                if (is(8, brand))
                    return Start::Picture;
            }
            return Start::Video;
        }
        return is(4, "moov") || is(4, "mdat") || is(4, "wide") || is(4, "free") ? Start::Video
                                                                                : Start::Other;
    }

    Input m_input;
    AVIOContext *m_io = nullptr;
    AVFormatContext *m_format = nullptr;
    QString m_name;
};

// ---- what the header says ------------------------------------------------------------------

StreamKind kindOf(const AVStream *stream)
{
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return StreamKind::Attachment;
    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO:
        return StreamKind::Video;
    case AVMEDIA_TYPE_AUDIO:
        return StreamKind::Audio;
    case AVMEDIA_TYPE_SUBTITLE:
        return StreamKind::Subtitle;
    case AVMEDIA_TYPE_DATA:
        return StreamKind::Data;
    case AVMEDIA_TYPE_ATTACHMENT:
        return StreamKind::Attachment;
    default:
        return StreamKind::Other;
    }
}

// The H.264 profile from the stream's configuration record (avcC), or libavformat's word.
int h264Profile(const AVCodecParameters *parameters)
{
    if (parameters->profile != FF_PROFILE_UNKNOWN)
        return parameters->profile & ~(FF_PROFILE_H264_CONSTRAINED | FF_PROFILE_H264_INTRA);
    if (parameters->extradata_size >= 2 && parameters->extradata[0] == 1)
        return parameters->extradata[1];
    return FF_PROFILE_UNKNOWN;
}

BrowserSupport supportOf(const AVCodecParameters *parameters)
{
    switch (parameters->codec_id) {
    case AV_CODEC_ID_H264: {
        // Constrained Baseline, Baseline, Main and High are 8-bit 4:2:0, which every browser
        // decodes in software; High 10, 4:2:2 and 4:4:4 only where hardware does.
        const int profile = h264Profile(parameters);
        return profile == FF_PROFILE_UNKNOWN || profile == FF_PROFILE_H264_BASELINE
                || profile == FF_PROFILE_H264_MAIN || profile == FF_PROFILE_H264_HIGH
            ? BrowserSupport::Everywhere
            : BrowserSupport::Some;
    }
    case AV_CODEC_ID_HEVC:
        return BrowserSupport::Some;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_OPUS:
        return BrowserSupport::Everywhere;
    default:
        return BrowserSupport::None;
    }
}

QString codecName(const AVCodecParameters *parameters)
{
    const char *name = avcodec_get_name(parameters->codec_id);
    return QString::fromUtf8(name ? name : "?");
}

// Clockwise quarter turns and a mirror as the EXIF orientation of the same turn. The matrix
// takes a point (p, q) of the stored frame to (a p + c q, b p + d q) on the screen (y down).
int orientationOfMatrix(const std::int32_t *matrix)
{
    const double a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
    if (std::abs(a) + std::abs(d) >= std::abs(b) + std::abs(c)) {
        // Rows stay rows.
        if (a >= 0)
            return d >= 0 ? 1 : 4;
        return d >= 0 ? 2 : 3;
    }
    // Rows become columns: (1, 0) goes to (0, b), down the screen when b > 0.
    if (b >= 0)
        return c >= 0 ? 5 : 6;
    return c >= 0 ? 8 : 7;
}

void turnOf(int orientation, int *rotation, bool *mirrored)
{
    static const int rotations[9] = {0, 0, 0, 180, 180, 90, 90, 270, 270};
    static const bool mirrors[9] = {false, false, true, false, true, true, false, true, false};
    *rotation = rotations[orientation];
    *mirrored = mirrors[orientation];
}

QString tagValue(const AVDictionary *tags, const char *key)
{
    const AVDictionaryEntry *entry = av_dict_get(tags, key, nullptr, 0);
    return entry && entry->value ? QString::fromUtf8(entry->value) : QString();
}

bool tagsHoldLocation(const AVDictionary *tags)
{
    const AVDictionaryEntry *entry = nullptr;
    while ((entry = av_dict_get(tags, "", entry, AV_DICT_IGNORE_SUFFIX))) {
        const QByteArray key = QByteArray(entry->key).toLower();
        if (key.contains("location") || key.contains("gps") || key.contains("xyz"))
            return true;
    }
    return false;
}

// "2024-06-01T18:30:05+0300" (QuickTime's creation date) or "2024-06-01T15:30:05.000000Z"
// (the container's time): a date and time of day with its offset when it has one. Times
// before 1971 are a clock never set (zero since 1904 or 1970).
QDateTime parseTime(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^(\d{4})-(\d\d)-(\d\d)[T ](\d\d):(\d\d):(\d\d)(?:\.(\d+))?\s*(Z|[+-]\d\d:?\d\d)?$)"));
    const QRegularExpressionMatch m = pattern.match(text.trimmed());
    if (!m.hasMatch())
        return {};
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QString fraction = m.captured(7).left(3).leftJustified(3, QLatin1Char('0'));
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(),
                     m.captured(7).isEmpty() ? 0 : fraction.toInt());
    if (!date.isValid() || !time.isValid() || date.year() < 1971)
        return {};
    const QString zone = m.captured(8);
    if (zone.isEmpty())
        return QDateTime(date, time);
    if (zone == QLatin1String("Z"))
        return QDateTime(date, time, QTimeZone::utc());
    const QString digits = QString(zone).remove(QLatin1Char(':'));
    const int hours = digits.mid(1, 2).toInt();
    const int minutes = digits.mid(3, 2).toInt();
    if (hours > 14 || minutes >= 60)
        return QDateTime(date, time, QTimeZone::utc());
    const int offset = (hours * 3600 + minutes * 60) * (digits[0] == QLatin1Char('-') ? -1 : 1);
    return QDateTime(date, time, QTimeZone(offset));
}

// The video stream shown: the first one that is neither a cover picture nor empty, a stream
// marked as the default before others.
int chooseVideo(const AVFormatContext *format)
{
    int chosen = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (kindOf(stream) != StreamKind::Video || stream->codecpar->width <= 0
            || stream->codecpar->height <= 0)
            continue;
        if (chosen < 0
            || ((stream->disposition & AV_DISPOSITION_DEFAULT)
                && !(format->streams[chosen]->disposition & AV_DISPOSITION_DEFAULT)))
            chosen = int(i);
    }
    return chosen;
}

// The sound that goes with it: the default audio stream, else the first; -1 for none.
int chooseAudio(const AVFormatContext *format)
{
    int chosen = -1;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *stream = format->streams[i];
        if (kindOf(stream) != StreamKind::Audio)
            continue;
        if (chosen < 0
            || ((stream->disposition & AV_DISPOSITION_DEFAULT)
                && !(format->streams[chosen]->disposition & AV_DISPOSITION_DEFAULT)))
            chosen = int(i);
    }
    return chosen;
}

// The display size of a frame: non-square pixels widened or narrowed to square ones.
void displaySize(int width, int height, AVRational aspect, int *outWidth, int *outHeight)
{
    *outWidth = width;
    *outHeight = height;
    if (aspect.num > 0 && aspect.den > 0 && aspect.num != aspect.den) {
        const qint64 scaled = (qint64(width) * aspect.num + aspect.den / 2) / aspect.den;
        // A ratio beyond 4:1 either way is damage, not a camera's pixels.
        if (scaled >= width / 4 && scaled <= qint64(width) * 4 && scaled > 0)
            *outWidth = int(scaled);
    }
}

// What decoding a poster holds at its peak, from the stream's header alone. Measured with
// valgrind's massif on a 4K HEVC clip (one thread): the decoder keeps its frames in a pool,
// three of them there, each with its motion field and reference lists beside it (in HEVC
// 8 bytes for every 4 x 4 block and 3 for the lists: nearly half a 4:2:0 frame again); then
// the frame in RGB and the copy the sink or the turn makes of it. On top of the heap the
// allocator keeps what the decoder freed while the RGB picture is made (bench_formats saw
// 133 MiB of peak resident memory for 105 MiB of heap). So: six frames with their tables
// (the reference and output frames of a level's largest picture; one thread decodes into no
// more), the RGB picture twice, and the packet with its unescaped copy and the decoder's
// line buffers in a fixed allowance.
qint64 posterFootprint(const AVCodecParameters *parameters, int width, int height)
{
    const AVPixFmtDescriptor *pixels
        = av_pix_fmt_desc_get(AVPixelFormat(std::max(parameters->format, 0)));
    const int sampleBytes = parameters->bits_per_raw_sample > 8
            || (parameters->format >= 0 && pixels && pixels->comp[0].depth > 8)
        ? 2
        : 1;
    const qint64 area = qint64(parameters->width) * parameters->height;
    constexpr int DecoderFrames = 6;
    const qint64 frame = area * 3 / 2 * sampleBytes + area * 3 / 4;
    const qint64 rgb = qint64(width) * height * 3;
    return DecoderFrames * frame + 2 * rgb + (qint64(8) << 20);
}

DecodeResult describe(const Demuxer &demuxer, VideoInfo *info)
{
    const AVFormatContext *format = demuxer.format();
    const QString &name = demuxer.name();
    *info = VideoInfo();
    info->container = tagValue(format->metadata, "major_brand").startsWith(QLatin1String("qt"))
        ? QStringLiteral("mov")
        : QStringLiteral("mp4");
    // A file whose index (the movie box) is missing or broken off has no streams at all.
    if (format->nb_streams == 0)
        return damaged(name, QStringLiteral("в нём нет описания дорожек."));
    const int video = chooseVideo(format);
    if (video < 0)
        return failure(DecodeFailure::NotJpeg,
                       QStringLiteral("В файле '%1' нет видеодорожки.").arg(name));
    const int audio = chooseAudio(format);
    const AVStream *stream = format->streams[video];
    const AVCodecParameters *parameters = stream->codecpar;
    DecodeResult size = formatdecode::checkedSize(name, parameters->width, parameters->height);
    if (!size.ok())
        return size;

    if (format->duration != AV_NOPTS_VALUE && format->duration > 0)
        info->durationMs = format->duration / (AV_TIME_BASE / 1000);
    else if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0)
        info->durationMs = av_rescale_q(stream->duration, stream->time_base, {1, 1000});

    info->codedWidth = parameters->width;
    info->codedHeight = parameters->height;
    std::size_t matrixSize = 0;
    const std::uint8_t *matrix
        = av_stream_get_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    if (matrix && matrixSize >= 9 * sizeof(std::int32_t)) {
        std::int32_t values[9];
        std::memcpy(values, matrix, sizeof values);
        info->orientation = orientationOfMatrix(values);
    }
    turnOf(info->orientation, &info->rotation, &info->mirrored);
    int width = 0;
    int height = 0;
    displaySize(parameters->width, parameters->height, parameters->sample_aspect_ratio, &width,
                &height);
    size = formatdecode::checkedSize(name, width, height);
    if (!size.ok())
        return size;
    info->width = swapsSides(info->orientation) ? height : width;
    info->height = swapsSides(info->orientation) ? width : height;

    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream *each = format->streams[i];
        StreamInfo s;
        s.kind = kindOf(each);
        s.codec = codecName(each->codecpar);
        if (s.kind == StreamKind::Video || s.kind == StreamKind::Audio)
            s.browser = supportOf(each->codecpar);
        if (s.kind == StreamKind::Video) {
            s.width = each->codecpar->width;
            s.height = each->codecpar->height;
        }
        s.kept = int(i) == video || (int(i) == audio && s.browser == BrowserSupport::Everywhere);
        if (int(i) == video)
            info->videoStream = int(info->streams.size());
        info->streams.append(s);
        info->hasLocation = info->hasLocation || tagsHoldLocation(each->metadata);
    }
    info->hasLocation = info->hasLocation || tagsHoldLocation(format->metadata);

    const StreamInfo &shownVideo = info->streams[info->videoStream];
    info->browser = shownVideo.browser;
    if (parameters->codec_id == AV_CODEC_ID_HEVC) {
        info->warnings.append(
            QStringLiteral("Видео '%1' записано в HEVC (H.265): его покажут Safari и Chrome или "
                           "Edge с аппаратным декодером, но не Firefox.")
                .arg(name));
    } else if (shownVideo.browser == BrowserSupport::Some) {
        info->warnings.append(
            QStringLiteral("Видео '%1' записано в H.264 с 10 битами или без прореживания цвета "
                           "4:2:0: его покажут не все браузеры.")
                .arg(name));
    } else if (shownVideo.browser == BrowserSupport::None) {
        info->warnings.append(
            QStringLiteral("Видео '%1' записано в %2: браузеры его не покажут (они показывают "
                           "H.264 и HEVC).")
                .arg(name, shownVideo.codec));
    }
    if (audio >= 0 && !info->streams[audio].kept) {
        info->warnings.append(QStringLiteral("Звук видео '%1' записан в %2, который браузеры не "
                                             "играют: копия для сайта будет без звука.")
                                  .arg(name, info->streams[audio].codec));
    }

    info->created = parseTime(tagValue(format->metadata, "com.apple.quicktime.creationdate"));
    if (!info->created.isValid())
        info->created = parseTime(tagValue(format->metadata, "creation_time"));
    const auto firstTag = [&](std::initializer_list<const char *> keys) {
        for (const char *key : keys) {
            QString text = phototext::captionText(tagValue(format->metadata, key));
            if (!text.isEmpty())
                return text;
        }
        return QString();
    };
    info->title = firstTag({"com.apple.quicktime.title", "title"});
    info->description = firstTag({"com.apple.quicktime.description", "description"});
    info->contentIdentifier
        = tagValue(format->metadata, "com.apple.quicktime.content.identifier").trimmed();

    info->posterBytes = posterFootprint(parameters, width, height);
    return {};
}

// ---- the poster ----------------------------------------------------------------------------

// Decoders a poster is made with: the video codecs MP4 and QuickTime files of phones and
// cameras hold. Others are refused rather than handed to whatever libavcodec carries.
bool posterDecoderAllowed(AVCodecID id)
{
    switch (id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
    case AV_CODEC_ID_MPEG4:
    case AV_CODEC_ID_H263:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MJPEG:
    case AV_CODEC_ID_PRORES:
    case AV_CODEC_ID_VP9:
    case AV_CODEC_ID_AV1:
        return true;
    default:
        return false;
    }
}

// Packets read from the keyframe on before the poster must have come: a decoder waits for a
// few frames at most before it gives its first.
constexpr int MaxPosterPackets = 256;

struct CodecFree {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct PacketFree {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};
struct FrameFree {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct ScaleFree {
    void operator()(SwsContext *s) const { sws_freeContext(s); }
};

// The first keyframe at or after a tenth of the duration, else the last before it; the index
// entry's time, or AV_NOPTS_VALUE for a stream without an index.
std::int64_t posterKeyframe(AVStream *stream, const VideoInfo &info)
{
    std::int64_t start = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    std::int64_t duration = stream->duration;
    if (duration == AV_NOPTS_VALUE || duration <= 0)
        duration = av_rescale_q(info.durationMs, {1, 1000}, stream->time_base);
    const std::int64_t wanted = start + std::max<std::int64_t>(duration, 0) / 10;
    const AVIndexEntry *entry = avformat_index_get_entry_from_timestamp(stream, wanted, 0);
    if (!entry)
        entry = avformat_index_get_entry_from_timestamp(stream, wanted, AVSEEK_FLAG_BACKWARD);
    if (!entry && avformat_index_get_entries_count(stream) > 0)
        entry = avformat_index_get_entry(stream, 0);
    return entry ? entry->timestamp : AV_NOPTS_VALUE;
}

// The decoded frame as RGB of its display size (square pixels), colours by its own matrix and
// range, then upright.
DecodeResult frameToRgb(const AVFrame *frame, const VideoInfo &info, const QString &name,
                        RgbImage *out)
{
    int width = 0;
    int height = 0;
    displaySize(frame->width, frame->height, frame->sample_aspect_ratio, &width, &height);
    DecodeResult size = formatdecode::checkedSize(name, width, height);
    if (!size.ok())
        return size;
    const auto format = AVPixelFormat(frame->format);
    std::unique_ptr<SwsContext, ScaleFree> scale(sws_getContext(
        frame->width, frame->height, format, width, height, AV_PIX_FMT_RGB24,
        SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr));
    if (!scale)
        return damaged(name, QStringLiteral("кадр в неизвестном формате точек."));
    int space = SWS_CS_ITU601;
    switch (frame->colorspace) {
    case AVCOL_SPC_BT709:
        space = SWS_CS_ITU709;
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        space = SWS_CS_BT2020;
        break;
    case AVCOL_SPC_UNSPECIFIED:
        // Unsaid: high definition is BT.709, as players take it.
        space = frame->height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        break;
    default:
        break;
    }
    const bool fullRange = frame->color_range == AVCOL_RANGE_JPEG || format == AV_PIX_FMT_YUVJ420P
        || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P;
    sws_setColorspaceDetails(scale.get(), sws_getCoefficients(space), fullRange ? 1 : 0,
                             sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.resize(std::size_t(width) * std::size_t(height) * 3);
    std::uint8_t *planes[4] = {image.pixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 3, 0, 0, 0};
    if (sws_scale(scale.get(), frame->data, frame->linesize, 0, frame->height, planes, strides)
        != height)
        return damaged(name, QStringLiteral("кадр не переводится в RGB."));
    *out = upright(std::move(image), info.orientation);
    size.width = out->width;
    size.height = out->height;
    return size;
}

// The decoder of the poster's stream, opened into *decoder, or why it cannot be.
DecodeResult openPosterDecoder(const AVStream *stream, const QString &name,
                               std::unique_ptr<AVCodecContext, CodecFree> *decoder)
{
    const AVCodec *codec = posterDecoderAllowed(stream->codecpar->codec_id)
        ? avcodec_find_decoder(stream->codecpar->codec_id)
        : nullptr;
    if (!codec) {
        return failure(DecodeFailure::Corrupt,
                       QStringLiteral("Не могу декодировать видео '%1': нет декодера для %2.")
                           .arg(name, codecName(stream->codecpar)));
    }
    decoder->reset(avcodec_alloc_context3(codec));
    if (!*decoder || avcodec_parameters_to_context(decoder->get(), stream->codecpar) < 0)
        throw std::bad_alloc();
    // One thread: the run decodes pictures side by side, and frame threads would each hold
    // frames of their own. Frames beyond the picture limit are refused by the decoder, whatever
    // the header said.
    (*decoder)->thread_count = 1;
    (*decoder)->max_pixels = MaxDecodedBytes / 3;
    (*decoder)->pkt_timebase = stream->time_base;
    AVDictionary *options = nullptr;
    av_dict_set(&options, "codec_whitelist", PosterDecoders, 0);
    const int error = avcodec_open2(decoder->get(), codec, &options);
    av_dict_free(&options);
    if (error < 0)
        return damaged(name, libavReason(error) + QLatin1Char('.'));
    return DecodeResult();
}

// Feeds the packets of stream index to the decoder until the first whole frame comes out at or
// after the time of the first packet read (the keyframe sought): that frame in frame.
DecodeResult decodeFirstFrame(Demuxer &demuxer, int index, AVCodecContext *decoder, AVFrame *frame)
{
    AVFormatContext *format = demuxer.format();
    const QString &name = demuxer.name();
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    std::int64_t keyTime = AV_NOPTS_VALUE;
    int packets = 0;
    bool ended = false;
    const auto took = [&]() -> int {
        for (;;) {
            const int got = avcodec_receive_frame(decoder, frame);
            if (got < 0)
                return got;
            const std::int64_t time = frame->best_effort_timestamp;
            if (keyTime == AV_NOPTS_VALUE || time == AV_NOPTS_VALUE || time >= keyTime)
                return 0;
            av_frame_unref(frame);
        }
    };
    for (;;) {
        if (!ended) {
            const int error = av_read_frame(format, packet.get());
            if (error == AVERROR_EOF) {
                ended = true;
                avcodec_send_packet(decoder, nullptr);
            } else if (error < 0) {
                return demuxer.readFailure(error);
            } else if (packet->stream_index != index) {
                av_packet_unref(packet.get());
                continue;
            } else {
                if (keyTime == AV_NOPTS_VALUE)
                    keyTime = packet->pts;
                ++packets;
                // A damaged packet is passed over: the next may still decode.
                avcodec_send_packet(decoder, packet.get());
                av_packet_unref(packet.get());
            }
        }
        const int got = took();
        if (got == 0)
            return DecodeResult();
        if (got == AVERROR_EOF || (ended && got == AVERROR(EAGAIN)))
            return damaged(name, QStringLiteral("в нём нет ни одного целого кадра."));
        if (got != AVERROR(EAGAIN) && got < 0 && ended)
            return damaged(name, libavReason(got) + QLatin1Char('.'));
        if (packets > MaxPosterPackets)
            return damaged(name, QStringLiteral("ключевой кадр не декодируется."));
        if (demuxer.input().interrupted())
            return demuxer.readFailure(AVERROR_EXIT);
    }
}

DecodeResult decodePosterOf(Demuxer &demuxer, DecodeSink *sink, VideoInfo *info)
{
    AVFormatContext *format = demuxer.format();
    const QString &name = demuxer.name();
    const int index = chooseVideo(format);
    AVStream *stream = format->streams[index];
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = int(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;

    std::unique_ptr<AVCodecContext, CodecFree> decoder;
    DecodeResult step = openPosterDecoder(stream, name, &decoder);
    if (!step.ok())
        return step;
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    if (!frame)
        throw std::bad_alloc();
    // The frame shown is the keyframe's own: the first that comes out at or after its time.
    const std::int64_t key = posterKeyframe(stream, *info);
    if (key != AV_NOPTS_VALUE) {
        const int error = av_seek_frame(format, index, key, AVSEEK_FLAG_BACKWARD);
        if (error < 0)
            return demuxer.readFailure(error);
    }
    step = decodeFirstFrame(demuxer, index, decoder.get(), frame.get());
    if (!step.ok())
        return step;

    RgbImage image;
    DecodeResult done = frameToRgb(frame.get(), *info, name, &image);
    if (!done.ok())
        return done;
    // The sizes the header gave are the ones a run has worked with; a frame of another size
    // (a stream that changes size) is shown at its own, and said so in the result.
    sink->start(done, image.width, image.height, QByteArray());
    sink->take(RgbRows::of(image), image.height);
    return done;
}

DecodeResult posterFrom(Demuxer &demuxer, DecodeResult opened, DecodeSink *sink, VideoInfo *info)
{
    if (!opened.ok())
        return opened;
    VideoInfo own;
    VideoInfo *described = info ? info : &own;
    DecodeResult header = describe(demuxer, described);
    if (!header.ok())
        return header;
    try {
        return decodePosterOf(demuxer, sink, described);
    } catch (const std::bad_alloc &) {
        return failure(DecodeFailure::TooLarge,
                       QStringLiteral("Кадр видео '%1' слишком велик: не хватает памяти.")
                           .arg(demuxer.name()));
    }
}

// Puts the rows together into one bitmap.
class WholeSink : public DecodeSink {
public:
    explicit WholeSink(RgbImage *image)
        : m_image(image)
    {
    }
    int start(const DecodeResult &, int width, int height, const QByteArray &) override
    {
        m_image->width = width;
        m_image->height = height;
        m_image->pixels.assign(std::size_t(width) * std::size_t(height) * 3, 0);
        return height;
    }
    void take(const RgbRows &rows, int available) override
    {
        for (int y = 0; y < available; ++y)
            std::memcpy(m_image->row(y), rows.row(y), std::size_t(m_image->width) * 3);
    }

private:
    RgbImage *m_image;
};

} // namespace

bool isVideoFileName(const QString &fileName)
{
    return fileName.endsWith(QLatin1String(".mp4"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".mov"), Qt::CaseInsensitive)
        || fileName.endsWith(QLatin1String(".m4v"), Qt::CaseInsensitive);
}

DecodeResult probeVideoFile(const QString &fileName, VideoInfo *info, const std::atomic<bool> *stop)
{
    try {
        Demuxer demuxer;
        demuxer.setStop(stop);
        const DecodeResult opened = demuxer.openFile(fileName);
        return opened.ok() ? describe(demuxer, info) : opened;
    } catch (const std::bad_alloc &) {
        return failure(
            DecodeFailure::TooLarge,
            QStringLiteral("Видео '%1' не читается: не хватает памяти.").arg(shown(fileName)));
    }
}

DecodeResult probeVideo(const QByteArray &data, const QString &name, VideoInfo *info,
                        const std::atomic<bool> *stop)
{
    try {
        Demuxer demuxer;
        demuxer.setStop(stop);
        const DecodeResult opened = demuxer.openData(data, name);
        return opened.ok() ? describe(demuxer, info) : opened;
    } catch (const std::bad_alloc &) {
        return failure(
            DecodeFailure::TooLarge,
            QStringLiteral("Видео '%1' не читается: не хватает памяти.").arg(shown(name)));
    }
}

DecodeResult decodePosterFile(const QString &fileName, DecodeSink *sink, VideoInfo *info,
                              const std::atomic<bool> *stop)
{
    try {
        Demuxer demuxer;
        demuxer.setStop(stop);
        const DecodeResult opened = demuxer.openFile(fileName);
        return posterFrom(demuxer, opened, sink, info);
    } catch (const std::bad_alloc &) {
        return failure(
            DecodeFailure::TooLarge,
            QStringLiteral("Видео '%1' не читается: не хватает памяти.").arg(shown(fileName)));
    }
}

DecodeResult decodePoster(const QByteArray &data, const QString &name, DecodeSink *sink,
                          VideoInfo *info, const std::atomic<bool> *stop)
{
    try {
        Demuxer demuxer;
        demuxer.setStop(stop);
        const DecodeResult opened = demuxer.openData(data, name);
        return posterFrom(demuxer, opened, sink, info);
    } catch (const std::bad_alloc &) {
        return failure(
            DecodeFailure::TooLarge,
            QStringLiteral("Видео '%1' не читается: не хватает памяти.").arg(shown(name)));
    }
}

DecodeResult decodePosterFile(const QString &fileName, RgbImage *out)
{
    *out = RgbImage();
    RgbImage image;
    WholeSink sink(&image);
    DecodeResult result = decodePosterFile(fileName, &sink);
    if (result.ok())
        *out = std::move(image);
    return result;
}

// ---- the copy for the web ------------------------------------------------------------------

namespace {

// The temporary file the copy is written to, read back by the muxer when it moves the index
// to the front.
struct Output {
    int fd = -1;
    qint64 position = 0;
    qint64 size = 0;
    int error = 0;
    // Moving the index to the front copies the whole file once more: a stop ends that too,
    // and the progress goes on being told (the whole source read, after each MiB moved).
    const std::atomic<bool> *stop = nullptr;
    const RemuxProgress *progress = nullptr;
    qint64 total = 0; // the source's size
    qint64 reported = 0;

    bool stopped() const { return stop && stop->load(std::memory_order_relaxed); }
};

int writeOutput(void *opaque, std::uint8_t *buffer, int length)
{
    auto *out = static_cast<Output *>(opaque);
    if (out->stopped())
        return AVERROR_EXIT;
    qint64 done = 0;
    while (done < length) {
        const ssize_t n = ::pwrite(out->fd, buffer + done, std::size_t(length - done),
                                   off_t(out->position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            out->error = n < 0 ? errno : ENOSPC;
            return AVERROR(out->error);
        }
        done += n;
    }
    out->position += done;
    out->size = std::max(out->size, out->position);
    return length;
}

int readOutput(void *opaque, std::uint8_t *buffer, int length)
{
    auto *out = static_cast<Output *>(opaque);
    if (out->stopped())
        return AVERROR_EXIT;
    for (;;) {
        const ssize_t n = ::pread(out->fd, buffer, std::size_t(length), off_t(out->position));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return AVERROR(errno);
        if (n == 0)
            return AVERROR_EOF;
        out->position += n;
        out->reported += n;
        if (out->progress && *out->progress && out->reported >= (qint64(1) << 20)) {
            out->reported = 0;
            (*out->progress)(out->total, out->total);
        }
        return int(n);
    }
}

std::int64_t seekOutput(void *opaque, std::int64_t offset, int whence)
{
    auto *out = static_cast<Output *>(opaque);
    whence &= ~AVSEEK_FORCE;
    if (whence == AVSEEK_SIZE)
        return out->size;
    const qint64 to = whence == SEEK_SET ? offset
        : whence == SEEK_CUR             ? out->position + offset
        : whence == SEEK_END             ? out->size + offset
                                         : -1;
    if (to < 0)
        return AVERROR(EINVAL);
    out->position = to;
    return to;
}

AVIOContext *outputContext(Output *out, bool write)
{
    auto *buffer = static_cast<std::uint8_t *>(av_malloc(IoBufferSize));
    AVIOContext *io = buffer
        ? avio_alloc_context(buffer, IoBufferSize, write ? 1 : 0, out, readOutput,
                             write ? writeOutput : nullptr, seekOutput)
        : nullptr;
    if (!io)
        av_free(buffer);
    return io;
}

void freeContext(AVIOContext **io)
{
    if (*io) {
        av_freep(&(*io)->buffer);
        avio_context_free(io);
    }
}

// The muxer's second look at its own file, when it moves the index to the front: a reader of
// its own over the temporary file, never a file opened by name.
int openOwnOutput(AVFormatContext *s, AVIOContext **pb, const char *, int flags, AVDictionary **)
{
    if (flags & AVIO_FLAG_WRITE)
        return AVERROR(EPERM);
    auto *written = static_cast<Output *>(s->opaque);
    auto *view = new (std::nothrow) Output(*written);
    if (!view)
        return AVERROR(ENOMEM);
    view->position = 0;
    *pb = outputContext(view, false);
    if (!*pb) {
        delete view;
        return AVERROR(ENOMEM);
    }
    return 0;
}

int closeOwnOutput(AVFormatContext *, AVIOContext *pb)
{
    auto *view = static_cast<Output *>(pb->opaque);
    freeContext(&pb);
    delete view;
    return 0;
}

class Muxer {
public:
    ~Muxer()
    {
        if (m_format) {
            freeContext(&m_format->pb);
            avformat_free_context(m_format);
        }
        if (m_output.fd >= 0)
            ::close(m_output.fd);
        if (!m_temporary.isEmpty())
            ::unlink(m_temporary.constData());
    }

    Output m_output;
    QByteArray m_temporary; // removed unless renamed
    AVFormatContext *m_format = nullptr;
};

QString writeError(const QString &target, const QString &why)
{
    return QStringLiteral("Не могу записать файл '%1': %2").arg(shown(target), why);
}

// The MP4 muxer over a temporary file beside target; false with the reason when that file
// cannot be made.
bool openMuxer(Muxer *muxer, const QString &target, QString *why)
{
    muxer->m_output.fd = fileio::createTemporaryBeside(target, &muxer->m_temporary, why);
    if (muxer->m_output.fd < 0) {
        muxer->m_temporary.clear();
        return false;
    }
    if (avformat_alloc_output_context2(&muxer->m_format, nullptr, "mp4", nullptr) < 0
        || !muxer->m_format)
        throw std::bad_alloc();
    AVFormatContext *out = muxer->m_format;
    // No encoder's name, no time of writing: the same source gives the same bytes.
    out->flags |= AVFMT_FLAG_BITEXACT;
    // Written in large pieces, not a write for every packet.
    out->flush_packets = 0;
    out->opaque = &muxer->m_output;
    out->io_open = openOwnOutput;
    out->io_close2 = closeOwnOutput;
    out->pb = outputContext(&muxer->m_output, true);
    if (!out->pb)
        throw std::bad_alloc();
    return true;
}

// The streams the copy keeps, each as it is, with its turn: for every input stream its output
// stream, -1 for those left out.
std::vector<int> mapStreams(AVFormatContext *in, AVFormatContext *out, const VideoInfo &info)
{
    std::vector<int> mapping(in->nb_streams, -1);
    int kept = 0;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        if (!info.streams[int(i)].kept) {
            in->streams[i]->discard = AVDISCARD_ALL;
            continue;
        }
        const AVStream *from = in->streams[i];
        AVStream *to = avformat_new_stream(out, nullptr);
        if (!to || avcodec_parameters_copy(to->codecpar, from->codecpar) < 0)
            throw std::bad_alloc();
        // The muxer picks the tag, but for HEVC: Safari plays only 'hvc1'.
        to->codecpar->codec_tag
            = from->codecpar->codec_id == AV_CODEC_ID_HEVC ? MKTAG('h', 'v', 'c', '1') : 0;
        to->time_base = from->time_base;
        to->disposition = AV_DISPOSITION_DEFAULT;
        // The turn stays, so the browser shows the video upright.
        std::size_t matrixSize = 0;
        const std::uint8_t *matrix
            = av_stream_get_side_data(from, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
        if (matrix && matrixSize >= 9 * sizeof(std::int32_t)) {
            std::uint8_t *copy = av_stream_new_side_data(to, AV_PKT_DATA_DISPLAYMATRIX, matrixSize);
            if (!copy)
                throw std::bad_alloc();
            std::memcpy(copy, matrix, matrixSize);
        }
        mapping[i] = kept++;
    }
    return mapping;
}

// The kept streams' packets from in to out, in the order they come; empty when all of them
// went, otherwise why not.
QString copyPackets(Demuxer &demuxer, Muxer &muxer, const std::vector<int> &mapping,
                    int videoStream, const QString &target)
{
    AVFormatContext *in = demuxer.format();
    AVFormatContext *out = muxer.m_format;
    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    if (!packet)
        throw std::bad_alloc();
    // The packets of each stream read, against its index: a file that ends before its last
    // frame gives a copy that stops short.
    std::vector<qint64> packets(in->nb_streams, 0);
    for (;;) {
        int error = av_read_frame(in, packet.get());
        if (error == AVERROR_EOF)
            break;
        if (error < 0)
            return demuxer.readFailure(error).error;
        const int to = packet->stream_index >= 0 && unsigned(packet->stream_index) < in->nb_streams
            ? mapping[std::size_t(packet->stream_index)]
            : -1;
        if (to < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        ++packets[std::size_t(packet->stream_index)];
        av_packet_rescale_ts(packet.get(), in->streams[packet->stream_index]->time_base,
                             out->streams[to]->time_base);
        packet->stream_index = to;
        packet->pos = -1;
        error = av_interleaved_write_frame(out, packet.get());
        if (error < 0) {
            return muxer.m_output.error
                ? writeError(target, fileio::reason(muxer.m_output.error))
                : damaged(demuxer.name(), libavReason(error) + QLatin1Char('.')).error;
        }
    }
    // A video of no frame at all (an index that lists none) would be a copy the muxer writes
    // without its track: an MP4 of nothing.
    if (packets[std::size_t(videoStream)] == 0)
        return damaged(demuxer.name(), QStringLiteral("в нём нет ни одного кадра.")).error;
    for (unsigned i = 0; i < in->nb_streams; ++i) {
        const qint64 indexed = avformat_index_get_entries_count(in->streams[i]);
        if (mapping[i] >= 0 && packets[i] < indexed) {
            return damaged(demuxer.name(),
                           QStringLiteral("кадры после %1-го из %2 не записаны в файл.")
                               .arg(packets[i])
                               .arg(indexed))
                .error;
        }
    }
    return QString();
}

} // namespace

namespace {

RemuxResult remuxFailed(RemuxFailure failure, const QString &error)
{
    RemuxResult result;
    result.failure = failure;
    result.error = error;
    return result;
}

// The copy for the web from an opened demuxer (opened says how its opening went).
RemuxResult remuxFrom(Demuxer &demuxer, DecodeResult step, const QString &target,
                      const std::atomic<bool> *stop, const RemuxProgress *progress = nullptr)
{
    const auto stopped = [&] {
        return remuxFailed(RemuxFailure::Stopped,
                           QStringLiteral("Чтение видео '%1' прервано.").arg(demuxer.name()));
    };
    VideoInfo info;
    if (step.ok())
        step = describe(demuxer, &info);
    if (!step.ok())
        return stop && stop->load() ? stopped() : remuxFailed(RemuxFailure::Source, step.error);
    AVFormatContext *in = demuxer.format();

    Muxer muxer;
    muxer.m_output.stop = stop;
    muxer.m_output.progress = progress;
    muxer.m_output.total = demuxer.input().size;
    QString why;
    if (!openMuxer(&muxer, target, &why))
        return remuxFailed(RemuxFailure::Target, writeError(target, why));
    AVFormatContext *out = muxer.m_format;
    const std::vector<int> mapping = mapStreams(in, out, info);

    AVDictionary *options = nullptr;
    av_dict_set(&options, "movflags", "+faststart", 0);
    int error = avformat_write_header(out, &options);
    av_dict_free(&options);
    if (error < 0) {
        if (muxer.m_output.error)
            return remuxFailed(RemuxFailure::Target,
                               writeError(target, fileio::reason(muxer.m_output.error)));
        return stop && stop->load()
            ? stopped()
            : remuxFailed(RemuxFailure::Source,
                          QStringLiteral("Не могу переложить видео '%1' в MP4: %2.")
                              .arg(demuxer.name(), libavReason(error)));
    }
    const QString copied = copyPackets(demuxer, muxer, mapping, info.videoStream, target);
    if (stop && stop->load())
        return stopped();
    if (!copied.isEmpty())
        return remuxFailed(muxer.m_output.error ? RemuxFailure::Target : RemuxFailure::Source,
                           copied);
    error = av_write_trailer(out);
    if (error >= 0)
        avio_flush(out->pb);
    if (stop && stop->load())
        return stopped();
    if (error < 0 || muxer.m_output.error || out->pb->error < 0) {
        if (muxer.m_output.error)
            return remuxFailed(RemuxFailure::Target,
                               writeError(target, fileio::reason(muxer.m_output.error)));
        return remuxFailed(RemuxFailure::Source,
                           QStringLiteral("Не могу переложить видео '%1' в MP4: %2.")
                               .arg(demuxer.name(), libavReason(error)));
    }
    const int fd = muxer.m_output.fd;
    muxer.m_output.fd = -1;
    if (::ftruncate(fd, off_t(muxer.m_output.size)) != 0 || ::close(fd) != 0)
        return remuxFailed(RemuxFailure::Target, writeError(target, fileio::reason(errno)));
    // rename() replaces the target in one step; a link there is replaced, not followed.
    if (::rename(muxer.m_temporary.constData(), QFile::encodeName(target).constData()) != 0)
        return remuxFailed(RemuxFailure::Target, writeError(target, fileio::reason(errno)));
    muxer.m_temporary.clear();
    RemuxResult result;
    result.warnings = info.warnings;
    result.bytes = muxer.m_output.size;
    result.ok = true;
    return result;
}

RemuxResult outOfMemory(const QString &name)
{
    return remuxFailed(
        RemuxFailure::Source,
        QStringLiteral("Видео '%1' не перекладывается: не хватает памяти.").arg(shown(name)));
}

} // namespace

RemuxResult remuxForWeb(const QString &source, const QString &target, const std::atomic<bool> *stop,
                        const RemuxProgress &progress)
{
    try {
        Demuxer demuxer;
        demuxer.setStop(stop);
        demuxer.setProgress(&progress);
        const DecodeResult opened = demuxer.openFile(source);
        return remuxFrom(demuxer, opened, target, stop, &progress);
    } catch (const std::bad_alloc &) {
        return outOfMemory(source);
    }
}

RemuxResult remuxDataForWeb(const QByteArray &data, const QString &name, const QString &target,
                            const std::atomic<bool> *stop)
{
    try {
        Demuxer demuxer;
        demuxer.setStop(stop);
        const DecodeResult opened = demuxer.openData(data, name);
        return remuxFrom(demuxer, opened, target, stop);
    } catch (const std::bad_alloc &) {
        return outOfMemory(name);
    }
}

namespace {

DecodeResult posterRowsOfFile(const QString &fileName, DecodeSink *sink)
{
    return decodePosterFile(fileName, sink);
}

DecodeResult posterRowsOfData(const QByteArray &data, const QString &name, DecodeSink *sink)
{
    return decodePoster(data, name, sink);
}

DecodeResult posterHeaderOfFile(const QString &fileName, FormatHeader *header)
{
    VideoInfo info;
    DecodeResult result = probeVideoFile(fileName, &info);
    if (!result.ok())
        return result;
    header->width = info.width;
    header->height = info.height;
    header->alpha = false;
    // posterBytes holds the decoder's frames and the frame in RGB, upright too.
    header->decoderBytes = info.posterBytes;
    header->pictureBytes = 0;
    return result;
}

const VideoPosterReader posterReader {&posterRowsOfFile, &posterRowsOfData, &posterHeaderOfFile};

} // namespace

void installPosterReader()
{
    setVideoPosterReader(&posterReader);
}

} // namespace fotolist::video
