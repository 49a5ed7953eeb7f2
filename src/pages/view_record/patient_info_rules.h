#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

// The decisions of the patient information dialog that need no screen: what
// "Submit" makes of the five contact fields, who may edit branches or copy,
// and the branch texts an addition or removal stores.
namespace PatientInfoRules {

// The dialog's own e-mail check: the empty text (no address), or the whole
// text as one address of ASCII letters, digits and . _ % + - before the at
// sign, then letters, digits, points or hyphens, a point and two letters or
// more. Unlike the forms' check, the empty text passes here.
bool isValidEmail(const QString &text);

// One contact field of "Submit": what is typed, what was loaded as text
// ("null" for a column without value) and the column as read.
struct Contact {
    QString typed;
    QString loadedText;
    std::optional<QString> column;
};

enum class SubmitVerdict { Blank, Unchanged, BadEmail, Store };

// The checks of "Submit" in their order: a blank required field (the e-mail
// may be blank), nothing changed (exact texts: case and blanks count), an
// address not well formed; else the row is stored.
SubmitVerdict checkSubmit(const Contact &mobile, const Contact &email, const Contact &complaint,
                          const Contact &remarks, const Contact &package);

// What a field stores: a field left as loaded from a column without value
// writes none back, not the text "null"; anything else as typed.
QVariant storedValue(const Contact &field);

// A column as a statement value: none stays none.
QVariant columnValue(const std::optional<QString> &column);

// "Edit" for "Admin", "Branch Head" and "Supervisor"; the copy for "Admin".
bool mayEditBranches(const QString &role);
bool mayCopy(const QString &role);

// The branch column after adding `name`: the column + "/" + name, or the
// name alone when the column is empty or holds no value.
QString addedBranchText(const std::optional<QString> &column, const QString &name);
// The patient's branches without the entry at `index`, joined by "/".
QString removedBranchText(const QStringList &branches, int index);
// Every branch of the chain the patient is not in: each of the patient's
// names takes away its first occurrence.
QStringList availableBranches(QStringList all, const QStringList &patients);

} // namespace PatientInfoRules
