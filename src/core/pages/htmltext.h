#pragma once

#include <QString>
#include <QStringView>

namespace fotolist {

// 1-based position of the first occurrence of sub in text at or after from (0 counts as 1),
// or 0. The comparison is exact; pass upper-cased texts to ignore case.
int PosFrom(QStringView text, QStringView sub, int from);

enum class ReplaceMode { First, All };

// Replaces sub in text, ignoring letter case by the code page's rules. Occurrences are
// found left to right without overlapping; the replacement is never searched again.
QString replaceText(const QString &text, const QString &sub, const QString &with,
                    ReplaceMode mode = ReplaceMode::All);

// A caption as it may stand in a page: "<", ">", the double quote and the tilde become
// entities, so no tag can be read in a caption once it is in the page; the ampersand stays,
// so entities typed into a caption keep working.
QString HTMLEscape(const QString &s);

} // namespace fotolist
