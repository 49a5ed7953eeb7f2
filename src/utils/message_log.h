#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

class AlertDialog;

// What the message kit showed, in order: every snack bar and overlay bar text
// and every dialog opened. Kept for tests (a page test checks that "Incorrect
// username or password" appeared and presses "OK"); the program itself never
// reads it. Only the latest entries are kept.
struct ShownMessage {
    enum class Kind { SnackBar, OverlayBar, Dialog };
    Kind kind;
    QString title;       // dialogs only
    QString text;        // the bar's text or the dialog's message
    QStringList actions; // dialogs only, in the order shown
    bool plainStyle = false; // a snack bar in the default text style, not Montserrat 900
};

class MessageLog final {
public:
    static MessageLog &instance();

    QList<ShownMessage> entries() const { return m_entries; }
    // Texts of snack bars and overlay bars, oldest first.
    QStringList barTexts() const;
    // Whether any bar text, dialog title or dialog message equals `text`.
    bool contains(const QString &text) const;
    void clear() { m_entries.clear(); }

    // Dialogs still open, the one on top last.
    QList<AlertDialog *> openDialogs() const;
    AlertDialog *topDialog() const;
    // Presses the action labelled `label` of the dialog on top, as a click
    // would. False when no dialog is open or it has no such action.
    bool press(const QString &label);

    // Kit side.
    void record(ShownMessage message);
    void dialogOpened(AlertDialog *dialog);
    void dialogClosed(AlertDialog *dialog);

private:
    MessageLog() = default;

    QList<ShownMessage> m_entries;
    QList<QPointer<AlertDialog>> m_open;
};
