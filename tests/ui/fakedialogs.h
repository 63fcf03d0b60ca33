/*
 * Stands in for the window's real dialogs in the tests. A test first queues answers with the
 * expect functions, then triggers a command; the window calls the overridden Dialogs methods, and
 * these all go through take(). That records the prompt and hands over the front answer, but only
 * if it was queued for the same kind of dialog, so answers must be queued in the order the window
 * will ask. Afterwards the test reads prompts for what was asked and pending() for answers that
 * were not used.
 */
#pragma once

#include "dialogs.h"

#include <QDialog>
#include <QList>
#include <QTest>
#include <QUrl>
#include <QVariant>
#include <functional>

// Answers the window's dialogs from a queue, records every prompt, and fails the test on a
// prompt nobody expected.
class FakeDialogs : public fotolist::Dialogs {
public:
    // The failure message in take() prints the kind as its number, so kind 5 is Error; an entry
    // added in the middle shifts the numbers after it.
    enum Kind {
        Open,
        Save,
        Folder,
        Question,
        Warning,
        Error,
        Size,
        WarningYesNo,
        Modal,
        Choice,
        Url,
        Password
    };
    // Looks at a modal window while it would be on the screen.
    using Inspector = std::function<void(QDialog *dialog)>;

    // For a Folder prompt the title holds the dialog's prompt and request.directory the start
    // folder. Only file and folder dialogs fill in request.
    struct Prompt {
        Kind kind;
        QString title;
        QString text;
        fotolist::FileDialogRequest request;
    };

    void expectOpen(const QStringList &files) { m_queue.append({Open, files}); }
    void expectSave(const QString &file) { m_queue.append({Save, file}); }
    void expectFolder(const QString &folder) { m_queue.append({Folder, folder}); }
    void expectQuestion(bool yes) { m_queue.append({Question, yes}); }
    void expectWarning() { m_queue.append({Warning, QVariant()}); }
    void expectError() { m_queue.append({Error, QVariant()}); }
    void expectSize(int size) { m_queue.append({Size, size}); }
    void expectWarningYesNo() { m_queue.append({WarningYesNo, QVariant()}); }
    // Answers a choose() with the index of a button.
    void expectChoice(int index) { m_queue.append({Choice, index}); }
    // Answers an openUrl(): whether the desktop opened it. The prompt's text is the URL.
    void expectUrl(bool opened = true) { m_queue.append({Url, opened}); }
    // Answers a password(): the text typed, or a null QString for Cancel.
    void expectPassword(const QString &typed) { m_queue.append({Password, typed}); }
    // The window is not shown; the inspector sees it, then it returns result.
    void expectModal(Inspector inspect = {}, int result = QDialog::Rejected)
    {
        m_queue.append({Modal, result, std::move(inspect)});
    }

    // Unused answers stay queued, so a test that ends with 0 here has seen every dialog it
    // expected.
    int pending() const { return int(m_queue.size()); }
    QList<Prompt> prompts;
    // Needs at least one recorded prompt. The reference must not be kept across the next prompt,
    // as appending to the list can move its entries.
    const Prompt &last() const { return prompts.last(); }
    void clear()
    {
        prompts.clear();
        m_queue.clear();
    }

    QStringList openFileNames(QWidget *, const fotolist::FileDialogRequest &request) override
    {
        return take(Open, QString(), QString(), request).toStringList();
    }
    QString saveFileName(QWidget *, const fotolist::FileDialogRequest &request) override
    {
        return take(Save, QString(), QString(), request).toString();
    }
    QString existingDirectory(QWidget *, const QString &prompt, const QString &start) override
    {
        fotolist::FileDialogRequest request;
        request.directory = start;
        return take(Folder, prompt, QString(), request).toString();
    }
    bool question(QWidget *, const QString &title, const QString &text) override
    {
        return take(Question, title, text).toBool();
    }
    void warning(QWidget *, const QString &title, const QString &text) override
    {
        take(Warning, title, text);
    }
    void error(QWidget *, const QString &title, const QString &text) override
    {
        take(Error, title, text);
    }
    int chooseSize(QWidget *) override { return take(Size, QString(), QString()).toInt(); }
    void warningYesNo(QWidget *, const QString &title, const QString &text) override
    {
        take(WarningYesNo, title, text);
    }
    int choose(QWidget *, const QString &title, const QString &text,
               const QStringList &choices) override
    {
        lastChoices = choices;
        const QVariant answer = take(Choice, title, text);
        // A queued choice is a valid int; an invalid value comes from an unexpected prompt and
        // picks the last button, index 2 of three.
        return answer.isValid() ? answer.toInt() : int(choices.size()) - 1;
    }
    QStringList lastChoices;
    int execModal(QDialog *dialog) override
    {
        Inspector inspect;
        const QVariant result
            = take(Modal, dialog->windowTitle(), dialog->objectName(), {}, &inspect);
        // The answer has already left the queue, so a dialog opened by the inspector meets the
        // next one.
        if (inspect)
            inspect(dialog);
        return result.isValid() ? result.toInt() : int(QDialog::Rejected);
    }

    bool openUrl(QWidget *, const QUrl &url) override
    {
        return take(Url, QString(), url.toString(QUrl::FullyEncoded)).toBool();
    }
    bool password(QWidget *, const QString &title, const QString &prompt, bool,
                  QString *answer) override
    {
        // Null means Cancel and leaves *answer untouched; an empty string that is not null counts
        // as typed.
        const QString typed = take(Password, title, prompt).toString();
        if (typed.isNull())
            return false;
        *answer = typed;
        return true;
    }

private:
    struct Answer {
        Kind kind;
        QVariant value;
        Inspector inspect = {};
    };

    QVariant take(Kind kind, const QString &title, const QString &text,
                  const fotolist::FileDialogRequest &request = {}, Inspector *inspect = nullptr)
    {
        prompts.append({kind, title, text, request});
        // On a mismatch the front answer is not taken, so it still waits for its own dialog and
        // still counts in pending().
        if (m_queue.isEmpty() || m_queue.first().kind != kind) {
            const QByteArray message = "unexpected prompt of kind " + QByteArray::number(kind)
                + ": " + title.toUtf8() + " " + text.toUtf8();
            // qFail marks the test as failed but does not leave the test function, so a value must
            // still be returned. The reported position is this header, hence the title and text in
            // the message.
            QTest::qFail(message.constData(), __FILE__, __LINE__);
            // A refusal keeps the test going without changing anything.
            return kind == Size ? QVariant(-1) : QVariant();
        }
        Answer answer = m_queue.takeFirst();
        if (inspect)
            *inspect = std::move(answer.inspect);
        return answer.value;
    }

    QList<Answer> m_queue;
};
