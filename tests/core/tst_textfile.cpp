/*
 * Exercises the text and file layer on byte arrays and on real files in temporary folders: line
 * ends, encodings, whole and partial reads, and two writers, together with the ways they fail. A
 * _data function fills the rows and the slot of the same name fetches them by column, so column
 * names and types must agree between the two. Files are set up and checked through writeRaw and
 * readRaw, which use plain QFile, so the expected bytes do not come from the functions being
 * tested.
 */
#include "text/fileio.h"
#include "text/textfile.h"
#include "unprivileged.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

using namespace fotolist;
using textfile::Encoding;

// Lets addColumn and QFETCH carry an Encoding as a column type.
Q_DECLARE_METATYPE(fotolist::textfile::Encoding)

class tst_TextFile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalizeLineEnds_data();
    void normalizeLineEnds();
    void decode_data();
    void decode();
    void readTextDecodesAndNormalizes();
    void readFails_data();
    void readFails();
    void readRegularFileSizes_data();
    void readRegularFileSizes();
    void regularFileInPieces_data();
    void regularFileInPieces();
    void writeFileAtomic();
    void templateEncoding_data();
    void templateEncoding();
    void writeFails_data();
    void writeFails();
};

// Opens without the Text flag, so the bytes reach the disk unchanged. A short write counts as
// failure, and the file is closed on return, before a test reads it.
static bool writeRaw(const QString &fileName, const QByteArray &bytes)
{
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A file that cannot be opened gives an empty array, just like an empty file, so callers must tell
// the two apart where it matters.
static QByteArray readRaw(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void tst_TextFile::normalizeLineEnds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Empty text stays empty, while any other text without a final line end gets one.
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("one line without end") << QStringLiteral("a") << QStringLiteral("a\r\n");
    QTest::newRow("one line with end") << QStringLiteral("a\r\n") << QStringLiteral("a\r\n");
    QTest::newRow("lf") << QStringLiteral("a\nb") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("cr") << QStringLiteral("a\rb\r") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("lf cr is two breaks")
        << QStringLiteral("a\n\rb") << QStringLiteral("a\r\n\r\nb\r\n");
    // The first CR stands alone and the second pairs with the LF: two breaks, not three.
    QTest::newRow("cr cr lf") << QStringLiteral("a\r\r\nb") << QStringLiteral("a\r\n\r\nb\r\n");
    QTest::newRow("only breaks") << QStringLiteral("\n\r\r\n") << QStringLiteral("\r\n\r\n\r\n");
    QTest::newRow("mixed") << QStringLiteral("x\r\ny\nz\rw")
                           << QStringLiteral("x\r\ny\r\nz\r\nw\r\n");
    // Right but for one line end: the text is not handed back as it is.
    QTest::newRow("cr lf, then a cr at the end")
        << QStringLiteral("a\r\nb\r") << QStringLiteral("a\r\nb\r\n");
    QTest::newRow("cr lf, then an lf") << QStringLiteral("a\r\n\n") << QStringLiteral("a\r\n\r\n");
    QTest::newRow("blank lines kept")
        << QStringLiteral("a\n\n\nb\n") << QStringLiteral("a\r\n\r\n\r\nb\r\n");
}

void tst_TextFile::normalizeLineEnds()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    QCOMPARE(textfile::normalizeLineEnds(text), expected);
    // A second pass changes nothing.
    QCOMPARE(textfile::normalizeLineEnds(expected), expected);
}

