/*
 * Drives the program's main window the way a user would: actions, typed keys, clicks and drops go
 * in, and the checks read the project model, the controls and the window title. Fixture holds one
 * window with a temporary folder and a FakeDialogs object. A test queues the answer for each
 * dialog it expects before it triggers the action; a later check that pending() is 0 shows that no
 * expected dialog stayed away. The settings file is found through the TEMP variable and removed
 * before each test, while reopening the window inside a test plays a second run.
 */
#include "fakedialogs.h"
#include "formstorage.h"
#include "gallery/jpegcodec.h"
#include "gallery/presets.h"
#include "kplabel.h"
#include "mainwindow.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "previewpicture.h"
#include "project/projectfile.h"
#include "text/fileio.h"
#include "projectfilecommands.h"
#include "projecttreeview.h"
#include "propertypages.h"
#include "testfiles.h"
#include "treecommands.h"
#include "jpegfixture.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QSlider>
#include <QSplitter>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QUrl>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

#include <sys/stat.h>

using namespace fotolist;

namespace {

// The title of a project with neither changes nor a file name. Changes add a star and a file adds
// its name in brackets, the star first.
const QString Base = QStringLiteral("Фотолист v 1.0.7.2");

// Types text the way a user does, one key at a time (keyClicks cannot send Cyrillic).
void type(QWidget *widget, const QString &text)
{
    // Each character is an event of its own, so a field reports a change per letter. Key_unknown
    // is enough because a line edit inserts the text of the event and does not need a key code for
    // it.
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Replaces the whole text of a field by typing.
void retype(QLineEdit *edit, const QString &text)
{
    // The old text is selected and deleted first, so the field passes through an empty text and
    // then grows letter by letter. Whatever listens to the field sees these steps, not one change
    // from the old text to the new.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    type(edit, text);
}

// Picks an item of a drop-down list with the arrow keys, as a user can.
void pick(QComboBox *combo, int index)
{
    // The loops end when the wanted index is reached, so index must be an item the list has. Each
    // key moves by one item: on the way from 2 to 4 the box also stops at 3, and the window
    // handles that as a choice too. From an empty selection, -1, Down leads to the first item.
    combo->setFocus();
    while (combo->currentIndex() < index)
        QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index)
        QTest::keyClick(combo, Qt::Key_Up);
}

// Makes a picture of one colour, three bytes per pixel with the first of them set. The content is
// JPEG data whatever the file name says, and tests of file filtering build on that. False means
// that encoding, opening or writing failed, a short write included.
bool writeJpeg(const QString &fileName, int width, int height)
{
    RgbImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(std::size_t(width) * std::size_t(height) * 3, 0);
    for (std::size_t i = 0; i < image.pixels.size(); i += 3)
        image.pixels[i] = 200;
    QByteArray bytes;
    QString error;
    if (!encodeJpeg(image, 90, &bytes, &error))
        return false;
    QFile file(fileName);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The order of the members matters: they are destroyed in reverse, so the window goes first, while
// the dialogs object it was given and the folder it works in still exist.
struct Fixture
{
    QTemporaryDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<TfrmMain> window;

    Fixture() { open(); }

    // Tests call this again to play a new run of the program: folder and dialogs stay, the window
    // is new. To have the old window gone before the new one is built, call window.reset() first;
    // the assignment alone builds the new one before it destroys the old.
    void open()
    {
        window = std::make_unique<TfrmMain>(dir.path(), &dialogs);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    Project *project() const { return window->project(); }
    KpNode *root() const { return project()->ProjectNode(); }
    TZeZozirev *object(const KpNode *node) const { return zeObject(node); }

    template<class T>
    T *child(const char *name) const
    {
        // Finds a control by object name at any depth, also on pages that are not in front. A
        // wrong name aborts the run and prints the name, so callers need not check for null.
        T *found = window->findChild<T *>(QLatin1String(name));
        if (!found)
            qFatal("no control %s", name);
        return found;
    }
    QLineEdit *edit(const char *name) const { return child<QLineEdit>(name); }
    QComboBox *combo(const char *name) const { return child<QComboBox>(name); }
    QAction *action(const char *name) const { return child<QAction>(name); }
    QWidget *currentPage() const { return child<QTabWidget>("pgMain")->currentWidget(); }
    QString pageName() const { return currentPage()->objectName(); }

    void trigger(const char *name) const { action(name)->trigger(); }

    // Clicks the node's row, so the selection takes the same way through the view and the window
    // as a user's click. scrollTo() comes before visualRect(), because a row outside the viewport
    // gives a point that the click cannot hit.
    void select(KpNode *node) const
    {
        ProjectTreeView *tree = window->tvTree();
        const QModelIndex index = window->treeModel()->indexOf(node);
        tree->scrollTo(index);
        const QRect rect = tree->visualRect(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // The command appends the theme as the last child of the root and does not select it, so tests
    // that edit the new theme call select() themselves.
    KpNode *addTheme() const
    {
        trigger("acAddTheme");
        return root()->lastChild();
    }

    // Pictures through the real command: the theme selected, the files chosen.
    void addPictures(KpNode *theme, const QStringList &files)
    {
        // The theme has to be current first, as acAddFile is disabled without one, and the answer
        // has to be queued before the dialog is opened. The theme is still selected afterwards.
        // The files need not exist; several tests pass paths that lead nowhere.
        select(theme);
        dialogs.expectOpen(files);
        trigger("acAddFile");
    }

    QStringList texts(const KpNode *parent) const
    {
        QStringList list;
        for (const KpNode *node : parent->children())
            list << node->text();
        return list;
    }
};

// Everything a saved project shows: the tree texts and the values behind them.
QStringList describe(Project *project)
{
    // Returns plain strings, so a description taken before a project is loaded can still be
    // compared after its nodes have been replaced. A back row reads like main.htm@2. The walk puts
    // each parent before its children, so the order of themes and pictures is compared as well.
    // The project's file name is not part of it.
    QStringList lines;
    lines << project->cell() << project->cellPic();
    for (const BackRow &row : project->backRows().rows())
        lines << row.FileName + "@" + QString::number(row.Level);
    // The type is spelled out as std::function because the lambda calls itself for the children,
    // and a variable declared auto cannot be used in its own initialiser.
    const std::function<void(const KpNode *)> walk = [&](const KpNode *node) {
        const TZeZozirev *o = zeObject(node);
        QString line = node->text() + " | " + o->Caption() + " | " + o->Path() + " | "
                       + o->Template() + " | " + o->PicTemplate() + " | "
                       + QString::number(o->ResizeIndex()) + QString::number(o->ColsRowsIndex())
                       + QString::number(o->TargetIndex());
        if (const TZeZozirevPic *pic = picObject(node))
            line += pic->Executed() ? " | executed" : " | new";
        lines << line;
        for (const KpNode *child : node->children())
            walk(child);
    };
    walk(project->ProjectNode());
    return lines;
}

} // namespace

class tst_MainWindow : public QObject
{
    Q_OBJECT

private:
    // Holds the settings file for the windows opened in these tests and lasts as long as the test
    // object. settingsErrorsAreShownAndSurvived() points TEMP elsewhere for a while and then sets
    // it back.
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // The settings go where the tests can see and remove them.
        qputenv("TEMP", m_temp.path().toUtf8());
    }

    // QTest runs this before each test and each data row. A window stores its position and options
    // when it closes, so without the removal the next window would start with those of an earlier
    // test, and results would depend on the order of the tests.
    void init() { QFile::remove(SettingsFile()); }

    // Records what a window shows with no settings and no project file. The single node is the
    // root, labelled with its caption and, in angle brackets, its folder. The pages for themes and
    // pictures are disabled, since neither is selected, and an empty list box has index -1.
    void startState()
    {
        Fixture f;
        QVERIFY(f.window->Activated());
        QCOMPARE(f.project()->tree()->nodeCount(), 1);
        QCOMPARE(f.root()->text(), QString("NewProject <%1/Projects>").arg(f.dir.path()));
        QCOMPARE(f.window->windowTitle(), Base);
        QVERIFY(!f.action("acSave")->isEnabled());
        QVERIFY(!f.action("acDelete")->isEnabled());
        QVERIFY(!f.action("acAddFile")->isEnabled());
        QVERIFY(f.action("acAddTheme")->isEnabled());
        QCOMPARE(f.pageName(), QString("TabSheet1"));
        QCOMPARE(f.edit("meCaption")->text(), QString("NewProject"));
        QCOMPARE(f.edit("mePath")->text(), f.dir.path() + "/Projects");
        QVERIFY(!f.child<QWidget>("TabSheet2")->isEnabled());
        QVERIFY(!f.child<QWidget>("TabSheet3")->isEnabled());
        QCOMPARE(f.combo("cbThemeResize")->currentIndex(), -1);

        auto *lvBack = f.child<QTreeWidget>("lvBack");
        // A new project has two back rows. Column 0 is a placeholder built from the row number,
        // counted from 0. Column 1 repeats ../ as often as the level in column 3 says, so level 2
        // gives ../../main.htm.
        QCOMPARE(lvBack->topLevelItemCount(), 2);
        QCOMPARE(lvBack->topLevelItem(0)->text(0), QString("~InsertBack0~"));
        QCOMPARE(lvBack->topLevelItem(0)->text(1), QString("../main.htm"));
        QCOMPARE(lvBack->topLevelItem(1)->text(1), QString("../../main.htm"));
        QCOMPARE(lvBack->topLevelItem(1)->text(3), QString("2"));
        QCOMPARE(f.edit("meCell")->text(), Project::DefaultCell);
        QCOMPARE(f.edit("meCellPic")->text(), Project::DefaultCellPic);
        QCOMPARE(f.window->helpFile(), f.dir.path() + "/Help/index.html");
        QCOMPARE(f.window->settingsFile(), m_temp.path() + "/zezozirev.ini");
        QCOMPARE(f.dialogs.pending(), 0);
        QVERIFY(f.dialogs.prompts.isEmpty());
    }

    void layoutAndTexts()
    {
        Fixture f;
        // Preset lists hold the preset texts and nothing else.
        auto items = [](QComboBox *combo) {
            QStringList list;
            for (int i = 0; i < combo->count(); ++i)
                list << combo->itemText(i);
            return list;
        };
        QStringList picSizes;
        for (const TPicSize &size : PicSizes)
            picSizes << size.Text;
        QCOMPARE(items(f.combo("cbResize")), picSizes);
        QCOMPARE(items(f.combo("cbThemeResize")).size(), int(ThumbSizes.size()));
        QCOMPARE(items(f.combo("cbColsRows")).size(), int(ColsRows.size()));
        QCOMPARE(items(f.combo("cbTarget")).size(), int(Targets.size()));
        QCOMPARE(f.combo("cbTarget")->itemText(0), QString());
        // A second filling has to leave the list as it was, so the method must replace the entries
        // and not append to them.
        f.window->pages()->fillPresetLists();
        QCOMPARE(items(f.combo("cbResize")), picSizes);

        auto *pgMain = f.child<QTabWidget>("pgMain");
        QCOMPARE(pgMain->count(), 4);
        QCOMPARE(pgMain->tabText(0), QString("Параметры"));
        QCOMPARE(pgMain->tabText(1), QString("Тема"));
        QCOMPARE(pgMain->tabText(2), QString("Картинка"));
        QCOMPARE(pgMain->tabText(3), QString("Дополнительно"));
        for (int i = 0; i < 4; ++i)
            QVERIFY(!pgMain->tabIcon(i).isNull());

        QCOMPARE(f.action("acRun")->shortcut(), QKeySequence(Qt::Key_F9));
        QCOMPARE(f.action("acHelp")->shortcut(), QKeySequence(Qt::Key_F1));
        QCOMPARE(f.action("acRunPicOnly")->text(), QString("Создать только картинки"));
        QVERIFY(f.action("acAddDir")->isVisible()); // adding a whole folder works
        QCOMPARE(f.child<QToolButton>("tbTreeMenu")->menu(), f.window->treeCommands()->pmTree());
        QCOMPARE(f.child<QToolButton>("tbRun")->menu(), f.child<QMenu>("pmRun"));
        QVERIFY(f.child<QCheckBox>("cbTS")->isChecked());
        // isHidden() tells whether the box itself was hidden. The opposite of isVisible() would
        // not prove that, because a control on a page that is not in front is not visible either.
        QVERIFY(f.child<QCheckBox>("cbHint")->isHidden());

        // Read-only fields in dark red, the others in the normal colour.
        for (const char *name : {"mePath", "meTemplateMain", "meTemplateTheme", "meTemplatePic", "mePicPath"}) {
            // The name goes into the failure message, because the place in the source alone does
            // not tell which turn of the loop failed.
            QVERIFY2(f.edit(name)->isReadOnly(), name);
            QCOMPARE(f.edit(name)->palette().color(QPalette::Text), QColor(145, 0, 0));
        }
        for (const char *name : {"meCaption", "meThemeCaption", "meThemePath", "mePicCaption", "meCell"}) {
            QVERIFY2(!f.edit(name)->isReadOnly(), name);
            QVERIFY(f.edit(name)->palette().color(QPalette::Text) != QColor(145, 0, 0));
        }

        // Field captions are image labels with their images.
        const struct { const char *name; int image; } labels[] = {
            {"meCaptionLabel", 1}, {"mePathLabel", 14}, {"meTemplateMainLabel", 18},
            {"meThemeCaptionLabel", 2}, {"meThemePathLabel", 6}, {"cbThemeResizeLabel", 16},
            {"cbColsRowsLabel", 17}, {"cbTargetLabel", 9}, {"mePicCaptionLabel", 8},
            {"mePicPathLabel", 12}, {"cbResizeLabel", 16},
        };
        // The index alone could name an image the list does not have, so isImageValid() is checked
        // along with it.
        for (const auto &label : labels) {
            auto *l = f.child<TKpLabel>(label.name);
            QCOMPARE(l->ImageIndex(), label.image);
            QVERIFY2(l->isImageValid(), label.name);
        }
        auto *hint = f.child<TKpLabel>("lblHint");
        QCOMPARE(hint->height(), 49);
        QVERIFY(hint->isImageValid());
        QVERIFY(hint->wordWrap());
    }

    // The limit of 255 applies to typing, not to the program. Of 300 typed letters 255 stay, while
    // a folder of 301 characters from the dialog is stored whole. A text of 260 set from code
    // stays too; a backspace makes it 259, and the z typed next is refused because the text is
    // still over the limit.
    void typingLimit()
    {
        Fixture f;
        QLineEdit *caption = f.edit("meCaption");
        retype(caption, QString(300, QLatin1Char('x')));
        QCOMPARE(caption->text().size(), 255);
        QCOMPARE(f.object(f.root())->Caption().size(), 255);
        // The program may put in more; the user can still shorten it.
        const QString longFolder = "/" + QString(300, QLatin1Char('d'));
        f.dialogs.expectFolder(longFolder);
        f.trigger("acSetPath");
        QCOMPARE(f.object(f.root())->Path(), longFolder);
        caption->setText(QString(260, QLatin1Char('y')));
        caption->setFocus();
        caption->end(false);
        QTest::keyClick(caption, Qt::Key_Backspace);
        QCOMPARE(caption->text().size(), 259);
        type(caption, "z");
        QCOMPARE(caption->text().size(), 259);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // What the value means depends on the control: text to type for a line edit, an item number
    // for a list. For the check box and the two buttons the click is the edit, and the value plays
    // no part.
    void editsMarkOnce_data()
    {
        QTest::addColumn<QString>("control");
        QTest::addColumn<QString>("value");
        QTest::newRow("project caption") << "meCaption" << "Поездка";
        QTest::newRow("theme caption") << "meThemeCaption" << "Горы";
        QTest::newRow("theme folder") << "meThemePath" << "горы";
        QTest::newRow("thumbnail size") << "cbThemeResize" << "1";
        QTest::newRow("layout") << "cbColsRows" << "3";
        QTest::newRow("target") << "cbTarget" << "2";
        QTest::newRow("picture caption") << "mePicCaption" << "Ελλάδα";
        QTest::newRow("picture size") << "cbResize" << "4";
        QTest::newRow("not converted") << "chExecuted" << "1";
        QTest::newRow("theme cell") << "meCell" << "<td>~PicText~</td>";
        QTest::newRow("picture cell") << "meCellPic" << "<td/>";
        QTest::newRow("add back row") << "ToolButton12" << "3";
        QTest::newRow("delete back row") << "ToolButton8" << "1";
    }

    // The first edit sets the star and enables saving; a second one does not refresh again.
    void editsMarkOnce()
    {
        QFETCH(QString, control);
        QFETCH(QString, value);
        Fixture f;
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {"/photos/a.jpg"});
        KpNode *pic = theme->child(0);
        // Adding the theme and the picture has already marked the project. The mark is cleared
        // here, because the signal counted below comes with the change from unmodified to
        // modified.
        f.project()->SetModified(false);
        QCOMPARE(f.window->windowTitle(), Base);

        // A page is enabled while a node of its kind is current, so the matching node is selected
        // first. cbResize is tested before the general cb prefix because it belongs to the
        // picture, not to the theme. The remaining controls are edited with the theme selected, as
        // addPictures() left it.
        if (control.startsWith("mePic") || control == "cbResize" || control == "chExecuted")
            f.select(pic);
        else if (control.startsWith("meTheme") || control.startsWith("cb"))
            f.select(theme);
        // The spies are created after the selection, so that whatever selecting does to the title
        // is not counted as an effect of the edit.
        QSignalSpy modified(f.project(), &Project::modifiedChanged);
        QSignalSpy titles(f.window.get(), &QWidget::windowTitleChanged);

        // Round 0 enters the value and round 1 a different one, so the second edit is a real
        // change as well. A text gets a 1 appended, a list goes to the item before, and the check
        // box and the buttons are clicked once more.
        auto edit = [&](int round) {
            const QString text = value + (round ? QString::number(round) : QString());
            QWidget *widget = f.window->findChild<QWidget *>(control);
            QVERIFY(widget);
            if (auto *line = qobject_cast<QLineEdit *>(widget)) {
                retype(line, text);
            } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
                pick(combo, value.toInt() - round);
            } else if (auto *box = qobject_cast<QCheckBox *>(widget)) {
                QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier, QPoint(4, box->height() / 2));
            } else if (auto *button = qobject_cast<QToolButton *>(widget)) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        };
        edit(0);
        QVERIFY(f.project()->Modified());
        QCOMPARE(f.window->windowTitle(), Base + " *");
        QVERIFY(f.action("acSave")->isEnabled());
        // Typing a word changes the field once for the clearing and once per letter, yet the
        // project turns from unmodified to modified a single time. One signal and one new title
        // are therefore expected for the whole word.
        QCOMPARE(modified.count(), 1);
        const int titleChanges = int(titles.count());
        QCOMPARE(titleChanges, 1);

        edit(1);
        QCOMPARE(modified.count(), 1);
        QCOMPARE(titles.count(), titleChanges);

        // The values went into the model.
        const TZeZozirev *t = f.object(theme);
        const TZeZozirevPic *p = picObject(pic);
        // These are the results of the second round. Texts end in 1 and lists stand one below the
        // value, so 4 has become 3. The check box was set and cleared again. From the two back
        // rows of a new project, two clicks lead to 4 with one button and to 0 with the other.
        if (control == "meCaption")
            QCOMPARE(f.object(f.root())->Caption(), value + "1");
        else if (control == "meThemeCaption")
            QCOMPARE(t->Caption(), value + "1");
        else if (control == "meThemePath")
            QCOMPARE(t->Path(), value + "1");
        else if (control == "cbThemeResize")
            QCOMPARE(t->ResizeIndex(), 0);
        else if (control == "cbColsRows")
            QCOMPARE(t->ColsRowsIndex(), 2);
        else if (control == "cbTarget")
            QCOMPARE(t->TargetIndex(), 1);
        else if (control == "mePicCaption")
            QCOMPARE(p->Caption(), value + "1");
        else if (control == "cbResize")
            QCOMPARE(p->ResizeIndex(), 3);
        else if (control == "chExecuted")
            QVERIFY(!p->Executed());
        else if (control == "meCell")
            QCOMPARE(f.project()->cell(), value + "1");
        else if (control == "meCellPic")
            QCOMPARE(f.project()->cellPic(), value + "1");
        else if (control == "ToolButton12")
            QCOMPARE(f.project()->backRows().count(), 4);
        else if (control == "ToolButton8")
            QCOMPARE(f.project()->backRows().count(), 0);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Puts values into the controls that they already have: by pasting, from code, with the list
    // and with the button for the default text. None of this may mark the project; it is not
    // enough that a control was used, the value has to differ.
    void sameValueIsNoChange()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.project()->SetModified(false);
        f.select(theme);
        // Pasting a field's own text over all of it.
        QLineEdit *caption = f.edit("meThemeCaption");
        QApplication::clipboard()->setText(caption->text());
        caption->setFocus();
        QTest::keyClick(caption, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(caption, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(caption->text(), QString("NewTheme1"));
        f.edit("meCaption")->setText("NewProject");
        pick(f.combo("cbColsRows"), 0);
        // The default button over the default text.
        QTest::mouseClick(f.child<QToolButton>("tbCell"), Qt::LeftButton);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.window->windowTitle(), Base);
        // And over another text it puts the default back.
        f.edit("meCell")->setText("x");
        QTest::mouseClick(f.child<QToolButton>("tbCell"), Qt::LeftButton);
        QCOMPARE(f.project()->cell(), Project::DefaultCell);
        // The cell text is back at its default, but the project stays marked: the flag records
        // that something was changed, not whether the outcome differs from the start.
        QVERIFY(f.project()->Modified());
    }

    // Follows the current theme and picture through a series of clicks. Choosing a theme makes it
    // current and leaves no picture current; choosing a picture makes it and its parent theme
    // current; choosing the root leaves neither. A page that loses its node is disabled and its
    // fields are emptied, so the values of the former node do not stay in view.
    void selection()
    {
        Fixture f;
        KpNode *before = f.window->tvTree()->selectedNode();
        KpNode *theme1 = f.addTheme();
        KpNode *theme2 = f.addTheme();
        // Adding does not select.
        QCOMPARE(f.window->tvTree()->selectedNode(), before);
        QVERIFY(!f.project()->ThemeNode());
        f.addPictures(theme1, {"/p/1.jpg", "/p/2.jpg"});
        QCOMPARE(f.project()->ThemeNode(), theme1);
        QCOMPARE(f.pageName(), QString("TabSheet2"));
        QVERIFY(f.action("acDelete")->isEnabled());
        QVERIFY(f.action("acAddFile")->isEnabled());
        QVERIFY(f.action("acResizePicAll")->isEnabled());
        QVERIFY(!f.child<QWidget>("TabSheet3")->isEnabled());
        QVERIFY(f.edit("mePicCaption")->text().isEmpty());

        // A picture makes its theme current too.
        f.select(theme1->child(1));
        QCOMPARE(f.project()->PicNode(), theme1->child(1));
        QCOMPARE(f.project()->ThemeNode(), theme1);
        QCOMPARE(f.pageName(), QString("TabSheet3"));
        QVERIFY(f.child<QWidget>("TabSheet2")->isEnabled());
        QCOMPARE(f.edit("meThemeCaption")->text(), QString("NewTheme1"));
        QCOMPARE(f.edit("mePicCaption")->text(), QString("2.jpg"));
        QCOMPARE(f.edit("mePicPath")->text(), QString("/p/2.jpg"));
        QCOMPARE(f.combo("cbResize")->currentText(), QString("1024x768"));

        f.select(theme2);
        QCOMPARE(f.project()->ThemeNode(), theme2);
        QVERIFY(!f.project()->PicNode());
        QVERIFY(!f.child<QWidget>("TabSheet3")->isEnabled());
        QVERIFY(f.edit("mePicPath")->text().isEmpty());
        QCOMPARE(f.combo("cbResize")->currentIndex(), -1);

        f.select(f.root());
        QVERIFY(!f.project()->ThemeNode());
        QVERIFY(!f.child<QWidget>("TabSheet2")->isEnabled());
        QVERIFY(f.edit("meThemeCaption")->text().isEmpty());
        QCOMPARE(f.pageName(), QString("TabSheet1"));
        QVERIFY(!f.action("acDelete")->isEnabled());
        QVERIFY(!f.action("acAddFile")->isEnabled());

        // Without the check box the page stays whatever is selected.
        QTest::mouseClick(f.child<QCheckBox>("cbTS"), Qt::LeftButton, Qt::NoModifier, QPoint(4, 7));
        QVERIFY(!f.child<QCheckBox>("cbTS")->isChecked());
        // The fourth page belongs to no kind of node. With the box unchecked it stays in front for
        // a picture and for a theme, whereas the same clicks brought their own pages forward
        // before.
        f.child<QTabWidget>("pgMain")->setCurrentIndex(3);
        f.select(theme1->child(0));
        QCOMPARE(f.pageName(), QString("TabSheet4"));
        f.select(theme2);
        QCOMPARE(f.pageName(), QString("TabSheet4"));
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // An edit after a save brings the selected node's page forward, even from "Дополнительно".
    void refreshBringsPageForward()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.select(theme);
        // Stands in for the save. The refresh comes with the change from unmodified to modified,
        // and addTheme() has already set the mark, so without this line the edit below would not
        // bring the page forward.
        f.project()->SetModified(false);
        f.child<QTabWidget>("pgMain")->setCurrentIndex(3);
        retype(f.edit("meCellPic"), "<td></td>");
        QCOMPARE(f.pageName(), QString("TabSheet2"));
    }

    // The number of a new theme comes from the captions in use, not from the count of themes.
    // After the renaming the captions are Море, NewTheme2 and NewTheme3, so the next theme is
    // NewTheme1 and not NewTheme4, and its folder gets the same number.
    void addThemes()
    {
        Fixture f;
        for (int i = 0; i < 3; ++i)
            f.addTheme();
        QStringList captions, folders;
        for (const KpNode *theme : f.root()->children()) {
            captions << f.object(theme)->Caption();
            folders << f.object(theme)->Path();
        }
        QCOMPARE(captions, QStringList({"NewTheme1", "NewTheme2", "NewTheme3"}));
        QCOMPARE(folders, QStringList({"gallery1", "gallery2", "gallery3"}));
        QVERIFY(f.window->tvTree()->isExpanded(f.window->treeModel()->indexOf(f.root())));
        // A renamed theme frees its number.
        f.select(f.root()->child(0));
        retype(f.edit("meThemeCaption"), "Море");
        f.addTheme();
        QCOMPARE(f.object(f.root()->lastChild())->Caption(), QString("NewTheme1"));
        QCOMPARE(f.root()->lastChild()->text(), QString("NewTheme1 <gallery1>"));
        QCOMPARE(f.dialogs.pending(), 0);
    }

    void addPictures()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        const QStringList files{"/фото/1.jpg", "/фото/2.JPG", "/фото/3.jpeg", "/фото/4.jpg", "/фото/5.jpg"};
        f.addPictures(theme, files);
        const FakeDialogs::Prompt &prompt = f.dialogs.last();
        QVERIFY(prompt.request.multiple);
        QCOMPARE(prompt.request.filters,
                 QStringList({"All (*.jpg *.jpeg *.heic *.heif *.png *.webp)", "JPEG Image File (*.jpg)",
                              "JPEG Image File (*.jpeg)", "HEIF Image File (*.heic *.heif)", "PNG Image File (*.png)",
                              "WebP Image File (*.webp)"}));
        QCOMPARE(theme->childCount(), 5);
        for (int i = 0; i < 5; ++i) {
            const TZeZozirevPic *pic = picObject(theme->child(i));
            QCOMPARE(pic->Path(), files[i]);
            // The folder part /фото/ has 6 characters, so mid(6) leaves the bare file name, which
            // serves as the first caption. The size index 2 checked next is the one a new picture
            // starts with; selection() sees it displayed as 1024x768.
            QCOMPARE(pic->Caption(), files[i].mid(6));
            QCOMPARE(pic->ResizeIndex(), 2);
            QVERIFY(!pic->Executed());
        }
        QVERIFY(f.window->tvTree()->isExpanded(f.window->treeModel()->indexOf(theme)));
        // The selection stays on the theme.
        QCOMPARE(f.window->tvTree()->selectedNode(), theme);

        // The dialog starts in the folder of the first file, with that file proposed; the
        // same file again (other letter case) asks, and No skips only that file.
        f.dialogs.expectOpen({"/ФОТО/1.JPG", "/other/6.jpg"});
        f.dialogs.expectQuestion(false);
        f.trigger("acAddFile");
        // The question about the duplicate came after the open dialog, so the open dialog is the
        // last prompt but one in the record.
        QCOMPARE(f.dialogs.prompts[f.dialogs.prompts.size() - 2].request.directory, QString("/фото/"));
        QCOMPARE(f.dialogs.prompts[f.dialogs.prompts.size() - 2].request.selectedFile, files[0]);
        QCOMPARE(f.dialogs.last().title, QString("Подтверждение"));
        QCOMPARE(f.dialogs.last().text, QString("Файл /ФОТО/1.JPG уже существует.\rДобавить еще раз?"));
        // The answer No leaves out the first file, and 6.jpg is still added, so 5 pictures become
        // 6. The Yes further down adds a file for the second time and makes it 7.
        QCOMPARE(theme->childCount(), 6);
        f.dialogs.expectOpen({"/фото/2.jpg"});
        f.dialogs.expectQuestion(true);
        f.trigger("acAddFile");
        QCOMPARE(theme->childCount(), 7);
        // Cancelling adds nothing.
        f.dialogs.expectOpen({});
        f.trigger("acAddFile");
        QCOMPARE(theme->childCount(), 7);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // For the picture and the empty theme no answer is queued, so a question there would fail the
    // test at once. The theme with a picture in it is tried with both answers, and the mark is
    // cleared before the second attempt to show that the deletion sets it.
    void deleteNodes()
    {
        Fixture f;
        KpNode *theme1 = f.addTheme();
        KpNode *theme2 = f.addTheme();
        KpNode *empty = f.addTheme();
        f.addPictures(theme1, {"/p/1.jpg", "/p/2.jpg"});
        f.addPictures(theme2, {"/p/3.jpg"});

        // A picture and an empty theme go without a question.
        f.select(theme1->child(0));
        f.trigger("acDelete");
        QCOMPARE(theme1->childCount(), 1);
        f.select(empty);
        f.trigger("acDelete");
        QCOMPARE(f.root()->childCount(), 2);

        // A theme with pictures asks once; No keeps it.
        f.select(theme2);
        f.dialogs.expectQuestion(false);
        f.trigger("acDelete");
        QCOMPARE(f.dialogs.last().text, "Удалять ветку с вложениями?\r" + theme2->text());
        QCOMPARE(f.dialogs.last().title, QString("Подтверждение"));
        QCOMPARE(f.root()->childCount(), 2);

        f.select(theme1->child(0));
        f.select(theme1);
        f.project()->SetModified(false);
        f.dialogs.expectQuestion(true);
        f.trigger("acDelete");
        QCOMPARE(f.root()->childCount(), 1);
        // What is left is the root, theme2 and the one picture of theme2.
        QCOMPARE(f.project()->tree()->nodeCount(), 3);
        QVERIFY(f.project()->Modified());
        // The tree chose another node, and the window follows it.
        KpNode *selected = f.window->tvTree()->selectedNode();
        // Which node the view selects after a deletion is left open. What matters is that the
        // project's current theme agrees with that selection and that neither the theme nor the
        // picture still points into the deleted branch.
        QVERIFY(selected);
        QVERIFY(selected == theme2 || selected == f.root());
        QCOMPARE(f.project()->ThemeNode(), selected == theme2 ? theme2 : nullptr);
        QVERIFY(!f.project()->PicNode());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // The marks are set on the picture objects directly, since no conversion takes place here. One
    // of the pictures is selected because the commands have to do two things: change each picture
    // of the theme and bring the page of the current picture up to date.
    void resizeAllAndClearMarks()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {"/p/1.jpg", "/p/2.jpg", "/p/3.jpg"});
        for (KpNode *pic : theme->children())
            picObject(pic)->SetExecuted(true);
        f.select(theme->child(1));
        f.project()->SetModified(false);

        // The value -1 is what a cancelled size dialog returns. It must not be stored as an index,
        // and the project must stay unmarked.
        f.dialogs.expectSize(-1);
        f.trigger("acResizePicAll");
        QVERIFY(!f.project()->Modified());
        QCOMPARE(picObject(theme->child(0))->ResizeIndex(), 2);

        // "Оставить как есть": index 0 and no marks, also on the page of the current picture.
        f.dialogs.expectSize(0);
        f.trigger("acResizePicAll");
        for (KpNode *pic : theme->children()) {
            QCOMPARE(picObject(pic)->ResizeIndex(), 0);
            QVERIFY(!picObject(pic)->Executed());
        }
        QVERIFY(f.project()->Modified());
        QCOMPARE(f.combo("cbResize")->currentIndex(), 0);
        QVERIFY(!f.child<QCheckBox>("chExecuted")->isChecked());

        for (KpNode *pic : theme->children())
            picObject(pic)->SetExecuted(true);
        f.trigger("acExecutedPic");
        for (KpNode *pic : theme->children())
            QVERIFY(!picObject(pic)->Executed());
        QVERIFY(!f.child<QCheckBox>("chExecuted")->isChecked());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    void pictureSizeClearsMark()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {"/p/1.jpg"});
        KpNode *pic = theme->child(0);
        f.select(pic);
        // The click goes near the left edge, onto the box itself. The centre of a wide check box
        // can lie beyond its label, where a click has no effect.
        QTest::mouseClick(f.child<QCheckBox>("chExecuted"), Qt::LeftButton, Qt::NoModifier, QPoint(4, 8));
        QVERIFY(picObject(pic)->Executed());
        // A new picture has size index 2, so this is one step down the list. The mark refers to a
        // picture converted at the old size, so a new size has to clear it both in the model and
        // on the page.
        pick(f.combo("cbResize"), 3);
        QCOMPARE(picObject(pic)->ResizeIndex(), 3);
        QVERIFY(!picObject(pic)->Executed());
        QVERIFY(!f.child<QCheckBox>("chExecuted")->isChecked());
    }

