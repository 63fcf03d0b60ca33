/*
 * Fills captions in the themes' pictures from the photo files. Each picture passes
 * hasUnwrittenCaption before its photo is looked at, so a caption the user wrote costs no file
 * access, and ends up in one of the three counters.
 */
#include "meta/captionfill.h"

#include "meta/photocaption.h"
#include "model/project.h"

#include <QFileInfo>

namespace fotolist {

bool hasUnwrittenCaption(const TZeZozirevPic &picture)
{
    const QString caption = picture.Caption().trimmed();
    if (caption.isEmpty())
        return true;
    const QFileInfo file(picture.Path());
    // For "a.b.jpg" both "a.b.jpg" and "a.b" count as unwritten, since completeBaseName drops only
    // the last suffix. The comparison is case-sensitive.
    return caption == file.fileName() || caption == file.completeBaseName();
}

CaptionFill fillCaptionsFromPhotos(Project &project, const QList<KpNode *> &themes)
{
    CaptionFill result;
    for (const KpNode *theme : themes) {
        if (!theme)
            continue;
        // Only direct children are visited; children that are not pictures are skipped uncounted.
        for (KpNode *node : theme->children()) {
            TZeZozirevPic *picture = picObject(node);
            if (!picture)
                continue;
            if (!hasUnwrittenCaption(*picture)) {
                ++result.kept;
                continue;
            }
            const PhotoCaption caption = photoCaption(picture->Path());
            if (caption.text.isEmpty()) {
                ++result.missing;
                continue;
            }
            picture->SetCaption(caption.text);
            ++result.filled;
        }
    }
    if (result.filled > 0)
        project.SetModified(true);
    return result;
}

} // namespace fotolist
