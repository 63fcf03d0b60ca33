// Albums to take away, read back with libzip: the same files give the same bytes whatever
// their times, each stored as it is, in the order given; what cannot go into an album is
// refused before anything is written, and a failed write leaves the old album.

#include "album/album.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <zip.h>

using namespace fotolist::album;

namespace {

// A file that cannot be opened gives an empty array, the same as an empty file, so callers that
// need a particular content compare with known bytes.
QByteArray bytesOf(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Opening with WriteOnly empties a file already there, so a shorter content leaves no old tail. A
// failed write returns -1, which never equals a size, so it gives false just as a short write
// does.
bool writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Hidden and System are asked for so that a leftover temporary file shows up under a dotted name
// too. Folders are not listed, and the order by name lets two listings be compared directly.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Pictures as a theme's copies would be: a few different sizes, bytes that do not compress.
QList<AlbumEntry> makePictures(const QString &folder)
{
    QList<AlbumEntry> entries;
    // The names are deliberately not in alphabetical order, so an album that sorted its entries
    // would fail the check of the order. The Cyrillic one checks that a name outside ASCII
    // survives the round trip.
    const QStringList names = {QStringLiteral("IMG_0010.jpg"), QString::fromUtf8("Озеро 1.jpg"),
                               QStringLiteral("IMG_0002.jpg")};
    // The fixed start makes every call produce the same pictures. The unsigned arithmetic wraps at
    // 32 bits and only the top byte is taken: from 7 the first seed is 1025555898, which gives the
    // byte 61. The seed runs on from one picture to the next, so their contents differ.
    quint32 seed = 7;
    for (int i = 0; i < names.size(); ++i) {
        // The sizes are 1000, 1777 and 2554 bytes.
        QByteArray bytes(1000 + 777 * i, '\0');
        for (char &b : bytes) {
            seed = seed * 1664525u + 1013904223u;
            b = char(seed >> 24);
        }
        const QString source = folder + QLatin1Char('/') + names[i];
        writeFile(source, bytes);
        entries.append({source, names[i]});
    }
    return entries;
}

// Lets a unique_ptr own a libzip handle. zip_discard frees it without writing anything, so a check
// that returns early leaves the archive on the disk untouched.
struct ZipClose {
    void operator()(zip_t *z) const { zip_discard(z); }
};

} // namespace

// Qt Test calls the private slots, and a slot ending in _data supplies the rows for the test of
// the same name. The tests that touch files each make their own temporary folder, so none relies
// on what another left. A failed check returns from the test at once, and the folder goes with its
// object.
class tst_Album : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameFilesSameBytes();
    void refused_data();
    void refused();
    void failureKeepsOldAlbum();
    void linkReplacedNotFollowed();
    void holdsOnlyItsOwnBytes_data();
    void holdsOnlyItsOwnBytes();
    void tellsItsOwnAlbums();
};

