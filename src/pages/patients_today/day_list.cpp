/*
 * Gives list pages a common frame: a header above a list that makes way for a spinner while a
 * query runs. load runs the query and hands the rows back, the caller turns them into widgets
 * under rowParent() and passes these to showRows, and openViewer leads from a patient to the
 * record viewer. m_busy ties the three together: it hides the header, picks list or spinner and
 * blocks openViewer. Free functions build the branch and patient rows as TapRow widgets, which
 * report a click through tapped.
 */
#include "pages/patients_today/day_list.h"

#include "infra/mysql_service.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/divider.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/page_background.h"
#include "utils/format.h"
#include "utils/drawn_icons.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/shared_pref/selected_patient.h"
#include "utils/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace DayList {

namespace {

// Must keep the order in which makeListPage stacks its pages, since showRows uses these as
// indexes.
enum ListIndex { RowsShown = 0, Loading = 1 }; // the pages of makeListPage

} // namespace

TapRow::TapRow(QWidget *parent) : QWidget(parent)
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
}

void TapRow::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that slides off the row before the release doesn't count as a tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT tapped();
}

void TapRow::paintEvent(QPaintEvent *)
{
    // Black at an alpha of 10 out of 255, about 4 percent, so the row's texts stay readable over
    // it.
    if (m_hovered)
        QPainter(this).fillRect(rect(), QColor(0, 0, 0, 10));
}

void TapRow::enterEvent(QEnterEvent *)
{
    m_hovered = true;
    update();
}

void TapRow::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

Page::Page(const QString &name, const QString &headerText, bool withBack, QWidget *parent) : QWidget(parent)
{
    setObjectName(name);

    QVBoxLayout *column = whitePageColumn(this);

    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("dayListHeader"));
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(10, 10, 10, 7);
    row->setSpacing(0);
    if (withBack) {
        m_back = new QToolButton(m_header);
        m_back->setObjectName(QStringLiteral("backButton"));
        m_back->setIcon(QIcon(Assets::path(QStringLiteral("images/back_arrow.svg"))));
        m_back->setIconSize(QSize(28, 28));
        m_back->setAutoRaise(true);
        m_back->setCursor(Qt::PointingHandCursor);
        row->addWidget(m_back);
        row->addSpacing(15);
    } else {
        // Without the button the text starts 20 pixels from the edge: 10 of margin and these 10.
        row->addSpacing(10);
    }
    m_headerText = new QLabel(headerText, m_header);
    m_headerText->setObjectName(QStringLiteral("headerText"));
    m_headerText->setFont(Fonts::poppins(21));
    QPalette textPalette = m_headerText->palette();
    textPalette.setColor(QPalette::WindowText, AppColors::mainColor);
    m_headerText->setPalette(textPalette);
    row->addWidget(m_headerText, 1);
    column->addWidget(m_header);

    m_list = makeListPage(this, QStringLiteral("dayList"));
    column->addWidget(m_list.pages, 1);
    // Needs m_header and m_list, so it comes after both.
    showRows({});
}

void Page::setBusyLook(const QColor &spinner, const QString &failed)
{
    // Reaches only spinners that exist now; the text set below is what load shows when its query
    // fails.
    for (Spinner *turning : m_list.pages->findChildren<Spinner *>())
        turning->setColor(spinner);
    m_failedText = failed;
}

void Page::setHeaderText(const QString &text)
{
    m_headerText->setText(text);
}

QHBoxLayout *Page::headerRow() const
{
    // The cast holds because the constructor gives the header a QHBoxLayout.
    return static_cast<QHBoxLayout *>(m_header->layout());
}

QCoro::Task<std::optional<ResultSet>> Page::load(QString sql, QVariantMap params)
{
    PageGuard<Page> page(this);
    // Numbers the loads so that the newest wins. If load 2 starts while load 1 waits, m_load is 2
    // when load 1 resumes, and its result is dropped without ending the busy state that load 2
    // still needs.
    const quint64 load = ++m_load;
    m_busy = true;
    showRows({});

    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(sql, params);
    } catch (...) {
        result.reset();
    }
    if (!page || page->m_load != load)
        co_return std::nullopt;
    page->m_busy = false;
    // On success nothing is redrawn here: header and list stay hidden until the caller passes its
    // rows to showRows. A failed load clears the spinner itself and returns no result, just like
    // an overtaken one, so callers can't tell these apart.
    if (!result) {
        page->showRows({});
        SnackBar::show(page.get(), page->m_failedText);
    }
    co_return result;
}

QCoro::Task<bool> Page::openViewer(QString patientId, std::optional<QString> department)
{
    Navigator *navigator = Navigator::of(this);
    // Refused while a load runs, and where the page has no navigator above it.
    if (m_busy || !navigator)
        co_return false;
    // Not waited for: the store holds it at once, the viewer reads it when made.
    PreferencesStore &selected = SelectedPatient::selected ? *SelectedPatient::selected : SelectedPatient::init();
    selected.setString(SessionKeys::pxID, patientId);
    PageGuard<Page> page(this);
    co_await navigator->pushUntilClosed(new ViewRecord(department));
    // Reached once the viewer has closed; false tells the caller that this page went away
    // meanwhile and must not be used.
    co_return bool(page);
}

