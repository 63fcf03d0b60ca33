#pragma once

#include <QString>

class QDBusMessage;

namespace fotolist {

// The progress a run shows on the program's taskbar entry, where the desktop has a way to
// show it. The progress window reports through here; tests put in one that records.
class TaskbarProgress {
public:
    virtual ~TaskbarProgress() = default;
    // fraction of the work done, 0 to 1; the entry shows it from the first call.
    virtual void setProgress(double fraction) = 0;
    // The run has ended: the entry shows no progress.
    virtual void clear() = 0;
};

// The launcher-entry signal of the session bus that docks and task managers on Linux
// desktops listen to (Plasma's task manager, docks, the GNOME extensions that show badges).
// It names the program by its desktop entry. Without D-Bus in the build it does nothing.
class LauncherEntryProgress : public TaskbarProgress {
public:
    explicit LauncherEntryProgress(const QString &desktopEntry);
    void setProgress(double fraction) override;
    void clear() override;

#if FOTOLIST_HAVE_DBUS
    // The signal sent: application URI and the properties changed.
    static QDBusMessage updateMessage(const QString &desktopEntry, double fraction, bool visible);
#endif

private:
    void send(double fraction, bool visible);

    QString m_desktopEntry;
    bool m_shown = false;
};

} // namespace fotolist
