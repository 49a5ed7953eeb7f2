#pragma once

#include "utils/drawn_icons.h"

#include <QWidget>

class QLabel;
class QLineEdit;

// A text field of the dialogs: an icon at its left, a grey label above the
// entry and a line under it that turns mainColor while the field has the
// focus. White text, for the dark dialog panel.
class IconField final : public QWidget {
    Q_OBJECT
public:
    // How letters are capitalised as they are typed: the first letter of
    // every word, or of every sentence. Pasted text is left as it is.
    enum class Capitalise { None, Words, Sentences };

    IconField(DrawnIcons::Glyph glyph, const QString &label, QWidget *parent = nullptr);

    QLineEdit *lineEdit() const { return m_edit; }
    QString text() const;
    void setText(const QString &text);
    void setObscured(bool obscured);
    void setCapitalise(Capitalise mode) { m_capitalise = mode; }
    // Enter in this field moves the focus to `next`.
    void setNextField(QWidget *next);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QLineEdit *m_edit;
    QLabel *m_label;
    Capitalise m_capitalise = Capitalise::None;
};
