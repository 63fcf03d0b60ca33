// HEIF sources (HEIC from phones) through libheif: the primary picture, decoded with the
// container's own turns, mirrors and crop applied (libheif's default), so it comes out upright.
// A phone also writes an EXIF orientation into the file; it describes the same turn and is
// never applied on top. The colour profile is the raw one (prof or rICC); an nclx description
// carries no profile to copy.

#include "image/formatdecode.h"
#include "image/formatdecoders.h"

#include <algorithm>
#include <cstring>
#include <libheif/heif.h>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fotolist {

namespace {

using formatdecode::corrupt;

struct ContextDeleter {
    void operator()(heif_context *context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle *handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image *image) const { heif_image_release(image); }
};
struct OptionsDeleter {
    void operator()(heif_decoding_options *options) const { heif_decoding_options_free(options); }
};

QString heifText(const heif_error &error)
{
    return QString::fromUtf8(error.message && *error.message ? error.message : "libheif")
        + QLatin1Char('.');
}

// The boxes of an ISO base media file, read with every length checked against what holds it.
class BoxReader {
public:
    BoxReader(const std::uint8_t *data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_at >= m_size; }
    bool read(std::size_t bytes, std::uint64_t *value)
    {
        if (bytes > 8 || bytes > m_size - std::min(m_at, m_size))
            return false;
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < bytes; ++i)
            v = (v << 8) | m_data[m_at + i];
        m_at += bytes;
        *value = v;
        return true;
    }
    bool skip(std::size_t bytes)
    {
        if (bytes > m_size - std::min(m_at, m_size))
            return false;
        m_at += bytes;
        return true;
    }
    // The next box: its type and its contents, past the header.
    bool next(std::uint32_t *type, BoxReader *contents)
    {
        std::uint64_t size = 0;
        std::uint64_t fourcc = 0;
        const std::size_t start = m_at;
        if (!read(4, &size) || !read(4, &fourcc))
            return false;
        if (size == 1 && !read(8, &size))
            return false;
        else if (size == 0)
            size = m_size - start;
        const std::size_t header = m_at - start;
        if (size < header || size - header > m_size - m_at)
            return false;
        *type = std::uint32_t(fourcc);
        *contents = BoxReader(m_data + m_at, std::size_t(size - header));
        m_at += std::size_t(size - header);
        return true;
    }
    const std::uint8_t *data() const { return m_data; }
    std::size_t size() const { return m_size; }
    std::size_t position() const { return std::min(m_at, m_size); }

private:
    const std::uint8_t *m_data = nullptr;
    std::size_t m_size = 0;
    std::size_t m_at = 0;
};

constexpr std::uint32_t fourCC(const char (&name)[5])
{
    return std::uint32_t(std::uint8_t(name[0])) << 24 | std::uint32_t(std::uint8_t(name[1])) << 16
        | std::uint32_t(std::uint8_t(name[2])) << 8 | std::uint32_t(std::uint8_t(name[3]));
}

struct Canvas {
    std::uint64_t width = 0;
    std::uint64_t height = 0;
};

// What libheif itself does not check before it decodes a file's primary picture.
struct HeifItems {
    // The sizes of the canvases the file's grid and overlay items ask the decoder for.
    // libheif allocates such a canvas at the size the item's own description gives, whatever
    // size the picture's header (ispe) claims: a file of a kilobyte that claims 12 x 8 points
    // can have it allocate gigabytes. An item whose description cannot be found or read is
    // left out: libheif then fails on it as well.
    std::vector<Canvas> canvases;
    // A grid, overlay or identity item on the way to the primary picture names as one of its
    // pictures (its dimg references) an item that is no picture, or names none: libheif
    // 1.15 then stops the whole program on an assertion instead of failing.
    bool brokenReference = false;
    // The sizes the HEVC streams' sequence parameter sets give the decoder: libde265 and
    // libheif allocate every picture at that size, whatever the header claims (a file of a
    // kilobyte that claims 64 x 64 points had them allocate 2.6 GB). Every parameter set
    // counts that the decoder is handed: those of each hvcC box, and those in the data of each
    // HEVC item the primary picture is made of, with its alpha.
    std::vector<Canvas> codedSizes;
};

