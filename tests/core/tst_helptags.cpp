#include "fakeprogress.h"
#include "model/project.h"
#include "run/galleryrun.h"
#include "testfiles.h"
#include "text/cp1251.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

using namespace fotolist;

namespace {

// The tags the help names while saying that a run leaves them as they are: one it only
// marks in the template viewer, the two the navigator is built with, and a misspelt one.
const QSet<QString> NamedAsKept
    = {"~InsertPicCaption~", "~NavItem~", "~NavText~", "~InsertCaptoin~"};

QSet<QString> tagsOfHelp()
{
    const QString help
        = QString::fromUtf8(testfiles::readAll(FOTOLIST_SOURCE_DIR "/help/index.html"));
    QSet<QString> tags;
    QRegularExpressionMatchIterator it = QRegularExpression("~[A-Za-z0-9]+~").globalMatch(help);
    while (it.hasNext())
        tags.insert(it.next().captured());
    return tags;
}

} // namespace

// The help names exactly the tags a run fills in. Each tag it names goes into every template,
// the cells' too, once (inside a link, as the link tags want); a gallery is made, and the
// places the tag is left in on its pages are counted against those of a tag no run knows: a
// tag the run fills in is left in fewer, one the help names as kept in as many.
class tst_HelpTags : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QStringList m_pictures;
    int m_runs = 0;

    // How often the tag is left on the pages of a gallery whose templates hold it once each.
    int leftOnPages(const QString &tag)
    {
        // What every page template holds besides: the table (in either form) and the theme
        // list's element.
        const QString table = tag.compare("~InsertPlainTable~", Qt::CaseInsensitive) == 0
            ? tag
            : QString("~InsertTable~");
        // A tag of the theme list's element goes into it.
        const QString inList = tag.startsWith("~InsertListTheme", Qt::CaseInsensitive)
                && tag.compare("~InsertListThemeCaption~", Qt::CaseInsensitive) != 0
            ? " " + tag
            : QString();
        const QString fixed = table + "\r\n<a href=\"~InsertPathTheme~\">~InsertListThemeCaption~"
            + inList + "</a>";
        const QString link = QString("<a href=\"%1\">.</a>").arg(tag);
        QString text = "<html><body>\r\n" + fixed + "\r\n";
        if (!fixed.contains(tag, Qt::CaseInsensitive))
            text += link + "\r\n";
        text += "</body></html>\r\n";
        const QString cell = "<td>" + link + "</td>";
        const QString run = m_dir.filePath(QString("run%1").arg(++m_runs));
        const QString templateFile = run + "/all.htm";
        if (!QDir().mkpath(run) || !testfiles::writeFile(templateFile, cp1251::fromUnicode(text)))
            return -1;

        Project project;
        project.NewProject(run);
        project.projectObject()->SetPath(run + "/out");
        project.projectObject()->SetTemplate(templateFile);
        project.setCell(cell);
        project.setCellPic(cell);
        // Two themes, of ten pictures (two pages of nine at most) and of one: the navigator has
        // pages to list, and there are pages with neighbours and pages without.
        for (int t = 0; t < 2; ++t) {
            KpNode *node = project.AddThemeNode();
            project.setThemeNode(node);
            zeObject(node)->SetCaption(QString("Тема %1").arg(t));
            zeObject(node)->SetPath(QString("t%1").arg(t));
            zeObject(node)->SetTemplate(templateFile);
            zeObject(node)->SetPicTemplate(templateFile);
            for (int i = t * 10; i < (t == 0 ? 10 : 11); ++i)
                project.AddPicNode(m_pictures[i], false);
        }
        FakeProgress progress;
        if (RunGallery(project, progress, RunOptions {true, 1}) != RunOutcome::Finished
            || !progress.errors.isEmpty())
            return -1;

        int left = 0;
        QDirIterator it(run + "/out", {"*.htm"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            left
                += cp1251::toUnicode(testfiles::readAll(it.next())).count(tag, Qt::CaseInsensitive);
        return left;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        for (int i = 0; i < 11; ++i) {
            m_pictures << m_dir.filePath(QString("p%1.jpg").arg(i));
            QVERIFY(testfiles::writeJpeg(m_pictures.last(), 40, 30));
        }
    }

    void everyNamedTagIsFilledIn()
    {
        const QSet<QString> tags = tagsOfHelp();
        QVERIFY(tags.contains("~InsertCaption~"));
        const int unknown = leftOnPages("~NoSuchTag~");
        // The list page, three theme pages and eleven picture pages, and the cells on them.
        QCOMPARE(unknown, 15 + 11 + 11);

        QStringList wrong;
        for (const QString &tag : tags) {
            const int left = leftOnPages(tag);
            if (NamedAsKept.contains(tag) ? left != unknown : (left < 0 || left >= unknown))
                wrong << QString("%1: left %2 times of %3").arg(tag).arg(left).arg(unknown);
        }
        wrong.sort();
        QVERIFY2(wrong.isEmpty(), qPrintable("named by the help, but " + wrong.join("; ")));
    }
};

QTEST_GUILESS_MAIN(tst_HelpTags)
#include "tst_helptags.moc"
