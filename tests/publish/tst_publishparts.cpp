// The parts of publishing that need no server: target URLs, the manifest, the paths a
// publish may send, the summary's Russian, and the SFTP client against replies a hostile or
// broken server could send.

#include "manifest.h"
#include "publisher.h"
#include "publishtarget.h"
#include "publishtext.h"
#include "sftpclient.h"

#include <QTest>
#include <QtEndian>

using namespace fotolist;

namespace {

// A server that answers from a script: bytes to hand out, then the end of the stream.
class ScriptedTransport : public SftpTransport {
public:
    // The whole server side of the talk is fixed here before the client says a word, so a script
    // has to foresee the request numbers the client will use.
    explicit ScriptedTransport(const QByteArray &replies)
        : m_replies(replies)
    {
    }
    // Bytes the client has written so far, in order. brokenReplies compares its size before and
    // after a request to see whether anything went out.
    QByteArray sent;
    // Takes whatever it is given and reports success, so a session over this transport can fail
    // only through what it reads.
    bool send(const char *data, int size, QString *) override
    {
        sent.append(data, size);
        return true;
    }
    // Hands out what the script still holds, at most size bytes, and may give fewer than asked:
    // with 9 bytes left, a request for 4 gets 4 and the next for 8 gets 5. The third argument is
    // ignored, since there is nothing to wait for.
    int receive(char *data, int size, int, QString *why) override
    {
        // A drained script is an error rather than a read of 0 bytes, so a client that wants more
        // than the script holds ends at once and the test cannot hang.
        if (m_replies.isEmpty()) {
            *why = "end";
            return -1;
        }
        // The smaller of the two sizes keeps the copy inside both the caller's buffer and the
        // script.
        const int n = qMin(size, int(m_replies.size()));
        std::memcpy(data, m_replies.constData(), size_t(n));
        m_replies.remove(0, n);
        return n;
    }

private:
    QByteArray m_replies;
};

// A number as SFTP sends it: four bytes, highest first, so 3 becomes 00 00 00 03. The length is
// passed to QByteArray because the bytes may be zeros, which would end a C string.
QByteArray u32(quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    return QByteArray(b, 4);
}

// An SFTP string: its length in bytes, then the bytes with no terminator. "h1" becomes 00 00 00 02
// 68 31, and a NUL inside a name survives because the length decides where it ends.
QByteArray str(const QByteArray &s)
{
    return u32(quint32(s.size())) + s;
}

// The length in front counts the type byte and the body but not itself: packet(2, u32(2)) is 00 00
// 00 05, then 02, then 00 00 00 02. The broken rows write that length by hand with u32() when it
// has to be a lie.
QByteArray packet(quint8 type, const QByteArray &body)
{
    return u32(quint32(1 + body.size())) + char(type) + body;
}

// The server's greeting: packet type 2, protocol version 3 and one extension with its own version
// "1". A script that begins with it gets past client.start(), so what follows is met while
// listing.
const QByteArray Version = packet(2, u32(3) + str("posix-rename@openssh.com") + str("1"));

} // namespace

