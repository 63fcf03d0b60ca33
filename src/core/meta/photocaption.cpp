/*
 * Looks for a caption in one source after another and stops at the first that has text.
 * photoCaption asks sidecarCaption first, so a text file beside the picture overrides whatever is
 * embedded in it. After that a video is answered from its container's tags, and other files go
 * through readPhotoMetaFile into metaCaption.
 */
#include "meta/photocaption.h"

#include "image/picturecodec.h"
#include "meta/photometa.h"
#include "text/fileio.h"
#include "text/phototext.h"
#include "video/video.h"

#include <QFileInfo>

namespace fotolist {

PhotoCaption sidecarCaption(const QString &pictureFile)
{
    const QFileInfo info(pictureFile);
    QStringList candidates {pictureFile + QLatin1String(".txt")};
    const QString bare
        = info.path() + QLatin1Char('/') + info.completeBaseName() + QLatin1String(".txt");
    // Without an extension both names can be equal: "/a/IMG" gives "/a/IMG.txt" either way, and is
    // then tried once.
    if (bare != candidates.first())
        candidates.append(bare);
    for (const QString &file : std::as_const(candidates)) {
        if (fileio::entryBehind(file) != fileio::Entry::Regular)
            continue;
        QByteArray bytes;
        QString why;
        // A failed read is not reported: the reason is dropped and the next name gets its turn.
        if (!fileio::readRegularFile(file, &bytes, &why, -1, MaxSidecarSize))
            continue;
        const QString text = phototext::captionText(phototext::sidecarText(bytes));
        if (!text.isEmpty())
            return {text, CaptionSource::Sidecar};
    }
    return {};
}

PhotoCaption metaCaption(const PhotoMeta &meta)
{
    // Position in this array is the priority; the pointers mean only the chosen text is copied.
    const std::pair<const QString *, CaptionSource> order[] = {
        {&meta.xmpDescription, CaptionSource::XmpDescription},
        {&meta.xmpTitle, CaptionSource::XmpTitle},
        {&meta.iptcCaption, CaptionSource::IptcCaption},
        {&meta.exifDescription, CaptionSource::ExifDescription},
        {&meta.exifUserComment, CaptionSource::ExifUserComment},
    };
    for (const auto &[text, source] : order) {
        if (!text->isEmpty())
            return {*text, source};
    }
    return {};
}

PhotoCaption photoCaption(const QString &pictureFile)
{
    PhotoCaption caption = sidecarCaption(pictureFile);
    if (caption.source != CaptionSource::None)
        return caption;
    if (isVideoFile(pictureFile)) {
        video::VideoInfo info;
        // A failed probe ends the search, with no fallback to photo metadata.
        if (!video::probeVideoFile(pictureFile, &info).ok())
            return PhotoCaption();
        if (!info.description.isEmpty())
            return {info.description, CaptionSource::VideoDescription};
        if (!info.title.isEmpty())
            return {info.title, CaptionSource::VideoTitle};
        return PhotoCaption();
    }
    bool read = false;
    const PhotoMeta meta = readPhotoMetaFile(pictureFile, &read);
    return read ? metaCaption(meta) : PhotoCaption();
}

} // namespace fotolist
