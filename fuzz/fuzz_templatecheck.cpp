// The template check (checkTemplate) and the viewer's colour ranges (templateMarks) over any
// template text, read as code page 1251, as UTF-8 and as the run itself reads it (its
// encoding guessed, line ends made CR LF).
//
// Input: one control byte (how many back-link tags the project has, and whether an empty
// one is among them), then the template's bytes. A reading that gives the same text as one
// before it is not checked again.
//
// Beyond not crashing, both must describe the text they were given: every range lies inside
// it and holds what it claims (an unknown tag between tildes, a link opening, a tag in any
// letter case), problems come in text order with their line and column right, the marks of
// each tag are those a plain search of the upper-cased text finds, and upper-casing the
// text (which the code page does character for character) finds the same problems.
#include "fuzzcommon.h"
#include "pages/presets.h"
#include "pages/templatecheck.h"
#include "pages/templatemarks.h"
#include "text/cp1251.h"
#include "text/textfile.h"

#include <QSet>

using namespace fotolist;
using fuzzcommon::fail;

namespace {

bool upperEquals(const QString &a, const QString &b)
{
    return cp1251::upper(a) == cp1251::upper(b);
}

// Line and column of positions in text order, counted the plain way: CR LF, lone CR and lone
// LF each end a line. Each position goes on from the one before, so a template of many
// problems is counted over once.
class LineCounter {
public:
    explicit LineCounter(const QString &text)
        : m_text(text)
    {
    }
    void at(int offset, int *line, int *column)
    {
        for (; m_at < offset; ++m_at) {
            const QChar c = m_text.at(m_at);
            if (c == u'\n') {
                ++m_line;
                m_start = m_at + 1;
            } else if (c == u'\r') {
                if (m_at + 1 < m_text.size() && m_text.at(m_at + 1) == u'\n')
                    continue;
                ++m_line;
                m_start = m_at + 1;
            }
        }
        *line = m_line;
        *column = offset - m_start + 1;
    }

private:
    const QString &m_text;
    int m_at = 0;
    int m_line = 1;
    int m_start = 0;
};

// What one input's three texts share: the back-link tags, and every tag the template may
// hold, upper-cased once.
struct Tags {
    QStringList backTags;
    QSet<QString> known; // upper-cased
    QStringList all; // the program's tags in table order, then the back-link tags
    QStringList allUpper;
};

void checkProblems(const QString &text, const Tags &tags, const QList<TemplateProblem> &problems)
{
    const QSet<QString> &known = tags.known;
    const QString openLink = cp1251::upper(HTMLElements[ekLink].OpenText);

    int previous = -1;
    LineCounter lines(text);
    for (const TemplateProblem &p : problems) {
        if (p.offset < 0 || p.length <= 0 || qint64(p.offset) + p.length > text.size())
            fail("a problem's range lies outside the text");
        if (p.offset < previous)
            fail("problems out of text order");
        previous = p.offset;
        int line = 0;
        int column = 0;
        lines.at(p.offset, &line, &column);
        if (p.line != line || p.column != column)
            fail("a problem's line or column is wrong",
                 QStringLiteral("%1:%2 against %3:%4")
                     .arg(p.line)
                     .arg(p.column)
                     .arg(line)
                     .arg(column));
        if (p.describe().isEmpty())
            fail("a problem without a description");
        const QString range = text.mid(p.offset, p.length);
        if (p.kind == TemplateProblem::UnknownTag) {
            if (p.text != range || range.size() < 3 || !range.startsWith(u'~')
                || !range.endsWith(u'~'))
                fail("an unknown tag that is not the text between two tildes", range);
            for (int i = 1; i + 1 < range.size(); ++i) {
                if (!range.at(i).isLetterOrNumber())
                    fail("an unknown tag holding more than letters and digits", range);
            }
            if (known.contains(cp1251::upper(range)))
                fail("a known tag reported as unknown", range);
        } else if (p.kind == TemplateProblem::UnclosedLink) {
            if (!cp1251::upper(range).startsWith(openLink))
                fail("an unclosed link that does not begin with a link", range);
            if (p.text.isEmpty() || !text.mid(p.offset).startsWith(p.text) || p.text.size() > 40)
                fail("an unclosed link's text is not the beginning of the link", p.text);
        } else {
            fail("a problem of no known kind");
        }
    }
}

// Every match of upperSub in upperText, searched from the start without overlaps.
QList<int> plainMatches(const QString &upperText, const QString &upperSub)
{
    QList<int> found;
    if (upperSub.isEmpty())
        return found;
    for (qsizetype at = upperText.indexOf(upperSub); at >= 0;
         at = upperText.indexOf(upperSub, at + upperSub.size()))
        found.append(int(at));
    return found;
}

void checkMarks(const QString &text, const Tags &tags, const QList<TemplateMark> &marks)
{
    const QString upper = cp1251::upper(text);
    if (upper.size() != text.size())
        fail("upper-casing changed the text's length");
    const QString open = cp1251::upper(HTMLElements[ekLink].OpenText);
    const QString close = cp1251::upper(HTMLElements[ekLink].CloseText);

    qsizetype i = 0;
    // The links first, one after another.
    int linkEnd = 0;
    for (; i < marks.size() && marks.at(i).kind == TemplateMark::Link; ++i) {
        const TemplateMark &m = marks.at(i);
        if (m.offset < 0 || m.length <= 0 || qint64(m.offset) + m.length > text.size())
            fail("a link's range lies outside the text");
        if (m.offset < linkEnd)
            fail("links overlap or come out of order");
        linkEnd = m.offset + m.length;
        const QString range = upper.mid(m.offset, m.length);
        if (!range.startsWith(open) || !range.endsWith(close))
            fail("a link range that is no link element", text.mid(m.offset, m.length));
    }
    // Then every tag's matches in table order, then the back-link tags'.
    for (qsizetype t = 0; t < tags.all.size(); ++t) {
        const QString &tag = tags.all.at(t);
        const QList<int> expected = plainMatches(upper, tags.allUpper.at(t));
        for (int at : expected) {
            if (i >= marks.size())
                fail("a tag's match has no mark", tag);
            const TemplateMark &m = marks.at(i++);
            if (m.kind != TemplateMark::Tag || m.offset != at || m.length != tag.size())
                fail("a tag's marks differ from its matches", tag);
            if (!upperEquals(text.mid(m.offset, m.length), tag))
                fail("a tag's mark holds other text", tag);
        }
    }
    if (i != marks.size())
        fail("marks beyond the links and the tags' matches");
}

void checkText(const QString &text, const Tags &tags)
{
    const QStringList &backTags = tags.backTags;
    const QList<TemplateProblem> problems = checkTemplate(text, backTags);
    checkProblems(text, tags, problems);
    checkMarks(text, tags, templateMarks(text, backTags));

    // Tags and links are found in any letter case, so the upper-cased text has the same
    // problems in the same places.
    const QList<TemplateProblem> upperProblems = checkTemplate(cp1251::upper(text), backTags);
    if (upperProblems.size() != problems.size())
        fail("the upper-cased text has another number of problems");
    for (qsizetype k = 0; k < problems.size(); ++k) {
        const TemplateProblem &a = problems.at(k);
        const TemplateProblem &b = upperProblems.at(k);
        if (a.kind != b.kind || a.offset != b.offset || a.length != b.length || a.line != b.line
            || a.column != b.column)
            fail("the upper-cased text has its problems elsewhere");
    }
}

// The tags of each of the sixteen control settings, made when first used and kept.
const Tags &tagsFor(unsigned control)
{
    static Tags *made[16] = {};
    const unsigned key = (control % 8) | ((control & 0x80) ? 8 : 0);
    if (!made[key]) {
        auto *tags = new Tags;
        for (unsigned n = 0; n < control % 8; ++n)
            tags->backTags << QStringLiteral("~InsertBack%1~").arg(n);
        if (control & 0x80)
            tags->backTags << QString();
        tags->all = QStringList(TemplateTags.begin(), TemplateTags.end());
        tags->all += tags->backTags;
        for (const QString &tag : tags->all) {
            tags->allUpper << cp1251::upper(tag);
            tags->known.insert(cp1251::upper(tag));
        }
        made[key] = tags;
    }
    return *made[key];
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const Tags &tags = tagsFor(data[0]);
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    // The same text gives the same answers: a template of ASCII reads alike in both code
    // pages, and one without lone line ends is what the run reads, so each text is checked once.
    const QString asCp1251 = textfile::decodeAs(bytes, textfile::Encoding::Cp1251);
    checkText(asCp1251, tags);
    const QString asUtf8 = textfile::decodeAs(bytes, textfile::Encoding::Utf8);
    if (asUtf8 != asCp1251)
        checkText(asUtf8, tags);
    const textfile::Encoding encoding = textfile::templateEncoding(bytes);
    const QString asRun = textfile::normalizeLineEnds(
        encoding == textfile::Encoding::Cp1251     ? asCp1251
            : encoding == textfile::Encoding::Utf8 ? asUtf8
                                                   : textfile::decodeAs(bytes, encoding));
    if (asRun != asCp1251 && asRun != asUtf8)
        checkText(asRun, tags);
    return 0;
}
