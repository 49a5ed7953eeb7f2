#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QComboBox;
class QLineEdit;
class QListView;
class QStackedWidget;
class Spinner;

// The statements of the patient list: fifty patients at a time, highest
// PatientID first, the next fifty below the last id seen (never an offset,
// so page 100 costs what page 1 costs).
namespace PatientListQuery {

inline const QString allBranches = QStringLiteral("All");
constexpr int pageSize = 50;

struct Statement {
    QString sql;
    QVariantMap params;
};

// The statement text alone. `dental`: patientinfo with its ortho column,
// else opticalPatientInfo.
QString text(bool dental, bool allBranchesChosen, bool laterPage, bool searching);

// The statement and its values for a page: `branch` is a branch name or
// allBranches, `lastId` the last PatientID received (none for the first
// page), `search` the search in force.
Statement build(const QString &department, const QString &branch, std::optional<qint64> lastId,
                const std::optional<QString> &search, int limit = pageSize);

} // namespace PatientListQuery

// "All Patients": the patients of the session's department, newest first,
// narrowed by a branch and optionally by a name search. A tap on a patient
// stores its id under pxID and opens the record viewer on top.
class AllPatients final : public QWidget {
    Q_OBJECT
public:
    // One patient as listed: column name to text ("null" for no value).
    using Patient = QMap<QString, QString>;

    explicit AllPatients(QWidget *parent = nullptr);
    ~AllPatients() override;

    // Its state, as read when the page was made and as loaded since.
    QString department() const { return m_department; }
    QString role() const { return m_role; }
    std::optional<QString> searchText() const { return m_searchText; }
    QStringList branchChoices() const { return m_branchChoices; }
    QString selectedBranch() const { return m_selectedBranch; }
    const QList<Patient> &patients() const { return m_patients; }
    std::optional<qint64> lastId() const { return m_lastId; }
    bool hasMore() const { return m_hasMore; }
    bool isLoading() const { return m_isLoading; }
    bool firstPageLoading() const { return m_firstPageLoading; }

    // Fills the branch choices by role and department.
    QCoro::Task<void> getBranches();
    // Reads the next page, or with `reset` starts the query afresh.
    QCoro::Task<void> loadPatients(bool reset = false);
    // Takes the search field into the search in force and starts afresh.
    void searchPatients();
    // A branch picked from the drop-down: empties the search, starts afresh.
    void chooseBranch(const QString &branch);
    // The tap on a row: stores its PatientID under pxID and opens the viewer.
    void openPatient(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Model;

    QCoro::Task<void> init();
    void redraw();
    // The trailing spinner row asks for the next page when it comes into or
    // near the visible part of the list.
    void loadMoreIfSpinnerRowShown();
    void userScrolled();

    // State
    QString m_department;
    QString m_role;
    std::optional<QString> m_searchText;
    QStringList m_branchChoices;
    QString m_selectedBranch;
    QList<Patient> m_patients;
    std::optional<qint64> m_lastId;
    bool m_hasMore = true;
    bool m_isLoading = false;
    bool m_firstPageLoading = true;
    // Bumped by every fresh start: a read started for an earlier search or
    // branch finds a newer number when it returns and drops its rows.
    quint64 m_query = 0;
    // After a failed read the spinner row waits for the user's next scroll
    // or search instead of asking again while the server is down.
    bool m_waitForUser = false;

    // Widgets
    QLineEdit *m_searchField;
    QComboBox *m_branchBox;
    QStackedWidget *m_body;
    Spinner *m_spinner;
    QListView *m_list;
    Model *m_model;
};