    void setPath()
    {
        Fixture f;
        // An empty name is what a cancelled folder dialog returns. It must not be taken for a
        // folder, and the project stays unmarked.
        f.dialogs.expectFolder(QString());
        f.trigger("acSetPath");
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.dialogs.last().title, QString("Выберите каталог для проекта:"));
        // The browser starts at the folder in the field when it exists.
        QDir(f.dir.path()).mkdir("Projects");
        f.dialogs.expectFolder(f.dir.path() + "/Галерея");
        f.trigger("acSetPath");
        QCOMPARE(f.dialogs.last().request.directory, f.dir.path() + "/Projects");
        QCOMPARE(f.object(f.root())->Path(), f.dir.path() + "/Галерея");
        QCOMPARE(f.edit("mePath")->text(), f.dir.path() + "/Галерея");
        QCOMPARE(f.root()->text(), QString("NewProject <%1/Галерея>").arg(f.dir.path()));
        QVERIFY(f.project()->Modified());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    void changeFileAndPreview()
    {
        Fixture f;
        const QString wide = f.dir.filePath("широкая.jpg");
        const QString tall = f.dir.filePath("tall.jpg");
        QVERIFY(writeJpeg(wide, 80, 20));
        QVERIFY(writeJpeg(tall, 10, 40));
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {wide, f.dir.filePath("missing.jpg")});
        KpNode *pic = theme->child(0);
        f.select(pic);
        auto *vPic = f.child<PreviewPicture>("vPic");
        QCOMPARE(vPic->image().size(), QSize(80, 20));
        QCOMPARE(f.window->pages()->previewFile(), wide);
        // Scaled to fit, proportions kept, centred.
        const QRect shown = vPic->pictureRect();
        const QRect area = vPic->contentsRect();
        // A picture of 80 x 20 is limited by the width of the preview, so it fills the width and
        // is a quarter of that in height. The 10 x 40 picture chosen further down is limited by
        // the height instead.
        QCOMPARE(shown.width(), area.width());
        QCOMPARE(shown.height(), area.width() / 4);
        QVERIFY(qAbs(shown.center().y() - area.center().y()) <= 1);

