/*
 * Shows rows of text maps in a table view and turns raw mouse events on its viewport into taps and
 * long presses. setRows() passes the rows to the model and then fits the columns, which a resize
 * does again. A left press notes its row and starts a timer; whether the timeout or the release
 * comes first decides the gesture. Both gestures go through acts() before a signal leaves. The
 * timer, the pressed row and the fired flag are shared by the event handler, the timeout and
 * setRows(), so a change to one must keep the others in step.
 */
#include "utils/data_table.h"

#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/scroll_adjust.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>

#include <algorithm>

// A read-only model over its own list of rows; a cell is found by looking up its column's key in
// the row's map.
class DataTable::Model final : public QAbstractTableModel {
public:
    Model(QList<Column> columns, QObject *parent) : QAbstractTableModel(parent), m_columns(std::move(columns)) {}

    void setRows(const QList<Row> &rows)
    {
        // The row count and the cells may all change at once, so a full reset makes the view drop
        // what it knew and read again.
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    const QList<Row> &rows() const { return m_rows; }

    // Cells have no children in a table, so a valid parent has to report zero rows.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    int columnCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_columns.size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size() || index.column() >= m_columns.size())
            return {};
        const Column &column = m_columns.at(index.column());
        switch (role) {
        // value() gives an empty string for a key the map lacks, which is how a missing value
        // shows as blank.
        case Qt::DisplayRole: return m_rows.at(index.row()).value(column.key);
        case Qt::TextAlignmentRole: return QVariant::fromValue(column.align | Qt::AlignVCenter);
        case Qt::FontRole:
            // With no size of its own the column returns nothing here, and the view falls back to
            // the font set in the constructor.
            if (column.cellPixelSize > 0)
                return Fonts::poppins(column.cellPixelSize);
            return {};
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
            return {};
        const Column &column = m_columns.at(section);
        switch (role) {
        case Qt::DisplayRole: return column.label;
        case Qt::TextAlignmentRole: return QVariant::fromValue(column.align | Qt::AlignVCenter);
        case Qt::FontRole: return Fonts::poppins(14, QFont::Bold);
        default: return {};
        }
    }

private:
    QList<Column> m_columns;
    QList<Row> m_rows;
};

DataTable::DataTable(QList<Column> columns, Width width, int rowHeight, QWidget *parent)
    : QTableView(parent), m_model(new Model(std::move(columns), this)), m_width(width)
{
    setModel(m_model);
    setFont(Fonts::poppins(14));
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    setWordWrap(false);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setStyleSheet(QStringLiteral("QTableView { background: white; color: black; }"
                                 "QTableView::item { border-bottom: 1px solid %1; padding: 0 12px; }"
                                 "QHeaderView::section { background: white; color: black; border: none;"
                                 " border-bottom: 1px solid %1; padding: 0 12px; }")
                      .arg(AppColors::css(AppColors::grey300)));

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Lowered so that the style's own minimum does not limit a small rowHeight.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    horizontalHeader()->setFixedHeight(56);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Fill leaves the widths to fitColumns(), so the header must not size the sections itself; in
    // the other mode the header does the work and fitColumns() returns at once.
    if (width == Width::Fill) {
        horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    } else {
        horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
        horizontalHeader()->setStretchLastSection(true);
    }

    (new AdjustableScrollController(scrollStep, this))->attach(this);

    m_pressTimer.setSingleShot(true);
    m_pressTimer.setInterval(longPressMs);
    // The flag is set before the signal goes out, and also when the row takes no gesture, so the
    // release that follows is swallowed either way.
    connect(&m_pressTimer, &QTimer::timeout, this, [this] {
        m_longPressFired = true;
        longPress(m_pressedRow);
    });
}

DataTable::~DataTable() = default;

QList<DataTable::Row> DataTable::rowsOf(const ResultSet &result)
{
    QList<Row> rows;
    rows.reserve(result.rows.size());
    for (const ResultRow &resultRow : result.rows) {
        Row row;
        // Two result columns with the same name share one key: the later one that has a value
        // wins.
        for (int i = 0; i < result.columns.size(); ++i)
            if (const std::optional<QString> value = resultRow.at(i))
                row.insert(result.columns.at(i), *value);
        rows.append(row);
    }
    return rows;
}

void DataTable::setRows(const QList<Row> &rows)
{
    // A press under way is dropped, because its row number could mean another row in the new list.
    // The fired flag stays, so the release after a long press that reloaded the table is still
    // swallowed.
    m_pressTimer.stop();
    m_pressedRow = -1;
    m_model->setRows(rows);
    fitColumns();
}

void DataTable::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    fitColumns();
}

