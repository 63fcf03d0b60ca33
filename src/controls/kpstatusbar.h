#pragma once

#include "imagelists.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QSizeGrip;

namespace fotolist {

class TKpStatusBar;
class TKpStatusPanels;

// A rectangle as the bar's parts report it: Right and Bottom lie just outside.
struct TKpRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    QRect toRect() const { return QRect(Left, Top, Right - Left, Bottom - Top); }
    // All four bounds count as inside.
    bool holds(const QPoint &p) const
    {
        return Left <= p.x() && p.x() <= Right && Top <= p.y() && p.y() <= Bottom;
    }
    friend bool operator==(const TKpRect &a, const TKpRect &b)
    {
        return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
    }
};

enum TKpStatusPanelStyle { psText, psOwnerDraw, psImageView };
enum TKpStatusPanelBevel { pbNone, pbLowered, pbRaised };
enum TKpAlignment { taLeftJustify, taRightJustify, taCenter };
enum TKpBiDiMode { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };

// One panel of the bar. Every write that changes a value tells the bar.
class TKpStatusPanel {
public:
    explicit TKpStatusPanel(TKpStatusPanels *collection);

    TKpAlignment Alignment() const { return m_alignment; }
    void SetAlignment(TKpAlignment value);
    TKpStatusPanelBevel Bevel() const { return m_bevel; }
    void SetBevel(TKpStatusPanelBevel value);
    TKpBiDiMode BiDiMode() const { return m_bidiMode; }
    void SetBiDiMode(TKpBiDiMode value);
    bool ParentBiDiMode() const { return m_parentBiDiMode; }
    void SetParentBiDiMode(bool value);
    int ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(int value);
    int ImageIndexIfTextEmpty() const { return m_imageIndexIfTextEmpty; }
    void SetImageIndexIfTextEmpty(int value);
    bool ShowImageIfTextEmpty() const { return m_showImageIfTextEmpty; }
    void SetShowImageIfTextEmpty(bool value);
    TKpStatusPanelStyle Style() const { return m_style; }
    void SetStyle(TKpStatusPanelStyle value);
    const QString &Text() const { return m_text; }
    void SetText(const QString &value);
    int Width() const { return m_width; }
    void SetWidth(int value);

    // The last text written; the panel's hint.
    const QString &PanelHint() const { return m_panelHint; }
    bool TextPending() const { return m_textPending; }

    // Takes Text, Width, Alignment, Bevel, Style and ImageIndex of another panel; the image
    // choice for an empty text and the reading order stay the panel's own.
    void Assign(const TKpStatusPanel &source);

    int Index() const;
    TKpStatusBar *bar() const;
    // Right-to-left under a right-to-left locale, as the bar decides.
    bool readsRightToLeft() const;
    bool alignsRightToLeft() const;

private:
    friend class TKpStatusBar;
    friend class TKpStatusPanels;
    void changed(bool allPanels);
    void takeParentBiDiMode();

    TKpStatusPanels *m_collection;
    TKpAlignment m_alignment = taLeftJustify;
    TKpStatusPanelBevel m_bevel = pbLowered;
    TKpBiDiMode m_bidiMode = bdLeftToRight;
    bool m_parentBiDiMode = true;
    int m_imageIndex = -1;
    int m_imageIndexIfTextEmpty = -1;
    bool m_showImageIfTextEmpty = true;
    TKpStatusPanelStyle m_style = psText;
    QString m_text;
    int m_width = 50;
    QString m_panelHint;
    bool m_textPending = false;
};

// The panels of a bar, in order. A bar's collection reports every change to it; a free
// collection (as FlipPanels uses for its copies) reports to nobody.
class TKpStatusPanels {
public:
    explicit TKpStatusPanels(TKpStatusBar *bar = nullptr);
    ~TKpStatusPanels();
    TKpStatusPanels(const TKpStatusPanels &) = delete;
    TKpStatusPanels &operator=(const TKpStatusPanels &) = delete;

