// Captions from the photos and a theme ordered by date taken, over a theme of many photos
// (each a real JPEG whose header holds EXIF, XMP and IPTC, made 8 MiB long by a sparse tail
// after its scan, as a camera's file is): the time per photo and the bytes each read takes.
// The photos are in the theme in the reverse of the order taken, so every one moves.
// Usage: bench_photometa [photos]

#include "meta/captionfill.h"
#include "meta/jpeghead.h"
#include "meta/pictureorder.h"
#include "metafixture.h"
#include "model/project.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>

using namespace fotolist;
using namespace metafixture;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 5000;
    QTemporaryDir dir;

    QElapsedTimer clock;
    clock.start();
    Project project;
    project.NewProject(dir.path());
    project.setThemeNode(project.AddThemeNode());
    qint64 headBytes = 0;
    for (int i = 0; i < count; ++i) {
        const QByteArray date = QStringLiteral("2024:07:%1 %2:%3:%4")
                                    .arg(1 + (count - i) / 86400 % 28, 2, 10, QLatin1Char('0'))
                                    .arg((count - i) / 3600 % 24, 2, 10, QLatin1Char('0'))
                                    .arg((count - i) / 60 % 60, 2, 10, QLatin1Char('0'))
                                    .arg((count - i) % 60, 2, 10, QLatin1Char('0'))
                                    .toLatin1();
        const QByteArray photo
            = jpegWith({exifSegment({{ImageDescription, 2, ascii("OLYMPUS DIGITAL CAMERA")}},
                                    {{DateTimeOriginal, 2, ascii(date)}}),
                        xmpSegment(xmpAlt(
                            QStringLiteral("title"),
                            {{QStringLiteral("x-default"), QStringLiteral("Снимок %1").arg(i)}})),
                        iptcSegment(QStringLiteral("Подпись %1").arg(i).toUtf8(), true)});
        const QString file
            = dir.filePath(QStringLiteral("IMG_%1.jpg").arg(i, 5, 10, QLatin1Char('0')));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(photo) != photo.size()
            || !f.resize(qint64(8) << 20)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        if (i == 0) {
            QByteArray head;
            jpeghead::readHead(file, &head, nullptr);
            headBytes = head.size();
        }
        project.AddPicNode(file, false);
    }
    const qint64 makeMs = clock.restart();

    const CaptionFill fill = fillCaptionsFromPhotos(project, {project.ThemeNode()});
    const qint64 captionsMs = clock.restart();
    orderPictures(project, project.ThemeNode(), PictureOrder::DateTaken);
    const qint64 dateMs = clock.restart();
    orderPictures(project, project.ThemeNode(), PictureOrder::FileName);
    const qint64 nameMs = clock.restart();

    std::printf("photos: %d of 8 MiB each, header %lld bytes (made in %lld ms)\n", count,
                static_cast<long long>(headBytes), static_cast<long long>(makeMs));
    std::printf("captions from the photos: %d filled in %lld ms, %.1f us per photo\n", fill.filled,
                static_cast<long long>(captionsMs), captionsMs * 1000.0 / count);
    std::printf("order by date taken (every photo moves): %lld ms, %.1f us per photo\n",
                static_cast<long long>(dateMs), dateMs * 1000.0 / count);
    std::printf("order by file name (every photo moves back): %lld ms, %.1f us per photo\n",
                static_cast<long long>(nameMs), nameMs * 1000.0 / count);
    return 0;
}
