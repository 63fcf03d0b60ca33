#include "pages/htmltext.h"

#include "pages/presets.h"
#include "text/cp1251.h"

#include <iterator>

namespace fotolist {

int PosFrom(QStringView text, QStringView sub, int from)
{
    if (from < 1)
        from = 1;
    if (sub.isEmpty() || from > text.size())
        return 0;
    const qsizetype found = text.indexOf(sub, from - 1);
    return found < 0 ? 0 : int(found) + 1;
}

QString replaceText(const QString &text, const QString &sub, const QString &with, ReplaceMode mode)
{
    if (sub.isEmpty() || text.size() < sub.size())
        return text;
    // The tags are short: their capitals go on the stack, not into a new string each call.
    char16_t onStack[32];
    QString onHeap;
    QStringView upperSub;
    if (sub.size() <= qsizetype(std::size(onStack))) {
        for (qsizetype i = 0; i < sub.size(); ++i)
            onStack[i] = cp1251::upper(sub.at(i)).unicode();
        upperSub = QStringView(onStack, sub.size());
    } else {
        onHeap = cp1251::upper(sub);
        upperSub = onHeap;
    }
    QString result;
    qsizetype done = 0;
    for (;;) {
        const qsizetype found = cp1251::indexOfUpper(text, upperSub, done);
        if (found < 0)
            break;
        if (result.isNull())
            result.reserve(text.size());
        result += QStringView(text).mid(done, found - done);
        result += with;
        done = found + sub.size();
        if (mode == ReplaceMode::First)
            break;
    }
    if (done == 0)
        return text;
    result += QStringView(text).mid(done);
    return result;
}

QString HTMLEscape(const QString &s)
{
    // Most captions hold nothing to escape: they are handed back shared, without a copy or a
    // search pattern built for each entity.
    bool plain = !s.contains(QLatin1Char('~'));
    for (const TTarget &escape : HTMLEscapes)
        plain = plain && !s.contains(escape.Attr);
    if (plain)
        return s;
    QString result = s;
    for (const TTarget &escape : HTMLEscapes)
        result.replace(escape.Attr, escape.Name);
    // A value the run puts into a page is never read again for tags: with no tilde of its
    // own, a caption saying "~InsertNavigator~" stays text (the browser shows the same "~").
    result.replace(QLatin1Char('~'), QLatin1String("&#126;"));
    return result;
}

} // namespace fotolist
