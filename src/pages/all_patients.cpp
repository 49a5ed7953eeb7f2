/*
 * Shows the patients of a department as a list that grows while it is scrolled, with a name search
 * and a branch choice. A search or branch change calls loadPatients(true), which starts a new
 * query number; rows read for an older number are dropped. Rows gather in m_patients, redraw()
 * passes them to the model through sync(), and a spinner row at the end stands for pages still to
 * come. When that row is near the visible part, the next page is read, starting below the last
 * PatientID, and redraw() checks again.
 */
#include "pages/all_patients.h"

#include "infra/mysql_service.h"
#include "pages/view_record/view_record.h"
#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/branch_match.h"
#include "utils/divider.h"
#include "utils/drop_down.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_background.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/scroll_adjust.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"
#include "utils/spinner.h"

#include <QAbstractListModel>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>

// ---------------------------------------------------------------------------
// Statements

namespace PatientListQuery {

// Builds the statement from the four choices. For one branch, a later page and a search, the WHERE
// line holds the branch condition, followed by "AND PatientID < :lastId" and "AND name LIKE
// :search". The newest patients come first, so a later page means smaller IDs, and patients added
// meanwhile do not shift it as an offset would.
QString text(bool dental, bool allBranchesChosen, bool laterPage, bool searching)
{
    QStringList lines;
    lines << (dental ? QStringLiteral("SELECT PatientID, name, nickname, ortho, birthdate, mobilenumber, branch")
                     : QStringLiteral("SELECT PatientID, name, nickname, birthdate, mobilenumber, branch"));
    lines << (dental ? QStringLiteral("FROM patientinfo") : QStringLiteral("FROM opticalPatientInfo"));
    const QString searchLine = searching ? QStringLiteral("AND name LIKE :search") : QString();
    if (allBranchesChosen) {
        if (!laterPage) {
            // Without a search the first page of all branches has no condition; the empty string
            // leaves a blank line, which SQL ignores.
            lines << (searching ? QStringLiteral("WHERE name LIKE :search") : QString());
        } else {
            lines << QStringLiteral("WHERE PatientID < :lastId") << searchLine;
        }
    } else {
        lines << QStringLiteral("WHERE ") + BranchMatch::condition();
        if (laterPage)
            lines << QStringLiteral("AND PatientID < :lastId");
        lines << searchLine;
    }
    lines << QStringLiteral("ORDER BY PatientID DESC") << QStringLiteral("LIMIT :limit");
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// The values are added under the same tests that text() uses for its placeholders, and the two
// must stay in step: a placeholder without a value makes SqlParams::bind throw. A search for "ana"
// becomes "%ana%", so it matches anywhere in the name; a % or _ typed by the user acts as a
// wildcard too.
Statement build(const QString &department, const QString &branch, std::optional<qint64> lastId,
                const std::optional<QString> &search, int limit)
{
    const bool all = branch == allBranches;
    Statement statement;
    // Any department other than "Dental" reads the optical table.
    statement.sql = text(department == QLatin1String("Dental"), all, lastId.has_value(), search.has_value());
    statement.params.insert(QStringLiteral("limit"), limit);
    if (lastId)
        statement.params.insert(QStringLiteral("lastId"), *lastId);
    if (search)
        statement.params.insert(QStringLiteral("search"), QString(QStringLiteral("%") + *search + QStringLiteral("%")));
    if (!all)
        statement.params.insert(QStringLiteral("branch"), BranchMatch::pattern(branch));
    return statement;
}

} // namespace PatientListQuery

// ---------------------------------------------------------------------------
// Rows

namespace {

// Starts above Qt::UserRole so that the numbers do not clash with Qt's own roles.
enum Role { DetailRole = Qt::UserRole + 1, OrthoRole, SpinnerRowRole };

constexpr int kRowHeight = 72;
constexpr int kSpinnerRowHeight = 56;
// How far below the visible part the spinner row may be and still count as
// shown: the next page is asked for a little before the end comes into view.
constexpr int kNearEnd = 120;

// Uses the session store already opened, or opens it on first need.
PreferencesStore &session()
{
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

// The row's second line: nickname, age, mobile number and branch list.
QString detailLine(const AllPatients::Patient &p)
{
    // A birthdate that is missing or not an ISO date shows as "null y.o." instead of a wrong age.
    const QDate born = QDate::fromString(p.value(QStringLiteral("birthdate")), Qt::ISODate);
    const QString age = born.isValid() ? QString::number(Format::ageInYears(born)) : QStringLiteral("null");
    return p.value(QStringLiteral("nickname")) + QStringLiteral("  |  ") + age + QStringLiteral(" y.o.  |  ") +
           p.value(QStringLiteral("mobilenumber")) + QStringLiteral("  |  ") + p.value(QStringLiteral("branch"));
}

// Paints a patient as icon, two text lines and, when there is one, the ortho value at the right.
// It reads everything through the model's roles, so it needs no access to the page.
class PatientRowDelegate final : public QStyledItemDelegate {
public:
    explicit PatientRowDelegate(QObject *parent)
        : QStyledItemDelegate(parent),
          m_icon(QIcon(Assets::path(QStringLiteral("images/patient_icon.svg"))).pixmap(QSize(36, 36), 2.0))
    {
        // paint() centres the icon as 36 logical pixels, which holds only while the double-density
        // pixmap carries the ratio 2.
        m_icon.setDevicePixelRatio(2.0);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The two kinds of row differ in height, which is why the list must not be set to uniform
        // item sizes.
        const bool spinner = index.data(SpinnerRowRole).toBool();
        return {option.rect.width(), spinner ? kSpinnerRowHeight : kRowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (index.data(SpinnerRowRole).toBool())
            return; // the spinner widget sits there
        const QRect r = option.rect;
        p->save();
        if (option.state & QStyle::State_MouseOver)
            p->fillRect(r, QColor(0, 0, 0, 10));
        p->drawPixmap(r.left() + 16, r.top() + (r.height() - 36) / 2, m_icon);

        const int textLeft = r.left() + 72;
        const QString ortho = index.data(OrthoRole).toString();
        const int orthoWidth = ortho.isEmpty() ? 0 : 60;
        // For a row from x = 0 to 399 with an ortho value this gives 399 - 16 - 60 - 72 = 251
        // pixels; without one the text gets 311.
        const int textWidth = r.right() - 16 - orthoWidth - textLeft;

        p->setPen(AppColors::black);
        const QFont title = Fonts::poppins(17, QFont::Medium);
        p->setFont(title);
        const QRect titleRect(textLeft, r.top() + 12, textWidth, 26);
        p->drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(title).elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));

        const QFont detail = Fonts::poppins(14, QFont::DemiBold);
        p->setFont(detail);
        p->setPen(AppColors::grey800);
        const QRect detailRect(textLeft, r.top() + 38, textWidth, 22);
        p->drawText(detailRect, Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(detail).elidedText(index.data(DetailRole).toString(), Qt::ElideRight, textWidth));

        if (!ortho.isEmpty()) {
            p->setFont(Fonts::poppins(14));
            p->setPen(AppColors::black);
            p->drawText(QRect(r.right() - 16 - orthoWidth, r.top(), orthoWidth, r.height()),
                        Qt::AlignRight | Qt::AlignVCenter, ortho);
        }
        p->restore();
        Divider::paintBelow(p, r);
    }

private:
    QPixmap m_icon;
};

} // namespace

// The list's rows follow the page's patients: a fresh query resets them, a
// later page only adds rows, so the list keeps its scroll position.
class AllPatients::Model final : public QAbstractListModel {
public:
    Model(const QList<Patient> &patients, QObject *parent)
        : QAbstractListModel(parent), m_patients(patients)
    {
    }

