/*
 * Builds the four property tabs and carries values both ways between their controls and the
 * project's current nodes. The constructor makes the pages, fills the preset lists, connects the
 * fields and sets the Tab order, and each step needs the controls of the ones before. refresh()
 * copies the model into the controls; typing or picking goes back through storeText and
 * storeIndex, which skip equal values, so showing a value does not store it again. The object
 * behind a field is looked up at each change, because the current theme and picture change while
 * the controls stay. The picture page also keeps a preview, tied to the file name and stamp of its
 * last reading.
 */
#include "propertypages.h"

#include "backlinkeditor.h"
#include "dialogs.h"
#include "focustoolbutton.h"
#include "imagelists.h"
#include "kplabel.h"
#include "model/project.h"
#include "pages/presets.h"
#include "palettecolours.h"
#include "previewpicture.h"
#include "project/projectsave.h"
#include "text/names.h"
#include "typinglimit.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace fotolist {

namespace {

const QColor ReadOnlyText(145, 0, 0);

// A page: its controls on a scroll box, in a grid of caption, field and button.
QWidget *makePage(QTabWidget *pages, const QString &name, const QString &caption, int image,
                  const QString &hint, QWidget **content, QGridLayout **grid)
{
    // Rows go onto the inner box and its grid, handed back through content and grid; the returned
    // page is what the tab widget shows and what refresh() enables or disables.
    auto *page = new QWidget;
    page->setObjectName(name);
    page->setStatusTip(hint);
    auto *scroll = new QScrollArea(page);
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the box grow with the tab; without it the box would keep its own size and the fields
    // would not use the width.
    scroll->setWidgetResizable(true);
    // Tab goes from control to control; the box only scrolls to the one that has the focus.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto *inner = new QWidget;
    // The constructor finds the box again by this name, the page's name plus "Box", to order its
    // Tab stops. Change the suffix in both places or the ordering is skipped silently.
    inner->setObjectName(name + QLatin1String("Box"));
    auto *layout = new QGridLayout(inner);
    // The field column takes the spare width, while captions and buttons keep theirs.
    layout->setColumnStretch(1, 1);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(6);
    scroll->setWidget(inner);
    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);
    pages->addTab(page, ImageList::il16()->icon(image), caption);
    *content = inner;
    *grid = layout;
    return page;
}

TKpLabel *makeLabel(QWidget *parent, const QString &name, const QString &text, int image)
{
    auto *label = new TKpLabel(text, parent);
    label->setObjectName(name);
    label->SetImages(ImageList::il16());
    label->SetImageIndex(image);
    return label;
}

// A limit of 0 means no typing limit, as the picture's path uses it.
QLineEdit *makeEdit(QWidget *parent, const QString &name, const QString &hint, bool readOnly,
                    int limit)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setStatusTip(hint);
    edit->setFrame(true);
    // Read-only stops typing, not setText: commands and refresh() can still change the field, and
    // textChanged still reaches the handlers.
    edit->setReadOnly(readOnly);
    if (limit > 0)
        new TypingLimit(limit, edit);
    if (readOnly) {
        // Fields that only commands change show their text in dark red, made lighter where
        // the palette gives the field a dark background.
        keepTextColour(edit, ReadOnlyText);
    }
    return edit;
}

QComboBox *makeCombo(QWidget *parent, const QString &name, const QString &hint)
{
    auto *combo = new QComboBox(parent);
    combo->setObjectName(name);
    combo->setStatusTip(hint);
    combo->setEditable(false);
    return combo;
}

// With an action, the button takes its icon and enabled state from it and a click triggers it.
// With null the button is bare, and the caller adds icon, hint and click handler, as for tbCell
// and tbCellPic.
QToolButton *makeButton(QWidget *parent, const QString &name, QAction *action)
{
    auto *button = new FocusToolButton(parent);
    button->setObjectName(name);
    if (action)
        button->setDefaultAction(action);
    button->setAutoRaise(true);
    return button;
}

// The drop-down button beside a template field: a click chooses a file, the arrow opens
// the field's menu.
QToolButton *makeTemplateButton(QWidget *parent, const QString &name, QAction *choose, QMenu *menu)
{
    auto *button = new FocusToolButton(parent);
    button->setObjectName(name);
    if (choose)
        button->setDefaultAction(choose);
    else
        button->setIcon(ImageList::il16()->icon(18));
    button->setMenu(menu);
    button->setPopupMode(QToolButton::MenuButtonPopup);
    // Must follow setDefaultAction, which copies the action's own status tip to the button and
    // would replace this one.
    button->setStatusTip(QStringLiteral("Выбрать шаблон."));
    button->setAutoRaise(true);
    return button;
}

