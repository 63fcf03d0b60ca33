#include "appsetup.h"
#include "image/jpegcodec.h"
#include "kpstatusbar.h"
#include "mainwindow.h"
#include "model/project.h"
#include "progressform.h"
#include "run/runprogress.h"
#include "taskbarprogress.h"
#include "testfiles.h"
#include "windowfixture.h"

#include <QAction>
#if FOTOLIST_HAVE_DBUS
#include <QDBusMessage>
#include <QDBusObjectPath>
#endif
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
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

// Records what the taskbar entry was told: a fraction for each progress, -1 for clearing.
struct RecordingTaskbar : TaskbarProgress {
    QList<double> calls;
    void setProgress(double fraction) override { calls << fraction; }
    void clear() override { calls << -1; }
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

    // The progress window ends a run that wrote its gallery with a way to it: not busy, the
    // caption without a percentage, "Открыть галерею" when a list page was written, and
    // "Закрыть". A stopped run ends as before, the window gone.
    void endOfRun_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<bool>("stop");
        QTest::addColumn<bool>("finished");
        QTest::addColumn<bool>("canOpen");
        QTest::newRow("full run") << "acRun" << false << true << true;
        QTest::newRow("pictures only: no page to open") << "acRunPicOnly" << false << true << false;
        QTest::newRow("stopped") << "acRun" << true << false << false;
    }
    void endOfRun()
    {
        QFETCH(QString, command);
        QFETCH(bool, stop);
        QFETCH(bool, finished);
        QFETCH(bool, canOpen);
        RunFixture f(3);
        RecordingTaskbar taskbar;
        f.window->setTaskbarProgress(&taskbar);
        QPointer<TProgressForm> running;
        connect(f.window.get(), &TfrmMain::runStarted, this, [&](TProgressForm *form) {
            running = form;
            if (stop) {
                f.dialogs.expectQuestion(true);
                connect(form, &TProgressForm::progressShown, form, [form](int value) {
                    if (value == 2)
                        form->close();
                });
            }
        });
        f.action(qPrintable(command))->trigger();
        f.verifyUnlocked();
        // The entry showed each step and was cleared once the run ended, however it ended.
        const QList<double> shown = stop ? QList<double> {1.0 / 3, 2.0 / 3, -1}
                                         : QList<double> {1.0 / 3, 2.0 / 3, 1.0, -1};
        QCOMPARE(taskbar.calls, shown);

        TProgressForm *form = f.window->finishedRunForm();
        QCOMPARE(form != nullptr, finished);
        QCOMPARE(running.isNull(), !finished);
        if (!finished)
            return;
        QVERIFY(form->isVisible());
        QVERIFY(form->isFinished());
        QCOMPARE(form->windowTitle(), Title);
        QCOMPARE(form->ProgressBar()->value(), 3);
        QCOMPARE(form->openGalleryButton()->text(), QString("Открыть галерею"));
        QCOMPARE(form->closeButton()->text(), QString("Закрыть"));
        QVERIFY(form->openGalleryButton()->isVisible());
        QCOMPARE(form->openGalleryButton()->isEnabled(), canOpen);
        // Both buttons are inside the window, side by side.
        for (QPushButton *button : {form->openGalleryButton(), form->closeButton()})
            QVERIFY(form->rect().contains(button->geometry()));
        QVERIFY(!form->openGalleryButton()->geometry().intersects(form->closeButton()->geometry()));
        // Not busy, and the window closes now: the end is no stop request.
        QVERIFY(!QApplication::overrideCursor());
        QCOMPARE(form->cursor().shape(), Qt::ArrowCursor);
        if (!canOpen)
            QTest::mouseClick(form->openGalleryButton(), Qt::LeftButton); // asks for nothing
        QTest::mouseClick(form->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!f.window->finishedRunForm());
        QVERIFY(!f.window->findChild<TProgressForm *>());
        QCOMPARE(applicationTitle(), Title);
        QCOMPARE(taskbar.calls, shown);
    }

    // "Открыть галерею" hands the list page to the browser as a local file URL, whatever
    // characters its folder has, and closes the window; when the desktop cannot open it the
    // window says so and stays. Esc closes it; the next run replaces it.
    void openGallery()
    {
        RunFixture f(1);
        const QString out = f.path("out $(touch x); 'a' #b");
        zeObject(f.project()->ProjectNode())->SetPath(out);
        f.action("acRun")->trigger();
        QPointer<TProgressForm> form = f.window->finishedRunForm();
        QVERIFY(form);
        QCOMPARE(form->focusWidget(), form->openGalleryButton());
        QCOMPARE(f.window->listPageFile(), out + "/index.htm");

        f.dialogs.expectUrl(false);
        f.dialogs.expectError();
        QTest::mouseClick(form->openGalleryButton(), Qt::LeftButton);
        QCOMPARE(f.dialogs.prompts.size(), 2);
        QVERIFY(f.dialogs.last().text.contains(out + "/index.htm"));
        QVERIFY(form && form->isVisible());

        f.dialogs.expectUrl(true);
        QTest::keyClick(form, Qt::Key_Return);
        const QUrl url(f.dialogs.prompts.at(2).text);
        QVERIFY(url.isLocalFile());
        QCOMPARE(url.toLocalFile(), out + "/index.htm");
        QVERIFY(QFileInfo(url.toLocalFile()).isFile());
        QTRY_VERIFY(!form);

        f.action("acRun")->trigger();
        form = f.window->finishedRunForm();
        QVERIFY(form);
        f.action("acRun")->trigger();
        QTRY_VERIFY(!form);
        form = f.window->finishedRunForm();
        QVERIFY(form);
        QCOMPARE(f.window->findChildren<TProgressForm *>().size(), 1);
        QTest::keyClick(form, Qt::Key_Escape);
        QTRY_VERIFY(!form);
        QVERIFY(!QFileInfo::exists(f.path("x")));
    }

