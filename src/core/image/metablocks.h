#pragma once

// The metadata blocks of the picture formats other than JPEG, found without decoding a pixel:
// EXIF and XMP in a PNG (eXIf; iTXt "XML:com.adobe.xmp"), a WebP (the RIFF chunks "EXIF" and
// "XMP ") and a HEIF file (its "Exif" item and its XMP item, as libheif finds them). A file is
// read where its chunk headers say, never whole: the pixel data in between is passed over by
// its length. Every length is checked against what is there and against the limits below, so
// a damaged or hostile file gives no block rather than a large allocation or a long walk.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace fotolist::metablocks {

// The largest blocks taken. EXIF with a preview picture stays well under 64 KiB in JPEG, where
// a segment cannot hold more; XMP with an editor's history can take a few MiB.
constexpr qint64 MaxExifBytes = qint64(1) << 20;
constexpr qint64 MaxXmpBytes = qint64(4) << 20;
// The most chunk headers looked at in one file. A PNG's pixel data comes in chunks of 8 to
// 64 KiB, so this covers files of several hundred MiB.
constexpr int MaxChunks = 1 << 16;

// Bytes read by position: a file's or a buffer's.
class Source {
public:
    virtual ~Source() = default;
    virtual qint64 size() const = 0;
    // Up to count bytes from at into to; how many came (0 at the end, -1 on a read error).
    virtual qint64 read(qint64 at, char *to, qint64 count) const = 0;
    QByteArray bytes(qint64 at, qint64 count) const;
};

class BytesSource : public Source {
public:
    explicit BytesSource(QByteArrayView bytes)
        : m_bytes(bytes)
    {
    }
    qint64 size() const override { return m_bytes.size(); }
    qint64 read(qint64 at, char *to, qint64 count) const override;

private:
    QByteArrayView m_bytes;
};

// A regular file, opened without blocking on a FIFO; ok() is false when it cannot be read.
class FileSource : public Source {
public:
    explicit FileSource(const QString &fileName);
    ~FileSource() override;
    FileSource(const FileSource &) = delete;
    FileSource &operator=(const FileSource &) = delete;
    bool ok() const { return m_fd >= 0; }
    qint64 size() const override { return m_size; }
    qint64 read(qint64 at, char *to, qint64 count) const override;

private:
    int m_fd = -1;
    qint64 m_size = 0;
};

enum class Container { Jpeg, Png, WebP, Heif, Other };
// By the first bytes, as the picture decoders tell the formats.
Container containerOf(const Source &source);

struct Blocks {
    QByteArray exif; // TIFF data, from its byte-order mark ("II*\0" or "MM\0*") on
    QByteArray xmp; // the XMP packet
};

Blocks pngBlocks(const Source &source);
Blocks webpBlocks(const Source &source);
Blocks heifBlocks(const Source &source);
// The blocks of whichever of the three formats source holds; none for JPEG and others.
Blocks blocksOf(const Source &source);

// Whether the WebP says it carries EXIF (its VP8X flag) and where its EXIF chunk's header
// begins; -1 when it carries none, or when its chunks end before the EXIF chunk.
qint64 webpExifChunkAt(const Source &source, bool *flagged);

// TIFF data as an EXIF block may hold it: after "Exif\0\0" (or "Exif\0\xFF"), or as it is.
QByteArrayView tiffOf(QByteArrayView exif);

// The orientation (1 to 8) in the first directory of TIFF data; 1 when there is none or the
// data is damaged.
int tiffOrientation(QByteArrayView tiff);

} // namespace fotolist::metablocks
