// The video module on the tiny videos of tests/data/video (tools/make-video-fixtures.sh says
// what each holds): the poster upright for every display matrix, and from the right
// keyframe; what probing says; broken files failing with their name; the copy for the web
// read back with libavformat itself: nothing of the metadata left, the same packets, the
// index first.

#include "imagefixture.h"
#include "largevideo.h"
#include "video/video.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/display.h>
}

using namespace fotolist;
using namespace fotolist::video;

namespace {

// An absolute path is what brokenFiles relies on: it takes an absolute name for a committed
// fixture, which it reads in place, and a relative one for a file it has to make itself.
QString fixture(const char *name)
{
    return QStringLiteral(FOTOLIST_SOURCE_DIR "/tests/data/video/") + QLatin1String(name);
}

// A file that cannot be opened gives the same empty array as an empty file, so a check through
// this function means something when the expected bytes are not empty.
QByteArray bytesOf(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colour of a quadrant's middle: Red, Green, Blue, White or blacK.
char colourAt(const RgbImage &image, int x, int y)
{
    // Three bytes a pixel, red, green, blue, so column x starts 3 * x bytes into the row.
    const std::uint8_t *p = image.row(y) + std::size_t(x) * 3;
    // The wide margins leave room for what lossy coding does to a flat colour. A pixel of 230, 40,
    // 30 has a smallest part of 30 and a largest of 230, so it is neither white nor black, and the
    // red test takes it.
    if (std::min({p[0], p[1], p[2]}) > 200)
        return 'W';
    if (std::max({p[0], p[1], p[2]}) < 60)
        return 'K';
    if (p[0] > 150 && p[1] < 100 && p[2] < 100)
        return 'R';
    if (p[1] > 150 && p[0] < 100 && p[2] < 100)
        return 'G';
    if (p[2] > 150 && p[0] < 100 && p[1] < 100)
        return 'B';
    // Something between the colours, such as 120, 120, 120. No expected string has this letter, so
    // the comparison fails and shows which corner is off.
    return '?';
}

// Top left, top right, bottom left, bottom right.
QString corners(const RgbImage &image)
{
    // The samples lie in the middle of the quadrants, away from the borders where neighbouring
    // colours bleed into each other. For 32 x 16 they are (8, 4), (24, 4), (8, 12) and (24, 12);
    // for a turned 16 x 32 they are (4, 8), (12, 8), (4, 24) and (12, 24).
    const int w = image.width;
    const int h = image.height;
    return QString(QLatin1Char(colourAt(image, w / 4, h / 4)))
        + QLatin1Char(colourAt(image, 3 * w / 4, h / 4))
        + QLatin1Char(colourAt(image, w / 4, 3 * h / 4))
        + QLatin1Char(colourAt(image, 3 * w / 4, 3 * h / 4));
}

// Closes the file along with freeing the context, which avformat_free_context would not do for an
// opened input. The call wants the address of a pointer to set to null; here that is the
// parameter's own copy.
struct FormatFree {
    void operator()(AVFormatContext *f) const { avformat_close_input(&f); }
};

// A file as libavformat reads it.
std::unique_ptr<AVFormatContext, FormatFree> openWithLibav(const QString &fileName)
{
    AVFormatContext *format = nullptr;
    // On failure libavformat has freed the context itself, so there is nothing to close here. Once
    // it is open, the later failure below has to close it.
    if (avformat_open_input(&format, QFile::encodeName(fileName).constData(), nullptr, nullptr) < 0)
        return nullptr;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return nullptr;
    }
    return std::unique_ptr<AVFormatContext, FormatFree>(format);
}

// Every tag libavformat finds, "key=value", the file's as they are and each stream's after
// "N:". The ones it makes up itself from the boxes every MP4 has are left out.
QStringList tagsOf(const AVFormatContext *format)
{
    // These would turn up even in a copy with no metadata of its own, and remuxDropsMetadata
    // compares the result with an empty list.
    static const QStringList boxFields = {
        QStringLiteral("major_brand"),       QStringLiteral("minor_version"),
        QStringLiteral("compatible_brands"), QStringLiteral("handler_name"),
        QStringLiteral("vendor_id"),         QStringLiteral("language"),
    };
    QStringList tags;
    const auto add = [&](const AVDictionary *dictionary, const QString &prefix) {
        const AVDictionaryEntry *entry = nullptr;
        // An empty key with AV_DICT_IGNORE_SUFFIX matches whatever entry comes next, and handing
        // back the previous entry moves the search on, so the loop walks the whole dictionary.
        while ((entry = av_dict_get(dictionary, "", entry, AV_DICT_IGNORE_SUFFIX))) {
            const QString key = QString::fromUtf8(entry->key);
            if (boxFields.contains(key))
                continue;
            tags.append(prefix + key + QLatin1Char('=') + QString::fromUtf8(entry->value));
        }
    };
    add(format->metadata, QString());
    // An encoder tag on the second stream comes out as "1:encoder=...", so a failed comparison
    // names the stream that kept it.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        add(format->streams[i]->metadata, QString::number(i) + QLatin1Char(':'));
    return tags;
}

// Each stream's packets as a hash of their bytes in order: the same hash, the same stream.
QMap<AVMediaType, QByteArray> packetHashes(AVFormatContext *format)
{
    // Keyed by the kind of stream and not its number, because a copy that leaves a stream out may
    // number the rest differently. Two streams of one kind would run into one hash. The hashes are
    // held by pointer since QCryptographicHash cannot be copied into a map; the last loop deletes
    // them.
    QMap<AVMediaType, QCryptographicHash *> hashes;
    QMap<AVMediaType, QByteArray> result;
    AVPacket *packet = av_packet_alloc();
    // This reads the context to its end, so a second call on the same context would find no
    // packets. A read error ends the loop just as the end of the file does.
    while (av_read_frame(format, packet) >= 0) {
        const AVMediaType type = format->streams[packet->stream_index]->codecpar->codec_type;
        if (!hashes.contains(type))
            hashes.insert(type, new QCryptographicHash(QCryptographicHash::Sha1));
        hashes[type]->addData(
            QByteArrayView(reinterpret_cast<const char *>(packet->data), packet->size));
        // The packet is used again for the next read, so its data has to be released first or it
        // would leak.
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    for (auto it = hashes.begin(); it != hashes.end(); ++it) {
        result.insert(it.key(), it.value()->result());
        delete it.value();
    }
    return result;
}

// The top-level boxes of an MP4 file, in order.
QStringList topBoxes(const QByteArray &file)
{
    // A box starts with its size in four bytes, big-endian and counting the header, then four
    // letters of type. A first box with size 0x18 is listed by its letters, and the next is looked
    // for at byte 24.
    QStringList boxes;
    qint64 at = 0;
    while (at + 8 <= file.size()) {
        const auto *p = reinterpret_cast<const quint8 *>(file.constData() + at);
        qint64 size = (qint64(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
        boxes.append(QString::fromLatin1(file.mid(at + 4, 4)));
        // A size of 1 says that the real one stands in the eight bytes after the type, as a box
        // beyond 4 GiB needs. If the file ends before those bytes, size stays 1 and the check
        // below ends the walk.
        if (size == 1 && at + 16 <= file.size()) {
            size = 0;
            for (int i = 8; i < 16; ++i)
                size = (size << 8) | p[i];
        }
        // Size 0 means a box that runs to the end of the file, and 2 to 7 cannot even hold the
        // header. Going on would loop on the spot or read inside the header. The box itself is
        // already in the list by now.
        if (size < 8)
            break;
        at += size;
    }
    return boxes;
}

// Notes whether a decoder got as far as beginning a picture. The tests of refused files check that
// started is still false, so the refusal has to come before start is called, not after part of a
// picture has been handed over.
class FailingSink : public DecodeSink {
public:
    int start(const DecodeResult &, int, int, const QByteArray &) override
    {
        started = true;
        return 1;
    }
    void take(const RgbRows &, int) override { }
    bool started = false;
};

} // namespace

// QtTest calls the slot ending in _data first to fill a table, then runs the slot of the same name
// without the ending once for each row. A slot without such a partner runs once.
class tst_Video : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void posterUpright_data();
    void posterUpright();
    void probe_data();
    void probe();
    void brokenFiles_data();
    void brokenFiles();
    void headerBeyondLimit();
    void remuxDropsMetadata_data();
    void remuxDropsMetadata();
    void remuxFailureKeepsTarget_data();
    void remuxFailureKeepsTarget();
    void remuxStopsInTheMiddle();
    void remuxReplacesLinkNotItsTarget();
    void fifoDoesNotBlock();
    void livePhotoPair();
    void videoNames_data();
    void videoNames();
};

void tst_Video::posterUpright_data()
{
    // The values streamed into a row must follow the columns in order and type, and QFETCH asks
    // for them by the same name and type. A plain literal becomes a QString on the way.
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<int>("rotation");
    QTest::addColumn<bool>("mirrored");
    QTest::addColumn<QSize>("size");
    // The stored frame is R G over B W (white only in the keyframe at 0.5 s).
    QTest::addColumn<QString>("corners");
    // Orientation uses the EXIF numbers, 1 for upright; rotation is in degrees clockwise, the turn
    // a viewer has to make.
    QTest::newRow("upright") << fixture("upright.mp4") << 1 << 0 << false << QSize(32, 16)
                             << "RGBW";
    // Turning R G over B W clockwise brings the left column to the top, read from the bottom up: B
    // R, then W G. Width and height change places.
    QTest::newRow("quarter clockwise (phone held upright)")
        << fixture("turned-cw90.mp4") << 6 << 90 << false << QSize(16, 32) << "BRWG";
    QTest::newRow("half turn") << fixture("turned-180.mp4") << 3 << 180 << false << QSize(32, 16)
                               << "WBGR";
    // Anticlockwise is given as 270 clockwise. The right column comes to the top, G W over R B.
    QTest::newRow("quarter anticlockwise")
        << fixture("turned-ccw90.mp4") << 8 << 270 << false << QSize(16, 32) << "GWRB";
    // Mirroring swaps left and right and is reported by its own flag, so the rotation stays 0 and
    // the size is unchanged.
    QTest::newRow("mirrored") << fixture("turned-mirrored.mp4") << 2 << 0 << true << QSize(32, 16)
                              << "GRWB";
    QTest::newRow("HEVC") << fixture("hevc.mp4") << 1 << 0 << false << QSize(64, 32) << "RGBW";
    QTest::newRow("MPEG-4 part 2 in QuickTime")
        << fixture("camera.mov") << 1 << 0 << false << QSize(32, 16) << "RGBW";
    // The sound and timecode streams beside the picture must not change which stream the poster
    // comes from.
    QTest::newRow("QuickTime with sound, timecode and chapter")
        << fixture("located.mov") << 1 << 0 << false << QSize(32, 16) << "RGBW";
}

void tst_Video::posterUpright()
{
    QFETCH(QString, file);
    QFETCH(int, orientation);
    QFETCH(int, rotation);
    QFETCH(bool, mirrored);
    QFETCH(QSize, size);
    // This local hides the function of the same name, which is why the check below calls it as
    // ::corners.
    QFETCH(QString, corners);

    VideoInfo info;
    const DecodeResult probed = probeVideoFile(file, &info);
    QVERIFY2(probed.ok(), qPrintable(probed.error));
    QCOMPARE(info.orientation, orientation);
    QCOMPARE(info.rotation, rotation);
    QCOMPARE(info.mirrored, mirrored);
    QCOMPARE(QSize(info.width, info.height), size);
    // The finished picture alone takes width * height * 3 bytes, 1536 for 32 x 16. The estimate
    // may be higher, since decoding needs memory besides, but a lower one would be wrong.
    QVERIFY(info.posterBytes >= qint64(size.width()) * size.height() * 3);

    RgbImage poster;
    const DecodeResult decoded = decodePosterFile(file, &poster);
    QVERIFY2(decoded.ok(), qPrintable(decoded.error));
    QCOMPARE(QSize(decoded.width, decoded.height), size);
    QCOMPARE(QSize(poster.width, poster.height), size);
    // White in the corner: the keyframe at 0.5 s, the first at or after a tenth of 2 s (the
    // ones at 0 s and 1 s have it black).
    QCOMPARE(::corners(poster), corners);

    // From memory, as the fuzz target reads it: the same picture.
    RgbImage fromMemory;
    // Gathers the picture by hand from the rows the decoder gives out, so the sink interface is
    // checked against the ready-made RgbImage result above.
    struct Whole : DecodeSink {
        RgbImage *image;
        int start(const DecodeResult &, int w, int h, const QByteArray &) override
        {
            // The pixels are sized here, before any row can be copied, as take writes straight
            // into them.
            image->width = w;
            image->height = h;
            image->pixels.resize(std::size_t(w) * std::size_t(h) * 3);
            return h;
        }
        void take(const RgbRows &rows, int available) override
        {
            // Row y goes to row y of the picture for the first available rows. No position is kept
            // between calls, so the row numbers have to be those of the picture.
            for (int y = 0; y < available; ++y)
                std::memcpy(image->row(y), rows.row(y), std::size_t(image->width) * 3);
        }
    } sink;
    // Has to be set before decoding, because start writes through the pointer and it has no
    // initial value.
    sink.image = &fromMemory;
    // The picture comes from the bytes; the name passed along is for messages. headerBeyondLimit
    // passes a name for which no file exists.
    const DecodeResult again = decodePoster(bytesOf(file), file, &sink);
    QVERIFY2(again.ok(), qPrintable(again.error));
    QVERIFY(fromMemory.pixels == poster.pixels);
}

void tst_Video::probe_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("container");
    QTest::addColumn<qint64>("durationMs");
    QTest::addColumn<int>("browser");
    // Each stream as kind letter, codec and + when the copy for the web keeps it.
    QTest::addColumn<QStringList>("streams");
    QTest::addColumn<QStringList>("warningWords");
    QTest::addColumn<bool>("location");
    // A null QDateTime stands for a source without a recording time.
    QTest::addColumn<QDateTime>("created");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("identifier");

    const int everywhere = int(BrowserSupport::Everywhere);
    QTest::newRow("plain H.264") << fixture("upright.mp4") << "mp4" << qint64(2000) << everywhere
                                 << QStringList {"v h264 +"} << QStringList {} << false
                                 << QDateTime() << ""
                                 << ""
                                 << "";
    // The timecode is listed as "d none" without a plus: probing reports it although the copy
    // leaves it out. The time has to come back with its own offset of three hours, not turned into
    // UTC.
    QTest::newRow("phone's QuickTime: location, time, title, timecode")
        << fixture("located.mov") << "mov" << qint64(2000) << everywhere
        << QStringList {"v h264 +", "a aac +", "d none"} << QStringList {} << true
        << QDateTime(QDate(2024, 6, 1), QTime(18, 30, 5), QTimeZone(3 * 3600))
        << QString::fromUtf8("Вечер у озера") << QString::fromUtf8("Лодки на закате") << "";
    QTest::newRow("Android MP4: location in user data, time in UTC")
        << fixture("located-android.mp4") << "mp4" << qint64(2000) << everywhere
        << QStringList {"v h264 +"} << QStringList {} << true
        << QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5), QTimeZone::utc()) << ""
        << ""
        << "";
    // The stream is kept although not every browser plays it, and the user is told so: the warning
    // has to name the file, the codec and a browser that does.
    QTest::newRow("HEVC plays in some browsers only")
        << fixture("hevc.mp4") << "mp4" << qint64(2000) << int(BrowserSupport::Some)
        << QStringList {"v hevc +"} << QStringList {"hevc.mp4", "HEVC", "Safari"} << false
        << QDateTime() << ""
        << ""
        << "";
    // The two streams are treated differently. The video stays in the copy with a warning, while
    // the sound is dropped, and the warnings must say that the copy will be silent.
    QTest::newRow("old camera: neither video nor sound for a browser")
        << fixture("camera.mov") << "mov" << qint64(2000) << int(BrowserSupport::None)
        << QStringList {"v mpeg4 +", "a pcm_u8"}
        << QStringList {"camera.mov", "mpeg4", "pcm_u8", "без звука"} << false << QDateTime() << ""
        << ""
        << "";
    QTest::newRow("Live Photo motion")
        << fixture("IMG_0001.MOV") << "mov" << qint64(1500) << everywhere
        << QStringList {"v h264 +", "a aac +"} << QStringList {} << true << QDateTime() << ""
        << ""
        << "9E1B5C2A-2F4D-4C8A-9B7E-1D2C3B4A5F60";
}

