/*
 * Creates three menu actions and runs them on the project: filling in captions from the photos,
 * and ordering a theme's pictures by date or by name. The actions start disabled, and
 * updateActions sets their state from the tree selection and the project's current theme. The
 * execute methods look at the same state again when triggered, work under a wait pointer and then
 * call the refresh callback if one was set. The captions command ends with a message that counts
 * the results.
 */
#include "photocommands.h"

#include "dialogs.h"
#include "meta/captionfill.h"
#include "meta/pictureorder.h"
#include "model/project.h"
#include "projecttreeview.h"
#include "text/names.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>

namespace fotolist {

namespace {

const QString CaptionsCaption = QStringLiteral("Подписи из фотографий");
const QString CaptionsAllCaption = QStringLiteral("Подписи из фотографий во всех темах");

// The action belongs to parent and stays disabled until updateActions has looked at the selection.
QAction *makeAction(QObject *parent, const QString &name, const QString &caption,
                    const QString &hint)
{
    auto *action = new QAction(caption, parent);
    action->setObjectName(name);
    action->setStatusTip(hint);
    action->setEnabled(false);
    return action;
}

// Reading many photos takes a moment; the pointer says so.
struct WaitCursor {
    // Qt keeps override pointers on a stack, so one restore must match this push. The destructor
    // does it on any way out of the block, an exception included.
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
};

} // namespace

// The window is the QObject parent and deletes this object, which in turn owns the actions.
// QMenu::addAction does not take them over. Without a menu they still exist and can be reached
// through the accessors.
PhotoCommands::PhotoCommands(Project *project, Dialogs *dialogs, QWidget *window,
                             ProjectTreeView *tree, QMenu *menu)
    : QObject(window)
    , m_project(project)
    , m_dialogs(dialogs)
    , m_window(window)
    , m_tree(tree)
{
    m_acCaptionsFromPhotos = makeAction(
        this, QStringLiteral("acCaptionsFromPhotos"), CaptionsCaption,
        QStringLiteral(
            "Заполнить пустые подписи картинок темы (на проекте - всех тем) из файла .txt\r\n"
            "рядом с картинкой или из XMP, IPTC, EXIF фотографии. Написанные подписи остаются."));
    m_acSortByDate = makeAction(
        this, QStringLiteral("acSortByDate"), QStringLiteral("Упорядочить по дате съёмки"),
        QStringLiteral("Упорядочить картинки темы по дате съёмки (EXIF),\r\n"
                       "а без неё - по времени изменения файла."));
    m_acSortByName = makeAction(this, QStringLiteral("acSortByName"),
                                QStringLiteral("Упорядочить по имени файла"),
                                QStringLiteral("Упорядочить картинки темы по имени файла,\r\n"
                                               "числа - по величине (IMG_2 перед IMG_10)."));
    if (menu) {
        menu->addSeparator();
        menu->addAction(m_acCaptionsFromPhotos);
        menu->addAction(m_acSortByDate);
        menu->addAction(m_acSortByName);
    }
    connect(m_acCaptionsFromPhotos, &QAction::triggered, this,
            &PhotoCommands::acCaptionsFromPhotosExecute);
    connect(m_acSortByDate, &QAction::triggered, this, &PhotoCommands::acSortByDateExecute);
    connect(m_acSortByName, &QAction::triggered, this, &PhotoCommands::acSortByNameExecute);
}

// The null check matters: with nothing selected, a project without a root node would otherwise
// compare as equal.
bool PhotoCommands::projectSelected() const
{
    const KpNode *selected = m_tree->selectedNode();
    return selected && selected == m_project->ProjectNode();
}

void PhotoCommands::updateActions()
{
    const bool all = projectSelected();
    const bool theme = m_project->ThemeNode() != nullptr;
    m_acCaptionsFromPhotos->setText(all ? CaptionsAllCaption : CaptionsCaption);
    // On the project node one theme is enough: with no current theme, a themeCount() of 3 enables
    // the command and 0 disables it.
    m_acCaptionsFromPhotos->setEnabled(theme || (all && m_project->themeCount() > 0));
    m_acSortByDate->setEnabled(theme);
    m_acSortByName->setEnabled(theme);
}

void PhotoCommands::acCaptionsFromPhotosExecute()
{
    QList<KpNode *> themes;
    // The project node is tested first, so selecting it takes in all themes even if one of them is
    // still current.
    if (projectSelected()) {
        for (KpNode *theme : m_project->ProjectNode()->children())
            themes.append(theme);
    } else if (m_project->ThemeNode()) {
        themes.append(m_project->ThemeNode());
    }
    // Reached with no current theme or a project without themes: no refresh and no message follow.
    if (themes.isEmpty())
        return;
    CaptionFill fill;
    {
        WaitCursor wait;
        fill = fillCaptionsFromPhotos(*m_project, themes);
    }
    // The refresh comes before the message, so the window behind the box is already up to date.
    if (m_refresh)
        m_refresh();
    m_dialogs->information(
        m_window, ProgramTitle,
        QStringLiteral("Заполнено подписей: %1.\rНаписанные раньше оставлены: %2.\r"
                       "В фотографиях нет подписи: %3.")
            .arg(fill.filled)
            .arg(fill.kept)
            .arg(fill.missing));
}

// Both ordering commands end here. They work on the current theme alone, even when the project
// node is selected.
void PhotoCommands::sortTheme(bool byDate)
{
    KpNode *theme = m_project->ThemeNode();
    if (!theme)
        return;
    {
        WaitCursor wait;
        orderPictures(*m_project, theme, byDate ? PictureOrder::DateTaken : PictureOrder::FileName);
    }
    // The selected picture stays selected where it went.
    if (m_tree->currentIndex().isValid())
        m_tree->scrollTo(m_tree->currentIndex());
    if (m_refresh)
        m_refresh();
}

void PhotoCommands::acSortByDateExecute()
{
    sortTheme(true);
}

void PhotoCommands::acSortByNameExecute()
{
    sortTheme(false);
}

} // namespace fotolist
