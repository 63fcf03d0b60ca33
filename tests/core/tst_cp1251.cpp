/*
 * Checks the cp1251 functions: conversion to and from bytes, upper-casing, comparison without
 * case, and the search in upper case. The tests lean on one another: allBytesRoundTrip and
 * tableMatchesIconv pin down the byte table, and later tests take toUnicode of the 256 bytes as
 * their reference. In the same way the one-character upper() is compared with Qt's and then serves
 * as the measure for the string version. The remaining tests use rows of fixed examples or random
 * texts from a fixed seed. No test keeps state for another, so they can run singly.
 */
#include "text/cp1251.h"

#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <algorithm>
#include <cstdint>

using namespace fotolist;

// Qt Test pairs the slots by name: upper_data() fills the rows and upper() runs once for each of
// them. Renaming one slot of such a pair without the other leaves the test without its rows, and
// QFETCH then has nothing to fetch.
class tst_Cp1251 : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void allBytesRoundTrip();
    void tableMatchesIconv();
    void upper_data();
    void upper();
    void upperChangesExactlyTheLetters();
    void everyCodeUnitAsInTheTable();
    void equalsIgnoreCase_data();
    void equalsIgnoreCase();
    void canEncode_data();
    void canEncode();
    void fromUnicode_data();
    void fromUnicode();
    void indexOfUpperAsInTheUpperCasedCopy();
};

static QByteArray allBytes()
{
    // The array starts without defined contents, which is fine only because the loop writes each
    // of the 256 places. Place b holds byte b, and the tests rely on this to use a position as a
    // byte value.
    QByteArray bytes(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        bytes[b] = char(b);
    return bytes;
}

void tst_Cp1251::allBytesRoundTrip()
{
    const QByteArray bytes = allBytes();
    const QString text = cp1251::toUnicode(bytes);
    QCOMPARE(text.size(), 256);
    // The undefined byte must survive a load and a save.
    QCOMPARE(text.at(0x98), QChar(0x0098));
    QVERIFY(cp1251::canEncode(text));
    QCOMPARE(cp1251::fromUnicode(text), bytes);
    // The fallback is for characters without a byte. If it were called here, a '#' would stand
    // where another byte belongs and the comparison would fail.
    QCOMPARE(cp1251::fromUnicode(text, [](char32_t) { return QByteArray("#"); }), bytes);
}

void tst_Cp1251::tableMatchesIconv()
{
    const QString iconv = QStandardPaths::findExecutable(QStringLiteral("iconv"));
    if (iconv.isEmpty())
        QSKIP("iconv is not installed");

    QByteArray bytes = allBytes();
    // From here on position and byte value differ: place 0x98 now holds byte 0x99. The failure
    // message below therefore takes the value from bytes.at(i) and not from i.
    bytes.remove(0x98, 1); // undefined in the code page, iconv refuses it

    QProcess process;
    process.start(iconv,
                  {QStringLiteral("-f"), QStringLiteral("CP1251"), QStringLiteral("-t"),
                   QStringLiteral("UTF-8")});
    QVERIFY2(process.waitForStarted(), qPrintable(process.errorString()));
    process.write(bytes);
    // iconv reads its input to the end. Without closing the channel it would go on waiting for
    // more, and waitForFinished() would time out.
    process.closeWriteChannel();
    QVERIFY(process.waitForFinished());
    // An exit code means something only after a normal exit, so the status is checked first.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);

    const QString expected = QString::fromUtf8(process.readAllStandardOutput());
    const QString actual = cp1251::toUnicode(bytes);
    // A failed QCOMPARE leaves the function, so the loop can index both strings with the same i.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (actual.at(i) != expected.at(i)) {
            QFAIL(qPrintable(QStringLiteral("byte 0x%1: U+%2, iconv says U+%3")
                                 .arg(uchar(bytes.at(i)), 2, 16, QLatin1Char('0'))
                                 .arg(actual.at(i).unicode(), 4, 16, QLatin1Char('0'))
                                 .arg(expected.at(i).unicode(), 4, 16, QLatin1Char('0'))));
        }
    }
}

