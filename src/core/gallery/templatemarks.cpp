/*
 * Finds the links, template tags and back-link tags in a text and returns their spans grouped by
 * search, not sorted by position: links first, then each tag in list order.
 */
#include "gallery/templatemarks.h"

#include "gallery/kphtml.h"
#include "gallery/presets.h"

namespace fotolist {

namespace {

// Every match of one tag, searched from the start.
void markTag(TKpHTML &buffer, const QString &tag, QList<TemplateMark> *marks)
{
    if (tag.isEmpty())
        return;
    // All searches share one buffer, and the previous one has run to its end, so each tag must
    // rewind first.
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
    for (const QString &tag : backLinkTags)
        markTag(buffer, tag, &marks);
    return marks;
}

} // namespace fotolist
