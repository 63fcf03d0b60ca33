/*
 * Shows the project's return links in a table, with a slider and a text field to edit the chosen
 * one. The project owns the data: buttons and fields change only its rows, and syncRows() copies
 * them into the table when backRowsChanged arrives. Choosing a row loads its level and file name
 * into the fields, and changing either field writes both back to the selected row. m_syncGuard is
 * set during the loading, so that it is not taken for an edit.
 */
#include "backlinkeditor.h"

#include "dialogs.h"
#include "focustoolbutton.h"
#include "imagelists.h"
#include "kplabel.h"
#include "model/project.h"
#include "text/names.h"
#include "typinglimit.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QSlider>
#include <QToolButton>
#include <QTreeWidget>

namespace fotolist {

namespace {

const QString BackHint = QStringLiteral(
    "Имя файла для возврата, т.е. на какой файл осуществляется ссылка-переход.\r\n"
    "При желании, имя файла можно не указывать. Комментарии в помощи.\r\nШаблон ~InsertBack#~");

// The values are column numbers, so their order must match the header labels set in the
// constructor.
enum Column { colTag, colLink, colFileName, colLevel };

} // namespace

// Fills four rows of the caller's layout: with row 2 the table is in 2, the slider in 3, the file
// name in 4 and the buttons in 5, so the next free one is 6.
BackLinkEditor::BackLinkEditor(Project *project, Dialogs *dialogs, QWidget *window, QWidget *parent,
                               QGridLayout *layout, int row)
    : QObject(parent)
    , m_project(project)
    , m_dialogs(dialogs)
    , m_window(window)
    , m_lvBack(new QTreeWidget(parent))
    , m_tbBack(new QSlider(Qt::Horizontal, parent))
    , m_meBack(new QLineEdit(DefaultBackFile, parent))
    , m_add(new FocusToolButton(parent))
    , m_delete(new FocusToolButton(parent))
{
    ImageList *il16 = ImageList::il16();

    m_lvBack->setObjectName(QStringLiteral("lvBack"));
    m_lvBack->setStatusTip(BackHint);
    m_lvBack->setRootIsDecorated(false);
    m_lvBack->setItemsExpandable(false);
    // The position of an item is the index of its row in the project, which sorting would break.
    m_lvBack->setSortingEnabled(false);
    m_lvBack->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lvBack->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lvBack->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lvBack->setHeaderLabels({QStringLiteral("~InsertBack#~"), QStringLiteral("Вернуться на файл"),
                               QStringLiteral("Имя файла"), QStringLiteral("Уровень")});
    m_lvBack->header()->setSectionsClickable(false);
    // The tag and level columns as wide as their texts, so no tag is cut; the link takes the
    // room that is left.
    QHeaderView *header = m_lvBack->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(colTag, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(colLink, QHeaderView::Stretch);
    header->setSectionResizeMode(colFileName, QHeaderView::Interactive);
    header->setSectionResizeMode(colLevel, QHeaderView::ResizeToContents);
    m_lvBack->setColumnWidth(colLink, 200);
    m_lvBack->setColumnWidth(colFileName, 134);
    m_lvBack->setMinimumHeight(90);

    m_tbBack->setObjectName(QStringLiteral("tbBack"));
    m_tbBack->setStatusTip(QStringLiteral("Формирует относительный путь.\r\nШаблон ~InsertBack#~"));
    // A slider clamps what it is given, so a Level outside 1 to 5 would be shown as the nearest
    // end.
    m_tbBack->setRange(1, 5);
    m_tbBack->setSingleStep(1);
    m_tbBack->setPageStep(1);
    m_tbBack->setValue(1);
    m_tbBack->setTickPosition(QSlider::TicksBelow);
    m_tbBack->setTickInterval(1);

    m_meBack->setObjectName(QStringLiteral("meBack"));
    m_meBack->setStatusTip(BackHint);
    new TypingLimit(FieldTypingLimit, m_meBack);

    m_add->setObjectName(QStringLiteral("ToolButton12"));
    m_add->setIcon(il16->icon(25));
    m_add->setStatusTip(QStringLiteral("Добавить"));
    m_add->setAutoRaise(true);
    m_delete->setObjectName(QStringLiteral("ToolButton8"));
    m_delete->setIcon(il16->icon(26));
    m_delete->setStatusTip(QStringLiteral("Удалить последнюю строку"));
    m_delete->setAutoRaise(true);

    auto *levelLabel = new TKpLabel(QStringLiteral("Уровень:"), parent);
    levelLabel->setObjectName(QStringLiteral("tbBackLabel"));
    levelLabel->SetImages(il16);
    levelLabel->SetImageIndex(21);
    auto *fileLabel = new TKpLabel(QStringLiteral("Имя файла:"), parent);
    fileLabel->setObjectName(QStringLiteral("meBackLabel"));
    fileLabel->SetImages(il16);
    fileLabel->SetImageIndex(12);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addWidget(m_add);
    buttons->addWidget(m_delete);
    buttons->addStretch();

    layout->addWidget(m_lvBack, row, 0, 1, 3);
    layout->addWidget(levelLabel, row + 1, 0);
    layout->addWidget(m_tbBack, row + 1, 1);
    layout->addWidget(fileLabel, row + 2, 0);
    layout->addWidget(m_meBack, row + 2, 1);
    layout->addLayout(buttons, row + 3, 0, 1, 3);

    connect(m_add, &QToolButton::clicked, this, &BackLinkEditor::ToolButton12Click);
    connect(m_delete, &QToolButton::clicked, this, &BackLinkEditor::ToolButton8Click);
    // Slider and field share one slot because a row is written with both values at once.
    connect(m_tbBack, &QSlider::valueChanged, this, &BackLinkEditor::tbBackChange);
    connect(m_meBack, &QLineEdit::textChanged, this, &BackLinkEditor::tbBackChange);
    connect(m_lvBack, &QTreeWidget::currentItemChanged, this, &BackLinkEditor::showCurrentRow);
    connect(project, &Project::backRowsChanged, this, &BackLinkEditor::syncRows);
    // The project may already have rows, for which no signal will come.
    syncRows();
}

// Existing items are kept and only their texts set anew, so the selection outlives an edit;
// clearing and refilling the table would lose it after each typed letter.
void BackLinkEditor::syncRows()
{
    const BackRows &rows = m_project->backRows();
    // Rows come and go at the end only.
    while (m_lvBack->topLevelItemCount() > rows.count())
        delete m_lvBack->takeTopLevelItem(m_lvBack->topLevelItemCount() - 1);
    while (m_lvBack->topLevelItemCount() < rows.count())
        m_lvBack->addTopLevelItem(new QTreeWidgetItem);
    for (int i = 0; i < rows.count(); ++i) {
        const BackRow &row = rows.at(i);
        QTreeWidgetItem *item = m_lvBack->topLevelItem(i);
        item->setText(colTag, BackRow::tagFor(i));
        item->setText(colLink, BackRow::linkFor(row.Level, row.FileName));
        item->setText(colFileName, row.FileName);
        item->setText(colLevel, QString::number(row.Level));
    }
    // The current row may have changed without the current item changing, so the fields are loaded
    // again.
    showCurrentRow();
}

void BackLinkEditor::showCurrentRow()
{
    const QTreeWidgetItem *item = m_lvBack->currentItem();
    const int i = item ? m_lvBack->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)) : -1;
    // The table can briefly be longer than the project's rows. When three rows shrink to one,
    // removing the last item can make item 1 current while the project has only row 0.
    if (i < 0 || i >= m_project->backRows().count())
        return;
    const BackRow &row = m_project->backRows().at(i);
    m_syncGuard = true;
    m_tbBack->setValue(row.Level);
    // setText moves the cursor to the end, so an equal text is left alone; otherwise an edit
    // coming back through syncRows() would throw the cursor out of the middle of a name.
    if (m_meBack->text() != row.FileName)
        m_meBack->setText(row.FileName);
    m_syncGuard = false;
}

void BackLinkEditor::ToolButton12Click()
{
    m_project->AddBackRow(1, DefaultBackFile);
    m_project->SetModified(true);
}

// Takes the last row, whichever is selected. Tags are made from the index, so removing one from
// the middle would give the later rows other tags.
void BackLinkEditor::ToolButton8Click()
{
    m_project->removeLastBackRow();
}

void BackLinkEditor::tbBackChange()
{
    if (m_syncGuard)
        return;
    const QList<QTreeWidgetItem *> selected = m_lvBack->selectedItems();
    // With no row selected nothing is written, and the slider or field keeps what the user has
    // set.
    if (selected.isEmpty()) {
        m_dialogs->warning(
            m_window, QStringLiteral("Предупреждение"),
            QStringLiteral("Перед началом изменения параметров выберите нужную строку."));
        return;
    }
    const int i = m_lvBack->indexOfTopLevelItem(selected.first());
    // Level, file name, link and tag of the row follow; a real change marks the project.
    m_project->setBackRow(i, m_tbBack->value(), m_meBack->text());
}

} // namespace fotolist
