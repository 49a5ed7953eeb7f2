/*
 * Holds the data behind the record viewer: the patient's row, balance and treatment records, the
 * sale fields and the flag that admits one change at a time. The constructor reads department,
 * patient id and role from the stores; firstInit() then loads the patient and after that the
 * branches, whose choices are built from the patient's own. Each load can outlive the state, so it
 * checks a QPointer after its awaits before it stores anything. Views follow through the changed
 * signal, sent only while the page is shown.
 */
#include "pages/view_record/view_record_state.h"

#include "infra/mysql_service.h"
#include "infra/sql_params.h"
#include "utils/format.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"
#include "utils/stock_keys.h"

namespace {

PreferencesStore &accounts()
{
    // Falls back to init() when the store is not set up yet, so callers need no earlier setup
    // step.
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

PreferencesStore &selection()
{
    return SelectedPatient::selected ? *SelectedPatient::selected : SelectedPatient::init();
}

} // namespace

std::optional<int> PatientValues::ageYears() const
{
    // The age is kept as text. The "null" written for a patient without a birthdate is no whole
    // number and gives an empty result.
    return Format::wholeNumber(age);
}

ViewRecordState::ViewRecordState(std::optional<QString> givenDepartment, QWidget *page)
    : QObject(page), departmentGiven(givenDepartment.has_value()), m_page(page)
{
    PreferencesStore &store = accounts();
    // A given department wins over the session's, which is only read here and never written, so a
    // chart day's viewer leaves the session as it was.
    department = givenDepartment ? *givenDepartment
                                 : store.getString(SessionKeys::department).value_or(QStringLiteral("null"));
    // Without a stored id the text is "null"; getPatientRecord() cannot turn that into a number
    // and throws PatientNotFound.
    pxIdText = selection().getString(SessionKeys::pxID).value_or(QStringLiteral("null"));
    role = store.getString(SessionKeys::role).value_or(QStringLiteral("null"));
    // Settled once for the viewer's lifetime: a role stored later does not reach a viewer that is
    // already open.
    isAdmin = role == Roles::admin;
    recordBranch = branchPlaceholder;
    lensTypeChoice = coatingChoice = sphereChoice = cylinderChoice = additionChoice = StockKeys::kSelect;
    dateText.setText(Format::date(Format::today(), Format::shortDatePattern()));
    listenToSaleFields();
}

ViewRecordState::~ViewRecordState() = default;

// getPatientRecord() spells out the patient, balance and record tables in its own queries, so a
// renamed table has to be changed there as well as in these functions.
QString ViewRecordState::patientTable() const
{
    return isDental() ? QStringLiteral("patientinfo") : QStringLiteral("opticalPatientInfo");
}

QString ViewRecordState::balanceTable() const
{
    return isDental() ? QStringLiteral("PatientBalances") : QStringLiteral("opticalPatientBalances");
}

QString ViewRecordState::recordTable() const
{
    return isDental() ? QStringLiteral("TreatmentRecord") : QStringLiteral("opticalTreatmentRecord");
}

QString ViewRecordState::encoderColumn() const
{
    return isDental() ? QStringLiteral("dentist") : QStringLiteral("optometrist");
}

QString ViewRecordState::encoderName()
{
    // Read at each call, unlike the role, so a name changed in the store is used from the next
    // call on.
    return accounts().getString(SessionKeys::name).value_or(QStringLiteral("null"));
}

QCoro::Task<bool> ViewRecordState::reloadAfterChange(QPointer<ViewRecordState> state)
{
    // A state that is already gone counts as reloaded, since no viewer is left with old rows.
    // False means that the reload threw; the exception itself goes no further.
    if (!state)
        co_return true;
    bool reloaded = true;
    try {
        co_await state->getPatientRecord();
    } catch (...) {
        reloaded = false;
    }
    co_return reloaded;
}

QCoro::Task<int> ViewRecordState::countRecords(Transaction::Scope scope, QString recordTable, QVariantMap idParams)
{
    // A table name cannot be a bound parameter, so it is joined into the text, while the id is
    // bound. Callers should pass a name from recordTable().
    const ResultSet counted = co_await scope.execute(
        QStringLiteral("SELECT COUNT(PatientID) FROM ") + recordTable + QStringLiteral(" WHERE PatientID = :id;"),
        idParams);
    // Starting as false makes an empty result fail the same test as unreadable text. A count of 0
    // that was really read sets it to true and is returned.
    bool ok = false;
    const int count = counted.isEmpty() ? 0 : counted.first().textAt(0).toInt(&ok);
    if (!ok || count < 0)
        throw std::runtime_error("the patient's records could not be counted");
    co_return count;
}

void ViewRecordState::listenToSaleFields()
{
    // A new frame number makes the quantity and amount of the old one void.
    connect(&frameNumberText, &FieldText::textChanged, this, [this] {
        // The order matters: clearing the quantity can run the listener below, and clearing the
        // amount afterwards removes whatever that wrote.
        frameQuantityText.clear();
        frameAmountText.clear();
    });
    connect(&frameQuantityText, &FieldText::textChanged, this, [this](const QString &text) {
        const std::optional<int> n = Format::wholeNumber(text);
        // A price counts only after a search that found the frame. With a price of 1500, the
        // quantity 2 gives an amount of 3000; if a condition fails, the amount stays as it is.
        if (frameSearched && frameFound && n)
            frameAmountText.setText(SqlParams::realText(*n * price));
    });
    connect(&lensQuantityText, &FieldText::textChanged, this, [this](const QString &text) {
        const std::optional<int> n = Format::wholeNumber(text);
        bool priced = false;
        const double unit = lensPrice.toDouble(&priced);
        if (lensSearched && lensFound && n && priced)
            lensAmountText.setText(SqlParams::realText(*n * unit));
    });
}

void ViewRecordState::chooseRecord(int row)
{
    // A row outside the list leaves the earlier choice in place.
    if (row < 0 || row >= records.size())
        return;
    const PatientRecord &r = records.at(row);
    chosenRecord.procedure = r.value(QStringLiteral("proce")).value_or(QStringLiteral("null"));
    chosenRecord.treatmentID = r.value(QStringLiteral("TreatmentID")).value_or(QStringLiteral("null"));
    chosenRecord.subtotaltobal = r.value(QStringLiteral("subtotaltobal")).value_or(QStringLiteral("null"));
    // Kept as read, without the "null" text that the other three values fall back to.
    chosenRecord.branch = r.value(QStringLiteral("branch"));
}

void ViewRecordState::setDialOpen(bool open)
{
    if (open == m_dialOpen)
        return;
    m_dialOpen = open;
    Q_EMIT dialOpenChanged(open);
}

// --- One change at a time ---------------------------------------------------

QCoro::Task<StoredChange::Outcome> ViewRecordState::change(StoredChange::Steps steps)
{
    // While another change runs, this one is refused: none of its steps run, its `ended` is not
    // called, and the caller gets Gone.
    if (!beginChange())
        co_return StoredChange::Outcome::Gone;
    QPointer<ViewRecordState> self(this);
    // The caller's own `ended` is wrapped so that the flag is released first; it can then start
    // another change itself. The QPointer covers a state destroyed before the steps have ended,
    // and the caller's function still runs in that case.
    steps.ended = [self, ended = std::move(steps.ended)] {
        if (self)
            self->endChange();
        if (ended)
            ended();
    };
    co_return co_await StoredChange::run(std::move(steps));
}

// Only a caller that gets true holds the flag, and it must give it back through endChange(), or
// every later change is refused.
bool ViewRecordState::beginChange()
{
    if (m_changing)
        return false;
    m_changing = true;
    Q_EMIT changingChanged(true);
    return true;
}

void ViewRecordState::endChange()
{
    // A second call is harmless and sends no second signal.
    if (!m_changing)
        return;
    m_changing = false;
    Q_EMIT changingChanged(false);
}

// --- Loads --------------------------------------------------------------------

bool ViewRecordState::pageShown() const
{
    return m_page.isShown();
}

QCoro::Task<void> ViewRecordState::getPatientRecord()
{
    QPointer<ViewRecordState> self(this);
    bool idOk = false;
    const int id = pxIdText.toInt(&idOk);
    if (!idOk)
        throw PatientNotFound();
    // Copied before the first await, like the id: the state may be destroyed during a query, and
    // the steps between the queries must not touch its members.
    const bool dental = isDental();
    const QVariantMap params{{QStringLiteral("id"), id}};
    MySQLService &db = MySQLService::instance();

    const ResultSet patientRows = co_await db.execute(
        dental ? QStringLiteral("SELECT * FROM patientinfo WHERE PatientID = :id;")
               : QStringLiteral("SELECT * FROM opticalPatientInfo WHERE PatientID = :id;"),
        params);
    // Thrown before anything is stored, so a reload that finds no patient leaves the values on
    // display as they were.
    if (patientRows.isEmpty())
        throw PatientNotFound();
    const ResultRow &row = patientRows.first();
    PatientValues p;
    p.name = row.text(QStringLiteral("name"));
    p.homeAddress = row.text(QStringLiteral("homeaddress"));
    p.occupation = row.text(QStringLiteral("occupation"));
    p.nickname = row.text(QStringLiteral("nickname"));
    p.sex = row.text(QStringLiteral("sex"));
    p.nationality = row.text(QStringLiteral("nationality"));
    p.emailAddress = row.text(QStringLiteral("emailaddress"));
    p.mobileNumber = row.text(QStringLiteral("mobilenumber"));
    p.telephoneNumber = row.text(QStringLiteral("telephonenumber"));
    p.chiefComplaint = row.text(QStringLiteral("chiefcomplaint"));
    p.remarks = row.text(QStringLiteral("remarks"));
    p.package = row.text(QStringLiteral("package"));
    p.branch = row.text(QStringLiteral("branch"));
    p.columns = row.toMap();
    // An empty or unreadable date gives an invalid QDate, which takes the branch without an age
    // instead of failing the load.
    const QDate born = QDate::fromString(row.text(QStringLiteral("birthdate")), Qt::ISODate);
    if (born.isValid()) {
        p.rawbdate = QDateTime(born, QTime(0, 0));
        p.birthdate = Format::date(born, Format::shortDatePattern());
        p.age = QString::number(Format::ageInYears(born));
    } else {
        // Rows this program writes always carry a birthdate; one without is
        // still shown, with its age unknown.
        p.birthdate = QStringLiteral("null");
        p.age = QStringLiteral("null");
    }
    // Only the exact value "O" reads as Ortho; anything else, a missing value included, reads as
    // Non-Ortho. Optical patients get no label here.
    if (dental)
        p.orthoLabel = row.value(QStringLiteral("ortho")) == QStringLiteral("O") ? QStringLiteral("Ortho")
                                                                                 : QStringLiteral("Non-Ortho");

    const ResultSet balanceRows = co_await db.execute(
        dental ? QStringLiteral("SELECT * FROM PatientBalances WHERE PatientID = :id;")
               : QStringLiteral("SELECT * FROM opticalPatientBalances WHERE PatientID = :id;"),
        params);
    // A missing balance row and an empty balance end up alike, as "None".
    QString balance = balanceRows.isEmpty() ? QString() : balanceRows.first().text(QStringLiteral("balance"));
    if (balance.isEmpty())
        balance = QStringLiteral("None");

    // Newest treatment first. The list keeps this order, and chooseRecord() takes its row as an
    // index into it.
    const ResultSet recordRows = co_await db.execute(
        dental ? QStringLiteral("SELECT * FROM TreatmentRecord WHERE PatientID = :id ORDER BY treatmentdate DESC;")
               : QStringLiteral("SELECT * FROM opticalTreatmentRecord WHERE PatientID = :id ORDER BY treatmentdate DESC;"),
        params);
    QList<PatientRecord> loaded;
    loaded.reserve(recordRows.rows.size());
    for (const ResultRow &r : recordRows.rows)
        loaded.append(r.toMap());

    // One check after three queries is enough, because everything up to here went into locals. A
    // query that throws has therefore changed nothing in the state.
    if (!self)
        co_return;
    // Everything read: swap it in at once.
    self->pxID = id;
    self->patient = std::move(p);
    // "North/South" gives the two entries North and South; an empty branch gives one empty entry,
    // not an empty list.
    self->pxBranches = self->patient.branch.split(QLatin1Char('/'));
    self->balanceText = balance;
    self->records = std::move(loaded);
    self->isLoading = false;
    // The values above are stored even when the page is not shown, but the sale flags are reset
    // and the views told only while it is.
    if (self->pageShown()) {
        self->isAddingOpticalRecord = false;
        self->isSellingFrame = false;
        self->isSellingLens = false;
        Q_EMIT self->changed();
    }
}

QCoro::Task<void> ViewRecordState::getBranches()
{
    QPointer<ViewRecordState> self(this);
    const ResultSet rows = co_await MySQLService::instance().execute(QStringLiteral("SELECT * FROM branches;"));
    if (!self)
        co_return;
    self->allBranches = rows.texts(QStringLiteral("branch"));
    // Needs pxBranches from getPatientRecord(), which must have run before. For a patient of
    // North/South the choices are the placeholder, North and South, while allBranches lists every
    // row of the table.
    self->branchChoices = QStringList{branchPlaceholder} + self->pxBranches;
    if (self->pageShown())
        Q_EMIT self->changed();
}

void ViewRecordState::clearRecords()
{
    // Sends no signal, so a viewer keeps its rows on display until the next redraw.
    records.clear();
}

QCoro::Task<void> ViewRecordState::firstInit()
{
    QPointer<ViewRecordState> self(this);
    try {
        // If the state is destroyed during this load, the call returns without an exception, which
        // is why `self` is tested before the branches are read.
        co_await getPatientRecord();
        if (self)
            co_await self->getBranches();
    } catch (...) {
        // Listeners hear the end of the load on failure too. The exception is then passed on, so
        // that the viewer can leave its spinner and show the message.
        if (self)
            Q_EMIT self->firstInitEnded();
        throw;
    }
    if (self)
        Q_EMIT self->firstInitEnded();
}
