/*
 * Pins down the INI-like project format: how text is split into sections, keys and values, how
 * numbers are read, and which bytes are written. ProfileReader takes decoded text and answers
 * lookups by section and key, with parseProfileInt() giving the rules for numbers. ProfileWriter
 * collects sections and keys in call order and turns them into Windows-1251, or into UTF-8 with a
 * byte order mark when a character needs it. The last tests join the two ends through
 * textfile::decode(), so a change to one side that the other does not follow shows up here.
 */
#include "project/profile.h"
#include "text/cp1251.h"
#include "text/textfile.h"

#include <QRandomGenerator>
#include <QTest>

using namespace fotolist;

// The tests hold no state in the class; each row builds its own reader or writer, so rows can be
// run singly and in any order.
class tst_Profile : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void value_data();
    void value();
    void sections_data();
    void sections();
    void readInteger_data();
    void readInteger();
    void parseProfileInt_data();
    void parseProfileInt();
    void hugeAndBrokenInput_data();
    void hugeAndBrokenInput();
    void writer_data();
    void writer();
    void writtenFileReadsBack();
};

// A missing key is told apart from an empty value by this marker.
static const QString Missing = QStringLiteral("<missing>");

// Each row is a whole file text, a lookup and the value expected from it. Plain string literals
// become QString in the table, and Missing means that the key must not be found at all.
void tst_Profile::value_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString basic = QStringLiteral("[Project]\r\nProjectCaption=Trip\r\nThemeCount=1\r\n");
    QTest::newRow("plain") << basic << "Project"
                           << "ProjectCaption"
                           << "Trip";
    QTest::newRow("names ignore case") << basic << "PROJECT"
                                       << "projectcaption"
                                       << "Trip";
    QTest::newRow("missing key") << basic << "Project"
                                 << "ProjectPath" << Missing;
    QTest::newRow("missing section") << basic << "Theme0"
                                     << "ProjectCaption" << Missing;
    // Folding only A to Z would not be enough: section and key names may be Cyrillic, and Ё must
    // match ё.
    QTest::newRow("cyrillic names ignore case")
        << QStringLiteral("[Тема Ёлка]\r\nКлюч=значение\r\n") << QStringLiteral("тема ёЛКА")
        << QStringLiteral("КЛЮЧ") << QStringLiteral("значение");
    // Ignoring case must not go as far as treating Ё and Е as one letter, so a comparison that
    // ignores diacritics would be wrong here.
    QTest::newRow("e is not yo") << QStringLiteral("[Ёлка]\r\nk=v\r\n") << QStringLiteral("Елка")
                                 << "k" << Missing;

    // Blanks: around the line, around the key, at both ends of the value; inner ones stay.
    QTest::newRow("blanks around")
        << QStringLiteral(" \t[ Project ]\t\r\n \t Key \t= \t a  b \t\r\n") << "Project"
        << "Key"
        << "a  b";
    // The key is there with an empty value. Callers can tell this from a missing key, for which
    // they get their own default.
    QTest::newRow("empty value") << QStringLiteral("[S]\r\nk=\r\n") << "S"
                                 << "k"
                                 << "";
    QTest::newRow("blank value") << QStringLiteral("[S]\r\nk= \t \r\n") << "S"
                                 << "k"
                                 << "";
    // Only the first equals sign splits the line; the rest belongs to the value.
    QTest::newRow("value keeps later equals") << QStringLiteral("[S]\r\nk=a=b==\r\n") << "S"
                                              << "k"
                                              << "a=b==";
    QTest::newRow("key with blank inside") << QStringLiteral("[S]\r\nmy key=1\r\n") << "S"
                                           << "MY KEY"
                                           << "1";
    // Only the plain blank and the tab are shown to be stripped. QString::trimmed() also removes a
    // no-break space and would fail this row.
    QTest::newRow("nbsp is not a blank") << QStringLiteral("[S]\r\nk=\u00A0x\u00A0\r\n") << "S"
                                         << "k" << QStringLiteral("\u00A0x\u00A0");

    // One pair of matching quotes goes, after the blanks.
    QTest::newRow("single quotes") << QStringLiteral("[S]\r\nk='a'\r\n") << "S"
                                   << "k"
                                   << "a";
    // The outer blanks go first, which brings the quotes to the ends; the blanks inside them are
    // then kept. This is how a value can begin or end with a blank.
    QTest::newRow("double quotes") << QStringLiteral("[S]\r\nk= \" a \" \r\n") << "S"
                                   << "k"
                                   << " a ";
    QTest::newRow("only one pair") << QStringLiteral("[S]\r\nk=\"\"a\"\"\r\n") << "S"
                                   << "k"
                                   << "\"a\"";
    QTest::newRow("mismatched quotes") << QStringLiteral("[S]\r\nk=\"a'\r\n") << "S"
                                       << "k"
                                       << "\"a'";
    // A single character is both first and last, so it would match itself. Removing a pair needs
    // at least two characters.
    QTest::newRow("one quote char") << QStringLiteral("[S]\r\nk=\"\r\n") << "S"
                                    << "k"
                                    << "\"";
    QTest::newRow("two quote chars") << QStringLiteral("[S]\r\nk=''\r\n") << "S"
                                     << "k"
                                     << "";
    QTest::newRow("quote at one end") << QStringLiteral("[S]\r\nk=a\"\r\n") << "S"
                                      << "k"
                                      << "a\"";
    // Only the two ends are looked at, not whether they belong together, so this text loses its
    // first and last quote and keeps the inner ones.
    QTest::newRow("html attribute") << QStringLiteral("[S]\r\nk=\"top\" align=\"left\"\r\n") << "S"
                                    << "k"
                                    << "top\" align=\"left";

    // Values are cut at 2047 characters, after the quotes went.
    const QString long2047(2047, u'x');
    // Exactly at the limit nothing is lost; the next row has one character more and must give the
    // same value.
    QTest::newRow("2047 stays") << (QStringLiteral("[S]\r\nk=") + long2047) << "S"
                                << "k" << long2047;
    QTest::newRow("2048 is cut") << (QStringLiteral("[S]\r\nk=") + long2047 + u'y') << "S"
                                 << "k" << long2047;
    // The raw text is 2049 characters long. Cutting before the quotes were removed would drop the
    // closing quote and leave the opening one in the value.
    QTest::newRow("cut after quotes") << (QStringLiteral("[S]\r\nk=\"") + long2047 + u'"') << "S"
                                      << "k" << long2047;
    // The leading blanks do not count towards the limit: they are removed first, and then only the
    // z is cut.
    QTest::newRow("cut after blanks")
        << (QStringLiteral("[S]\r\nk=   ") + long2047 + QStringLiteral("z   ")) << "S"
        << "k" << long2047;
    // A value from a UTF-8 project is cut between characters, whatever their length in bytes:
    // 2 (Cyrillic) and 3 (CJK) bytes take one code unit, 4 (emoji) take two, and a character
    // that the limit would halve goes whole.
    const QString x2046(2046, u'x');
    const QString x2045(2045, u'x');
    // Sends the line through UTF-8 bytes, as a project file would arrive, so the rows below depend
    // on decoding as well as on the cut.
    const auto utf8Line = [](const QString &value) {
        return QString::fromUtf8(QByteArray("[S]\r\nk=") + value.toUtf8() + "\r\n");
    };
    // 2046 + 1 = 2047 code units, so the first Cyrillic letter just fits and the second is
    // dropped.
    QTest::newRow("2-byte character at the cut") << utf8Line(x2046 + QStringLiteral("жё")) << "S"
                                                 << "k" << (x2046 + QStringLiteral("ж"));
    QTest::newRow("3-byte character at the cut") << utf8Line(x2046 + QStringLiteral("写真")) << "S"
                                                 << "k" << (x2046 + QStringLiteral("写"));
    // The emoji would fill units 2047 and 2048. Keeping only the first would leave half a
    // surrogate pair, so the value ends at 2046.
    QTest::newRow("4-byte character across the cut") << utf8Line(x2046 + QStringLiteral("😀")) << "S"
                                                     << "k" << x2046;
    // 2045 + 2 = 2047, so the pair fits whole and the y is cut.
    QTest::newRow("4-byte character up to the cut") << utf8Line(x2045 + QStringLiteral("😀y")) << "S"
                                                    << "k" << (x2045 + QStringLiteral("😀"));

    // The first of duplicate keys and sections wins; a repeated section reopens the first.
    QTest::newRow("duplicate key") << QStringLiteral("[S]\r\nk=1\r\nK=2\r\n") << "S"
                                   << "k"
                                   << "1";
    // S appears twice with T in between, and the second header differs in case. The three rows
    // below share this text and ask for an old key, a new key and the other section.
    const QString twice = QStringLiteral("[S]\r\na=1\r\n[T]\r\na=3\r\n[s]\r\na=2\r\nb=4\r\n");
    QTest::newRow("duplicate section, old key") << twice << "S"
                                                << "a"
                                                << "1";
    // b exists only under the second header, so skipping a repeated section as a whole would lose
    // it.
    QTest::newRow("duplicate section, new key") << twice << "S"
                                                << "b"
                                                << "4";
    // Shows that a reopened section does not spill into the one between: T keeps its own a.
    QTest::newRow("duplicate section, other section") << twice << "T"
                                                      << "a"
                                                      << "3";

    // Lines that are not keys.
    QTest::newRow("before first section") << QStringLiteral("k=0\r\n[S]\r\nj=1\r\n") << "S"
                                          << "k" << Missing;
    QTest::newRow("line without equals")
        << QStringLiteral("[S]\r\ngarbage\r\nk=1\r\n; comment\r\n") << "S"
        << "k"
        << "1";
    // The line must not turn into a key with an empty value either.
    QTest::newRow("line without equals is no key") << QStringLiteral("[S]\r\ngarbage\r\n") << "S"
                                                   << "garbage" << Missing;
    QTest::newRow("only equals") << QStringLiteral("[S]\r\n=\r\nk=1\r\n") << "S"
                                 << "k"
                                 << "1";
    // Nothing before the equals sign still makes a key, one with an empty name, and it can be
    // looked up.
    QTest::newRow("only equals is an empty key") << QStringLiteral("[S]\r\n=v\r\n") << "S"
                                                 << ""
                                                 << "v";
    // A bracket opens a section only at the start of a line, after any blanks.
    QTest::newRow("bracket inside a value") << QStringLiteral("[S]\r\nk=[T]\r\n") << "S"
                                            << "k"
                                            << "[T]";

    // Section headers.
    QTest::newRow("header without closing bracket") << QStringLiteral("[S\r\nk=1\r\n") << "S"
                                                    << "k"
                                                    << "1";
    // The name ends at the first closing bracket, not the last, so the section is S and not "S]
    // tail".
    QTest::newRow("text after the bracket") << QStringLiteral("[S] tail]\r\nk=1\r\n") << "S"
                                            << "k"
                                            << "1";
    // A lone bracket starts a section with an empty name, and keys after it are found under that
    // name.
    QTest::newRow("only a bracket") << QStringLiteral("[\r\nk=1\r\n") << ""
                                    << "k"
                                    << "1";
    // Because the lone bracket is a header, k no longer belongs to S. Treating the line as rubbish
    // would leave k in S.
    QTest::newRow("only a bracket ends the section") << QStringLiteral("[S]\r\n[\r\nk=1\r\n") << "S"
                                                     << "k" << Missing;

    // Line ends.
    QTest::newRow("lf only") << QStringLiteral("[S]\na=1\nk=2\n") << "S"
                             << "k"
                             << "2";
    // A carriage return ends a line by itself; otherwise this whole text would be one header line
    // and both keys would be lost.
    QTest::newRow("cr only") << QStringLiteral("[S]\ra=1\rk=2") << "S"
                             << "k"
                             << "2";
    QTest::newRow("cr only, last key") << QStringLiteral("[S]\ra=1\rk=2") << "S"
                                       << "a"
                                       << "1";
    QTest::newRow("no line end at the end") << QStringLiteral("[S]\r\nk=2") << "S"
                                            << "k"
                                            << "2";
    // Neither order of the two characters matters: an extra line end only gives an empty line,
    // which is ignored.
    QTest::newRow("lf cr") << QStringLiteral("[S]\n\rk=2\n\r") << "S"
                           << "k"
                           << "2";
    // The lengths are given because a zero would otherwise end the string. 5 units of header, 5 of
    // k=a, zero, b, and 2 of line end make 12, and the value keeps all 3 units.
    QTest::newRow("nul inside a value") << QString::fromUtf16(u"[S]\r\nk=a\0b\r\n", 12) << "S"
                                        << "k" << QString::fromUtf16(u"a\0b", 3);
}