void tst_Video::probe()
{
    QFETCH(QString, file);
    QFETCH(QString, container);
    QFETCH(qint64, durationMs);
    QFETCH(int, browser);
    QFETCH(QStringList, streams);
    QFETCH(QStringList, warningWords);
    QFETCH(bool, location);
    QFETCH(QDateTime, created);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(QString, identifier);

    VideoInfo info;
    const DecodeResult probed = probeVideoFile(file, &info);
    QVERIFY2(probed.ok(), qPrintable(probed.error));
    QCOMPARE(info.container, container);
    // Durations may be off by a frame or a sound packet, depending on which stream the container
    // takes its length from. A row of 2000 ms accepts 1950 to 2050.
    QVERIFY2(std::abs(info.durationMs - durationMs) <= 50,
             qPrintable(QString::number(info.durationMs)));
    QCOMPARE(int(info.browser), browser);
    QStringList seen;
    for (const StreamInfo &s : std::as_const(info.streams)) {
        const char kind = s.kind == StreamKind::Video ? 'v'
            : s.kind == StreamKind::Audio             ? 'a'
            : s.kind == StreamKind::Data              ? 'd'
                                                      : 'o';
        seen.append(QString(QLatin1Char(kind)) + QLatin1Char(' ') + s.codec
                    + (s.kept ? QStringLiteral(" +") : QString()));
    }
    QCOMPARE(seen, streams);
    QCOMPARE(info.videoStream, 0);
    const QString warnings = info.warnings.join(QLatin1Char('\n'));
    // Checked both ways: a row without words demands that there be no warning at all, and a row
    // with words demands at least one. The loop below then finds each word somewhere in the joined
    // text.
    QCOMPARE(info.warnings.isEmpty(), warningWords.isEmpty());
    for (const QString &word : std::as_const(warningWords))
        QVERIFY2(warnings.contains(word), qPrintable(warnings));
    QCOMPARE(info.hasLocation, location);
    QCOMPARE(info.created, created);
    // Comparing two QDateTime values compares moments, so 18:30:05 at +3 hours equals 15:30:05
    // UTC. The offset has to be compared separately to see that the local time of the recording
    // survived.
    if (created.isValid())
        QCOMPARE(info.created.offsetFromUtc(), created.offsetFromUtc());
    QCOMPARE(info.title, title);
    QCOMPARE(info.description, description);
    QCOMPARE(info.contentIdentifier, identifier);
}

