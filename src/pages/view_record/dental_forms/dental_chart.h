#pragma once

#include "pages/view_record/dental_forms/dental_chart_state.h"

#include <QCoroTask>
#include <QString>
#include <QWidget>

class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

// A dental patient's chart: two rows of one-character cells for every tooth
// of the temporary and permanent teeth, upper and lower, stored as JSON text
// in the patient's own row. SAVE stores it when it changed; leaving with
// unsaved edits asks first.
class DentalChart final : public QWidget {
    Q_OBJECT
public:
    DentalChart(QString pxName, int pxID, QWidget *parent = nullptr);

    const QString &pxName() const { return m_pxName; }
    int pxID() const { return m_pxID; }
    DentalChartState *state() const { return m_state; }

    // The cell of `key` ("55u") on screen; none while busy or after a
    // failed load.
    QLineEdit *cell(const QString &key) const;

    // The back arrow: leaves at once, or asks first when there are unsaved
    // edits. The page leaves only this way.
    QCoro::Task<void> goBack();
    // The "SAVE" button.
    void save();

    // "UNSAVED CHANGES": "Cancel" or "Yes".
    QCoro::Task<int> showAlertDialogUnsaved();
    // "No changes were made." with its one "OK".
    QCoro::Task<int> showAlertDialogNoChanges();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void redraw();
    QWidget *buildContent(QWidget *parent);
    QWidget *buildHeader(QWidget *parent);
    QWidget *buildSection(QWidget *parent, int group);
    QWidget *buildGrid(QWidget *parent, int group);
    QLineEdit *editableCell(QWidget *parent, const QString &stored, int group, int row, const QString &key);
    QWidget *buildToothLabels(QWidget *parent, const QList<int> &teeth);

    const QString m_pxName;
    const int m_pxID;
    DentalChartState *m_state;
    QStackedWidget *m_body;
    QVBoxLayout *m_rows;
    QWidget *m_content = nullptr;
    bool m_loadStarted = false;
};
