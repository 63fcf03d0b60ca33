// The window's commands on what the photos say: captions from the photos for a theme and for
// the whole project, and a theme ordered by date taken or by file name.

#include "fakedialogs.h"
#include "mainwindow.h"
#include "metafixture.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "photocommands.h"
#include "projecttreeview.h"
#include "testfiles.h"
#include "treecommands.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace fotolist;
using namespace metafixture;

// Each test gets a new window from init() and works it as a user would: addTheme() and select()
// prepare the project, an action is triggered, and the models, widgets and last dialog are
// compared. A dialog's answer has to be queued in m_dialogs before the action that opens it. The
// photos are written to m_temp, which lasts for the whole run, so a file from one test is still
// there in the next.
class tst_PhotoCommands : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;
    FakeDialogs m_dialogs;
    // Built with the address of m_dialogs, so it is declared after it and destroyed first; null
    // between cleanup() and the next init().
    std::unique_ptr<TfrmMain> m_window;

    Project *project() const { return m_window->project(); }
    QAction *action(const char *name) const
    {
        // findChild() returns null when no action has this object name, so the spelling must match
        // exactly.
        return m_window->findChild<QAction *>(QLatin1String(name));
    }

    void select(KpNode *node)
    {
        ProjectTreeView *tree = m_window->tvTree();
        const QModelIndex index = m_window->treeModel()->indexOf(node);
        // The row must be inside the viewport before the click, or the centre of its rectangle
        // would not be a point the click can hit.
        tree->scrollTo(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                          tree->visualRect(index).center());
    }

    // A theme of photos through the real commands; each photo written with its segments.
    KpNode *addTheme(const QList<std::pair<QString, QList<QByteArray>>> &photos)
    {
        action("acAddTheme")->trigger();
        // The new theme is picked up as the project node's last child, so this relies on the
        // command appending it.
        KpNode *theme = project()->ProjectNode()->lastChild();
        QStringList files;
        for (const auto &[name, segments] : photos) {
            const QString file = m_temp.filePath(name);
            testfiles::writeFile(file, jpegWith(segments));
            files.append(file);
        }
        select(theme);
        // Queued before the trigger, because the command asks for its files while trigger() is
        // still running.
        m_dialogs.expectOpen(files);
        action("acAddFile")->trigger();
        return theme;
    }

    static QStringList names(const KpNode *theme)
    {
        QStringList list;
        for (const KpNode *node : theme->children())
            list.append(QFileInfo(picObject(node)->Path()).fileName());
        return list;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // Set before the first window is built, so that whatever looks up TEMP finds the test
        // folder.
        qputenv("TEMP", m_temp.path().toUtf8());
    }

    void init()
    {
        m_dialogs.clear();
        m_window = std::make_unique<TfrmMain>(m_temp.path(), &m_dialogs);
        m_window->show();
        // The clicks in select() need a window that is laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void cleanup()
    {
        m_dialogs.clear();
        m_window.reset();
    }

    void itemsInTheTreeMenu()
    {
        const QMenu *change = m_window->treeCommands()->pmTree()->findChild<QMenu *>(
            QStringLiteral("pmTreeChange"));
        // QVERIFY leaves the test on failure, which keeps the loop below from dereferencing null.
        QVERIFY(change);
        for (const char *name : {"acCaptionsFromPhotos", "acSortByDate", "acSortByName"}) {
            QVERIFY2(change->actions().contains(action(name)), name);
            QVERIFY(!action(name)->statusTip().isEmpty());
        }
        QCOMPARE(action("acSortByDate")->text(), QStringLiteral("Упорядочить по дате съёмки"));
        QCOMPARE(action("acSortByName")->text(), QStringLiteral("Упорядочить по имени файла"));
        // The project node without themes: nothing to do.
        select(project()->ProjectNode());
        QVERIFY(!action("acCaptionsFromPhotos")->isEnabled());
        QVERIFY(!action("acSortByDate")->isEnabled());
    }

    void captionsForThemeThenProject()
    {
        // One photo for each case: a.jpg carries a caption, b.jpg carries one but gets a caption
        // of its own below, and c.jpg carries none and relies on a text file beside it.
        KpNode *first
            = addTheme({{"a.jpg", {iptcSegment(QStringLiteral("Эрмитаж").toUtf8(), true)}},
                        {"b.jpg", {iptcSegment("kept", true)}},
                        {"c.jpg", {}}});
        // The text file is named after the whole photo name plus ".txt"; its line ending must not
        // end up in the caption.
        testfiles::writeFile(m_temp.filePath("c.jpg.txt"),
                             QStringLiteral("Дворцовая площадь\r\n").toUtf8());
        picObject(first->child(1))->SetCaption(QStringLiteral("Моя подпись"));
        KpNode *second
            = addTheme({{"d.jpg", {exifSegment({{ImageDescription, 2, ascii("Нева")}}, {})}}});
        // Building the themes changes the project, so the flag is reset to let only the caption
        // command set it again.
        project()->SetModified(false);

        // A picture is selected, not its theme, yet the command covers all three pictures of that
        // theme.
        select(first->child(0));
        QCOMPARE(action("acCaptionsFromPhotos")->text(), QStringLiteral("Подписи из фотографий"));
        m_dialogs.expectWarning();
        action("acCaptionsFromPhotos")->trigger();
        // a.jpg and c.jpg are filled (2), b.jpg keeps its own text (1), and no photo is left
        // without a caption (0).
        QCOMPARE(m_dialogs.last().text,
                 QStringLiteral("Заполнено подписей: 2.\rНаписанные раньше оставлены: 1.\rВ "
                                "фотографиях нет подписи: 0."));
        QCOMPARE(picObject(first->child(0))->Caption(), QStringLiteral("Эрмитаж"));
        QCOMPARE(picObject(first->child(1))->Caption(), QStringLiteral("Моя подпись"));
        QCOMPARE(picObject(first->child(2))->Caption(), QStringLiteral("Дворцовая площадь"));
        // The second theme is untouched so far: its picture still has the file name as its
        // caption.
        QCOMPARE(picObject(second->child(0))->Caption(), QStringLiteral("d.jpg"));
        QVERIFY(project()->Modified());
        QVERIFY(m_window->windowTitle().contains(QLatin1String(" *")));
        // The current picture's page shows its new caption, the tree its new text.
        QCOMPARE(m_window->findChild<QLineEdit *>(QStringLiteral("mePicCaption"))->text(),
                 QStringLiteral("Эрмитаж"));
        QVERIFY(first->child(0)->text().startsWith(QStringLiteral("Эрмитаж <")));

        // On the project node the command takes every theme.
        select(project()->ProjectNode());
        QCOMPARE(action("acCaptionsFromPhotos")->text(),
                 QStringLiteral("Подписи из фотографий во всех темах"));
        QVERIFY(action("acCaptionsFromPhotos")->isEnabled());
        m_dialogs.expectWarning();
        action("acCaptionsFromPhotos")->trigger();
        // Only d.jpg is new (1). The three pictures of the first theme count as written earlier,
        // including the two that the first pass filled.
        QCOMPARE(m_dialogs.last().text,
                 QStringLiteral("Заполнено подписей: 1.\rНаписанные раньше оставлены: 3.\rВ "
                                "фотографиях нет подписи: 0."));
        QCOMPARE(picObject(second->child(0))->Caption(), QStringLiteral("Нева"));
        QCOMPARE(m_dialogs.pending(), 0);
    }

    void sortTheme()
    {
        const auto taken = [](const char *date) {
            return QList<QByteArray> {exifSegment({}, {{DateTimeOriginal, 2, ascii(date)}})};
        };
        // The order of adding (10, 2, 1) differs from both the name order (1, 2, 10) and the date
        // order (10, 1, 2), so a sort that did nothing would fail either check.
        KpNode *theme = addTheme({{"IMG_10.jpg", taken("2021:01:01 10:00:00")},
                                  {"IMG_2.jpg", taken("2023:01:01 10:00:00")},
                                  {"IMG_1.jpg", taken("2022:01:01 10:00:00")}});
        KpNode *picked = theme->child(0);
        select(picked);
        project()->SetModified(false);

        action("acSortByName")->trigger();
        // Numbers in names compare by value: a plain character comparison would put IMG_10 before
        // IMG_2.
        QCOMPARE(names(theme), (QStringList {"IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg"}));
        QVERIFY(project()->Modified());
        // The view follows the moves: its rows are the nodes, and the picked picture stays picked.
        const QModelIndex parent = m_window->treeModel()->indexOf(theme);
        for (int row = 0; row < 3; ++row)
            QCOMPARE(m_window->treeModel()->nodeOf(m_window->treeModel()->index(row, 0, parent)),
                     theme->child(row));
        // The picked node has moved from row 0 to row 2, so a selection kept by row instead of by
        // node would now point at IMG_1.jpg.
        QCOMPARE(m_window->tvTree()->selectedNode(), picked);
        QCOMPARE(project()->PicNode(), picked);

        action("acSortByDate")->trigger();
        // Oldest first: 2021, 2022, 2023, which takes the picked picture back to row 0.
        QCOMPARE(names(theme), (QStringList {"IMG_10.jpg", "IMG_1.jpg", "IMG_2.jpg"}));
        QCOMPARE(m_window->tvTree()->selectedNode(), picked);
        QCOMPARE(m_dialogs.pending(), 0);
    }
};

// The .moc include that follows is needed because the Q_OBJECT class is defined in this source
// file, not in a header.
QTEST_MAIN(tst_PhotoCommands)
#include "tst_photocommands.moc"
