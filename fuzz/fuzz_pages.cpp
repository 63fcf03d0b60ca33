// The page steps: templates and captions from the input, a full run of one theme whose
// pictures are already made, so only the pages are written. The buffer's own searches are
// driven over the template as well.
//
// Input: five control bytes (picture count, layout row, link target, which templates are
// used, which search of the buffer is driven), then NUL-separated fields: theme template, picture
// template, list template, cell, picture cell, project caption, theme caption, two back-link files,
// picture captions.
//
// The run reads its templates from files and writes its pages to files, so both live in a
// folder in RAM made once (fuzzcommon::scratchFolder); the pictures are made once and stay.
// Each input drives one of the buffer's searches, chosen by its fifth byte: driving all of
// them (every tag, both kinds, three replacements) took four fifths of the time.
#include "fuzzcommon.h"
#include "image/jpegcodec.h"
#include "model/project.h"
#include "pages/kphtml.h"
#include "pages/presets.h"
#include "run/galleryrun.h"
#include "run/runprogress.h"

#include <QDir>
#include <QFile>
#include <QList>

using namespace fotolist;
using fuzzcommon::fail;
using fuzzcommon::writeFile;

namespace {

// Names a camera, a phone or a user may give, including ones that look like tags or links.
const char *const PictureNames[] = {
    "p1.jpg",      "снимок 2.JPG",     "a#b%c?.jpg",    "q'\"<>&.jpg", "x.y.z.jpeg",     "noext",
    ".hidden.jpg", "~InsertNext~.jpg", "~InsertPrior~", "tn_p.jpg",    "<A HREF=x>.jpg", "日本.jpg",
};
constexpr int PictureCount = int(sizeof(PictureNames) / sizeof(PictureNames[0]));

struct Setup {
    QString root;
    QString sources;
    QString templates;
    QString output;
    QString themeFolder;
};

Setup *setup()
{
    static Setup *s = [] {
        auto *created = new Setup;
        const QString root = fuzzcommon::scratchFolder(QStringLiteral("pages"));
        created->root = root;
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
            fail("the test picture does not encode", error);
        for (const char *name : PictureNames) {
            const QString fileName = QString::fromUtf8(name);
            for (const QString &path :
                 {created->sources + fileName, created->themeFolder + fileName,
                  created->themeFolder + QStringLiteral("tn_") + fileName})
                writeFile(path, jpeg);
        }
        return created;
    }();
    return s;
}

// A search of the buffer ends, whatever the replacement.
void search(const QString &text, unsigned choice)
{
    static const QList<QString> tags = [] {
        QList<QString> all(TemplateTags.begin(), TemplateTags.end());
        all << QStringLiteral("~InsertBack0~");
        return all;
    }();
    const QString &tag = tags.at(int(choice % unsigned(tags.size())));
    const int kind = (choice / unsigned(tags.size())) % 2 ? int(ekLink) : int(ekNone);
    const unsigned replacement = (choice / unsigned(tags.size()) / 2) % 3;
    TKpHTML buffer;
    buffer.SetText(text);
    const qint64 limit = 4 * qint64(text.size()) + 16;
    qint64 steps = 0;
    for (;;) {
        const QString found = buffer.FindTag(tag, kind);
        if (found.isEmpty())
            break;
        if (buffer.GetFound() != found && replacement == 0)
            fail("GetFound differs from what FindTag found");
        buffer.ReplaceFound(replacement == 0       ? found + tag
                                : replacement == 1 ? QString()
                                                   : QStringLiteral("&nbsp;"));
        if (++steps > limit)
            fail("the search does not end");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 5)
        return 0;
    Setup *s = setup();
    // Most inputs name up to three pictures (a first, a middle and a last one for the
    // neighbour links); a first byte from 240 up (one input in sixteen) names up to all
    // twelve, enough for a second row and a theme of two pages. The run's cost grows with its
    // pictures, and row and page breaks need only a few inputs to be reached.
    const int pictures = data[0] < 240 ? 1 + data[0] % 3 : 1 + data[0] % PictureCount;
    const int layout = data[1] % 6 - 1; // -1 and 4 are outside the table
    const int target = data[2] % 7 - 1;
    const unsigned flags = data[3];
    const unsigned searchChoice = data[4];
    const QList<QByteArray> fields
        = QByteArray(reinterpret_cast<const char *>(data) + 5, qsizetype(size - 5)).split('\0');
    const auto field = [&](int i) { return i < fields.size() ? fields.at(i) : QByteArray(); };
    const auto text = [&](int i) { return QString::fromUtf8(field(i)); };

    search(QString::fromUtf8(field(0)), searchChoice);

    const QString themeTemplate = s->templates + QStringLiteral("theme.htm");
    const QString picTemplate = s->templates + QStringLiteral("pic.htm");
    const QString listTemplate = s->templates + QStringLiteral("index.htm");
    // Mutations mostly leave some templates as they were: those are not written again, nor
    // those the run will not read (no picture pages, no list page). Only a hash of each is
    // kept, since memory kept from one input to the next makes libFuzzer suspect a leak and
    // run the input once more under the leak checker.
    static std::size_t written[3] = {0, 0, 0};
    const QString templateFiles[3] = {themeTemplate, picTemplate, listTemplate};
    const bool used[3] = {true, (flags & 1) != 0, (flags & 2) != 0};
    for (int i = 0; i < 3; ++i) {
        if (!used[i])
            continue;
        const QByteArray bytes = field(i);
        const std::size_t stamp = qHash(bytes, std::size_t(bytes.size())) | 1;
        if (written[i] != stamp) {
            writeFile(templateFiles[i], bytes);
            written[i] = stamp;
        }
    }

    Project project;
    project.NewProject(s->root);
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
        KpNode *picNode
            = project.AddPicNode(s->sources + QString::fromUtf8(PictureNames[i]), false);
        TZeZozirevPic *pic = picObject(picNode);
        pic->SetCaption(text(9 + i));
        pic->SetExecuted(true);
    }

    fuzzcommon::QuietProgress progress;
    fuzzcommon::refuseThreads = true;
    RunOptions oneThread;
    oneThread.threads = 1;
    const RunOutcome outcome = RunGallery(project, progress, oneThread);
    fuzzcommon::refuseThreads = false;
    if (progress.finished != 1 || (outcome == RunOutcome::Failed) != (progress.errors > 0))
        fail("the run ended without saying so, or failed without a message");
    if (outcome == RunOutcome::Stopped)
        fail("a run that was never asked to stop stopped");
    return 0;
}
