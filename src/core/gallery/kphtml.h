#pragma once

#include <QString>

namespace fotolist {

// A text buffer with a search cursor: finds a tag, or the link element around a tag, and
// replaces what it found, one match at a time. Positions are 1-based; FoundPos 0 means the
// next search starts at the beginning.
class TKpHTML
{
public:
    const QString &GetText() const { return m_text; }
    void SetText(const QString &s);
    QString FindElement(int kind);
    QString FindTag(const QString &tag, int kind);
    void ReplaceFound(const QString &s);
    QString GetFound() const;
    void ResetSearch();

    int FoundPos() const { return m_foundPos; }
    int FoundLen() const { return m_foundLen; }

private:
    void advance();
    const QString &upperText() const;

    QString m_text;
    mutable QString m_upper; // the text upper-cased, made when a search needs it
    mutable bool m_upperValid = false;
    int m_foundPos = 0;
    int m_foundLen = 0;
};

} // namespace fotolist
