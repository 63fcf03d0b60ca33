#pragma once

// The names a run writes, worked out from the project before anything is written: the same
// for the run itself, for the check of what it would write and for the pages' links.

#include <QString>

namespace fotolist {

// "theme.htm" with number 3 gives "theme3.htm": a theme's pages and the list page's name.
QString numberedName(const QString &templateFile, int number);
// The source's name without extension, then the extension of the picture template.
QString picturePageName(const QString &source, const QString &picTemplate);
// The folder of a theme: the output folder, the theme's path, each ending in a separator.
QString themeFolderOf(const QString &outputFolder, const QString &themePath);
// The theme's folder below the output folder, normalised as the list page links it ("a/b/",
// or empty for the output folder itself): the theme's own path, which never climbs out
// (checkGalleryFolders), whether the output folder is absolute or not.
QString relativeThemeFolder(const QString &themePath);

// The name of a picture's copies: the file name itself for a .jpg or .jpeg name, the same
// with .jpg in place of the ending of every other name a format is taken for
// ("IMG_0001.heic" and "IMG_0001.jfif" give "IMG_0001.jpg"), and anything else unchanged.
QString copyNameOf(const QString &fileName);
// The name of a video's copy for the web: its own base name with .mp4 ("IMG_0002.MOV" gives
// "IMG_0002.mp4").
QString videoCopyNameOf(const QString &fileName);

// The album of a theme for download, in its folder: the folder's own name with .zip
// ("summer/" gives "summer.zip"), or "album.zip" for a theme in the output folder itself.
QString albumNameOf(const QString &themePath);

// The copies of a picture whose copies are named name, in the theme folder folder: the large
// copy, the thumbnail "tn_", the double-size thumbnail "tn2_", the larger copy in "2x/" and
// the copy for download in "full/".
QString largeName(const QString &folder, const QString &name);
QString thumbName(const QString &folder, const QString &name);
QString thumb2Name(const QString &folder, const QString &name);
QString large2xName(const QString &folder, const QString &name);
QString fullCopyName(const QString &folder, const QString &name);

} // namespace fotolist