// Column 0 holds the caption, 1 the field, 2 the button; without a button the third cell stays
// empty, and the fields of the page still line up.
void addRow(QGridLayout *grid, int row, QWidget *label, QWidget *field, QWidget *button = nullptr)
{
    grid->addWidget(label, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(field, row, 1);
    if (button)
        grid->addWidget(button, row, 2);
}

// Setting a field to the text it holds is no change: the handler does not run, and the
// cursor of a field being typed in stays where it is.
void showText(QLineEdit *edit, const QString &text)
{
    // setText emits textChanged, so a handler does run when the text differs; by then the object
    // already holds that text and storeText finds nothing to do.
    if (edit->text() != text) {
        edit->setText(text);
        // Long paths and templates show their beginning.
        edit->setCursorPosition(0);
    }
}

// An index outside the list shows an empty box instead of a wrong item: with 5 items, 4 shows the
// last one, while 5 or -1 shows none. The object's own index is left as it is, since setting a
// combo from code does not emit activated.
void showIndex(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index >= 0 && index < combo->count() ? index : -1);
}

// The common step of the text handlers: true when the value was stored.
bool storeText(TZeZozirev *object, const QLineEdit *edit, const QString &(TZeZozirev::*get)() const,
               void (TZeZozirev::*set)(const QString &))
{
    // There is no object when no theme or picture is current. The test for equal text ends the
    // round trip from refresh() through textChanged back to here; without it, merely selecting
    // another node would mark the project modified.
    if (!object || edit->text() == (object->*get)())
        return false;
    (object->*set)(edit->text());
    return true;
}

bool storeIndex(TZeZozirev *object, const QComboBox *combo, int (TZeZozirev::*get)() const,
                void (TZeZozirev::*set)(int))
{
    // activated also fires when the user picks the item that is already current; that returns
    // false here and leaves the project unmodified.
    if (!object || combo->currentIndex() == (object->*get)())
        return false;
    (object->*set)(combo->currentIndex());
    return true;
}

// The controls that take the focus by Tab under a layout item, in the order they stand.
void collectTabStops(QLayoutItem *item, QList<QWidget *> *stops)
{
    if (QWidget *widget = item->widget()) {
        // TabFocus is one bit of the policy, so controls that also take the focus by click or
        // wheel count as well. Such a control is one stop, and its inner parts are not looked at.
        if (widget->focusPolicy() & Qt::TabFocus) {
            stops->append(widget);
            return;
        }
        // A control of several (the back-link editor) keeps the order of its own parts.
        for (QWidget *at = widget->nextInFocusChain(); at != widget; at = at->nextInFocusChain()) {
            // The focus chain is a ring through the whole window, so the walk ends when it is back
            // at the widget, and controls outside it are filtered out. A plain caption adds
            // nothing.
            if (widget->isAncestorOf(at) && (at->focusPolicy() & Qt::TabFocus)
                && !stops->contains(at))
                stops->append(at);
        }
    } else if (QLayout *layout = item->layout()) {
        // Nested layouts, such as the row of marks and the preview column, are walked in the order
        // their items were added. Spacers are neither widget nor layout and drop out.
        for (int i = 0; i < layout->count(); ++i)
            collectTabStops(layout->itemAt(i), stops);
    }
}

// Tab goes row by row, left to right, as the page shows its controls, whatever order they
// were made in (the buttons beside the fields are made after the rows below them).
void orderTabsAsShown(QGridLayout *grid)
{
    struct Placed {
        int row, column;
        QLayoutItem *item;
    };
    QList<Placed> items;
    for (int i = 0; i < grid->count(); ++i) {
        int row, column, rows, columns;
        // Sorting uses only an item's top left cell; an item over several columns counts where it
        // begins.
        grid->getItemPosition(i, &row, &column, &rows, &columns);
        items.append({row, column, grid->itemAt(i)});
    }
    // Rows compare first, then columns: a button at row 1, column 2 comes before a caption at row
    // 2, column 0. The stable sort keeps items that share a cell in the order they were added.
    std::stable_sort(items.begin(), items.end(), [](const Placed &a, const Placed &b) {
        return std::pair(a.row, a.column) < std::pair(b.row, b.column);
    });
    QList<QWidget *> stops;
    for (const Placed &placed : std::as_const(items))
        collectTabStops(placed.item, &stops);
    // setTabOrder puts the second control right after the first, so the pairs must be linked from
    // front to back: a to b, then b to c. With fewer than two stops nothing happens.
    for (qsizetype i = 1; i < stops.size(); ++i)
        QWidget::setTabOrder(stops.at(i - 1), stops.at(i));
}

} // namespace

