#include "appsetup.h"
#include "dialogs.h"
#include "fakedialogs.h"
#include "formstorage.h"
#include "kplabel.h"
#include "mainwindow.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "projecttreeview.h"
#include "testfiles.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <sys/stat.h>

using namespace fotolist;

namespace {

const QString OwnHint = QStringLiteral("Дополнитьная информация о программе.\r\n");

struct MainWindow {
    QTemporaryDir dir;
    FakeDialogs dialogs;
    TfrmMain window {dir.path(), &dialogs};

    bool exposed()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

// What a Russian desktop user meets around the windows: Qt's own texts in Russian, the file
// dialogs' titles, their start folder and picture pane, menu items' hints, tabs at the
// smallest window size.
class tst_WindowDetails : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TEMP", m_temp.path().toUtf8());
        // The file dialogs keep the folders they showed in Qt's own settings: the test's go
        // to the test settings, not into the user's history.
        QStandardPaths::setTestModeEnabled(true);
        setApplicationTitle(QStringLiteral("Фотолист"));
        QVERIFY2(installQtTranslations(), qPrintable("no qtbase_ru in " + qtTranslationsFolder()));
    }

    // The titles are the windows' own: no application name is appended to them.
    void titlesHaveNoDisplayName()
    {
        QVERIFY(QGuiApplication::applicationDisplayName().isEmpty());
        QCOMPARE(applicationTitle(), QString("Фотолист"));
    }

