#pragma once

#include <QString>

namespace fotolist {

// A text buffer with a search cursor: finds a tag, or the link element around a tag, and
// replaces what it found, one match at a time. Positions are 1-based; FoundPos 0 means the
// next search starts at the beginning.
class TKpHTML {
public:
    const QString &GetText() const;
    void SetText(const QString &s);
    QString FindElement(int kind);
    QString FindTag(const QString &tag, int kind);
    void ReplaceFound(const QString &s);
    QString GetFound() const;
    void ResetSearch();

    int FoundPos() const { return m_foundPos; }
    int FoundLen() const { return m_foundLen; }

private:
    // The text is held in two parts: a head that searches have passed and replacements have
    // built, and the rest of the text as it was set, from m_tailFrom on. Replacing what a
    // search has just found then appends to the head instead of copying the whole text, so a
    // page of many links is worked in one pass. Anything that needs the text whole joins the
    // parts again.
    void advance();
    void join() const;
    qsizetype length() const { return m_head.size() + m_tail.size() - m_tailFrom; }
    const QString &tailUpper() const;
    // The first match of an upper-cased needle at or after from (0-based), or -1.
    qsizetype indexOfUpper(const QString &needle, qsizetype from) const;
    QString mid(qsizetype pos, qsizetype len) const;
    // The first match of the last searched tag at or after from, across both parts.
    qsizetype firstTagFrom(qsizetype from) const;

    mutable QString m_head;
    mutable QString m_headUpper;
    mutable QString m_tail;
    mutable QString m_tailUpperText; // m_tail upper-cased, made when a search needs it
    mutable bool m_tailUpperValid = false;
    mutable qsizetype m_tailFrom = 0;
    int m_foundPos = 0;
    int m_foundLen = 0;

    // What the last FindTag looked for, upper-cased, and a position before which the text
    // holds no match of it; fresh while nothing else happened since that find.
    QString m_tagUpper;
    qsizetype m_tagClear = 0;
    bool m_fresh = false;
};

} // namespace fotolist
