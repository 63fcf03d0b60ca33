/*
 * Steps through HTML text match by match and replaces what it finds. Positions come from a cached
 * upper-cased copy, while results are cut from the original text. Both find methods share one
 * 1-based position and length, so a search continues after the previous match, and ReplaceFound
 * works on the latest one.
 */
#include "gallery/kphtml.h"

#include "gallery/htmltext.h"
#include "gallery/presets.h"
#include "text/cp1251.h"

namespace fotolist {

void TKpHTML::SetText(const QString &s)
{
    if (s == m_text)
        return;
    m_text = s;
    m_upperValid = false;
    ResetSearch();
}

const QString &TKpHTML::upperText() const
{
    if (!m_upperValid) {
        m_upper = cp1251::upper(m_text);
        m_upperValid = true;
    }
    return m_upper;
}

void TKpHTML::advance()
{
    // Position 0 means no match yet; otherwise the search resumes just past the last one: 5 with
    // length 19 gives 24.
    if (m_foundPos != 0)
        m_foundPos += m_foundLen;
}

QString TKpHTML::FindElement(int kind)
{
    advance();
    if (kind <= ekNone || kind >= int(HTMLElements.size()))
        return QString();
    const TKpHTMLTag &element = HTMLElements[std::size_t(kind)];
    const QString &text = upperText();
    const int a = PosFrom(text, cp1251::upper(element.OpenText), m_foundPos);
    if (a == 0)
        return QString();
    m_foundPos = a;
    // The closing text is searched from the element's own start.
    const int b = PosFrom(text, cp1251::upper(element.CloseText), m_foundPos);
    if (b == 0)
        return QString();
    // The length includes the closing text: an opening at 5 and a 4-character closing at 20 give
    // 20 + 4 - 5 = 19.
    m_foundLen = b + int(element.CloseText.size()) - a;
    return m_text.mid(a - 1, m_foundLen);
}

QString TKpHTML::FindTag(const QString &tag, int kind)
{
    if (kind == ekLink) {
        // Links are tried in turn until one contains the tag; unlike the search below, this
        // comparison is case-sensitive.
        for (;;) {
            const QString element = FindElement(ekLink);
            if (element.isEmpty() || element.contains(tag))
                return element;
        }
    }
    advance();
    const int p = PosFrom(upperText(), cp1251::upper(tag), m_foundPos);
    if (p == 0)
        return QString();
    m_foundPos = p;
    m_foundLen = int(tag.size());
    return m_text.mid(p - 1, m_foundLen);
}

void TKpHTML::ReplaceFound(const QString &s)
{
    const QString found = GetFound();
    // The first equal text in the whole buffer is replaced, which is the found one unless an
    // equal text stands before it.
    const QString replaced = replaceText(m_text, found, s, ReplaceMode::First);
    if (replaced != m_text) {
        m_text = replaced;
        m_upperValid = false;
    }
    // Taking the replacement's length makes the next search step over the inserted text.
    m_foundLen = int(s.size());
}

QString TKpHTML::GetFound() const
{
    const int from = m_foundPos < 1 ? 1 : m_foundPos;
    if (m_foundLen <= 0)
        return QString();
    return m_text.mid(from - 1, m_foundLen);
}

void TKpHTML::ResetSearch()
{
    m_foundPos = 0;
    m_foundLen = 0;
}

} // namespace fotolist