// The tab widget is the parent and deletes this object. Project and dialogs are only pointed to
// and must stay alive as long as the pages are used.
PropertyPages::PropertyPages(Project *project, Dialogs *dialogs, QWidget *window,
                             QTabWidget *pgMain, const PageActions &actions)
    : QObject(pgMain)
    , m_project(project)
    , m_dialogs(dialogs)
    , m_window(window)
    , m_pgMain(pgMain)
{
    buildParameters(actions);
    buildTheme(actions);
    buildPicture(actions);
    buildAdditional();
    // Needs the combos of the theme and picture pages, so it comes after the builders;
    // connectFields copies the control pointers into its tables and needs them set too.
    fillPresetLists();
    connectFields();
    // Done last, when the back-link editor has put its controls into the grid as well.
    for (QWidget *page : m_pages) {
        if (auto *box = page->findChild<QWidget *>(page->objectName() + QLatin1String("Box")))
            orderTabsAsShown(qobject_cast<QGridLayout *>(box->layout()));
    }
    // Cell templates can also change from outside the fields, and the fields then follow the
    // project.
    connect(project, &Project::cellTemplatesChanged, this, &PropertyPages::showCellTemplates);
    // Coming back to the picture page shows the picture's file as it is now.
    connect(pgMain, &QTabWidget::currentChanged, this, [this] {
        if (m_pgMain->currentWidget() == m_pages[pgPicture])
            refreshPreview();
    });
}

// The two tables serve both directions: the connections here store through them, and refresh()
// shows through them. A new simple field needs one row here and no handler of its own.
void PropertyPages::connectFields()
{
    // The fields that only store what is typed or picked, and mark the project modified when
    // that changed it; the picture's file and size, and the cell templates, do more.
    m_textFields = {
        {m_meCaption, &PropertyPages::projectObject, &TKpObj::Caption, &TZeZozirev::SetCaption},
        {m_mePath, &PropertyPages::projectObject, &TZeZozirev::Path, &TZeZozirev::SetPath},
        {m_meTemplateMain, &PropertyPages::projectObject, &TZeZozirev::Template,
         &TZeZozirev::SetTemplate},
        {m_meThemeCaption, &PropertyPages::themeObject, &TKpObj::Caption, &TZeZozirev::SetCaption},
        {m_meThemePath, &PropertyPages::themeObject, &TZeZozirev::Path, &TZeZozirev::SetPath},
        {m_meTemplateTheme, &PropertyPages::themeObject, &TZeZozirev::Template,
         &TZeZozirev::SetTemplate},
        {m_meTemplatePic, &PropertyPages::themeObject, &TZeZozirev::PicTemplate,
         &TZeZozirev::SetPicTemplate},
        {m_mePicCaption, &PropertyPages::picObject, &TKpObj::Caption, &TZeZozirev::SetCaption},
    };
    for (const TextField &field : m_textFields) {
        // The row is captured by value, but the object is not: it is looked up on every change, so
        // the text goes to the node that is current then and not to the one current at connection
        // time.
        connect(field.edit, &QLineEdit::textChanged, this, [this, field] {
            if (storeText((this->*field.object)(), field.edit, field.get, field.set))
                m_project->SetModified(true);
        });
    }

    // These rows name no object, because all three combos belong to the theme.
    m_indexFields = {
        {m_cbThemeResize, &TZeZozirev::ResizeIndex, &TZeZozirev::SetResizeIndex},
        {m_cbColsRows, &TZeZozirev::ColsRowsIndex, &TZeZozirev::SetColsRowsIndex},
        {m_cbTarget, &TZeZozirev::TargetIndex, &TZeZozirev::SetTargetIndex},
    };
    // Picking an item runs the handlers; setting one from the program does not.
    for (const IndexField &field : m_indexFields) {
        connect(field.combo, &QComboBox::activated, this, [this, field] {
            if (storeIndex(themeObject(), field.combo, field.get, field.set))
                m_project->SetModified(true);
        });
    }
}

PropertyPages::~PropertyPages() = default;

QWidget *PropertyPages::page(Page which) const
{
    return m_pages[which];
}

// Null for a kind without a page, so callers must check. The additional page never comes from
// here, as no node kind leads to it.
QWidget *PropertyPages::pageOfKind(NodeKind kind) const
{
    switch (kind) {
    case nkProject:
        return m_pages[pgParameters];
    case nkTheme:
        return m_pages[pgTheme];
    case nkPicture:
        return m_pages[pgPicture];
    default:
        return nullptr;
    }
}

