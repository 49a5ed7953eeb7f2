/*
 * Builds the form for a new patient, gathers its state and writes one row to the table of the
 * session's department. The choosing handlers change a member and then call redraw, which copies
 * the state into the widgets, so the members and not the radio buttons or the drop-down are what
 * gets checked and stored; the text entries are read directly. Submitting runs internetSubmit,
 * submitNewPx and showAlertDialogSuccess in turn, with m_busy held from the first until the second
 * clears it. Each coroutine that waits holds a PageGuard and tests it before touching the page
 * again.
 */
#include "pages/new_patient.h"

#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "pages/main_screen.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/app_settings.h"
#include "utils/connectivity_probe.h"
#include "utils/day_picker.h"
#include "utils/drawn_icons.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"
#include "utils/roles.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/spinner.h"
#include "utils/title_bar.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <limits>

namespace {

// Compared with the session's department, case included. The match decides the permission key, the
// Type row and the table written, and any other text gets none of them.
const QString kDental = QStringLiteral("Dental");
const QString kOptical = QStringLiteral("Optical");
// MainScreen's index for AllPatients; it has to follow if the switch in MainScreen::buildPage is
// renumbered.
constexpr int kPatientListPage = 1;
// Both enums are positions in a QStackedWidget, so they hold only while the constructor adds the
// widgets in this order: form before busy page, spinner before drop-down.
enum PageIndex { FormPage, BusyPage };
enum BranchSlot { BranchSpinner, BranchDropDown };

// The placeholders are the keys submitNewPx puts in its map, not the column names: :gender goes to
// sex, :telephone to telephonenumber and :type to ortho. The three 'None' texts are written as
// they are, with no entry behind them.
const QString kInsertDental = QStringLiteral(
    "INSERT INTO patientinfo(name,nickname,sex,birthdate,age,nationality,occupation,homeaddress,mobilenumber,"
    "telephonenumber,emailaddress,chiefcomplaint,remarks,package,ortho,branch) VALUES(:name,:nickname,:gender,"
    ":birthdate,:age,:nationality,:occupation,:address,:mobilenumber,:telephone,:email,'None','None','None',"
    ":type,:branch)");
// Has no ortho column and so no :type, which is why submitNewPx adds that value for dental
// patients alone.
const QString kInsertOptical = QStringLiteral(
    "INSERT INTO opticalPatientInfo(name,nickname,sex,birthdate,age,nationality,occupation,homeaddress,"
    "mobilenumber,telephonenumber,emailaddress,chiefcomplaint,remarks,package,branch) VALUES(:name,:nickname,"
    ":gender,:birthdate,:age,:nationality,:occupation,:address,:mobilenumber,:telephone,:email,'None','None',"
    "'None',:branch)");

PreferencesStore &session()
{
    // Takes the store that is already there and calls init() only when the pointer is still null,
    // so callers need not care who used it first.
    return AccInfo::acc ? *AccInfo::acc : AccInfo::init();
}

QString shownDate(const QDate &day)
{
    // For the label only; the database gets the same day as yyyy-MM-dd in submitNewPx.
    return Format::date(day, QStringLiteral("MMM / d / yyyy"));
}

// The phone pictures of the contact entries, on the 24-unit grid of the
// kit's glyphs.
enum class ContactIcon { Mobile, Telephone };

QPixmap contactPixmap(ContactIcon icon, qreal dpr)
{
    // The pixmap is sized in device pixels and then told its ratio, so drawing stays on the
    // 24-unit grid: at a ratio of 2 it holds 48 x 48 pixels, and a point at 12 still lands in the
    // middle.
    QPixmap image(QSize(24, 24) * dpr);
    image.setDevicePixelRatio(dpr);
    // A new QPixmap has undefined content, so it must be cleared before the painter opens on it.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = AppColors::grey600;
    switch (icon) {
    case ContactIcon::Mobile:
        p.setPen(QPen(color, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(7, 2, 10, 20), 2, 2);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QPointF(12, 18.5), 1.2, 1.2);
        break;
    case ContactIcon::Telephone: {
        QPainterPath handset;
        handset.moveTo(6.6, 10.8);
        handset.cubicTo(8, 13.6, 10.4, 16, 13.2, 17.4);
        handset.lineTo(15.4, 15.2);
        handset.cubicTo(15.7, 14.9, 16.1, 14.8, 16.4, 14.9);
        handset.cubicTo(17.5, 15.3, 18.7, 15.5, 20, 15.5);
        handset.lineTo(21, 16.5);
        handset.lineTo(21, 20);
        handset.lineTo(20, 21);
        handset.cubicTo(10.6, 21, 3, 13.4, 3, 4);
        handset.lineTo(4, 3);
        handset.lineTo(7.5, 3);
        handset.lineTo(8.5, 4);
        handset.cubicTo(8.5, 5.3, 8.7, 6.5, 9.1, 7.6);
        handset.cubicTo(9.2, 7.9, 9.1, 8.3, 8.8, 8.6);
        // Joins the last point (8.8, 8.6) to the start (6.6, 10.8) with a straight edge.
        handset.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawPath(handset);
        break;
    }
    }
    return image;
}

QLabel *formLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(Fonts::montserrat(14, QFont::Black));
    return label;
}