    TKpStatusPanel *Add();
    void Delete(int index);
    void Clear();
    int Count() const { return int(m_items.size()); }
    TKpStatusPanel *Items(int index) const { return m_items.at(std::size_t(index)).get(); }
    int indexOf(const TKpStatusPanel *panel) const;
    // Copies every panel of another collection into this one, which gets as many.
    void Assign(const TKpStatusPanels &source);

    // Changes inside a batch are told to the bar once, at its end, as a change of all panels.
    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();

    TKpStatusBar *bar() const { return m_bar; }

private:
    friend class TKpStatusPanel;
    void changed(TKpStatusPanel *panel, bool allPanels);

    TKpStatusBar *m_bar;
    std::vector<std::unique_ptr<TKpStatusPanel>> m_items;
    int m_updateCount = 0;
};

// Where a psImageView panel puts its image and its text.
struct TKpImagePanelLayout {
    int imageIndex = -1; // -1: no image
    QPoint imagePos; // top-left corner of the image
    TKpRect textRect; // filled with the brush; the text starts at its top-left corner
};

// What the hint over a panel says and where it stays.
struct TKpPanelHint {
    int panel = -1;
    QString text;
    QRect area; // bar coordinates: the hint stays while the mouse is inside
    QPoint position; // screen coordinates of the hint's top-left corner
    int maxWidth = 0;
};

// A status bar whose panels can show an image from an image list beside their text, with a
// hint per panel. Panels run from left to right; the last one reaches to the right edge.
// It can also show one text over its whole width (simple mode).
//
// The bar keeps its own model of "parts" (right edges, texts, flags) the way a platform
// status bar does, so the geometry (part rectangles, image choice, text positions) can be
// asked for without painting. The parts exist once the bar is shown for the first time (or
// CreateWnd() was called); before that, writes only store values.
class TKpStatusBar : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool AutoHint READ AutoHint WRITE SetAutoHint)
    Q_PROPERTY(int DistanceImageText READ DistanceImageText WRITE SetDistanceImageText)
    Q_PROPERTY(bool SimplePanel READ SimplePanel WRITE SetSimplePanel)
    Q_PROPERTY(QString SimpleText READ SimpleText WRITE SetSimpleText)
    Q_PROPERTY(bool SizeGrip READ SizeGrip WRITE SetSizeGrip)
    Q_PROPERTY(bool UseSystemFont READ UseSystemFont WRITE SetUseSystemFont)
    Q_PROPERTY(QString Ver READ Ver WRITE SetVer)
