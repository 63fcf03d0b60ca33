#pragma once

#include <QByteArrayView>
#include <QString>

// The texts a photo carries for its caption, as a caption holds them.
namespace fotolist::phototext {

// The longest caption the project file keeps whole (a value of the profile).
constexpr int MaxCaptionLength = 2047;

// A text as a caption: lines trimmed and joined by a space (empty lines dropped), other
// control characters as blanks, blanks at both ends dropped, at most MaxCaptionLength
// characters (never half of a surrogate pair).
QString captionText(QStringView text);

// Bytes that name no character set of their own (EXIF strings, IPTC without its character
// set record): UTF-8 when they are valid UTF-8; otherwise code page 1251 when the bytes from
// 0xC0 up (Cyrillic letters there, accented Latin ones in Latin-1) come three in a row or
// outnumber the ASCII letters, as in a Russian text, and Latin-1 when they do not, as in a
// Western one with an accent here and there. The text ends at the first NUL byte.
QString legacyText(QByteArrayView bytes);

// A caption file beside a photo: UTF-8 with or without its byte-order mark, UTF-16 with its
// mark, code page 1251 otherwise (not valid UTF-8).
QString sidecarText(QByteArrayView bytes);

} // namespace fotolist::phototext
