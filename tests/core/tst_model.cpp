/*
 * Tests the tree of nodes and the objects attached to them: defaults by kind, node text, the
 * effects of setters, copying, removal and moving. attach() makes a node and its object and links
 * the two, and Probe records what a setter sets off. The link works both ways: a setter on the
 * object can render the node's text again, and deleting an object removes the nodes below its own,
 * so the tests look at both sides after a change.
 */
#include "model/kpnode.h"
#include "model/kpobj.h"
#include "pages/presets.h"

#include <QSignalSpy>
#include <QTest>

using namespace fotolist;

// Records what a setter did to its object and node.
struct Probe {
    // The callback holds this, so the probe has to live as long as setters are called on the
    // object.
    explicit Probe(KpTree &tree, TZeZozirev *object)
        : texts(&tree, &KpTree::nodeChanged)
    {
        object->OnChange = [this](TKpObj *) { ++changes; };
    }
    QSignalSpy texts;
    int changes = 0;
};

class tst_Model : public QObject {
    Q_OBJECT

private:
    // The object is made for its node and handed to it before the defaults are applied, so the
    // node shows them at once. The node holds the object from then on; a caller deletes it only
    // after takeData(). kind is an int so that tables can pass numbers that are no known kind.
    template<typename T> static T *attach(KpTree &tree, KpNode *parent, int kind)
    {
        KpNode *node = tree.addChild(parent, QString());
        auto *object = new T(node);
        node->setData(object);
        object->ApplyKindDefaults(NodeKind(kind));
        return object;
    }

private Q_SLOTS:
    void kindDefaults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<int>("image");
        QTest::addColumn<int>("resultKind");
        QTest::newRow("project") << 1 << "NewProject" << 1 << 1;
        QTest::newRow("theme") << 10 << "NewTheme" << 2 << 10;
        QTest::newRow("picture") << 20 << "" << 8 << 20;
        // An unknown kind is not kept: it becomes 0, with the same caption and image as kind 0.
        QTest::newRow("unknown kind 5") << 5 << "Нет данных" << 0 << 0;
        QTest::newRow("kind 0") << 0 << "Нет данных" << 0 << 0;
    }
    void kindDefaults()
    {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QFETCH(int, image);
        QFETCH(int, resultKind);
        KpTree tree;
        auto *object = attach<TZeZozirev>(tree, nullptr, kind);
        QCOMPARE(object->Caption(), caption);
        QCOMPARE(object->ImageIndex(), image);
        QCOMPARE(object->Kind(), resultKind);
        QCOMPARE(object->Node()->imageIndex(), image);
        QCOMPARE(object->Node()->selectedIndex(), image);
        QCOMPARE(object->Node()->text(), caption);
    }

    void renderText()
    {
        KpTree tree;
        auto *project = attach<TZeZozirev>(tree, nullptr, nkProject);
        project->SetPath("/data/Gallery/Projects");
        QCOMPARE(project->Node()->text(), QString("NewProject </data/Gallery/Projects>"));

        auto *pic = attach<TZeZozirevPic>(tree, project->Node(), nkPicture);
        pic->SetPath("/photos/IMG_0001.jpg");
        // The path follows the caption in angle brackets after a space. That space stays when the
        // caption is empty, as it is for a new picture.
        QCOMPARE(pic->Node()->text(), QString(" </photos/IMG_0001.jpg>"));
        pic->SetCaption("IMG_0001.jpg");
        QCOMPARE(pic->Node()->text(), QString("IMG_0001.jpg </photos/IMG_0001.jpg>"));

        // An object without a node renders without touching anything.
        TZeZozirev loose(nullptr);
        loose.SetCaption("x");
        QString text;
        loose.RenderText(text);
        QCOMPARE(text, QString("x"));
        QVERIFY(!loose.HasNode());
        QVERIFY(!loose.GetNode());
        QVERIFY(!loose.ChildHasData(0));
    }

    // Which setters mark the object changed, re-render the node and call OnChange.
    void setterTable_data()
    {
        QTest::addColumn<int>("setter");
        QTest::addColumn<bool>("updatesNode");
        QTest::newRow("SetCaption") << 0 << true;
        QTest::newRow("SetPath") << 1 << true;
        QTest::newRow("SetResizeIndex") << 2 << false;
        QTest::newRow("SetColsRowsIndex") << 3 << false;
        QTest::newRow("SetTemplate") << 4 << true;
        QTest::newRow("SetPicTemplate") << 5 << true;
        QTest::newRow("SetTargetIndex") << 6 << true;
    }
    void setterTable()
    {
        QFETCH(int, setter);
        QFETCH(bool, updatesNode);
        KpTree tree;
        auto *theme = attach<TZeZozirev>(tree, nullptr, nkTheme);
        // A sentinel text shows whether the node text was rendered again.
        theme->Node()->setText("sentinel");
        // Made after attach() and the sentinel, so neither of them is counted.
        Probe probe(tree, theme);
        // The numbers are those of the setter column in the table, so a new setter needs a row
        // there and a case here.
        const auto apply = [&](int n) {
            switch (setter) {
            case 0:
                theme->SetCaption(QString::number(n));
                break;
            case 1:
                theme->SetPath(QString::number(n));
                break;
            case 2:
                theme->SetResizeIndex(n);
                break;
            case 3:
                theme->SetColsRowsIndex(n);
                break;
            case 4:
                theme->SetTemplate(QString::number(n));
                break;
            case 5:
                theme->SetPicTemplate(QString::number(n));
                break;
            case 6:
                theme->SetTargetIndex(n);
                break;
            }
        };
        const bool wasChanged = theme->Changed(); // ApplyKindDefaults changed the caption
        QVERIFY(wasChanged);
        apply(1);
        QCOMPARE(probe.changes, 1);
        QVERIFY(theme->Changed());
        QCOMPARE(theme->Node()->text() != QLatin1String("sentinel"), updatesNode);

        // The same value again: nothing at all.
        theme->Node()->setText("sentinel");
        // Drops what was recorded up to here, the sentinel included, so the count below covers the
        // second call alone.
        probe.texts.clear();
        apply(1);
        QCOMPARE(probe.changes, 1);
        QCOMPARE(theme->Node()->text(), QString("sentinel"));
        QCOMPARE(probe.texts.count(), 0);
    }

    void changedStartsFalse()
    {
        // No kind defaults are applied here, since they would set the flag already. The index
        // starts at 0, so setting 0 is no change and setting 3 is.
        TZeZozirev object(nullptr);
        QVERIFY(!object.Changed());
        object.SetResizeIndex(0);
        QVERIFY(!object.Changed());
        object.SetResizeIndex(3);
        QVERIFY(object.Changed());
    }

    void assign()
    {
        KpTree tree;
        auto *source = attach<TZeZozirevPic>(tree, nullptr, nkPicture);
        source->SetCaption("cap");
        source->SetPath("/p.jpg");
        source->SetResizeIndex(3);
        source->SetTemplate("t.htm");
        source->SetExecuted(true);

        TZeZozirevPic copy(nullptr);
        copy.Assign(source);
        QCOMPARE(copy.Caption(), QString("cap"));
        QCOMPARE(copy.Path(), QString("/p.jpg"));
        QCOMPARE(copy.ResizeIndex(), 3);
        QCOMPARE(copy.Template(), QString("t.htm"));
        QCOMPARE(copy.Kind(), int(nkPicture));
        QCOMPARE(copy.ImageIndex(), 8);
        QVERIFY(copy.Executed());
        QVERIFY(copy.Changed());

        // From a plain TKpObj only caption, image and kind come over.
        TKpObj plain(nullptr);
        plain.SetCaption("plain");
        plain.SetImageIndex(4);
        plain.SetKind(NodeKind(7)); // a kind the program does not know
        TZeZozirevPic target(nullptr);
        target.SetPath("/keep.jpg");
        target.SetExecuted(true);
        target.Assign(&plain);
        QCOMPARE(target.Caption(), QString("plain"));
        QCOMPARE(target.ImageIndex(), 4);
        // Assign takes the kind as it is, while ApplyKindDefaults would turn an unknown one into
        // 0. Path and Executed stay because a plain TKpObj has neither to give.
        QCOMPARE(target.Kind(), 7);
        QCOMPARE(target.Path(), QString("/keep.jpg"));
        QVERIFY(target.Executed());
    }

    void destroyingThemeObjectRemovesPictures()
    {
        KpTree tree;
        auto *theme = attach<TZeZozirev>(tree, nullptr, nkTheme);
        KpNode *themeNode = theme->Node();
        for (int i = 0; i < 3; ++i) {
            auto *pic = attach<TZeZozirevPic>(tree, themeNode, nkPicture);
            pic->SetPath(QString("/%1.jpg").arg(i));
        }
        QCOMPARE(tree.nodeCount(), 4);
        // takeData() detaches the object first, so the node is not left pointing at a deleted one.
        // Deleting it removes the three picture nodes but not the theme's own node: 4 nodes become
        // 1. From here on only themeNode may be used, as theme is gone.
        delete themeNode->takeData();
        QCOMPARE(themeNode->childCount(), 0);
        QCOMPARE(tree.nodeCount(), 1);
        QCOMPARE(tree.topLevel(0), themeNode);

        // Removing a node removes its whole subtree with all data objects.
        auto *project = attach<TZeZozirev>(tree, nullptr, nkProject);
        auto *t2 = attach<TZeZozirev>(tree, project->Node(), nkTheme);
        attach<TZeZozirevPic>(tree, t2->Node(), nkPicture);
        QSignalSpy removed(&tree, &KpTree::nodeRemoved);
        tree.removeNode(project->Node());
        // The node left is the theme from above, now without an object. The signal comes once per
        // removed node: project, theme and picture.
        QCOMPARE(tree.nodeCount(), 1);
        QCOMPARE(removed.count(), 3);
    }

    void moveBefore()
    {
        KpTree tree;
        KpNode *a = tree.addChild(nullptr, "a");
        KpNode *b = tree.addChild(nullptr, "b");
        KpNode *a1 = tree.addChild(a, "a1");
        KpNode *a2 = tree.addChild(a, "a2");
        KpNode *b1 = tree.addChild(b, "b1");
        QVERIFY(tree.moveBefore(a2, b1));
        QCOMPARE(a->childCount(), 1);
        QCOMPARE(b->child(0), a2);
        QCOMPARE(b->child(1), b1);
        QCOMPARE(a2->parent(), b);
        // A node cannot go before itself, nor before a node below it, which would cut its branch
        // off from the tree.
        QVERIFY(tree.moveBefore(a1, a1) == false);
        QVERIFY(!tree.moveBefore(a, a1)); // not into itself
        // Moving before the next sibling keeps the order.
        QVERIFY(tree.moveBefore(a2, b1));
        // Here a2 is at 0 and b1 at 1. Once a2 is taken out, b1 moves to 0, so inserting at the
        // old index 1 would put a2 behind it.
        QCOMPARE(b->child(0), a2);
    }
};

QTEST_GUILESS_MAIN(tst_Model)
#include "tst_model.moc"
