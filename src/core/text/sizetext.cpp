/*
 * Words a byte count for a Russian reader in the first unit, from bytes up to gigabytes in steps
 * of 1024, that keeps the number below 1024; gigabytes take whatever is larger.
 */
#include "text/sizetext.h"

namespace fotolist {

QString pluralForm(qint64 n, const QString &one, const QString &few, const QString &many)
{
    const qint64 tens = n % 100;
    const qint64 units = n % 10;
    // Checked before the last digit, or 11 and 112 would take the forms of 1 and 2.
    if (tens >= 11 && tens <= 14)
        return many;
    if (units == 1)
        return one;
    if (units >= 2 && units <= 4)
        return few;
    return many;
}

QString sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 %2").arg(bytes).arg(pluralForm(
            bytes, QStringLiteral("байт"), QStringLiteral("байта"), QStringLiteral("байт")));
    const auto decimal = [](double value) {
        // One decimal below 10, in the Russian way with a comma.
        QString text
            = value < 10 ? QString::number(value, 'f', 1) : QString::number(qRound64(value));
        text.replace(QLatin1Char('.'), QLatin1Char(','));
        // 2048 bytes go from "2.0" through "2,0" to "2", while 1536 stay "1,5".
        if (text.endsWith(QLatin1String(",0")))
            text.chop(2);
        return text;
    };
    const double kib = double(bytes) / 1024.0;
    if (kib < 1024)
        return decimal(kib) + QStringLiteral(" КБ");
    const double mib = kib / 1024.0;
    if (mib < 1024)
        return decimal(mib) + QStringLiteral(" МБ");
    return decimal(mib / 1024.0) + QStringLiteral(" ГБ");
}

} // namespace fotolist
