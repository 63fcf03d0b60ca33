// Captions taken from photos: the caption file beside a photo, XMP, IPTC and EXIF in real JPEG
// files, the order in which they count, filling a project's captions, and hostile headers.

#include "meta/captionfill.h"
#include "meta/jpeghead.h"
#include "meta/photocaption.h"
#include "meta/photometa.h"
#include "metafixture.h"
#include "model/project.h"
#include "testfiles.h"
#include "text/cp1251.h"
#include "text/phototext.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace fotolist;
using namespace metafixture;

// Lets the enum be stored in a QVariant, which the test columns need. The macro belongs outside
// any namespace, hence the full name, and before the first use in addColumn.
Q_DECLARE_METATYPE(fotolist::CaptionSource)

namespace {

using Files = QMap<QString, QByteArray>; // file name in the folder -> bytes

// Its letters exist in code page 1251 as well as in Unicode, so one expected text serves the rows
// for every encoding.
const QString Sunset = QStringLiteral("Закат над Невой");

QByteArray utf8(const QString &s)
{
    return s.toUtf8();
}

// IMG_0001.jpg with the given header segments, and the other files beside it.
QString writePhoto(const QTemporaryDir &dir, const QList<QByteArray> &segments,
                   const Files &files = {})
{
    // The name is fixed because the rows name their caption files after it. The photo lives as
    // long as the caller's temporary folder.
    const QString photo = dir.filePath(QStringLiteral("IMG_0001.jpg"));
    testfiles::writeFile(photo, jpegWith(segments));
    for (auto it = files.begin(); it != files.end(); ++it)
        testfiles::writeFile(dir.filePath(it.key()), it.value());
    return photo;
}

// An EXIF UserComment starts with an eight-byte character code. Shorter codes are filled up with
// zeros, and an empty one gives eight zeros, meaning undefined. A longer code would not be cut.
QByteArray userComment(const QByteArray &code, const QByteArray &text)
{
    return code.leftJustified(8, '\0') + text;
}

} // namespace

// sources() tries the readers one by one, precedence() tries them together, and hostile() feeds
// damaged headers straight to the parser, without a file. The remaining tests cover size limits,
// filling a project and how far a file is read.
class tst_PhotoMeta : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sources_data();
    void sources();
    void precedence_data();
    void precedence();
    void sidecarLimits();
    void fillKeepsWrittenCaptions();
    void hostile_data();
    void hostile();
    void headStopsAtScan();
};

