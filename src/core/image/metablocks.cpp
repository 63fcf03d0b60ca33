/*
 * Reads metadata through the Source interface, so one set of parsers serves files and buffers
 * alike. blocksOf tells the container from its first twelve bytes and hands the source to the
 * parser for it; each parser starts again from its own fixed position. The parsers fetch ranges
 * with Source::bytes, which gives the whole range or nothing, so a size test after it is enough to
 * notice the end of the data. EXIF from every format goes through takeExif, which strips a prefix
 * and keeps the first block that looks like TIFF, the form tiffOrientation expects.
 */
#include "image/metablocks.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <libheif/heif.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace fotolist::metablocks {

// All or nothing: a range reaching past the end, a read error or an early end gives an empty
// array, never a shortened one.
QByteArray Source::bytes(qint64 at, qint64 count) const
{
    // The order matters: once at is known to be within size(), size() - at cannot be negative, and
    // comparing count with it avoids the sum at + count, which could overflow.
    if (at < 0 || count <= 0 || at > size() || count > size() - at)
        return {};
    QByteArray out(qsizetype(count), Qt::Uninitialized);
    qint64 done = 0;
    while (done < count) {
        const qint64 n = read(at + done, out.data() + done, count - done);
        // A read may bring fewer bytes than asked for, so the loop goes on from there. Zero here
        // means the data ended before the size promised, as when a file shrinks after it was
        // opened.
        if (n <= 0)
            return {};
        done += n;
    }
    return out;
}

qint64 BytesSource::read(qint64 at, char *to, qint64 count) const
{
    if (at < 0 || at >= m_bytes.size())
        return 0;
    const qint64 n = std::min<qint64>(count, m_bytes.size() - at);
    std::memcpy(to, m_bytes.data() + at, std::size_t(n));
    return n;
}

FileSource::FileSource(const QString &fileName)
{
    const int fd
        = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return;
    struct stat st;
    // The check is made on the open descriptor, not on the name, so what is checked is what gets
    // read. A folder opens read-only without error and is turned away here; m_fd then stays -1 and
    // the size 0.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_size = qint64(st.st_size);
}

FileSource::~FileSource()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

