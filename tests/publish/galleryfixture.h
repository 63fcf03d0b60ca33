#pragma once

// A small project and its built gallery for the publish tests: themes of pictures with
// captions, a theme page and a picture page template, built with the core's run.

#include "../fakeprogress.h"
#include "../testfiles.h"
#include "model/project.h"
#include "project/projectfile.h"
#include "publishhooks.h"
#include "run/galleryrun.h"

#include <QDir>
#include <QMap>
#include <QStringList>

namespace galleryfixture {

using namespace fotolist;

// Every file below root by its path and bytes' hash (links and folders by their kind),
// with the names given left out.
inline QMap<QString, QByteArray> files(const QString &root, const QStringList &without = {})
{
    QMap<QString, QByteArray> all = testfiles::snapshot(root);
    for (const QString &name : without)
        all.remove(name);
    return all;
}

// themes x pictures pictures, each a distinct grey, in folder/src; the gallery goes to
// folder/out.
inline bool makeProject(Project &project, const QString &folder, int themes, int pictures)
{
    QDir().mkpath(folder + "/src");
    const QString themeTemplate = folder + "/theme.htm";
    const QString picTemplate = folder + "/pic.htm";
    const QString listTemplate = folder + "/index.htm";
    if (!testfiles::writeFile(themeTemplate, "<h1>~InsertThemeCaption~</h1>~InsertTable~\n")
        || !testfiles::writeFile(picTemplate, "<p>~InsertTable~</p>\n")
        || !testfiles::writeFile(listTemplate,
                                 "<ul><a href=\"~InsertPathTheme~\">~InsertListThemeCaption~</a>"
                                 "</ul>\n"))
        return false;
    project.NewProject(folder);
    project.projectObject()->SetPath(folder + "/out");
    project.projectObject()->SetTemplate(listTemplate);
    for (int t = 0; t < themes; ++t) {
        KpNode *theme = project.AddThemeNode(QStringLiteral("Тема %1").arg(t));
        project.setThemeNode(theme);
        zeObject(theme)->SetPath(QStringLiteral("theme%1").arg(t));
        zeObject(theme)->SetTemplate(themeTemplate);
        zeObject(theme)->SetPicTemplate(picTemplate);
        for (int p = 0; p < pictures; ++p) {
            const QString file = QStringLiteral("%1/src/t%2p%3.jpg").arg(folder).arg(t).arg(p);
            if (!testfiles::writeJpeg(file, 320, 240, std::uint8_t(40 + t * 30 + p * 7)))
                return false;
            KpNode *pic = project.AddPicNode(file, false);
            picObject(pic)->SetCaption(QStringLiteral("Картинка %1-%2").arg(t).arg(p));
        }
    }
    QString error;
    return SaveProject(project, folder + "/p.kpg", &error);
}

inline bool build(Project &project)
{
    FakeProgress progress;
    RunOptions options;
    options.threads = 1;
    return RunGallery(project, progress, options) == RunOutcome::Finished;
}

// The answers of a publish's surroundings, set by the test; what it was told, kept.
class Hooks : public PublishHooks {
public:
    bool acceptHost = false;
    bool replace = false;
    QStringList fingerprints;
    QStringList confirmQuestions;
    QStringList started;
    QStringList warnings;
    QStringList secrets;

    bool acceptHostKey(const QString &, const QString &fingerprint) override
    {
        fingerprints << fingerprint;
        return acceptHost;
    }
    bool askSecret(const QString &prompt, bool, QByteArray *) override
    {
        secrets << prompt;
        return false;
    }
    bool confirmReplace(const QString &, const QStringList &paths) override
    {
        confirmQuestions << paths;
        return replace;
    }
    bool stopRequested() override { return false; }
    void fileStarted(const QString &path) override { started << path; }
    void warning(const QString &text) override { warnings << text; }
};

} // namespace galleryfixture
