#include "pages/templatecheck.h"

#include "pages/presets.h"
#include "text/cp1251.h"

#include <QSet>
#include <algorithm>

namespace fotolist {

namespace {

bool isTagCharacter(QChar c)
{
    return c.isLetterOrNumber();
}

// Lines and columns of problems sorted by offset, in one pass over the text.
void placeAll(const QString &text, QList<TemplateProblem> *problems)
{
    int line = 1;
    int lineStart = 0;
    int i = 0;
    for (TemplateProblem &problem : *problems) {
        for (; i < problem.offset && i < text.size(); ++i) {
            const QChar c = text.at(i);
            // CR LF, lone CR and lone LF each end a line.
            if (c == u'\n' || (c == u'\r' && (i + 1 >= text.size() || text.at(i + 1) != u'\n'))) {
                ++line;
                lineStart = i + 1;
            }
        }
        problem.line = line;
        problem.column = problem.offset - lineStart + 1;
    }
}

} // namespace

QString TemplateProblem::describe() const
{
    return kind == UnknownTag ? QStringLiteral("неизвестный тег %1").arg(text)
                              : QStringLiteral("ссылка без </a>: %1").arg(text);
}

QList<TemplateProblem> checkTemplate(const QString &text, const QStringList &backLinkTags)
{
    // The program's own tags are the same for every template: upper-cased once.
    static const QSet<QString> knownTags = [] {
        QSet<QString> tags;
        for (const QString &tag : TemplateTags)
            tags.insert(cp1251::upper(tag));
        return tags;
    }();
    QSet<QString> knownBackTags;
    for (const QString &tag : backLinkTags)
        knownBackTags.insert(cp1251::upper(tag));
    const auto known = [&](const QString &upperCandidate) {
        return knownTags.contains(upperCandidate) || knownBackTags.contains(upperCandidate);
    };

    QList<TemplateProblem> problems;
    // Tags: a tilde, letters and digits, a tilde. The search goes on behind a candidate's
    // closing tilde, so "~A~y~" is one candidate and not two.
    for (int i = int(text.indexOf(u'~')); i >= 0 && i + 1 < text.size();) {
        int end = i + 1;
        while (end < text.size() && isTagCharacter(text.at(end)))
            ++end;
        if (end < text.size() && text.at(end) == u'~' && end > i + 1) {
            const QString candidate = text.mid(i, end - i + 1);
            if (!known(cp1251::upper(candidate))) {
                TemplateProblem problem;
                problem.kind = TemplateProblem::UnknownTag;
                problem.offset = i;
                problem.length = int(candidate.size());
                problem.text = candidate;
                problems.append(problem);
            }
            i = int(text.indexOf(u'~', end + 1));
        } else {
            i = int(text.indexOf(u'~', i + 1));
        }
    }

    // Links: each "<a " needs a "</a>" before the next "<a ".
    const QString upper = cp1251::upper(text);
    const QString open = cp1251::upper(HTMLElements[ekLink].OpenText);
    const QString close = cp1251::upper(HTMLElements[ekLink].CloseText);
    // The next closing tag and the next line end are kept from one link to the next, so a
    // template of many "<a" without "</a>" is read once, not once per link.
    int closing = -2;
    int lineEnd = -2;
    for (int a = int(upper.indexOf(open)); a >= 0;) {
        const int next = int(upper.indexOf(open, a + 1));
        if (closing != -1 && closing < a + 1)
            closing = int(upper.indexOf(close, a + 1));
        if (closing < 0 || (next >= 0 && next < closing)) {
            TemplateProblem problem;
            problem.kind = TemplateProblem::UnclosedLink;
            problem.offset = a;
            if (lineEnd != -1 && lineEnd < a) {
                lineEnd = a;
                while (lineEnd < text.size() && text.at(lineEnd) != u'\r'
                       && text.at(lineEnd) != u'\n')
                    ++lineEnd;
                if (lineEnd == text.size())
                    lineEnd = -1;
            }
            problem.length = int((next >= 0 ? next : text.size()) - a);
            problem.text
                = text.mid(a, std::min(40, (lineEnd >= 0 ? lineEnd : int(text.size())) - a));
            problems.append(problem);
        }
        a = next;
    }

    std::sort(
        problems.begin(), problems.end(),
        [](const TemplateProblem &x, const TemplateProblem &y) { return x.offset < y.offset; });
    placeAll(text, &problems);
    return problems;
}

} // namespace fotolist
