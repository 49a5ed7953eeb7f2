#pragma once

#include "pages/view_record/dental_forms/medical_history_columns.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QFont>
#include <QString>

class MedicalHistoryState;
class QAbstractButton;
class QLineEdit;
class QVBoxLayout;
class QWidget;

// The questionnaire on the page, physician line to question 13, built from
// the state into a column: yes/no pairs with tappable words, "If so" lines
// shown while their answer is yes, marks with tappable labels, text fields.
// Its controls run the answer handlers and then show the state again; while
// the questionnaire is locked they take no pointer or key input.
// It lives as long as the widgets it built: it is a part of the column's
// widget.
class MedicalHistoryScreen final : public QObject, public MedicalHistoryColumns::Layout {
public:
    MedicalHistoryScreen(MedicalHistoryState *state, QVBoxLayout *column, bool locked);

    // Builds the whole questionnaire into the column.
    void build();
    // The radios, the marks and the "If so" lines as the state has them.
    void refresh();

    // The base style of every label and question: Poppins 16, black.
    static QFont baseStyle();

    void physician(const MedicalHistoryColumns::Column &text) override;
    void question(const MedicalHistoryColumns::Column &answer, const MedicalHistoryColumns::Column *followUp) override;
    void allergies(const QList<QList<const MedicalHistoryColumns::Column *>> &columns,
                   const MedicalHistoryColumns::Column &otherText) override;
    void field(const MedicalHistoryColumns::Column &text) override;
    void womenOnly(const QList<const MedicalHistoryColumns::Column *> &questions) override;
    void conditions(const QList<QList<const MedicalHistoryColumns::Column *>> &columns) override;

private:
    struct Pair {
        QAbstractButton *yes;
        QAbstractButton *no;
    };
    struct FollowUp {
        QString question;
        QString column;
        QWidget *row;
        QLineEdit *edit;
    };

    QWidget *pairRow(QWidget *parent, const MedicalHistoryColumns::Column &question);
    QWidget *markRow(QWidget *parent, const MedicalHistoryColumns::Column &mark);
    QWidget *markColumns(const QList<QList<const MedicalHistoryColumns::Column *>> &columns,
                         const MedicalHistoryColumns::Column *otherText);
    QLineEdit *textField(QWidget *parent, const QString &column, int width);
    QWidget *heading(const QString &text);
    QWidget *indented(QWidget *inner);
    void add(QWidget *item);
    // Every control the lock must reach.
    QWidget *input(QWidget *control);

    MedicalHistoryState *m_state;
    QVBoxLayout *m_column;
    bool m_locked;
    QMap<QString, Pair> m_pairs;
    QMap<QString, QAbstractButton *> m_marks;
    QList<FollowUp> m_followUps;
};