    // Brings the view in line with the page's list, which has already changed when this is called.
    // m_shown is the number of rows the view has been told of, so each change is made between its
    // begin and end call. With 50 rows and a spinner at row 50, another 50 patients are inserted
    // as rows 50 to 99 and the spinner moves to row 100.
    void sync(quint64 query, bool hasMore, bool dental)
    {
        m_dental = dental;
        // Fewer patients than shown cannot be told as added rows, so that also resets the list.
        if (query != m_query || m_patients.size() < m_shown) {
            beginResetModel();
            m_query = query;
            m_shown = int(m_patients.size());
            m_spinnerRow = hasMore;
            endResetModel();
            return;
        }
        // The spinner row goes before patients are added, while m_shown is still its row number.
        if (m_spinnerRow && !hasMore) {
            beginRemoveRows({}, m_shown, m_shown);
            m_spinnerRow = false;
            endRemoveRows();
        }
        if (m_patients.size() > m_shown) {
            beginInsertRows({}, m_shown, int(m_patients.size()) - 1);
            m_shown = int(m_patients.size());
            endInsertRows();
        }
        // m_shown already counts the new patients here, so the spinner lands after the last of
        // them.
        if (!m_spinnerRow && hasMore) {
            beginInsertRows({}, m_shown, m_shown);
            m_spinnerRow = true;
            endInsertRows();
        }
    }

