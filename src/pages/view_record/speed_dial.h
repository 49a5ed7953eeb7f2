#pragma once

#include <QIcon>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class FloatingCorner;
class QAbstractButton;
class QVariantAnimation;
class QVBoxLayout;

// A round floating button in the main colour at the bottom-right corner of
// its page, standing clear of a snack bar (FloatingCorner). A tap opens it
// upward into its entries, each a small round icon button with an optional
// label beside it, over a pale veil that keeps the labels readable; the
// white plus on the button turns into a cross while it is open. A tap on an
// entry closes the dial and runs the entry's action (an entry without one
// does nothing); a tap on the veil just closes it.
class SpeedDial final : public QWidget {
    Q_OBJECT
public:
    struct Entry {
        QString label; // may be empty: the icon alone
        QIcon icon;
        std::function<void()> action;
    };

    // `page`: the widget whose bottom-right corner the dial keeps to.
    SpeedDial(QList<Entry> entries, QWidget *page);
    ~SpeedDial() override;

    // The veil leaves the top `pixels` of the page free (its title bar).
    void setVeilTop(int pixels);

    bool isOpen() const { return m_open; }
    void setOpen(bool open);

    QAbstractButton *mainButton() const { return m_mainButton; }
    // Entry buttons in order, top to bottom as they open.
    QList<QAbstractButton *> entryButtons() const { return m_entryButtons; }
    QStringList labels() const;
    // Taps the entry at `index` as the user would (tests).
    void trigger(int index);

Q_SIGNALS:
    void openChanged(bool open);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void place();

    QList<Entry> m_entries;
    QPointer<QWidget> m_veil;
    QWidget *m_entriesBox;
    QAbstractButton *m_mainButton;
    QList<QAbstractButton *> m_entryButtons;
    QVariantAnimation *m_turn;
    FloatingCorner *m_corner;
    bool m_open = false;
    int m_veilTop = 0;
};
