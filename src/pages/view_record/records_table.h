#pragma once

#include "pages/view_record/view_record_state.h"

#include <QTableView>
#include <QTimer>

class QAbstractTableModel;

// The patient's treatment records, one row each in the order loaded (newest
// first): Date, Procedure, Charged, Paid, Encoder, Branch, every value as the
// database returned it. Rows are at least 80 pixels high and grow with a
// long text (a procedure wraps at 135 pixels). A press held on a row for half a second is a long
// press (where enabled: an Admin's way to pick a record to delete).
class RecordsTable final : public QTableView {
    Q_OBJECT
public:
    static constexpr int longPressMs = 500;
    static constexpr int minRowHeight = 80;
    static constexpr int procedureWidth = 135;
    static constexpr int columnSpacing = 25;
    // Scroll room under the last row, so the speed-dial button in the page's
    // corner (64 pixels, 16 from the edge) never covers a row scrolled to
    // the end.
    static constexpr int roomBelowRows = 96;

    explicit RecordsTable(QWidget *parent = nullptr);

    // Shows `records` in place of the rows shown so far, in one step.
    // `dental` picks the encoder column (dentist, else optometrist).
    void setRecords(const QList<PatientRecord> &records, bool dental);
    void setLongPressEnabled(bool enabled) { m_longPressEnabled = enabled; }
    bool longPressEnabled() const { return m_longPressEnabled; }

    // The text of a cell, as shown.
    QString cellText(int row, int column) const;

Q_SIGNALS:
    void longPressed(int row);

protected:
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void updateGeometries() override;

private:
    // Rows are measured as they come into view: a long list opens as fast
    // as a short one, and a row is never shorter than its text.
    void measureShownRows();
    void remeasureLater();
    int neededHeight(int row) const;

    QAbstractTableModel *m_model;
    QList<bool> m_measured;
    bool m_remeasureQueued = false;
    QTimer m_pressTimer;
    int m_pressedRow = -1;
    QPoint m_pressAt;
    bool m_longPressEnabled = false;
};
