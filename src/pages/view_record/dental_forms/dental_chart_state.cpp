/*
 * Holds the chart's marks for the page and moves them to and from the patient's row. Each group
 * exists twice: the working group that edits change, and a reference with its last stored marks;
 * comparing the two tells whether there is anything to save. getDentalChart() fills both, and
 * saveDentalChart() sends the working groups and brings the references up to date once the store
 * has succeeded. groupPlaces() ties a group's key to its two members and its edit handler, so
 * loading, comparing and saving can loop over the groups. The page follows isLoading through the
 * changed signal.
 */
#include "pages/view_record/dental_forms/dental_chart_state.h"

#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"

#include <stdexcept>

using namespace DentalChartJson;

namespace {

const QString kSelect = QStringLiteral("SELECT dentalChart FROM patientinfo WHERE PatientID = :pxID;");
const QString kUpdate = QStringLiteral("UPDATE patientinfo SET dentalChart = :dentChart WHERE PatientID = :pxID;");
const QString kFailed = QStringLiteral("An error has occurred");

// A row number outside the group is ignored, so a loaded group takes 0 and 1 and an empty group
// takes none.
void editRow(DentalChartState::TeethGroup &group, int row, const QString &key, const QString &text)
{
    if (row >= 0 && row < group.size())
        setMark(group[row], key, text);
}

// The chart as the UPDATE stores it: encoded (which throws for a mark it
// cannot write), kept as the state's stored text, then sent.
QCoro::Task<void> storeChart(QPointer<DentalChartState> state, ChartList chart, QVariantMap params)
{
    // Encoding comes first so that, if it throws, the kept text is untouched and no UPDATE is
    // sent. The chart and the parameters are the coroutine's own copies, so the UPDATE still goes
    // out when the state has been destroyed.
    const QString json = encode(chart);
    if (state)
        state->dentalChartJSON = json;
    params.insert(QStringLiteral("dentChart"), json);
    co_await MySQLService::instance().execute(kUpdate, params);
}

} // namespace

DentalChartState::DentalChartState(int pxID, QWidget *page) : QObject(page), m_pxID(pxID), m_page(page)
{
}

// The order must stay that of screenOrder(): the page and getDentalChart() use one index for both
// lists, and a swap would put marks under another group's heading.
const QList<DentalChartState::GroupPlace> &DentalChartState::groupPlaces()
{
    static const QList<GroupPlace> places = {
        {screenOrder()[0].key, &DentalChartState::upperTempTeeth, &DentalChartState::upperTempTeethRef,
         &DentalChartState::editUpperTempTeeth},
        {screenOrder()[1].key, &DentalChartState::upperPermTeeth, &DentalChartState::upperPermTeethRef,
         &DentalChartState::editUpperPermTeeth},
        {screenOrder()[2].key, &DentalChartState::lowerPermTeeth, &DentalChartState::lowerPermTeethRef,
         &DentalChartState::editLowerPermTeeth},
        {screenOrder()[3].key, &DentalChartState::lowerTempTeeth, &DentalChartState::lowerTempTeethRef,
         &DentalChartState::editLowerTempTeeth},
    };
    return places;
}

const DentalChartState::GroupPlace &DentalChartState::placeOf(const QString &key)
{
    for (const GroupPlace &place : groupPlaces()) {
        if (place.key == key)
            return place;
    }
    // Not reached by a save, since each key of writeOrder() has an entry in groupPlaces().
    throw std::logic_error("no such group of teeth");
}

void DentalChartState::editUpperTempTeeth(int row, const QString &key, const QString &text)
{
    editRow(upperTempTeeth, row, key, text);
}

void DentalChartState::editUpperPermTeeth(int row, const QString &key, const QString &text)
{
    editRow(upperPermTeeth, row, key, text);
}

void DentalChartState::editLowerPermTeeth(int row, const QString &key, const QString &text)
{
    editRow(lowerPermTeeth, row, key, text);
}

void DentalChartState::editLowerTempTeeth(int row, const QString &key, const QString &text)
{
    editRow(lowerTempTeeth, row, key, text);
}

// Marks put back to their stored text count as unchanged, because the groups are compared by
// content.
bool DentalChartState::changesMade() const
{
    for (const GroupPlace &place : groupPlaces()) {
        if (!sameGroup(this->*place.group, this->*place.ref))
            return true;
    }
    return false;
}

bool DentalChartState::isFieldChanged(const QList<TeethGroup> &groups)
{
    return anyMark(groups);
}