// Table-driven tests: Qt runs a slot once for each row its _data partner adds. They share no
// members, so a row can be added or run alone without regard to the others.
class tst_PublishParts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A row either gives the parts expected of a good address or a piece of the reason for
    // refusal. In refused rows the other columns are only fillers, as targets() returns before it
    // reads them.
    void targets_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QString>("refused"); // a part of the reason, or empty
        QTest::newRow("plain") << "sftp://ann@example.org/var/www/g"
                               << "ann"
                               << "example.org" << 22 << QByteArray("/var/www/g") << "";
        // The slash at the end is dropped, so both spellings of a folder give the same target.
        QTest::newRow("port, trailing slash") << "sftp://ann@h:2222/srv/g/"
                                              << "ann"
                                              << "h" << 2222 << QByteArray("/srv/g") << "";
        // The brackets belong to the URL and not to the host, which comes out bare.
        QTest::newRow("IPv6") << "sftp://ann@[::1]:2222/g"
                              << "ann"
                              << "::1" << 2222 << QByteArray("/g") << "";
        QTest::newRow("no user") << "sftp://h/g"
                                 << ""
                                 << "h" << 22 << QByteArray("/g") << "";
        // Escapes are undone to bytes: %D1%84 becomes the two UTF-8 bytes of one Cyrillic letter,
        // and %40 lets a user name hold an @. The scheme is matched without regard to case.
        QTest::newRow("encoded") << "SFTP://a%40b@h/My%20Gallery/%D1%84"
                                 << "a@b"
                                 << "h" << 22 << QByteArray("/My Gallery/\xD1\x84") << "";
        QTest::newRow("double slashes") << "sftp://h//a//b"
                                        << ""
                                        << "h" << 22 << QByteArray("/a/b") << "";
        QTest::newRow("password") << "sftp://ann:secret@h/g"
                                  << ""
                                  << "" << 0 << QByteArray() << "пароля";
        // The colon alone is enough for a refusal, even with nothing after it.
        QTest::newRow("empty password") << "sftp://ann:@h/g"
                                        << ""
                                        << "" << 0 << QByteArray() << "пароля";
        QTest::newRow("other scheme") << "ftp://h/g"
                                      << ""
                                      << "" << 0 << QByteArray() << "sftp://";
        QTest::newRow("no path") << "sftp://h"
                                 << ""
                                 << "" << 0 << QByteArray() << "полный путь";
        // Told apart from a missing path: the lone slash is a full path, but it names the server's
        // root, and the reason says so.
        QTest::newRow("root") << "sftp://h/"
                              << ""
                              << "" << 0 << QByteArray() << "корень";
        QTest::newRow("home relative") << "sftp://h/~/g"
                                       << ""
                                       << "" << 0 << QByteArray() << "/~/";
        QTest::newRow("dot dot") << "sftp://h/a/../b"
                                 << ""
                                 << "" << 0 << QByteArray() << "..";
        // The check for ".." has to see the decoded path, or %2E%2E would walk past it.
        QTest::newRow("encoded dot dot") << "sftp://h/a/%2E%2E/b"
                                         << ""
                                         << "" << 0 << QByteArray() << "..";
        QTest::newRow("query") << "sftp://h/g?x=1"
                               << ""
                               << "" << 0 << QByteArray() << "?";
        QTest::newRow("NUL") << "sftp://h/a%00b"
                             << ""
                             << "" << 0 << QByteArray() << "недопустимые";
        QTest::newRow("empty") << "  "
                               << ""
                               << "" << 0 << QByteArray() << "не задан";
    }
    void targets()
    {
        QFETCH(QString, url);
        QFETCH(QString, refused);
        PublishTarget target;
        QString why;
        const bool ok = parsePublishTarget(url, &target, &why);
        if (!refused.isEmpty()) {
            QVERIFY2(!ok, qPrintable(url));
            // Only a piece of the message is compared, so its wording may change around that
            // piece.
            QVERIFY2(why.contains(refused), qPrintable(why));
            return;
        }
        QVERIFY2(ok, qPrintable(why));
        QTEST(target.user, "user");
        QTEST(target.host, "host");
        QTEST(target.port, "port");
        QTEST(target.folder, "folder");
        // What it writes back reads as the same target.
        PublishTarget again;
        // The row "encoded" makes this step hard: the @ in the user a@b and the blank in the
        // folder must be escaped again by url(), or the second parse would not give the same
        // parts.
        QVERIFY(parsePublishTarget(target.url(), &again, &why));
        QCOMPARE(again.folder, target.folder);
        QCOMPARE(again.user, target.user);
    }

    // The paths are bytes, not text, and relative to the published folder. The good rows mark how
    // far the rule may go: blanks, Cyrillic and dots inside a name have to pass.
    void safePaths_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("safe");
        QTest::newRow("file") << QByteArray("index.htm") << true;
        QTest::newRow("deep") << QByteArray("a/b/c.jpg") << true;
        QTest::newRow("blank and cyrillic") << QByteArray("Тема 1/IMG 2.jpg") << true;
        // Only a part that is exactly ".." leads up; "a..b" and "..c" are plain names, so a search
        // for two dots anywhere would refuse too much.
        QTest::newRow("dots inside a name") << QByteArray("a..b/..c") << true;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("absolute") << QByteArray("/etc/passwd") << false;
        QTest::newRow("up") << QByteArray("../x") << false;
        QTest::newRow("up inside") << QByteArray("a/../../x") << false;
        QTest::newRow("dot") << QByteArray("./x") << false;
        QTest::newRow("trailing slash") << QByteArray("a/") << false;
        QTest::newRow("double slash") << QByteArray("a//b") << false;
        // A backslash is refused although it is an ordinary character in a Linux file name, since
        // other systems read it as a separator.
        QTest::newRow("backslash") << QByteArray("a\\..\\x") << false;
        // The explicit 3 keeps the NUL and what follows it. Without it the array would end at "a",
        // which is a good path.
        QTest::newRow("NUL") << QByteArray("a\0b", 3) << false;
        // A gallery file of this name would land on the publish's own record, so the name is
        // reserved.
        QTest::newRow("the manifest") << QByteArray(ManifestName) << false;
        // The reserved beginning counts in subfolders too, not just at the top.
        QTest::newRow("a temporary name")
            << QByteArray("t/.fotolist-part-0123456789abcdef") << false;
        // One part of 256 bytes, one more than the 255 that common Linux file systems allow for a
        // name.
        QTest::newRow("a part too long") << QByteArray(256, 'x') << false;
        // 21 parts of 200 bytes with their slashes and a final "x" make 21 * 201 + 1 = 4222 bytes.
        // No part is as long as in the row above, so it is the total that gets this path refused.
        QTest::newRow("too long") << (QByteArray(200, 'x') + '/').repeated(21) + "x" << false;
    }
    void safePaths()
    {
        QFETCH(QByteArray, path);
        QTEST(isSafeRelativePath(path), "safe");
    }

    // Every name the gallery can hold comes back as it went; lines a server could have put
    // there that lead elsewhere or do not read are left out and told.
    void manifestRoundTrip()
    {
        Manifest manifest;
        // The hash is held as 32 raw bytes; in the manifest's lines it stands as 64 hex digits.
        const QByteArray hash = QByteArray(32, '\x5a');
        // Names that would break a format of blank-separated fields on lines: a blank, a line
        // break and a tab. A percent sign has to be escaped as well, or it would read back as an
        // escape, and the last name is not valid UTF-8.
        for (const QByteArray &path :
             {QByteArray("index.htm"), QByteArray("a b/100% c.jpg"), QByteArray("line\nbreak.txt"),
              QByteArray("Тема/ф.jpg"), QByteArray("tab\there"), QByteArray("\xff\xfe.bin")})
            manifest.entries.append({ManifestEntry::File, path, 12, hash});
        manifest.entries.append({ManifestEntry::Pending, "p.jpg", 0, hash});
        manifest.entries.append({ManifestEntry::Folder, "a b", 0, QByteArray()});
        const QByteArray bytes = manifestBytes(manifest);
        // Eight entries and the heading make nine lines. A tenth line break would mean that the
        // one inside "line\nbreak.txt" was written as it is.
        QCOMPARE(bytes.count('\n'), qsizetype(manifest.entries.size() + 1));
        Manifest back;
        QStringList warnings;
        QString why;
        QVERIFY(parseManifest(bytes, &back, &warnings, &why));
        QVERIFY(warnings.isEmpty());
        QCOMPARE(back.entries.size(), manifest.entries.size());
        // Compared by position, so the order of the entries has to survive as well.
        for (int i = 0; i < back.entries.size(); ++i) {
            QCOMPARE(back.entries.at(i).path, manifest.entries.at(i).path);
            QCOMPARE(int(back.entries.at(i).kind), int(manifest.entries.at(i).kind));
            QCOMPARE(back.entries.at(i).size, manifest.entries.at(i).size);
            QCOMPARE(back.entries.at(i).sha256, manifest.entries.at(i).sha256);
        }
    }

    void hostileManifestLines_data()
    {
        QTest::addColumn<QByteArray>("line");
        // A well-formed hash, so that a row with a bad path or size is refused for that and not
        // for its hash.
        const QByteArray h(64, 'a');
        QTest::newRow("up") << "f " + h + " 1 ../x";
        QTest::newRow("encoded up") << "f " + h + " 1 %2e%2e/x";
        // The slashes appear only after decoding, so splitting the path into parts before that
        // would see one harmless name.
        QTest::newRow("encoded slash") << "f " + h + " 1 a%2f..%2f..%2fx";
        QTest::newRow("absolute") << "f " + h + " 1 /etc/passwd";
        QTest::newRow("encoded absolute") << "f " + h + " 1 %2fetc%2fpasswd";
        QTest::newRow("backslashes") << "f " + h + " 1 ..\\..\\x";
        QTest::newRow("NUL") << "f " + h + " 1 a%00b";
        QTest::newRow("folder up") << QByteArray("d ..");
        QTest::newRow("the manifest itself") << "f " + h + " 1 .fotolist-manifest";
        QTest::newRow("short hash") << QByteArray("f abc 1 x");
        // Hex digits count only in lower case.
        QTest::newRow("upper-case hash") << "f " + h.toUpper() + " 1 x";
        QTest::newRow("negative size") << "f " + h + " -1 x";
        // Twenty nines are beyond the 9223372036854775807 a signed 64-bit size can hold; the
        // number must be refused and not wrapped or cut.
        QTest::newRow("huge size") << "f " + h + " 99999999999999999999 x";
        QTest::newRow("bad escape") << "f " + h + " 1 a%zz";
        QTest::newRow("cut escape") << "f " + h + " 1 a%2";
        // A blank in a path has to be written as an escape, so a bare one means a field too many.
        QTest::newRow("extra field") << "f " + h + " 1 x y";
        QTest::newRow("unknown kind") << "x " + h + " 1 x";
    }
    void hostileManifestLines()
    {
        QFETCH(QByteArray, line);
        const QByteArray good = "f " + QByteArray(64, 'b') + " 3 ok.htm";
        Manifest manifest;
        QStringList warnings;
        QString why;
        // The good line stands before the bad one, and the parse as a whole still succeeds: a bad
        // line costs only itself.
        QVERIFY(parseManifest("fotolist-manifest 1\n" + good + '\n' + line + '\n', &manifest,
                              &warnings, &why));
        QCOMPARE(manifest.entries.size(), 1);
        QCOMPARE(manifest.entries.first().path, QByteArray("ok.htm"));
        QCOMPARE(warnings.size(), 1);
        QVERIFY(warnings.first().contains("строка 3"));
    }

    void notAManifest()
    {
        Manifest manifest;
        QStringList warnings;
        QString why;
        // Without the heading the whole input is refused, in contrast to a bad line under a good
        // heading, which is only left out.
        QVERIFY(!parseManifest("<html>my own file</html>", &manifest, &warnings, &why));
        QVERIFY(!parseManifest(QByteArray(), &manifest, &warnings, &why));
        QVERIFY(!why.isEmpty());
    }

    void plurals_data()
    {
        QTest::addColumn<qint64>("n");
        QTest::addColumn<QString>("form");
        // Numbers ending in 1 take the singular, except those ending in 11, which stand in the
        // last group.
        for (const qint64 n : {1, 21, 101, 681, 1001})
            QTest::addRow("%lld", n) << n << "файл";
        // Endings 2 to 4 take the second form, except 12 to 14: 22 and 102 are here, 12 and 112
        // below.
        for (const qint64 n : {2, 3, 4, 22, 34, 102})
            QTest::addRow("%lld", n) << n << "файла";
        // What is left takes the third form, with 0 and the teens. 111, 112 and 114 are here to
        // show that the last two digits decide, not the last one alone.
        for (const qint64 n : {0, 5, 10, 11, 12, 13, 14, 19, 20, 25, 100, 111, 112, 114, 680})
            QTest::addRow("%lld", n) << n << "файлов";
    }
    void plurals()
    {
        QFETCH(qint64, n);
        QTEST(pluralForm(n, "файл", "файла", "файлов"), "form");
    }

    void summary_data()
    {
        QTest::addColumn<int>("sent");
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("removed");
        QTest::addColumn<int>("unchanged");
        QTest::addColumn<int>("leftAlone");
        QTest::addColumn<QString>("text");
        // 412 * 1024 is 421888 bytes, shown as 412 КБ. The part about files left alone is missing
        // when their number is 0.
        QTest::newRow("the usual") << 3 << qint64(412 * 1024) << 2 << 681 << 0
                                   << "Отправлено: 3 файла, 412 КБ; удалено: 2; без изменений: 681";
        QTest::newRow("nothing") << 0 << qint64(0) << 0 << 12 << 0
                                 << "Отправлено: 0 файлов, 0 байт; удалено: 0; без изменений: 12";
        // Below a kilobyte the word for bytes is declined too: 3 gives "байта", where 0 in the row
        // above gives "байт".
        QTest::newRow("one, bytes") << 1 << qint64(3) << 0 << 0 << 0
                                    << "Отправлено: 1 файл, 3 байта; удалено: 0; без изменений: 0";
        // 3565158 / 1048576 is 3.4 to one decimal, written with a comma.
        QTest::newRow("megabytes, left alone")
            << 11 << qint64(3565158) << 0 << 1 << 2
            << "Отправлено: 11 файлов, 3,4 МБ; удалено: 0; без изменений: 1; оставлено как есть: 2";
    }
    void summary()
    {
        QFETCH(int, sent);
        QFETCH(qint64, bytes);
        QFETCH(int, removed);
        QFETCH(int, unchanged);
        QFETCH(int, leftAlone);
        PublishStats stats;
        stats.sent = sent;
        stats.sentBytes = bytes;
        stats.removed = removed;
        stats.unchanged = unchanged;
        stats.leftAlone = leftAlone;
        QTEST(publishSummary(stats), "text");
    }

    // Replies that do not hold what they say end the session with an error, at once: no
    // read beyond them, no wait, nothing taken for a name.
    void brokenReplies_data()
    {
        QTest::addColumn<QByteArray>("replies");
        QTest::addColumn<int>("kind");
        // The good answer to the first request after the greeting, number 1: packet type 102 with
        // the handle "h1". Rows that use it fail at the next request, the reading of names.
        const QByteArray handle = packet(102, u32(1) + str("h1"));
        QTest::newRow("nothing at all") << QByteArray() << int(RemoteError::ConnectionLost);
        // The length claims almost 4 GiB with 16 bytes behind it. BadReply, not ConnectionLost,
        // shows that the length itself was refused before the client tried to read that much.
        QTest::newRow("huge packet")
            << Version + u32(0xFFFFFFFFu) + QByteArray(16, 'x') << int(RemoteError::BadReply);
        // A length of 1 leaves room for the type but not for the four bytes of the request number.
        QTest::newRow("tiny packet")
            << Version + u32(1) + QByteArray(8, 'x') << int(RemoteError::BadReply);
        // A billion names are announced and one string follows, so the count must not be used to
        // reserve memory or to run a loop unchecked.
        QTest::newRow("a name count beyond the packet")
            << Version + handle + packet(104, u32(2) + u32(1000000000u) + str("a"))
            << int(RemoteError::BadReply);
        // The length is the largest signed 32-bit number; added to a signed 32-bit position it
        // would overflow and could slip through a bounds check.
        QTest::newRow("a string longer than the packet")
            << Version + handle + packet(104, u32(2) + u32(1) + u32(0x7FFFFFFFu) + "abc")
            << int(RemoteError::BadReply);
        // The status is well formed and reports success, but for request 77, while the client
        // waits for number 1.
        QTest::newRow("a reply to no request")
            << Version + packet(101, u32(77) + u32(0) + str("") + str(""))
            << int(RemoteError::BadReply);
        // A length of 100 is believable, so here the client does read on and meets the end: a lost
        // connection, not a bad reply.
        QTest::newRow("cut off in the middle")
            << Version + u32(100) + QByteArray(10, 'x') << int(RemoteError::ConnectionLost);
        QTest::newRow("an old version") << packet(2, u32(2)) << int(RemoteError::Unsupported);
    }
    void brokenReplies()
    {
        QFETCH(QByteArray, replies);
        QFETCH(int, kind);
        ScriptedTransport transport(replies);
        SftpClient client(&transport);
        RemoteError error;
        // In some rows the greeting already fails, in the others the listing does. Either way the
        // failure ends up in the same error object.
        bool ok = client.start(&error);
        if (ok) {
            QList<RemoteEntry> entries;
            ok = client.list("/srv/g", &entries, &error);
            QVERIFY(entries.isEmpty());
        }
        QVERIFY(!ok);
        QCOMPARE(int(error.kind), kind);
        // Broken stays broken: no more requests go out.
        const qsizetype sent = transport.sent.size();
        RemoteError again;
        // A fresh error object and another kind of request: the refusal has to come from the
        // client's remembered state, as the script could not answer anyway.
        QVERIFY(!client.remove("/srv/g/x", &again));
        QCOMPARE(transport.sent.size(), sent);
    }

    // Names a server lists that are no names of the folder are never taken as ones.
    void strangeNamesInAListing()
    {
        // The replies are numbered as the client asks: open is 1, the first read 2, the second
        // read 3 and close 4. A client that sent its requests in another order would need another
        // script.
        const QByteArray handle = packet(102, u32(1) + str("h1"));
        QByteArray names = u32(2) + u32(4);
        // Each name carries a long text, the flag 0x4 for "permissions follow" and the mode
        // 0100644, an octal number whose upper bits mean a regular file.
        for (const QByteArray &name :
             {QByteArray("../up"), QByteArray("."), QByteArray("ok.htm"), QByteArray("a\0b", 3)})
            names += str(name) + str("long") + u32(0x4) + u32(0100644);
        // Status 1 is the end of the list, the normal way for a listing to finish; status 0 below
        // answers the close.
        const QByteArray eof = packet(101, u32(3) + u32(1) + str("") + str(""));
        const QByteArray closed = packet(101, u32(4) + u32(0) + str("") + str(""));
        ScriptedTransport transport(Version + handle + packet(104, names) + eof + closed);
        SftpClient client(&transport);
        RemoteError error;
        QVERIFY(client.start(&error));
        QList<RemoteEntry> entries;
        // The three bad names are dropped without making the listing fail.
        QVERIFY2(client.list("/srv/g", &entries, &error), qPrintable(error.text));
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().name, QByteArray("ok.htm"));
        QCOMPARE(int(entries.first().type), int(RemoteEntry::File));
    }
};

QTEST_GUILESS_MAIN(tst_PublishParts)
#include "tst_publishparts.moc"
