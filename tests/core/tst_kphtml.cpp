/*
 * Tests the page text functions: one-based substring search, the find-and-replace cursor of
 * TKpHTML, case-insensitive replacement, HTML escaping, back links and preset lookups. Fixed cases
 * pin down single rules. Two further tests feed pseudo-random input from fixed seeds to the code
 * and to a plainer way of doing the same: ReferenceHTML for TKpHTML, and one replaceText call per
 * row for replaceBackTags. The cursor, a position and a length, is shared by finds, replacements
 * and SetText, so the order of calls decides what the next one returns.
 */
#include "pages/backlinks.h"
#include "pages/htmltext.h"
#include "pages/kphtml.h"
#include "pages/presets.h"
#include "text/cp1251.h"

#include <QTest>

using namespace fotolist;

namespace {

// The buffer as it was first written, with the whole text copied on every replacement: the
// reference the buffer is held to.
class ReferenceHTML {
public:
    const QString &GetText() const { return m_text; }
    void SetText(const QString &s)
    {
        // An equal text leaves the cursor alone, so a caller may hand back the current text and go
        // on searching.
        if (s == m_text)
            return;
        m_text = s;
        ResetSearch();
    }
    QString FindElement(int kind)
    {
        advance();
        if (kind <= ekNone || kind >= int(HTMLElements.size()))
            return QString();
        const TKpHTMLTag &element = HTMLElements[std::size_t(kind)];
        // The search runs on upper-cased copies while the result is cut from m_text, so the answer
        // keeps its own case. This needs cp1251::upper to keep the length, or the positions would
        // not fit both strings.
        const QString text = cp1251::upper(m_text);
        const int a = PosFrom(text, cp1251::upper(element.OpenText), m_foundPos);
        if (a == 0)
            return QString();
        // Stored before the closing text is looked for: an opening without a closing leaves the
        // cursor on the opening, with the old length.
        m_foundPos = a;
        const int b = PosFrom(text, cp1251::upper(element.CloseText), m_foundPos);
        if (b == 0)
            return QString();
        // In "x<a href=1>1</a>y" a is 2 and b is 13, so the length is 13 + 4 - 2 = 15.
        m_foundLen = b + int(element.CloseText.size()) - a;
        return m_text.mid(a - 1, m_foundLen);
    }
    QString FindTag(const QString &tag, int kind)
    {
        // Elements without the tag are skipped. Each pass moves on because FindElement first steps
        // over the element before, and an empty result ends the loop. contains() is
        // case-sensitive, unlike the plain search below.
        if (kind == ekLink) {
            for (;;) {
                const QString element = FindElement(ekLink);
                if (element.isEmpty() || element.contains(tag))
                    return element;
            }
        }
        advance();
        const int p = PosFrom(cp1251::upper(m_text), cp1251::upper(tag), m_foundPos);
        if (p == 0)
            return QString();
        m_foundPos = p;
        m_foundLen = int(tag.size());
        return m_text.mid(p - 1, m_foundLen);
    }
    void ReplaceFound(const QString &s)
    {
        // The found text is looked up again from the start of the buffer, ignoring case, so an
        // earlier equal text is replaced instead while the position stays. The length becomes that
        // of s, so the next find starts behind the replacement. With nothing found the text stays,
        // but the length is still set.
        m_text = replaceText(m_text, GetFound(), s, ReplaceMode::First);
        m_foundLen = int(s.size());
    }
    QString GetFound() const
    {
        const int from = m_foundPos < 1 ? 1 : m_foundPos;
        return m_foundLen <= 0 ? QString() : m_text.mid(from - 1, m_foundLen);
    }
    void ResetSearch()
    {
        m_foundPos = 0;
        m_foundLen = 0;
    }
    int FoundPos() const { return m_foundPos; }
    int FoundLen() const { return m_foundLen; }

private:
    void advance()
    {
        // Position 0 is the start state and is not advanced. A search that finds no opening keeps
        // the length, so calling again moves the cursor further on; PosFrom gives 0 for a start
        // beyond the end.
        if (m_foundPos != 0)
            m_foundPos += m_foundLen;
    }
    QString m_text;
    int m_foundPos = 0;
    int m_foundLen = 0;
};

} // namespace

