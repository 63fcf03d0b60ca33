/*
 * Feeds small page texts to checkTemplate and compares the problems it reports, in order, with an
 * expected list. A data row holds a text and one string per expected problem; problems() turns the
 * reported ones into the same form, so kind, position and text are checked together. Lines and
 * columns count from 1.
 */
#include "pages/templatecheck.h"
#include "project/newproject.h"

#include <QTest>

using namespace fotolist;

class tst_TemplateCheck : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void problems_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("found"); // "kind line:column text"
        QTest::newRow("clean")
            << "<a href=\"~InsertNext~\">~insertcaption~</a> ~INSERTTABLE~ ~InsertBack0~"
            << QStringList();
        QTest::newRow("cell of the starter templates") << StarterCell << QStringList();
        // The column is 8 characters of srcset=", 11 of ~fileLarge~ and 5 up to the next tilde,
        // plus one: 25.
        QTest::newRow("double-size thumbnail misspelt")
            << "srcset=\"~fileLarge~ 1x, ~fileLarge3x~ 2x\""
            << QStringList {"tag 1:25 ~fileLarge3x~"};
        QTest::newRow("misspelt tag")
            << "<p>~InsertCaptoin~</p>" << QStringList {"tag 1:4 ~InsertCaptoin~"};
        QTest::newRow("back link beyond the rows")
            << "~InsertBack1~ ~InsertBack2~" << QStringList {"tag 1:15 ~InsertBack2~"};
        QTest::newRow("tilde text that is no tag")
            << "~ spaced ~ and a~b, 5~ and ~~" << QStringList();
        // The tilde closing ~Foo~ does not also open ~bar~, so the next tag found is ~Baz~ at
        // column 9.
        QTest::newRow("behind a candidate")
            << "~Foo~bar~Baz~" << QStringList {"tag 1:1 ~Foo~", "tag 1:9 ~Baz~"};
        QTest::newRow("cyrillic tag") << "~Заголовок~" << QStringList {"tag 1:1 ~Заголовок~"};
        QTest::newRow("lines and columns") << "a\r\nb\nc\r~Bad~" << QStringList {"tag 4:1 ~Bad~"};
        QTest::newRow("unclosed link at the end")
            << "<p>\r\n  <A HREF=\"~InsertPrior~\">back"
            << QStringList {"link 2:3 <A HREF=\"~InsertPrior~\">back"};
        QTest::newRow("link opened inside a link")
            << "<a href=x>one <a href=y>two</a>"
            << QStringList {"link 1:1 <a href=x>one <a href=y>two</a>"};
        QTest::newRow("abbr is no link") << "<abbr>x</abbr>" << QStringList();
    }
    void problems()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, found);
        QStringList got;
        for (const TemplateProblem &p : checkTemplate(text, {"~InsertBack0~", "~InsertBack1~"})) {
            got << QStringLiteral("%1 %2:%3 %4")
                       .arg(p.kind == TemplateProblem::UnknownTag ? "tag" : "link")
                       .arg(p.line)
                       .arg(p.column)
                       .arg(p.text);
            // Ties the offset, counted from 0, to the same place in the text.
            QCOMPARE(text.mid(p.offset, p.text.size()), p.text);
        }
        QCOMPARE(got, found);
    }
};

QTEST_GUILESS_MAIN(tst_TemplateCheck)
#include "tst_templatecheck.moc"
