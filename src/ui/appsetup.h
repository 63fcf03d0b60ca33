#pragma once

#include <QString>

namespace fotolist {

// The application title: the program's name for the task, which the progress window extends
// by the percentage while a run works. It is kept apart from Qt's display name on purpose:
// Qt appends a display name to every window title ("title — name"), and each window's title
// is to be exactly its own. The display name stays empty.
QString applicationTitle();
void setApplicationTitle(const QString &title);

// Loads Qt's own Russian texts (the buttons and labels of the file dialogs and message boxes:
// "Открыть", "Отмена", "Папка", "Имя файла") from the system's Qt translations folder and
// installs them in the application. False when the translations are not installed; the
// dialogs then speak English.
bool installQtTranslations();
// The translations folder that installQtTranslations reads.
QString qtTranslationsFolder();

} // namespace fotolist
