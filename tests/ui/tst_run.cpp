#include "appsetup.h"
#include "gallery/jpegcodec.h"
#include "gallery/runprogress.h"
#include "kpstatusbar.h"
#include "mainwindow.h"
#include "model/project.h"
#include "progressform.h"
#include "testfiles.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace fotolist;

Q_DECLARE_METATYPE(fotolist::RunOutcome)

namespace {

const QString Title = QStringLiteral("Фотолист");

using testfiles::writeFile;
using testfiles::writeJpeg;

// A window with a project of one theme of `count` pictures, its templates and output folder
// in a folder of its own.
struct RunFixture : Fixture {
    KpNode *theme = nullptr;
    QList<KpNode *> pictures;

    explicit RunFixture(int count)
    {
        writeFile(path("theme.htm"),
                  "<html>~InsertCaption~ ~InsertTable~ ~InsertNavigator~</html>");
        writeFile(path("pic.htm"), "<html>~PicText~ ~InsertTable~</html>");
        writeFile(path("index.htm"), "<a href='~InsertPathTheme~'>~InsertListThemeCaption~</a>");
        TZeZozirev *root = zeObject(project()->ProjectNode());
        root->SetPath(path("out"));
        root->SetTemplate(path("index.htm"));
        theme = project()->AddThemeNode();
        zeObject(theme)->SetTemplate(path("theme.htm"));
        zeObject(theme)->SetPicTemplate(path("pic.htm"));
        zeObject(theme)->SetPath(QString()); // the pictures go to the output folder itself
        project()->setThemeNode(theme);
        for (int i = 0; i < count; ++i) {
            const QString file = path(QStringLiteral("p%1.jpg").arg(i));
            writeJpeg(file, 40, 30);
            pictures << project()->AddPicNode(file, false);
        }
        project()->SetModified(false);
    }

    int executedCount() const
    {
        int n = 0;
        for (KpNode *pic : pictures)
            n += picObject(pic)->Executed() ? 1 : 0;
        return n;
    }
    // The window is usable again: every command and the pages.
    void verifyUnlocked() const
    {
        QVERIFY(!window->isRunning());
        QVERIFY(!window->ProgressForm());
        QVERIFY(window->centralWidget()->isEnabled());
        for (const char *name : {"acRun", "acRunPicOnly", "acNewProject", "acOpen", "acExit",
                                 "acAddTheme", "acListThemeHTML"})
            QVERIFY2(action(name)->isEnabled(), name);
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(applicationTitle(), Title);
        // Qt appends a display name to every window title: there is none.
        QCOMPARE(QGuiApplication::applicationDisplayName(), QString());
    }
};

// What the progress window showed each time SetProgress had shown a value.
struct Watch {
    QStringList captions;
    QStringList titles;
    QList<bool> busy;
    QList<bool> locked;
    bool formVisibleAfterClose = false;
};

} // namespace

