#pragma once

#include "model/backrows.h"

#include <QList>
#include <QString>
#include <QStringView>

namespace fotolist {

class Project;

// One "~InsertBack<n>~" in a text (any letter case), n written as tagFor writes it.
struct BackTagMatch {
    int offset = 0;
    int length = 0;
    int row = 0;
};

// Every back-link tag of rows 0 .. count - 1 in the text, in text order, found in one pass.
// Two matches may share a tilde ("~InsertBack1~InsertBack2~"); nothing else overlaps.
QList<BackTagMatch> findBackTags(QStringView text, int count);

// Every tag of the rows replaced by its link, in row order, ignoring letter case.
QString replaceBackTags(const BackRows &rows, const QString &page);

// The tags every page shares: the project's caption and the back links.
QString InsertCommonTags(const Project &project, const QString &page);

} // namespace fotolist
