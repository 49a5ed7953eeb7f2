#pragma once

#include "infra/result_set.h"
#include "pages/view_record/signed_form/signed_form_state.h"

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

// The state of the two pages that the cut-over splits: the machinery's, with
// the flag that a load sets and nothing clears.
class FormState : public SignedFormState {
public:
    using SignedFormState::SignedFormState;

    bool isOldContract = false;

    QCoro::Task<void> getContract(int pxID) { return getForm(pxID); }

protected:
    // Sets the flag for an old contract; tells whether this one is old.
    bool noteContract(const std::optional<ResultRow> &contract);
};

} // namespace OrthoCutover
