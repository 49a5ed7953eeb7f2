#pragma once

#include <QCoroTask>
#include <QDate>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <optional>

class QButtonGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class Spinner;

// "New Patient": registers one patient in the registry of the session's
// department. SUBMIT checks the network first, then the entries, then
// stores the row; "OK" on the success dialog shows the patient list. The
// page makes neither a balance row nor a record: those come with the
// patient's first record.
class NewPatient final : public QWidget {
    Q_OBJECT
public:
    // The eight text entries, in the order they are shown.
    enum Entry { Name, Nickname, Age, Nationality, HomeAddress, MobileNumber, TelephoneNumber, EmailAddress };

    explicit NewPatient(QWidget *parent = nullptr);
    ~NewPatient() override;

    // The Age entry as the column's 32-bit whole number: decimal digits after
    // an optional "+" or "-", blanks around allowed; none otherwise.
    static std::optional<int> parseAge(const QString &text);

    // Its state, as read when the page was made and as chosen since.
    QString department() const { return m_department; }
    QString role() const { return m_role; }
    QLineEdit *entry(Entry which) const;
    QString gender() const { return m_gender; }
    QString type() const { return m_type; }
    QDate birthdate() const { return m_birthdate; }
    QDate openingDate() const { return m_openingDate; }
    QStringList branchList() const { return m_branchList; }
    std::optional<QString> chosenBranch() const { return m_chosenBranch; }
    bool isBusy() const { return m_busy; }

    // Fills the branch list by role and department (once, when the page opens).
    QCoro::Task<void> getBranches();
    // SUBMIT: the busy guard and the connectivity probe, then submitNewPx.
    QCoro::Task<void> internetSubmit();
    // "Select": the picker on the current birthdate; a picked day replaces it.
    QCoro::Task<void> selectBirthdate();
    // The choices as a tap on a mark or its label makes them.
    void chooseGender(const QString &gender);
    void chooseType(const QString &type);
    void chooseBranch(const QString &branch);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QCoro::Task<void> submitNewPx();
    bool entriesValid() const;
    void showError();
    QCoro::Task<void> showAlertDialogSuccess();
    void redraw();

    // State
    QString m_department;
    QString m_role;
    QString m_gender;            // "Male" or "Female" once chosen
    QString m_type;              // "O" or "N-O" once chosen (dental only)
    QDate m_birthdate;           // the opening day until one is picked
    QDate m_openingDate;         // the day the page was opened
    QStringList m_branchList;
    std::optional<QString> m_chosenBranch;
    bool m_branchesFailed = false; // the Admin's branch read failed
    bool m_busy = false;
    bool m_online = false;       // the probe of the running submission

    // Widgets
    QStackedWidget *m_pages;
    QList<QLineEdit *> m_entries;
    QButtonGroup *m_genderGroup;
    QButtonGroup *m_typeGroup = nullptr;
    QLabel *m_birthdateText;
    QStackedWidget *m_branchSlot;
    QComboBox *m_branchBox;
};
