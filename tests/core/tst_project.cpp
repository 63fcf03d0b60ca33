/*
 * Checks how a Project starts, names its themes, takes in pictures, keeps its back links and
 * decides that it has been modified. Nearly every test makes its own Project and calls
 * NewProject() before editing, so no state passes from one test to the next. Results are read back
 * from the tree nodes, from the objects behind them and from the modified flag. Where that flag
 * matters, it is cleared or spied on just before the step under test, since earlier steps may have
 * set it already.
 */
#include "model/project.h"
#include "pages/backlinks.h"

#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace fotolist;

class tst_Project : public QObject {
    Q_OBJECT

private:
    // Reads the captions from the objects behind the nodes, not from the node texts, which also
    // carry the path. Only direct children are listed, in tree order. It stays outside the slots
    // section because Qt Test would run a private slot as a test.
    static QStringList captions(const KpNode *parent)
    {
        QStringList list;
        for (const KpNode *child : parent->children())
            list << child->data()->Caption();
        return list;
    }

private Q_SLOTS:
    void newProject()
    {
        // A real, writable folder: the test expects the galleries right below it, while
        // defaultOutputFolder() answers an unwritable one with a place in the documents.
        QTemporaryDir program;
        const QString folder = program.path();
        Project project;
        QSignalSpy modified(&project, &Project::modifiedChanged);
        project.NewProject(folder);
        QCOMPARE(project.tree()->nodeCount(), 1);
        KpNode *root = project.ProjectNode();
        QCOMPARE(root->text(), "NewProject <" + folder + "/Projects>");
        QCOMPARE(root->imageIndex(), 1);
        QVERIFY(root->isExpanded());
        QVERIFY(!project.Modified());
        // Set while the project was being made, cleared at the end.
        QCOMPARE(modified.count(), 2);
        QVERIFY(project.ProjectFileName().isEmpty());
        QCOMPARE(project.cell(), Project::DefaultCell);
        QCOMPARE(project.cellPic(), Project::DefaultCellPic);
        QCOMPARE(project.backRows().count(), 2);
        // The number of "../" steps is the level of the row, so a new project links one and two
        // folders up.
        QCOMPARE(project.backRows().at(0).Link, QString("../main.htm"));
        QCOMPARE(project.backRows().at(1).Link, QString("../../main.htm"));
        QVERIFY(!project.ThemeNode());
        QVERIFY(!project.PicNode());

        // A trailing separator is not doubled; the old tree and file name go.
        project.AddThemeNode();
        project.setProjectFileName("/x.kpg");
        project.NewProject(folder + "/");
        QCOMPARE(project.tree()->nodeCount(), 1);
        QCOMPARE(project.projectObject()->Path(), folder + "/Projects");
        QVERIFY(project.ProjectFileName().isEmpty());
    }

    void outputFolderOfAnInstalledProgram()
    {
        QTemporaryDir dir;
        QCOMPARE(Project::defaultOutputFolder(dir.path()), dir.path() + "/Projects");
        // A folder that cannot be written to (or does not exist) sends galleries to the documents.
        const QString documents
            = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QCOMPARE(Project::defaultOutputFolder("/nonexistent/bin"),
                 documents + "/Fotolist/Projects");
    }

    void setModifiedSignalsOnlyChanges()
    {
        Project project;
        project.NewProject("/p");
        // Attached after NewProject(), whose own signals would otherwise be counted.
        QSignalSpy modified(&project, &Project::modifiedChanged);
        project.SetModified(true);
        project.SetModified(true);
        project.projectObject()->SetCaption("other"); // the model itself does not mark
        project.setCell("x");
        // Only the first SetModified(true) turned the flag; the repeated call and setCell() found
        // it already set.
        QCOMPARE(modified.count(), 1);
        project.SetModified(false);
        project.setCell("x"); // the same text is no change
        QVERIFY(!project.Modified());
        project.setCellPic("y");
        QVERIFY(project.Modified());
    }

    void themeNames_data()
    {
        QTest::addColumn<QStringList>("existing");
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("folder");
        QTest::newRow("empty project") << QStringList() << "NewTheme1"
                                       << "gallery1";
        QTest::newRow("one, two") << QStringList {"NewTheme1", "NewTheme2"} << "NewTheme3"
                                  << "gallery3";
        // The lowest free number is taken, not the one after the count or the highest: with 1 and
        // 3 present the next is 2.
        QTest::newRow("gap, any case") << QStringList {"NewTheme1", "newtheme3"} << "NewTheme2"
                                       << "gallery2";
        QTest::newRow("order does not matter")
            << QStringList {"NewTheme2", "NewTheme1"} << "NewTheme3"
            << "gallery3";
        // Two themes exist, but a number counts as used only while a caption carries it, so 1 is
        // free again.
        QTest::newRow("renamed frees number") << QStringList {"Sea", "NewTheme2"} << "NewTheme1"
                                              << "gallery1";
    }
    void themeNames()
    {
        QFETCH(QStringList, existing);
        QFETCH(QString, next);
        QFETCH(QString, folder);
        Project project;
        project.NewProject("/p");
        // Each theme is first added under an automatic name and then renamed, so the last
        // AddThemeNode() sees exactly the captions of the row.
        for (const QString &caption : existing)
            zeObject(project.AddThemeNode())->SetCaption(caption);
        KpNode *node = project.AddThemeNode();
        QCOMPARE(zeObject(node)->Caption(), next);
        QCOMPARE(zeObject(node)->Path(), folder);
        QCOMPARE(node->text(), next + " <" + folder + ">");
        QCOMPARE(node->imageIndex(), 2);
        QVERIFY(project.Modified());
        QVERIFY(!project.ThemeNode()); // adding does not select
    }

