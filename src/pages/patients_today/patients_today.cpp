#include "pages/patients_today/patients_today.h"

#include "infra/mysql_service.h"
#include "pages/patients_today/day_list.h"
#include "pages/patients_today/px_today_branch.h"
#include "utils/app_colors.h"
#include "utils/drawn_icons.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"
#include "utils/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <optional>

namespace {

const QString kBranches = QStringLiteral("SELECT DISTINCT branch FROM branches;");

PreferencesStore &session()
{
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

} // namespace

PatientsToday::PatientsToday(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("patientsToday"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppColors::white);
    setPalette(pal);

    m_role = session().getString(SessionKeys::role).value_or(QString());
    m_department = session().getString(SessionKeys::department).value_or(QString());

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(TitleBar::forPage(this));
    m_header = DayList::makeHeader(this, QStringLiteral("Select a branch:"), false).widget;
    column->addWidget(m_header);
    m_list = makeListPage(this, QStringLiteral("branchList"));
    column->addWidget(m_list.pages, 1);

    redraw();
    getBranches();
}

PatientsToday::~PatientsToday() = default;

QCoro::Task<void> PatientsToday::getBranches()
{
    PageGuard<PatientsToday> page(this);
    const quint64 load = ++m_load;
    m_busy = true;
    m_branches.clear();
    redraw();

    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(kBranches);
    } catch (...) {
        result.reset();
    }
    if (!page || page->m_load != load)
        co_return;
    page->m_busy = false;
    if (!result) {
        page->redraw();
        SnackBar::show(page.get(), DayList::failedText);
        co_return;
    }
    const bool admin = page->m_role == QLatin1String("Admin");
    const QString key = page->m_department == QLatin1String("Dental") ? SessionKeys::dentalPermissions
                                                                       : SessionKeys::opticalPermissions;
    const QStringList permitted = session().getStringList(key).value_or(QStringList());
    for (const ResultRow &row : result->rows) {
        const QString branch = row.text(QStringLiteral("branch"));
        if (admin || permitted.contains(branch))
            page->m_branches << branch;
    }
    page->redraw();
    // No branch in scope: whether any had patients today is not asked.
    if (page->m_branches.isEmpty())
        DayList::showAlertDialogNone(page.get());
}

QCoro::Task<void> PatientsToday::chooseBranch(QString branch)
{
    Navigator *navigator = Navigator::of(this);
    if (m_busy || !navigator)
        co_return;
    PreferencesStore &filter = BranchFilter::bFilter ? *BranchFilter::bFilter : BranchFilter::init();
    filter.setString(SessionKeys::bFilter, branch);
    PageGuard<PatientsToday> page(this);
    co_await navigator->pushUntilClosed(new PxTodayBranch);
    if (page)
        page->getBranches();
}

void PatientsToday::redraw()
{
    m_header->setVisible(!m_busy);
    m_list.pages->setCurrentIndex(m_busy ? 1 : 0);
    QList<QWidget *> rows;
    for (const QString &branch : std::as_const(m_branches)) {
        auto *row = new DayList::TapRow(m_list.rows->parentWidget());
        row->setObjectName(QStringLiteral("branchRow"));
        row->setProperty("branch", branch);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(16, 12, 12, 12);
        line->setSpacing(16);
        auto *icon = new QLabel(row);
        icon->setPixmap(DrawnIcons::pixmap(DrawnIcons::Glyph::Home, AppColors::grey600, 28, devicePixelRatioF()));
        line->addWidget(icon);
        auto *name = new QLabel(branch, row);
        name->setFont(Fonts::poppins(20, QFont::Medium));
        line->addWidget(name, 1);
        connect(row, &DayList::TapRow::tapped, this, [this, branch] { chooseBranch(branch); });
        rows << row;
    }
    DayList::setRows(m_list, rows);
}
