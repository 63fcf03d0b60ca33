#include "meta/photometa.h"

#include "image/metablocks.h"
#include "meta/jpeghead.h"
#include "text/phototext.h"

#include <QStringDecoder>
#include <QTimeZone>
#include <QXmlStreamReader>
#include <libexif/exif-data.h>
#include <memory>

namespace fotolist {

namespace {

const QByteArrayView ExifId("Exif\0\0", 6);
const QByteArrayView XmpId("http://ns.adobe.com/xap/1.0/\0", 29);
const QByteArrayView PhotoshopId("Photoshop 3.0\0", 14);

// ---- EXIF ----------------------------------------------------------------------------------

struct ExifUnref {
    void operator()(ExifData *data) const { exif_data_unref(data); }
};
using ExifPtr = std::unique_ptr<ExifData, ExifUnref>;

ExifPtr loadExif(QByteArrayView body)
{
    if (body.size() < ExifId.size() || body.size() > 0xFFFF)
        return nullptr;
    ExifPtr data(exif_data_new());
    if (!data)
        return nullptr;
    // Read what is there as it is: tags in an unusual directory are kept, and nothing is
    // added or "fixed" the way a writer would.
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char *>(body.data()),
                        static_cast<unsigned int>(body.size()));
    return data;
}

// TIFF data from another format's EXIF block, as libexif reads it: after the JPEG segment's
// "Exif\0\0", which libexif looks for.
ExifPtr loadTiff(QByteArrayView tiff)
{
    if (tiff.size() < 8 || tiff.size() > metablocks::MaxExifBytes)
        return nullptr;
    ExifPtr data(exif_data_new());
    if (!data)
        return nullptr;
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    QByteArray block = QByteArray(ExifId.data(), ExifId.size()) + tiff.toByteArray();
    exif_data_load_data(data.get(), reinterpret_cast<const unsigned char *>(block.constData()),
                        static_cast<unsigned int>(block.size()));
    return data;
}

QByteArrayView entryBytes(ExifData *data, ExifTag tag)
{
    ExifEntry *entry = exif_data_get_entry(data, tag);
    if (!entry || !entry->data || entry->size == 0)
        return {};
    return QByteArrayView(reinterpret_cast<const char *>(entry->data), qsizetype(entry->size));
}

QString exifString(ExifData *data, ExifTag tag)
{
    return phototext::legacyText(entryBytes(data, tag));
}

// Words cameras write into ImageDescription when the user wrote nothing.
bool isPlaceholder(const QString &text, ExifData *data)
{
    static const char *const placeholders[] = {
        "OLYMPUS DIGITAL CAMERA", "SONY DSC",
        "DIGITAL CAMERA",         "KONICA MINOLTA DIGITAL CAMERA",
        "MINOLTA DIGITAL CAMERA", "KODAK Digital Still Camera",
        "Exif_JPEG_PICTURE",
    };
    for (const char *placeholder : placeholders) {
        if (text.compare(QLatin1String(placeholder), Qt::CaseInsensitive) == 0)
            return true;
    }
    const QString make = phototext::captionText(exifString(data, EXIF_TAG_MAKE));
    const QString model = phototext::captionText(exifString(data, EXIF_TAG_MODEL));
    return (!make.isEmpty() && text.compare(make, Qt::CaseInsensitive) == 0)
        || (!model.isEmpty() && text.compare(model, Qt::CaseInsensitive) == 0);
}

// UserComment: an 8-byte name of its character set, then the text.
QString userComment(ExifData *data)
{
    const QByteArrayView bytes = entryBytes(data, EXIF_TAG_USER_COMMENT);
    if (bytes.size() <= 8)
        return QString();
    const QByteArrayView code = bytes.first(8);
    const QByteArrayView text = bytes.sliced(8);
    if (code == QByteArrayView("UNICODE\0", 8)) {
        // UTF-16 in the byte order of the EXIF block, unless a byte-order mark says otherwise.
        bool little = exif_data_get_byte_order(data) == EXIF_BYTE_ORDER_INTEL;
        QByteArrayView units = text;
        if (units.startsWith("\xFF\xFE") || units.startsWith("\xFE\xFF")) {
            little = units.startsWith("\xFF\xFE");
            units = units.sliced(2);
        }
        QStringDecoder decoder(little ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        QString decoded = decoder.decode(units.first(units.size() & ~qsizetype(1)));
        const qsizetype nul = decoded.indexOf(QChar(u'\0'));
        if (nul >= 0)
            decoded.truncate(nul);
        return decoded;
    }
    if (code == QByteArrayView("JIS\0\0\0\0\0", 8)) {
        // JIS X 0208 code points, written in EUC-JP by setting the high bit of each byte;
        // without a converter for it (Qt built without ICU) the comment is left out.
        QByteArray euc;
        for (const char b : text) {
            if (b == '\0')
                break;
            euc += char(quint8(b) >= 0x21 && quint8(b) <= 0x7E ? quint8(b) | 0x80 : quint8(b));
        }
        QStringDecoder decoder("EUC-JP");
        return decoder.isValid() ? decoder.decode(euc) : QString();
    }
    if (code == QByteArrayView("ASCII\0\0\0", 8) || code == QByteArrayView("\0\0\0\0\0\0\0\0", 8))
        return phototext::legacyText(text);
    // No known character set: the whole value as a text, as some programs write it.
    return phototext::legacyText(bytes);
}

int digitsValue(QByteArrayView s, qsizetype from, qsizetype count, bool *ok)
{
    int value = 0;
    for (qsizetype i = from; i < from + count; ++i) {
        if (i >= s.size() || s[i] < '0' || s[i] > '9') {
            *ok = false;
            return 0;
        }
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

QDateTime dateTaken(ExifData *data)
{
    // "YYYY:MM:DD HH:MM:SS"; some programs write dashes in the date or a T between.
    const QByteArrayView s = entryBytes(data, EXIF_TAG_DATE_TIME_ORIGINAL);
    if (s.size() < 19)
        return QDateTime();
    bool ok = true;
    const QDate date(digitsValue(s, 0, 4, &ok), digitsValue(s, 5, 2, &ok),
                     digitsValue(s, 8, 2, &ok));
    const QTime clock(digitsValue(s, 11, 2, &ok), digitsValue(s, 14, 2, &ok),
                      digitsValue(s, 17, 2, &ok));
    const bool separators = (s[4] == ':' || s[4] == '-') && s[7] == s[4]
        && (s[10] == ' ' || s[10] == 'T') && s[13] == ':' && s[16] == ':';
    if (!ok || !separators || !date.isValid() || !clock.isValid())
        return QDateTime();
    QTime time = clock;
    // The fraction of a second: the first three digits are milliseconds.
    const QByteArrayView sub = entryBytes(data, EXIF_TAG_SUB_SEC_TIME_ORIGINAL);
    int ms = 0;
    int scale = 100;
    for (qsizetype i = 0; i < sub.size() && scale > 0 && sub[i] >= '0' && sub[i] <= '9';
         ++i, scale /= 10)
        ms += (sub[i] - '0') * scale;
    time = time.addMSecs(ms);
    // "+03:00": the offset from UTC of the camera's clock.
    const QByteArrayView offset = entryBytes(data, EXIF_TAG_OFFSET_TIME_ORIGINAL);
    if (offset.size() >= 6 && (offset[0] == '+' || offset[0] == '-') && offset[3] == ':') {
        bool offsetOk = true;
        const int hours = digitsValue(offset, 1, 2, &offsetOk);
        const int minutes = digitsValue(offset, 4, 2, &offsetOk);
        if (offsetOk && hours <= 14 && minutes < 60) {
            const int seconds = (hours * 3600 + minutes * 60) * (offset[0] == '-' ? -1 : 1);
            return QDateTime(date, time, QTimeZone(seconds));
        }
    }
    return QDateTime(date, time);
}

// ---- XMP -----------------------------------------------------------------------------------

const QString DcNs = QStringLiteral("http://purl.org/dc/elements/1.1/");
const QString RdfNs = QStringLiteral("http://www.w3.org/1999/02/22-rdf-syntax-ns#");
const QString XmlNs = QStringLiteral("http://www.w3.org/XML/1998/namespace");

// The text of a language alternative (rdf:Alt of rdf:li with xml:lang): the x-default item,
// else the first one with a text; an element holding its text directly gives that text.
// The reader stands on the property's start element and is left on its end element.
QString altText(QXmlStreamReader &xml)
{
    QString first;
    QString direct;
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            if (depth == 0)
                break;
            --depth;
        } else if (token == QXmlStreamReader::StartElement) {
            if (xml.namespaceUri() == RdfNs && xml.name() == QLatin1String("li")) {
                const bool isDefault = xml.attributes()
                                           .value(XmlNs, QStringLiteral("lang"))
                                           .compare(QLatin1String("x-default"), Qt::CaseInsensitive)
                    == 0;
                QString text = phototext::captionText(
                    xml.readElementText(QXmlStreamReader::IncludeChildElements));
                if (isDefault && !text.isEmpty())
                    return text;
                if (first.isEmpty())
                    first = text;
                continue; // readElementText has read the end element
            }
            ++depth;
        } else if (token == QXmlStreamReader::Characters && depth == 0) {
            direct += xml.text();
        }
    }
    return first.isEmpty() ? phototext::captionText(direct) : first;
}

void readXmp(QByteArrayView packet, PhotoMeta *meta)
{
    QXmlStreamReader xml(packet.toByteArray());
    while (!xml.atEnd() && (meta->xmpDescription.isEmpty() || meta->xmpTitle.isEmpty())) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.namespaceUri() != DcNs)
            continue;
        QString *target = xml.name() == QLatin1String("description") ? &meta->xmpDescription
            : xml.name() == QLatin1String("title")                   ? &meta->xmpTitle
                                                                     : nullptr;
        if (!target)
            continue;
        const QString text = altText(xml);
        if (target->isEmpty())
            *target = text;
    }
}

