#include "dialogs.h"

#include "previewpicture.h"
#include "resizepicall.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStorageInfo>
#include <QUrl>
#include <QVBoxLayout>

namespace fotolist {

QString messageText(const QString &text)
{
    QString result = text;
    // The pairs go first: replacing lone CRs first would turn "a\r\nb" into two line breaks.
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

// The extern declarations in the header give these constants external linkage; a namespace-level
// const would otherwise be private to this source.
const QString OpenDialogCaption = QStringLiteral("Открыть");
const QString SaveDialogCaption = QStringLiteral("Сохранить как");

namespace {

// A message box is as wide as its text; a short text ("Остановить процесс?") under a longer
// title got a box whose title bar cut the title. The box is made wide enough for it, with
// room for the title bar's buttons.
void fitTitle(QMessageBox &box)
{
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid)
        return;
    QFont titleFont = box.font();
    titleFont.setBold(true);
    const int wanted = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 120;
    grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, grid->columnCount());
}

bool onKernelFileSystem(const QString &path)
{
    static const QStringList underKernel
        = {QStringLiteral("/proc"), QStringLiteral("/sys"), QStringLiteral("/dev")};
    for (const QString &root : underKernel) {
        // The added slash limits the match to whole folder names: "/dev/shm" is under "/dev",
        // "/devices" is not.
        if (path == root || path.startsWith(root + QLatin1Char('/')))
            return true;
    }
    // Pseudo file systems mounted elsewhere.
    static const QList<QByteArray> pseudo = {
        "proc",      "sysfs",   "devtmpfs",    "devpts",   "debugfs",   "tracefs",    "securityfs",
        "cgroup",    "cgroup2", "pstore",      "bpf",      "configfs",  "fusectl",    "mqueue",
        "hugetlbfs", "autofs",  "binfmt_misc", "efivarfs", "selinuxfs", "rpc_pipefs", "nfsd"};
    // Asks for the type of the mount that holds path, so a debugfs mounted under "/mnt" is
    // recognized too. Paths under the three roots were answered above without this query.
    return pseudo.contains(QStorageInfo(path).fileSystemType());
}

// The picture pane of the picture dialog: the file under the cursor, decoded at the DCT
// scale that fits the pane, and its size.
class PicturePane : public QWidget {
public:
    explicit PicturePane(QWidget *parent)
        : QWidget(parent)
        , m_picture(new PreviewPicture(this))
        , m_size(new QLabel(this))
    {
        setObjectName(QStringLiteral("picturePane"));
        m_picture->setObjectName(QStringLiteral("vPic"));
        // A fixed size keeps the dialog's layout from shifting with each picture.
        m_picture->setFixedSize(200, 180);
        m_size->setObjectName(QStringLiteral("lblSize"));
        m_size->setAlignment(Qt::AlignCenter);
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 0, 0, 0);
        layout->addWidget(m_picture);
        layout->addWidget(m_size);
        layout->addStretch();
    }

    void show(const QString &fileName)
    {
        const QFileInfo info(fileName);
        m_picture->clear();
        m_size->clear();
        // Only a regular file is read: a FIFO or a device would block the dialog.
        if (fileName.isEmpty() || !info.isFile() || onKernelFileSystem(info.absolutePath()))
            return;
        m_picture->showFile(fileName, [this](bool ok, const QString &) {
            if (ok)
                m_size->setText(QStringLiteral("%1 x %2")
                                    .arg(m_picture->pictureSize().width())
                                    .arg(m_picture->pictureSize().height()));
        });
    }

private:
    PreviewPicture *m_picture;
    QLabel *m_size;
};

} // namespace

QString saneStartFolder(const QString &folder)
{
    QString path = folder;
    // Trailing slashes are dropped for the tests only, "/home/a//" becoming "/home/a"; the size
    // check keeps the root "/" from becoming empty.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        const QString absolute = QDir::cleanPath(info.absoluteFilePath());
        // Both forms of the path are tested. Cleaning turns "/home/../proc" into "/proc", while a
        // link in the home folder that leads to "/proc" shows only in the canonical path. An
        // accepted folder is returned exactly as given, which prepareFileDialog relies on when it
        // compares.
        if (info.isDir() && !onKernelFileSystem(absolute)
            && !onKernelFileSystem(QDir::cleanPath(info.canonicalFilePath())))
            return folder;
    }
    return QDir::homePath();
}

