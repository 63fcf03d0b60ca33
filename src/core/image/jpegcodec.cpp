#include "image/jpegcodec.h"

#include "image/jpegerror.h"
#include "image/orientation.h"
#include "text/fileio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <jerror.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <new>
#include <optional>

namespace fotolist {

namespace {

// Rows handed to libjpeg per call; it fills as many as it has ready.
constexpr int RowBatch = 16;

QString displayName(const QString &name)
{
    return QDir::toNativeSeparators(name);
}

DecodeResult failure(DecodeFailure kind, const QString &error)
{
    DecodeResult result;
    result.failure = kind;
    result.error = error;
    return result;
}

// x * y / 255, rounded to nearest, for x and y in 0..255.
inline std::uint8_t mul255(unsigned x, unsigned y)
{
    const unsigned t = x * y + 128;
    return std::uint8_t((t + (t >> 8)) >> 8);
}

// CMYK as libjpeg hands it out. Files with an Adobe marker (Photoshop's, and every YCCK file)
// store the inks inverted, 255 meaning no ink; plain CMYK files store the ink amount.
void cmykToRgb(const std::uint8_t *cmyk, std::uint8_t *rgb, int width, bool inverted)
{
    if (inverted) {
        for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
            const unsigned k = cmyk[3];
            rgb[0] = mul255(cmyk[0], k);
            rgb[1] = mul255(cmyk[1], k);
            rgb[2] = mul255(cmyk[2], k);
        }
    } else {
        for (int x = 0; x < width; ++x, cmyk += 4, rgb += 3) {
            const unsigned k = 255u - cmyk[3];
            rgb[0] = mul255(255u - cmyk[0], k);
            rgb[1] = mul255(255u - cmyk[1], k);
            rgb[2] = mul255(255u - cmyk[2], k);
        }
    }
}

// A buffer of one thread kept from one picture to the next, so that once it has grown to the
// pictures' size nothing is allocated, faulted in or cleared again for them. Its bytes are
// never initialised: every user writes before it reads. One beyond RetainLimit is given back
// after each use rather than held for the rest of the thread's life, and so is one much larger
// than its last use needed: kept at the largest size any picture needed, the buffers of every
// worker would grow over a long run to the largest pictures it ever met (a turned picture's
// whole rows, say) and stay so.
class Scratch {
public:
    static constexpr std::size_t RetainLimit = std::size_t(32) << 20;

    Scratch() = default;
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;
    ~Scratch() { delete[] m_data; }