void Page::showRows(const QList<QWidget *> &rows)
{
    m_header->setVisible(!m_busy);
    m_list.pages->setCurrentIndex(m_busy ? Loading : RowsShown);
    // The last layout item is kept, and new rows go in before it. takeAt only detaches an item, so
    // both the widget and the item are deleted here.
    while (m_list.rows->count() > 1) {
        QLayoutItem *item = m_list.rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    for (QWidget *row : rows) {
        // The count grows with each insertion, so rows keep their order: two rows give row,
        // divider, row, divider and then the kept item.
        m_list.rows->insertWidget(m_list.rows->count() - 1, row);
        m_list.rows->insertWidget(m_list.rows->count() - 1, new Divider(rowParent()));
    }
}

QWidget *Page::rowParent() const
{
    return m_list.rows->parentWidget();
}

QCoro::Task<int> showAlertDialogNone(QWidget *page)
{
    auto *dialog = new AlertDialog(page);
    dialog->setMessage(QStringLiteral("No patients yet"));
    dialog->addAction(QStringLiteral("OK"), AppColors::mainColor);
    dialog->setActionsAlignment(AlertDialog::ActionsAlign::Centre);
    // Passes the dialog's own task on, so the caller is the one that waits for the answer.
    return dialog->open();
}

int ageOf(const std::optional<QString> &birthdate)
{
    if (!birthdate)
        return 0;
    // Only the first ten characters count, so "1990-05-17 00:00:00" is read as 1990-05-17. A
    // missing or unreadable date gives 0.
    const QDate born = QDate::fromString(birthdate->left(10), Qt::ISODate);
    return born.isValid() ? Format::ageInYears(born) : 0;
}

TapRow *branchRow(QWidget *parent, const QString &branch, const QString &trailing)
{
    auto *row = new TapRow(parent);
    row->setObjectName(QStringLiteral("branchRow"));
    row->setProperty("branch", branch);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 12, 12, 12);
    line->setSpacing(16);
    auto *icon = new QLabel(row);
    icon->setPixmap(DrawnIcons::pixmap(DrawnIcons::Glyph::Home, AppColors::grey600, 28, row->devicePixelRatioF()));
    line->addWidget(icon);
    auto *name = new QLabel(branch, row);
    name->setFont(Fonts::poppins(20, QFont::Medium));
    line->addWidget(name, 1);
    // An empty text makes no label at all, so the name gets the full width.
    if (!trailing.isEmpty()) {
        auto *end = new QLabel(trailing, row);
        end->setObjectName(QStringLiteral("branchTotal"));
        end->setFont(Fonts::poppins(20, QFont::Medium));
        line->addWidget(end);
    }
    return row;
}

TapRow *patientRow(QWidget *parent, const Patient &p, bool dental, std::optional<int> age)
{
    // A NULL or absent column shows as the word "null" instead of a gap.
    auto textOf = [&p](const char *column) { return p.value(QLatin1String(column)).value_or(QStringLiteral("null")); };
    auto *row = new TapRow(parent);
    row->setObjectName(QStringLiteral("patientRow"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(16, 10, 16, 10);
    line->setSpacing(16);
    auto *icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("patientIcon"));
    icon->setPixmap(DrawnIcons::pixmap(DrawnIcons::Glyph::Person, AppColors::grey900, 32, row->devicePixelRatioF()));
    line->addWidget(icon);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *name = new QLabel(textOf("name"), row);
    name->setObjectName(QStringLiteral("patientName"));
    name->setFont(Fonts::poppins(17, QFont::Medium));
    texts->addWidget(name);
    // An age passed in wins over the one worked out from the birthdate, giving for example "Male
    // |  34 y.o.  |  " and then the branch.
    auto *detail = new QLabel(textOf("sex") + QStringLiteral("  |  ") + QString::number(age.value_or(ageOf(p.value(QStringLiteral("birthdate")))))
                                  + QStringLiteral(" y.o.  |  ") + textOf("branch"),
                              row);
    detail->setObjectName(QStringLiteral("patientDetail"));
    detail->setFont(Fonts::poppins(15, QFont::Bold));
    texts->addWidget(detail);
    line->addLayout(texts, 1);
    // The stored code as it is ("O", "N-O"); nothing for NULL or optical.
    auto *ortho = new QLabel(dental ? p.value(QStringLiteral("ortho")).value_or(QString()) : QString(), row);
    ortho->setObjectName(QStringLiteral("patientOrtho"));
    ortho->setFont(Fonts::poppins(15));
    line->addWidget(ortho);
    return row;
}

} // namespace DayList
