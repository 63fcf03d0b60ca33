#pragma once

#include <QByteArray>
#include <QString>

// Text files are read whole and written whole, with CR LF line ends.
namespace fotolist::textfile {

enum class Encoding { Cp1251, Utf8Bom, Utf8 };

// Splits text into lines at CR LF, lone CR and lone LF, and joins them again with CR LF after
// every line, the last one included. An empty text stays empty.
QString normalizeLineEnds(const QString &text);

// Decodes file bytes: UTF-8 when they begin with the UTF-8 byte-order mark (the mark itself is
// dropped), code page 1251 otherwise.
QString decode(const QByteArray &bytes, Encoding *encoding = nullptr);

// How a template is written: UTF-8 when it begins with the byte-order mark, declares
// charset=utf-8 in a meta element, or is valid UTF-8 holding non-ASCII bytes; code page 1251
// otherwise, as templates always were.
Encoding templateEncoding(const QByteArray &bytes);
// Decodes bytes in the given encoding (a byte-order mark is dropped).
QString decodeAs(const QByteArray &bytes, Encoding encoding);

// Project, template and list files larger than this are refused before reading: no real one
// comes near it.
constexpr qint64 MaxTextFileSize = qint64(256) << 20;

// Reads a whole regular file (not a folder, FIFO or device; at most MaxTextFileSize). On
// failure returns false and sets error to a message naming the file and the reason.
bool readFile(const QString &fileName, QByteArray *bytes, QString *error);

// Reads a whole text file, decodes it and normalizes its line ends.
bool readText(const QString &fileName, QString *text, QString *error, Encoding *encoding = nullptr);
// The same for a template, whose encoding is found by templateEncoding.
bool readTemplate(const QString &fileName, QString *text, QString *error, Encoding *encoding);

// Writes bytes whole through a temporary file beside the target that replaces the target only
// when everything was written, so a failure never leaves a half-written file under fileName.
// The new file is on the disk before it replaces the old one, so even a power cut leaves
// one of the two whole: for the project file.
bool writeFileAtomic(const QString &fileName, const QByteArray &bytes, QString *error);

// The same replacement through a temporary file, without waiting for the disk: a killed
// program still never leaves a half-written file under fileName. For what the program can
// make again (pages and picture copies), where a run writes thousands of files. A link at
// fileName is replaced, never written through; a folder there is refused.
bool writeFileReplacing(const QString &fileName, const QByteArray &bytes, QString *error);

} // namespace fotolist::textfile
