#pragma once

#include "infra/stored_change.h"
#include "infra/transaction.h"
#include "pages/view_record/field_text.h"
#include "utils/page_guard.h"

#include <QColor>
#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <optional>
#include <stdexcept>

// One treatment record as the database returned it: column name to text, or
// none where the column holds no value.
using PatientRecord = QMap<QString, std::optional<QString>>;

// The loaded patient row, every column as text ("null" where it holds no
// value).
struct PatientValues {
    QString name;
    QString nickname;
    QString sex;
    QString homeAddress;
    QString occupation;
    QString nationality;
    QString emailAddress;
    QString mobileNumber;
    QString telephoneNumber;
    QString chiefComplaint;
    QString remarks;
    QString package;
    QString branch; // the "/"-joined branch list, as stored
    // Local midnight of the birthdate; none when the row holds no date.
    std::optional<QDateTime> rawbdate;
    QString birthdate;  // "Jun 10, 2000" ("null" without a date)
    QString age;        // whole years, days / 365 rounded down ("null" without a date)
    QString orthoLabel; // "Ortho" or "Non-Ortho"; empty for the optical department
    // The row as read, every column's text or none: what is written back or
    // copied keeps a column without value as one, and a stored "null" as text.
    PatientRecord columns;

    // The age as a whole number, for the pages that take one.
    std::optional<int> ageYears() const;
};

// The record an Admin long-pressed last: what its delete needs.
struct ChosenRecord {
    QString procedure;     // proce
    QString treatmentID;   // TreatmentID
    QString subtotaltobal; // its effect on the balance
    std::optional<QString> branch;
};

// The patient id names no patient row of the department.
class PatientNotFound final : public std::runtime_error {
public:
    PatientNotFound() : std::runtime_error("no patient with this id") {}
};

// Everything the record viewer and its dialogs share: who is looked at and
// through which tables, what was loaded, the texts of every dialog field, the
// sale look-ups, the busy flags and the one-change-at-a-time guard.
//
// The dialogs of the viewer (adding records, sales, deletes, patient
// information, forms) keep their values here, not in their widgets, so they
// live as long as the viewer. After a stored change a dialog calls
// getPatientRecord(); the viewer redraws on changed().
class ViewRecordState final : public QObject {
    Q_OBJECT
public:
    static inline const QString branchPlaceholder = QStringLiteral("Branch");

    // `department`: the viewer's own department when it was given one, else
    // the session's is used. `page`: the viewer, which is redrawn (and whose
    // busy flags are cleared after a load) only while it is shown.
    ViewRecordState(std::optional<QString> department, QWidget *page);
    ~ViewRecordState() override;

    // --- Who, and through which tables -----------------------------------
    QString department;         // "Dental" selects the dental tables, anything else the optical ones
    bool departmentGiven;       // the viewer was opened with a department of its own: no speed dial
    QString pxIdText;           // the session key pxID as read when the viewer opened
    int pxID = 0;               // pxIdText parsed at each load
    QString role;               // the session role when the viewer opened
    bool isAdmin = false;

    bool isDental() const { return department == QLatin1String("Dental"); }
    QString patientTable() const;  // patientinfo or opticalPatientInfo
    QString balanceTable() const;  // PatientBalances or opticalPatientBalances
    QString recordTable() const;   // TreatmentRecord or opticalTreatmentRecord
    QString encoderColumn() const; // dentist or optometrist
    // The session's display name, the encoder of new records ("null" when missing).
    static QString encoderName();
    // How many records of `recordTable` the patient of `idParams` (":id") has,
    // read inside the running change. Throws when the count does not read as
    // a number: the balance row is added or removed by this count.
    static QCoro::Task<int> countRecords(Transaction::Scope scope, QString recordTable, QVariantMap idParams);

    // --- Loaded ------------------------------------------------------------
    PatientValues patient;
    QString balanceText;          // the balance as stored, "None" without a balance row
    QList<PatientRecord> records; // newest first
    QStringList pxBranches;       // the patient's branch list split at "/"
    QStringList allBranches;      // every branch of the chain
    QStringList branchChoices;    // "Branch" followed by pxBranches
    QString recordBranch;         // the branch picked in the add and sale dialogs; "Branch" for none

