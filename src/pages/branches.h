#pragma once

#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QWidget>

class AlertDialog;
class QStackedWidget;
class QVBoxLayout;

// The branches of the chain. Everyone may see the list; an administrator
// adds branches and deletes them (with every grant of the branch).
class Branches final : public QWidget {
    Q_OBJECT
public:
    explicit Branches(QWidget *parent = nullptr);
    ~Branches() override;

private:
    using Row = QMap<QString, QString>; // column name to text

    QCoro::Task<void> getBranches();
    void showBranches();
    QWidget *makeRow(const QString &branch);
    bool isAdmin() const;

    void showAlertDialogAddBranch();
    QCoro::Task<void> addBranch(QPointer<AlertDialog> dialog);
    // Ends an add that stored nothing: the dialog stays open with its text.
    void refuseAdd(QPointer<AlertDialog> dialog, const QString &why);

    QCoro::Task<void> showAlertDialogConfirmBranchDel(QString branch);
    QCoro::Task<void> deleteBranch();
    // The deleting flag, and the spinner of a confirmation open meanwhile.
    void setDeleting(bool deleting);

    // Read from the session when the page is made.
    QString m_role;
    QList<Row> m_branchRows;
    // The add dialog's text: kept when a click outside closes the dialog.
    QString m_newBranch;
    QString m_selBranch;
    bool m_loading = true;
    bool m_adding = false;
    bool m_deleting = false;
    QPointer<AlertDialog> m_confirmation;

    QStackedWidget *m_pages;
    QVBoxLayout *m_list;
};