// Reads the bits of a NAL unit as libde265 does: the bytes that prevent start codes (a 3
// after two zeros) dropped, past the end an error.
class NalBits {
public:
    NalBits(const std::uint8_t *data, std::size_t size)
    {
        int zeros = 0;
        for (std::size_t i = 0; i < size && m_size < sizeof m_bytes; ++i) {
            const std::uint8_t b = data[i];
            if (zeros >= 2 && b == 3) {
                zeros = 0;
                continue;
            }
            m_bytes[m_size++] = b;
            zeros = b == 0 ? zeros + 1 : 0;
        }
    }
    bool bits(int count, std::uint32_t *value)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < count; ++i) {
            if (m_bit >= m_size * 8)
                return false;
            v = (v << 1) | ((m_bytes[m_bit / 8] >> (7 - m_bit % 8)) & 1);
            ++m_bit;
        }
        *value = v;
        return true;
    }
    bool skip(int count)
    {
        std::uint32_t ignored = 0;
        for (; count > 16; count -= 16) {
            if (!bits(16, &ignored))
                return false;
        }
        return bits(count, &ignored);
    }
    // An unsigned Exp-Golomb number; libde265 refuses more than 20 leading zeros.
    bool unsignedGolomb(std::uint32_t *value)
    {
        int zeros = 0;
        std::uint32_t bit = 0;
        for (;;) {
            if (!bits(1, &bit))
                return false;
            if (bit)
                break;
            if (++zeros > 20)
                return false;
        }
        std::uint32_t offset = 0;
        if (zeros > 0 && !bits(zeros, &offset))
            return false;
        *value = offset + (std::uint32_t(1) << zeros) - 1;
        return true;
    }

private:
    // The picture size lies within the first hundred bytes of a parameter set.
    std::uint8_t m_bytes[160] = {};
    std::size_t m_size = 0;
    std::size_t m_bit = 0;
};

// The picture size of an HEVC sequence parameter set (NAL unit type 33), as far as the
// decoder reads it before allocating; false for any other unit or one cut short.
bool sequenceSize(const std::uint8_t *nal, std::size_t size, Canvas *coded)
{
    NalBits bits(nal, size);
    std::uint32_t header = 0;
    std::uint32_t subLayers = 0;
    if (!bits.bits(16, &header) || ((header >> 9) & 63) != 33 || !bits.skip(4)
        || !bits.bits(3, &subLayers) || !bits.skip(1))
        return false;
    // profile_tier_level: the general part, then which sub-layers carry a profile and a level,
    // padded to eight, then those.
    if (subLayers > 6 || !bits.skip(96))
        return false;
    bool profile[8] = {};
    bool level[8] = {};
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        std::uint32_t p = 0;
        std::uint32_t l = 0;
        if (!bits.bits(1, &p) || !bits.bits(1, &l))
            return false;
        profile[i] = p != 0;
        level[i] = l != 0;
    }
    if (subLayers > 0 && !bits.skip(int(2 * (8 - subLayers))))
        return false;
    for (std::uint32_t i = 0; i < subLayers; ++i) {
        if ((profile[i] && !bits.skip(88)) || (level[i] && !bits.skip(8)))
            return false;
    }
    std::uint32_t id = 0;
    std::uint32_t chroma = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    if (!bits.unsignedGolomb(&id) || !bits.unsignedGolomb(&chroma) || chroma > 3
        || (chroma == 3 && !bits.skip(1)) || !bits.unsignedGolomb(&width)
        || !bits.unsignedGolomb(&height))
        return false;
    coded->width = width;
    coded->height = height;
    return true;
}

