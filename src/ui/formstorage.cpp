#include "formstorage.h"

#include "project/profile.h"
#include "text/cp1251.h"
#include "text/fileio.h"
#include "text/names.h"
#include "text/textfile.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <algorithm>

namespace fotolist {

namespace {

// These numbers are written to the file as State, so changing one would change what files already
// on disk mean.
enum PlacementState : int { psNormal = 0, psMinimized = 1, psMaximized = 2 };

// One screen alone must show at least 40 by 20 pixels; parts on two screens are not added up. A
// rectangle 743 wide at x = -710 shares 33 pixels with a screen starting at 0 and fails.
bool visibleOnSomeScreen(const QRect &rect)
{
    const QList<QScreen *> screens = QGuiApplication::screens();
    for (const QScreen *screen : screens) {
        const QRect shared = screen->availableGeometry().intersected(rect);
        if (shared.width() >= 40 && shared.height() >= 20)
            return true;
    }
    return false;
}

// The lines of the file outside the given section, in their order.
QString otherSections(const QString &text, const QString &section)
{
    QString kept;
    bool inSection = false;
    const QStringList lines = text.split(QLatin1String("\r\n"));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        // Each header decides anew, so repeated sections of the same name all drop out, and lines
        // before the first header are kept.
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            const QString name = trimmed.mid(1, trimmed.size() - 2).trimmed();
            inSection = cp1251::equalsIgnoreCase(name, section);
        }
        // Dropping empty lines also drops the empty piece after the last line break, so repeated
        // saves do not lengthen the file.
        if (!inSection && !line.isEmpty())
            kept += line + QLatin1String("\r\n");
    }
    return kept;
}

} // namespace

QRect fitIntoArea(const QRect &placed, const QMargins &frame, const QRect &area,
                  const QSize &minimum)
{
    const QRect inner = area.marginsRemoved(frame);
    QRect fitted = placed;
    fitted.setSize(placed.size().boundedTo(inner.size()).expandedTo(minimum));
    const auto clamp = [](int at, int size, int first, int room) {
        if (size >= room)
            return first;
        return std::max(first, std::min(at, first + room - size));
    };
    fitted.moveLeft(clamp(placed.x(), fitted.width(), inner.x(), inner.width()));
    fitted.moveTop(clamp(placed.y(), fitted.height(), inner.y(), inner.height()));
    return fitted;
}

QRect fitOnScreen(const QWidget *window, const QRect &placed)
{
    const QScreen *target = nullptr;
    qint64 most = 0;
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect shared = screen->availableGeometry().intersected(placed);
        const qint64 area = qint64(shared.width()) * shared.height();
        if (area > most) {
            most = area;
            target = screen;
        }
    }
    if (!target)
        target = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!target)
        return placed;
    const QRect frame = window->frameGeometry();
    const QRect own = window->geometry();
    QMargins margins(own.left() - frame.left(), own.top() - frame.top(),
                     frame.right() - own.right(), frame.bottom() - own.bottom());
    // Before the window manager has framed the window (or while it is at it, when Qt can read
    // odd margins off the window tree): a title bar and thin edges.
    const auto odd = [](int edge) { return edge < 0 || edge > 200; };
    if (odd(margins.left()) || odd(margins.top()) || odd(margins.right()) || odd(margins.bottom()))
        margins = QMargins();
    if (margins.isNull() && !window->testAttribute(Qt::WA_DontShowOnScreen)
        && !(window->windowFlags() & Qt::FramelessWindowHint))
        margins = QMargins(8, 32, 8, 8);
    return fitIntoArea(placed, margins, target->availableGeometry(), window->minimumSize());
}

QString settingsFileFor(const QString &temp, const QString &configFolder)
{
    QString folder = temp.isEmpty() ? configFolder : temp;
    if (!folder.endsWith(QLatin1Char('/')) && !folder.endsWith(QDir::separator()))
        folder += QLatin1Char('/');
    return folder + SettingsFileName;
}