public:
    using DrawPanelHandler
        = std::function<void(TKpStatusBar *bar, TKpStatusPanel *panel, const TKpRect &rect)>;
    using HintHandler = std::function<void(TKpStatusBar *bar)>;

    static constexpr int MaxPanels = 128;

    explicit TKpStatusBar(QWidget *parent = nullptr);
    ~TKpStatusBar() override;

    TKpStatusPanels *Panels() const { return m_panels.get(); }
    void SetPanels(const TKpStatusPanels &panels) { m_panels->Assign(panels); }

    bool AutoHint() const { return m_autoHint; }
    void SetAutoHint(bool value) { m_autoHint = value; }
    QColor Color() const { return m_color; }
    void SetColor(const QColor &color);
    int DistanceImageText() const { return m_distanceImageText; }
    void SetDistanceImageText(int value);
    ImageList *Images() const { return m_images; }
    void SetImages(ImageList *images);
    bool SimplePanel() const { return m_simplePanel; }
    void SetSimplePanel(bool value);
    const QString &SimpleText() const { return m_simpleText; }
    void SetSimpleText(const QString &value);
    bool SizeGrip() const { return m_sizeGrip; }
    void SetSizeGrip(bool value);
    bool UseSystemFont() const { return m_useSystemFont; }
    void SetUseSystemFont(bool value);
    bool ParentFont() const { return m_parentFont; }
    void SetParentFont(bool value);
    TKpBiDiMode BiDiMode() const;
    void SetBiDiMode(TKpBiDiMode value);
    bool ParentBiDiMode() const { return m_parentBiDiMode; }
    void SetParentBiDiMode(bool value);
    QString Ver() const { return QStringLiteral("ver 1.0 Belinov"); }
    void SetVer(const QString &) { }

    const DrawPanelHandler &OnDrawPanel() const { return m_onDrawPanel; }
    void SetOnDrawPanel(DrawPanelHandler handler) { m_onDrawPanel = std::move(handler); }
    const HintHandler &OnHint() const { return m_onHint; }
    void SetOnHint(HintHandler handler) { m_onHint = std::move(handler); }

    // The painter an OnDrawPanel handler draws with: the bar's font, a solid brush of the
    // button face colour, clipped to the panel. Null outside a handler.
    QPainter *Canvas() const { return m_canvas; }

    // The bar's parts as they stand.
    bool HandleAllocated() const { return m_handleAllocated; }
    void CreateWnd();
    int partCount() const { return int(m_partRights.size()); }
    // Right edges as set; -1 is the bar's right edge.
    const std::vector<int> &partRights() const { return m_partRights; }
    TKpRect PartRect(int part) const;
    QString partText(int part) const;
    bool sizeGripShown() const { return m_sizeGripShown; }
    // True when the locale reads right to left (the application's layout direction).
    static bool localeRightToLeft();
    bool readsRightToLeft() const;
    bool alignsRightToLeft() const;

    void RefreshPanels(bool layout, bool textsNow);
    void RefreshPanel(int index, bool now);
    void RefreshSimpleText();
    // The panel under a point in bar coordinates, or -1.
    int PanelAt(const QPoint &point) const;
    // The hint to show with the mouse at a point, or nothing: then the bar's own hint.
    std::optional<TKpPanelHint> ShowPanelHint(const QPoint &point) const;
    // The application's hint of the thing under the mouse; true when the bar took it.
    bool ExecuteHintAction(const QString &hint);
    void TakeSystemFont();
    void FlipPanels();

    // Where PaintImagePanel puts image and text for a text textWidth pixels wide.
    TKpImagePanelLayout imagePanelLayout(const TKpStatusPanel &panel, const TKpRect &rect,
                                         int textWidth) const;
    bool isValidImage(int index) const;

    QSize sizeHint() const override;

protected:
    void PaintPanel(QPainter *painter, TKpStatusPanel *panel, const TKpRect &rect);
    void PaintImagePanel(QPainter *painter, TKpStatusPanel *panel, const TKpRect &rect);

    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    friend class TKpStatusPanels;
    struct Part {
        QString text;
        bool noBorder = false;
        bool raised = false;
        bool rtlReading = false;
        bool ownerDraw = false;
        TKpAlignment alignment = taLeftJustify;
    };

    void panelsChanged(TKpStatusPanel *panel, bool allPanels);
    void RecreateWnd();
    void placeSizeGrip();
    void watchWindow();
    void setOwnFont(const QFont &font);
    void drawBevel(QPainter *painter, const TKpRect &rect, bool noBorder, bool raised) const;
    void drawPartText(QPainter *painter, const TKpRect &rect, const Part &part) const;

    std::unique_ptr<TKpStatusPanels> m_panels;
    bool m_autoHint = false;
    QColor m_color;
    int m_distanceImageText = 2;
    QPointer<ImageList> m_images;
    QMetaObject::Connection m_imagesChanged;
    QMetaObject::Connection m_imagesDestroyed;
    bool m_simplePanel = false;
    QString m_simpleText;
    bool m_sizeGrip = true;
    bool m_useSystemFont = true;
    bool m_parentFont = false;
    TKpBiDiMode m_bidiMode = bdLeftToRight;
    bool m_parentBiDiMode = true;
    DrawPanelHandler m_onDrawPanel;
    HintHandler m_onHint;

    bool m_handleAllocated = false;
    bool m_sizeGripShown = false;
    bool m_settingFont = false;
    std::vector<int> m_partRights;
    std::vector<Part> m_parts;
    QString m_simplePartText;
    bool m_simpleMode = false;
    QPainter *m_canvas = nullptr;
    QSizeGrip *m_grip = nullptr;
    QPointer<QWidget> m_watchedWindow;
};

} // namespace fotolist
