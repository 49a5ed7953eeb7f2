#pragma once

#include "infra/async.h"
#include "utils/app_colors.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QHBoxLayout;
class QStackedWidget;
class QVBoxLayout;
class Spinner;

// The program's alert dialogs: a grey-900 panel with white Montserrat text
// (weight 900) and a row of text actions, over a dimmed window. A dialog
// lives inside the window it belongs to and never runs an event loop of its
// own: open() shows it and the returned task ends with the chosen action.
//
//     const int choice = co_await AlertDialog::confirmDelete(this,
//         "CONFIRM USER DELETE", "Are you sure you want to delete this user?");
//     if (choice != AlertDialog::Accept) co_return;
//
// The result is the index of the chosen action, left to right, or Dismissed
// (a click outside a dismissible dialog, Escape, or the window going away).
// A dialog deletes itself when it closes.
class AlertDialog final : public QWidget {
    Q_OBJECT
public:
    static constexpr int Dismissed = -1;
    // The two actions of the paired layouts: CANCEL/YES, CANCEL/SUBMIT,
    // Cancel/Log out, No/Yes.
    static constexpr int Cancel = 0;
    static constexpr int Accept = 1;

    enum class ActionsAlign { End, Centre };

    // `anchor`: the page opening it, or any widget of its window.
    explicit AlertDialog(QWidget *anchor);
    ~AlertDialog() override;

    void setTitle(const QString &title, const QColor &color = AppColors::white);
    void setMessage(const QString &text, const QColor &color = AppColors::white);
    // The dialog's own content below the message (fields, lists); the dialog
    // owns it and deletes it on closing, so keep texts that must survive a
    // closing in the page's state.
    void setContent(QWidget *content);
    // Adds an action button and returns its index. An action that `closes`
    // ends the dialog with its index; one that does not only emits
    // actionTriggered (a SUBMIT that checks the entries first).
    int addAction(const QString &label, const QColor &color = AppColors::white, bool closes = true);
    void setActionsAlignment(ActionsAlign align);
    // Whether a click outside the panel (or Escape) closes it; on by default.
    void setDismissible(bool dismissible) { m_dismissible = dismissible; }
    bool isDismissible() const { return m_dismissible; }
    // A chooser of its own look: `background` panel with corners rounded at
    // `radius`, `width` wide (as the window allows) with `margin` inside on
    // every side, holding its content alone (no row of actions).
    void setPanelLook(const QColor &background, qreal radius, int width, int margin);
    // While busy a spinner stands in place of the actions.
    void setBusy(bool busy);

    // Shows the dialog; the task ends once it has closed. Calling open()
    // again returns the same outcome.
    QCoro::Task<int> open();
    // Closes the dialog with `result` (an action index or Dismissed).
    void done(int result);
    bool isOpen() const { return m_opened && !m_finished; }

    QString title() const;
    QString message() const;
    QStringList actionLabels() const;
    QAbstractButton *actionButton(const QString &label) const;
    QWidget *panel() const { return m_panel; }
    QWidget *content() const { return m_content; }

    // The layouts the pages use.
    // "CANCEL" (white) then "YES" (mainColor), title in mainColor.
    static QCoro::Task<int> confirmDelete(QWidget *anchor, QString title, QString message);
    // The same confirmation, not yet opened: for a page that shows its
    // spinner in place of the pair while its deletion runs.
    static AlertDialog *makeConfirmDelete(QWidget *anchor, const QString &title, const QString &message);
    // One "OK" in orange 800, centred (or at the end of the row); no title
    // when `title` is empty.
    static QCoro::Task<int> notice(QWidget *anchor, QString title, QString message,
                                   ActionsAlign align = ActionsAlign::Centre);
    // A confirmation with its own pair, e.g. "Cancel"/"Log out", "No"/"Yes".
    static QCoro::Task<int> confirm(QWidget *anchor, QString title, QString message,
                                    QString cancelLabel, QString acceptLabel,
                                    QColor cancelColor = AppColors::white,
                                    QColor acceptColor = AppColors::mainColor);
    // "CANCEL" (white, closes) then the submit action (mainColor), which does
    // not close: connect actionTriggered, check, then done(Accept). Configure
    // further, then open().
    static AlertDialog *makeInput(QWidget *anchor, const QString &title, QWidget *content,
                                  const QString &submitLabel = QStringLiteral("SUBMIT"),
                                  const QString &cancelLabel = QStringLiteral("CANCEL"));
    // A list with one "CLOSE".
    static AlertDialog *makeList(QWidget *anchor, const QString &title, QWidget *content,
                                 const QColor &closeColor = AppColors::mainColor);

Q_SIGNALS:
    void actionTriggered(int index);
    void finished(int result);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    static QCoro::Task<int> awaitOutcome(Async::Shared<int> outcome);
    void fitPanel();
    void placePanel();

    QPointer<QWidget> m_host;
    QWidget *m_panel;
    QVBoxLayout *m_panelLayout;
    QLabel *m_title;
    QLabel *m_message;
    QWidget *m_content = nullptr;
    QStackedWidget *m_actionsArea;
    QHBoxLayout *m_actionsRow;
    QList<QAbstractButton *> m_actions;
    QList<bool> m_closes;
    bool m_dismissible = true;
    bool m_centred = false;
    bool m_opened = false;
    bool m_finished = false;
    std::optional<int> m_panelTop; // kept from the opening on
    std::optional<int> m_panelWidth; // a chooser's own width
    Async::Shared<int> m_outcome;
};
