/*
 * Builds the rows and frame of a sale dialog and supplies the steps that a look-up and a sale go
 * through. The viewer's state holds the values, and the member pointers in a SaleKind tell the
 * shared functions which of its fields to use. A sale passes from beginAttempt, which reads the
 * entries, through refusal, which checks them against the stock row, to storeOrExplain, which
 * writes them in one transaction; showStored or refuse then updates the dialog. The form may be
 * destroyed while a sale runs, so these steps reach it through a QPointer and test it first.
 */
#include "pages/view_record/sale_dialog_common.h"

#include "infra/mysql_service.h"
#include "infra/transaction.h"
#include "pages/view_record/view_record.h"
#include "pages/view_record/view_record_state.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/drawn_icons.h"
#include "utils/message_bars.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <functional>

namespace {

constexpr int kIconSize = 24;

// The key-return arrow: down the right side, then left to an arrow head.
QPixmap returnPicture(const QColor &color, qreal ratio)
{
    return DrawnIcons::kept(QStringLiteral("key-return"), color, kIconSize, ratio, [&color](QPainter &p) {
        p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        QPainterPath path;
        path.moveTo(19, 5);
        path.lineTo(19, 14);
        path.lineTo(6, 14);
        p.drawPath(path);
        p.drawPolyline(QPolygonF{QPointF(10, 10), QPointF(6, 14), QPointF(10, 18)});
    });
}

QString fieldStyle()
{
    return QStringLiteral("QLineEdit { color: white; background: transparent; border: none;"
                          " border-bottom: 1px solid %1; padding: 4px 0; }"
                          "QLineEdit:focus { border-bottom: 2px solid %2; }")
        .arg(AppColors::css(AppColors::grey400), AppColors::css(AppColors::mainColor));
}

} // namespace

namespace SaleDialog {

// --- Rows ----------------------------------------------------------------------

SaleField::SaleField(const QString &label, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(14); // the icon gap of every record dialog's rows
    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *caption = new QLabel(label, this);
    caption->setObjectName(QStringLiteral("fieldLabel"));
    caption->setFont(Fonts::poppins(13));
    caption->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(AppColors::grey)));
    m_edit = new QLineEdit(this);
    m_edit->setFont(Fonts::poppins(16));
    m_edit->setMinimumWidth(220);
    m_edit->setStyleSheet(fieldStyle());
    column->addWidget(caption);
    column->addWidget(m_edit);
    // Stretch 1 gives the caption and entry the spare width; icons and buttons are added with
    // stretch 0.
    row->addLayout(column, 1);
}

void SaleField::setLeadingIcon(const QPixmap &icon)
{
    auto *label = new QLabel(this);
    label->setPixmap(icon);
    label->setFixedSize(kIconSize, kIconSize);
    // The cast holds because the constructor installs a QHBoxLayout; another layout type there
    // would break this and addTrailing. Index 0 puts the icon before the text column.
    static_cast<QHBoxLayout *>(layout())->insertWidget(0, label, 0, Qt::AlignBottom);
}

void SaleField::addTrailing(QWidget *widget)
{
    static_cast<QHBoxLayout *>(layout())->addWidget(widget, 0, Qt::AlignBottom);
}

SaleField *dateRow(ViewRecordState *state, DayPicker::Look look, QWidget *parent)
{
    auto *row = new SaleField(QStringLiteral("Date"), parent);
    row->setObjectName(QStringLiteral("dateRow"));
    row->setLeadingIcon(
        DrawnIcons::pixmap(DrawnIcons::Glyph::Calendar, AppColors::grey400, kIconSize, row->devicePixelRatioF()));
    QLineEdit *edit = row->lineEdit();
    edit->setObjectName(QStringLiteral("dateField"));
    // The entry takes neither typing nor focus, so its text changes through the bound state text,
    // which recordDay later parses.
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    state->dateText.bind(edit);
    if (state->isAdmin) {
        auto *arrow = new QToolButton(row);
        arrow->setObjectName(QStringLiteral("datePickerButton"));
        arrow->setArrowType(Qt::DownArrow);
        arrow->setAutoRaise(true);
        arrow->setCursor(Qt::PointingHandCursor);
        arrow->setStyleSheet(QStringLiteral("QToolButton { color: white; border: none; }"));
        // The button can outlive the state, so the click handler holds a QPointer and does nothing
        // once the state is destroyed. With the row as context, the connection ends with the row.
        QPointer<ViewRecordState> guard(state);
        QObject::connect(arrow, &QToolButton::clicked, row, [row, guard, look] {
            if (guard)
                pickRecordDate(row, guard.data(), look); // writes the Date text itself
        });
        row->addTrailing(arrow);
    }
    return row;
}

