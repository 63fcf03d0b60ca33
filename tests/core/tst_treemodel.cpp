/*
 * Drives a TreeModel over a real Project and checks that its rows, data roles, signals and drag
 * and drop follow the node tree. Each test builds its own Fixture, changes the tree through the
 * project, the tree or a drop, and reads the outcome back through the model. The fixture attaches
 * a QAbstractItemModelTester before it adds a node, so the row signals are checked while it fills
 * as well as in the test. Moves and drop rules are data driven: the _data slot lists the cases and
 * the slot of the same name runs once for each.
 */
#include "model/project.h"
#include "model/treemodel.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace fotolist;

class tst_TreeModel : public QObject {
    Q_OBJECT

private:
    // A project with two themes of three and two pictures.
    struct Fixture {
        // The order of these members matters: model is built from project.tree(), and since
        // destruction runs backwards the tester goes first, then the model, and the project with
        // its tree last.
        Project project;
        TreeModel model {project.tree()};
        std::unique_ptr<QAbstractItemModelTester> tester;
        KpNode *theme1 = nullptr;
        KpNode *theme2 = nullptr;

        Fixture()
        {
            // In QtTest mode a broken model rule becomes a failure of the running test.
            tester = std::make_unique<QAbstractItemModelTester>(
                &model, QAbstractItemModelTester::FailureReportingMode::QtTest);
            project.NewProject("/p");
            theme1 = project.AddThemeNode();
            theme2 = project.AddThemeNode();
            // AddPicNode names no theme, so the one to receive the next pictures is set before
            // each batch.
            project.setThemeNode(theme1);
            for (const char *file : {"/a/1.jpg", "/a/2.jpg", "/a/3.jpg"})
                project.AddPicNode(file, false);
            project.setThemeNode(theme2);
            for (const char *file : {"/b/4.jpg", "/b/5.jpg"})
                project.AddPicNode(file, false);
        }

        // Reads the display texts through the model alone, so that comparing them with the nodes'
        // own text() compares two separate paths.
        QStringList texts(const KpNode *parent) const
        {
            QStringList list;
            const QModelIndex index = model.indexOf(parent);
            for (int row = 0; row < model.rowCount(index); ++row)
                list << model.index(row, 0, index).data().toString();
            return list;
        }
    };

private Q_SLOTS:
    void followsTheTree()
    {
        Fixture f;
        QCOMPARE(f.model.rowCount(), 1);
        const QModelIndex root = f.model.index(0, 0);
        QCOMPARE(root.data().toString(), "NewProject <" + Project::defaultOutputFolder("/p") + ">");
        QCOMPARE(root.data(TreeModel::KindRole).toInt(), int(nkProject));
        QCOMPARE(root.data(TreeModel::ImageIndexRole).toInt(), 1);
        QCOMPARE(f.model.rowCount(root), 2);
        // Display is the node text, which the data objects render.
        QStringList expected;
        for (const KpNode *child : f.theme1->children())
            expected << child->text();
        QCOMPARE(f.texts(f.theme1), expected);
        // Fixes one real value, since the two lists above would also match if both held the same
        // wrong texts.
        QVERIFY(expected.first().startsWith("1.jpg"));
        const QModelIndex pic = f.model.indexOf(f.theme1->child(1));
        // Checks the round trip from node to index and back, then that the parent index agrees
        // with the theme's own.
        QCOMPARE(f.model.nodeOf(pic), f.theme1->child(1));
        QCOMPARE(f.model.parent(pic), f.model.indexOf(f.theme1));
        QCOMPARE(pic.data(TreeModel::KindRole).toInt(), int(nkPicture));

        // A caption change is a data change of that row only.
        QSignalSpy changed(&f.model, &QAbstractItemModel::dataChanged);
        // The caption is set on the data object and not through the model, so the signal must find
        // its way from there to the right row.
        zeObject(f.theme1->child(1))->SetCaption("Мост");
        QVERIFY(changed.count() >= 1);
        // Argument 0 of dataChanged is the top left index of the changed range.
        QCOMPARE(changed.last().at(0).value<QModelIndex>(), pic);
        QVERIFY(pic.data().toString().startsWith("Мост"));

        // Removing a theme removes its rows; the tester checks the signals.
        f.project.tree()->removeNode(f.theme1);
        QCOMPARE(f.model.rowCount(root), 1);
        // With theme1 gone theme2 has moved from row 1 to row 0, so its index is looked up again.
        QCOMPARE(f.model.rowCount(f.model.indexOf(f.theme2)), 2);
        f.project.NewProject("/q");
        // The root index is fetched anew because a plain QModelIndex is not kept up to date across
        // changes such as NewProject.
        QCOMPARE(f.model.rowCount(f.model.index(0, 0)), 0);
    }

