#pragma once

#include <QString>
#include <QStringList>

class QDialog;
class QFileDialog;
class QUrl;
class QWidget;

namespace fotolist {

// What a file dialog is asked for. Filters are in Qt's form: "Text (*.a *.b);;Other (*.c)".
struct FileDialogRequest {
    QString caption;
    QStringList filters;
    QString defaultSuffix;
    QString directory; // the folder shown first; empty for the platform's choice
    QString selectedFile; // the name proposed in the file name box
    bool multiple = false;
    bool confirmOverwrite = true; // save dialogs only
    bool preview = false; // open dialogs: a pane beside the list shows the picture chosen
    QStringList sidebarFolders; // offered in the side bar after the platform's own places
};

// The open dialog's title when a request gives none, and the save dialog's.
extern const QString OpenDialogCaption;
extern const QString SaveDialogCaption;

// The folder a file dialog starts in: the given one when it is a folder on an ordinary file
// system, otherwise the home folder. A dialog reads its start folder before it can be used,
// and a folder under /proc, /sys or /dev (or on another kernel file system) can block that
// read or list thousands of pseudo files.
QString saneStartFolder(const QString &folder);

// Every modal dialog and message box of the main window goes through here, so that tests
// answer them without a window on the screen. Message texts may hold "\r" or "\r\n" line
// breaks, as the program's messages are written.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen files, full names; empty when cancelled.
    virtual QStringList openFileNames(QWidget *parent, const FileDialogRequest &request) = 0;
    // The chosen file, full name; empty when cancelled.
    virtual QString saveFileName(QWidget *parent, const FileDialogRequest &request) = 0;
    // The chosen folder; empty when cancelled.
    virtual QString existingDirectory(QWidget *parent, const QString &prompt, const QString &start)
        = 0;
    // A question with the buttons Yes and No: true for Yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text) = 0;
    // A message with an OK button and a warning icon (it asks nothing).
    virtual void warning(QWidget *parent, const QString &title, const QString &text) = 0;
    // An error message.
    virtual void error(QWidget *parent, const QString &title, const QString &text) = 0;
    // The size chooser: a row of the picture sizes, or -1 when cancelled.
    virtual int chooseSize(QWidget *parent) = 0;
    // A warning with an exclamation icon and the buttons Yes and No; either answer only
    // closes it. By default the plain warning.
    virtual void warningYesNo(QWidget *parent, const QString &title, const QString &text)
    {
        warning(parent, title, text);
    }
    // A report with an OK button and an information icon. By default the plain warning.
    virtual void information(QWidget *parent, const QString &title, const QString &text)
    {
        warning(parent, title, text);
    }
    // A question with a button for each of choices, the last one cancelling (also Esc and
    // closing the box): the index of the button pressed. By default cancelled.
    virtual int choose(QWidget *parent, const QString &title, const QString &text,
                       const QStringList &choices)
    {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(text);
        return int(choices.size()) - 1;
    }
    // Shows one of the program's own windows modally until the user closes it; the result
    // is the dialog's. By default the dialog's own exec().
    virtual int execModal(QDialog *dialog);
    // A password (or another secret a server asks for) typed into a field that shows dots:
    // false when cancelled. The answer is the caller's to wipe; nothing keeps it. By default
    // cancelled.
    virtual bool password(QWidget *parent, const QString &title, const QString &prompt, bool echo,
                          QString *answer)
    {
        Q_UNUSED(parent);
        Q_UNUSED(title);
        Q_UNUSED(prompt);
        Q_UNUSED(echo);
        Q_UNUSED(answer);
        return false;
    }
    // Hands a page to the user's browser (a local file as a file URL, which no shell reads):
    // false when the desktop has nothing to open it with. By default nothing is opened.
    virtual bool openUrl(QWidget *parent, const QUrl &url)
    {
        Q_UNUSED(parent);
        Q_UNUSED(url);
        return false;
    }
};

// The real dialogs: QFileDialog, QMessageBox and the size chooser window.
class QtDialogs : public Dialogs {
public:
    QStringList openFileNames(QWidget *parent, const FileDialogRequest &request) override;
    QString saveFileName(QWidget *parent, const FileDialogRequest &request) override;
    QString existingDirectory(QWidget *parent, const QString &prompt,
                              const QString &start) override;
    bool question(QWidget *parent, const QString &title, const QString &text) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void error(QWidget *parent, const QString &title, const QString &text) override;
    int chooseSize(QWidget *parent) override;
    void warningYesNo(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    int choose(QWidget *parent, const QString &title, const QString &text,
               const QStringList &choices) override;
    int execModal(QDialog *dialog) override;
    bool openUrl(QWidget *parent, const QUrl &url) override;
    bool password(QWidget *parent, const QString &title, const QString &prompt, bool echo,
                  QString *answer) override;
};

// Sets up a file dialog as the request asks: Qt's own dialog (which speaks the program's
// language), its title, filters, start folder and proposed file, and the picture pane.
void prepareFileDialog(QFileDialog &dialog, const FileDialogRequest &request, bool save);

// "\r\n" and lone "\r" as the line breaks a message box shows.
QString messageText(const QString &text);

} // namespace fotolist
