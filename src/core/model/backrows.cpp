#include "model/backrows.h"

namespace fotolist {

QString BackRow::tagFor(int position)
{
    return QStringLiteral("~InsertBack%1~").arg(position);
}

QString BackRow::linkFor(int level, const QString &fileName)
{
    // A project file can hold any level; no folder tree is deeper than this, and the cap keeps
    // a hostile file from asking for gigabytes of "../".
    constexpr int MaxLevel = 1000;
    QString link;
    for (int i = 0; i < level && i < MaxLevel; ++i)
        link += QLatin1String("../");
    return link + fileName;
}

const BackRow &BackRows::AddBackRow(int level, const QString &fileName)
{
    BackRow row;
    row.Tag = BackRow::tagFor(count());
    row.Link = BackRow::linkFor(level, fileName);
    row.FileName = fileName;
    row.Level = level;
    m_rows.append(row);
    return m_rows.last();
}

bool BackRows::removeLast()
{
    if (m_rows.isEmpty())
        return false;
    m_rows.removeLast();
    return true;
}

bool BackRows::setRow(int i, int level, const QString &fileName)
{
    if (i < 0 || i >= count())
        return false;
    BackRow &row = m_rows[i];
    if (row.Level == level && row.FileName == fileName)
        return false;
    row.Level = level;
    row.FileName = fileName;
    row.Link = BackRow::linkFor(level, fileName);
    return true;
}

} // namespace fotolist
