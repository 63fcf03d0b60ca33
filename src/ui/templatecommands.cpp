/*
 * Builds the actions and menus for the template fields of the list, theme and picture pages and
 * carries their commands out. Each command gets its line edit from field, then chooses a file for
 * it, shows the file it names or empties it. Until setPages has been called field returns null,
 * and nothing is chosen, shown or cleared. The choose commands share m_initialDir, which follows
 * the folder of the last file chosen.
 */
#include "templatecommands.h"

#include "dialogs.h"
#include "imagelists.h"
#include "model/project.h"
#include "project/newproject.h"
#include "propertypages.h"
#include "text/fileio.h"
#include "viewhtml.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>

namespace fotolist {

namespace {

const QString ChooseCaption = QStringLiteral("Выбрать шаблон.");
const QString ViewCaption = QStringLiteral("Просмотр текста...");
const QString ClearCaption = QStringLiteral("Не использовать шаблон");
// Qt reads the patterns of a filter separated by spaces.
const QString TemplateFilter = QStringLiteral("Файл шаблонов (*.html *.htm)");

// The parent owns the action. Commands of one kind share their caption, which is also the status
// tip and tooltip, so the object name is what tells them apart.
QAction *makeAction(QObject *parent, const QString &name, const QString &caption, int image)
{
    auto *action = new QAction(ImageList::il16()->icon(image), caption, parent);
    action->setObjectName(name);
    action->setStatusTip(caption);
    action->setToolTip(caption);
    return action;
}

// With a null clear the separator is left out too, so the menu does not end in a bare line. Adding
// an existing action does not make the menu its owner; the actions stay children of the object
// that made them.
QMenu *makeMenu(QWidget *parent, const QString &name, QAction *view, QAction *clear)
{
    auto *menu = new QMenu(parent);
    menu->setObjectName(name);
    menu->addAction(view);
    if (clear) {
        menu->addSeparator();
        menu->addAction(clear);
    }
    return menu;
}

} // namespace

// The window is the parent of this object and of the menus, so they go when it goes. The dialogs
// and the project are held as plain pointers and must stay valid as long as a command can run.
TemplateCommands::TemplateCommands(Dialogs *dialogs, Project *project, QWidget *window,
                                   const QString &programFolder)
    : QObject(window)
    , m_dialogs(dialogs)
    , m_project(project)
    , m_window(window)
    , m_programFolder(programFolder)
{
    m_acListThemeHTML = makeAction(this, QStringLiteral("acListThemeHTML"), ChooseCaption, 18);
    m_acThemeGetHTML = makeAction(this, QStringLiteral("acThemeGetHTML"), ChooseCaption, 18);
    m_acPicGetHTML = makeAction(this, QStringLiteral("acPicGetHTML"), ChooseCaption, 18);
    m_acListThemeView = makeAction(this, QStringLiteral("acListThemeView"), ViewCaption, 23);
    m_acThemeViewHTML = makeAction(this, QStringLiteral("acThemeViewHTML"), ViewCaption, 23);
    m_acPicViewHTML = makeAction(this, QStringLiteral("acPicViewHTML"), ViewCaption, 23);
    m_acListThemeClearHTML
        = makeAction(this, QStringLiteral("acListThemeClearHTML"), ClearCaption, 15);
    m_acPicClearHTML = makeAction(this, QStringLiteral("acPicClearHTML"), ClearCaption, 15);

    // The menus are built after the actions, whose pointers they take.
    m_listThemeMenu = makeMenu(window, QStringLiteral("pmListTheme"), m_acListThemeView,
                               m_acListThemeClearHTML);
    // The theme pages always need a template: no clear command.
    m_themeMenu = makeMenu(window, QStringLiteral("pmTheme"), m_acThemeViewHTML, nullptr);
    m_picMenu = makeMenu(window, QStringLiteral("pmPic"), m_acPicViewHTML, m_acPicClearHTML);

    connect(m_acListThemeHTML, &QAction::triggered, this,
            &TemplateCommands::acListThemeHTMLExecute);
    connect(m_acThemeGetHTML, &QAction::triggered, this, &TemplateCommands::acThemeGetHTMLExecute);
    connect(m_acPicGetHTML, &QAction::triggered, this, &TemplateCommands::acPicGetHTMLExecute);
    connect(m_acListThemeView, &QAction::triggered, this,
            &TemplateCommands::acListThemeViewExecute);
    connect(m_acThemeViewHTML, &QAction::triggered, this,
            &TemplateCommands::acThemeViewHTMLExecute);
    connect(m_acPicViewHTML, &QAction::triggered, this, &TemplateCommands::acPicViewHTMLExecute);
    connect(m_acListThemeClearHTML, &QAction::triggered, this,
            &TemplateCommands::acListThemeClearHTMLExecute);
    connect(m_acPicClearHTML, &QAction::triggered, this, &TemplateCommands::acPicClearHTMLExecute);
}

// Names are compared by content, not by address. A name other than the first two gives the picture
// field, so a further field needs its own test before the last return.
QLineEdit *TemplateCommands::field(const char *name) const
{
    if (!m_pages)
        return nullptr;
    if (qstrcmp(name, "meTemplateMain") == 0)
        return m_pages->meTemplateMain();
    if (qstrcmp(name, "meTemplateTheme") == 0)
        return m_pages->meTemplateTheme();
    return m_pages->meTemplatePic();
}

// Puts the chosen path into the field; a cancelled dialog changes neither the field nor the
// starting folder.
void TemplateCommands::chooseTemplate(QLineEdit *edit)
{
    if (!edit)
        return;
    FileDialogRequest request;
    request.caption = OpenDialogCaption;
    request.filters = QStringList {TemplateFilter};
    request.directory = m_initialDir;
    request.selectedFile.clear();
    // The templates a new project starts with, wherever the dialog opens.
    const QString starter = starterTemplatesFolder(m_programFolder);
    // The sidebar entry is added only when the lookup gives a folder; the dialog opens either way.
    if (!starter.isEmpty())
        request.sidebarFolders = QStringList {starter};
    const QStringList files = m_dialogs->openFileNames(m_window, request);
    if (files.isEmpty())
        return;
    // Only the first file counts, should several come back. The text set here reaches the project
    // through the field's change handler. After /home/u/site/main.html is chosen, m_initialDir is
    // /home/u/site, and the next dialog opens there whichever of the three fields it is for.
    edit->setText(files.first());
    m_initialDir = QFileInfo(files.first()).absolutePath();
}

void TemplateCommands::viewTemplate(const QLineEdit *edit)
{
    if (!edit || edit->text().isEmpty())
        return;
    QStringList backTags;
    // The tags are gathered anew for each viewing, so rows changed in the project since the last
    // one are taken into account.
    for (const BackRow &row : m_project->backRows().rows())
        backTags << row.Tag;
    TfrmViewHTML viewer(m_dialogs, backTags, m_window);
    viewer.ShowTemplate(edit->text());
}

void TemplateCommands::acListThemeHTMLExecute()
{
    chooseTemplate(field("meTemplateMain"));
}

void TemplateCommands::acThemeGetHTMLExecute()
{
    // The theme template is the one every gallery needs: its first dialog starts where the
    // program's own templates lie.
    if (m_initialDir.isEmpty())
        m_initialDir = fileio::withSeparator(m_programFolder);
    // A folder set by setOdHtmlInitialDir or by an earlier choice wins over the program folder.
    // Once the program folder has been put in, it stays even if this dialog is cancelled, so the
    // list and picture dialogs then start there as well.
    chooseTemplate(field("meTemplateTheme"));
}

void TemplateCommands::acPicGetHTMLExecute()
{
    chooseTemplate(field("meTemplatePic"));
}

void TemplateCommands::acListThemeViewExecute()
{
    viewTemplate(field("meTemplateMain"));
}

void TemplateCommands::acThemeViewHTMLExecute()
{
    viewTemplate(field("meTemplateTheme"));
}

void TemplateCommands::acPicViewHTMLExecute()
{
    viewTemplate(field("meTemplatePic"));
}

// Emptying the text is the whole command: the field's change handler stores it, and viewTemplate
// then finds nothing to show.
void TemplateCommands::acListThemeClearHTMLExecute()
{
    if (QLineEdit *edit = field("meTemplateMain"))
        edit->setText(QString());
}

void TemplateCommands::acPicClearHTMLExecute()
{
    // The test covers a trigger before the pages are set, when there is no field to empty.
    if (QLineEdit *edit = field("meTemplatePic"))
        edit->setText(QString());
}

} // namespace fotolist