// Writes one album, changes what must not matter, writes a second and compares the two byte for
// byte. Only then is the first opened with libzip, which checks the structure independently of the
// code that wrote it.
void tst_Album::sameFilesSameBytes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("src"))));
    const QList<AlbumEntry> entries = makePictures(dir.filePath(QStringLiteral("src")));
    const QString first = dir.filePath(QStringLiteral("Тема.zip"));
    const AlbumResult written = writeAlbum(first, entries);
    QVERIFY2(written.ok, qPrintable(written.error));
    const QByteArray bytes = bytesOf(first);
    QCOMPARE(written.bytes, qint64(bytes.size()));

    // Other times of change on the sources, another umask: the same album.
    for (const AlbumEntry &entry : entries) {
        QFile f(entry.source);
        // ReadWrite keeps the picture's contents, where WriteOnly would empty the file. Only the
        // time may differ between the two albums.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2031, 5, 6), QTime(7, 8, 9)),
                              QFileDevice::FileModificationTime));
    }
    // With 077 a new file loses all rights for group and others, so permissions taken from a file
    // made now would show up in the bytes. The mask belongs to the whole process and is put back
    // before the next check can return.
    const mode_t mask = ::umask(077);
    // The album's own file name differs as well, so it must not find its way into the contents.
    const QString second = dir.filePath(QStringLiteral("again.zip"));
    const AlbumResult again = writeAlbum(second, entries);
    ::umask(mask);
    QVERIFY2(again.ok, qPrintable(again.error));
    QVERIFY(bytesOf(second) == bytes);

    // Read back: the order given, each stored as it is, rw-r--r-- on Unix.
    int error = 0;
    // ZIP_CHECKCONS makes libzip compare the headers with each other and refuse an archive where
    // they disagree, beyond what an ordinary open checks.
    std::unique_ptr<zip_t, ZipClose> archive(
        zip_open(QFile::encodeName(first).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    QVERIFY(archive);
    QCOMPARE(zip_get_num_entries(archive.get(), 0), zip_int64_t(entries.size()));
    for (int i = 0; i < entries.size(); ++i) {
        const auto index = zip_uint64_t(i);
        QCOMPARE(QString::fromUtf8(zip_get_name(archive.get(), index, ZIP_FL_ENC_GUESS)),
                 entries[i].name);
        zip_stat_t stat;
        QCOMPARE(zip_stat_index(archive.get(), index, 0, &stat), 0);
        // Stored means no compression, so the packed size below must equal the size of the source.
        QCOMPARE(stat.comp_method, zip_uint16_t(ZIP_CM_STORE));
        const QByteArray source = bytesOf(entries[i].source);
        QCOMPARE(stat.size, zip_uint64_t(source.size()));
        QCOMPARE(stat.comp_size, stat.size);
        zip_uint8_t system = 0;
        zip_uint32_t attributes = 0;
        QCOMPARE(zip_file_get_external_attributes(archive.get(), index, 0, &system, &attributes),
                 0);
        // The system matters because it tells a reader how to take the attributes: for Unix the
        // upper 16 bits hold the file mode, here a regular file with 0644, whatever the umask was.
        QCOMPARE(system, zip_uint8_t(ZIP_OPSYS_UNIX));
        QCOMPARE(attributes >> 16, zip_uint32_t(S_IFREG | 0644));
        QByteArray content(source.size(), '\0');
        zip_file_t *file = zip_fopen_index(archive.get(), index, 0);
        QVERIFY(file);
        QCOMPARE(zip_fread(file, content.data(), zip_uint64_t(content.size())),
                 zip_int64_t(content.size()));
        zip_fclose(file);
        QVERIFY(content == source);
    }
    // The first local header: stored (method 0), 2000-01-01 00:00 in MS-DOS form.
    QVERIFY(bytes.startsWith("PK\x03\x04"));
    // In a local header the method is at offset 8, the time at 10 and the date at 12, two bytes
    // each with the low byte first. The date bytes 21 28 are 0x2821: 20 years after 1980, month 1,
    // day 1.
    QCOMPARE(bytes.mid(8, 6).toHex(), QByteArray("000000002128"));
}

void tst_Album::refused_data()
{
    QTest::addColumn<QString>("name"); // the name of the second entry
    QTest::addColumn<QString>("source"); // its source: a picture, or this name in the folder
    // A part of the expected message. It also tells refused() whether the name itself is at fault:
    // only the rows with "не годится" expect isAlbumEntryName to say no.
    QTest::addColumn<QString>("words");
    QTest::newRow("leads out of the folder") << "../IMG.jpg"
                                             << ""
                                             << "не годится";
    QTest::newRow("absolute") << "/etc/IMG.jpg"
                              << ""
                              << "не годится";
    QTest::newRow("empty part") << "a//IMG.jpg"
                                << ""
                                << "не годится";
    QTest::newRow("dot part") << "a/./IMG.jpg"
                              << ""
                              << "не годится";
    QTest::newRow("backslash") << "a\\IMG.jpg"
                               << ""
                               << "не годится";
    QTest::newRow("line break") << "IMG\n.jpg"
                                << ""
                                << "не годится";
    QTest::newRow("empty") << ""
                           << ""
                           << "не годится";
    // The name is good by itself and clashes only with the first entry, which makePictures gives
    // the same name.
    QTest::newRow("twice") << "IMG_0010.jpg"
                           << ""
                           << "дважды";
    QTest::newRow("missing source") << "b.jpg"
                                    << "gone.jpg"
                                    << "gone.jpg";
    QTest::newRow("folder as source") << "b.jpg"
                                      << "folder"
                                      << "folder";
    // An ordinary open of a FIFO for reading waits until somebody writes to it, so this row also
    // shows that the refusal comes without hanging.
    QTest::newRow("FIFO as source") << "b.jpg"
                                    << "fifo"
                                    << "fifo";
    // A link among the copies, even to a picture: whatever it leads to would go out.
    QTest::newRow("link as source") << "b.jpg"
                                    << "link"
                                    << "ссылка";
    // The dash is a mark for refused() to empty the list, not a name that gets tried.
    QTest::newRow("no entries at all") << "-"
                                       << ""
                                       << "нет ни одного";
}

// Puts one bad entry between good ones, so that a refusal has to come from looking at the whole
// list and not just its start. An empty source stands for the first picture, which leaves the name
// as the only thing wrong.
void tst_Album::refused()
{
    QFETCH(QString, name);
    QFETCH(QString, source);
    QFETCH(QString, words);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString src = dir.filePath(QStringLiteral("src"));
    QVERIFY(QDir().mkdir(src));
    QList<AlbumEntry> entries = makePictures(src);
    QVERIFY(QDir().mkdir(src + QStringLiteral("/folder")));
    QCOMPARE(::mkfifo(QFile::encodeName(src + QStringLiteral("/fifo")).constData(), 0600), 0);
    QVERIFY(QFile::link(entries[0].source, src + QStringLiteral("/link")));
    if (name == QLatin1String("-"))
        entries.clear();
    else
        entries.insert(
            1, {source.isEmpty() ? entries[0].source : src + QLatin1Char('/') + source, name});
    if (name != QLatin1String("-"))
        QCOMPARE(isAlbumEntryName(name), words != QStringLiteral("не годится"));
    const QString album = dir.filePath(QStringLiteral("album.zip"));
    const AlbumResult result = writeAlbum(album, entries);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(words), qPrintable(result.error));
    // The sources lie in the subfolder src, which the listing leaves out, so an empty list means
    // that neither an album nor a temporary file was left behind.
    QCOMPARE(filesIn(dir.path()), QStringList());
}

