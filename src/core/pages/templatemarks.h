#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace fotolist {

// One coloured range of a template's text, in the text's own character positions (0-based).
struct TemplateMark {
    enum Kind {
        Link, // a link element, from "<a " to the end of its "</a>"
        Tag, // a template tag or a back-link tag
    };
    int offset = 0;
    int length = 0;
    Kind kind = Link;

    friend bool operator==(const TemplateMark &a, const TemplateMark &b)
    {
        return a.offset == b.offset && a.length == b.length && a.kind == b.kind;
    }
};

// The ranges the template viewer colours, in the order they are applied: every link element,
// then the matches of every template tag in the tags' table order, then those of every
// back-link tag in the order given. A later range wins where two overlap, so a tag inside a
// link shows as a tag. Searches ignore letter case and do not overlap one another. A link
// without its "</a>" ends the link search there; the tags are still searched.
QList<TemplateMark> templateMarks(const QString &text, const QStringList &backLinkTags);

} // namespace fotolist
