/*
 * Builds the program's main window and joins the project tree, the property pages and the command
 * objects that act on them. The constructor makes the actions, then the work area, then the tool
 * bar, since each stage uses objects from the one before. From then on most changes end in
 * FormActivate, which redraws title, pages and command states from the project. Two flags steer
 * this: m_replacing silences refreshes while a project is swapped, and m_running keeps the window
 * locked during a gallery run or a publish. An event filter on the application feeds the hint
 * panel with the text of whatever is under the pointer.
 */
#include "mainwindow.h"

#include "dialogs.h"
#include "imagelists.h"
#include "kplabel.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "photocommands.h"
#include "previewpicture.h"
#include "progressform.h"
#include "projectfilecommands.h"
#include "projecttreeview.h"
#include "propertypages.h"
#include "publishcommand.h"
#include "recentprojects.h"
#include "run/galleryrun.h"
#include "taskbarprogress.h"
#include "templatecommands.h"
#include "text/fileio.h"
#include "text/names.h"
#include "treecommands.h"
#include "treethumbnails.h"
#include "undohistory.h"
#include "viewpic.h"
#include "windowparts.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace fotolist {

namespace {

// The text the hint panel falls back to. It is set as the window's own status tip, so both the
// upward search in hintFor and the fallback in ShowAppHint end here.
const QString WindowHint = QStringLiteral(
    "Дополнитьная информация о программе.\r\n"
    "Для получения информации наведите указатель мышки на интерисующий Вас элемент.");

// The hint goes into the action's status tip, where hintFor and menuItemHovered read it for the
// hint panel. The image number is an index into the 32-pixel list.
QAction *makeAction(QObject *parent, const QString &name, const QString &caption, int image,
                    const QString &hint, const QKeySequence &shortcut = QKeySequence())
{
    auto *action = new QAction(ImageList::il32()->icon(image), caption, parent);
    action->setObjectName(name);
    action->setStatusTip(hint);
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    return action;
}

} // namespace

// A caller may pass its own Dialogs, which then stays the caller's to delete; with null the window
// makes a QtDialogs and owns it. Project and model are created in the initialiser list because
// every build step below takes pointers to them.
TfrmMain::TfrmMain(const QString &programFolder, Dialogs *dialogs, QWidget *parent)
    : QMainWindow(parent,
                  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                      | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                      | Qt::WindowCloseButtonHint)
    , m_ownDialogs(dialogs ? nullptr : new QtDialogs)
    , m_dialogs(dialogs ? dialogs : m_ownDialogs.get())
    , m_project(new Project(this))
    , m_model(new TreeModel(m_project->tree(), this))
    , m_programFolder(programFolder)
    , m_fsMain(this, QStringLiteral("TfrmMain"))
{
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(MainWindowTitle);
    setStatusTip(WindowHint);
    // The place of the window's own area: the window manager keeps it there, frame or not.
    setGeometry(229, 102, 743, 582);
    setMinimumSize(320, 200);

    // The model deals in image numbers; this turns a number into an icon from the 16-pixel list,
    // the size used in the tree.
    m_model->setDecorationProvider(
        [](int image) { return QVariant(ImageList::il16()->icon(image)); });
    // Questions the project raises itself go through m_dialogs too, so a Dialogs passed to the
    // constructor answers them like any other.
    m_project->askQuestion = [this](const QString &question) {
        return m_dialogs->question(this, QStringLiteral("Подтверждение"), question);
    };

    // The order is fixed: the work area hands m_acViewPic to the pages and the tree, and the tool
    // bar takes menus and actions from m_recent, m_history and m_treeCommands, which the work area
    // creates.
    buildActions();
    buildWorkArea();
    buildToolBar();

    // What the window sets up before the user sees it.
    m_helpFile = fileio::withSeparator(m_programFolder) + QLatin1String("Help/index.html");
    // An installation keeps the help with the program's other shared files, out of bin/.
    const QString installedHelp
        = QDir::cleanPath(m_programFolder + QLatin1String("/../share/fotolist/Help/index.html"));
    // With the program in /usr/bin the second place is /usr/share/fotolist/Help/index.html. When
    // neither file exists the first path stays, and acHelpExecute names it in its error.
    if (!QFileInfo::exists(m_helpFile) && QFileInfo::exists(installedHelp))
        m_helpFile = installedHelp;
    // Kept before the first refresh, because FormActivate builds each title from this text and
    // would otherwise add its marks to an already marked title.
    m_baseCaption = windowTitle();
    setWindowIcon(ImageList::il32()->icon(6));
    // Has to follow buildWorkArea: the check box properties copy the box pointers when they are
    // registered.
    setupSettings();
    // On the application, not the window, so that Enter, Leave and menu events of all child
    // widgets and menus reach eventFilter.
    qApp->installEventFilter(this);
    m_pages->fillPresetLists();
    m_history->watch(this);

    connect(m_project, &Project::modifiedChanged, this, &TfrmMain::FormActivate);
    // The connection belongs to the view's present selection model. Setting another model on the
    // view makes a new selection model, and this would have to be connected again.
    connect(m_tvTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &TfrmMain::tvTreeChange);
    // During a bulk change the view is left alone; afterReplace opens the nodes in one pass
    // through expandAsStored instead.
    connect(m_project->tree(), &KpTree::nodeExpanded, this, [this](KpNode *node) {
        if (!m_model->inBulkChange())
            m_tvTree->expand(m_model->indexOf(node));
    });
    connect(m_project->tree(), &KpTree::nodeAboutToBeRemoved, this, [this](KpNode *node) {
        // The current theme and picture never name a node that is gone.
        if (m_project->PicNode() == node)
            m_project->setPicNode(nullptr);
        // Tested separately from the picture: removing a theme node clears the theme here, and a
        // picture node is cleared when its own removal is announced.
        if (m_project->ThemeNode() == node)
            m_project->setThemeNode(nullptr);
    });
}

