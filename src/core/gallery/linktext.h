#pragma once

#include <QString>

namespace fotolist {

// A file name or relative path as it goes into an href or src attribute: the characters that
// would change what the link means or end the attribute (% # ? " ' < > and control
// characters) are percent-encoded, and so is every character the page's code page cannot
// hold, as its UTF-8 bytes, which is how a browser resolves it. Everything else stays as it
// is, spaces and Cyrillic letters included.
QString linkText(const QString &name);

// Page text in code page 1251; a character the code page cannot hold becomes a numeric
// character reference, so a caption in any script survives.
QByteArray encodePage(const QString &text);

} // namespace fotolist
