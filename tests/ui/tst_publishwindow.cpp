// "Опубликовать" from the window: the Run button's drop-down and the end of a run, the
// target's field, the host key question, passwords, files that are not the gallery's, and the
// publish window, against a private sshd on 127.0.0.1.

#include "manifest.h"
#include "progressform.h"
#include "publish/galleryfixture.h"
#include "publish/sshdfixture.h"
#include "publishcommand.h"
#include "publishform.h"
#include "windowfixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

using galleryfixture::files;

class tst_PublishWindow : public QObject {
    Q_OBJECT

    // A window over a built gallery's project, HOME the server's client folder.
    struct Setup {
        windowtest::Fixture f;
        sshd::Server server {f.path("sshd")};
        QString remote = f.path("remote/site");
        QString out = f.path("project/out");
    };

    static bool openBuilt(Setup &s)
    {
        Project built;
        if (!galleryfixture::makeProject(built, s.f.path("project"), 1, 2)
            || !galleryfixture::build(built))
            return false;
        s.f.window->openProjectFile(s.f.path("project/p.kpg"));
        return s.f.project()->ProjectFileName() == s.f.path("project/p.kpg");
    }

    static PublishOutcome waitForEnd(Setup &s)
    {
        PublishCommand *command = s.f.window->publishCommand();
        if (command->isPublishing()) {
            QSignalSpy ended(command, &PublishCommand::finished);
            if (!ended.wait(60000))
                qWarning("the publish did not end");
        }
        return command->lastResult().outcome;
    }

private Q_SLOTS:
    void initTestCase() { qunsetenv("SSH_AUTH_SOCK"); }

    // The target typed on the page "Параметры", a run, "Опубликовать" at its end: an unknown
    // server shows its key and goes on when trusted; the gallery is then there, the window
    // still while it went, the publish window with the summary.
    void publishAfterARun()
    {
        Setup s;
        START_SSHD(s.server.start(&startWhy));
        QVERIFY(s.server.trust(false));
        qputenv("HOME", QFile::encodeName(s.server.home()));
        QVERIFY(openBuilt(s));

        windowtest::retype(s.f.edit("mePublishTarget"), s.server.url(s.remote));
        QCOMPARE(s.f.project()->publishTarget(), s.server.url(s.remote));
        QVERIFY(s.f.project()->Modified());
        QVERIFY(!s.f.edit("mePublishTarget")->statusTip().isEmpty());

        s.f.trigger("acRun");
        TProgressForm *runEnd = s.f.window->finishedRunForm();
        QVERIFY(runEnd);
        QVERIFY(runEnd->publishButton()->isVisible());
        QVERIFY(runEnd->rect().contains(runEnd->publishButton()->geometry()));
        QVERIFY(!runEnd->publishButton()->geometry().intersects(
            runEnd->openGalleryButton()->geometry()));

        s.f.dialogs.expectChoice(0);
        QTest::mouseClick(runEnd->publishButton(), Qt::LeftButton);
        PublishCommand *command = s.f.window->publishCommand();
        QVERIFY(command->isPublishing());
        QVERIFY(s.f.window->isRunning());
        QVERIFY(!s.f.action("acRun")->isEnabled());
        QCOMPARE(waitForEnd(s), PublishOutcome::Done);
        QVERIFY(!s.f.window->isRunning());
        QVERIFY(s.f.action("acRun")->isEnabled());

        QCOMPARE(s.f.dialogs.prompts.last().kind, FakeDialogs::Choice);
        QVERIFY(s.f.dialogs.prompts.last().text.contains(s.server.fingerprint()));
        QVERIFY(testfiles::readAll(s.server.home() + "/.ssh/known_hosts")
                    .contains(QByteArray::number(s.server.port())));
        QCOMPARE(files(s.remote, {ManifestName}), files(s.out));
        PublishForm *form = command->form();
        QVERIFY(form && form->isVisible() && form->isEnded());
        QVERIFY2(form->stageLabel()->text().contains("Отправлено: "),
                 qPrintable(form->stageLabel()->text()));
        QVERIFY(form->closeButton()->isVisible());
        QVERIFY(!form->stopButton()->isVisible());
        QCOMPARE(form->progressBar()->value(), form->progressBar()->maximum());
        QTest::mouseClick(form->closeButton(), Qt::LeftButton);
        QTRY_VERIFY(!command->form());
        QCOMPARE(s.f.dialogs.pending(), 0);
    }

