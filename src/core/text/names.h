#pragma once

#include <QString>

// The program's fixed names, each written once: its title and version, the names the gallery
// gives its files, the byte-order mark of UTF-8 files.
namespace fotolist {

inline const QString ProgramTitle = QStringLiteral("Фотолист");
inline const QString ProgramVersion = QStringLiteral("1.0.7.2");
// The main window's own title, before the project's name and the modified mark.
inline const QString MainWindowTitle = ProgramTitle + QStringLiteral(" v ") + ProgramVersion;

// The thumbnail of a picture is "tn_" + its name; the double-size one "tn2_" + its name.
inline const QString ThumbPrefix = QStringLiteral("tn_");
inline const QString Thumb2Prefix = QStringLiteral("tn2_");
// The larger copy of a picture for large screens has its name in this folder of the theme's:
// a folder, so no picture's own copy (a file beside it, ending in .jpg) can take its name.
inline const QString Large2xFolder = QStringLiteral("2x/");
// The copy of a picture at its full size that its page offers for download, in the same way.
inline const QString FullCopyFolder = QStringLiteral("full/");

// The page a new project's back links lead to.
inline const QString DefaultBackFile = QStringLiteral("main.htm");

// The windows' settings file.
inline const QString SettingsFileName = QStringLiteral("zezozirev.ini");

// The byte-order mark that starts a UTF-8 file.
inline constexpr char Utf8Bom[] = "\xEF\xBB\xBF";

} // namespace fotolist
