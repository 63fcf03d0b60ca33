// The project file as it may come from anywhere: the profile reader, LoadProject on what it
// read, and the project saved and loaded once more.
#include "model/project.h"
#include "pages/backlinks.h"
#include "project/profile.h"
#include "project/projectfile.h"
#include "run/galleryrun.h"
#include "text/textfile.h"

#include <cstdio>
#include <cstdlib>

using namespace fotolist;

namespace {

struct Shape {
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

// Files that name up to the allowed million nodes load by design and take seconds each under
// the sanitizers; the bad-input test has one. Here they would only slow the search down:
// with room for 20,000 nodes the fuzzer soon found files of 11,000 themes that take 2.6 s
// each, and ran at 70 executions a second; with room for 300 its corpus filled with files of
// 255 themes at 12 ms each. Every node is read the same way; 64 leave room for themes and
// pictures of two-digit numbers, the longest section names that differ in kind.
constexpr qint64 NodeBudget = 64;

bool withinBudget(const QByteArray &bytes)
{
    const ProfileReader ini(textfile::decode(bytes));
    const qint64 themes
        = ini.readInteger(QStringLiteral("Project"), QStringLiteral("ThemeCount"), 0);
    qint64 nodes = qMax<qint64>(themes, 0)
        + qMax(ini.readInteger(QStringLiteral("Project"), QStringLiteral("lvBackCount"), 0), 0);
    for (qint64 t = 0; t < themes && nodes <= NodeBudget; ++t)
        nodes += qMax(
            ini.readInteger(QStringLiteral("Theme%1").arg(t), QStringLiteral("PicCount"), 0), 0);
    return nodes <= NodeBudget;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString programFolder = QStringLiteral("/nonexistent/fotolist");
    if (!withinBudget(bytes))
        return 0;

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
    InsertCommonTags(project, QStringLiteral("~InsertCaption~ ~InsertBack0~ ~insertback1~"));

    // Whatever was loaded saves and loads back to the same tree.
    const QByteArray saved = projectFileBytes(project);
    const Shape shape = shapeOf(project);
    project.NewProject(programFolder);
    Project again;
    if (!LoadProjectFromBytes(again, saved, QStringLiteral("fuzz.kpg"), programFolder, &error)) {
        std::fprintf(stderr, "the saved project does not load: %s\n", qPrintable(error));
        std::abort();
    }
    if (!(shapeOf(again) == shape)) {
        std::fprintf(stderr, "the saved project loads to another tree\n");
        std::abort();
    }
    return 0;
}