void prepareFileDialog(QFileDialog &dialog, const FileDialogRequest &request, bool save)
{
    // Comes first because Qt wants this option set before other properties. The pane below also
    // needs the layout of Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setWindowTitle(!request.caption.isEmpty() ? request.caption
                              : save                 ? SaveDialogCaption
                                                     : OpenDialogCaption);
    dialog.setNameFilters(request.filters);
    dialog.setDefaultSuffix(request.defaultSuffix);
    // Both the start folder and the folder of a proposed full name are read at once.
    dialog.setDirectory(saneStartFolder(request.directory));
    if (!request.selectedFile.isEmpty()) {
        // Selecting a full name would move the dialog to that name's folder. If saneStartFolder
        // answers with a different folder, that one was refused, so only the bare name is proposed
        // in the start folder set above: "/proc/1/a.txt" becomes "a.txt".
        const QFileInfo proposed(request.selectedFile);
        if (proposed.isAbsolute()
            && saneStartFolder(proposed.absolutePath()) != proposed.absolutePath())
            dialog.selectFile(proposed.fileName());
        else
            dialog.selectFile(request.selectedFile);
    }
    if (!request.sidebarFolders.isEmpty()) {
        // Qt saves the side bar, when the dialog goes, in settings that every Qt program of the
        // user shares: the places added here are taken out again as the dialog closes.
        const QList<QUrl> own = dialog.sidebarUrls();
        QList<QUrl> added;
        for (const QString &folder : request.sidebarFolders) {
            const QUrl place = QUrl::fromLocalFile(folder);
            // A place the side bar already has stays out of added; otherwise the removal on
            // closing would delete the user's own entry.
            if (!own.contains(place) && !added.contains(place))
                added.append(place);
        }
        dialog.setSidebarUrls(own + added);
        QFileDialog *shown = &dialog;
        // finished comes on accepting and cancelling alike, while the dialog still exists. The
        // lambda copies added, since the local list is gone by then.
        QObject::connect(shown, &QDialog::finished, shown, [shown, added] {
            QList<QUrl> places = shown->sidebarUrls();
            for (const QUrl &place : added)
                places.removeAll(place);
            shown->setSidebarUrls(places);
        });
    }
    if (request.preview && !save) {
        // If the layout is not a grid, the dialog simply works without the pane.
        if (auto *grid = qobject_cast<QGridLayout *>(dialog.layout())) {
            auto *pane = new PicturePane(&dialog);
            // Takes a new column across the full height: in a grid of 4 rows and 3 columns, column
            // 3 and rows 0 to 3.
            grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
            QObject::connect(&dialog, &QFileDialog::currentChanged, pane,
                             [pane](const QString &file) { pane->show(file); });
            // The pane takes its room beside the list, not out of it: the file names and
            // their sizes stay readable.
            dialog.resize(dialog.width() + pane->sizeHint().width(), dialog.height());
        }
    }
}

QStringList QtDialogs::openFileNames(QWidget *parent, const FileDialogRequest &request)
{
    QFileDialog dialog(parent);
    prepareFileDialog(dialog, request, false);
    dialog.setFileMode(request.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted)
        return QStringList();
    return dialog.selectedFiles();
}

QString QtDialogs::saveFileName(QWidget *parent, const FileDialogRequest &request)
{
    QFileDialog dialog(parent);
    prepareFileDialog(dialog, request, true);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Qt's option is the negative one, so the request's flag is inverted.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().first();
}

QString QtDialogs::existingDirectory(QWidget *parent, const QString &prompt, const QString &start)
{
    // This static call builds its own dialog, so prepareFileDialog plays no part and the start
    // folder and options are given here.
    return QFileDialog::getExistingDirectory(parent, prompt, saneStartFolder(start),
                                             QFileDialog::ShowDirsOnly
                                                 | QFileDialog::DontUseNativeDialog);
}

bool QtDialogs::question(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Question, title, messageText(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    fitTitle(box);
    return box.exec() == QMessageBox::Yes;
}

bool QtDialogs::password(QWidget *parent, const QString &title, const QString &prompt, bool echo,
                         QString *answer)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(messageText(prompt));
    dialog.setTextEchoMode(echo ? QLineEdit::Normal : QLineEdit::Password);
    dialog.setInputMode(QInputDialog::TextInput);
    dialog.setMinimumWidth(360);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *answer = dialog.textValue();
    dialog.setTextValue(QString());
    return true;
}

int QtDialogs::choose(QWidget *parent, const QString &title, const QString &text,
                      const QStringList &choices)
{
    QMessageBox box(QMessageBox::Warning, title, messageText(text), QMessageBox::NoButton, parent);
    QList<QAbstractButton *> buttons;
    for (int i = 0; i < choices.size(); ++i) {
        const bool last = i == choices.size() - 1;
        buttons.append(
            box.addButton(choices.at(i), last ? QMessageBox::RejectRole : QMessageBox::AcceptRole));
    }
    if (!buttons.isEmpty()) {
        box.setDefaultButton(qobject_cast<QPushButton *>(buttons.last()));
        box.setEscapeButton(buttons.last());
    }
    fitTitle(box);
    box.exec();
    const int chosen = int(buttons.indexOf(box.clickedButton()));
    return chosen >= 0 ? chosen : int(choices.size()) - 1;
}

void QtDialogs::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, messageText(text), QMessageBox::Ok, parent);
    fitTitle(box);
    box.exec();
}

void QtDialogs::error(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, title, messageText(text), QMessageBox::Ok, parent);
    fitTitle(box);
    box.exec();
}

int QtDialogs::chooseSize(QWidget *parent)
{
    TfrmResizePicAll dialog(parent);
    return dialog.ChooseSize();
}

bool QtDialogs::openUrl(QWidget *parent, const QUrl &url)
{
    Q_UNUSED(parent);
    return QDesktopServices::openUrl(url);
}

void QtDialogs::warningYesNo(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, messageText(text),
                    QMessageBox::Yes | QMessageBox::No, parent);
    fitTitle(box);
    box.exec();
}

void QtDialogs::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Information, title, messageText(text), QMessageBox::Ok, parent);
    fitTitle(box);
    box.exec();
}

int Dialogs::execModal(QDialog *dialog)
{
    // Defined here because the header only declares QDialog forward and cannot call its methods.
    return dialog->exec();
}

int QtDialogs::execModal(QDialog *dialog)
{
    // The dialog is not deleted here, so the caller can still read its fields afterwards and
    // remains responsible for it.
    return dialog->exec();
}

} // namespace fotolist
