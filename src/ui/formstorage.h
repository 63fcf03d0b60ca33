#pragma once

#include <QList>
#include <QMargins>
#include <QRect>
#include <QString>
#include <functional>

class QWidget;

namespace fotolist {

// The full name of the settings file "zezozirev.ini": in the folder named by TEMP, or, where
// TEMP is not set (as on most Linux desktops, whose root folder is not writable and whose
// /tmp all users share), in the user's own configuration folder.
QString SettingsFile();
// The same from a given TEMP value and configuration folder.
QString settingsFileFor(const QString &temp, const QString &configFolder);

// The place of a window's own area moved and, where it must be, made smaller so that the
// window with its frame lies inside area (the free part of a screen); a place that fits stays
// as it is. The minimum size wins over the area.
QRect fitIntoArea(const QRect &placed, const QMargins &frame, const QRect &area,
                  const QSize &minimum);
// The same for a window on the screen it would land on (the one holding most of it, else
// the primary), with its frame as the window manager draws it, or a usual one before that
// is known.
QRect fitOnScreen(const QWidget *window, const QRect &placed);

// Keeps one window's placement (position, size, state) and a list of named values in one
// section of an INI file. Other sections of the file, the other windows', stay as they are.
class FormStorage {
public:
    using Reader = std::function<QString()>;
    using Writer = std::function<void(const QString &)>;

    FormStorage(QWidget *form, const QString &section);

    const QString &iniFileName() const { return m_fileName; }
    void setIniFileName(const QString &fileName) { m_fileName = fileName; }
    // Inactive storage neither reads nor writes.
    void setActive(bool active) { m_active = active; }

    void addProperty(const QString &name, Reader read, Writer write);

    // Puts the window where the file says and gives the values to their properties. True when
    // the file held the window's section; a missing or unreadable file, or one without the
    // section, restores nothing (the window keeps its place) and is no error.
    bool restore();
    bool save(QString *error);

    // For a dialog: restore when first shown, save when it is done and was read. A window
    // that cannot keep its place is no reason to fail what it is for, so errors are dropped.
    void restoreOnFirstShow();
    void saveIfRead();

    // restore has run (whether or not it found anything): the window's place is then worth
    // saving when it closes.
    bool wasRead() const { return m_read; }
    bool isSaved() const { return m_saved; }

private:
    struct Property {
        QString name;
        Reader read;
        Writer write;
    };

    QWidget *m_form;
    QString m_section;
    QString m_fileName;
    bool m_active = false;
    bool m_read = false;
    bool m_saved = false;
    QList<Property> m_properties;
};

} // namespace fotolist