        // The mark is set in the model without the window noticing, and FormActivate() makes the
        // page read the model again. The box has to be checked at this point, otherwise the later
        // check that changing the file clears it would prove nothing.
        picObject(pic)->SetExecuted(true);
        f.window->FormActivate();
        QVERIFY(f.child<QCheckBox>("chExecuted")->isChecked());
        f.dialogs.expectOpen({tall});
        f.trigger("acChangeFile");
        QVERIFY(!f.dialogs.last().request.multiple);
        QCOMPARE(picObject(pic)->Path(), tall);
        // A new file replaces the path and clears the mark but leaves the caption alone, so the
        // picture still carries the name of its first file.
        QCOMPARE(picObject(pic)->Caption(), QString("широкая.jpg"));
        QVERIFY(!picObject(pic)->Executed());
        QVERIFY(!f.child<QCheckBox>("chExecuted")->isChecked());
        QCOMPARE(vPic->image().size(), QSize(10, 40));
        QCOMPARE(vPic->pictureRect().height(), area.height());

        // A file that cannot be shown: chosen by hand it is an error box, met by the refresh
        // it is nothing; either way the preview is empty then, as it never shows one picture
        // under another's name.
        f.dialogs.expectOpen({f.dir.filePath("nothing.jpg")});
        f.dialogs.expectError();
        f.trigger("acChangeFile");
        QVERIFY(f.dialogs.last().text.contains("nothing.jpg"));
        QCOMPARE(f.dialogs.last().title, QString("Фотолист"));
        // The chosen path is stored although the file cannot be shown. Further down a picture is
        // written under that very name, and selecting the node again is enough to display it.
        QCOMPARE(picObject(pic)->Path(), f.dir.filePath("nothing.jpg"));
        QVERIFY(vPic->image().isNull());
        f.select(theme->child(1));
        QVERIFY(vPic->image().isNull());
        QVERIFY(writeJpeg(f.dir.filePath("nothing.jpg"), 12, 40));
        f.select(pic);
        QCOMPARE(vPic->pictureSize(), QSize(12, 40));
        // No picture current: the preview is empty.
        f.select(theme);
        QVERIFY(vPic->image().isNull());
        QVERIFY(f.window->pages()->previewFile().isEmpty());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // The preview follows the picture's file: changed, removed or back again, the picture page
    // shows the file as it is when it is shown again, by the tree or by its tab.
    void previewFollowsFile()
    {
        Fixture f;
        const QString file = f.dir.filePath("меняется.jpg");
        QVERIFY(writeJpeg(file, 80, 20));
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {file});
        KpNode *pic = theme->child(0);
        f.select(pic);
        auto *vPic = f.child<PreviewPicture>("vPic");
        auto *pgMain = f.child<QTabWidget>("pgMain");
        QCOMPARE(vPic->pictureSize(), QSize(80, 20));

