/*
 * Keeps the answers and texts of the questionnaire and moves them between the page and the
 * patient's row. The constructor puts an entry for each non-text column into the answer map; the
 * handlers change entries, a load overwrites them, and ownValues turns the same map into query
 * parameters, so a column without an entry would be neither read nor written. The texts take the
 * base class's way in and out. Neither store method here calls the check for missing input, so the
 * caller has to run it first.
 */
#include "pages/view_record/dental_forms/medical_history_state.h"

#include "infra/mysql_service.h"
#include "pages/view_record/dental_forms/medical_history_columns.h"
#include "utils/message_bars.h"

using namespace MedicalHistoryColumns;

namespace {

const QString kFailed = QStringLiteral("An error has occurred");

QVariant parameter(Answer answer)
{
    switch (answer) {
    case Answer::Yes:
        return true;
    case Answer::No:
        return false;
    case Answer::Unanswered:
        break;
    }
    // An invalid QVariant stands for NULL, which keeps "not answered" apart from "no" in the row.
    return {};
}

Answer stored(const std::optional<QString> &text)
{
    // An empty optional is unequal to any string, so a NULL column passes both tests and ends as
    // unanswered, as does any other text.
    if (text == QLatin1String("1"))
        return Answer::Yes;
    if (text == QLatin1String("0"))
        return Answer::No;
    return Answer::Unanswered;
}

} // namespace

MedicalHistoryState::MedicalHistoryState(FormPatient patient) : SignedFormState(formDescription(), std::move(patient))
{
    // readOwnColumns and ownValues loop over the keys put in here, so this seeding decides which
    // columns count as answers.
    for (const Column &c : all()) {
        if (c.kind != Kind::Text)
            answers.insert(c.name, Answer::Unanswered);
    }
}

FormDescription MedicalHistoryState::formDescription()
{
    FormDescription description;
    description.title = QStringLiteral("Medical History");
    description.table = QStringLiteral("medicalHistory");
    description.selectSql = selectSql();
    description.insertSql = insertSql();
    description.pads = {{QStringLiteral("Signature"), QStringLiteral("signature"), QStringLiteral("image")}};
    // Only the texts are listed, with one name for column and parameter; the answers need a
    // conversion and go through the overrides below.
    for (const Column &c : all()) {
        if (c.kind == Kind::Text)
            description.columns.append({c.name, c.name});
    }
    description.successMessage = QStringLiteral("Save successful!");
    description.saveMessageStyle = SnackBar::Style::Message;
    description.saveFailureText = kFailed;
    description.nameBlock = false;
    description.pdfSuffix = QStringLiteral("_medical_history.pdf");
    description.pdfPaging = PdfPaging::Flowing;
    return description;
}

void MedicalHistoryState::choose(const QString &question, Answer value)
{
    answers[question] = value;
    const QString followUp = column(question).followUp;
    // Without the isEmpty test, a "No" on a question that has no follow-up would add an entry
    // under an empty key.
    if (value == Answer::No && !followUp.isEmpty())
        texts[followUp].clear();
}

void MedicalHistoryState::toggle(const QString &mark)
{
    answers[mark] = answer(mark) == Answer::Yes ? Answer::No : Answer::Yes;
}

std::optional<QString> MedicalHistoryState::refusal(const QString &pxSex, bool isUpdate, bool padSigned) const
{
    // A text is filled once it holds any character, blanks included.
    auto empty = [this](const char *name) { return texts.value(QLatin1String(name)).isEmpty(); };
    if (empty("physBranch"))
        return QStringLiteral("No doctor name and/or branch");

    bool incomplete = empty("bloodType") || empty("bloodPressure");
    for (const Column *q : inSection(Section::Question)) {
        // A "Yes" counts as complete only with its follow-up text, if the question has one; a "No"
        // needs no text.
        const Answer a = answer(q->name);
        incomplete = incomplete || a == Answer::Unanswered
                     || (a == Answer::Yes && !q->followUp.isEmpty() && texts.value(q->followUp).isEmpty());
    }
    if (pxSex == QLatin1String("Female")) {
        for (const Column *q : inSection(Section::WomenOnly))
            incomplete = incomplete || answer(q->name) == Answer::Unanswered;
    }
    if (incomplete)
        return QStringLiteral("Make sure all fields are filled up");

    if (answer(QStringLiteral("alrgOthers")) == Answer::Yes && empty("alrgOthersText"))
        return QStringLiteral("'Other' allergy not specified");
    if (isUpdate || padSigned)
        return std::nullopt;
    return QStringLiteral("Form is not signed");
}

void MedicalHistoryState::readOwnColumns(const ResultRow &row)
{
    SignedFormState::readOwnColumns(row);
    // Runs over the known keys and not over the row, so other columns of the row are passed by.
    for (auto it = answers.begin(); it != answers.end(); ++it)
        it.value() = stored(row.value(it.key()));
}

QVariantMap MedicalHistoryState::ownValues() const
{
    QVariantMap values = SignedFormState::ownValues();
    for (auto it = answers.cbegin(); it != answers.cend(); ++it)
        values.insert(it.key(), parameter(it.value()));
    return values;
}

QCoro::Task<void> MedicalHistoryState::insertMedicalHistory(int pxID, QByteArray png)
{
    // One image, for the one pad in formDescription.
    return insertForm(pxID, QList<QByteArray>{std::move(png)});
}

QCoro::Task<void> MedicalHistoryState::updateMedicalHistory(int pxID)
{
    if (pageShown())
        setBusy(true);
    // What the page shows at the press is what is stored.
    QVariantMap params = ownValues();
    params.insert(QStringLiteral("pxID"), pxID);

    QString error;
    // Only a failure goes on below; after any other outcome the busy flag is left to
    // storeAndReload.
    if (co_await storeAndReload(pxID, updateSql(), params, QStringLiteral("Update successful!"), &error)
        != StoredChange::Outcome::Failed)
        co_return;
    // The edits stay for another try.
    setBusy(false);
    SnackBar::show(page(), kFailed);
}