// The sizes of the parameter sets among NAL units each led by its length in four bytes, as
// libheif hands an item's data to libde265; a length past the end ends them.
void sequenceSizesIn(const std::uint8_t *data, std::size_t size, std::vector<Canvas> *sizes)
{
    std::size_t at = 0;
    while (size - at >= 4) {
        const std::size_t length = std::size_t(data[at]) << 24 | std::size_t(data[at + 1]) << 16
            | std::size_t(data[at + 2]) << 8 | std::size_t(data[at + 3]);
        at += 4;
        if (length > size - at)
            return;
        Canvas coded;
        if (sequenceSize(data + at, length, &coded))
            sizes->push_back(coded);
        at += length;
    }
}

// The sizes of the parameter sets of an hvcC box: its arrays of NAL units, each led by its
// length in two bytes, after 22 bytes of configuration and the array count.
void sequenceSizesOfConfiguration(BoxReader hvcC, std::vector<Canvas> *sizes)
{
    std::uint64_t arrays = 0;
    if (!hvcC.skip(22) || !hvcC.read(1, &arrays))
        return;
    for (; arrays > 0; --arrays) {
        std::uint64_t units = 0;
        if (!hvcC.skip(1) || !hvcC.read(2, &units))
            return;
        for (; units > 0; --units) {
            std::uint64_t length = 0;
            if (!hvcC.read(2, &length) || length > hvcC.size() - hvcC.position())
                return;
            Canvas coded;
            if (sequenceSize(hvcC.data() + hvcC.position(), std::size_t(length), &coded))
                sizes->push_back(coded);
            hvcC.skip(std::size_t(length));
        }
    }
}

struct Location {
    std::uint32_t item = 0;
    int method = 0;
    std::uint64_t offset = 0; // the base offset
};
struct Extent {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

// Each item of an iloc box with its extents, in the box's order; a box cut short ends early.
template<typename Visit> void readLocations(BoxReader box, Visit &&visit)
{
    std::uint64_t version = 0;
    std::uint64_t sizes = 0;
    std::uint64_t moreSizes = 0;
    std::uint64_t count = 0;
    if (!box.read(1, &version) || version > 2 || !box.skip(3) || !box.read(1, &sizes)
        || !box.read(1, &moreSizes) || !box.read(version < 2 ? 2 : 4, &count))
        return;
    // libheif reads a field only when its size is 4 or 8 bytes (any other size reads as 0
    // and takes no bytes), and an extent's index only in version 2.
    const auto fieldSize = [](std::uint64_t bytes) {
        return bytes == 4 || bytes == 8 ? std::size_t(bytes) : std::size_t(0);
    };
    const std::size_t offsetSize = fieldSize(sizes >> 4);
    const std::size_t lengthSize = fieldSize(sizes & 15);
    const std::size_t baseSize = fieldSize(moreSizes >> 4);
    const std::size_t indexSize = version >= 2 ? fieldSize(moreSizes & 15) : 0;
    std::vector<Extent> extents;
    for (; count > 0; --count) {
        Location location;
        std::uint64_t item = 0;
        std::uint64_t method = 0;
        std::uint64_t base = 0;
        std::uint64_t extentCount = 0;
        if (!box.read(version < 2 ? 2 : 4, &item) || (version >= 1 && !box.read(2, &method))
            || !box.skip(2) || !box.read(baseSize, &base) || !box.read(2, &extentCount))
            return;
        location.item = std::uint32_t(item);
        location.method = int(method & 15);
        location.offset = base;
        extents.clear();
        // Extents of no bytes at all take nothing to read however many they are: one stands
        // for them all.
        const bool empty = indexSize + offsetSize + lengthSize == 0;
        if (empty && extentCount > 0)
            extents.push_back(Extent());
        for (std::uint64_t e = 0; e < extentCount && !empty; ++e) {
            Extent extent;
            if (!box.skip(indexSize) || !box.read(offsetSize, &extent.offset)
                || !box.read(lengthSize, &extent.length))
                return;
            extents.push_back(extent);
        }
        if (extentCount > 0)
            visit(location, extents);
    }
}

// What the boxes of one meta box say of its items, as libheif reads them.
struct MetaItems {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> canvasItems; // item, type
    std::unordered_map<std::uint32_t, std::uint32_t> itemTypes;
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> pictures; // dimg: from, to
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> auxiliaries; // auxl: to, from
    std::uint64_t primary = 0;
    bool primaryFound = false;
    BoxReader iloc {nullptr, 0};
    BoxReader idat {nullptr, 0};

