#pragma once

// JPEG fixtures written straight through libjpeg, as cameras and programs write them: the
// samples handed in (in_color_space, components), the colour space the file stores, with or
// without Adobe's marker, progressive or not, 4:4:4 or libjpeg's 4:2:0, and optionally an
// APP1 (EXIF) segment and an ICC profile.

#include "image/jpegerror.h"

#include <QByteArray>
#include <QtGlobal>
#include <cstdint>
#include <cstdlib>
#include <vector>

struct JpegFixture {
    J_COLOR_SPACE inSpace = JCS_RGB;
    int components = 3;
    J_COLOR_SPACE fileSpace = JCS_YCbCr;
    bool adobe = false;
    bool progressive = false;
    bool fullChroma = false;
    int lumaH = 0; // the luma's sampling factors when set: 2 x 1 is 4:2:2, 1 x 2 is 4:4:0
    int lumaV = 0;
    int quality = -1; // libjpeg's default
    QByteArray app1 {};
    QByteArray icc {};
};

namespace jpegfixture {

struct Job {
    jpeg_compress_struct cinfo {};
    const JpegFixture *format = nullptr;
    int width = 0;
    int height = 0;
    const std::uint8_t *samples = nullptr;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
};

inline void write(void *context)
{
    auto *job = static_cast<Job *>(context);
    const JpegFixture &format = *job->format;
    j_compress_ptr cinfo = &job->cinfo;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, &job->buffer, &job->size);
    cinfo->image_width = JDIMENSION(job->width);
    cinfo->image_height = JDIMENSION(job->height);
    cinfo->input_components = format.components;
    cinfo->in_color_space = format.inSpace;
    jpeg_set_defaults(cinfo);
    jpeg_set_colorspace(cinfo, format.fileSpace);
    cinfo->write_Adobe_marker = format.adobe ? TRUE : FALSE;
    if (format.quality > 0)
        jpeg_set_quality(cinfo, format.quality, TRUE);
    if (format.fullChroma) {
        cinfo->comp_info[0].h_samp_factor = 1;
        cinfo->comp_info[0].v_samp_factor = 1;
    }
    if (format.lumaH > 0) {
        cinfo->comp_info[0].h_samp_factor = format.lumaH;
        cinfo->comp_info[0].v_samp_factor = format.lumaV;
    }
    if (format.progressive)
        jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    if (!format.app1.isEmpty())
        jpeg_write_marker(cinfo, JPEG_APP0 + 1,
                          reinterpret_cast<const JOCTET *>(format.app1.constData()),
                          unsigned(format.app1.size()));
    if (!format.icc.isEmpty())
        jpeg_write_icc_profile(cinfo, reinterpret_cast<const JOCTET *>(format.icc.constData()),
                               unsigned(format.icc.size()));
    const std::size_t stride = std::size_t(job->width) * std::size_t(format.components);
    while (cinfo->next_scanline < cinfo->image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(job->samples + cinfo->next_scanline * stride);
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
}

} // namespace jpegfixture

// Width x height samples of format.components each, row after row; empty on failure.
inline QByteArray writeJpegFixture(const JpegFixture &format, int width, int height,
                                   const std::uint8_t *samples)
{
    fotolist::JpegError error;
    jpegfixture::Job job;
    job.cinfo.err = fotolist::setupJpegError(&error);
    job.format = &format;
    job.width = width;
    job.height = height;
    job.samples = samples;
    const bool ok = fotolist::runJpegGuarded(&error, jpegfixture::write, &job);
    jpeg_destroy_compress(&job.cinfo);
    QByteArray bytes;
    if (ok)
        bytes = QByteArray(reinterpret_cast<const char *>(job.buffer), qsizetype(job.size));
    else
        qWarning("fixture: %s", error.message);
    std::free(job.buffer);
    return bytes;
}

// A progressive picture of one flat grey with one of its scans written again `repeats` times
// before the end, as a hostile file does with thousands of them. The wide scan is the last one
// (the final refinement of the AC coefficients: nothing but end-of-block runs, a few bytes),
// each copy one more pass over every block's 63 coefficients; the narrow one is the DC
// refinement before it, a single coefficient a block, so that the count of scans tells first.
enum class BombScan { Wide, Narrow };