void tst_TextFile::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<Encoding>("encoding");

    QTest::newRow("empty") << QByteArray() << QString() << Encoding::Cp1251;
    // One byte a character: the eight bytes give six letters, a space and the number sign.
    QTest::newRow("cp1251") << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2 \xB9")
                            << QStringLiteral("Привет №") << Encoding::Cp1251;
    QTest::newRow("utf-8 with mark") << QByteArray("\xEF\xBB\xBF\xD0\x9F\xD1\x80\xD0\xB8 \xC3\xA4")
                                     << QStringLiteral("При ä") << Encoding::Utf8Bom;
    // No text follows, yet the encoding is still told from the mark; the empty array above counts
    // as code page 1251.
    QTest::newRow("only the mark") << QByteArray("\xEF\xBB\xBF") << QString() << Encoding::Utf8Bom;
    // UTF-8 without the mark is read as code page 1251, byte by byte.
    QTest::newRow("utf-8 without mark")
        << QByteArray("\xD0\x9F") << QStringLiteral("Рџ") << Encoding::Cp1251;
    // Two of the mark's three bytes are no mark, so they are read as two characters.
    QTest::newRow("partial mark") << QByteArray("\xEF\xBB") << QStringLiteral("п»")
                                  << Encoding::Cp1251;
    QTest::newRow("mark not at the start")
        << QByteArray("a\xEF\xBB\xBF") << QStringLiteral("aп»ї") << Encoding::Cp1251;
}

void tst_TextFile::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QFETCH(Encoding, encoding);

    // Starts from the value that is not expected, so a decode that leaves the encoding unset fails
    // the comparison below.
    Encoding found = encoding == Encoding::Cp1251 ? Encoding::Utf8Bom : Encoding::Cp1251;
    QCOMPARE(textfile::decode(bytes, &found), expected);
    QCOMPARE(found, encoding);
    QCOMPARE(textfile::decode(bytes), expected);
}

void tst_TextFile::readTextDecodesAndNormalizes()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("page.htm"));
    // Holds an LF, a CR LF and a lone CR, and the byte 0x98, to which code page 1251 assigns no
    // character.
    QVERIFY(writeRaw(name, QByteArray("\xD2\xE5\xEC\xE0\n<b>\r\n\x98\r")));

    QString text;
    QString error;
    Encoding encoding = Encoding::Utf8Bom;
    QVERIFY2(textfile::readText(name, &text, &error, &encoding), qPrintable(error));
    // The byte 0x98 comes through as U+0098 instead of being dropped or replaced, and the three
    // kinds of line end all become CR LF.
    QCOMPARE(text, QStringLiteral("Тема\r\n<b>\r\n\u0098\r\n"));
    QCOMPARE(encoding, Encoding::Cp1251);

    // readFile hands over the same file's bytes as stored, with neither decoding nor line ends
    // changed.
    QByteArray bytes;
    QVERIFY(textfile::readFile(name, &bytes, &error));
    QCOMPARE(bytes, QByteArray("\xD2\xE5\xEC\xE0\n<b>\r\n\x98\r"));
}

void tst_TextFile::readFails_data()
{
    QTest::addColumn<QString>("relativeName");

    QTest::newRow("missing file") << QStringLiteral("missing.htm");
    QTest::newRow("missing folder") << QStringLiteral("nowhere/missing.htm");
    QTest::newRow("folder") << QStringLiteral("folder");
}

void tst_TextFile::readFails()
{
    QFETCH(QString, relativeName);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString name = dir.filePath(relativeName);

    // Filled beforehand to show that a failed read leaves the caller's text alone.
    QString text = QStringLiteral("untouched");
    QString error;
    QVERIFY(!textfile::readText(name, &text, &error));
    QCOMPARE(text, QStringLiteral("untouched"));
    QVERIFY2(error.contains(QDir::toNativeSeparators(name)), qPrintable(error));
    QVERIFY2(error.startsWith(QStringLiteral("Не могу прочитать файл")), qPrintable(error));

    QByteArray bytes("untouched");
    // Cleared so that the message of readText cannot satisfy the check on readFile.
    error.clear();
    QVERIFY(!textfile::readFile(name, &bytes, &error));
    QCOMPARE(bytes, QByteArray("untouched"));
    QVERIFY2(error.contains(QDir::toNativeSeparators(name)), qPrintable(error));
}