    bool isPicture(std::uint32_t item) const
    {
        const auto known = itemTypes.find(item);
        if (known == itemTypes.end())
            return false;
        const std::uint32_t t = known->second;
        return t == fourCC("hvc1") || t == fourCC("av01") || t == fourCC("grid")
            || t == fourCC("iovl") || t == fourCC("iden");
    }
    bool isDerived(std::uint32_t item) const
    {
        const auto known = itemTypes.find(item);
        return known != itemTypes.end()
            && (known->second == fourCC("grid") || known->second == fourCC("iovl")
                || known->second == fourCC("iden"));
    }
};

// An iinf box: every item's type, and which items are canvases (grids and overlays).
void readItemInfos(BoxReader box, MetaItems *meta)
{
    std::uint64_t version = 0;
    std::uint64_t count = 0;
    if (!box.read(1, &version) || !box.skip(3) || !box.read(version == 0 ? 2 : 4, &count))
        return;
    // libheif reads no infe box when the count is 0, and every one otherwise, whatever the
    // count says.
    std::uint32_t type = 0;
    BoxReader infe(nullptr, 0);
    while (count > 0 && !box.atEnd() && box.next(&type, &infe)) {
        std::uint64_t infeVersion = 0;
        std::uint64_t item = 0;
        std::uint64_t itemType = 0;
        if (type != fourCC("infe") || !infe.read(1, &infeVersion) || infeVersion < 2
            || !infe.skip(3) || !infe.read(infeVersion == 2 ? 2 : 4, &item) || !infe.skip(2)
            || !infe.read(4, &itemType))
            continue;
        meta->itemTypes.emplace(std::uint32_t(item), std::uint32_t(itemType)); // the first stands
        if (itemType == fourCC("grid") || itemType == fourCC("iovl"))
            meta->canvasItems.emplace_back(std::uint32_t(item), std::uint32_t(itemType));
    }
}

// An iprp box: the picture sizes of the parameter sets of every hvcC property.
void readProperties(BoxReader box, HeifItems *items)
{
    std::uint32_t type = 0;
    BoxReader properties(nullptr, 0);
    while (!box.atEnd() && box.next(&type, &properties)) {
        if (type != fourCC("ipco"))
            continue;
        BoxReader property(nullptr, 0);
        while (!properties.atEnd() && properties.next(&type, &property)) {
            if (type == fourCC("hvcC"))
                sequenceSizesOfConfiguration(property, &items->codedSizes);
        }
    }
}

// An iref box: the pictures each derived item is made of (dimg) and the alpha pictures (auxl).
void readReferences(BoxReader box, MetaItems *meta)
{
    std::uint64_t version = 0;
    if (!box.read(1, &version) || !box.skip(3))
        return;
    const std::size_t idBytes = version == 0 ? 2 : 4;
    // libheif reads each reference's header but not its size: the next one starts where the
    // list of this one ends, whatever its size says.
    while (!box.atEnd()) {
        std::uint64_t boxSize = 0;
        std::uint64_t referenceType = 0;
        std::uint64_t from = 0;
        std::uint64_t count = 0;
        if (!box.read(4, &boxSize) || !box.read(4, &referenceType) || (boxSize == 1 && !box.skip(8))
            || (referenceType == fourCC("uuid") && !box.skip(16)) || !box.read(idBytes, &from)
            || !box.read(2, &count))
            break;
        const bool parts = referenceType == fourCC("dimg");
        std::vector<std::uint32_t> *to = parts ? &meta->pictures[std::uint32_t(from)] : nullptr;
        for (; count > 0; --count) {
            std::uint64_t id = 0;
            if (!box.read(idBytes, &id)) {
                // A list that ends early names what lies past it: nothing.
                if (to)
                    to->push_back(0);
                break;
            }
            if (to)
                to->push_back(std::uint32_t(id));
            else if (referenceType == fourCC("auxl"))
                meta->auxiliaries[std::uint32_t(id)].push_back(std::uint32_t(from)); // alpha
            if (box.atEnd())
                break;
        }
    }
}

// The boxes of a meta box, past its version and flags. libheif takes the first box of each
// kind and leaves any later one unread.
MetaItems readMetaBoxes(BoxReader meta, HeifItems *items)
{
    MetaItems found;
    std::unordered_set<std::uint32_t> kindsRead;
    std::uint32_t type = 0;
    BoxReader box(nullptr, 0);
    while (!meta.atEnd() && meta.next(&type, &box)) {
        if (!kindsRead.insert(type).second)
            continue;
        if (type == fourCC("iinf")) {
            readItemInfos(box, &found);
        } else if (type == fourCC("iloc")) {
            found.iloc = box;
        } else if (type == fourCC("iprp")) {
            readProperties(box, items);
        } else if (type == fourCC("idat")) {
            found.idat = box;
        } else if (type == fourCC("pitm")) {
            std::uint64_t version = 0;
            found.primaryFound = box.read(1, &version) && box.skip(3)
                && box.read(version == 0 ? 2 : 4, &found.primary);
        } else if (type == fourCC("iref")) {
            readReferences(box, &found);
        }
    }
    return found;
}

// The primary picture and every picture it is made of, each once, with their alpha pictures:
// what the decoder is handed. A broken reference on the way is marked in items.
std::vector<std::uint32_t> decodedItems(const MetaItems &meta, HeifItems *items)
{
    std::vector<std::uint32_t> toVisit;
    std::unordered_set<std::uint32_t> seen;
    std::vector<std::uint32_t> decoded;
    std::unordered_set<std::uint32_t> decodedSet;
    const auto decodes = [&](std::uint32_t item) {
        if (decodedSet.insert(item).second)
            decoded.push_back(item);
    };
    const auto primary = std::uint32_t(meta.primary);
    if (meta.primaryFound)
        decodes(primary);
    if (meta.primaryFound && meta.isDerived(primary))
        toVisit.push_back(primary);
    while (!toVisit.empty() && !items->brokenReference) {
        const std::uint32_t item = toVisit.back();
        toVisit.pop_back();
        if (!seen.insert(item).second)
            continue;
        const auto made = meta.pictures.find(item);
        if (made == meta.pictures.end() || made->second.empty()) {
            items->brokenReference = true;
            break;
        }
        for (std::uint32_t part : made->second) {
            if (!meta.isPicture(part)) {
                items->brokenReference = true;
                break;
            }
            decodes(part);
            if (meta.isDerived(part))
                toVisit.push_back(part);
        }
    }
    for (std::size_t i = 0, n = decoded.size(); i < n; ++i) {
        const auto alpha = meta.auxiliaries.find(decoded[i]);
        if (alpha != meta.auxiliaries.end()) {
            for (std::uint32_t item : alpha->second)
                decodes(item);
        }
    }
    return decoded;
}

// What libheif reads of an item: its extents one after the other (those in the idat box from
// where the box's data starts, on past its end); an extent past the end of the file makes the
// item unreadable.
bool readItem(const MetaItems &meta, const std::uint8_t *data, std::size_t size,
              const Location &location, const std::vector<Extent> &extents,
              std::vector<std::uint8_t> *bytes)
{
    bytes->clear();
    if (location.method > 1 || (location.method == 1 && !meta.idat.data()))
        return false;
    const std::uint64_t origin = location.method == 1
        ? std::uint64_t(meta.idat.data() - data) + location.offset
        : location.offset;
    for (const Extent &extent : extents) {
        const std::uint64_t from = origin + extent.offset;
        if (from < origin || from > size || extent.length > size - from)
            return false;
        bytes->insert(bytes->end(), data + from, data + from + extent.length);
    }
    return true;
}

// A grid's or an overlay's description: version, flags, then rows and columns less one (a
// grid) or four fill values (an overlay), then the canvas's width and height, 32 bits each when
// flags says so.
bool readCanvas(const std::vector<std::uint8_t> &bytes, std::uint32_t itemType, Canvas *canvas)
{
    BoxReader description(bytes.data(), bytes.size());
    std::uint64_t flags = 0;
    const std::size_t field = 2;
    return description.skip(1) && description.read(1, &flags)
        && description.skip(itemType == fourCC("grid") ? 2 : 8)
        && description.read((flags & 1) ? 2 * field : field, &canvas->width)
        && description.read((flags & 1) ? 2 * field : field, &canvas->height);
}

// What one meta box describes, added to items: the parameter sets in the data of the HEVC
// items the decoder is handed, and the canvases of the grids and overlays, each item as its
// first location gives it.
void readMeta(BoxReader meta, const std::uint8_t *data, std::size_t size, HeifItems *found)
{
    if (!meta.skip(4))
        return;
    const MetaItems boxes = readMetaBoxes(meta, found);
    std::unordered_map<std::uint32_t, std::uint32_t> wanted; // item, type
    for (std::uint32_t item : decodedItems(boxes, found)) {
        const auto known = boxes.itemTypes.find(item);
        if (known != boxes.itemTypes.end() && known->second == fourCC("hvc1"))
            wanted.emplace(item, known->second);
    }
    for (const auto &[item, itemType] : boxes.canvasItems)
        wanted.emplace(item, itemType);
    std::vector<std::uint8_t> bytes;
    readLocations(boxes.iloc, [&](const Location &location, const std::vector<Extent> &extents) {
        const auto want = wanted.find(location.item);
        if (want == wanted.end())
            return;
        const std::uint32_t itemType = want->second;
        wanted.erase(want);
        if (!readItem(boxes, data, size, location, extents, &bytes))
            return;
        if (itemType == fourCC("hvc1")) {
            sequenceSizesIn(bytes.data(), bytes.size(), &found->codedSizes);
            return;
        }
        Canvas canvas;
        if (readCanvas(bytes, itemType, &canvas))
            found->canvases.push_back(canvas);
    });
}

HeifItems readHeifItems(const std::uint8_t *data, std::size_t size)
{
    // libheif describes the file by its last meta box, unless one before it fails to parse:
    // every one is read, so whichever libheif takes has been looked at.
    HeifItems items;
    BoxReader file(data, size);
    std::uint32_t type = 0;
    BoxReader box(nullptr, 0);
    while (!file.atEnd() && file.next(&type, &box)) {
        if (type == fourCC("meta"))
            readMeta(box, data, size, &items);
    }
    return items;
}

// libheif registers its decoders on first use unless told to beforehand; workers decode side
// by side, so it is told once, before any of them, and the library stays up for the process.
void initHeif()
{
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    Q_UNUSED(initialised);
}

// The file's boxes, read in place (data outlives the context), and its primary picture.
struct HeifFile {
    std::unique_ptr<heif_context, ContextDeleter> context;
    std::unique_ptr<heif_image_handle, HandleDeleter> handle;

