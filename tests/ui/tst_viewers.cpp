/*
 * Checks the template commands, the HTML and picture viewers and the help window by running them
 * and comparing what they show, store and ask for. Tests of the whole window build a Fixture,
 * queue the answer its fake dialogs will give, trigger an action, and then read the request the
 * fake recorded. The answer has to be queued first, because it is used up while the action runs.
 * Tests of a single viewer construct it directly with their own FakeDialogs. Colours are compared
 * as strings, one letter per character, built by colourMask() from the view and by expectedMask()
 * from the text. The tests share one temporary folder and the settings file, which is deleted
 * before each of them.
 */
#include "formstorage.h"
#include "image/jpegcodec.h"
#include "kplabel.h"
#include "mainwindow.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "pages/presets.h"
#include "previewpicture.h"
#include "projecttreeview.h"
#include "propertypages.h"
#include "templatecommands.h"
#include "testfiles.h"
#include "text/cp1251.h"
#include "viewhtml.h"
#include "viewpic.h"
#include "windowfixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolButton>
#include <QUrl>
#include <memory>

using namespace fotolist;

namespace {

using testfiles::writeFile;
using testfiles::writeJpeg;

// One letter per character of the view: '.' plain, 'B' blue, 'M' magenta, 'R' red.
QString colourMask(const QPlainTextEdit *view)
{
    // The colours are read from the character formats stored in the document itself. Formats that
    // exist only in a block's layout, as QSyntaxHighlighter sets them, would not appear in these
    // fragments, and the mask would come out all dots.
    QString mask;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            QChar c = QLatin1Char('.');
            // Text without a colour of its own has no foreground property. It must stay '.', so
            // the brush is only read when the property is set. A colour other than the three known
            // ones also gives '.'.
            if (format.hasProperty(QTextFormat::ForegroundBrush)) {
                const QColor colour = format.foreground().color();
                if (colour == TfrmViewHTML::LinkColor)
                    c = QLatin1Char('B');
                else if (colour == TfrmViewHTML::TagColor)
                    c = QLatin1Char('M');
                else if (colour == TfrmViewHTML::UnknownTagColor)
                    c = QLatin1Char('R');
            }
            mask += QString(fragment.length(), c);
        }
        // The last block has no line break after it, so the mask is exactly as long as the plain
        // text. For "line one\nline two\n" the blocks hold 8, 8 and 0 characters and two breaks
        // are added: 18 in all.
        if (block.next().isValid())
            mask += QLatin1Char('.'); // the line break
    }
    return mask;
}

// The mask expected for text: the given ranges of the text coloured, later ones winning.
QString expectedMask(const QString &text, const QList<QPair<QString, QChar>> &ranges)
{
    // Starts with every character plain and paints the ranges in list order. A tag inside a link
    // must therefore be listed after the link, or the link's colour would cover it.
    QString mask(text.size(), QLatin1Char('.'));
    for (const auto &[part, colour] : ranges) {
        // Only the first occurrence is painted, and letter case counts. The closing '~' keeps
        // "~InsertBack~" from matching inside "~InsertBack1~".
        const qsizetype at = text.indexOf(part);
        // A part that is missing from the text is a mistake in the test's own data. The message is
        // returned in place of a mask, so the caller's QCOMPARE fails and prints which part it
        // was.
        if (at < 0)
            return QStringLiteral("no '%1' in the text").arg(part);
        for (qsizetype i = at; i < at + part.size(); ++i)
            mask[i] = colour;
    }
    return mask;
}

} // namespace

