/*
 * Sorts the pictures of one theme by date or by file name and hands the result to the project's
 * tree. orderPictures works out one key per child node, sorts row numbers against those keys, then
 * turns the rows back into nodes for reorderChildren. pictureDateTaken supplies the date keys and
 * has to look into the files, while name order works from the paths alone.
 */
#include "meta/pictureorder.h"

#include "image/picturecodec.h"
#include "meta/photometa.h"
#include "model/project.h"
#include "text/fileio.h"
#include "text/naturalcompare.h"
#include "video/video.h"

#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <vector>

namespace fotolist {

QDateTime pictureDateTaken(const QString &pictureFile)
{
    // A video's recording time is in its container's tags.
    video::VideoInfo info;
    // A video that cannot be probed, or has no valid creation time, falls through to the steps for
    // photos.
    if (isVideoFile(pictureFile) && video::probeVideoFile(pictureFile, &info).ok()
        && info.created.isValid())
        return info.created;
    QDateTime taken = photoDateTakenFile(pictureFile);
    if (taken.isValid())
        return taken;
    // An unreadable file still has its time, a missing one has none.
    return QFileInfo(pictureFile).lastModified();
}

bool orderPictures(Project &project, KpNode *theme, PictureOrder order)
{
    if (!theme)
        return false;
    std::vector<KpNode *> nodes;
    nodes.reserve(std::size_t(theme->childCount()));
    for (KpNode *node : theme->children())
        nodes.push_back(node);
    // A node without a picture object gives an empty path, which counts as undated in date order.
    const auto pathOf = [](const KpNode *node) {
        const TZeZozirevPic *picture = picObject(node);
        return picture ? picture->Path() : QString();
    };
    // Each key is worked out once, before the sort, not in every comparison; the sort is
    // stable, so pictures with equal keys keep their order.
    std::vector<std::size_t> rows(nodes.size());
    // Rows are sorted instead of nodes because the keys are looked up by original position: keys
    // 30, 10, 20 give rows 1, 2, 0.
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = i;
    if (order == PictureOrder::DateTaken) {
        std::vector<qint64> taken;
        taken.reserve(nodes.size());
        for (const KpNode *node : nodes) {
            const QString path = pathOf(node);
            const QDateTime when = path.isEmpty() ? QDateTime() : pictureDateTaken(path);
            // The largest value puts undated pictures after the dated ones.
            taken.push_back(when.isValid() ? when.toMSecsSinceEpoch()
                                           : std::numeric_limits<qint64>::max());
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [&](std::size_t a, std::size_t b) { return taken[a] < taken[b]; });
    } else {
        std::vector<NaturalSortKey> names;
        names.reserve(nodes.size());
        for (const KpNode *node : nodes)
            names.emplace_back(fileio::fileNameOf(pathOf(node)));
        std::stable_sort(rows.begin(), rows.end(), [&](std::size_t a, std::size_t b) {
            return NaturalSortKey::compare(names[a], names[b]) < 0;
        });
    }
    std::vector<KpNode *> sorted;
    sorted.reserve(rows.size());
    // The rows are a permutation, so each child appears in sorted exactly once.
    for (const std::size_t row : rows)
        sorted.push_back(nodes[row]);
    const bool changed = project.tree()->reorderChildren(theme, sorted);
    if (changed)
        project.SetModified(true);
    return changed;
}

} // namespace fotolist
