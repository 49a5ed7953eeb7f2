/*
 * Lets the user pick a branch and a month, loads that month's expenses and sales, and shows them
 * as a chart with a legend and a summary. The constructor builds the widgets once; after that,
 * handlers change the state members and call redraw, which derives the look from them. A new
 * branch or month leads to queries, which sends three statements in turn and publishes their
 * figures together at the end. Loads may overlap, so each carries a number from m_generation and
 * gives up once a newer one exists.
 */
#include "pages/financials/financials.h"

#include "infra/mysql_service.h"
#include "pages/financials/choice_box.h"
#include "pages/financials/financial_query.h"
#include "pages/financials/patients_from_sales.h"
#include "utils/app_colors.h"
#include "utils/drawn_icons.h"
#include "utils/drop_down.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/line_chart.h"
#include "utils/message_bars.h"
#include "utils/month_picker.h"
#include "utils/navigator.h"
#include "utils/page_background.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/spinner.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString kError = QStringLiteral("An error has occurred");

// The values are indexes into m_panel, so they must follow the order in which the constructor adds
// its pages.
enum PanelPage { Nothing = 0, Loading = 1, Chart = 2 };

// Uses the store already held in AccInfo::acc and calls init() when there is none yet.
PreferencesStore &session()
{
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

// The small line-chart picture of the legend and the summary lines.
QLabel *chartIcon(QWidget *parent, const QColor &color)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(DrawnIcons::drawn(22, parent->devicePixelRatioF(), [color](QPainter &painter) {
        painter.setPen(QPen(color, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawPolyline(QPolygonF{{3, 18}, {9, 11}, {13, 15}, {21, 6}});
    }));
    return icon;
}

QLabel *text(QWidget *parent, const QString &content, const QFont &font, const QString &color)
{
    auto *label = new QLabel(content, parent);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(color));
    return label;
}

// The position of an entry in the list below matters: the constructor makes one figure label per
// entry, and redraw fills the labels by the same index.
struct SeriesLook {
    QString word;
    QColor color;
};
// The legend's and the summary's order.
const QList<SeriesLook> kLooks{{QStringLiteral("Revenue"), AppColors::revenueColor},
                               {QStringLiteral("Sales"), AppColors::totalSalesColor},
                               {QStringLiteral("Expenses"), AppColors::expensesColor},
                               {QStringLiteral("Dental"), AppColors::dentalColor},
                               {QStringLiteral("Optical"), AppColors::opticalColor}};

} // namespace