// Asks for the same key in three ways, which must agree. Using Missing as the fallback lets one
// expected column serve for found and not found.
void tst_Profile::value()
{
    QFETCH(QString, text);
    QFETCH(QString, section);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    const ProfileReader reader(text);
    const std::optional<QString> v = reader.value(section, key);
    QCOMPARE(v.value_or(Missing), expected);
    // hasKey() is true for an empty value too, so it cannot be replaced by a test for a non-empty
    // string.
    QCOMPARE(reader.hasKey(section, key), expected != Missing);
    QCOMPARE(reader.readString(section, key, Missing), expected);
}

// A section exists through its header alone. The table lists names that must be found and names
// that must not, since a lookup that always said yes would pass the first list.
void tst_Profile::sections_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");

    // Empty text has no sections, not even one with an empty name.
    QTest::newRow("empty") << QString() << QStringList() << QStringList {"", "S"};
    // Neither header has a key, and the second has no line end after it; both still count.
    QTest::newRow("section without keys")
        << QStringLiteral("[Theme0]\r\n[Theme0_Pic0]") << QStringList {"THEME0", "theme0_pic0"}
        << QStringList {"Theme1", ""};
    // Blanks at the ends of the name in the file are removed and the two inside stay. The name
    // asked for is not trimmed, so asking with outer blanks finds nothing.
    QTest::newRow("name with blanks")
        << QStringLiteral("[ my  theme ]") << QStringList {"MY  THEME"}
        << QStringList {"my theme", " my  theme "};
    QTest::newRow("keys are no sections")
        << QStringLiteral("[S]\r\nT=1\r\n") << QStringList {"s"} << QStringList {"T"};
}

