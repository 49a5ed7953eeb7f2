#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <QValidator>
#include <QWidget>

class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;

// The pieces of the record dialogs' forms: the field rows on the dark panel
// (a grey icon, a label over the entry, white text on a line that turns the
// main colour while the field has the focus), the branch row and the amount
// filter.
namespace AddRecordFields {

enum class Glyph { Calendar, Text, Money, Home, DropDown };

QPixmap glyph(Glyph glyph, const QColor &color, int size, qreal devicePixelRatio);

// Keeps of what is typed into an amount only its longest leading part that
// reads as digits, at most one point and digits, after one minus sign where
// minus is allowed (an Admin's correction). "12.3.4" keeps "12.3", "1a2"
// keeps "1"; for a non-Admin "-5" keeps nothing.
class AmountFilter final : public QValidator {
public:
    AmountFilter(bool allowMinus, QObject *parent);
    State validate(QString &input, int &pos) const override;

    static QString leadingAmount(const QString &text, bool allowMinus);

private:
    bool m_allowMinus;
};

class FieldRow final : public QWidget {
    Q_OBJECT
public:
    FieldRow(Glyph icon, const QString &label, const QFont &labelFont, QWidget *parent);

    QLineEdit *lineEdit() const { return m_edit; }
    QLabel *label() const { return m_label; }
    // A small button at the end of the entry, on its line (the Admin's date
    // picker arrow).
    QToolButton *addTrailingButton(Glyph icon, const QString &name);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void paintLine(bool focused);

    QLineEdit *m_edit;
    QLabel *m_label;
    QHBoxLayout *m_entry; // the entry and its trailing button, over the line
    QWidget *m_line;
};

// The home icon and the drop-down of the patient's branches.
class BranchRow final : public QWidget {
    Q_OBJECT
public:
    explicit BranchRow(QWidget *parent);

    QComboBox *comboBox() const { return m_box; }
    // Shows `choices` with `current` picked (the first item equal to it).
    void setChoices(const QStringList &choices, const QString &current);

Q_SIGNALS:
    // The user picked the item at `index`.
    void picked(int index);

private:
    QComboBox *m_box;
    QStringList m_shown;
};

} // namespace AddRecordFields