    // At least size bytes; null when memory runs out.
    std::uint8_t *get(std::size_t size)
    {
        m_used = std::max(m_used, size);
        if (size > m_capacity) {
            delete[] m_data;
            m_capacity = 0;
            m_data = new (std::nothrow) std::uint8_t[std::max<std::size_t>(size, 1)];
            if (m_data)
                m_capacity = size;
        }
        return m_data;
    }
    // Keeps the contents.
    std::uint8_t *grow(std::size_t size, std::size_t used)
    {
        m_used = std::max(m_used, size);
        if (size <= m_capacity)
            return m_data;
        auto *bigger = new (std::nothrow) std::uint8_t[size];
        if (!bigger)
            return nullptr;
        std::copy_n(m_data, used, bigger);
        delete[] m_data;
        m_data = bigger;
        m_capacity = size;
        return m_data;
    }
    std::size_t capacity() const { return m_capacity; }
    void done()
    {
        if (m_capacity > RetainLimit || m_capacity > m_used + m_used / 4) {
            delete[] m_data;
            m_data = nullptr;
            m_capacity = 0;
        }
        m_used = 0;
    }

private:
    std::uint8_t *m_data = nullptr;
    std::size_t m_capacity = 0;
    std::size_t m_used = 0; // the most asked for since the last use ended
};

// Gives a scratch buffer's excess back when it goes out of scope.
class ScratchUse {
public:
    explicit ScratchUse(Scratch &scratch)
        : m_scratch(scratch)
    {
    }
    ScratchUse(const ScratchUse &) = delete;
    ScratchUse &operator=(const ScratchUse &) = delete;
    ~ScratchUse() { m_scratch.done(); }

private:
    Scratch &m_scratch;
};

struct ThreadScratch {
    Scratch source; // the file's bytes
    Scratch rows; // the decoder's ring of rows, or the whole upright picture
    Scratch batch; // rows waiting to be put in their upright place
    Scratch cmyk; // CMYK rows before their conversion
    Scratch encoded; // the encoder's output
};

ThreadScratch &threadScratch()
{
    thread_local ThreadScratch scratch;
    return scratch;
}

// Watches the scans as libjpeg reads them (it calls the monitor before every step of input)
// and stops the decoder once there are too many of them or they have done too much work.
struct ScanGuard {
    jpeg_progress_mgr progress {}; // stays the first member: libjpeg hands back a pointer to it
    qint64 budget = 0; // coefficients the scans may go over, all scans together
    qint64 work = 0;
    int seenScan = 0;
    enum Refusal { None, Scans, Work } refused = None;
};

void watchScans(j_common_ptr common)
{
    auto *cinfo = reinterpret_cast<j_decompress_ptr>(common);
    auto *guard = reinterpret_cast<ScanGuard *>(cinfo->progress);
    if (cinfo->input_scan_number == guard->seenScan)
        return;
    // A new scan's header has been read, none of its data yet.
    guard->seenScan = cinfo->input_scan_number;
    qint64 blocks = 0;
    for (int i = 0; i < cinfo->comps_in_scan; ++i) {
        const jpeg_component_info *component = cinfo->cur_comp_info[i];
        blocks += qint64(component->width_in_blocks) * qint64(component->height_in_blocks);
    }
    guard->work += blocks * qint64(std::max(cinfo->Se - cinfo->Ss + 1, 1));
    if (guard->seenScan > MaxJpegScans)
        guard->refused = ScanGuard::Scans;
    else if (guard->work > guard->budget)
        guard->refused = ScanGuard::Work;
    else
        return;
    // Ends the guarded step like any fatal error; the refusal says what it was.
    common->err->msg_code = JERR_UNKNOWN_MARKER;
    common->err->error_exit(common);
}

// The blocks of 8 x 8 of all components, as the header lays them out.
qint64 headerBlocks(const jpeg_decompress_struct &cinfo)
{
    qint64 blocks = 0;
    for (int i = 0; i < cinfo.num_components; ++i)
        blocks += qint64(cinfo.comp_info[i].width_in_blocks)
            * qint64(cinfo.comp_info[i].height_in_blocks);
    return blocks;
}

struct DecodeJob {
    jpeg_decompress_struct cinfo {};
    ScanGuard scans;
    const unsigned char *data = nullptr;
    unsigned long size = 0;
    int width = 0; // what the buffers were made for, as stored
    int height = 0;
    // Where the rows go: straight into the upright picture when they need no placing, into
    // batch first otherwise, or into a ring of ringSlots rows handed to sink.
    std::uint8_t *pixels = nullptr; // the upright picture, width * height * 3
    std::uint8_t *batch = nullptr; // RowBatch rows of width * 3
    std::uint8_t *ring = nullptr; // ringSlots rows of width * 3
    int ringSlots = 0;
    DecodeSink *sink = nullptr;
    // The planar path: a ring of rows for each component, as libjpeg lays them out.
    PlanesSink *planes = nullptr;
    std::uint8_t *planeRing[3] = {};
    std::size_t planeStride[3] = {}; // whole blocks of the component, at its DCT scale
    int planeSlots[3] = {};
    int planeWidth[3] = {};
    int planeHeight[3] = {};
    int planeScale[3] = {}; // the component's DCT scaled size
    int planeCallRows[3] = {}; // its rows in one iMCU row
    int callRows = 0; // the picture's rows in one iMCU row
    std::uint8_t *cmykRows = nullptr; // RowBatch rows of width * 4 when the output is CMYK
    bool layoutMismatch = false;
    int orientation = 1;
    QByteArray iccProfile;
    qint64 droppedIccBytes = 0; // the size of a profile too large to keep
};

// Guarded step: everything up to the header.
void readHeader(void *context)
{
    auto *job = static_cast<DecodeJob *>(context);
    jpeg_create_decompress(&job->cinfo);
    // A progressive file holds all its coefficients at full size whatever the output scale:
    // a few kilobytes claiming 18000 x 18000 pixels made libjpeg take 1.9 GB. Its buffers are
    // held to what a decoded bitmap may take; beyond that it stops with JERR_NO_BACKING_STORE.
    job->cinfo.mem->max_memory_to_use = long(MaxDecodedBytes);
    jpeg_mem_src(&job->cinfo, job->data, job->size);
    // EXIF (for the orientation) and the ICC colour profile; nothing else is kept.
    jpeg_save_markers(&job->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&job->cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&job->cinfo, TRUE);
    for (jpeg_saved_marker_ptr marker = job->cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6
            && std::equal(marker->data, marker->data + 6, "Exif\0\0")) {
            job->orientation = exifOrientation(marker->data, marker->data_length);
            break;
        }
    }
    // The profile's chunks are added up before libjpeg puts them together in a copy of its own.
    qint64 iccBytes = 0;
    for (jpeg_saved_marker_ptr marker = job->cinfo.marker_list; marker; marker = marker->next) {
        constexpr unsigned Tag = 14; // "ICC_PROFILE\0", sequence number, count
        if (marker->marker == JPEG_APP0 + 2 && marker->data_length >= Tag
            && std::equal(marker->data, marker->data + 12, "ICC_PROFILE\0"))
            iccBytes += marker->data_length - Tag;
    }
    if (iccBytes > MaxIccProfileBytes) {
        job->droppedIccBytes = iccBytes;
        return;
    }
    JOCTET *icc = nullptr;
    unsigned int iccLength = 0;
    if (jpeg_read_icc_profile(&job->cinfo, &icc, &iccLength) && icc) {
        job->iccProfile = QByteArray(reinterpret_cast<const char *>(icc), int(iccLength));
        std::free(icc);
    }
}

// Guarded step: the output size at the chosen scale.
void calcDimensions(void *context)
{
    jpeg_calc_output_dimensions(&static_cast<DecodeJob *>(context)->cinfo);
}

// Guarded step: the pixels.
void readPixels(void *context)
{
    auto *job = static_cast<DecodeJob *>(context);
    j_decompress_ptr cinfo = &job->cinfo;
    jpeg_start_decompress(cinfo);
    // The buffers were sized from the header; libjpeg keeps that size at scale 1/1, and is not
    // trusted with them otherwise.
    const int components = cinfo->out_color_space == JCS_CMYK ? 4 : 3;
    if (int(cinfo->output_width) != job->width || int(cinfo->output_height) != job->height
        || cinfo->output_components != components) {
        job->layoutMismatch = true;
        return;
    }

    const int width = int(cinfo->output_width);
    const std::size_t rgbStride = std::size_t(width) * 3;
    const bool cmyk = cinfo->out_color_space == JCS_CMYK;
    const std::size_t cmykStride = std::size_t(width) * 4;
    const bool inverted = cinfo->saw_Adobe_marker;
    const RgbRows ring {job->ring, rgbStride, std::max(job->ringSlots, 1)};

    JSAMPROW rows[RowBatch];
    std::uint8_t *targets[RowBatch];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION wanted = std::min<JDIMENSION>(RowBatch, cinfo->output_height - first);
        for (JDIMENSION i = 0; i < wanted; ++i) {
            if (job->ring)
                targets[i] = const_cast<std::uint8_t *>(ring.row(int(first + i)));
            else if (job->batch)
                targets[i] = job->batch + i * rgbStride;
            else
                targets[i] = job->pixels + (first + i) * rgbStride;
            rows[i] = cmyk ? job->cmykRows + i * cmykStride : targets[i];
        }
        const JDIMENSION got = jpeg_read_scanlines(cinfo, rows, wanted);
        if (cmyk) {
            for (JDIMENSION i = 0; i < got; ++i)
                cmykToRgb(rows[i], targets[i], width, inverted);
        }
        if (job->ring) {
            job->sink->take(ring, int(first + got));
        } else if (job->batch) {
            placeStoredRows(job->batch, rgbStride, int(got), int(first), width, job->height,
                            job->orientation, job->pixels);
        }
    }
    jpeg_finish_decompress(cinfo);
}