void tst_PhotoMeta::sources_data()
{
    QTest::addColumn<QList<QByteArray>>("segments");
    QTest::addColumn<Files>("files");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<CaptionSource>("source");

    const QByteArray bom("\xEF\xBB\xBF");
    // Line ends and the blanks around them shrink to one space, and the empty line adds none, so
    // the three pieces read as one caption. The mark itself must not end up in the text.
    QTest::newRow("sidecar .jpg.txt, UTF-8 with mark, lines joined")
        << QList<QByteArray> {}
        << Files {{"IMG_0001.jpg.txt", bom + utf8("  Закат\r\nнад\n\n Невой \r\n")}} << Sunset
        << CaptionSource::Sidecar;
    // Neither this row nor the next has a mark, so the encoding has to be worked out from the
    // bytes.
    QTest::newRow("sidecar .txt, code page 1251")
        << QList<QByteArray> {} << Files {{"IMG_0001.txt", cp1251::fromUnicode(Sunset)}} << Sunset
        << CaptionSource::Sidecar;
    QTest::newRow("sidecar .txt, UTF-8 without mark")
        << QList<QByteArray> {} << Files {{"IMG_0001.txt", utf8(Sunset)}} << Sunset
        << CaptionSource::Sidecar;
    // FF FE announces little-endian, and false asks utf16() for the same order.
    QTest::newRow("sidecar .txt, UTF-16 with mark")
        << QList<QByteArray> {}
        << Files {{"IMG_0001.txt", QByteArray("\xFF\xFE") + utf16(Sunset, false)}} << Sunset
        << CaptionSource::Sidecar;
    QTest::newRow(".jpg.txt before .txt")
        << QList<QByteArray> {}
        << Files {{"IMG_0001.jpg.txt", utf8(Sunset)}, {"IMG_0001.txt", "other"}} << Sunset
        << CaptionSource::Sidecar;
    // Blanks and line ends come to nothing once trimmed, and the search goes on to the metadata
    // instead of returning an empty caption.
    QTest::newRow("a blank sidecar counts as none")
        << QList<QByteArray> {xmpSegment(xmpAlt("description", {{"x-default", Sunset}}))}
        << Files {{"IMG_0001.jpg.txt", " \r\n\t"}} << Sunset << CaptionSource::XmpDescription;

    // The default language wins although it stands second.
    QTest::newRow("XMP description, x-default among languages")
        << QList<QByteArray> {xmpSegment(
               xmpAlt("description", {{"en", "Sunset"}, {"x-default", Sunset}}))}
        << Files {} << Sunset << CaptionSource::XmpDescription;
    QTest::newRow("XMP description, the first language without x-default")
        << QList<QByteArray> {xmpSegment(xmpAlt("description", {{"ru", Sunset}, {"en", "Sunset"}}))}
        << Files {} << Sunset << CaptionSource::XmpDescription;
    // The fallback works inside one XMP packet as well: a description of blanks counts as absent
    // and the title is used.
    QTest::newRow("XMP title when the description is blank")
        << QList<QByteArray> {xmpSegment(xmpAlt("description", {{"x-default", "  "}})
                                         + xmpAlt("title", {{"x-default", Sunset}}))}
        << Files {} << Sunset << CaptionSource::XmpTitle;
    // Entities are decoded first, and the line break that &#10; stands for then becomes a space,
    // as in caption files.
    QTest::newRow("XMP with entities and a line break")
        << QList<QByteArray> {xmpSegment(
               xmpAlt("description", {{"x-default", "Нева &amp; &quot;Аврора&quot;&#10;вечером"}}))}
        << Files {} << QStringLiteral("Нева & \"Аврора\" вечером") << CaptionSource::XmpDescription;

    // The second argument writes the 1:90 record that declares UTF-8. The rows that follow leave
    // it out, and the reader must judge the bytes.
    QTest::newRow("IPTC in UTF-8 by 1:90") << QList<QByteArray> {iptcSegment(utf8(Sunset), true)}
                                           << Files {} << Sunset << CaptionSource::IptcCaption;
    QTest::newRow("IPTC without a character set, UTF-8 bytes")
        << QList<QByteArray> {iptcSegment(utf8(Sunset), false)} << Files {} << Sunset
        << CaptionSource::IptcCaption;
    QTest::newRow("IPTC without a character set, code page 1251")
        << QList<QByteArray> {iptcSegment(cp1251::fromUnicode(Sunset), false)} << Files {} << Sunset
        << CaptionSource::IptcCaption;
    // Together with the next row this shows that a byte above 7F does not settle the encoding by
    // itself: here such bytes make up a whole Russian word.
    QTest::newRow("IPTC without a character set, code page 1251 among Latin letters")
        << QList<QByteArray> {iptcSegment(
               "Nikon D700, " + cp1251::fromUnicode(QStringLiteral("Москва")), false)}
        << Files {} << QStringLiteral("Nikon D700, Москва") << CaptionSource::IptcCaption;
    // FC is ü in Latin-1 but ь in code page 1251, so the wrong choice would give "Mьller am See".
    QTest::newRow("IPTC without a character set, Latin-1")
        << QList<QByteArray> {iptcSegment(QByteArray("M\xFCller am See"), false)} << Files {}
        << QStringLiteral("Müller am See") << CaptionSource::IptcCaption;

    // In the tags, 2 is the EXIF type for ASCII text and 7 the type for undefined bytes, which
    // UserComment uses because it carries its own character code.
    QTest::newRow("EXIF ImageDescription, UTF-8")
        << QList<QByteArray> {exifSegment({{ImageDescription, 2, ascii(utf8(Sunset))}}, {})}
        << Files {} << Sunset << CaptionSource::ExifDescription;
    // The last argument makes the whole block big-endian, so tags, counts and offsets must be read
    // in that order too. The text is single bytes and is not affected.
    QTest::newRow("EXIF ImageDescription, big-endian, code page 1251") << QList<QByteArray> {
        exifSegment({{ImageDescription, 2, ascii(cp1251::fromUnicode(Sunset))}}, {},
                    true)} << Files {} << Sunset << CaptionSource::ExifDescription;
    // The blanks after the placeholder are part of the stored value, so it has to be recognised
    // with them present.
    QTest::newRow("a camera's placeholder gives way to UserComment")
        << QList<QByteArray> {exifSegment(
               {{ImageDescription, 2, ascii("OLYMPUS DIGITAL CAMERA         ")}},
               {{UserComment, 7, userComment("ASCII", "Sunset")}})}
        << Files {} << QStringLiteral("Sunset") << CaptionSource::ExifUserComment;
    // No other source is present, so the result must be empty with source None and not the maker's
    // name.
    QTest::newRow("ImageDescription equal to Make is no caption") << QList<QByteArray> {
        exifSegment({{ImageDescription, 2, ascii("Canon")}, {Make, 2, ascii("Canon")}},
                    {})} << Files {} << QString() << CaptionSource::None;
    // The code says UNICODE but not the byte order; without a mark the text follows the order of
    // the EXIF block, here and in the next row.
    QTest::newRow("UserComment UNICODE, little-endian block")
        << QList<QByteArray> {exifSegment(
               {}, {{UserComment, 7, userComment("UNICODE", utf16(Sunset, false))}})}
        << Files {} << Sunset << CaptionSource::ExifUserComment;
    QTest::newRow("UserComment UNICODE, big-endian block") << QList<QByteArray> {
        exifSegment({}, {{UserComment, 7, userComment("UNICODE", utf16(Sunset, true))}},
                    true)} << Files {} << Sunset << CaptionSource::ExifUserComment;
    // The block is little-endian while the text opens with FE FF, so the text's own mark must win
    // over the block's order.
    QTest::newRow("UserComment UNICODE, its own byte-order mark") << QList<QByteArray> {exifSegment(
        {}, {{UserComment, 7, userComment("UNICODE", "\xFE\xFF" + utf16(Sunset, true))}}, false)}
                                                                  << Files {} << Sunset
                                                                  << CaptionSource::ExifUserComment;
    // The length 16 counts 11 letters and blanks of the caption, 2 trailing blanks and 3 zeros;
    // without it the array would end at the first zero.
    QTest::newRow("UserComment ASCII, trailing blanks and NULs")
        << QList<QByteArray> {exifSegment(
               {}, {{UserComment, 7, userComment("ASCII", QByteArray("On the Neva  \0\0\0", 16))}})}
        << Files {} << QStringLiteral("On the Neva") << CaptionSource::ExifUserComment;
    // The character code is eight zeros, so the reader has to find out the encoding as it does for
    // unmarked IPTC text.
    QTest::newRow("UserComment undefined, UTF-8 bytes")
        << QList<QByteArray> {exifSegment({}, {{UserComment, 7, userComment("", utf8(Sunset))}})}
        << Files {} << Sunset << CaptionSource::ExifUserComment;
    // Two bytes make a character here: 46 7C is 日 and 4B 5C is 本. All four are also printable
    // ASCII, so the JIS code alone tells how to read them.
    QTest::newRow("UserComment JIS")
        << QList<QByteArray> {exifSegment(
               {}, {{UserComment, 7, userComment("JIS", "\x46\x7C\x4B\x5C")}})}
        << Files {} << QStringLiteral("日本") << CaptionSource::ExifUserComment;
    QTest::newRow("UserComment of blanks only (cameras fill it so)")
        << QList<QByteArray> {exifSegment(
               {}, {{UserComment, 7, userComment("ASCII", QByteArray(40, ' '))}})}
        << Files {} << QString() << CaptionSource::None;
    QTest::newRow("nothing at all")
        << QList<QByteArray> {} << Files {} << QString() << CaptionSource::None;
}