void tst_Video::brokenFiles_data()
{
    // An absolute name is a fixture read where it lies. A relative one is made in the temporary
    // folder from the bytes column, even when that is empty, except in the row "missing".
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes"); // written to file first unless empty
    QTest::addColumn<bool>("probes"); // the header reads, the frame does not
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("words");

    const int corrupt = int(DecodeFailure::Corrupt);
    QTest::newRow("broken off before the index at the end")
        << fixture("cut-before-moov.mp4") << QByteArray() << false << corrupt << "обрывается";
    // The index stands whole at the front, so probing succeeds, and the loss shows when the frames
    // are read.
    QTest::newRow("broken off in the frames after the index")
        << fixture("cut-in-data.mp4") << QByteArray() << true << corrupt << "обрывается";
    // NotJpeg is the shared failure for a file that is not of the kind the reader expects, here
    // not a video.
    QTest::newRow("not a video at all") << "garbage.mp4" << QByteArray(3000, 'x') << false
                                        << int(DecodeFailure::NotJpeg) << "не является видео";
    QTest::newRow("empty") << "empty.mov" << QByteArray() << false << int(DecodeFailure::NotJpeg)
                           << "не является видео";
    QTest::newRow("missing") << "no such.mp4" << QByteArray() << false
                             << int(DecodeFailure::OpenFailed) << "Не могу открыть";
    // An index promising frames where the file has none: an MP4 box header and nothing else.
    QTest::newRow("box header only") << "header.mp4"
                                     << QByteArray("\0\0\0\x18"
                                                   "ftypisom\0\0\2\0isommp41",
                                                   24)
                                     << false << corrupt << "обрывается";
    // A time table whose first entry claims 8 million frames and runs over the tables after
    // it (found by fuzz_remux): the index the demuxer builds holds no frame, and a copy would
    // be an MP4 of no track at all.
    QByteArray noFrames = bytesOf(fixture("IMG_0001.MOV"));
    // After the letters "stts" come four bytes of version and flags and four of entry count, so
    // the first entry's frame count starts at +12. Inserting at +13 keeps its leading zero byte
    // and makes the count 0x00808080, which is 8421504. The box sizes are not adjusted, so the
    // inserted bytes push the old contents out of place.
    noFrames.insert(noFrames.indexOf("stts") + 13, QByteArray(109, char(0x80)));
    QTest::newRow("a time table of no frame")
        << "no-frames.mov" << noFrames << true << corrupt << "ни одного";
}

