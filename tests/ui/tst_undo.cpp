// Undo and redo in the main window: every kind of change to the tree and the pages goes back
// and comes again with the keys, back at the saved state the project is no longer modified, a
// new change drops what could have been redone, typing into one field is one step, and the
// project keeps its file, its stamp and its relative names through it all.
#include "progressform.h"
#include "undohistory.h"
#include "windowfixture.h"

#include <QToolBar>
#include <QUndoStack>
#include <functional>

using Change = std::function<void(Fixture &)>;
Q_DECLARE_METATYPE(Change)

namespace {

// Everything the project holds that a change could touch.
QStringList state(Fixture &f)
{
    QStringList lines = describe(f.project());
    lines << QStringLiteral("downloads=%1").arg(f.project()->downloads());
    for (const KpNode *theme : f.root()->children()) {
        for (const KpNode *pic : theme->children()) {
            if (picObject(pic)->Cover())
                lines << "cover: " + pic->text();
        }
    }
    return lines;
}

KpNode *theme(Fixture &f, int t)
{
    return f.root()->child(t);
}

KpNode *pic(Fixture &f, int t, int p)
{
    return f.root()->child(t)->child(p);
}

// The keys as a user presses them, wherever the focus is.
void press(Fixture &f, QKeyCombination keys)
{
    QWidget *target = QApplication::focusWidget();
    if (!target || target->window() != f.window.get())
        target = f.window.get();
    QTest::keyClick(target, keys.key(), keys.keyboardModifiers());
}

void undoByKey(Fixture &f)
{
    press(f, Qt::CTRL | Qt::Key_Z);
}

void redoByKey(Fixture &f)
{
    press(f, Qt::CTRL | Qt::SHIFT | Qt::Key_Z);
}

// The user's action has ended and the window has looked at what it changed.
void settle()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

void clickBox(Fixture &f, const char *name)
{
    auto *box = f.child<QCheckBox>(name);
    QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box->height() / 2));
}

void dropOnto(Fixture &f, const QList<KpNode *> &dragged, KpNode *target)
{
    ProjectTreeView *tree = f.window->tvTree();
    TreeModel *model = f.window->treeModel();
    QModelIndexList indexes;
    for (const KpNode *node : dragged)
        indexes << model->indexOf(node);
    std::unique_ptr<QMimeData> mime(model->mimeData(indexes));
    tree->scrollTo(model->indexOf(target));
    const QPoint at = tree->visualRect(model->indexOf(target)).center();
    QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &enter);
    QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(tree->viewport(), &drop);
    QVERIFY(drop.isAccepted());
}

} // namespace