// QTest calls the private slots by name: initTestCase() once, then init() before each test
// function and again before each of its data rows. A slot ending in _data supplies the rows for
// the function of the same name.
class tst_Viewers : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object, so the folder that TEMP names exists until the last test
    // has run. It is removed with its contents afterwards.
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        // Set before the first init(), and so before this class first asks for SettingsFile().
        qputenv("TEMP", m_temp.path().toUtf8());
    }

    // Places and folders remembered by one test would otherwise be found by the next. A file that
    // does not exist yet is no error here, since the result of remove() is not looked at.
    void init() { QFile::remove(SettingsFile()); }

    void templateButtons()
    {
        Fixture f;
        // One template button: its object name, the action a plain click runs, and the object
        // names of its menu's entries from top to bottom.
        struct Row {
            const char *button;
            const char *choose;
            QList<QByteArray> menu; // "-" a separator
        };
        const Row rows[] = {
            {"templateMainButton",
             "acListThemeHTML",
             {"acListThemeView", "-", "acListThemeClearHTML"}},
            {"templateThemeButton", "acThemeGetHTML", {"acThemeViewHTML"}},
            {"templatePicButton", "acPicGetHTML", {"acPicViewHTML", "-", "acPicClearHTML"}},
        };
        for (const Row &row : rows) {
            auto *button = f.window->findChild<QToolButton *>(row.button);
            QVERIFY(button);
            QCOMPARE(button->defaultAction(), f.action(row.choose));
            // With MenuButtonPopup only the arrow opens the menu, and a click on the button itself
            // runs the default action, the choose command checked above.
            QCOMPARE(button->popupMode(), QToolButton::MenuButtonPopup);
            QList<QByteArray> menu;
            // Order and separators are part of the comparison, so an entry that is moved, added or
            // renamed in the menu fails here.
            for (QAction *action : button->menu()->actions())
                menu << (action->isSeparator() ? QByteArray("-") : action->objectName().toLatin1());
            QCOMPARE(menu, row.menu);
            QCOMPARE(f.action(row.choose)->text(), QString("Выбрать шаблон."));
            QCOMPARE(f.action(row.choose)->statusTip(), QString("Выбрать шаблон."));
        }
        QCOMPARE(f.action("acPicViewHTML")->text(), QString("Просмотр текста..."));
        QCOMPARE(f.action("acPicClearHTML")->text(), QString("Не использовать шаблон"));
        // The theme page's buttons work only while a theme is current.
        QVERIFY(!f.window->findChild<QToolButton *>("templateThemeButton")->isEnabled());
        // Adding a theme is not enough for the button: the theme must also be the current node in
        // the tree.
        f.select(f.addTheme());
        QVERIFY(f.window->findChild<QToolButton *>("templateThemeButton")->isEnabled());
    }

    // The three choose commands share one dialog and its folder; the theme template's first
    // dialog opens in the program's folder.
    void sharedStartingFolder_data()
    {
        QTest::addColumn<bool>("themeFirst");
        QTest::newRow("theme template first") << true;
        QTest::newRow("list template first") << false;
    }
    void sharedStartingFolder()
    {
        QFETCH(bool, themeFirst);
        Fixture f;
        f.select(f.addTheme());
        // Adding the theme may already have marked the project as modified. The flag is cleared so
        // that the check after the cancelled dialogs speaks only of those dialogs.
        f.project()->SetModified(false);
        if (themeFirst) {
            // An empty list of files stands for a cancelled dialog. The request is still recorded,
            // so the folder the dialog would have opened in can be checked without choosing
            // anything.
            f.dialogs.expectOpen({});
            f.action("acThemeGetHTML")->trigger();
            QCOMPARE(f.dialogs.last().request.directory, f.dir.path() + "/");
            QCOMPARE(f.dialogs.last().request.filters,
                     QStringList {"Файл шаблонов (*.html *.htm)"});
            QCOMPARE(f.dialogs.last().request.selectedFile, QString());
            QVERIFY(!f.dialogs.last().request.multiple);
        }
        f.dialogs.expectOpen({});
        f.action("acListThemeHTML")->trigger();
        // The theme command puts the program's folder into the shared starting folder even when
        // its dialog is cancelled, and the list command then starts there. Without that earlier
        // dialog the folder is still empty.
        QCOMPARE(f.dialogs.last().request.directory, themeFirst ? f.dir.path() + "/" : QString());
        // A cancelled dialog changes nothing.
        QCOMPARE(f.edit("meTemplateMain")->text(), QString());
        QVERIFY(!f.project()->Modified());

        // Only the folder is made. The template file itself is never written, so choosing must
        // store the path without opening the file.
        QDir(f.dir.path()).mkpath("tpl");
        f.choose("acPicGetHTML", f.path("tpl/pic.htm"));
        QCOMPARE(f.edit("meTemplatePic")->text(), f.path("tpl/pic.htm"));
        QCOMPARE(zeObject(f.project()->ThemeNode())->PicTemplate(), f.path("tpl/pic.htm"));
        // After one choice all three commands start in the chosen file's folder. Each dialog here
        // is cancelled, which must leave that folder as it is for the next one.
        for (const char *command : {"acListThemeHTML", "acThemeGetHTML", "acPicGetHTML"}) {
            f.dialogs.expectOpen({});
            f.action(command)->trigger();
            QCOMPARE(f.dialogs.last().request.directory, f.path("tpl"));
        }
        QCOMPARE(f.window->odHtmlInitialDir(), f.path("tpl"));
    }

    // The starter templates are a place in every template dialog's side bar, beside the
    // platform's own; a program without them adds none.
    void sidebarOffersStarterTemplates_data()
    {
        QTest::addColumn<bool>("installed");
        QTest::newRow("installed") << true;
        QTest::newRow("not there") << false;
    }
    void sidebarOffersStarterTemplates()
    {
        QFETCH(bool, installed);
        // The flag decides whether this fixture has the starter templates under
        // share/fotolist/templates.
        Fixture f(installed);
        f.select(f.addTheme());
        const QStringList expected
            = installed ? QStringList {f.path("share/fotolist/templates")} : QStringList();
        for (const char *command : {"acThemeGetHTML", "acListThemeHTML", "acPicGetHTML"}) {
            f.dialogs.expectOpen({});
            f.action(command)->trigger();
            QCOMPARE(f.dialogs.last().request.sidebarFolders, expected);
        }
    }

    // The real dialog shows them once, after its own places, and takes them out as it closes,
    // before Qt saves the side bar for every program.
    void sidebarInTheDialog()
    {
        QFileDialog dialog;
        // Taken before prepareFileDialog() changes the side bar, because the platform's own places
        // differ from one machine to another.
        const QList<QUrl> own = dialog.sidebarUrls();
        FileDialogRequest request;
        // The same folder is given twice, once with a trailing slash. One entry is expected, so
        // the two spellings must count as one place.
        request.sidebarFolders = QStringList {m_temp.path(), m_temp.path() + "/"};
        prepareFileDialog(dialog, request, false);
        QCOMPARE(dialog.sidebarUrls(), own + QList<QUrl> {QUrl::fromLocalFile(m_temp.path())});
        // Closing the dialog is what takes the added folder out again. The dialog object still
        // exists afterwards, so its side bar can be compared.
        dialog.reject();
        QCOMPARE(dialog.sidebarUrls(), own);
    }

    // Follows the list template through the edit field, the project node and the modified flag.
    // The flag is cleared before each repeated command, so a command that changes nothing must
    // leave it clear.
    void chooseAndClear()
    {
        Fixture f;
        f.choose("acListThemeHTML", f.path("list.htm"));
        QCOMPARE(zeObject(f.project()->ProjectNode())->Template(), f.path("list.htm"));
        QVERIFY(f.project()->Modified());
        // The same file again is no change.
        f.project()->SetModified(false);
        f.choose("acListThemeHTML", f.path("list.htm"));
        QVERIFY(!f.project()->Modified());

        f.action("acListThemeClearHTML")->trigger();
        QCOMPARE(f.edit("meTemplateMain")->text(), QString());
        QCOMPARE(zeObject(f.project()->ProjectNode())->Template(), QString());
        QVERIFY(f.project()->Modified());
        f.project()->SetModified(false);
        f.action("acListThemeClearHTML")->trigger();
        QVERIFY(!f.project()->Modified());

        // Viewing an empty field opens nothing (an unexpected prompt would fail here).
        f.action("acListThemeView")->trigger();
        QCOMPARE(f.dialogs.pending(), 0);
    }

    // Tags in small letters, a link in capitals, back-link tags with and without a row,
    // CR LF line breaks and Cyrillic text: the colours sit on exactly those characters.
    void viewerColours()
    {
        Fixture f;
        const QString text
            = QStringLiteral("<html><title>~insertcaption~</title>\r\n"
                             "Привет, мир\r\n"
                             "<A HREF=\"~fileSmall~\">картинка</A>\r\n"
                             "<a href=\"~InsertBack1~\">назад</a> ~InsertBack7~ ~InsertBack~\r\n");
        // The file is written in code page 1251 with CR LF breaks, so the viewer has to decode the
        // Cyrillic text and turn each break into one character before the positions agree.
        writeFile(f.path("theme.htm"), cp1251::fromUnicode(text));
        f.choose("acListThemeHTML", f.path("theme.htm"));

        const QString shown = QString(text).replace("\r\n", "\n");
        // Links come first and tags after them: "~fileSmall~" lies inside a blue link and must end
        // up magenta. The tags are spelt as they stand in the text, because expectedMask()
        // searches with letter case.
        const QString expected = expectedMask(
            shown,
            {{"<A HREF=\"~fileSmall~\">картинка</A>", 'B'},
             {"<a href=\"~InsertBack1~\">назад</a>", 'B'},
             {"~insertcaption~", 'M'},
             {"~fileSmall~", 'M'},
             {"~InsertBack~", 'M'},
             {"~InsertBack1~", 'M'},
             {"~InsertBack7~", 'R'}}); // no such back-link row: it would stay in the page
        // Runs later, while the action at the end of the test has the viewer open. A failed check
        // in here leaves only this function, but the test is still recorded as failed.
        f.dialogs.expectModal([&](QDialog *dialog) {
            auto *viewer = qobject_cast<TfrmViewHTML *>(dialog);
            QVERIFY(viewer);
            QPlainTextEdit *view = viewer->reView();
            QCOMPARE(viewer->windowTitle(), f.path("theme.htm"));
            QCOMPARE(view->document()->toPlainText(), shown);
            QCOMPARE(colourMask(view), expected);
            QVERIFY(view->isReadOnly());
            QVERIFY(QFontInfo(view->font()).fixedPitch());
            QCOMPARE(view->font().pixelSize(), 13);
            QCOMPARE(view->lineWrapMode(), QPlainTextEdit::NoWrap);

            // On loading, the position line lists the unknown tags; the caret is left at the
            // start of the last match, "~InsertBack1~" on line 4.
            QCOMPARE(viewer->lblHint()->text(),
                     QString("Неизвестные теги: ~InsertBack7~ (строка 4)"));
            QCOMPARE(viewer->unknownTags(), QStringList {"~InsertBack7~ (строка 4)"});
            // The caret counts from zero, the position line from one. The fourth line is therefore
            // 3, and the nine characters of <a href=" before the tag give column 9.
            QCOMPARE(TfrmViewHTML::GetRichEditCaret(view), std::make_pair(3, 9));
            QTextCursor cursor(view->document()->findBlockByNumber(1));
            cursor.setPosition(cursor.position() + 2);
            view->setTextCursor(cursor);
            // The check stays while the text is what was checked: the red and the list,
            // under the caret's place.
            QCOMPARE(viewer->lblHint()->text(),
                     QString("Строка: 2 Колонка: 3\nНеизвестные теги: ~InsertBack7~ (строка 4)"));
            QCOMPARE(colourMask(view), expected);
            QTest::keyClick(view, Qt::Key_Down);
            QCOMPARE(viewer->lblHint()->text(),
                     QString("Строка: 3 Колонка: 3\nНеизвестные теги: ~InsertBack7~ (строка 4)"));
            QCOMPARE(colourMask(view), expected);

            // Select all, then copy: the whole text.
            view->setFocus();
            viewer->findChild<QAction *>("N1")->trigger();
            viewer->findChild<QAction *>("miRECopy")->trigger();
            QCOMPARE(QApplication::clipboard()->text(), shown);
            // "Найти..." is offered: Ctrl+F searches the text.
            QVERIFY(viewer->findChild<QAction *>("miREFind")->isVisible());
        });
        // Opens the viewer and runs the checks queued above before it returns. The pending count
        // of 0 then proves that the viewer was really opened.
        f.action("acListThemeView")->trigger();
        QCOMPARE(f.dialogs.pending(), 0);
        QCOMPARE(f.dialogs.last().kind, FakeDialogs::Modal);
    }

    // Covers two ways for a file to be known as UTF-8: a byte order mark, which must not show up
    // in the text, and a charset in a meta tag, which stays visible. The Japanese characters do
    // not exist in code page 1251, so a wrong decoding cannot pass.
    void viewerShowsUtf8()
    {
        FakeDialogs dialogs;
        QTemporaryDir dir;
        const QString text = QStringLiteral("<p>Ёлка 写真 ~Опечатка~ ~InsertCaption~</p>");
        writeFile(dir.filePath("utf8.htm"), "\xEF\xBB\xBF" + text.toUtf8());
        writeFile(dir.filePath("meta.htm"), "<meta charset=utf-8>" + text.toUtf8());
        TfrmViewHTML viewer(&dialogs, {});
        QVERIFY(viewer.LoadTemplate(dir.filePath("utf8.htm")));
        QCOMPARE(viewer.reView()->document()->toPlainText(), text);
        QCOMPARE(colourMask(viewer.reView()),
                 expectedMask(text, {{"~Опечатка~", 'R'}, {"~InsertCaption~", 'M'}}));
        // The same viewer loads a second file, so the text of the first must be replaced and not
        // added to.
        QVERIFY(viewer.LoadTemplate(dir.filePath("meta.htm")));
        QCOMPARE(viewer.reView()->document()->toPlainText(), "<meta charset=utf-8>" + text);
    }

    void viewerWithoutMarks()
    {
        FakeDialogs dialogs;
        QTemporaryDir dir;
        writeFile(dir.filePath("plain.htm"), "line one\r\nline two\r\n");
        TfrmViewHTML viewer(&dialogs, {});
        QVERIFY(viewer.LoadTemplate(dir.filePath("plain.htm")));
        // Two lines of 8 characters with a line break after each make 18, all plain. With no match
        // to go to, the caret stays at the start and the position line stays empty.
        QCOMPARE(colourMask(viewer.reView()), QString(18, '.'));
        QCOMPARE(viewer.reView()->textCursor().position(), 0);
        QCOMPARE(viewer.lblHint()->text(), QString());
        QCOMPARE(TfrmViewHTML::GetRichEditCaret(viewer.reView()), std::make_pair(0, 0));
    }

    // Ctrl+F opens the search line; Enter selects the next place, from the start again after
    // the last, whatever the letter case; a text that is nowhere says so and moves nothing;
    // Escape closes the line and leaves the window open.
    void viewerFind()
    {
        FakeDialogs dialogs;
        QTemporaryDir dir;
        writeFile(dir.filePath("find.htm"), "<p>~InsertCaption~</p>\r\n<P>~insertcaption~</p>\r\n");
        TfrmViewHTML viewer(&dialogs, {});
        QVERIFY(viewer.LoadTemplate(dir.filePath("find.htm")));
        viewer.show();
        // Keyboard focus and shortcuts need an active window, so being shown is not enough before
        // the key events below.
        QVERIFY(QTest::qWaitForWindowActive(&viewer));
        QPlainTextEdit *view = viewer.reView();
        view->setFocus();
        // Loading leaves the caret at the last tag found. The search starts from the caret, so it
        // is put at the beginning to make the first hit the one at 0.
        view->moveCursor(QTextCursor::Start);
        QVERIFY(!viewer.meFind()->isVisible());
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(viewer.meFind()->hasFocus());
        windowtest::type(viewer.meFind(), "<p>");
        // The first line has 3 + 15 + 4 = 22 characters and its break is one more, so the second
        // paragraph starts at 23. Its capital <P> is found as well, and the third Enter wraps
        // round to 0.
        const QList<int> starts {0, 23, 0}; // a line break is one character in the view
        for (int start : starts) {
            QTest::keyClick(viewer.meFind(), Qt::Key_Return);
            QCOMPARE(view->textCursor().selectionStart(), start);
            QCOMPARE(view->textCursor().selectedText().toLower(), QString("<p>"));
        }
        // The position line follows the place found.
        QVERIFY2(viewer.lblHint()->text().startsWith("Строка: 1 Колонка: 1"),
                 qPrintable(viewer.lblHint()->text()));
        viewer.meFind()->clear();
        windowtest::type(viewer.meFind(), "нет");
        QTest::keyClick(viewer.meFind(), Qt::Key_Return);
        // The last successful search selected the text at 0, and the failed one must leave that
        // selection alone.
        QCOMPARE(view->textCursor().selectionStart(), 0);
        QVERIFY(viewer.lblHint()->text().startsWith("Не найдено: нет"));
        QTest::keyClick(viewer.meFind(), Qt::Key_Escape);
        QVERIFY(!viewer.meFind()->isVisible());
        QVERIFY(viewer.isVisible());
        QVERIFY(viewer.pmRE()->findChild<QAction *>("miREFind")->isVisible());
        QCOMPARE(viewer.pmRE()->findChild<QAction *>("miREFind")->shortcut(),
                 QKeySequence(Qt::CTRL | Qt::Key_F));
    }

    void viewerMissingFile()
    {
        Fixture f;
        f.select(f.addTheme());
        // The path is accepted although no such file exists. The missing file is only noticed when
        // the template is viewed, and the path is still in the field after the warning.
        f.choose("acThemeGetHTML", f.path("gone.htm"));
        f.dialogs.expectWarningYesNo();
        f.action("acThemeViewHTML")->trigger();
        QCOMPARE(f.dialogs.last().kind, FakeDialogs::WarningYesNo);
        QCOMPARE(f.dialogs.last().title, QString("Ошибка"));
        QCOMPARE(f.dialogs.last().text,
                 QString("Не могу открыть файл: '%1'.").arg(f.path("gone.htm")));
        QCOMPARE(f.dialogs.pending(), 0);
        QCOMPARE(f.edit("meTemplateTheme")->text(), f.path("gone.htm"));
    }

    // Each viewer reopens where and as large as it was closed.
    void placementKept()
    {
        FakeDialogs dialogs;
        const QRect placed(120, 90, 500, 333);
        {
            // The inner block destroys the first two viewers before the next two are made. The new
            // ones can then only get their place from what was saved, not from a window that is
            // still open.
            TfrmViewHTML html(&dialogs, {});
            TfrmViewPic pic(&dialogs);
            // The list's type is written out because the two addresses have different pointer
            // types, and no common type can be deduced from them.
            for (QDialog *dialog : std::initializer_list<QDialog *> {&html, &pic}) {
                dialog->show();
                QVERIFY(QTest::qWaitForWindowExposed(dialog));
                dialog->resize(placed.size());
                dialog->move(placed.topLeft());
                dialog->reject();
            }
        }
        TfrmViewHTML html(&dialogs, {});
        TfrmViewPic pic(&dialogs);
        for (QDialog *dialog : std::initializer_list<QDialog *> {&html, &pic}) {
            dialog->show();
            QVERIFY(QTest::qWaitForWindowExposed(dialog));
            QCOMPARE(dialog->size(), placed.size());
            QCOMPARE(dialog->pos(), placed.topLeft());
            dialog->reject();
        }
    }

    // The picture viewer from its three places; the preview's picture, fitted and centred.
    void pictureViewer()
    {
        Fixture f;
        KpNode *theme = f.addTheme();
        f.select(theme);
        writeJpeg(f.path("big.jpg"), 1600, 1200);
        f.dialogs.expectOpen({f.path("big.jpg")});
        f.action("acAddFile")->trigger();
        // The picture was added while the theme was selected, so it is the theme's last child. Its
        // text is later expected as the viewer's title.
        KpNode *pic = theme->lastChild();

        // A theme is no picture: nothing opens.
        ProjectTreeView *tree = f.window->tvTree();
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                           tree->visualRect(f.window->treeModel()->indexOf(theme)).center());
        QCOMPARE(f.dialogs.pending(), 0);

        f.select(pic);
        // The preview holds the picture at a scale near its own size, the viewer at one for the
        // screen; both know its size.
        PreviewPicture *preview = f.window->pages()->vPic();
        QCOMPARE(preview->pictureSize(), QSize(1600, 1200));
        // An eighth of the full size: 1600 / 8 = 200 and 1200 / 8 = 150. The picture's own size is
        // kept apart from the size of the image held in memory.
        QCOMPARE(preview->image().size(), QSize(200, 150));
        int shown = 0;
        // Shared by the three ways of opening the viewer. The counter goes up only once the dialog
        // has proved to be the picture viewer, so the final 3 shows that each way opened one.
        const auto inspect = [&](QDialog *dialog) {
            auto *viewer = qobject_cast<TfrmViewPic *>(dialog);
            QVERIFY(viewer);
            ++shown;
            QCOMPARE(viewer->windowTitle(), pic->text());
            QCOMPARE(viewer->lblHint()->text(), QString("Ширина: 1600, Высота: 1200"));
            QCOMPARE(viewer->vPic()->pictureSize(), QSize(1600, 1200));
            QVERIFY(viewer->vPic()->image().width() >= 800);
            viewer->vPic()->resize(451, 292);
            // The height is the limit: 292 * 1600 / 1200 gives 389 whole pixels of width, and the
            // 62 left over are split into 31 on each side.
            QCOMPARE(viewer->vPic()->pictureRect(), QRect(31, 0, 389, 292));
            // Larger windows enlarge the picture, smaller pictures are scaled up.
            viewer->vPic()->resize(1200, 1200);
            // Here the width is the limit: 1200 * 1200 / 1600 = 900 in height, with (1200 - 900) /
            // 2 = 150 free above and below.
            QCOMPARE(viewer->vPic()->pictureRect(), QRect(0, 150, 1200, 900));
        };
        f.dialogs.expectModal(inspect);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier,
                           tree->visualRect(f.window->treeModel()->indexOf(pic)).center());
        f.dialogs.expectModal(inspect);
        QTest::mouseDClick(f.window->pages()->vPic(), Qt::LeftButton);
        f.dialogs.expectModal(inspect);
        QTest::mouseClick(f.window->findChild<QToolButton *>("viewPicButton"), Qt::LeftButton);
        QCOMPARE(shown, 3);
    }

    void emptyPicture()
    {
        // A null QImage has width and height 0, and the viewer must still open and say so. The
        // check is queued before ShowPicture(), which opens the dialog.
        FakeDialogs dialogs;
        dialogs.expectModal([](QDialog *dialog) {
            QCOMPARE(static_cast<TfrmViewPic *>(dialog)->lblHint()->text(),
                     QString("Ширина: 0, Высота: 0"));
        });
        TfrmViewPic viewer(&dialogs);
        viewer.ShowPicture("x", QImage());
    }

    void help()
    {
        Fixture f;
        // Without the help file: a message, and the program goes on.
        f.dialogs.expectError();
        QTest::keyClick(f.window.get(), Qt::Key_F1);
        QCOMPARE(f.dialogs.last().kind, FakeDialogs::Error);
        QVERIFY(f.dialogs.last().text.contains("index.html"));
        QVERIFY(!f.window->helpWindow());

        // The help file is added while the window is already running, so its place must be looked
        // up at each request and not just once at the start.
        QDir(f.dir.path()).mkpath("Help");
        QVERIFY(QFile::copy(FOTOLIST_SOURCE_DIR "/help/index.html", f.path("Help/index.html")));
        f.action("acHelp")->trigger();
        QVERIFY(f.window->helpWindow());
        QVERIFY(f.window->helpWindow()->isVisible());
        auto *browser = f.window->helpWindow()->findChild<QTextBrowser *>();
        QCOMPARE(browser->source().fragment(), QString("Welcometopic"));
        const QString shown = browser->toPlainText();
        QVERIFY(shown.contains("Дерево проекта"));
        QVERIFY(shown.contains("~InsertListThemeCaption~"));
        QVERIFY(shown.contains("~InsertBack1~"));
        QVERIFY(shown.contains("Остановить процесс?"));
        // Ties the help to the code: a tag added to TemplateTags without a word in the help text
        // fails here, and the message names the tag.
        for (const QString &tag : TemplateTags)
            QVERIFY2(shown.contains(tag), qPrintable(tag));

        // Installed, the help lies with the shared files, beside the starter templates.
        QDir(f.dir.path()).mkpath("usr/bin");
        QDir(f.dir.path()).mkpath("usr/share/fotolist/Help");
        QVERIFY(QFile::copy(FOTOLIST_SOURCE_DIR "/help/index.html",
                            f.path("usr/share/fotolist/Help/index.html")));
        // Declared before the window that holds a pointer to it, so it is destroyed after that
        // window.
        FakeDialogs dialogs;
        // The program's folder is usr/bin here, so the help has to be found by way of its sibling
        // usr/share and not in a Help folder beside the program.
        TfrmMain installed(f.path("usr/bin"), &dialogs);
        QCOMPARE(installed.helpFile(), f.path("usr/share/fotolist/Help/index.html"));
    }
};

// Supplies main() with the application object the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(tst_Viewers)
#include "tst_viewers.moc"