// QTest runs each private slot as a test, except that a slot ending in _data fills the table for
// its namesake, which then runs once per row.
class tst_KpHTML : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Positions count from 1, and 0 means not found. In "abcabc" a search from 2 skips the match
    // at 1 and gives 4, and a search from 4 still finds that one.
    void posFrom_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("pos");
        QTest::newRow("from 0 counts as 1") << "abcabc"
                                            << "abc" << 0 << 1;
        QTest::newRow("at or after from") << "abcabc"
                                          << "abc" << 2 << 4;
        QTest::newRow("exactly at from") << "abcabc"
                                         << "abc" << 4 << 4;
        QTest::newRow("beyond the end") << "abc"
                                        << "a" << 10 << 0;
        QTest::newRow("exact case") << "ABC"
                                    << "abc" << 1 << 0;
        QTest::newRow("empty sub") << "abc"
                                   << "" << 1 << 0;
    }
    void posFrom()
    {
        QFETCH(QString, text);
        QFETCH(QString, sub);
        QFETCH(int, from);
        QFETCH(int, pos);
        QCOMPARE(PosFrom(text, sub, from), pos);
    }

    // In "x~A~y~a~" the first find is at 2 with length 3, so the second starts at 5 and gets the
    // tag at 6, in the case the text has. The third starts at 9, beyond the 8 characters; one more
    // call shows that the search does not wrap around.
    void findTagPlain()
    {
        TKpHTML html;
        html.SetText("x~A~y~a~");
        QCOMPARE(html.FindTag("~A~", ekNone), QString("~A~"));
        QCOMPARE(html.FoundPos(), 2);
        QCOMPARE(html.FindTag("~A~", ekNone), QString("~a~"));
        QCOMPARE(html.FoundPos(), 6);
        QVERIFY(html.FindTag("~A~", ekNone).isEmpty());
        QVERIFY(html.FindTag("~A~", ekNone).isEmpty());
    }

    void findElement_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("element");
        QTest::addColumn<int>("pos");
        QTest::newRow("plain") << "x<a href=1>1</a>y"
                               << "<a href=1>1</a>" << 2;
        QTest::newRow("upper case opening") << "<A HREF=2>2</A>"
                                            << "<A HREF=2>2</A>" << 1;
        // The opening needs its space directly after the a. With a line break or a tab there
        // nothing is found, and the position stays 0.
        QTest::newRow("line break after a") << "<a\nhref=1>1</a>"
                                            << "" << 0;
        QTest::newRow("tab after a") << "<a\thref=1>1</a>"
                                     << "" << 0;
        QTest::newRow("abbr is no link") << "<abbr>x</abbr><a h>y</a>"
                                         << "<a h>y</a>" << 15;
        QTest::newRow("no closing") << "<a href=1>1"
                                    << "" << 1;
        // Nesting is not counted: the element stops at the first closing text, 14 characters in,
        // and the second "</a>" is left over.
        QTest::newRow("nested: first close wins") << "<a 1><a 2></a></a>"
                                                  << "<a 1><a 2></a>" << 1;
    }
    void findElement()
    {
        QFETCH(QString, text);
        QFETCH(QString, element);
        QFETCH(int, pos);
        TKpHTML html;
        html.SetText(text);
        QCOMPARE(html.FindElement(ekLink), element);
        QCOMPARE(html.FoundPos(), pos);
        if (!element.isEmpty())
            QCOMPARE(html.FoundLen(), int(element.size()));
    }

    void findElementKindNoneSearchesNothing()
    {
        TKpHTML html;
        html.SetText("<a x>y</a>");
        QVERIFY(html.FindElement(ekNone).isEmpty());
        QCOMPARE(html.FoundPos(), 0);
    }

    void unclosedLinkEndsSearch()
    {
        TKpHTML html;
        html.SetText("<a href=\"~InsertPrior~\">prior <a href=\"~InsertPrior~\">x</a>");
        // The first element runs to the first "</a>", so it holds both tags.
        QVERIFY(!html.FindTag("~InsertPrior~", ekLink).isEmpty());
        QVERIFY(html.FindTag("~InsertPrior~", ekLink).isEmpty());
        QVERIFY(html.FindTag("~InsertPrior~", ekLink).isEmpty());

        // The opening at 6 has no closing, so the element is empty and the loop over links has to
        // end there. The second call checks that it also ends when the cursor already stands on
        // that opening.
        html.SetText("text <a href=\"~InsertNext~\">never closed");
        QVERIFY(html.FindTag("~InsertNext~", ekLink).isEmpty());
        QVERIFY(html.FindTag("~InsertNext~", ekLink).isEmpty());
    }

    // With ekLink the case of the tag must match, while a plain find ignores it. The first link,
    // 29 characters long, holds the lower-case tag and is skipped, so the find lands on 30.
    void containmentIsExact()
    {
        TKpHTML html;
        html.SetText("<a href=\"~insertprior~\">p</a><a href=\"~InsertPrior~\">q</a>");
        const QString found = html.FindTag("~InsertPrior~", ekLink);
        QCOMPARE(found, QString("<a href=\"~InsertPrior~\">q</a>"));
        QCOMPARE(html.FoundPos(), 30);
    }

    void setTextKeepsOrResetsCursor()
    {
        TKpHTML html;
        html.SetText("~t~ ~t~");
        html.FindTag("~t~", ekNone);
        html.FindTag("~t~", ekNone);
        QCOMPARE(html.FoundPos(), 5);
        html.SetText("~t~ ~t~");
        QCOMPARE(html.FoundPos(), 5);
        html.SetText("~t~ ~t~ ");
        QCOMPARE(html.FoundPos(), 0);
        QCOMPARE(html.FoundLen(), 0);
    }

    void replaceFoundContinuesBehindReplacement()
    {
        TKpHTML html;
        html.SetText("<a href=\"~InsertNext~\">1</a>|<a href=\"~InsertNext~\">2</a>");
        QVERIFY(!html.FindTag("~InsertNext~", ekLink).isEmpty());
        html.ReplaceFound("&nbsp;");
        // The replacement is 6 long and stands at 1, so the next search starts at 7, the bar, and
        // finds the second link at 8. With the old length of 28 it would start at 29, inside that
        // link, and miss it.
        QCOMPARE(html.FoundPos(), 1);
        QCOMPARE(html.FoundLen(), 6);
        const QString next = html.FindTag("~InsertNext~", ekLink);
        QCOMPARE(next, QString("<a href=\"~InsertNext~\">2</a>"));
        QCOMPARE(html.FoundPos(), 8);
        html.ReplaceFound("X");
        QCOMPARE(html.GetText(), QString("&nbsp;|X"));
    }

    void replaceFoundTakesEarlierEqualText()
    {
        TKpHTML html;
        html.SetText("<A HREF=\"~InsertNext~\">n</A> <a href=\"~InsertNext~\">n</a>");
        html.FindTag("~InsertNext~", ekLink);
        html.ReplaceFound("first"); // the first element is the found one
        QCOMPARE(html.GetText(), QString("first <a href=\"~InsertNext~\">n</a>"));

        // An equal text (ignoring case) before the found one is what gets replaced.
        html.SetText("~x~ <a ~X~></a> <a ~InsertNext~></a>");
        html.ResetSearch();
        QCOMPARE(html.FindTag("~x~", ekNone), QString("~x~"));
        html.FindTag("~X~", ekNone);
        QCOMPARE(html.FoundPos(), 8);
        html.ReplaceFound("Y");
        QCOMPARE(html.GetText(), QString("Y <a ~X~></a> <a ~InsertNext~></a>"));
    }

    // Random texts of links, tags and their look-alikes in both cases, worked by random
    // sequences of finds and replacements as the run works them (and out of order too):
    // every answer, position and text is the reference's.
    void sameAsReferenceOnRandomWork()
    {
        // Openings, closings and tags are drawn apart, so links come out unclosed or nested.
        // "~Insert" and "Next~" form a tag only side by side, and the replacement "Next~" can
        // complete one too.
        const QStringList pieces {"<a href=\"~InsertNext~\">",
                                  "<A HREF=\"~insertnext~\">",
                                  "</a>",
                                  "</A>",
                                  "~InsertNext~",
                                  "~INSERTPRIOR~",
                                  "~InsertPrior~",
                                  "<a ",
                                  "x",
                                  "Ж",
                                  "ж",
                                  " ",
                                  "~Insert",
                                  "Next~",
                                  "<a href=\"p.htm\">",
                                  "~InsertListThemeCaption~"};
        const QStringList tags {"~InsertNext~", "~InsertPrior~", "~InsertListThemeCaption~",
                                "~insertnext~"};
        const QStringList replacements {"&nbsp;", "<a href=\"p2.htm\">",
                                        "",       "~InsertNext~",
                                        "Next~",  "<a href=\"~InsertNext~\">again</a>",
                                        "ЖЖ"};
        // The fixed seed repeats the same texts and steps on each run, so a failure can be
        // reproduced. The product wraps at 32 bits, and the upper half is used because the low
        // bits of such a generator repeat in short cycles.
        std::uint32_t seed = 2024;
        const auto next = [&seed](std::uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        for (int round = 0; round < 4000; ++round) {
            QString text;
            const int length = int(next(30));
            for (int i = 0; i < length; ++i)
                text += pieces.at(int(next(std::uint32_t(pieces.size()))));
            TKpHTML html;
            ReferenceHTML reference;
            html.SetText(text);
            reference.SetText(text);
            for (int step = 0; step < 40; ++step) {
                // Of the 20 values, 0 to 5 search links, 6 and 7 search plain tags and 8 to 15
                // replace; 16 to 19 stand for one rarer call each.
                const int what = int(next(20));
                const QString tag = tags.at(int(next(std::uint32_t(tags.size()))));
                QString got;
                QString expected;
                if (what < 8) {
                    const int kind = what < 6 ? ekLink : ekNone;
                    got = html.FindTag(tag, kind);
                    expected = reference.FindTag(tag, kind);
                } else if (what < 16) {
                    const QString with
                        = replacements.at(int(next(std::uint32_t(replacements.size()))));
                    // This also happens with nothing found. On a fresh buffer the reference then
                    // keeps the text but sets the length, so "ЖЖ" leaves position 0 and length 2,
                    // and TKpHTML has to match that.
                    html.ReplaceFound(with);
                    reference.ReplaceFound(with);
                } else if (what == 16) {
                    got = html.FindElement(ekLink);
                    expected = reference.FindElement(ekLink);
                } else if (what == 17) {
                    html.ResetSearch();
                    reference.ResetSearch();
                } else if (what == 18) {
                    got = html.GetFound();
                    expected = reference.GetFound();
                } else {
                    got = html.GetText();
                    expected = reference.GetText();
                }
                // Both strings stay empty after a replacement or a reset. Those steps are checked
                // by position and length here, and by the text at the end of the round.
                QVERIFY2(got == expected,
                         qPrintable(QStringLiteral("%1 step %2: ").arg(round).arg(step) + text));
                QCOMPARE(html.FoundPos(), reference.FoundPos());
                QCOMPARE(html.FoundLen(), reference.FoundLen());
            }
            QCOMPARE(html.GetText(), reference.GetText());
        }
    }

    void cyrillicCaseInsensitive()
    {
        TKpHTML html;
        // Positions count characters, not UTF-8 bytes: "привет " has 7, so the first tag is at 8.
        html.SetText("привет ~ТЕГ~ и ~тег~");
        QCOMPARE(html.FindTag("~тег~", ekNone), QString("~ТЕГ~"));
        QCOMPARE(html.FoundPos(), 8);
        QCOMPARE(html.FindTag("~тег~", ekNone), QString("~тег~"));
    }

    void replaceText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("sub");
        QTest::addColumn<QString>("with");
        QTest::addColumn<bool>("all");
        QTest::addColumn<QString>("result");
        QTest::newRow("all, any case") << "~A~ ~a~ ~A~"
                                       << "~a~"
                                       << "x" << true << "x x x";
        QTest::newRow("first only") << "~A~ ~a~"
                                    << "~a~"
                                    << "x" << false << "x ~a~";
        QTest::newRow("replacement not searched again") << "aa"
                                                        << "a"
                                                        << "aa" << true << "aaaa";
        // Matches are taken from the left and share no characters: the first two of "aaa" go and
        // one "a" stays.
        QTest::newRow("no overlap") << "aaa"
                                    << "aa"
                                    << "b" << true << "ba";
        QTest::newRow("cyrillic") << "Ёлка ёлка"
                                  << "ЁЛКА"
                                  << "ель" << true << "ель ель";
        QTest::newRow("empty sub") << "abc"
                                   << ""
                                   << "x" << true << "abc";
        QTest::newRow("not found") << "abc"
                                   << "d"
                                   << "x" << true << "abc";
    }
    void replaceText()
    {
        QFETCH(QString, text);
        QFETCH(QString, sub);
        QFETCH(QString, with);
        QFETCH(bool, all);
        QFETCH(QString, result);
        // The namespace is needed because the slot's own name hides the free function.
        QCOMPARE(
            fotolist::replaceText(text, sub, with, all ? ReplaceMode::All : ReplaceMode::First),
            result);
    }

    void htmlEscape()
    {
        QCOMPARE(HTMLEscape("5 < 7 > 3 & 2"), QString("5 &lt; 7 &gt; 3 & 2"));
        QCOMPARE(HTMLEscape("say \"hi\""), QString("say &quot;hi&quot;"));
        // An ampersand is left as it is, so an entity already in the text is not escaped twice.
        QCOMPARE(HTMLEscape("&amp;"), QString("&amp;"));
        QCOMPARE(HTMLEscape(""), QString(""));
    }

    void backRows()
    {
        // The tag number is the row's index, from 0, and the level is the number of "../" in front
        // of the file name. An empty name keeps just the steps up.
        BackRows rows;
        rows.AddBackRow(1, "main.htm");
        rows.AddBackRow(2, "main.htm");
        rows.AddBackRow(3, "index.html");
        rows.AddBackRow(3, "");
        QCOMPARE(rows.at(0).Tag, QString("~InsertBack0~"));
        QCOMPARE(rows.at(1).Tag, QString("~InsertBack1~"));
        QCOMPARE(rows.at(0).Link, QString("../main.htm"));
        QCOMPARE(rows.at(1).Link, QString("../../main.htm"));
        QCOMPARE(rows.at(2).Link, QString("../../../index.html"));
        QCOMPARE(rows.at(3).Link, QString("../../../"));
        QVERIFY(rows.setRow(3, 1, "a.htm"));
        QCOMPARE(rows.at(3).Link, QString("../a.htm"));
        QVERIFY(!rows.setRow(3, 1, "a.htm"));
        QVERIFY(rows.removeLast());
        QCOMPARE(rows.count(), 3);

        // ~InsertBack1~ and ~InsertBack10~ are distinct; a tag that is no row's stays.
        BackRows many;
        for (int i = 0; i < 11; ++i)
            many.AddBackRow(1, QString("f%1").arg(i));
        QCOMPARE(replaceBackTags(many, "~InsertBack1~ ~insertback10~ ~InsertBack11~ ~InsertBack~"),
                 QString("../f1 ../f10 ~InsertBack11~ ~InsertBack~"));

        BackRows empty;
        QVERIFY(!empty.removeLast());
    }

    // The back links go in with one pass over the page; that pass must give what replacing
    // the rows one after the other gives, also where tags share a tilde, differ in case,
    // carry leading zeros or name no row. Random pages from such pieces, with links that
    // take both ways (an empty link and one of letters only go the one-by-one way).
    void backTagsInOnePassAsOneByOne_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("file names") << QStringList {"main.htm", "index.html", "../up.htm"};
        QTest::newRow("an empty link") << QStringList {"main.htm", "", "x.htm"};
        QTest::newRow("letters only") << QStringList {"main", "Back1", "x.htm"};
    }
    void backTagsInOnePassAsOneByOne()
    {
        QFETCH(QStringList, files);
        // Some pieces make a tag only after a replacement. With an empty link for row 0,
        // "~InsertBack~InsertBack0~2~" turns into "~InsertBack2~", which row 2, if there is one,
        // then replaces; a single look at the first page would not see that tag.
        const QStringList pieces {"~InsertBack0~",
                                  "~insertback1~",
                                  "~INSERTBACK2~",
                                  "~InsertBack12~",
                                  "~InsertBack01~",
                                  "~InsertBack",
                                  "InsertBack1~",
                                  "~",
                                  "Back",
                                  "2~",
                                  " ",
                                  "x"};
        std::uint32_t seed = 12345;
        const auto next = [&seed](std::uint32_t n) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % n;
        };
        for (int round = 0; round < 3000; ++round) {
            BackRows rows;
            const int count = int(next(4)) + 1;
            for (int i = 0; i < count; ++i)
                rows.AddBackRow(0, files.at(int(next(std::uint32_t(files.size())))));
            QString page;
            const int length = int(next(12));
            for (int i = 0; i < length; ++i)
                page += pieces.at(int(next(std::uint32_t(pieces.size()))));
            QString oneByOne = page;
            for (const BackRow &row : rows.rows())
                oneByOne = fotolist::replaceText(oneByOne, row.Tag, row.Link);
            QVERIFY2(replaceBackTags(rows, page) == oneByOne, qPrintable(page));
        }
    }

    void hostileLevelIsBounded()
    {
        BackRows rows;
        // At three characters per level this link would need 6000000000 of them. The link is
        // bounded instead, while Level keeps the number given. A negative level adds no steps up.
        rows.AddBackRow(2000000000, "x");
        QVERIFY(rows.at(0).Link.size() < 4000);
        QCOMPARE(rows.at(0).Level, 2000000000);
        rows.AddBackRow(-3, "y");
        QCOMPARE(rows.at(1).Link, QString("y"));
    }

    void presetRowsNeverOutside()
    {
        QCOMPARE(thumbSizeAt(1).Width, 150);
        QCOMPARE(thumbSizeAt(7).Width, 160);
        // Indexes such as -1 and 99 must still give a row, so a stored index needs no check before
        // the lookup.
        QCOMPARE(picSizeAt(-1).Width, 0);
        QCOMPARE(colsRowsAt(99).Width, 3);
        QCOMPARE(targetAt(1).Attr, QString(" target=\"_blank\""));
        QCOMPARE(targetAt(5).Attr, QString());
    }
};

// Makes a main() with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_KpHTML)
#include "tst_kphtml.moc"
