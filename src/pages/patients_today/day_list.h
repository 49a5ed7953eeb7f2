#pragma once

#include "utils/list_page.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

// What the two pages of "Patients Today" share: the header over the list,
// rows that open something when tapped, the notice of an empty list and the
// text of a failed load.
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

// The header: an optional back arrow, then `text` in Poppins 21 in the main
// colour. Hidden by the pages while they load.
struct Header {
    QWidget *widget = nullptr;
    QLabel *text = nullptr;
    QToolButton *back = nullptr; // none when not asked for
};
Header makeHeader(QWidget *parent, const QString &text, bool withBack);

// Replaces the rows of `list` by `rows`, a divider under each.
void setRows(const ListPage &list, const QList<QWidget *> &rows);

// "No patients yet", no title, one centred "OK" in the main colour.
QCoro::Task<int> showAlertDialogNone(QWidget *page);

} // namespace DayList
