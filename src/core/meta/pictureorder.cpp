/*
 * Sorts the children of a theme by a key gathered once for each node, then replays the sorted
 * order on the live tree with single moves. Gathering first means that a photo's header is read
 * once, not at each comparison. The date key falls back from the photo's metadata to the file's
 * time.
 */
#include "meta/pictureorder.h"

#include "meta/jpeghead.h"
#include "meta/photometa.h"
#include "model/project.h"
#include "text/naturalcompare.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <vector>

namespace fotolist {

QDateTime pictureDateTaken(const QString &pictureFile)
{
    QByteArray head;
    if (jpeghead::readHead(pictureFile, &head, nullptr)) {
        const QDateTime taken = photoDateTaken(head);
        if (taken.isValid())
            return taken;
    }
    // An unreadable file still has its time, a missing one has none.
    return QFileInfo(pictureFile).lastModified();
}

bool orderPictures(Project &project, KpNode *theme, PictureOrder order)
{
    if (!theme)
        return false;
    struct Item {
        KpNode *node;
        qint64 taken;
        QString name;
    };
    std::vector<Item> items;
    items.reserve(std::size_t(theme->childCount()));
    for (KpNode *node : theme->children()) {
        const TZeZozirevPic *picture = picObject(node);
        const QString path = picture ? picture->Path() : QString();
        // The largest value stands for "no date", so nodes without a picture, path or valid date
        // sort behind the dated ones.
        Item item {node, std::numeric_limits<qint64>::max(), QString()};
        if (order == PictureOrder::DateTaken) {
            const QDateTime taken = path.isEmpty() ? QDateTime() : pictureDateTaken(path);
            if (taken.isValid())
                item.taken = taken.toMSecsSinceEpoch();
        } else {
            item.name = QFileInfo(path).fileName();
        }
        items.push_back(std::move(item));
    }
    if (order == PictureOrder::DateTaken) {
        std::stable_sort(items.begin(), items.end(),
                         [](const Item &a, const Item &b) { return a.taken < b.taken; });
    } else {
        std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
            return naturalNameCompare(a.name, b.name) < 0;
        });
    }

    // The places before i hold their pictures already, so the one wanted at i is further on.
    bool changed = false;
    // The child at i is looked up afresh because each move shifts the nodes behind it. With B, C,
    // A to become A, B, C, the first step moves A before B, and the remaining places then match
    // without a move.
    for (std::size_t i = 0; i < items.size(); ++i) {
        KpNode *here = theme->child(int(i));
        if (here == items[i].node)
            continue;
        project.tree()->moveBefore(items[i].node, here);
        changed = true;
    }
    if (changed)
        project.SetModified(true);
    return changed;
}

} // namespace fotolist
