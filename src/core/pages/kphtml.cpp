#include "pages/kphtml.h"

#include "pages/htmltext.h"
#include "pages/presets.h"
#include "text/cp1251.h"

#include <algorithm>

namespace fotolist {

void TKpHTML::join() const
{
    if (m_head.isEmpty() && m_tailFrom == 0)
        return;
    QString whole;
    whole.reserve(length());
    whole += m_head;
    whole += QStringView(m_tail).mid(m_tailFrom);
    if (m_tailUpperValid) {
        QString upper;
        upper.reserve(length());
        upper += m_headUpper;
        upper += QStringView(m_tailUpperText).mid(m_tailFrom);
        m_tailUpperText = std::move(upper);
    }
    m_tail = std::move(whole);
    m_head.clear();
    m_headUpper.clear();
    m_tailFrom = 0;
}

const QString &TKpHTML::GetText() const
{
    join();
    return m_tail;
}

void TKpHTML::SetText(const QString &s)
{
    m_fresh = false;
    join();
    if (s == m_tail)
        return;
    m_tail = s;
    m_tailUpperValid = false;
    m_tagClear = 0;
    ResetSearch();
}

const QString &TKpHTML::tailUpper() const
{
    if (!m_tailUpperValid) {
        m_tailUpperText = cp1251::upper(m_tail);
        m_tailUpperValid = true;
    }
    return m_tailUpperText;
}

qsizetype TKpHTML::indexOfUpper(const QString &needle, qsizetype from) const
{
    if (from < m_head.size())
        join();
    const qsizetype found = tailUpper().indexOf(needle, from - m_head.size() + m_tailFrom);
    return found < 0 ? -1 : found - m_tailFrom + m_head.size();
}

QString TKpHTML::mid(qsizetype pos, qsizetype len) const
{
    if (pos >= m_head.size())
        return m_tail.mid(pos - m_head.size() + m_tailFrom, len);
    if (pos + len <= m_head.size())
        return m_head.mid(pos, len);
    join();
    return m_tail.mid(pos, len);
}

qsizetype TKpHTML::firstTagFrom(qsizetype from) const
{
    if (from >= m_head.size())
        return indexOfUpper(m_tagUpper, from);
    // The end of the head, and as much of the rest as a match can reach into.
    QString window = m_headUpper.mid(from);
    window
        += QStringView(tailUpper()).mid(m_tailFrom, std::max<qsizetype>(0, m_tagUpper.size() - 1));
    const qsizetype inWindow = window.indexOf(m_tagUpper);
    if (inWindow >= 0)
        return from + inWindow;
    return indexOfUpper(m_tagUpper, m_head.size());
}

void TKpHTML::advance()
{
    if (m_foundPos != 0)
        m_foundPos += m_foundLen;
}

QString TKpHTML::FindElement(int kind)
{
    m_fresh = false;
    advance();
    if (kind <= ekNone || kind >= int(HTMLElements.size()))
        return QString();
    const TKpHTMLTag &element = HTMLElements[std::size_t(kind)];
    // PosFrom's rules: from 1 at the least, nothing beyond the end.
    const auto posFrom = [this](const QString &needle, int from) -> int {
        if (from < 1)
            from = 1;
        if (needle.isEmpty() || from > length())
            return 0;
        const qsizetype found = indexOfUpper(needle, from - 1);
        return found < 0 ? 0 : int(found) + 1;
    };
    const int a = posFrom(cp1251::upper(element.OpenText), m_foundPos);
    if (a == 0)
        return QString();
    m_foundPos = a;
    // The closing text is searched from the element's own start.
    const int b = posFrom(cp1251::upper(element.CloseText), m_foundPos);
    if (b == 0)
        return QString();
    m_foundLen = b + int(element.CloseText.size()) - a;
    return mid(a - 1, m_foundLen);
}

QString TKpHTML::FindTag(const QString &tag, int kind)
{
    const QString tagUpper = cp1251::upper(tag);
    if (tagUpper != m_tagUpper) {
        m_tagUpper = tagUpper;
        m_tagClear = 0;
    }
    if (kind == ekLink) {
        for (;;) {
            QString element = FindElement(ekLink);
            if (element.isEmpty())
                return element;
            if (element.contains(tag)) {
                m_fresh = !tag.isEmpty();
                return element;
            }
        }
    }
    m_fresh = false;
    advance();
    const int from = m_foundPos < 1 ? 1 : m_foundPos;
    if (tagUpper.isEmpty() || from > length())
        return QString();
    const qsizetype p = indexOfUpper(tagUpper, from - 1);
    if (p < 0)
        return QString();
    m_foundPos = int(p) + 1;
    m_foundLen = int(tag.size());
    m_fresh = true;
    return mid(p, m_foundLen);
}

void TKpHTML::ReplaceFound(const QString &s)
{
    const bool fresh = m_fresh;
    m_fresh = false;
    const QString found = GetFound();
    const qsizetype p = m_foundPos - 1;
    // The first equal text in the whole buffer is replaced, which is the found one unless an
    // equal text stands before it. Any text equal to what a tag search found holds the tag;
    // so when the first match of the tag in the whole text is the found text's own, no equal
    // text stands before it and the found one is replaced where it is.
    if (fresh && !found.isEmpty() && p >= m_head.size()) {
        const qsizetype offset = cp1251::upper(found).indexOf(m_tagUpper);
        if (offset >= 0) {
            const qsizetype first = firstTagFrom(m_tagClear);
            if (first == p + offset) {
                const qsizetype skipped = p - m_head.size();
                m_head += QStringView(m_tail).mid(m_tailFrom, skipped);
                m_head += s;
                m_headUpper += QStringView(tailUpper()).mid(m_tailFrom, skipped);
                m_headUpper += cp1251::upper(s);
                m_tailFrom += skipped + found.size();
                // The new text may complete a match that begins a little before it.
                m_tagClear = std::max<qsizetype>(0, p - m_tagUpper.size() + 1);
                m_foundLen = int(s.size());
                return;
            }
            m_tagClear = first < 0 ? length() : first;
        }
    }
    join();
    const QString replaced = replaceText(m_tail, found, s, ReplaceMode::First);
    if (replaced != m_tail) {
        m_tail = replaced;
        m_tailUpperValid = false;
        m_tagClear = 0;
    }
    m_foundLen = int(s.size());
}

QString TKpHTML::GetFound() const
{
    const int from = m_foundPos < 1 ? 1 : m_foundPos;
    if (m_foundLen <= 0)
        return QString();
    return mid(from - 1, m_foundLen);
}

void TKpHTML::ResetSearch()
{
    m_fresh = false;
    m_foundPos = 0;
    m_foundLen = 0;
}

} // namespace fotolist
