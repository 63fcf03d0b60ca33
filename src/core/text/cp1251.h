#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <functional>

// Code page 1251: the 8-bit character set of project files, templates and pages.
namespace fotolist::cp1251 {

// Every byte maps to one character. The one byte the code page leaves undefined (0x98)
// maps to U+0098, so a file holding it loads and saves back byte for byte.
QString toUnicode(QByteArrayView bytes);

// True when every character of text has a byte in the code page.
bool canEncode(QStringView text);

// Characters without a byte become '?', one for each character (a surrogate pair is one).
QByteArray fromUnicode(QStringView text);

// Characters without a byte are handed to fallback (with the full code point, surrogate
// pairs joined), whose bytes are written in their place.
QByteArray fromUnicode(QStringView text, const std::function<QByteArray(char32_t)> &fallback);

// Characters without a byte become HTML's decimal character references ("&#8364;"), a
// surrogate pair one reference of its code point.
QByteArray fromUnicodeReferences(QStringView text);

// Upper-casing by the code page's own rules: a letter of the code page becomes its capital
// when that capital is in the code page too (all Cyrillic letters, Ё, Ў, Є, Ї, І, Ґ, Ђ and
// the other Serbian and Macedonian letters, Latin a-z). Every other character stays as it is,
// so the result always has the length of the input and positions carry over.
QChar upper(QChar c);
QString upper(QStringView text);

// Case-insensitive equality by the same rules.
bool equalsIgnoreCase(QStringView a, QStringView b);

// The first position at or after from where upper(text) holds upperNeedle (which must be
// upper-cased already), or -1: upper(text).indexOf(upperNeedle, from), without building the
// upper-cased copy of text for a short needle.
qsizetype indexOfUpper(QStringView text, QStringView upperNeedle, qsizetype from = 0);

} // namespace fotolist::cp1251