QString SettingsFile()
{
    const QString temp = qEnvironmentVariable("TEMP");
    QString config;
    if (temp.isEmpty()) {
        config = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
        if (config.isEmpty())
            config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    return settingsFileFor(temp, config);
}

FormStorage::FormStorage(QWidget *form, const QString &section)
    : m_form(form)
    , m_section(section)
{
}

void FormStorage::addProperty(const QString &name, Reader read, Writer write)
{
    m_properties.append({name, std::move(read), std::move(write)});
}

bool FormStorage::restore()
{
    if (!m_active)
        return false;
    m_read = true;
    QByteArray bytes;
    QString ignored;
    if (!QFileInfo::exists(m_fileName) || !textfile::readFile(m_fileName, &bytes, &ignored))
        return false;
    const ProfileReader ini(textfile::decode(bytes));
    if (!ini.hasSection(m_section))
        return false;

    // The placement is that of the window's own area, without the frame the window manager
    // puts around it: the frame's size is only known once the window is on the screen, and a
    // position that counted it would move the window by the frame at every start.
    const QRect current = m_form->geometry();
    QRect placed(ini.readInteger(m_section, QStringLiteral("Left"), current.x()),
                 ini.readInteger(m_section, QStringLiteral("Top"), current.y()),
                 ini.readInteger(m_section, QStringLiteral("Width"), current.width()),
                 ini.readInteger(m_section, QStringLiteral("Height"), current.height()));
    if (placed.width() <= 0 || placed.height() <= 0)
        placed.setSize(current.size());
    placed.setSize(
        placed.size().expandedTo(m_form->minimumSize()).boundedTo(m_form->maximumSize()));
    // A placement from a screen that is gone would put the window out of reach; one from a
    // larger screen (or a smaller scale) would put its close box off this one.
    if (!visibleOnSomeScreen(placed))
        placed.moveTopLeft(current.topLeft());
    m_form->setGeometry(fitOnScreen(m_form, placed));
    const int state = ini.readInteger(m_section, QStringLiteral("State"), psNormal);
    if (state == psMaximized)
        m_form->setWindowState(m_form->windowState() | Qt::WindowMaximized);

    for (const Property &property : std::as_const(m_properties)) {
        if (const std::optional<QString> value = ini.value(m_section, property.name))
            property.write(*value);
    }
    return true;
}

bool FormStorage::save(QString *error)
{
    if (!m_active)
        return true;
    // Set before the write, so a failed save counts as made too and the owner does not repeat it
    // on destruction.
    m_saved = true;

    QString previous;
    QByteArray bytes;
    QString ignored;
    if (QFileInfo::exists(m_fileName) && textfile::readFile(m_fileName, &bytes, &ignored))
        previous = textfile::decode(bytes);

    const Qt::WindowStates states = m_form->windowState();
    const bool normal
        = !(states & (Qt::WindowMaximized | Qt::WindowMinimized | Qt::WindowFullScreen));
    // For a maximized, minimized or full-screen window the normal geometry is stored, so the next
    // start does not take the screen's size for the window's own.
    const QRect placed = normal ? m_form->geometry() : m_form->normalGeometry();
    ProfileWriter out;
    out.appendLines(otherSections(previous, m_section));
    out.beginSection(m_section);
    out.writeInteger(QStringLiteral("Left"), placed.x());
    out.writeInteger(QStringLiteral("Top"), placed.y());
    out.writeInteger(QStringLiteral("Width"), placed.width());
    out.writeInteger(QStringLiteral("Height"), placed.height());
    out.writeInteger(QStringLiteral("State"),
                     (states & Qt::WindowMaximized)       ? psMaximized
                         : (states & Qt::WindowMinimized) ? psMinimized
                                                          : psNormal);
    for (const Property &property : std::as_const(m_properties))
        out.writeString(property.name, property.read());

    QString why;
    if (!fileio::makeFolders(QFileInfo(m_fileName).absolutePath(), &why)
        || !textfile::writeFileReplacing(m_fileName, out.bytes(), &why)) {
        if (error)
            *error = QStringLiteral("Не удалось записать файл настроек %1: %2")
                         .arg(QDir::toNativeSeparators(m_fileName), why);
        return false;
    }
    return true;
}

void FormStorage::restoreOnFirstShow()
{
    if (!m_read)
        restore();
}

void FormStorage::saveIfRead()
{
    if (m_read) {
        QString ignored;
        save(&ignored);
    }
}

} // namespace fotolist
