#pragma once

#include <QAbstractButton>
#include <QIcon>
#include <QList>

#include <functional>

class AlertDialog;

// The dental viewer's chooser of the signed forms that have no dial entry of
// their own, and of the treatment plan: a light grey panel with one button
// per page in two columns. A press closes the chooser and runs the button's
// action at once; a click outside closes it and runs nothing.
namespace FormsDialog {

struct Choice {
    QString label;
    std::function<void()> open;
};

// One button of the chooser: white, raised, the file-open icon and the label
// cut with an ellipsis when it does not fit.
class FormButton final : public QAbstractButton {
    Q_OBJECT
public:
    FormButton(const QString &label, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_icon;
};

// Shows the chooser over the window of `anchor` with `choices` in grid
// order, left to right and top to bottom; returns at once.
AlertDialog *showFormsDialog(QWidget *anchor, const QList<Choice> &choices);

} // namespace FormsDialog