// At most 4 blocks of a component in an MCU's height, each at most 8 rows at a scale <= 1.
constexpr int MaxPlaneCallRows = 4 * DCTSIZE;

// Guarded step: the planes, straight from the inverse DCT.
void readPlanes(void *context)
{
    auto *job = static_cast<DecodeJob *>(context);
    j_decompress_ptr cinfo = &job->cinfo;
    jpeg_start_decompress(cinfo);
    // The rings were sized from jpeg_calc_output_dimensions; libjpeg is held to that layout.
    bool same = cinfo->num_components == 3
        && int(cinfo->max_v_samp_factor * cinfo->min_DCT_scaled_size) == job->callRows;
    for (int c = 0; same && c < 3; ++c) {
        const jpeg_component_info &component = cinfo->comp_info[c];
        same = int(component.downsampled_width) == job->planeWidth[c]
            && int(component.downsampled_height) == job->planeHeight[c]
            && component.DCT_scaled_size == job->planeScale[c]
            && component.v_samp_factor * component.DCT_scaled_size == job->planeCallRows[c]
            && std::size_t(component.width_in_blocks) * std::size_t(component.DCT_scaled_size)
                <= job->planeStride[c];
    }
    if (!same) {
        job->layoutMismatch = true;
        return;
    }
    JSAMPROW rows[3][MaxPlaneCallRows];
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    int made[3] = {};
    while (cinfo->output_scanline < cinfo->output_height) {
        for (int c = 0; c < 3; ++c) {
            for (int i = 0; i < job->planeCallRows[c]; ++i)
                rows[c][i] = job->planeRing[c]
                    + std::size_t((made[c] + i) % job->planeSlots[c]) * job->planeStride[c];
        }
        if (jpeg_read_raw_data(cinfo, planes, JDIMENSION(job->callRows)) == 0)
            break; // only a suspending source stops short, and ours has all the data
        for (int c = 0; c < 3; ++c) {
            made[c] += job->planeCallRows[c];
            job->planes->take(c,
                              RgbRows {job->planeRing[c], job->planeStride[c], job->planeSlots[c]},
                              std::min(made[c], job->planeHeight[c]));
        }
    }
    jpeg_finish_decompress(cinfo);
}

struct EncodeJob {
    jpeg_compress_struct cinfo {};
    const RgbImage *image = nullptr;
    const YccImage *planes = nullptr;
    int quality = 90;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
};

// Guarded step: the whole encoding.
void writeImage(void *context)
{
    auto *job = static_cast<EncodeJob *>(context);
    j_compress_ptr cinfo = &job->cinfo;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &job->buffer, &job->size);
    cinfo->image_width = JDIMENSION(job->image->width);
    cinfo->image_height = JDIMENSION(job->image->height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    // The colour profile goes with the picture, so colour-managed browsers show its colours.
    if (!job->image->iccProfile.isEmpty()) {
        jpeg_write_icc_profile(cinfo,
                               reinterpret_cast<const JOCTET *>(job->image->iccProfile.constData()),
                               unsigned(job->image->iccProfile.size()));
    }

    JSAMPROW rows[RowBatch];
    while (cinfo->next_scanline < cinfo->image_height) {
        const JDIMENSION first = cinfo->next_scanline;
        const JDIMENSION count = std::min<JDIMENSION>(RowBatch, cinfo->image_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = const_cast<JSAMPROW>(job->image->row(int(first + i)));
        jpeg_write_scanlines(cinfo, rows, count);
    }
    jpeg_finish_compress(cinfo);
}

// Guarded step: the whole encoding, from planes.
void writePlanes(void *context)
{
    auto *job = static_cast<EncodeJob *>(context);
    j_compress_ptr cinfo = &job->cinfo;
    const YccImage &image = *job->planes;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &job->buffer, &job->size);
    cinfo->image_width = JDIMENSION(image.width);
    cinfo->image_height = JDIMENSION(image.height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_YCbCr;
    // The defaults for YCbCr are those an RGB source gets: 4:2:0 and the same tables.
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job->quality, TRUE);
    cinfo->raw_data_in = TRUE;
    jpeg_start_compress(cinfo, TRUE);
    if (!image.iccProfile.isEmpty()) {
        jpeg_write_icc_profile(cinfo,
                               reinterpret_cast<const JOCTET *>(image.iccProfile.constData()),
                               unsigned(image.iccProfile.size()));
    }
    // libjpeg reads whole blocks: rows below a plane's last one repeat it (so do the columns
    // past its right edge, which the resampler filled in).
    constexpr int LumaRows = 2 * DCTSIZE;
    JSAMPROW rows[3][LumaRows];
    JSAMPARRAY planes[3] = {rows[0], rows[1], rows[2]};
    while (cinfo->next_scanline < cinfo->image_height) {
        const int first = int(cinfo->next_scanline);
        for (int c = 0; c < 3; ++c) {
            const YccPlane &plane = image.planes[c];
            const int count = c == 0 ? LumaRows : DCTSIZE;
            const int top = c == 0 ? first : first / 2;
            for (int i = 0; i < count; ++i)
                rows[c][i] = const_cast<JSAMPROW>(plane.row(std::min(top + i, plane.height - 1)));
        }
        jpeg_write_raw_data(cinfo, planes, LumaRows);
    }
    jpeg_finish_compress(cinfo);
}

