#pragma once

#include <QString>
#include <QStringList>

namespace fotolist {

// The cell templates of a project made from a folder, the same as the demo's: the thumbnail
// with its double-size file for 2x screens and the caption as its alt text, and the picture.
extern const QString StarterCell;
extern const QString StarterCellPic;

// The name of the project file a folder gets, and of its gallery and templates folders.
extern const QString NewProjectFileName; // gallery.kpg
extern const QString NewProjectOutput; // gallery
extern const QString NewProjectTemplates; // templates

// The starter templates beside the program: <program folder>/../share/fotolist/templates, as
// an installation and the build tree both lay them out. Empty when there are none.
QString starterTemplatesFolder(const QString &programFolder);

// A folder name as a theme folder of the gallery: Russian letters written in Latin ones,
// letters and digits in small letters, everything else a single "-"; empty when nothing is
// left (the caller then numbers the theme).
QString safeFolderName(const QString &name);

struct NewProjectTheme {
    QString caption;
    QString path; // the theme folder inside the gallery
    QString source; // the photos' folder, relative to the project's folder ("." for itself)
    int pictures = 0;
};

// A photo the new project leaves out (or a folder it cannot read, its name ending in "/"), and
// why, in Russian.
struct NewProjectLeftOut {
    QString name; // below FOLDER, as visibleName shows it
    QString reason;
};

struct NewProjectReport {
    QString projectFile; // FOLDER/gallery.kpg
    QString outputFolder; // FOLDER/gallery
    QString templatesFolder; // FOLDER/templates
    QStringList copiedTemplates; // file names copied into templatesFolder
    QStringList keptTemplates; // file names that were there and stayed as they were
    QList<NewProjectTheme> themes;
    int pictures = 0;
    QList<NewProjectLeftOut> leftOut; // in the order the folders are walked
};

// A file name's bytes as a terminal shows them safely and visibly: UTF-8 text as it is, but a
// backslash and a double quote escaped, line break, carriage return and tab as \n, \r and \t,
// other control characters and bytes that are not UTF-8 as \xHH, C1 controls, invisible
// format marks (the direction overrides among them), line and paragraph separators and
// unassigned code points as \uHHHH (\UHHHHHHHH beyond the basic plane).
QString visibleName(const QByteArray &name);

enum class NewProjectOutcome {
    Made,
    Exists, // FOLDER/gallery.kpg is there already: nothing written
    NoPhotos, // no photo of a format the table knows in the folder or below it: nothing written
    Failed, // the folder cannot be read, the templates cannot be copied, the file not written
};

// Makes FOLDER/gallery.kpg from a folder of photos: a theme for the folder itself when it
// holds photos and one for every folder below it that does (in natural name order, a folder
// before the folders in it), captioned with the folder's name (its path below FOLDER, parts
// joined by " / "), its gallery folder the name made safe and unique; the JPEG, HEIC, HEIF,
// PNG and WebP files of each (by name and by their first bytes) in natural name order, captioned
// with their names without the extension. The starter templates are copied into FOLDER/templates (a
// file already there stays), the gallery goes to FOLDER/gallery; every name in the project file is
// relative to FOLDER (a load takes them from the project file's folder), written so that the
// project loads back to the very files found ("./" before a name the loader would take for one
// from elsewhere). Left out, each named in the report with the reason: photos in folders named
// gallery and templates directly in FOLDER and in hidden folders, names a project file cannot
// hold (a line break, bytes that are not UTF-8, longer than a line's value), files named like
// photos that are none or cannot be read, and folders that cannot be read. An existing project
// file is never replaced. On anything but Made, error says why in Russian; on NoPhotos the
// report still lists what was left out.
NewProjectOutcome makeProjectFromFolder(const QString &folder, const QString &templatesSource,
                                        NewProjectReport *report, QString *error);

} // namespace fotolist
