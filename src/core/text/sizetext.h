#pragma once

#include <QString>

namespace fotolist {

// The Russian form of a noun after a number: one for 1, 21, 101; few for 2-4, 22-24; many
// for 0, 5-20, 11-14, 25...
QString pluralForm(qint64 n, const QString &one, const QString &few, const QString &many);
// "412 КБ", "3,4 МБ", "0 байт".
QString sizeText(qint64 bytes);

} // namespace fotolist