// The source is compared as well as the text, because most rows expect the same text and a caption
// taken from the wrong place would otherwise pass.
void tst_PhotoMeta::sources()
{
    QFETCH(QList<QByteArray>, segments);
    QFETCH(Files, files);
    QFETCH(QString, caption);
    QFETCH(CaptionSource, source);
    QTemporaryDir dir;
    const PhotoCaption found = photoCaption(writePhoto(dir, segments, files));
    QCOMPARE(found.text, caption);
    QCOMPARE(found.source, source);
}

// Every combination of the seven sources: the first present in the order of the list wins.
void tst_PhotoMeta::precedence_data()
{
    QTest::addColumn<int>("present");
    QTest::addColumn<int>("winner");
    // The position in this list is at once the bit in present and the rank of the source, the
    // lowest bit ranking highest.
    const char *const names[]
        = {"jpg.txt",          "txt",        "XMP description", "XMP title", "IPTC",
           "ImageDescription", "UserComment"};
    // Runs from 1 to 127; zero is left out because the search for the lowest bit would not end
    // without one.
    for (int present = 1; present < (1 << 7); ++present) {
        int winner = 0;
        // Finds the lowest set bit: for present = 12, bits 2 and 3, the winner is 2, so the XMP
        // description beats the XMP title.
        while (!(present & (1 << winner)))
            ++winner;
        QStringList row;
        for (int i = 0; i < 7; ++i) {
            if (present & (1 << i))
                row.append(QLatin1String(names[i]));
        }
        QTest::newRow(row.join(QLatin1String(" + ")).toUtf8().constData()) << present << winner;
    }
}

