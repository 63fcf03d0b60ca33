/*
 * Tests a status bar made of panels by changing the panels and reading back what the bar laid out,
 * stored and painted. BarFixture supplies a bar in a shown window, because the parts that
 * PartRect() and partText() report do not exist before the bar is shown; plain properties and
 * imagePanelLayout() are tested on a bar without a window. A panel holds what was asked for and a
 * part holds what is displayed, so the checks compare the two, and some read pixels from grab().
 * Functions ending in _data supply the rows for the test of the same name.
 */
#include "kpstatusbar.h"

#include <QApplication>
#include <QPainter>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <memory>

using namespace fotolist;

// The test table of imagePanelText_data() keeps its alignment column as a meta type, and QFETCH
// fetches the value by that type.
Q_DECLARE_METATYPE(TKpAlignment)

namespace {

// A list of solid squares: image i has colour colours[i].
std::unique_ptr<ImageList> solidImages(int size, const QList<QColor> &colours)
{
    std::vector<QIcon> icons;
    for (const QColor &colour : colours) {
        QPixmap pixmap(size, size);
        pixmap.fill(colour);
        icons.push_back(QIcon(pixmap));
    }
    // SetImages() takes a plain pointer and the caller keeps the ownership, so tests that give the
    // list to a bar declare it before the bar and thereby destroy it after the bar.
    return std::make_unique<ImageList>(size, std::move(icons));
}

// A bar of the given size on a window of its own, shown, with panels of the given widths.
struct BarFixture {
    QWidget window;
    TKpStatusBar *bar;

    // Panels are added before the window is shown, so the first layout already knows them. The
    // wait for exposure ends the set-up because tests read the parts right away, and a bar not yet
    // shown has none. The bar is a child of the window and is deleted with it.
    explicit BarFixture(const QList<int> &widths, int barWidth = 400)
    {
        window.resize(barWidth, 60);
        bar = new TKpStatusBar(&window);
        bar->setGeometry(0, 60 - 19, barWidth, 19);
        for (int width : widths)
            bar->Panels()->Add()->SetWidth(width);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
    TKpStatusPanel *panel(int i) const { return bar->Panels()->Items(i); }
};

// Reads the widths stored in the panels, which can differ from the screen: with 100, 50 and 70 in
// a bar of 400 the last part is 250 wide.
QList<int> widthsOf(const TKpStatusBar &bar)
{
    QList<int> widths;
    for (int i = 0; i < bar.Panels()->Count(); ++i)
        widths << bar.Panels()->Items(i)->Width();
    return widths;
}

} // namespace

class tst_KpStatusBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Covers the values a new bar and a new panel start with, and the state before showing: the
    // part count is 0 although a panel exists. The version has a setter, but the text set is
    // ignored.
    void creation()
    {
        TKpStatusBar bar;
        QCOMPARE(bar.height(), 19);
        QCOMPARE(bar.DistanceImageText(), 2);
        QVERIFY(bar.SizeGrip());
        QVERIFY(bar.UseSystemFont());
        QVERIFY(!bar.ParentFont());
        QCOMPARE(bar.font(), QToolTip::font());
        QCOMPARE(bar.Ver(), QString("ver 1.0 Belinov"));
        bar.SetVer("other");
        QCOMPARE(bar.Ver(), QString("ver 1.0 Belinov"));

        TKpStatusPanel *panel = bar.Panels()->Add();
        QCOMPARE(panel->Width(), 50);
        QCOMPARE(panel->Bevel(), pbLowered);
        QCOMPARE(panel->Style(), psText);
        QCOMPARE(panel->ImageIndex(), -1);
        QCOMPARE(panel->ImageIndexIfTextEmpty(), -1);
        QVERIFY(panel->ShowImageIfTextEmpty());
        QVERIFY(panel->ParentBiDiMode());
        // Before the bar is shown there are no parts.
        QVERIFY(!bar.HandleAllocated());
        QCOMPARE(bar.partCount(), 0);
        QCOMPARE(bar.PanelAt(QPoint(1, 5)), -1);
    }