// ---- IPTC ----------------------------------------------------------------------------------

quint32 bigEndian(const quint8 *p, int count)
{
    quint32 value = 0;
    for (int i = 0; i < count; ++i)
        value = (value << 8) | p[i];
    return value;
}

// The IPTC-NAA records: 0x1C, record, dataset, a 2-byte length (or, with its high bit set,
// the count of the length bytes that follow), the data.
QString iptcCaption(QByteArrayView block)
{
    const auto *p = reinterpret_cast<const quint8 *>(block.data());
    const qsizetype n = block.size();
    bool utf8 = false;
    QByteArrayView caption;
    qsizetype i = 0;
    while (i + 5 <= n && p[i] == 0x1C) {
        const quint8 record = p[i + 1];
        const quint8 dataset = p[i + 2];
        qsizetype length = qsizetype(bigEndian(p + i + 3, 2));
        i += 5;
        if (length & 0x8000) {
            const int count = int(length & 0x7FFF);
            if (count < 1 || count > 4 || i + count > n)
                break;
            length = qsizetype(bigEndian(p + i, count));
            i += count;
        }
        if (length > n - i)
            break;
        const QByteArrayView data = block.sliced(i, length);
        if (record == 1 && dataset == 90)
            utf8 = data == QByteArrayView("\x1B%G");
        else if (record == 2 && dataset == 120 && caption.isNull())
            caption = data;
        i += length;
    }
    if (caption.isNull())
        return QString();
    return utf8 ? QString::fromUtf8(caption) : phototext::legacyText(caption);
}

