#pragma once

// JPEG files carrying metadata, written byte by byte as cameras and photo programs write them:
// an EXIF block (a TIFF structure of IFD0 and the EXIF directory), an XMP packet and
// Photoshop's IPTC resource, each in its own segment after the start of image.

#include "image/jpegcodec.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace metafixture {

// A small real picture to put the segments into.
inline QByteArray plainJpeg()
{
    fotolist::RgbImage image;
    image.width = 8;
    image.height = 8;
    image.pixels.assign(8 * 8 * 3, 128);
    QByteArray bytes;
    QString error;
    fotolist::encodeJpeg(image, 90, &bytes, &error);
    return bytes;
}

inline QByteArray segment(quint8 marker, const QByteArray &body)
{
    const int length = int(body.size()) + 2;
    QByteArray out;
    out += char(0xFF);
    out += char(marker);
    out += char(length >> 8);
    out += char(length & 0xFF);
    return out + body;
}

// The segments right after the start of image of a real picture.
inline QByteArray jpegWith(const QList<QByteArray> &segments)
{
    const QByteArray plain = plainJpeg();
    QByteArray out = plain.left(2);
    for (const QByteArray &s : segments)
        out += s;
    return out + plain.mid(2);
}

struct Tag {
    quint16 tag;
    quint16 type; // 2 ASCII, 7 UNDEFINED
    QByteArray value;
};

inline QByteArray ascii(const QByteArray &text)
{
    return text + '\0';
}

// A TIFF structure: IFD0 with its tags and, when there are any, a pointer to an EXIF
// directory with the others. Values longer than four bytes follow the directories.
inline QByteArray tiff(const QList<Tag> &ifd0, const QList<Tag> &exif, bool bigEndian)
{
    const auto put16 = [&](QByteArray &b, quint32 v) {
        if (bigEndian) {
            b += char(v >> 8);
            b += char(v);
        } else {
            b += char(v);
            b += char(v >> 8);
        }
    };
    const auto put32 = [&](QByteArray &b, quint32 v) {
        if (bigEndian) {
            put16(b, v >> 16);
            put16(b, v & 0xFFFF);
        } else {
            put16(b, v & 0xFFFF);
            put16(b, v >> 16);
        }
    };
    const int n0 = int(ifd0.size()) + (exif.isEmpty() ? 0 : 1);
    const quint32 ifd0At = 8;
    const quint32 exifAt = ifd0At + 2 + 12 * quint32(n0) + 4;
    const quint32 dataAt = exifAt + (exif.isEmpty() ? 0 : 2 + 12 * quint32(exif.size()) + 4);
    QByteArray data;
    const auto directory = [&](const QList<Tag> &tags, bool pointer) {
        QByteArray d;
        put16(d, quint32(tags.size() + (pointer ? 1 : 0)));
        for (const Tag &t : tags) {
            put16(d, t.tag);
            put16(d, t.type);
            put32(d, quint32(t.value.size()));
            if (t.value.size() <= 4) {
                d += t.value.leftJustified(4, '\0');
            } else {
                put32(d, dataAt + quint32(data.size()));
                data += t.value;
                if (data.size() & 1)
                    data += '\0';
            }
        }
        if (pointer) {
            put16(d, 0x8769);
            put16(d, 4); // LONG
            put32(d, 1);
            put32(d, exifAt);
        }
        put32(d, 0);
        return d;
    };
    QByteArray out = bigEndian ? QByteArray("MM") : QByteArray("II");
    put16(out, 42);
    put32(out, ifd0At);
    out += directory(ifd0, !exif.isEmpty());
    if (!exif.isEmpty())
        out += directory(exif, false);
    return out + data;
}

inline QByteArray exifSegment(const QList<Tag> &ifd0, const QList<Tag> &exif,
                              bool bigEndian = false)
{
    return segment(0xE1, QByteArray("Exif\0\0", 6) + tiff(ifd0, exif, bigEndian));
}

// ImageDescription (IFD0) and UserComment, DateTimeOriginal (EXIF directory).
constexpr quint16 ImageDescription = 0x010E;
constexpr quint16 Make = 0x010F;
constexpr quint16 UserComment = 0x9286;
constexpr quint16 DateTimeOriginal = 0x9003;

inline QByteArray utf16(const QString &text, bool bigEndian)
{
    QByteArray out;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (bigEndian) {
            out += char(u >> 8);
            out += char(u & 0xFF);
        } else {
            out += char(u & 0xFF);
            out += char(u >> 8);
        }
    }
    return out;
}

// An XMP packet of dc properties, as photo programs write it.
inline QByteArray xmpPacket(const QString &rdfBody)
{
    const QString packet
        = QStringLiteral("<?xpacket begin=\"") + QChar(0xFEFF)
        + QStringLiteral(
              "\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
              "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
              " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
              "  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n")
        + rdfBody
        + QStringLiteral("  </rdf:Description>\n </rdf:RDF>\n</x:xmpmeta>\n"
                         "<?xpacket end=\"w\"?>");
    return packet.toUtf8();
}

inline QByteArray xmpSegment(const QString &rdfBody)
{
    return segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + xmpPacket(rdfBody));
}

// A language alternative: (language, text) items.
inline QString xmpAlt(const QString &property, const QList<std::pair<QString, QString>> &items)
{
    QString out = QStringLiteral("   <dc:%1><rdf:Alt>").arg(property);
    for (const auto &[lang, text] : items)
        out += QStringLiteral("<rdf:li xml:lang=\"%1\">%2</rdf:li>").arg(lang, text);
    return out + QStringLiteral("</rdf:Alt></dc:%1>\n").arg(property);
}

inline QByteArray iimRecord(quint8 record, quint8 dataset, const QByteArray &data)
{
    QByteArray out;
    out += char(0x1C);
    out += char(record);
    out += char(dataset);
    out += char(data.size() >> 8);
    out += char(data.size() & 0xFF);
    return out + data;
}

inline QByteArray photoshopResource(quint16 id, const QByteArray &data)
{
    QByteArray out("8BIM");
    out += char(id >> 8);
    out += char(id & 0xFF);
    out += QByteArray(2, '\0'); // an empty name, padded to an even length
    const quint32 size = quint32(data.size());
    out += char(size >> 24);
    out += char(size >> 16);
    out += char(size >> 8);
    out += char(size);
    out += data;
    if (data.size() & 1)
        out += '\0';
    return out;
}

inline QByteArray iptcSegment(const QByteArray &caption, bool utf8)
{
    QByteArray records;
    if (utf8)
        records += iimRecord(1, 90, QByteArray("\x1B%G"));
    records += iimRecord(2, 0, QByteArray("\0\4", 2)); // the record version
    records += iimRecord(2, 120, caption);
    return segment(0xED, QByteArray("Photoshop 3.0\0", 14) + photoshopResource(0x0404, records));
}

} // namespace metafixture