void tst_Video::brokenFiles()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, probes);
    QFETCH(int, failure);
    QFETCH(QString, words);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = file;
    if (!QFileInfo(file).isAbsolute()) {
        path = dir.filePath(file);
        // This row needs a path in an existing folder with no file there, so that opening the file
        // is what fails.
        if (QTest::currentDataTag() != QByteArray("missing")) {
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly));
            // The array carries its own length, so the zero bytes inside the "box header only" row
            // reach the file as well.
            out.write(bytes);
        }
    }
    const QString name = QFileInfo(path).fileName();
    VideoInfo info;
    const DecodeResult probed = probeVideoFile(path, &info);
    QCOMPARE(probed.ok(), probes);
    FailingSink sink;
    // Decoding fails in every row, including those where probing succeeded, and before a picture
    // is begun.
    const DecodeResult decoded = decodePosterFile(path, &sink);
    QVERIFY(!decoded.ok());
    QVERIFY(!sink.started);
    QCOMPARE(int(decoded.failure), failure);
    QVERIFY2(decoded.error.contains(name), qPrintable(decoded.error));
    QVERIFY2(decoded.error.contains(words), qPrintable(decoded.error));

    // Nor is a copy for the web made of it, and nothing is left behind.
    const QString target = dir.filePath(QStringLiteral("out.mp4"));
    const RemuxResult remuxed = remuxForWeb(path, target);
    QVERIFY(!remuxed.ok);
    QVERIFY2(remuxed.error.contains(name), qPrintable(remuxed.error));
    QVERIFY(!QFile::exists(target));
    // Hidden files are listed too, so a partly written copy under a temporary name would show.
    // What may remain is the source that was written here; a fixture lies elsewhere and the
    // missing file was not made, so those rows expect an empty folder.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             file.contains(QLatin1Char('/')) || QTest::currentDataTag() == QByteArray("missing")
                 ? QStringList()
                 : QStringList {file});
}