inline QByteArray writeScanBomb(int width, int height, int repeats, BombScan which = BombScan::Wide)
{
    JpegFixture format;
    format.inSpace = JCS_GRAYSCALE;
    format.components = 1;
    format.fileSpace = JCS_GRAYSCALE;
    format.progressive = true;
    const std::vector<std::uint8_t> grey(std::size_t(width) * std::size_t(height), 128);
    const QByteArray jpeg = writeJpegFixture(format, width, height, grey.data());
    if (!jpeg.endsWith(QByteArray("\xFF\xD9", 2)))
        return {};
    // Entropy-coded data stuffs every FF byte with a zero, so FF DA is always a scan header.
    const QByteArray sos("\xFF\xDA", 2);
    const qsizetype last = jpeg.lastIndexOf(sos);
    const qsizetype before = last > 0 ? jpeg.lastIndexOf(sos, last - 1) : -1;
    if (before < 0)
        return {};
    const QByteArray scan = which == BombScan::Wide ? jpeg.mid(last, jpeg.size() - 2 - last)
                                                    : jpeg.mid(before, last - before);
    QByteArray bomb = jpeg.left(jpeg.size() - 2);
    bomb.reserve(bomb.size() + scan.size() * repeats + 2);
    for (int i = 0; i < repeats; ++i)
        bomb += scan;
    return bomb + QByteArray("\xFF\xD9", 2);
}

namespace jpegfixture {

struct Reprogress {
    jpeg_decompress_struct in {};
    jpeg_compress_struct out {};
    const QByteArray *jpeg = nullptr;
    std::vector<jpeg_scan_info> scans;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
};

inline void reprogress(void *context)
{
    auto *job = static_cast<Reprogress *>(context);
    jpeg_create_decompress(&job->in);
    jpeg_create_compress(&job->out);
    jpeg_mem_src(&job->in, reinterpret_cast<const unsigned char *>(job->jpeg->constData()),
                 static_cast<unsigned long>(job->jpeg->size()));
    jpeg_read_header(&job->in, TRUE);
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&job->in);
    jpeg_copy_critical_parameters(&job->in, &job->out);
    jpeg_mem_dest(&job->out, &job->buffer, &job->size);
    // The deepest progression libjpeg writes: every coefficient's bits one at a time, from
    // bit 10 down, the DC of all components together, the AC of each on its own.
    const int components = job->in.num_components;
    constexpr int Deepest = 10;
    const auto scan = [&](int first, int count, int ss, int se, int ah, int al) {
        jpeg_scan_info info {};
        info.comps_in_scan = count;
        for (int i = 0; i < count; ++i)
            info.component_index[i] = first + i;
        info.Ss = ss;
        info.Se = se;
        info.Ah = ah;
        info.Al = al;
        job->scans.push_back(info);
    };
    scan(0, components, 0, 0, 0, Deepest);
    for (int bit = Deepest - 1; bit >= 0; --bit)
        scan(0, components, 0, 0, bit + 1, bit);
    for (int c = 0; c < components; ++c) {
        scan(c, 1, 1, 63, 0, Deepest);
        for (int bit = Deepest - 1; bit >= 0; --bit)
            scan(c, 1, 1, 63, bit + 1, bit);
    }
    job->out.scan_info = job->scans.data();
    job->out.num_scans = int(job->scans.size());
    jpeg_write_coefficients(&job->out, coefficients);
    jpeg_finish_compress(&job->out);
    jpeg_finish_decompress(&job->in);
}

} // namespace jpegfixture

// The same coefficients as jpeg holds (so the same pixels), rewritten as a progressive file of
// the deepest progression libjpeg writes: 11 scans for every coefficient, 11 x (components + 1)
// in all. Empty on failure.
inline QByteArray writeDeepestProgression(const QByteArray &jpeg)
{
    fotolist::JpegError error;
    jpegfixture::Reprogress job;
    job.in.err = fotolist::setupJpegError(&error);
    job.out.err = job.in.err;
    job.jpeg = &jpeg;
    const bool ok = fotolist::runJpegGuarded(&error, jpegfixture::reprogress, &job);
    jpeg_destroy_compress(&job.out);
    jpeg_destroy_decompress(&job.in);
    QByteArray bytes;
    if (ok)
        bytes = QByteArray(reinterpret_cast<const char *>(job.buffer), qsizetype(job.size));
    else
        qWarning("fixture: %s", error.message);
    std::free(job.buffer);
    return bytes;
}