// What baseline 4:2:0 coding of the worst picture can take, plus the headers: the encoder
// starts in a buffer this large and so never has to grow it. Only the pages actually written
// are ever touched.
qint64 encodedSizeBound(int width, int height)
{
    const qint64 w = (qint64(width) + 15) & ~qint64(15);
    const qint64 h = (qint64(height) + 15) & ~qint64(15);
    return w * h * 3 + 4096;
}

} // namespace

int decodeScaleFor(int width, int height, int minLongSide)
{
    if (minLongSide <= 0)
        return 1;
    const qint64 longSide = std::max(width, height);
    for (int denom : {8, 4, 2}) {
        // libjpeg rounds the scaled size up.
        if ((longSide + denom - 1) / denom >= minLongSide)
            return denom;
    }
    return 1;
}

QString droppedIccWarning(const QString &name, qint64 bytes)
{
    if (bytes <= 0)
        return {};
    return QStringLiteral("Цветовой профиль картинки '%1' занимает %2 байт, больше %3: "
                          "копии сделаны без него.")
        .arg(name)
        .arg(bytes)
        .arg(MaxIccProfileBytes);
}

namespace {

QString notJpegMessage(const QString &name)
{
    return QStringLiteral("Файл '%1' не является картинкой JPEG.").arg(name);
}

// One decode of a JPEG, step by step: the header and what it refuses, then either the planes
// or the rows. A step that ends the decode has destroyed libjpeg's decompressor.
class JpegDecode {
public:
    JpegDecode(const unsigned char *data, std::size_t size, const QString &name)
        : m_name(name)
    {
        job.cinfo.err = setupJpegError(&error);
        job.data = data;
        job.size = static_cast<unsigned long>(size);
    }
    JpegDecode(const JpegDecode &) = delete;
    JpegDecode &operator=(const JpegDecode &) = delete;

    // Reads the header: the failure to return when the file is no JPEG, is damaged, or claims
    // more than a picture may take or than its data can give; nothing when it may be decoded.
    std::optional<DecodeResult> refusal();
    // Whether the picture can go to a PlanesSink as it is: upright YCbCr.
    bool givesPlanes() const
    {
        const bool upright = job.orientation <= 1 || job.orientation > 8;
        return upright && job.cinfo.jpeg_color_space == JCS_YCbCr && job.cinfo.num_components == 3;
    }
    DecodeResult toPlanes(PlanesSink *planes, int minLongSide);
    // Into *image (whole, upright), or the rows to sink; exactly one of them is given.
    DecodeResult toRows(RgbImage *image, DecodeSink *sink, int minLongSide);

private:
    DecodeResult corrupt() const
    {
        return failure(DecodeFailure::Corrupt,
                       QStringLiteral("Не могу декодировать картинку '%1': %2")
                           .arg(m_name, QString::fromLocal8Bit(error.message)));
    }
    // What a failed pixel step says, on either path; a result that is ok when it did not fail.
    DecodeResult pixelsFailure(bool ok) const;