// A text entry: its label above, an optional icon at the left, a line
// under it in the main colour while it has the focus.
QWidget *textEntry(const QString &label, const QPixmap &icon, QLineEdit **edit, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 6, 0, 6);
    line->setSpacing(12);
    // Without an icon no gap is kept for one: the caption and line start 36 pixels further left,
    // the 24 of the picture plus the 12 of spacing.
    if (!icon.isNull()) {
        auto *picture = new QLabel(row);
        picture->setPixmap(icon);
        picture->setFixedSize(24, 24);
        line->addWidget(picture, 0, Qt::AlignBottom);
    }
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    QLabel *caption = formLabel(label, row);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    column->addWidget(caption);
    *edit = new QLineEdit(row);
    (*edit)->setFont(Fonts::poppins(16));
    (*edit)->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none;"
                                          " border-bottom: 1px solid %1; padding: 4px 0; }"
                                          "QLineEdit:focus { border-bottom: 2px solid %2; }")
                               .arg(AppColors::css(AppColors::grey600), AppColors::css(AppColors::mainColorFix)));
    column->addWidget(*edit);
    line->addLayout(column, 1);
    return row;
}

// "Gender:" or "Type:" with its choices; a tap on a mark or on its label
// picks that choice.
QWidget *choiceRow(const QString &label, const QList<QPair<QString, QString>> &choices, QButtonGroup *group,
                   QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(16);
    line->addWidget(formLabel(label, row));
    // Each pair is the text shown and the value stored, which may differ: "Non-ortho" stands for
    // "N-O". The value travels as a property of the button, so the click handlers never depend on
    // the visible wording.
    for (const auto &[shown, value] : choices) {
        auto *choice = new QRadioButton(shown, row);
        choice->setObjectName(QStringLiteral("choice_") + value);
        choice->setProperty("value", value);
        choice->setFont(Fonts::poppins(15));
        choice->setCursor(Qt::PointingHandCursor);
        // The border lies outside the 14 pixel content, so the mark is 14 + 2 + 2 = 18 wide and a
        // radius of 9 makes it round. The close gradient stops at 0.55 and 0.6 give the inner dot
        // a nearly sharp edge.
        choice->setStyleSheet(
            QStringLiteral("QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px;"
                           " border: 2px solid %1; background: white; }"
                           "QRadioButton::indicator:checked { border: 2px solid %2; background: qradialgradient("
                           "cx:0.5, cy:0.5, radius:0.5, fx:0.5, fy:0.5, stop:0 %2, stop:0.55 %2, stop:0.6 white,"
                           " stop:1 white); }")
                .arg(AppColors::css(AppColors::grey600), AppColors::css(AppColors::mainColorFix)));
        // The group makes the choices exclusive and gives the caller one signal for the whole row;
        // it doesn't own the buttons, which belong to the row widget.
        group->addButton(choice);
        line->addWidget(choice);
    }
    line->addStretch(1);
    return row;
}