qint64 FileSource::read(qint64 at, char *to, qint64 count) const
{
    if (m_fd < 0)
        return -1;
    for (;;) {
        // pread takes the position as an argument and leaves the descriptor's own offset alone, so
        // reads do not depend on each other's order. A call interrupted by a signal is repeated.
        const ssize_t n = ::pread(m_fd, to, std::size_t(count), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        return qint64(n);
    }
}

namespace {

quint32 big32(const char *p)
{
    // Read as unsigned bytes: where char is signed, a byte such as 0xFF would widen to a negative
    // number and spoil the higher bits.
    const auto *u = reinterpret_cast<const quint8 *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | u[3];
}

quint32 little32(const char *p)
{
    const auto *u = reinterpret_cast<const quint8 *>(p);
    return (quint32(u[3]) << 24) | (quint32(u[2]) << 16) | (quint32(u[1]) << 8) | u[0];
}

bool isTiff(QByteArrayView bytes)
{
    // The eight bytes are the byte-order mark, the magic number and the first directory's offset;
    // tiffOrientation reads that offset relying on this check. The lengths are given because the
    // literals contain a NUL.
    return bytes.size() >= 8
        && (bytes.startsWith(QByteArrayView("II*\0", 4))
            || bytes.startsWith(QByteArrayView("MM\0*", 4)));
}

// A block that is not TIFF leaves exif empty, so a later one can still fill it. The bytes are
// copied, so block may view a temporary.
void takeExif(QByteArrayView block, Blocks *blocks)
{
    const QByteArrayView tiff = tiffOf(block);
    if (blocks->exif.isEmpty() && isTiff(tiff))
        blocks->exif = tiff.toByteArray();
}

// The 18 bytes include the closing NUL, so a longer keyword with the same beginning does not
// match.
const QByteArrayView XmpKeyword("XML:com.adobe.xmp\0", 18);

// iTXt: keyword, NUL, compression flag, method, language, NUL, translated keyword, NUL, text.
// XMP is written uncompressed, as its own rules say; a compressed one is left out.
void takePngText(QByteArrayView body, Blocks *blocks)
{
    if (!blocks->xmp.isEmpty() || !body.startsWith(XmpKeyword)
        || body.size() < XmpKeyword.size() + 2)
        return;
    QByteArrayView rest = body.sliced(XmpKeyword.size());
    if (rest[0] != '\0')
        return;
    // Steps over the compression flag and the method, then the loop passes two NUL-ended fields.
    // With both empty, the text starts at byte 18 + 2 + 1 + 1 = 22 of the body.
    rest = rest.sliced(2);
    for (int field = 0; field < 2; ++field) {
        const qsizetype nul = rest.indexOf('\0');
        if (nul < 0)
            return;
        rest = rest.sliced(nul + 1);
    }
    blocks->xmp = rest.toByteArray();
}

} // namespace

Container containerOf(const Source &source)
{
    // Asking for no more than the source holds keeps a file under twelve bytes recognisable, since
    // bytes refuses a range past the end.
    const QByteArray head = source.bytes(0, std::min<qint64>(12, source.size()));
    if (head.size() >= 3 && head.startsWith("\xFF\xD8\xFF"))
        return Container::Jpeg;
    if (head.size() >= 8 && head.startsWith("\x89PNG\r\n\x1A\n"))
        return Container::Png;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return Container::WebP;
    // Only the major brand, bytes 8 to 11, is compared; the compatible brands after it are not
    // looked at.
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp") {
        static const char *const brands[]
            = {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
        for (const char *brand : brands) {
            if (head.mid(8, 4) == brand)
                return Container::Heif;
        }
    }
    return Container::Other;
}

Blocks pngBlocks(const Source &source)
{
    Blocks blocks;
    qint64 at = 8;
    for (int chunk = 0; chunk < MaxChunks; ++chunk) {
        const QByteArray header = source.bytes(at, 8);
        if (header.size() < 8)
            break;
        const qint64 length = big32(header.constData());
        const QByteArray type = header.mid(4, 4);
        // The 12 bytes are the length, the type and the checksum around the body. A chunk that
        // does not fit ends the walk, and blocks already found are kept.
        if (length > 0x7FFFFFFF || length > source.size() - at - 12)
            break;
        const qint64 body = at + 8;
        if (type == "eXIf" && blocks.exif.isEmpty() && length <= MaxExifBytes)
            takeExif(source.bytes(body, length), &blocks);
        else if (type == "iTXt" && blocks.xmp.isEmpty() && length <= MaxXmpBytes)
            takePngText(source.bytes(body, length), &blocks);
        else if (type == "IEND")
            break;
        if (!blocks.exif.isEmpty() && !blocks.xmp.isEmpty())
            break;
        // Past the body and its four-byte checksum: a 13-byte chunk at 8 has its body at 16, and
        // the next chunk starts at 33.
        at = body + length + 4;
    }
    return blocks;
}

namespace {

// Walks a WebP's chunks, calling found(fourcc, body position, length) for each until it
// returns false.
template<typename Found> void walkWebP(const Source &source, Found found)
{
    const QByteArray riff = source.bytes(0, 12);
    if (riff.size() < 12)
        return;
    // The RIFF size bounds the chunks, as far as the file goes.
    const qint64 end = std::min<qint64>(source.size(), qint64(little32(riff.constData() + 4)) + 8);
    qint64 at = 12;
    for (int chunk = 0; chunk < MaxChunks && at + 8 <= end; ++chunk) {
        const QByteArray header = source.bytes(at, 8);
        if (header.size() < 8)
            return;
        const qint64 length = little32(header.constData() + 4);
        if (length > end - at - 8)
            return;
        if (!found(header.left(4), at, length))
            return;
        // Chunks are padded to an even length that the length field leaves out: a 5-byte body
        // moves on by 8 + 5 + 1 = 14.
        at += 8 + length + (length & 1);
    }
}

} // namespace

qint64 webpExifChunkAt(const Source &source, bool *flagged)
{
    *flagged = false;
    qint64 exifAt = -1;
    walkWebP(source, [&](const QByteArray &fourcc, qint64 at, qint64 length) {
        if (fourcc == "VP8X") {
            // The position passed in is the chunk header's, so the flags byte is 8 further on. The
            // length test keeps an empty VP8X from borrowing the next chunk's first byte.
            const QByteArray flags = source.bytes(at + 8, 1);
            *flagged = length >= 1 && !flags.isEmpty() && (quint8(flags[0]) & 0x08);
            // A clear flag ends the walk at once, leaving -1. With no VP8X chunk before it, an
            // EXIF chunk is still located, but flagged stays false.
            return *flagged;
        }
        if (fourcc == "EXIF") {
            exifAt = at;
            return false;
        }
        return true;
    });
    return exifAt;
}

// Goes by the chunks themselves and does not consult the VP8X flags. An oversized block is passed
// over, and a later one of its kind may be taken.
Blocks webpBlocks(const Source &source)
{
    Blocks blocks;
    walkWebP(source, [&](const QByteArray &fourcc, qint64 at, qint64 length) {
        if (fourcc == "EXIF" && blocks.exif.isEmpty() && length <= MaxExifBytes)
            takeExif(source.bytes(at + 8, length), &blocks);
        else if (fourcc == "XMP " && blocks.xmp.isEmpty() && length <= MaxXmpBytes)
            blocks.xmp = source.bytes(at + 8, length);
        return blocks.exif.isEmpty() || blocks.xmp.isEmpty();
    });
    return blocks;
}

namespace {

// libheif reads the boxes it parses through this, from the file or the buffer, seeking past
// the pixel data.
struct HeifReading {
    const Source *source = nullptr;
    qint64 position = 0;
};

int64_t heifPosition(void *userdata)
{
    return static_cast<HeifReading *>(userdata)->position;
}

// Returns 0 for success and 1 for failure, as libheif expects. The position moves only once the
// whole request has been met.
int heifRead(void *data, size_t size, void *userdata)
{
    auto *reading = static_cast<HeifReading *>(userdata);
    auto *to = static_cast<char *>(data);
    qint64 done = 0;
    while (done < qint64(size)) {
        const qint64 n
            = reading->source->read(reading->position + done, to + done, qint64(size) - done);
        if (n <= 0)
            return 1;
        done += n;
    }
    reading->position += done;
    return 0;
}

int heifSeek(int64_t position, void *userdata)
{
    auto *reading = static_cast<HeifReading *>(userdata);
    if (position < 0 || position > reading->source->size())
        return 1;
    reading->position = position;
    return 0;
}

// The source's size is fixed from the start, so the answer is immediate: the target is either
// within it or beyond the end.
heif_reader_grow_status heifGrow(int64_t target, void *userdata)
{
    return target <= static_cast<HeifReading *>(userdata)->source->size()
        ? heif_reader_grow_status_size_reached
        : heif_reader_grow_status_size_beyond_eof;
}

struct ContextFree {
    void operator()(heif_context *c) const { heif_context_free(c); }
};
struct HandleFree {
    void operator()(heif_image_handle *h) const { heif_image_handle_release(h); }
};

// The block of the given type (and, for "mime", content type), at most limit bytes.
QByteArray heifBlock(heif_image_handle *handle, const char *type, const char *contentType,
                     qint64 limit)
{
    // At most 16 blocks of the type are considered. One with the wrong content type, no bytes, too
    // many bytes or a failed read is skipped for the next.
    heif_item_id ids[16];
    const int count = heif_image_handle_get_list_of_metadata_block_IDs(handle, type, ids, 16);
    for (int i = 0; i < count; ++i) {
        if (contentType) {
            const char *content = heif_image_handle_get_metadata_content_type(handle, ids[i]);
            if (!content || std::strcmp(content, contentType) != 0)
                continue;
        }
        const std::size_t size = heif_image_handle_get_metadata_size(handle, ids[i]);
        if (size == 0 || qint64(size) > limit)
            continue;
        QByteArray block(qsizetype(size), Qt::Uninitialized);
        if (heif_image_handle_get_metadata(handle, ids[i], block.data()).code == heif_error_Ok)
            return block;
    }
    return {};
}

} // namespace

Blocks heifBlocks(const Source &source)
{
    static std::once_flag once;
    std::call_once(once, [] { heif_init(nullptr); });
    Blocks blocks;
    std::unique_ptr<heif_context, ContextFree> context(heif_context_alloc());
    if (!context)
        return blocks;
    heif_reader reader {};
    reader.reader_api_version = 1;
    reader.get_position = heifPosition;
    reader.read = heifRead;
    reader.seek = heifSeek;
    reader.wait_for_file_size = heifGrow;
    // libheif keeps using the reader and this state while it loads data, so both stay in this
    // frame until the blocks have been copied out.
    HeifReading reading {&source, 0};
    if (heif_context_read_from_reader(context.get(), &reader, &reading, nullptr).code
        != heif_error_Ok)
        return blocks;
    heif_image_handle *primary = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &primary).code != heif_error_Ok)
        return blocks;
    const std::unique_ptr<heif_image_handle, HandleFree> handle(primary);
    // A HEIF EXIF item begins with the offset of the TIFF header after its own four bytes.
    const QByteArray exif = heifBlock(handle.get(), "Exif", nullptr, MaxExifBytes + 4);
    if (exif.size() >= 4) {
        const qint64 offset = big32(exif.constData());
        // An offset of 6 steps over "Exif\0\0", so the TIFF data starts at byte 10 of the item. An
        // offset equal to the remaining size gives an empty view, which takeExif ignores.
        if (offset <= exif.size() - 4)
            takeExif(QByteArrayView(exif).sliced(4 + offset), &blocks);
    }
    blocks.xmp = heifBlock(handle.get(), "mime", "application/rdf+xml", MaxXmpBytes);
    return blocks;
}