void tst_Profile::sections()
{
    QFETCH(QString, text);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);

    const ProfileReader reader(text);
    for (const QString &name : present)
        QVERIFY2(reader.hasSection(name), qPrintable(name));
    for (const QString &name : absent)
        QVERIFY2(!reader.hasSection(name), qPrintable(name));
}

// 77 is the default handed in by the test, and no valid row has that value, so getting it back
// proves that the stored text was not used.
void tst_Profile::readInteger_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << "Count" << 12;
    // The quotes go before the number is parsed, and the dollar sign marks hexadecimal: $10 is 16.
    QTest::newRow("quoted hex") << "Quoted" << 16;
    // Works although parseProfileInt() refuses a trailing blank, because the reader has already
    // stripped the value.
    QTest::newRow("blanks around") << "Padded" << -3;
    QTest::newRow("missing") << "Nothing" << 77;
    QTest::newRow("empty") << "Empty" << 77;
    QTest::newRow("invalid") << "Word" << 77;
    // 99999999999 does not fit an int. It must give the default, not a wrapped or clipped number.
    QTest::newRow("too big") << "Big" << 77;
}

void tst_Profile::readInteger()
{
    QFETCH(QString, key);
    QFETCH(int, expected);

    const ProfileReader reader(
        QStringLiteral("[S]\r\nCount=12\r\nQuoted=\"$10\"\r\nPadded= \t-3 \t\r\n"
                       "Empty=\r\nWord=yes\r\nBig=99999999999\r\n"));
    QCOMPARE(reader.readInteger(QStringLiteral("s"), key, 77), expected);
    // A missing section acts like a missing key, so a caller need not check for the section first.
    QCOMPARE(reader.readInteger(QStringLiteral("Other"), key, 77), 77);
}

