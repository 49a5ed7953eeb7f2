#include "pages/view_record/delete_record.h"

#include "infra/mysql_service.h"
#include "infra/transaction.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"
#include "utils/stock_keys.h"

#include <QAbstractButton>
#include <QPointer>

#include <functional>
#include <optional>
#include <stdexcept>

namespace {

// The record's DELETE removed no row (a stale table, a second tap, a delete
// at another desk): taking its effect off the balance again would be wrong.
class RecordNotDeleted final : public std::runtime_error {
public:
    RecordNotDeleted() : std::runtime_error("the record was not there to delete") {}
};

// A text that names a sale but does not say what was sold.
class UnreadableSale final : public std::runtime_error {
public:
    UnreadableSale() : std::runtime_error("the sale text does not say what was sold") {}
};

// What the transaction needs, read from the viewer before it starts.
struct RecordToDelete {
    bool dental = false;
    bool optical = false;
    int id = 0;
    int treatmentID = 0;
    double recordBal = 0;
    QString procedure;
    QString branch; // empty for a record without one
};

std::optional<RecordToDelete> readRecord(const ViewRecordState &state)
{
    RecordToDelete r;
    bool idOk = false;
    bool treatmentOk = false;
    bool balanceOk = false;
    r.id = state.pxIdText.toInt(&idOk);
    r.treatmentID = state.chosenRecord.treatmentID.toInt(&treatmentOk);
    r.recordBal = state.chosenRecord.subtotaltobal.toDouble(&balanceOk);
    if (!idOk || !treatmentOk || !balanceOk)
        return std::nullopt;
    r.dental = state.department == QLatin1String("Dental");
    r.optical = state.department == QLatin1String("Optical");
    r.procedure = state.chosenRecord.procedure;
    r.branch = state.chosenRecord.branch.value_or(QString());
    return r;
}

// Puts a deleted sale back on the stock rows it came from. A row that is no
// longer there (or now names another frame, lens or branch) takes nothing.
QCoro::Task<void> restock(Transaction::Scope db, RecordToDelete r)
{
    if (StockKeys::isFrameSale(r.procedure)) {
        const std::optional<StockKeys::FrameSale> sale = StockKeys::parseFrameSale(r.procedure);
        if (!sale)
            throw UnreadableSale();
        QVariantMap params;
        params.insert(QStringLiteral("quanti"), sale->quantity);
        params.insert(QStringLiteral("frameNo"), sale->frameNumber);
        params.insert(QStringLiteral("branch"), r.branch);
        co_await db.execute(QStringLiteral("UPDATE opticalInventoryFrame SET quantity = quantity + :quanti"
                                           " WHERE framenumber = :frameNo AND branch = :branch"),
                            params);
    }
    if (StockKeys::isLensSale(r.procedure)) {
        const std::optional<StockKeys::LensSale> sale = StockKeys::parseLensSale(r.procedure);
        if (!sale)
            throw UnreadableSale();
        QVariantMap params;
        params.insert(QStringLiteral("quanti"), sale->quantity);
        params.insert(QStringLiteral("type"), sale->typeText);
        params.insert(QStringLiteral("grade"), sale->gradeText);
        params.insert(QStringLiteral("branch"), r.branch);
        co_await db.execute(QStringLiteral("UPDATE opticalInventoryLens SET quantity = quantity + :quanti"
                                           " WHERE type = :type AND grade = :grade AND branch = :branch"),
                            params);
    }
}

// The statements between START TRANSACTION and COMMIT.
QCoro::Task<void> deleteStatements(Transaction::Scope db, RecordToDelete r)
{
    if (!r.dental && !r.optical)
        co_return;
    const QString balances = r.dental ? QStringLiteral("PatientBalances") : QStringLiteral("opticalPatientBalances");
    const QString records = r.dental ? QStringLiteral("TreatmentRecord") : QStringLiteral("opticalTreatmentRecord");

    QVariantMap balanceParams;
    balanceParams.insert(QStringLiteral("recordBal"), r.recordBal);
    balanceParams.insert(QStringLiteral("id"), r.id);
    co_await db.execute(QStringLiteral("UPDATE ") + balances
                            + QStringLiteral(" SET balance = balance - :recordBal WHERE PatientID = :id;"),
                        balanceParams);

    QVariantMap recordParams;
    recordParams.insert(QStringLiteral("treatmentID"), r.treatmentID);
    const ResultSet deleted = co_await db.execute(
        QStringLiteral("DELETE FROM ") + records + QStringLiteral(" WHERE TreatmentID = :treatmentID;"), recordParams);
    if (deleted.affectedRows != 1)
        throw RecordNotDeleted();

    QVariantMap idParams;
    idParams.insert(QStringLiteral("id"), r.id);
    const int left = co_await ViewRecordState::countRecords(db, records, idParams);
    if (left == 0)
        co_await db.execute(QStringLiteral("DELETE FROM ") + balances + QStringLiteral(" WHERE PatientID = :id;"),
                            idParams);

    if (r.optical)
        co_await restock(db, r);
}

} // namespace

