/*
 * Draws a status bar of panels, or one simple text, from a drawn copy of the panel settings. A
 * panel's setter reports through its collection to the bar, which marks the panel pending and asks
 * for a repaint; paintEvent then copies pending panels into m_parts and draws those. The first
 * show calls CreateWnd, and until then refreshes do nothing, because it builds the whole state
 * from the stored properties. Hints arrive as status tips, from the bar itself or the watched
 * window, and land in the first panel or the simple text.
 */
#include "kpstatusbar.h"

#include <QApplication>
#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QSizeGrip>
#include <QStatusTipEvent>
#include <QToolTip>
#include <algorithm>
#include <qdrawutil.h>

namespace fotolist {

namespace {

// The bar's parts sit 2 pixels inside its top and bottom edges.
constexpr int PartMargin = 2;
// The system's cursor size, by which a panel's hint keeps clear of the pointer.
constexpr int CursorWidth = 32;
constexpr int CursorHeight = 32;
// Space between a part's bevel and a text the bar draws itself.
constexpr int TextPadding = 3;

// Swaps left and right for a panel whose alignment follows right-to-left order; centred text stays
// centred.
TKpAlignment mirrored(TKpAlignment alignment)
{
    switch (alignment) {
    case taLeftJustify:
        return taRightJustify;
    case taRightJustify:
        return taLeftJustify;
    case taCenter:
        return taCenter;
    }
    return alignment;
}

Qt::Alignment qtAlignment(TKpAlignment alignment)
{
    switch (alignment) {
    case taRightJustify:
        return Qt::AlignRight;
    case taCenter:
        return Qt::AlignHCenter;
    case taLeftJustify:
        break;
    }
    return Qt::AlignLeft;
}

} // namespace

// --- TKpStatusPanel ------------------------------------------------------------------------

TKpStatusPanel::TKpStatusPanel(TKpStatusPanels *collection)
    : m_collection(collection)
{
}

// Null for a panel without a collection or in a collection without a bar, such as the copies in
// FlipPanels.
TKpStatusBar *TKpStatusPanel::bar() const
{
    return m_collection ? m_collection->bar() : nullptr;
}

int TKpStatusPanel::Index() const
{
    return m_collection ? m_collection->indexOf(this) : -1;
}

// Pass true when the change moves other panels too, false when only this panel's area must be
// redrawn.
void TKpStatusPanel::changed(bool allPanels)
{
    if (m_collection)
        m_collection->changed(this, allPanels);
}

void TKpStatusPanel::SetAlignment(TKpAlignment value)
{
    if (m_alignment == value)
        return;
    m_alignment = value;
    changed(false);
}

void TKpStatusPanel::SetBevel(TKpStatusPanelBevel value)
{
    if (m_bevel == value)
        return;
    m_bevel = value;
    changed(false);
}

void TKpStatusPanel::SetBiDiMode(TKpBiDiMode value)
{
    if (m_bidiMode == value)
        return;
    m_bidiMode = value;
    // A mode set directly ends following the bar.
    m_parentBiDiMode = false;
    changed(false);
}

void TKpStatusPanel::SetParentBiDiMode(bool value)
{
    if (m_parentBiDiMode == value)
        return;
    // Switching this off keeps the mode last taken from the bar; switching it on reads the bar's
    // mode at once.
    m_parentBiDiMode = value;
    if (value)
        takeParentBiDiMode();
}

void TKpStatusPanel::takeParentBiDiMode()
{
    if (TKpStatusBar *owner = bar()) {
        SetBiDiMode(owner->BiDiMode());
        // SetBiDiMode clears the flag when the mode changes, so it is set again afterwards.
        m_parentBiDiMode = true;
    }
}

void TKpStatusPanel::SetImageIndex(int value)
{
    if (m_imageIndex == value)
        return;
    m_imageIndex = value;
    changed(false);
}

void TKpStatusPanel::SetImageIndexIfTextEmpty(int value)
{
    if (m_imageIndexIfTextEmpty == value)
        return;
    m_imageIndexIfTextEmpty = value;
    changed(false);
}

void TKpStatusPanel::SetShowImageIfTextEmpty(bool value)
{
    if (m_showImageIfTextEmpty == value)
        return;
    m_showImageIfTextEmpty = value;
    changed(false);
}

void TKpStatusPanel::SetStyle(TKpStatusPanelStyle value)
{
    if (m_style == value)
        return;
    m_style = value;
    changed(false);
}

void TKpStatusPanel::SetText(const QString &value)
{
    if (m_text == value)
        return;
    m_text = value;
    // The hint follows the text, so a hint that differs from it must be set after the text.
    m_panelHint = value;
    changed(false);
}

void TKpStatusPanel::SetWidth(int value)
{
    if (m_width == value)
        return;
    m_width = value;
    // A width shifts the edges of the panels after it, so the whole layout is redone.
    changed(true);
}

void TKpStatusPanel::Assign(const TKpStatusPanel &source)
{
    // The setters keep the bar informed, and SetText brings the hint along. The reading direction
    // and the settings for empty text stay those of the target.
    SetText(source.Text());
    SetWidth(source.Width());
    SetAlignment(source.Alignment());
    SetBevel(source.Bevel());
    SetStyle(source.Style());
    SetImageIndex(source.ImageIndex());
}

bool TKpStatusPanel::readsRightToLeft() const
{
    // Right-to-left reading needs both a right-to-left application and a panel mode other than
    // bdLeftToRight.
    return TKpStatusBar::localeRightToLeft() && m_bidiMode != bdLeftToRight;
}

bool TKpStatusPanel::alignsRightToLeft() const
{
    // Stricter than reading: a mode that is neither bdLeftToRight nor bdRightToLeft reads right to
    // left but keeps its alignment.
    return TKpStatusBar::localeRightToLeft() && m_bidiMode == bdRightToLeft;
}

// --- TKpStatusPanels -----------------------------------------------------------------------

TKpStatusPanels::TKpStatusPanels(TKpStatusBar *bar)
    : m_bar(bar)
{
}

TKpStatusPanels::~TKpStatusPanels()
{
    // The bar is going too: nothing to tell it.
    m_bar = nullptr;
}

TKpStatusPanel *TKpStatusPanels::Add()
{
    m_items.push_back(std::make_unique<TKpStatusPanel>(this));
    // The collection owns the panel. Its address survives growth of the vector, and the pointer
    // holds until the panel is deleted, cleared or replaced by Assign.
    TKpStatusPanel *panel = m_items.back().get();
    panel->takeParentBiDiMode();
    changed(nullptr, true);
    return panel;
}

void TKpStatusPanels::Delete(int index)
{
    if (index < 0 || index >= Count())
        return;
    m_items.erase(m_items.begin() + index);
    changed(nullptr, true);
}

void TKpStatusPanels::Clear()
{
    if (m_items.empty())
        return;
    m_items.clear();
    changed(nullptr, true);
}

int TKpStatusPanels::indexOf(const TKpStatusPanel *panel) const
{
    // A linear search, so a panel's index is right after deletions without being stored in the
    // panel.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].get() == panel)
            return int(i);
    }
    return -1;
}

