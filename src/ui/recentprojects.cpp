/*
 * Keeps a short list of project paths and the menu that offers them. setFiles, add, removeMissing
 * and clear change only the list; fillMenu turns it into actions, looking at the disk for each
 * file, and runs whenever the menu is about to show. Choosing an entry emits chosen and leaves the
 * order alone, which changes once add is called.
 */
#include "recentprojects.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <algorithm>

namespace fotolist {

RecentProjects::RecentProjects(QWidget *parent)
    : QObject(parent)
    , m_menu(new QMenu(parent))
{
    m_menu->setObjectName(QStringLiteral("pmOpen"));
    connect(m_menu, &QMenu::aboutToShow, this, &RecentProjects::fillMenu);
    fillMenu();
}

void RecentProjects::setFiles(const QStringList &files)
{
    m_files.clear();
    for (const QString &file : files) {
        // Of duplicates the first one stays, and the order given is kept; what comes after
        // MaxCount entries is dropped.
        if (!file.isEmpty() && !m_files.contains(file) && m_files.size() < MaxCount)
            m_files.append(file);
    }
}

void RecentProjects::add(const QString &fileName)
{
    // Taken out before it is put in front, so a known file moves instead of appearing twice: A, B,
    // C becomes C, A, B after add(C). Paths are compared as text, so two spellings of one file
    // count as two.
    m_files.removeAll(fileName);
    m_files.prepend(fileName);
    while (m_files.size() > MaxCount)
        m_files.removeLast();
}

void RecentProjects::removeMissing()
{
    m_files.erase(std::remove_if(m_files.begin(), m_files.end(),
                                 [](const QString &file) { return !QFileInfo::exists(file); }),
                  m_files.end());
}

void RecentProjects::fillMenu()
{
    m_menu->clear();
    bool missing = false;
    for (int i = 0; i < m_files.size(); ++i) {
        const QString file = m_files.at(i);
        const bool there = QFileInfo::exists(file);
        missing = missing || !there;
        // "&1 ..." gives the first nine their number key; a name's own & stays a letter.
        QString text = QDir::toNativeSeparators(file);
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        // The number goes in first: a path that holds "%1" would otherwise have that part replaced
        // by the number.
        QAction *action = m_menu->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(text));
        action->setObjectName(QStringLiteral("recent%1").arg(i));
        action->setStatusTip(there ? file : QStringLiteral("Файл %1 не найден.").arg(file));
        // A file that is gone is greyed: it cannot be opened.
        action->setEnabled(there);
        // The path is captured by value, not the index, since the list may change while this
        // action still exists.
        connect(action, &QAction::triggered, this, [this, file] { Q_EMIT chosen(file); });
    }
    if (m_files.isEmpty()) {
        QAction *none = m_menu->addAction(QStringLiteral("Нет недавних проектов"));
        none->setObjectName(QStringLiteral("recentNone"));
        none->setEnabled(false);
        return;
    }
    m_menu->addSeparator();
    QAction *removeGone = m_menu->addAction(QStringLiteral("Убрать отсутствующие"));
    removeGone->setObjectName(QStringLiteral("recentRemoveMissing"));
    removeGone->setStatusTip(
        QStringLiteral("Убрать из списка проекты, файлов которых больше нет."));
    removeGone->setEnabled(missing);
    // The menu is filled again once the action that asked for it has returned.
    connect(removeGone, &QAction::triggered, this, [this] {
        removeMissing();
        // Filling the menu clears it, which deletes the very action whose signal is being handled
        // here; hence the queued call.
        QMetaObject::invokeMethod(this, &RecentProjects::fillMenu, Qt::QueuedConnection);
    });
    QAction *clearAll = m_menu->addAction(QStringLiteral("Очистить список"));
    clearAll->setObjectName(QStringLiteral("recentClear"));
    clearAll->setStatusTip(QStringLiteral("Убрать из списка все проекты."));
    connect(clearAll, &QAction::triggered, this, [this] {
        clear();
        QMetaObject::invokeMethod(this, &RecentProjects::fillMenu, Qt::QueuedConnection);
    });
}

} // namespace fotolist