class tst_Undo : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;

    // Two themes of photos, one picture marked as made, saved into undo.kpg: the state every
    // change is undone back to.
    static void setUp(Fixture &f)
    {
        QVERIFY(QDir().mkpath(f.path("one")));
        QVERIFY(QDir().mkpath(f.path("two")));
        for (const char *name :
             {"one/c.jpg", "one/a.jpg", "one/b.jpg", "two/d.jpg", "two/e.jpg", "two/f.jpg"})
            QVERIFY(writeRedJpeg(f.path(name), 8, 6));
        testfiles::writeFile(f.path("one/a.jpg.txt"), "Подпись из файла");
        testfiles::writeFile(f.path("theme.htm"), "<html>~InsertThemeCaption~</html>");
        KpNode *one = f.addTheme();
        KpNode *two = f.addTheme();
        f.addPictures(one, {f.path("one/c.jpg"), f.path("one/a.jpg"), f.path("one/b.jpg")});
        f.addPictures(two, {f.path("two/d.jpg"), f.path("two/e.jpg")});
        f.select(one->child(2));
        clickBox(f, "chExecuted");
        QVERIFY(picObject(one->child(2))->Executed());
        f.dialogs.expectSave(f.path("undo.kpg"));
        f.trigger("acSaveAs");
        QVERIFY(!f.project()->Modified());
        settle();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        useTemporarySettings(m_temp);
    }

    void init() { QFile::remove(SettingsFile()); }

    void everyKindOfChange_data()
    {
        QTest::addColumn<Change>("change");
        QTest::newRow("add a theme") << Change([](Fixture &f) { f.trigger("acAddTheme"); });
        QTest::newRow("add pictures") << Change([](Fixture &f) {
            f.addPictures(theme(f, 1), {f.path("two/f.jpg"), "/gone/x.jpg"});
        });
        QTest::newRow("delete a picture by key") << Change([](Fixture &f) {
            f.select(pic(f, 0, 1));
            QTest::keyClick(f.window->tvTree(), Qt::Key_Delete);
        });
        QTest::newRow("delete a theme with its pictures") << Change([](Fixture &f) {
            f.select(theme(f, 0));
            f.dialogs.expectQuestion(true);
            f.trigger("acDelete");
        });
        QTest::newRow("drag two pictures into the other theme") << Change([](Fixture &f) {
            f.select(pic(f, 0, 0));
            QTest::mouseClick(f.window->tvTree()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              f.window->tvTree()
                                  ->visualRect(f.window->treeModel()->indexOf(pic(f, 0, 2)))
                                  .center());
            dropOnto(f, {pic(f, 0, 0), pic(f, 0, 2)}, pic(f, 1, 1));
        });
        QTest::newRow("drag a theme before another") << Change([](Fixture &f) {
            f.select(theme(f, 1));
            dropOnto(f, {theme(f, 1)}, theme(f, 0));
        });
        QTest::newRow("move to a theme") << Change([](Fixture &f) {
            f.select(pic(f, 1, 0));
            QMenu *menu = f.child<QMenu>("pmTreeMove");
            Q_EMIT menu->aboutToShow();
            QAction *first = menu->actions().value(0);
            QVERIFY(first && first->isEnabled());
            first->trigger();
        });
        QTest::newRow("captions from photos") << Change([](Fixture &f) {
            f.select(theme(f, 0));
            f.dialogs.expectWarning();
            f.trigger("acCaptionsFromPhotos");
        });
        QTest::newRow("order by file name") << Change([](Fixture &f) {
            f.select(theme(f, 0));
            f.trigger("acSortByName");
        });
        QTest::newRow("sizes of all pictures") << Change([](Fixture &f) {
            f.select(theme(f, 0));
            f.dialogs.expectSize(4);
            f.trigger("acResizePicAll");
        });
        QTest::newRow("clear the marks of a theme") << Change([](Fixture &f) {
            f.select(theme(f, 0));
            f.trigger("acExecutedPic");
        });
        QTest::newRow("output folder chosen") << Change([](Fixture &f) {
            f.select(f.root());
            f.dialogs.expectFolder(f.path("out"));
            f.trigger("acSetPath");
        });
        QTest::newRow("picture file chosen") << Change([](Fixture &f) {
            f.select(pic(f, 1, 0));
            f.dialogs.expectOpen({f.path("two/f.jpg")});
            f.trigger("acChangeFile");
        });
        QTest::newRow("theme template chosen") << Change([](Fixture &f) {
            f.select(theme(f, 1));
            f.choose("acThemeGetHTML", f.path("theme.htm"));
        });
        QTest::newRow("picture caption typed") << Change([](Fixture &f) {
            f.select(pic(f, 0, 1));
            retype(f.edit("mePicCaption"), "Закат");
        });
        QTest::newRow("theme folder typed") << Change([](Fixture &f) {
            f.select(theme(f, 1));
            retype(f.edit("meThemePath"), "море");
        });
        QTest::newRow("project caption typed") << Change([](Fixture &f) {
            f.select(f.root());
            retype(f.edit("meCaption"), "Лето");
        });
        QTest::newRow("cell template typed") << Change([](Fixture &f) {
            // The page stays as chosen, not the selected node's.
            clickBox(f, "cbTS");
            f.child<QTabWidget>("pgMain")->setCurrentIndex(3);
            retype(f.edit("meCell"), "<td>~PicText~</td>");
        });
        QTest::newRow("picture size picked") << Change([](Fixture &f) {
            f.select(pic(f, 0, 2));
            pick(f.combo("cbResize"), 4);
        });
        QTest::newRow("thumbnail size picked") << Change([](Fixture &f) {
            f.select(theme(f, 0));
            pick(f.combo("cbThemeResize"), 1);
        });
        QTest::newRow("columns and rows picked") << Change([](Fixture &f) {
            f.select(theme(f, 0));
            pick(f.combo("cbColsRows"), 2);
        });
        QTest::newRow("target picked") << Change([](Fixture &f) {
            f.select(theme(f, 1));
            pick(f.combo("cbTarget"), 1);
        });
        QTest::newRow("not to convert ticked") << Change([](Fixture &f) {
            f.select(pic(f, 1, 1));
            clickBox(f, "chExecuted");
        });
        QTest::newRow("cover ticked") << Change([](Fixture &f) {
            f.select(pic(f, 1, 1));
            clickBox(f, "chCover");
        });
        QTest::newRow("downloads ticked") << Change([](Fixture &f) {
            f.child<QTabWidget>("pgMain")->setCurrentIndex(3);
            clickBox(f, "chDownloads");
        });
        QTest::newRow("back link added") << Change([](Fixture &f) {
            f.child<QTabWidget>("pgMain")->setCurrentIndex(3);
            auto *add = f.child<QToolButton>("ToolButton12");
            QTest::mouseClick(add, Qt::LeftButton);
        });
        QTest::newRow("back link level") << Change([](Fixture &f) {
            f.child<QTabWidget>("pgMain")->setCurrentIndex(3);
            auto *list = f.child<QTreeWidget>("lvBack");
            list->setCurrentItem(list->topLevelItem(1));
            auto *level = f.child<QSlider>("tbBack");
            level->setFocus();
            QTest::keyClick(level, Qt::Key_Right);
        });
    }

    // Each change: one step, undone to the saved project (no longer modified), redone to
    // the changed one, and undone again; by the keys, the focus wherever the change left it
    // (a text field's own undo does not take them).
    void everyKindOfChange()
    {
        QFETCH(Change, change);
        Fixture f;
        setUp(f);
        const QStringList saved = state(f);
        const QString savedTitle = f.window->windowTitle();

        change(f);
        settle();
        const QStringList changed = state(f);
        QVERIFY(changed != saved);
        QVERIFY(f.project()->Modified());
        QVERIFY(f.action("acUndo")->isEnabled());
        QVERIFY(!f.action("acRedo")->isEnabled());

        undoByKey(f);
        QCOMPARE(state(f), saved);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.window->windowTitle(), savedTitle);
        QVERIFY(f.action("acRedo")->isEnabled());

        redoByKey(f);
        QCOMPARE(state(f), changed);
        QVERIFY(f.project()->Modified());
        QVERIFY(!f.action("acRedo")->isEnabled());

        undoByKey(f);
        QCOMPARE(state(f), saved);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Typing into one field is one step however many keys it took; typing there again after
    // the focus was elsewhere is another.
    void typingIsOneStep()
    {
        Fixture f;
        setUp(f);
        f.select(pic(f, 0, 0));
        QLineEdit *caption = f.edit("mePicCaption");
        const QString before = caption->text();
        caption->setFocus();
        QTest::keyClick(caption, Qt::Key_End);
        type(caption, "-1");
        QTest::keyClick(caption, Qt::Key_Backspace);
        type(caption, "23");
        settle();
        QCOMPARE(caption->text(), before + "-23");
        QCOMPARE(picObject(pic(f, 0, 0))->Caption(), before + "-23");

        // Away to the tree and back: a new step.
        f.select(pic(f, 0, 0));
        caption->setFocus();
        QTest::keyClick(caption, Qt::Key_End);
        type(caption, "!");
        settle();

        undoByKey(f);
        QCOMPARE(picObject(pic(f, 0, 0))->Caption(), before + "-23");
        QCOMPARE(caption->text(), before + "-23");
        // Ctrl+Y redoes too, in the field as anywhere.
        press(f, Qt::CTRL | Qt::Key_Y);
        QCOMPARE(picObject(pic(f, 0, 0))->Caption(), before + "-23!");
        undoByKey(f);
        undoByKey(f);
        QCOMPARE(picObject(pic(f, 0, 0))->Caption(), before);
        QCOMPARE(caption->text(), before);
        QVERIFY(!f.project()->Modified());

        // Typed and taken back is no step at all.
        const int steps = f.window->history()->stack()->index();
        caption->setFocus();
        QTest::keyClick(caption, Qt::Key_End);
        type(caption, "x");
        QTest::keyClick(caption, Qt::Key_Backspace);
        settle();
        QCOMPARE(picObject(pic(f, 0, 0))->Caption(), before);
        QCOMPARE(f.window->history()->stack()->index(), steps);
        QVERIFY(!f.project()->Modified());
    }

    // After an undo, a new change takes the place of what could have been redone.
    void newChangeDropsRedo()
    {
        Fixture f;
        setUp(f);
        f.trigger("acAddTheme");
        settle();
        const QStringList oneTheme = state(f);
        f.select(pic(f, 0, 0));
        retype(f.edit("mePicCaption"), "Первый");
        settle();
        undoByKey(f);
        QCOMPARE(state(f), oneTheme);
        QVERIFY(f.action("acRedo")->isEnabled());

        f.select(pic(f, 1, 0));
        clickBox(f, "chCover");
        settle();
        QVERIFY(!f.action("acRedo")->isEnabled());
        redoByKey(f);
        QVERIFY(picObject(pic(f, 1, 0))->Cover());
        QCOMPARE(picObject(pic(f, 0, 0))->Caption(), QString("c.jpg"));

        undoByKey(f);
        QCOMPARE(state(f), oneTheme);
        undoByKey(f);
        QCOMPARE(f.root()->childCount(), 2);
        QVERIFY(!f.project()->Modified());
    }

    // Saved between two changes: the modified mark follows the saved state both ways, and
    // the undone project goes back into its own file, still checked against other programs.
    void savedStateBetweenChanges()
    {
        Fixture f;
        setUp(f);
        const QString file = f.path("undo.kpg");
        f.trigger("acAddTheme");
        settle();
        const QStringList first = state(f);
        f.trigger("acSave");
        QVERIFY(!f.project()->Modified());
        f.select(theme(f, 2));
        retype(f.edit("meThemeCaption"), "Осень");
        settle();
        QVERIFY(f.project()->Modified());

        undoByKey(f);
        QCOMPARE(state(f), first);
        QVERIFY(!f.project()->Modified());
        undoByKey(f);
        QCOMPARE(f.root()->childCount(), 2);
        QVERIFY(f.project()->Modified());
        redoByKey(f);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.project()->ProjectFileName(), file);

        // Saved into the same file without a question: its stamp came through the undo.
        undoByKey(f);
        f.trigger("acSave");
        QCOMPARE(f.dialogs.pending(), 0);
        QVERIFY(!f.project()->Modified());
        Project reread;
        QString error;
        QVERIFY(LoadProject(reread, file, f.dir.path(), &error));
        QCOMPARE(reread.themeCount(), 2);

        // Another program writes the file; an undo does not make the window forget it.
        redoByKey(f);
        testfiles::writeFile(file, QByteArray("[Project]\r\nThemeCount=0\r\n"));
        undoByKey(f);
        redoByKey(f);
        f.dialogs.expectChoice(2);
        f.trigger("acSave");
        QCOMPARE(f.dialogs.pending(), 0);
        QVERIFY(f.project()->Modified());
    }

    // Under another name the saved state is that name's file's: a "save as" that failed
    // leaves no state unmodified, and one of an unmodified project makes it the saved state.
    void savedStateFollowsTheFileName()
    {
        Fixture f;
        setUp(f);
        f.select(pic(f, 0, 0));
        retype(f.edit("mePicCaption"), "Другое");
        settle();
        f.dialogs.expectSave(f.path("no such folder/copy.kpg"));
        f.dialogs.expectError();
        f.trigger("acSaveAs");
        QCOMPARE(f.project()->ProjectFileName(), f.path("no such folder/copy.kpg"));
        undoByKey(f);
        QCOMPARE(picObject(pic(f, 0, 0))->Caption(), QString("c.jpg"));
        QVERIFY(f.project()->Modified());

        f.dialogs.expectSave(f.path("copy.kpg"));
        f.trigger("acSaveAs");
        QVERIFY(!f.project()->Modified());
        // Unmodified, saved under yet another name.
        f.dialogs.expectSave(f.path("third.kpg"));
        f.trigger("acSaveAs");
        QVERIFY(!f.project()->Modified());
        redoByKey(f);
        QVERIFY(f.project()->Modified());
        undoByKey(f);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Undo shows the node the step was made on, wherever the user has gone since.
    void undoSelectsTheChangedNode()
    {
        Fixture f;
        setUp(f);
        f.select(pic(f, 0, 1));
        retype(f.edit("mePicCaption"), "Утро");
        settle();
        f.select(pic(f, 1, 1));
        undoByKey(f);
        QCOMPARE(f.window->tvTree()->selectedNode(), pic(f, 0, 1));
        QCOMPARE(f.project()->PicNode(), pic(f, 0, 1));
        QCOMPARE(f.edit("mePicCaption")->text(), QString("a.jpg"));
        redoByKey(f);
        QCOMPARE(f.edit("mePicCaption")->text(), QString("Утро"));

        // A deleted theme comes back selected and open as it was.
        f.window->tvTree()->expand(f.window->treeModel()->indexOf(theme(f, 1)));
        f.select(theme(f, 1));
        f.dialogs.expectQuestion(true);
        f.trigger("acDelete");
        settle();
        QCOMPARE(f.root()->childCount(), 1);
        undoByKey(f);
        QCOMPARE(f.root()->childCount(), 2);
        QCOMPARE(f.window->tvTree()->selectedNode(), theme(f, 1));
        QVERIFY(f.window->tvTree()->isExpanded(f.window->treeModel()->indexOf(theme(f, 1))));
        QCOMPARE(f.pageName(), QString("TabSheet2"));
    }

    // A project whose file names its photos relative to its folder keeps naming them so, and
    // a state from before a "save as" into another folder still finds the same photos.
    void relativeNamesThroughUndo()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.path("album/img")));
        QVERIFY(writeRedJpeg(f.path("album/img/p.jpg"), 8, 6));
        const QString file = f.path("album/album.kpg");
        testfiles::writeFile(file,
                             QByteArray("[Project]\r\nThemeCount=1\r\n[Theme0]\r\n"
                                        "ThemeCaption=T\r\nPicCount=1\r\n"
                                        "[Theme0_Pic0]\r\nPicPath=img/p.jpg\r\n"
                                        "PicCaption=p\r\n"));
        f.window->openProjectFile(file);
        QCOMPARE(picObject(pic(f, 0, 0))->Path(), f.path("album/img/p.jpg"));
        QVERIFY(!f.action("acUndo")->isEnabled());

        f.select(pic(f, 0, 0));
        retype(f.edit("mePicCaption"), "Снимок");
        settle();
        undoByKey(f);
        redoByKey(f);
        f.trigger("acSave");
        QVERIFY(testfiles::readAll(file).contains("PicPath=img/p.jpg"));

        // Into another folder, then back before the caption: the photo is the same file.
        QVERIFY(QDir().mkpath(f.path("elsewhere")));
        f.dialogs.expectSave(f.path("elsewhere/copy.kpg"));
        f.trigger("acSaveAs");
        undoByKey(f);
        QCOMPARE(picObject(pic(f, 0, 0))->Path(), f.path("album/img/p.jpg"));
        QCOMPARE(picObject(pic(f, 0, 0))->Caption(), QString("p"));
        QCOMPARE(f.project()->ProjectFileName(), f.path("elsewhere/copy.kpg"));
        QVERIFY(f.project()->Modified());
        f.trigger("acSave");
        QVERIFY(testfiles::readAll(f.path("elsewhere/copy.kpg"))
                    .contains(("PicPath=" + f.path("album/img/p.jpg")).toUtf8()));
    }

    // New and open start afresh; the history holds only what its memory budget allows, the
    // last step always.
    void historyBounds()
    {
        Fixture f;
        setUp(f);
        UndoHistory *history = f.window->history();
        QVERIFY(history->canUndo());
        f.trigger("acNewProject");
        QVERIFY(!history->canUndo());
        QVERIFY(!f.action("acUndo")->isEnabled());

        for (int i = 0; i < 3; ++i) {
            f.trigger("acAddTheme");
            settle();
        }
        QVERIFY(history->heldBytes() > 0);
        history->setMemoryBudget(1);
        QVERIFY(history->heldBytes() < 3 * projectFileBytes(*f.project()).size());
        undoByKey(f);
        QCOMPARE(f.root()->childCount(), 2);
        QVERIFY(!history->canUndo());
        undoByKey(f);
        QCOMPARE(f.root()->childCount(), 2);
        redoByKey(f);
        QCOMPARE(f.root()->childCount(), 3);

        // Never more steps than the limit, however many changes.
        history->setMemoryBudget(UndoHistory::DefaultMemoryBudget);
        for (int i = 0; i < UndoHistory::MaxSteps + 5; ++i) {
            f.trigger("acAddTheme");
            settle();
        }
        QCOMPARE(history->stack()->count(), UndoHistory::MaxSteps);
    }

    // What a run marks ("Не преобразовывать") is one step, named so; during the run nothing
    // can be undone.
    void runMarksAreOneStep()
    {
        Fixture f;
        setUp(f);
        const QStringList saved = state(f);
        bool lockedDuringRun = false;
        connect(f.window.get(), &TfrmMain::runStarted, this, [&] {
            QCoreApplication::processEvents();
            lockedDuringRun = !f.action("acUndo")->isEnabled() && !f.window->history()->canUndo();
        });
        f.trigger("acRunPicOnly");
        QCOMPARE(f.window->lastRunOutcome(), RunOutcome::Finished);
        QVERIFY(lockedDuringRun);
        settle();
        QVERIFY(picObject(pic(f, 1, 1))->Executed());
        QCOMPARE(f.window->history()->undoText(), QString("Отметки «Не преобразовывать»"));
        undoByKey(f);
        QCOMPARE(state(f), saved);
        QVERIFY(!f.project()->Modified());
        redoByKey(f);
        QVERIFY(picObject(pic(f, 1, 1))->Executed());
    }

    // The commands are in the tree's menu and on the tool bar, their hints naming the step.
    void commandsWhereTheyBelong()
    {
        Fixture f;
        setUp(f);
        QMenu *menu = f.child<QMenu>("pmTree");
        QCOMPARE(menu->actions().value(0), f.action("acUndo"));
        QCOMPARE(menu->actions().value(1), f.action("acRedo"));
        auto *bar = f.child<QToolBar>("tlbTree");
        QVERIFY(bar->actions().contains(f.action("acUndo")));
        QVERIFY(bar->actions().contains(f.action("acRedo")));
        f.select(pic(f, 0, 0));
        retype(f.edit("mePicCaption"), "Вечер");
        settle();
        QCOMPARE(f.action("acUndo")->statusTip(), QString("Отменить: Заголовок (Ctrl+Z)."));
        // Under the pointer, the hint panel follows the step the button would take back.
        QToolButton *undoButton = nullptr;
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            if (button->defaultAction() == f.action("acUndo"))
                undoButton = button;
        }
        QVERIFY(undoButton);
        QTest::mouseMove(undoButton, undoButton->rect().center());
        QTRY_VERIFY(undoButton->underMouse());
        auto *hint = f.child<TKpLabel>("lblHint");
        QCOMPARE(hint->text(), QString("Отменить: Заголовок (Ctrl+Z)."));
        undoByKey(f);
        QCOMPARE(hint->text(), QString("Отменить: Не преобразовывать (Ctrl+Z)."));
        redoByKey(f);
        f.action("acUndo")->trigger();
        QCOMPARE(f.action("acRedo")->statusTip(), QString("Повторить: Заголовок (Ctrl+Shift+Z)."));
        QCOMPARE(picObject(pic(f, 0, 0))->Caption(), QString("c.jpg"));
    }
};

QTEST_MAIN(tst_Undo)
#include "tst_undo.moc"