// Accepted are blanks or tabs, one sign, an optional hex prefix, then ASCII digits up to the end
// of the text. Anything else is invalid as a whole; there is no partial result.
void tst_Profile::parseProfileInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");

    QTest::newRow("decimal") << "12" << true << 12;
    QTest::newRow("zero") << "0" << true << 0;
    // The length is no measure of size: leading zeros must not count as overflow.
    QTest::newRow("leading zeros") << "000000000000042" << true << 42;
    QTest::newRow("blank and minus") << " -5" << true << -5;
    QTest::newRow("tab") << "\t9" << true << 9;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("dollar") << "$1F" << true << 31;
    QTest::newRow("x") << "x1f" << true << 31;
    QTest::newRow("X") << "X1f" << true << 31;
    QTest::newRow("0x") << "0x10" << true << 16;
    QTest::newRow("0X") << "0X10" << true << 16;
    // The sign stands before the prefix.
    QTest::newRow("negative hex") << "-$10" << true << -16;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so its negation would not
    // be an int literal.
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    // Hex fills the 32 bits directly, so all bits set reads as -1, while the same number in
    // decimal would be out of range.
    QTest::newRow("hex is a bit pattern") << "$FFFFFFFF" << true << -1;
    QTest::newRow("hex sign bit") << "0x80000000" << true << int(-2147483647 - 1);
    // The sign is applied to the finished bit pattern: -(-1) = 1.
    QTest::newRow("negated hex pattern") << "-$FFFFFFFF" << true << 1;
    QTest::newRow("hex leading zeros") << "$000000000001" << true << 1;

    // From here on the text is invalid, and the 0 in the last column only fills the table; the
    // test does not look at it.
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("blanks only") << "  " << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("prefix only") << "0x" << false << 0;
    QTest::newRow("dollar only") << "-$" << false << 0;
    QTest::newRow("word") << "abc" << false << 0;
    QTest::newRow("trailing letter") << "12a" << false << 0;
    QTest::newRow("trailing blank") << "12 " << false << 0;
    QTest::newRow("blank inside") << "1 2" << false << 0;
    QTest::newRow("blank after sign") << "- 1" << false << 0;
    QTest::newRow("two signs") << "--1" << false << 0;
    // One above the largest int is refused in decimal, although the same bits are accepted as
    // 0x80000000.
    QTest::newRow("above max") << "2147483648" << false << 0;
    QTest::newRow("below min") << "-2147483649" << false << 0;
    // 23 digits go beyond 64 bits as well, so checking the range only after adding up all digits
    // in a wide integer would come too late.
    QTest::newRow("far too big") << "99999999999999999999999" << false << 0;
    // The ninth hex digit needs a 33rd bit. Dropping it silently would give 0.
    QTest::newRow("hex above 32 bits") << "$100000000" << false << 0;
    QTest::newRow("bad hex digit") << "$1G" << false << 0;
    // Only one prefix is taken. After the dollar sign the x is just a character that is no hex
    // digit.
    QTest::newRow("0x without hex after dollar") << "$0x1" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    // QChar::isDigit() accepts this character and the fullwidth one below, so the digits have to
    // be compared with the range 0 to 9.
    QTest::newRow("arabic-indic digit") << QStringLiteral("\u0661") << false << 0;
    QTest::newRow("fullwidth digit") << QStringLiteral("\uFF11") << false << 0;
}