        // There are two ways back to the page. With the tab, the selected node stays the same, so
        // the reload has to come from the change of page. With the tree, the picture is left for
        // its theme and then chosen again.
        const auto showAgain = [&](bool byTab) {
            if (byTab) {
                pgMain->setCurrentIndex(0);
                pgMain->setCurrentWidget(f.window->pages()->page(PropertyPages::pgPicture));
            } else {
                f.select(theme);
                f.select(pic);
            }
        };
        // The path stays the same throughout, so a preview remembered by file name would show an
        // outdated size. Each turn replaces the file, removes it and finally puts an 80 x 20
        // picture back, which gives the second turn the same start as the first.
        for (const bool byTab : {false, true}) {
            QVERIFY(QFile::remove(file));
            QVERIFY(writeJpeg(file, 30, 60));
            showAgain(byTab);
            QCOMPARE(vPic->pictureSize(), QSize(30, 60));
            QVERIFY(QFile::remove(file));
            showAgain(byTab);
            QVERIFY(vPic->image().isNull());
            QVERIFY(writeJpeg(file, 80, 20));
            showAgain(byTab);
            QCOMPARE(vPic->pictureSize(), QSize(80, 20));
        }
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Pictures the preview refuses at once, with no gigabytes allocated and nothing blocking:
    // chosen by hand, an error box names the file and the preview keeps its picture; met by a
    // refresh, the preview is empty and nothing is asked.
    void hostilePreview_data()
    {
        // The first two kinds are small files whose headers claim a huge size. The last two are
        // not regular files at all: opening a FIFO for reading normally waits for a writer, and
        // /dev/zero delivers bytes without end.
        QTest::addColumn<QString>("kind");
        QTest::newRow("baseline claiming 10000 x 10000") << "huge";
        QTest::newRow("progressive claiming 18000 x 18000") << "coefficients";
        QTest::newRow("scan bomb") << "bomb";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("device") << "device";
    }

