// The PNG, WebP and HEIF paths of a run on arbitrary bytes: the header as the memory budget
// and the check of marked pictures read it, the decode into upright rows flattened on white,
// and a thumbnail scaled and encoded from them. JPEG input is fuzz_jpeg's.
//
// Input: one control byte (the thumbnail's row of sizes), then the file.
//
// As in fuzz_jpeg, pixels make an execution slow, not bytes: a source whose header claims
// more than DecodeBudget pixels (or the memory of as many) is skipped unless the decoder
// refuses it from its header.
//
// The seeds in fuzz/corpus/image were written once with the tests' fixture writers
// (tests/imagefixture.h): PNG in each colour type, interlaced, 16-bit and with a profile;
// WebP lossy, lossless with alpha, with a profile and animated; HEIC plain, turned by its
// container and with alpha.
#include "fuzzcommon.h"
#include "image/formatdecoders.h"
#include "image/picturecodec.h"
#include "image/pictureformats.h"
#include "image/picturescale.h"
#include "pages/presets.h"

using namespace fotolist;
using fuzzcommon::fail;

namespace {

constexpr qint64 DecodeBudget = 1024 * 1024;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int thumbBound = thumbSizeAt(data[0] % ThumbSizes.size()).Width;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const auto *file = reinterpret_cast<const std::uint8_t *>(bytes.constData());
    const std::size_t length = std::size_t(bytes.size());
    const QString name = QStringLiteral("fuzz.png");

    // Every format with a header of its own; JPEG's is fuzz_jpeg's.
    const PictureFormat *format = pictureFormatOf(bytes);
    if (!format || !format->readHeader)
        return 0;
    FormatHeader header;
    const DecodeResult claimed = format->readHeader(file, length, name, &header);
    if (!claimed.ok() && claimed.error.isEmpty())
        fail("a header refused without a message");
    // The memory the header reckons counts too: a HEIF grid's canvas may be larger than the
    // size its header gives (up to what a picture may take), and is allocated whole.
    if (claimed.ok()
        && (qint64(header.width) * header.height > DecodeBudget
            || header.pictureBytes > 4 * DecodeBudget))
        return 0;

    RgbImage image;
    const DecodeResult decoded = decodePicture(bytes, name, &image);
    if (!decoded.ok()) {
        if (!decoded.error.contains(QLatin1String("'fuzz.png'")) || !image.isNull())
            fail("a failed decode without a message naming the file, or with a picture",
                 decoded.error);
        return 0;
    }
    if (!claimed.ok() || decoded.width != header.width || decoded.height != header.height)
        fail("the decoded size is not the one the header gave");
    if (image.width != decoded.width || image.height != decoded.height
        || image.pixels.size() != std::size_t(image.width) * std::size_t(image.height) * 3)
        fail("a decode that succeeded without a whole picture");
    if (image.iccProfile.size() > MaxIccProfileBytes)
        fail("a profile beyond the limit was kept");

    const QSize thumb = scaledSize(image.width, image.height, thumbBound);
    QByteArray jpeg;
    QString why;
    if (!scaleToJpegBytes(image, thumb, &jpeg, &why))
        fail("a decoded picture gives no thumbnail", why);
    RgbImage back;
    if (!decodeJpeg(jpeg, QStringLiteral("tn_fuzz.jpg"), &back).ok()
        || QSize(back.width, back.height) != thumb)
        fail("a thumbnail does not decode to its size");
    return 0;
}