    // From the Run button's drop-down; a host not trusted, files not the gallery's left
    // alone, no target at all: each said, nothing sent that should not be.
    void publishFromTheRunMenu()
    {
        Setup s;
        START_SSHD(s.server.start(&startWhy));
        QVERIFY(s.server.trust(false));
        qputenv("HOME", QFile::encodeName(s.server.home()));
        QVERIFY(openBuilt(s));
        QMenu *menu = s.f.child<QMenu>("pmRun");
        QVERIFY(menu->actions().contains(s.f.action("acPublish")));

        // No target yet.
        s.f.dialogs.expectError();
        s.f.trigger("acPublish");
        QVERIFY(s.f.dialogs.last().text.contains("Публиковать в:"));
        QVERIFY(!s.f.window->publishCommand()->isPublishing());

        s.f.project()->setPublishTarget(s.server.url(s.remote));
        s.f.dialogs.expectChoice(1); // "Отмена"
        s.f.trigger("acPublish");
        QCOMPARE(waitForEnd(s), PublishOutcome::HostKeyRefused);
        QVERIFY(!QFileInfo::exists(s.remote));
        QVERIFY(s.f.window->publishCommand()->form()->stageLabel()->text().contains("не удалась"));

        QVERIFY(s.server.trust());
        QVERIFY(QDir().mkpath(s.remote));
        QVERIFY(testfiles::writeFile(s.remote + "/index.htm", "the host's own"));
        s.f.dialogs.expectQuestion(false);
        s.f.trigger("acPublish");
        QCOMPARE(waitForEnd(s), PublishOutcome::LeftAlone);
        QVERIFY(s.f.dialogs.last().text.contains(s.remote + "/index.htm"));
        QCOMPARE(testfiles::readAll(s.remote + "/index.htm"), QByteArray("the host's own"));
        QCOMPARE(s.f.dialogs.pending(), 0);
    }

    // "Остановить" while the connection hangs in the middle of a file: the publish stops
    // within moments, says so, and the window is free again.
    void stopWhileItHangs()
    {
        Setup s;
        START_SSHD(s.server.start(&startWhy));
        qputenv("HOME", QFile::encodeName(s.server.home()));
        QVERIFY(openBuilt(s));
        QVERIFY(testfiles::writeFile(s.out + "/a-large.bin", QByteArray(8 * 1024 * 1024, 'z')));
        sshd::PausingRelay relay(s.server.port(), 2 * 1024 * 1024);
        s.f.project()->setPublishTarget(s.server.url(s.remote, relay.port()));
        s.f.dialogs.expectChoice(0); // the relay's address is another host to known_hosts
        s.f.trigger("acPublish");
        QTRY_VERIFY_WITH_TIMEOUT(relay.paused(), 60000);
        PublishForm *form = s.f.window->publishCommand()->form();
        QVERIFY(form->stopButton()->isVisible());
        QTest::mouseClick(form->stopButton(), Qt::LeftButton);
        QCOMPARE(waitForEnd(s), PublishOutcome::Stopped);
        QVERIFY(form->stageLabel()->text().contains("остановлена"));
        QVERIFY(!s.f.window->isRunning());
        QVERIFY(s.f.action("acRun")->isEnabled());
        relay.cut();
    }

    // A server that wants a password gets one typed into the password field, asked each
    // time; it is kept nowhere.
    void passwordField()
    {
        Setup s;
        START_SSHD(s.server.start(&startWhy, "hostkey",
                                  "PasswordAuthentication yes\nPubkeyAuthentication no\n"
                                  "PermitRootLogin yes\nMaxAuthTries 10"));
        QVERIFY(s.server.trust());
        qputenv("HOME", QFile::encodeName(s.server.home()));
        QVERIFY(openBuilt(s));
        s.f.project()->setPublishTarget(s.server.url(s.remote));
        const QString secret = "typed-not-kept-0815";
        for (int round = 0; round < 2; ++round) {
            s.f.dialogs.expectPassword(secret);
            s.f.dialogs.expectPassword(secret);
            s.f.dialogs.expectPassword(QString()); // Cancel
            s.f.trigger("acPublish");
            QCOMPARE(waitForEnd(s), PublishOutcome::AuthFailed);
            QCOMPARE(s.f.dialogs.pending(), 0);
            QCOMPARE(s.f.dialogs.last().kind, FakeDialogs::Password);
            QVERIFY(s.f.dialogs.last().text.contains(QString("127.0.0.1:%1").arg(s.server.port())));
        }
        QVERIFY(s.f.window->fileCommands());
        QString error;
        QVERIFY(SaveProject(*s.f.project(), s.f.path("project/p.kpg"), &error));
        const QMap<QString, QByteArray> everything = testfiles::snapshot(s.f.dir.path(), false);
        for (auto it = everything.cbegin(); it != everything.cend(); ++it)
            QVERIFY2(!it.value().contains(secret.toUtf8()), qPrintable(it.key()));
    }
};

QTEST_MAIN(tst_PublishWindow)
#include "tst_publishwindow.moc"
