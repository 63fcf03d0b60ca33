#pragma once

#include "text/textfile.h"

#include <QString>

namespace fotolist {

// A file name or relative path as it goes into an href or src attribute: the characters that
// would change what the link means or end the attribute (% # ? " ' < > and control
// characters) are percent-encoded, and so is the tilde, which would make a name read as a
// tag, and every character the page's code page cannot hold, as its UTF-8 bytes, which is
// how a browser resolves it. Everything else stays as it is, spaces and Cyrillic letters
// included. A UTF-8 page holds every character.
QString linkText(const QString &name, textfile::Encoding page = textfile::Encoding::Cp1251);

// Page text in the encoding of its template. In code page 1251 a character the code page
// cannot hold becomes a numeric character reference, so a caption in any script survives.
QByteArray encodePage(const QString &text, textfile::Encoding page = textfile::Encoding::Cp1251);

} // namespace fotolist