void TKpStatusPanels::Assign(const TKpStatusPanels &source)
{
    // Copying onto itself would clear the source before reading it.
    if (&source == this)
        return;
    // Holds back the notices of each Add and setter, so the bar lays itself out once, in
    // EndUpdate.
    BeginUpdate();
    m_items.clear();
    for (const auto &item : source.m_items)
        Add()->Assign(*item);
    EndUpdate();
}

void TKpStatusPanels::EndUpdate()
{
    // Updates nest: only the outermost end reports, and an end without a beginning is ignored.
    if (m_updateCount > 0 && --m_updateCount == 0)
        changed(nullptr, true);
}

void TKpStatusPanels::changed(TKpStatusPanel *panel, bool allPanels)
{
    if (m_updateCount > 0 || !m_bar)
        return;
    // A null panel means all of them, so the bar gets a real panel whenever allPanels is false.
    m_bar->panelsChanged(panel, allPanels || !panel);
}

// --- TKpStatusBar --------------------------------------------------------------------------

TKpStatusBar::TKpStatusBar(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("KpStatusBar"));
    // Qt need not erase the background, because paintEvent fills the whole bar itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_color = palette().color(QPalette::Button);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    resize(width(), 19);
    m_panels = std::make_unique<TKpStatusPanels>(this);
    m_grip = new QSizeGrip(this);
    // Stays hidden until placeSizeGrip knows whether the window can be resized.
    m_grip->hide();
    TakeSystemFont();
}

TKpStatusBar::~TKpStatusBar()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_panels.reset();
}

