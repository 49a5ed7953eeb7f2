#pragma once

#include "pages/view_record/signed_form/signed_form_state.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <optional>

enum class Answer { Unanswered, Yes, No };

// The medical history's state: the machinery's (busy and signed flags, the
// stored signature, the nine texts by column) with the 52 answers, their
// handlers, the check before a store, and the load, insert and update of
// the patient's row. The stored signature is never written again: the
// update leaves it as first stored.
class MedicalHistoryState final : public SignedFormState {
    Q_OBJECT
public:
    explicit MedicalHistoryState(FormPatient patient);

    // The table, the pad ("Signature", stored in `signature`), the messages
    // and the file of the questionnaire.
    static FormDescription formDescription();

    // Every answer by column, unanswered until set or loaded.
    QMap<QString, Answer> answers;
    Answer answer(const QString &column) const { return answers.value(column, Answer::Unanswered); }

    // A yes/no pair's radio or word: the answer becomes `value`; "No" on
    // questions 2 to 5 also empties the "If so" text.
    void choose(const QString &question, Answer value);
    // A mark's radio or label: unanswered or no becomes yes, yes becomes no.
    void toggle(const QString &mark);

    // The first reason the questionnaire may not be stored, or none: the
    // physician, then the required answers and texts, then the other
    // allergy, then (not for an update) the signature. `pxSex` exactly
    // "Female" makes item 10 required.
    std::optional<QString> refusal(const QString &pxSex, bool isUpdate, bool padSigned) const;

    QCoro::Task<void> getMedicalHistory(int pxID) { return getForm(pxID); }
    // The first store, with the pad's PNG bytes.
    QCoro::Task<void> insertMedicalHistory(int pxID, QByteArray png);
    // An administrator's rewrite of every answer and text of the patient's
    // rows: busy, one UPDATE under the program's change pass, then the load
    // again (not awaited, the pass held to its end) and "Update
    // successful!"; on failure not busy, "An error has occurred", the edits
    // kept for another try.
    QCoro::Task<void> updateMedicalHistory(int pxID);

protected:
    // Texts as typed, then the answers ("1" yes, "0" no, else unanswered).
    void readOwnColumns(const ResultRow &row) override;
    // Every parameter of the insert and the update but :pxID and :image:
    // each text as typed, each answer TRUE, FALSE or NULL.
    QVariantMap ownValues() const override;
};