    void decorationComesFromTheProvider()
    {
        Fixture f;
        QVERIFY(!f.model.index(0, 0).data(Qt::DecorationRole).isValid());
        // The provider receives the image index and its result is the decoration: the project's
        // index 1 gives 10, and 80 for a picture means index 8.
        f.model.setDecorationProvider([](int image) { return QVariant(image * 10); });
        QCOMPARE(f.model.index(0, 0).data(Qt::DecorationRole).toInt(), 10);
        QCOMPARE(f.model.indexOf(f.theme1->child(0)).data(Qt::DecorationRole).toInt(), 80);
    }

    // fromTheme and from pick the dragged picture, toTheme and to the picture it is dropped on,
    // all counted from 0 before the move. The last two columns are the captions expected in each
    // theme afterwards.
    void moves_data()
    {
        QTest::addColumn<int>("fromTheme");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("toTheme");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        const QStringList a {"1.jpg", "2.jpg", "3.jpg"};
        const QStringList b {"4.jpg", "5.jpg"};
        // A dropped picture lands before its target: 1.jpg dropped on 3.jpg (row 2) gives 2, 1, 3,
        // so it ends in row 1 and not in row 2.
        QTest::newRow("down within a theme")
            << 0 << 0 << 0 << 2 << QStringList {"2.jpg", "1.jpg", "3.jpg"} << b;
        QTest::newRow("up within a theme")
            << 0 << 2 << 0 << 0 << QStringList {"3.jpg", "1.jpg", "2.jpg"} << b;
        // Before the next picture: the order stays and the views are not told of a move.
        QTest::newRow("onto the next one") << 0 << 0 << 0 << 1 << a << b;
        // 2.jpg leaves the first theme and is dropped on 5.jpg, so it comes between 4.jpg and
        // 5.jpg.
        QTest::newRow("into another theme") << 0 << 1 << 1 << 1 << QStringList {"1.jpg", "3.jpg"}
                                            << QStringList {"4.jpg", "2.jpg", "5.jpg"};
        QTest::newRow("last into first")
            << 1 << 1 << 0 << 0 << QStringList {"5.jpg", "1.jpg", "2.jpg", "3.jpg"}
            << QStringList {"4.jpg"};
    }

    void moves()
    {
        QFETCH(int, fromTheme);
        QFETCH(int, from);
        QFETCH(int, toTheme);
        QFETCH(int, to);
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        Fixture f;
        KpNode *themes[] = {f.theme1, f.theme2};
        KpNode *node = themes[fromTheme]->child(from);
        KpNode *target = themes[toTheme]->child(to);
        const QModelIndex nodeIndex = f.model.indexOf(node);
        // Unlike nodeIndex, a persistent index is updated by the model during a move, which the
        // end of this test relies on.
        const QPersistentModelIndex kept(nodeIndex);

        // mimeData() hands its result to the caller, who must delete it.
        std::unique_ptr<QMimeData> mime(f.model.mimeData({nodeIndex}));
        QCOMPARE(f.model.nodesFromMimeData(mime.get()), QList<KpNode *> {node});
        const QModelIndex targetIndex = f.model.indexOf(target);
        // Row and column -1 with a valid parent are Qt's way of saying that the drop is on the
        // item itself, not between its children.
        QVERIFY(f.model.canDropMimeData(mime.get(), Qt::MoveAction, -1, -1, targetIndex));
        KpNode *movedNode = nullptr;
        KpNode *movedTarget = nullptr;
        // The handler performs the move on the tree and records what it was given, so the test
        // sees both the nodes the model passed and the effect.
        f.model.setMoveHandler([&](KpNode *n, KpNode *t) {
            movedNode = n;
            movedTarget = t;
            return f.project.tree()->moveBefore(n, t) || n == t;
        });
        QVERIFY(f.model.dropMimeData(mime.get(), Qt::MoveAction, -1, -1, targetIndex));
        QCOMPARE(movedNode, node);
        QCOMPARE(movedTarget, target);

        // Captions are taken from the nodes, so this checks the tree itself and not the model's
        // view of it.
        auto captions = [](const KpNode *theme) {
            QStringList list;
            for (const KpNode *child : theme->children())
                list << child->data()->Caption();
            return list;
        };
        QCOMPARE(captions(f.theme1), first);
        QCOMPARE(captions(f.theme2), second);
        // A selection on the moved picture goes with it.
        QCOMPARE(f.model.nodeOf(kept), node);
        QCOMPARE(kept.row(), node->indexInParent());
    }

