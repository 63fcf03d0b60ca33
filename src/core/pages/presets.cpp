/*
 * Holds the constant tables that page building reads by row number: template tags, link elements,
 * escapes, sizes and link targets. Code picks a tag or element through the enums of the header,
 * while the four accessors at the end take stored indexes and share one range check. Row order is
 * therefore part of the data's meaning.
 */
#include "pages/presets.h"

namespace fotolist {

// The order must follow TagRow exactly. A string left out still compiles: those after it move up
// one row, so their tags read the wrong text, and the last row becomes empty.
const std::array<QString, TemplateTagCount> TemplateTags = {
    QStringLiteral("~InsertCaption~"),
    QStringLiteral("~InsertThemeCaption~"),
    QStringLiteral("~InsertPicCaption~"),
    QStringLiteral("~InsertNavigator~"),
    QStringLiteral("~InsertTable~"),
    QStringLiteral("~fileSmall~"),
    QStringLiteral("~fileLarge~"),
    QStringLiteral("~InsertInfo~"),
    QStringLiteral("~Target~"),
    QStringLiteral("~InsertPrior~"),
    QStringLiteral("~InsertNext~"),
    QStringLiteral("~InsertBack~"),
    QStringLiteral("~PicText~"),
    QStringLiteral("~InfoItem~"),
    QStringLiteral("~InfoCount~"),
    QStringLiteral("~NavItem~"),
    QStringLiteral("~NavText~"),
    QStringLiteral("~InsertListThemeCaption~"),
    QStringLiteral("~InsertPathTheme~"),
    QStringLiteral("~fileLarge2x~"),
    QStringLiteral("~fileLargeWidth~"),
    QStringLiteral("~fileLargeHeight~"),
    QStringLiteral("~fileLarge2xWidth~"),
    QStringLiteral("~fileLarge2xHeight~"),
    QStringLiteral("~InsertPlainTable~"),
    QStringLiteral("~Loading~"),
    QStringLiteral("~InsertDownload~"),
    QStringLiteral("~InsertListThemeCover~"),
    QStringLiteral("~InsertListThemeCover2x~"),
    QStringLiteral("~InsertListThemeCoverWidth~"),
    QStringLiteral("~InsertListThemeCoverHeight~"),
    QStringLiteral("~InsertListThemeCount~"),
    QStringLiteral("~fileLargeSrcset~"),
    QStringLiteral("~fileVideo~"),
    QStringLiteral("~InsertVideo~"),
    QStringLiteral("~InsertVideoDuration~"),
    QStringLiteral("~PicKind~"),
    QStringLiteral("~InsertAlbum~"),
    QStringLiteral("~InsertAlbumSize~"),
    QStringLiteral("~fileMotion~"),
    QStringLiteral("~InsertMotion~"),
};

// The space in "<a " keeps a search from stopping at elements such as "<abbr>". Row 0 is a
// placeholder that gives ekLink index 1; FindElement rejects it before reading.
const std::array<TKpHTMLTag, 2> HTMLElements = {{
    {QString(), QString()},
    {QStringLiteral("<a "), QStringLiteral("</a>")},
}};

// HTMLEscape applies the rows in turn to the same text. No entity here holds a character of
// another row, so none is escaped twice; an ampersand row placed last would turn "&lt;" into
// "&amp;lt;".
const std::array<TTarget, 3> HTMLEscapes = {{
    {QStringLiteral("<"), QStringLiteral("&lt;")},
    {QStringLiteral(">"), QStringLiteral("&gt;")},
    {QStringLiteral("\""), QStringLiteral("&quot;")},
}};

const std::array<TPicSize, 2> ThumbSizes = {{
    {160, 120, QStringLiteral("160x120")},
    {150, 113, QStringLiteral("150x113")},
}};

// Stored indexes point at these rows, so a new size belongs at the end: one inserted earlier would
// change what existing projects select.
const std::array<TPicSize, 5> PicSizes = {{
    {0, 0, QStringLiteral("Оставить как есть")},
    {1365, 1024, QStringLiteral("1365x1024")},
    {1024, 768, QStringLiteral("1024x768")},
    {800, 600, QStringLiteral("800x600")},
    {640, 480, QStringLiteral("640x480")},
}};

const std::array<TPicSize, 4> ColsRows = {{
    {3, 3, QStringLiteral("3x3")},
    {3, 4, QStringLiteral("3x4")},
    {4, 3, QStringLiteral("4x3")},
    {4, 4, QStringLiteral("4x4")},
}};

// Each attribute starts with its own space, so it can directly follow a tag name or another
// attribute, and row 0 adds nothing at all.
const std::array<TTarget, 5> Targets = {{
    {QString(), QString()},
    {QStringLiteral(" target=\"_blank\""), QStringLiteral("_blank")},
    {QStringLiteral(" target=\"_parent\""), QStringLiteral("_parent")},
    {QStringLiteral(" target=\"_self\""), QStringLiteral("_self")},
    {QStringLiteral(" target=\"_top\""), QStringLiteral("_top")},
}};

namespace {
template<typename Row, std::size_t N> const Row &rowAt(const std::array<Row, N> &table, int index)
{
    // With the four rows of ColsRows, index 3 gives "4x4", while 4 and -1 both give row 0, "3x3".
    // The reference points into the table itself, so it stays valid after the call.
    return index >= 0 && std::size_t(index) < N ? table[std::size_t(index)] : table[0];
}
} // namespace

const TPicSize &thumbSizeAt(int index)
{
    return rowAt(ThumbSizes, index);
}
const TPicSize &picSizeAt(int index)
{
    return rowAt(PicSizes, index);
}
const TPicSize &colsRowsAt(int index)
{
    return rowAt(ColsRows, index);
}
const TTarget &targetAt(int index)
{
    return rowAt(Targets, index);
}

} // namespace fotolist