// Stops a write over an existing album, then lets the same write finish. The listing taken before
// holds the pictures and the album, so it must be the same after both: no temporary file stays,
// whether the write fails or succeeds.
void tst_Album::failureKeepsOldAlbum()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<AlbumEntry> entries = makePictures(dir.path());
    const QString album = dir.filePath(QStringLiteral("album.zip"));
    QVERIFY(writeFile(album, "last run's album"));
    const QStringList before = filesIn(dir.path());
    // Set before the call, so the write is interrupted without a second thread or any timing.
    const std::atomic<bool> stop {true};
    const AlbumResult result = writeAlbum(album, entries, &stop);
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QStringLiteral("прервана")), qPrintable(result.error));
    QCOMPARE(bytesOf(album), QByteArray("last run's album"));
    QCOMPARE(filesIn(dir.path()), before);

    // Unstopped, it is replaced, and the progress reaches the end.
    double reached = 0;
    // Keeping the largest part reported shows that the end is reached and not overshot; it does
    // not check that the parts come in rising order.
    const AlbumResult done = writeAlbum(album, entries, nullptr,
                                        [&](double part) { reached = std::max(reached, part); });
    QVERIFY2(done.ok, qPrintable(done.error));
    QCOMPARE(reached, 1.0);
    QCOMPARE(filesIn(dir.path()), before);
}

// The album's path is a link to a file that must survive. Writing through the link would change
// that file; the write has to put a regular file in the link's place.
void tst_Album::linkReplacedNotFollowed()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<AlbumEntry> entries = makePictures(dir.path());
    const QString outside = dir.filePath(QStringLiteral("someone's.zip"));
    QVERIFY(writeFile(outside, "keep me"));
    const QString album = dir.filePath(QStringLiteral("album.zip"));
    QVERIFY(QFile::link(outside, album));
    QVERIFY(writeAlbum(album, entries).ok);
    QCOMPARE(bytesOf(outside), QByteArray("keep me"));
    QVERIFY(!QFileInfo(album).isSymLink());
}

using Change = std::function<void(QList<AlbumEntry> &entries, const QString &album)>;

// Each row carries its change as a function, run after the album is written and before it is
// compared. It gets the list by reference, so it can alter the entries, the sources on the disk or
// the album itself.
void tst_Album::holdsOnlyItsOwnBytes_data()
{
    QTest::addColumn<Change>("change");
    QTest::addColumn<bool>("holds");
    QTest::newRow("nothing changed") << Change([](QList<AlbumEntry> &, const QString &) {}) << true;
    // The same size, one byte in the middle: only the bytes tell.
    QTest::newRow("a picture's byte") << Change([](QList<AlbumEntry> &entries, const QString &) {
        QByteArray bytes = bytesOf(entries[1].source);
        // Flips the lowest bit of byte 888 of the 1777, so neither the size nor the name gives the
        // change away.
        bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 1);
        writeFile(entries[1].source, bytes);
    }) << false;
    QTest::newRow("a picture grown") << Change([](QList<AlbumEntry> &entries, const QString &) {
        // The old bytes are read completely before writeFile opens the file and empties it. The
        // picture grows from 1000 to 1004 bytes.
        writeFile(entries[0].source, bytesOf(entries[0].source) + "more");
    }) << false;
    QTest::newRow("another order")
        << Change([](QList<AlbumEntry> &entries, const QString &) { entries.swapItemsAt(0, 2); })
        << false;
    QTest::newRow("a picture fewer")
        << Change([](QList<AlbumEntry> &entries, const QString &) { entries.removeLast(); })
        << false;
    QTest::newRow("a picture renamed") << Change([](QList<AlbumEntry> &entries, const QString &) {
        // Only the name inside the album changes, and its length stays the same; the source keeps
        // its name on the disk.
        entries[0].name = QStringLiteral("IMG_0011.jpg");
    }) << false;
    QTest::newRow("album cut short") << Change([](QList<AlbumEntry> &, const QString &album) {
        QFile::resize(album, QFileInfo(album).size() - 1);
    }) << false;
    QTest::newRow("album grown") << Change([](QList<AlbumEntry> &, const QString &album) {
        writeFile(album, bytesOf(album) + "x");
    }) << false;
    QTest::newRow("album gone") << Change([](QList<AlbumEntry> &, const QString &album) {
        QFile::remove(album);
    }) << false;
    QTest::newRow("a folder there") << Change([](QList<AlbumEntry> &, const QString &album) {
        QFile::remove(album);
        // A folder cannot be read as a file, so the comparison has to answer false here rather
        // than fail in some other way.
        QDir().mkdir(album);
    }) << false;
}

