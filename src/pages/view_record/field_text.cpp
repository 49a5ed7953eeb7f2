#include "pages/view_record/field_text.h"

#include <QLineEdit>

void FieldText::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged(m_text);
}

void FieldText::bind(QLineEdit *edit)
{
    edit->setText(m_text);
    // textEdited: what the user typed (or an input filter left of it);
    // setText above and below does not come back here.
    connect(edit, &QLineEdit::textEdited, this, &FieldText::setText);
    connect(this, &FieldText::textChanged, edit, [edit](const QString &text) {
        if (edit->text() != text)
            edit->setText(text);
    });
}