    DecodeResult open(const std::uint8_t *data, std::size_t size, const QString &name)
    {
        initHeif();
        context.reset(heif_context_alloc());
        if (!context)
            return corrupt(name, QStringLiteral("не хватает памяти."));
        // The tiles of a grid are decoded on the worker's own thread: the run already has a
        // worker for every core, and libheif's threads for each of them would multiply the
        // threads and the memory of the pictures in flight beyond what the run reckons.
        heif_context_set_max_decoding_threads(context.get(), 0);
        // libheif's own limit on a side stays; the pixel count is checked below, before decoding.
        heif_error error
            = heif_context_read_from_memory_without_copy(context.get(), data, size, nullptr);
        if (error.code != heif_error_Ok)
            return corrupt(name, heifText(error));
        heif_image_handle *primary = nullptr;
        error = heif_context_get_primary_image_handle(context.get(), &primary);
        handle.reset(primary);
        if (error.code != heif_error_Ok || !primary)
            return corrupt(name, heifText(error));
        DecodeResult checked = formatdecode::checkedSize(name, heif_image_handle_get_width(primary),
                                                         heif_image_handle_get_height(primary));
        if (!checked.ok())
            return checked;
        // A canvas, and a picture size of a stream's parameter set, is refused as a picture
        // of its size would be, and the memory it takes is reckoned with the picture's.
        const HeifItems items = readHeifItems(data, size);
        std::vector<Canvas> sizes = items.canvases;
        sizes.insert(sizes.end(), items.codedSizes.begin(), items.codedSizes.end());
        for (const Canvas &canvas : sizes) {
            // Each side has 32 bits at most.
            DecodeResult canvasChecked
                = formatdecode::checkedSize(name, qint64(canvas.width), qint64(canvas.height));
            if (!canvasChecked.ok() && canvasChecked.failure == DecodeFailure::TooLarge)
                return canvasChecked;
            if (canvasChecked.ok())
                largestCanvas
                    = std::max(largestCanvas, qint64(canvas.width) * qint64(canvas.height));
        }
        if (items.brokenReference)
            return corrupt(name,
                           QStringLiteral("составная картинка ссылается на картинку, "
                                          "которой нет в файле."));
        return checked;
    }
    qint64 largestCanvas = 0; // points
};

} // namespace