QPushButton *darkButton(const QString &text, int radius, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setCursor(Qt::PointingHandCursor);
    // Each chained arg fills the lowest marker left, so the calls must stay in the order colour,
    // radius, pressed colour.
    button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none;"
                                         " border-radius: %2px; padding: 4px 12px; }"
                                         "QPushButton:pressed { background: %3; }")
                              .arg(AppColors::css(AppColors::grey800))
                              .arg(radius)
                              .arg(AppColors::css(AppColors::grey900)));
    return button;
}

} // namespace

NewPatient::NewPatient(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("newPatient"));
    // Without this the Window colour set in the palette below would not be painted for a plain
    // child widget.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, AppColors::white);
    setPalette(pal);
    setFocusPolicy(Qt::ClickFocus);

    // A missing value becomes the text "null", which matches neither department: the form then has
    // no Type row, getBranches finds no permission key and submitNewPx stores nothing. Both values
    // are read once, so a later change in the session reaches only a page made after it.
    m_department = session().getString(SessionKeys::department).value_or(QStringLiteral("null"));
    m_role = session().getString(SessionKeys::role).value_or(QStringLiteral("null"));
    // Both dates start equal, and entriesValid takes that equality to mean that no birthdate was
    // picked. Taking the second from the first keeps them equal even if midnight passes between
    // the two lines.
    m_openingDate = Format::today();
    m_birthdate = m_openingDate;

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    outer->addWidget(m_pages);

    auto *form = new QWidget(m_pages);
    auto *formColumn = new QVBoxLayout(form);
    formColumn->setContentsMargins(0, 0, 0, 0);
    formColumn->setSpacing(0);
    formColumn->addWidget(TitleBar::forPage(form));
    auto *scroll = new QScrollArea(form);
    scroll->setObjectName(QStringLiteral("newPatientScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *fields = new QWidget(scroll);
    auto *column = new QVBoxLayout(fields);
    column->setContentsMargins(25, 5, 25, 5);
    column->setSpacing(0);

    const qreal dpr = devicePixelRatioF();
    struct EntryLook {
        QString label;
        QPixmap icon;
    };
    // The order must be that of the Entry enum, because m_entries and entryRows are indexed with
    // it; a label moved here alone would send its text to another column.
    const QList<EntryLook> looks = {
        {QStringLiteral("Name"), DrawnIcons::pixmap(DrawnIcons::Glyph::Person, AppColors::grey600, 24, dpr)},
        {QStringLiteral("Nickname"), {}},
        {QStringLiteral("Age"), {}},
        {QStringLiteral("Nationality"), {}},
        {QStringLiteral("Home Address"), {}},
        {QStringLiteral("Mobile Number"), contactPixmap(ContactIcon::Mobile, dpr)},
        {QStringLiteral("Telephone Number"), contactPixmap(ContactIcon::Telephone, dpr)},
        {QStringLiteral("E-mail Address"), DrawnIcons::pixmap(DrawnIcons::Glyph::Email, AppColors::grey600, 24, dpr)},
    };
    QList<QWidget *> entryRows;
    for (const EntryLook &look : looks) {
        QLineEdit *edit = nullptr;
        entryRows << textEntry(look.label, look.icon, &edit, fields);
        // The label is copied because remove() edits in place. "E-mail Address" loses its blank
        // and its hyphen and gives "entryEmailAddress".
        edit->setObjectName(QStringLiteral("entry") + QString(look.label).remove(QLatin1Char(' ')).remove(QLatin1Char('-')));
        m_entries << edit;
    }
    // A numeric keyboard where there is one; nothing typed is filtered.
    m_entries.at(Age)->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    m_entries.at(MobileNumber)->setInputMethodHints(Qt::ImhDialableCharactersOnly);

    // The rows were all made in one loop but are placed one by one, so that the gender and
    // birthdate rows can stand between Nickname and Age.
    column->addWidget(entryRows.at(Name));
    column->addWidget(entryRows.at(Nickname));
    m_genderGroup = new QButtonGroup(this);
    column->addWidget(choiceRow(QStringLiteral("Gender:"),
                                {{QStringLiteral("Male"), QStringLiteral("Male")},
                                 {QStringLiteral("Female"), QStringLiteral("Female")}},
                                m_genderGroup, fields));
    // buttonClicked comes from a user's click and not from setChecked, so redraw can set the marks
    // without calling chooseGender again.
    connect(m_genderGroup, &QButtonGroup::buttonClicked, this,
            [this](QAbstractButton *b) { chooseGender(b->property("value").toString()); });

    auto *birthRow = new QHBoxLayout;
    birthRow->setContentsMargins(0, 8, 0, 8);
    birthRow->setSpacing(16);
    birthRow->addWidget(formLabel(QStringLiteral("Birthdate:"), fields));
    m_birthdateText = new QLabel(fields);
    m_birthdateText->setObjectName(QStringLiteral("birthdateText"));
    m_birthdateText->setFont(Fonts::poppins(15));
    birthRow->addWidget(m_birthdateText);
    QPushButton *select = darkButton(QStringLiteral("Select"), 5, fields);
    select->setObjectName(QStringLiteral("selectBirthdate"));
    select->setFont(Fonts::poppins(13));
    connect(select, &QPushButton::clicked, this, [this] { selectBirthdate(); });
    birthRow->addWidget(select);
    birthRow->addStretch(1);
    column->addLayout(birthRow);

    for (Entry e : {Age, Nationality, HomeAddress, MobileNumber, TelephoneNumber, EmailAddress})
        column->addWidget(entryRows.at(e));

    // For other departments m_typeGroup stays null, which redraw tests before using it, and
    // entriesValid doesn't ask for a type.
    if (m_department == kDental) {
        m_typeGroup = new QButtonGroup(this);
        column->addWidget(choiceRow(QStringLiteral("Type:"),
                                    {{QStringLiteral("Ortho"), QStringLiteral("O")},
                                     {QStringLiteral("Non-ortho"), QStringLiteral("N-O")}},
                                    m_typeGroup, fields));
        connect(m_typeGroup, &QButtonGroup::buttonClicked, this,
                [this](QAbstractButton *b) { chooseType(b->property("value").toString()); });
    }

    auto *branchRow = new QHBoxLayout;
    branchRow->setContentsMargins(0, 8, 0, 8);
    branchRow->setSpacing(8);
    branchRow->addWidget(formLabel(QStringLiteral("Branch: "), fields));
    m_branchSlot = new QStackedWidget(fields);
    m_branchSlot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *smallSpinner = new Spinner(m_branchSlot, AppColors::mainColor, 20);
    smallSpinner->setObjectName(QStringLiteral("branchSpinner"));
    m_branchSlot->addWidget(smallSpinner);
    m_branchBox = new QComboBox(m_branchSlot);
    m_branchBox->setObjectName(QStringLiteral("branchBox"));
    m_branchBox->setFont(Fonts::poppins(15));
    m_branchBox->setMinimumWidth(180);
    m_branchBox->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // activated fires when the user picks an item, even the one already shown, and not when redraw
    // sets the index. The choice is kept as text, so it still holds if the list is filled again in
    // another order.
    connect(m_branchBox, &QComboBox::activated, this,
            [this](int index) { chooseBranch(m_branchBox->itemText(index)); });
    m_branchSlot->addWidget(m_branchBox);
    branchRow->addWidget(m_branchSlot);
    branchRow->addStretch(1);
    column->addLayout(branchRow);
    column->addStretch(1);
    scroll->setWidget(fields);
    formColumn->addWidget(scroll, 1);

    auto *submitArea = new QHBoxLayout;
    submitArea->setContentsMargins(25, 25, 25, 25);
    QPushButton *submit = darkButton(QStringLiteral("SUBMIT"), 0, form);
    submit->setObjectName(QStringLiteral("submitButton"));
    submit->setFont(Fonts::poppins(15, QFont::DemiBold));
    submit->setFixedHeight(50);
    connect(submit, &QPushButton::clicked, this, [this] {
        // Only focus inside this page is taken away; a field elsewhere in the window keeps its
        // own.
        if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
            focused->clearFocus();
        // The returned task is dropped on purpose: a QCoro task starts at once and runs on without
        // its handle.
        internetSubmit();
    });
    submitArea->addWidget(submit);
    formColumn->addLayout(submitArea);
    m_pages->addWidget(form);

    // Busy: the whole page, title bar included, is one centred spinner.
    auto *busy = new QWidget(m_pages);
    auto *busyColumn = new QVBoxLayout(busy);
    busyColumn->addWidget(new Spinner(busy, AppColors::mainColor), 0, Qt::AlignCenter);
    m_pages->addWidget(busy);

    // Puts the starting state on the finished widgets, with the branch spinner turning, before the
    // list is asked for.
    redraw();
    // Has to come last: for a role other than admin it calls redraw before it returns, and redraw
    // uses nearly every widget made above.
    getBranches();
}

NewPatient::~NewPatient() = default;

std::optional<int> NewPatient::parseAge(const QString &text)
{
    // The whole text must match, so "12.5", "12 y" and an empty entry give no age, while " +42 "
    // captures "+42" and gives 42.
    static const QRegularExpression wholeNumber(QStringLiteral("\\A\\s*([+-]?[0-9]+)\\s*\\z"));
    const QRegularExpressionMatch match = wholeNumber.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong value = match.captured(1).toLongLong(&ok);
    // Two steps of range check: toLongLong fails on numbers beyond 64 bits, and the comparison
    // catches those that fit there but not in an int. 3000000000 parses as a qlonglong, exceeds
    // 2147483647 and is refused instead of being cut down by the cast.
    if (!ok || value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

QLineEdit *NewPatient::entry(Entry which) const
{
    // value() gives a null pointer for an index outside the list, where at() would assert.
    return m_entries.value(which);
}

// ---- Loads ------------------------------------------------------------------

QCoro::Task<void> NewPatient::getBranches()
{
    m_branchList.clear();
    // Other roles get the branches permitted to them from the session, with no query and no wait.
    // An unknown department leaves the key empty and the list as cleared above.
    if (m_role != Roles::admin) {
        const QString key = m_department == kDental    ? SessionKeys::dentalPermissions
                            : m_department == kOptical ? SessionKeys::opticalPermissions
                                                       : QString();
        if (!key.isEmpty())
            m_branchList = session().getStringList(key).value_or(QStringList());
        redraw();
        co_return;
    }
    // The page can be replaced while the query runs, so from here on it is reached through the
    // guard and not through this.
    PageGuard<NewPatient> page(this);
    std::optional<ResultSet> rows;
    try {
        rows = co_await MySQLService::instance().execute(QStringLiteral("SELECT branch FROM branches"));
    } catch (...) {
        // Any exception ends up as a missing result, which is told apart from a query that
        // succeeds with no rows.
        rows.reset();
    }
    if (!page)
        co_return;
    if (!rows) {
        // The list stays empty: the slot stops turning and says why.
        page->m_branchesFailed = true;
        // The flag must be set before this call, since redraw leaves the spinner up as long as the
        // list is empty and no failure is noted.
        page->redraw();
        SnackBar::show(page.get(), QStringLiteral("An error has occurred."));
        co_return;
    }
    page->m_branchList << rows->texts(QStringLiteral("branch"));
    page->redraw();
}

// ---- Actions ----------------------------------------------------------------

void NewPatient::chooseGender(const QString &gender)
{
    // Taken unchecked and stored as it is in the sex column, so a caller must pass one of the
    // values given to choiceRow.
    m_gender = gender;
    redraw();
}

void NewPatient::chooseType(const QString &type)
{
    m_type = type;
    redraw();
}

void NewPatient::chooseBranch(const QString &branch)
{
    // A name missing from the list leaves the drop-down blank but still counts as chosen in
    // entriesValid.
    m_chosenBranch = branch;
    redraw();
}

QCoro::Task<void> NewPatient::selectBirthdate()
{
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    PageGuard<NewPatient> page(this);
    auto *picker = new DayPicker(this, DayPicker::Look::Accent, m_birthdate);
    // No day comes back when the picker is closed without a choice; the earlier birthdate then
    // stays.
    const std::optional<QDate> day = co_await picker->open();
    if (!day || !page)
        co_return;
    page->m_birthdate = *day;
    page->redraw();
}

QCoro::Task<void> NewPatient::internetSubmit()
{
    // The flag is tested and set with no wait in between, so a second click can't start another
    // submission and store the patient twice.
    if (m_busy)
        co_return;
    m_busy = true;
    redraw();
    PageGuard<NewPatient> page(this);
    const bool online =
        co_await ConnectivityProbe::resolves(AppSettings::current().probeHost, ConnectivityProbe::Rule::FirstAddress);
    if (!page)
        co_return;
    page->m_online = online;
    if (!online) {
        // Cleared before redraw, which would otherwise keep the busy page up. The entries are
        // untouched, so the user can submit again.
        page->m_busy = false;
        page->redraw();
        SnackBar::show(page.get(), QStringLiteral("No internet connection."));
        co_return;
    }
    // m_busy is still true here; submitNewPx takes it over and clears it whether the entries are
    // refused, the write fails or it succeeds.
    co_await page->submitNewPx();
}

bool NewPatient::entriesValid() const
{
    for (QLineEdit *edit : {entry(Name), entry(Nickname), entry(Nationality), entry(HomeAddress),
                            entry(MobileNumber), entry(TelephoneNumber), entry(EmailAddress)}) {
        if (edit->text().isEmpty()) // as typed: blanks count as filled
            return false;
    }
    const QString iso = QStringLiteral("yyyy-MM-dd");
    // The age must parse, not just be filled in. The birthdate must differ from the opening day,
    // so choosing that very day counts as no choice. With all else filled and no type, a dental
    // patient is refused and an optical one accepted.
    return parseAge(entry(Age)->text()).has_value()
        && m_birthdate.toString(iso) != m_openingDate.toString(iso) && !m_gender.isEmpty() && m_chosenBranch
        && (m_department != kDental || !m_type.isEmpty());
}

QCoro::Task<void> NewPatient::submitNewPx()
{
    if (!entriesValid()) {
        m_busy = false;
        redraw();
        showError();
        co_return;
    }
    const bool dental = m_department == kDental;
    // The keys must equal the placeholders of the two statements without their colon.
    QVariantMap values;
    values.insert(QStringLiteral("name"), entry(Name)->text());
    values.insert(QStringLiteral("nickname"), entry(Nickname)->text());
    values.insert(QStringLiteral("gender"), m_gender);
    values.insert(QStringLiteral("birthdate"), m_birthdate.toString(QStringLiteral("yyyy-MM-dd")));
    // Has a value because entriesValid parsed the same text above, and nothing has suspended
    // since.
    values.insert(QStringLiteral("age"), *parseAge(entry(Age)->text()));
    values.insert(QStringLiteral("nationality"), entry(Nationality)->text());
    // An invalid QVariant is bound as NULL.
    values.insert(QStringLiteral("occupation"), QVariant()); // the page has no occupation entry
    values.insert(QStringLiteral("address"), entry(HomeAddress)->text());
    values.insert(QStringLiteral("mobilenumber"), entry(MobileNumber)->text());
    values.insert(QStringLiteral("telephone"), entry(TelephoneNumber)->text());
    values.insert(QStringLiteral("email"), entry(EmailAddress)->text());
    values.insert(QStringLiteral("branch"), *m_chosenBranch);
    if (dental)
        values.insert(QStringLiteral("type"), m_type);

    PageGuard<NewPatient> page(this);
    bool stored = false;
    // No registry of its own: nothing is stored, and it is no success.
    if (dental || m_department == kOptical) {
        const QString sql = dental ? kInsertDental : kInsertOptical;
        // The step captures copies of the statement and the values, so it doesn't depend on the
        // page or its entries still being there when it runs.
        StoredChange::Steps steps{.store = [sql, values] { return StoredChange::statement(sql, values); }};
        // Only Outcome::Stored counts as success; every other outcome leads to the error message
        // below, with the form still filled in.
        stored = co_await StoredChange::run(std::move(steps)) == StoredChange::Outcome::Stored;
    }
    if (!page)
        co_return;
    page->m_busy = false;
    page->redraw();
    if (!stored) {
        SnackBar::show(page.get(), QStringLiteral("An error has occurred."));
        co_return;
    }
    // Started but not awaited: the submission is over and m_busy is already false, so the form is
    // back behind the dialog.
    page->showAlertDialogSuccess();
}

void NewPatient::showError()
{
    SnackBar::show(this, QStringLiteral("Error, please review your entries!"));
}

QCoro::Task<void> NewPatient::showAlertDialogSuccess()
{
    PageGuard<NewPatient> page(this);
    const int choice = co_await AlertDialog::notice(this, QStringLiteral("Success"), QStringLiteral("New patient created!"));
    // A tap beside the dialog only closes it: the filled-in page stays.
    if (choice != 0 || !page)
        co_return;
    // The main screen's own patient list, with the side menu at hand.
    for (QWidget *w = page->parentWidget(); w; w = w->parentWidget()) {
        if (auto *mainScreen = qobject_cast<MainScreen *>(w)) {
            // changePage retires this very page, so the coroutine must end right after it without
            // touching the page again.
            mainScreen->changePage(kPatientListPage);
            co_return;
        }
    }
}

// ---- Screen -----------------------------------------------------------------

void NewPatient::redraw()
{
    // Copies the whole state into the widgets and can be called at any time after construction; it
    // changes no state of its own.
    m_pages->setCurrentIndex(m_busy ? BusyPage : FormPage);
    m_birthdateText->setText(shownDate(m_birthdate));
    // An exclusive group ignores unchecking its checked button, but checking the new one releases
    // it: going from "Male" to "Female", the first call does nothing and the second moves the
    // mark.
    for (QAbstractButton *b : m_genderGroup->buttons())
        b->setChecked(b->property("value").toString() == m_gender);
    if (m_typeGroup) {
        for (QAbstractButton *b : m_typeGroup->buttons())
            b->setChecked(b->property("value").toString() == m_type);
    }
    {
        // Keeps the box silent up to the closing brace while it is refilled and its index set.
        const QSignalBlocker block(m_branchBox);
        QStringList items;
        for (int i = 0; i < m_branchBox->count(); ++i)
            items << m_branchBox->itemText(i);
        // Refilled only when the names or their order differ, so an ordinary redraw leaves the
        // items alone.
        if (items != m_branchList) {
            m_branchBox->clear();
            m_branchBox->addItems(m_branchList);
        }
        // Nothing chosen at first, and no hint.
        m_branchBox->setCurrentIndex(m_chosenBranch ? int(m_branchList.indexOf(*m_chosenBranch)) : -1);
    }
    m_branchSlot->setCurrentIndex(m_branchList.isEmpty() && !m_branchesFailed ? BranchSpinner : BranchDropDown);
}

void NewPatient::mousePressEvent(QMouseEvent *event)
{
    // A tap beside the fields takes the keyboard focus away.
    if (QWidget *focused = QApplication::focusWidget(); focused && isAncestorOf(focused))
        focused->clearFocus();
    QWidget::mousePressEvent(event);
}
