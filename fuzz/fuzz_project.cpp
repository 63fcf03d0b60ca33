// The project file as it may come from anywhere: the profile reader, LoadProject on what it
// read, and the project saved and loaded once more.
#include "gallery/galleryrun.h"
#include "model/project.h"
#include "project/projectfile.h"


#include <cstdio>
#include <cstdlib>

using namespace fotolist;

namespace {

struct Shape
{
    int themes = 0;
    int pictures = 0;
    int backRows = 0;
    bool operator==(const Shape &o) const
    {
        return themes == o.themes && pictures == o.pictures && backRows == o.backRows;
    }
};

Shape shapeOf(const Project &project)
{
    return {project.themeCount(), project.pictureCount(), project.backRows().count()};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString programFolder = QStringLiteral("/nonexistent/fotolist");

    Project project;
    QString error;
    if (!LoadProjectFromBytes(project, bytes, QStringLiteral("fuzz.kpg"), programFolder, &error)) {
        if (error.isEmpty()) {
            std::fprintf(stderr, "refused without a message\n");
            std::abort();
        }
        return 0;
    }
    if (project.Modified()) {
        std::fprintf(stderr, "a loaded project counts as modified\n");
        std::abort();
    }
    checkGalleryFolders(project);
    project.InsertCommonTags(QStringLiteral("~InsertCaption~ ~InsertBack0~ ~insertback1~"));

    // Whatever was loaded saves and loads back to the same tree.
    const QByteArray saved = projectFileBytes(project);
    Project again;
    if (!LoadProjectFromBytes(again, saved, QStringLiteral("fuzz.kpg"), programFolder, &error)) {
        std::fprintf(stderr, "the saved project does not load: %s\n", qPrintable(error));
        std::abort();
    }
    if (!(shapeOf(again) == shapeOf(project))) {
        std::fprintf(stderr, "the saved project loads to another tree\n");
        std::abort();
    }
    return 0;
}
