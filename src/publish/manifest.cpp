/*
 * Writes and reads the line-based list of published files, and holds the rules for which paths may
 * be used on the server. encodePath removes blanks and line breaks from paths, which is what lets
 * parseManifest cut the text by line and then by blank. Reading drops single bad lines with a
 * warning but refuses the whole text when the first line differs. Decoded paths go through
 * isSafeRelativePath, the same check the local scan uses.
 */
#include "manifest.h"

#include <QHash>
#include <QString>

namespace fotolist {

const char ManifestName[] = ".fotolist-manifest";
const char TemporaryPrefix[] = ".fotolist-part-";

namespace {

const QByteArray Header = QByteArrayLiteral("fotolist-manifest 1");
constexpr int MaxPath = 4096;
constexpr int MaxPart = 255;

// Capitals are refused; toHex and QByteArray::number write lower case, so what this code writes
// passes.
bool isHex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

QByteArray encodePath(const QByteArray &path)
{
    QByteArray out;
    out.reserve(path.size());
    for (const char c : path) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || b == '%') {
            out += '%';
            // The two halves go separately to keep a leading zero: a line feed becomes %0a, while
            // number(10, 16) would give just "a".
            out += QByteArray::number(b >> 4, 16);
            out += QByteArray::number(b & 15, 16);
        } else {
            out += c;
        }
    }
    return out;
}

bool decodePath(const QByteArray &text, QByteArray *path)
{
    QByteArray out;
    out.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '%') {
            out += c;
            continue;
        }
        // Both digits must lie inside the text: in "ab%4" the sign is at 2, and 2 + 2 reaches the
        // size 4, so it is refused.
        if (i + 2 >= text.size() || !isHex(text.at(i + 1)) || !isHex(text.at(i + 2)))
            return false;
        out += char(text.mid(i + 1, 2).toInt(nullptr, 16));
        i += 2;
    }
    *path = out;
    return true;
}

} // namespace

bool isTemporaryName(const QByteArray &name)
{
    // sizeof counts the closing NUL, hence the minus one: 15 characters of prefix and 16 digits
    // make 31.
    const int prefix = int(sizeof(TemporaryPrefix)) - 1;
    if (name.size() != prefix + 16 || !name.startsWith(TemporaryPrefix))
        return false;
    for (int i = prefix; i < name.size(); ++i) {
        if (!isHex(name.at(i)))
            return false;
    }
    return true;
}

bool isSafeRelativePath(const QByteArray &path)
{
    if (path.isEmpty() || path.size() > MaxPath || path.startsWith('/') || path.contains('\0')
        || path.contains('\\'))
        return false;
    // split keeps empty parts, so "a//b" and "a/" fail the check below.
    const QByteArrayList parts = path.split('/');
    for (const QByteArray &part : parts) {
        if (part.isEmpty() || part == "." || part == ".." || part.size() > MaxPart)
            return false;
    }
    const QByteArray &last = parts.last();
    return last != ManifestName && !isTemporaryName(last);
}

QByteArray manifestBytes(const Manifest &manifest)
{
    QByteArray out = Header + '\n';
    for (const ManifestEntry &entry : manifest.entries) {
        if (entry.kind == ManifestEntry::Folder) {
            out += "d " + encodePath(entry.path) + '\n';
            continue;
        }
        out += entry.kind == ManifestEntry::File ? "f " : "p ";
        out += entry.sha256.toHex() + ' ' + QByteArray::number(entry.size) + ' '
            + encodePath(entry.path) + '\n';
    }
    return out;
}

bool parseManifest(const QByteArray &bytes, Manifest *manifest, QStringList *warnings, QString *why)
{
    manifest->entries.clear();
    const QByteArrayList lines = bytes.split('\n');
    if (lines.isEmpty() || lines.first() != Header) {
        *why = QStringLiteral("это не список файлов Фотолиста");
        return false;
    }
    QHash<QByteArray, int> seen;
    const auto skip = [&](int line, const QString &reason) {
        // The first few are told; a damaged list of thousands would bury the rest.
        if (warnings->size() < 20)
            warnings->append(QStringLiteral("строка %1: %2").arg(line).arg(reason));
    };
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray &line = lines.at(i);
        // manifestBytes ends each line with a line feed, so the split leaves an empty last piece.
        if (line.isEmpty())
            continue;
        const QByteArrayList fields = line.split(' ');
        ManifestEntry entry;
        QByteArray pathText;
        if (fields.size() == 2 && fields.at(0) == "d") {
            entry.kind = ManifestEntry::Folder;
            pathText = fields.at(1);
        } else if (fields.size() == 4 && (fields.at(0) == "f" || fields.at(0) == "p")) {
            entry.kind = fields.at(0) == "f" ? ManifestEntry::File : ManifestEntry::Pending;
            const QByteArray &hash = fields.at(1);
            bool hexOnly = hash.size() == 64;
            for (const char c : hash)
                hexOnly = hexOnly && isHex(c);
            bool sized = false;
            entry.size = fields.at(2).toLongLong(&sized);
            // toLongLong would take a leading plus, which manifestBytes does not write.
            if (!hexOnly || !sized || entry.size < 0 || fields.at(2).startsWith('+')) {
                skip(i + 1, QStringLiteral("не читается"));
                continue;
            }
            entry.sha256 = QByteArray::fromHex(hash);
            pathText = fields.at(3);
        } else {
            skip(i + 1, QStringLiteral("не читается"));
            continue;
        }
        // The check works on the decoded path, because "%2e%2e/x" shows its ".." part only after
        // decoding.
        if (!decodePath(pathText, &entry.path) || !isSafeRelativePath(entry.path)) {
            skip(i + 1,
                 QStringLiteral("путь \"%1\" ведёт не в папку галереи; он оставлен без внимания")
                     .arg(QString::fromUtf8(pathText.left(200))));
            continue;
        }
        // The first line for a path wins, whatever its kind, so later code can index entries by
        // path.
        if (seen.contains(entry.path)) {
            skip(i + 1, QStringLiteral("путь повторяется"));
            continue;
        }
        seen.insert(entry.path, int(manifest->entries.size()));
        manifest->entries.append(entry);
    }
    return true;
}

} // namespace fotolist
