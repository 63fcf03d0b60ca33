#pragma once

#include <QObject>
#include <QStringList>

class QMenu;
class QWidget;

namespace fotolist {

// The project files last opened or saved, newest first, at most eight: the drop-down of the
// Open button. A file that is gone is shown greyed and can be taken off the list.
class RecentProjects : public QObject {
    Q_OBJECT
public:
    static constexpr int MaxCount = 8;

    explicit RecentProjects(QWidget *parent);

    const QStringList &files() const { return m_files; }
    void setFiles(const QStringList &files);
    // The file goes first; the oldest beyond eight drops off.
    void add(const QString &fileName);
    void removeMissing();
    void clear() { m_files.clear(); }

    // The menu, filled afresh each time it opens (files come and go meanwhile).
    QMenu *menu() const { return m_menu; }
    void fillMenu();

Q_SIGNALS:
    // An entry of the menu was chosen.
    void chosen(const QString &fileName);

private:
    QStringList m_files;
    QMenu *m_menu;
};

} // namespace fotolist
