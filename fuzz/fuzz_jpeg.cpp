// The JPEG path of a run on arbitrary bytes: the decode at the scale the run asks for, the
// large copy and the thumbnail scaled and encoded, and the copies decoded again.
//
// Input: one control byte (the large copy's row and the thumbnail's row), then the file.
#include "gallery/jpegcodec.h"
#include "gallery/pictureoutput.h"
#include "gallery/picturescale.h"
#include "gallery/presets.h"

#include <cstdio>
#include <cstdlib>

using namespace fotolist;

namespace {

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Scales, encodes and decodes the copy again; it must come back at the size asked for.
void makeCopy(const RgbImage &image, int bound)
{
    const QSize size = scaledSize(image.width, image.height, bound);
    if (size.isEmpty())
        fail("no size for a copy of a decoded picture");
    if (qint64(size.width()) * size.height() * 3 > MaxDecodedBytes)
        return; // refused by ScaleToJpeg with a message
    RgbImage scaled;
    if (size != QSize(image.width, image.height)) {
        scaled = resample(image, size);
        if (scaled.width != size.width() || scaled.height != size.height()
            || scaled.pixels.size() != std::size_t(size.width()) * std::size_t(size.height()) * 3)
            fail("the resampled picture has another size");
    }
    QByteArray jpeg;
    QString error;
    if (!encodeJpeg(scaled.isNull() ? image : scaled, 90, &jpeg, &error))
        fail("a decoded picture does not encode");
    RgbImage back;
    if (!decodeJpeg(jpeg, QStringLiteral("copy.jpg"), &back).ok() || back.width != size.width()
        || back.height != size.height())
        fail("an encoded copy does not decode to its size");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    PictureTask task;
    task.largeBound = picSizeAt(data[0] % PicSizes.size()).Width;
    task.thumbBound = thumbSizeAt((data[0] >> 4) % ThumbSizes.size()).Width;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    RgbImage image;
    const DecodeResult decoded = decodeJpeg(bytes, QStringLiteral("fuzz.jpg"), &image,
                                            decodeLongSideFor(task));
    if (!decoded.ok()) {
        if (decoded.error.isEmpty() || !image.isNull())
            fail("a failed decode without a message, or with a picture");
        return 0;
    }
    if (image.isNull()
        || image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
        fail("a decode that succeeded without a whole picture");
    if (task.largeBound > 0)
        makeCopy(image, task.largeBound);
    makeCopy(image, task.thumbBound);
    return 0;
}