    quint64 shownQuery() const { return m_query; }
    // The spinner row's number equals m_shown, since patient rows count from 0.
    std::optional<int> spinnerRow() const { return m_spinnerRow ? std::optional<int>(m_shown) : std::nullopt; }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_shown + (m_spinnerRow ? 1 : 0);
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        const int row = index.row();
        if (role == SpinnerRowRole)
            return m_spinnerRow && row == m_shown;
        // Rows past m_shown have not been announced to the view yet; the second limit covers the
        // time between the page clearing its list and the next sync().
        if (row < 0 || row >= m_shown || row >= m_patients.size())
            return {};
        const Patient &p = m_patients.at(row);
        switch (role) {
        case Qt::DisplayRole: return p.value(QStringLiteral("name"));
        case DetailRole: return detailLine(p);
        case OrthoRole: return m_dental ? p.value(QStringLiteral("ortho")) : QString();
        default: return {};
        }
    }

private:
    // The page's own list, not a copy: it can change before the view hears of it.
    const QList<Patient> &m_patients;
    // The highest value, which a counter starting low does not reach, so the first sync() resets
    // the model.
    quint64 m_query = ~quint64(0);
    int m_shown = 0;
    bool m_spinnerRow = false;
    bool m_dental = false;
};

// ---------------------------------------------------------------------------
// Page