    void threeThemesInARow()
    {
        Project project;
        project.NewProject("/p");
        for (int i = 0; i < 3; ++i)
            project.AddThemeNode();
        QCOMPARE(captions(project.ProjectNode()),
                 (QStringList {"NewTheme1", "NewTheme2", "NewTheme3"}));
        // The one after 2 and 4 stays 1..n: deleting the first frees its number.
        project.tree()->removeNode(project.ProjectNode()->child(0));
        QCOMPARE(zeObject(project.AddThemeNode())->Caption(), QString("NewTheme1"));
    }

    void namedThemeKeepsName()
    {
        Project project;
        project.NewProject("/p");
        // A given name is kept as it is, without a number, and no gallery folder is made up for
        // it: the path stays empty.
        KpNode *node = project.AddThemeNode("NewTheme");
        QCOMPARE(zeObject(node)->Caption(), QString("NewTheme"));
        QVERIFY(zeObject(node)->Path().isEmpty());
    }

    void addPictures()
    {
        Project project;
        project.NewProject("/p");
        QVERIFY(!project.AddPicNode("/photos/a.jpg", true)); // no current theme
        KpNode *theme = project.AddThemeNode();
        // AddPicNode() adds to the current theme, and adding a theme does not make it current.
        project.setThemeNode(theme);
        // Adding the theme set the flag; cleared here so that the check below shows the pictures
        // set it.
        project.SetModified(false);
        QStringList asked;
        bool answer = false;
        // Captures by reference, so changing answer later changes the reply, and asked records
        // each question.
        project.askQuestion = [&](const QString &q) {
            asked << q;
            return answer;
        };
        const QStringList files {"/photos/a.jpg", "/photos/b.JPG", "/photos/c.jpeg", "/d/d.jpg",
                                 "/e.jpg"};
        for (const QString &f : files)
            QVERIFY(project.AddPicNode(f, true));
        QVERIFY(asked.isEmpty());
        QCOMPARE(theme->childCount(), 5);
        QVERIFY(theme->isExpanded());
        QVERIFY(project.Modified());
        const TZeZozirevPic *pic = picObject(theme->child(1));
        QCOMPARE(pic->Caption(), QString("b.JPG"));
        QCOMPARE(pic->ResizeIndex(), 2);
        QVERIFY(!pic->Executed());
        QCOMPARE(theme->child(1)->text(), QString("b.JPG </photos/b.JPG>"));
        QCOMPARE(theme->child(1)->imageIndex(), 8);

        // The same file in another letter case asks; No adds nothing, Yes adds it again.
        QVERIFY(project.PicInProject("/PHOTOS/A.JPG"));
        QVERIFY(!project.AddPicNode("/PHOTOS/A.JPG", true));
        QCOMPARE(asked, QStringList {"Файл /PHOTOS/A.JPG уже существует.\rДобавить еще раз?"});
        answer = true;
        QVERIFY(project.AddPicNode("/PHOTOS/A.JPG", true));
        QCOMPARE(theme->childCount(), 6);
        // Loading does not ask.
        QVERIFY(project.AddPicNode("/photos/a.jpg", false));
        // One question for the No and one for the Yes; the call with false added none.
        QCOMPARE(asked.size(), 2);
        // Five at first, one after the Yes and one added without asking; the refused one does not
        // count.
        QCOMPARE(project.pictureCount(), 7);
    }

    void commonTags()
    {
        Project project;
        project.NewProject("/p");
        project.projectObject()->SetCaption("Trip <2024>");
        // The caption is escaped for HTML. Back tags count from 0, so with two rows the third tag
        // has no row and stays in the text as it was.
        QCOMPARE(
            InsertCommonTags(project, "~insertcaption~|~InsertBack0~|~InsertBack1~|~InsertBack2~"),
            QString("Trip &lt;2024&gt;|../main.htm|../../main.htm|~InsertBack2~"));
    }

    void backRowEdits()
    {
        Project project;
        project.NewProject("/p");
        // A new project has two back rows, so two calls empty the list and the third finds nothing
        // to remove.
        project.removeLastBackRow();
        project.removeLastBackRow();
        QVERIFY(project.Modified());
        project.SetModified(false);
        project.removeLastBackRow(); // nothing left: no change
        QVERIFY(!project.Modified());
        project.AddBackRow(1, "main.htm");
        project.setBackRow(0, 1, "main.htm");
        // Holds for both calls above: AddBackRow() leaves the flag alone, and setBackRow() with
        // the level and page already there is no change.
        QVERIFY(!project.Modified());
        project.setBackRow(0, 3, "index.html");
        QVERIFY(project.Modified());
        QCOMPARE(project.backRows().at(0).Link, QString("../../../index.html"));
    }
};

// Runs without a GUI application, which these tests can do because questions go through
// askQuestion. The .moc include below is needed since the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(tst_Project)
#include "tst_project.moc"
