// The readers of what a photo says of itself, on arbitrary bytes: the JPEG header's segments,
// the EXIF and XMP blocks of PNG, WebP and HEIF files, EXIF (through libexif), XMP,
// Photoshop's IPTC resource and a caption file's text.
//
// Input: one control byte (odd: the rest is a caption file, even: a picture file), then the
// bytes. The seeds *-exif-xmp.bin are a PNG, a WebP and a HEIC with EXIF and XMP, written once
// with the tests' fixture writers (tests/imagefixture.h, tests/metafixture.h).
//
// Whatever comes in, every segment lies inside the bytes, and every text is a caption as the
// project keeps it: one line, no control characters, no blanks at its ends, at most
// MaxCaptionLength characters, no half of a surrogate pair at its end.
#include "fuzzcommon.h"
#include "image/metablocks.h"
#include "meta/jpeghead.h"
#include "meta/photocaption.h"
#include "meta/photometa.h"
#include "text/phototext.h"

using namespace fotolist;
using fuzzcommon::fail;

namespace {

void checkCaption(const QString &text, const char *what)
{
    if (text.size() > phototext::MaxCaptionLength)
        fail("a caption longer than the limit", QString::fromLatin1(what));
    if (!text.isEmpty() && (text.front().isSpace() || text.back().isSpace()))
        fail("a caption with blanks at an end", QString::fromLatin1(what));
    if (!text.isEmpty() && text.back().isHighSurrogate())
        fail("a caption ending in half a character", QString::fromLatin1(what));
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029)
            fail("a control character or line break in a caption", QString::fromLatin1(what));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    if (data[0] & 1) {
        checkCaption(phototext::captionText(phototext::sidecarText(bytes)), "caption file");
        checkCaption(phototext::captionText(phototext::legacyText(bytes)), "legacy text");
        return 0;
    }
    for (const jpeghead::Segment &segment : jpeghead::segments(bytes)) {
        if (segment.body.data() < bytes.constData()
            || segment.body.data() + segment.body.size() > bytes.constData() + bytes.size())
            fail("a segment outside the bytes");
    }
    // The other formats' blocks stay within their limits, and their orientation in range.
    const metablocks::Blocks blocks = metablocks::blocksOf(metablocks::BytesSource(bytes));
    if (blocks.exif.size() > metablocks::MaxExifBytes
        || blocks.xmp.size() > metablocks::MaxXmpBytes)
        fail("a metadata block beyond its limit");
    const int orientation = metablocks::tiffOrientation(blocks.exif);
    if (orientation < 1 || orientation > 8)
        fail("an orientation out of range");
    const PhotoMeta meta = readPhotoMeta(bytes);
    checkCaption(meta.xmpDescription, "XMP description");
    checkCaption(meta.xmpTitle, "XMP title");
    checkCaption(meta.iptcCaption, "IPTC caption");
    checkCaption(meta.exifDescription, "EXIF ImageDescription");
    checkCaption(meta.exifUserComment, "EXIF UserComment");
    const PhotoCaption caption = metaCaption(meta);
    if (caption.text.isEmpty() != (caption.source == CaptionSource::None))
        fail("a caption without its source, or a source without a caption");
    // The date alone is the same as the date read with the captions.
    if (photoDateTaken(bytes) != meta.taken)
        fail("the date taken differs between the two readers");
    return 0;
}
