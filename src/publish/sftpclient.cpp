/*
 * Speaks SFTP version 3 over a byte transport, so that a publish can list, read, write, rename and
 * remove files on a server. A call builds its fields with Out, sendRequest frames and numbers
 * them, readReply cuts the incoming bytes into packets, waitFor pairs a packet with its request,
 * and In takes the fields out again. start goes first: it does the handshake and records the
 * extensions and write size that later calls depend on. The first transport or protocol error is
 * kept by broken and ends the connection's use, while an ordinary refusal by the server leaves it
 * usable. writeNewFile and uploadFiles send many requests before reading the answers; uploadFiles
 * matches those answers itself instead of using waitFor.
 */
#include "sftpclient.h"

#include <QElapsedTimer>
#include <QMap>
#include <QtEndian>
#include <sys/stat.h>

namespace fotolist {

namespace {

// Packet types of SFTP version 3. They go on the wire as they stand, so the values belong to the
// protocol. Requests are the low numbers, replies start at 101, and the two extended types carry
// the named extensions of a server.
enum : quint8 {
    FxpInit = 1,
    FxpVersion = 2,
    FxpOpen = 3,
    FxpClose = 4,
    FxpRead = 5,
    FxpWrite = 6,
    FxpLstat = 7,
    FxpFstat = 8,
    FxpOpendir = 11,
    FxpReaddir = 12,
    FxpRemove = 13,
    FxpMkdir = 14,
    FxpRmdir = 15,
    FxpStat = 17,
    FxpRename = 18,
    FxpStatus = 101,
    FxpHandle = 102,
    FxpData = 103,
    FxpName = 104,
    FxpAttrs = 105,
    FxpExtended = 200,
    FxpExtendedReply = 201,
};

// Codes in the body of an FxpStatus reply. FxEof is the normal end of a folder listing or a file,
// so list and readFile look for it before they treat a status as an error.
enum : quint32 {
    FxOk = 0,
    FxEof = 1,
    FxNoSuchFile = 2,
    FxPermissionDenied = 3,
    FxFailure = 4,
    FxBadMessage = 5,
    FxNoConnection = 6,
    FxConnectionLost = 7,
    FxOpUnsupported = 8,
};

// Bits of the flags word before a file's attributes. They also say which fields follow, in this
// order, so a reader has to step over the fields of a set bit even when it has no use for them.
enum : quint32 {
    AttrSize = 0x1,
    AttrUidGid = 0x2,
    AttrPermissions = 0x4,
    AttrTimes = 0x8,
    AttrExtended = 0x80000000u,
};

// Bits of an open request. A new file is opened with write, create, truncate and exclusive
// together (0x2 + 0x8 + 0x10 + 0x20 = 0x3A); exclusive makes the server refuse a path that already
// exists.
enum : quint32 {
    OpenRead = 0x1,
    OpenWrite = 0x2,
    OpenCreate = 0x8,
    OpenTruncate = 0x10,
    OpenExclusive = 0x20,
};

// No reply of a server this client talks to comes near this: a data reply holds at most
// what was asked (64 KiB), a name reply a few hundred names.
constexpr int MaxPacket = 4 * 1024 * 1024;
// Names of one folder; a folder of a gallery holds a few thousand.
constexpr int MaxFolderNames = 1000000;
// Writes that writeNewFile leaves unanswered: 32 of 64 KiB are 2 MiB on the way. Twice this number
// also bounds the early replies waitFor puts aside, so raise it with both uses in mind.
constexpr int WritesInFlight = 32;
// The size asked of one FxpRead and of one receive from the transport. A longer data reply is
// taken as a protocol error.
constexpr int ReadSize = 64 * 1024;

// Builds the fields of a packet in order. Numbers are big-endian, as SFTP wants them, and each
// call returns the object so that a payload reads as one chain.
class Out {
public:
    Out &u8(quint8 v)
    {
        m_bytes.append(char(v));
        return *this;
    }
    Out &u32(quint32 v)
    {
        char b[4];
        qToBigEndian(v, b);
        m_bytes.append(b, 4);
        return *this;
    }
    Out &u64(quint64 v)
    {
        char b[8];
        qToBigEndian(v, b);
        m_bytes.append(b, 8);
        return *this;
    }
    // A string is its length in four bytes, then its bytes, with no terminator: "ab" becomes 00 00
    // 00 02 61 62.
    Out &str(const QByteArray &s)
    {
        u32(quint32(s.size()));
        m_bytes.append(s);
        return *this;
    }
    // Adds bytes without a length. writeNewFile uses it for file data after writing the length
    // with u32, which spares a copy into a QByteArray.
    Out &raw(const char *data, int size)
    {
        m_bytes.append(data, size);
        return *this;
    }
    // A reference into this object. In Out().str(path).bytes() the object lives until the end of
    // the full expression, long enough for the call it is passed to; keeping the reference longer
    // would leave it dangling.
    const QByteArray &bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Reads a reply's fields; every read checks that the bytes are there, and a failed one
// makes every later one fail too.
class In {
public:
    explicit In(const QByteArray &bytes)
        : m_bytes(bytes)
    {
    }
    // Callers may read several fields in a row and ask once at the end: after a failure the
    // numbers come back as 0 and the strings empty, so the values mean nothing until this is
    // checked.
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_pos >= m_bytes.size(); }
    quint32 u32()
    {
        if (!need(4))
            return 0;
        const quint32 v = qFromBigEndian<quint32>(m_bytes.constData() + m_pos);
        m_pos += 4;
        return v;
    }
    quint64 u64()
    {
        if (!need(8))
            return 0;
        const quint64 v = qFromBigEndian<quint64>(m_bytes.constData() + m_pos);
        m_pos += 8;
        return v;
    }
    QByteArray str()
    {
        const quint32 size = u32();
        // The length is compared with the bytes left before it is converted to int, so a huge
        // length from the server cannot turn negative or reach past the end.
        if (!m_ok || size > quint32(m_bytes.size() - m_pos)) {
            m_ok = false;
            return QByteArray();
        }
        const QByteArray s = m_bytes.mid(m_pos, int(size));
        m_pos += int(size);
        return s;
    }
    // The attributes of a file: its type and size are what a publish needs.
    RemoteEntry attrs()
    {
        RemoteEntry entry;
        const quint32 flags = u32();
        if (flags & AttrSize) {
            const quint64 size = u64();
            // A size too large for qint64 becomes -1. When the server sends no size at all, the
            // entry keeps its default of 0.
            entry.size = size > quint64(std::numeric_limits<qint64>::max()) ? -1 : qint64(size);
        }
        if (flags & AttrUidGid) {
            u32();
            u32();
        }
        bool typed = false;
        if (flags & AttrPermissions) {
            const quint32 mode = u32();
            typed = true;
            // The file type sits in the high bits of the Unix mode: octal 0100644 masked with
            // S_IFMT gives S_IFREG, a file, and 0040755 gives S_IFDIR, a folder. Without a mode
            // the type is unknown and stays Other.
            switch (mode & S_IFMT) {
            case S_IFREG:
                entry.type = RemoteEntry::File;
                break;
            case S_IFDIR:
                entry.type = RemoteEntry::Folder;
                break;
            case S_IFLNK:
                entry.type = RemoteEntry::Link;
                break;
            default:
                entry.type = RemoteEntry::Other;
                break;
            }
        }
        if (!typed)
            entry.type = RemoteEntry::Other;
        if (flags & AttrTimes) {
            u32();
            u32();
        }
        if (flags & AttrExtended) {
            const quint32 count = u32();
            // The count comes from the server, so the loop also stops at the first failed read; a
            // count of billions ends as soon as the packet runs out of bytes.
            for (quint32 i = 0; i < count && m_ok; ++i) {
                str();
                str();
            }
        }
        return entry;
    }

private:
    // The one gate before bytes are read. m_pos does not pass the end, so the subtraction is not
    // negative, and a cleared m_ok is not set again.
    bool need(int n)
    {
        if (!m_ok || m_bytes.size() - m_pos < n) {
            m_ok = false;
            return false;
        }
        return true;
    }
    // A reference, not a copy: the reply body has to outlive the reader and stay unchanged while
    // fields are taken. This matters where a Reply is reused for the next call.
    const QByteArray &m_bytes;
    int m_pos = 0;
    bool m_ok = true;
};

// The server's words, with nothing in them that acts on a terminal.
QString serverText(const QByteArray &message)
{
    QString text = QString::fromUtf8(message.left(500));
    for (QChar &c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char(' ');
    }
    return text.trimmed();
}

// FxOk is dealt with before this is called. The default takes FxFailure and the codes with no kind
// of their own, such as an FxEof where no end was expected.
RemoteError::Kind kindOfStatus(quint32 code)
{
    switch (code) {
    case FxNoSuchFile:
        return RemoteError::NoSuchFile;
    case FxPermissionDenied:
        return RemoteError::PermissionDenied;
    case FxNoConnection:
    case FxConnectionLost:
        return RemoteError::ConnectionLost;
    case FxOpUnsupported:
        return RemoteError::Unsupported;
    case FxBadMessage:
        return RemoteError::BadReply;
    default:
        return RemoteError::Failure;
    }
}

} // namespace

SftpClient::SftpClient(SftpTransport *transport)
    : m_transport(transport)
{
}

// Marks the connection as unusable and reports why. The first cause is kept: when already broken,
// the new kind and text are ignored and the old ones given again, so a follow-up error does not
// hide the real one. Returns false so that a caller can return it directly.
bool SftpClient::broken(RemoteError *error, RemoteError::Kind kind, const QString &text)
{
    if (!m_broken) {
        m_broken = true;
        m_brokenError = {kind, text};
    }
    *error = m_brokenError;
    return false;
}

bool SftpClient::start(RemoteError *error)
{
    Out init;
    // The init packet has no request id, so it is not sent through sendRequest. Its length of 5 is
    // one byte of type and four of version.
    init.u32(5).u8(FxpInit).u32(3);
    QString why;
    if (!m_transport->send(init.bytes().constData(), int(init.bytes().size()), &why))
        return broken(error, RemoteError::ConnectionLost, why);
    Reply reply;
    if (!readReply(&reply, error))
        return false;
    if (reply.type != FxpVersion)
        return broken(error, RemoteError::BadReply, QStringLiteral("сервер не говорит по SFTP"));
    // The version reply has no id: its first four bytes are the version.
    In in(reply.body);
    // The rest of the body is pairs of extension name and value. The names alone are kept, since
    // their presence decides how replace, uploadFiles, the sync and freeSpace work. A pair cut
    // short ends the list without failing the start.
    while (!in.atEnd() && in.ok()) {
        const QByteArray name = in.str();
        in.str();
        if (in.ok())
            m_extensions.insert(name);
    }
    // readReply puts the four bytes after the type into id, which for this reply is the version. A
    // lower version than 3 is refused.
    if (reply.id < 3)
        return broken(error, RemoteError::Unsupported,
                      QStringLiteral("сервер говорит по SFTP версии %1, нужна 3").arg(reply.id));
    // OpenSSH takes writes of up to 255 KiB; 64 KiB keeps any server content.
    m_writeSize = 64 * 1024;
    return true;
}

// Frames and sends one request without waiting for its answer. Returns its id, or 0 when the
// connection is broken, with error filled in. The caller then owes a read of the reply, or it will
// turn up in a later wait.
quint32 SftpClient::sendRequest(quint8 type, const QByteArray &payload, RemoteError *error)
{
    if (m_broken) {
        *error = m_brokenError;
        return 0;
    }
    const quint32 id = m_nextId++;
    // Id 0 means failure to the callers, so the counter skips it when it wraps.
    if (m_nextId == 0)
        m_nextId = 1;
    Out packet;
    // The length counts the type, the id and the payload but not itself: a payload of 10 bytes
    // gives 15, and 19 bytes go out.
    packet.u32(quint32(1 + 4 + payload.size())).u8(type).u32(id);
    packet.raw(payload.constData(), int(payload.size()));
    QString why;
    // A failed send breaks the connection even when the user stopped it: nothing here knows how
    // much of the packet went out, so a further request might start in the middle of it.
    if (!m_transport->send(packet.bytes().constData(), int(packet.bytes().size()), &why)) {
        // A send given up because the user stopped is a stop, not a lost connection.
        broken(error,
               stopRequested && stopRequested() ? RemoteError::Stopped
                                                : RemoteError::ConnectionLost,
               why);
        return 0;
    }
    return id;
}

// Returns the next whole packet, whichever request it answers. Bytes collect in m_in across calls,
// because one receive may bring part of a packet or several at once; packets already there are
// handed out before the transport is asked again.
bool SftpClient::readReply(Reply *reply, RemoteError *error)
{
    if (m_broken) {
        *error = m_brokenError;
        return false;
    }
    QElapsedTimer silence;
    silence.start();
    char buffer[ReadSize];
    for (;;) {
        if (m_in.size() >= 4) {
            const quint32 length = qFromBigEndian<quint32>(m_in.constData());
            // Checked before the body is waited for, so a bad length fails at once instead of
            // filling memory. The least is 5, a type and an id with an empty body.
            if (length < 5 || length > quint32(MaxPacket))
                return broken(error, RemoteError::BadReply,
                              QStringLiteral("сервер прислал пакет SFTP длиной %1").arg(length));
            // With a length of 9 the packet takes 13 bytes: type at 4, id at 5 to 8, a body of 4
            // bytes from 9. All 13 are removed, and whatever follows is the start of the next
            // packet.
            if (m_in.size() >= qsizetype(4 + length)) {
                reply->type = quint8(m_in.at(4));
                reply->id = qFromBigEndian<quint32>(m_in.constData() + 5);
                reply->body = m_in.mid(9, int(length) - 5);
                m_in.remove(0, int(4 + length));
                return true;
            }
        }
        // A stop during a wait breaks the client, because the answer to a sent request is still to
        // come. A false from a sent callback is milder: there the open replies are read and the
        // file is closed.
        if (stopRequested && stopRequested())
            return broken(error, RemoteError::Stopped, QStringLiteral("остановлено"));
        QString why;
        const int got = m_transport->receive(buffer, ReadSize, 200, &why);
        if (got < 0)
            return broken(error, RemoteError::ConnectionLost,
                          why.isEmpty() ? QStringLiteral("соединение закрыто") : why);
        // No bytes yet, which is an error only after silenceLimitMs without any. The clock
        // restarts on received bytes and not on whole packets, so a large reply over a slow line
        // is not cut off while it keeps moving.
        if (got == 0) {
            if (silence.elapsed() > silenceLimitMs)
                return broken(error, RemoteError::ConnectionLost,
                              QStringLiteral("сервер не отвечает %1 с").arg(silenceLimitMs / 1000));
            continue;
        }
        silence.restart();
        m_in.append(buffer, got);
    }
}

// Waits for the answer to one request and keeps the others for their own turn. If requests 10, 11
// and 12 are open and 12 is answered first, waitFor(10) stores it in m_early, and waitFor(12)
// later takes it from there without reading.
bool SftpClient::waitFor(quint32 id, Reply *reply, RemoteError *error)
{
    if (const auto early = m_early.find(id); early != m_early.end()) {
        *reply = early.value();
        m_early.erase(early);
        return true;
    }
    for (;;) {
        if (!readReply(reply, error))
            return false;
        if (reply->id == id)
            return true;
        // m_nextId is the next id to be given out, so an id at or above it has not been used, and
        // 0 is not an id at all. The size check keeps a server from filling m_early with replies
        // nobody collects.
        if (reply->id == 0 || reply->id >= m_nextId || m_early.size() > WritesInFlight * 2)
            return broken(error, RemoteError::BadReply,
                          QStringLiteral("сервер ответил на запрос, которого не было"));
        m_early.insert(reply->id, *reply);
    }
}

bool SftpClient::call(quint8 type, const QByteArray &payload, Reply *reply, RemoteError *error)
{
    const quint32 id = sendRequest(type, payload, error);
    return id != 0 && waitFor(id, reply, error);
}

// Checks a reply that should be a status. A refusal fills error and leaves the connection usable;
// a reply of another type or one that cannot be read breaks it. Callers that want to carry on
// after a refusal look at m_broken to tell the two apart.
bool SftpClient::expectStatusOk(const Reply &reply, RemoteError *error)
{
    if (reply.type != FxpStatus)
        return broken(error, RemoteError::BadReply,
                      QStringLiteral("сервер прислал ответ %1 вместо состояния").arg(reply.type));
    In in(reply.body);
    const quint32 code = in.u32();
    const QByteArray message = in.str();
    if (!in.ok())
        return broken(error, RemoteError::BadReply, QStringLiteral("ответ сервера не читается"));
    if (code == FxOk)
        return true;
    *error = {kindOfStatus(code), serverText(message)};
    // Some text is kept for the user even when the server sent none.
    if (error->text.isEmpty())
        error->text = QStringLiteral("код SFTP %1").arg(code);
    return false;
}

// Opens a file and returns the server's handle, an opaque string that goes back unchanged in later
// requests. After success the caller has to close it, on its error paths too, as long as the
// connection holds.
bool SftpClient::openHandle(const QByteArray &path, quint32 flags, QByteArray *handle,
                            RemoteError *error)
{
    Out payload;
    payload.str(path).u32(flags);
    // The attributes are part of the request even when there is nothing to set: a new file gets
    // its mode, otherwise a flags word of 0 says that no fields follow.
    if (flags & OpenCreate)
        payload.u32(AttrPermissions).u32(0644);
    else
        payload.u32(0);
    Reply reply;
    if (!call(FxpOpen, payload.bytes(), &reply, error))
        return false;
    if (reply.type == FxpStatus) {
        // A status of success is no answer to an open, since it brings no handle to work with.
        if (expectStatusOk(reply, error))
            return broken(error, RemoteError::BadReply, QStringLiteral("сервер не открыл файл"));
        return false;
    }
    In in(reply.body);
    *handle = in.str();
    if (reply.type != FxpHandle || !in.ok() || handle->size() > 256)
        return broken(error, RemoteError::BadReply, QStringLiteral("ответ сервера не читается"));
    return true;
}

bool SftpClient::closeHandle(const QByteArray &handle, RemoteError *error)
{
    Reply reply;
    return call(FxpClose, Out().str(handle).bytes(), &reply, error) && expectStatusOk(reply, error);
}

bool SftpClient::list(const QByteArray &folder, QList<RemoteEntry> *entries, RemoteError *error)
{
    entries->clear();
    Reply reply;
    if (!call(FxpOpendir, Out().str(folder).bytes(), &reply, error))
        return false;
    if (reply.type == FxpStatus) {
        if (expectStatusOk(reply, error))
            return broken(error, RemoteError::BadReply, QStringLiteral("сервер не открыл папку"));
        return false;
    }
    In handleIn(reply.body);
    const QByteArray handle = handleIn.str();
    if (reply.type != FxpHandle || !handleIn.ok())
        return broken(error, RemoteError::BadReply, QStringLiteral("ответ сервера не читается"));
    // The server gives the names in batches, and the same request is repeated until it answers
    // FxEof. How many names a batch holds is up to the server.
    for (;;) {
        if (!call(FxpReaddir, Out().str(handle).bytes(), &reply, error))
            return false;
        if (reply.type == FxpStatus) {
            In status(reply.body);
            if (status.u32() == FxEof && status.ok())
                break;
            expectStatusOk(reply, error);
            // The close gets an error of its own, so that its result does not overwrite the reason
            // the listing failed.
            RemoteError ignored;
            closeHandle(handle, &ignored);
            return false;
        }
        if (reply.type != FxpName)
            return broken(error, RemoteError::BadReply,
                          QStringLiteral("ответ сервера не читается"));
        In in(reply.body);
        const quint32 count = in.u32();
        for (quint32 i = 0; i < count && in.ok(); ++i) {
            RemoteEntry entry;
            // Name, long form and attributes are read before the name is judged: a skipped entry
            // has to be consumed as well, or the next one would be read from the wrong place.
            const QByteArray name = in.str();
            in.str(); // the long form, for people
            const RemoteEntry attrs = in.attrs();
            if (!in.ok())
                break;
            // A name with a slash or a NUL is no name of this folder: nothing is matched to it.
            if (name.isEmpty() || name == "." || name == ".." || name.contains('/')
                || name.contains('\0'))
                continue;
            entry = attrs;
            entry.name = name;
            entries->append(entry);
        }
        if (!in.ok())
            return broken(error, RemoteError::BadReply,
                          QStringLiteral("ответ сервера не читается"));
        if (entries->size() > MaxFolderNames)
            return broken(error, RemoteError::BadReply,
                          QStringLiteral("в папке %1 больше %2 имён")
                              .arg(QString::fromUtf8(folder))
                              .arg(MaxFolderNames));
    }
    return closeHandle(handle, error);
}

// The answer carries attributes without a name, so the name is the last part of the path asked
// for: "/a/b" gives "b".
bool SftpClient::stat(const QByteArray &path, RemoteEntry *entry, RemoteError *error)
{
    Reply reply;
    if (!call(FxpStat, Out().str(path).bytes(), &reply, error))
        return false;
    if (reply.type == FxpStatus) {
        if (expectStatusOk(reply, error))
            return broken(error, RemoteError::BadReply,
                          QStringLiteral("ответ сервера не читается"));
        return false;
    }
    In in(reply.body);
    *entry = in.attrs();
    if (reply.type != FxpAttrs || !in.ok())
        return broken(error, RemoteError::BadReply, QStringLiteral("ответ сервера не читается"));
    const int slash = path.lastIndexOf('/');
    entry->name = path.mid(slash + 1);
    return true;
}

bool SftpClient::makeFolder(const QByteArray &path, RemoteError *error)
{
    Reply reply;
    return call(FxpMkdir, Out().str(path).u32(AttrPermissions).u32(0755).bytes(), &reply, error)
        && expectStatusOk(reply, error);
}

bool SftpClient::removeFolder(const QByteArray &path, RemoteError *error)
{
    Reply reply;
    return call(FxpRmdir, Out().str(path).bytes(), &reply, error) && expectStatusOk(reply, error);
}

bool SftpClient::remove(const QByteArray &path, RemoteError *error)
{
    Reply reply;
    return call(FxpRemove, Out().str(path).bytes(), &reply, error) && expectStatusOk(reply, error);
}

bool SftpClient::replace(const QByteArray &from, const QByteArray &to, RemoteError *error)
{
    Reply reply;
    if (hasExtension("posix-rename@openssh.com")) {
        return call(FxpExtended, Out().str("posix-rename@openssh.com").str(from).str(to).bytes(),
                    &reply, error)
            && expectStatusOk(reply, error);
    }
    // A server without it renames only onto a free name: the old file goes first, so for a
    // moment the name is missing (never half written).
    if (call(FxpRename, Out().str(from).str(to).bytes(), &reply, error)
        && expectStatusOk(reply, error))
        return true;
    // A refusal by the server is worth the second way; on a broken connection no further request
    // can be sent.
    if (m_broken)
        return false;
    RemoteError gone;
    // A target that is not there is no obstacle, since the name is free for the rename below.
    if (!remove(to, &gone) && gone.kind != RemoteError::NoSuchFile) {
        *error = gone;
        return false;
    }
    return call(FxpRename, Out().str(from).str(to).bytes(), &reply, error)
        && expectStatusOk(reply, error);
}

// Reads in sequence, one request at a time. The offset grows by what came and not by what was
// asked, so short replies are fine: a file of 100000 bytes comes as 65536 at 0 and 34464 at 65536,
// and the read at 100000 gets FxEof.
bool SftpClient::readFile(const QByteArray &path, qint64 limit, QByteArray *bytes,
                          RemoteError *error)
{
    bytes->clear();
    QByteArray handle;
    if (!openHandle(path, OpenRead, &handle, error))
        return false;
    quint64 offset = 0;
    for (;;) {
        Reply reply;
        if (!call(FxpRead, Out().str(handle).u64(offset).u32(ReadSize).bytes(), &reply, error))
            return false;
        if (reply.type == FxpStatus) {
            In status(reply.body);
            if (status.u32() == FxEof && status.ok())
                break;
            expectStatusOk(reply, error);
            RemoteError ignored;
            closeHandle(handle, &ignored);
            return false;
        }
        In in(reply.body);
        const QByteArray data = in.str();
        if (reply.type != FxpData || !in.ok() || data.size() > ReadSize)
            return broken(error, RemoteError::BadReply,
                          QStringLiteral("ответ сервера не читается"));
        if (data.isEmpty())
            break;
        // Checked before the data is added, so bytes does not grow past limit; a file of exactly
        // limit bytes is still accepted.
        if (bytes->size() + data.size() > limit) {
            RemoteError ignored;
            closeHandle(handle, &ignored);
            *error = {RemoteError::Failure,
                      QStringLiteral("файл больше %1 МБ").arg(limit / (1024 * 1024))};
            return false;
        }
        bytes->append(data);
        offset += quint64(data.size());
    }
    return closeHandle(handle, error);
}

// Keeps up to WritesInFlight writes unanswered, so that the speed does not hang on one round trip
// per chunk. After a failure nothing more is read or sent, but the open answers are still
// collected before the close, so that none is left over for a later call. An empty file is simply
// opened and closed.
bool SftpClient::writeNewFile(const QByteArray &path,
                              const std::function<qint64(char *, qint64)> &read,
                              const std::function<bool(qint64)> &sent, bool sync,
                              RemoteError *error)
{
    QByteArray handle;
    if (!openHandle(path, OpenWrite | OpenCreate | OpenExclusive | OpenTruncate, &handle, error))
        return false;
    // Ordered by id, so firstKey is the lowest one. Waiting for the oldest write frees its place
    // in the window; answers that overtake it are held by waitFor.
    QMap<quint32, qint64> inFlight; // id -> bytes
    QByteArray chunk(m_writeSize, Qt::Uninitialized);
    quint64 offset = 0;
    bool atEnd = false;
    RemoteError failure;
    while (!atEnd || !inFlight.isEmpty()) {
        while (!atEnd && failure.kind == RemoteError::None && inFlight.size() < WritesInFlight) {
            const qint64 got = read(chunk.data(), chunk.size());
            if (got < 0) {
                // The text stays empty because the reason is known to the caller's read function,
                // not here. Breaking out leaves the writes already sent to be answered.
                failure = {RemoteError::LocalRead, QString()};
                atEnd = true;
                break;
            }
            if (got == 0) {
                atEnd = true;
                break;
            }
            Out payload;
            payload.str(handle).u64(offset).u32(quint32(got)).raw(chunk.constData(), int(got));
            const quint32 id = sendRequest(FxpWrite, payload.bytes(), error);
            if (id == 0)
                return false;
            inFlight.insert(id, got);
            offset += quint64(got);
        }
        if (inFlight.isEmpty())
            break;
        Reply reply;
        const quint32 id = inFlight.firstKey();
        if (!waitFor(id, &reply, error))
            return false;
        const qint64 bytes = inFlight.take(id);
        RemoteError status;
        if (!expectStatusOk(reply, &status)) {
            if (m_broken) {
                *error = status;
                return false;
            }
            // The first failure is the one reported. When a disk fills up, the writes behind it
            // fail as well and would add nothing.
            if (failure.kind == RemoteError::None)
                failure = status;
            atEnd = true;
            continue;
        }
        // Progress counts bytes the server confirmed, not bytes handed to the transport, and stops
        // once something has failed.
        if (failure.kind == RemoteError::None && sent && !sent(bytes)) {
            failure = {RemoteError::Stopped, QStringLiteral("остановлено")};
            atEnd = true;
        }
    }
    // Comes after the last write was answered and before the close, since it needs the open
    // handle. A server without the extension skips it silently, so the sync is a request and not a
    // guarantee.
    if (failure.kind == RemoteError::None && sync && hasExtension("fsync@openssh.com")) {
        Reply reply;
        if (!call(FxpExtended, Out().str("fsync@openssh.com").str(handle).bytes(), &reply, error))
            return false;
        expectStatusOk(reply, &failure);
    }
    RemoteError closing;
    // The file is closed after a failure too, so the server does not keep the handle. The earlier
    // failure is reported ahead of one from the close; a failed close alone still fails the write.
    const bool closed = closeHandle(handle, &closing);
    if (failure.kind != RemoteError::None) {
        *error = failure;
        return false;
    }
    if (!closed) {
        *error = closing;
        return false;
    }
    return true;
}

bool SftpClient::uploadFiles(const QList<Upload> &uploads, const std::function<bool(qint64)> &sent,
                             const std::function<void(int)> &done, int *failed, RemoteError *error)
{
    // Without an atomic rename over a file, each goes alone (see replace).
    if (!hasExtension("posix-rename@openssh.com"))
        return RemoteFs::uploadFiles(uploads, sent, done, failed, error);

    // Several files at once, so that a gallery of many small files is not a round trip per
    // step per file: each moves from opening to writing, closing and renaming as its replies
    // come, while the others go on.
    enum class Step { Opening, Writing, Closing, Renaming, Done, Dropped };
    // Where one upload stands. files has its full length from the start and is not resized, so
    // references into it stay good through a pass of the loop.
    struct File {
        Step step = Step::Opening;
        QByteArray handle;
        quint64 offset = 0;
        int writes = 0; // in flight
        bool atEnd = false;
    };
    // What an awaited reply belongs to. bytes is 0 for requests other than writes, so the same
    // sums work for them all.
    struct Pending {
        int file;
        qint64 bytes; // of a write
    };
    constexpr int FilesAtOnce = 16;
    // Shared by all the files, not given to each: 2 MiB are 32 full chunks of 64 KiB. It is tested
    // before a chunk is read, so the last chunk may go slightly past it.
    constexpr qint64 BytesInFlight = 2 * 1024 * 1024;
    QList<File> files(uploads.size());
    QHash<quint32, Pending> pending;
    QByteArray chunk(m_writeSize, Qt::Uninitialized);
    // The first file not yet begun. Files from here on also stand at Opening, the default, so the
    // step alone does not show whether a request went out for them.
    int next = 0;
    int open = 0; // begun, not done
    qint64 inFlight = 0;
    RemoteError failure;
    int failedFile = -1;
    // Keeps the first failure and its file; later ones are often its consequences. It does not
    // leave the loop: the answers still awaited have to be read first.
    const auto fail = [&](int file, const RemoteError &why) {
        if (failure.kind == RemoteError::None) {
            failure = why;
            failedFile = file;
        }
    };
    // Sends a request and enters it in pending, where its reply will be looked up. False means the
    // connection is broken and error is already set, so the callers return at once without any
    // cleanup on the server.
    const auto request = [&](int file, quint8 type, const QByteArray &payload, qint64 bytes) {
        const quint32 id = sendRequest(type, payload, error);
        if (id == 0)
            return false;
        pending.insert(id, {file, bytes});
        inFlight += bytes;
        return true;
    };

    for (;;) {
        if (failure.kind == RemoteError::None) {
            // A file holds its place until it is renamed or dropped, so at most 16 are begun and
            // unfinished. New ones are opened as places come free.
            while (open < FilesAtOnce && next < uploads.size()) {
                Out payload;
                payload.str(uploads.at(next).temporary)
                    .u32(OpenWrite | OpenCreate | OpenExclusive | OpenTruncate)
                    .u32(AttrPermissions)
                    .u32(0644);
                if (!request(next, FxpOpen, payload.bytes(), 0))
                    return false;
                ++open;
                ++next;
            }
            for (int i = 0; i < files.size() && failure.kind == RemoteError::None; ++i) {
                File &file = files[i];
                if (file.step != Step::Writing)
                    continue;
                // Files are filled in list order, so earlier ones get the room first. The limit on
                // pending matters for small files, where 64 short writes come nowhere near the
                // byte limit.
                while (!file.atEnd && inFlight < BytesInFlight && pending.size() < 64) {
                    const qint64 got = uploads.at(i).read(chunk.data(), chunk.size());
                    if (got < 0) {
                        fail(i, {RemoteError::LocalRead, QString()});
                        break;
                    }
                    if (got == 0) {
                        file.atEnd = true;
                        break;
                    }
                    Out payload;
                    payload.str(file.handle)
                        .u64(file.offset)
                        .u32(quint32(got))
                        .raw(chunk.constData(), int(got));
                    if (!request(i, FxpWrite, payload.bytes(), got))
                        return false;
                    file.offset += quint64(got);
                    ++file.writes;
                }
                // The server has taken every write by now, so complete judges the whole file
                // before it is closed and renamed. An empty file comes here straight after its
                // opening.
                if (failure.kind == RemoteError::None && file.atEnd && file.writes == 0) {
                    if (uploads.at(i).complete && !uploads.at(i).complete()) {
                        // The file is still at Writing with nothing in flight, so the failure
                        // branch below closes it.
                        fail(i, {RemoteError::LocalRead, QString()});
                        break;
                    }
                    file.step = Step::Closing;
                    if (!request(i, FxpClose, Out().str(file.handle).bytes(), 0))
                        return false;
                }
            }
        }
        if (failure.kind != RemoteError::None) {
            // After a failure every file still open is closed, none renamed.
            for (int i = 0; i < files.size(); ++i) {
                File &file = files[i];
                // A file with writes still unanswered waits: each reply brings the loop back here,
                // and the close goes out once the last one is in. Files still opening are closed
                // when their handle arrives.
                if (file.step == Step::Writing && file.writes == 0) {
                    file.step = Step::Closing;
                    if (!request(i, FxpClose, Out().str(file.handle).bytes(), 0))
                        return false;
                }
            }
        }
        // Without a failure, an unfinished file always has a request waiting at this point, so
        // nothing pending means that the files are all in place. After a failure it means that the
        // handles have been dealt with and the cleanup can start. An empty list ends here at once.
        if (pending.isEmpty())
            break;
        Reply reply;
        // Takes whatever reply comes next instead of waiting for a certain one, so a slow file
        // does not hold up the others. Stops and silence are noticed inside it.
        if (!readReply(&reply, error))
            return false;
        const auto it = pending.find(reply.id);
        if (it == pending.end())
            return broken(error, RemoteError::BadReply,
                          QStringLiteral("сервер ответил на запрос, которого не было"));
        const Pending answered = it.value();
        pending.erase(it);
        // The room in the window comes back whether the write succeeded or not.
        inFlight -= answered.bytes;
        File &file = files[answered.file];
        RemoteError status;
        switch (file.step) {
        case Step::Opening: {
            if (reply.type == FxpStatus) {
                expectStatusOk(reply, &status);
                if (status.kind == RemoteError::None)
                    status = {RemoteError::BadReply, QStringLiteral("сервер не открыл файл")};
                file.step = Step::Dropped;
                --open;
                fail(answered.file, status);
                break;
            }
            In in(reply.body);
            file.handle = in.str();
            if (reply.type != FxpHandle || !in.ok() || file.handle.size() > 256)
                return broken(error, RemoteError::BadReply,
                              QStringLiteral("ответ сервера не читается"));
            file.step = Step::Writing;
            if (failure.kind != RemoteError::None) {
                // Opened after the failure: closed again, and its file removed below.
                file.step = Step::Closing;
                file.atEnd = true;
                if (!request(answered.file, FxpClose, Out().str(file.handle).bytes(), 0))
                    return false;
            }
            break;
        }
        case Step::Writing:
            --file.writes;
            if (!expectStatusOk(reply, &status)) {
                if (m_broken) {
                    *error = status;
                    return false;
                }
                fail(answered.file, status);
            } else if (sent && failure.kind == RemoteError::None && !sent(answered.bytes)) {
                fail(answered.file, {RemoteError::Stopped, QStringLiteral("остановлено")});
            }
            break;
        case Step::Closing:
            if (!expectStatusOk(reply, &status)) {
                if (m_broken) {
                    *error = status;
                    return false;
                }
                fail(answered.file, status);
            }
            // A failure anywhere keeps this file from being renamed, even if its own data arrived
            // well. Its temporary file is removed in the cleanup.
            if (failure.kind != RemoteError::None) {
                file.step = Step::Dropped;
                --open;
                break;
            }
            file.step = Step::Renaming;
            if (!request(answered.file, FxpExtended,
                         Out()
                             .str("posix-rename@openssh.com")
                             .str(uploads.at(answered.file).temporary)
                             .str(uploads.at(answered.file).target)
                             .bytes(),
                         0))
                return false;
            break;
        // A rename already sent when another file fails still counts: if the server did it, the
        // file is Done, done is told, and the cleanup leaves it alone.
        case Step::Renaming:
            --open;
            if (!expectStatusOk(reply, &status)) {
                if (m_broken) {
                    *error = status;
                    return false;
                }
                file.step = Step::Dropped;
                fail(answered.file, status);
                break;
            }
            file.step = Step::Done;
            done(answered.file);
            break;
        // A file gets to these steps on its last awaited reply, so no entry in pending should lead
        // here.
        case Step::Done:
        case Step::Dropped:
            return broken(error, RemoteError::BadReply,
                          QStringLiteral("сервер ответил на запрос, которого не было"));
        }
    }
    if (failure.kind == RemoteError::None)
        return true;
    // OpenSSH says only "Failure" for a full disk; the free space says it, while the files
    // that filled it are still there.
    if (failure.kind == RemoteError::Failure && failedFile >= 0) {
        const QByteArray &path = uploads.at(failedFile).temporary;
        qint64 bytes = -1;
        qint64 entries = -1;
        // The folder is the path up to its last slash: "/a/b" gives "/a", and "/b" gives "/"
        // because at least one character is kept.
        freeSpace(path.left(qMax(1, int(path.lastIndexOf('/')))), &bytes, &entries);
        if (bytes == 0 || entries == 0)
            failure.kind = RemoteError::NoSpace;
    }
    // The files begun and not in place go again.
    for (int i = 0; i < files.size(); ++i) {
        // Skips the files not begun, which have nothing on the server, and those renamed, whose
        // temporary name is gone. A removal that fails is ignored, so that the first failure stays
        // the one reported.
        if (i >= next || files.at(i).step == Step::Done)
            continue;
        RemoteError ignored;
        remove(uploads.at(i).temporary, &ignored);
    }
    *failed = failedFile;
    *error = failure;
    return false;
}

// Asks through an extension and reports no error: whatever goes wrong, both values stay -1, which
// callers take as unknown and not as full.
void SftpClient::freeSpace(const QByteArray &path, qint64 *bytes, qint64 *files)
{
    *bytes = -1;
    *files = -1;
    if (!hasExtension("statvfs@openssh.com") || m_broken)
        return;
    Reply reply;
    RemoteError error;
    if (!call(FxpExtended, Out().str("statvfs@openssh.com").str(path).bytes(), &reply, &error)
        || reply.type != FxpExtendedReply)
        return;
    In in(reply.body);
    // The fields come in a fixed order, so the unwanted ones are read and thrown away to reach the
    // others. Blocks are counted in the fragment size, not in the block size before it.
    in.u64(); // block size
    const quint64 fragment = in.u64();
    in.u64(); // blocks
    in.u64(); // free blocks
    const quint64 available = in.u64();
    in.u64(); // file entries
    in.u64(); // free entries
    const quint64 availableFiles = in.u64();
    if (!in.ok())
        return;
    // The product is tested by division first, as it could overflow. With a fragment of 4096 and
    // 1000000 available blocks it gives 4096000000 bytes; more than 2251799813685247 such blocks
    // would not fit and give -1.
    const quint64 limit = quint64(std::numeric_limits<qint64>::max());
    *bytes = fragment != 0 && available <= limit / fragment ? qint64(available * fragment) : -1;
    *files = availableFiles <= limit ? qint64(availableFiles) : -1;
}

} // namespace fotolist