QLabel *resultLine(const QString &name, QWidget *parent)
{
    auto *line = new QLabel(parent);
    line->setObjectName(name);
    line->setFont(Fonts::montserrat(15, QFont::Bold));
    line->setStyleSheet(QStringLiteral("color: white;"));
    line->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return line;
}

QToolButton *lookupButton(QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("lookupButton"));
    button->setIcon(QIcon(returnPicture(AppColors::white, button->devicePixelRatioF())));
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(QStringLiteral("Search"));
    // The style's own hover panel is light, and would hide the white arrow.
    button->setStyleSheet(QStringLiteral("QToolButton { background: transparent; border: none; border-radius: 4px;"
                                         " padding: 2px; }"
                                         "QToolButton:hover { background: rgba(255, 255, 255, 30); }"
                                         "QToolButton:pressed { background: rgba(255, 255, 255, 55); }"));
    return button;
}

// The parameters are taken by value because the coroutine's frame must keep them across the wait,
// when the caller's own may be gone.
QCoro::Task<void> showBar(QPointer<ViewRecordState> state, QString text)
{
    if (!state || !state->pageShown())
        co_return;
    co_await OverlayBar::show(qobject_cast<QWidget *>(state->parent()), text);
}

// --- Entries -------------------------------------------------------------------

std::optional<int> askedQuantity(const QString &text)
{
    // "3" gives 3, while "0", a negative number or a text that is no whole number gives none,
    // which refusal reports as an invalid quantity.
    const std::optional<int> n = Format::wholeNumber(text);
    return n && *n > 0 ? n : std::nullopt;
}

QString recordDay(const QString &dateText)
{
    // A text that does not parse falls back to today, so a record gets a day in either case. A
    // text for 5 March 2024 becomes "2024-03-05".
    const std::optional<QDate> day = Format::parseDate(dateText, Format::shortDatePattern());
    return (day ? *day : Format::today()).toString(QStringLiteral("yyyy-MM-dd"));
}

// --- Storing -------------------------------------------------------------------

namespace {

// The stock comes first, so a sale that cannot be met throws before the patient's rows are
// touched. An exception from any step leaves through Transaction::run, which rolls back what was
// done.
QCoro::Task<void> storeSteps(Transaction::Scope db, Sale sale)
{
    // The statement tests and lowers the stock in one step, so its affected row count is the final
    // word even if the earlier check saw enough pieces.
    const ResultSet stock = co_await db.execute(sale.stockStatement, sale.stockParams);
    if (stock.affectedRows == 0)
        throw StockTaken();

    const QVariantMap id{{QStringLiteral("id"), sale.patientId}};
    // Count before the record is inserted: afterwards the count would be at least 1, the balance
    // row of a new patient would not be created, and the UPDATE at the end would find no row to
    // raise.
    const int records = co_await ViewRecordState::countRecords(db, QStringLiteral("opticalTreatmentRecord"), id);
    if (records == 0)
        co_await db.execute(QStringLiteral("INSERT INTO opticalPatientBalances(PatientID, balance) VALUES(:id, 0);"),
                            id);

    // Nothing is paid at this point, so the same amount goes in as the charge and as its effect on
    // the balance.
    const QVariantMap record{
        {QStringLiteral("strdate"), sale.day},
        {QStringLiteral("rawname"), sale.encoder},
        {QStringLiteral("procedure"), sale.procedure},
        {QStringLiteral("amountCharged"), sale.amount},
        {QStringLiteral("amountPaid"), 0},
        {QStringLiteral("id"), sale.patientId},
        {QStringLiteral("addToBal"), sale.amount},
        {QStringLiteral("recBranch"), sale.branch},
    };
    co_await db.execute(QStringLiteral("INSERT INTO opticalTreatmentRecord(treatmentdate, optometrist, proce,"
                                       " amountcharged, amountpaid, PatientID, subtotaltobal, branch)"
                                       " VALUES(:strdate, :rawname, :procedure, :amountCharged, :amountPaid, :id,"
                                       " :addToBal, :recBranch);"),
                        record);

    // The database adds to the value it holds, so no balance read earlier is written back. A first
    // sale of 500 goes from the new row's 0 to 500.
    const QVariantMap balance{{QStringLiteral("price"), sale.amount}, {QStringLiteral("id"), sale.patientId}};
    co_await db.execute(
        QStringLiteral("UPDATE opticalPatientBalances SET balance = balance + :price WHERE PatientID = :id;"),
        balance);
}

} // namespace