AllPatients::AllPatients(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("allPatients"));
    setFocusPolicy(Qt::ClickFocus);

    PreferencesStore &store = session();
    // A missing department becomes "null", which the tests for "Dental" below treat as optical.
    m_department = store.getString(SessionKeys::department).value_or(QStringLiteral("null"));
    m_role = store.getString(SessionKeys::role).value_or(QStringLiteral("null"));

    QVBoxLayout *column = whitePageColumn(this);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(16, 12, 16, 8);
    controls->setSpacing(10);
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(QStringLiteral("Search"));
    m_searchField->setFont(Fonts::poppins(15));
    m_searchField->setMinimumHeight(40);
    QAction *searchButton = m_searchField->addAction(QIcon(Assets::path(QStringLiteral("images/search_icon.svg"))),
                                                     QLineEdit::TrailingPosition);
    searchButton->setObjectName(QStringLiteral("searchButton"));
    connect(searchButton, &QAction::triggered, this, &AllPatients::searchPatients);
    connect(m_searchField, &QLineEdit::returnPressed, this, &AllPatients::searchPatients);
    controls->addWidget(m_searchField, 1);
    auto *branchLabel = new QLabel(QStringLiteral("Branch: "), this);
    branchLabel->setFont(Fonts::montserrat(15, QFont::Bold));
    controls->addWidget(branchLabel);
    m_branchBox = new QComboBox(this);
    m_branchBox->setObjectName(QStringLiteral("branchChoice"));
    m_branchBox->setFont(Fonts::poppins(15));
    m_branchBox->setMinimumWidth(160);
    m_branchBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    DropDown::fit(m_branchBox);
    // activated comes only from the user's choice, not from redraw() setting the index, so
    // refilling the box starts no query.
    connect(m_branchBox, &QComboBox::activated, this,
            [this](int index) { chooseBranch(m_branchBox->itemText(index)); });
    controls->addWidget(m_branchBox);
    column->addLayout(controls);

    // The order of the two addWidget calls matters: redraw() picks the loading spinner as index 0
    // and the list as index 1.
    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    m_spinner = new Spinner(loading);
    loadingLayout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_body->addWidget(loading);

    m_list = new QListView(m_body);
    m_list->setObjectName(QStringLiteral("patientList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setUniformItemSizes(false);
    m_list->setMouseTracking(true);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setItemDelegate(new PatientRowDelegate(m_list));
    m_model = new Model(m_patients, this);
    m_list->setModel(m_model);
    (new AdjustableScrollController(120, m_list))->attach(m_list);
    // Lets eventFilter() see wheel turns, which the viewport receives rather than the page.
    m_list->viewport()->installEventFilter(this);
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex &index) {
        if (!index.data(SpinnerRowRole).toBool())
            openPatient(index.row());
    });
    connect(m_list->verticalScrollBar(), &QScrollBar::valueChanged, this, &AllPatients::userScrolled);
    m_body->addWidget(m_list);
    column->addWidget(m_body, 1);

    // Everything redraw() touches must exist by now. init() then runs up to its first wait before
    // the constructor returns, and goes on later from the event loop.
    redraw();
    init();
}

AllPatients::~AllPatients() = default;

// Reads the branches first, because the first page of patients needs a selected branch. After each
// wait the page is checked before it is used, as it may have been deleted meanwhile.
QCoro::Task<void> AllPatients::init()
{
    // The list keeps what it read also once popped, until it is deleted.
    PageGuard<AllPatients> page(this);
    bool branchesRead = true;
    try {
        co_await getBranches();
    } catch (...) {
        branchesRead = false;
    }
    if (!page.exists())
        co_return;
    if (!branchesRead) {
        // Without the branch list there is nothing to page through; the
        // search still reads "All", the one choice left.
        page->m_firstPageLoading = false;
        page->m_hasMore = false;
        if (page) {
            SnackBar::show(page.get(), QStringLiteral("An error has occurred."));
            page->redraw();
        }
        co_return;
    }
    co_await page->loadPatients(true);
}

// An admin gets "All" plus the branches in the database; other roles get the list kept in the
// session for their department, with no database read. A failed read throws to init().
QCoro::Task<void> AllPatients::getBranches()
{
    m_branchChoices.clear();
    if (m_role == Roles::admin) {
        m_branchChoices << PatientListQuery::allBranches;
        // Chosen before the wait, so a search made while the branches are being read already has a
        // branch.
        m_selectedBranch = PatientListQuery::allBranches;
        PageGuard<AllPatients> page(this);
        const ResultSet rows = co_await MySQLService::instance().execute(QStringLiteral("SELECT branch FROM branches;"));
        if (!page.exists())
            co_return;
        page->m_branchChoices << rows.texts(QStringLiteral("branch"));
        if (page)
            page->redraw();
        co_return;
    }
    const QString key = m_department == QLatin1String("Dental") ? SessionKeys::dentalPermissions
                                                                 : SessionKeys::opticalPermissions;
    m_branchChoices = session().getStringList(key).value_or(QStringList());
    // value(0) gives an empty string when the list is empty; loadPatients() takes that as no
    // branch to read.
    m_selectedBranch = m_branchChoices.value(0);
    redraw();
}

