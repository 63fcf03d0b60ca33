// The windows under a light and a dark palette, and a switch between them while they are open
// (a desktop going dark at sunset): every colour the program sets itself must stay readable
// against what the palette puts behind it, and so must the tool bar's pictures.
#include "fakedialogs.h"
#include "kplabel.h"
#include "mainwindow.h"
#include "viewhtml.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

using namespace fotolist;

namespace {

// The relative luminance and contrast ratio of the web's accessibility guidelines.
double luminance(const QColor &colour)
{
    const auto channel
        = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF())
        + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A dark palette as desktop tools give one (light text on dark grey).
QPalette darkPalette()
{
    QPalette p;
    const QColor window(53, 53, 53);
    const QColor base(42, 42, 42);
    const QColor text(238, 238, 238);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, window);
        p.setColor(group, QPalette::WindowText, text);
        p.setColor(group, QPalette::Base, base);
        p.setColor(group, QPalette::AlternateBase, QColor(66, 66, 66));
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Button, window);
        p.setColor(group, QPalette::ButtonText, text);
        p.setColor(group, QPalette::Light, QColor(90, 90, 90));
        p.setColor(group, QPalette::Midlight, QColor(70, 70, 70));
        p.setColor(group, QPalette::Mid, QColor(40, 40, 40));
        p.setColor(group, QPalette::Dark, QColor(30, 30, 30));
        p.setColor(group, QPalette::Shadow, Qt::black);
        p.setColor(group, QPalette::Highlight, QColor(42, 130, 218));
        p.setColor(group, QPalette::HighlightedText, Qt::white);
        p.setColor(group, QPalette::ToolTipBase, base);
        p.setColor(group, QPalette::ToolTipText, text);
        p.setColor(group, QPalette::PlaceholderText, QColor(150, 150, 150));
    }
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(128, 128, 128));
    return p;
}

// The contrast of a widget's text: between its background (its most frequent colour) and
// the pixel most unlike it (the strokes of the letters), right of `left`.
double textContrast(QWidget *widget, int left = 0)
{
    const QImage image = widget->grab().toImage();
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = left; x < image.width(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            background = it.key();
        }
    }
    double best = 1.0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, contrast(QColor(it.key()), QColor(background)));
    return best;
}

// How well an icon stands out from the bar behind it: the contrast against the bar that
// the strongest tenth of its visible pixels (its strokes and outlines) reach.
double iconContrast(const QIcon &icon, const QColor &bar)
{
    QImage alone(32, 32, QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    QPainter painter(&alone);
    icon.paint(&painter, alone.rect());
    painter.end();
    QImage onBar(alone.size(), QImage::Format_ARGB32_Premultiplied);
    onBar.fill(bar);
    QPainter over(&onBar);
    over.drawImage(0, 0, alone);
    over.end();
    QList<double> contrasts;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (qAlpha(alone.pixel(x, y)) >= 128)
                contrasts << contrast(onBar.pixelColor(x, y), bar);
        }
    }
    if (contrasts.isEmpty())
        return 1.0;
    std::sort(contrasts.begin(), contrasts.end());
    return contrasts.at(contrasts.size() * 9 / 10);
}

} // namespace

class tst_Palette : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_temp;
    QPalette m_light;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_temp.isValid());
        qputenv("TEMP", m_temp.path().toUtf8());
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        m_light = QApplication::style()->standardPalette();
    }

    void cleanup() { QApplication::setPalette(m_light); }

    void readable_data()
    {
        QTest::addColumn<bool>("darkAtStart");
        QTest::addColumn<bool>("darkAtEnd");
        QTest::newRow("light") << false << false;
        QTest::newRow("dark") << true << true;
        QTest::newRow("light, then dark") << false << true;
        QTest::newRow("dark, then light") << true << false;
    }
    void readable()
    {
        QFETCH(bool, darkAtStart);
        QFETCH(bool, darkAtEnd);
        QApplication::setPalette(darkAtStart ? darkPalette() : m_light);
        QTemporaryDir dir;
        FakeDialogs dialogs;
        TfrmMain window(dir.path(), &dialogs);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (darkAtEnd != darkAtStart)
            QApplication::setPalette(darkAtEnd ? darkPalette() : m_light);
        QCoreApplication::processEvents();

        auto *hint = window.findChild<TKpLabel *>("lblHint");
        QVERIFY(!hint->text().isEmpty());
        // Right of the panel's picture: its text.
        const double hintContrast = textContrast(hint, 40);
        QVERIFY2(hintContrast >= 4.5, qPrintable(QString::number(hintContrast)));

        // A read-only field keeps its own colour, one that reads on the field's background.
        auto *path = window.findChild<QLineEdit *>("mePath");
        QVERIFY(!path->text().isEmpty());
        const QColor text = path->palette().color(QPalette::Text);
        QVERIFY(text
                != window.findChild<QLineEdit *>("meCaption")->palette().color(QPalette::Text));
        QVERIFY2(text.red() > text.green() + 60, qPrintable(text.name()));
        QVERIFY2(textContrast(path) >= 4.5, qPrintable(QString::number(textContrast(path))));

        // FOTOLIST_SHOTS=DIR keeps a picture of the window for a look.
        const QString shots = qEnvironmentVariable("FOTOLIST_SHOTS");
        if (!shots.isEmpty())
            window.grab().save(QDir(shots).filePath(
                QStringLiteral("palette-%1.png").arg(QTest::currentDataTag()).replace(' ', '_')));

        auto *bar = window.findChild<QToolBar *>("tlbTree");
        const QColor behind = bar->palette().color(bar->backgroundRole());
        for (QToolButton *button : bar->findChildren<QToolButton *>()) {
            if (!button->isVisible() || button->icon().isNull())
                continue;
            const double seen = iconContrast(button->icon(), behind);
            QVERIFY2(
                seen >= 3.0,
                qPrintable(QString("%1 %2: %3")
                               .arg(button->objectName(),
                                    button->defaultAction() ? button->defaultAction()->objectName()
                                                            : QString())
                               .arg(seen)));
        }
    }
};

QTEST_MAIN(tst_Palette)
#include "tst_palette.moc"
