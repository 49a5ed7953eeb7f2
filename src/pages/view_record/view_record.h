#pragma once

#include "pages/view_record/view_record_state.h"

#include <QCoroTask>
#include <QWidget>

#include <functional>
#include <optional>

class ElidedLabel;
class QLabel;
class QStackedWidget;
class QToolButton;
class RecordsTable;
class SpeedDial;

// The page of one patient: name and balance above the table of the
// patient's treatment records, the speed dial of the department, and for an
// Admin the deletes. The patient is the one whose id a list page stored under
// pxID before opening the viewer. A viewer given its own `department` (the
// patients of a chart day) works on that department's tables, leaves the
// session's department alone and offers no speed dial.
//
// The viewer's dialogs live in their own files and work on state(); the
// entries and icons that open them are wired in view_record_actions.cpp.
class ViewRecord final : public QWidget {
    Q_OBJECT
public:
    explicit ViewRecord(std::optional<QString> department = std::nullopt, QWidget *parent = nullptr);
    ~ViewRecord() override;

    std::optional<QString> department() const { return m_department; }
    ViewRecordState *state() const { return m_state; }
    RecordsTable *recordsTable() const { return m_table; }
    // None while loading, after a failed load, or when a department was given.
    SpeedDial *speedDial() const { return m_dial; }
    // The first load failed or found no patient: only the way back is offered.
    bool loadFailed() const { return m_loadFailed; }

    // Shows the state's values: header, table and speed dial.
    void redraw();
    // Closes the speed dial and, 250 ms later, pushes the page `makePage`
    // builds on top of the viewer, if the viewer is still shown then. Without
    // `makePage` (a page not built yet) the dial just closes.
    void openPageFromDial(std::function<QWidget *()> makePage);
    // Closes the speed dial and, 250 ms later, runs `then` if the viewer is
    // still shown then (an entry that opens a dialog rather than a page).
    void afterDialCloses(std::function<void()> then);
    // The back arrow: the page beneath shows again.
    void goBack();
    // A message shown as this viewer took its place (the type change's
    // success) keeps its time: a failed first load is told once `said` has
    // closed, not in its place.
    void tellLoadFailureAfter(QCoro::Task<void> said);

private:
    QCoro::Task<void> firstInit();
    void showPatientInfo();
    void buildSpeedDial();

    std::optional<QString> m_department;
    ViewRecordState *m_state;
    bool m_loadFailed = false;
    std::optional<QCoro::Task<void>> m_saidAsOpened;

    QWidget *m_header;
    QToolButton *m_backButton;
    ElidedLabel *m_name;
    QLabel *m_balance;
    QToolButton *m_infoButton;
    QToolButton *m_deleteButton;
    QStackedWidget *m_body;
    RecordsTable *m_table;
    std::optional<QList<PatientRecord>> m_shownRecords;
    SpeedDial *m_dial = nullptr;
};
