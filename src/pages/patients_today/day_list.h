#pragma once

#include "infra/result_set.h"
#include "utils/list_page.h"

#include <QColor>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QToolButton;

// What the day lists share ("Patients Today", "Sales" and the patients of
// their branches): the header over the list, rows that open something when
// tapped, one load at a time with its spinner and its failure, and the
// notice of an empty list.
namespace DayList {

inline const QString failedText = QStringLiteral("An error has occurred.");

// A list row: emits tapped() on a click inside it.
class TapRow final : public QWidget {
    Q_OBJECT
public:
    explicit TapRow(QWidget *parent);

Q_SIGNALS:
    void tapped();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_hovered = false;
};

// A page of the pair: the title bar, the header (an optional back arrow,
// then the header text in Poppins 21 in the main colour), and the list. While
// a load runs the header is hidden and a spinner stands in place of the list.
class Page : public QWidget {
    Q_OBJECT
public:
    bool isBusy() const { return m_busy; }

protected:
    Page(const QString &name, const QString &headerText, bool withBack, QWidget *parent);

    // The spinner's colour and the failure's text, where a page differs.
    void setBusyLook(const QColor &spinner, const QString &failed);
    void setHeaderText(const QString &text);
    // The header's row, for what a page shows after the text.
    QHBoxLayout *headerRow() const;

    // One load: the page turns busy, runs `sql`, and leaves busy again. The
    // rows when they are for this page still: none when the page is gone,
    // was overtaken by a newer load, or the read failed (then told to the
    // user, the list left empty).
    QCoro::Task<std::optional<ResultSet>> load(QString sql, QVariantMap params = {});
    // Shows `rows` (the page's own, a divider under each) and the state.
    void showRows(const QList<QWidget *> &rows);
    QWidget *rowParent() const;
    QToolButton *backButton() const { return m_back; }
    // The tap on a patient: stores its id under pxID and opens the record
    // viewer on top (for the session's department). Ends once the viewer has
    // closed: true when this page is still shown then and should reload.
    // `department`, when given, is the viewer's instead of the session's.
    QCoro::Task<bool> openViewer(QString patientId, std::optional<QString> department = std::nullopt);

private:
    bool m_busy = true;
    quint64 m_load = 0; // bumped by every load
    QString m_failedText = failedText;
    QWidget *m_header;
    QLabel *m_headerText;
    QToolButton *m_back = nullptr;
    ListPage m_list;
};

// "No patients yet", no title, one centred "OK" in the main colour.
QCoro::Task<int> showAlertDialogNone(QWidget *page);

// One patient as listed: the selected columns (none for no value).
using Patient = QMap<QString, std::optional<QString>>;
// Whole years as the viewer counts them; 0 for a birthdate that does not
// read as a date.
int ageOf(const std::optional<QString> &birthdate);

// A branch row: the house and the name, and `trailing` at the right.
TapRow *branchRow(QWidget *parent, const QString &branch, const QString &trailing = {});
// A patient row: the person, the name over sex, age and the patient's own
// branch list, and in the dental department the stored ortho code. `age`,
// when given, is shown instead of the one ageOf counts.
TapRow *patientRow(QWidget *parent, const Patient &patient, bool dental, std::optional<int> age = std::nullopt);

} // namespace DayList