// Files read to their size, short of it, and past a size of zero (the /proc kind, which
// says nothing of its length): the bytes are those of a plain read, the limits hold.
void tst_TextFile::readRegularFileSizes_data()
{
    QTest::addColumn<QString>("file"); // "" is a regular file of 70,000 bytes
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<qint64>("maxSize");
    QTest::addColumn<bool>("refused");

    // A limit or maximum of -1 means none. The limit cuts the result short without an error, while
    // the maximum refuses the whole file.
    QTest::newRow("regular, whole") << QString() << qint64(-1) << qint64(-1) << false;
    QTest::newRow("regular, first bytes") << QString() << qint64(100) << qint64(-1) << false;
    // The maximum itself is still allowed: 70,000 bytes pass at 70000 and are refused at 69999.
    QTest::newRow("regular, at its maximum") << QString() << qint64(-1) << qint64(70000) << false;
    QTest::newRow("regular, above the maximum") << QString() << qint64(-1) << qint64(69999) << true;
    QTest::newRow("no size, whole")
        << QStringLiteral("/proc/self/limits") << qint64(-1) << qint64(-1) << false;
    QTest::newRow("no size, first bytes")
        << QStringLiteral("/proc/self/limits") << qint64(10) << qint64(-1) << false;
    // The size reported here is 0, so comparing it with the maximum is not enough: the excess
    // shows only in the bytes read.
    QTest::newRow("no size, above the maximum")
        << QStringLiteral("/proc/self/limits") << qint64(-1) << qint64(100) << true;
}

void tst_TextFile::readRegularFileSizes()
{
    QFETCH(QString, file);
    QFETCH(qint64, limit);
    QFETCH(qint64, maxSize);
    QFETCH(bool, refused);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The regular file is made here because its folder does not exist yet when the rows are built.
    if (file.isEmpty()) {
        file = dir.filePath(QStringLiteral("big.bin"));
        QByteArray bytes(70000, 0);
        // Neighbouring bytes differ, so a byte lost or doubled between two reads shifts the rest
        // and shows. Index 37, for example, gives 259, stored as 3.
        for (int i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i * 7);
        QVERIFY(writeRaw(file, bytes));
    } else if (!QFile::exists(file)) {
        QSKIP("no /proc here");
    }
    // Must come from a plain read, since the content under /proc depends on the running process.
    QByteArray expected = readRaw(file);
    if (limit >= 0)
        expected.truncate(limit);

    QByteArray bytes;
    QString why;
    const bool ok = fotolist::fileio::readRegularFile(file, &bytes, &why, limit, maxSize);
    QCOMPARE(ok, !refused);
    if (refused) {
        QVERIFY2(why.contains(QStringLiteral("слишком велик")), qPrintable(why));
        return;
    }
    // readRaw returns nothing on failure, and two empty arrays would compare equal without showing
    // that anything was read.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(bytes, expected);
}

// A source opened once and read in pieces: the header first, the rest later, as the file was
// when opened (grown or shrunk meanwhile); nothing but a regular file is opened, and a FIFO
// neither blocks nor is read.
void tst_TextFile::regularFileInPieces_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("refusal"); // empty: opened
    QTest::newRow("read in pieces") << "file" << QString();
    // The file is taken at its length when opened, so bytes appended later are not part of the
    // result.
    QTest::newRow("grown after opening") << "grown" << QString();
    // Reaching the end early is no error: the result is what the file still holds.
    QTest::newRow("shrunk after opening") << "shrunk" << QString();
    QTest::newRow("missing") << "missing" << QStringLiteral("файл или папка не найдены");
    QTest::newRow("a folder") << "folder" << QStringLiteral("это папка, а не файл");
    QTest::newRow("a FIFO") << "fifo"
                            << QStringLiteral("это не обычный файл (канал, устройство или сокет)");
}