QSize TKpStatusBar::sizeHint() const
{
    return QSize(200, 19);
}

void TKpStatusBar::SetColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    RecreateWnd();
}

void TKpStatusBar::SetDistanceImageText(int value)
{
    if (m_distanceImageText == value)
        return;
    m_distanceImageText = value;
    update();
}

void TKpStatusBar::SetImages(ImageList *images)
{
    if (m_images) {
        // Both connections to the old list go first, or its later destruction would clear the new
        // list.
        disconnect(m_imagesChanged);
        disconnect(m_imagesDestroyed);
    }
    m_images = images;
    if (images) {
        m_imagesChanged = connect(images, &ImageList::changed, this, qOverload<>(&QWidget::update));
        // The bar does not own the list, so it must let go of the pointer when the list is
        // destroyed.
        m_imagesDestroyed
            = connect(images, &QObject::destroyed, this, [this] { SetImages(nullptr); });
    }
    update();
}

void TKpStatusBar::SetSimplePanel(bool value)
{
    if (m_simplePanel == value)
        return;
    m_simplePanel = value;
    // m_simplePanel is the wish and m_simpleMode what is drawn; before the first show CreateWnd
    // carries the wish over.
    if (m_handleAllocated) {
        m_simpleMode = value;
        update();
    }
}

void TKpStatusBar::SetSimpleText(const QString &value)
{
    if (m_simpleText == value)
        return;
    m_simpleText = value;
    RefreshSimpleText();
}

void TKpStatusBar::SetSizeGrip(bool value)
{
    if (m_sizeGrip == value)
        return;
    m_sizeGrip = value;
    RecreateWnd();
}

void TKpStatusBar::SetUseSystemFont(bool value)
{
    if (m_useSystemFont == value)
        return;
    m_useSystemFont = value;
    if (value) {
        // The system font and the parent's font exclude each other here; the flag is dropped
        // before the new font is set.
        if (m_parentFont)
            m_parentFont = false;
        TakeSystemFont();
    }
}

void TKpStatusBar::SetParentFont(bool value)
{
    if (m_parentFont == value)
        return;
    m_parentFont = value;
    if (value) {
        // An unset font follows the parent's.
        m_settingFont = true;
        // m_settingFont is raised around the call because setFont sends FontChange at once, and
        // changeEvent would otherwise take it for a font from the parent.
        setFont(QFont());
        m_settingFont = false;
    }
}

void TKpStatusBar::setOwnFont(const QFont &font)
{
    m_settingFont = true;
    setFont(font);
    m_settingFont = false;
}

void TKpStatusBar::TakeSystemFont()
{
    if (m_useSystemFont)
        setOwnFont(QToolTip::font());
}

TKpBiDiMode TKpStatusBar::BiDiMode() const
{
    // While the bar follows its parent the mode comes from the actual layout direction, and the
    // stored mode is not used.
    if (m_parentBiDiMode)
        return layoutDirection() == Qt::RightToLeft ? bdRightToLeft : bdLeftToRight;
    return m_bidiMode;
}

void TKpStatusBar::SetBiDiMode(TKpBiDiMode value)
{
    // The same value still counts while the bar follows its parent: it then fixes the mode.
    if (!m_parentBiDiMode && m_bidiMode == value)
        return;
    // Mode and flag are stored before the direction is set, because the event this sends makes
    // following panels read BiDiMode().
    m_bidiMode = value;
    m_parentBiDiMode = false;
    setLayoutDirection(value == bdLeftToRight ? Qt::LeftToRight : Qt::RightToLeft);
}

void TKpStatusBar::SetParentBiDiMode(bool value)
{
    if (m_parentBiDiMode == value)
        return;
    m_parentBiDiMode = value;
    // Gives up the bar's own direction, so that the inherited one applies again.
    if (value)
        unsetLayoutDirection();
}

bool TKpStatusBar::localeRightToLeft()
{
    return QGuiApplication::layoutDirection() == Qt::RightToLeft;
}

bool TKpStatusBar::readsRightToLeft() const
{
    return localeRightToLeft() && BiDiMode() != bdLeftToRight;
}

bool TKpStatusBar::alignsRightToLeft() const
{
    return localeRightToLeft() && BiDiMode() == bdRightToLeft;
}

