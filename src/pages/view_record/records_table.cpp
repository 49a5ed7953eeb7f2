/*
 * Shows treatment records as a table of wrapped texts with rows as high as their content.
 * setRecords copies the texts into the model and clears one "measured" flag per row;
 * measureShownRows then sizes the rows near the view, again on each scroll, and remeasureLater
 * starts over when widths change. The delegate paints with the same fonts and nearly the same
 * widths that neededHeight measures with, so the two have to be changed together. A timer started
 * on a mouse press turns a held press into longPressed.
 */
#include "pages/view_record/records_table.h"

#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/scroll_adjust.h"
#include "utils/scroll_bar_look.h"

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// The order is shared with columnLabels() and with the list each row is built from in
// RecordsModel::setRecords; a new column has to go into all three at the same place, before
// ColumnCount.
enum Column { DateColumn, ProcedureColumn, ChargedColumn, PaidColumn, EncoderColumn, BranchColumn, ColumnCount };

constexpr int kProcedurePadding = 5; // above and below the procedure text

const QStringList &columnLabels()
{
    static const QStringList labels{QStringLiteral("Date"), QStringLiteral("Procedure"),
                                    QStringLiteral("Charged"), QStringLiteral("Paid"),
                                    QStringLiteral("Encoder"), QStringLiteral("Branch")};
    return labels;
}

// Painting, the model's font role and the height measurement all ask here, which keeps the
// measured text the same size as the painted one.
QFont cellFont(int column)
{
    return column == ProcedureColumn || column == ChargedColumn ? Fonts::poppins(13) : Fonts::poppins(14);
}

// Holds plain cell texts only, taken from the records at setRecords; later changes to the records
// do not show until it is called again.
class RecordsModel final : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRecords(const QList<PatientRecord> &records, bool dental)
    {
        beginResetModel();
        m_cells.clear();
        m_cells.reserve(records.size());
        const QString encoder = dental ? QStringLiteral("dentist") : QStringLiteral("optometrist");
        // A column without a value shows as an empty cell; only the branch falls back to "N/A".
        auto text = [](const PatientRecord &r, const QString &column) {
            return r.value(column).value_or(QString());
        };
        for (const PatientRecord &r : records) {
            m_cells.append({text(r, QStringLiteral("treatmentdate")), text(r, QStringLiteral("proce")),
                            text(r, QStringLiteral("amountcharged")), text(r, QStringLiteral("amountpaid")),
                            text(r, encoder), valueIn(r, QStringLiteral("branch")).value_or(QStringLiteral("N/A"))});
        }
        endResetModel();
    }

    // value() returns an empty text for a row or column out of range, so callers need no bounds
    // check.
    QString cell(int row, int column) const { return m_cells.value(row).value(column); }

    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(m_cells.size()); }
    int columnCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : ColumnCount; }

    QVariant data(const QModelIndex &index, int role) const override
    {
        switch (role) {
        case Qt::DisplayRole: return cell(index.row(), index.column());
        case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
        case Qt::FontRole: return cellFont(index.column());
        default: return {};
        }
    }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal)
            return {};
        switch (role) {
        case Qt::DisplayRole: return columnLabels().value(section);
        case Qt::FontRole: return Fonts::poppins(14, QFont::Bold);
        case Qt::TextAlignmentRole: return int(Qt::AlignCenter);
        default: return {};
        }
    }

private:
    QList<QStringList> m_cells;
};

// Centred, wrapped cell text; the procedure wraps at 135 pixels. A thin line
// under each row.
class CellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QRect r = option.rect;
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, QColor(0, 0, 0, 8));
        p->setFont(cellFont(index.column()));
        p->setPen(AppColors::black);
        QRect textRect = r.adjusted(RecordsTable::columnSpacing / 2, kProcedurePadding,
                                    -RecordsTable::columnSpacing / 2, -kProcedurePadding);
        // In a column 205 pixels wide the padding of 12 on either side leaves 181; the inset is
        // (181 - 135) / 2 = 23, and the text gets the middle 135 pixels.
        if (index.column() == ProcedureColumn && textRect.width() > RecordsTable::procedureWidth) {
            const int inset = (textRect.width() - RecordsTable::procedureWidth) / 2;
            textRect.adjust(inset, 0, -inset, 0);
        }
        p->drawText(textRect, Qt::AlignCenter | Qt::TextWordWrap, index.data().toString());
        p->setPen(QPen(AppColors::grey300, 1));
        p->drawLine(r.bottomLeft(), r.bottomRight());
        p->restore();
    }
};

} // namespace

RecordsTable::RecordsTable(QWidget *parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("recordsTable"));
    m_model = new RecordsModel(this);
    setModel(m_model);
    setItemDelegate(new CellDelegate(this));
    setFrameShape(QFrame::NoFrame);
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(true);
    verticalHeader()->hide();
    // Fixed stops the user from dragging row heights, while resizeSection() still works from code.
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(minRowHeight);

    // Every column as wide as the body allows, none narrower than its label
    // and the spacing; below that the table scrolls sideways.
    QHeaderView *header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Stretch);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignCenter);
    header->setMinimumHeight(48);
    header->setStyleSheet(QStringLiteral("QHeaderView::section { background: white; border: none;"
                                         " border-bottom: 1px solid %1; padding: 4px; }")
                              .arg(AppColors::css(AppColors::grey300)));
    header->setMinimumSectionSize(100);
    setStyleSheet(QStringLiteral("QTableView { background: white; }"));
    ScrollBarLook::shareArrowPictures(this);

    (new AdjustableScrollController(120, this))->attach(this);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RecordsTable::measureShownRows);
    connect(header, &QHeaderView::sectionResized, this, &RecordsTable::remeasureLater);

    m_pressTimer.setSingleShot(true);
    m_pressTimer.setInterval(longPressMs);
    connect(&m_pressTimer, &QTimer::timeout, this, [this] {
        // The row is taken and cleared before the signal goes out, so a slot that reloads the
        // table meets no press still pending.
        const int row = m_pressedRow;
        m_pressedRow = -1;
        if (m_longPressEnabled && row >= 0 && row < m_model->rowCount())
            Q_EMIT longPressed(row);
    });
}

