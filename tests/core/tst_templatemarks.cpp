#include "pages/templatemarks.h"

#include <QTest>

using namespace fotolist;

using Marks = QList<TemplateMark>;
Q_DECLARE_METATYPE(TemplateMark)

namespace {

TemplateMark link(int offset, int length)
{
    return {offset, length, TemplateMark::Link};
}

TemplateMark tag(int offset, int length)
{
    return {offset, length, TemplateMark::Tag};
}

// The text a range covers, to make failures readable.
QStringList covered(const QString &text, const Marks &marks)
{
    QStringList list;
    for (const TemplateMark &mark : marks)
        list << QString(mark.kind == TemplateMark::Link ? "L:" : "T:")
                + text.mid(mark.offset, mark.length);
    return list;
}

} // namespace

class tst_TemplateMarks : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void marks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("backTags");
        QTest::addColumn<Marks>("expected");

        QTest::newRow("nothing to mark") << "<html>plain</html>" << QStringList() << Marks();
        QTest::newRow("tag in small letters")
            << "<title>~insertcaption~</title>" << QStringList() << Marks {tag(7, 15)};
        // The link first, then the tag inside it, which wins where they overlap.
        QTest::newRow("link in capitals holding a tag")
            << "x<A HREF=\"~fileSmall~\">p</A>y" << QStringList()
            << Marks {link(1, 27), tag(10, 11)};
        // Links, then tags in table order (~InsertCaption~ before ~InsertInfo~ before
        // ~InsertBack~), whatever their order in the text.
        QTest::newRow("order of application")
            << "~InsertBack~ ~InsertInfo~ <a h>~InsertCaption~</a>" << QStringList()
            << Marks {link(26, 24), tag(31, 15), tag(13, 12), tag(0, 12)};
        // The double-size thumbnail's tag is a tag of its own, not ~fileLarge~ with more.
        QTest::newRow("double-size thumbnail") << "srcset=\"~fileLarge~ 1x, ~FileLarge2x~ 2x\""
                                               << QStringList() << Marks {tag(8, 11), tag(24, 13)};
        QTest::newRow("every occurrence, no overlap")
            << "~PicText~~pictext~~PICTEXT~" << QStringList()
            << Marks {tag(0, 9), tag(9, 9), tag(18, 9)};
        // "~InsertBack~" is a template tag of its own; "~InsertBack1~" only counts when a
        // back-link row holds it.
        QTest::newRow("back-link tag with its row")
            << "<b>~InsertBack1~</b>" << QStringList {"~InsertBack1~", "~InsertBack2~"}
            << Marks {tag(3, 13)};
        QTest::newRow("back-link tag without a row")
            << "~InsertBack2~ ~InsertBack~" << QStringList {"~InsertBack1~"} << Marks {tag(14, 12)};
        // The project's rows from 0 on: tags of two rows may share a tilde and both show; a
        // row's own matches never overlap; a leading zero names no row.
        QTest::newRow("rows sharing tildes")
            << "~InsertBack0~InsertBack1~ ~insertback1~InsertBack1~ ~InsertBack01~"
            << QStringList {"~InsertBack0~", "~InsertBack1~"}
            << Marks {tag(0, 13), tag(12, 13), tag(26, 13)};
        // A link that never closes ends the link search; the tags are still found.
        QTest::newRow("unclosed link")
            << "<a 1>x</a> <a 2>~Target~" << QStringList() << Marks {link(0, 10), tag(16, 8)};
        QTest::newRow("two links")
            << "<a 1>x</a><a 2>y</a>" << QStringList() << Marks {link(0, 10), link(10, 10)};
        // Positions count characters of the text as given: a CR LF is two of them.
        QTest::newRow("CR LF counts two")
            << "a\r\nb\r\n~NavItem~" << QStringList() << Marks {tag(6, 9)};
        QTest::newRow("LF counts one") << "a\nb\n~NavItem~" << QStringList() << Marks {tag(4, 9)};
        QTest::newRow("Cyrillic text before")
            << "Тема: ~NavText~" << QStringList() << Marks {tag(6, 9)};
    }
    void marks()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, backTags);
        QFETCH(Marks, expected);
        const Marks marks = templateMarks(text, backTags);
        QCOMPARE(covered(text, marks), covered(text, expected));
        QCOMPARE(marks, expected);
    }
};

QTEST_APPLESS_MAIN(tst_TemplateMarks)
#include "tst_templatemarks.moc"
