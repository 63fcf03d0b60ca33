#pragma once

// JPEG fixtures written straight through libjpeg, as cameras and programs write them: the
// samples handed in (in_color_space, components), the colour space the file stores, with or
// without Adobe's marker, progressive or not, 4:4:4 or libjpeg's 4:2:0, and optionally an
// APP1 (EXIF) segment and an ICC profile.

#include "gallery/jpegerror.h"

#include <QByteArray>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <vector>

struct JpegFixture
{
    J_COLOR_SPACE inSpace = JCS_RGB;
    int components = 3;
    J_COLOR_SPACE fileSpace = JCS_YCbCr;
    bool adobe = false;
    bool progressive = false;
    bool fullChroma = false;
    int quality = -1; // libjpeg's default
    QByteArray app1 {};
    QByteArray icc {};
};

namespace jpegfixture {

struct Job
{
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
    if (format.progressive)
        jpeg_simple_progression(cinfo);
    jpeg_start_compress(cinfo, TRUE);
    if (!format.app1.isEmpty())
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET *>(format.app1.constData()),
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