void tst_PhotoMeta::precedence()
{
    QFETCH(int, present);
    QFETCH(int, winner);
    // A different text for each source, so the caption shows which one was used.
    const auto text = [](int i) { return QStringLiteral("Подпись %1").arg(i); };
    const auto has = [&](int i) { return (present & (1 << i)) != 0; };
    Files files;
    if (has(0))
        files.insert(QStringLiteral("IMG_0001.jpg.txt"), utf8(text(0)));
    if (has(1))
        files.insert(QStringLiteral("IMG_0001.txt"), utf8(text(1)));
    QList<QByteArray> segments;
    // Description and title go into one packet, so has(2) and has(3) together still add a single
    // XMP segment.
    QString xmp;
    if (has(2))
        xmp += xmpAlt(QStringLiteral("description"), {{QStringLiteral("x-default"), text(2)}});
    if (has(3))
        xmp += xmpAlt(QStringLiteral("title"), {{QStringLiteral("x-default"), text(3)}});
    // The EXIF block first, as cameras write it; the others after it.
    QList<Tag> ifd0;
    QList<Tag> exif;
    if (has(5))
        ifd0.append({ImageDescription, 2, ascii(utf8(text(5)))});
    if (has(6))
        exif.append({UserComment, 7, userComment("UNICODE", utf16(text(6), false))});
    // An EXIF block is added just when it has a tag to carry. It comes ahead of the higher-ranking
    // XMP and IPTC, so taking the first segment in the file would give a wrong winner.
    if (!ifd0.isEmpty() || !exif.isEmpty())
        segments.append(exifSegment(ifd0, exif));
    if (!xmp.isEmpty())
        segments.append(xmpSegment(xmp));
    if (has(4))
        segments.append(iptcSegment(utf8(text(4)), true));

    QTemporaryDir dir;
    const PhotoCaption found = photoCaption(writePhoto(dir, segments, files));
    QCOMPARE(found.text, text(winner));
    // Both caption files report Sidecar. From 2 on, the number of the enum value has to equal the
    // position in the list, so a change to the order of CaptionSource must be matched in
    // precedence_data().
    QCOMPARE(int(found.source), winner <= 1 ? int(CaptionSource::Sidecar) : winner);
}

// The photo carries an EXIF description throughout, so "from EXIF" shows that a caption file was
// passed over and the search went on.
void tst_PhotoMeta::sidecarLimits()
{
    QTemporaryDir dir;
    const QString photo
        = writePhoto(dir, {exifSegment({{ImageDescription, 2, ascii("from EXIF")}}, {})});
    const QString sidecar = photo + QStringLiteral(".txt");

    // A long caption is cut where the project file would cut it, never inside a character.
    testfiles::writeFile(
        sidecar,
        utf8(QString(phototext::MaxCaptionLength - 1, QChar(u'ж')) + QStringLiteral("😀 tail")));
    PhotoCaption found = photoCaption(photo);
    QCOMPARE(found.source, CaptionSource::Sidecar);
    // The smiley takes two UTF-16 units, and the limit falls between them. It is dropped whole,
    // which leaves one unit less than the limit.
    QCOMPARE(found.text.size(), phototext::MaxCaptionLength - 1);

    // Larger than any caption: not a caption file.
    testfiles::writeFile(sidecar, QByteArray(MaxSidecarSize + 1, 'x'));
    QCOMPARE(photoCaption(photo).text, QStringLiteral("from EXIF"));

    // A FIFO is never opened (it would wait for a writer), nor a folder read.
    QFile::remove(sidecar);
    // The old caption file is removed first because mkfifo fails on a name that exists. Should the
    // FIFO be opened for reading after all, the test would hang here and not fail.
    QCOMPARE(::mkfifo(QFile::encodeName(sidecar).constData(), 0600), 0);
    // Blocks the second caption file name as well, so neither of the two can supply a caption.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("IMG_0001.txt")));
    QCOMPARE(photoCaption(photo).text, QStringLiteral("from EXIF"));
}