void PropertyPages::buildParameters(const PageActions &actions)
{
    QWidget *box;
    QGridLayout *grid;
    m_pages[pgParameters]
        = makePage(m_pgMain, QStringLiteral("TabSheet1"), QStringLiteral("Параметры"), 0,
                   QStringLiteral("Общие параметры проекта"), &box, &grid);
    m_meCaption
        = makeEdit(box, QStringLiteral("meCaption"),
                   QStringLiteral("Заголовок в окне браузера.\r\nВ шаблоне ~InsertCaption~"), false,
                   FieldTypingLimit);
    // Read-only: the folder is chosen by the button's action, and the text is stored when it is
    // set into the field.
    m_mePath = makeEdit(box, QStringLiteral("mePath"),
                        QStringLiteral("Ваш проект будет сохраняться в этот каталог."), true,
                        FieldTypingLimit);
    m_meTemplateMain = makeEdit(
        box, QStringLiteral("meTemplateMain"),
        QStringLiteral("HTML шаблон Вашего проекта в котором будет распологаться список тем.\r\n"
                       "Если шаблон не задан, тогда список тем не формируется."),
        true, FieldTypingLimit);
    addRow(grid, 0,
           makeLabel(box, QStringLiteral("meCaptionLabel"), QStringLiteral("Заголовок:"), 1),
           m_meCaption);
    addRow(grid, 1,
           makeLabel(box, QStringLiteral("mePathLabel"), QStringLiteral("Сохранять проект в:"), 14),
           m_mePath, makeButton(box, QStringLiteral("setPathButton"), actions.acSetPath));
    addRow(grid, 2,
           makeLabel(box, QStringLiteral("meTemplateMainLabel"),
                     QStringLiteral("Шаблон списка тем:"), 18),
           m_meTemplateMain,
           makeTemplateButton(box, QStringLiteral("templateMainButton"), actions.acListThemeHTML,
                              actions.listThemeMenu));
    m_mePublishTarget = makeEdit(
        box, QStringLiteral("mePublishTarget"),
        QStringLiteral("Куда публиковать галерею (\"Опубликовать\" в меню кнопки \"Создать "
                       "галерею\"): sftp://пользователь@сервер[:порт]/полный/путь/к/папке.\r\n"
                       "Вход - ключами из ~/.ssh или паролем, который спрашивается каждый раз "
                       "и нигде не сохраняется. На сервере меняются только файлы, которые "
                       "положил туда Фотолист."),
        false, FieldTypingLimit);
    m_mePublishTarget->setPlaceholderText(
        QStringLiteral("sftp://пользователь@сервер/путь/к/папке"));
    addRow(
        grid, 3,
        makeLabel(box, QStringLiteral("mePublishTargetLabel"), QStringLiteral("Публиковать в:"), 7),
        m_mePublishTarget);
    // Not in the text field table, because the target belongs to the project itself and not to a
    // node's object. It is stored trimmed: typing "abc " stores "abc" while the field keeps the
    // blank.
    connect(m_mePublishTarget, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_project->setPublishTarget(text.trimmed()); });
    // The empty row below the last one takes the spare height and keeps the rows at the top.
    // Adding a row means moving this number down.
    grid->setRowStretch(4, 1);
}