    JpegError error;
    DecodeJob job;
    const QString m_name;
    QString m_tooLarge;
    int m_width = 0;
    int m_height = 0;
};

std::optional<DecodeResult> JpegDecode::refusal()
{
    if (!runJpegGuarded(&error, readHeader, &job)) {
        jpeg_destroy_decompress(&job.cinfo);
        if (error.code == JERR_NO_SOI || error.code == JERR_INPUT_EMPTY)
            return failure(DecodeFailure::NotJpeg, notJpegMessage(m_name));
        return corrupt();
    }
    m_width = int(job.cinfo.image_width);
    m_height = int(job.cinfo.image_height);
    const qint64 bytes = qint64(m_width) * qint64(m_height) * 3;
    m_tooLarge = QStringLiteral("Картинка '%1' слишком велика: %2 x %3 точек.")
                     .arg(m_name)
                     .arg(m_width)
                     .arg(m_height);
    if (bytes > MaxDecodedBytes) {
        jpeg_destroy_decompress(&job.cinfo);
        return failure(DecodeFailure::TooLarge, m_tooLarge);
    }
    // A file of several scans holds all its coefficients, 128 bytes a block, whatever the
    // output scale: refused here rather than by libjpeg's memory limit halfway.
    const qint64 blocks = headerBlocks(job.cinfo);
    const bool multiScan
        = job.cinfo.progressive_mode || job.cinfo.comps_in_scan < job.cinfo.num_components;
    if (multiScan && blocks * qint64(sizeof(JBLOCK)) > MaxDecodedBytes) {
        jpeg_destroy_decompress(&job.cinfo);
        return failure(DecodeFailure::TooLarge, m_tooLarge);
    }
    // Huffman coding gives every block at least a one-bit code in the first scan it is in, so
    // a file with fewer bits left after its first scan header than half its blocks claims a
    // size it has not got the data for: decoding it would fill in nearly the whole picture,
    // at the full cost of that size. Arithmetic coding can do with less and is not judged.
    const qint64 dataBits = qint64(job.cinfo.src->bytes_in_buffer) * 8;
    if (!job.cinfo.arith_code && dataBits * 2 < blocks) {
        jpeg_destroy_decompress(&job.cinfo);
        return failure(
            DecodeFailure::Corrupt,
            QStringLiteral("Не могу декодировать картинку '%1': в файле слишком мало данных "
                           "для %2 x %3 точек из его заголовка.")
                .arg(m_name)
                .arg(m_width)
                .arg(m_height));
    }
    job.scans.progress.progress_monitor = watchScans;
    job.scans.budget = blocks * DCTSIZE2 * MaxJpegPasses;
    job.cinfo.progress = &job.scans.progress;
    return std::nullopt;
}

DecodeResult JpegDecode::pixelsFailure(bool ok) const
{
    if (!ok && job.scans.refused == ScanGuard::Scans) {
        return failure(DecodeFailure::Corrupt,
                       QStringLiteral("Не могу декодировать картинку '%1': в ней больше %2 сканов.")
                           .arg(m_name)
                           .arg(MaxJpegScans));
    }
    if (!ok && job.scans.refused == ScanGuard::Work) {
        return failure(
            DecodeFailure::Corrupt,
            QStringLiteral("Не могу декодировать картинку '%1': её сканы проходят картинку "
                           "больше %2 раз.")
                .arg(m_name)
                .arg(MaxJpegPasses));
    }
    if (!ok)
        return error.code == JERR_NO_BACKING_STORE ? failure(DecodeFailure::TooLarge, m_tooLarge)
                                                   : corrupt();
    if (job.layoutMismatch) {
        return failure(DecodeFailure::Corrupt,
                       QStringLiteral("Не могу декодировать картинку '%1': libjpeg выдаёт "
                                      "не тот размер, что в заголовке.")
                           .arg(m_name));
    }
    return DecodeResult();
}

DecodeResult JpegDecode::toPlanes(PlanesSink *planes, int minLongSide)
{
    // Planar: each component as the inverse DCT leaves it, no colour conversion and no
    // chroma upsampling. libjpeg still decodes the chroma of a scaled 4:2:0 picture at a
    // larger DCT scale than the luma (it costs it less than upsampling would); the planes
    // come at whatever size it says.
    job.cinfo.raw_data_out = TRUE;
    job.cinfo.out_color_space = JCS_YCbCr;
    const int denom = decodeScaleFor(m_width, m_height, minLongSide);
    job.cinfo.scale_num = 1;
    job.cinfo.scale_denom = unsigned(denom);
    if (!runJpegGuarded(&error, calcDimensions, &job)) {
        jpeg_destroy_decompress(&job.cinfo);
        return corrupt();
    }
    const jpeg_decompress_struct &cinfo = job.cinfo;
    job.callRows = cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size;
    PlaneLayout layouts[3];
    int widths[3];
    int heights[3];
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info &component = cinfo.comp_info[c];
        job.planeWidth[c] = widths[c] = int(component.downsampled_width);
        job.planeHeight[c] = heights[c] = int(component.downsampled_height);
        layouts[c].width = widths[c];
        layouts[c].height = heights[c];
        layouts[c].numX = DCTSIZE * cinfo.max_h_samp_factor;
        layouts[c].denX = component.h_samp_factor * component.DCT_scaled_size;
        layouts[c].numY = DCTSIZE * cinfo.max_v_samp_factor;
        layouts[c].denY = component.v_samp_factor * component.DCT_scaled_size;
        job.planeScale[c] = component.DCT_scaled_size;
        job.planeCallRows[c] = component.v_samp_factor * component.DCT_scaled_size;
        job.planeStride[c]
            = std::size_t(component.width_in_blocks) * std::size_t(component.DCT_scaled_size);
    }
    DecodeResult done;
    done.width = m_width;
    done.height = m_height;
    done.warning = droppedIccWarning(m_name, job.droppedIccBytes);
    done.planar = true;
    int back[3] = {1, 1, 1};
    planes->start(done, layouts, job.iccProfile, back);
    ThreadScratch &scratch = threadScratch();
    const ScratchUse rowsUse(scratch.rows);
    std::size_t offsets[3];
    std::size_t total = 0;
    bool fits = true;
    for (int c = 0; c < 3; ++c) {
        fits = fits && job.planeCallRows[c] <= MaxPlaneCallRows && widths[c] > 0 && heights[c] > 0
            && job.planeStride[c] >= std::size_t(widths[c]);
        // Rows the sink still reads, and room for the next iMCU row beside them.
        job.planeSlots[c] = std::max(back[c], 1) + job.planeCallRows[c];
        offsets[c] = total;
        total += std::size_t(job.planeSlots[c]) * job.planeStride[c];
    }
    std::uint8_t *ring = fits ? scratch.rows.get(total) : nullptr;
    if (!ring) {
        jpeg_destroy_decompress(&job.cinfo);
        return fits ? failure(DecodeFailure::TooLarge, m_tooLarge) : corrupt();
    }
    for (int c = 0; c < 3; ++c)
        job.planeRing[c] = ring + offsets[c];
    job.planes = planes;
    const bool ok = runJpegGuarded(&error, readPlanes, &job);
    jpeg_destroy_decompress(&job.cinfo);
    const DecodeResult failed = pixelsFailure(ok);
    return failed.ok() ? done : failed;
}