QList<DentalChartState::TeethGroup> DentalChartState::groups() const
{
    QList<TeethGroup> all;
    for (const GroupPlace &place : groupPlaces())
        all.append(this->*place.group);
    return all;
}

DentalChartState::SaveStep DentalChartState::saveStep() const
{
    if (loadFailed)
        return SaveStep::Nothing;
    // decode() gives four groups or throws, so an empty list means a chart never stored. Such a
    // chart is stored once it holds a mark: "X" in 55u gives Store, and SAVE pressed again after
    // that succeeds gives NoChanges, as the list is then filled.
    if (dentalChartList.isEmpty())
        return isFieldChanged(groups()) ? SaveStep::Store : SaveStep::Nothing;
    return changesMade() ? SaveStep::Store : SaveStep::NoChanges;
}

bool DentalChartState::pageShown() const
{
    return m_page.isShown();
}

void DentalChartState::setBusy(bool busy)
{
    // The flag is set before the signal because the page's redraw() reads it to choose between
    // spinner and chart.
    isLoading = busy;
    Q_EMIT changed();
}

void DentalChartState::takeCopies()
{
    // Qt's lists are values: a copy shares nothing an edit could reach.
    for (const GroupPlace &place : groupPlaces())
        this->*place.ref = this->*place.group;
}

QCoro::Task<void> DentalChartState::getDentalChart()
{
    // The page owns this object and may be destroyed during the wait, so the pointer is checked
    // before any member is touched, on the failure path as well.
    QPointer<DentalChartState> self(this);
    QVariantMap params;
    params.insert(QStringLiteral("pxID"), m_pxID);
    std::optional<QString> stored;
    ChartList chart;
    try {
        const ResultSet result = co_await MySQLService::instance().execute(kSelect, params);
        if (!self)
            co_return;
        // A missing row is a failure, unlike a row without a chart, which leaves `stored` empty
        // and leads to a new chart.
        if (result.isEmpty())
            throw std::runtime_error("the patient has no row");
        for (const ResultRow &row : result.rows)
            stored = row.value(QStringLiteral("dentalChart"));
        if (stored)
            chart = decode(*stored);
    } catch (const std::exception &) {
        if (!self)
            co_return;
        loadFailed = true;
        isLoading = false;
        if (pageShown()) {
            Q_EMIT changed();
            SnackBar::show(m_page.get(), kFailed);
        }
        co_return;
    }
    // Members are filled only after decode() has succeeded, so a text that is refused leaves no
    // half-loaded chart behind.
    dentalChartJSON = stored;
    dentalChartList = chart;
    for (qsizetype i = 0; i < groupPlaces().size(); ++i) {
        const GroupPlace &place = groupPlaces()[i];
        this->*place.group = stored ? groupOf(chart, place.key) : emptyGroup(screenOrder()[i].teeth);
    }
    // Must follow the loop: the references then equal the groups just loaded, and changesMade() is
    // false until the first edit.
    takeCopies();
    isLoading = false;
    if (pageShown())
        Q_EMIT changed();
}

QCoro::Task<void> DentalChartState::saveDentalChart()
{
    QPointer<DentalChartState> self(this);
    // A copy of the working groups, taken before the first wait. The same copy is encoded, sent
    // and later becomes the reference, so all three agree.
    ChartList chart;
    for (const QString &key : writeOrder())
        chart.append({key, this->*placeOf(key).group});
    QVariantMap params;
    params.insert(QStringLiteral("pxID"), m_pxID);
    if (pageShown())
        setBusy(true);

    // Held from before the UPDATE until the page shows its outcome.
    StoredChange::Steps steps{
        .present = [self] { return self && self->pageShown(); },
        .store = [self, chart, params] { return storeChart(self, chart, params); },
        .shown =
            [this, chart] {
                // Filling the list ends the "never stored" case in saveStep(). The list and
                // references are set before setBusy(false), whose signal makes the page rebuild
                // its cells.
                dentalChartList = chart;
                for (const StoredGroup &stored : chart)
                    this->*placeOf(stored.key).ref = stored.group;
                setBusy(false);
            },
    };
    if (co_await StoredChange::run(std::move(steps)) != StoredChange::Outcome::Failed)
        co_return;
    // This path leaves the working groups and the references alone, so the rebuilt cells show what
    // was typed and another SAVE tries again.
    setBusy(false);
    SnackBar::show(m_page.get(), kFailed);
}