TfrmMain::~TfrmMain()
{
    // Taken off first, so that no event arriving during the teardown reaches hint code whose
    // widgets are going.
    qApp->removeEventFilter(this);
    // Covers a window destroyed without a close, for which closeEvent has not saved. Settings that
    // were not read are not written, which would replace the stored ones with defaults. An error
    // is dropped, as there is no window left to show it over.
    if (m_fsMain.wasRead() && !m_fsMain.isSaved()) {
        QString ignored;
        m_fsMain.save(&ignored);
    }
    // Nothing reacts to the tree while the project goes; the history would look at the
    // tree's selection through the model going first.
    m_replacing = true;
    // From here the order follows who looks at whom: history first, then the signals into this
    // window, then the view lets go of the model, then the model goes, and last the project whose
    // tree the model was built on. Leaving this to QObject's child deletion would give a different
    // order.
    delete m_history;
    m_history = nullptr;
    disconnect(m_project, nullptr, this, nullptr);
    disconnect(m_project->tree(), nullptr, this, nullptr);
    m_tvTree->setModel(nullptr);
    delete m_model;
    m_model = nullptr;
    delete m_project;
    m_project = nullptr;
}

void TfrmMain::buildActions()
{
    m_acExit = makeAction(this, QStringLiteral("acExit"), QStringLiteral("Выход"), 2,
                          QStringLiteral("Выход из программы.\r\nПри этом, программа предложит "
                                         "произвести сохранение сделанных Вами изменений."));
    // The keys every desktop program has; the hints name them, as acRun's names F9.
    m_acNewProject = makeAction(
        this, QStringLiteral("acNewProject"), QStringLiteral("Новый проект"), 1,
        QStringLiteral("Создать новый проект (Ctrl+N).\r\nПри этом, программа предложит "
                       "произвести сохранение сделанных Вами изменений."),
        QKeySequence::New);
    m_acOpen
        = makeAction(this, QStringLiteral("acOpen"), QStringLiteral("Открыть..."), 3,
                     QStringLiteral("Открыть существующий проект (Ctrl+O).\r\nПри этом, программа "
                                    "предложит произвести сохранение сделанных Вами изменений."),
                     QKeySequence::Open);
    m_acSave = makeAction(this, QStringLiteral("acSave"), QStringLiteral("Сохранить..."), 4,
                          QStringLiteral("Сохранить проект в указанный Вами каталог (Ctrl+S)."),
                          QKeySequence::Save);
    m_acSaveAs = makeAction(this, QStringLiteral("acSaveAs"), QStringLiteral("Сохранить как..."), 4,
                            QStringLiteral("Сохранить проект под другим именем (Ctrl+Shift+S)."),
                            QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    m_acRun = makeAction(this, QStringLiteral("acRun"), QStringLiteral("Создать галерею"), 7,
                         QStringLiteral("Создать галерею (F9)\r\nЗа местоположением дополнительных "
                                        "файлов используемых в HTML файле следите сами."),
                         QKeySequence(Qt::Key_F9));
    m_acRunPicOnly = makeAction(this, QStringLiteral("acRunPicOnly"),
                                QStringLiteral("Создать только картинки"), 6,
                                QStringLiteral("Создать только картинки"));
    m_acPublish = makeAction(this, QStringLiteral("acPublish"), QStringLiteral("Опубликовать"), 7,
                             QStringLiteral("Опубликовать собранную галерею по SFTP в адрес "
                                            "«Публиковать в:» со страницы «Параметры»: "
                                            "отправляются только изменившиеся файлы."));
    m_acHelp = makeAction(this, QStringLiteral("acHelp"), QStringLiteral("Помощь"), 8,
                          QStringLiteral("Помощь"), QKeySequence(Qt::Key_F1));
    m_acViewPic
        = new QAction(ImageList::il16()->icon(23), QStringLiteral("Показать картинку..."), this);
    m_acViewPic->setObjectName(QStringLiteral("acViewPic"));
    m_acViewPic->setStatusTip(QStringLiteral("Показать картинку..."));
    // An action that sits only in a menu or on a button depends on that widget for its shortcut;
    // adding it to the window makes the window itself its place.
    for (QAction *action : {m_acExit, m_acNewProject, m_acOpen, m_acSave, m_acSaveAs, m_acRun,
                            m_acRunPicOnly, m_acHelp})
        addAction(action); // shortcuts work wherever the focus is
    // Nothing is modified yet; FormActivate sets this state from Modified() on each refresh.
    m_acSave->setEnabled(false);

    connect(m_acExit, &QAction::triggered, this, &QWidget::close);
    // m_fileCommands does not exist at this point. The lambdas capture this and read the pointer
    // when triggered, so buildWorkArea may create it later; connecting straight to the object here
    // would not work.
    connect(m_acNewProject, &QAction::triggered, this, [this] { m_fileCommands->NewProject(); });
    connect(m_acOpen, &QAction::triggered, this, [this] { m_fileCommands->LoadProject(); });
    connect(m_acSave, &QAction::triggered, this, [this] { m_fileCommands->acSaveExecute(); });
    connect(m_acSaveAs, &QAction::triggered, this, [this] { m_fileCommands->SaveProject(); });
    connect(m_acRun, &QAction::triggered, this, &TfrmMain::acRunExecute);
    connect(m_acRunPicOnly, &QAction::triggered, this, &TfrmMain::acRunPicOnlyExecute);
    m_publish = new PublishCommand(m_project, m_dialogs, this);
    connect(m_acPublish, &QAction::triggered, m_publish, &PublishCommand::publish);
    // The project stays still while it goes: a run would change the files being sent.
    connect(m_publish, &PublishCommand::publishingChanged, this, [this](bool publishing) {
        // The flag is set before the lock and cleared before the refresh. FormActivate locks
        // everything again while m_running is true, so a refresh made before clearing it would
        // leave the window locked. Sharing the flag with runGallery also keeps a run and a publish
        // from overlapping.
        m_running = publishing;
        lockForRun(publishing);
        if (!publishing)
            FormActivate();
    });
    connect(m_acHelp, &QAction::triggered, this, &TfrmMain::acHelpExecute);
    connect(m_acViewPic, &QAction::triggered, this, &TfrmMain::acViewPicExecute);

    m_pmRun = new QMenu(this);
    m_pmRun->setObjectName(QStringLiteral("pmRun"));
    m_pmRun->addAction(m_acRunPicOnly);
    m_pmRun->addAction(m_acPublish);
    m_pmSave = new QMenu(this);
    m_pmSave->setObjectName(QStringLiteral("pmSave"));
    m_pmSave->addAction(m_acSaveAs);
}

void TfrmMain::buildToolBar()
{
    m_tlbTree = new QToolBar(this);
    m_tlbTree->setObjectName(QStringLiteral("tlbTree"));
    m_tlbTree->setMovable(false);
    m_tlbTree->setFloatable(false);
    m_tlbTree->setIconSize(QSize(32, 32));
    m_tlbTree->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // The main window's built-in context menu lists this action and could hide the tool bar,
    // leaving no way here to bring it back; the context menu policy below shuts that menu off as
    // well.
    m_tlbTree->toggleViewAction()->setVisible(false);
    addToolBar(Qt::TopToolBarArea, m_tlbTree);
    setContextMenuPolicy(Qt::NoContextMenu);

    m_tlbTree->addAction(m_acExit);
    m_tlbTree->addSeparator();
    m_tlbTree->addAction(m_acNewProject);
    // Open with the recent projects in its drop-down.
    auto *openButton = new QToolButton(m_tlbTree);
    openButton->setObjectName(QStringLiteral("tbOpen"));
    openButton->setDefaultAction(m_acOpen);
    openButton->setMenu(m_recent->menu());
    openButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_tlbTree->addWidget(openButton);
    // Save with a drop-down of its own, as Run has: "Сохранить как...".
    auto *saveButton = new QToolButton(m_tlbTree);
    saveButton->setObjectName(QStringLiteral("tbSave"));
    saveButton->setDefaultAction(m_acSave);
    saveButton->setMenu(m_pmSave);
    saveButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_tlbTree->addWidget(saveButton);
    m_tlbTree->addSeparator();
    m_tlbTree->addAction(m_history->acUndo());
    m_tlbTree->addAction(m_history->acRedo());
    m_tlbTree->addSeparator();

    auto *runButton = new QToolButton(m_tlbTree);
    runButton->setObjectName(QStringLiteral("tbRun"));
    runButton->setDefaultAction(m_acRun);
    runButton->setMenu(m_pmRun);
    runButton->setPopupMode(QToolButton::MenuButtonPopup);
    m_tlbTree->addWidget(runButton);
    m_tlbTree->addSeparator()->setVisible(false);

    m_treeButton = new QToolButton(m_tlbTree);
    m_treeButton->setObjectName(QStringLiteral("tbTreeMenu"));
    m_treeButton->setIcon(ImageList::il32()->icon(5));
    m_treeButton->setStatusTip(QStringLiteral("Управление деревом проекта"));
    m_treeButton->setMenu(m_treeCommands->pmTree());
    m_treeButton->setPopupMode(QToolButton::InstantPopup);
    m_tlbTree->addWidget(m_treeButton);
    m_tlbTree->addSeparator();
    m_tlbTree->addAction(m_acHelp);

    // Finds the buttons made above and also those the tool bar created itself for the plain
    // actions, so all get the same treatment.
    const QList<QToolButton *> buttons = m_tlbTree->findChildren<QToolButton *>();
    for (QToolButton *button : buttons) {
        // A hint that changes under the pointer (undo names its step) is shown as it is now.
        if (QAction *action = button->defaultAction()) {
            // The button is the context object, so the connection ends with it. Only the button
            // under the pointer may write to the panel, otherwise a change of state elsewhere
            // would replace the hint being read.
            connect(action, &QAction::changed, button, [this, button] {
                if (button->underMouse())
                    setCurrentHint(hintFor(button));
            });
        }
        button->setAutoRaise(true);
        // A button with a separate drop-down arrow gets 14 pixels more: 39 + 14 = 53 wide. The
        // tree button opens its menu at once and has no separate arrow, so it stays 39 by 39.
        if (button->parentWidget() == m_tlbTree)
            button->setFixedSize(button->popupMode() == QToolButton::MenuButtonPopup ? 39 + 14 : 39,
                                 39);
    }
}

void TfrmMain::buildWorkArea()
{
    auto *central = new QWidget(this);
    central->setObjectName(QStringLiteral("workArea"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_lblHint = createHintPanel(central);
    m_lblHint->setFixedHeight(49);
    layout->addWidget(m_lblHint);

    m_splitter = new QSplitter(Qt::Horizontal, central);
    m_splitter->setObjectName(QStringLiteral("splitter"));
    // Together with the tree's minimum width of 250 this keeps the user from dragging the left
    // pane out of sight.
    m_splitter->setChildrenCollapsible(false);
    layout->addWidget(m_splitter, 1);

    m_panel3 = new QWidget(m_splitter);
    m_panel3->setObjectName(QStringLiteral("Panel3"));
    auto *left = new QVBoxLayout(m_panel3);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    m_tvTree = new ProjectTreeView(m_panel3);
    m_tvTree->setObjectName(QStringLiteral("tvTree"));
    m_tvTree->setMinimumWidth(250);
    m_tvTree->setStatusTip(
        QStringLiteral("Список используемых тем и картинок в проекте.\r\n"
                       "Для добавления и удаления картинок, используйте правую кнопку мыши."));
    // The tree has to have its model before the thumbnails and the commands below are built on it,
    // and before the constructor connects to its selection model.
    m_tvTree->setTreeModel(m_model);
    left->addWidget(m_tvTree, 1);
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // Without a cache location from the system the folder is passed as an empty string rather than
    // as "/thumbnails" at the root of the disk.
    m_thumbnails = new TreeThumbnails(
        m_tvTree, m_project, cache.isEmpty() ? QString() : cache + QLatin1String("/thumbnails"),
        this);

    auto *strip = new QWidget(m_panel3);
    strip->setObjectName(QStringLiteral("checkStrip"));
    strip->setFixedHeight(15);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(2, 0, 2, 0);
    m_cbTS = new QCheckBox(strip);
    m_cbTS->setObjectName(QStringLiteral("cbTS"));
    // On by default: FormActivate then brings up the page that matches the kind of the selected
    // node. Unticked, the page the user chose stays.
    m_cbTS->setChecked(true);
    m_cbTS->setStatusTip(QStringLiteral("Активировать закладку согласно ветви дерева."));
    m_cbHint = new QCheckBox(strip);
    m_cbHint->setObjectName(QStringLiteral("cbHint"));
    m_cbHint->setStatusTip(QStringLiteral("Показывать свойства ветки в панели информации."));
    m_cbHint->setVisible(false);
    stripLayout->addWidget(m_cbTS);
    stripLayout->addWidget(m_cbHint);
    stripLayout->addStretch();
    left->addWidget(strip);

    m_pgMain = new PageControl(m_splitter);
    m_pgMain->setObjectName(QStringLiteral("pgMain"));
    m_pgMain->setStatusTip(QStringLiteral("Окно предназначено для задания свойств элементов"));
    m_pgMain->setDocumentMode(true);
    m_pgMain->setUsesScrollButtons(true);
    // Names are shortened before a tab is cut, so that a tab fits between the scroll buttons.
    m_pgMain->setElideMode(Qt::ElideRight);
    m_pgMain->setIconSize(QSize(16, 16));

    // Adding both explicitly fixes their order, on which the indexes of the stretch factors and
    // sizes below depend: 0 is the tree, 1 the pages. Extra width goes to the pages.
    m_splitter->addWidget(m_panel3);
    m_splitter->addWidget(m_pgMain);
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    // The two add up to 743, the width the constructor gives the window.
    m_splitter->setSizes({250, 493});
    setCentralWidget(central);

    m_treeCommands = new TreeCommands(m_project, m_dialogs, this, m_tvTree);
    m_treeCommands->setRefresh([this] { FormActivate(); });
    connect(m_treeCommands, &TreeCommands::deleted, this, &TfrmMain::afterDelete);
    // Needs the tree commands first, because the photo commands take the submenu found by its
    // object name inside their menu. Renaming that menu would make the search return null.
    m_photoCommands = new PhotoCommands(
        m_project, m_dialogs, this, m_tvTree,
        m_treeCommands->pmTree()->findChild<QMenu *>(QStringLiteral("pmTreeChange")));
    m_photoCommands->setRefresh([this] { FormActivate(); });
    // The model hands a move over to the tree commands instead of carrying it out itself, and
    // takes their answer as the result.
    m_model->setMoveHandler(
        [this](KpNode *node, KpNode *target) { return m_treeCommands->movePicture(node, target); });
    connect(m_tvTree, &QAbstractItemView::doubleClicked, m_acViewPic, &QAction::trigger);

    m_templateCommands = new TemplateCommands(m_dialogs, m_project, this, m_programFolder);

    // Pages and commands need each other. The commands are made first, their actions are gathered
    // here for the pages, and the finished pages are handed back through setPages.
    PageActions actions;
    actions.acSetPath = m_treeCommands->acSetPath();
    actions.acChangeFile = m_treeCommands->acChangeFile();
    actions.acViewPic = m_acViewPic;
    actions.acListThemeHTML = m_templateCommands->acListThemeHTML();
    actions.listThemeMenu = m_templateCommands->listThemeMenu();
    actions.acThemeGetHTML = m_templateCommands->acThemeGetHTML();
    actions.themeMenu = m_templateCommands->themeMenu();
    actions.acPicGetHTML = m_templateCommands->acPicGetHTML();
    actions.picMenu = m_templateCommands->picMenu();
    m_pages = new PropertyPages(m_project, m_dialogs, this, m_pgMain, actions);
    m_treeCommands->setPages(m_pages);
    m_templateCommands->setPages(m_pages);

    m_fileCommands = new ProjectFileCommands(m_project, m_dialogs, this, m_programFolder);
    m_history = new UndoHistory(m_project, m_tvTree, m_dialogs, this, m_programFolder);
    // The history swaps the project too when it steps, but it must not start itself afresh then,
    // so it gets the two window hooks alone, without beginReplace and endReplace.
    m_history->setReplaceHooks([this] { beforeReplace(); }, [this] { afterReplace(); });
    // A project opened or new starts a history of its own.
    m_fileCommands->setReplaceHooks(
        [this] {
            // The calls nest: the history is told first and released last, so whatever the window
            // does in beforeReplace and afterReplace, the refresh included, still falls inside the
            // replacement.
            m_history->beginReplace();
            beforeReplace();
        },
        [this] {
            afterReplace();
            m_history->endReplace();
        });
    // Pending edits become a step before the file is written, so that the state markSaved refers
    // to afterwards is the one that went to disk.
    connect(m_fileCommands, &ProjectFileCommands::aboutToSave, m_history, &UndoHistory::commit);
    connect(m_fileCommands, &ProjectFileCommands::projectFileUsed, m_history,
            &UndoHistory::markSaved);
    QMenu *treeMenu = m_treeCommands->pmTree();
    // value(0) gives null for an empty menu, and inserting before null appends, so the three
    // insertions work either way.
    QAction *firstTreeItem = treeMenu->actions().value(0);
    treeMenu->insertAction(firstTreeItem, m_history->acUndo());
    treeMenu->insertAction(firstTreeItem, m_history->acRedo());
    treeMenu->insertSeparator(firstTreeItem);

    m_recent = new RecentProjects(this);
    connect(m_fileCommands, &ProjectFileCommands::projectFileUsed, m_recent, &RecentProjects::add);
    // A recent project takes the same path as a dropped one, with the same check for a run and for
    // unsaved changes.
    connect(m_recent, &RecentProjects::chosen, this, &TfrmMain::openProjectFile);
    setAcceptDrops(true);
}

void TfrmMain::setupSettings()
{
    m_fsMain.setIniFileName(SettingsFile());
    // One pane's width is stored and the other gets the rest: 300 in a splitter 743 wide gives 300
    // and 443. Text that is no number, zero or a negative value leaves the layout alone. The lower
    // bound of 1 covers a stored width larger than the splitter, where the rest would be negative.
    m_fsMain.addProperty(
        QStringLiteral("Panel3.Width"), [this] { return QString::number(m_panel3->width()); },
        [this](const QString &value) {
            bool ok = false;
            const int width = value.toInt(&ok);
            if (ok && width > 0)
                m_splitter->setSizes({width, qMax(1, m_splitter->width() - width)});
        });
    auto checkBox = [this](const QString &name, QCheckBox *box) {
        m_fsMain.addProperty(
            name, [box] { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); },
            [box](const QString &value) {
                // Any text but "0" ticks the box, so a value written by other means, such as
                // "True", counts as on.
                box->setChecked(value.trimmed() != QLatin1String("0"));
            });
    };
    checkBox(QStringLiteral("cbTS.Checked"), m_cbTS);
    checkBox(QStringLiteral("cbHint.Checked"), m_cbHint);
    m_fsMain.addProperty(
        QStringLiteral("sdSelf.InitialDir"), [this] { return m_fileCommands->sdSelfInitialDir(); },
        [this](const QString &value) { m_fileCommands->setSdSelfInitialDir(value); });
    m_fsMain.addProperty(
        QStringLiteral("odHTML.InitialDir"),
        [this] { return m_templateCommands->odHtmlInitialDir(); },
        [this](const QString &value) { m_templateCommands->setOdHtmlInitialDir(value); });
    m_fsMain.addProperty(
        QStringLiteral("odPic.InitialDir"), [this] { return m_treeCommands->picInitialDir(); },
        [this](const QString &value) { m_treeCommands->setPicInitialDir(value); });
    // One property per place in the list. Places past the end read as an empty string, so a
    // shorter list overwrites what older entries held.
    for (int i = 0; i < RecentProjects::MaxCount; ++i) {
        m_fsMain.addProperty(
            QStringLiteral("Recent%1").arg(i), [this, i] { return m_recent->files().value(i); },
            [this, i](const QString &value) {
                QStringList files = m_recent->files();
                // Brings the list up to length i, since inserting past the end is not allowed. If
                // the first entry that arrives is Recent2, two empty strings go before it.
                while (files.size() < i)
                    files.append(QString());
                files.insert(i, value);
                m_recent->setFiles(files);
            });
    }
    m_fsMain.setActive(true);
}

bool TfrmMain::event(QEvent *event)
{
    // The base class handles activation first; the refresh then works on a window that is already
    // active, and the base result is returned unchanged.
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return result;
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Show events also come when a hidden window reappears; the stored place and the first refresh
    // belong to the first one alone, or the user's later changes would be undone.
    if (m_shown)
        return;
    m_shown = true;
    // Nothing kept yet (a first start, a lost settings file): the window stays where it was
    // built, as far as the screen holds it (at twice the scale it does not), and its place is
    // kept when it closes.
    if (!m_fsMain.restore())
        setGeometry(fitOnScreen(this, geometry()));
    // The first refresh makes the project, whether or not the platform reports activation.
    FormActivate();
    // Until the pointer comes over a control, the panel explains itself.
    if (m_lblHint->text().isEmpty())
        ShowAppHint(QString());
}

const QString &TfrmMain::odHtmlInitialDir() const
{
    return m_templateCommands->odHtmlInitialDir();
}

void TfrmMain::setOdHtmlInitialDir(const QString &dir)
{
    m_templateCommands->setOdHtmlInitialDir(dir);
}

void TfrmMain::openProjectFile(const QString &fileName)
{
    // As the open dialog: changes are offered for saving first, and stay when not saved.
    if (m_running || !m_fileCommands->keepsChanges())
        return;
    m_fileCommands->openFile(fileName);
}

// Returns the path of a drop that can be opened, or an empty string. It has to be exactly one
// local file ending in .kpg in any case: "Trip.KPG" passes, two projects at once or a web link do
// not. The contents are not looked at here.
QString TfrmMain::droppedProject(const QMimeData *data)
{
    if (!data || !data->hasUrls() || data->urls().size() != 1)
        return QString();
    const QUrl url = data->urls().first();
    if (!url.isLocalFile()
        || !url.toLocalFile().endsWith(QLatin1String(".kpg"), Qt::CaseInsensitive))
        return QString();
    return url.toLocalFile();
}

void TfrmMain::dragEnterEvent(QDragEnterEvent *event)
{
    // Accepting here is what lets the drop event follow; left unaccepted, the pointer shows that
    // nothing can be dropped.
    if (!m_running && !droppedProject(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent *event)
{
    // The data is tested again and not remembered from the drag's entry. Whether a run has started
    // meanwhile is checked by openProjectFile.
    const QString file = droppedProject(event->mimeData());
    if (file.isEmpty())
        return;
    event->acceptProposedAction();
    openProjectFile(QFileInfo(file).absoluteFilePath());
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // The run is working on the project: the window stays until it has ended.
    if (m_running) {
        event->ignore();
        return;
    }
    QString error;
    // Written before the question about the project, so the settings are kept even if the user
    // then stays. A failed write is reported but does not hold the window open.
    if (!m_fsMain.save(&error))
        m_dialogs->error(this, ProgramTitle, error);
    // Changes are not asked about: the save dialog comes, and cancelling it keeps the window
    // open with them.
    if (!m_fileCommands->keepsChanges()) {
        event->ignore();
        return;
    }
    event->accept();
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        if (watched->isWidgetType())
            setCurrentHint(hintFor(static_cast<QWidget *>(watched)));
        break;
    // Going from a child back to its parent brings no new Enter for the parent, which the pointer
    // never left in Qt's eyes, so the parent's hint is put up here. Leaving a whole window gives
    // an empty hint, which shows the window's own text.
    case QEvent::Leave:
        if (watched->isWidgetType()) {
            const auto *widget = static_cast<QWidget *>(watched);
            setCurrentHint(widget->isWindow() ? QString() : hintFor(widget->parentWidget()));
        }
        break;
    case QEvent::Show:
    case QEvent::Hide:
        // The item under the pointer in one of this window's menus shows its hint in the hint
        // panel, as a tool button does. Qt tells of it by the menu's hovered signal (its status
        // tip events go to whatever opened the menu, or to the action's owner).
        if (auto *menu = qobject_cast<QMenu *>(watched); menu && ownsMenu(menu)) {
            // Connected on showing, so menus made later by other classes are covered without
            // registering. The same menu is shown many times; the unique connection prevents one
            // slot call per showing. That flag needs a member function as the slot and does not
            // work with a lambda.
            if (event->type() == QEvent::Show)
                connect(menu, &QMenu::hovered, this, &TfrmMain::menuItemHovered,
                        Qt::UniqueConnection);
            else
                setCurrentHint(QString());
        }
        break;
    case QEvent::ToolTip:
        // The tool bar shows its hints in the hint panel only.
        if (watched->isWidgetType() && m_tlbTree
            && static_cast<QWidget *>(watched)->parentWidget() == m_tlbTree)
            return true;
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Walks from the widget towards its window and returns the first text found, so a plain label
// inside a panel shows the panel's hint. A tool button without a tip of its own uses that of its
// default action. Null gives an empty string.
QString TfrmMain::hintFor(const QWidget *widget)
{
    for (; widget; widget = widget->parentWidget()) {
        QString hint = widget->statusTip();
        if (hint.isEmpty()) {
            if (const auto *button = qobject_cast<const QToolButton *>(widget)) {
                if (button->defaultAction())
                    hint = button->defaultAction()->statusTip();
            }
        }
        if (!hint.isEmpty())
            return hint;
    }
    return QString();
}

QString TfrmMain::longHint(const QString &hint)
{
    // A hint may hold a short and a long form parted by a bar: "Save|Save the project" gives "Save
    // the project". Without a bar the whole text is used, and a bar at the end gives an empty
    // string.
    const qsizetype bar = hint.indexOf(QLatin1Char('|'));
    return bar < 0 ? hint : hint.mid(bar + 1);
}

bool TfrmMain::ownsMenu(const QMenu *menu) const
{
    // A menu is a window of its own, and so are its submenus: the search goes up through them
    // to the first other window, which is this one or another (a viewer has a hint line of
    // its own).
    const QWidget *widget = menu;
    while (qobject_cast<const QMenu *>(widget))
        widget = widget->parentWidget();
    // A menu without a parent ends the walk at null and belongs to no window, so it is left out.
    return widget && widget->window() == this;
}

void TfrmMain::menuItemHovered(QAction *action)
{
    setCurrentHint(action->statusTip());
}

void TfrmMain::setCurrentHint(const QString &hint)
{
    // Pointer movement brings many equal hints, and these skip the repaint. The test on the label
    // lets the first call through, when the remembered hint and the new one are both empty.
    if (hint == m_currentHint && !m_lblHint->text().isEmpty())
        return;
    m_currentHint = hint;
    ShowAppHint(hint);
}

void TfrmMain::ShowAppHint(const QString &hint)
{
    m_lblHint->setText(longHint(hint));
    if (m_lblHint->text().isEmpty())
        m_lblHint->setText(longHint(statusTip()));
    m_lblHint->update();
}

void TfrmMain::beforeReplace()
{
    // Every call has to be followed by afterReplace. Until then FormActivate and tvTreeChange
    // return at once, since they would read a half-built tree.
    m_replacing = true;
    m_model->beginBulkChange();
}

void TfrmMain::afterReplace()
{
    // The order matters: the view must have its rows back before nodes can be expanded, and the
    // flag stays up while they are, so that one refresh at the end replaces many on the way.
    m_model->endBulkChange();
    expandAsStored();
    m_replacing = false;
    FormActivate();
}

void TfrmMain::expandAsStored()
{
    // After a reset the view has forgotten which nodes were open.
    const std::function<void(KpNode *)> walk = [&](KpNode *node) {
        // The invisible root is not tested itself, just its children, so the top level is always
        // visited. The walk goes down only through open nodes; an open node below a closed one is
        // not reached.
        for (KpNode *child : node->children()) {
            if (child->isExpanded()) {
                m_tvTree->expand(m_model->indexOf(child));
                walk(child);
            }
        }
    };
    walk(m_project->tree()->invisibleRoot());
}

void TfrmMain::afterDelete()
{
    // The tree has chosen a neighbour of the removed node; it becomes the selection.
    const QModelIndex current = m_tvTree->currentIndex();
    if (current.isValid())
        m_tvTree->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
    // Called by hand because the selection changes made during the deletion were turned away by
    // isDeleting(), leaving the current theme and picture out of date.
    tvTreeChange();
}

// Brings the whole window in line with the project and may be called at any time and any number of
// times. Besides activation, it is reached from modifiedChanged, from a new selection and from the
// refresh callbacks of the commands.
void TfrmMain::FormActivate()
{
    if (m_replacing)
        return;
    if (!m_activated) {
        // Set before NewProject, which replaces the project and so comes back into this method
        // through afterReplace; with the flag still down it would start another new project.
        m_activated = true;
        m_fileCommands->NewProject();
        m_pgMain->setCurrentWidget(m_pages->page(PropertyPages::pgParameters));
    }

    // The marks are added in a fixed order: a changed project stored as /a/trip.kpg shows the base
    // caption followed by " * [/a/trip.kpg]". An unsaved new one has no brackets.
    QString title = m_baseCaption;
    if (m_project->Modified())
        title += QLatin1String(" *");
    if (!m_project->ProjectFileName().isEmpty())
        title += QLatin1String(" [") + m_project->ProjectFileName() + QLatin1Char(']');
    setWindowTitle(title);
    m_acSave->setEnabled(m_project->Modified());

    if (KpNode *selected = m_tvTree->selectedNode()) {
        // A node without data counts as nkNone. When there is no page for a kind, the current page
        // stays in front.
        const NodeKind kind = selected->data() ? selected->data()->Kind() : nkNone;
        if (m_cbTS->isChecked()) {
            if (QWidget *page = m_pages->pageOfKind(kind))
                m_pgMain->setCurrentWidget(page);
        }
    }

    m_pages->refresh();
    m_treeCommands->updateActions();
    m_photoCommands->updateActions();
    // A run marks the project modified, which brings the refresh here; what it enabled
    // stays locked until the run has ended.
    if (m_running)
        applyRunLock();
}

// Turns the selected node into the project's current theme and picture, then refreshes. A picture
// brings its parent along as the theme, so the two match; a theme clears the picture, and the
// project node clears both. With nothing selected they keep their values.
void TfrmMain::tvTreeChange()
{
    if (m_replacing || m_treeCommands->isDeleting())
        return;
    if (KpNode *selected = m_tvTree->selectedNode()) {
        const TKpObj *object = selected->data();
        if (!object) {
            m_project->setThemeNode(nullptr);
            m_project->setPicNode(nullptr);
        } else if (object->Kind() == nkProject) {
            m_project->setThemeNode(nullptr);
            m_project->setPicNode(nullptr);
        } else if (object->Kind() == nkTheme) {
            m_project->setThemeNode(selected);
            m_project->setPicNode(nullptr);
        } else if (object->Kind() == nkPicture) {
            m_project->setThemeNode(selected->parent());
            m_project->setPicNode(selected);
        }
    }
    FormActivate();
}

// Null except while runGallery is inside a run; a form kept after a finished run is returned by
// finishedRunForm instead.
TProgressForm *TfrmMain::ProgressForm() const
{
    return m_progressForm;
}

void TfrmMain::acRunExecute()
{
    runGallery(true);
}

void TfrmMain::acRunPicOnlyExecute()
{
    runGallery(false);
}

TProgressForm *TfrmMain::finishedRunForm() const
{
    return m_finishedForm;
}

// The main list page lies in the root's output folder under the template's file name: path /out
// and template /tpl/index.html give /out/index.html. Without a root, a template or a path the
// result is empty.
QString TfrmMain::listPageFile() const
{
    const TZeZozirev *root = zeObject(m_project->ProjectNode());
    if (!root || root->Template().isEmpty() || root->Path().isEmpty())
        return QString();
    return QDir(root->Path()).filePath(fileio::fileNameOf(root->Template()));
}

// Runs the gallery from start to end within this call; full also makes the pages, otherwise just
// the pictures. Everything stopped before the run (history, thumbnails, commands) is started again
// after it, whatever the outcome, so an early return added in between would have to do the same.
void TfrmMain::runGallery(bool full)
{
    if (m_running)
        return;
    m_running = true;
    // The end of the last run makes way for this one.
    delete m_finishedForm.data();
    m_history->suspend();
    m_thumbnails->setPaused(true);
    lockForRun(true);
    auto *form = new TProgressForm(m_dialogs, this);
    form->setTaskbar(m_taskbar);
    m_progressForm = form;
    // Sent before the work begins, while ProgressForm() already returns the form, so a listener
    // can attach to it in time.
    Q_EMIT runStarted(form);
    RunOptions options;
    options.full = full;
    m_lastRunOutcome = RunGallery(*m_project, *form, options);
    form->runEnded(m_lastRunOutcome);
    // Cleared before the form is handed on or deleted, so that ProgressForm() does not return a
    // form that is no longer a run's.
    m_progressForm = nullptr;
    if (m_lastRunOutcome == RunOutcome::Finished) {
        // The window stays with the way to the gallery; it is no longer the run's, and the
        // taskbar entry is cleared as on hiding.
        form->showFinished(full ? listPageFile() : QString(),
                           full && !m_project->publishTarget().isEmpty());
        // The button in the kept form starts the same command as the menu entry. A pictures-only
        // run passes an empty page and false above, so it offers neither the page nor publishing.
        connect(form, &TProgressForm::publishRequested, m_publish, &PublishCommand::publish);
        form->setTaskbar(nullptr);
        m_finishedForm = form;
    } else {
        // Releasing the window hides it: cursor and title come back, and it beeps.
        delete form;
    }
    // Cleared before the closing FormActivate, which would otherwise lock the commands again. That
    // refresh comes last because the unlock restores the states from before the run, and the run
    // may have changed what is possible.
    m_running = false;
    lockForRun(false);
    // The marks the run set are one step.
    m_history->resume(QStringLiteral("Отметки «Не преобразовывать»"));
    m_thumbnails->setPaused(false);
    FormActivate();
}

void TfrmMain::lockForRun(bool lock)
{
    if (lock) {
        // The enabled actions are noted before anything is disabled. An action already off, such
        // as Save in an unchanged project, is not noted and so is not switched on by the unlock.
        m_lockedActions.clear();
        const QList<QAction *> actions = findChildren<QAction *>();
        for (QAction *action : actions) {
            if (action != m_acHelp && action->isEnabled())
                m_lockedActions.append(action);
        }
        applyRunLock();
        return;
    }
    centralWidget()->setEnabled(true);
    for (const QPointer<QAction> &action : std::as_const(m_lockedActions)) {
        // The list holds guarded pointers: an action deleted while the lock was on reads as null
        // and is skipped.
        if (action)
            action->setEnabled(true);
    }
    m_lockedActions.clear();
}

// Changes no record of what was enabled, so it can be repeated during a run. Calling
// lockForRun(true) a second time instead would empty the list and lose the states to restore.
void TfrmMain::applyRunLock()
{
    // The tree, the pages and every command but the help stay still while the run works;
    // the window itself keeps painting.
    centralWidget()->setEnabled(false);
    const QList<QAction *> actions = findChildren<QAction *>();
    for (QAction *action : actions) {
        if (action != m_acHelp)
            action->setEnabled(false);
    }
}

void TfrmMain::acHelpExecute()
{
    if (!QFileInfo::exists(m_helpFile)) {
        m_dialogs->error(
            this, ProgramTitle,
            QStringLiteral("Не найден файл справки %1.").arg(QDir::toNativeSeparators(m_helpFile)));
        return;
    }
    // The window is made once and found again by its browser on later calls; a null window or one
    // without a browser leads to a new one.
    auto *browser = m_helpWindow ? m_helpWindow->findChild<QTextBrowser *>() : nullptr;
    if (!browser) {
        auto *window = new QWidget(this, Qt::Window);
        window->setObjectName(QStringLiteral("frmHelp"));
        window->setWindowTitle(QStringLiteral("Помощь"));
        window->setWindowIcon(ImageList::il32()->icon(8));
        // Over the main window, and wholly on its screen, frame and all.
        QRect place(QPoint(), QSize(720, 600));
        // With the main window at its built size and place (229, 102, 743 by 582) the centre is
        // 600, 392. fitOnScreen has the last word on the result.
        place.moveCenter(geometry().center());
        window->setGeometry(fitOnScreen(window, place));
        browser = new QTextBrowser(window);
        browser->setObjectName(QStringLiteral("tbHelp"));
        // Links that lead out of the help open in the system's own program instead of replacing
        // the help text.
        browser->setOpenExternalLinks(true);
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(browser);
        m_helpWindow = window;
    }
    QUrl url = QUrl::fromLocalFile(m_helpFile);
    url.setFragment(QStringLiteral("Welcometopic"));
    browser->setSource(url);
    // The reader may have scrolled away or followed a link before, so each call returns to the
    // opening topic.
    browser->scrollToAnchor(QStringLiteral("Welcometopic"));
    m_helpWindow->show();
    // Showing a window that is already open does not bring it forward; raising and activating do
    // that when it lies behind another.
    m_helpWindow->raise();
    m_helpWindow->activateWindow();
}

void TfrmMain::acViewPicExecute()
{
    KpNode *pic = m_project->PicNode();
    if (!pic)
        return;
    // The viewer lives on the stack and is gone when this method returns, so ShowPreview has to
    // finish with the user before it does.
    TfrmViewPic viewer(m_dialogs, this);
    // The preview's picture, at the viewer's size.
    viewer.ShowPreview(pic->text(), *m_pages->vPic());
}

} // namespace fotolist
