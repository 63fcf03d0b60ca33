// The project tree: selecting, adding themes, pictures and folders, deleting, moving by drag and
// drop, dropped files, the sizes of all pictures.
#include "windowfixture.h"

// Each test builds its own Fixture and drives the real window through actions, mouse clicks, key
// presses and drag events, then checks the node tree, the project's current nodes and the pages.
// Answers to dialogs are queued with the expect calls before the action that asks, and a pending()
// of 0 shows that each queued answer was used. Since adding and moving mark the project as
// modified, tests call SetModified(false) just before the step whose effect on that mark they
// check.
class tst_MainWindowTree : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;

private Q_SLOTS:
    // The redirect must stand before init() runs for the first time, because init() deletes
    // whatever file SettingsFile() names.
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        useTemporarySettings(m_temp);
    }

    // Windows write their settings on closing, and a check box or page behaviour kept from one
    // test would change what selecting does in the next.
    void init() { QFile::remove(SettingsFile()); }

    // Follows one selection change from the tree to the project's current theme and picture, and
    // from there to the page shown, the enabled actions and the edit fields. The steps build on
    // each other: theme, picture, other theme, project node, then the same with page switching
    // turned off.
    void selection()
    {
        Fixture f;
        KpNode *before = f.window->tvTree()->selectedNode();
        KpNode *theme1 = f.addTheme();
        KpNode *theme2 = f.addTheme();
        // Adding does not select.
        QCOMPARE(f.window->tvTree()->selectedNode(), before);
        QVERIFY(!f.project()->ThemeNode());
        f.addPictures(theme1, {"/p/1.jpg", "/p/2.jpg"});
        // The fixture's addPictures() leaves the theme selected, and that selection is what makes
        // it current; adding the theme alone did not.
        QCOMPARE(f.project()->ThemeNode(), theme1);
        QCOMPARE(f.pageName(), QString("TabSheet2"));
        QVERIFY(f.action("acDelete")->isEnabled());
        QVERIFY(f.action("acAddFile")->isEnabled());
        QVERIFY(f.action("acResizePicAll")->isEnabled());
        QVERIFY(!f.child<QWidget>("TabSheet3")->isEnabled());
        QVERIFY(f.edit("mePicCaption")->text().isEmpty());

        // A picture makes its theme current too.
        f.select(theme1->child(1));
        QCOMPARE(f.project()->PicNode(), theme1->child(1));
        QCOMPARE(f.project()->ThemeNode(), theme1);
        QCOMPARE(f.pageName(), QString("TabSheet3"));
        QVERIFY(f.child<QWidget>("TabSheet2")->isEnabled());
        QCOMPARE(f.edit("meThemeCaption")->text(), QString("NewTheme1"));
        QCOMPARE(f.edit("mePicCaption")->text(), QString("2.jpg"));
        QCOMPARE(f.edit("mePicPath")->text(), QString("/p/2.jpg"));
        // A new picture has size index 2, and this is the text the box shows for it.
        QCOMPARE(f.combo("cbResize")->currentText(), QString("1024x768"));

        f.select(theme2);
        QCOMPARE(f.project()->ThemeNode(), theme2);
        QVERIFY(!f.project()->PicNode());
        QVERIFY(!f.child<QWidget>("TabSheet3")->isEnabled());
        QVERIFY(f.edit("mePicPath")->text().isEmpty());
        // With no picture the box has no entry at all. Index 0 would not do, as it is a real
        // choice that a picture can have.
        QCOMPARE(f.combo("cbResize")->currentIndex(), -1);

        f.select(f.root());
        QVERIFY(!f.project()->ThemeNode());
        QVERIFY(!f.child<QWidget>("TabSheet2")->isEnabled());
        QVERIFY(f.edit("meThemeCaption")->text().isEmpty());
        QCOMPARE(f.pageName(), QString("TabSheet1"));
        QVERIFY(!f.action("acDelete")->isEnabled());
        QVERIFY(!f.action("acAddFile")->isEnabled());

        // Without the check box the page stays whatever is selected.
        QTest::mouseClick(f.child<QCheckBox>("cbTS"), Qt::LeftButton, Qt::NoModifier, QPoint(4, 7));
        QVERIFY(!f.child<QCheckBox>("cbTS")->isChecked());
        // Index 3 is TabSheet4, a page that no selection above led to. If page switching were
        // still on, the next selections would visibly leave it.
        f.child<QTabWidget>("pgMain")->setCurrentIndex(3);
        f.select(theme1->child(0));
        QCOMPARE(f.pageName(), QString("TabSheet4"));
        f.select(theme2);
        QCOMPARE(f.pageName(), QString("TabSheet4"));
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Captions and folders of new themes share a number, and the number is the lowest one free
    // rather than a running count.
    void addThemes()
    {
        Fixture f;
        for (int i = 0; i < 3; ++i)
            f.addTheme();
        QStringList captions, folders;
        for (const KpNode *theme : f.root()->children()) {
            captions << f.object(theme)->Caption();
            folders << f.object(theme)->Path();
        }
        QCOMPARE(captions, QStringList({"NewTheme1", "NewTheme2", "NewTheme3"}));
        QCOMPARE(folders, QStringList({"gallery1", "gallery2", "gallery3"}));
        QVERIFY(f.window->tvTree()->isExpanded(f.window->treeModel()->indexOf(f.root())));
        // A renamed theme frees its number.
        f.select(f.root()->child(0));
        // The captions are now Море, NewTheme2 and NewTheme3, so the search for a free number
        // stops at 1 and does not go on to 4. The folder takes the same number, giving gallery1.
        retype(f.edit("meThemeCaption"), "Море");
        f.addTheme();
        QCOMPARE(f.object(f.root()->lastChild())->Caption(), QString("NewTheme1"));
        QCOMPARE(f.root()->lastChild()->text(), QString("NewTheme1 <gallery1>"));
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Checks what a newly added picture holds, then how a file that is already in the project is
    // handled: one question for each such file, with the answer applying to that file alone.
    void addPictures()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        const QStringList files {"/фото/1.jpg", "/фото/2.JPG", "/фото/3.jpeg", "/фото/4.jpg",
                                 "/фото/5.jpg"};
        f.addPictures(theme, files);
        const FakeDialogs::Prompt &prompt = f.dialogs.last();
        QVERIFY(prompt.request.multiple);
        QCOMPARE(
            prompt.request.filters,
            QStringList(
                {"All (*.jpg *.jpeg *.jfif *.jpe *.heic *.heif *.png *.webp *.mp4 *.mov *.m4v)",
                 "JPEG Image File (*.jpg)", "JPEG Image File (*.jpeg)",
                 "HEIF Image File (*.heic *.heif)", "PNG Image File (*.png)",
                 "WebP Image File (*.webp)", "Video File (*.mp4 *.mov *.m4v)"}));
        QCOMPARE(theme->childCount(), 5);
        for (int i = 0; i < 5; ++i) {
            const TZeZozirevPic *pic = picObject(theme->child(i));
            QCOMPARE(pic->Path(), files[i]);
            // The folder part "/фото/" is six characters long, so mid(6) leaves the bare file
            // name, with its letter case unchanged: "2.JPG" stays "2.JPG".
            QCOMPARE(pic->Caption(), files[i].mid(6));
            QCOMPARE(pic->ResizeIndex(), 2);
            QVERIFY(!pic->Executed());
        }
        QVERIFY(f.window->tvTree()->isExpanded(f.window->treeModel()->indexOf(theme)));
        // The selection stays on the theme.
        QCOMPARE(f.window->tvTree()->selectedNode(), theme);

        // The dialog starts in the folder of the first file, with that file proposed; the
        // same file again (other letter case) asks, and No skips only that file.
        f.dialogs.expectOpen({"/ФОТО/1.JPG", "/other/6.jpg"});
        f.dialogs.expectQuestion(false);
        f.trigger("acAddFile");
        // The last prompt is the question about the duplicate, so the file dialog that came before
        // it is the second from the end.
        QCOMPARE(f.dialogs.prompts[f.dialogs.prompts.size() - 2].request.directory,
                 QString("/фото/"));
        QCOMPARE(f.dialogs.prompts[f.dialogs.prompts.size() - 2].request.selectedFile, files[0]);
        QCOMPARE(f.dialogs.last().title, QString("Подтверждение"));
        // The question names the path as it was just chosen, not the spelling already stored in
        // the project.
        QCOMPARE(f.dialogs.last().text,
                 QString("Файл /ФОТО/1.JPG уже существует.\rДобавить еще раз?"));
        QCOMPARE(theme->childCount(), 6);
        // The stored name is 2.JPG, so this is again a match that differs in letter case. Yes adds
        // a second picture for the file, 6 + 1 = 7.
        f.dialogs.expectOpen({"/фото/2.jpg"});
        f.dialogs.expectQuestion(true);
        f.trigger("acAddFile");
        QCOMPARE(theme->childCount(), 7);
        // Cancelling adds nothing.
        f.dialogs.expectOpen({});
        f.trigger("acAddFile");
        QCOMPARE(theme->childCount(), 7);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Goes from deletions that need no question to those that do, and ends with the state of the
    // window after its current theme has gone.
    void deleteNodes()
    {
        Fixture f;
        KpNode *theme1 = f.addTheme();
        KpNode *theme2 = f.addTheme();
        KpNode *empty = f.addTheme();
        f.addPictures(theme1, {"/p/1.jpg", "/p/2.jpg"});
        f.addPictures(theme2, {"/p/3.jpg"});

        // A picture and an empty theme go without a question.
        f.select(theme1->child(0));
        f.trigger("acDelete");
        QCOMPARE(theme1->childCount(), 1);
        f.select(empty);
        f.trigger("acDelete");
        QCOMPARE(f.root()->childCount(), 2);

        // A theme with pictures asks once; No keeps it.
        f.select(theme2);
        f.dialogs.expectQuestion(false);
        f.trigger("acDelete");
        // The branch was kept, so theme2 is still a valid node and its text can be read after the
        // action.
        QCOMPARE(f.dialogs.last().text, "Удалять ветку с вложениями?\r" + theme2->text());
        QCOMPARE(f.dialogs.last().title, QString("Подтверждение"));
        QCOMPARE(f.root()->childCount(), 2);

        // The picture is made current first and its theme second, so the window has already shown
        // a node from the branch about to go. Afterwards PicNode() must be null and not point at
        // that deleted picture.
        f.select(theme1->child(0));
        f.select(theme1);
        f.project()->SetModified(false);
        f.dialogs.expectQuestion(true);
        f.trigger("acDelete");
        QCOMPARE(f.root()->childCount(), 1);
        // Left are the project node, theme2 and its one picture. A count of 4 would mean that the
        // picture of theme1 outlived its theme.
        QCOMPARE(f.project()->tree()->nodeCount(), 3);
        QVERIFY(f.project()->Modified());
        // The tree chose another node, and the window follows it.
        KpNode *selected = f.window->tvTree()->selectedNode();
        QVERIFY(selected);
        // Which neighbour gets the selection is left open. What counts is that the current theme
        // agrees with it: theme2 if that is selected, none if it is the project node.
        QVERIFY(selected == theme2 || selected == f.root());
        QCOMPARE(f.project()->ThemeNode(), selected == theme2 ? theme2 : nullptr);
        QVERIFY(!f.project()->PicNode());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    void resizeAllAndClearMarks()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"});
        for (KpNode *pic : theme->children())
            picObject(pic)->SetExecuted(true);
        // Making the middle picture current puts its values on the page, so the later checks of
        // the box and the mark show whether the page is refreshed along with the pictures.
        f.select(theme->child(1));
        f.project()->SetModified(false);

        // The answer -1 stands for a cancelled dialog: sizes, marks and the modified state all
        // have to stay as they were.
        f.dialogs.expectSize(-1);
        f.trigger("acResizePicAll");
        QVERIFY(!f.project()->Modified());
        QCOMPARE(picObject(theme->child(0))->ResizeIndex(), 2);

        // "Оставить как есть": index 0 and no marks, also on the page of the current picture.
        f.dialogs.expectSize(0);
        f.trigger("acResizePicAll");
        for (KpNode *pic : theme->children()) {
            QCOMPARE(picObject(pic)->ResizeIndex(), 0);
            QVERIFY(!picObject(pic)->Executed());
        }
        QVERIFY(f.project()->Modified());
        QCOMPARE(f.combo("cbResize")->currentIndex(), 0);
        QVERIFY(!f.child<QCheckBox>("chExecuted")->isChecked());

        for (KpNode *pic : theme->children())
            picObject(pic)->SetExecuted(true);
        // Just one picture is selected, yet the loop below expects the mark gone from all three:
        // the action works on the whole project and not on the selection.
        f.trigger("acExecutedPic");
        for (KpNode *pic : theme->children())
            QVERIFY(!picObject(pic)->Executed());
        QVERIFY(!f.child<QCheckBox>("chExecuted")->isChecked());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Sends drag events by hand and checks both the answer (accepted or not) and the tree
    // afterwards. Hovering must change nothing; an accepted drop moves the same node object, so
    // pointers such as moving stay usable.
    void dragAndDrop()
    {
        Fixture f;
        KpNode *theme1 = f.addTheme();
        KpNode *theme2 = f.addTheme();
        f.addPictures(theme1, {"/p/1.jpg", "/p/2.jpg"});
        f.addPictures(theme2, {"/p/3.jpg"});
        KpNode *moving = theme1->child(1);
        f.select(moving);
        f.project()->SetModified(false);
        ProjectTreeView *tree = f.window->tvTree();
        TreeModel *model = f.window->treeModel();

        // Plays a drag up to the wanted stage and returns whether the last event was accepted. The
        // data comes from the model itself, as in a real drag, and must outlive the events, which
        // hold just a pointer to it. The target has to be visible: a node inside a collapsed
        // branch has an empty rectangle, and the point would not hit it.
        auto dragTo = [&](KpNode *dragged, KpNode *target, QEvent::Type type) {
            std::unique_ptr<QMimeData> mime(model->mimeData({model->indexOf(dragged)}));
            const QPoint at = tree->visualRect(model->indexOf(target)).center();
            QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &enter);
            if (type == QEvent::DragMove) {
                QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(tree->viewport(), &move);
                return move.isAccepted();
            }
            QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &drop);
            return drop.isAccepted();
        };
        // Only a picture onto a picture.
        QVERIFY(dragTo(moving, theme2->child(0), QEvent::DragMove));
        QVERIFY(!dragTo(moving, theme2, QEvent::DragMove));
        QVERIFY(!dragTo(theme1, theme2->child(0), QEvent::DragMove));
        // Themes go among themes (reordered by drag), still never onto a picture.
        QVERIFY(dragTo(theme1, theme2, QEvent::DragMove));
        // Four hovers have been answered by now, three of them over possible targets of a picture.
        // None may have touched the project.
        QVERIFY(!f.project()->Modified());

        // The drop moves it before the target, into the other theme; it stays selected.
        QVERIFY(dragTo(moving, theme2->child(0), QEvent::Drop));
        QCOMPARE(moving->parent(), theme2);
        QCOMPARE(theme2->child(0), moving);
        QCOMPARE(theme1->childCount(), 1);
        QVERIFY(f.project()->Modified());
        QCOMPARE(tree->selectedNode(), moving);
        QCOMPARE(f.window->windowTitle(), Base + " *");

        // Onto itself or the next picture: the order stays, the project is marked anyway.
        f.project()->SetModified(false);
        // The return value says whether the move is allowed, not whether the order changed, so
        // moving a picture onto itself gives true.
        QVERIFY(f.window->treeCommands()->movePicture(moving, moving));
        QVERIFY(f.project()->Modified());
        f.project()->SetModified(false);
        // The picture is at index 0 and the target at index 1, so "before the target" is where it
        // already stands.
        QVERIFY(f.window->treeCommands()->movePicture(moving, theme2->child(1)));
        QCOMPARE(theme2->child(0), moving);
        QVERIFY(f.project()->Modified());
        f.project()->SetModified(false);
        // A refused move must return before it marks the project. Both mixed pairs are tried: a
        // theme onto a picture and a picture onto a theme.
        QVERIFY(!f.window->treeCommands()->movePicture(theme1, theme2->child(0)));
        QVERIFY(!f.window->treeCommands()->movePicture(moving, theme1));
        QVERIFY(!f.project()->Modified());
    }

    // Ctrl and Shift with the mouse select several nodes; "Удалить..." removes them all with
    // one question naming each branch that has children, the project node always staying and
    // a picture inside a selected theme going with it.
    void deleteSeveral_data()
    {
        QTest::addColumn<QStringList>("clicks"); // node names; "+" Ctrl, ">" Shift
        QTest::addColumn<QString>("question"); // the branches asked about, empty for none
        QTest::addColumn<bool>("yes");
        QTest::addColumn<QStringList>("left"); // what stays: themes and their pictures
        QTest::newRow("pictures of two themes")
            << QStringList {"a1", "+b1"} << "" << true << QStringList {"A: a2", "B:", "C:"};
        QTest::newRow("range by Shift")
            << QStringList {"a1", ">a2"} << "" << true << QStringList {"A:", "B: b1", "C:"};
        // No cancels the whole deletion. Even b1 stays, although a picture alone would go without
        // a question.
        QTest::newRow("a theme and a picture, declined")
            << QStringList {"b1", "+A"} << "A" << false << QStringList {"A: a1 a2", "B: b1", "C:"};
        // C is selected too but has no children, so the question names A and B alone. All three
        // themes go, which leaves the list empty.
        QTest::newRow("two themes with pictures, one question")
            << QStringList {"A", "+B", "+C"} << "A B" << true << QStringList {};
        // a1 is selected both by itself and through its theme. It must be deleted once, with A,
        // and not be touched again after that.
        QTest::newRow("a theme and its own picture")
            << QStringList {"a1", "+A"} << "A" << true << QStringList {"B: b1", "C:"};
        // The project node has children but is not asked about, since it is not going to be
        // deleted. The rest of the selection, C and a2, still goes.
        QTest::newRow("the project node stays")
            << QStringList {"root", "+C", "+a2"} << "" << true << QStringList {"A: a1", "B: b1"};
    }
    void deleteSeveral()
    {
        QFETCH(QStringList, clicks);
        QFETCH(QString, question);
        QFETCH(bool, yes);
        QFETCH(QStringList, left);
        Fixture f;
        KpNode *a = f.addTheme();
        KpNode *b = f.addTheme();
        KpNode *c = f.addTheme();
        f.addPictures(a, {"/p/a1.jpg", "/p/a2.jpg"});
        f.addPictures(b, {"/p/b1.jpg"});
        const QHash<QString, KpNode *> named {
            {"root", f.root()},  {"A", a},           {"B", b}, {"C", c}, {"a1", a->child(0)},
            {"a2", a->child(1)}, {"b1", b->child(0)}};
        // The reverse map is filled while all nodes exist. After the deletion some keys point to
        // nodes that are gone, but they are compared as addresses and not followed; lookups use
        // nodes still in the tree.
        const QHash<KpNode *, QString> names = [&] {
            QHash<KpNode *, QString> h;
            for (auto it = named.cbegin(); it != named.cend(); ++it)
                h.insert(it.value(), it.key());
            return h;
        }();
        ProjectTreeView *tree = f.window->tvTree();
        // Each click is a copy, because its leading sign is cut off before the name is looked up.
        for (QString click : clicks) {
            Qt::KeyboardModifiers modifiers = Qt::NoModifier;
            if (click.startsWith('+'))
                modifiers = Qt::ControlModifier;
            else if (click.startsWith('>'))
                modifiers = Qt::ShiftModifier;
            if (modifiers != Qt::NoModifier)
                click.remove(0, 1);
            const QRect rect = tree->visualRect(f.window->treeModel()->indexOf(named.value(click)));
            // The first click of a row has no modifier, so it replaces whatever selection was left
            // by adding the pictures. Later ones extend it.
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, modifiers, rect.center());
        }
        QVERIFY(f.action("acDelete")->isEnabled());
        f.project()->SetModified(false);
        QStringList asked; // the texts the tree shows, read while the nodes are there
        if (!question.isEmpty()) {
            f.dialogs.expectQuestion(yes);
            for (const QString &name : question.split(' '))
                asked << named.value(name)->text();
        }
        // Delete in the tree, as the user presses it.
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Delete);
        QCOMPARE(f.dialogs.pending(), 0);
        if (!question.isEmpty())
            QCOMPARE(f.dialogs.last().text, "Удалять ветку с вложениями?\r" + asked.join('\r'));
        QStringList shown;
        for (KpNode *theme : f.root()->children()) {
            QString line = names.value(theme) + ":";
            for (KpNode *pic : theme->children())
                line += " " + names.value(pic);
            shown << line;
        }
        QCOMPARE(shown, left);
        // The rows without a question all have yes set to true, so the declined row is the one
        // where the project must stay unmodified.
        QCOMPARE(f.project()->Modified(), yes);
        QCOMPARE(f.root()->parent(), f.project()->tree()->invisibleRoot());
        // The window follows what the tree has selected now.
        QCOMPARE(f.project()->ThemeNode() != nullptr,
                 tree->selectedNode() && tree->selectedNode() != f.root());
    }

    // Several pictures dragged at once land, in their order, before the picture they are
    // dropped on, from whichever themes they came; dropped onto one of themselves they close
    // up around it. Themes are reordered the same way; themes and pictures together, or the
    // project node, are refused.
    void dragSeveral_data()
    {
        QTest::addColumn<QStringList>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("after");
        // The starting order, used as the expected result of each refused drag.
        const QStringList before {"A: a1 a2 a3", "B: b1 b2", "C:"};
        // The pictures are named as a3, a1 but land as a1 a3: their order in the tree counts, not
        // the order in which they were picked.
        QTest::newRow("two pictures into another theme")
            << QStringList {"a3", "a1"} << "b2" << true
            << QStringList {"A: a2", "B: b1 a1 a3 b2", "C:"};
        // Across themes the tree's order holds as well: a2 lies in A, which comes before B, so it
        // lands ahead of b1.
        QTest::newRow("from two themes") << QStringList {"b1", "a2"} << "a1" << true
                                         << QStringList {"A: a2 b1 a1 a3", "B: b2", "C:"};
        // The target a1 is itself being moved, so it cannot mark the place. The next picture that
        // stays is a2, and the group goes before it: a1 a3 a2.
        QTest::newRow("onto one of themselves") << QStringList {"a3", "a1"} << "a1" << true
                                                << QStringList {"A: a1 a3 a2", "B: b1 b2", "C:"};
        // No staying picture follows a3, so the group goes to the end of the theme: a2 first, then
        // a1 a3.
        QTest::newRow("onto the last of themselves")
            << QStringList {"a3", "a1"} << "a3" << true
            << QStringList {"A: a2 a1 a3", "B: b1 b2", "C:"};
        QTest::newRow("themes before a theme") << QStringList {"C", "B"} << "A" << true
                                               << QStringList {"B: b1 b2", "C:", "A: a1 a2 a3"};
        // The same rule one level up: nothing follows C, so A and C close up at the end and B
        // moves to the front. Each theme takes its pictures along.
        QTest::newRow("themes onto the last of themselves")
            << QStringList {"A", "C"} << "C" << true
            << QStringList {"B: b1 b2", "A: a1 a2 a3", "C:"};
        QTest::newRow("a theme onto a picture") << QStringList {"C"} << "a1" << false << before;
        QTest::newRow("pictures onto a theme") << QStringList {"a1"} << "B" << false << before;
        QTest::newRow("a theme and a picture")
            << QStringList {"C", "b1"} << "a1" << false << before;
        QTest::newRow("the project node") << QStringList {"root"} << "A" << false << before;
    }
    void dragSeveral()
    {
        QFETCH(QStringList, dragged);
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        QFETCH(QStringList, after);
        Fixture f;
        KpNode *a = f.addTheme();
        KpNode *b = f.addTheme();
        KpNode *c = f.addTheme();
        f.addPictures(a, {"/p/a1.jpg", "/p/a2.jpg", "/p/a3.jpg"});
        f.addPictures(b, {"/p/b1.jpg", "/p/b2.jpg"});
        QHash<QString, KpNode *> named {{"root", f.root()}, {"A", a}, {"B", b}, {"C", c}};
        // Names come from the file names, so /p/a1.jpg is known as a1. Theme C is left out because
        // it has no pictures.
        for (KpNode *theme : {a, b})
            for (KpNode *pic : theme->children())
                named.insert(QFileInfo(picObject(pic)->Path()).baseName(), pic);
        QHash<KpNode *, QString> names;
        for (auto it = named.cbegin(); it != named.cend(); ++it)
            names.insert(it.value(), it.key());
        f.project()->SetModified(false);

        ProjectTreeView *tree = f.window->tvTree();
        TreeModel *model = f.window->treeModel();
        QModelIndexList indexes;
        for (const QString &name : dragged)
            indexes << model->indexOf(named.value(name));
        std::unique_ptr<QMimeData> mime(model->mimeData(indexes));
        const QPoint at = tree->visualRect(model->indexOf(named.value(target))).center();
        QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &move);
        QCOMPARE(move.isAccepted(), accepted);
        // The drop is sent even where the move was refused, so the drop handling has to refuse by
        // itself and cannot lean on the earlier answer.
        QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &drop);
        QCOMPARE(drop.isAccepted(), accepted);

        QStringList shown;
        for (KpNode *theme : f.root()->children()) {
            QString line = names.value(theme) + ":";
            for (KpNode *pic : theme->children())
                line += " " + names.value(pic);
            shown << line;
        }
        QCOMPARE(shown, after);
        QCOMPARE(f.project()->Modified(), accepted);
        // Nothing else came or went (no node lent for a move is left).
        QCOMPARE(f.project()->tree()->nodeCount(), 9);
    }

    // The selection the drag takes: every selected node in the tree's order, what lies in a
    // selected theme going with it.
    void selectedNodesInOrder()
    {
        Fixture f;
        KpNode *a = f.addTheme();
        KpNode *b = f.addTheme();
        f.addPictures(a, {"/p/a1.jpg", "/p/a2.jpg"});
        f.addPictures(b, {"/p/b1.jpg"});
        f.select(b->child(0));
        ProjectTreeView *tree = f.window->tvTree();
        // Together with the selection above, the nodes are picked in the order b1, a2, A, which is
        // nearly the reverse of their order in the tree.
        for (KpNode *node : {a->child(1), a})
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier,
                              tree->visualRect(f.window->treeModel()->indexOf(node)).center());
        // A comes first by its place in the tree, and a2 is not listed because it travels inside
        // A. Listing both would move that picture twice.
        QCOMPARE(tree->selectedNodes(), (QList<KpNode *> {a, b->child(0)}));
        // The current node is the one the pages show: the last clicked.
        QCOMPARE(tree->selectedNode(), a);
        QCOMPARE(f.project()->ThemeNode(), a);
    }

    // "Переместить в тему" in the tree's menu: the selected pictures to the end of a theme,
    // an empty one too; offered only while nothing but pictures is selected.
    void moveToTheme()
    {
        Fixture f;
        KpNode *a = f.addTheme();
        KpNode *b = f.addTheme();
        KpNode *empty = f.addTheme();
        f.addPictures(a, {"/p/a1.jpg", "/p/a2.jpg", "/p/a3.jpg"});
        f.addPictures(b, {"/p/b1.jpg"});
        ProjectTreeView *tree = f.window->tvTree();
        QMenu *menu = f.window->treeCommands()->pmTreeMove();
        QCOMPARE(menu->title(), QString("Переместить в тему"));
        QVERIFY(f.window->treeCommands()->pmTree()->actions().contains(menu->menuAction()));
        QVERIFY(!menu->menuAction()->isEnabled()); // a theme is selected

        // a3 is picked before a1 on purpose: the order checked after the move is a1, a3, as in the
        // tree.
        f.select(a->child(2));
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier,
                          tree->visualRect(f.window->treeModel()->indexOf(a->child(0))).center());
        QVERIFY(menu->menuAction()->isEnabled());
        f.project()->SetModified(false);
        // Stands in for opening the menu, which is not shown in this test. The signal is sent
        // again before the second use of the items.
        Q_EMIT menu->aboutToShow();
        QStringList themes;
        for (QAction *item : menu->actions())
            themes << item->text();
        QCOMPARE(themes, (QStringList {a->text(), b->text(), empty->text()}));
        // The pointers are taken before the move, since child(2) no longer exists in this theme
        // afterwards. Finding the same pointers in the new theme shows that the nodes were moved
        // and not copied.
        KpNode *a1 = a->child(0);
        KpNode *a3 = a->child(2);
        // The items follow the order of the themes, so index 2 is the empty one.
        menu->actions().at(2)->trigger();
        QCOMPARE(empty->childCount(), 2);
        QCOMPARE(empty->child(0), a1);
        QCOMPARE(empty->child(1), a3);
        QCOMPARE(a->childCount(), 1);
        QVERIFY(f.project()->Modified());
        QVERIFY(empty->isExpanded());

        // Into a theme with pictures: after them.
        Q_EMIT menu->aboutToShow();
        // Nothing is selected anew, so this acts on the two pictures just moved, which are
        // therefore still selected. They go behind b1: b1, a1, a3.
        menu->actions().at(1)->trigger();
        QCOMPARE(b->childCount(), 3);
        QCOMPARE(b->child(1), a1);
        QCOMPARE(b->child(2), a3);
        QCOMPARE(empty->childCount(), 0);
        // One project node, three themes and four pictures, as before both moves.
        QCOMPARE(f.project()->tree()->nodeCount(), 8);
    }

    // "Добавить файлы из каталога...": the folder's JPEG files in natural order, as
    // "Добавить файл..." adds them.
    void addFolder()
    {
        Fixture f;
        QVERIFY(f.action("acAddDir")->isVisible());
        KpNode *theme = f.addTheme();
        f.select(theme);
        QVERIFY(f.action("acAddDir")->isEnabled());
        const QString folder = f.dir.filePath("camera");
        QVERIFY(QDir().mkpath(folder));
        // Plain text order would put IMG_10 before IMG_2; natural order compares the numbers, 1,
        // 2, 10. readme.txt is written the same way as the others, so it can be told apart by its
        // extension alone.
        for (const char *name : {"IMG_10.jpg", "IMG_2.jpg", "IMG_1.JPG", "readme.txt"})
            QVERIFY(writeRedJpeg(folder + "/" + QString::fromUtf8(name), 8, 8));
        f.dialogs.expectFolder(folder);
        f.trigger("acAddDir");
        QCOMPARE(f.texts(theme),
                 (QStringList {"IMG_1.JPG <" + folder + "/IMG_1.JPG>",
                               "IMG_2.jpg <" + folder + "/IMG_2.jpg>",
                               "IMG_10.jpg <" + folder + "/IMG_10.jpg>"}));
        QVERIFY(f.project()->Modified());
        // The same folder again: each file asks; No to the first, Yes to the others.
        f.dialogs.expectFolder(folder);
        f.dialogs.expectQuestion(false);
        f.dialogs.expectQuestion(true);
        f.dialogs.expectQuestion(true);
        f.trigger("acAddDir");
        // Two of the three repeated files were accepted, 3 + 2 = 5.
        QCOMPARE(theme->childCount(), 5);
        // The questions come in the order in which files are added, so the last one is about
        // IMG_10.jpg.
        QCOMPARE(f.dialogs.last().text,
                 "Файл " + folder + "/IMG_10.jpg уже существует.\rДобавить еще раз?");
        // The browser starts where the last folder was; cancelling adds nothing.
        f.dialogs.expectFolder(QString());
        f.trigger("acAddDir");
        QCOMPARE(f.dialogs.last().request.directory, QDir(folder).absolutePath());
        QCOMPARE(f.dialogs.last().title, QString("Выберите каталог с картинками:"));
        QCOMPARE(theme->childCount(), 5);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // HEIC, PNG and WebP are photos too, from a folder and dropped, in any letter case.
    void addFolderOfEveryFormat()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.select(theme);
        const QString folder = f.dir.filePath("phone");
        QVERIFY(QDir().mkpath(folder));
        // All of these files are written by the same helper whatever their names say, so it is the
        // extension that decides here. The .gif has to be left out.
        for (const char *name :
             {"IMG_3.HEIC", "shot.png", "w.WebP", "IMG_1.jpg", "e.heif", "anim.gif"})
            QVERIFY(writeRedJpeg(folder + "/" + QString::fromUtf8(name), 8, 8));
        // Letter case is ignored in the order: e.heif stands before the IMG files, while a
        // comparison by character code would put capital letters first.
        const QStringList expected {"e.heif", "IMG_1.jpg", "IMG_3.HEIC", "shot.png", "w.WebP"};
        f.dialogs.expectFolder(folder);
        f.trigger("acAddDir");
        QStringList added;
        for (int i = 0; i < theme->childCount(); ++i)
            added << QFileInfo(picObject(theme->child(i))->Path()).fileName();
        QCOMPARE(added, expected);
        KpNode *dropped = f.addTheme();
        f.dialogs.expectQuestion(true); // shot.png is in the project already
        // Goes straight to the function that takes dropped files. The .gif is dropped from the
        // list without a word, so the single queued answer belongs to shot.png.
        f.window->treeCommands()->addDroppedFiles(dropped,
                                                  {folder + "/anim.gif", folder + "/shot.png"});
        QCOMPARE(dropped->childCount(), 1);
        QCOMPARE(picObject(dropped->child(0))->Path(), folder + "/shot.png");
    }

    // Files and folders from the file manager.
    void dropFiles()
    {
        Fixture f;
        KpNode *theme1 = f.addTheme();
        KpNode *theme2 = f.addTheme();
        const QString folder = f.dir.filePath("drop");
        QVERIFY(QDir().mkpath(folder + "/inner"));
        for (const char *name : {"a2.jpg", "a10.jpg", "inner/x.jpg"})
            QVERIFY(writeRedJpeg(folder + "/" + QString::fromUtf8(name), 8, 8));
        QFile(folder + "/text.txt").open(QIODevice::WriteOnly);
        ProjectTreeView *tree = f.window->tvTree();
        TreeModel *model = f.window->treeModel();
        // Hovers over a node and, if drop is set and the hover was accepted, drops there; the
        // result is the answer to the last event sent. Without a target the point lies 3 pixels
        // above the lower edge, below the few rows of this tree. The data lives on the stack and
        // outlasts the events that point to it.
        const auto dropAt = [&](KpNode *target, const QStringList &paths, bool drop) {
            QMimeData mime;
            QList<QUrl> urls;
            for (const QString &p : paths)
                urls << QUrl::fromLocalFile(p);
            mime.setUrls(urls);
            const QPoint at = target ? tree->visualRect(model->indexOf(target)).center()
                                     : QPoint(5, tree->viewport()->height() - 3);
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &move);
            if (!drop || !move.isAccepted())
                return move.isAccepted();
            QDropEvent dropEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &dropEvent);
            return dropEvent.isAccepted();
        };
        // No theme current and none under the pointer: refused.
        f.select(f.root());
        QVERIFY(!dropAt(nullptr, {folder + "/a2.jpg"}, false));
        QVERIFY(!dropAt(f.root(), {folder + "/a2.jpg"}, false));
        // Onto a theme: its files, a folder's JPEG files in natural order, nothing else.
        QVERIFY(dropAt(theme1, {folder + "/text.txt", folder}, true));
        QCOMPARE(theme1->childCount(), 2);
        QCOMPARE(picObject(theme1->child(0))->Path(), folder + "/a2.jpg");
        QCOMPARE(picObject(theme1->child(1))->Path(), folder + "/a10.jpg");
        // The project node was selected before the drop, so it is the drop that made this theme
        // current.
        QCOMPARE(f.project()->ThemeNode(), theme1);
        // Onto a picture of another theme: that theme becomes current and takes them.
        f.addPictures(theme2, {folder + "/inner/x.jpg"});
        // Puts the other theme back as current. Otherwise theme2 would be current already, and the
        // check after the drop would prove nothing.
        f.select(theme1);
        QVERIFY(dropAt(theme2->child(0), {folder + "/inner/x.jpg"}, false));
        // Queued after the hover, because hovering asks nothing. Yes adds the file a second time,
        // 1 + 1 = 2.
        f.dialogs.expectQuestion(true); // already in the project
        QVERIFY(dropAt(theme2->child(0), {folder + "/inner/x.jpg"}, true));
        QCOMPARE(f.project()->ThemeNode(), theme2);
        QCOMPARE(theme2->childCount(), 2);
        // Onto the empty area while a theme is current: that theme.
        QVERIFY(dropAt(nullptr, {folder + "/a2.jpg"}, false));
        f.dialogs.expectQuestion(true); // a10.jpg is in the first theme already
        // A null target means the current theme, which is theme2 since the last drop, so its count
        // goes from 2 to 3. The check for duplicates looks beyond that theme, hence the question.
        f.window->treeCommands()->addDroppedFiles(nullptr, {folder + "/a10.jpg"});
        QCOMPARE(theme2->childCount(), 3);
        QCOMPARE(f.dialogs.pending(), 0);
    }
};

QTEST_MAIN(tst_MainWindowTree)
#include "tst_mainwindow_tree.moc"