void tst_Video::headerBeyondLimit()
{
    // The sample entry's size set to 65535 x 65535: refused from the header, before any
    // frame is allocated, by probing and by the poster alike.
    QByteArray data = bytesOf(fixture("upright.mp4"));
    // The search starts at the sample description because the same four letters can stand earlier,
    // as a brand in the ftyp box.
    const qsizetype entry = data.indexOf("avc1", data.indexOf("stsd"));
    // A failed search gives -1, and the writes below would then damage other bytes, leaving the
    // test to check something else.
    QVERIFY(entry > 0);
    // Behind the four letters of the type, the sample entry has 24 bytes of other fields, then
    // width and height, two bytes each and big-endian. Bytes 24 and 25 set to 0xFF make a width of
    // 65535, and 26 and 27 do the same for the height. As RGB that would be nearly 13 GB.
    data[entry + 4 + 24] = char(0xFF);
    data[entry + 4 + 25] = char(0xFF);
    data[entry + 4 + 26] = char(0xFF);
    data[entry + 4 + 27] = char(0xFF);
    VideoInfo info;
    const DecodeResult probed = probeVideo(data, QStringLiteral("huge.mp4"), &info);
    QCOMPARE(probed.failure, DecodeFailure::TooLarge);
    QVERIFY2(probed.error.contains(QLatin1String("huge.mp4")), qPrintable(probed.error));
    FailingSink sink;
    QCOMPARE(decodePoster(data, QStringLiteral("huge.mp4"), &sink).failure,
             DecodeFailure::TooLarge);
    QVERIFY(!sink.started);
}