DecodeResult readHeifHeader(const std::uint8_t *data, std::size_t size, const QString &name,
                            FormatHeader *header)
{
    HeifFile file;
    DecodeResult result = file.open(data, size, name);
    if (!result.ok())
        return result;
    header->width = result.width;
    header->height = result.height;
    header->alpha = heif_image_handle_has_alpha_channel(file.handle.get()) != 0;
    const qint64 pixels = std::max(qint64(result.width) * result.height, file.largestCanvas);
    header->pictureBytes = pixels * (header->alpha ? 4 : 3);
    // The decoder's planes: three of them at full size in the worst case, two bytes a sample
    // past 8 bits, and an alpha plane.
    const int bits = std::max(8, heif_image_handle_get_luma_bits_per_pixel(file.handle.get()));
    header->decoderBytes = pixels * (bits > 8 ? 2 : 1) * (header->alpha ? 4 : 3);
    return result;
}

namespace {

// Whether the picture's own YCbCr is what a JPEG holds: BT.601 in full range, as libheif also
// takes it when the file does not say (it then converts to RGB by those very coefficients).
bool jpegColours(heif_image_handle *handle)
{
    heif_color_profile_nclx *nclx = nullptr;
    if (heif_image_handle_get_nclx_color_profile(handle, &nclx).code != heif_error_Ok || !nclx)
        return true;
    const bool same = nclx->full_range_flag
        && (nclx->matrix_coefficients == heif_matrix_coefficients_ITU_R_BT_601_6
            || nclx->matrix_coefficients == heif_matrix_coefficients_ITU_R_BT_470_6_System_B_G);
    heif_nclx_color_profile_free(nclx);
    return same;
}

// The picture's planes as libheif decodes them, straight to the copies: no conversion to RGB
// and back, the chroma resampled at its own size. Only for 8-bit pictures without alpha whose
// colours are a JPEG's.
DecodeResult feedPlanes(heif_image_handle *handle, const heif_decoding_options *options,
                        DecodeResult done, const QByteArray &icc, const QString &name,
                        PlanesSink *planes)
{
    heif_image *decodedImage = nullptr;
    const heif_error error
        = heif_decode_image(handle, &decodedImage, heif_colorspace_YCbCr, heif_chroma_420, options);
    const std::unique_ptr<heif_image, ImageDeleter> image(decodedImage);
    if (error.code != heif_error_Ok || !image)
        return corrupt(name, heifText(error));
    static const heif_channel channels[3] = {heif_channel_Y, heif_channel_Cb, heif_channel_Cr};
    const int chromaWidth = (done.width + 1) / 2;
    const int chromaHeight = (done.height + 1) / 2;
    PlaneLayout layouts[3];
    const std::uint8_t *rows[3] = {};
    int strides[3] = {};
    for (int c = 0; c < 3; ++c) {
        rows[c] = heif_image_get_plane_readonly(image.get(), channels[c], &strides[c]);
        const int width = heif_image_get_width(image.get(), channels[c]);
        const int height = heif_image_get_height(image.get(), channels[c]);
        const int step = c == 0 ? 1 : 2;
        if (!rows[c] || width != (c == 0 ? done.width : chromaWidth)
            || height != (c == 0 ? done.height : chromaHeight)
            || heif_image_get_bits_per_pixel_range(image.get(), channels[c]) != 8
            || strides[c] < width)
            return corrupt(name, QStringLiteral("libheif выдаёт не тот размер, что в заголовке."));
        layouts[c] = {width, height, step, 1, step, 1};
    }
    int rowsBack[3] = {};
    planes->start(done, layouts, icc, rowsBack);
    for (int c = 0; c < 3; ++c)
        planes->take(c, RgbRows {rows[c], std::size_t(strides[c]), layouts[c].height},
                     layouts[c].height);
    done.planar = true;
    return done;
}

} // namespace

