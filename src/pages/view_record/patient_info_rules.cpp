/*
 * Pure decisions on the values passed in, with no widget or database access: the contact checks
 * and the values to store, the role gates, and branch lists kept as one text joined by slashes.
 */
#include "pages/view_record/patient_info_rules.h"

#include "utils/roles.h"

#include <QRegularExpression>

namespace PatientInfoRules {

bool isValidEmail(const QString &text)
{
    // \A and \z: "$" would let a line break through at the end. Character
    // classes without the Unicode option are ASCII only.
    static const QRegularExpression address(
        QStringLiteral("\\A[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}\\z"));
    return text.isEmpty() || address.match(text).hasMatch();
}

SubmitVerdict checkSubmit(const Contact &mobile, const Contact &email, const Contact &complaint,
                          const Contact &remarks, const Contact &package)
{
    // The order decides the answer: an emptied mobile number gives Blank even when the e-mail is
    // malformed, and the address is looked at only once some field differs.
    if (mobile.typed.isEmpty() || complaint.typed.isEmpty() || remarks.typed.isEmpty() || package.typed.isEmpty())
        return SubmitVerdict::Blank;
    bool unchanged = true;
    for (const Contact *c : {&mobile, &email, &complaint, &remarks, &package})
        unchanged = unchanged && c->typed == c->loadedText;
    if (unchanged)
        return SubmitVerdict::Unchanged;
    if (!isValidEmail(email.typed))
        return SubmitVerdict::BadEmail;
    return SubmitVerdict::Store;
}

QVariant storedValue(const Contact &field)
{
    // A column that really holds the text "null" has a value, so it is stored as typed.
    if (!field.column && field.typed == field.loadedText)
        return QVariant();
    return field.typed;
}

QVariant columnValue(const std::optional<QString> &column)
{
    return column ? QVariant(*column) : QVariant();
}

bool mayEditBranches(const QString &role)
{
    return role == Roles::admin || role == Roles::branchHead || role == Roles::supervisor;
}

bool mayCopy(const QString &role)
{
    return role == Roles::admin;
}

QString addedBranchText(const std::optional<QString> &column, const QString &name)
{
    // Without this case, adding B to an empty column would store "/B".
    if (!column || column->isEmpty())
        return name;
    return *column + QLatin1Char('/') + name;
}

QString removedBranchText(const QStringList &branches, int index)
{
    // An index outside the list keeps all names: A, B, C without index 1 gives "A/C", without
    // index 5 "A/B/C".
    QStringList kept = branches;
    if (index >= 0 && index < kept.size())
        kept.removeAt(index);
    return kept.join(QLatin1Char('/'));
}

QStringList availableBranches(QStringList all, const QStringList &patients)
{
    for (const QString &name : patients)
        all.removeOne(name);
    return all;
}

} // namespace PatientInfoRules