void tst_Video::remuxDropsMetadata_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("types"); // of the copy's streams
    // Searched for as raw bytes in the whole copy, so a leftover is found even in a box that
    // libavformat does not report as a tag.
    QTest::addColumn<QByteArrayList>("gone"); // bytes of the source that must not be in it
    // libavutil gives the angle anticlockwise, so the quarter turn clockwise that VideoInfo calls
    // 90 is -90 here.
    QTest::addColumn<double>("rotation"); // the display matrix, as libavutil reads it
    QTest::addColumn<int>("warnings");

    QTest::newRow("phone's QuickTime")
        << fixture("located.mov") << QStringList {"video", "audio"}
        << QByteArrayList {"55.7539",      "37.6208",    "PhoneMaker",
                           "Phone 12",     "2024-06-01", QString::fromUtf8("озера").toUtf8(),
                           "Chapter near", "Core Media", "Lavc",
                           "Lavf"}
        << 0.0 << 0;
    QTest::newRow("Android MP4") << fixture("located-android.mp4") << QStringList {"video"}
                                 << QByteArrayList {"33.8688", "151.2093", "Lavc"} << 0.0 << 0;
    QTest::newRow("Live Photo motion") << fixture("IMG_0001.MOV") << QStringList {"video", "audio"}
                                       << QByteArrayList {"55.7539", "9E1B5C2A"} << 0.0 << 0;
    QTest::newRow("turned: the turn stays")
        << fixture("turned-cw90.mp4") << QStringList {"video"} << QByteArrayList {} << -90.0 << 0;
    // The source's tag hev1 has to be gone from the copy; the test also looks for hvc1 in its
    // place. The one warning is about browsers that do not play HEVC.
    QTest::newRow("HEVC, tagged for Safari")
        << fixture("hevc.mp4") << QStringList {"video"} << QByteArrayList {"hev1"} << 0.0 << 1;
    // The copy still succeeds, with the picture alone, and two warnings tell of it.
    QTest::newRow("sound no browser plays is left out")
        << fixture("camera.mov") << QStringList {"video"} << QByteArrayList {} << 0.0 << 2;
}

void tst_Video::remuxDropsMetadata()
{
    QFETCH(QString, file);
    QFETCH(QStringList, types);
    QFETCH(QByteArrayList, gone);
    QFETCH(double, rotation);
    QFETCH(int, warnings);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("copy.mp4"));
    const RemuxResult result = remuxForWeb(file, target);
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(result.warnings.size(), warnings);
    for (const QString &warning : result.warnings)
        QVERIFY2(warning.contains(QFileInfo(file).fileName()), qPrintable(warning));
    const QByteArray copy = bytesOf(target);
    // The size reported has to be that of the finished file, after the index has been moved to the
    // front.
    QCOMPARE(result.bytes, qint64(copy.size()));
    for (const QByteArray &bytes : std::as_const(gone))
        QVERIFY2(!copy.contains(bytes), bytes.constData());
    // The index first, so a browser starts playing before the whole file is there.
    const QStringList boxes = topBoxes(copy);
    // A missing moov gives -1, which would pass as standing before mdat, so its presence is
    // checked first.
    QVERIFY2(boxes.indexOf(QStringLiteral("moov")) >= 0
                 && boxes.indexOf(QStringLiteral("moov")) < boxes.indexOf(QStringLiteral("mdat")),
             qPrintable(boxes.join(QLatin1Char(' '))));

    const auto read = openWithLibav(target);
    QVERIFY(read);
    QCOMPARE(tagsOf(read.get()), QStringList());
    // Chapters are kept apart from the tags, so the empty tag list above says nothing about them.
    QCOMPARE(read->nb_chapters, 0u);
    QStringList seen;
    for (unsigned i = 0; i < read->nb_streams; ++i)
        seen.append(
            QString::fromUtf8(av_get_media_type_string(read->streams[i]->codecpar->codec_type)));
    QCOMPARE(seen, types);
    const AVStream *video = read->streams[0];
    // Safari plays HEVC in an MP4 under the tag hvc1 and not under hev1, so the codec alone does
    // not tell whether the copy will play there.
    if (video->codecpar->codec_id == AV_CODEC_ID_HEVC)
        QCOMPARE(video->codecpar->codec_tag, MKTAG('h', 'v', 'c', '1'));
    // A stream without a display matrix has no such side data and counts as not turned.
    std::size_t matrixSize = 0;
    const std::uint8_t *matrix
        = av_stream_get_side_data(video, AV_PKT_DATA_DISPLAYMATRIX, &matrixSize);
    const double turned
        = matrix ? av_display_rotation_get(reinterpret_cast<const std::int32_t *>(matrix)) : 0.0;
    // The angle of an unturned matrix can come out as minus zero; adding 0.0 makes it plain zero.
    QCOMPARE(turned + 0.0, rotation);

    // Nothing encoded again: every kept stream's packets are the source's, byte for byte.
    const auto source = openWithLibav(file);
    QVERIFY(source);
    // Both contexts are read to their end here, so checks on the streams' headers have to come
    // before this.
    QMap<AVMediaType, QByteArray> expected = packetHashes(source.get());
    const QMap<AVMediaType, QByteArray> got = packetHashes(read.get());
    // The loop goes over the copy's streams, because the source may have some that were left out
    // on purpose, such as timecode or PCM sound. That none is missing was settled by the
    // comparison with types.
    for (auto it = got.begin(); it != got.end(); ++it)
        QCOMPARE(it.value().toHex(), expected.value(it.key()).toHex());

    // The same source, the same bytes.
    const QString second = dir.filePath(QStringLiteral("again.mp4"));
    // A time of writing or a random identifier in the copy would make the two files differ.
    QVERIFY(remuxForWeb(file, second).ok);
    QVERIFY(bytesOf(second) == copy);
}

