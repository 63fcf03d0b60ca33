/*
 * Tests TKpLabel, a label with an image, a link and a choice of caption line, together with the
 * list splitter, the character helpers and the image lists around it. Most tests set up a label
 * without showing it, then read its state or grab it into an image and look at single pixels.
 * Hover is produced by sending enter and leave events straight to the label, and opened links are
 * caught by a URL handler, so neither a real pointer nor a browser is needed. The tests are
 * independent; those that make their own image list also delete it.
 */
#include "imagelists.h"
#include "kplabel.h"
#include "kpll.h"

#include <QDesktopServices>
#include <QImage>
#include <QTest>
#include <QUrl>

using namespace fotolist;

// Records the addresses the desktop would have opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public Q_SLOTS:
    // Has to be a slot taking a QUrl, because QDesktopServices calls it by the name given to
    // setUrlHandler.
    void open(const QUrl &url) { opened << url; }
};

class tst_KpLabel : public QObject {
    Q_OBJECT

private:
    // Solid red pictures of 16 x 16, so that one pixel tells whether the image was drawn. A count
    // of 0 gives a list without pictures. The tests that call this delete the list themselves.
    static ImageList *redList(int count)
    {
        std::vector<QIcon> icons;
        for (int i = 0; i < count; ++i) {
            QPixmap pixmap(16, 16);
            pixmap.fill(Qt::red);
            icons.emplace_back(pixmap);
        }
        return new ImageList(16, std::move(icons), qApp);
    }

    // sendEvent delivers at once, so the label's new look can be checked on the next line without
    // running the event loop.
    static void enter(QWidget *widget)
    {
        QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
        QApplication::sendEvent(widget, &event);
    }
    static void leave(QWidget *widget)
    {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(widget, &event);
    }

private Q_SLOTS:
    void list_data()
    {
        QTest::addColumn<QString>("list");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("item");
        // "a;;b" holds three items, "a", "" and "b", at indexes 0 to 2. An index outside the list,
        // as 3 or -1 in the rows below, gives an empty string and not an error.
        QTest::newRow("middle empty item") << "a;;b" << 1 << "";
        QTest::newRow("last") << "a;;b" << 2 << "b";
        QTest::newRow("past the end") << "a;;b" << 3 << "";
        // A separator at the end closes the last item and does not start another, so "a;" has one
        // item and index 1 is already past the end.
        QTest::newRow("trailing separator adds nothing") << "a;" << 1 << "";
        QTest::newRow("trailing separator") << "a;" << 0 << "a";
        QTest::newRow("empty list has one empty item") << "" << 0 << "";
        QTest::newRow("negative") << "a;b" << -1 << "";
    }

    void list()
    {
        QFETCH(QString, list);
        QFETCH(int, index);
        QFETCH(QString, item);
        TKpLL ll(QLatin1Char(';'));
        ll.SetList(list);
        QCOMPARE(ll.GetItem(index), item);
    }

    void charHelpers()
    {
        QCOMPARE(KeepChars("a1b2", "0123456789"), QString("12"));
        // The minus sign is not among the characters to keep, so a negative number loses its sign.
        // The "minus dropped" row of shownText relies on the same rule.
        QCOMPARE(KeepChars("-3", "0123456789"), QString("3"));
        QCOMPARE(KeepChars("abc", "0123456789"), QString());
        QCOMPARE(RemoveChars("a\nb\n", "\n"), QString("ab"));
        // The match is by case: "A" goes and "a" stays.
        QCOMPARE(RemoveChars("aAbB", "A"), QString("abB"));
    }

    void shownText_data()
    {
        // The range is a line number counted from 1; 0 or nothing shows the whole caption. Only
        // its digits are stored, exactly as typed, so the stored column can differ from both the
        // range given and the number used.
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("range");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("stored");
        const QString twoLines = "first\r\nsecond";
        QTest::newRow("whole") << twoLines << "0" << twoLines << "0";
        QTest::newRow("empty range") << twoLines << "" << twoLines << "";
        QTest::newRow("no digits") << twoLines << "abc" << twoLines << "";
        QTest::newRow("second line") << twoLines << "2"
                                     << "second"
                                     << "2";
        QTest::newRow("past the lines") << twoLines << "3"
                                        << ""
                                        << "3";
        // Read as the number 7 but stored as "007": the digits are not normalized.
        QTest::newRow("leading zeros") << "1\r2\r3\r4\r5\r6\r7\r8"
                                       << "007"
                                       << "7"
                                       << "007";
        QTest::newRow("digits kept") << twoLines << "a1b"
                                     << "first"
                                     << "1";
        QTest::newRow("minus dropped") << twoLines << "-2"
                                       << "second"
                                       << "2";
        // Lines end at a carriage return. A line feed alone does not split and is dropped when a
        // single line is shown, so "a\nb" is one line, "ab".
        QTest::newRow("line feeds alone are one line") << "a\nb"
                                                       << "1"
                                                       << "ab"
                                                       << "1";
        QTest::newRow("trailing line end") << "a\r\nb\r\n"
                                           << "2"
                                           << "b"
                                           << "2";
        QTest::newRow("trailing line end, one past") << "a\r\nb\r\n"
                                                     << "3"
                                                     << ""
                                                     << "3";
        // This number does not fit a 32-bit int. It then counts as no line number, and the whole
        // caption is shown while the digits stay stored.
        QTest::newRow("too large") << twoLines << "99999999999" << twoLines << "99999999999";
    }