void TKpStatusBar::CreateWnd()
{
    // Set first, because RefreshPanels and RefreshSimpleText return at once without it.
    m_handleAllocated = true;
    // A grip only where the window around the bar can be resized at all.
    const QWidget *form = parentWidget();
    // The parent must itself be a window, so a bar nested deeper gets no grip; equal minimum and
    // maximum sizes mean a fixed window.
    m_sizeGripShown = m_sizeGrip && form && form->isWindow()
        && form->minimumSize() != form->maximumSize()
        && !(form->windowFlags() & Qt::MSWindowsFixedSizeDialogHint);
    // Everything derived is dropped and built again from the properties, so this can run any
    // number of times.
    m_partRights.clear();
    m_parts.clear();
    m_simplePartText.clear();
    m_simpleMode = false;
    RefreshPanels(true, false);
    if (!m_simpleText.isEmpty())
        RefreshSimpleText();
    if (m_simplePanel)
        m_simpleMode = true;
    placeSizeGrip();
    update();
}

void TKpStatusBar::RecreateWnd()
{
    if (m_handleAllocated)
        CreateWnd();
    else
        update();
}

void TKpStatusBar::placeSizeGrip()
{
    // isVisible is false before the bar is on screen, which is why showEvent places the grip
    // again.
    m_grip->setVisible(m_sizeGripShown && isVisible());
    if (!m_sizeGripShown)
        return;
    const QSize size = m_grip->sizeHint();
    // The grip belongs in the bottom corner where lines end: left in a right-to-left layout, right
    // otherwise.
    const int x = layoutDirection() == Qt::RightToLeft ? 0 : width() - size.width();
    m_grip->setGeometry(x, height() - size.height(), size.width(), size.height());
    m_grip->raise();
}

void TKpStatusBar::panelsChanged(TKpStatusPanel *panel, bool allPanels)
{
    if (allPanels)
        RefreshPanels(true, false);
    else
        RefreshPanel(panel->Index(), false);
}

void TKpStatusBar::RefreshPanels(bool layout, bool textsNow)
{
    if (!m_handleAllocated)
        return;
    const int count = m_panels->Count();
    if (layout) {
        // Panels beyond MaxPanels stay in the collection but get no part and are not drawn.
        const int n = std::min(count, MaxPanels);
        m_partRights.clear();
        if (n == 0) {
            // Without panels one empty part fills the bar.
            m_partRights.push_back(-1);
        } else {
            // Stores right edges: widths 50, 80 and 100 give 50, 130 and -1. The last panel's own
            // width is not used; -1 stands for the bar's right edge, so a resize needs no new
            // layout.
            int right = 0;
            for (int i = 0; i < n - 1; ++i) {
                right += m_panels->Items(i)->Width();
                m_partRights.push_back(right);
            }
            m_partRights.push_back(-1);
        }
        // A new layout starts with blank parts; RefreshPanel fills one only from a panel marked
        // pending.
        m_parts.assign(m_partRights.size(), Part());
        update();
    }
    for (int i = 0; i < std::min(count, MaxPanels); ++i)
        RefreshPanel(i, textsNow);
}

void TKpStatusBar::RefreshPanel(int index, bool now)
{
    if (!m_handleAllocated || index < 0 || index >= m_panels->Count() || index >= MaxPanels)
        return;
    TKpStatusPanel *panel = m_panels->Items(index);
    // Works in two steps: a change only marks the panel and asks for a repaint, and the copy is
    // made when painting starts. Several changes in between cost one copy.
    if (!now) {
        panel->m_textPending = true;
        update(PartRect(index).toRect());
        return;
    }
    if (!panel->m_textPending || std::size_t(index) >= m_parts.size())
        return;
    panel->m_textPending = false;
    Part &part = m_parts[std::size_t(index)];
    part.noBorder = panel->Bevel() == pbNone;
    part.raised = panel->Bevel() == pbRaised;
    part.rtlReading = panel->readsRightToLeft();
    part.ownerDraw = panel->Style() == psOwnerDraw || panel->Style() == psImageView;
    // The mirrored alignment is settled here, so the drawing code must not mirror it again.
    part.alignment = panel->alignsRightToLeft() ? mirrored(panel->Alignment()) : panel->Alignment();
    part.text = panel->Text();
    // m_canvas is set while painting; asking for an update then would make each paint cause the
    // next.
    if (!m_canvas)
        update(PartRect(index).toRect());
}