void tst_Video::remuxFailureKeepsTarget_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("stopped");
    QTest::addColumn<int>("failure"); // a RemuxFailure
    QTest::newRow("broken source")
        << fixture("cut-before-moov.mp4") << false << int(RemuxFailure::Source);
    QTest::newRow("frames missing")
        << fixture("cut-in-data.mp4") << false << int(RemuxFailure::Source);
    // The source is sound here, so the flag is what ends the copy. It is already set when the call
    // begins.
    QTest::newRow("stopped") << fixture("located.mov") << true << int(RemuxFailure::Stopped);
}

void tst_Video::remuxFailureKeepsTarget()
{
    QFETCH(QString, file);
    QFETCH(bool, stopped);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("copy.mp4"));
    {
        // The inner block closes the file, so its text is on disk before the copy starts.
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the copy of the last run");
    }
    QFETCH(int, failure);
    const std::atomic<bool> stop {stopped};
    const RemuxResult result = remuxForWeb(file, target, &stop);
    QVERIFY(!result.ok);
    QCOMPARE(int(result.failure), failure);
    QVERIFY2(result.error.contains(QFileInfo(file).fileName()), qPrintable(result.error));
    if (stopped)
        QVERIFY2(result.error.contains(QStringLiteral("прервано")), qPrintable(result.error));
    // The earlier copy must still be there, byte for byte: the target may be replaced only when
    // the new copy is complete, not opened for writing at the start.
    QCOMPARE(bytesOf(target), QByteArray("the copy of the last run"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("copy.mp4")});
}

void tst_Video::remuxStopsInTheMiddle()
{
    // A long recording: the progress moves while it is copied, and a stop asked for in the
    // middle ends the copy within a few blocks, leaving nothing behind. Without the stop the
    // copy is whole and streamed, its index first.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("long.mov"));
    // 24 MiB are 384 packets of 64 KiB, long enough for the progress to be reported many times and
    // for a stop to land well inside the frames.
    QVERIFY(largevideo::write(source, 24));
    const qint64 size = QFileInfo(source).size();
    const QString target = dir.filePath(QStringLiteral("gallery.mp4"));

    std::atomic<bool> stop {false};
    QList<qint64> seen;
    // The callback runs while remuxForWeb is at work, so setting the flag from it is a stop asked
    // for at a known place, here after a third of the source, about 8 MiB.
    const RemuxResult stopped = remuxForWeb(source, target, &stop, [&](qint64 done, qint64 total) {
        QCOMPARE(total, size);
        seen << done;
        if (done >= size / 3)
            stop.store(true);
    });
    QVERIFY2(stopped.failure == RemuxFailure::Stopped, qPrintable(stopped.error));
    QVERIFY2(stopped.error.contains(QLatin1String("long.mov")), qPrintable(stopped.error));
    QVERIFY(seen.size() >= 3);
    // Progress may repeat a value but must not go back.
    QVERIFY(std::is_sorted(seen.cbegin(), seen.cend()));
    // Seen within a MiB or two of where it was asked for.
    QVERIFY2(seen.last() < size / 3 + (qint64(3) << 20), qPrintable(QString::number(seen.last())));
    // The source alone is left: neither the target nor a temporary file may remain.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("long.mov")});

    // Moving the index to the front copies the file once more: the progress goes on (as the
    // whole source read), and a stop then ends it too.
    stop.store(false);
    // Counts the reports made once the whole source has been read, that is during the second pass.
    // The && keeps earlier reports from being counted, and the third one asks for the stop.
    int atEnd = 0;
    const RemuxResult late = remuxForWeb(source, target, &stop, [&](qint64 done, qint64) {
        if (done == size && ++atEnd == 3)
            stop.store(true);
    });
    QVERIFY2(late.failure == RemuxFailure::Stopped, qPrintable(late.error));
    // Exactly three means that no further report came after the stop, so the second pass looks at
    // the flag as well.
    QCOMPARE(atEnd, 3);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList {QStringLiteral("long.mov")});

    // Still holds the progress of the first, stopped run, which would spoil the counts below.
    seen.clear();
    const RemuxResult whole
        = remuxForWeb(source, target, nullptr, [&](qint64 done, qint64) { seen << done; });
    QVERIFY2(whole.ok, qPrintable(whole.error));
    QCOMPARE(int(whole.failure), int(RemuxFailure::None));
    QVERIFY(seen.size() >= 40);
    // These are the reports of the second pass, where done stays at the source's size. Twenty over
    // some 24 MiB is one for every 1.2 MiB on average, so the pass does not go silent.
    QVERIFY(seen.count(size) >= 20);
    const QStringList boxes = topBoxes(bytesOf(target));
    QVERIFY2(boxes.indexOf(QStringLiteral("moov")) < boxes.indexOf(QStringLiteral("mdat")),
             qPrintable(boxes.join(QLatin1Char(' '))));
}