    // --- Field texts (fourteen, one per input field) ----------------------
    FieldText dateText;           // "yMMMd"; today when the viewer opened; add and sale dialogs
    FieldText procedureText;      // add dialogs
    FieldText amountChargedText;
    FieldText amountPaidText;
    FieldText frameNumberText;    // frame sale
    FieldText frameQuantityText;
    FieldText frameAmountText;
    FieldText lensQuantityText;   // lens sale
    FieldText lensAmountText;
    FieldText mobileText;         // patient information
    FieldText emailText;
    FieldText complaintText;
    FieldText remarksText;
    FieldText packageText;

    // --- Frame sale look-up ------------------------------------------------
    QString foundFrameType;
    double price = 0;
    std::optional<int> quantity;
    double amountCharged = 0;
    bool frameSearched = false;
    bool frameFound = false;
    QColor frameNotFoundColor = Qt::white;

    // --- Lens sale look-up and pick lists (see utils/stock_keys.h) --------
    QString lensQuantity;
    QString lensPrice;
    int lensID = 0;
    double lensPriceSubmit = 0;
    bool lensSearched = false;
    bool lensFound = false;
    QColor lensNotFoundColor = Qt::white;
    QString lensTypeChoice;
    QString coatingChoice;
    QString sphereChoice;
    QString cylinderChoice;
    QString additionChoice;

    // --- The record last long-pressed ------------------------------------
    ChosenRecord chosenRecord;
    void chooseRecord(int row);

    // --- Busy flags --------------------------------------------------------
    bool isLoading = true; // until the first load has read the records
    bool isAddingRecord = false;
    bool isAddingOpticalRecord = false;
    bool isSellingFrame = false;
    bool isSellingLens = false;
    bool isAddingBranch = false;
    bool isRemovingBranch = false;
    bool isCopying = false;

    // The open state of the dental speed dial.
    bool isDialOpen() const { return m_dialOpen; }
    void setDialOpen(bool open);

    // --- One change at a time ---------------------------------------------
    // A viewer runs one change of its patient at a time (adding a record, a
    // sale, a record or patient delete, an edit): isChanging() is true from
    // the press until the change lets the program's pass go, and SUBMIT and
    // YES are off meanwhile. The steps run as StoredChange::run runs them;
    // while another change of this viewer runs, nothing runs (Gone).
    QCoro::Task<StoredChange::Outcome> change(StoredChange::Steps steps);
    // The busy flag alone, for a change that stays busy after its pass has
    // gone (a sale attempt ends when its refusal's bar has closed): false,
    // and nothing begun, while another change of this viewer runs.
    bool beginChange();
    void endChange();
    bool isChanging() const { return m_changing; }

    // --- Loads ---------------------------------------------------------------
    // Patient, balance and records of the department. The new values are
    // built first and swapped in together, so a failed or running reload
    // never leaves the shown table half empty. Throws DbError, or
    // PatientNotFound when the id names no patient.
    QCoro::Task<void> getPatientRecord();
    // The reload after a committed change: false when it failed, the change
    // staying stored and the viewer keeping what it showed. True when the
    // viewer is gone (there is nothing to reload).
    static QCoro::Task<bool> reloadAfterChange(QPointer<ViewRecordState> state);
    // allBranches from the branch table and branchChoices from pxBranches.
    // Throws DbError.
    QCoro::Task<void> getBranches();
    void clearRecords();
    // The first load: getPatientRecord, then getBranches.
    QCoro::Task<void> firstInit();

    // Whether the viewer is still shown (not closed or replaced).
    bool pageShown() const;

Q_SIGNALS:
    // Values changed: the viewer (and an open dialog) redraws.
    void changed();
    void dialOpenChanged(bool open);
    void changingChanged(bool changing);
    // firstInit has ended, read or failed (a change that replaced the viewer
    // holds its turn until the new one has shown its outcome).
    void firstInitEnded();

private:
    void listenToSaleFields();

    PageGuard<QWidget> m_page;
    bool m_dialOpen = false;
    bool m_changing = false;
};
