// Saves and loads a project of 100 themes x 100 pictures and prints the times and the peak
// memory. Usage: bench_project [themes] [pictures-per-theme]

#include "model/project.h"
#include "project/projectfile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdio>
#include <sys/resource.h>

using namespace fotolist;

// ru_maxrss is in KiB on Linux and is the highest value the process has reached, not its present
// use.
static long peakKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int themes = argc > 1 ? std::atoi(argv[1]) : 100;
    const int pictures = argc > 2 ? std::atoi(argv[2]) : 100;
    QTemporaryDir dir;
    const QString file = dir.filePath("big.kpg");

    QElapsedTimer clock;
    clock.start();
    Project project;
    project.NewProject(dir.path());
    for (int t = 0; t < themes; ++t) {
        KpNode *theme = project.AddThemeNode();
        project.setThemeNode(theme);
        zeObject(theme)->SetTemplate(QStringLiteral("/home/user/Шаблоны/theme.htm"));
        // The number is padded to four digits, so picture 7 of theme 3 ends in "Поездка
        // 3/IMG_0007.jpg". The Cyrillic folder names make the project file carry text beyond
        // ASCII.
        for (int p = 0; p < pictures; ++p)
            project.AddPicNode(QStringLiteral("/home/user/Фото/2024/Поездка %1/IMG_%2.jpg")
                                   .arg(t)
                                   .arg(p, 4, 10, QLatin1Char('0')),
                               false);
    }
    // restart returns the time so far and begins the next phase in the same call, so building,
    // saving and loading follow each other without a gap.
    const qint64 buildMs = clock.restart();

    QString error;
    if (!SaveProject(project, file, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 saveMs = clock.restart();

    // The project that was saved stays alive during the load, so the peak memory covers two full
    // trees.
    Project loaded;
    if (!LoadProject(loaded, file, dir.path(), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    const qint64 loadMs = clock.restart();

    std::printf("project: %d themes x %d pictures = %d nodes, file %.1f MiB\n", themes, pictures,
                loaded.tree()->nodeCount(), QFileInfo(file).size() / 1048576.0);
    std::printf("build in memory: %lld ms\n", static_cast<long long>(buildMs));
    std::printf("save:            %lld ms\n", static_cast<long long>(saveMs));
    std::printf("load:            %lld ms\n", static_cast<long long>(loadMs));
    std::printf("peak memory:     %.1f MiB\n", peakKiB() / 1024.0);
    // The exit status doubles as a check of the round trip: with the defaults, anything but 10,000
    // loaded pictures gives 1.
    return loaded.pictureCount() == themes * pictures ? 0 : 1;
}
