// The settings file of the windows: restore says whether it found the window's section, save
// keeps the other windows' sections and writes through the same checked writer as every other
// file, with the folder's reason when it cannot.
#include "formstorage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace fotolist;

// Each test, and each data row, works in a temporary folder of its own, so no settings file
// carries over from one to the next.
class tst_FormStorage : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void restoreSaysWhatItFound_data()
    {
        QTest::addColumn<QByteArray>("content"); // empty: no file at all
        QTest::addColumn<bool>("found");
        QTest::newRow("no file") << QByteArray() << false;
        // The section name is here, but control bytes stand before the bracket and no closing
        // bracket follows, so the line must not pass for a header.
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
        // All four numbers differ from those in the file, so a geometry restored only in part
        // would show.
        form.setGeometry(10, 20, 250, 150);
        FormStorage storage(&form, "Form");
        storage.setIniFileName(file);
        QVERIFY(!storage.restore()); // inactive: reads nothing
        QVERIFY(!storage.wasRead());
        // The inactive case has to come first: once restore() has run while active, wasRead() is
        // true and the check above could not hold.
        storage.setActive(true);
        QCOMPARE(storage.restore(), found);
        // True for the missing file as well: wasRead() says that a read was attempted, while the
        // result of restore() says whether the section was there.
        QVERIFY(storage.wasRead());
        QCOMPARE(form.geometry(), found ? QRect(40, 50, 300, 200) : QRect(10, 20, 250, 150));
    }

    void saveKeepsOtherSectionsAndRoundTrips()
    {
        QTemporaryDir dir;
        // Nothing here creates the folder sub, so save() has to make it.
        const QString file = dir.filePath("sub/zezozirev.ini");
        QWidget form;
        form.setGeometry(33, 44, 320, 240);
        QString value = QString::fromUtf8("шаблоны 漢字"); // not in code page 1251: UTF-8
        FormStorage storage(&form, "Form");
        storage.setIniFileName(file);
        storage.setActive(true);
        storage.addProperty(
            "Dir", [&] { return value; }, [&](const QString &v) { value = v; });
        QString error;
        QVERIFY2(storage.save(&error), qPrintable(error));

        // Another window's section written meanwhile stays.
        QFile in(file);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray bytes = in.readAll();
        in.close();
        // The non-Latin value makes the file UTF-8, which is marked by these three bytes at its
        // start.
        QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
        bytes += "[Other]\r\nKey=1\r\n";
        QVERIFY(in.open(QIODevice::WriteOnly | QIODevice::Truncate));
        in.write(bytes);
        in.close();
        // The second save runs over a file that now holds a foreign section, which must come
        // through with its key and line ends unchanged.
        QVERIFY(storage.save(&error));
        QVERIFY(in.open(QIODevice::ReadOnly));
        QVERIFY(in.readAll().contains("[Other]\r\nKey=1\r\n"));
        in.close();

        QWidget again;
        // Both storages are bound to this one variable. Emptying it makes sure that the text
        // compared below was put back by the setter during restore().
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
        // A plain file takes the place of the folder, so the path below it cannot be created.
        // Unlike a read-only folder, this also fails for a user with full rights.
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

QTEST_MAIN(tst_FormStorage)
#include "tst_formstorage.moc"