void tst_Cp1251::upper_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    QTest::newRow("latin") << QStringLiteral("abc xyz ABC 123 _-!")
                           << QStringLiteral("ABC XYZ ABC 123 _-!");
    QTest::newRow("russian") << QStringLiteral("абвгдеёжзийклмнопрстуфхцчшщъыьэюя")
                             << QStringLiteral("АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ");
    QTest::newRow("already upper") << QStringLiteral("ЁЛКА") << QStringLiteral("ЁЛКА");
    QTest::newRow("belarusian and ukrainian")
        << QStringLiteral("ў є ї і ґ") << QStringLiteral("Ў Є Ї І Ґ");
    QTest::newRow("serbian and macedonian")
        << QStringLiteral("ђ ѓ љ њ ќ ћ џ ј ѕ") << QStringLiteral("Ђ Ѓ Љ Њ Ќ Ћ Џ Ј Ѕ");
    // The capital of the micro sign is a Greek letter without a byte.
    QTest::newRow("micro sign stays") << QStringLiteral("µ") << QStringLiteral("µ");
    QTest::newRow("outside the code page")
        << QStringLiteral("ä ß ÿ 写 ω") << QStringLiteral("ä ß ÿ 写 ω");
    QTest::newRow("emoji keeps both halves")
        << QStringLiteral("a\U0001F600b") << QStringLiteral("A\U0001F600B");
    QTest::newRow("undefined byte") << QStringLiteral("\u0098") << QStringLiteral("\u0098");
    QTest::newRow("empty") << QString() << QString();
}

void tst_Cp1251::upper()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);

    const QString result = cp1251::upper(text);
    QCOMPARE(result, expected);
    QCOMPARE(result.size(), text.size());
    // Goes by UTF-16 code units, so the two halves of the emoji reach the one-character upper()
    // separately and each must come back unchanged. Indexing expected is in range because the
    // checks above have shown that both lengths agree.
    for (qsizetype i = 0; i < text.size(); ++i)
        QCOMPARE(cp1251::upper(text.at(i)), expected.at(i));
}

void tst_Cp1251::upperChangesExactlyTheLetters()
{
    // Over the whole code page, these and only these characters have a capital.
    const QString lower = QStringLiteral("abcdefghijklmnopqrstuvwxyz"
                                         "абвгдеёжзийклмнопрстуфхцчшщъыьэюя"
                                         "ўєїіґђѓљњќћџјѕ");
    // Compared as a set with the characters that changed, so a letter that was missed fails the
    // test just as an extra one does.
    const QSet<QChar> expected(lower.begin(), lower.end());

    const QString all = cp1251::toUnicode(allBytes());
    QSet<QChar> changed;
    for (QChar c : all) {
        const QChar u = cp1251::upper(c);
        if (u == c)
            continue;
        changed.insert(c);
        // A capital must have a byte of its own, or upper-casing would turn text that can be saved
        // into text that cannot. This is what keeps the micro sign out: its capital in Unicode is
        // U+039C.
        QVERIFY2(cp1251::canEncode(QStringView(&u, 1)), qPrintable(QString(c)));
        QCOMPARE(u, c.toUpper());
    }
    QCOMPARE(changed, expected);
}

// The string functions take short cuts (ASCII, runs of encodable characters) that the
// one-character upper() does not: over every 16-bit code unit, each between two ASCII letters
// so no surrogate pair forms, they give what the table gives one character at a time.
void tst_Cp1251::everyCodeUnitAsInTheTable()
{
    const QString all = cp1251::toUnicode(allBytes());
    // The table turned round, from character to byte. A character that is not in it has no byte,
    // which gives the expected answer for both canEncode() and fromUnicode().
    QHash<char16_t, char> byteOf;
    for (int b = 0; b < 256; ++b)
        byteOf.insert(all.at(b).unicode(), char(b));

    QString text;
    QString expectedUpper;
    QByteArray expectedBytes;
    // The counter is an int because a 16-bit one would wrap from 0xFFFF to 0 and the loop would
    // never end.
    for (int c = 0; c <= 0xFFFF; ++c) {
        const QChar ch(char16_t(c & 0xFFFF));
        text += u'x';
        text += ch;
        expectedUpper += u'X';
        expectedUpper += cp1251::upper(ch);
        expectedBytes += 'x';
        const auto found = byteOf.constFind(ch.unicode());
        // A surrogate stands alone here, so it counts as one character without a byte and gives
        // one '?'.
        expectedBytes += found == byteOf.cend() ? '?' : *found;
        QCOMPARE(cp1251::canEncode(QStringView(&ch, 1)), found != byteOf.cend());
    }
    QCOMPARE(cp1251::upper(text), expectedUpper);
    QCOMPARE(cp1251::fromUnicode(text), expectedBytes);
    QVERIFY(cp1251::equalsIgnoreCase(text, expectedUpper));
}