// A caption counts as written when it is neither blank nor the name the picture was added with;
// those are kept, the others filled from the photo.
void tst_PhotoMeta::fillKeepsWrittenCaptions()
{
    QTemporaryDir dir;
    struct Pic {
        const char *name;
        QList<QByteArray> segments;
        QString caption; // as the project holds it before; "=" for the name it was added with
        QString after;
    };
    // The photos carry the same IPTC caption except none.jpg, which has no metadata. "renamed"
    // equals its file's base name, so it is treated like a caption nobody wrote, even though it
    // was set explicitly.
    const QList<Pic> pics = {
        {"written.jpg",
         {iptcSegment(utf8(Sunset), true)},
         QStringLiteral("Моя подпись"),
         QStringLiteral("Моя подпись")},
        {"added.jpg", {iptcSegment(utf8(Sunset), true)}, QStringLiteral("="), Sunset},
        {"renamed.jpg", {iptcSegment(utf8(Sunset), true)}, QStringLiteral("renamed"), Sunset},
        {"blank.jpg", {iptcSegment(utf8(Sunset), true)}, QStringLiteral("  "), Sunset},
        {"none.jpg", {}, QString(), QString()},
    };
    Project project;
    project.NewProject(dir.path());
    // The theme has to be made current before pictures are added: AddPicNode is not told a theme,
    // and the checks below look for the pictures under this one.
    project.setThemeNode(project.AddThemeNode());
    for (const Pic &pic : pics) {
        const QString file = dir.filePath(QLatin1String(pic.name));
        testfiles::writeFile(file, jpegWith(pic.segments));
        KpNode *node = project.AddPicNode(file, false);
        // For "=" the caption that AddPicNode gave the picture is left alone.
        if (pic.caption != QLatin1String("="))
            picObject(node)->SetCaption(pic.caption);
    }
    // Building the project marks it as modified, so the flag is cleared to show what the fill
    // itself does.
    project.SetModified(false);

    const CaptionFill fill = fillCaptionsFromPhotos(project, {project.ThemeNode()});
    // added, renamed and blank are filled, written is kept, and none has nothing to offer: 3 + 1 +
    // 1 makes the five pictures.
    QCOMPARE(fill.filled, 3);
    QCOMPARE(fill.kept, 1);
    QCOMPARE(fill.missing, 1);
    QVERIFY(project.Modified());
    // Children stand in the order they were added, so the index into pics matches.
    for (int i = 0; i < pics.size(); ++i)
        QCOMPARE(picObject(project.ThemeNode()->child(i))->Caption(), pics[i].after);

    // Again: nothing is left to fill, and the project is not marked.
    project.SetModified(false);
    const CaptionFill again = fillCaptionsFromPhotos(project, {project.ThemeNode()});
    QCOMPARE(again.filled, 0);
    // The three captions filled before now count as written, together with written.jpg, which
    // makes four.
    QCOMPARE(again.kept, 4);
    QVERIFY(!project.Modified());
}

