#include "pages/view_record/dental_forms/medical_history_columns.h"

#include <QStringList>

#include <stdexcept>

namespace MedicalHistoryColumns {

namespace {

Column question(const char *name, const char *label, const char *followUp = "")
{
    return {QLatin1String(name), Kind::YesNo, Part::Question, QString::fromUtf8(label), QString::fromUtf8(label),
            QLatin1String(followUp)};
}

Column mark(Part part, const char *name, const char *label)
{
    return {QLatin1String(name), Kind::Check, part, QString::fromUtf8(label), QString::fromUtf8(label), {}};
}

Column womenOnly(const char *name, const char *label)
{
    return {QLatin1String(name), Kind::YesNo, Part::WomenOnly, QString::fromUtf8(label), QString::fromUtf8(label), {}};
}

Column text(const char *name, const char *label, const char *pdfLabel = nullptr)
{
    return {QLatin1String(name), Kind::Text, Part::Text, QString::fromUtf8(label),
            QString::fromUtf8(pdfLabel ? pdfLabel : label), {}};
}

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
        mark(Part::Allergy, "alrgAnesth", "Local Anesthetic (ex. Lidocaine)"),
        mark(Part::Allergy, "alrgPenAnt", "Penicillin, Antibiotics"),
        mark(Part::Allergy, "alrgSulfa", "Sulfa Drugs"),
        mark(Part::Allergy, "alrgAsp", "Aspirin"),
        mark(Part::Allergy, "alrgLatex", "Latex"),
        mark(Part::Allergy, "alrgOthers", "Others"),
        womenOnly("pregnant", "Are you pregnant?"),
        womenOnly("nursing", "Are you nursing?"),
        womenOnly("pills", "Are you taking birth control pills?"),
        mark(Part::Condition, "highBlood", "High Blood Pressure"),
        mark(Part::Condition, "lowBlood", "Low Blood Pressure"),
        mark(Part::Condition, "epilepsy", "Epilepsy / Convulsions"),
        mark(Part::Condition, "aidsHiv", "AIDS or HIV Infection"),
        mark(Part::Condition, "stdisease", "Sexually Transmitted Disease"),
        mark(Part::Condition, "ulcers", "Stomach Troubles / Ulcers"),
        mark(Part::Condition, "seizure", "Fainting Seizure"),
        mark(Part::Condition, "rwl", "Rapid Weight Loss"),
        mark(Part::Condition, "radTher", "Radiation Therapy"),
        mark(Part::Condition, "implant", "Joint Replacement / Implant"),
        mark(Part::Condition, "heartSur", "Heart Surgery"),
        mark(Part::Condition, "heartAtt", "Heart Attack"),
        mark(Part::Condition, "thyroidProb", "Thyroid Problem"),
        mark(Part::Condition, "heartDis", "Heart Disease"),
        mark(Part::Condition, "heartMur", "Heart Murmur"),
        mark(Part::Condition, "liverDis", "Hepatitis / Liver Disease"),
        mark(Part::Condition, "rheumaticFev", "Rheumatic Fever"),
        mark(Part::Condition, "allergies", "Hay Fever / Allergies"),
        mark(Part::Condition, "respProb", "Respiratory Problems"),
        mark(Part::Condition, "jaundice", "Hepatitis / Jaundice"),
        mark(Part::Condition, "tuberculosis", "Tuberculosis"),
        mark(Part::Condition, "swollenAnk", "Swollen Ankles"),
        mark(Part::Condition, "kidDis", "Kidney Disease"),
        mark(Part::Condition, "diabetes", "Diabetes"),
        mark(Part::Condition, "chestPain", "Chest Pain"),
        mark(Part::Condition, "stroke", "Stroke"),
        mark(Part::Condition, "cancer", "Cancer / Tumors"),
        mark(Part::Condition, "anemia", "Anemia"),
        mark(Part::Condition, "angina", "Angina"),
        mark(Part::Condition, "asthma", "Asthma"),
        mark(Part::Condition, "emphysema", "Emphysema"),
        mark(Part::Condition, "bleedProb", "Bleeding Problems"),
        mark(Part::Condition, "bloodDis", "Blood Diseases"),
        mark(Part::Condition, "headInj", "Head Injuries"),
        mark(Part::Condition, "arthritis", "Arthritis / Rheumatism"),
        mark(Part::Condition, "other", "Other"),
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

QStringList names()
{
    QStringList out;
    for (const Column &c : all())
        out << c.name;
    return out;
}

QList<QList<const Column *>> split(const QList<const Column *> &columns, qsizetype perColumn)
{
    QList<QList<const Column *>> out;
    for (qsizetype i = 0; i < columns.size(); i += perColumn)
        out << columns.mid(i, perColumn);
    return out;
}

} // namespace

const QList<Column> &all()
{
    static const QList<Column> columns = table();
    return columns;
}

const Column &column(const QString &name)
{
    for (const Column &c : all()) {
        if (c.name == name)
            return c;
    }
    throw std::out_of_range("no medical-history column " + name.toStdString());
}

QList<const Column *> inPart(Part part)
{
    QList<const Column *> out;
    for (const Column &c : all()) {
        if (c.part == part)
            out << &c;
    }
    return out;
}

QString selectSql()
{
    return QStringLiteral("SELECT * FROM medicalHistory WHERE PatientID = :pxID;");
}

QString insertSql()
{
    const QStringList columns = names();
    return QStringLiteral("INSERT INTO medicalHistory (PatientID, signature, ") + columns.join(QLatin1String(", "))
           + QStringLiteral(") VALUES (:pxID, :image, :") + columns.join(QLatin1String(", :")) + QStringLiteral(");");
}

QString updateSql()
{
    QStringList assignments;
    for (const QString &name : names())
        assignments << name + QStringLiteral(" = :") + name;
    return QStringLiteral("UPDATE medicalHistory SET ") + assignments.join(QLatin1String(", "))
           + QStringLiteral(" WHERE PatientID = :pxID;");
}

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

void walk(Layout &layout)
{
    layout.physician(column(QStringLiteral("physBranch")));
    for (const Column *q : inPart(Part::Question))
        layout.question(*q, q->followUp.isEmpty() ? nullptr : &column(q->followUp));
    // Read across the screen: "Local Anesthetic" over "Penicillin", "Sulfa
    // Drugs" over "Aspirin", "Latex" over "Others".
    layout.allergies(split(inPart(Part::Allergy), 2), column(QStringLiteral("alrgOthersText")));
    layout.field(column(QStringLiteral("bleedingTime")));
    layout.womenOnly(inPart(Part::WomenOnly));
    layout.field(column(QStringLiteral("bloodType")));
    layout.field(column(QStringLiteral("bloodPressure")));
    layout.conditions(split(inPart(Part::Condition), 12));
}

} // namespace MedicalHistoryColumns
