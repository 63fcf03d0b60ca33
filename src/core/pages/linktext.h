#pragma once

#include "text/textfile.h"

#include <QString>

namespace fotolist {

// A file name or relative path of the gallery as it goes into an href, src or srcset: its
// UTF-8 bytes, every one of them percent-encoded but ASCII letters, digits, "-", "." and "_",
// and the "/" between folders. So a link never carries a scheme ("javascript:"), a host
// ("\\host\x.jpg" or "//host"), a space that splits a srcset, an entity, a quote that ends the
// attribute or a tilde that would read as a tag: it always names the file the run wrote, the
// way a browser resolves a path, in a page of any encoding.
QString linkText(const QString &name);

// Page text in the encoding of its template. In code page 1251 a character the code page
// cannot hold becomes a numeric character reference, so a caption in any script survives.
QByteArray encodePage(const QString &text, textfile::Encoding page = textfile::Encoding::Cp1251);

} // namespace fotolist
