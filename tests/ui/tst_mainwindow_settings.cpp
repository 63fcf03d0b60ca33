// The window's settings file: where it lies, what it keeps across starts, and errors with it.
#include "windowfixture.h"

// Follows the settings file through a full round: work out its path, write it by closing a window,
// read it back in a new window, then the cases where writing or reading fails.
class tst_MainWindowSettings : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;

private Q_SLOTS:
    // Runs once, before the first init(). The redirect has to come before init() deletes
    // SettingsFile(), or the deletion would hit the user's own file.
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        useTemporarySettings(m_temp);
    }

    // QtTest calls this before each test and each data row, so no window starts with places or
    // folders left by an earlier one.
    void init() { QFile::remove(SettingsFile()); }

    void settingsFileName_data()
    {
        QTest::addColumn<QString>("temp");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("expected");
        QTest::newRow("temp") << "/var/tmp"
                              << "/home/u/.config/fotolist"
                              << "/var/tmp/zezozirev.ini";
        QTest::newRow("temp with separator") << "/var/tmp/"
                                             << "/c"
                                             << "/var/tmp/zezozirev.ini";
        QTest::newRow("no temp") << ""
                                 << "/home/u/.config/fotolist"
                                 << "/home/u/.config/fotolist/zezozirev.ini";
    }

    void settingsFileName()
    {
        QFETCH(QString, temp);
        QFETCH(QString, config);
        QFETCH(QString, expected);
        QCOMPARE(settingsFileFor(temp, config), expected);
    }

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
        // The splitter handle takes some pixels too, so the panel need not be exactly 300 wide.
        // The width it really got is what the next run must restore.
        const int panelWidth = f.child<QWidget>("Panel3")->width();
        f.child<QCheckBox>("cbTS")->setChecked(false);
        f.child<QCheckBox>("cbHint")->setChecked(true);
        // A place on the test's screen (800 x 600), frame and all.
        f.window->move(40, 42);
        f.window->resize(700, 540);
        // Closing is what writes the settings, so it must succeed before the window is destroyed
        // and f.open() builds the one that reads them.
        QVERIFY(f.window->close());
        f.window.reset();

        f.open();
        QCOMPARE(f.window->pos(), QPoint(40, 42));
        QCOMPARE(f.window->size(), QSize(700, 540));
        QCOMPARE(f.child<QWidget>("Panel3")->width(), panelWidth);
        QVERIFY(!f.child<QCheckBox>("cbTS")->isChecked());
        QVERIFY(f.child<QCheckBox>("cbHint")->isChecked());
        QCOMPARE(f.window->fileCommands()->sdSelfInitialDir(), f.dir.path());
        QCOMPARE(f.window->odHtmlInitialDir(), QString("/шаблоны"));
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
        // A plain file stands where a folder is needed, so "file/sub" cannot be created.
        QFile blocker(dir.filePath("file"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        const QByteArray previous = qgetenv("TEMP");
        qputenv("TEMP", dir.filePath("file/sub").toUtf8());
        {
            // The inner block destroys this window before TEMP is put back, so its whole life is
            // spent with the unusable path.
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
        // The section header has no closing bracket and Left is not a number.
        garbage.write("\x01\x02[TfrmMain\r\nLeft=abc\r\n");
        garbage.close();
        // The designed right edge is 229 + 743 = 972, beyond 800, so x has to give way. Size and y
        // are also compared with plain numbers, so an error in fitOnScreen() cannot hide a change
        // in them.
        Fixture f;
        // The designed place, as far as the screen holds it (the test's screen is 800 wide).
        QCOMPARE(f.window->geometry(), fitOnScreen(f.window.get(), QRect(229, 102, 743, 582)));
        QCOMPARE(f.window->geometry().size(), QSize(743, 582));
        QCOMPARE(f.window->geometry().y(), 102);
        QCOMPARE(f.dialogs.pending(), 0);
    }
};

QTEST_MAIN(tst_MainWindowSettings)
#include "tst_mainwindow_settings.moc"
