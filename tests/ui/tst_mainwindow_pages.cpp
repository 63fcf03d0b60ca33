// The property pages: what they show, what typing and picking store, the picture preview, the back
// links and the hints.
#include "imagefixture.h"
#include "testfiles.h"
#include "windowfixture.h"

#include <QScrollBar>
#include <QThreadPool>
#include <algorithm>

// Drives a real main window with mouse, keyboard and prepared dialog answers, then compares the
// controls, the project model and the star in the title with each other. Cases that need the
// window build their own Fixture, so no project state passes between them; the settings file in
// the shared temporary folder is removed before each case. Answers are queued before the action
// that opens the dialog, and a pending() count of 0 at the end shows that they were used up. A
// _data slot feeds the case of the same name, once per row. One case starts this program again as
// a child process to watch how it ends.
class tst_MainWindowPages : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, because the settings file and the child process's picture
    // are kept in it. The folder is deleted with the object.
    QTemporaryDir m_temp;

private Q_SLOTS:
    // Runs once, before everything else. When it fails QtTest runs none of the cases, so they
    // never start with settings outside the temporary folder.
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        useTemporarySettings(m_temp);
    }

    // Runs before every case and every data row, so settings saved by an earlier one cannot change
    // the defaults checked here. The result is ignored, since there may be no file to remove.
    void init() { QFile::remove(SettingsFile()); }

    // Sends no input before the checks, so they hold for the window just as the Fixture leaves it:
    // a lone project node, its page in front and nothing to save.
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
        // No theme is selected, so the list must show no choice at all. Index 0 would be a real
        // preset.
        QCOMPARE(f.combo("cbThemeResize")->currentIndex(), -1);
        // The pointer has not been over the window: the hint panel says what it is for.
        QCOMPARE(f.child<TKpLabel>("lblHint")->text(), f.window->statusTip());

        auto *lvBack = f.child<QTreeWidget>("lvBack");
        // Column 1 repeats "../" once per level and then adds the file name, so level 2 gives
        // "../../main.htm"; column 3 shows the level as a number. The index inside ~InsertBack0~
        // counts from zero.
        QCOMPARE(lvBack->topLevelItemCount(), 2);
        QCOMPARE(lvBack->topLevelItem(0)->text(0), QString("~InsertBack0~"));
        QCOMPARE(lvBack->topLevelItem(0)->text(1), QString("../main.htm"));
        QCOMPARE(lvBack->topLevelItem(1)->text(1), QString("../../main.htm"));
        QCOMPARE(lvBack->topLevelItem(1)->text(3), QString("2"));
        QCOMPARE(f.edit("meCell")->text(), Project::DefaultCell);
        QCOMPARE(f.edit("meCellPic")->text(), Project::DefaultCellPic);
        QCOMPARE(f.window->helpFile(), f.dir.path() + "/Help/index.html");
        QCOMPARE(f.window->settingsFile(), m_temp.path() + "/zezozirev.ini");
        // An empty queue says only that no prepared answer is left over. The empty list of prompts
        // shows that starting up asked nothing.
        QCOMPARE(f.dialogs.pending(), 0);
        QVERIFY(f.dialogs.prompts.isEmpty());
    }

    // Checks what is fixed when the window is built: lists, tabs, shortcuts, menus, field colours
    // and label images.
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
        // The picture sizes are compared text by text and in order, while the next three lists are
        // compared by length only.
        QCOMPARE(items(f.combo("cbResize")), picSizes);
        QCOMPARE(items(f.combo("cbThemeResize")).size(), int(ThumbSizes.size()));
        QCOMPARE(items(f.combo("cbColsRows")).size(), int(ColsRows.size()));
        QCOMPARE(items(f.combo("cbTarget")).size(), int(Targets.size()));
        QCOMPARE(f.combo("cbTarget")->itemText(0), QString());
        // A second fill must leave the same list. One that only appended would show every text
        // twice.
        f.window->pages()->fillPresetLists();
        QCOMPARE(items(f.combo("cbResize")), picSizes);

        auto *pgMain = f.child<QTabWidget>("pgMain");
        // The loop over the icons below counts to 4 as well; a wrong count ends the case here
        // first, as a failed QCOMPARE returns.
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
        // Menus are compared by pointer: the button has to open the very same menu object, not one
        // with equal entries.
        QCOMPARE(f.child<QToolButton>("tbTreeMenu")->menu(), f.window->treeCommands()->pmTree());
        QCOMPARE(f.child<QToolButton>("tbRun")->menu(), f.child<QMenu>("pmRun"));
        QVERIFY(f.child<QCheckBox>("cbTS")->isChecked());
        // isHidden() asks whether the box itself was hidden. isVisible() would also be false just
        // because its tab is not in front.
        QVERIFY(f.child<QCheckBox>("cbHint")->isHidden());

        // Read-only fields in dark red, the others in the normal colour.
        for (const char *name :
             {"mePath", "meTemplateMain", "meTemplateTheme", "meTemplatePic", "mePicPath"}) {
            // The name goes along as the message, since a failure inside the loop would not tell
            // which field it was.
            QVERIFY2(f.edit(name)->isReadOnly(), name);
            QCOMPARE(f.edit(name)->palette().color(QPalette::Text), QColor(145, 0, 0));
        }
        for (const char *name :
             {"meCaption", "meThemeCaption", "meThemePath", "mePicCaption", "meCell"}) {
            QVERIFY2(!f.edit(name)->isReadOnly(), name);
            QVERIFY(f.edit(name)->palette().color(QPalette::Text) != QColor(145, 0, 0));
        }

        // Field captions are image labels with their images.
        const struct {
            const char *name;
            int image;
        } labels[] = {
            {"meCaptionLabel", 1},      {"mePathLabel", 14},     {"meTemplateMainLabel", 18},
            {"meThemeCaptionLabel", 2}, {"meThemePathLabel", 6}, {"cbThemeResizeLabel", 16},
            {"cbColsRowsLabel", 17},    {"cbTargetLabel", 9},    {"mePicCaptionLabel", 8},
            {"mePicPathLabel", 12},     {"cbResizeLabel", 16},
        };
        for (const auto &label : labels) {
            auto *l = f.child<TKpLabel>(label.name);
            // The right index does not yet show that an image was found for it, so isImageValid()
            // is checked as well.
            QCOMPARE(l->ImageIndex(), label.image);
            QVERIFY2(l->isImageValid(), label.name);
        }
        auto *hint = f.child<TKpLabel>("lblHint");
        QCOMPARE(hint->height(), 49);
        QVERIFY(hint->isImageValid());
        QVERIFY(hint->wordWrap());
    }

    // Typed text stops at 255 characters, while text set by the program may be longer. Such a text
    // can be shortened by hand but does not grow.
    void typingLimit()
    {
        Fixture f;
        QLineEdit *caption = f.edit("meCaption");
        // Of the 300 characters sent, 45 are dropped, and the field and the model must agree on
        // the 255 that stay.
        retype(caption, QString(300, QLatin1Char('x')));
        QCOMPARE(caption->text().size(), 255);
        QCOMPARE(f.object(f.root())->Caption().size(), 255);
        // The program may put in more; the user can still shorten it.
        const QString longFolder = "/" + QString(300, QLatin1Char('d'));
        // The slash and 300 letters make 301 characters. They come from the folder dialog and not
        // from typing, so the model must receive them uncut.
        f.dialogs.expectFolder(longFolder);
        f.trigger("acSetPath");
        QCOMPARE(f.object(f.root())->Path(), longFolder);
        // 260 characters are already over the limit. Backspace brings them to 259, and the "z"
        // typed next is refused because 259 is still above 255.
        caption->setText(QString(260, QLatin1Char('y')));
        caption->setFocus();
        // Moves the cursor to the end without selecting, so that Backspace takes away one
        // character and not a selection.
        caption->end(false);
        QTest::keyClick(caption, Qt::Key_Backspace);
        QCOMPARE(caption->text().size(), 259);
        type(caption, "z");
        QCOMPARE(caption->text().size(), 259);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    void editsMarkOnce_data()
    {
        // The object name of the control to edit. It also decides which node is selected and which
        // model value is compared at the end.
        QTest::addColumn<QString>("control");
        // For a field this is the text typed first, for a list the index picked first. List
        // indexes must be 1 or more, because the second round picks the one below. Check boxes and
        // buttons are just clicked and do not use it.
        QTest::addColumn<QString>("value");
        QTest::newRow("project caption") << "meCaption"
                                         << "Поездка";
        QTest::newRow("theme caption") << "meThemeCaption"
                                       << "Горы";
        QTest::newRow("theme folder") << "meThemePath"
                                      << "горы";
        QTest::newRow("thumbnail size") << "cbThemeResize"
                                        << "1";
        QTest::newRow("layout") << "cbColsRows"
                                << "3";
        QTest::newRow("target") << "cbTarget"
                                << "2";
        QTest::newRow("picture caption") << "mePicCaption"
                                         << "Ελλάδα";
        QTest::newRow("picture size") << "cbResize"
                                      << "4";
        QTest::newRow("not converted") << "chExecuted"
                                       << "1";
        QTest::newRow("theme cover") << "chCover"
                                     << "1";
        QTest::newRow("theme cell") << "meCell"
                                    << "<td>~PicText~</td>";
        QTest::newRow("picture cell") << "meCellPic"
                                      << "<td/>";
        QTest::newRow("offer downloads") << "chDownloads"
                                         << "1";
        QTest::newRow("theme albums") << "cbAlbums"
                                      << "2";
        QTest::newRow("add back row") << "ToolButton12"
                                      << "3";
        QTest::newRow("delete back row") << "ToolButton8"
                                         << "1";
    }

    // The first edit sets the star and enables saving; a second one does not refresh again.
    void editsMarkOnce()
    {
        QFETCH(QString, control);
        QFETCH(QString, value);
        Fixture f;
        // One theme with one picture gives the theme page and the picture page a node to work on.
        // No file is written for the picture, as its content plays no part here.
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {"/photos/a.jpg"});
        KpNode *pic = theme->child(0);
        // Clears the mark after the nodes are added, so that whatever adding did to it is not
        // taken for the effect of the edit below.
        f.project()->SetModified(false);
        QCOMPARE(f.window->windowTitle(), Base);

        // The order of the tests matters: cbResize belongs to the picture but also starts with
        // "cb", so it has to be caught before the theme branch. Controls that match neither branch
        // leave the selection as it is.
        if (control.startsWith("mePic") || control == "cbResize" || control == "chExecuted"
            || control == "chCover")
            f.select(pic);
        else if (control.startsWith("meTheme") || control.startsWith("cb"))
            f.select(theme);
        // Both spies start after the selection, so signals caused by selecting a node are not
        // counted.
        QSignalSpy modified(f.project(), &Project::modifiedChanged);
        QSignalSpy titles(f.window.get(), &QWidget::windowTitleChanged);

        // Does one edit in the way that suits the kind of control. The two rounds must give
        // different values, or the second would be no edit and would prove nothing.
        auto edit = [&](int round) {
            // Round 0 types the value as it is and round 1 adds a "1": "Горы" is followed by
            // "Горы1".
            const QString text = value + (round ? QString::number(round) : QString());
            QWidget *widget = f.window->findChild<QWidget *>(control);
            QVERIFY(widget);
            if (auto *line = qobject_cast<QLineEdit *>(widget)) {
                retype(line, text);
            } else if (auto *combo = qobject_cast<QComboBox *>(widget)) {
                // The index goes down by one in the second round: the value "4" picks 4 and then
                // 3.
                pick(combo, value.toInt() - round);
            } else if (auto *box = qobject_cast<QCheckBox *>(widget)) {
                // Clicks near the left edge, where the indicator is. A check box answers only on
                // its indicator and text, so the middle of a wide one may be dead.
                QTest::mouseClick(box, Qt::LeftButton, Qt::NoModifier,
                                  QPoint(4, box->height() / 2));
            } else if (auto *button = qobject_cast<QToolButton *>(widget)) {
                QTest::mouseClick(button, Qt::LeftButton);
            }
        };
        edit(0);
        QVERIFY(f.project()->Modified());
        QCOMPARE(f.window->windowTitle(), Base + " *");
        QVERIFY(f.action("acSave")->isEnabled());
        QCOMPARE(modified.count(), 1);
        const int titleChanges = int(titles.count());
        // Exactly one title change, so the star is not set by several updates in a row.
        QCOMPARE(titleChanges, 1);

        // The value changes again but the flag is already set, so neither signal may come a second
        // time.
        edit(1);
        QCOMPARE(modified.count(), 1);
        QCOMPARE(titles.count(), titleChanges);

        // The values went into the model.
        const TZeZozirev *t = f.object(theme);
        const TZeZozirevPic *p = picObject(pic);
        // What is expected is the state after both rounds. Texts end in "1" and lists hold the
        // value less one, so "3" leaves index 2. Check boxes were clicked twice and are back at
        // unchecked. Two clicks on ToolButton12 turn the 2 starting rows into 4, and two on
        // ToolButton8 turn them into 0.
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
        else if (control == "chCover")
            QVERIFY(!p->Cover());
        else if (control == "chDownloads")
            QVERIFY(!f.project()->downloads());
        else if (control == "cbAlbums")
            QCOMPARE(f.project()->albums(), Project::AlbumCopies::Large);
        else if (control == "ToolButton12")
            QCOMPARE(f.project()->backRows().count(), 4);
        else if (control == "ToolButton8")
            QCOMPARE(f.project()->backRows().count(), 0);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // The mark must depend on the value and not on the act of editing: a paste, a set text, a pick
    // and a button all end with what was there before.
    void sameValueIsNoChange()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.project()->SetModified(false);
        f.select(theme);
        // Pasting a field's own text over all of it.
        QLineEdit *caption = f.edit("meThemeCaption");
        // Select all and paste is a real edit through the keyboard that ends with the same text.
        // The clipboard is filled first, so the outcome does not depend on what it held.
        QApplication::clipboard()->setText(caption->text());
        caption->setFocus();
        QTest::keyClick(caption, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(caption, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(caption->text(), QString("NewTheme1"));
        f.edit("meCaption")->setText("NewProject");
        // A new theme already stands at index 0, so picking it must leave the project unmarked.
        pick(f.combo("cbColsRows"), 0);
        // The default button over the default text.
        QTest::mouseClick(f.child<QToolButton>("tbCell"), Qt::LeftButton);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.window->windowTitle(), Base);
        // And over another text it puts the default back.
        f.edit("meCell")->setText("x");
        QTest::mouseClick(f.child<QToolButton>("tbCell"), Qt::LeftButton);
        QCOMPARE(f.project()->cell(), Project::DefaultCell);
        QVERIFY(f.project()->Modified());
    }

    // An edit after a save brings the selected node's page forward, even from "Дополнительно".
    void refreshBringsPageForward()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.select(theme);
        // The flag has to be clear first, since only the edit that sets it refreshes the pages.
        f.project()->SetModified(false);
        f.child<QTabWidget>("pgMain")->setCurrentIndex(3);
        retype(f.edit("meCellPic"), "<td></td>");
        // TabSheet2 is the theme's page, because a theme is what is selected in the tree.
        QCOMPARE(f.pageName(), QString("TabSheet2"));
    }

    // Runs the folder command twice: once with an empty answer, which must change nothing, and
    // once with a real folder.
    void setPath()
    {
        Fixture f;
        f.dialogs.expectFolder(QString());
        f.trigger("acSetPath");
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.dialogs.last().title, QString("Выберите каталог для проекта:"));
        // The browser starts at the folder in the field when it exists.
        QDir(f.dir.path()).mkdir("Projects");
        f.dialogs.expectFolder(f.dir.path() + "/Галерея");
        f.trigger("acSetPath");
        // The start folder is checked only now, after the folder named in the field has been made
        // on disk.
        QCOMPARE(f.dialogs.last().request.directory, f.dir.path() + "/Projects");
        // One answer has to reach the model, the read-only field, the node's text in the tree and
        // the modified flag.
        QCOMPARE(f.object(f.root())->Path(), f.dir.path() + "/Галерея");
        QCOMPARE(f.edit("mePath")->text(), f.dir.path() + "/Галерея");
        QCOMPARE(f.root()->text(), QString("NewProject <%1/Галерея>").arg(f.dir.path()));
        QVERIFY(f.project()->Modified());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Follows one picture through a change of file, an unreadable file, the same file repaired and
    // the loss of the selection, and looks at the preview after each.
    void changeFileAndPreview()
    {
        Fixture f;
        const QString wide = f.dir.filePath("широкая.jpg");
        const QString tall = f.dir.filePath("tall.jpg");
        // The two shapes test both limits of the fit: 80 x 20 is 4 to 1 and is bounded by the
        // width, 10 x 40 is 1 to 4 and is bounded by the height.
        QVERIFY(writeRedJpeg(wide, 80, 20));
        QVERIFY(writeRedJpeg(tall, 10, 40));
        KpNode *theme = f.addTheme();
        // The second picture's file is never written. It serves further down as one that a refresh
        // meets and cannot show.
        f.addPictures(theme, {wide, f.dir.filePath("missing.jpg")});
        KpNode *pic = theme->child(0);
        f.select(pic);
        auto *vPic = f.child<PreviewPicture>("vPic");
        QCOMPARE(vPic->image().size(), QSize(80, 20));
        QCOMPARE(f.window->pages()->previewFile(), wide);
        // Scaled to fit, proportions kept, centred.
        const QRect shown = vPic->pictureRect();
        const QRect area = vPic->contentsRect();
        QCOMPARE(shown.width(), area.width());
        // At 4 to 1 the height is a quarter of the width: in an area 200 wide the picture is shown
        // 200 x 50.
        QCOMPARE(shown.height(), area.width() / 4);
        // One pixel of play, because an odd remainder cannot be split evenly above and below.
        QVERIFY(qAbs(shown.center().y() - area.center().y()) <= 1);

        // The mark is set in the model behind the window's back, and FormActivate() brings it into
        // the check box. Without this the later check for an unchecked box would pass from the
        // start.
        picObject(pic)->SetExecuted(true);
        f.window->FormActivate();
        QVERIFY(f.child<QCheckBox>("chExecuted")->isChecked());
        f.dialogs.expectOpen({tall});
        f.trigger("acChangeFile");
        QVERIFY(!f.dialogs.last().request.multiple);
        QCOMPARE(picObject(pic)->Path(), tall);
        // The caption was taken from the first file's name and stays, although the path now points
        // to another file.
        QCOMPARE(picObject(pic)->Caption(), QString("широкая.jpg"));
        // Choosing another file clears the converted mark in the model as well as in the box.
        QVERIFY(!picObject(pic)->Executed());
        QVERIFY(!f.child<QCheckBox>("chExecuted")->isChecked());
        QCOMPARE(vPic->image().size(), QSize(10, 40));
        QCOMPARE(vPic->pictureRect().height(), area.height());

        // A file that cannot be shown: chosen by hand it is an error box, met by the refresh
        // it is nothing; either way the preview is empty then, as it never shows one picture
        // under another's name.
        f.dialogs.expectOpen({f.dir.filePath("nothing.jpg")});
        // Queued after the file answer, in the order in which the window asks: first the choice,
        // then the error.
        f.dialogs.expectError();
        f.trigger("acChangeFile");
        QVERIFY(f.dialogs.last().text.contains("nothing.jpg"));
        QCOMPARE(f.dialogs.last().title, QString("Фотолист"));
        // The path is stored even though the file cannot be shown, so the node and the preview
        // differ here on purpose.
        QCOMPARE(picObject(pic)->Path(), f.dir.filePath("nothing.jpg"));
        QVERIFY(vPic->image().isNull());
        // No error box is queued for this selection, because a refresh that meets a missing file
        // must stay quiet.
        f.select(theme->child(1));
        QVERIFY(vPic->image().isNull());
        // The file now appears under the path that failed before. Selecting the node again has to
        // read it afresh and not remember the failure.
        QVERIFY(writeRedJpeg(f.dir.filePath("nothing.jpg"), 12, 40));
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
        QVERIFY(writeRedJpeg(file, 80, 20));
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {file});
        KpNode *pic = theme->child(0);
        f.select(pic);
        auto *vPic = f.child<PreviewPicture>("vPic");
        auto *pgMain = f.child<QTabWidget>("pgMain");
        QCOMPARE(vPic->pictureSize(), QSize(80, 20));

        // Leaves the picture page and comes back. By tab the picture stays selected and only the
        // page in front changes; by tree the selected node itself changes.
        const auto showAgain = [&](bool byTab) {
            if (byTab) {
                pgMain->setCurrentIndex(0);
                pgMain->setCurrentWidget(f.window->pages()->page(PropertyPages::pgPicture));
            } else {
                f.select(theme);
                f.select(pic);
            }
        };
        // Each round ends with the file at 80 x 20 again, so the second starts from the same state
        // as the first. The sizes differ between steps, so an old image cannot pass for the new
        // one.
        for (const bool byTab : {false, true}) {
            QVERIFY(QFile::remove(file));
            QVERIFY(writeRedJpeg(file, 30, 60));
            showAgain(byTab);
            QCOMPARE(vPic->pictureSize(), QSize(30, 60));
            QVERIFY(QFile::remove(file));
            showAgain(byTab);
            QVERIFY(vPic->image().isNull());
            QVERIFY(writeRedJpeg(file, 80, 20));
            showAgain(byTab);
            QCOMPARE(vPic->pictureSize(), QSize(80, 20));
        }
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // A large picture is decoded off the window's thread, to no more than twice the preview's
    // size, so the window goes on at once; a smaller one is shown at once as before. Chosen
    // away before it is there, its late picture is not shown.
    void largePreviewOffTheWindowsThread()
    {
        Fixture f;
        const QString large = f.dir.filePath("large.png");
        // One colour for all 3000 x 2000 pixels, saved as PNG, which loses nothing. Any pixel of
        // the scaled image can then be compared exactly.
        imagefixture::Rgba pixels(3000, 2000);
        for (int y = 0; y < 2000; ++y)
            for (int x = 0; x < 3000; ++x)
                pixels.set(x, y, 10, 200, 30);
        QVERIFY(
            testfiles::writeFile(large, imagefixture::png(pixels, {imagefixture::PngKind::Rgb})));
        const QString small = f.dir.filePath("small.jpg");
        QVERIFY(writeRedJpeg(small, 80, 20));
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {large, small});
        auto *vPic = f.child<PreviewPicture>("vPic");

        f.select(theme->child(0));
        // Still empty right after the selection, which shows that the selection did not wait for
        // the decode.
        QVERIFY(vPic->image().isNull());
        // Runs the event loop while it waits, which the delivery from the other thread needs. The
        // minute is a ceiling for slow machines and not a delay.
        QTRY_VERIFY_WITH_TIMEOUT(!vPic->image().isNull(), 60000);
        // pictureSize() gives the size of the picture in the file, although the image held in
        // memory is smaller.
        QCOMPARE(vPic->pictureSize(), QSize(3000, 2000));
        // The limit counts device pixels: a preview 300 wide on a screen of ratio 2 allows 2 * 300
        // * 2 = 1200.
        QVERIFY2(vPic->image().width() <= 2 * vPic->width() * vPic->devicePixelRatioF(),
                 qPrintable(QString::number(vPic->image().width())));
        QCOMPARE(vPic->image().pixelColor(vPic->image().width() / 2, 5), QColor(10, 200, 30));

        // Goes by way of the theme so that selecting the large picture starts a new decode, which
        // the small one then overtakes.
        f.select(theme);
        f.select(theme->child(0));
        f.select(theme->child(1));
        QCOMPARE(vPic->pictureSize(), QSize(80, 20));
        // The large one's late decode is dropped when it arrives.
        QThreadPool::globalInstance()->waitForDone();
        // First the decode must end, then its queued result must be handed over. With either step
        // left out, the comparison below could pass before the late picture had its chance to
        // appear.
        QCoreApplication::processEvents();
        QCOMPARE(vPic->pictureSize(), QSize(80, 20));
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // A large picture's decode done and not yet shown when the program ends: the end does not
    // wait for ever on the delivery left in the queue. The program here is this test itself,
    // run for the case below.
    void previewLeftAtExit()
    {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable does two jobs: it tells the child that it is one, and it names the folder
        // for its picture. That folder belongs to this process and outlives the child.
        environment.insert("FOTOLIST_PREVIEW_AT_EXIT", m_temp.path());
        child.setProcessEnvironment(environment);
        // A slot's name as argument makes QtTest run that case alone. The child still goes through
        // initTestCase() and so has a temporary settings folder of its own.
        child.start(QCoreApplication::applicationFilePath(), {"previewLeftAtExitChild"});
        QVERIFY(child.waitForStarted());
        const bool ended = child.waitForFinished(30000);
        // A child that hangs is killed and waited for before the check fails, so that it does not
        // stay behind.
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        QVERIFY2(ended, "the program did not end");
        // A crash is told apart first, because the exit code means something only after a normal
        // end. QtTest returns the number of failures, so 0 means the child's checks held too.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QVERIFY2(child.exitCode() == 0, child.readAllStandardOutput().constData());
    }
    // Does nothing in an ordinary run, where the variable is not set. In the child it leaves a
    // finished decode undelivered and lets the program end.
    void previewLeftAtExitChild()
    {
        const QString folder = qEnvironmentVariable("FOTOLIST_PREVIEW_AT_EXIT");
        if (folder.isEmpty())
            return; // only as the child of the case above
        const QString large = QDir(folder).filePath("large.jpg");
        QVERIFY(writeRedJpeg(large, 2400, 1600));
        auto *preview = new PreviewPicture;
        preview->showFile(large, {});
        // Waits for the decode without running the event loop, so its result is still in this
        // thread's queue when the preview is deleted. Handling events here would remove the very
        // state under test.
        QThreadPool::globalInstance()->waitForDone();
        delete preview;
    }

    // Pictures the preview refuses at once, with no gigabytes allocated and nothing blocking:
    // chosen by hand, an error box names the file and the preview keeps its picture; met by a
    // refresh, the preview is empty and nothing is asked.
    void hostilePreview_data()
    {
        // The key for the branch that prepares the file in hostilePreview(). A kind not named
        // there falls into the last branch, the device.
        QTest::addColumn<QString>("kind");
        QTest::newRow("baseline claiming 10000 x 10000") << "huge";
        QTest::newRow("progressive claiming 18000 x 18000") << "coefficients";
        QTest::newRow("scan bomb") << "bomb";
        QTest::newRow("fifo") << "fifo";
        QTest::newRow("device") << "device";
    }

    // Prepares one bad file, starts from a good picture, then meets the bad one twice: chosen by
    // hand, which must bring an error box, and by selecting the node again.
    void hostilePreview()
    {
        QFETCH(QString, kind);
        Fixture f;
        const QString good = f.dir.filePath("good.jpg");
        QVERIFY(writeRedJpeg(good, 80, 20));
        QString bad = f.dir.filePath("плохая.jpg");
        // Rewrites the size that a JPEG claims and leaves its data as it is. After the two marker
        // bytes come two of length and one of precision, so height starts at offset 5 and width at
        // 7, high byte first: 10000 is stored as 27 10 in hex. The array is taken by value, so the
        // caller's bytes stay as they were.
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
            // A real 16 x 16 picture is written and read back, so that everything but the claimed
            // size is valid.
            QVERIFY(writeRedJpeg(bad, 16, 16));
            QFile small(bad);
            QVERIFY(small.open(QIODevice::ReadOnly));
            bytes = frameSize(small.readAll(), 0xC0, 10000);
        } else if (kind == "coefficients") {
            JpegFixture format;
            format.progressive = true;
            format.fullChroma = true;
            const std::vector<std::uint8_t> samples(16 * 16 * 3, 100);
            // 0xC2 marks a progressive frame and 0xC0 above a baseline one. The marker given must
            // match the kind of file, or the search would not find its header.
            bytes = frameSize(writeJpegFixture(format, 16, 16, samples.data()), 0xC2, 18000);
        } else if (kind == "bomb") {
            bytes = writeScanBomb(256, 256, 10000);
        } else if (kind == "fifo") {
            // Opening a fifo for reading waits until someone opens it for writing, and nobody does
            // here. A preview that simply opened it would hang the case.
            QCOMPARE(::mkfifo(QFile::encodeName(bad).constData(), 0600), 0);
        } else {
            // Reading this device never comes to an end, so a preview that read up to the end of
            // the file would not return.
            bad = QStringLiteral("/dev/zero");
        }
        // Empty for the fifo and the device, which must not be opened for writing: the fifo would
        // block.
        if (!bytes.isEmpty()) {
            QFile file(bad);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        }

        KpNode *theme = f.addTheme();
        f.addPictures(theme, {good});
        KpNode *pic = theme->child(0);
        f.select(pic);
        auto *vPic = f.child<PreviewPicture>("vPic");
        // A good picture is on show first, so the empty preview further down is a real change and
        // not the starting state.
        QCOMPARE(vPic->image().size(), QSize(80, 20));

        f.dialogs.expectOpen({bad});
        f.dialogs.expectError();
        f.trigger("acChangeFile");
        QCOMPARE(picObject(pic)->Path(), bad);
        // A header of a large picture is decoded off the window's thread: its error follows.
        QTRY_COMPARE(f.dialogs.pending(), 0);
        // Looked at only after the wait above, since until then the last dialog is the file choice
        // and not the error.
        QVERIFY2(f.dialogs.last().text.contains(QDir::toNativeSeparators(bad)),
                 qPrintable(f.dialogs.last().text));
        QVERIFY(vPic->image().isNull());

        // Away and back, so the same file is met by a refresh. No error box is queued for it.
        f.select(theme);
        f.select(pic);
        QVERIFY(vPic->image().isNull());
        // The preview still knows which file it stands for, even though it has no image of it.
        QCOMPARE(f.window->pages()->previewFile(), bad);
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // A new size makes the earlier conversion out of date, so picking one must clear the mark in
    // the model and in the box.
    void pictureSizeClearsMark()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {"/p/1.jpg"});
        KpNode *pic = theme->child(0);
        f.select(pic);
        // The point lies on the indicator. The check after it makes sure that the mark really was
        // set before the size is picked.
        QTest::mouseClick(f.child<QCheckBox>("chExecuted"), Qt::LeftButton, Qt::NoModifier,
                          QPoint(4, 8));
        QVERIFY(picObject(pic)->Executed());
        pick(f.combo("cbResize"), 3);
        QCOMPARE(picObject(pic)->ResizeIndex(), 3);
        QVERIFY(!picObject(pic)->Executed());
        QVERIFY(!f.child<QCheckBox>("chExecuted")->isChecked());
    }

    // Goes through the back link editor in the order of use: no row chosen, a row chosen, its
    // level and name changed, rows added and rows deleted.
    void backLinks()
    {
        Fixture f;
        auto *lvBack = f.child<QTreeWidget>("lvBack");
        auto *tbBack = f.child<QSlider>("tbBack");
        QLineEdit *meBack = f.edit("meBack");
        f.child<QTabWidget>("pgMain")->setCurrentIndex(3);

        // No row selected: every change warns and changes nothing.
        f.dialogs.expectWarning();
        // Two warnings for the two letters typed below, since each letter is a change of its own.
        f.dialogs.expectWarning();
        meBack->setFocus();
        type(meBack, "ab");
        QCOMPARE(f.dialogs.last().title, QString("Предупреждение"));
        QCOMPARE(f.dialogs.last().text,
                 QString("Перед началом изменения параметров выберите нужную строку."));
        QVERIFY(!f.project()->Modified());

        // Choosing a row shows it in the editor without writing it back.
        QTest::mouseClick(lvBack->viewport(), Qt::LeftButton, Qt::NoModifier,
                          lvBack->visualItemRect(lvBack->topLevelItem(1)).center());
        // The second row has level 2, and the name field shows the file name without the "../"
        // parts.
        QCOMPARE(tbBack->value(), 2);
        QCOMPARE(meBack->text(), QString("main.htm"));
        QVERIFY(!f.project()->Modified());

        tbBack->setFocus();
        // One key press moves the slider by one step, from 2 to 3, and the link gains a third
        // "../".
        QTest::keyClick(tbBack, Qt::Key_Right);
        QCOMPARE(f.project()->backRows().at(1).Level, 3);
        QCOMPARE(lvBack->topLevelItem(1)->text(1), QString("../../../main.htm"));
        QVERIFY(f.project()->Modified());
        retype(meBack, "index.html");
        QCOMPARE(lvBack->topLevelItem(1)->text(1), QString("../../../index.html"));
        QCOMPARE(f.project()->backRows().at(1).FileName, QString("index.html"));

        // The new row goes to the end and takes its number from its place, so the third one is
        // ~InsertBack2~.
        QTest::mouseClick(f.child<QToolButton>("ToolButton12"), Qt::LeftButton);
        QCOMPARE(lvBack->topLevelItemCount(), 3);
        QCOMPARE(lvBack->topLevelItem(2)->text(0), QString("~InsertBack2~"));
        // Four clicks for three rows: the last one meets an empty list and must do no harm.
        for (int i = 0; i < 4; ++i)
            QTest::mouseClick(f.child<QToolButton>("ToolButton8"), Qt::LeftButton);
        QCOMPARE(lvBack->topLevelItemCount(), 0);
        // Deleting from an empty list is no change.
        f.project()->SetModified(false);
        QTest::mouseClick(f.child<QToolButton>("ToolButton8"), Qt::LeftButton);
        QVERIFY(!f.project()->Modified());
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Tab goes through each page's controls as they stand, row by row and left to right,
    // the buttons beside the fields included.
    void tabOrderFollowsThePage()
    {
        Fixture f;
        const QString photo = f.path("a.jpg");
        QVERIFY(writeRedJpeg(photo, 8, 8));
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {photo});
        // With a picture selected the controls of its pages are enabled. With only the project
        // selected, the theme and picture pages are disabled and would offer no stops.
        f.select(theme->child(0));
        auto *pgMain = f.child<QTabWidget>("pgMain");
        for (int i = 0; i < pgMain->count(); ++i) {
            QWidget *page = pgMain->widget(i);
            pgMain->setCurrentIndex(i);
            // Waits until the page is on show, because the places compared below are those of its
            // controls as laid out.
            QTRY_VERIFY(page->isVisible());
            QList<QWidget *> stops;
            for (QWidget *widget : page->findChildren<QWidget *>()) {
                // Keeps what Tab can really stop at. A widget with a focus proxy passes the focus
                // on to another one, which would then count twice, and scroll bars are left out.
                if (widget->isVisibleTo(page) && widget->isEnabled()
                    && (widget->focusPolicy() & Qt::TabFocus) && !widget->focusProxy()
                    && !qobject_cast<QScrollBar *>(widget))
                    stops << widget;
            }
            QVERIFY(stops.size() > 1);
            // Sorts by row, then by left edge. Dividing the centre by 8 puts controls of slightly
            // different height on one line into one row: centres 41 and 46 both give 5.
            const auto place = [page](const QWidget *w) {
                const QRect r(w->mapTo(page, QPoint(0, 0)), w->size());
                return std::pair(r.center().y() / 8, r.left());
            };
            QList<QWidget *> visual = stops;
            std::stable_sort(visual.begin(), visual.end(),
                             [&](QWidget *a, QWidget *b) { return place(a) < place(b); });
            // Falls back to the class name, so that a control without an object name can still be
            // recognised in a failure.
            const auto name = [](const QWidget *w) {
                return w->objectName().isEmpty() ? QString(w->metaObject()->className())
                                                 : w->objectName();
            };
            QStringList expected, walked;
            for (QWidget *widget : visual)
                expected << name(widget);
            QList<QWidget *> met;
            QWidget *at = visual.first();
            // The focus chain is a ring through the whole window, so widgets that are not stops of
            // this page are stepped over and each stop is taken once. The 500 steps end the walk
            // if some stop never turns up; the lists then differ in length and the comparison
            // fails.
            for (int n = 0; n < 500 && met.size() < stops.size(); ++n) {
                if (stops.contains(at) && !met.contains(at)) {
                    met << at;
                    walked << name(at);
                }
                at = at->nextInFocusChain();
            }
            // Both lists begin with the same control, so what is compared is the order after it.
            // Names are used because a failure shows them in readable form.
            QCOMPARE(walked, expected);
        }
    }

    // A flat button reached by Tab looks other than one without the focus.
    void toolButtonsShowFocus()
    {
        Fixture f;
        const QString photo = f.path("a.jpg");
        QVERIFY(writeRedJpeg(photo, 8, 8));
        KpNode *theme = f.addTheme();
        f.addPictures(theme, {photo});
        f.select(theme->child(0));
        auto *pgMain = f.child<QTabWidget>("pgMain");
        int seen = 0;
        for (int i = 0; i < pgMain->count(); ++i) {
            pgMain->setCurrentIndex(i);
            for (QToolButton *button : pgMain->widget(i)->findChildren<QToolButton *>()) {
                // A hidden or disabled button cannot take the focus, so the wait for it below
                // would only time out.
                if (!button->isVisible() || !button->isEnabled())
                    continue;
                // Takes the focus off the buttons first, or the plain picture might already show
                // it.
                f.window->setFocus();
                const QImage plain = button->grab().toImage();
                // The reason is given as Tab because styles may draw the focus only when it came
                // from the keyboard.
                button->setFocus(Qt::TabFocusReason);
                QTRY_VERIFY(button->hasFocus());
                QVERIFY2(button->grab().toImage() != plain, qPrintable(button->objectName()));
                ++seen;
            }
        }
        // Keeps the case from passing when the loop skipped the buttons and compared too few or
        // none.
        QVERIFY(seen >= 8);
    }

    // Follows the hint panel as the pointer enters and leaves controls, then checks how a hint
    // text is split.
    void hints()
    {
        Fixture f;
        auto *hint = f.child<TKpLabel>("lblHint");
        // Sends the event straight to the widget, so the result does not depend on where the real
        // pointer is. The position is of no importance.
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
        for (QToolButton *button : f.child<QWidget>("tlbTree")->findChildren<QToolButton *>()) {
            // Looks for the button by its command, because the hint expected below belongs to the
            // command and not to the button.
            if (button->defaultAction() == f.action("acSave"))
                saveButton = button;
        }
        QVERIFY(saveButton);
        enter(saveButton);
        QCOMPARE(hint->text(), QString("Сохранить проект в указанный Вами каталог (Ctrl+S)."));
        enter(f.child<QWidget>("tbTreeMenu"));
        QCOMPARE(hint->text(), QString("Управление деревом проекта"));
        // Leaving a control shows the enclosing one's hint; leaving the window, its own.
        QEvent leave(QEvent::Leave);
        // Enters the field again, since the panel still shows the hint of the tree menu button.
        enter(f.edit("meCaption"));
        QApplication::sendEvent(f.edit("meCaption"), &leave);
        QCOMPARE(hint->text(), QString("Общие параметры проекта"));
        // The same event object serves twice: sendEvent() handles it before returning and does not
        // take it over.
        QApplication::sendEvent(f.window.get(), &leave);
        QVERIFY(hint->text().startsWith("Дополнитьная информация о программе.\r\n"));
        // The panel takes the part after the bar. A text without a bar is used whole, as the last
        // check shows.
        f.window->ShowAppHint("short|long part");
        QCOMPARE(hint->text(), QString("long part"));
        QCOMPARE(TfrmMain::longHint("no bar"), QString("no bar"));
    }
};

// Supplies main() with a QApplication and runs the slots in the order they are declared. It also
// reads the slot name that previewLeftAtExit() passes to its child. The .moc file has to follow
// because the class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(tst_MainWindowPages)
#include "tst_mainwindow_pages.moc"