void tst_TextFile::regularFileInPieces()
{
    QFETCH(QString, kind);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("p.jpg"));
    QByteArray bytes(70000, 0);
    for (int i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 13);
    // Puts at the name what the kind asks for. Nothing is made for "missing"; "grown" and "shrunk"
    // start as the same regular file as "file" and change only after opening.
    if (kind == QLatin1String("folder"))
        QVERIFY(QDir().mkdir(name));
    else if (kind == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
    else if (kind != QLatin1String("missing"))
        QVERIFY(writeRaw(name, bytes));

    fotolist::fileio::RegularFile file;
    QString why;
    // An empty refusal in the row means that opening must succeed.
    QCOMPARE(file.open(name, &why), refusal.isEmpty());
    if (!refusal.isEmpty()) {
        QCOMPARE(why, refusal);
        return;
    }
    QCOMPARE(file.size(), bytes.size());
    // Reads just the header. 100 of 70,000 bytes are in hand, so the file is not yet whole, and
    // the change below falls between the two reads.
    QVERIFY(file.readTo(100, &why));
    QCOMPARE(file.data(), bytes.left(100));
    QVERIFY(!file.whole());
    QByteArray expected = bytes;
    if (kind == QLatin1String("grown")) {
        // This second handle closes at the end of the block, which flushes the four bytes to the
        // file before reading goes on. The expected bytes stay the original 70,000.
        QFile more(name);
        QVERIFY(more.open(QIODevice::Append));
        QVERIFY(more.write("more") == 4);
    } else if (kind == QLatin1String("shrunk")) {
        // The new length lies beyond the 100 bytes already read, so the header remains valid and
        // only the rest is shorter.
        QVERIFY(QFile::resize(name, 30000));
        expected.truncate(30000);
    }
    QVERIFY(file.readAll(&why));
    QVERIFY(file.whole());
    // The header and the rest come back as one array, with the first 100 bytes neither missing nor
    // repeated.
    QCOMPARE(file.take(), expected);
}

void tst_TextFile::writeFileAtomic()
{
    // Both writers must meet the same expectations; the flag only picks the function called.
    for (const bool withoutSync : {false, true}) {
        const auto write = [&](const QString &name, const QByteArray &bytes, QString *error) {
            return withoutSync ? textfile::writeFileReplacing(name, bytes, error)
                               : textfile::writeFileAtomic(name, bytes, error);
        };
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString name = dir.filePath(QStringLiteral("out.kpg"));
        // The length is given because the array contains a zero byte, at which a plain C string
        // would end: 9 characters, CR LF and three more bytes make 14.
        const QByteArray first("[Project]\r\n\x98\x00\xFF", 14);
        const QByteArray second("x");

        QString error;
        QVERIFY2(write(name, first, &error), qPrintable(error));
        QCOMPARE(readRaw(name), first);
        // Overwriting replaces the whole file, shorter or not, and leaves no temporary beside it.
        QVERIFY2(write(name, second, &error), qPrintable(error));
        QCOMPARE(readRaw(name), second);
        QVERIFY2(write(name, QByteArray(), &error), qPrintable(error));
        // A missing file would also report size 0; the listing that follows shows that out.kpg is
        // really there.
        QCOMPARE(QFileInfo(name).size(), 0);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"out.kpg"});
        // Temporary files are commonly readable by their owner alone, and the finished file must
        // not end up with such permissions.
        QVERIFY(QFileInfo(name).permissions() & QFile::ReadOther);
    }
}

void tst_TextFile::writeFails_data()
{
    QTest::addColumn<QString>("relativeName");
    QTest::addColumn<bool>("readOnlyFolder");
    QTest::addColumn<bool>("withoutSync");

    // Both writers: the one that waits for the disk and the one for pages and copies.
    for (const bool withoutSync : {false, true}) {
        // The prefix keeps the row names of the two writers apart, so a failure tells which one it
        // was.
        const char *writer = withoutSync ? "replacing: " : "atomic: ";
        QTest::addRow("%sread-only folder", writer)
            << QStringLiteral("locked/out.kpg") << true << withoutSync;
        QTest::addRow("%sparent is a file", writer)
            << QStringLiteral("plain.txt/out.kpg") << false << withoutSync;
        QTest::addRow("%smissing folder", writer)
            << QStringLiteral("nowhere/out.kpg") << false << withoutSync;
        // The folder keeps its normal permissions here and already holds a file; the write has to
        // fail because the target name is a folder.
        QTest::addRow("%starget is a folder", writer)
            << QStringLiteral("locked") << false << withoutSync;
    }
}