Financials::Financials(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("financials"));
    // A session without a role gives the text "null", which is not the branch head's role, so
    // getBranches then asks the database for the branches.
    m_role = session().getString(SessionKeys::role).value_or(QStringLiteral("null"));
    const QDate today = Format::today();
    m_monthText = Format::date(today, FinancialQuery::monthPattern);
    m_lastDay = FinancialQuery::lastDay(today);

    QVBoxLayout *page = whitePageColumn(this);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    content->setObjectName(QStringLiteral("financialsContent"));
    content->setStyleSheet(QStringLiteral("#financialsContent { background: white; }"));
    scroll->setWidget(content);
    page->addWidget(scroll, 1);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(16, 10, 16, 16);
    column->setSpacing(0);

    auto *header = new QWidget(content);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 8);
    row->setSpacing(0);
    m_monthLabel = text(header, m_monthText, Fonts::poppins(23, QFont::Light), QStringLiteral("black"));
    m_monthLabel->setObjectName(QStringLiteral("monthText"));
    row->addWidget(m_monthLabel);
    m_monthArrow = MonthPicker::dropArrowButton(header, AppColors::calendarButton);
    m_monthArrow->setObjectName(QStringLiteral("monthArrow"));
    connect(m_monthArrow, &QToolButton::clicked, this, [this] { chooseMonth(); });
    row->addWidget(m_monthArrow);
    row->addStretch(1);
    m_branchSpinner = new Spinner(header, AppColors::mainColor, 24);
    row->addWidget(m_branchSpinner);
    m_branchBox = addChoiceBox(header, row, QStringLiteral("branchChoice"));
    // activated comes from the user's choice, not from code that sets the index, so filling the
    // box in redraw does not start a load. It also comes when the current entry is picked again,
    // which reloads the figures.
    connect(m_branchBox, &QComboBox::activated, this, [this](int index) { chooseBranch(m_branchBox->itemText(index)); });
    column->addWidget(header);

    auto *divider = new QWidget(content);
    divider->setFixedHeight(2);
    divider->setAttribute(Qt::WA_StyledBackground);
    QColor line = AppColors::mainColor;
    line.setAlphaF(0.25);
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::css(line)));
    column->addWidget(divider);
    column->addSpacing(12);

    m_dailyTitle = text(content, QStringLiteral("Daily Sales"), Fonts::poppins(24, QFont::Light), QStringLiteral("black"));
    m_dailyTitle->setObjectName(QStringLiteral("dailySalesTitle"));
    column->addWidget(m_dailyTitle);
    column->addSpacing(8);

    const QString panelColor = AppColors::css(AppColors::sideMenuBG);
    m_panel = new QStackedWidget(content);
    m_panel->setObjectName(QStringLiteral("chartPanel"));
    m_panel->setFixedHeight(300);
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(
        QStringLiteral("#chartPanel { background: %1; border-top-left-radius: 5px; border-top-right-radius: 5px; }")
            .arg(panelColor));
    // Page 0 is this blank widget, page 1 the spinner and page 2 the chart holder, as PanelPage
    // numbers them.
    m_panel->addWidget(new QWidget(m_panel));
    auto *loading = new QWidget(m_panel);
    (new QVBoxLayout(loading))->addWidget(new Spinner(loading, AppColors::mainColor), 0, Qt::AlignCenter);
    m_panel->addWidget(loading);
    // The holder and its layout last as long as the page, while redraw deletes the chart inside
    // and puts a new one in its place.
    m_chartHolder = new QWidget(m_panel);
    auto *holderLayout = new QVBoxLayout(m_chartHolder);
    holderLayout->setContentsMargins(8, 12, 8, 0);
    m_panel->addWidget(m_chartHolder);
    column->addWidget(m_panel);

    m_legend = new QWidget(content);
    m_legend->setObjectName(QStringLiteral("chartLegend"));
    m_legend->setAttribute(Qt::WA_StyledBackground);
    m_legend->setStyleSheet(
        QStringLiteral("#chartLegend { background: %1; border-bottom-left-radius: 5px; border-bottom-right-radius: 5px; }")
            .arg(panelColor));
    auto *legendRow = new QHBoxLayout(m_legend);
    legendRow->setContentsMargins(8, 6, 8, 10);
    legendRow->setSpacing(6);
    legendRow->addStretch(1);
    for (const SeriesLook &look : kLooks) {
        legendRow->addWidget(chartIcon(m_legend, look.color));
        legendRow->addWidget(text(m_legend, look.word, Fonts::montserrat(14, QFont::Black),
                                  AppColors::css(AppColors::defaultTextColor)));
        legendRow->addSpacing(12);
    }
    legendRow->addStretch(1);
    column->addWidget(m_legend);
    column->addSpacing(16);

    m_summary = new QWidget(content);
    m_summary->setObjectName(QStringLiteral("summary"));
    auto *summaryColumn = new QVBoxLayout(m_summary);
    summaryColumn->setContentsMargins(0, 0, 0, 0);
    m_summaryTitle = text(m_summary, QString(), Fonts::poppins(22, QFont::Light), QStringLiteral("black"));
    m_summaryTitle->setObjectName(QStringLiteral("summaryTitle"));
    summaryColumn->addWidget(m_summaryTitle);
    auto *columns = new QHBoxLayout;
    columns->setSpacing(55);
    QVBoxLayout *firstColumn = new QVBoxLayout;
    QVBoxLayout *secondColumn = new QVBoxLayout;
    // Entries 0 to 2 (Revenue, Sales, Expenses) go to the first column, 3 and 4 (Dental, Optical)
    // to the second. Appending to m_figureLabels in this order is what lets redraw address them by
    // index.
    for (int i = 0; i < kLooks.size(); ++i) {
        auto *figure = new QHBoxLayout;
        figure->setSpacing(8);
        figure->addWidget(chartIcon(m_summary, kLooks.at(i).color));
        QLabel *label = text(m_summary, QString(), Fonts::poppins(18, QFont::Light), QStringLiteral("black"));
        label->setFixedHeight(34);
        label->setObjectName(kLooks.at(i).word + QStringLiteral("Figure"));
        m_figureLabels << label;
        figure->addWidget(label, 1);
        (i < 3 ? firstColumn : secondColumn)->addLayout(figure);
    }
    firstColumn->setSpacing(4);
    secondColumn->setSpacing(4);
    firstColumn->addStretch(1);
    secondColumn->addStretch(1);
    columns->addLayout(firstColumn);
    columns->addLayout(secondColumn);
    columns->addStretch(1);
    summaryColumn->addLayout(columns);
    column->addWidget(m_summary);
    column->addStretch(1);

    // redraw touches nearly every widget made above, so it can run only from here on. This first
    // call shows the branch spinner; getBranches redraws again when the list is there.
    redraw();
    getBranches();
}

