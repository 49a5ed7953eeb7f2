/*
 * Deletes a patient with the rows that belong to them, then takes the user back to the patient
 * list. Control runs from the confirmation in showAlertDialogConfirmPxDel to delPx, which hands
 * deleteStatements to Transaction::run as the store step of the viewer state's change.
 * landOnPatientList follows only when that change reports Stored. The viewer can go away during
 * either wait, so both coroutines hold it through a PageGuard and test the guard after each
 * co_await before touching the page.
 */
#include "pages/view_record/delete_patient.h"

#include "infra/mysql_service.h"
#include "infra/transaction.h"
#include "pages/main_screen.h"
#include "pages/view_record/delete_record.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"

#include <QPointer>

#include <functional>
#include <optional>

namespace {

// The index given to MainScreen::changePage; it has to follow that screen's page order.
constexpr int kPatientListPage = 1;

// The parameters are taken by value, so the coroutine keeps its own list and id across each
// co_await, after the lambda that called it has returned.
QCoro::Task<void> deleteStatements(Transaction::Scope db, QStringList tables, int id)
{
    QVariantMap params;
    params.insert(QStringLiteral("id"), id);
    // A bound parameter can't stand for a table name, so the name is joined into the text; the
    // names come from the literals in patientTables, and the id alone is bound.
    for (const QString &table : tables)
        co_await db.execute(QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE PatientID = :id;"),
                            params);
}

// The viewer gives way to the main screen's own patient list, so the side
// menu stays at hand; every page between them goes too, as they showed the
// patient just deleted. Without a main screen beneath, the viewer just closes.
void landOnPatientList(ViewRecord *viewer)
{
    Navigator *navigator = Navigator::of(viewer);
    if (!navigator)
        return;
    // A copy taken before the first pop. With the main screen at 0, a list at 1 and the viewer at
    // 2, the search tries 1, then 0, and stops there. A viewer not in the list gives -1, so the
    // search doesn't run.
    const QList<QWidget *> pages = navigator->pages();
    const qsizetype at = pages.indexOf(viewer);
    MainScreen *mainScreen = nullptr;
    for (qsizetype i = at - 1; i >= 0 && !mainScreen; --i)
        mainScreen = qobject_cast<MainScreen *>(pages.at(i));
    if (mainScreen) {
        while (navigator->currentPage() != mainScreen && navigator->pop()) {
        }
        mainScreen->changePage(kPatientListPage);
    } else {
        // The viewer is only compared by address here, never dereferenced, as a pop may already
        // have removed it.
        while (navigator->pages().contains(viewer) && navigator->pop()) {
        }
    }
    // Shown on the navigator, since the viewer is no longer on the stack.
    SnackBar::show(navigator, QStringLiteral("Patient deleted."));
}

} // namespace

namespace DeletePatient {

// The comparison is exact and case-sensitive. A new form table keyed by PatientID has to be added
// to its department's list, or its rows outlive the patient.
QStringList patientTables(const QString &department)
{
    if (department == QLatin1String("Dental"))
        return {QStringLiteral("patientinfo"),     QStringLiteral("TreatmentRecord"),
                QStringLiteral("PatientBalances"), QStringLiteral("medicalHistory"),
                QStringLiteral("consent"),         QStringLiteral("orthoContract"),
                QStringLiteral("surgeryForm"),     QStringLiteral("bracesRemovalForm"),
                QStringLiteral("endodonticsForm"), QStringLiteral("refusalForm"),
                QStringLiteral("cosmeticForm"),    QStringLiteral("oldOrthoPxConsent"),
                QStringLiteral("prosthesisForm")};
    if (department == QLatin1String("Optical"))
        return {QStringLiteral("opticalPatientInfo"), QStringLiteral("opticalTreatmentRecord"),
                QStringLiteral("opticalPatientBalances"), QStringLiteral("opticalReplacementForm"),
                QStringLiteral("opticalWarrantyForm")};
    return {};
}

QCoro::Task<void> showAlertDialogConfirmPxDel(ViewRecord *viewer)
{
    PageGuard<ViewRecord> page(viewer);
    const int choice = co_await DeleteRecord::askFirst(
        viewer, QStringLiteral("CONFIRM PATIENT DELETE"),
        QStringLiteral("Are you sure you want to delete this patient including all records and balances?"));
    if (!page || choice != AlertDialog::Accept)
        co_return;
    co_await delPx(page.get());
}

QCoro::Task<void> delPx(ViewRecord *viewer)
{
    PageGuard<ViewRecord> page(viewer);
    QPointer<ViewRecordState> state(viewer->state());
    if (state->isChanging())
        co_return;
    bool idOk = false;
    const int id = state->pxIdText.toInt(&idOk);
    // Starts as Failed so that an id that isn't a number, such as "12a", runs no statement and
    // ends in the same message as a failed transaction.
    StoredChange::Outcome outcome = StoredChange::Outcome::Failed;
    if (idOk) {
        std::function<QCoro::Task<void>(Transaction::Scope)> statements =
            [tables = patientTables(state->department), id](Transaction::Scope db) {
                return deleteStatements(db, tables, id);
            };
        // Rolled back on failure: every table is as it was. No reload: the
        // patient list is shown instead.
        StoredChange::Steps steps{
            .present = [page] { return bool(page); },
            .store = [statements] { return Transaction::run(statements); },
        };
        outcome = co_await state->change(std::move(steps));
    }
    // With the viewer gone there is nowhere to show a result; what the transaction did stands.
    if (!page)
        co_return;
    if (outcome != StoredChange::Outcome::Stored) {
        SnackBar::show(page.get(), DeleteRecord::failedText);
        co_return;
    }
    landOnPatientList(page.get());
}

} // namespace DeletePatient