void DataTable::fitColumns()
{
    if (m_width != Width::Fill)
        return;
    const int count = m_model->columnCount();
    if (count == 0)
        return;
    QList<int> needed;
    int total = 0;
    for (int column = 0; column < count; ++column) {
        // A column needs the wider of its contents and its header.
        const int width = std::max(sizeHintForColumn(column), horizontalHeader()->sectionSizeHint(column));
        needed << width;
        total += width;
    }
    // Zero when the columns already need more than the view has; they then keep their needed
    // widths and the table scrolls sideways.
    const int extra = std::max(0, viewport()->width() - total);
    // The remainder goes out one pixel at a time from the left, so the widths add up exactly.
    // Needs of 100, 80 and 60 in a 350 pixel viewport leave 110 extra: 36 for each and 2 over,
    // giving 137, 117 and 96.
    for (int column = 0; column < count; ++column)
        setColumnWidth(column, needed.at(column) + extra / count + (column < extra % count ? 1 : 0));
}

const QList<DataTable::Row> &DataTable::rows() const
{
    return m_model->rows();
}

QString DataTable::cellText(int row, int column) const
{
    // A row or column out of range gives an invalid index, and so an empty string.
    return m_model->index(row, column).data().toString();
}

// Refuses row numbers outside the list, among them the -1 that indexAt() gives for empty space,
// and the last row when it is set inert.
bool DataTable::acts(int row) const
{
    const int count = int(m_model->rows().size());
    if (row < 0 || row >= count)
        return false;
    return !(m_inertLastRow && row == count - 1);
}

void DataTable::tap(int row)
{
    if (acts(row))
        Q_EMIT tapped(row);
}

void DataTable::longPress(int row)
{
    if (acts(row))
        Q_EMIT longPressed(row);
}

bool DataTable::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // The second press of a quick pair arrives as a double click; handled as a press, it lets two
    // fast taps count as two.
    case QEvent::MouseButtonDblClick: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_pressedRow = indexAt(mouse->position().toPoint()).row();
        m_longPressFired = false;
        m_pressTimer.start();
        return true;
    }
    case QEvent::MouseMove: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Sliding off the pressed row is neither a tap nor a long press.
        if (m_pressTimer.isActive() && indexAt(mouse->position().toPoint()).row() != m_pressedRow) {
            // Coming back to the row does not restart the timer, so a slide off and back is no tap
            // either.
            m_pressTimer.stop();
            m_pressedRow = -1;
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // Read before the stop below clears it. Still active means the long press has not fired,
        // the pointer has not left the row and the rows were not replaced.
        const bool wasPressing = m_pressTimer.isActive();
        m_pressTimer.stop();
        const int row = m_pressedRow;
        m_pressedRow = -1;
        if (m_longPressFired) {
            m_longPressFired = false;
            return true; // the long press took this touch
        }
        // A press and release over empty space compare equal at -1 and get this far; tap() then
        // turns them down.
        if (wasPressing && indexAt(mouse->position().toPoint()).row() == row)
            tap(row);
        return true;
    }
    default:
        break;
    }
    return QTableView::viewportEvent(event);
}