void tst_PhotoMeta::hostile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    // An empty value does not demand an empty result; hostile() then checks no more than the
    // length of the caption.
    QTest::addColumn<QString>("caption"); // what is still found

    const QByteArray plain = plainJpeg();
    const QByteArray good = xmpSegment(
        xmpAlt(QStringLiteral("description"), {{QStringLiteral("x-default"), Sunset}}));
    // Puts a sound XMP segment right after the two-byte start of image and the damaged part behind
    // it. The expected caption shows that a fault later in the header does not lose what was
    // already found.
    const auto afterGood = [&](const QByteArray &bad) { return plain.left(2) + good + bad; };

    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("start of image only") << QByteArray("\xFF\xD8") << QString();
    QTest::newRow("not a JPEG") << QByteArray("GIF89a\xFF\xE1\x00\x10") << QString();
    // The length claims 65535 bytes but 14 follow. The array length 18 covers the marker, the
    // length and the signature with its closing zero.
    QTest::newRow("segment length past the end") << afterGood(QByteArray("\xFF\xED\xFF\xFF"
                                                                         "Photoshop 3.0\0",
                                                                         18))
                                                 << Sunset;
    // The length includes its own two bytes, so 1 is impossible; taking 2 off without a check
    // would give a body of -1 bytes.
    QTest::newRow("segment length below two")
        << afterGood(QByteArray("\xFF\xE1\x00\x01", 4)) << Sunset;
    QTest::newRow("cut inside the length") << afterGood(QByteArray("\xFF\xE1\x00", 3)) << Sunset;
    // FF may be repeated as padding before a marker, so skipping it must also stop at the end of
    // the data when no marker comes.
    QTest::newRow("fill bytes to the end") << afterGood(QByteArray(100, '\xFF')) << Sunset;

    // Photoshop resources and IPTC records that claim more than there is.
    const QByteArray ps("Photoshop 3.0\0", 14);
    // The resource claims 7FFFFFFF bytes and three follow. Adding such a size to a position in 32
    // bits would overflow, so it has to be compared with what is left.
    QTest::newRow("8BIM size past the end") << afterGood(
        segment(0xED, ps + QByteArray("8BIM\x04\x04\x00\x00\x7F\xFF\xFF\xFF", 12) + "\x1C\x02\x78"))
                                            << Sunset;
    // The name's length byte says 255 and the block ends right there.
    QTest::newRow("8BIM name past the end")
        << afterGood(segment(0xED, ps + QByteArray("8BIM\x04\x04\xFF", 7))) << Sunset;
    // 7F FF is the largest plain length, 32767, with the five bytes of "short" behind it.
    QTest::newRow("IIM record length past the end") << afterGood(
        segment(0xED, ps + photoshopResource(0x0404, QByteArray("\x1C\x02\x78\x7F\xFFshort", 10))))
                                                    << Sunset;
    // With the top bit set, the other 15 bits tell how many length bytes follow: FF FF asks for
    // 32767 of them and one is there.
    QTest::newRow("IIM extended length of 32767 bytes") << afterGood(
        segment(0xED, ps + photoshopResource(0x0404, QByteArray("\x1C\x02\x78\xFF\xFF\x01", 6))))
                                                        << Sunset;
    // 80 04 announces a four-byte length, and FF FF FF FF makes it 4294967295, which is negative
    // in a signed 32-bit number. "ab" is a separate literal because both letters would otherwise
    // be read as hex digits of the last escape.
    QTest::newRow("IIM extended length past the end") << afterGood(segment(
        0xED,
        ps
            + photoshopResource(0x0404,
                                QByteArray("\x1C\x02\x78\x80\x04\xFF\xFF\xFF\xFF"
                                           "ab",
                                           11)))) << Sunset;

    // EXIF whose offsets and counts point outside the block.
    QByteArray tiffBad
        = tiff({{ImageDescription, 2, ascii("a description that is long")}}, {}, false);
    // The entry begins after the 8-byte header and the 2-byte entry count; tag, type and count
    // take 8 more bytes before the offset. The description is longer than four bytes, so the field
    // holds an offset and not the text.
    tiffBad[8 + 2 + 8] = '\xF0'; // the value's offset, far past the end
    tiffBad[8 + 2 + 9] = '\xFF';
    QTest::newRow("EXIF value offset past the end")
        << afterGood(segment(0xE1, QByteArray("Exif\0\0", 6) + tiffBad)) << Sunset;
    // The header itself is sound, but its directory offset is 65535 in a TIFF block of 8 bytes.
    QTest::newRow("EXIF directory offset past the end")
        << afterGood(segment(0xE1, QByteArray("Exif\0\0II\x2A\x00\xFF\xFF\x00\x00", 14))) << Sunset;
    // The directory offset 8 is right and the count can be read, but no entry follows, so the loop
    // over entries must stop at the end of the block.
    QTest::newRow("EXIF directory of 65535 entries")
        << afterGood(segment(0xE1, QByteArray("Exif\0\0II\x2A\x00\x08\x00\x00\x00\xFF\xFF", 16)))
        << Sunset;
    // Three bytes make one whole UTF-16 unit, the A, and half of another, which is dropped. No
    // sound XMP goes in front in this row, because the comment itself is what must be found.
    QByteArray commentBad = tiff(
        {}, {{UserComment, 7, userComment("UNICODE", QByteArray("\x41\x00\x42", 3))}}, false);
    QTest::newRow("UserComment UNICODE of an odd length")
        << plain.left(2) + segment(0xE1, QByteArray("Exif\0\0", 6) + commentBad)
        << QStringLiteral("A");

    // XMP that is not well-formed: what came before the fault is kept.
    QByteArray cut = good.mid(4);
    // mid(4) took off the marker and the length, and segment() writes new ones to fit. The fault
    // therefore lies in the XML alone and not in the segment around it.
    cut.chop(60);
    QTest::newRow("XMP cut in the middle") << plain.left(2) + segment(0xE1, cut) << Sunset;
    QTest::newRow("XMP of junk") << plain.left(2)
            + segment(0xE1, QByteArray("http://ns.adobe.com/xap/1.0/\0<<<&&&\xFF\xFE", 37))
                                 << QString();
    // Each entity repeats the one before it eight times, so f stands for 24 x 8 x 8 x 8 x 8 x 8 =
    // 786432 characters and the title for four times that. Whatever the reader makes of it, the
    // caption must stay within the usual limit.
    QTest::newRow("XMP entity expansion") << plain.left(2)
            + segment(0xE1,
                      QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
                          + "<!DOCTYPE x [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaa\"><!ENTITY b "
                            "\"&a;&a;&a;&a;&a;&a;&a;&a;\">"
                            "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d "
                            "\"&c;&c;&c;&c;&c;&c;&c;&c;\">"
                            "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;\"><!ENTITY f "
                            "\"&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
                            "<x "
                            "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>&f;&f;&f;&f;</"
                            "dc:title></x>")
                                          << QString();
}