namespace DeleteRecord {

QCoro::Task<int> askFirst(ViewRecord *page, const QString &title, const QString &message)
{
    AlertDialog *dialog = AlertDialog::makeConfirmDelete(page, title, message);
    ViewRecordState *state = page->state();
    QAbstractButton *yes = dialog->actionButton(QStringLiteral("YES"));
    yes->setStyleSheet(yes->styleSheet()
                       + QStringLiteral("QPushButton:disabled { color: %1; }").arg(AppColors::css(AppColors::grey600)));
    yes->setEnabled(!state->isChanging());
    QObject::connect(state, &ViewRecordState::changingChanged, yes, [yes](bool changing) {
        yes->setEnabled(!changing);
    });
    return dialog->open();
}

QCoro::Task<void> showAlertDialogDelRecord(ViewRecord *viewer)
{
    PageGuard<ViewRecord> page(viewer);
    const int choice = co_await askFirst(viewer, QStringLiteral("CONFIRM RECORD DELETE"),
                                         QStringLiteral("Are you sure you want to delete this record?"));
    if (!page || choice != AlertDialog::Accept)
        co_return;
    co_await delPxRecord(page.get());
}

QCoro::Task<void> delPxRecord(ViewRecord *viewer)
{
    PageGuard<ViewRecord> page(viewer);
    QPointer<ViewRecordState> state(viewer->state());
    // Two transactions on the one connection would mix their statements.
    if (state->isChanging())
        co_return;
    const std::optional<RecordToDelete> record = readRecord(*state);
    if (!record) {
        if (page)
            SnackBar::show(page.get(), DeleteRecord::failedText);
        co_return;
    }
    std::function<QCoro::Task<void>(Transaction::Scope)> statements = [r = *record](Transaction::Scope db) {
        return deleteStatements(db, r);
    };
    std::optional<QCoro::Task<void>> deleted;
    StoredChange::Steps steps{
        .present = StoredChange::whileAlive(state),
        // Rolled back on failure: the record, the balance and the stock are
        // as they were.
        .store = [statements] { return Transaction::run(statements); },
        .shown =
            [page, &deleted] {
                if (page)
                    deleted = SnackBar::showUntilClosed(page.get(), QStringLiteral("Record deleted."));
            },
        // Under the pass: another change's open transaction would otherwise
        // show in what the reload reads.
        .reload = [state] { return state->getPatientRecord(); },
    };
    const StoredChange::Outcome outcome = co_await state->change(std::move(steps));
    if (outcome == StoredChange::Outcome::Failed) {
        if (page)
            SnackBar::show(page.get(), DeleteRecord::failedText);
        co_return;
    }
    if (outcome != StoredChange::Outcome::NotReloaded || !deleted)
        co_return;
    // The delete is stored: that message keeps its full time, and the failed
    // reload is told after it, with no change held meanwhile.
    co_await *deleted;
    if (page)
        SnackBar::show(page.get(), DeleteRecord::reloadFailedText);
}

} // namespace DeleteRecord
