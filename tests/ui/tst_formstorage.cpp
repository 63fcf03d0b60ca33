// The settings file of the windows: restore says whether it found the window's section, save
// keeps the other windows' sections and writes through the same checked writer as every other
// file, with the folder's reason when it cannot.
#include "formstorage.h"

#include <QFile>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace fotolist;

// The tests of the storage use a bare QWidget that is never shown and a settings file in a
// temporary folder of their own, so they cannot disturb each other. A slot whose name ends in
// _data supplies the rows for the slot named without it.
class tst_FormStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restoreSaysWhatItFound_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<bool>("found");
        QTest::newRow("no file") << QByteArray() << false;
        // The heading has no closing bracket, so there is no [Form] section and Left=abc must not
        // reach the form.
        QTest::newRow("garbage") << QByteArray("\x01\x02[Form\r\nLeft=abc\r\n") << false;
        QTest::newRow("other window only") << QByteArray("[Other]\r\nLeft=5\r\n") << false;
        QTest::newRow("own section")
            << QByteArray("[Form]\r\nLeft=40\r\nTop=50\r\nWidth=300\r\nHeight=200\r\n") << true;
    }

    void restoreSaysWhatItFound()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, found);
        QTemporaryDir dir;
        const QString file = dir.filePath("zezozirev.ini");
        if (!content.isEmpty()) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        QWidget form;
        // A known starting place, different from the one in the file, so that a restore that found
        // nothing shows as unchanged geometry.
        form.setGeometry(10, 20, 250, 150);
        FormStorage storage(&form, "Form");
        storage.setIniFileName(file);
        QVERIFY(!storage.restore()); // inactive: reads nothing
        QVERIFY(!storage.wasRead());
        storage.setActive(true);
        QCOMPARE(storage.restore(), found);
        // wasRead() tells that a read was attempted, not that it found anything: it is true even
        // for the rows where restore() returned false.
        QVERIFY(storage.wasRead());
        QCOMPARE(form.geometry(), found ? QRect(40, 50, 300, 200) : QRect(10, 20, 250, 150));
    }

    // A window fits on its screen, frame and all: moved in first, made smaller only where it
    // is larger than the screen, never below its minimum; one that fits stays.
    void fitIntoArea_data()
    {
        QTest::addColumn<QRect>("placed");
        QTest::addColumn<QRect>("fitted");
        QTest::newRow("fits") << QRect(100, 80, 800, 600) << QRect(100, 80, 800, 600);
        QTest::newRow("at the edge") << QRect(4, 30, 1592, 966) << QRect(4, 30, 1592, 966);
        // The frame takes 4 left, 30 top, 4 right and 4 bottom of 1600 x 1000, so the window may
        // span 4 to 1596 across and 30 to 996 down. Hence left is 1596 - 1100 = 496 and top is 996
        // - 750 = 246, with the size kept.
        QTest::newRow("off right and bottom")
            << QRect(900, 600, 1100, 750) << QRect(496, 246, 1100, 750);
        QTest::newRow("off left and top") << QRect(-300, -50, 400, 300) << QRect(4, 30, 400, 300);
        // Too large both ways: the size is cut to what the frame leaves, 1600 - 8 = 1592 by 1000 -
        // 34 = 966, and the corner sits just inside the frame.
        QTest::newRow("larger than the screen")
            << QRect(0, 0, 2200, 1500) << QRect(4, 30, 1592, 966);
    }
    void fitIntoArea()
    {
        QFETCH(QRect, placed);
        QFETCH(QRect, fitted);
        QCOMPARE(fotolist::fitIntoArea(placed, QMargins(4, 30, 4, 4), QRect(0, 0, 1600, 1000),
                                       QSize(320, 200)),
                 fitted);
        // The minimum size wins over the screen.
        QCOMPARE(fotolist::fitIntoArea(placed, QMargins(4, 30, 4, 4), QRect(0, 0, 1600, 1000),
                                       QSize(1700, 200))
                     .width(),
                 1700);
    }

    // A place kept from a larger screen is restored onto this one (the test's screen).
    void restoreFitsTheScreen()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("zezozirev.ini");
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[Form]\r\nLeft=900\r\nTop=600\r\nWidth=1100\r\nHeight=750\r\n");
        // Closed before restore() so that the buffered bytes are in the file when it is read.
        out.close();
        QWidget form;
        // Small on purpose: the minimum size wins over the screen, so a minimum larger than the
        // screen would keep the form from fitting.
        form.setMinimumSize(320, 200);
        FormStorage storage(&form, "Form");
        storage.setIniFileName(file);
        storage.setActive(true);
        QVERIFY(storage.restore());
        const QRect area = form.screen()->availableGeometry();
        QVERIFY2(area.contains(form.geometry()),
                 qPrintable(QString("%1,%2 %3x%4 in %5x%6")
                                .arg(form.x())
                                .arg(form.y())
                                .arg(form.width())
                                .arg(form.height())
                                .arg(area.width())
                                .arg(area.height())));
    }

    void saveKeepsOtherSectionsAndRoundTrips()
    {
        QTemporaryDir dir;
        // The folder "sub" does not exist yet, so save() has to create it.
        const QString file = dir.filePath("sub/zezozirev.ini");
        QWidget form;
        form.setGeometry(33, 44, 320, 240);
        QString value = QString::fromUtf8("шаблоны 漢字"); // not in code page 1251: UTF-8
        FormStorage storage(&form, "Form");
        storage.setIniFileName(file);
        storage.setActive(true);
        // save() takes the value through the first function and restore() hands it back through
        // the second. Both hold value by reference, so it must outlive the storage.
        storage.addProperty(
            "Dir", [&] { return value; }, [&](const QString &v) { value = v; });
        QString error;
        QVERIFY2(storage.save(&error), qPrintable(error));

        // Another window's section written meanwhile stays.
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        in.close();
        // The UTF-8 byte order mark, which marks the file as not being in the code page.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        bytes += "[Other]\r\nKey=1\r\n";
        QVERIFY(in.open(QIODevice::WriteOnly | QIODevice::Truncate));
        in.write(bytes);
        in.close();
        // The same storage saves again without a restore in between, so it has to merge its
        // section into what is on disk now, not into what it wrote earlier.
        QVERIFY(storage.save(&error));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QVERIFY(in.readAll().contains("[Other]\r\nKey=1\r\n"));
        in.close();

        QWidget again;
        // Emptied, and paired with a fresh widget, so that the checks below can pass only with
        // what was read from the file.
        value.clear();
        FormStorage restored(&again, "Form");
        restored.setIniFileName(file);
        restored.setActive(true);
        restored.addProperty(
            "Dir", [&] { return value; }, [&](const QString &v) { value = v; });
        QVERIFY(restored.restore());
        QCOMPARE(again.geometry(), QRect(33, 44, 320, 240));
        QCOMPARE(value, QString::fromUtf8("шаблоны 漢字"));
    }

    void saveFailureNamesTheFile()
    {
        QTemporaryDir dir;
        // A plain file stands where the settings folder should be. This stops the save for every
        // user, while a read-only folder would not stop root.
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QWidget form;
        FormStorage storage(&form, "Form");
        storage.setIniFileName(dir.filePath("file/zezozirev.ini"));
        storage.setActive(true);
        QString error;
        QVERIFY(!storage.save(&error));
        QVERIFY2(error.contains("zezozirev.ini") && error.contains("file"), qPrintable(error));
        QVERIFY(!QFile::exists(dir.filePath("file/zezozirev.ini")));
    }
};

// Creates the QApplication that widgets need and runs the private slots. The moc output is
// included below because the Q_OBJECT class is defined in this .cpp file.
QTEST_MAIN(tst_FormStorage)
#include "tst_formstorage.moc"
