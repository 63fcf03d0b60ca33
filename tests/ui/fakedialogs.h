#pragma once

#include "dialogs.h"

#include <QList>
#include <QTest>
#include <QVariant>

// Answers the window's dialogs from a queue, records every prompt, and fails the test on a
// prompt nobody expected.
class FakeDialogs : public fotolist::Dialogs
{
public:
    enum Kind { Open, Save, Folder, Question, Warning, Error, Size };

    struct Prompt
    {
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

    int pending() const { return int(m_queue.size()); }
    QList<Prompt> prompts;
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

private:
    struct Answer
    {
        Kind kind;
        QVariant value;
    };

    QVariant take(Kind kind, const QString &title, const QString &text,
                  const fotolist::FileDialogRequest &request = {})
    {
        prompts.append({kind, title, text, request});
        if (m_queue.isEmpty() || m_queue.first().kind != kind) {
            const QByteArray message = "unexpected prompt of kind " + QByteArray::number(kind)
                                       + ": " + title.toUtf8() + " " + text.toUtf8();
            QTest::qFail(message.constData(), __FILE__, __LINE__);
            // A refusal keeps the test going without changing anything.
            return kind == Size ? QVariant(-1) : QVariant();
        }
        return m_queue.takeFirst().value;
    }

    QList<Answer> m_queue;
};