// An album compared with what would be written: only the very same bytes count as held, and
// the comparison writes nothing, so an album that is right keeps its time.
void tst_Album::holdsOnlyItsOwnBytes()
{
    QFETCH(Change, change);
    QFETCH(bool, holds);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("src"))));
    QList<AlbumEntry> entries = makePictures(dir.filePath(QStringLiteral("src")));
    const QString album = dir.filePath(QStringLiteral("album.zip"));
    QVERIFY(writeAlbum(album, entries).ok);
    change(entries, album);
    const QStringList before = filesIn(dir.path());
    // Empty where the album is gone or a folder, so in those rows it is the listing of the files
    // that would show an album written by mistake.
    const QByteArray there = bytesOf(album);
    QCOMPARE(albumHolds(album, entries), holds);
    QCOMPARE(bytesOf(album), there);
    QCOMPARE(filesIn(dir.path()), before);
    if (holds) {
        // A stop asked for is no match.
        const std::atomic<bool> stop {true};
        // The album does match here, so false can also mean that the comparison was not finished,
        // not only that a difference was found.
        QVERIFY(!albumHolds(album, entries, &stop));
        return;
    }
    // What the comparison found different is what a write changes.
    if (QFileInfo(album).isDir())
        return;
    // Writes from the entries as the change left them, so this covers both a changed source or
    // list and a damaged or missing album.
    QVERIFY(writeAlbum(album, entries).ok);
    QVERIFY(albumHolds(album, entries));
}

// An album of ours ends with its comment; a ZIP file of another program's, a link to an album
// or any other file is not taken for one.
void tst_Album::tellsItsOwnAlbums()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QList<AlbumEntry> entries = makePictures(dir.path());
    const QString ours = dir.filePath(QStringLiteral("ours.zip"));
    QVERIFY(writeAlbum(ours, entries).ok);
    QVERIFY(isAlbumFile(ours));

    const QString foreign = dir.filePath(QStringLiteral("foreign.zip"));
    {
        int error = 0;
        std::unique_ptr<zip_t, ZipClose> zip(
            zip_open(QFile::encodeName(foreign).constData(), ZIP_CREATE, &error));
        QVERIFY(zip);
        // Start 0 and length -1 take the whole file. libzip reads it only when the archive is
        // closed, so the picture must still be there then.
        zip_source_t *source
            = zip_source_file(zip.get(), QFile::encodeName(entries[0].source).constData(), 0, -1);
        QVERIFY(source);
        QVERIFY(zip_file_add(zip.get(), "a.jpg", source, 0) >= 0);
        QCOMPARE(zip_close(zip.get()), 0);
        // A successful zip_close has already freed the handle, so the pointer must let go of it or
        // zip_discard would free it again. Had the close failed, the check before would have
        // returned with the handle still owned, and it would be discarded.
        zip.release();
    }
    QVERIFY(QFileInfo(foreign).size() > 0);
    QVERIFY(!isAlbumFile(foreign));
    QVERIFY(!albumHolds(foreign, entries));

    const QString link = dir.filePath(QStringLiteral("link.zip"));
    QVERIFY(QFile::link(ours, link));
    QVERIFY(!isAlbumFile(link));
    const QString text = dir.filePath(QStringLiteral("text.zip"));
    // Starts with the two letters a ZIP file starts with but is far too short to hold an album's
    // end.
    QVERIFY(writeFile(text, "PK"));
    QVERIFY(!isAlbumFile(text));
    QVERIFY(!isAlbumFile(dir.filePath(QStringLiteral("none.zip"))));
}

// Runs the tests without a GUI application, so no display is needed. The moc file is included
// after it because the test class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(tst_Album)
#include "tst_album.moc"