QCoro::Task<void> store(Sale sale)
{
    // Named, not a temporary inside the co_await (GCC 12 would destroy it twice).
    std::function<QCoro::Task<void>(Transaction::Scope)> change = [sale](Transaction::Scope db) {
        // storeSteps takes the sale by value, so its task owns a copy and does not lean on the
        // lambda's capture.
        return storeSteps(db, sale);
    };
    co_await Transaction::run(std::move(change));
}

QCoro::Task<QString> storeOrExplain(Sale sale, QString notEnough)
{
    QString failure;
    try {
        co_await store(std::move(sale));
    } catch (const StockTaken &) {
        // This handler must stand before the catch-all, or a sale that lost its stock would be
        // reported as a database error.
        failure = notEnough;
    } catch (...) {
        failure = kDatabaseError;
    }
    co_return failure;
}

AlertDialog *openSaleDialog(ViewRecord *page, const QString &objectName, const QString &title,
                            const std::function<QWidget *(ViewRecordState *, AlertDialog *)> &makeForm)
{
    ViewRecordState *state = page->state();
    auto *dialog = new AlertDialog(page);
    dialog->setObjectName(objectName);
    dialog->setTitle(title);
    dialog->addAction(QStringLiteral("CANCEL"), AppColors::white);
    dialog->addAction(QStringLiteral("SUBMIT"), AppColors::mainColor, false);
    // The form is built after the actions are added, because its constructor ends in a rebuild
    // that looks up the SUBMIT button to set whether it is enabled.
    dialog->setContent(makeForm(state, dialog));
    QObject::connect(state, &QObject::destroyed, dialog, [dialog] { dialog->done(AlertDialog::Dismissed); });
    dialog->open();
    return dialog;
}

QCoro::Task<void> reloadAfterSale(QPointer<ViewRecordState> state, bool ViewRecordState::*busy)
{
    // A reload that works clears the busy flag and redraws the viewer.
    const bool reloaded = co_await ViewRecordState::reloadAfterChange(state);
    // The state is tested again because the viewer may have gone during the reload. The flag is
    // cleared even when the page is not shown; only the message depends on that.
    if (state && !reloaded) {
        (*state).*busy = false;
        if (state->pageShown())
            SnackBar::show(qobject_cast<QWidget *>(state->parent()), QStringLiteral("An error has occurred."));
    }
}

// --- One flow for every kind of sale ---------------------------------------------

SaleForm::SaleForm(ViewRecordState *state, AlertDialog *dialog, const SaleKind &kind)
    : m_state(state), m_dialog(dialog), m_kind(kind)
{
}

// Call this last in a form's constructor. The rebuild at its end uses the branch, result and
// amount rows without null checks, and calls the pure virtual showOwnRows, which the base
// constructor could not do.
void SaleForm::listen()
{
    connect(m_dialog, &AlertDialog::actionTriggered, this, [this](int action) {
        if (action == AlertDialog::Accept)
            submit();
        else if (action == AlertDialog::Cancel)
            cancel();
    });
    connect(m_state, &ViewRecordState::changed, this, &SaleForm::rebuild);
    connect(m_state, &ViewRecordState::changingChanged, this, &SaleForm::rebuild);
    rebuild();
}

void SaleForm::rebuild()
{
    if (!m_state || !m_dialog)
        return;
    const ViewRecordState &s = *m_state;
    m_branch->refresh();
    showOwnRows(s);
    // The flags give three cases: not searched hides both result lines, searched and found shows
    // the result, searched without found shows the not-found line.
    const bool searched = s.*m_kind.searched;
    const bool found = s.*m_kind.found;
    m_found->setVisible(searched && found);
    m_notFound->setVisible(searched && !found);
    m_notFound->setStyleSheet(QStringLiteral("color: %1;").arg((s.*m_kind.notFoundColor).name()));
    m_amountRow->setVisible(found);
    m_dialog->setBusy(s.*m_kind.busy);
    // The button is found by its text, which must match the label given in openSaleDialog;
    // otherwise its enabled state is left alone. isChanging covers other changes too, while the
    // busy flag above belongs to this kind of sale.
    if (QAbstractButton *submitButton = m_dialog->actionButton(QStringLiteral("SUBMIT")))
        submitButton->setEnabled(!s.isChanging());
}