    void qtSpeaksRussian()
    {
        QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Yes
                             | QDialogButtonBox::No);
        QCOMPARE(box.button(QDialogButtonBox::Cancel)->text(), QString("Отмена"));
        QCOMPARE(box.button(QDialogButtonBox::Yes)->text().remove('&'), QString("Да"));
        QCOMPARE(box.button(QDialogButtonBox::No)->text().remove('&'), QString("Нет"));
    }

    void fileDialogs_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("button");
        QTest::newRow("open") << false << QString() << "Открыть"
                              << "Открыть";
        QTest::newRow("save") << true << QString() << "Сохранить как"
                              << "Сохранить";
        QTest::newRow("own caption") << false << "Выбрать шаблон"
                                     << "Выбрать шаблон"
                                     << "Открыть";
    }

    // The dialog as the user sees it: its title, its accept button and its labels in Russian.
    void fileDialogs()
    {
        QFETCH(bool, save);
        QFETCH(QString, caption);
        QFETCH(QString, title);
        QFETCH(QString, button);
        QFileDialog dialog;
        FileDialogRequest request;
        request.caption = caption;
        request.directory = m_temp.path();
        prepareFileDialog(dialog, request, save);
        QCOMPARE(dialog.windowTitle(), title);
        auto *buttons = dialog.findChild<QDialogButtonBox *>();
        QVERIFY(buttons);
        QStringList texts;
        for (QAbstractButton *b : buttons->buttons())
            texts << b->text().remove('&');
        QVERIFY2(texts.contains(button) && texts.contains("Отмена"), qPrintable(texts.join(", ")));
        QStringList labels;
        for (QLabel *label : dialog.findChildren<QLabel *>())
            labels << label->text().remove('&');
        QVERIFY2(labels.contains("Имя файла:"), qPrintable(labels.join(", ")));
        QCOMPARE(QDir(dialog.directory()).canonicalPath(), QDir(m_temp.path()).canonicalPath());
    }

    void saneStartFolder_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("kept");
        QTest::newRow("a normal folder") << m_temp.path() << true;
        QTest::newRow("with a trailing slash") << m_temp.path() + "/" << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("/proc/self") << "/proc/self" << false;
        QTest::newRow("/proc") << "/proc" << false;
        QTest::newRow("/sys/kernel") << "/sys/kernel" << false;
        QTest::newRow("/dev") << "/dev" << false;
        QTest::newRow("a FIFO") << m_temp.filePath("fifo") << false;
        QTest::newRow("a file") << m_temp.filePath("file.txt") << false;
        QTest::newRow("missing") << m_temp.filePath("nothing/here") << false;
        QTest::newRow("a link into /proc") << m_temp.filePath("toproc") << false;
    }

    void saneStartFolder()
    {
        QFETCH(QString, folder);
        QFETCH(bool, kept);
        ::mkfifo(QFile::encodeName(m_temp.filePath("fifo")).constData(), 0600);
        testfiles::writeFile(m_temp.filePath("file.txt"), "x");
        QFile::link("/proc/self", m_temp.filePath("toproc"));
        QCOMPARE(fotolist::saneStartFolder(folder), kept ? folder : QDir::homePath());
    }

    // The picture dialog's pane: the size of the picture under the cursor, nothing for a file
    // that is not a picture, missing, or one that would block.
    void picturePane()
    {
        const QString jpeg = m_temp.filePath("картинка.jpg");
        QVERIFY(testfiles::writeJpeg(jpeg, 80, 20));
        const QString fifo = m_temp.filePath("pane-fifo.jpg");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QFileDialog dialog;
        FileDialogRequest request;
        request.directory = m_temp.path();
        request.preview = true;
        prepareFileDialog(dialog, request, false);
        auto *pane = dialog.findChild<QWidget *>("picturePane");
        QVERIFY(pane);
        auto *size = pane->findChild<QLabel *>("lblSize");
        QVERIFY(size);
        for (const QString &cleared :
             {fifo, m_temp.filePath("missing.jpg"), QString("/dev/zero"), QString()}) {
            Q_EMIT dialog.currentChanged(jpeg);
            QCOMPARE(size->text(), QString("80 x 20"));
            Q_EMIT dialog.currentChanged(cleared);
            QVERIFY2(size->text().isEmpty(), qPrintable(cleared));
        }
        // A save dialog has no pane; the pane widens the dialog rather than narrowing the list.
        QFileDialog saving;
        prepareFileDialog(saving, request, true);
        QVERIFY(!saving.findChild<QWidget *>("picturePane"));
        QVERIFY(dialog.width() >= saving.width() + pane->sizeHint().width());
    }

    // Hovering a menu item shows its hint in the hint panel, as a tool button does; an item
    // without one shows the window's own hint, not the previous item's.
    void menuHints()
    {
        MainWindow shown;
        QVERIFY(shown.exposed());
        TfrmMain &window = shown.window;
        FakeDialogs &dialogs = shown.dialogs;
        auto *hint = window.findChild<TKpLabel *>("lblHint");
        QVERIFY(hint);

        const auto hover = [](QMenu *menu, const char *name) {
            QAction *action = menu->findChild<QAction *>(name);
            if (!action) {
                for (QAction *item : menu->actions()) {
                    if (item->objectName() == QLatin1String(name))
                        action = item;
                }
            }
            QVERIFY2(action, name);
            QTest::mouseMove(menu, menu->actionGeometry(action).center());
            QTRY_COMPARE(menu->activeAction(), action);
        };
        // A theme selected, so that the item to delete it is enabled: a disabled item gets no
        // hover.
        window.findChild<QAction *>("acAddTheme")->trigger();
        KpNode *theme = window.project()->ProjectNode()->lastChild();
        window.tvTree()->setCurrentIndex(window.treeModel()->indexOf(theme));
        QMenu *pmTree = window.findChild<QMenu *>("pmTree");
        QMenu *pmRun = window.findChild<QMenu *>("pmRun");
        QVERIFY(pmTree && pmRun);

        pmTree->popup(window.mapToGlobal(QPoint(40, 200)));
        QVERIFY(QTest::qWaitForWindowExposed(pmTree));
        hover(pmTree, "acDelete");
        QCOMPARE(hint->text(),
                 QString("Удаляет ветку из списка (Delete).\r\nЕсли ветка имеет вложения, тогда "
                         "удаляются и они."));
        hover(pmTree, "acAddTheme");
        QVERIFY2(hint->text().startsWith(OwnHint), qPrintable(hint->text()));
        pmTree->hide();

        pmRun->popup(window.mapToGlobal(QPoint(40, 40)));
        QVERIFY(QTest::qWaitForWindowExposed(pmRun));
        hover(pmRun, "acRunPicOnly");
        QCOMPARE(hint->text(), QString("Создать только картинки"));
        pmRun->hide();
        QCOMPARE(dialogs.pending(), 0);
    }

    // Each box of the real dialogs carries the icon of what it is: only a question asks.
    void messageBoxIcons_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<int>("icon");
        QTest::newRow("question") << "question" << int(QMessageBox::Question);
        QTest::newRow("warning") << "warning" << int(QMessageBox::Warning);
        QTest::newRow("error") << "error" << int(QMessageBox::Critical);
        QTest::newRow("information") << "information" << int(QMessageBox::Information);
    }
    void messageBoxIcons()
    {
        QFETCH(QString, box);
        QFETCH(int, icon);
        int shown = -1;
        bool wideEnough = false;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto *open = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                shown = int(open->icon());
                // Wide enough for its title and the title bar's buttons: never cut.
                QFont bold = open->font();
                bold.setBold(true);
                wideEnough = open->width()
                    >= QFontMetrics(bold).horizontalAdvance(open->windowTitle()) + 100;
                open->done(0);
            }
        });
        closer.start(10);
        QtDialogs dialogs;
        if (box == "question")
            dialogs.question(nullptr, "Подтверждение", "Остановить процесс?");
        else if (box == "warning")
            dialogs.warning(nullptr, "Фотолист", "Осторожно");
        else if (box == "error")
            dialogs.error(nullptr, "Фотолист", "Ошибка");
        else
            dialogs.information(nullptr, "Подписи из фотографий", "Готово");
        QCOMPARE(shown, icon);
        QVERIFY(wideEnough);
    }

    // At the window's smallest size every property page can still be reached with the mouse:
    // the tab bar lies inside the window, and a tab not shown is brought in by the scroll
    // buttons and then clicked.
    void tabsReachableAtSmallestSize()
    {
        MainWindow shown;
        QVERIFY(shown.exposed());
        TfrmMain &window = shown.window;
        window.resize(window.minimumSize());
        QTRY_COMPARE(window.size(), window.minimumSize());
        // The window's designed smallest size, and what it holds fits into it: the tree
        // keeps its 250 pixels and nothing is cut off at the right.
        QCOMPARE(window.minimumSize(), QSize(320, 200));
        QVERIFY2(window.minimumSizeHint().width() <= 320,
                 qPrintable(QString::number(window.minimumSizeHint().width())));
        QVERIFY(window.findChild<QWidget *>("tvTree")->width() >= 250);

        auto *pgMain = window.findChild<QTabWidget *>("pgMain");
        QTabBar *bar = pgMain->tabBar();
        const QRect barInWindow(bar->mapTo(&window, QPoint(0, 0)), bar->size());
        QVERIFY2(window.rect().contains(barInWindow),
                 qPrintable(QString("%1 %2").arg(barInWindow.right()).arg(window.width())));

        // The part of the bar the scroll buttons leave to the tabs.
        QRect free = bar->rect();
        QToolButton *forward = nullptr;
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            if (!button->isVisible())
                continue;
            if (button->geometry().center().x() > bar->width() / 2) {
                free.setRight(std::min(free.right(), button->geometry().left() - 1));
                if (button->arrowType() == Qt::RightArrow)
                    forward = button;
            } else {
                free.setLeft(std::max(free.left(), button->geometry().right() + 1));
            }
        }
        pgMain->setCurrentIndex(0);
        for (int i = 0; i < bar->count(); ++i) {
            if (!bar->isTabEnabled(i))
                continue;
            for (int clicks = 0; !free.contains(bar->tabRect(i)) && clicks < 20; ++clicks) {
                QVERIFY2(forward && forward->isEnabled(),
                         qPrintable(bar->tabText(i) + " cannot be reached"));
                QTest::mouseClick(forward, Qt::LeftButton);
            }
            QVERIFY2(free.contains(bar->tabRect(i)), qPrintable(bar->tabText(i) + " is cut"));
            QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(i).center());
            QCOMPARE(pgMain->currentIndex(), i);
        }
    }
};

QTEST_MAIN(tst_WindowDetails)
#include "tst_windowdetails.moc"
