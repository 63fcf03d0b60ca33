#include "pages/templatemarks.h"

#include "pages/backlinks.h"
#include "pages/kphtml.h"
#include "pages/presets.h"

#include <vector>

namespace fotolist {

namespace {

// Every match of one tag, searched from the start.
void markTag(TKpHTML &buffer, const QString &tag, QList<TemplateMark> *marks)
{
    if (tag.isEmpty())
        return;
    buffer.ResetSearch();
    while (!buffer.FindTag(tag, ekNone).isEmpty())
        marks->append({buffer.FoundPos() - 1, buffer.FoundLen(), TemplateMark::Tag});
}

} // namespace

QList<TemplateMark> templateMarks(const QString &text, const QStringList &backLinkTags)
{
    QList<TemplateMark> marks;
    TKpHTML buffer;
    buffer.SetText(text);
    buffer.ResetSearch();
    while (!buffer.FindElement(ekLink).isEmpty())
        marks.append({buffer.FoundPos() - 1, buffer.FoundLen(), TemplateMark::Link});
    for (const QString &tag : TemplateTags)
        markTag(buffer, tag, &marks);
    // The project's own rows, "~InsertBack0~", "~InsertBack1~", ...: one pass finds them all,
    // each row's matches taken left to right without overlapping one another, as one search per
    // row would; other lists are searched tag by tag.
    bool rows = true;
    for (int i = 0; i < backLinkTags.size() && rows; ++i)
        rows = backLinkTags.at(i) == BackRow::tagFor(i);
    if (!rows) {
        for (const QString &tag : backLinkTags)
            markTag(buffer, tag, &marks);
        return marks;
    }
    const QList<BackTagMatch> found = findBackTags(text, int(backLinkTags.size()));
    std::vector<QList<TemplateMark>> perRow(std::size_t(backLinkTags.size()));
    std::vector<int> rowEnd(std::size_t(backLinkTags.size()), 0);
    for (const BackTagMatch &match : found) {
        if (match.offset < rowEnd[std::size_t(match.row)])
            continue;
        perRow[std::size_t(match.row)].append({match.offset, match.length, TemplateMark::Tag});
        rowEnd[std::size_t(match.row)] = match.offset + match.length;
    }
    for (const QList<TemplateMark> &row : perRow)
        marks += row;
    return marks;
}

} // namespace fotolist
