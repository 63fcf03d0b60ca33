#include "gallery/backlinks.h"

#include "gallery/htmltext.h"
#include "text/cp1251.h"

#include <algorithm>
#include <vector>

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

QList<BackTagMatch> findBackTags(QStringView text, int count)
{
    static const QString Prefix = QStringLiteral("~INSERTBACK");
    const QString upper = cp1251::upper(text);
    QList<BackTagMatch> matches;
    if (count <= 0)
        return matches;
    for (qsizetype i = upper.indexOf(Prefix); i >= 0; i = upper.indexOf(Prefix, i + 1)) {
        qsizetype end = i + Prefix.size();
        qint64 row = 0;
        const qsizetype digits = end;
        while (end < upper.size() && upper.at(end) >= u'0' && upper.at(end) <= u'9' && end - digits < 10) {
            row = row * 10 + (upper.at(end).unicode() - u'0');
            ++end;
        }
        const qsizetype length = end - digits;
        if (length == 0 || end >= upper.size() || upper.at(end) != u'~' || row >= count
            || (length > 1 && upper.at(digits) == u'0'))
            continue;
        matches.append({int(i), int(end + 1 - i), int(row)});
    }
    return matches;
}

namespace {

// No tag can form across a link that holds a character no tag holds and no tilde, so such
// links can all be put in at once.
bool insertsSafely(const QString &link)
{
    if (link.contains(u'~'))
        return false;
    for (const QChar c : link) {
        if (!c.isLetterOrNumber())
            return true;
    }
    return false;
}

} // namespace

QString BackRows::replaceTags(const QString &page) const
{
    bool safe = true;
    for (const BackRow &row : m_rows)
        safe = safe && insertsSafely(row.Link);
    if (!safe) {
        QString result = page;
        for (const BackRow &row : m_rows)
            result = replaceText(result, row.Tag, row.Link);
        return result;
    }

    // One pass gives what replacing the rows one after the other gives: a row's tags go
    // left to right, and where two tags share a tilde the one of the earlier row goes first
    // and takes the tilde from the other.
    const QList<BackTagMatch> matches = findBackTags(page, count());
    if (matches.isEmpty())
        return page;
    std::vector<int> order(std::size_t(matches.size()));
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = int(k);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return matches[a].row < matches[b].row; });
    std::vector<char> replaced(order.size(), 0);
    const auto touches = [&](int a, int b) { return matches[a].offset + matches[a].length - 1 == matches[b].offset; };
    for (const int k : order) {
        const bool left = k > 0 && replaced[std::size_t(k - 1)] && touches(k - 1, k);
        const bool right = k + 1 < int(order.size()) && replaced[std::size_t(k + 1)] && touches(k, k + 1);
        if (!left && !right)
            replaced[std::size_t(k)] = 1;
    }
    QString result;
    result.reserve(page.size());
    qsizetype done = 0;
    for (qsizetype k = 0; k < matches.size(); ++k) {
        if (!replaced[std::size_t(k)])
            continue;
        result += QStringView(page).mid(done, matches[k].offset - done);
        result += m_rows.at(matches[k].row).Link;
        done = matches[k].offset + matches[k].length;
    }
    result += QStringView(page).mid(done);
    return result;
}

} // namespace fotolist