void SaleForm::forgetLookUp()
{
    if (!m_state)
        return;
    // beginAttempt accepts a typed amount only while both flags are set, so clearing them along
    // with the amount keeps a price typed for one item from being charged for another.
    m_state.data()->*m_kind.searched = false;
    m_state.data()->*m_kind.found = false;
    (m_state.data()->*m_kind.amountText).clear();
    rebuild();
}

void rebuildForm(const QPointer<SaleForm> &form)
{
    if (form)
        form->rebuild();
}

QCoro::Task<void> refuse(QPointer<ViewRecordState> state, QPointer<SaleForm> form, SaleKind kind, QString text)
{
    // Busy is cleared before the wait, so the spinner stops while the bar is still up. sell resets
    // the entries only after this task ends.
    state.data()->*kind.busy = false;
    rebuildForm(form);
    co_await showBar(state, text);
}

// checkAndStore calls this before its first wait, so quantity, day and amount are fixed here and
// edits made while the stock is read do not alter the attempt.
Attempt beginAttempt(ViewRecordState &s, const QPointer<SaleForm> &form, const SaleKind &kind)
{
    s.*kind.busy = true;
    rebuildForm(form);
    Attempt attempt;
    attempt.asked = askedQuantity((s.*kind.quantityText).text());
    attempt.day = recordDay(s.dateText.text());
    attempt.encoder = ViewRecordState::encoderName();
    // Without a typed amount the field stays empty, and refusal charges quantity times unit price
    // instead.
    if (s.*kind.searched && s.*kind.found && !(s.*kind.amountText).isEmpty())
        attempt.typedAmount = (s.*kind.amountText).text();
    (s.*kind.foundText).clear();
    return attempt;
}

// The order matters: each check relies on the ones before it, as the quantity comparison reads
// both the row and the asked number. `amount` is written only when nothing is refused.
std::optional<QString> refusal(const SaleKind &kind, bool lookupFailed, const std::optional<Stocked> &row,
                               const Attempt &attempt, bool isAdmin, double &amount)
{
    if (lookupFailed)
        return QStringLiteral("An error has occurred.");
    if (!row || !row->names)
        return kind.notFound;
    if (!attempt.asked)
        return QStringLiteral("Invalid quantity.");
    // An unreadable stock quantity is refused like a short one. With 3 in stock, asking for 3
    // passes and asking for 4 does not.
    if (!row->quantity || *row->quantity < *attempt.asked || *row->quantity == 0)
        return kind.notEnough;
    // A typed amount replaces the computed one, and if it does not parse the sale is refused
    // rather than charged at the unit price. Untyped, 3 pieces at 250 charge 750.
    const std::optional<double> charged = attempt.typedAmount
                                              ? Format::parseMoney(*attempt.typedAmount, isAdmin)
                                              : std::optional<double>(*attempt.asked * row->unitPrice);
    // A unit price that is NaN makes the product NaN, which is caught here before it can reach the
    // balance.
    if (!charged || !std::isfinite(*charged))
        return kind.invalidAmount;
    amount = *charged;
    return std::nullopt;
}

void showStored(ViewRecordState &s, const QPointer<SaleForm> &form, const SaleKind &kind)
{
    if (form && form->dialog())
        form->dialog()->done(AlertDialog::Accept);
    (s.*kind.foundText).clear();
    // submit refuses while the placeholder is set, so the next sale needs a branch chosen again.
    s.recordBranch = ViewRecordState::branchPlaceholder;
}

void showLookUp(ViewRecordState &s, const QPointer<SaleForm> &form, const SaleKind &kind, bool failed)
{
    if (failed) {
        // A failed look-up says nothing about the item, so both flags are dropped and neither
        // result line shows.
        s.*kind.searched = false;
        s.*kind.found = false;
        if (form && s.pageShown())
            SnackBar::show(form.data(), QStringLiteral("An error has occurred."));
    } else {
        s.*kind.searched = true;
        // lookUp empties this text before reading the stock, so text here comes from the row just
        // taken and an empty one means a miss.
        s.*kind.found = !(s.*kind.foundText).isEmpty();
        if (!(s.*kind.found)) // a repeated miss visibly changes the line
            s.*kind.notFoundColor = s.*kind.notFoundColor == AppColors::white ? AppColors::mainColorFix : AppColors::white;
    }
    rebuildForm(form);
}

// This changes the state without calling rebuild; sell redraws the form after its reset.
void resetAttempt(ViewRecordState &s, const SaleKind &kind)
{
    s.*kind.searched = false;
    s.*kind.found = false;
    (s.*kind.quantityText).clear();
    (s.*kind.amountText).clear();
}

} // namespace SaleDialog