void tst_Cp1251::equalsIgnoreCase_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("equal");

    QTest::newRow("latin") << QStringLiteral("Project") << QStringLiteral("PROJECT") << true;
    QTest::newRow("cyrillic") << QStringLiteral("Ёлка") << QStringLiteral("ёЛКА") << true;
    QTest::newRow("ukrainian") << QStringLiteral("ґїє") << QStringLiteral("ҐЇЄ") << true;
    QTest::newRow("different") << QStringLiteral("Тема") << QStringLiteral("Темы") << false;
    QTest::newRow("prefix") << QStringLiteral("abc") << QStringLiteral("abcd") << false;
    // Neither has a byte, so neither changes.
    QTest::newRow("outside the code page") << QStringLiteral("ä") << QStringLiteral("Ä") << false;
    QTest::newRow("micro sign and mu") << QStringLiteral("µ") << QStringLiteral("\u039C") << false;
    // Е and Ё are separate letters, each with its own capital; ignoring case must not merge them.
    QTest::newRow("e and yo") << QStringLiteral("е") << QStringLiteral("Ё") << false;
    // One string is null and the other empty; they must count as equal.
    QTest::newRow("empty") << QString() << QStringLiteral("") << true;
}

void tst_Cp1251::equalsIgnoreCase()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, equal);

    QCOMPARE(cp1251::equalsIgnoreCase(a, b), equal);
    // Swapped as well, since the result must not depend on which side holds the capitals or the
    // longer text.
    QCOMPARE(cp1251::equalsIgnoreCase(b, a), equal);
}

void tst_Cp1251::canEncode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fits");

    QTest::newRow("empty") << QString() << true;
    QTest::newRow("russian and signs") << QStringLiteral("Привет, мир! № € „“ — ™") << true;
    QTest::newRow("umlaut") << QStringLiteral("Grüße") << false;
    QTest::newRow("chinese") << QStringLiteral("写") << false;
    QTest::newRow("emoji") << QStringLiteral("\U0001F600") << false;
}

void tst_Cp1251::canEncode()
{
    QFETCH(QString, text);
    QFETCH(bool, fits);

    QCOMPARE(cp1251::canEncode(text), fits);
}

void tst_Cp1251::fromUnicode_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("withQuestionMarks");
    QTest::addColumn<QByteArray>("withFallback");
    QTest::addColumn<QList<uint>>("fallbackCodes");

    QTest::newRow("all fit") << QStringLiteral("Ёж €") << QByteArray("\xA8\xE6 \x88")
                             << QByteArray("\xA8\xE6 \x88") << QList<uint>();
    // The expected references are decimal: 0xE4 is 228 and 0x5199 is 20889.
    QTest::newRow("umlaut and chinese")
        << QStringLiteral("aä写b") << QByteArray("a??b") << QByteArray("a&#228;&#20889;b")
        << QList<uint> {0xE4, 0x5199};
    // A surrogate pair is one character: one code point for the fallback, one '?'.
    QTest::newRow("emoji") << QStringLiteral("я\U0001F600я") << QByteArray("\xFF?\xFF")
                           << QByteArray("\xFF&#128512;\xFF") << QList<uint> {0x1F600};
    // The 'x' keeps the halves from forming a pair, so each goes to the fallback with its own
    // value: 0xD83D is 55357 and 0xDE00 is 56832.
    QTest::newRow("lone surrogates")
        << (QString(QChar(0xD83D)) + u'x' + QChar(0xDE00)) << QByteArray("?x?")
        << QByteArray("&#55357;x&#56832;") << QList<uint> {0xD83D, 0xDE00};
    // Nothing follows the high half, so looking for its partner must stop at the end of the text.
    QTest::newRow("high surrogate at the end")
        << (u'x' + QString(QChar(0xD83D))) << QByteArray("x?") << QByteArray("x&#55357;")
        << QList<uint> {0xD83D};
}

