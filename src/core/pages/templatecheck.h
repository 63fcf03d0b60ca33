#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace fotolist {

// A likely mistake in a template: a misspelt tag stays in the pages as it is, and a link
// without its "</a>" swallows the rest of the page when its tag is replaced.
struct TemplateProblem {
    enum Kind {
        UnknownTag, // letters and digits between two tildes that no tag or back link has
        UnclosedLink, // "<a " without its "</a>" before the next "<a " or the end
    };
    Kind kind = UnknownTag;
    int offset = 0; // 0-based, in the template's characters
    int length = 0;
    int line = 1; // 1-based
    int column = 1;
    QString text; // the tag, or the beginning of the link

    QString describe() const;
};

// The problems of a template's text, in text order. backLinkTags are the project's
// "~InsertBack<n>~" tags; template tags and back-link tags are known in any letter case.
QList<TemplateProblem> checkTemplate(const QString &text, const QStringList &backLinkTags);

} // namespace fotolist
