/*
 * Holds the questionnaire's column table and derives the rest from it. The table is built once, on
 * the first call of all(), and the lookups hand out references and pointers into it. The insert
 * and update statements are joined from the table's names, so each column is bound to the
 * parameter of its own name. walk() fetches entries by section or by name and passes them to a
 * Layout in reading order, which differs from the table's order.
 */
#include "pages/view_record/dental_forms/medical_history_columns.h"

#include <QStringList>

#include <stdexcept>

namespace MedicalHistoryColumns {

namespace {

// Gives screen and PDF the same label. An empty followUp means the question has no "If so" line;
// any other value must be the name of a text entry in the table, because walk() looks it up with
// column(), which throws on an unknown name.
Column question(const char *name, const char *label, const char *followUp = "")
{
    return {QLatin1String(name), Kind::YesNo, Section::Question, QString::fromUtf8(label), QString::fromUtf8(label),
            QLatin1String(followUp)};
}

// The section is a parameter because the allergies and the conditions are both plain marks, and
// only the section tells inSection() which group a mark belongs to.
Column mark(Section section, const char *name, const char *label)
{
    return {QLatin1String(name), Kind::Check, section, QString::fromUtf8(label), QString::fromUtf8(label), {}};
}

// Answered yes or no like question(), but kept in a section of its own so that walk() can place
// the group between items 9 and 11.
Column womenOnly(const char *name, const char *label)
{
    return {QLatin1String(name), Kind::YesNo, Section::WomenOnly, QString::fromUtf8(label), QString::fromUtf8(label), {}};
}

// Only a null pdfLabel falls back to the screen's label. "9. Bleeding Time: " ends in a blank for
// the PDF, which joins the typed text directly to the label; the screen has a separate field and
// needs neither colon nor blank.
Column text(const char *name, const char *label, const char *pdfLabel = nullptr)
{
    return {QLatin1String(name), Kind::Text, Section::Text, QString::fromUtf8(label),
            QString::fromUtf8(pdfLabel ? pdfLabel : label), {}};
}

// The names go into the SQL as they stand, so each must be a column of medicalHistory. The order
// inside a section is also the order shown: the allergy marks are cut into twos and the conditions
// into twelves, so moving an entry can move it to another column of the page.
QList<Column> table()
{
    return {
        question("goodHealth", "1. Are you in good health?"),
        question("medTreatment", "2. Are you under medical treatment now?", "treatmentText"),
        question("illness", "3. Have you ever had serious illness or surgical operation?", "illnessText"),
        question("hospitalized", "4. Have you ever been hospitalized?", "hospitalizedText"),
        question("medication", "5. Are you taking any prescription/non-prescription medication?", "medicationText"),
        question("tobacco", "6. Do you use tobacco products?"),
        question("drugs", "7. Do you use alcohol, cocaine, or other dangerous drugs?"),
        mark(Section::Allergy, "alrgAnesth", "Local Anesthetic (ex. Lidocaine)"),
        mark(Section::Allergy, "alrgPenAnt", "Penicillin, Antibiotics"),
        mark(Section::Allergy, "alrgSulfa", "Sulfa Drugs"),
        mark(Section::Allergy, "alrgAsp", "Aspirin"),
        mark(Section::Allergy, "alrgLatex", "Latex"),
        mark(Section::Allergy, "alrgOthers", "Others"),
        womenOnly("pregnant", "Are you pregnant?"),
        womenOnly("nursing", "Are you nursing?"),
        womenOnly("pills", "Are you taking birth control pills?"),
        mark(Section::Condition, "highBlood", "High Blood Pressure"),
        mark(Section::Condition, "lowBlood", "Low Blood Pressure"),
        mark(Section::Condition, "epilepsy", "Epilepsy / Convulsions"),
        mark(Section::Condition, "aidsHiv", "AIDS or HIV Infection"),
        mark(Section::Condition, "stdisease", "Sexually Transmitted Disease"),
        mark(Section::Condition, "ulcers", "Stomach Troubles / Ulcers"),
        mark(Section::Condition, "seizure", "Fainting Seizure"),
        mark(Section::Condition, "rwl", "Rapid Weight Loss"),
        mark(Section::Condition, "radTher", "Radiation Therapy"),
        mark(Section::Condition, "implant", "Joint Replacement / Implant"),
        mark(Section::Condition, "heartSur", "Heart Surgery"),
        mark(Section::Condition, "heartAtt", "Heart Attack"),
        mark(Section::Condition, "thyroidProb", "Thyroid Problem"),
        mark(Section::Condition, "heartDis", "Heart Disease"),
        mark(Section::Condition, "heartMur", "Heart Murmur"),
        mark(Section::Condition, "liverDis", "Hepatitis / Liver Disease"),
        mark(Section::Condition, "rheumaticFev", "Rheumatic Fever"),
        mark(Section::Condition, "allergies", "Hay Fever / Allergies"),
        mark(Section::Condition, "respProb", "Respiratory Problems"),
        mark(Section::Condition, "jaundice", "Hepatitis / Jaundice"),
        mark(Section::Condition, "tuberculosis", "Tuberculosis"),
        mark(Section::Condition, "swollenAnk", "Swollen Ankles"),
        mark(Section::Condition, "kidDis", "Kidney Disease"),
        mark(Section::Condition, "diabetes", "Diabetes"),
        mark(Section::Condition, "chestPain", "Chest Pain"),
        mark(Section::Condition, "stroke", "Stroke"),
        mark(Section::Condition, "cancer", "Cancer / Tumors"),
        mark(Section::Condition, "anemia", "Anemia"),
        mark(Section::Condition, "angina", "Angina"),
        mark(Section::Condition, "asthma", "Asthma"),
        mark(Section::Condition, "emphysema", "Emphysema"),
        mark(Section::Condition, "bleedProb", "Bleeding Problems"),
        mark(Section::Condition, "bloodDis", "Blood Diseases"),
        mark(Section::Condition, "headInj", "Head Injuries"),
        mark(Section::Condition, "arthritis", "Arthritis / Rheumatism"),
        mark(Section::Condition, "other", "Other"),
        text("physBranch", "Name of Physician & Branch: Dr. "),
        text("treatmentText", "If so, what is the condition being treated?"),
        text("illnessText", "If so, what illness or operation?"),
        text("hospitalizedText", "If so, when and why?"),
        // The printed label has the colon the screen's lacks.
        text("medicationText", "If so, please specify", "If so, please specify:"),
        text("alrgOthersText", ""),
        text("bleedingTime", "9. Bleeding Time", "9. Bleeding Time: "),
        text("bloodType", "11. Blood Type", "11. Blood Type: "),
        text("bloodPressure", "12. Blood Pressure", "12. Blood Pressure: "),
    };
}

// The names in table order, without PatientID and signature, which insertSql() adds itself.
QStringList names()
{
    QStringList out;
    for (const Column &c : all())
        out << c.name;
    return out;
}

// Cuts the list into runs of perColumn, keeping the order: 6 marks by 2 give three lists of 2.
// mid() stops at the end of the list, so 37 marks by 12 would give 12, 12, 12 and 1. perColumn
// must be above zero, or i would not advance.
QList<QList<const Column *>> split(const QList<const Column *> &columns, qsizetype perColumn)
{
    QList<QList<const Column *>> out;
    for (qsizetype i = 0; i < columns.size(); i += perColumn)
        out << columns.mid(i, perColumn);
    return out;
}

} // namespace

// A function-local static is built on first use and stays until the program ends. The list is
// const and never changes, so pointers to its entries remain valid, which inSection() and column()
// depend on.
const QList<Column> &all()
{
    static const QList<Column> columns = table();
    return columns;
}

// A linear search for the exact name, case included. The result refers to the table's own entry,
// so callers may keep its address, as walk() does for a follow-up.
const Column &column(const QString &name)
{
    for (const Column &c : all()) {
        if (c.name == name)
            return c;
    }
    throw std::out_of_range("no medical-history column " + name.toStdString());
}

// Keeps table order. The loop variable must stay a reference: the address of a copy would dangle
// after the loop.
QList<const Column *> inSection(Section section)
{
    QList<const Column *> out;
    for (const Column &c : all()) {
        if (c.section == section)
            out << &c;
    }
    return out;
}

// The patient is bound as :pxID here and in the other two statements.
QString selectSql()
{
    return QStringLiteral("SELECT * FROM medicalHistory WHERE PatientID = :pxID;");
}

// The separator ", :" supplies the colon of every parameter but the first, whose colon ends the
// literal before it: goodHealth and medTreatment become ":goodHealth, :medTreatment". Both lists
// come from one call of names(), so columns and values line up.
QString insertSql()
{
    const QStringList columns = names();
    return QStringLiteral("INSERT INTO medicalHistory (PatientID, signature, ") + columns.join(QLatin1String(", "))
           + QStringLiteral(") VALUES (:pxID, :image, :") + columns.join(QLatin1String(", :")) + QStringLiteral(");");
}

// Builds pairs such as "goodHealth = :goodHealth". Unlike the insert it has no :image parameter,
// so the two statements do not take the same set of bindings.
QString updateSql()
{
    QStringList assignments;
    for (const QString &name : names())
        assignments << name + QStringLiteral(" = :") + name;
    return QStringLiteral("UPDATE medicalHistory SET ") + assignments.join(QLatin1String(", "))
           + QStringLiteral(" WHERE PatientID = :pxID;");
}

// The headings carry their item numbers, 8, 10 and 13, as text. They have to agree with the
// numbers in the table's labels and with the order in walk().
QString allergyHeading()
{
    return QStringLiteral("8. Are you allergic to any of the following:");
}

QString womenHeading()
{
    return QStringLiteral("10. For women only:");
}

QString conditionHeading()
{
    return QStringLiteral("13. Do you have or have you had any of the following? Check which apply");
}

// Calls the layout once per item, from top to bottom. A layout may simply append what it draws,
// since the order of these calls is the order on the page.
void walk(Layout &layout)
{
    layout.physician(column(QStringLiteral("physBranch")));
    // Question 1 has no follow-up and passes null; question 2 passes the entry of "treatmentText".
    for (const Column *q : inSection(Section::Question))
        layout.question(*q, q->followUp.isEmpty() ? nullptr : &column(q->followUp));
    // Read across the screen: "Local Anesthetic" over "Penicillin", "Sulfa
    // Drugs" over "Aspirin", "Latex" over "Others".
    layout.allergies(split(inSection(Section::Allergy), 2), column(QStringLiteral("alrgOthersText")));
    // The table keeps the texts at its end, so items 9, 11 and 12 are fetched by name to fall
    // between the groups.
    layout.field(column(QStringLiteral("bleedingTime")));
    layout.womenOnly(inSection(Section::WomenOnly));
    layout.field(column(QStringLiteral("bloodType")));
    layout.field(column(QStringLiteral("bloodPressure")));
    // 36 conditions by 12 give the three columns of question 13.
    layout.conditions(split(inSection(Section::Condition), 12));
}

} // namespace MedicalHistoryColumns
