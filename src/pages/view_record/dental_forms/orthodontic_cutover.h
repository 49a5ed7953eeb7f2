#pragma once

#include "infra/result_set.h"

#include <QCoroTask>
#include <QDate>

#include <optional>

// The line between the two wordings of the orthodontic contract, drawn once
// for the contract page and for the informed consent that only the old
// wording's patients sign.
namespace OrthoCutover {

// 6 January 2026: a contract signed on 5 January 2026 or earlier is an old
// one. Local dates are compared, so no time of day or daylight-saving hour
// moves the line.
QDate contractCutoverDate();

// The patient's first contract row as the server returns it, or none.
QCoro::Task<std::optional<ResultRow>> firstContract(int pxID);

// The contract is signed and dated before the cut-over; a signed contract
// without a sign date counts as signed today (the program's clock). Throws
// SignedFormError when the stored date does not read back.
bool isOldContract(const std::optional<ResultRow> &contract);

} // namespace OrthoCutover