    // Each right edge is the running sum of the widths, except that the last part runs to the
    // bar's edge. Widths 100, 50, 70 give 100, then 150, then 400 instead of 220.
    void layout_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<QList<int>>("rights");
        QTest::newRow("no panels: one part") << QList<int>() << QList<int> {400};
        QTest::newRow("one panel reaches the edge") << QList<int> {50} << QList<int> {400};
        QTest::newRow("last width plays no part")
            << QList<int> {100, 50, 70} << QList<int> {100, 150, 400};
    }
    void layout()
    {
        QFETCH(QList<int>, widths);
        QFETCH(QList<int>, rights);
        BarFixture f(widths);
        QCOMPARE(f.bar->partCount(), rights.size());
        int left = 0;
        for (int i = 0; i < rights.size(); ++i) {
            QCOMPARE(f.bar->PartRect(i), (TKpRect {left, 2, rights[i], 17}));
            left = rights[i];
        }
        if (widths.isEmpty())
            QCOMPARE(f.bar->partText(0), QString());
    }

    // The bar accepts 130 panels but makes 128 parts. Part 126 ends at the sum of 127 widths of 2,
    // which is 254. Part 127 counts as the last one and is stretched to 400, although two more
    // panels follow it in the list.
    void atMost128Panels()
    {
        BarFixture f(QList<int>(130, 2));
        QCOMPARE(f.bar->Panels()->Count(), 130);
        QCOMPARE(f.bar->partCount(), 128);
        QCOMPARE(f.bar->PartRect(126).Right, 127 * 2);
        QCOMPARE(f.bar->PartRect(127).Right, 400);
        // Panels beyond the 128th stay unseen, also when their text changes.
        f.panel(129)->SetText("unseen");
        QCOMPARE(f.bar->PanelAt(QPoint(399, 5)), 127);
    }

    // The parts are laid out within each call, with no repaint in between. After the first change
    // the widths are 60 and 100. Once a third panel is added the second is no longer last and
    // shrinks to its own width, 60 to 160. Deleting the first panel shifts the rest to the left.
    void layoutFollowsChanges()
    {
        BarFixture f({100, 100});
        f.panel(0)->SetWidth(60);
        QCOMPARE(f.bar->PartRect(0).Right, 60);
        f.bar->Panels()->Add();
        QCOMPARE(f.bar->partCount(), 3);
        QCOMPARE(f.bar->PartRect(1), (TKpRect {60, 2, 160, 17}));
        f.bar->Panels()->Delete(0);
        QCOMPARE(f.bar->PartRect(0), (TKpRect {0, 2, 100, 17}));
        // A batch is laid out once, at its end.
        f.bar->Panels()->BeginUpdate();
        f.panel(0)->SetWidth(10);
        QCOMPARE(f.bar->PartRect(0).Right, 100);
        f.bar->Panels()->EndUpdate();
        QCOMPARE(f.bar->PartRect(0).Right, 10);
    }

    // Setting a text marks it as pending; the part keeps its old text until a paint takes the new
    // one over and clears the mark. repaint() paints at once, where update() would merely schedule
    // it.
    void textsReachThePartsWhenPainted()
    {
        BarFixture f({100, 100});
        f.panel(1)->SetText("Готово");
        QVERIFY(f.panel(1)->TextPending());
        QCOMPARE(f.bar->partText(1), QString());
        f.bar->repaint();
        QVERIFY(!f.panel(1)->TextPending());
        QCOMPARE(f.bar->partText(1), QString("Готово"));
    }

    // The worked example: a panel from (100, 2) to (200, 17), images 16 wide, a valid image,
    // a text 30 wide; and a text as wide as the room after the image, which stays left.
    void imagePanelText_data()
    {
        // The text starts after the image and a gap of 2, at 100 + 16 + 2 = 118, which leaves 82
        // up to the edge. Right-aligned, a width of 30 gives 200 - 30 - 1 = 169. Widths of 82 and
        // 90 would start at 117 and 109, so 118 acts as the lower bound.
        QTest::addColumn<TKpAlignment>("alignment");
        QTest::addColumn<int>("textWidth");
        QTest::addColumn<int>("left");
        QTest::newRow("left") << taLeftJustify << 30 << 118;
        QTest::newRow("centre") << taCenter << 30 << 144;
        QTest::newRow("right") << taRightJustify << 30 << 169;
        QTest::newRow("centre, full width") << taCenter << 82 << 118;
        QTest::newRow("right, full width") << taRightJustify << 82 << 118;
        QTest::newRow("right, too wide") << taRightJustify << 90 << 118;
        // Tells two roundings apart: halving room and text separately gives 118 + 41 - 15 = 144,
        // while halving their difference of 51 would give 143.
        QTest::newRow("centre, odd halves") << taCenter << 31 << 144;
    }
    void imagePanelText()
    {
        QFETCH(TKpAlignment, alignment);
        QFETCH(int, textWidth);
        QFETCH(int, left);
        auto images = solidImages(16, {Qt::red, Qt::green});
        TKpStatusBar bar;
        bar.SetImages(images.get());
        TKpStatusPanel *panel = bar.Panels()->Add();
        panel->SetStyle(psImageView);
        panel->SetText("text");
        panel->SetImageIndex(1);
        panel->SetAlignment(alignment);
        const TKpImagePanelLayout layout
            = bar.imagePanelLayout(*panel, {100, 2, 200, 17}, textWidth);
        QCOMPARE(layout.imageIndex, 1);
        QCOMPARE(layout.imagePos, QPoint(100, 2));
        QCOMPARE(layout.textRect, (TKpRect {left, 3, 200, 17}));
    }

    void imageChoice_data()
    {
        // Four images make 0 to 3 valid and -1, 4 and 9 invalid. For an empty text its own image
        // wins if valid, otherwise the ordinary one is used, and switching images off beats both.
        // An image moves the text to 0 + 16 + 2 = 18.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("showIfEmpty");
        QTest::addColumn<int>("ifEmpty");
        QTest::addColumn<int>("image");
        QTest::addColumn<int>("shown");
        QTest::newRow("empty text, no image for it: the image") << "" << true << -1 << 3 << 3;
        QTest::newRow("empty text, its own image") << "" << true << 1 << 3 << 1;
        QTest::newRow("empty text, invalid own image") << "" << true << 9 << 3 << 3;
        QTest::newRow("empty text, images off") << "" << false << 1 << 3 << -1;
        QTest::newRow("text: the empty-text image plays no part") << "x" << true << 1 << 3 << 3;
        QTest::newRow("text, invalid image") << "x" << true << 1 << 4 << -1;
        QTest::newRow("text, no image") << "x" << true << 1 << -1 << -1;
    }
    void imageChoice()
    {
        QFETCH(QString, text);
        QFETCH(bool, showIfEmpty);
        QFETCH(int, ifEmpty);
        QFETCH(int, image);
        QFETCH(int, shown);
        auto images = solidImages(16, {Qt::red, Qt::green, Qt::blue, Qt::yellow});
        TKpStatusBar bar;
        bar.SetImages(images.get());
        TKpStatusPanel *panel = bar.Panels()->Add();
        panel->SetStyle(psImageView);
        panel->SetText(text);
        panel->SetShowImageIfTextEmpty(showIfEmpty);
        panel->SetImageIndexIfTextEmpty(ifEmpty);
        panel->SetImageIndex(image);
        const TKpImagePanelLayout layout = bar.imagePanelLayout(*panel, {0, 2, 100, 17}, 10);
        QCOMPARE(layout.imageIndex, shown);
        // Without an image the text starts at the panel's left edge.
        QCOMPARE(layout.textRect.Left, shown >= 0 ? 18 : 0);
    }

    void imageIsDrawnOnlyInImagePanels()
    {
        auto images = solidImages(16, {QColor(255, 0, 0)});
        BarFixture f({100, 100});
        f.bar->SetImages(images.get());
        f.panel(0)->SetStyle(psImageView);
        f.panel(0)->SetImageIndex(0);
        f.panel(0)->SetText("a");
        f.panel(1)->SetImageIndex(0); // psText: never an image
        f.panel(1)->SetText("b");
        const QImage shot = f.bar->grab().toImage();
        // The image covers 16 pixels from the panel's left edge, so x = 5 lies inside it. x = 105
        // is the same spot in panel 1, whose index is valid but whose style shows text.
        QCOMPARE(shot.pixelColor(QPoint(5, 8)), QColor(255, 0, 0));
        QVERIFY(shot.pixelColor(QPoint(105, 8)) != QColor(255, 0, 0));
        // A disabled bar still shows its images in full colour.
        f.bar->setEnabled(false);
        QCOMPARE(f.bar->grab().toImage().pixelColor(QPoint(5, 8)), QColor(255, 0, 0));
    }

    void ownerDraw()
    {
        BarFixture f({100, 100});
        f.panel(1)->SetStyle(psOwnerDraw);
        QList<TKpRect> rects;
        bool hadCanvas = false;
        // The canvas exists while the handler runs and is null again afterwards, so drawing
        // belongs in here. The rectangle is that of the part, stretched to 400 because the panel
        // is the last one.
        f.bar->SetOnDrawPanel([&](TKpStatusBar *bar, TKpStatusPanel *panel, const TKpRect &rect) {
            QCOMPARE(panel, f.panel(1));
            rects << rect;
            hadCanvas = bar->Canvas() != nullptr;
            bar->Canvas()->fillRect(rect.toRect(), QColor(0, 0, 255));
        });
        const QImage shot = f.bar->grab().toImage();
        QCOMPARE(rects.value(0), (TKpRect {100, 2, 400, 17}));
        QVERIFY(hadCanvas);
        QVERIFY(!f.bar->Canvas());
        QCOMPARE(shot.pixelColor(QPoint(200, 9)), QColor(0, 0, 255));
        // Without a handler the panel is filled with the face colour.
        f.bar->SetOnDrawPanel(nullptr);
        const QImage plain = f.bar->grab().toImage();
        QCOMPARE(plain.pixelColor(QPoint(200, 9)), f.bar->palette().color(QPalette::Button));
    }

    // Setting a text also sets the panel's hint, and the newest text wins. The area reported is
    // the part's rectangle, 17 - 2 = 15 high, and the position lies 32 right of and below its
    // top-left corner on the screen.
    void panelHints()
    {
        BarFixture f({100, 100});
        f.bar->setToolTip("bar hint");
        f.panel(0)->SetText("first");
        f.panel(0)->SetText("second");
        QCOMPARE(f.panel(0)->PanelHint(), QString("second"));

        // The edge shared by panels 0 and 1 belongs to panel 0.
        std::optional<TKpPanelHint> hint = f.bar->ShowPanelHint(QPoint(100, 5));
        QVERIFY(hint);
        QCOMPARE(hint->panel, 0);
        QCOMPARE(hint->text, QString("second"));
        QCOMPARE(hint->area, QRect(0, 2, 100, 15));
        QCOMPARE(hint->position, f.bar->mapToGlobal(QPoint(0, 2)) + QPoint(32, 32));
        QCOMPARE(hint->maxWidth, 400);

        // A panel without text shows the bar's hint.
        hint = f.bar->ShowPanelHint(QPoint(101, 5));
        QVERIFY(hint);
        QCOMPARE(hint->panel, 1);
        QCOMPARE(hint->text, QString("bar hint"));
        QCOMPARE(hint->area, QRect(100, 2, 300, 15));

        // Above the parts: the bar's standard hint.
        QVERIFY(!f.bar->ShowPanelHint(QPoint(50, 0)));
    }

    // With AutoHint on, a hint goes to the first panel, or to SimpleText in simple mode. A handler
    // set with SetOnHint() comes before both and leaves the texts alone. The return value tells
    // whether the bar displayed the hint itself, so it is false for the handler and with AutoHint
    // off.
    void actionHints()
    {
        BarFixture f({100, 100});
        QVERIFY(!f.bar->ExecuteHintAction("ignored"));
        QCOMPARE(f.panel(0)->Text(), QString());

        f.bar->SetAutoHint(true);
        // The hint of the thing under the mouse reaches the window as a status tip.
        QStatusTipEvent tip("Создать галерею");
        QApplication::sendEvent(&f.window, &tip);
        QCOMPARE(f.panel(0)->Text(), QString("Создать галерею"));
        QCOMPARE(f.panel(0)->PanelHint(), QString("Создать галерею"));
        QCOMPARE(f.bar->SimpleText(), QString());

        f.bar->SetSimplePanel(true);
        QVERIFY(f.bar->ExecuteHintAction("simple"));
        QCOMPARE(f.bar->SimpleText(), QString("simple"));
        QCOMPARE(f.panel(0)->Text(), QString("Создать галерею"));

        int calls = 0;
        f.bar->SetOnHint([&](TKpStatusBar *) { ++calls; });
        QVERIFY(!f.bar->ExecuteHintAction("handler"));
        QCOMPARE(calls, 1);
        QCOMPARE(f.bar->SimpleText(), QString("simple"));
    }

    void noPanelsHintGoesToSimpleText()
    {
        BarFixture f({});
        f.bar->SetAutoHint(true);
        QVERIFY(f.bar->ExecuteHintAction("only"));
        QCOMPARE(f.bar->SimpleText(), QString("only"));
    }

    // In a bar of 300 the widths 100, 50, 50 appear as 100, 50, 150. Flipping reverses the order
    // and makes the displayed width of the old last panel its real one, hence 150, 50, 100. The
    // part shows c without a repaint, so flipping passes the texts on itself.
    void flipPanels()
    {
        auto images = solidImages(16, {Qt::red, Qt::green});
        BarFixture f({100, 50, 50}, 300);
        const QStringList texts {"a", "b", "c"};
        for (int i = 0; i < 3; ++i) {
            f.panel(i)->SetText(texts[i]);
            f.panel(i)->SetImageIndex(i);
            f.panel(i)->SetAlignment(i == 0 ? taRightJustify : taLeftJustify);
        }
        f.panel(0)->SetImageIndexIfTextEmpty(1);
        f.panel(0)->SetShowImageIfTextEmpty(false);
        f.bar->FlipPanels();
        QCOMPARE(widthsOf(*f.bar), (QList<int> {150, 50, 100}));
        QCOMPARE(f.panel(0)->Text(), QString("c"));
        QCOMPARE(f.panel(2)->Text(), QString("a"));
        QCOMPARE(f.panel(2)->ImageIndex(), 0);
        QCOMPARE(f.panel(2)->Alignment(), taRightJustify);
        // What copying leaves out stays where it was.
        QCOMPARE(f.panel(0)->ImageIndexIfTextEmpty(), 1);
        QVERIFY(!f.panel(0)->ShowImageIfTextEmpty());
        QCOMPARE(f.panel(2)->ImageIndexIfTextEmpty(), -1);
        QCOMPARE(f.bar->PartRect(0), (TKpRect {0, 2, 150, 17}));
        QCOMPARE(f.bar->partText(0), QString("c"));

        // In simple mode nothing moves.
        f.bar->SetSimplePanel(true);
        f.bar->FlipPanels();
        QCOMPARE(f.panel(0)->Text(), QString("c"));
    }

    // Assign() copies text, width, bevel, style and image index, but leaves the two settings for
    // empty texts alone: the target keeps its index 2 and still shows images.
    void assignKeepsImageChoice()
    {
        TKpStatusBar bar;
        TKpStatusPanel *source = bar.Panels()->Add();
        TKpStatusPanel *target = bar.Panels()->Add();
        source->SetText("s");
        source->SetWidth(77);
        source->SetBevel(pbRaised);
        source->SetStyle(psImageView);
        source->SetImageIndex(5);
        source->SetImageIndexIfTextEmpty(6);
        source->SetShowImageIfTextEmpty(false);
        target->SetImageIndexIfTextEmpty(2);
        target->Assign(*source);
        QCOMPARE(target->Text(), QString("s"));
        QCOMPARE(target->Width(), 77);
        QCOMPARE(target->Bevel(), pbRaised);
        QCOMPARE(target->Style(), psImageView);
        QCOMPARE(target->ImageIndex(), 5);
        QCOMPARE(target->ImageIndexIfTextEmpty(), 2);
        QVERIFY(target->ShowImageIfTextEmpty());
    }

    void sizeGrip()
    {
        // A resizable window shows the grip, a fixed one does not, nor a bar inside a panel.
        BarFixture resizable({50});
        QVERIFY(resizable.bar->sizeGripShown());

        QWidget fixed;
        fixed.setFixedSize(200, 50);
        auto *bar = new TKpStatusBar(&fixed);
        fixed.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fixed));
        QVERIFY(!bar->sizeGripShown());

        QWidget outer;
        auto *inner = new QWidget(&outer);
        auto *nested = new TKpStatusBar(inner);
        outer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&outer));
        QVERIFY(!nested->sizeGripShown());

        resizable.bar->SetSizeGrip(false);
        QVERIFY(!resizable.bar->sizeGripShown());
    }

    // The bevels sit side by side: none, raised and, for panel 2, the default lowered. Each is
    // sampled at its top-left corner, at x = 0, 100 and 200. RefreshPanels() brings the text to
    // its part, so it can be read before a paint.
    void bevelsAndAlignmentReachTheParts()
    {
        BarFixture f({100, 100, 100});
        f.panel(0)->SetBevel(pbNone);
        f.panel(1)->SetBevel(pbRaised);
        f.panel(2)->SetAlignment(taCenter);
        f.panel(2)->SetText("mid");
        f.bar->RefreshPanels(false, true);
        QCOMPARE(f.bar->partText(2), QString("mid"));
        // A sunken part's frame is dark at its top-left, a raised one's light.
        const QImage shot = f.bar->grab().toImage();
        const QColor face = f.bar->Color();
        QCOMPARE(shot.pixelColor(QPoint(0, 2)), face);
        QVERIFY(shot.pixelColor(QPoint(100, 2)).lightness()
                > shot.pixelColor(QPoint(200, 2)).lightness());
    }

    // A font set by hand holds while the system font is off. Switching the system font on again
    // replaces it with the tooltip font and clears ParentFont.
    void systemFont()
    {
        TKpStatusBar bar;
        bar.SetUseSystemFont(false);
        QFont big = bar.font();
        big.setPointSize(31);
        bar.setFont(big);
        QCOMPARE(bar.font().pointSize(), 31);
        bar.SetParentFont(true);
        bar.SetUseSystemFont(true);
        QVERIFY(!bar.ParentFont());
        QCOMPARE(bar.font(), QToolTip::font());
    }
};

QTEST_MAIN(tst_KpStatusBar)
#include "tst_kpstatusbar.moc"