// Reads the next page, or with `reset` starts over at the first one. m_query numbers the searches,
// m_lastId marks where the next page begins, and m_hasMore and m_waitForUser decide whether
// another read may follow.
QCoro::Task<void> AllPatients::loadPatients(bool reset)
{
    // One page read at a time. A fresh start does not wait: it sets the
    // running read aside, whose rows then never reach the list.
    if (m_isLoading && !reset)
        co_return;
    if (reset) {
        // Marks any read still running as outdated; it compares its own number with this one when
        // it returns.
        ++m_query;
        m_patients.clear();
        m_lastId.reset();
        m_hasMore = true;
        m_firstPageLoading = true;
        // The outdated read will not clear this flag, so it is cleared here, or the new read could
        // not be told from a running one.
        m_isLoading = false;
        m_waitForUser = false;
        // Shows the loading spinner at once instead of the old rows.
        redraw();
    }
    if (!m_hasMore)
        co_return;
    if (m_selectedBranch.isEmpty()) {
        // No branch to choose from (no permission in this department).
        m_hasMore = false;
        m_firstPageLoading = false;
        redraw();
        co_return;
    }

    m_isLoading = true;
    // Kept in the coroutine, since m_query may move on during the wait. If a search starts query 8
    // while 7 is being read, the rows of 7 are dropped below.
    const quint64 query = m_query;
    const PatientListQuery::Statement statement =
        PatientListQuery::build(m_department, m_selectedBranch, m_lastId, m_searchText);
    PageGuard<AllPatients> page(this);
    std::optional<ResultSet> result;
    try {
        result = co_await MySQLService::instance().execute(statement.sql, statement.params);
    } catch (...) {
        result.reset();
    }
    // An overtaken read leaves before touching m_isLoading, which by now belongs to the newer
    // read.
    if (!page.exists() || page->m_query != query)
        co_return; // deleted, or overtaken by a newer search or branch

    page->m_isLoading = false;
    page->m_firstPageLoading = false;
    const bool shown = page.isShown();
    // m_hasMore stays true after a failure, so the spinner row remains. Without m_waitForUser the
    // check queued by redraw() would send the failing statement again and again.
    if (!result) {
        // Keep what is shown; ask again only when the user scrolls or searches.
        page->m_waitForUser = true;
        if (shown)
            SnackBar::show(page.get(), QStringLiteral("An error has occurred."));
    } else if (result->rows.isEmpty()) {
        // Only an empty page ends the list; a page shorter than the limit is followed by one more
        // read.
        page->m_hasMore = false;
    } else {
        for (const ResultRow &row : result->rows) {
            Patient patient;
            for (const QString &column : result->columns)
                patient.insert(column, row.text(column));
            page->m_patients.append(patient);
        }
        // Rows come in descending order, so the last one has the smallest ID: after 901 the next
        // page asks for PatientID < 901.
        page->m_lastId = page->m_patients.last().value(QStringLiteral("PatientID")).toLongLong();
    }
    // While the page is not shown the rows stay in m_patients, and the next redraw() passes them
    // on.
    if (shown)
        page->redraw();
}

void AllPatients::searchPatients()
{
    // Blank input removes the search, so pressing return in an empty field lists everyone again.
    const QString typed = m_searchField->text().trimmed();
    m_searchText = typed.isEmpty() ? std::nullopt : std::optional<QString>(typed);
    loadPatients(true);
    m_searchField->clearFocus();
}

void AllPatients::chooseBranch(const QString &branch)
{
    m_selectedBranch = branch;
    // Clearing the field starts no search, as only return and the search button do; the stored
    // search text therefore has to be reset as well.
    m_searchField->clear();
    m_searchText.reset();
    loadPatients(true);
    redraw();
}

void AllPatients::openPatient(int row)
{
    if (row < 0 || row >= m_patients.size())
        return;
    PreferencesStore &store = SelectedPatient::selected ? *SelectedPatient::selected : SelectedPatient::init();
    // Must be stored before ViewRecord is created below, so that the page can find the chosen
    // patient in the store.
    store.setString(SessionKeys::pxID, m_patients.at(row).value(QStringLiteral("PatientID")));
    if (Navigator *navigator = Navigator::of(this))
        navigator->push(new ViewRecord);
}