void PropertyPages::buildTheme(const PageActions &actions)
{
    QWidget *box;
    QGridLayout *grid;
    m_pages[pgTheme] = makePage(m_pgMain, QStringLiteral("TabSheet2"), QStringLiteral("Тема"), 5,
                                QStringLiteral("Параметры темы"), &box, &grid);
    m_meThemeCaption = makeEdit(box, QStringLiteral("meThemeCaption"),
                                QStringLiteral("Название темы.\r\nВ шаблоне ~InsertThemeCaption~"),
                                false, FieldTypingLimit);
    m_meThemePath = makeEdit(
        box, QStringLiteral("meThemePath"),
        QStringLiteral("Ваша тема будет сохранена в указанном каталоге.\r\nЕсли каталог не указан, "
                       "сохранение производится в каталог указанный Вами в параметрах."),
        false, FieldTypingLimit);
    // The combos of this page stay empty until fillPresetLists runs.
    m_cbThemeResize = makeCombo(
        box, QStringLiteral("cbThemeResize"),
        QStringLiteral("Изменение размеров картинки происходит только при генерации галереи.\r\n"
                       "Т.е. исходная картинка не меняется."));
    m_cbColsRows = makeCombo(box, QStringLiteral("cbColsRows"),
                             QStringLiteral("Количество картинок в теме.\r\n[Колонок] Х [Строк]."));
    m_meTemplateTheme = makeEdit(
        box, QStringLiteral("meTemplateTheme"),
        QStringLiteral(
            "HTML шаблон Вашей темы в которой будут распологаться уменьшенные картинки.\r\n"
            "Тема разбивается на файлы по указанному кол-ву картинок."),
        true, FieldTypingLimit);
    m_cbTarget = makeCombo(
        box, QStringLiteral("cbTarget"),
        QStringLiteral(
            "Определяется, как выводится картинка. Если значение не задано, тогда в тоже окно."));
    m_meTemplatePic = makeEdit(
        box, QStringLiteral("meTemplatePic"),
        QStringLiteral("HTML шаблон в котором распологается оригинал картинки.\r\n"
                       "Если шаблон не задан, тогда выводится просто картинка без шаблона."),
        true, FieldTypingLimit);

    addRow(grid, 0,
           makeLabel(box, QStringLiteral("meThemeCaptionLabel"), QStringLiteral("Заголовок:"), 2),
           m_meThemeCaption);
    addRow(grid, 1,
           makeLabel(box, QStringLiteral("meThemePathLabel"),
                     QStringLiteral("Сохранять тему в каталог:"), 6),
           m_meThemePath);
    addRow(grid, 2,
           makeLabel(box, QStringLiteral("cbThemeResizeLabel"),
                     QStringLiteral("Размер картинки в теме:"), 16),
           m_cbThemeResize);
    addRow(grid, 3,
           makeLabel(box, QStringLiteral("cbColsRowsLabel"),
                     QStringLiteral("Количество картинок в теме:"), 17),
           m_cbColsRows);
    addRow(
        grid, 4,
        makeLabel(box, QStringLiteral("meTemplateThemeLabel"), QStringLiteral("Шаблон темы:"), 18),
        m_meTemplateTheme,
        makeTemplateButton(box, QStringLiteral("templateThemeButton"), actions.acThemeGetHTML,
                           actions.themeMenu));
    auto *line = new QFrame(box);
    line->setObjectName(QStringLiteral("themeSeparator"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // Spans the caption, field and button columns. Above it stand the settings of the theme's own
    // page, below it how its pictures are opened.
    grid->addWidget(line, 5, 0, 1, 3);
    addRow(grid, 6,
           makeLabel(box, QStringLiteral("cbTargetLabel"), QStringLiteral("Выводить картинки:"), 9),
           m_cbTarget);
    addRow(grid, 7,
           makeLabel(box, QStringLiteral("meTemplatePicLabel"), QStringLiteral("Шаблон картинки:"),
                     18),
           m_meTemplatePic,
           makeTemplateButton(box, QStringLiteral("templatePicButton"), actions.acPicGetHTML,
                              actions.picMenu));
    grid->setRowStretch(8, 1);
}

void PropertyPages::buildPicture(const PageActions &actions)
{
    QWidget *box;
    QGridLayout *grid;
    // This page and the theme page are disabled by refresh() as a whole when there is no such
    // node.
    m_pages[pgPicture] = makePage(m_pgMain, QStringLiteral("TabSheet3"), QStringLiteral("Картинка"),
                                  11, QString(), &box, &grid);
    m_mePicCaption
        = makeEdit(box, QStringLiteral("mePicCaption"),
                   QStringLiteral("Заголовок под картинкой.\r\nВ шаблоне ~InsertPicCaption~"),
                   false, FieldTypingLimit);
    // No typing limit: the path is never typed, only set by a command or by refresh().
    m_mePicPath = makeEdit(box, QStringLiteral("mePicPath"),
                           QStringLiteral("Имя файла и местонахождение картинки."), true, 0);
    m_cbResize = makeCombo(
        box, QStringLiteral("cbResize"),
        QStringLiteral(
            "Изменение размеров картинки происходит только при генерации галереи.\r\n"
            "Т.е. исходная картинка не меняется. Изменения происходят сохраняя пропорции."));
    m_chExecuted = new QCheckBox(QStringLiteral("Не преобразовывать"), box);
    m_chExecuted->setObjectName(QStringLiteral("chExecuted"));
    m_chExecuted->setStatusTip(QStringLiteral("Признак устанавливается в случае, если картинка уже "
                                              "существует, либо уже преобразовывалась."));
    m_chCover = new QCheckBox(QStringLiteral("Обложка темы"), box);
    m_chCover->setObjectName(QStringLiteral("chCover"));
    m_chCover->setStatusTip(
        QStringLiteral("Картинка представляет свою тему в списке тем (теги "
                       "~InsertListThemeCover~). Без отметки это первая картинка темы."));
    m_vPic = new PreviewPicture(box);
    m_vPic->setObjectName(QStringLiteral("vPic"));

    addRow(grid, 0,
           makeLabel(box, QStringLiteral("mePicCaptionLabel"), QStringLiteral("Заголовок:"), 8),
           m_mePicCaption);
    addRow(grid, 1,
           makeLabel(box, QStringLiteral("mePicPathLabel"), QStringLiteral("Местонахождение:"), 12),
           m_mePicPath, makeButton(box, QStringLiteral("changeFileButton"), actions.acChangeFile));
    addRow(grid, 2,
           makeLabel(box, QStringLiteral("cbResizeLabel"), QStringLiteral("Изменять размер:"), 16),
           m_cbResize);
    // Both marks share the field column of one row, packed to the left by the stretch.
    auto *marks = new QHBoxLayout;
    marks->addWidget(m_chExecuted);
    marks->addWidget(m_chCover);
    marks->addStretch();
    grid->addLayout(marks, 3, 1);

    // The preview at the right, its viewer button below it.
    auto *previewColumn = new QVBoxLayout;
    previewColumn->addWidget(m_vPic, 0, Qt::AlignRight);
    previewColumn->addWidget(makeButton(box, QStringLiteral("viewPicButton"), actions.acViewPic), 0,
                             Qt::AlignRight);
    previewColumn->addStretch();
    // Spans all three columns so that the preview can sit at the right edge of the page without
    // widening the button column.
    grid->addLayout(previewColumn, 4, 0, 1, 3, Qt::AlignRight);
    grid->setRowStretch(5, 1);

    // Has its own handler instead of a table row, since a new path must also load the preview.
    connect(m_mePicPath, &QLineEdit::textChanged, this, &PropertyPages::mePicPathChange);
    // Picking an item runs the handler; setting one from the program does not.
    connect(m_cbResize, &QComboBox::activated, this, &PropertyPages::cbResizeChange);
    // Unlike activated, toggled fires for setChecked from code too. The two handlers therefore
    // compare with the stored mark first, and cbResizeChange relies on the signal to clear the
    // stored mark.
    connect(m_chExecuted, &QCheckBox::toggled, this, &PropertyPages::chExecutedClick);
    connect(m_chCover, &QCheckBox::toggled, this, &PropertyPages::chCoverClick);
    // A double click on the preview does the same as the viewer button below it.
    if (actions.acViewPic)
        connect(m_vPic, &PreviewPicture::doubleClicked, actions.acViewPic, &QAction::trigger);
}

void PropertyPages::buildAdditional()
{
    QWidget *box;
    QGridLayout *grid;
    m_pages[pgAdditional] = makePage(m_pgMain, QStringLiteral("TabSheet4"),
                                     QStringLiteral("Дополнительно"), 20, QString(), &box, &grid);
    const QString defaultHint = QStringLiteral("Значение по умолчанию.");
    m_meCell
        = makeEdit(box, QStringLiteral("meCell"),
                   QStringLiteral("Определяется, каким образом заполняется ячейка таблицы темы."),
                   false, FieldTypingLimit);
    m_meCellPic = makeEdit(
        box, QStringLiteral("meCellPic"),
        QStringLiteral("Определяется, каким образом заполняется ячейка таблицы картинки."), false,
        FieldTypingLimit);
    // Made without an action: the click handler further down puts the default template into the
    // field.
    auto *tbCell = makeButton(box, QStringLiteral("tbCell"), nullptr);
    tbCell->setIcon(ImageList::il16()->icon(4));
    tbCell->setStatusTip(defaultHint);
    auto *tbCellPic = makeButton(box, QStringLiteral("tbCellPic"), nullptr);
    tbCellPic->setIcon(ImageList::il16()->icon(4));
    tbCellPic->setStatusTip(defaultHint);

    addRow(
        grid, 0,
        makeLabel(box, QStringLiteral("meCellLabel"), QStringLiteral("Ячейка в таблице темы:"), 18),
        m_meCell, tbCell);
    addRow(grid, 1,
           makeLabel(box, QStringLiteral("meCellPicLabel"),
                     QStringLiteral("Ячейка в таблице картинки:"), 18),
           m_meCellPic, tbCellPic);
    m_chDownloads = new QCheckBox(QStringLiteral("Предлагать картинки для скачивания"), box);
    m_chDownloads->setObjectName(QStringLiteral("chDownloads"));
    m_chDownloads->setStatusTip(
        QStringLiteral("Для каждой картинки делается копия полного размера (повёрнутая как надо, "
                       "без места съёмки и прочих данных снимка), и на странице картинки "
                       "появляется ссылка с тегом ~InsertDownload~."));
    // The check box carries its own text, so it stands in the field column without a caption.
    grid->addWidget(m_chDownloads, 2, 1);
    m_cbAlbums = makeCombo(
        box, QStringLiteral("cbAlbums"),
        QStringLiteral("Для каждой темы в её папке пишется альбом для скачивания: один файл ZIP с "
                       "копиями её картинок (у видео — его копия для сайта; копии полного размера "
                       "без места съёмки и прочих данных снимка). На странице темы к нему ведёт "
                       "ссылка с тегом ~InsertAlbum~, его размер — тег ~InsertAlbumSize~."));
    // The order must match the values of Project::AlbumCopies, as the item's position is cast to
    // it and back in refresh(): picking the third item stores the value 2.
    m_cbAlbums->addItems({QStringLiteral("Не делать"), QStringLiteral("Из больших копий"),
                          QStringLiteral("Из копий полного размера")});
    addRow(grid, 3,
           makeLabel(box, QStringLiteral("cbAlbumsLabel"), QStringLiteral("Альбом темы:"), 18),
           m_cbAlbums);
    // The editor places its rows into this grid from row 4 on; the stretch at row 8 leaves it rows
    // 4 to 7.
    m_backLinks = new BackLinkEditor(m_project, m_dialogs, m_window, box, grid, 4);
    grid->setRowStretch(8, 1);

    connect(m_meCell, &QLineEdit::textChanged, this, &PropertyPages::meCellChange);
    connect(m_meCellPic, &QLineEdit::textChanged, this, &PropertyPages::meCellPicChange);
    // Also runs when refresh() sets the box, then with the value the project already has.
    connect(m_chDownloads, &QCheckBox::toggled, this,
            [this](bool on) { m_project->setDownloads(on); });
    connect(m_cbAlbums, &QComboBox::activated, this,
            [this](int index) { m_project->setAlbums(Project::AlbumCopies(index)); });
    // Sets only the field; textChanged then carries the default to the project through
    // meCellChange, the same way as typed text.
    connect(tbCell, &QToolButton::clicked, this,
            [this] { m_meCell->setText(Project::DefaultCell); });
    connect(tbCellPic, &QToolButton::clicked, this,
            [this] { m_meCellPic->setText(Project::DefaultCellPic); });
    // Shows the cell templates at once, as refresh() does not touch these two fields; later
    // changes arrive through cellTemplatesChanged.
    showCellTemplates();
}

// An item's position in a list is the index that the theme or picture object holds, so items go in
// exactly as the preset tables order them. Sorting a list for display would make the indexes point
// to other presets.
void PropertyPages::fillPresetLists()
{
    // The first item added to an empty combo becomes current by itself; nothing is stored, because
    // the handlers listen to activated only. refresh() sets the real choice later.
    m_cbThemeResize->clear();
    for (const TPicSize &size : ThumbSizes)
        m_cbThemeResize->addItem(size.Text);
    m_cbResize->clear();
    for (const TPicSize &size : PicSizes)
        m_cbResize->addItem(size.Text);
    m_cbColsRows->clear();
    for (const TPicSize &layout : ColsRows)
        m_cbColsRows->addItem(layout.Text);
    m_cbTarget->clear();
    for (const TTarget &target : Targets)
        m_cbTarget->addItem(target.Name);
}

TZeZozirev *PropertyPages::projectObject() const
{
    return zeObject(m_project->ProjectNode());
}

TZeZozirev *PropertyPages::themeObject() const
{
    return zeObject(m_project->ThemeNode());
}

TZeZozirev *PropertyPages::picObject() const
{
    // The free function of the same name is hidden by this method, hence the namespace. It gives
    // the picture's own type, which refresh() and the mark handlers use directly for Executed and
    // Cover; here it is narrowed to the base that storeText and storeIndex take.
    return fotolist::picObject(m_project->PicNode());
}

// Safe to repeat at any time for the fields: equal texts are not set again, so the cursor of a
// field being typed in does not jump.
void PropertyPages::refresh()
{
    m_chDownloads->setChecked(m_project->downloads());
    m_cbAlbums->setCurrentIndex(int(m_project->albums()));
    // A field of no object (no theme or picture is current) shows nothing.
    for (const TextField &field : m_textFields) {
        const TZeZozirev *object = (this->*field.object)();
        // When the text differs, the field's handler runs inside this call, looks up the same
        // object and finds the text already stored.
        showText(field.edit, object ? (object->*field.get)() : QString());
    }
    // Trailing blanks typed are kept in the field while the stored target has none.
    if (m_mePublishTarget->text().trimmed() != m_project->publishTarget())
        showText(m_mePublishTarget, m_project->publishTarget());

    const TZeZozirev *theme = themeObject();
    // The pointer serves as the flag: without a current theme the page is disabled, and its combos
    // below show no item.
    m_pages[pgTheme]->setEnabled(theme);
    for (const IndexField &field : m_indexFields) {
        if (theme)
            showIndex(field.combo, (theme->*field.get)());
        else
            field.combo->setCurrentIndex(-1);
    }

    const TZeZozirevPic *pic = fotolist::picObject(m_project->PicNode());
    m_pages[pgPicture]->setEnabled(pic);
    if (pic) {
        // The path goes in before refreshPreview, which reads the file name from this field.
        // Setting it here does not load the file through mePicPathChange, since the object already
        // has this path.
        showText(m_mePicPath, pic->Path());
        showIndex(m_cbResize, pic->ResizeIndex());
        m_chExecuted->setChecked(pic->Executed());
        m_chCover->setChecked(pic->Cover());
        refreshPreview();
    } else {
        showText(m_mePicPath, QString());
        m_cbResize->setCurrentIndex(-1);
        // Unchecking fires the mark handlers, but they find no current picture and store nothing.
        m_chExecuted->setChecked(false);
        m_chCover->setChecked(false);
        m_vPic->clear();
        // The preview was just emptied, so the record of the last reading must go too. Otherwise
        // going from a picture to its theme and back would match the old name and stamp, and the
        // preview would stay empty.
        m_previewFile.clear();
        m_previewStamp = FileStamp();
    }
}

void PropertyPages::refreshPreview()
{
    if (!picObject())
        return;
    // A file is read again only when its name or its stamp differ from the last reading, so
    // showing the same picture costs a stat, and a file that cannot be shown is not tried
    // again until it changes. A picture that can no longer be shown leaves the preview empty
    // rather than showing a picture that is not there any more.
    const QString file = m_mePicPath->text();
    if (file.isEmpty())
        return;
    const FileStamp stamp = diskStamp(file);
    // Both must match: another picture differs by name, and a file edited in place differs by its
    // stamp.
    if (file == m_previewFile && stamp.sameFile(m_previewStamp))
        return;
    // Noted before the reading, whatever its result, which is what keeps a file that fails from
    // being read on every refresh.
    m_previewFile = file;
    m_previewStamp = stamp;
    // The error text is dropped here: this runs on mere selection or a change of tab, where a
    // message box would be in the way. mePicPathChange does report it, for a newly set file.
    m_vPic->showFile(file, [this](bool ok, const QString &) {
        if (!ok)
            m_vPic->clear();
    });
}

void PropertyPages::mePicPathChange()
{
    // False when refresh() has only shown another picture's path; the preview is then left to
    // refreshPreview, and nothing is marked modified.
    if (!storeText(picObject(), m_mePicPath, &TZeZozirev::Path, &TZeZozirev::SetPath))
        return;
    m_vPic->showFile(m_mePicPath->text(), [this](bool ok, const QString &error) {
        if (!ok)
            m_dialogs->error(m_window, ProgramTitle, error);
    });
    // The new file is stored whether or not it could be shown, so it must be saved too.
    m_project->SetModified(true);
}

void PropertyPages::cbResizeChange()
{
    if (!storeIndex(picObject(), m_cbResize, &TZeZozirev::ResizeIndex, &TZeZozirev::SetResizeIndex))
        return;
    // A picture of another size has to be made again.
    m_chExecuted->setChecked(false);
    m_project->SetModified(true);
}

void PropertyPages::chExecutedClick()
{
    TZeZozirevPic *pic = fotolist::picObject(m_project->PicNode());
    // Equal values mean that refresh() set the box, not the user; leaving here keeps the project
    // unmodified when another picture is selected.
    if (!pic || m_chExecuted->isChecked() == pic->Executed())
        return;
    pic->SetExecuted(m_chExecuted->isChecked());
    m_project->SetModified(true);
}

void PropertyPages::chCoverClick()
{
    TZeZozirevPic *pic = fotolist::picObject(m_project->PicNode());
    // The same guard as for the other mark: only a difference from the stored value is a change by
    // the user.
    if (!pic || m_chCover->isChecked() == pic->Cover())
        return;
    pic->SetCover(m_chCover->isChecked());
    m_project->SetModified(true);
}

void PropertyPages::meCellChange()
{
    // The project marks itself modified on every real change of a cell template.
    m_project->setCell(m_meCell->text());
}

void PropertyPages::meCellPicChange()
{
    // As with the theme's cell, no SetModified here; the project decides whether the text is a
    // change.
    m_project->setCellPic(m_meCellPic->text());
}

// Called once while the page is built and on each cellTemplatesChanged. If the change came from
// typing, the field already holds the text, and showText leaves it and its cursor alone.
void PropertyPages::showCellTemplates()
{
    showText(m_meCell, m_project->cell());
    showText(m_meCellPic, m_project->cellPic());
}

} // namespace fotolist