Blocks blocksOf(const Source &source)
{
    switch (containerOf(source)) {
    case Container::Png:
        return pngBlocks(source);
    case Container::WebP:
        return webpBlocks(source);
    case Container::Heif:
        return heifBlocks(source);
    default:
        return {};
    }
}

// The result is a view into the caller's bytes and is valid only as long as they are.
QByteArrayView tiffOf(QByteArrayView exif)
{
    if (exif.size() >= 6 && exif.startsWith("Exif") && exif[4] == '\0'
        && (exif[5] == '\0' || exif[5] == '\xFF'))
        return exif.sliced(6);
    return exif;
}

int tiffOrientation(QByteArrayView tiff)
{
    if (!isTiff(tiff))
        return 1;
    const bool little = tiff[0] == 'I';
    const auto u16 = [&](qsizetype at) -> quint32 {
        const auto *p = reinterpret_cast<const quint8 *>(tiff.data() + at);
        return little ? quint32(p[0] | (p[1] << 8)) : quint32((p[0] << 8) | p[1]);
    };
    const auto u32 = [&](qsizetype at) -> quint32 {
        return little ? little32(tiff.data() + at) : big32(tiff.data() + at);
    };
    const quint32 ifd = u32(4);
    // An offset below 8 would point into the TIFF header, and one above size - 2 leaves no room
    // for the entry count.
    if (ifd < 8 || ifd > quint32(tiff.size() - 2))
        return 1;
    const quint32 count = u16(ifd);
    for (quint32 i = 0; i < count; ++i) {
        const qsizetype entry = qsizetype(ifd) + 2 + qsizetype(i) * 12;
        // Tested for every entry, so a count larger than the data holds ends the search instead of
        // reading past it. With the directory at 8, the first entry is at 10 and its value at 18.
        if (entry + 12 > tiff.size())
            return 1;
        // Orientation, a SHORT, one of it, in the entry itself.
        if (u16(entry) == 0x0112) {
            if (u16(entry + 2) != 3 || u32(entry + 4) < 1)
                return 1;
            // A SHORT fills the first two bytes of the four-byte value field in either byte order.
            // Big-endian 00 06 00 00 reads as 6 this way, but as 393216 if taken as four bytes.
            const quint32 value = u16(entry + 8);
            return value >= 1 && value <= 8 ? int(value) : 1;
        }
    }
    return 1;
}

} // namespace fotolist::metablocks