Financials::~Financials() = default;

// ---- Branches and months ---------------------------------------------------------

QCoro::Task<void> Financials::getBranches()
{
    // A branch head's choices come from the permissions stored in the session, with a missing list
    // counted as empty. This path sends no query and finishes before the constructor does.
    if (m_role == Roles::branchHead) {
        m_branchList = QStringList{selectBranch}
                       + SalesQuery::branchHeadBranches(session().getStringList(SessionKeys::dentalPermissions).value_or(QStringList()),
                                                        session().getStringList(SessionKeys::opticalPermissions).value_or(QStringList()));
        m_isLoadingBranches = false;
        redraw();
        co_return;
    }
    // The page can be closed while the answer is on its way. After the wait, members are reached
    // through the guard, and only once it has been tested.
    PageGuard<Financials> page(this);
    const FinancialQuery::Statement statement = FinancialQuery::branches();
    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(statement.sql, statement.params);
    } catch (const std::exception &) {
        // A failed query leaves no result, which below means both a list holding just "Select
        // Branch" and the error bar. The spinner goes away in either case.
        result.reset();
    }
    if (!page)
        co_return;
    page->m_isLoadingBranches = false;
    page->m_branchList = QStringList{selectBranch} + (result ? result->texts(QStringLiteral("branch")) : QStringList());
    page->redraw();
    if (!result)
        SnackBar::show(page.get(), kError);
}

// Going back to "Select Branch" empties the view without a query; any other choice starts a load,
// even if it is the branch already shown.
void Financials::chooseBranch(const QString &branch)
{
    m_selectedBranch = branch;
    if (branch == selectBranch) {
        ++m_generation; // a chain still on its way shows nothing
        // The overtaken chain returns without touching the flags, so the loading state it had set
        // must be ended here.
        m_isLoading = false;
        m_hasFigures = false;
        redraw();
        return;
    }
    queries();
}

QCoro::Task<void> Financials::chooseMonth()
{
    PageGuard<Financials> page(this);
    const QDateTime now = Format::now();
    // The earliest date handed to the picker depends on the role: 2025 for a branch head, 2018 for
    // others. The last one is 365 days from now, counted in seconds: 365 * 86400 = 31,536,000.
    const QDate first = m_role == Roles::branchHead ? QDate(2025, 1, 1) : QDate(2018, 1, 1);
    const std::optional<QDate> month =
        co_await MonthPicker::pick(this, {now.date(), first, now.addSecs(365 * 86400).date()});
    // Without a month from the picker, the page stays as it was and nothing is loaded.
    if (page && month)
        page->showMonth(*month);
}

