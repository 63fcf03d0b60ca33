#include "taskbarprogress.h"

#if FOTOLIST_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#endif

namespace fotolist {

LauncherEntryProgress::LauncherEntryProgress(const QString &desktopEntry)
    : m_desktopEntry(desktopEntry)
{
}

void LauncherEntryProgress::setProgress(double fraction)
{
    m_shown = true;
    send(qBound(0.0, fraction, 1.0), true);
}

void LauncherEntryProgress::clear()
{
    // Nothing said before, nothing to take back: a session without a run stays quiet.
    if (!m_shown)
        return;
    m_shown = false;
    send(0.0, false);
}

#if FOTOLIST_HAVE_DBUS

QDBusMessage LauncherEntryProgress::updateMessage(const QString &desktopEntry, double fraction,
                                                  bool visible)
{
    const QString uri = QStringLiteral("application://") + desktopEntry;
    // Listeners match on the URI, not the path; the path only has to be valid and ours.
    const QString path = QStringLiteral("/com/canonical/unity/launcherentry/%1").arg(qHash(uri));
    QDBusMessage message = QDBusMessage::createSignal(
        path, QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    QVariantMap properties;
    properties.insert(QStringLiteral("progress"), fraction);
    properties.insert(QStringLiteral("progress-visible"), visible);
    message << uri << properties;
    return message;
}

void LauncherEntryProgress::send(double fraction, bool visible)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        bus.send(updateMessage(m_desktopEntry, fraction, visible));
}

#else

void LauncherEntryProgress::send(double, bool) { }

#endif

} // namespace fotolist