DecodeResult decodeHeif(const std::uint8_t *data, std::size_t size, const QString &name,
                        DecodeSink *sink, PlanesSink *planes)
{
    HeifFile file;
    DecodeResult done = file.open(data, size, name);
    if (!done.ok())
        return done;
    heif_image_handle *handle = file.handle.get();
    QByteArray icc;
    const heif_color_profile_type profileType = heif_image_handle_get_color_profile_type(handle);
    if (profileType == heif_color_profile_type_prof
        || profileType == heif_color_profile_type_rICC) {
        const std::size_t profileSize = heif_image_handle_get_raw_color_profile_size(handle);
        if (qint64(profileSize) > MaxIccProfileBytes) {
            done.warning = droppedIccWarning(name, qint64(profileSize));
        } else if (profileSize > 0) {
            QByteArray profile(qsizetype(profileSize), Qt::Uninitialized);
            if (heif_image_handle_get_raw_color_profile(handle, profile.data()).code
                == heif_error_Ok)
                icc = profile;
        }
    }

    const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
    const bool premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle) != 0;
    const std::unique_ptr<heif_decoding_options, OptionsDeleter> options(
        heif_decoding_options_alloc());
    if (!options)
        return corrupt(name, QStringLiteral("не хватает памяти."));
    options->ignore_transformations = 0;
    if (options->version >= 2)
        options->convert_hdr_to_8bit = 1;
    if (planes && !alpha && heif_image_handle_get_luma_bits_per_pixel(handle) == 8
        && heif_image_handle_get_chroma_bits_per_pixel(handle) == 8 && jpegColours(handle))
        return feedPlanes(handle, options.get(), done, icc, name, planes);
    heif_image *decodedImage = nullptr;
    const heif_error error = heif_decode_image(
        handle, &decodedImage, heif_colorspace_RGB,
        alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ImageDeleter> image(decodedImage);
    if (error.code != heif_error_Ok || !image)
        return corrupt(name, heifText(error));
    int stride = 0;
    const std::uint8_t *plane
        = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || width != done.width || height != done.height
        || heif_image_get_bits_per_pixel_range(image.get(), heif_channel_interleaved) != 8
        || stride < width * (alpha ? 4 : 3)) {
        return corrupt(name, QStringLiteral("libheif выдаёт не тот размер, что в заголовке."));
    }
    formatdecode::RowFeeder feeder;
    if (!feeder.start(sink, done, icc, alpha)) {
        return formatdecode::failure(DecodeFailure::TooLarge,
                                     QStringLiteral("Картинка '%1' слишком велика: %2 x %3 точек.")
                                         .arg(name)
                                         .arg(width)
                                         .arg(height));
    }
    if (!alpha) {
        feeder.whole(plane, std::size_t(stride));
        return done;
    }
    for (int y = 0; y < height; ++y) {
        formatdecode::flattenOnWhite(plane + std::size_t(y) * std::size_t(stride), feeder.row(),
                                     width, premultiplied);
        feeder.rowDone();
    }
    return done;
}

} // namespace fotolist