// Any day of the month will do, since only its month and year are used. m_lastDay must be set
// before the load, because the chart is later built from it. Without a branch only the heading
// changes; the text is kept, and the next choice of a branch loads that month.
void Financials::showMonth(const QDate &month)
{
    m_monthText = Format::date(month, FinancialQuery::monthPattern);
    m_lastDay = FinancialQuery::lastDay(month);
    if (m_selectedBranch == selectBranch)
        redraw();
    else
        queries();
}

// ---- The figures -----------------------------------------------------------------

QCoro::Task<void> Financials::queries()
{
    if (m_selectedBranch == selectBranch)
        co_return;
    PageGuard<Financials> page(this);
    // Taken before the first wait. If this load is number 4 and the user picks another branch, the
    // member becomes 5; when the next answer arrives here, 4 no longer matches and the chain ends
    // without showing anything.
    const quint64 generation = ++m_generation;
    m_isLoading = true;
    m_hasFigures = false;
    // With the flags set first, this swaps the old chart and summary for the spinner before any
    // query is sent.
    redraw();

    // The month is read back from the heading's text, so the heading and the figures cannot name
    // different months. If it does not read, the statements below are built with zeros but not
    // sent, as `failed` starts out true.
    const std::optional<QDate> month = FinancialQuery::monthOf(m_monthText);
    const QString branch = m_selectedBranch;
    const int monthNumber = month ? month->month() : 0;
    const int year = month ? month->year() : 0;
    // All three are built before the first wait, so a change of branch or month meanwhile cannot
    // mix into them. Their order, expenses, dental, optical, is the order in which `answers` is
    // read further down.
    const QList<FinancialQuery::Statement> statements{FinancialQuery::expensesPerDay(branch, monthNumber, year),
                                                      FinancialQuery::dentalSalesPerDay(branch, monthNumber, year),
                                                      FinancialQuery::opticalSalesPerDay(branch, monthNumber, year)};
    // One after the other, each sent once the previous one has answered.
    QList<ResultSet> answers;
    bool failed = !month;
    for (const FinancialQuery::Statement &statement : statements) {
        // After a failure the remaining statements are not sent, since the month would be
        // incomplete anyway.
        if (failed)
            break;
        try {
            answers << co_await MySQLService::instance().execute(statement.sql, statement.params);
        } catch (const std::exception &) {
            failed = true;
        }
        // Tested after a failure too, so an overtaken load shows no error bar and leaves
        // m_isLoading to the newer one.
        if (!page || page->m_generation != generation)
            co_return; // gone, or overtaken by a newer branch or month
    }
    std::optional<QList<ExpensesRecords>> expenses;
    std::optional<QList<RawSales>> dental;
    std::optional<QList<RawSales>> optical;
    // Only a run without failure has filled all three answers; at() needs the index to exist. A
    // row that does not read turns the run into a failure here.
    if (!failed) {
        expenses = FinancialQuery::expensesOf(answers.at(0));
        dental = FinancialQuery::salesOf(answers.at(1));
        optical = FinancialQuery::salesOf(answers.at(2));
        failed = !expenses || !dental || !optical;
    }
    page->m_isLoading = false;
    // m_hasFigures is still false from the start of the load, so redraw shows an empty panel and
    // no summary, with the branch and month kept for another try.
    if (failed) {
        page->m_expenseRecords.clear();
        page->m_dentalSales.clear();
        page->m_opticalSales.clear();
        page->m_totalSales.clear();
        page->m_revenue.clear();
        page->redraw();
        SnackBar::show(page.get(), kError);
        co_return;
    }
    // Computed in full before any member is set. No wait follows, so the lists, texts and highest
    // sale on the page belong to one and the same load.
    const FinancialQuery::Figures figures = FinancialQuery::figures(*dental, *optical, *expenses);
    page->m_expenseRecords = *expenses;
    page->m_dentalSales = *dental;
    page->m_opticalSales = *optical;
    page->m_totalSales = figures.totalSales;
    page->m_revenue = figures.revenue;
    page->m_highestSale = figures.highestSale;
    page->m_dentalSalesString = figures.dentalSalesString;
    page->m_opticalSalesString = figures.opticalSalesString;
    page->m_totalSalesString = figures.totalSalesString;
    page->m_expensesString = figures.expensesString;
    page->m_revenueString = figures.revenueString;
    page->m_hasFigures = true;
    // Focus is dropped only when it lies inside this page; a widget elsewhere keeps it. There may
    // be no focused widget at all.
    if (QWidget *focused = QApplication::focusWidget(); focused && page->isAncestorOf(focused))
        focused->clearFocus();
    page->redraw();
}