void tst_Cp1251::fromUnicode()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, withQuestionMarks);
    QFETCH(QByteArray, withFallback);
    QFETCH(QList<uint>, fallbackCodes);

    QCOMPARE(cp1251::fromUnicode(text), withQuestionMarks);

    // Records what the fallback receives, which shows that it is called once for each character
    // without a byte, in text order.
    QList<uint> codes;
    const QByteArray bytes = cp1251::fromUnicode(text, [&codes](char32_t code) {
        codes.append(uint(code));
        return "&#" + QByteArray::number(uint(code)) + ';';
    });
    QCOMPARE(bytes, withFallback);
    QCOMPARE(codes, fallbackCodes);
    // The ready-made function must write the same decimal references as the lambda above.
    QCOMPARE(cp1251::fromUnicodeReferences(text), withFallback);
}

// The search without the upper-cased copy finds what the copy's own search finds, for every
// start: random texts of letters in both cases (Latin, Cyrillic, І/і, Ё/ё, µ, whose capital
// is outside the code page), tildes, characters outside the code page and lone surrogates,
// and needles cut from them, short, long (past the length searched in the copy) and absent.
void tst_Cp1251::indexOfUpperAsInTheUpperCasedCopy()
{
    // Of the surrogates only a high half is included, so no random text can contain a valid pair.
    const QString alphabet = QStringLiteral("aAzZяЯёЁіІµ~<>0 写") + QChar(0xD83D) + QChar(0x0098);
    // A fixed seed gives the same texts in each run, so a failure can be repeated.
    std::uint32_t seed = 2026;
    const auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        // The upper 16 bits are used because the low bits of such a generator repeat after a short
        // period. The first call gives 35688, and 35688 % 200 makes the first text 88 units long.
        // n must not be 0.
        return (seed >> 16) % n;
    };
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int length = int(next(200));
        for (int i = 0; i < length; ++i)
            text += alphabet.at(int(next(std::uint32_t(alphabet.size()))));
        const QString upperText = cp1251::upper(text);
        for (int n = 0; n < 6; ++n) {
            QString needle;
            // Needles 0 to 2 are cut 1 to 6 units long, and needle 3 up to 100, less where the
            // text ends sooner. Needles 4 and 5 are random, 1 to 4 and 70 units long. An empty
            // text has nothing to cut from, and next(0) would divide by zero, so it gets random
            // needles only.
            if (n < 4 && !text.isEmpty()) {
                const int at = int(next(std::uint32_t(text.size())));
                needle = text.mid(at, n == 3 ? 100 : 1 + int(next(6)));
            } else {
                for (int i = 0, size = n == 5 ? 70 : 1 + int(next(4)); i < size; ++i)
                    needle += alphabet.at(int(next(std::uint32_t(alphabet.size()))));
            }
            const QString upperNeedle = cp1251::upper(needle);
            // Starts one before the text and ends one past its end. QString::indexOf() counts a
            // negative start from the end, whereas indexOfUpper() must treat -1 as 0, hence the
            // std::max.
            for (qsizetype from = -1; from <= text.size() + 1; ++from)
                QVERIFY2(cp1251::indexOfUpper(text, upperNeedle, from)
                             == upperText.indexOf(upperNeedle, std::max<qsizetype>(from, 0)),
                         qPrintable(text + QStringLiteral(" / ") + needle));
        }
    }
}

// Creates a QCoreApplication, as nothing here needs a GUI. The .moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Cp1251)
#include "tst_cp1251.moc"
