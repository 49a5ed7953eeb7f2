#pragma once

#include "infra/result_set.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QTableView>
#include <QTimer>

// The tables of the stock and money pages: rows of column-to-text maps drawn
// at one fixed height, headers in Poppins bold, no check boxes. A tap on a
// row and a half-second long press are told apart (the long press swallows
// the tap that would end it); the wheel travels further with the kit's
// scroll controller (step 120).
class DataTable final : public QTableView {
    Q_OBJECT
public:
    using Row = QMap<QString, QString>; // column name to text; a missing key shows empty

    struct Column {
        QString key;   // the row map's key
        QString label; // the header
        Qt::Alignment align = Qt::AlignCenter;
        int cellPixelSize = 0; // 0: the table's own size
    };

    // Both scroll sideways when the contents are wider than the view.
    enum class Width {
        Fill,        // the columns share the view's width beyond what each needs
        AtLeastView, // each column as wide as it needs, the last one takes the rest
    };

    static constexpr int longPressMs = 500;
    static constexpr int scrollStep = 120;

    DataTable(QList<Column> columns, Width width, int rowHeight, QWidget *parent = nullptr);
    ~DataTable() override;

    // A result's rows as row maps; a column without value stays out of its
    // map, so it shows empty and never reads "null".
    static QList<Row> rowsOf(const ResultSet &result);

    void setRows(const QList<Row> &rows);
    const QList<Row> &rows() const;
    QString cellText(int row, int column) const;
    // The last row is a spacer: it takes no tap and no long press.
    void setInertLastRow(bool inert) { m_inertLastRow = inert; }

    // What the gestures do on a row (also the way tests act on one).
    void tap(int row);
    void longPress(int row);

Q_SIGNALS:
    void tapped(int row);
    void longPressed(int row);

protected:
    bool viewportEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class Model;
    bool acts(int row) const;
    void fitColumns();

    Model *m_model;
    Width m_width;
    bool m_inertLastRow = false;
    QTimer m_pressTimer;
    int m_pressedRow = -1;
    bool m_longPressFired = false;
};