void tst_TextFile::writeFails()
{
    QFETCH(QString, relativeName);
    QFETCH(bool, readOnlyFolder);
    QFETCH(bool, withoutSync);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString locked = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    const QByteArray old("old\r\ncontent\r\n");
    QVERIFY(writeRaw(dir.filePath(QStringLiteral("locked/out.kpg")), old));
    QVERIFY(writeRaw(dir.filePath(QStringLiteral("plain.txt")), "plain"));
    // Kept so that the attempt can put them back after the write.
    const QFileDevice::Permissions lockedPermissions = QFile::permissions(locked);
    if (readOnlyFolder)
        QVERIFY(QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner));

    // The checks sit inside the lambda because it may have to run without privileges. A failed
    // QVERIFY leaves only the lambda, which is why nothing is checked after the call.
    const auto attempt = [&] {
        const QString name = dir.filePath(relativeName);
        QString error;
        const bool written = withoutSync ? textfile::writeFileReplacing(name, "new", &error)
                                         : textfile::writeFileAtomic(name, "new", &error);
        // Restored before the first check, since a failing check returns at once and QTemporaryDir
        // could not then empty a read-only folder.
        QFile::setPermissions(locked, lockedPermissions);

        QVERIFY(!written);
        QVERIFY2(error.contains(QDir::toNativeSeparators(name)), qPrintable(error));
        QVERIFY2(error.startsWith(QStringLiteral("Не могу записать файл")), qPrintable(error));
        // Nothing that was there before is touched, and no temporary is left behind.
        QCOMPARE(readRaw(dir.filePath(QStringLiteral("locked/out.kpg"))), old);
        QCOMPARE(readRaw(dir.filePath(QStringLiteral("plain.txt"))), QByteArray("plain"));
        QCOMPARE(QDir(locked).entryList(QDir::Files | QDir::Hidden), QStringList {"out.kpg"});
        // The parent folder is listed as well, since for the row whose target is the folder itself
        // a temporary would lie beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList {"locked", "plain.txt"}));
    };
    // Permission bits do not stop root from writing: into the read-only folder it tries without
    // the privileges that override them.
    if (readOnlyFolder)
        RUN_WITHOUT_PRIVILEGES(attempt);
    else
        attempt();
}

void tst_TextFile::templateEncoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    // Plain ASCII is valid UTF-8 too, but without a declaration it counts as code page 1251.
    QTest::newRow("ascii") << QByteArray("<p>~InsertTable~</p>") << int(textfile::Encoding::Cp1251);
    QTest::newRow("cp1251 Cyrillic")
        << QByteArray("<p>\xD2\xE5\xEC\xE0</p>") << int(textfile::Encoding::Cp1251);
    QTest::newRow("byte-order mark")
        << QByteArray("\xEF\xBB\xBF<p>") << int(textfile::Encoding::Utf8Bom);
    // These bytes are all ASCII as well, so the declaration alone turns the answer to UTF-8.
    QTest::newRow("meta charset") << QByteArray("<meta charset=utf-8>")
                                  << int(textfile::Encoding::Utf8);
    QTest::newRow("meta charset quoted, spaced")
        << QByteArray("<META name=x CHARSET = 'UTF8'>") << int(textfile::Encoding::Utf8);
    // 0xD2 followed by "<" is not valid UTF-8, yet the declaration decides. The tag need not be
    // closed, nor anything follow the value.
    QTest::newRow("meta charset in mixed case, last in the file")
        << QByteArray("\xD2<p>\n<Meta ChArSeT=Utf-8") << int(textfile::Encoding::Utf8);
    QTest::newRow("meta cp1251") << QByteArray("<meta charset=windows-1251>\xD2")
                                 << int(textfile::Encoding::Cp1251);
    // Without a mark or a declaration, well-formed pairs of bytes are enough for UTF-8 here,
    // whereas decode reads unmarked UTF-8 as code page 1251.
    QTest::newRow("valid UTF-8") << QByteArray("<p>\xD0\xA2\xD0\xB5</p>")
                                 << int(textfile::Encoding::Utf8);
    // The last 0xD0 has "<" after it where a continuation byte belongs; one broken sequence makes
    // the whole template code page 1251.
    QTest::newRow("broken UTF-8") << QByteArray("<p>\xD0\xA2\xD0</p>")
                                  << int(textfile::Encoding::Cp1251);
}

void tst_TextFile::templateEncoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QCOMPARE(int(textfile::templateEncoding(bytes)), encoding);
}

// Text and files need no display, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(tst_TextFile)
#include "tst_textfile.moc"