class tst_Run : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TEMP", m_temp.path().toUtf8());
        setApplicationTitle(Title);
    }

    // F9 on a project of seven pictures: the percentages, the busy cursor, the project
    // locked meanwhile, the gallery on disk, the marks and the star in the title.
    void fullRunFromTheWindow()
    {
        RunFixture f(7);
        Watch watch;
        connect(f.window.get(), &TfrmMain::runStarted, this, [&](TProgressForm *form) {
            QCOMPARE(form->windowTitle(), QString("Загрузка"));
            QVERIFY(form->windowFlags() & Qt::Tool);
            connect(form, &TProgressForm::progressShown, form, [&, form](int value) {
                watch.captions << form->windowTitle();
                watch.titles << applicationTitle();
                watch.busy << (QApplication::overrideCursor()
                               && QApplication::overrideCursor()->shape() == Qt::WaitCursor);
                watch.locked << (!f.action("acRun")->isEnabled() && !f.action("acSave")->isEnabled()
                                 && !f.action("acAddFile")->isEnabled()
                                 && !f.window->centralWidget()->isEnabled()
                                 && f.action("acHelp")->isEnabled());
                QCOMPARE(form->ProgressBar()->value(), value);
                QCOMPARE(form->ProgressBar()->maximum(), 7);
                QVERIFY(form->isVisible());
                // The status line stays hidden: the window is 33 pixels high.
                QVERIFY(!form->StatusBar()->isVisible());
                QCOMPARE(form->height(), 33);
                if (value == 4) {
                    // The main window does not close while the run works.
                    f.window->close();
                    QVERIFY(f.window->isVisible());
                }
            });
        });
        QTest::keyClick(f.window.get(), Qt::Key_F9);

        QCOMPARE(f.window->lastRunOutcome(), RunOutcome::Finished);
        const QStringList percents {"14%", "28%", "42%", "57%", "71%", "85%", "100%"};
        QStringList expected;
        for (const QString &p : percents)
            expected << Title + " - " + p;
        QCOMPARE(watch.captions, expected);
        QCOMPARE(watch.titles, expected);
        QCOMPARE(watch.busy, QList<bool>(7, true));
        QCOMPARE(watch.locked, QList<bool>(7, true));
        QCOMPARE(f.dialogs.prompts.size(), 0);

        f.verifyUnlocked();
        QCOMPARE(f.executedCount(), 7);
        QVERIFY(f.project()->Modified());
        QVERIFY(f.window->windowTitle().endsWith(" *"));
        QVERIFY(f.action("acSave")->isEnabled());
        const QDir out(f.path("out"));
        QVERIFY(out.exists("tn_p0.jpg"));
        QVERIFY(out.exists("p6.jpg"));
        QVERIFY(out.exists("theme0.htm"));
        QVERIFY(out.exists("p3.htm"));
        QVERIFY(out.exists("index.htm"));
    }

    void picturesOnly()
    {
        RunFixture f(2);
        f.action("acRunPicOnly")->trigger();
        QCOMPARE(f.window->lastRunOutcome(), RunOutcome::Finished);
        f.verifyUnlocked();
        const QDir out(f.path("out"));
        QVERIFY(out.exists("tn_p1.jpg"));
        QVERIFY(!out.exists("theme0.htm"));
        QCOMPARE(f.executedCount(), 2);
    }

    // Closing the progress window in the middle asks whether to stop, before the next
    // picture; closing it twice asks once.
    void stopQuestion_data()
    {
        QTest::addColumn<bool>("yes");
        QTest::addColumn<int>("executed");
        QTest::addColumn<RunOutcome>("outcome");
        QTest::newRow("no goes on") << false << 7 << RunOutcome::Finished;
        QTest::newRow("yes stops, what was done stays") << true << 2 << RunOutcome::Stopped;
    }
    void stopQuestion()
    {
        QFETCH(bool, yes);
        QFETCH(int, executed);
        QFETCH(RunOutcome, outcome);
        RunFixture f(7);
        f.dialogs.expectQuestion(yes);
        bool stillShown = false;
        bool requested = false;
        connect(f.window.get(), &TfrmMain::runStarted, this, [&](TProgressForm *form) {
            connect(form, &TProgressForm::progressShown, form, [&, form](int value) {
                if (value != 3)
                    return;
                form->close();
                form->close();
                stillShown = form->isVisible();
                requested = form->StopRequested();
            });
        });
        f.action("acRun")->trigger();
        QVERIFY(stillShown);
        QVERIFY(requested);
        QCOMPARE(f.dialogs.prompts.size(), 1);
        QCOMPARE(f.dialogs.last().kind, FakeDialogs::Question);
        QCOMPARE(f.dialogs.last().title, QString("Подтверждение"));
        QCOMPARE(f.dialogs.last().text, QString("Остановить процесс?"));
        QCOMPARE(f.window->lastRunOutcome(), outcome);
        QCOMPARE(f.executedCount(), executed);
        f.verifyUnlocked();
        // A stopped run writes no list page.
        QCOMPARE(QFileInfo::exists(f.path("out/index.htm")), !yes);
    }

    // Errors end the run with their message box; the window is usable again and only the
    // pictures that were made are marked. The box for a file that cannot be opened says,
    // below its message, which field of which theme names it and what is wrong.
    void errors_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("executed");
        QTest::addColumn<QString>("where");
        QTest::newRow("missing theme template")
            << "template"
            << "Ошибка" << 0 << "Тема «Осень», «Шаблон темы:»: ";
        QTest::newRow("no theme template")
            << "no template"
            << "Ошибка" << 0 << "Тема «Осень», «Шаблон темы:»: шаблон не задан.";
        QTest::newRow("missing picture template")
            << "picture template"
            << "Ошибка" << 0 << "Тема «Осень», «Шаблон картинки:»: ";
        QTest::newRow("missing list template") << "list template"
                                               << "Ошибка" << 3 << "Проект, «Шаблон списка тем:»: ";
        QTest::newRow("missing picture") << "missing"
                                         << "Ошибка" << 1 << "Тема «Осень», картинка: ";
        QTest::newRow("picture that is no JPEG") << "garbage" << Title << 1 << QString();
    }
    void errors()
    {
        QFETCH(QString, fault);
        QFETCH(QString, title);
        QFETCH(int, executed);
        QFETCH(QString, where);
        RunFixture f(3);
        TZeZozirev *theme = zeObject(f.theme);
        theme->SetCaption("Осень");
        QString gone = f.path("gone.htm");
        if (fault == "template")
            theme->SetTemplate(gone);
        else if (fault == "no template")
            theme->SetTemplate(QString());
        else if (fault == "picture template")
            theme->SetPicTemplate(gone);
        else if (fault == "list template")
            zeObject(f.root())->SetTemplate(gone);
        else if (fault == "missing")
            QFile::remove(gone = f.path("p1.jpg"));
        else
            writeFile(f.path("p1.jpg"), "no picture");
        f.project()->SetModified(false);
        f.dialogs.expectError();
        f.action("acRun")->trigger();

        QCOMPARE(f.window->lastRunOutcome(), RunOutcome::Failed);
        QCOMPARE(f.dialogs.prompts.size(), 1);
        QCOMPARE(f.dialogs.last().kind, FakeDialogs::Error);
        QCOMPARE(f.dialogs.last().title, title);
        const QString text = f.dialogs.last().text;
        if (title == "Ошибка") {
            const QString message("Не могу открыть файл указанный, в одном из полей шаблонов.");
            QVERIFY2(text.startsWith(message + "\r\n\r\n" + where), qPrintable(text));
            if (fault != "no template")
                QVERIFY2(text.contains(gone), qPrintable(text));
        } else {
            QVERIFY(text.contains("p1.jpg"));
        }
        f.verifyUnlocked();
        QCOMPARE(f.executedCount(), executed);
        if (executed < 3)
            QCOMPARE(picObject(f.pictures[1])->Executed(), false);
        QCOMPARE(f.project()->Modified(), executed > 0);
    }

    // A run that would replace a photo writes nothing and says which; files written twice
    // under one name are listed in one warning when the run ends.
    void refusalAndCollisionsFromTheWindow()
    {
        RunFixture f(2);
        // The output folder is the photos' own folder.
        zeObject(f.project()->ProjectNode())->SetPath(f.dir.path());
        f.dialogs.expectError();
        f.action("acRun")->trigger();
        QCOMPARE(f.window->lastRunOutcome(), RunOutcome::Failed);
        QCOMPARE(f.dialogs.prompts.size(), 1);
        QVERIFY2(f.dialogs.last().text.contains(QStringLiteral("заменил бы исходный файл '")
                                                + f.path("p0.jpg")),
                 qPrintable(f.dialogs.last().text));
        QCOMPARE(f.executedCount(), 0);
        QVERIFY(!QFileInfo::exists(f.path("tn_p0.jpg")));
        f.verifyUnlocked();

        zeObject(f.project()->ProjectNode())->SetPath(f.path("out"));
        QVERIFY(QDir().mkpath(f.path("other")));
        writeJpeg(f.path("other/p0.jpg"), 30, 40);
        f.project()->AddPicNode(f.path("other/p0.jpg"), false);
        f.dialogs.clear();
        f.dialogs.expectWarning();
        f.action("acRun")->trigger();
        QCOMPARE(f.window->lastRunOutcome(), RunOutcome::Finished);
        QCOMPARE(f.dialogs.prompts.size(), 1);
        QCOMPARE(f.dialogs.last().kind, FakeDialogs::Warning);
        QCOMPARE(f.dialogs.last().title, Title);
        QVERIFY(f.dialogs.last().text.contains(QStringLiteral("p0.jpg' пишется дважды")));
        f.verifyUnlocked();
    }

    // A run that failed wrote no gallery: what it found written twice is not reported as
    // though it had, only the error that stopped it.
    void failedRunTellsOnlyItsError()
    {
        RunFixture f(0);
        QVERIFY(QDir().mkpath(f.path("x")));
        writeJpeg(f.path("x/phone.heic"), 30, 40);
        writeJpeg(f.path("x/phone.png"), 30, 40);
        f.project()->AddPicNode(f.path("x/phone.heic"), false);
        f.project()->AddPicNode(f.path("x/phone.png"), false);
        zeObject(f.theme)->SetTemplate(QString());
        f.dialogs.expectError();
        f.action("acRun")->trigger();
        QCOMPARE(f.window->lastRunOutcome(), RunOutcome::Failed);
        QCOMPARE(f.dialogs.prompts.size(), 1);
        QCOMPARE(f.dialogs.last().kind, FakeDialogs::Error);
        f.verifyUnlocked();
    }

    void emptyProjectRunsAndEnds()
    {
        RunFixture f(0);
        f.action("acRun")->trigger();
        QCOMPARE(f.window->lastRunOutcome(), RunOutcome::Finished);
        f.verifyUnlocked();
        QVERIFY(!f.project()->Modified());
    }

    // The window on its own, as the run drives it.
    void progressFormAlone()
    {
        FakeDialogs dialogs;
        QApplication::setOverrideCursor(Qt::IBeamCursor);
        {
            TProgressForm form(&dialogs, nullptr);
            QCOMPARE(form.SavedTitle(), Title);
            form.Start("Фотолист", 3);
            QVERIFY(form.isVisible());
            QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
            form.SetExtraCount(5);
            form.SetProgress(1);
            QCOMPARE(form.windowTitle(), QString("Фотолист - 33% [5]"));
            QCOMPARE(applicationTitle(), Title + " - 33% [5]");
            QCOMPARE(QGuiApplication::applicationDisplayName(), QString());

            // A status text shows the status line; one of spaces hides it and is dropped.
            form.SetStatus("работаю");
            QVERIFY(form.StatusShown());
            QCOMPARE(form.height(), 52);
            QCOMPARE(form.StatusBar()->SimpleText(), QString("работаю"));
            form.SetStatus("   ");
            QVERIFY(!form.StatusShown());
            QCOMPARE(form.StatusText(), QString());
            QCOMPARE(form.height(), 33);

            // Other errors go to the standard box, captioned with the application title.
            dialogs.expectError();
            form.reportError({RunError::Other, "p.jpg: повреждён", "p.jpg", QString(),
                              RunError::Picture, QString()});
            QCOMPARE(dialogs.last().title, Title);
            QCOMPARE(dialogs.last().text, QString("p.jpg: повреждён"));
        }
        // Released while shown: the cursor and the title are back.
        QCOMPARE(QApplication::overrideCursor()->shape(), Qt::IBeamCursor);
        QCOMPARE(applicationTitle(), Title);
        QApplication::restoreOverrideCursor();
        QVERIFY(!QApplication::overrideCursor());
    }
};

QTEST_MAIN(tst_Run)
#include "tst_run.moc"
