/*
 * Tests the dialog that offers five picture sizes: prepare() fills the list and selects the first
 * row, closing the dialog settles the choice, and chosenSize() then returns the row, or -1 after a
 * cancel. One test runs this as a table of cases. The other checks the look and the buttons, then
 * opens two dialogs in turn, the second of which must appear where the first was left.
 */
#include "formstorage.h"
#include "resizepicall.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace fotolist;

class tst_ResizePicAll : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;

private Q_SLOTS:
    void initTestCase() { qputenv("TEMP", m_temp.path().toUtf8()); }

    void chooses_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("result");
        // A row of -1 means the list is not touched, so accepting returns row 0, which prepare()
        // selected.
        QTest::newRow("confirm at once") << -1 << true << 0;
        QTest::newRow("a size") << 3 << true << 3;
        // Row 2 is selected, but rejecting must still give -1.
        QTest::newRow("cancel") << 2 << false << -1;
    }

    void chooses()
    {
        QFETCH(int, row);
        QFETCH(bool, ok);
        QFETCH(int, result);
        TfrmResizePicAll dialog;
        dialog.prepare();
        QListWidget *list = dialog.findChild<QListWidget *>("lbResize");
        QCOMPARE(list, dialog.sizeList());
        QCOMPARE(list->count(), 5);
        QCOMPARE(list->item(0)->text(), QString("Оставить как есть"));
        QCOMPARE(list->item(4)->text(), QString("640x480"));
        QCOMPARE(list->currentRow(), 0);
        if (row >= 0)
            list->setCurrentRow(row);
        if (ok)
            dialog.accept();
        else
            dialog.reject();
        QCOMPARE(dialog.chosenSize(), result);
        // The next opening starts at the first row again.
        dialog.prepare();
        QCOMPARE(list->currentRow(), 0);
        // Still five: a repeated prepare() must not append a second set of rows.
        QCOMPARE(list->count(), 5);
    }

    void buttonsAndPlacement()
    {
        TfrmResizePicAll dialog;
        QCOMPARE(dialog.windowTitle(), QString("Выбрать"));
        QCOMPARE(dialog.size(), QSize(277, 91));
        auto *ok = dialog.findChild<QPushButton *>("btnOK");
        auto *exit = dialog.findChild<QPushButton *>("btnExit");
        QVERIFY(ok->isDefault());
        QCOMPARE(exit->text(), QString("Выход"));
        dialog.prepare();
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.move(333, 222);
        // Leaving with Escape counts as a cancel, and the position must be stored in that case
        // too.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QCOMPARE(dialog.chosenSize(), -1);
        QVERIFY(!dialog.isVisible());

        // The place is kept in the settings file for the next opening.
        TfrmResizePicAll again;
        again.prepare();
        again.show();
        QVERIFY(QTest::qWaitForWindowExposed(&again));
        QCOMPARE(again.pos(), QPoint(333, 222));
        QTest::mouseClick(again.findChild<QPushButton *>("btnOK"), Qt::LeftButton);
        QCOMPARE(again.chosenSize(), 0);
        QFile ini(SettingsFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("[TfrmResizePicAll]"));
    }
};

QTEST_MAIN(tst_ResizePicAll)
#include "tst_resizepicall.moc"