// Photoshop's image resources: "8BIM", a 2-byte id, a padded Pascal name, a 4-byte size,
// the data padded to an even length. IPTC is the resource 0x0404.
QString photoshopCaption(QByteArrayView resources)
{
    const auto *p = reinterpret_cast<const quint8 *>(resources.data());
    const qsizetype n = resources.size();
    qsizetype i = 0;
    while (i + 7 <= n && resources.sliced(i, 4) == QByteArrayView("8BIM")) {
        const quint32 id = bigEndian(p + i + 4, 2);
        qsizetype name = 1 + p[i + 6];
        name += name & 1;
        i += 6 + name;
        if (i + 4 > n)
            break;
        const qsizetype size = qsizetype(bigEndian(p + i, 4));
        i += 4;
        if (size > n - i)
            break;
        if (id == 0x0404) {
            QString caption = iptcCaption(resources.sliced(i, size));
            if (!caption.isEmpty())
                return caption;
        }
        i += size + (size & 1);
    }
    return QString();
}

void readExif(ExifData *data, PhotoMeta *meta)
{
    const QString description
        = phototext::captionText(exifString(data, EXIF_TAG_IMAGE_DESCRIPTION));
    if (!isPlaceholder(description, data))
        meta->exifDescription = description;
    meta->exifUserComment = phototext::captionText(userComment(data));
    meta->taken = dateTaken(data);
}