void TKpStatusBar::RefreshSimpleText()
{
    if (!m_handleAllocated)
        return;
    // The text is kept as it is; which way it reads and aligns is decided when it is drawn,
    // so refreshing it again and again never changes it.
    m_simplePartText = m_simpleText;
    update();
}

TKpRect TKpStatusBar::PartRect(int part) const
{
    // An unknown part gives a default rectangle, so callers need not check the index.
    if (part < 0 || part >= partCount())
        return TKpRect();
    TKpRect rect;
    // A part begins where the one before it ends. With edges 50, 130 and -1 in a bar 400 wide,
    // part 1 spans 50 to 130 and part 2 spans 130 to 400.
    rect.Left = part == 0 ? 0 : m_partRights[std::size_t(part) - 1];
    const int right = m_partRights[std::size_t(part)];
    rect.Right = right < 0 ? width() : right;
    rect.Top = PartMargin;
    rect.Bottom = height() - PartMargin;
    // Parts always run from the left; a mirrored window reverses the panels (FlipPanels).
    return rect;
}

QString TKpStatusBar::partText(int part) const
{
    if (part < 0 || std::size_t(part) >= m_parts.size())
        return QString();
    return m_parts[std::size_t(part)].text;
}

int TKpStatusBar::PanelAt(const QPoint &point) const
{
    if (!m_handleAllocated)
        return -1;
    // The smaller count matters at both ends: a bar without panels still has one part, and panels
    // past the limit have none.
    const int n = std::min(m_panels->Count(), partCount());
    for (int i = 0; i < n; ++i) {
        if (PartRect(i).holds(point))
            return i;
    }
    return -1;
}

std::optional<TKpPanelHint> TKpStatusBar::ShowPanelHint(const QPoint &point) const
{
    const int index = PanelAt(point);
    if (index < 0)
        return std::nullopt;
    const TKpStatusPanel *panel = m_panels->Items(index);
    TKpPanelHint hint;
    hint.panel = index;
    // A panel without a hint falls back on the bar's own tool tip, and the result may still be
    // empty.
    hint.text = panel->PanelHint().isEmpty() ? toolTip() : panel->PanelHint();
    hint.area = PartRect(index).toRect();
    // The area is in the bar's coordinates and the position in the screen's.
    hint.position = mapToGlobal(hint.area.topLeft()) + QPoint(CursorWidth, CursorHeight);
    hint.maxWidth = width();
    return hint;
}

bool TKpStatusBar::ExecuteHintAction(const QString &hint)
{
    // The result says whether the tip was used up: false lets the event go on, also after the
    // handler has been called.
    if (!m_autoHint)
        return false;
    if (m_onHint) {
        m_onHint(this);
        return false;
    }
    // Tests the wish, not m_simpleMode, so a tip that comes before the first show goes to the
    // right place too.
    if (m_simplePanel || m_panels->Count() == 0)
        SetSimpleText(hint);
    else
        m_panels->Items(0)->SetText(hint);
    return true;
}

void TKpStatusBar::FlipPanels()
{
    const int n = m_panels->Count();
    if (!m_handleAllocated || m_simplePanel || n == 0)
        return;
    // The last panel is drawn to the bar's edge whatever its stored width, so its real width is
    // worked out. For widths 50, 80 and 100 in a bar 400 wide it is 400 - 130 = 270.
    int others = 0;
    for (int i = 0; i < n - 1; ++i)
        others += m_panels->Items(i)->Width();
    const int lastWidth = width() - others;
    const int firstWidth = m_panels->Items(0)->Width();
    // Assign overwrites the panels in place, so the old values are read from copies; these have no
    // bar and notify nobody.
    TKpStatusPanels copies;
    copies.Assign(*m_panels);
    for (int i = 0; i < n; ++i)
        m_panels->Items(i)->Assign(*copies.Items(n - 1 - i));
    if (n > 1) {
        // The end panels trade their visible widths: 50, 80 and 270 become 270, 80 and 50.
        m_panels->Items(n - 1)->SetWidth(firstWidth);
        m_panels->Items(0)->SetWidth(lastWidth);
    }
    RefreshPanels(true, true);
}

bool TKpStatusBar::isValidImage(int index) const
{
    return m_images && m_images->count() > 0 && index >= 0 && index < m_images->count();
}

