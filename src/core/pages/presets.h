#pragma once

#include <QString>
#include <array>

namespace fotolist {

// Template tags, addressed by row.
enum TagRow : int {
    tagInsertCaption,
    tagInsertThemeCaption,
    tagInsertPicCaption,
    tagInsertNavigator,
    tagInsertTable,
    tagFileSmall,
    tagFileLarge,
    tagInsertInfo,
    tagTarget,
    tagInsertPrior,
    tagInsertNext,
    tagInsertBack,
    tagPicText,
    tagInfoItem,
    tagInfoCount,
    tagNavItem,
    tagNavText,
    tagInsertListThemeCaption,
    tagInsertPathTheme,
    // In the table cell: the double-size thumbnail "tn2_" + name, for screens of two device
    // pixels a point. A run makes these only when the cell template holds the tag.
    tagFileLarge2x,
    // The width and height in pixels of the file ~fileLarge~ names (the thumbnail in the
    // table cell, the large copy on a picture page) and of the one ~fileLarge2x~ names, for
    // width and height attributes: the browser keeps the picture's room before it loads.
    tagFileLargeWidth,
    tagFileLargeHeight,
    tagFileLarge2xWidth,
    tagFileLarge2xHeight,
    // The table of ~InsertTable~ in plain HTML, for templates that lay it out with CSS: no
    // layout attributes, and rows only where there are cells (~InsertTable~ ends a page whose
    // last row is full with an empty one, as it always has). Theme and picture pages.
    tagInsertPlainTable,
    // In the table cell: nothing in the page's first row, " loading=\"lazy\"" below it, so
    // a browser fetches the thumbnails further down only as the reader gets to them.
    tagLoading,
    // Inside a link element on a picture page: the picture's copy for download, when the
    // project offers downloads; otherwise the whole element goes.
    tagInsertDownload,
    // Inside the list page's element of a theme: its cover's thumbnail (the first picture
    // marked as cover, else its first), the double-size one (the thumbnail itself where none
    // is made), their sizes as ~fileLargeWidth~ gives them, and the number of its pictures.
    tagInsertListThemeCover,
    tagInsertListThemeCover2x,
    tagInsertListThemeCoverWidth,
    tagInsertListThemeCoverHeight,
    tagInsertListThemeCount,
    // On a picture page: the srcset candidates of the large copy and, where the larger copy
    // is larger, of that one, each with its width ("a.jpg 1024w, 2x/a.jpg 2048w"): a valid
    // srcset whatever copies there are. Asks for the larger copies as ~fileLarge2x~ does.
    tagFileLargeSrcset,
    // A video's: its copy for the web (NAME.mp4; for a photo its large copy, so a link always
    // leads to a file), on a picture page the whole <video> element with its poster, width,
    // height and source (nothing for a photo), its length as "0:42" or "1:02:03" (nothing for
    // a photo), and "video" or "photo" for a class. Theme cells and picture pages.
    tagFileVideo,
    tagInsertVideo,
    tagInsertVideoDuration,
    tagPicKind,
    // On a theme page, when the project writes albums: inside a link element, the theme's
    // album for download (the whole element goes where there is none), and its size as
    // "412 КБ" or "12 МБ" (nothing where there is none).
    tagInsertAlbum,
    tagInsertAlbumSize,
    // A Live Photo's: its motion's copy for the web (NAME.mp4; nothing for a picture without
    // one), and on a picture page the whole muted <video> element the visitor starts, with the
    // photo's large copy for its poster (nothing without a motion). Theme cells and picture
    // pages; ~InsertMotion~ picture pages only.
    tagFileMotion,
    tagInsertMotion,
    TemplateTagCount
};
extern const std::array<QString, TemplateTagCount> TemplateTags;

// Elements that enclose a tag: 0 none (the tag itself is searched), 1 a link.
struct TKpHTMLTag {
    QString OpenText;
    QString CloseText;
};
enum ElementKind : int { ekNone = 0, ekLink = 1 };
extern const std::array<TKpHTMLTag, 2> HTMLElements;

struct TPicSize {
    int Width;
    int Height;
    QString Text;
};

struct TTarget {
    QString Attr;
    QString Name;
};

extern const std::array<TTarget, 3> HTMLEscapes; // character, entity
extern const std::array<TPicSize, 2> ThumbSizes;
extern const std::array<TPicSize, 5> PicSizes; // row 0: copied unchanged
extern const std::array<TPicSize, 4> ColsRows; // Width columns, Height rows
extern const std::array<TTarget, 5> Targets;

// Rows for stored indexes. A project file can hold any integer; an index outside its table
// reads as row 0, so nothing is ever read outside a table.
const TPicSize &thumbSizeAt(int index);
const TPicSize &picSizeAt(int index);
const TPicSize &colsRowsAt(int index);
const TTarget &targetAt(int index);

} // namespace fotolist