DecodeResult JpegDecode::toRows(RgbImage *image, DecodeSink *sink, int minLongSide)
{
    switch (job.cinfo.jpeg_color_space) {
    case JCS_CMYK:
    case JCS_YCCK:
        job.cinfo.out_color_space = JCS_CMYK;
        break;
    default:
        // Grayscale, YCbCr and RGB; anything else libjpeg refuses with its own message.
        job.cinfo.out_color_space = JCS_RGB;
        break;
    }

    // Decoding at a DCT scale: libjpeg works out the output size, and the buffers follow it.
    const int denom = decodeScaleFor(m_width, m_height, minLongSide);
    int outWidth = m_width;
    int outHeight = m_height;
    if (denom > 1) {
        job.cinfo.scale_num = 1;
        job.cinfo.scale_denom = unsigned(denom);
        if (!runJpegGuarded(&error, calcDimensions, &job)) {
            jpeg_destroy_decompress(&job.cinfo);
            return corrupt();
        }
        outWidth = int(job.cinfo.output_width);
        outHeight = int(job.cinfo.output_height);
    }
    const std::size_t outBytes = std::size_t(outWidth) * std::size_t(outHeight) * 3;
    const std::size_t rowBytes = std::size_t(outWidth) * 3;
    const bool turned = swapsSides(job.orientation);
    const bool placed = job.orientation > 1 && job.orientation <= 8;
    DecodeResult done;
    done.width = turned ? m_height : m_width;
    done.height = turned ? m_width : m_height;
    done.warning = droppedIccWarning(m_name, job.droppedIccBytes);
    const int uprightWidth = turned ? outHeight : outWidth;
    const int uprightHeight = turned ? outWidth : outHeight;

    ThreadScratch &scratch = threadScratch();
    const ScratchUse rowsUse(scratch.rows);
    const ScratchUse batchUse(scratch.batch);
    const ScratchUse cmykUse(scratch.cmyk);
    RgbImage decoded;
    bool allocated = true;
    try {
        if (sink) {
            const int back
                = std::max(1, sink->start(done, uprightWidth, uprightHeight, job.iccProfile));
            if (placed) {
                job.pixels = scratch.rows.get(outBytes);
            } else {
                // Rows the sink still reads, and room for the next batch beside them.
                job.ringSlots = int(std::min<qint64>(qint64(back) + RowBatch, outHeight));
                job.ring = scratch.rows.get(std::size_t(job.ringSlots) * rowBytes);
                allocated = job.ring != nullptr;
            }
        } else {
            decoded.pixels.resize(outBytes);
            decoded.width = uprightWidth;
            decoded.height = uprightHeight;
            job.pixels = decoded.pixels.data();
        }
        if (placed) {
            job.batch = scratch.batch.get(RowBatch * rowBytes);
            allocated = job.pixels && job.batch;
        }
        if (job.cinfo.out_color_space == JCS_CMYK) {
            job.cmykRows = scratch.cmyk.get(std::size_t(outWidth) * 4 * RowBatch);
            allocated = allocated && job.cmykRows;
        }
    } catch (const std::bad_alloc &) {
        allocated = false;
    }
    if (!allocated) {
        jpeg_destroy_decompress(&job.cinfo);
        return failure(DecodeFailure::TooLarge, m_tooLarge);
    }
    job.sink = sink;
    job.width = outWidth;
    job.height = outHeight;

    const bool ok = runJpegGuarded(&error, readPixels, &job);
    jpeg_destroy_decompress(&job.cinfo);
    DecodeResult failed = pixelsFailure(ok);
    if (!failed.ok())
        return failed;
    if (sink) {
        // A turned or flipped picture is whole only now.
        if (placed)
            sink->take(RgbRows {job.pixels, std::size_t(uprightWidth) * 3, uprightHeight},
                       uprightHeight);
    } else {
        decoded.iccProfile = job.iccProfile;
        *image = std::move(decoded);
    }
    return done;
}

// Decodes into *image (whole, upright) or hands the rows to sink (or, given and when the
// source allows, the planes to planes); exactly one of image and sink is given.
DecodeResult decodeInto(const unsigned char *data, std::size_t size, const QString &sourceName,
                        int minLongSide, RgbImage *image, DecodeSink *sink,
                        PlanesSink *planes = nullptr)
{
    const QString name = displayName(sourceName);
    if (size == 0)
        return failure(DecodeFailure::NotJpeg, notJpegMessage(name));
    JpegDecode decode(data, size, name);
    if (std::optional<DecodeResult> refused = decode.refusal())
        return *refused;
    if (planes && decode.givesPlanes())
        return decode.toPlanes(planes, minLongSide);
    return decode.toRows(image, sink, minLongSide);
}
} // namespace

DecodeResult decodeJpeg(const QByteArray &data, const QString &sourceName, RgbImage *out,
                        int minLongSide)
{
    *out = RgbImage();
    return decodeInto(reinterpret_cast<const unsigned char *>(data.constData()),
                      std::size_t(data.size()), sourceName, minLongSide, out, nullptr);
}

DecodeResult decodeJpegRows(const QByteArray &data, const QString &sourceName, DecodeSink *sink,
                            int minLongSide, PlanesSink *planes)
{
    return decodeInto(reinterpret_cast<const unsigned char *>(data.constData()),
                      std::size_t(data.size()), sourceName, minLongSide, nullptr, sink, planes);
}

namespace {

// Reads up to limit bytes of a file (all of it when limit is negative). Only a regular file
// is opened: a FIFO or a device in place of a picture would block the run or never end.
DecodeResult readSource(const QString &fileName, QByteArray *data, qint64 limit)
{
    QString why;
    if (!fileio::readRegularFile(fileName, data, &why, limit)) {
        return failure(
            DecodeFailure::OpenFailed,
            QStringLiteral("Не могу открыть файл '%1': %2.").arg(displayName(fileName), why));
    }
    return {};
}

} // namespace

