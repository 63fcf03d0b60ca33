#include "pages/backlinks.h"

#include "model/project.h"
#include "pages/htmltext.h"
#include "pages/presets.h"
#include "text/cp1251.h"

#include <algorithm>
#include <vector>

namespace fotolist {

QList<BackTagMatch> findBackTags(QStringView text, int count)
{
    static const QString Prefix = QStringLiteral("~INSERTBACK");
    QList<BackTagMatch> matches;
    if (count <= 0)
        return matches;
    // Digits and the tilde have no other case: after the prefix the text itself is read.
    for (qsizetype i = cp1251::indexOfUpper(text, Prefix); i >= 0;
         i = cp1251::indexOfUpper(text, Prefix, i + 1)) {
        qsizetype end = i + Prefix.size();
        qint64 row = 0;
        const qsizetype digits = end;
        while (end < text.size() && text.at(end) >= u'0' && text.at(end) <= u'9'
               && end - digits < 10) {
            row = row * 10 + (text.at(end).unicode() - u'0');
            ++end;
        }
        const qsizetype length = end - digits;
        if (length == 0 || end >= text.size() || text.at(end) != u'~' || row >= count
            || (length > 1 && text.at(digits) == u'0'))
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

QString replaceBackTags(const BackRows &rows, const QString &page)
{
    bool safe = true;
    for (const BackRow &row : rows.rows())
        safe = safe && insertsSafely(row.Link);
    if (!safe) {
        QString result = page;
        for (const BackRow &row : rows.rows())
            result = replaceText(result, row.Tag, row.Link);
        return result;
    }

    // One pass gives what replacing the rows one after the other gives: a row's tags go
    // left to right, and where two tags share a tilde the one of the earlier row goes first
    // and takes the tilde from the other.
    const QList<BackTagMatch> matches = findBackTags(page, rows.count());
    if (matches.isEmpty())
        return page;
    std::vector<int> order(std::size_t(matches.size()));
    for (std::size_t k = 0; k < order.size(); ++k)
        order[k] = int(k);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return matches[a].row < matches[b].row; });
    std::vector<char> replaced(order.size(), 0);
    const auto touches = [&](int a, int b) {
        return matches[a].offset + matches[a].length - 1 == matches[b].offset;
    };
    for (const int k : order) {
        const bool left = k > 0 && replaced[std::size_t(k - 1)] && touches(k - 1, k);
        const bool right
            = k + 1 < int(order.size()) && replaced[std::size_t(k) + 1] && touches(k, k + 1);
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
        result += rows.at(matches[k].row).Link;
        done = matches[k].offset + matches[k].length;
    }
    result += QStringView(page).mid(done);
    return result;
}

QString InsertCommonTags(const Project &project, const QString &page)
{
    const TZeZozirev *caption = project.projectObject();
    QString result = replaceText(page, TemplateTags[tagInsertCaption],
                                 HTMLEscape(caption ? caption->Caption() : QString()));
    return replaceBackTags(project.backRows(), result);
}

} // namespace fotolist
