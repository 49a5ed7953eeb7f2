#pragma once

#include "infra/async.h"

#include <QCoroTask>
#include <QDate>
#include <QWidget>

#include <optional>

class QCalendarWidget;
class QLabel;
class ViewRecordState;

// The date picker of the record dialogs, open to Admins only: the days from
// 1 January 1900 to 1 January 2100, starting on today. It lies over the
// window like the alert dialogs and never runs a loop of its own: open()
// ends with the picked day, or none when it was closed without one.
class RecordDatePicker final : public QWidget {
    Q_OBJECT
public:
    // Light: the header and the picked day in grey 800 with white text, the
    // calendar black on white, its buttons in orange 800 (add and frame
    // dialogs). Plain: the toolkit's own look (lens sale).
    enum class Look { Light, Plain };

    static inline const QDate firstDay{1900, 1, 1};
    static inline const QDate lastDay{2100, 1, 1};

    explicit RecordDatePicker(QWidget *anchor, Look look = Look::Light);
    ~RecordDatePicker() override;

    QCoro::Task<std::optional<QDate>> open();
    // "OK" with `day` picked, or closing without a date, as the user would.
    void accept(const QDate &day);
    void dismiss();

    QCalendarWidget *calendar() const { return m_calendar; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void finish(std::optional<QDate> day);
    static QCoro::Task<std::optional<QDate>> awaitOutcome(Async::Shared<std::optional<QDate>> outcome);

    QWidget *m_panel;
    QLabel *m_headline;
    QCalendarWidget *m_calendar;
    bool m_finished = false;
    Async::Shared<std::optional<QDate>> m_outcome;
};

// The Date field's picker: for an Admin, opens it over `anchor` and writes a
// picked day into the state's Date text ("yMMMd"). True when a day was
// written; other roles get no picker and nothing changes.
QCoro::Task<bool> pickRecordDate(QWidget *anchor, ViewRecordState *state,
                                 RecordDatePicker::Look look = RecordDatePicker::Look::Light);
