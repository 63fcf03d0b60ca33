// The JPEG path of a run on arbitrary bytes: the decode at the scale the run asks for, the
// large copy and the thumbnail scaled and encoded, and the copies decoded again.
//
// Input: one control byte (the large copy's row and the thumbnail's row), then the file.
//
// Everything happens in memory. What makes an execution slow is pixels, not bytes: a few
// hundred bytes can claim a picture of many megapixels, and the copies of a tiny one are
// blown up to 1365 pixels. So a source of more than EntropyBudget pixels, or that would
// decode to more than DecodeBudget pixels at its DCT scale, is skipped (a frame that claims
// more than the decoder allows still goes in, since it is refused from its header), and a
// copy that would hold more than CopyBudget pixels is made at a smaller bound: the same code,
// at a size that stays in milliseconds.
#include "fuzzcommon.h"
#include "image/jpegcodec.h"
#include "image/picturescale.h"
#include "pages/presets.h"
#include "run/pictureoutput.h"

using namespace fotolist;
using fuzzcommon::fail;

namespace {

constexpr qint64 DecodeBudget = 512 * 1024;
// Every coefficient of the full picture is read whatever the DCT scale: 16 megapixels took
// 50 to 500 ms an execution.
constexpr qint64 EntropyBudget = 2 * 1024 * 1024;
constexpr qint64 CopyBudget = 64 * 1024;

// Scales, encodes and decodes the copy again; it must come back at the size asked for.
void makeCopy(const RgbImage &image, int bound)
{
    QSize size = scaledSize(image.width, image.height, bound);
    if (size.isEmpty())
        fail("no size for a copy of a decoded picture");
    while (qint64(size.width()) * size.height() > CopyBudget && bound > 1) {
        bound /= 2;
        size = scaledSize(image.width, image.height, bound);
        if (size.isEmpty())
            fail("no size for a copy of a decoded picture");
    }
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
    // The largest frame the decoder would take: one that claims more is refused from its
    // header and does not count.
    const fuzzcommon::ClaimedSize claimed
        = fuzzcommon::claimedJpegSize(bytes.constData(), bytes.size(), MaxDecodedBytes / 3);
    const int scale = decodeScaleFor(claimed.width, claimed.height, decodeLongSideFor(task));
    if (claimed.pixels() > EntropyBudget
        || claimed.pixels() / (qint64(scale) * scale) > DecodeBudget)
        return 0;

    RgbImage image;
    const DecodeResult decoded
        = decodeJpeg(bytes, QStringLiteral("fuzz.jpg"), &image, decodeLongSideFor(task));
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