    void shownText()
    {
        QFETCH(QString, caption);
        QFETCH(QString, range);
        QFETCH(QString, shown);
        QFETCH(QString, stored);
        TKpLabel label(caption);
        label.SetCaptionRange(range);
        QCOMPARE(label.CaptionRange(), stored);
        QCOMPARE(label.ShownText(), shown);
    }

    void defaults()
    {
        TKpLabel label;
        QCOMPARE(label.CaptionRange(), QString("0"));
        QCOMPARE(label.DistanceImageText(), 2);
        QCOMPARE(label.ImageIndex(), -1);
        QVERIFY(!label.ImageEnabled());
        QVERIFY(!label.Images());
        QCOMPARE(label.cursor().shape(), Qt::ArrowCursor);
        QCOMPARE(label.FontLinkColor(), QColor(0, 0, 255));
        QVERIFY(label.FontLink().underline());
        // Setting the version has no effect; the label goes on reporting its own.
        label.SetVer("v.9");
        QCOMPARE(label.Ver(), QString("v.1.5"));
    }

    void imagePlacement_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("distance");
        QTest::addColumn<int>("textLeft");
        // The text starts after the image width plus the gap, 16 + 2 = 18. With an index outside 0
        // to count - 1 there is no image, and then the gap is not applied either, so the text
        // starts at 0.
        QTest::newRow("valid image") << 3 << 1 << 2 << 18;
        QTest::newRow("no gap") << 3 << 0 << 0 << 16;
        QTest::newRow("no image") << 3 << -1 << 2 << 0;
        QTest::newRow("index equal to count") << 3 << 3 << 2 << 0;
        QTest::newRow("empty list") << 0 << 0 << 2 << 0;
    }

    void imagePlacement()
    {
        QFETCH(int, count);
        QFETCH(int, index);
        QFETCH(int, distance);
        QFETCH(int, textLeft);
        ImageList *list = redList(count);
        TKpLabel label("text");
        label.resize(120, 40);
        label.SetImages(list);
        label.SetImageIndex(index);
        label.SetDistanceImageText(distance);
        QCOMPARE(label.textRect().left(), textLeft);
        // The image sits at the top-left corner, whatever the height.
        QImage image = label.grab().toImage();
        // In a label 40 high a centred 16 pixel image would cover rows 12 to 27 and one at the
        // bottom rows 24 to 39. Red at row 1 and not at row 30 leaves only the top.
        const bool drawn = image.pixelColor(1, 1) == QColor(Qt::red);
        QCOMPARE(drawn, textLeft > 0);
        QVERIFY(image.pixelColor(1, 30) != QColor(Qt::red));
        // The label is still alive here and has to notice by itself that its list is gone.
        delete list;
        // A list that goes away reads as none.
        QVERIFY(!label.Images());
        QCOMPARE(label.textRect().left(), 0);
    }

    void greyedImage()
    {
        ImageList *list = redList(1);
        TKpLabel label("text");
        label.resize(60, 20);
        label.SetImages(list);
        label.SetImageIndex(0);
        label.setEnabled(false);
        // A disabled label alone still draws the image in full colour; only with
        // SetImageEnabled(true) does the image follow the label's state and turn grey.
        QCOMPARE(label.grab().toImage().pixelColor(4, 4), QColor(Qt::red));
        label.SetImageEnabled(true);
        QVERIFY(label.grab().toImage().pixelColor(4, 4) != QColor(Qt::red));
        delete list;
    }

    void hoverAndClick()
    {
        UrlCatcher catcher;
        // Takes over https addresses for the whole process, so that the click below reaches the
        // catcher and not the desktop's browser.
        QDesktopServices::setUrlHandler("https", &catcher, "open");
        TKpLabel label("site");
        label.resize(80, 20);
        QFont plain = label.font();
        // Bold differs from the default font, so the later comparisons show that the label returns
        // to its own font and not to a standard one.
        plain.setBold(true);
        label.setFont(plain);

        // Neither link nor click handler: nothing changes on hover, a click does nothing.
        enter(&label);
        QVERIFY(!label.isHovered());
        QCOMPARE(label.font(), plain);
        QTest::mouseClick(&label, Qt::LeftButton);
        QVERIFY(catcher.opened.isEmpty());

        int clicks = 0;
        // A failed QCOMPARE in here returns from the lambda only, and clicks is then not counted.
        label.SetOnClick([&](TKpLabel *sender) {
            QCOMPARE(sender, &label);
            ++clicks;
        });
        enter(&label);
        QVERIFY(label.isHovered());
        QVERIFY(label.font().underline());
        QCOMPARE(label.cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(label.palette().color(QPalette::WindowText), QColor(0, 0, 255));
        // A click returns to the normal look at once.
        QTest::mouseClick(&label, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QVERIFY(!label.isHovered());
        QCOMPARE(label.font(), plain);
        QCOMPARE(label.cursor().shape(), Qt::ArrowCursor);

        // With a link the link opens and the handler is not called.
        label.SetLink("https://example.org/fotolist");
        enter(&label);
        QTest::mouseClick(&label, Qt::LeftButton);
        // Comparing the whole list also proves that one click opens the link once.
        QCOMPARE(catcher.opened, QList<QUrl> {QUrl("https://example.org/fotolist")});
        QCOMPARE(clicks, 1);

        // Disabled while hovered: the link font stays after leaving.
        enter(&label);
        label.setEnabled(false);
        leave(&label);
        QVERIFY(label.font().underline());
        QVERIFY(label.isHovered());
        // The handler is global while catcher is local to this test, so it must be removed before
        // catcher is destroyed.
        QDesktopServices::unsetUrlHandler("https");
    }

    void assign()
    {
        ImageList *list = redList(2);
        TKpLabel source("source");
        source.SetImages(list);
        source.SetImageIndex(1);
        source.SetImageEnabled(true);
        source.SetDistanceImageText(7);
        // The link and the caption range get values that differ from the defaults, so the checks
        // below would notice if Assign copied them. It takes over only the image settings; link,
        // range and text stay the target's own.
        source.SetLink("https://a");
        source.SetCaptionRange("2");
        TKpLabel target("target");
        target.Assign(source);
        // The same pointer: both labels share one list, and no copy is made.
        QCOMPARE(target.Images(), list);
        QCOMPARE(target.ImageIndex(), 1);
        QVERIFY(target.ImageEnabled());
        QCOMPARE(target.DistanceImageText(), 7);
        QVERIFY(target.Link().isEmpty());
        QCOMPARE(target.CaptionRange(), QString("0"));
        QCOMPARE(target.text(), QString("target"));
        delete list;
    }

    void longCaptionIsClipped()
    {
        // 200 wide letters need far more than 50 pixels. Drawing them must neither widen the label
        // nor change the size of the grabbed picture.
        TKpLabel label(QString(200, QLatin1Char('W')));
        label.resize(50, 20);
        const QSize before = label.size();
        label.update();
        QImage image = label.grab().toImage();
        QCOMPARE(image.size(), before);
        QCOMPARE(label.size(), before);
    }

    void imageListsByNumber()
    {
        ImageList *small = ImageList::il16();
        ImageList *large = ImageList::il32();
        // Repeated calls return the same shared list, so the tests must not delete it.
        QCOMPARE(small, ImageList::il16());
        QCOMPARE(small->width(), 16);
        QCOMPARE(large->width(), 32);
        // Lower bounds, not exact counts: pictures may be added at the end, but the numbers below
        // 27 and 9 have to stay available.
        QVERIFY(small->count() >= 27);
        QVERIFY(large->count() >= 9);
        // Every number shows a picture, themed or the style's own.
        for (int i = 0; i < small->count(); ++i)
            QVERIFY2(!small->pixmap(i).isNull(), qPrintable(QString::number(i)));
        for (int i = 0; i < large->count(); ++i)
            QVERIFY2(!large->pixmap(i).isNull(), qPrintable(QString::number(i)));
        // The large pictures (the tool bar's, the hint panels' sign) are sharp on a screen of
        // twice the pixels: drawn for it, not a picture of their size blown up.
        for (const ImageList *list : {large}) {
            for (int i = 0; i < list->count(); ++i) {
                // Asks for 32 x 32 at a pixel ratio of 2, which is 64 x 64 real pixels. QIcon may
                // return less than asked but does not enlarge a picture, so an icon with only a 32
                // pixel version fails the check.
                const QPixmap sharp = list->icon(i).pixmap(list->size(), 2.0);
                QVERIFY2(sharp.width() >= 2 * list->width() && sharp.height() >= 2 * list->height(),
                         qPrintable(QString("%1 of %2: %3x%4")
                                        .arg(i)
                                        .arg(list->width())
                                        .arg(sharp.width())
                                        .arg(sharp.height())));
            }
        }
        // Numbers outside the list, one past the end or negative, give a null picture or icon,
        // which callers can test for.
        QVERIFY(small->pixmap(small->count()).isNull());
        QVERIFY(small->icon(-1).isNull());
        // Looked up once per name.
        const QIcon fallback = large->icon(0);
        // QIcon has no equality operator; equal cache keys show that the fallback itself came back
        // for an unknown name.
        QCOMPARE(themeIcon("no-such-icon-anywhere", fallback).cacheKey(), fallback.cacheKey());
    }
};

// The pixmaps and labels need the application object that this creates, so they are built inside
// the tests and not as static data.
QTEST_MAIN(tst_KpLabel)
#include "tst_kplabel.moc"