    void hostilePreview()
    {
        QFETCH(QString, kind);
        Fixture f;
        const QString good = f.dir.filePath("good.jpg");
        QVERIFY(writeJpeg(good, 80, 20));
        QString bad = f.dir.filePath("плохая.jpg");
        // Finds the frame header by its marker and overwrites the height at offset 5 and the width
        // at offset 7, each with the high byte first: 10000 is 0x2710 and is stored as 0x27, 0x10.
        // The picture data stays that of 16 x 16 pixels, so the file remains small and just its
        // claim is large.
        const auto frameSize = [](QByteArray jpeg, std::uint8_t frame, int size) {
            const qsizetype sof = jpeg.indexOf(QByteArray("\xFF") + char(frame));
            for (const int at : {5, 7}) {
                jpeg[sof + at] = char(size >> 8);
                jpeg[sof + at + 1] = char(size & 0xFF);
            }
            return jpeg;
        };
        QByteArray bytes;
        if (kind == "huge") {
            QVERIFY(writeJpeg(bad, 16, 16));
            QFile small(bad);
            QVERIFY(small.open(QIODevice::ReadOnly));
            bytes = frameSize(small.readAll(), 0xC0, 10000);
        } else if (kind == "coefficients") {
            // A progressive picture comes in several scans, so a decoder has to keep the
            // coefficients of the whole picture until the last one. With full chroma the claimed
            // size means 18000 x 18000 x 3, or 972 million of them. The marker 0xC2 is the
            // progressive counterpart of 0xC0 above.
            JpegFixture format;
            format.progressive = true;
            format.fullChroma = true;
            const std::vector<std::uint8_t> samples(16 * 16 * 3, 100);
            bytes = frameSize(writeJpegFixture(format, 16, 16, samples.data()), 0xC2, 18000);
        } else if (kind == "bomb") {
            bytes = writeScanBomb(256, 256, 10000);
        } else if (kind == "fifo") {
            QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
        } else {
            bad = QStringLiteral("/dev/zero");
        }
        // For the FIFO and the device bytes is empty and nothing is written, which matters because
        // opening a FIFO for writing would wait for a reader. In the huge case this replaces the
        // small picture written before.
        if (!bytes.isEmpty()) {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }

        KpNode *theme = f.addTheme();
        f.addPictures(theme, {good});
        KpNode *pic = theme->child(0);
        f.select(pic);
        auto *vPic = f.child<PreviewPicture>("vPic");
        QCOMPARE(vPic->image().size(), QSize(80, 20));

        f.dialogs.expectOpen({bad});
        f.dialogs.expectError();
        f.trigger("acChangeFile");
        // The refusal concerns the preview and not the choice: the path is taken over all the
        // same, and the error box names the file.
        QCOMPARE(picObject(pic)->Path(), bad);
        QVERIFY2(f.dialogs.last().text.contains(QDir::toNativeSeparators(bad)), qPrintable(f.dialogs.last().text));
        QVERIFY(vPic->image().isNull());

        // Going to the theme and back makes the window refresh the picture page. No further error
        // is queued, so a second box would fail the test; the file name is kept for the preview
        // although no image is shown.
        f.select(theme);
        f.select(pic);
        QVERIFY(vPic->image().isNull());
        QCOMPARE(f.window->pages()->previewFile(), bad);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    void dragAndDrop()
    {
        Fixture f;
        KpNode *theme1 = f.addTheme();
        KpNode *theme2 = f.addTheme();
        f.addPictures(theme1, {"/p/1.jpg", "/p/2.jpg"});
        f.addPictures(theme2, {"/p/3.jpg"});
        KpNode *moving = theme1->child(1);
        f.select(moving);
        f.project()->SetModified(false);
        ProjectTreeView *tree = f.window->tvTree();
        TreeModel *model = f.window->treeModel();

        // Sends the events to the viewport directly, because a real drag runs a loop of its own
        // that waits for the mouse. The enter event comes before the move or the drop, as in a
        // real drag. The caller owns what mimeData() returns, hence the unique_ptr. The result
        // tells whether the tree accepted the last event sent.
        auto dragTo = [&](KpNode *dragged, KpNode *target, QEvent::Type type) {
            std::unique_ptr<QMimeData> mime(model->mimeData({model->indexOf(dragged)}));
            const QPoint at = tree->visualRect(model->indexOf(target)).center();
            QDragEnterEvent enter(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &enter);
            if (type == QEvent::DragMove) {
                QDragMoveEvent move(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(tree->viewport(), &move);
                return move.isAccepted();
            }
            QDropEvent drop(at, Qt::MoveAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &drop);
            return drop.isAccepted();
        };
        // Only a picture onto a picture.
        QVERIFY(dragTo(moving, theme2->child(0), QEvent::DragMove));
        QVERIFY(!dragTo(moving, theme2, QEvent::DragMove));
        QVERIFY(!dragTo(theme1, theme2->child(0), QEvent::DragMove));
        QVERIFY(!dragTo(theme1, theme2, QEvent::DragMove));
        QVERIFY(!f.project()->Modified());

        // The drop moves it before the target, into the other theme; it stays selected.
        QVERIFY(dragTo(moving, theme2->child(0), QEvent::Drop));
        // The node is moved and not copied: the same object now hangs under theme2, in front of
        // the picture it was dropped on, and theme1 is left with one picture.
        QCOMPARE(moving->parent(), theme2);
        QCOMPARE(theme2->child(0), moving);
        QCOMPARE(theme1->childCount(), 1);
        QVERIFY(f.project()->Modified());
        QCOMPARE(tree->selectedNode(), moving);
        QCOMPARE(f.window->windowTitle(), Base + " *");

        // Onto itself or the next picture: the order stays, the project is marked anyway.
        f.project()->SetModified(false);
        QVERIFY(f.window->treeCommands()->movePicture(moving, moving));
        QVERIFY(f.project()->Modified());
        f.project()->SetModified(false);
        QVERIFY(f.window->treeCommands()->movePicture(moving, theme2->child(1)));
        QCOMPARE(theme2->child(0), moving);
        QVERIFY(f.project()->Modified());
        f.project()->SetModified(false);
        // A theme is refused both as the node to move and as the target, and a refused move must
        // leave the project unmarked.
        QVERIFY(!f.window->treeCommands()->movePicture(theme1, theme2->child(0)));
        QVERIFY(!f.window->treeCommands()->movePicture(moving, theme1));
        QVERIFY(!f.project()->Modified());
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
        QVERIFY(SaveProject(*f.project(), file, &error));
        // Taken as strings beforehand, because opening the file replaces the content of the
        // project; the theme pointer from above is not used after that.
        const QStringList before = describe(f.project());
        // The project is saved: no dialog at all (the fake fails on any prompt).
        f.window->fileCommands()->openFile(file);
        QCOMPARE(describe(f.project()), before);
        QCOMPARE(f.project()->ProjectFileName(), file);
        QVERIFY(f.window->windowTitle().endsWith(" [" + file + "]"));
    }

    // "Добавить файлы из каталога...": the folder's JPEG files in natural order, as
    // "Добавить файл..." adds them.
    void addFolder()
    {
        Fixture f;
        QVERIFY(f.action("acAddDir")->isVisible());
        KpNode *theme = f.addTheme();
        f.select(theme);
        QVERIFY(f.action("acAddDir")->isEnabled());
        const QString folder = f.dir.filePath("camera");
        QVERIFY(QDir().mkpath(folder));
        // Natural order compares the numbers as numbers and puts 2 before 10, where a comparison
        // by characters would put IMG_10 first. readme.txt contains JPEG data like the others, so
        // it is the name that keeps it out.
        for (const char *name : {"IMG_10.jpg", "IMG_2.jpg", "IMG_1.JPG", "readme.txt"})
            QVERIFY(writeJpeg(folder + "/" + QString::fromUtf8(name), 8, 8));
        f.dialogs.expectFolder(folder);
        f.trigger("acAddDir");
        QCOMPARE(f.texts(theme), (QStringList{"IMG_1.JPG <" + folder + "/IMG_1.JPG>", "IMG_2.jpg <" + folder + "/IMG_2.jpg>",
                                              "IMG_10.jpg <" + folder + "/IMG_10.jpg>"}));
        QVERIFY(f.project()->Modified());
        // The same folder again: each file asks; No to the first, Yes to the others.
        f.dialogs.expectFolder(folder);
        // The answers are used in the order in which they are queued. No meets IMG_1.JPG, and the
        // two other files are added a second time, which makes 3 + 2 = 5 pictures.
        f.dialogs.expectQuestion(false);
        f.dialogs.expectQuestion(true);
        f.dialogs.expectQuestion(true);
        f.trigger("acAddDir");
        QCOMPARE(theme->childCount(), 5);
        QCOMPARE(f.dialogs.last().text, "Файл " + folder + "/IMG_10.jpg уже существует.\rДобавить еще раз?");
        // The browser starts where the last folder was; cancelling adds nothing.
        f.dialogs.expectFolder(QString());
        f.trigger("acAddDir");
        QCOMPARE(f.dialogs.last().request.directory, QDir(folder).absolutePath());
        QCOMPARE(f.dialogs.last().title, QString("Выберите каталог с картинками:"));
        QCOMPARE(theme->childCount(), 5);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // HEIC, PNG and WebP are photos too, from a folder and dropped, in any letter case.
    void addFolderOfEveryFormat()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.select(theme);
        const QString folder = f.dir.filePath("phone");
        QVERIFY(QDir().mkpath(folder));
        // The files all hold the same JPEG data, so the extension alone decides what is taken, and
        // anim.gif stays out.
        for (const char *name : {"IMG_3.HEIC", "shot.png", "w.WebP", "IMG_1.jpg", "e.heif", "anim.gif"})
            QVERIFY(writeJpeg(folder + "/" + QString::fromUtf8(name), 8, 8));
        const QStringList expected{"e.heif", "IMG_1.jpg", "IMG_3.HEIC", "shot.png", "w.WebP"};
        f.dialogs.expectFolder(folder);
        f.trigger("acAddDir");
        QStringList added;
        for (int i = 0; i < theme->childCount(); ++i)
            added << QFileInfo(picObject(theme->child(i))->Path()).fileName();
        QCOMPARE(added, expected);
        KpNode *dropped = f.addTheme();
        f.dialogs.expectQuestion(true); // shot.png is in the project already
        f.window->treeCommands()->addDroppedFiles(dropped, {folder + "/anim.gif", folder + "/shot.png"});
        // The GIF is passed over without a message, and the PNG is added to this theme as well
        // after the Yes.
        QCOMPARE(dropped->childCount(), 1);
        QCOMPARE(picObject(dropped->child(0))->Path(), folder + "/shot.png");
    }

    // Files and folders from the file manager.
    void dropFiles()
    {
        Fixture f;
        KpNode *theme1 = f.addTheme();
        KpNode *theme2 = f.addTheme();
        const QString folder = f.dir.filePath("drop");
        QVERIFY(QDir().mkpath(folder + "/inner"));
        for (const char *name : {"a2.jpg", "a10.jpg", "inner/x.jpg"})
            QVERIFY(writeJpeg(folder + "/" + QString::fromUtf8(name), 8, 8));
        QFile(folder + "/text.txt").open(QIODevice::WriteOnly);
        ProjectTreeView *tree = f.window->tvTree();
        TreeModel *model = f.window->treeModel();
        // Plays a drop from a file manager, with the paths as URLs. A null target means the empty
        // area near the bottom of the tree, which works while the few nodes do not fill the
        // viewport. With drop false, or after a refused move, the answer to the move is returned
        // and no drop is sent, just as a real pointer could not drop there.
        const auto dropAt = [&](KpNode *target, const QStringList &paths, bool drop) {
            QMimeData mime;
            QList<QUrl> urls;
            for (const QString &p : paths)
                urls << QUrl::fromLocalFile(p);
            mime.setUrls(urls);
            const QPoint at = target ? tree->visualRect(model->indexOf(target)).center()
                                     : QPoint(5, tree->viewport()->height() - 3);
            QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &enter);
            QDragMoveEvent move(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &move);
            if (!drop || !move.isAccepted())
                return move.isAccepted();
            QDropEvent dropEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(tree->viewport(), &dropEvent);
            return dropEvent.isAccepted();
        };
        // No theme current and none under the pointer: refused.
        f.select(f.root());
        QVERIFY(!dropAt(nullptr, {folder + "/a2.jpg"}, false));
        QVERIFY(!dropAt(f.root(), {folder + "/a2.jpg"}, false));
        // Onto a theme: its files, a folder's JPEG files in natural order, nothing else.
        QVERIFY(dropAt(theme1, {folder + "/text.txt", folder}, true));
        // The two pictures lying directly in the folder are added. inner/x.jpg is not, as
        // subfolders are not entered, and text.txt is passed over. theme1 becomes current through
        // the drop, although the root was selected before.
        QCOMPARE(theme1->childCount(), 2);
        QCOMPARE(picObject(theme1->child(0))->Path(), folder + "/a2.jpg");
        QCOMPARE(picObject(theme1->child(1))->Path(), folder + "/a10.jpg");
        QCOMPARE(f.project()->ThemeNode(), theme1);
        // Onto a picture of another theme: that theme becomes current and takes them.
        f.addPictures(theme2, {folder + "/inner/x.jpg"});
        // addPictures() has just made theme2 current. Going back to theme1 ensures that the change
        // to theme2 seen below is the work of the drop.
        f.select(theme1);
        QVERIFY(dropAt(theme2->child(0), {folder + "/inner/x.jpg"}, false));
        f.dialogs.expectQuestion(true); // already in the project
        QVERIFY(dropAt(theme2->child(0), {folder + "/inner/x.jpg"}, true));
        QCOMPARE(f.project()->ThemeNode(), theme2);
        QCOMPARE(theme2->childCount(), 2);
        // Onto the empty area while a theme is current: that theme.
        QVERIFY(dropAt(nullptr, {folder + "/a2.jpg"}, false));
        f.dialogs.expectQuestion(true); // a10.jpg is in the first theme already
        // A null target here stands for the same thing as the empty area: the files go to the
        // current theme, which is still theme2.
        f.window->treeCommands()->addDroppedFiles(nullptr, {folder + "/a10.jpg"});
        QCOMPARE(theme2->childCount(), 3);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    void backLinks()
    {
        Fixture f;
        auto *lvBack = f.child<QTreeWidget>("lvBack");
        auto *tbBack = f.child<QSlider>("tbBack");
        QLineEdit *meBack = f.edit("meBack");
        f.child<QTabWidget>("pgMain")->setCurrentIndex(3);

        // No row selected: every change warns and changes nothing.
        f.dialogs.expectWarning();
        f.dialogs.expectWarning();
        meBack->setFocus();
        // Two letters are two changes of the field, and each of them brings its own warning, so
        // two were queued.
        type(meBack, "ab");
        QCOMPARE(f.dialogs.last().title, QString("Предупреждение"));
        QCOMPARE(f.dialogs.last().text, QString("Перед началом изменения параметров выберите нужную строку."));
        QVERIFY(!f.project()->Modified());

        // Choosing a row shows it in the editor without writing it back.
        QTest::mouseClick(lvBack->viewport(), Qt::LeftButton, Qt::NoModifier,
                          lvBack->visualItemRect(lvBack->topLevelItem(1)).center());
        // Showing the row sets the slider and the field, which looks like an edit to anything that
        // listens to them. That the project stays unmarked proves that these changes are not
        // written back.
        QCOMPARE(tbBack->value(), 2);
        QCOMPARE(meBack->text(), QString("main.htm"));
        QVERIFY(!f.project()->Modified());

        tbBack->setFocus();
        // One key press moves the slider from 2 to 3, and the link in the list gets a third ../ in
        // front.
        QTest::keyClick(tbBack, Qt::Key_Right);
        QCOMPARE(f.project()->backRows().at(1).Level, 3);
        QCOMPARE(lvBack->topLevelItem(1)->text(1), QString("../../../main.htm"));
        QVERIFY(f.project()->Modified());
        retype(meBack, "index.html");
        QCOMPARE(lvBack->topLevelItem(1)->text(1), QString("../../../index.html"));
        QCOMPARE(f.project()->backRows().at(1).FileName, QString("index.html"));

        QTest::mouseClick(f.child<QToolButton>("ToolButton12"), Qt::LeftButton);
        QCOMPARE(lvBack->topLevelItemCount(), 3);
        QCOMPARE(lvBack->topLevelItem(2)->text(0), QString("~InsertBack2~"));
        // Four clicks meet three rows, so the last click finds an empty list and has to pass
        // without an error.
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(f.child<QToolButton>("ToolButton8"), Qt::LeftButton);
        QCOMPARE(lvBack->topLevelItemCount(), 0);
        // Deleting from an empty list is no change.
        f.project()->SetModified(false);
        QTest::mouseClick(f.child<QToolButton>("ToolButton8"), Qt::LeftButton);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    void hints()
    {
        Fixture f;
        auto *hint = f.child<TKpLabel>("lblHint");
        // The enter event is sent by hand, so the hint shown does not depend on where the real
        // mouse pointer happens to be.
        auto enter = [](QWidget *widget) {
            QEnterEvent event(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
            QApplication::sendEvent(widget, &event);
        };
        enter(f.edit("meCaption"));
        QCOMPARE(hint->text(), QString("Заголовок в окне браузера.\r\nВ шаблоне ~InsertCaption~"));
        // A label has no hint of its own: the page's shows.
        enter(f.child<QWidget>("meCaptionLabel"));
        QCOMPARE(hint->text(), QString("Общие параметры проекта"));
        // A tool button shows its command's hint.
        QToolButton *saveButton = nullptr;
        // The button is found through the action it stands for, not through an object name.
        for (QToolButton *button : f.child<QWidget>("tlbTree")->findChildren<QToolButton *>()) {
            if (button->defaultAction() == f.action("acSave"))
                saveButton = button;
        }
        QVERIFY(saveButton);
        enter(saveButton);
        QCOMPARE(hint->text(), QString("Сохранить проект в указанный Вами каталог."));
        enter(f.child<QWidget>("tbTreeMenu"));
        QCOMPARE(hint->text(), QString("Управление деревом проекта"));
        // Leaving a control shows the enclosing one's hint; leaving the window, its own.
        QEvent leave(QEvent::Leave);
        enter(f.edit("meCaption"));
        QApplication::sendEvent(f.edit("meCaption"), &leave);
        QCOMPARE(hint->text(), QString("Общие параметры проекта"));
        QApplication::sendEvent(f.window.get(), &leave);
        QVERIFY(hint->text().startsWith("Дополнитьная информация о программе.\r\n"));
        // A hint can have a short and a long part with a bar between them. The label shows the
        // long part, and longHint() returns a text without a bar whole.
        f.window->ShowAppHint("short|long part");
        QCOMPARE(hint->text(), QString("long part"));
        QCOMPARE(TfrmMain::longHint("no bar"), QString("no bar"));
    }

    // Builds a project by adding, editing, moving and deleting, saves it, and opens it in a second
    // window. describe() has to give the same lines before and after, so whatever it lists must
    // survive the way through the file.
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
        // The last picture of t2 goes in front of a.jpg in t1, so the saved order differs from the
        // order in which the files were added, and a loader cannot get it right by chance.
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
        QCOMPARE(prompt.request.filters, QStringList{"Файл проекта [*.kpg] (*.kpg)"});
        QVERIFY(prompt.request.confirmOverwrite);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.window->windowTitle(), Base + " [" + file + "]");
        QVERIFY(!f.action("acSave")->isEnabled());
        // The next edit adds the star before the name.
        retype(f.edit("meCaption"), "Отпуск");
        QCOMPARE(f.window->windowTitle(), Base + " * [" + file + "]");
        f.dialogs.expectSave(file);
        f.trigger("acSave");
        QCOMPARE(f.dialogs.last().request.selectedFile, file);
        QCOMPARE(f.dialogs.last().request.directory, f.dir.path());
        const QStringList saved = describe(f.project());

        // Closing the window stores its position in the settings file, and reset() destroys it, so
        // the position checked after open() can only have been read back from there.
        f.window->move(301, 203);
        QVERIFY(f.window->close());
        f.window.reset();
        f.open();
        QCOMPARE(f.window->pos(), QPoint(301, 203));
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
        // Modified: the save dialog first; cancelled, then the open dialog cancelled.
        f.dialogs.expectSave(QString());
        // Cancelling the save dialog does not cancel the command: it goes on to the open dialog
        // without saving. As that one is cancelled too, the project stays as it was, with its
        // theme and its mark.
        f.dialogs.expectOpen({});
        f.trigger("acOpen");
        QCOMPARE(f.root()->childCount(), 1);
        QVERIFY(f.project()->Modified());

        const QString bad = f.dir.filePath("bad.kpg");
        QFile out(bad);
        QVERIFY(out.open(QIODevice::WriteOnly));
        // The empty level cannot be converted to a number, and the message quotes the empty text
        // between its apostrophes. The old project is already gone by then: what remains has no
        // themes and carries the name of the broken file.
        out.write("[Project]\r\nlvBackCount=1\r\nlvBackLevel0=\r\n");
        out.close();
        f.dialogs.expectSave(QString());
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
        // In the script $0 is sh and $1 is the file, so the path travels as an argument and needs
        // no escaping inside the command text. Writing a second file and renaming it puts a
        // different file under the old name, where writing in place would keep the same one.
        other.start("/bin/sh", {"-c", "printf '[Project]\\r\\nProjectCaption=theirs\\r\\n' > \"$1.new\" && mv \"$1.new\" \"$1\"",
                                "sh", file});
        QVERIFY(other.waitForFinished(30000));
        QCOMPARE(other.exitCode(), 0);
        const QByteArray theirs = testfiles::readAll(file);

        f.addTheme();
        // The answers follow the order of the dialogs: first the file name, then the question
        // about the foreign change, and for the second choice one more file name, queued below.
        f.dialogs.expectSave(file);
        f.dialogs.expectChoice(answer);
        const QString elsewhere = f.dir.filePath("mine.kpg");
        if (answer == 1)
            f.dialogs.expectSave(elsewhere);
        f.trigger("acSave");
        QCOMPARE(f.dialogs.pending(), 0);
        // With "save as" another save dialog follows the question, so the question is the last
        // prompt but one. For the other two answers it is the last.
        const FakeDialogs::Prompt &asked = f.dialogs.prompts.at(f.dialogs.prompts.size() - (answer == 1 ? 2 : 1));
        QCOMPARE(asked.kind, FakeDialogs::Choice);
        QVERIFY2(asked.text.contains(file), qPrintable(asked.text));
        QCOMPARE(f.dialogs.lastChoices, (QStringList{"Сохранить поверх", "Сохранить как...", "Отмена"}));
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
            // Cancelling this question at closing keeps the window open and the edit alive. That
            // differs from cancelling the save dialog itself, after which the window closes
            // without saving, as saveError() shows.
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
        // The name contains a real line break. The error box is expected to show it as a backslash
        // followed by n, which keeps the name on one line and makes the break visible.
        const QString bad = folder + "/two\nlines.jpg";
        QVERIFY(writeJpeg(good, 8, 8));
        QVERIFY(writeJpeg(bad, 8, 8));
        // Clears the record, so that pending() and last() below speak about the prompts of the
        // command under test.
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
            f.window->treeCommands()->addDroppedFiles(theme, {folder});
        }
        QCOMPARE(f.dialogs.pending(), 0);
        QVERIFY2(f.dialogs.last().text.contains(folder + "/two\\nlines.jpg"), qPrintable(f.dialogs.last().text));
        QCOMPARE(theme->childCount(), 1);
        QCOMPARE(f.object(theme->child(0))->Path(), good);
    }

    void saveError()
    {
        Fixture f;
        f.addTheme();
        // None of these folders exists, so writing fails with ENOENT and the message has to end
        // with the reason for that code.
        const QString file = f.dir.filePath("no/such/folder/x.kpg");
        f.dialogs.expectSave(file);
        f.dialogs.expectError();
        f.trigger("acSave");
        QCOMPARE(f.dialogs.last().text, "Unable to write to " + file + ": " + fotolist::fileio::reason(ENOENT));
        // After a failed save the project stays marked, so closing will ask again. The chosen name
        // is kept as the project's file name although no such file was written.
        QVERIFY(f.project()->Modified());
        QCOMPARE(f.project()->ProjectFileName(), file);
        // Closing with the save failing keeps the window open.
        f.dialogs.expectSave(file);
        f.dialogs.expectError();
        QVERIFY(!f.window->close());
        QVERIFY(f.window->isVisible());
        // Cancelling the dialog at closing drops the changes; the window closes.
        f.dialogs.expectSave(QString());
        QVERIFY(f.window->close());
        QCOMPARE(f.dialogs.pending(), 0);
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
        // A change made after the save, so that starting a new project has something to lose and
        // the save dialog must come.
        f.addTheme();
        // Modified: the save dialog; cancelled, the changes are gone with the file name.
        f.dialogs.expectSave(QString());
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
        // The new project is started once the old one is saved, so the window is empty again. The
        // theme has to be looked for in the file, and a separate Project loads it without touching
        // the window.
        QCOMPARE(f.root()->childCount(), 0);
        Project loaded;
        QString error;
        QVERIFY(LoadProject(loaded, file, f.dir.path(), &error));
        QCOMPARE(loaded.themeCount(), 1);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // An unmodified window closes without a prompt. A modified one asks for a file name, here
    // through acExit, and an empty answer means leaving without saving, so exactly one prompt is
    // in the record.
    void closeAsksOnlyWhenModified()
    {
        Fixture f;
        QVERIFY(f.window->close());
        QVERIFY(f.dialogs.prompts.isEmpty());
        f.open();
        f.addTheme();
        f.dialogs.expectSave(QString());
        f.trigger("acExit");
        QVERIFY(!f.window->isVisible());
        QCOMPARE(f.dialogs.prompts.size(), 1);
    }

    // Japanese characters and accented Greek letters have no place in the Cyrillic code page 1251,
    // so a file written in it would lose them. They are tried in a caption, in the path of a
    // picture and in the name of the project file itself.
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
        QCOMPARE(f.root()->child(0)->text(), QString("Ελλάδα — 日本 <gallery1>"));
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // The function takes both folders as arguments, so the environment need not be changed for
    // these rows. A separator at the end of the temp folder must not be doubled, and an empty temp
    // folder makes the configuration folder take over.
    void settingsFileName_data()
    {
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("expected");
        QTest::newRow("temp") << "/var/tmp" << "/home/u/.config/fotolist" << "/var/tmp/zezozirev.ini";
        QTest::newRow("temp with separator") << "/var/tmp/" << "/c" << "/var/tmp/zezozirev.ini";
        QTest::newRow("no temp") << "" << "/home/u/.config/fotolist" << "/home/u/.config/fotolist/zezozirev.ini";
    }

    void settingsFileName()
    {
        QFETCH(QString, temp);
        QFETCH(QString, config);
        QFETCH(QString, expected);
        QCOMPARE(settingsFileFor(temp, config), expected);
    }

    // Changes folders, the splitter, check boxes and the window's place and size, closes the
    // window and expects a new one to show the same. close() has to come before reset(), because
    // the settings are stored when the window closes.
    void settingsAcrossRuns()
    {
        Fixture f;
        const QString pictures = f.dir.path() + "/снимки";
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {pictures + "/1.jpg"});
        f.dialogs.expectSave(f.dir.filePath("s.kpg"));
        f.trigger("acSave");
        f.window->setOdHtmlInitialDir("/шаблоны");
        auto *splitter = f.child<QSplitter>("splitter");
        splitter->setSizes({300, splitter->width() - 300});
        // The width is read back and not assumed to be 300, because a splitter fits the wanted
        // sizes to the limits of its panes.
        const int panelWidth = f.child<QWidget>("Panel3")->width();
        f.child<QCheckBox>("cbTS")->setChecked(false);
        f.child<QCheckBox>("cbHint")->setChecked(true);
        f.window->move(240, 120);
        f.window->resize(700, 540);
        QVERIFY(f.window->close());
        f.window.reset();

        f.open();
        QCOMPARE(f.window->pos(), QPoint(240, 120));
        QCOMPARE(f.window->size(), QSize(700, 540));
        QCOMPARE(f.child<QWidget>("Panel3")->width(), panelWidth);
        QVERIFY(!f.child<QCheckBox>("cbTS")->isChecked());
        QVERIFY(f.child<QCheckBox>("cbHint")->isChecked());
        QCOMPARE(f.window->fileCommands()->sdSelfInitialDir(), f.dir.path());
        QCOMPARE(f.window->odHtmlInitialDir(), QString("/шаблоны"));
        // The picture folder was taken from the path of an added file and is kept with its
        // separator at the end, unlike the project folder checked above.
        QCOMPARE(f.window->treeCommands()->picInitialDir(), pictures + "/");
        // The other windows' sections stay in the file.
        QFile ini(SettingsFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("[TfrmMain]"));
    }

    void settingsErrorsAreShownAndSurvived()
    {
        // A settings folder that cannot be made: closing shows the error and still closes.
        QTemporaryDir dir;
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // The new value leads through a regular file, so the folder cannot be created whatever
        // rights the test runs with. The old value is kept because the rest of this test and the
        // tests after it look for the settings there.
        const QByteArray previous = qgetenv("TEMP");
        qputenv("TEMP", dir.filePath("file/sub").toUtf8());
        {
            // The inner block destroys this window before TEMP is set back. A failure to store the
            // settings brings an error box but does not hold the window open: close() still
            // returns true.
            Fixture f;
            f.dialogs.expectError();
            QVERIFY(f.window->close());
            QVERIFY(f.dialogs.last().text.contains("zezozirev.ini"));
            QCOMPARE(f.dialogs.pending(), 0);
        }
        qputenv("TEMP", previous);
        // A settings file of garbage restores nothing and is no error.
        QFile garbage(SettingsFile());
        QVERIFY(garbage.open(QIODevice::WriteOnly));
        garbage.write("\x01\x02[TfrmMain\r\nLeft=abc\r\n");
        garbage.close();
        Fixture f;
        // The broken section header and the text abc give no usable position, so the window
        // appears at its default place, and no error is queued because none may be shown.
        QCOMPARE(f.window->geometry().topLeft(), QPoint(229, 102));
        QCOMPARE(f.dialogs.pending(), 0);
    }
};

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
