#include "appsetup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <QVariant>

namespace fotolist {

namespace {

const char TitleProperty[] = "fotolistApplicationTitle";

} // namespace

QString applicationTitle()
{
    if (!QCoreApplication::instance())
        return QString();
    return QCoreApplication::instance()->property(TitleProperty).toString();
}

void setApplicationTitle(const QString &title)
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->setProperty(TitleProperty, title);
    // An empty display name is one Qt never appends to a window's title.
    if (!QGuiApplication::applicationDisplayName().isEmpty())
        QGuiApplication::setApplicationDisplayName(QString());
}

QString qtTranslationsFolder()
{
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

bool installQtTranslations()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    // The interface is Russian whatever the desktop's language, so the language is fixed.
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("qtbase_ru"), qtTranslationsFolder())) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace fotolist