void RecordsTable::setRecords(const QList<PatientRecord> &records, bool dental)
{
    // A press begun on the old rows is dropped, as its row number could now mean another record.
    m_pressTimer.stop();
    m_pressedRow = -1;
    // A reload keeps the place the user scrolled to.
    const int scrolled = verticalScrollBar()->value();
    static_cast<RecordsModel *>(m_model)->setRecords(records, dental);
    // One flag per model row, set right after the model changes; the two lengths must agree.
    m_measured = QList<bool>(records.size(), false);
    measureShownRows();
    // Restored after measuring, because taller rows extend the range; a position beyond a shorter
    // list is cut to the end by the scroll bar.
    verticalScrollBar()->setValue(scrolled);
}

QString RecordsTable::cellText(int row, int column) const
{
    return static_cast<RecordsModel *>(m_model)->cell(row, column);
}

int RecordsTable::neededHeight(int row) const
{
    auto *model = static_cast<RecordsModel *>(m_model);
    int needed = minRowHeight;
    for (int column = 0; column < ColumnCount; ++column) {
        // The painter leaves 12 pixels on each side, 24 in all, and here 25 are taken off, so the
        // text is never measured wider than it is painted.
        int width = columnWidth(column) - columnSpacing;
        if (column == ProcedureColumn)
            width = std::min(width, int(procedureWidth));
        const QString text = model->cell(row, column);
        const QFontMetrics metrics(cellFont(column));
        if (width <= 0 || metrics.horizontalAdvance(text) <= width)
            continue; // one line: the least height holds it
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::AlignCenter | Qt::TextWordWrap, text);
        // A wrapped text 90 pixels high needs 90 + 10 + 2 = 102; one of 60 needs 72, and the row
        // stays at 80.
        needed = std::max(needed, wrapped.height() + 2 * kProcedurePadding + 2);
    }
    return needed;
}

void RecordsTable::measureShownRows()
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // The rows in view and a screenful more, so a scroll lands on measured rows.
    const int first = std::max(0, rowAt(0));
    int last = rowAt(viewport()->height());
    // rowAt() gives -1 when the rows end above the bottom of the view, and then the last row is
    // the limit. Otherwise a viewport of 800 pixels adds 800 / 80 + 1 = 11 rows.
    last = last < 0 ? rows - 1 : std::min(rows - 1, last + viewport()->height() / minRowHeight + 1);
    for (int row = first; row <= last; ++row) {
        // A row beyond the flags counts as measured, so the write below stays inside the list even
        // if a scroll signal arrives during a model reset, before the flags are renewed.
        if (m_measured.value(row, true))
            continue;
        // Set before the resize, so that a nested call through the scroll bar would skip this row.
        m_measured[row] = true;
        const int height = neededHeight(row);
        if (height != rowHeight(row))
            verticalHeader()->resizeSection(row, height);
    }
}

void RecordsTable::remeasureLater()
{
    // Column widths changed: every row is measured again when it shows.
    if (m_remeasureQueued)
        return;
    // One window resize can change all six columns and signal each; the flag folds those signals
    // into a single pass from the event loop.
    m_remeasureQueued = true;
    QTimer::singleShot(0, this, [this] {
        m_remeasureQueued = false;
        m_measured.fill(false);
        measureShownRows();
    });
}

void RecordsTable::updateGeometries()
{
    QTableView::updateGeometries();
    QScrollBar *bar = verticalScrollBar();
    // This is the height of all rows in pixels, not their count. Ten rows of 80 in a viewport of
    // 500 give a range up to 800 + 96 - 500 = 396. It must follow the base call, which sets a
    // range without the extra room, and it relies on scrolling per pixel.
    const int rows = verticalHeader()->length();
    bar->setRange(0, rows > 0 ? std::max(0, rows + roomBelowRows - viewport()->height()) : 0);
}

void RecordsTable::resizeEvent(QResizeEvent *event)
{
    QTableView::resizeEvent(event);
    // A change of height alone signals no column resize, yet it can bring unmeasured rows into
    // view.
    remeasureLater();
}

bool RecordsTable::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() == Qt::LeftButton) {
            m_pressAt = e->position().toPoint();
            // A press below the last row gives -1 and starts no timer.
            m_pressedRow = indexAt(m_pressAt).row();
            if (m_pressedRow >= 0)
                m_pressTimer.start();
        }
        break;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        // The distance is the sum of both axes: a drift of 6 and 6 still counts as holding, 8 and
        // 5 ends the press.
        if (m_pressTimer.isActive() && (e->position().toPoint() - m_pressAt).manhattanLength() > 12) {
            m_pressTimer.stop();
            m_pressedRow = -1;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
    case QEvent::Leave:
    case QEvent::Wheel:
        m_pressTimer.stop();
        m_pressedRow = -1;
        break;
    default:
        break;
    }
    // The events are only watched here; the base class still gets each one for its own handling.
    return QTableView::viewportEvent(event);
}