void tst_Profile::parseProfileInt()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, expected);

    // Qualified because the test slot of the same name hides the function inside the class.
    const std::optional<int> v = fotolist::parseProfileInt(text);
    QCOMPARE(v.has_value(), valid);
    // An invalid result holds no value, so it must not be dereferenced.
    if (valid)
        QCOMPARE(*v, expected);
}

// These texts aim at running time and depth rather than at values: one step that is quadratic in
// line length, or in the number of lines or sections, would make a row of millions of characters
// take far too long.
void tst_Profile::hugeAndBrokenInput_data()
{
    QTest::addColumn<QString>("text");

    const qsizetype big = 4 * 1024 * 1024;
    QTest::newRow("one huge value line") << (QStringLiteral("[S]\r\nk=") + QString(big, u'v'));
    // The first equals sign ends an empty key and all the others are its value, so this also goes
    // through the cut at the maximum length.
    QTest::newRow("one huge line of equals") << (QStringLiteral("[S]\r\n") + QString(big, u'='));
    QTest::newRow("one huge line of brackets") << QString(big, u'[');
    QTest::newRow("one huge line of blanks") << (QStringLiteral("[S]\r\n") + QString(big, u' '));
    // There is no line break in this text, so it is a single line of about 4 million characters
    // that begins with a header.
    QTest::newRow("many empty sections") << QStringLiteral("[]").repeated(big / 2);
    // About 2 million lines, all with the same empty key, so each one after the first is a
    // duplicate that has to be looked up and dropped.
    QTest::newRow("many lines of equals")
        << (QStringLiteral("[S]") + QStringLiteral("\n=").repeated(big / 2));
    // Reopens the same section half a million times and repeats its key each time, with lone
    // carriage returns as line ends.
    QTest::newRow("many short sections") << QStringLiteral("[x]\rk=\r").repeated(big / 8);
    QTest::newRow("nul bytes") << QString(big, QChar(0));

    // The buffer starts uninitialized to save a pass; the loop below fills every byte before it is
    // read.
    QByteArray garbage(big, Qt::Uninitialized);
    // A fixed seed keeps the garbage the same on every run, so a failure can be repeated.
    QRandomGenerator random(1251);
    for (char &c : garbage)
        c = char(random.bounded(256));
    // Goes through the real decoder, so the text is what a damaged project file would turn into.
    QTest::newRow("binary garbage") << textfile::decode(garbage);
}