    // Nodes are named by strings, which dropRules() turns into pointers, because no Fixture exists
    // yet while the cases are listed.
    void dropRules_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("picture onto picture") << "pic"
                                              << "pic" << true;
        QTest::newRow("picture onto theme") << "pic"
                                            << "theme" << false;
        QTest::newRow("picture onto project") << "pic"
                                              << "project" << false;
        QTest::newRow("theme onto picture") << "theme"
                                            << "pic" << false;
        QTest::newRow("theme onto theme") << "theme"
                                          << "theme" << false;
        QTest::newRow("picture between pictures") << "pic"
                                                  << "between" << false;
    }

    void dropRules()
    {
        QFETCH(QString, dragged);
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        Fixture f;
        // Both nodes come from theme2, so "picture onto picture" drops a picture on itself, and
        // that has to be accepted.
        auto pick = [&](const QString &what) -> KpNode * {
            if (what == "pic")
                return f.theme2->child(0);
            if (what == "theme")
                return f.theme2;
            return f.project.ProjectNode();
        };
        KpNode *node = pick(dragged);
        QCOMPARE(bool(f.model.flags(f.model.indexOf(node)) & Qt::ItemIsDragEnabled),
                 dragged == "pic");
        // The data is made for themes too, although they cannot be dragged, so that the drop rules
        // are tested apart from the drag flag.
        std::unique_ptr<QMimeData> mime(f.model.mimeData({f.model.indexOf(node)}));
        // Row 1 under theme1 means the gap between its first and second picture. pick() does not
        // know "between" and would return the project, so the parent is chosen here.
        const bool between = target == "between";
        const QModelIndex parent
            = between ? f.model.indexOf(f.theme1) : f.model.indexOf(pick(target));
        const int row = between ? 1 : -1;
        QCOMPARE(f.model.canDropMimeData(mime.get(), Qt::MoveAction, row, 0, parent), accepted);
        bool called = false;
        // This handler moves nothing and reports success, so a refused drop shows both in the
        // result and in the handler not being called.
        f.model.setMoveHandler([&](KpNode *, KpNode *) { return called = true; });
        QCOMPARE(f.model.dropMimeData(mime.get(), Qt::MoveAction, row, 0, parent), accepted);
        QCOMPARE(called, accepted);
    }

    void foreignDragsAreRefused()
    {
        Fixture f;
        // The second fixture holds the same pictures in the same places, so a payload that carried
        // only row numbers could not be told from one of the model's own.
        Fixture other;
        std::unique_ptr<QMimeData> theirs(
            other.model.mimeData({other.model.indexOf(other.theme1->child(0))}));
        QVERIFY(f.model.nodesFromMimeData(theirs.get()).isEmpty());
        QMimeData garbage;
        // The format name is the right one and only the content is wrong, so the refusal has to
        // come from reading the payload.
        garbage.setData(TreeModel::MimeType, "abc");
        QVERIFY(f.model.nodesFromMimeData(&garbage).isEmpty());
        QVERIFY(!f.model.canDropMimeData(&garbage, Qt::MoveAction, -1, -1,
                                         f.model.indexOf(f.theme1->child(0))));
    }

    void bulkChangeResetsOnce()
    {
        Fixture f;
        // The spies are made after the fixture is filled, so its own insertions are not counted.
        QSignalSpy reset(&f.model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(&f.model, &QAbstractItemModel::rowsInserted);
        f.model.beginBulkChange();
        f.project.setThemeNode(f.theme2);
        for (int i = 0; i < 100; ++i)
            f.project.AddPicNode(QString("/c/%1.jpg").arg(i), false);
        f.model.endBulkChange();
        QCOMPARE(reset.count(), 1);
        QCOMPARE(inserted.count(), 0);
        // The 2 pictures of the fixture and the 100 added in bulk.
        QCOMPARE(f.model.rowCount(f.model.indexOf(f.theme2)), 102);
    }
};

// No GUI application is needed, as the decorations here are plain numbers. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_TreeModel)
#include "tst_treemodel.moc"
