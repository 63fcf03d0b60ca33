#pragma once

#include <QLineEdit>
#include <QValidator>

namespace fotolist {

// A limit on what the user may type into a field. Unlike QLineEdit's maximum length it does
// not cut a longer text that the program puts into the field (validators judge typing only),
// and such a text can still be shortened by the user.
class TypingLimit : public QValidator {
    Q_OBJECT
public:
    TypingLimit(int limit, QLineEdit *edit)
        : QValidator(edit)
        , m_limit(limit)
        , m_lastLength(int(edit->text().size()))
    {
        connect(edit, &QLineEdit::textChanged, this,
                [this](const QString &text) { m_lastLength = int(text.size()); });
        edit->setValidator(this);
    }

    int limit() const { return m_limit; }

    State validate(QString &input, int &) const override
    {
        const int length = int(input.size());
        return length <= m_limit || length < m_lastLength ? Acceptable : Invalid;
    }

private:
    int m_limit;
    int m_lastLength;
};

// The length limit of the fields of the property pages.
constexpr int FieldTypingLimit = 255;

} // namespace fotolist
