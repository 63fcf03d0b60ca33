/*
 * Works out output names by string handling alone, without looking at the disk. Folder names come
 * from themeFolderOf, and a picture's base name for its copies comes from copyNameOf. The five
 * functions at the end join the two, so the same pair gives the same path wherever it is asked
 * for.
 */
#include "run/outputnames.h"

#include "image/pictureformats.h"
#include "text/fileio.h"
#include "text/names.h"

#include <QDir>

namespace fotolist {

QString numberedName(const QString &templateFile, int number)
{
    // The template's name with the number before its last dot ("theme.htm": "theme3.htm"),
    // or at its end when it has none.
    const QString name = fileio::fileNameOf(templateFile);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return name + QString::number(number);
    const QString digits = QString::number(number);
    QString numbered;
    numbered.reserve(name.size() + digits.size());
    // A dot at position 0 is a valid split too: ".htm" with number 3 gives "3.htm".
    numbered.append(QStringView(name).left(dot)).append(digits).append(QStringView(name).mid(dot));
    return numbered;
}

QString picturePageName(const QString &source, const QString &picTemplate)
{
    QString base = fileio::fileNameOf(source);
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // Only the last ending goes: "a.b.png" with the template "pic.htm" gives "a.b.htm". A template
    // without a dot gives a page without an extension.
    if (dot >= 0)
        base.truncate(dot);
    const QString templateName = fileio::fileNameOf(picTemplate);
    const qsizetype templateDot = templateName.lastIndexOf(QLatin1Char('.'));
    if (templateDot >= 0)
        base.append(QStringView(templateName).mid(templateDot));
    return base;
}

QString themeFolderOf(const QString &outputFolder, const QString &themePath)
{
    return fileio::withSeparator(fileio::withSeparator(outputFolder) + themePath);
}

QString relativeThemeFolder(const QString &themePath)
{
    // Cleaning turns "./" into ".", which then counts as the output folder itself and links as an
    // empty prefix.
    QString relative = QDir::cleanPath(themePath);
    if (relative == QLatin1String("."))
        relative.clear();
    else if (!relative.isEmpty())
        relative = fileio::withSeparator(relative);
    return relative;
}

QString albumNameOf(const QString &themePath)
{
    QString folder = relativeThemeFolder(themePath);
    // Without the closing separator, the last slash stands before the folder's own name: "a/b/"
    // becomes "a/b", then "b". With no slash left, -1 + 1 takes the whole string, and an empty one
    // stays empty.
    folder.chop(1);
    const QString name = folder.mid(folder.lastIndexOf(QLatin1Char('/')) + 1);
    return (name.isEmpty() ? QStringLiteral("album") : name) + QStringLiteral(".zip");
}

QString videoCopyNameOf(const QString &fileName)
{
    const QString copy = copyNameOf(fileName);
    // A name without a dot is kept whole, since left(-1) returns the full string: "clip" gives
    // "clip.mp4".
    return copy.left(copy.lastIndexOf(QLatin1Char('.'))) + QStringLiteral(".mp4");
}

QString copyNameOf(const QString &fileName)
{
    // JPEG's rarer names (which a browser or a web server may not take for a JPEG) and the
    // formats copied as JPEG get .jpg.
    QString name = fileio::fileNameOf(fileName);
    if (isJpegFileName(name))
        return name;
    for (const PictureFormat &format : pictureFormats()) {
        for (const QString &suffix : format.suffixes) {
            // The name must be longer than the suffix, so a file called just ".heic" keeps its
            // name instead of becoming ".jpg".
            if (name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive))
                return name.left(name.size() - suffix.size()) + QLatin1String(".jpg");
        }
    }
    return name;
}

QString largeName(const QString &folder, const QString &name)
{
    return folder + name;
}

// The parts are joined as they are, so folder must already end in a separator: "summer/" and
// "a.jpg" give "summer/tn_a.jpg".
QString thumbName(const QString &folder, const QString &name)
{
    return folder + ThumbPrefix + name;
}

QString thumb2Name(const QString &folder, const QString &name)
{
    return folder + Thumb2Prefix + name;
}

QString large2xName(const QString &folder, const QString &name)
{
    return folder + Large2xFolder + name;
}

QString fullCopyName(const QString &folder, const QString &name)
{
    return folder + FullCopyFolder + name;
}

} // namespace fotolist
