/*
 * Reads a patient's contract row and decides by its signature and sign date whether the old
 * wording applies, keeping the result as a flag for the pages that depend on it.
 */
#include "pages/view_record/dental_forms/orthodontic_cutover.h"

#include "infra/mysql_service.h"
#include "utils/format.h"

#include <QVariantMap>

namespace OrthoCutover {

QDate contractCutoverDate()
{
    return QDate(2026, 1, 6);
}

QCoro::Task<std::optional<ResultRow>> firstContract(int pxID)
{
    QVariantMap params;
    params.insert(QStringLiteral("pxID"), pxID);
    const ResultSet result = co_await MySQLService::instance().execute(
        QStringLiteral("SELECT * FROM orthoContract WHERE PatientID = :pxID;"), params);
    if (result.isEmpty())
        co_return std::nullopt;
    co_return result.rows.first();
}

bool isOldContract(const std::optional<ResultRow> &contract)
{
    // An unsigned contract is not old, whatever date it holds.
    if (!contract || !contract->value(QStringLiteral("pxSignature")))
        return false;
    const std::optional<QString> stored = contract->value(QStringLiteral("signDate"));
    const QDate signedOn = stored ? SignedFormState::parseSignDate(*stored).date() : Format::today();
    // The comparison is strict: 5 January 2026 at 23:30 is cut to its date and is old, 6 January
    // is not.
    return signedOn < contractCutoverDate();
}

bool FormState::noteContract(const std::optional<ResultRow> &contract)
{
    const bool old = OrthoCutover::isOldContract(contract);
    if (old)
        isOldContract = true;
    return old;
}

} // namespace OrthoCutover
