#pragma once

#include <QList>
#include <QString>

// The medical-history questionnaire as one table: every column of the
// patient's row after PatientID and signature, in the order the statements
// name them, with its kind and its labels. The statements, the load, the
// page and the PDF all read it; the order in which the questionnaire is
// shown is told once, by walk().
namespace MedicalHistoryColumns {

enum class Kind {
    YesNo, // a question answered yes or no
    Check, // a mark that is set or not
    Text,  // a typed text
};

// Where a column stands in the questionnaire.
enum class Section {
    Question,   // questions 1 to 7
    Allergy,    // the marks of question 8
    WomenOnly,  // the three questions of item 10
    Condition,  // the marks of question 13
    Text,       // the physician, the follow-ups and the texts of 8, 9, 11, 12
};

struct Column {
    QString name; // the column, the statements' parameter and the state's key
    Kind kind;
    Section section;
    QString screenLabel;
    QString pdfLabel;
    // Questions 2 to 5: the text column of their "If so" line.
    QString followUp;
};

// The 61 columns in the statements' order (52 answers, then 9 texts).
const QList<Column> &all();
// The column of that name; throws std::out_of_range for any other name.
const Column &column(const QString &name);
QList<const Column *> inSection(Section section);

// "SELECT * FROM medicalHistory WHERE PatientID = :pxID;"
QString selectSql();
// PatientID, signature and the 61 columns from :pxID, :image and one
// parameter per column, named after it.
QString insertSql();
// The 61 columns, each from the parameter of its name, for every row of
// :pxID; PatientID and signature are left as they are.
QString updateSql();

// The headings that stand alone above the marks and the sub-questions.
QString allergyHeading();
QString womenHeading();
QString conditionHeading();

// The questionnaire from top to bottom; the page and the PDF each draw it.
class Layout {
public:
    virtual ~Layout() = default;
    virtual void physician(const Column &text) = 0;
    // One of questions 1 to 7, with its "If so" text for questions 2 to 5.
    virtual void question(const Column &answer, const Column *followUp) = 0;
    // Question 8: three columns of two marks; the other allergy's text
    // stands beside the last mark.
    virtual void allergies(const QList<QList<const Column *>> &columns, const Column &otherText) = 0;
    // Items 9, 11 and 12.
    virtual void field(const Column &text) = 0;
    virtual void womenOnly(const QList<const Column *> &questions) = 0;
    // Question 13: three columns of twelve, each read top to bottom.
    virtual void conditions(const QList<QList<const Column *>> &columns) = 0;
};

void walk(Layout &layout);

} // namespace MedicalHistoryColumns