void Financials::openDay(const QString &branch, const QDateTime &day)
{
    // Not waited for: coming back leaves the summary as it was.
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new PatientsFromSales(branch, day));
}

// ---- What shows ------------------------------------------------------------------

void Financials::redraw()
{
    // Everything visible is set here from the members, so a handler changes its state first and
    // calls this last. It can be called at any time and as often as needed once the widgets exist.
    m_monthLabel->setText(m_monthText);
    m_branchSpinner->setVisible(m_isLoadingBranches);
    m_branchBox->setVisible(!m_isLoadingBranches);
    DropDown::setChoices(m_branchBox, m_branchList, m_selectedBranch);

    const bool chosen = m_selectedBranch != selectBranch;
    m_dailyTitle->setVisible(chosen);
    m_legend->setVisible(chosen);

    // The chart is made afresh for what is shown now.
    delete m_chart;
    // Cleared at once, because the panel choice below tests this pointer and chart() hands it out.
    m_chart = nullptr;
    // The summary further down is shown under the same condition, so chart and totals appear and
    // vanish together.
    if (chosen && !m_isLoading && m_hasFigures) {
        m_chart = new BLLineChart(m_dentalSales, m_opticalSales, m_totalSales, m_revenue, m_expenseRecords,
                                  m_highestSale, m_lastDay, m_selectedBranch, m_monthText, m_chartHolder);
        connect(m_chart, &BLLineChart::dayTapped, this, &Financials::openDay);
        m_chartHolder->layout()->addWidget(m_chart);
    }
    // The missing branch is tested before the loading flag, since m_isLoading starts out true and
    // a new page would otherwise show an endless spinner. A finished load without figures has no
    // chart and falls back to the blank page.
    m_panel->setCurrentIndex(!chosen ? Nothing : m_isLoading ? Loading : m_chart ? Chart : Nothing);

    m_summary->setVisible(chosen && !m_isLoading && m_hasFigures);
    // Cuts the space and the four digits of the year: "March 2025" becomes "March Summary".
    m_summaryTitle->setText(m_monthText.chopped(5) + QStringLiteral(" Summary"));
    // Must keep the order of kLooks, or a figure lands beside another one's colour. The texts are
    // also set while the summary is hidden, when the amounts may still be empty.
    const QStringList figures{QStringLiteral("Revenue: ") + m_revenueString,
                              QStringLiteral("Total Sales: ") + m_totalSalesString,
                              QStringLiteral("Total Expenses: ") + m_expensesString,
                              QStringLiteral("Dental: ") + m_dentalSalesString,
                              QStringLiteral("Optical: ") + m_opticalSalesString};
    for (int i = 0; i < figures.size(); ++i)
        m_figureLabels.at(i)->setText(figures.at(i));
}
