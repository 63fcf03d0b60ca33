// The page steps: templates and captions from the input, a full run of one theme whose
// pictures are already made, so only the pages are written. The buffer's own searches are
// driven over the template as well.
//
// Input: four control bytes (picture count, layout row, link target, which templates are
// used), then NUL-separated fields: theme template, picture template, list template, cell,
// picture cell, project caption, theme caption, two back-link files, picture captions.
#include "gallery/galleryrun.h"
#include "gallery/jpegcodec.h"
#include "gallery/kphtml.h"
#include "gallery/presets.h"
#include "gallery/runprogress.h"
#include "model/project.h"

#include <QDir>
#include <QFile>
#include <QList>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

using namespace fotolist;

namespace {

// Names a camera, a phone or a user may give, including ones that look like tags or links.
const char *const PictureNames[] = {
    "p1.jpg", "снимок 2.JPG", "a#b%c?.jpg", "q'\"<>&.jpg", "x.y.z.jpeg", "noext",
    ".hidden.jpg", "~InsertNext~.jpg", "~InsertPrior~", "tn_p.jpg", "<A HREF=x>.jpg", "日本.jpg",
};
constexpr int PictureCount = int(sizeof(PictureNames) / sizeof(PictureNames[0]));

class QuietProgress : public RunProgress
{
public:
    void Start(const QString &, int) override {}
    void SetProgress(int) override {}
    bool StopRequested() const override { return false; }
    bool confirmStop() override { return true; }
    void clearStopRequest() override {}
    void reportError(const RunError &) override { ++errors; }
    void Finish() override { ++finished; }
    int errors = 0;
    int finished = 0;
};

struct Setup
{
    QTemporaryDir dir;
    QString sources;
    QString templates;
    QString output;
    QString themeFolder;
};

Setup *setup()
{
    static Setup *s = [] {
        auto *created = new Setup;
        const QString root = created->dir.path();
        created->sources = root + QStringLiteral("/sources/");
        created->templates = root + QStringLiteral("/templates/");
        created->output = root + QStringLiteral("/out");
        created->themeFolder = created->output + QStringLiteral("/theme/");
        QDir().mkpath(created->sources);
        QDir().mkpath(created->templates);
        QDir().mkpath(created->themeFolder);
        RgbImage image;
        image.width = 4;
        image.height = 3;
        image.pixels.assign(4 * 3 * 3, 128);
        QByteArray jpeg;
        QString error;
        if (!encodeJpeg(image, 90, &jpeg, &error))
            std::abort();
        for (const char *name : PictureNames) {
            const QString fileName = QString::fromUtf8(name);
            for (const QString &path : {created->sources + fileName, created->themeFolder + fileName,
                                        created->themeFolder + QStringLiteral("tn_") + fileName}) {
                QFile f(path);
                if (!f.open(QIODevice::WriteOnly) || f.write(jpeg) != jpeg.size())
                    std::abort();
            }
        }
        return created;
    }();
    return s;
}

void writeFile(const QString &fileName, const QByteArray &bytes)
{
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        std::abort();
}

// Every search of the buffer ends, whatever the replacement.
void searchAll(const QString &text)
{
    QList<QString> tags(TemplateTags.begin(), TemplateTags.end());
    tags << QStringLiteral("~InsertBack0~");
    for (const QString &tag : tags) {
        for (int kind : {int(ekNone), int(ekLink)}) {
            for (int replacement = 0; replacement < 3; ++replacement) {
                TKpHTML buffer;
                buffer.SetText(text);
                const qint64 limit = 4 * qint64(text.size()) + 16;
                qint64 steps = 0;
                for (;;) {
                    const QString found = buffer.FindTag(tag, kind);
                    if (found.isEmpty())
                        break;
                    if (buffer.GetFound() != found && replacement == 0) {
                        std::fprintf(stderr, "GetFound differs from what FindTag found\n");
                        std::abort();
                    }
                    buffer.ReplaceFound(replacement == 0   ? found + tag
                                        : replacement == 1 ? QString()
                                                           : QStringLiteral("&nbsp;"));
                    if (++steps > limit) {
                        std::fprintf(stderr, "the search does not end\n");
                        std::abort();
                    }
                }
            }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 4)
        return 0;
    Setup *s = setup();
    const int pictures = 1 + data[0] % PictureCount;
    const int layout = data[1] % 6 - 1; // -1 and 4 are outside the table
    const int target = data[2] % 7 - 1;
    const unsigned flags = data[3];
    const QList<QByteArray> fields =
        QByteArray(reinterpret_cast<const char *>(data) + 4, qsizetype(size - 4)).split('\0');
    const auto field = [&](int i) { return i < fields.size() ? fields.at(i) : QByteArray(); };
    const auto text = [&](int i) { return QString::fromUtf8(field(i)); };

    searchAll(QString::fromUtf8(field(0)));

    const QString themeTemplate = s->templates + QStringLiteral("theme.htm");
    const QString picTemplate = s->templates + QStringLiteral("pic.htm");
    const QString listTemplate = s->templates + QStringLiteral("index.htm");
    writeFile(themeTemplate, field(0));
    writeFile(picTemplate, field(1));
    writeFile(listTemplate, field(2));

    Project project;
    project.NewProject(s->dir.path());
    if (flags & 4)
        project.setCell(text(3));
    if (flags & 8)
        project.setCellPic(text(4));
    TZeZozirev *root = project.projectObject();
    root->SetCaption(text(5));
    root->SetPath(s->output);
    root->SetTemplate((flags & 2) ? listTemplate : QString());
    project.AddBackRow(1, text(7));
    project.AddBackRow(int(flags >> 4) - 2, text(8));

    KpNode *themeNode = project.AddThemeNode();
    project.setThemeNode(themeNode);
    TZeZozirev *theme = zeObject(themeNode);
    theme->SetCaption(text(6));
    theme->SetPath(QStringLiteral("theme"));
    theme->SetTemplate(themeTemplate);
    theme->SetPicTemplate((flags & 1) ? picTemplate : QString());
    theme->SetColsRowsIndex(layout);
    theme->SetTargetIndex(target);
    for (int i = 0; i < pictures; ++i) {
        KpNode *picNode = project.AddPicNode(s->sources + QString::fromUtf8(PictureNames[i]), false);
        TZeZozirevPic *pic = picObject(picNode);
        pic->SetCaption(text(9 + i));
        pic->SetExecuted(true);
    }

    QuietProgress progress;
    const RunOutcome outcome = RunGallery(project, true, progress, 1);
    if (progress.finished != 1 || (outcome == RunOutcome::Failed) != (progress.errors > 0)) {
        std::fprintf(stderr, "the run ended without saying so, or failed without a message\n");
        std::abort();
    }
    return 0;
}
