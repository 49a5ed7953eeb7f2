/*
 * Lets the user choose a month in a dialog and hands it back through a coroutine, and draws the
 * arrow that goes with such a picker. pick narrows the opening month to the range and shares one
 * date with the grid; each click on a month overwrites that date, and pick reads it only after OK.
 * Every date compared here is the first of its month, so plain date comparison is month
 * comparison.
 */
#include "utils/month_picker.h"

#include "utils/alert_dialog.h"
#include "utils/fonts.h"
#include "utils/format.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace MonthPicker {

namespace {

QDate firstOfMonth(const QDate &day)
{
    return QDate(day.year(), day.month(), 1);
}

// The year, its arrows and the months; writes every choice into `chosen`,
// which outlives the dialog that deletes this widget.
class MonthGrid final : public QWidget {
public:
    // The initialisers depend on member order: the parameter is empty once moved from, so m_year
    // reads the member m_chosen, which must stay declared before it. m_scheme must also be set
    // before the body runs, because arrow takes its colour from it.
    MonthGrid(const Range &range, const Scheme &scheme, std::shared_ptr<QDate> chosen)
        : m_first(firstOfMonth(range.first)), m_last(firstOfMonth(range.last)), m_scheme(scheme),
          m_chosen(std::move(chosen)), m_year(m_chosen->year())
    {
        setObjectName(QStringLiteral("monthPickerGrid"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
        auto *yearRow = new QHBoxLayout;
        m_previous = arrow(QStringLiteral("monthPickerPreviousYear"), QStringLiteral("‹"), -1);
        m_yearLabel = new QLabel(this);
        m_yearLabel->setObjectName(QStringLiteral("monthPickerYear"));
        m_yearLabel->setAlignment(Qt::AlignCenter);
        m_yearLabel->setFont(Fonts::montserrat(20, QFont::Bold));
        m_yearLabel->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(scheme.text)));
        m_next = arrow(QStringLiteral("monthPickerNextYear"), QStringLiteral("›"), 1);
        yearRow->addWidget(m_previous);
        yearRow->addWidget(m_yearLabel, 1);
        yearRow->addWidget(m_next);
        column->addLayout(yearRow);

        auto *grid = new QGridLayout;
        grid->setSpacing(8);
        for (int month = 1; month <= 12; ++month) {
            // Only the month's name is used from this date, so the year 2000 has no meaning for
            // the choice.
            auto *button = new QPushButton(Format::date(QDate(2000, month, 1), QStringLiteral("MMM")), this);
            button->setObjectName(QStringLiteral("month_%1").arg(month));
            button->setFont(Fonts::montserrat(14, QFont::Bold));
            button->setMinimumSize(76, 40);
            button->setCursor(Qt::PointingHandCursor);
            // Captures the month but reads m_year at the click, so the same twelve buttons serve
            // whichever year is shown.
            connect(button, &QPushButton::clicked, this, [this, month] {
                *m_chosen = QDate(m_year, month, 1);
                redraw();
            });
            // Three rows of four: month 7 lands in row 1, column 2.
            grid->addWidget(button, (month - 1) / 4, (month - 1) % 4);
            m_months[month - 1] = button;
        }
        column->addLayout(grid);
        // Must come last, since it uses the label, both arrows and all twelve buttons.
        redraw();
    }

private:
    QToolButton *arrow(const QString &name, const QString &glyph, int step)
    {
        auto *button = new QToolButton(this);
        button->setObjectName(name);
        button->setText(glyph);
        button->setAutoRaise(true);
        button->setCursor(Qt::PointingHandCursor);
        button->setFont(Fonts::montserrat(26, QFont::Bold));
        button->setStyleSheet(QStringLiteral("QToolButton { color: %1; border: none; }"
                                             "QToolButton:disabled { color: %2; }")
                                  .arg(AppColors::css(m_scheme.accent), AppColors::css(AppColors::grey600)));
        connect(button, &QToolButton::clicked, this, [this, step] {
            // Needs no range check of its own: redraw disables an arrow at the first or last year,
            // and a disabled button sends no clicks. Paging changes only the year shown, not the
            // chosen month.
            m_year += step;
            redraw();
        });
        return button;
    }