void tst_Profile::hugeAndBrokenInput()
{
    QFETCH(QString, text);

    // A section after the rubbish still reads, whatever came before.
    const ProfileReader reader(text + QStringLiteral("\r\n[Tail]\r\nk=1\r\n"));
    // The line break put before the header ends whatever line the rubbish left open. Finding the
    // key shows that the reader went through the whole text and did not give up early.
    QCOMPARE(reader.readInteger(QStringLiteral("tail"), QStringLiteral("k"), 0), 1);
    // Not every row has this key, so absence is fine; where it is found, as in the first row with
    // its 4 million characters, the limit must hold.
    const std::optional<QString> v = reader.value(QStringLiteral("S"), QStringLiteral("k"));
    if (v)
        QVERIFY(v->size() <= ProfileReader::MaxValueLength);
}

// Only the caption changes from row to row. The parts around it are fixed and compared too, so a
// change of order, spacing or line ends is noticed in every row.
void tst_Profile::writer_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QByteArray>("expected");

    // The keys stand in the order of the calls, each line ends in CR LF, and no blank line
    // separates the sections.
    const QByteArray head("[Project]\r\nThemeCount=3\r\nNegative=-2147483648\r\n");
    const QByteArray tail("[Theme0_Pic0]\r\nPicExecuted=1\r\nPicResize=0\r\n");
    QTest::newRow("ascii") << QStringLiteral("Trip") << head + "ProjectCaption=Trip\r\n" + tail;
    // All these characters exist in Windows-1251, so each takes one byte and no mark is put in
    // front. The digit is written as \x31 because a plain 1 after \xB9 would be read as part of
    // the escape.
    QTest::newRow("cyrillic stays in 1251")
        << QStringLiteral("Поездка №1 €")
        << head + "ProjectCaption=\xCF\xEE\xE5\xE7\xE4\xEA\xE0 \xB9\x31 \x88\r\n" + tail;
    // Each CR and LF becomes a blank of its own, so CR LF gives two. Without this, the last part
    // of the caption would start a line and be read as a key named PicPath.
    QTest::newRow("line breaks become blanks")
        << QStringLiteral("a\r\nb\rc\nPicPath=x")
        << head + "ProjectCaption=a  b c PicPath=x\r\n" + tail;
    QTest::newRow("empty") << QString() << head + "ProjectCaption=\r\n" + tail;
    // One character outside Windows-1251 switches the whole file: the mark comes first, and the
    // Cyrillic letters, which the old encoding could hold, take two bytes each as well.
    QTest::newRow("umlaut switches to utf-8") << QStringLiteral("Grüße, Поездка")
                                              << "\xEF\xBB\xBF" + head
            + "ProjectCaption=Gr\xC3\xBC\xC3\x9F\x65, \xD0\x9F\xD0\xBE\xD0\xB5\xD0\xB7\xD0\xB4"
              "\xD0\xBA\xD0\xB0\r\n"
            + tail;
}

