// The project file from the window: open, save, save as, a new project, closing, and what goes
// wrong on the way.
#include "recentprojects.h"
#include "windowfixture.h"

class tst_MainWindowFiles : public QObject {
    Q_OBJECT

private:
    // Holds the settings file for the whole run and is deleted with the test object; project files
    // go to each fixture's own f.dir.
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        // A failure in initTestCase() makes Qt Test skip the test functions, so none of them runs
        // without its own settings file.
        QVERIFY(m_temp.isValid());
        useTemporarySettings(m_temp);
    }

    // Runs before every test function and data row, so that a window position stored by one test
    // does not reach the next. The result is ignored, as there may be no file yet.
    void init() { QFile::remove(SettingsFile()); }

    // The keys of every desktop program reach their commands wherever the focus is, and no two
    // commands share a key; Delete removes a node only from the tree, and in a field deletes
    // a letter as ever.
    void standardKeys_data()
    {
        QTest::addColumn<QKeySequence>("keys");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("dialog"); // the dialog it opens, cancelled; -1 for none
        QTest::newRow("Ctrl+N") << QKeySequence(QKeySequence::New) << "acNewProject"
                                << int(FakeDialogs::Save);
        QTest::newRow("Ctrl+O") << QKeySequence(QKeySequence::Open) << "acOpen"
                                << int(FakeDialogs::Save);
        QTest::newRow("Ctrl+S") << QKeySequence(QKeySequence::Save) << "acSave"
                                << int(FakeDialogs::Save);
        QTest::newRow("Ctrl+Shift+S")
            << QKeySequence("Ctrl+Shift+S") << "acSaveAs" << int(FakeDialogs::Save);
        QTest::newRow("F1") << QKeySequence(Qt::Key_F1) << "acHelp" << int(FakeDialogs::Error);
    }
    void standardKeys()
    {
        QFETCH(QKeySequence, keys);
        QFETCH(QString, command);
        QFETCH(int, dialog);
        Fixture f;
        f.addTheme(); // modified: each command offers the save dialog first
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        QCOMPARE(f.action(qPrintable(command))->shortcut(), keys);
        QSignalSpy triggered(f.action(qPrintable(command)), &QAction::triggered);
        if (dialog == FakeDialogs::Save)
            f.dialogs.expectSave(QString());
        else
            f.dialogs.expectError(); // no help beside the test's program
        f.edit("meCaption")->setFocus();
        QTest::keySequence(f.window.get(), keys);
        QCOMPARE(triggered.count(), 1);
        QCOMPARE(f.dialogs.pending(), 0);
        QCOMPARE(f.dialogs.last().kind, FakeDialogs::Kind(dialog));
        QVERIFY(f.project()->Modified());

        // No key serves two commands of the window.
        QHash<QString, QString> owners;
        for (QAction *action : f.window->findChildren<QAction *>()) {
            for (const QKeySequence &key : action->shortcuts()) {
                QVERIFY2(!owners.contains(key.toString()),
                         qPrintable(key.toString() + ": " + owners.value(key.toString()) + ", "
                                    + action->objectName()));
                owners.insert(key.toString(), action->objectName());
            }
        }
        QCOMPARE(owners.value("F9"), QString("acRun"));
        // "Сохранить как..." drops down from the Save button, as the pictures-only run from Run.
        auto *save = f.child<QToolButton>("tbSave");
        QCOMPARE(save->defaultAction(), f.action("acSave"));
        QVERIFY(save->menu()->actions().contains(f.action("acSaveAs")));
    }

    void deleteKey()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.addTheme();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        // In a field, Delete is the field's.
        QLineEdit *caption = f.edit("meCaption");
        caption->setFocus();
        caption->setCursorPosition(0);
        QTest::keyClick(caption, Qt::Key_Delete);
        QCOMPARE(caption->text(), QString("ewProject"));
        QCOMPARE(f.root()->childCount(), 2);
        // In the tree, it deletes the selected node (asking, as the menu's command does, for a
        // theme with pictures).
        f.select(theme);
        f.window->tvTree()->setFocus();
        QTest::keyClick(f.window->tvTree(), Qt::Key_Delete);
        QCOMPARE(f.root()->childCount(), 1);
        QCOMPARE(f.action("acDelete")->shortcut(), QKeySequence(QKeySequence::Delete));
        // The project node is not deleted.
        f.select(f.root());
        QTest::keyClick(f.window->tvTree(), Qt::Key_Delete);
        QCOMPARE(f.root()->childCount(), 1);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // The Open button's drop-down lists the projects last opened or saved, newest first and
    // at most eight, also in the next run; one whose file is gone is greyed and can be taken
    // off; choosing one opens it as the open dialog would.
    void recentProjects()
    {
        QStringList files;
        {
            Fixture f;
            for (int i = 0; i < 10; ++i) {
                f.project()->ProjectNode()->data()->SetCaption(QString("Проект %1").arg(i));
                files.prepend(m_temp.filePath(QString("p%1.kpg").arg(i)));
                f.dialogs.expectSave(files.first());
                f.trigger("acSaveAs");
            }
            QCOMPARE(f.window->recentProjects()->files(), files.mid(0, 8));
            // Opening a project brings it first.
            f.window->fileCommands()->openFile(files.at(3));
            QCOMPARE(f.window->recentProjects()->files().first(), files.at(3));
            QVERIFY(f.window->close());
        }
        QFile::remove(files.at(1));

        Fixture f;
        RecentProjects *recent = f.window->recentProjects();
        QCOMPARE(recent->files().size(), 8);
        QCOMPARE(QFileInfo(recent->files().first()).fileName(), QString("p6.kpg"));
        auto *open = f.child<QToolButton>("tbOpen");
        QCOMPARE(open->defaultAction(), f.action("acOpen"));
        QMenu *menu = open->menu();
        recent->fillMenu();
        QList<QAction *> entries;
        for (QAction *action : menu->actions()) {
            if (action->objectName().startsWith("recent") && action->objectName().size() == 7)
                entries << action;
        }
        QCOMPARE(entries.size(), 8);
        // Only the one whose file is gone is greyed.
        int greyed = 0;
        for (QAction *action : entries) {
            if (!action->isEnabled()) {
                ++greyed;
                QVERIFY(action->text().contains("p8.kpg"));
            }
        }
        QCOMPARE(greyed, 1);
        QAction *removeMissing = menu->findChild<QAction *>("recentRemoveMissing");
        QVERIFY(removeMissing && removeMissing->isEnabled());
        removeMissing->trigger();
        QCOMPARE(recent->files().size(), 7);
        QVERIFY(!recent->files().contains(files.at(1)));

        // Choosing an entry with unsaved changes offers them for saving first; Cancel keeps
        // them, as in the open dialog.
        f.addTheme();
        recent->fillMenu(); // as the menu does when it opens
        f.dialogs.expectSave(QString());
        menu->findChild<QAction *>("recent1")->trigger();
        QVERIFY(f.project()->Modified());
        QCOMPARE(f.project()->ProjectFileName(), QString());
        f.project()->SetModified(false);
        const QString chosen = recent->files().at(1);
        recent->fillMenu(); // as the menu does when it opens
        menu->findChild<QAction *>("recent1")->trigger();
        QCOMPARE(f.project()->ProjectFileName(), chosen);
        QCOMPARE(recent->files().first(), chosen);
        QCOMPARE(f.dialogs.pending(), 0);

        menu->findChild<QAction *>("recentClear")->trigger();
        QVERIFY(recent->files().isEmpty());
        for (const QString &file : files)
            QFile::remove(file);
    }

    // A project file dropped on the window opens; other files dropped there do nothing.
    void dropProjectOnTheWindow()
    {
        Fixture f;
        const QString file = f.dir.filePath("dropped.kpg");
        f.project()->ProjectNode()->data()->SetCaption("Брошенный");
        QString error;
        QVERIFY(SaveProject(*f.project(), file, &error));
        f.trigger("acNewProject");
        QVERIFY(!f.project()->Modified());
        QWidget *target = f.child<QWidget>("lblHint");
        const auto drop = [&](const QString &name) {
            QMimeData data;
            data.setUrls({QUrl::fromLocalFile(name)});
            const QPoint at = target->rect().center();
            QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.window.get(), &enter);
            if (!enter.isAccepted())
                return false;
            QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(f.window.get(), &dropped);
            return true;
        };
        QVERIFY(!drop(f.dir.filePath("photo.jpg")));
        QCOMPARE(f.project()->ProjectFileName(), QString());
        QVERIFY(drop(file));
        QCOMPARE(f.project()->ProjectFileName(), file);
        QCOMPARE(f.root()->text().left(10), QString("Брошенный "));
        QCOMPARE(f.window->recentProjects()->files().first(), file);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // A project given to the program (a double-click in the file manager) opens in place of
    // the new one, as if chosen in the open dialog.
    void openGivenFile()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {"/p/Ёж.jpg"});
        const QString file = f.dir.filePath("given.kpg");
        QString error;
        // Written without the window's save command, so no save dialog has to be queued here.
        QVERIFY(SaveProject(*f.project(), file, &error));
        const QStringList before = describe(f.project());
        // The project is saved: no dialog at all (the fake fails on any prompt).
        f.window->fileCommands()->openFile(file);
        QCOMPARE(describe(f.project()), before);
        QCOMPARE(f.project()->ProjectFileName(), file);
        QVERIFY(f.window->windowTitle().endsWith(" [" + file + "]"));
    }

    void saveAndOpen()
    {
        Fixture f;
        const QString file = f.dir.filePath("Поездка.kpg");
        KpNode *t1 = f.addTheme();
        KpNode *t2 = f.addTheme();
        KpNode *t3 = f.addTheme();
        f.addPictures(t1, {"/фото/a.jpg", "/фото/b.jpg"});
        f.addPictures(t2, {"/photos/c.jpg", "/photos/d.jpg", "/photos/e.jpg"});
        f.addPictures(t3, {"/x/f.jpg"});
        f.select(t1);
        retype(f.edit("meThemeCaption"), "Ελλάδα и горы");
        pick(f.combo("cbColsRows"), 2);
        f.select(t2->child(0));
        pick(f.combo("cbResize"), 4);
        retype(f.edit("mePicCaption"), "Мост “старый”");
        QVERIFY(f.window->treeCommands()->movePicture(t2->child(2), t1->child(0)));
        f.select(t3);
        f.dialogs.expectQuestion(true);
        f.trigger("acDelete");
        QCOMPARE(f.root()->childCount(), 2);

        f.dialogs.expectSave(file);
        f.trigger("acSave");
        const FakeDialogs::Prompt &prompt = f.dialogs.last();
        QCOMPARE(prompt.request.selectedFile, QString("MyProject.kpg"));
        QCOMPARE(prompt.request.defaultSuffix, QString("kpg"));
        QCOMPARE(prompt.request.filters, QStringList {"Файл проекта [*.kpg] (*.kpg)"});
        QVERIFY(prompt.request.confirmOverwrite);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.window->windowTitle(), Base + " [" + file + "]");
        QVERIFY(!f.action("acSave")->isEnabled());
        // The next edit adds the star before the name.
        retype(f.edit("meCaption"), "Отпуск");
        QCOMPARE(f.window->windowTitle(), Base + " * [" + file + "]");
        // Save writes the project's own file at once; "Сохранить как..." proposes it.
        const int asked = f.dialogs.prompts.size();
        f.trigger("acSave");
        QCOMPARE(f.dialogs.prompts.size(), asked);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.window->windowTitle(), Base + " [" + file + "]");
        retype(f.edit("meCaption"), "Отпуск в горах");
        retype(f.edit("meCaption"), "Отпуск");
        f.dialogs.expectSave(file);
        f.trigger("acSaveAs");
        QCOMPARE(f.dialogs.last().request.selectedFile, file);
        QCOMPARE(f.dialogs.last().request.directory, f.dir.path());
        QVERIFY(!f.project()->Modified());
        const QStringList saved = describe(f.project());

        // A place on the test's screen (800 x 600), frame and all.
        f.window->setGeometry(101, 53, 600, 450);
        QVERIFY(f.window->close());
        f.window.reset();
        f.open();
        QCOMPARE(f.window->geometry(), QRect(101, 53, 600, 450));
        f.dialogs.expectOpen({file});
        f.trigger("acOpen");
        QCOMPARE(f.dialogs.last().request.directory, f.dir.path());
        QCOMPARE(describe(f.project()), saved);
        QCOMPARE(f.window->windowTitle(), Base + " [" + file + "]");
        QVERIFY(f.window->tvTree()->isExpanded(f.window->treeModel()->indexOf(f.root()->child(0))));
        // The last theme and picture read are current.
        QCOMPARE(f.project()->ThemeNode(), f.root()->lastChild());
        QCOMPARE(f.edit("meThemeCaption")->text(), f.object(f.root()->lastChild())->Caption());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    void openErrorsAndCancel()
    {
        Fixture f;
        f.addTheme();
        // Modified: the save dialog first; saved, then the open dialog cancelled.
        f.dialogs.expectSave(f.dir.filePath("first.kpg"));
        f.dialogs.expectOpen({});
        f.trigger("acOpen");
        QCOMPARE(f.root()->childCount(), 1);
        QVERIFY(!f.project()->Modified());
        f.addTheme();

        const QString bad = f.dir.filePath("bad.kpg");
        QFile out(bad);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[Project]\r\nlvBackCount=1\r\nlvBackLevel0=\r\n");
        out.close();
        f.dialogs.expectSave(f.dir.filePath("first.kpg"));
        f.dialogs.expectOpen({bad});
        f.dialogs.expectError();
        f.trigger("acOpen");
        QCOMPARE(f.dialogs.last().text, QString("'' is not a valid integer value"));
        QCOMPARE(f.dialogs.last().title, QString("Фотолист"));
        QCOMPARE(f.root()->childCount(), 0);
        QCOMPARE(f.project()->ProjectFileName(), bad);
        QVERIFY(f.window->windowTitle().endsWith("[" + bad + "]"));
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // The project's file saved by another program (here a shell, as an editor saves: a new
    // file renamed over it) after the window opened it: saving asks, in place of overwriting.
    void saveAfterAnotherProgramSaved_data()
    {
        // The number is the index of the chosen button in the list that lastChoices is compared
        // with below.
        QTest::addColumn<int>("answer");
        QTest::newRow("save over it") << 0;
        QTest::newRow("save as") << 1;
        QTest::newRow("cancel") << 2;
    }

    void saveAfterAnotherProgramSaved()
    {
        QFETCH(int, answer);
        Fixture f;
        f.addTheme();
        const QString file = f.dir.filePath("shared.kpg");
        f.dialogs.expectSave(file);
        f.trigger("acSave");
        QVERIFY(!f.project()->Modified());

        QProcess other;
        other.start("/bin/sh",
                    {"-c",
                     "printf '[Project]\\r\\nProjectCaption=theirs\\r\\n' > \"$1.new\" && mv "
                     "\"$1.new\" \"$1\"",
                     "sh", file});
        QVERIFY(other.waitForFinished(30000));
        QCOMPARE(other.exitCode(), 0);
        const QByteArray theirs = testfiles::readAll(file);

        // Save goes into the project's own file: the question comes without a dialog.
        f.addTheme();
        f.dialogs.expectChoice(answer);
        const QString elsewhere = f.dir.filePath("mine.kpg");
        if (answer == 1)
            f.dialogs.expectSave(elsewhere);
        f.trigger("acSave");
        QCOMPARE(f.dialogs.pending(), 0);
        const FakeDialogs::Prompt &asked
            = f.dialogs.prompts.at(f.dialogs.prompts.size() - (answer == 1 ? 2 : 1));
        QCOMPARE(asked.kind, FakeDialogs::Choice);
        QVERIFY2(asked.text.contains(file), qPrintable(asked.text));
        QCOMPARE(f.dialogs.lastChoices,
                 (QStringList {"Сохранить поверх", "Сохранить как...", "Отмена"}));
        switch (answer) {
        case 0:
            QVERIFY(!f.project()->Modified());
            QCOMPARE(testfiles::readAll(file), projectFileBytes(*f.project()));
            break;
        case 1:
            QVERIFY(!f.project()->Modified());
            QCOMPARE(testfiles::readAll(file), theirs);
            QCOMPARE(testfiles::readAll(elsewhere), projectFileBytes(*f.project()));
            QCOMPARE(f.project()->ProjectFileName(), elsewhere);
            break;
        default:
            // Nothing written; the edit stays, and closing does not drop it.
            QVERIFY(f.project()->Modified());
            QCOMPARE(testfiles::readAll(file), theirs);
            f.dialogs.expectSave(file);
            f.dialogs.expectChoice(2);
            QVERIFY(!f.window->close());
            QCOMPARE(f.dialogs.pending(), 0);
            break;
        }
    }

    // A picture or folder name holding a line break cannot be kept in a project file: it is
    // refused where it would enter the project, with the break shown, and the rest added.
    void namesWithLineBreaksRefused_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("add file") << "file";
        QTest::newRow("add folder") << "folder";
        QTest::newRow("dropped files") << "drop";
    }

    void namesWithLineBreaksRefused()
    {
        QFETCH(QString, how);
        Fixture f;
        KpNode *theme = f.addTheme();
        f.select(theme);
        const QString folder = f.dir.filePath("pictures");
        QVERIFY(QDir().mkpath(folder));
        const QString good = folder + "/a.jpg";
        const QString bad = folder + "/two\nlines.jpg";
        QVERIFY(writeRedJpeg(good, 8, 8));
        // The file must really exist, because the folder and drop cases find their names by
        // listing the folder.
        QVERIFY(writeRedJpeg(bad, 8, 8));
        f.dialogs.clear();
        if (how == "file") {
            f.dialogs.expectOpen({good, bad});
            f.dialogs.expectError();
            f.trigger("acAddFile");
        } else if (how == "folder") {
            f.dialogs.expectFolder(folder);
            f.dialogs.expectError();
            f.trigger("acAddDir");
        } else {
            f.dialogs.expectError();
            // The folder itself is dropped, not its files, so the error is the only dialog.
            f.window->treeCommands()->addDroppedFiles(theme, {folder});
        }
        QCOMPARE(f.dialogs.pending(), 0);
        // The message holds a backslash and the letter n, where the file's name holds a real line
        // break.
        QVERIFY2(f.dialogs.last().text.contains(folder + "/two\\nlines.jpg"),
                 qPrintable(f.dialogs.last().text));
        QCOMPARE(theme->childCount(), 1);
        QCOMPARE(f.object(theme->child(0))->Path(), good);
    }

    void saveError()
    {
        Fixture f;
        f.addTheme();
        const QString file = f.dir.filePath("no/such/folder/x.kpg");
        f.dialogs.expectSave(file);
        f.dialogs.expectError();
        f.trigger("acSave");
        QCOMPARE(f.dialogs.last().text,
                 "Unable to write to " + file + ": " + fotolist::fileio::reason(ENOENT));
        QVERIFY(f.project()->Modified());
        QCOMPARE(f.project()->ProjectFileName(), file);
        // Closing with the save failing keeps the window open.
        f.dialogs.expectSave(file);
        f.dialogs.expectError();
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isVisible());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Cancel in the save dialog never throws the work away: the new project, the opening of
    // another or the closing does not happen, and the project stays as it was, modified.
    void cancelKeepsTheWork_data()
    {
        QTest::addColumn<QString>("command");
        QTest::newRow("new project") << "acNewProject";
        QTest::newRow("open") << "acOpen";
        QTest::newRow("exit") << "acExit";
        QTest::newRow("close box") << "close";
    }
    void cancelKeepsTheWork()
    {
        QFETCH(QString, command);
        Fixture f;
        const QString file = f.dir.filePath("kept.kpg");
        KpNode *theme = f.addTheme();
        f.dialogs.expectSave(file);
        f.trigger("acSave");
        f.addPictures(theme, {"/p/1.jpg"});
        const QStringList before = describe(f.project());
        const QString title = f.window->windowTitle();
        QCOMPARE(title, Base + " * [" + file + "]");

        f.dialogs.expectSave(QString());
        if (command == "close")
            QVERIFY(!f.window->close());
        else
            f.trigger(qPrintable(command));
        QVERIFY(f.window->isVisible());
        QCOMPARE(describe(f.project()), before);
        QVERIFY(f.project()->Modified());
        QCOMPARE(f.project()->ProjectFileName(), file);
        QCOMPARE(f.window->windowTitle(), title);
        QVERIFY(f.action("acSave")->isEnabled());
        QCOMPARE(f.dialogs.pending(), 0);
        QCOMPARE(f.dialogs.last().kind, FakeDialogs::Save);
    }

    void newProject()
    {
        Fixture f;
        // Without changes: no dialog.
        f.trigger("acNewProject");
        QVERIFY(f.dialogs.prompts.isEmpty());

        const QString file = f.dir.filePath("p.kpg");
        f.addTheme();
        f.dialogs.expectSave(file);
        f.trigger("acSave");
        f.addTheme();
        // Modified: the save dialog; saved, the new project has no file.
        f.dialogs.expectSave(f.dir.filePath("q.kpg"));
        f.trigger("acNewProject");
        QCOMPARE(f.root()->childCount(), 0);
        QCOMPARE(f.window->windowTitle(), Base);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.child<QTreeWidget>("lvBack")->topLevelItemCount(), 2);
        QCOMPARE(f.edit("meCaption")->text(), QString("NewProject"));

        // Saving in between keeps them in the file.
        f.addTheme();
        f.dialogs.expectSave(file);
        f.trigger("acNewProject");
        QCOMPARE(f.root()->childCount(), 0);
        Project loaded;
        QString error;
        QVERIFY(LoadProject(loaded, file, f.dir.path(), &error));
        QCOMPARE(loaded.themeCount(), 1);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    void closeAsksOnlyWhenModified()
    {
        Fixture f;
        QVERIFY(f.window->close());
        QVERIFY(f.dialogs.prompts.isEmpty());
        f.open();
        f.addTheme();
        f.dialogs.expectSave(f.dir.filePath("closed.kpg"));
        f.trigger("acExit");
        QVERIFY(!f.window->isVisible());
        QCOMPARE(f.dialogs.prompts.size(), 1);
        QVERIFY(QFileInfo::exists(f.dir.filePath("closed.kpg")));
    }

    // A project folder made elsewhere (by --new-project) names its files relative to itself:
    // the window shows them in full, its save keeps them relative, so the folder can still be
    // copied or moved; saved into another folder, the project still names the same files.
    void saveKeepsRelativeNames()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.path("trip/pics")));
        QVERIFY(QDir().mkpath(f.path("other")));
        QVERIFY(writeRedJpeg(f.path("trip/pics/a.jpg"), 8, 8));
        const QString file = f.path("trip/gallery.kpg");
        const QStringList relative
            = {"ProjectPath=gallery", "HTMLProject=templates/index.htm",
               "HTMLTheme=templates/theme.htm", "HTMLPic=templates/pic.htm", "PicPath=pics/a.jpg"};
        QVERIFY(testfiles::writeFile(
            file,
            QStringLiteral("[Project]\r\n%1\r\n%2\r\nThemeCount=1\r\n[Theme0]\r\n"
                           "ThemePath=pics\r\n%3\r\n%4\r\nPicCount=1\r\n"
                           "[Theme0_Pic0]\r\n%5\r\n")
                .arg(relative[0], relative[1], relative[2], relative[3], relative[4])
                .toLatin1()));
        const auto names = [](const QString &fileName) {
            QStringList lines;
            for (const QString &line :
                 QString::fromLatin1(testfiles::readAll(fileName)).split("\r\n")) {
                if (line.startsWith("ProjectPath=") || line.startsWith("HTML")
                    || line.startsWith("PicPath="))
                    lines << line;
            }
            return lines;
        };
        f.window->fileCommands()->openFile(file);
        QCOMPARE(f.object(f.root())->Path(), f.path("trip/gallery"));
        f.select(f.root());
        QCOMPARE(f.edit("mePath")->text(), f.path("trip/gallery"));
        retype(f.edit("meCaption"), "Отпуск");
        f.trigger("acSave");
        QVERIFY(!f.project()->Modified());
        QCOMPARE(names(file), relative);

        retype(f.edit("meCaption"), "Копия");
        const QStringList shown = describe(f.project());
        const QString copy = f.path("other/copy.kpg");
        f.dialogs.expectSave(copy);
        f.trigger("acSaveAs");
        QStringList absolute = relative;
        for (QString &line : absolute)
            line.replace("=", "=" + f.path("trip") + "/");
        QCOMPARE(names(copy), absolute);
        f.window->fileCommands()->openFile(copy);
        QCOMPARE(describe(f.project()), shown);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Japanese and Greek letters have no place in code page 1251 while the Russian ones do; both
    // kinds must come through the file name, the picture paths and the caption unchanged.
    void nonCp1251Names()
    {
        Fixture f;
        const QString file = f.dir.filePath("日本.kpg");
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {"/写真/東京.jpg", "/фото/Ёлка.jpg"});
        f.select(theme);
        retype(f.edit("meThemeCaption"), "Ελλάδα — 日本");
        f.dialogs.expectSave(file);
        f.trigger("acSave");
        const QStringList saved = describe(f.project());
        f.dialogs.expectOpen({file});
        f.trigger("acOpen");
        QCOMPARE(describe(f.project()), saved);
        // A node's text is its caption followed by its folder in angle brackets.
        QCOMPARE(f.root()->child(0)->text(), QString("Ελλάδα — 日本 <gallery1>"));
        QCOMPARE(f.dialogs.pending(), 0);
    }
};

// The generated .moc file is included after this because the Q_OBJECT class is defined in a source
// file; without it the class's meta-object would be missing at link time.
QTEST_MAIN(tst_MainWindowFiles)
#include "tst_mainwindow_files.moc"