    void redraw()
    {
        m_yearLabel->setText(QString::number(m_year));
        m_previous->setEnabled(m_year > m_first.year());
        m_next->setEnabled(m_year < m_last.year());
        for (int month = 1; month <= 12; ++month) {
            const QDate day(m_year, month, 1);
            // Compares year and month together, so the highlight disappears on other years and
            // returns with the chosen one.
            const bool chosen = day == *m_chosen;
            QPushButton *button = m_months[month - 1];
            // With a range starting on 15 March 2024, m_first is 1 March, so March can be chosen
            // and February cannot.
            button->setEnabled(day >= m_first && day <= m_last);
            button->setStyleSheet(
                QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 20px; }"
                               "QPushButton:disabled { color: %3; }")
                    .arg(AppColors::css(chosen ? AppColors::white : m_scheme.text),
                         chosen ? AppColors::css(m_scheme.accent) : QStringLiteral("transparent"),
                         AppColors::css(AppColors::grey600)));
        }
    }

    const QDate m_first;
    const QDate m_last;
    const Scheme m_scheme;
    // Shared with pick, so the choice can still be read there whatever has become of this widget.
    std::shared_ptr<QDate> m_chosen;
    int m_year;
    QLabel *m_yearLabel;
    QToolButton *m_previous;
    QToolButton *m_next;
    QPushButton *m_months[12] = {};
};

} // namespace

QCoro::Task<std::optional<QDate>> pick(QWidget *anchor, Range range, Scheme scheme)
{
    QDate opening = firstOfMonth(range.opening);
    // Guarantees that the grid opens on a month it offers: an opening of 17 May with a last day of
    // 3 March gives 1 March. The range's first month must not be after its last, as std::clamp
    // requires.
    opening = std::clamp(opening, firstOfMonth(range.first), firstOfMonth(range.last));
    auto chosen = std::make_shared<QDate>(opening);
    auto *dialog = new AlertDialog(anchor);
    dialog->setObjectName(QStringLiteral("monthPicker"));
    dialog->setContent(new MonthGrid(range, scheme, chosen));
    dialog->addAction(QStringLiteral("CANCEL"), scheme.text);
    const int ok = dialog->addAction(QStringLiteral("OK"), scheme.accent);
    const int choice = co_await dialog->open();
    // Any result other than OK's discards the choice, even if months were clicked before the
    // dialog closed.
    if (choice != ok)
        co_return std::nullopt;
    co_return *chosen;
}

QIcon dropArrowIcon(const QColor &color, int size)
{
    // Drawn at twice the size for sharpness on dense screens: size 28 gives 56 by 56 pixels, a
    // unit of about 2.33 and the triangle's tip at (28, 35).
    QPixmap pixmap(size * 2, size * 2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // The Material drop-down triangle: 10 wide and 5 high on a 24 grid.
    const qreal unit = size * 2 / 24.0;
    p.drawPolygon(QPolygonF{QPointF(7 * unit, 10 * unit), QPointF(17 * unit, 10 * unit), QPointF(12 * unit, 15 * unit)});
    p.end();
    // Set only after painting, since the painter would otherwise count in logical units and draw
    // the triangle twice as large. From here on the pixmap measures `size` again.
    pixmap.setDevicePixelRatio(2);
    return QIcon(pixmap);
}

QToolButton *dropArrowButton(QWidget *parent, const QColor &color, int size)
{
    auto *button = new QToolButton(parent);
    button->setIcon(dropArrowIcon(color, size));
    button->setIconSize(QSize(size, size));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace MonthPicker