TKpImagePanelLayout TKpStatusBar::imagePanelLayout(const TKpStatusPanel &panel, const TKpRect &rect,
                                                   int textWidth) const
{
    // With text the panel's ImageIndex counts. Without text an image appears only if
    // ShowImageIfTextEmpty is set, and the special index gives way to ImageIndex when it is not
    // valid.
    int k = -1;
    if (!panel.Text().isEmpty())
        k = panel.ImageIndex();
    else if (panel.ShowImageIfTextEmpty())
        k = isValidImage(panel.ImageIndexIfTextEmpty()) ? panel.ImageIndexIfTextEmpty()
                                                        : panel.ImageIndex();
    const bool image = isValidImage(k);

    TKpImagePanelLayout result;
    result.imageIndex = image ? k : -1;
    result.imagePos = QPoint(rect.Left, rect.Top);
    TKpRect text = rect;
    text.Top += 1;
    if (image)
        text.Left = rect.Left + m_distanceImageText + m_images->width();
    // For a panel from 100 to 200 with a 16-pixel image at distance 2, text starts at 118 and has
    // 82 pixels. A text 40 wide starts at 118 + 41 - 20 = 139 when centred and at 200 - 40 - 1 =
    // 159 when right-aligned.
    const int available = text.Right - text.Left;
    // Text that does not fit keeps the left edge whatever its alignment, so its beginning stays
    // visible.
    if (textWidth < available) {
        if (panel.Alignment() == taCenter)
            text.Left = text.Left + available / 2 - textWidth / 2;
        else if (panel.Alignment() == taRightJustify)
            text.Left = text.Right - textWidth - 1;
    }
    result.textRect = text;
    return result;
}

void TKpStatusBar::PaintPanel(QPainter *painter, TKpStatusPanel *panel, const TKpRect &rect)
{
    if (panel->Style() == psOwnerDraw) {
        // The callback draws the whole content; without one the panel is filled with the brush
        // that paintEvent set.
        if (m_onDrawPanel)
            m_onDrawPanel(this, panel, rect);
        else
            painter->fillRect(rect.toRect(), painter->brush());
        return;
    }
    PaintImagePanel(painter, panel, rect);
}

void TKpStatusBar::PaintImagePanel(QPainter *painter, TKpStatusPanel *panel, const TKpRect &rect)
{
    const QFontMetrics metrics(painter->font());
    const TKpImagePanelLayout layout
        = imagePanelLayout(*panel, rect, metrics.horizontalAdvance(panel->Text()));
    // Full colour, at the panel's left edge, whether or not the bar is enabled.
    if (layout.imageIndex >= 0)
        m_images->draw(painter, layout.imagePos, layout.imageIndex, true);
    const QRect text = layout.textRect.toRect();
    // Filled from where the text begins, so the image to the left is not painted over.
    painter->fillRect(text, painter->brush());
    painter->save();
    // Intersecting keeps the clip to the part that paintEvent set; restore brings it back.
    painter->setClipRect(text, Qt::IntersectClip);
    // This form of drawText takes the baseline, hence the ascent added to the top.
    painter->drawText(QPoint(text.left(), text.top() + metrics.ascent()), panel->Text());
    painter->restore();
}

void TKpStatusBar::drawBevel(QPainter *painter, const TKpRect &rect, bool noBorder,
                             bool raised) const
{
    if (noBorder)
        return;
    // Without a fill brush only the one-pixel frame is drawn and the content stays.
    qDrawShadePanel(painter, rect.toRect(), palette(), !raised, 1);
}

void TKpStatusBar::drawPartText(QPainter *painter, const TKpRect &rect, const Part &part) const
{
    painter->save();
    painter->setLayoutDirection(part.rtlReading ? Qt::RightToLeft : Qt::LeftToRight);
    const QRect area = rect.toRect().adjusted(TextPadding, 0, -TextPadding, 0);
    // The clip is the full part, while the text area is narrower by the padding on both sides.
    painter->setClipRect(rect.toRect(), Qt::IntersectClip);
    // AlignAbsolute keeps Qt from swapping left and right under a right-to-left painter; the
    // alignment given here is already final.
    painter->drawText(area,
                      int(qtAlignment(part.alignment) | Qt::AlignVCenter | Qt::AlignAbsolute)
                          | Qt::TextSingleLine,
                      part.text);
    painter->restore();
}

void TKpStatusBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Pending texts go to the parts first.
    m_canvas = &painter;
    RefreshPanels(false, true);
    m_canvas = nullptr;

    // Done even before CreateWnd has run, because the opaque attribute promises Qt that each pixel
    // is painted.
    painter.fillRect(rect(), m_color);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    if (!m_handleAllocated)
        return;

    if (m_simpleMode) {
        Part simple;
        simple.text = m_simplePartText;
        // The direction is worked out at each paint, so the stored simple text needs no change
        // when it turns.
        simple.rtlReading = readsRightToLeft();
        simple.alignment = alignsRightToLeft() ? taRightJustify : taLeftJustify;
        // The simple text uses the full height and has no bevel.
        drawPartText(&painter, TKpRect {0, 0, width(), height()}, simple);
        return;
    }

    for (int i = 0; i < partCount(); ++i) {
        const Part &part = m_parts[std::size_t(i)];
        const TKpRect r = PartRect(i);
        // The count is tested because a bar without panels still has one part, with no panel
        // behind it.
        if (part.ownerDraw && i < m_panels->Count()) {
            // Changes that the drawing code makes to pen, font or clip must not reach the next
            // part.
            painter.save();
            painter.setClipRect(r.toRect());
            painter.setFont(font());
            painter.setBrush(QBrush(palette().color(QPalette::Button), Qt::SolidPattern));
            m_canvas = &painter;
            PaintPanel(&painter, m_panels->Items(i), r);
            m_canvas = nullptr;
            painter.restore();
        } else {
            drawPartText(&painter, r, part);
        }
        // The bevel comes last, so content reaching the edge cannot cover it.
        drawBevel(&painter, r, part.noBorder, part.raised);
    }
}

void TKpStatusBar::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeSizeGrip();
    update();
}

void TKpStatusBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Built on the first show only; hiding and showing again keeps the parts.
    if (!m_handleAllocated)
        CreateWnd();
    // Repeated at each show, since the bar may have moved to another window meanwhile.
    watchWindow();
    placeSizeGrip();
}

void TKpStatusBar::watchWindow()
{
    QWidget *form = window();
    // A bar that is its own window needs no filter, because event() gets its status tips directly.
    if (form == this || form == m_watchedWindow)
        return;
    // Leaving the old filter in place would let tips of the former window still reach this bar.
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
    m_watchedWindow = form;
    form->installEventFilter(this);
}

// Returning true keeps the status tip from the window; other events pass through.
bool TKpStatusBar::eventFilter(QObject *watched, QEvent *event)
{
    // The hint of whatever is under the mouse reaches the window as a status tip.
    if (watched == m_watchedWindow && event->type() == QEvent::StatusTip)
        return ExecuteHintAction(static_cast<QStatusTipEvent *>(event)->tip());
    return QWidget::eventFilter(watched, event);
}

bool TKpStatusBar::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ToolTip: {
        const auto *help = static_cast<QHelpEvent *>(event);
        if (const std::optional<TKpPanelHint> hint = ShowPanelHint(help->pos())) {
            // An empty hint hides a tip left from another panel; a point outside the panels goes
            // on to the normal tool tip handling.
            if (hint->text.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(hint->position, hint->text, this, hint->area);
            return true;
        }
        break;
    }
    case QEvent::StatusTip:
        if (ExecuteHintAction(static_cast<QStatusTipEvent *>(event)->tip()))
            return true;
        break;
    case QEvent::ApplicationFontChange:
        // TakeSystemFont checks m_useSystemFont itself, so a font chosen otherwise stays.
        TakeSystemFont();
        break;
    case QEvent::ApplicationPaletteChange:
        RecreateWnd();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

void TKpStatusBar::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    switch (event->type()) {
    case QEvent::FontChange:
        // The parent's font came down to the bar.
        if (!m_settingFont && m_useSystemFont && m_parentFont)
            m_useSystemFont = false;
        break;
    case QEvent::LayoutDirectionChange:
        // Nothing is built yet, and CreateWnd will read the direction then.
        if (!m_handleAllocated)
            break;
        if (m_simplePanel) {
            RefreshSimpleText();
        } else {
            // Panels that follow the bar take the new mode before the refresh reads it; those with
            // a mode of their own keep it.
            for (int i = 0; i < m_panels->Count(); ++i) {
                TKpStatusPanel *panel = m_panels->Items(i);
                if (panel->ParentBiDiMode())
                    panel->takeParentBiDiMode();
            }
            RefreshPanels(true, true);
        }
        // The grip changes corners with the direction.
        placeSizeGrip();
        break;
    default:
        break;
    }
}

} // namespace fotolist
