#pragma once

// The formats a source may be in, one row each: what the user calls it, the file names taken
// for it, the picture dialog's filters, how its first bytes tell it and what decodes it. The
// decoder choice, the file dialogs, adding a folder or dropped files, a new project from a
// folder and the builder's help all read this one table, so a format is added here (and in its
// decoder) and nowhere else.

#include "image/jpegcodec.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace fotolist {

struct FormatHeader;

// What a source gives the gallery: a photo its copies; a video a poster picture for its copies
// and thumbnail beside a copy of its own.
enum class SourceKind { Photo, Video };

struct PictureFormat {
    // What the user calls the format, as lists of formats name it ("HEIC", "HEIF").
    QStringList names;
    SourceKind kind = SourceKind::Photo;
    // The file name endings taken for the format, with the dot, in lower case (a name matches
    // in any letter case). Copies of every name but .jpg and .jpeg end in .jpg.
    QStringList suffixes;
    // The picture dialog's filters for the format, in Qt's form ("PNG Image File (*.png)").
    QStringList dialogFilters;
    // Whether data begins as the format does; a file's first 16 bytes are enough to tell.
    bool (*matches)(const std::uint8_t *data, std::size_t size) = nullptr;
    // decodePictureRows for data in this format: upright rows to sink (planes: an upright
    // YCbCr JPEG as it is decoded), at a DCT scale down to minLongSide where the format has one.
    DecodeResult (*decode)(const QByteArray &data, const QString &sourceName, DecodeSink *sink,
                           int minLongSide, PlanesSink *planes)
        = nullptr;
    // The header alone, from the file's first bytes (or the whole file), with the same
    // failures as the decoder's. Null for JPEG, whose header jpegcodec reads itself to size the
    // decode at its DCT scale.
    DecodeResult (*readHeader)(const std::uint8_t *data, std::size_t size, const QString &name,
                               FormatHeader *header)
        = nullptr;
    // The header may lie anywhere in the file (a HEIF's boxes): it is read from the whole file.
    bool headerAnywhere = false;
};

// The poster frames of videos, which a module above the pictures reads (video/video.h): it
// installs its reader once, before anything is read, and every picture function then takes a
// video's poster frame for its picture. Without a reader a video fails as a picture that
// cannot be decoded, with a message naming it.
struct VideoPosterReader {
    // The poster as upright rows, the file read where its boxes say (never whole).
    DecodeResult (*decodeFile)(const QString &fileName, DecodeSink *sink) = nullptr;
    // The same from a file's bytes held in memory.
    DecodeResult (*decodeData)(const QByteArray &data, const QString &name, DecodeSink *sink)
        = nullptr;
    // The poster's upright size and what decoding it holds, from the file's header alone.
    DecodeResult (*readHeaderFile)(const QString &fileName, FormatHeader *header) = nullptr;
};
void setVideoPosterReader(const VideoPosterReader *reader);
const VideoPosterReader *videoPosterReader();

// Every row, in the order the dialogs and the lists show them (JPEG first).
const std::vector<PictureFormat> &pictureFormats();
// The row of JPEG: the format copies are made in, and the one copied unchanged.
const PictureFormat &jpegFormat();

// The format whose first bytes data holds, or null; the file's name plays no part, so a PNG
// saved as .jpg still decodes.
const PictureFormat *pictureFormatOf(const std::uint8_t *data, std::size_t size);
const PictureFormat *pictureFormatOf(const QByteArray &data);
// The format a file name's ending is taken for, or null.
const PictureFormat *pictureFormatNamed(const QString &fileName);

// The row of videos (MP4 and QuickTime).
const PictureFormat &videoFormat();

// .jpg or .jpeg in any letter case: the names a copy keeps as they are.
bool isJpegFileName(const QString &name);
// A name of any format's (the picture dialog, adding a folder or dropped files, a new
// project), in any letter case.
bool isPictureFileName(const QString &name);

// Every format's names for a sentence: "JPEG, HEIC, HEIF, PNG или WebP" for lastJoint
// " или ".
QString pictureFormatList(const QString &lastJoint);
// The picture dialog's filters: every format at once, then each format's own.
QStringList pictureDialogFilters();

} // namespace fotolist
