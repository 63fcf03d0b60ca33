// The windows on a real X server with a window manager (with-openbox.sh starts both): what
// the window manager shows as their titles, and their placement moved by the window manager,
// kept in the settings file and given back at the next showing, maximised included.
#include "appsetup.h"
#include "fakedialogs.h"
#include "formstorage.h"
#include "mainwindow.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "progressform.h"
#include "projecttreeview.h"
#include "resizepicall.h"
#include "testfiles.h"
#include "viewhtml.h"
#include "viewpic.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

using namespace fotolist;

namespace {

// The X server, the window manager and the program talk by messages; on a busy machine (all
// tests at once, under sanitizers) an answer can take seconds.
constexpr int XTimeout = 20000;

QString runTool(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString hexId(const QWidget *window)
{
    return QStringLiteral("0x%1").arg(window->winId(), 0, 16);
}

// The title as the window manager shows it.
QString shownTitle(const QWidget *window)
{
    const QString line = runTool("xprop", {"-notype", "-id", hexId(window), "_NET_WM_NAME"});
    const QRegularExpressionMatch match = QRegularExpression(" = \"(.*)\"\\n?$").match(line);
    return match.hasMatch() ? match.captured(1) : line;
}

// The place of the window's own area on the screen, as the X server has it.
QRect shownPlace(const QWidget *window)
{
    const QString info = runTool("xwininfo", {"-id", hexId(window)});
    const auto value = [&](const char *name) {
        const QRegularExpressionMatch match
            = QRegularExpression(QStringLiteral("%1:\\s+(-?\\d+)").arg(QLatin1String(name)))
                  .match(info);
        return match.captured(1).toInt();
    };
    return QRect(value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                 value("Height"));
}

// The window with the window manager's frame around it, as the X server has it, in the
// screen's own pixels: Qt's frameGeometry() is worked out from the window tree and, while the
// window manager is still framing the window on a busy machine, can come out empty.
QRect shownFrame(const QWidget *window)
{
    const QRect place = shownPlace(window);
    const QStringList extents
        = runTool("xprop", {"-id", hexId(window), "_NET_FRAME_EXTENTS"}).section('=', 1).split(',');
    if (extents.size() != 4)
        return QRect();
    const int left = extents[0].trimmed().toInt();
    const int right = extents[1].trimmed().toInt();
    const int top = extents[2].trimmed().toInt();
    const int bottom = extents[3].trimmed().toInt();
    return place.adjusted(-left, -top, right, bottom);
}

// The screen's available area in its own pixels.
QRect shownArea(const QWidget *window)
{
    const QRect area = window->screen()->availableGeometry();
    const qreal ratio = window->screen()->devicePixelRatio();
    return QRect(QPoint(qRound(area.x() * ratio), qRound(area.y() * ratio)),
                 QSize(qRound(area.width() * ratio), qRound(area.height() * ratio)));
}

QString shown(const QRect &rect)
{
    return QString("%1,%2 %3x%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// The window manager has taken the window in (it sets WM_STATE then): only now does it
// answer requests to move it.
bool managed(const QWidget *window)
{
    return runTool("xprop", {"-id", hexId(window), "WM_STATE"}).contains("Normal");
}

bool shownMaximised(const QWidget *window)
{
    return runTool("xprop", {"-id", hexId(window), "_NET_WM_STATE"})
        .contains("_NET_WM_STATE_MAXIMIZED_VERT");
}

void moveByWindowManager(const QWidget *window, const QRect &to)
{
    runTool(
        "wmctrl",
        {"-i", "-r", hexId(window), "-e",
         QStringLiteral("0,%1,%2,%3,%4").arg(to.x()).arg(to.y()).arg(to.width()).arg(to.height())});
}

void maximiseByWindowManager(const QWidget *window, bool on)
{
    runTool("wmctrl",
            {"-i", "-r", hexId(window), "-b",
             QString(on ? "add" : "remove") + ",maximized_vert,maximized_horz"});
}

// FOTOLIST_SHOTS names a folder for a picture of a window, frame and all, to look at.
void saveShot(QWidget *window, const QString &name)
{
    const QString shots = qEnvironmentVariable("FOTOLIST_SHOTS");
    if (shots.isEmpty())
        return;
    // The X server shows what was painted: paint now.
    window->repaint();
    QCoreApplication::processEvents();
    const QRect frame = window->frameGeometry().adjusted(-8, -8, 8, 8);
    window->screen()
        ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
        .save(QDir(shots).filePath(
            QStringLiteral("%1-%2x.png").arg(name).arg(window->devicePixelRatio())));
}

// The real modal run of a window, with the test's look at it while it is on the screen.
class ShowingDialogs : public FakeDialogs {
public:
    Inspector inspect;
    int execModal(QDialog *dialog) override { return showModal(dialog, inspect); }

    static int showModal(QDialog *dialog, const Inspector &inspect)
    {
        QTimer::singleShot(0, dialog, [dialog, inspect] {
            if (QTest::qWaitForWindowExposed(dialog))
                inspect(dialog);
            dialog->done(QDialog::Rejected);
        });
        return dialog->exec();
    }
};

} // namespace

class tst_XWindows : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;

    // Three showings of a window: the first where it was designed to be, moved there by the
    // window manager; the second where it was left, maximised there; the third maximised,
    // and restored to where it was left.
    void roundTrip(const std::function<void(const FakeDialogs::Inspector &)> &show,
                   const QString &title, const QRect &designed, const QRect &moved,
                   bool maximisable)
    {
        bool seen = false;
        show([&](QDialog *dialog) {
            seen = true;
            QTRY_VERIFY_WITH_TIMEOUT(managed(dialog), XTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(shownTitle(dialog), title, XTimeout);
            if (designed.isValid())
                QTRY_COMPARE_WITH_TIMEOUT(shownPlace(dialog), designed, XTimeout);
            moveByWindowManager(dialog, moved);
            QTRY_COMPARE_WITH_TIMEOUT(shownPlace(dialog), moved, XTimeout);
            // The window learns of its new place from the window manager a moment later.
            QTRY_COMPARE_WITH_TIMEOUT(dialog->geometry(), moved, XTimeout);
        });
        QVERIFY(seen);
        show([&](QDialog *dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(managed(dialog), XTimeout);
            QTRY_COMPARE_WITH_TIMEOUT(shownPlace(dialog), moved, XTimeout);
            if (maximisable) {
                maximiseByWindowManager(dialog, true);
                QTRY_VERIFY_WITH_TIMEOUT(shownMaximised(dialog), XTimeout);
                QTRY_VERIFY_WITH_TIMEOUT(dialog->isMaximized(), XTimeout);
            }
        });
        if (!maximisable)
            return;
        show([&](QDialog *dialog) {
            QTRY_VERIFY_WITH_TIMEOUT(managed(dialog), XTimeout);
            QTRY_VERIFY_WITH_TIMEOUT(shownMaximised(dialog), XTimeout);
            maximiseByWindowManager(dialog, false);
            QTRY_COMPARE_WITH_TIMEOUT(shownPlace(dialog), moved, XTimeout);
        });
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TEMP", m_temp.path().toUtf8());
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X server: run through with-openbox.sh");
        setApplicationTitle(QStringLiteral("Фотолист"));
    }

    // The main window's title with the marks of a modified project and of its file, as the
    // window manager shows it: nothing appended.
    void mainWindowTitles()
    {
        QTemporaryDir dir;
        FakeDialogs dialogs;
        TfrmMain window(dir.path(), &dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString base = QStringLiteral("Фотолист v 1.0.7.2");
        const QString file = dir.filePath("Поездка.kpg");
        QTRY_COMPARE_WITH_TIMEOUT(shownTitle(&window), base, XTimeout);
        window.project()->SetModified(true);
        QTRY_COMPARE_WITH_TIMEOUT(shownTitle(&window), base + " *", XTimeout);
        window.project()->setProjectFileName(file);
        window.FormActivate();
        QTRY_COMPARE_WITH_TIMEOUT(shownTitle(&window), base + " * [" + file + "]", XTimeout);
        window.project()->SetModified(false);
        QTRY_COMPARE_WITH_TIMEOUT(shownTitle(&window), base + " [" + file + "]", XTimeout);
    }

    // The progress window's percentage, and the main window's title beside it unchanged.
    void progressWindowTitle()
    {
        QTemporaryDir dir;
        FakeDialogs dialogs;
        TfrmMain window(dir.path(), &dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TProgressForm form(&dialogs, &window);
        form.Start("Фотолист", 4);
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.SetProgress(1);
        QTRY_COMPARE_WITH_TIMEOUT(shownTitle(&form), QString("Фотолист - 25%"), XTimeout);
        QTRY_COMPARE_WITH_TIMEOUT(shownTitle(&window), QString("Фотолист v 1.0.7.2"), XTimeout);
        form.Finish();
    }

    // Dragging with the mouse on a real X server, as a user does: two pictures selected with
    // Ctrl go together onto a picture of another theme, and a theme pressed and dragged goes
    // before another theme. xdotool moves the pointer in steps, since a drag starts only
    // once the pointer has gone some way with the button down.
    void dragByMouse()
    {
        QTemporaryDir dir;
        FakeDialogs dialogs;
        TfrmMain window(dir.path(), &dialogs);
        window.resize(700, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(managed(&window), XTimeout);
        window.activateWindow();
        Project *project = window.project();
        KpNode *a = project->AddThemeNode();
        KpNode *b = project->AddThemeNode();
        project->setThemeNode(a);
        for (const char *name : {"a1", "a2", "a3"})
            project->AddPicNode(dir.filePath(QString::fromLatin1(name) + ".jpg"), false);
        project->setThemeNode(b);
        project->AddPicNode(dir.filePath("b1.jpg"), false);
        ProjectTreeView *tree = window.tvTree();
        tree->expandAll();
        KpNode *a1 = a->child(0);
        KpNode *a3 = a->child(2);
        KpNode *b1 = b->child(0);

        const auto centre = [&](KpNode *node) {
            const QRect rect = tree->visualRect(window.treeModel()->indexOf(node));
            return tree->viewport()->mapToGlobal(rect.center()) * tree->devicePixelRatio();
        };
        const auto drag = [&](KpNode *from, KpNode *to) {
            const QPoint p = centre(from);
            const QPoint q = centre(to);
            QStringList steps {"mousemove", QString::number(p.x()), QString::number(p.y()),
                               "mousedown", "1"};
            for (int i = 1; i <= 8; ++i) {
                const QPoint at = p + (q - p) * i / 8;
                steps << "sleep"
                      << "0.1"
                      << "mousemove" << QString::number(at.x()) << QString::number(at.y());
            }
            steps << "sleep"
                  << "0.3"
                  << "mouseup"
                  << "1";
            auto *xdotool = new QProcess(&window);
            xdotool->start("xdotool", steps);
            return xdotool;
        };
        // Clicks come from the X server too, so that Qt sees the keyboard as the server has it.
        const auto click = [&](KpNode *node, bool ctrl) {
            const QPoint at = centre(node);
            QStringList steps {"mousemove", QString::number(at.x()), QString::number(at.y())};
            if (ctrl)
                steps << "keydown"
                      << "ctrl";
            steps << "click"
                  << "1";
            if (ctrl)
                steps << "keyup"
                      << "ctrl";
            QProcess xdotool;
            xdotool.start("xdotool", steps);
            QVERIFY(xdotool.waitForFinished(XTimeout));
        };
        // The first of them selected before, so that two clicks are never taken for a double one.
        tree->selectNode(a1);
        click(a3, true);
        QTRY_COMPARE_WITH_TIMEOUT(tree->selectedNodes(), (QList<KpNode *> {a1, a3}), XTimeout);
        saveShot(&window, "tree-two-selected");
        QProcess *first = drag(a1, b1);
        QTRY_COMPARE_WITH_TIMEOUT(b->childCount(), 3, XTimeout);
        QCOMPARE(b->child(0), a1);
        QCOMPARE(b->child(1), a3);
        QCOMPARE(b->child(2), b1);
        QCOMPARE(a->childCount(), 1);
        // Its end may have come while the drop was awaited: waitForFinished() is false then.
        const auto ended = [](QProcess *process) {
            return (process->state() == QProcess::NotRunning || process->waitForFinished(XTimeout))
                && process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0;
        };
        QVERIFY(ended(first));
        saveShot(&window, "tree-two-moved");

        tree->selectNode(b);
        QTRY_COMPARE_WITH_TIMEOUT(tree->selectedNodes(), QList<KpNode *> {b}, XTimeout);
        QProcess *second = drag(b, a);
        QTRY_COMPARE_WITH_TIMEOUT(project->ProjectNode()->child(0), b, XTimeout);
        QCOMPARE(project->ProjectNode()->child(1), a);
        QVERIFY(project->Modified());
        QVERIFY(ended(second));
    }

    // The end of a run on a real screen: the window no longer busy, its caption without a
    // percentage, both buttons inside it, and all of it with its frame on the screen.
    void progressWindowEnd()
    {
        QTemporaryDir dir;
        FakeDialogs dialogs;
        TfrmMain window(dir.path(), &dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString page = dir.filePath("index.htm");
        QFile file(page);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        auto *form = new TProgressForm(&dialogs, &window);
        form->Start("Фотолист", 4);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        form->SetProgress(4);
        form->Finish();
        form->showFinished(page);
        QVERIFY(QTest::qWaitForWindowExposed(form));
        QTRY_COMPARE_WITH_TIMEOUT(shownTitle(form), QString("Фотолист"), XTimeout);
        QTRY_VERIFY_WITH_TIMEOUT(managed(form), XTimeout);
        const QRect place = shownPlace(form);
        QCOMPARE(place.size(), form->size() * form->devicePixelRatio());
        QVERIFY(form->screen()->availableGeometry().contains(form->frameGeometry()));
        for (QPushButton *button : {form->openGalleryButton(), form->closeButton()}) {
            QVERIFY(button->isVisible());
            QVERIFY(form->rect().contains(button->geometry()));
        }
        QVERIFY(!QApplication::overrideCursor());
        QTRY_COMPARE_WITH_TIMEOUT(shownPlace(form).size(), form->size() * form->devicePixelRatio(),
                                  XTimeout);
        saveShot(form, "progress-end");
        QTest::keyClick(form, Qt::Key_Escape);
        QTRY_VERIFY(!window.findChild<TProgressForm *>());
    }

    // The help window comes up over the main window, frame and all on the screen, also when
    // the main window lies low on it.
    void helpWindowOnTheScreen()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("Help"));
        QVERIFY(
            QFile::copy(FOTOLIST_SOURCE_DIR "/help/index.html", dir.filePath("Help/index.html")));
        FakeDialogs dialogs;
        TfrmMain window(dir.path(), &dialogs);
        window.setGeometry(300, 560, 743, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.acHelpExecute();
        QWidget *help = window.helpWindow();
        QVERIFY(help);
        QTRY_VERIFY_WITH_TIMEOUT(managed(help), XTimeout);
        QTRY_VERIFY2_WITH_TIMEOUT(
            shownArea(help).contains(shownFrame(help)),
            qPrintable(shown(shownFrame(help)) + " in " + shown(shownArea(help))), XTimeout);
        help->close();
    }

    // With nothing kept (a first start), the window's designed place is fitted to the
    // screen too: at twice the scale, 743x582 is more than the screen holds.
    void firstStartOnTheScreen()
    {
        QFile::remove(SettingsFile());
        QTemporaryDir dir;
        FakeDialogs dialogs;
        TfrmMain window(dir.path(), &dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY_WITH_TIMEOUT(managed(&window), XTimeout);
        QTRY_VERIFY2_WITH_TIMEOUT(
            shownArea(&window).contains(shownFrame(&window)),
            qPrintable(shown(shownFrame(&window)) + " in " + shown(shownArea(&window))), XTimeout);
    }

    void pictureViewer()
    {
        QFile::remove(SettingsFile());
        ShowingDialogs dialogs;
        roundTrip(
            [&](const FakeDialogs::Inspector &inspect) {
                dialogs.inspect = inspect;
                TfrmViewPic viewer(&dialogs);
                QImage picture(40, 30, QImage::Format_RGB32);
                picture.fill(Qt::darkGreen);
                viewer.ShowPicture("Горы <1>", picture);
            },
            "Горы <1>", QRect(362, 218, 459, 364), QRect(300, 150, 520, 400), true);
    }

    void templateViewer()
    {
        QFile::remove(SettingsFile());
        const QString file = m_temp.filePath("тема.htm");
        QVERIFY(testfiles::writeFile(file, "<html>~InsertCaption~</html>"));
        ShowingDialogs dialogs;
        roundTrip(
            [&](const FakeDialogs::Inspector &inspect) {
                dialogs.inspect = inspect;
                TfrmViewHTML viewer(&dialogs, {"~InsertBack0~"});
                viewer.ShowTemplate(file);
            },
            file, QRect(314, 185, 630, 463), QRect(200, 120, 700, 500), true);
    }

    void sizeChooser()
    {
        QFile::remove(SettingsFile());
        roundTrip(
            [&](const FakeDialogs::Inspector &inspect) {
                TfrmResizePicAll chooser;
                chooser.prepare();
                ShowingDialogs::showModal(&chooser, inspect);
            },
            "Выбрать", QRect(), QRect(420, 300, 277, 91), false);
    }
};

QTEST_MAIN(tst_XWindows)
#include "tst_xwindows.moc"
