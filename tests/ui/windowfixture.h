// The main window with a fake dialog interface in a folder of its own, and the steps the
// window tests take through it: each test program of the window includes this once.
#pragma once

#include "fakedialogs.h"
#include "formstorage.h"
#include "image/jpegcodec.h"
#include "jpegfixture.h"
#include "kplabel.h"
#include "mainwindow.h"
#include "model/project.h"
#include "model/treemodel.h"
#include "pages/presets.h"
#include "previewpicture.h"
#include "project/projectfile.h"
#include "projectfilecommands.h"
#include "projecttreeview.h"
#include "propertypages.h"
#include "testfiles.h"
#include "text/fileio.h"
#include "treecommands.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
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
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <memory>
#include <sys/stat.h>

using namespace fotolist;

namespace windowtest {

inline const QString Base = QStringLiteral("Фотолист v 1.0.7.2");

// Types text the way a user does, one key at a time (keyClicks cannot send Cyrillic).
inline void type(QWidget *widget, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Replaces the whole text of a field by typing.
inline void retype(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Delete);
    type(edit, text);
}

// Picks an item of a drop-down list with the arrow keys, as a user can.
inline void pick(QComboBox *combo, int index)
{
    combo->setFocus();
    while (combo->currentIndex() < index)
        QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > index)
        QTest::keyClick(combo, Qt::Key_Up);
}

// A red JPEG of width x height.
inline bool writeRedJpeg(const QString &fileName, int width, int height)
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

struct Fixture {
    QTemporaryDir dir;
    FakeDialogs dialogs;
    std::unique_ptr<TfrmMain> window;

    // With starterTemplates the program lies in bin/ with its templates in
    // share/fotolist/templates beside it, as installed.
    explicit Fixture(bool starterTemplates = false)
    {
        if (starterTemplates) {
            m_program = dir.filePath("bin");
            QVERIFY(QDir().mkpath(m_program));
            QVERIFY(QDir().mkpath(dir.filePath("share/fotolist/templates")));
            QFile theme(dir.filePath("share/fotolist/templates/theme.htm"));
            QVERIFY(theme.open(QIODevice::WriteOnly));
        }
        open();
    }

    void open()
    {
        window = std::make_unique<TfrmMain>(m_program.isEmpty() ? dir.path() : m_program, &dialogs);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    Project *project() const { return window->project(); }
    KpNode *root() const { return project()->ProjectNode(); }
    QString path(const QString &name) const { return dir.filePath(name); }
    TZeZozirev *object(const KpNode *node) const { return zeObject(node); }

    template<class T> T *child(const char *name) const
    {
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

    void select(KpNode *node) const
    {
        ProjectTreeView *tree = window->tvTree();
        const QModelIndex index = window->treeModel()->indexOf(node);
        tree->scrollTo(index);
        const QRect rect = tree->visualRect(index);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    }

    // Chooses a file for a template field through its command.
    void choose(const char *command, const QString &file)
    {
        dialogs.expectOpen({file});
        trigger(command);
    }

    KpNode *addTheme() const
    {
        trigger("acAddTheme");
        return root()->lastChild();
    }

    // Pictures through the real command: the theme selected, the files chosen.
    void addPictures(KpNode *theme, const QStringList &files)
    {
        select(theme);
        dialogs.expectOpen(files);
        trigger("acAddFile");
    }

    QString m_program; // the program's folder when not dir itself

    QStringList texts(const KpNode *parent) const
    {
        QStringList list;
        for (const KpNode *node : parent->children())
            list << node->text();
        return list;
    }
};

// Everything a saved project shows: the tree texts and the values behind them.
inline QStringList describe(Project *project)
{
    QStringList lines;
    lines << project->cell() << project->cellPic();
    for (const BackRow &row : project->backRows().rows())
        lines << row.FileName + "@" + QString::number(row.Level);
    const std::function<void(const KpNode *)> walk = [&](const KpNode *node) {
        const TZeZozirev *o = zeObject(node);
        QString line = node->text() + " | " + o->Caption() + " | " + o->Path() + " | "
            + o->Template() + " | " + o->PicTemplate() + " | " + QString::number(o->ResizeIndex())
            + QString::number(o->ColsRowsIndex()) + QString::number(o->TargetIndex());
        if (const TZeZozirevPic *pic = picObject(node))
            line += pic->Executed() ? " | executed" : " | new";
        lines << line;
        for (const KpNode *child : node->children())
            walk(child);
    };
    walk(project->ProjectNode());
    return lines;
}

// The settings and the thumbnails' cache go where the tests can see and remove them.
inline void useTemporarySettings(const QTemporaryDir &dir)
{
    qputenv("TEMP", dir.path().toUtf8());
    qputenv("XDG_CACHE_HOME", QDir(dir.path()).filePath("cache").toUtf8());
}

} // namespace windowtest

using namespace windowtest;