#if FOTOLIST_HAVE_DBUS
    // What docks and task managers read: the program's desktop entry as an application URI
    // and the progress among the properties, in the signature they expect.
    void launcherEntryMessage()
    {
        const QDBusMessage message
            = LauncherEntryProgress::updateMessage("fotolist.desktop", 0.25, true);
        QCOMPARE(message.type(), QDBusMessage::SignalMessage);
        QCOMPARE(message.interface(), QString("com.canonical.Unity.LauncherEntry"));
        QCOMPARE(message.member(), QString("Update"));
        QVERIFY(QDBusObjectPath(message.path()).path() == message.path());
        QCOMPARE(message.arguments().size(), 2);
        QCOMPARE(message.arguments().at(0).metaType(), QMetaType::fromType<QString>());
        QCOMPARE(message.arguments().at(1).metaType(), QMetaType::fromType<QVariantMap>());
        QCOMPARE(message.arguments().at(0).toString(), QString("application://fotolist.desktop"));
        const QVariantMap properties = message.arguments().at(1).toMap();
        QCOMPARE(properties.value("progress").toDouble(), 0.25);
        QCOMPARE(properties.value("progress-visible").toBool(), true);
    }
#endif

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

            // A long file shows its share on the status line until its end or the next
            // picture: an album being written, a video's copy.
            form.fileProgress(RunProgress::LongFile::Album, "/out/leto/leto.zip", 0.456);
            QVERIFY(form.StatusShown());
            QCOMPARE(form.StatusText(), QString("Альбом leto.zip: 45%"));
            form.fileProgress(RunProgress::LongFile::Album, "/out/leto/leto.zip", 1.0);
            QVERIFY(!form.StatusShown());
            form.fileProgress(RunProgress::LongFile::Video, "/photos/IMG_0002.MOV", 0.375);
            QVERIFY(form.StatusShown());
            QCOMPARE(form.StatusBar()->SimpleText(), QString("Видео IMG_0002.MOV: 37%"));
            form.SetProgress(2);
            QVERIFY(!form.StatusShown());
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