// The bytes go to readPhotoMeta without a file. Besides the caption, the test checks that the
// segment list stays inside the input.
void tst_PhotoMeta::hostile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, caption);
    const PhotoMeta meta = readPhotoMeta(bytes);
    const PhotoCaption found = metaCaption(meta);
    if (caption.isEmpty())
        QVERIFY2(found.text.size() <= phototext::MaxCaptionLength, qPrintable(found.text.left(80)));
    else
        QCOMPARE(found.text, caption);
    // Segment bodies are expected to point into bytes and not to be copies, so each has to begin
    // and end within the array, which must outlive them.
    for (const jpeghead::Segment &s : jpeghead::segments(bytes)) {
        QVERIFY(s.body.data() >= bytes.constData());
        QVERIFY(s.body.data() + s.body.size() <= bytes.constData() + bytes.size());
    }
}

void tst_PhotoMeta::headStopsAtScan()
{
    QTemporaryDir dir;
    const QByteArray photo = jpegWith({iptcSegment(utf8(Sunset), true)});
    const QString file = dir.filePath(QStringLiteral("a.jpg"));
    testfiles::writeFile(file, photo);
    QByteArray head;
    QVERIFY(jpeghead::readHead(file, &head, nullptr));
    // FF DA starts the scan, the compressed picture data. The head ends just before this marker
    // and does not include it.
    const qsizetype scan = photo.indexOf(QByteArray("\xFF\xDA"));
    QCOMPARE(head, photo.left(scan));

    // Segments without end before the scan: the read stops at its bound.
    QByteArray many = QByteArray("\xFF\xD8");
    const QByteArray filler = segment(0xE2, QByteArray(65000, 'i'));
    // Adds whole segments until the data is longer than the bound, so the limit is reached before
    // the scan.
    while (many.size() <= jpeghead::MaxHeadSize)
        many += filler;
    // mid(2) drops the photo's own start of image, since many already begins with one. The scan is
    // still in the file, but beyond the bound.
    testfiles::writeFile(file, many + photo.mid(2));
    QVERIFY(jpeghead::readHead(file, &head, nullptr));
    // Exactly the bound, so the last segment in the head may be cut short, a case the segment
    // parser has to cope with as in hostile().
    QCOMPARE(head.size(), jpeghead::MaxHeadSize);

    QString why;
    // A file that cannot be read returns false with a reason, unlike a head that was merely cut at
    // the bound, which counts as success.
    QVERIFY(!jpeghead::readHead(dir.filePath(QStringLiteral("missing.jpg")), &head, &why));
    QVERIFY(!why.isEmpty());
}

QTEST_GUILESS_MAIN(tst_PhotoMeta)
#include "tst_photometa.moc"