namespace {

// The whole of a regular file into the thread's source buffer: *length bytes at *data. Any
// failure goes once more through readSource, which says why as it always does.
DecodeResult readSourceKept(const QString &fileName, const std::uint8_t **data, std::size_t *length)
{
    Scratch &buffer = threadScratch().source;
    bool ok = false;
    std::size_t got = 0;
#ifdef Q_OS_UNIX
    if (fileio::entryBehind(fileName) == fileio::Entry::Regular) {
        const int fd = ::open(QFile::encodeName(fileName).constData(),
                              O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        struct stat st;
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            // One byte more than the size, to see the end in the same read.
            std::size_t room = std::size_t(std::max<off_t>(st.st_size, 0)) + 1;
            ok = buffer.get(room) != nullptr;
            while (ok) {
                if (got == room) {
                    // The file grew while it was read.
                    room += std::max<std::size_t>(room, std::size_t(64) * 1024);
                    ok = buffer.grow(room, got) != nullptr;
                    if (!ok)
                        break;
                }
                const ssize_t n = ::read(fd, buffer.get(0) + got, room - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0) {
                    ok = n == 0;
                    break;
                }
                got += std::size_t(n);
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
#endif
    if (!ok) {
        buffer.done();
        QByteArray bytes;
        DecodeResult read = readSource(fileName, &bytes, -1);
        if (!read.ok())
            return read;
        std::uint8_t *copy = buffer.get(std::size_t(bytes.size()));
        if (!copy)
            return failure(DecodeFailure::OpenFailed,
                           QStringLiteral("Не могу открыть файл '%1': не хватает памяти.")
                               .arg(displayName(fileName)));
        std::copy_n(bytes.constData(), bytes.size(), copy);
        got = std::size_t(bytes.size());
    }
    *data = buffer.get(0);
    *length = got;
    return {};
}

} // namespace

DecodeResult decodeJpegFile(const QString &fileName, RgbImage *out, int minLongSide)
{
    *out = RgbImage();
    const ScratchUse use(threadScratch().source);
    const std::uint8_t *data = nullptr;
    std::size_t length = 0;
    DecodeResult read = readSourceKept(fileName, &data, &length);
    if (!read.ok())
        return read;
    return decodeInto(data, length, fileName, minLongSide, out, nullptr);
}

DecodeResult decodeJpegFileRows(const QString &fileName, DecodeSink *sink, int minLongSide)
{
    const ScratchUse use(threadScratch().source);
    const std::uint8_t *data = nullptr;
    std::size_t length = 0;
    DecodeResult read = readSourceKept(fileName, &data, &length);
    if (!read.ok())
        return read;
    return decodeInto(data, length, fileName, minLongSide, nullptr, sink);
}

DecodeResult checkJpegFile(const QString &fileName, int *width, int *height)
{
    // The header with its EXIF and colour profile segments nearly always lies within the
    // first 256 KiB; only when it does not is the whole file read.
    QByteArray head;
    DecodeResult read = readSource(fileName, &head, JpegHeadBytes);
    if (!read.ok())
        return read;
    return checkJpegHead(head, fileName, width, height);
}

DecodeResult checkJpegHead(const QByteArray &head, const QString &fileName, int *width, int *height)
{
    QByteArray whole;
    for (bool first : {true, false}) {
        if (!first) {
            DecodeResult read = readSource(fileName, &whole, -1);
            if (!read.ok())
                return read;
        }
        const QByteArray &data = first ? head : whole;
        const QString name = displayName(fileName);
        if (data.isEmpty())
            return failure(DecodeFailure::NotJpeg,
                           QStringLiteral("Файл '%1' не является картинкой JPEG.").arg(name));
        JpegError error;
        DecodeJob job;
        job.cinfo.err = setupJpegError(&error);
        job.data = reinterpret_cast<const unsigned char *>(data.constData());
        job.size = static_cast<unsigned long>(data.size());
        const bool ok = runJpegGuarded(&error, readHeader, &job);
        const bool turned = swapsSides(job.orientation);
        const int w = int(turned ? job.cinfo.image_height : job.cinfo.image_width);
        const int h = int(turned ? job.cinfo.image_width : job.cinfo.image_height);
        jpeg_destroy_decompress(&job.cinfo);
        if (ok && w > 0 && h > 0) {
            if (width)
                *width = w;
            if (height)
                *height = h;
            DecodeResult done;
            done.width = w;
            done.height = h;
            done.warning = droppedIccWarning(name, job.droppedIccBytes);
            return done;
        }
        if (error.code == JERR_NO_SOI || error.code == JERR_INPUT_EMPTY)
            return failure(DecodeFailure::NotJpeg,
                           QStringLiteral("Файл '%1' не является картинкой JPEG.").arg(name));
        if (data.size() < JpegHeadBytes || !first) {
            return failure(DecodeFailure::Corrupt,
                           QStringLiteral("Не могу декодировать картинку '%1': %2")
                               .arg(name, QString::fromLocal8Bit(error.message)));
        }
    }
    return {};
}

namespace {

// Runs one guarded encoding step into the thread's buffer, sized for a picture of width x
// height, and hands back the bytes. The encoder only allocates a buffer of its own when the
// guess is short, which the bound rules out in practice.
bool encodeWith(JpegStep step, EncodeJob *job, int width, int height, QByteArray *out,
                QString *error)
{
    Scratch &buffer = threadScratch().encoded;
    const ScratchUse use(buffer);
    const std::size_t bound = std::size_t(encodedSizeBound(width, height));
    unsigned char *const ownBuffer = buffer.get(bound);
    if (!ownBuffer) {
        *error = QStringLiteral("Не могу закодировать картинку JPEG: не хватает памяти.");
        return false;
    }

    JpegError jpegError;
    job->cinfo.err = setupJpegError(&jpegError);
    job->buffer = ownBuffer;
    job->size = static_cast<unsigned long>(bound);
    const bool ok = runJpegGuarded(&jpegError, step, job);
    jpeg_destroy_compress(&job->cinfo);
    if (!ok) {
        // Should the encoder have grown its buffer before failing, that buffer is lost: libjpeg
        // keeps no public pointer to it until the end. Ours is still ours either way.
        *error = QStringLiteral("Не могу закодировать картинку JPEG: %1")
                     .arg(QString::fromLocal8Bit(jpegError.message));
        return false;
    }

    bool copied = true;
    try {
        *out = QByteArray(reinterpret_cast<const char *>(job->buffer), qsizetype(job->size));
    } catch (const std::bad_alloc &) {
        copied = false;
    }
    if (job->buffer != ownBuffer)
        std::free(job->buffer);
    if (!copied) {
        *error = QStringLiteral("Не могу закодировать картинку JPEG: не хватает памяти.");
        return false;
    }
    return true;
}

} // namespace

bool encodeJpeg(const RgbImage &image, int quality, QByteArray *out, QString *error)
{
    out->clear();
    if (image.isNull()
        || image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 3) {
        *error = QStringLiteral("Не могу закодировать картинку JPEG: картинка пуста.");
        return false;
    }
    EncodeJob job;
    job.image = &image;
    job.quality = std::clamp(quality, 1, 100);
    return encodeWith(writeImage, &job, image.width, image.height, out, error);
}

bool encodeJpegPlanes(const YccImage &image, int quality, QByteArray *out, QString *error)
{
    out->clear();
    // The planes as writePlanes reads them: whole blocks across, 4:2:0.
    const auto padded = [](int n) {
        const int blocks = (n + DCTSIZE - 1) / DCTSIZE;
        return std::size_t(blocks) * DCTSIZE;
    };
    bool valid = !image.isNull();
    for (int c = 0; valid && c < 3; ++c) {
        const YccPlane &plane = image.planes[c];
        const int w = c == 0 ? image.width : (image.width + 1) / 2;
        const int h = c == 0 ? image.height : (image.height + 1) / 2;
        valid = plane.width == w && plane.height == h && plane.stride >= padded(w)
            && plane.samples.size() >= plane.stride * std::size_t(h);
    }
    if (!valid) {
        *error = QStringLiteral("Не могу закодировать картинку JPEG: картинка пуста.");
        return false;
    }
    EncodeJob job;
    job.planes = &image;
    job.quality = std::clamp(quality, 1, 100);
    return encodeWith(writePlanes, &job, image.width, image.height, out, error);
}

} // namespace fotolist

namespace fotolist {

namespace {

struct FootprintJob {
    jpeg_decompress_struct cinfo {};
    const QByteArray *data = nullptr;
    int orientation = 1;
};

// Guarded step: the header up to the first scan, with the EXIF segment for the orientation.
void readFootprintHeader(void *context)
{
    auto *job = static_cast<FootprintJob *>(context);
    jpeg_create_decompress(&job->cinfo);
    jpeg_mem_src(&job->cinfo, reinterpret_cast<const unsigned char *>(job->data->constData()),
                 static_cast<unsigned long>(job->data->size()));
    jpeg_save_markers(&job->cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&job->cinfo, TRUE);
    for (jpeg_saved_marker_ptr marker = job->cinfo.marker_list; marker; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6
            && std::equal(marker->data, marker->data + 6, "Exif\0\0")) {
            job->orientation = exifOrientation(marker->data, marker->data_length);
            break;
        }
    }
}

} // namespace

JpegFootprint inspectJpegData(const QByteArray &data, qint64 fileSize, int minLongSide)
{
    JpegFootprint footprint;
    if (data.isEmpty())
        return footprint;
    JpegError error;
    FootprintJob job;
    job.cinfo.err = setupJpegError(&error);
    job.data = &data;
    const bool ok = runJpegGuarded(&error, readFootprintHeader, &job);
    if (ok) {
        const jpeg_decompress_struct &cinfo = job.cinfo;
        footprint.ok = true;
        footprint.fileBytes = std::max<qint64>(fileSize, data.size());
        footprint.multiScan = cinfo.progressive_mode || cinfo.comps_in_scan < cinfo.num_components;
        if (footprint.multiScan) {
            // libjpeg's whole-image coefficient arrays, rounded up to whole MCUs.
            for (int i = 0; i < cinfo.num_components; ++i) {
                const jpeg_component_info &c = cinfo.comp_info[i];
                const qint64 across = (qint64(c.width_in_blocks) + c.h_samp_factor - 1)
                    / c.h_samp_factor * c.h_samp_factor;
                const qint64 down = (qint64(c.height_in_blocks) + c.v_samp_factor - 1)
                    / c.v_samp_factor * c.v_samp_factor;
                footprint.coefficientBytes += across * down * qint64(sizeof(JBLOCK));
            }
        }
        const int denom
            = decodeScaleFor(int(cinfo.image_width), int(cinfo.image_height), minLongSide);
        const qint64 width = (qint64(cinfo.image_width) + denom - 1) / denom;
        const qint64 height = (qint64(cinfo.image_height) + denom - 1) / denom;
        const bool placed = job.orientation > 1 && job.orientation <= 8;
        // A ring of rows (and libjpeg's own few), or the whole picture to be put upright.
        footprint.rowBytes = width * 3 * (placed ? height : 64);
    }
    jpeg_destroy_decompress(&job.cinfo);
    return footprint;
}

JpegFootprint inspectJpegFile(const QString &fileName, int minLongSide)
{
    // As in checkJpegFile: the first 256 KiB nearly always hold the header.
    for (qint64 limit : {JpegHeadBytes, qint64(-1)}) {
        QByteArray data;
        QString why;
        if (!fileio::readRegularFile(fileName, &data, &why, limit) || data.isEmpty())
            return JpegFootprint();
        const JpegFootprint footprint = inspectJpegData(
            data, limit < 0 ? data.size() : QFileInfo(fileName).size(), minLongSide);
        const bool complete = data.size() < JpegHeadBytes || limit < 0;
        if (footprint.ok || complete)
            return footprint;
    }
    return JpegFootprint();
}

} // namespace fotolist