void tst_Video::remuxReplacesLinkNotItsTarget()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Stands for a file outside the gallery that a link in it points to.
    const QString outside = dir.filePath(QStringLiteral("someone's.mp4"));
    {
        QFile f(outside);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("gallery"))));
    const QString target = dir.filePath(QStringLiteral("gallery/copy.mp4"));
    QVERIFY(QFile::link(outside, target));
    QVERIFY(remuxForWeb(fixture("upright.mp4"), target).ok);
    // Opening the target for writing would have followed the link and overwritten this file. The
    // copy has to take the link's place in the folder instead.
    QCOMPARE(bytesOf(outside), QByteArray("keep me"));
    QVERIFY(!QFileInfo(target).isSymLink());
    VideoInfo info;
    // The name now holds a real video, so the link was replaced and not merely removed.
    QVERIFY(probeVideoFile(target, &info).ok());
}

void tst_Video::fifoDoesNotBlock()
{
    // A FIFO under a video's name would block a reader forever.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString fifo = dir.filePath(QStringLiteral("clip.mp4"));
    // Opening a FIFO for reading waits until someone opens it for writing, and nobody does here.
    // The owner may read it, so a refusal is not due to permissions.
    QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    VideoInfo info;
    const DecodeResult probed = probeVideoFile(fifo, &info);
    QCOMPARE(probed.failure, DecodeFailure::OpenFailed);
    QVERIFY2(probed.error.contains(QLatin1String("clip.mp4")), qPrintable(probed.error));
    // The copy opens its source too and has to refuse the FIFO in the same way; if it did not, the
    // test would hang here.
    QVERIFY(!remuxForWeb(fifo, dir.filePath(QStringLiteral("copy.mp4"))).ok);
}

void tst_Video::livePhotoPair()
{
    // The still is made on the spot, so without an encoder there is nothing to test with, and the
    // case is skipped rather than failed.
    if (!imagefixture::canWriteHeic())
        QSKIP("this libheif has no HEVC encoder to write the still with");
    // A phone keeps IMG_0001.HEIC and IMG_0001.MOV side by side. The still is a picture, which
    // the video reader refuses as such (libavformat's QuickTime reader would take its boxes
    // for a broken video otherwise); the motion is a short video.
    imagefixture::Rgba still(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            still.set(x, y, 200, 100, 50, 255);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString heic = dir.filePath(QStringLiteral("IMG_0001.HEIC"));
    {
        QFile f(heic);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(imagefixture::heic(still, {}));
    }
    VideoInfo info;
    const DecodeResult picture = probeVideoFile(heic, &info);
    // Both kinds of file are built of the same sort of boxes, so the answer must be "not a video"
    // and not Corrupt, and the message has to say that it is a picture.
    QCOMPARE(picture.failure, DecodeFailure::NotJpeg);
    QVERIFY2(picture.error.contains(QLatin1String("IMG_0001.HEIC"))
                 && picture.error.contains(QStringLiteral("картинка")),
             qPrintable(picture.error));
    FailingSink sink;
    QCOMPARE(decodePosterFile(heic, &sink).failure, DecodeFailure::NotJpeg);

    // The same info was passed to the refused still, so what is checked below has to come from
    // this call.
    const DecodeResult motion = probeVideoFile(fixture("IMG_0001.MOV"), &info);
    QVERIFY2(motion.ok(), qPrintable(motion.error));
    // The fixture lasts 1500 ms.
    QVERIFY(info.durationMs < 3000);
    QVERIFY(!info.contentIdentifier.isEmpty());
    RgbImage poster;
    QVERIFY(decodePosterFile(fixture("IMG_0001.MOV"), &poster).ok());
    QCOMPARE(QSize(poster.width, poster.height), QSize(32, 16));
}

void tst_Video::videoNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("video");
    QTest::newRow("mp4") << "a.mp4" << true;
    QTest::newRow("MOV") << "IMG_0001.MOV" << true;
    // Upper and lower case may be mixed in the extension.
    QTest::newRow("m4v") << "clip.M4v" << true;
    QTest::newRow("heic") << "IMG_0001.HEIC" << false;
    // The last extension decides.
    QTest::newRow("mp4 in the middle") << "a.mp4.jpg" << false;
    // Without a dot the name has no extension, even if it reads like one.
    QTest::newRow("bare extension name") << "mp4" << false;
}

void tst_Video::videoNames()
{
    QFETCH(QString, name);
    QFETCH(bool, video);
    // None of these files exists: the answer comes from the name alone.
    QCOMPARE(isVideoFileName(name), video);
}

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(tst_Video)
#include "tst_video.moc"
