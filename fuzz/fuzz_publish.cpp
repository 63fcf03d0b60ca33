// What a server sends a publish: the manifest it keeps, and the SFTP replies themselves.
//
// Input: one byte that picks which (even: a manifest, odd: replies), then the bytes.
//
// A manifest: every entry read is a path a publish may send (isSafeRelativePath), and written
// again it reads back as the same entries with nothing left out. Replies: the client's
// version exchange, a folder listing, a file read and a stat over them end without a crash,
// a hang or an allocation beyond what the bytes hold, and no name listed holds a slash or a
// NUL or is "." or "..".
#include "fuzzcommon.h"
#include "manifest.h"
#include "sftpclient.h"

#include <cstring>

using namespace fotolist;
using fuzzcommon::fail;

namespace {

class Replies : public SftpTransport {
public:
    Replies(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool send(const char *, int, QString *) override { return true; }
    int receive(char *data, int size, int, QString *why) override
    {
        if (m_at >= m_size) {
            *why = QStringLiteral("end");
            return -1;
        }
        const size_t n = std::min(size_t(size), m_size - m_at);
        std::memcpy(data, m_data + m_at, n);
        m_at += n;
        return int(n);
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

void manifest(const QByteArray &bytes)
{
    Manifest read;
    QStringList warnings;
    QString why;
    if (!parseManifest(bytes, &read, &warnings, &why))
        return;
    for (const ManifestEntry &entry : read.entries) {
        if (!isSafeRelativePath(entry.path))
            fail("a manifest entry that is not a safe path", QString::fromUtf8(entry.path));
        if (entry.kind != ManifestEntry::Folder && (entry.sha256.size() != 32 || entry.size < 0))
            fail("a manifest entry without a hash or with a negative size");
    }
    Manifest again;
    QStringList none;
    if (!parseManifest(manifestBytes(read), &again, &none, &why) || !none.isEmpty())
        fail("a manifest written does not read back");
    if (again.entries.size() != read.entries.size())
        fail("a manifest written back lost entries");
    for (int i = 0; i < read.entries.size(); ++i) {
        const ManifestEntry &a = read.entries.at(i);
        const ManifestEntry &b = again.entries.at(i);
        if (a.path != b.path || a.kind != b.kind || a.size != b.size || a.sha256 != b.sha256)
            fail("a manifest entry changed on the way back", QString::fromUtf8(a.path));
    }
}

void replies(const uint8_t *data, size_t size)
{
    Replies transport(data, size);
    SftpClient client(&transport);
    client.silenceLimitMs = 0;
    RemoteError error;
    if (!client.start(&error))
        return;
    QList<RemoteEntry> entries;
    client.list("/srv/g", &entries, &error);
    for (const RemoteEntry &entry : std::as_const(entries)) {
        if (entry.name.isEmpty() || entry.name.contains('/') || entry.name.contains('\0')
            || entry.name == "." || entry.name == "..")
            fail("a listed name that is not a name of the folder");
    }
    QByteArray bytes;
    if (client.readFile("/srv/g/.fotolist-manifest", 1 << 20, &bytes, &error)
        && bytes.size() > (1 << 20))
        fail("a file read beyond its limit");
    RemoteEntry entry;
    client.stat("/srv/g", &entry, &error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        manifest(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    else
        replies(data + 1, size - 1);
    return 0;
}
