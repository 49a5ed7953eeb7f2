#pragma once

#include "infra/async.h"

#include <QColor>
#include <QCoroTask>
#include <QDate>
#include <QPointer>
#include <QWidget>

#include <optional>

class QCalendarWidget;
class QLabel;

// The program's date picker: the days from 1 January 1900 to 1 January 2100.
// It lies over the window like the alert dialogs and never runs a loop of its
// own: open() ends with the picked day, or none when it was closed without
// one (CANCEL, Escape, a tap beside it).
class DayPicker final : public QWidget {
    Q_OBJECT
public:
    // Light: the header and the picked day in grey 800 with white text, the
    // calendar black on white, its buttons in orange 800 (the record
    // dialogs). Accent: the same in the main colour (the birthdate of a new
    // patient). Plain: the toolkit's own look (lens sale).
    enum class Look { Light, Accent, Plain };

    static inline const QDate firstDay{1900, 1, 1};
    static inline const QDate lastDay{2100, 1, 1};

    // Starts on `start`, or today when none is given.
    explicit DayPicker(QWidget *anchor, Look look = Look::Light, QDate start = {});
    ~DayPicker() override;

    // Opened from inside a dialog, the picker lies wholly over that dialog's
    // panel (`covered`), so that none of it shows beside or under the picker.
    void setCovered(QWidget *covered);

    QCoro::Task<std::optional<QDate>> open();
    // "OK" with `day` picked, or closing without a date, as the user would.
    void accept(const QDate &day);
    void dismiss();

    QCalendarWidget *calendar() const { return m_calendar; }
    QWidget *panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finish(std::optional<QDate> day);
    void place();
    static QCoro::Task<std::optional<QDate>> awaitOutcome(Async::Shared<std::optional<QDate>> outcome);

    QWidget *m_panel;
    QLabel *m_headline;
    QCalendarWidget *m_calendar;
    QPointer<QWidget> m_covered;
    bool m_finished = false;
    Async::Shared<std::optional<QDate>> m_outcome;
};