// Writes one small project, compares it byte for byte, then reads it back. A section must be begun
// before its keys, since they go under the latest header.
void tst_Profile::writer()
{
    QFETCH(QString, caption);
    QFETCH(QByteArray, expected);

    ProfileWriter writer;
    writer.beginSection(QStringLiteral("Project"));
    writer.writeInteger(QStringLiteral("ThemeCount"), 3);
    // The smallest int has no positive counterpart, so a writer that negated the number before
    // printing would go wrong here.
    writer.writeInteger(QStringLiteral("Negative"), -2147483647 - 1);
    writer.writeString(QStringLiteral("ProjectCaption"), caption);
    writer.beginSection(QStringLiteral("Theme0_Pic0"));
    writer.writeBool(QStringLiteral("PicExecuted"), true);
    writer.writeBool(QStringLiteral("PicResize"), false);

    QCOMPARE(writer.bytes(), expected);
    // text() must be what a reader gets from the file after decoding, without the byte order mark.
    QCOMPARE(writer.text(), textfile::decode(expected));

    // What was written reads back, and the caption cannot forge a key.
    const ProfileReader reader(writer.text());
    // The expected caption is worked out by the same rule, one blank for each CR or LF. It holds
    // for these captions because none begins or ends with blanks or quotes, which the reader would
    // strip.
    QCOMPARE(
        reader.readString(QStringLiteral("Project"), QStringLiteral("ProjectCaption"), Missing),
        QString(caption).replace(u'\r', u' ').replace(u'\n', u' '));
    // The row with line breaks carries a PicPath= in its caption; it must stay inside the value.
    QVERIFY(!reader.hasKey(QStringLiteral("Project"), QStringLiteral("PicPath")));
    QCOMPARE(reader.readInteger(QStringLiteral("Project"), QStringLiteral("Negative"), 0),
             -2147483647 - 1);
    // Booleans are stored as 1 and 0 and read as integers.
    QCOMPARE(reader.readInteger(QStringLiteral("Theme0_Pic0"), QStringLiteral("PicExecuted"), 0),
             1);
}

void tst_Profile::writtenFileReadsBack()
{
    // Through the bytes, in either encoding, the same values come back.
    for (const bool utf8 : {false, true}) {
        // A new writer for each pass, because the encoding depends on everything written so far.
        ProfileWriter w;
        w.beginSection(QStringLiteral("Тема"));
        // U+0098 is the one control character that Windows-1251 has to carry as byte 98, which has
        // no letter assigned. It must come back unchanged and must not force UTF-8 in the first
        // pass.
        w.writeString(QStringLiteral("Подпись"), QStringLiteral("Ёлка \u0098"));
        // The Chinese character does not exist in Windows-1251, so this one key decides the
        // encoding of the whole file.
        if (utf8)
            w.writeString(QStringLiteral("Other"), QStringLiteral("写"));
        textfile::Encoding encoding;
        // decode() also reports which encoding it recognised; the variable has no value before
        // this call.
        const ProfileReader reader(textfile::decode(w.bytes(), &encoding));
        QCOMPARE(encoding, utf8 ? textfile::Encoding::Utf8Bom : textfile::Encoding::Cp1251);
        // Asked with the case of both names changed, so ignoring case is checked after decoding
        // from either encoding.
        QCOMPARE(reader.readString(QStringLiteral("ТЕМА"), QStringLiteral("подпись"), Missing),
                 QStringLiteral("Ёлка \u0098"));
        // In the first pass the key was not written, so the default must come back; in the second
        // the character must have survived.
        QCOMPARE(reader.readString(QStringLiteral("тема"), QStringLiteral("other"), Missing),
                 utf8 ? QStringLiteral("写") : Missing);
    }
}

// No window system is needed. The moc output follows because the test class lives in this source
// file.
QTEST_GUILESS_MAIN(tst_Profile)
#include "tst_profile.moc"
