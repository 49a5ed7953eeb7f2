/*
 * Keeps a bounded history of shown messages next to a separate list of the dialogs still open.
 * Opening a dialog adds to both, closing one touches only the open list, and the queries read
 * whichever list they need.
 */
#include "utils/message_log.h"

#include "utils/alert_dialog.h"

#include <QAbstractButton>

namespace {
constexpr qsizetype kKeep = 1000;
}

MessageLog &MessageLog::instance()
{
    static MessageLog log;
    return log;
}

QStringList MessageLog::barTexts() const
{
    QStringList texts;
    for (const ShownMessage &m : m_entries) {
        if (m.kind != ShownMessage::Kind::Dialog)
            texts << m.text;
    }
    return texts;
}

bool MessageLog::contains(const QString &text) const
{
    for (const ShownMessage &m : m_entries) {
        if (m.text == text || (m.kind == ShownMessage::Kind::Dialog && m.title == text))
            return true;
    }
    return false;
}

QList<AlertDialog *> MessageLog::openDialogs() const
{
    QList<AlertDialog *> open;
    for (const QPointer<AlertDialog> &d : m_open) {
        // A dialog deleted without being reported closed reads as null here and is skipped; the
        // next dialogClosed sweeps it out.
        if (d)
            open << d.data();
    }
    return open;
}

AlertDialog *MessageLog::topDialog() const
{
    const QList<AlertDialog *> open = openDialogs();
    return open.isEmpty() ? nullptr : open.last();
}

bool MessageLog::press(const QString &label)
{
    AlertDialog *dialog = topDialog();
    if (!dialog)
        return false;
    QAbstractButton *button = dialog->actionButton(label);
    // Asked relative to the dialog, so the button counts as visible even while the dialog itself
    // is not on screen.
    if (!button || !button->isVisibleTo(dialog) || !button->isEnabled())
        return false;
    button->click();
    return true;
}

void MessageLog::record(ShownMessage message)
{
    m_entries.append(std::move(message));
    // Drops from the front, oldest first: the 1001st entry pushes out one.
    if (m_entries.size() > kKeep)
        m_entries.remove(0, m_entries.size() - kKeep);
}

void MessageLog::dialogOpened(AlertDialog *dialog)
{
    m_open.append(dialog);
    record({ShownMessage::Kind::Dialog, dialog->title(), dialog->message(), dialog->actionLabels()});
}

void MessageLog::dialogClosed(AlertDialog *dialog)
{
    m_open.removeIf([dialog](const QPointer<AlertDialog> &d) { return !d || d.data() == dialog; });
}