PhotoMeta metaOfBlocks(const metablocks::Blocks &blocks)
{
    PhotoMeta meta;
    if (ExifPtr data = loadTiff(blocks.exif))
        readExif(data.get(), &meta);
    if (!blocks.xmp.isEmpty())
        readXmp(blocks.xmp, &meta);
    return meta;
}

} // namespace

PhotoMeta readPhotoMeta(QByteArrayView fileBytes)
{
    const metablocks::BytesSource source(fileBytes);
    const metablocks::Container container = metablocks::containerOf(source);
    if (container != metablocks::Container::Jpeg && container != metablocks::Container::Other)
        return metaOfBlocks(metablocks::blocksOf(source));
    PhotoMeta meta;
    bool exifSeen = false;
    bool xmpSeen = false;
    for (const jpeghead::Segment &segment : jpeghead::segments(fileBytes)) {
        const QByteArrayView body = segment.body;
        if (segment.marker == 0xE1 && !exifSeen && body.startsWith(ExifId)) {
            exifSeen = true;
            if (ExifPtr data = loadExif(body))
                readExif(data.get(), &meta);
        } else if (segment.marker == 0xE1 && !xmpSeen && body.startsWith(XmpId)) {
            xmpSeen = true;
            readXmp(body.sliced(XmpId.size()), &meta);
        } else if (segment.marker == 0xED && meta.iptcCaption.isEmpty()
                   && body.startsWith(PhotoshopId)) {
            meta.iptcCaption
                = phototext::captionText(photoshopCaption(body.sliced(PhotoshopId.size())));
        }
    }
    return meta;
}

QDateTime photoDateTaken(QByteArrayView fileBytes)
{
    const metablocks::BytesSource source(fileBytes);
    const metablocks::Container container = metablocks::containerOf(source);
    if (container != metablocks::Container::Jpeg && container != metablocks::Container::Other) {
        ExifPtr data = loadTiff(metablocks::blocksOf(source).exif);
        return data ? dateTaken(data.get()) : QDateTime();
    }
    for (const jpeghead::Segment &segment : jpeghead::segments(fileBytes)) {
        if (segment.marker == 0xE1 && segment.body.startsWith(ExifId)) {
            ExifPtr data = loadExif(segment.body);
            return data ? dateTaken(data.get()) : QDateTime();
        }
    }
    return QDateTime();
}

namespace {

// The first bytes of a file (a JPEG's whole header), and whether they are another format's,
// whose blocks are then read in place from the file.
bool readStart(const QString &fileName, QByteArray *head, bool *other)
{
    if (!jpeghead::readHead(fileName, head, nullptr))
        return false;
    const metablocks::Container container = metablocks::containerOf(metablocks::BytesSource(*head));
    *other = container != metablocks::Container::Jpeg && container != metablocks::Container::Other;
    return true;
}

metablocks::Blocks blocksOfFile(const QString &fileName)
{
    const metablocks::FileSource file(fileName);
    return file.ok() ? metablocks::blocksOf(file) : metablocks::Blocks();
}

} // namespace

PhotoMeta readPhotoMetaFile(const QString &fileName, bool *read)
{
    QByteArray head;
    bool other = false;
    const bool opened = readStart(fileName, &head, &other);
    if (read)
        *read = opened;
    if (!opened)
        return {};
    return other ? metaOfBlocks(blocksOfFile(fileName)) : readPhotoMeta(head);
}

QDateTime photoDateTakenFile(const QString &fileName)
{
    QByteArray head;
    bool other = false;
    if (!readStart(fileName, &head, &other))
        return {};
    if (!other)
        return photoDateTaken(head);
    ExifPtr data = loadTiff(blocksOfFile(fileName).exif);
    return data ? dateTaken(data.get()) : QDateTime();
}

} // namespace fotolist
