#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

class FieldText;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QToolButton;
class ViewRecordState;

// The pieces of the record dialogs' forms: the field rows of the add dialogs
// on the dark panel (a grey icon, a label over the entry, white text on a
// line that turns the main colour while the field has the focus), and what
// the add and the sale dialogs share: the branch row and the amount entry.
namespace AddRecordFields {

enum class Glyph { Calendar, Text, Money, Home, DropDown };

QPixmap glyph(Glyph glyph, const QColor &color, int size, qreal devicePixelRatio);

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

// The home icon and the drop-down of the patient's branches: the items are
// the state's branchChoices, the value its recordBranch. A choice sets
// recordBranch, then `chosen` tells the dialog.
class BranchRow final : public QWidget {
    Q_OBJECT
public:
    // `boxName`: the drop-down's object name.
    BranchRow(ViewRecordState *state, const QString &boxName, QWidget *parent);

    QComboBox *comboBox() const { return m_box; }
    // Shows branchChoices and recordBranch as they are now.
    void refresh();

Q_SIGNALS:
    void chosen();

private:
    QPointer<ViewRecordState> m_state;
    QComboBox *m_box;
    QStringList m_shown;
};

// Keeps `edit` and `text` the same, cutting what the user types to its
// leading amount (AmountFilter; one leading minus with `allowMinus`).
void bindAmount(QLineEdit *edit, FieldText *text, bool allowMinus);

} // namespace AddRecordFields