// Brings all widgets in line with the page's fields. It can be called at any time and changes only
// what differs, so the scroll position and the row spinner survive.
void AllPatients::redraw()
{
    {
        const QSignalBlocker block(m_branchBox);
        QStringList items;
        for (int i = 0; i < m_branchBox->count(); ++i)
            items << m_branchBox->itemText(i);
        // Refilled only when the choices differ, so an ordinary page read leaves the box alone.
        if (items != m_branchChoices) {
            m_branchBox->clear();
            m_branchBox->addItems(m_branchChoices);
        }
        // A selected branch that is not among the choices gives -1, which leaves the box without a
        // current entry.
        m_branchBox->setCurrentIndex(int(m_branchChoices.indexOf(m_selectedBranch)));
    }
    m_body->setCurrentIndex(m_firstPageLoading ? 0 : 1);
    // Must be read before sync(), which takes over the new number and would make the two equal.
    const bool freshQuery = m_model->shownQuery() != m_query;
    m_model->sync(m_query, m_hasMore, m_department == QLatin1String("Dental"));
    if (freshQuery)
        m_list->scrollToTop(); // a new search or branch starts at the top

    if (const std::optional<int> row = m_model->spinnerRow()) {
        const QModelIndex index = m_model->index(*row);
        // The view ties the widget to the row itself, so it moves along when patients are inserted
        // above; a new one is needed only after the row was removed or the model reset.
        if (!m_list->indexWidget(index)) {
            auto *holder = new QWidget;
            auto *layout = new QHBoxLayout(holder);
            layout->setContentsMargins(0, 0, 0, 0);
            auto *spinner = new Spinner(holder, {}, 28);
            spinner->setObjectName(QStringLiteral("rowSpinner"));
            layout->addWidget(spinner, 0, Qt::AlignCenter);
            // The list takes ownership of the holder and deletes it together with the row.
            m_list->setIndexWidget(index, holder);
        }
    }
    // After the list has laid out its new rows.
    QTimer::singleShot(0, this, &AllPatients::loadMoreIfSpinnerRowShown);
}

// Asks for the next page when nothing forbids it and the spinner row is in or near view. Each read
// ends in redraw(), which queues this check again, so a tall window is filled page by page until
// the spinner row is out of reach.
void AllPatients::loadMoreIfSpinnerRowShown()
{
    if (m_isLoading || m_waitForUser || m_firstPageLoading || !m_hasMore || !isVisible())
        return;
    const std::optional<int> row = m_model->spinnerRow();
    if (!row)
        return;
    const QRect rowRect = m_list->visualRect(m_model->index(*row));
    // In a viewport 600 pixels high the area reaches down to 720: a spinner row starting at 700
    // loads the next page, one starting at 730 does not.
    const QRect nearView = m_list->viewport()->rect().adjusted(0, 0, 0, kNearEnd);
    if (rowRect.isValid() && rowRect.intersects(nearView))
        loadPatients();
}

// Lifts the stop that a failed read has set, so scrolling is the way to try again.
void AllPatients::userScrolled()
{
    m_waitForUser = false;
    loadMoreIfSpinnerRowShown();
}

bool AllPatients::eventFilter(QObject *watched, QEvent *event)
{
    // A wheel turn counts as a scroll even where the list is too short to move.
    if (watched == m_list->viewport() && event->type() == QEvent::Wheel)
        QTimer::singleShot(0, this, &AllPatients::userScrolled);
    // The event is passed on, so the list still scrolls; the queued call runs after it has moved.
    return QWidget::eventFilter(watched, event);
}

void AllPatients::mousePressEvent(QMouseEvent *event)
{
    // A tap beside the controls takes the keyboard focus away.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    QWidget::mousePressEvent(event);
}

void AllPatients::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A taller window can bring the spinner row into view without any scrolling. The check waits
    // until the list has its new layout.
    QTimer::singleShot(0, this, &AllPatients::loadMoreIfSpinnerRowShown);
}
