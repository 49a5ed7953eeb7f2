/*
 * Lets the user add branches to a patient or remove them, and stores each edit at once. The dialog
 * shows two lists drawn from ViewRecordState; a tap on a row's button works out the new branch
 * text, and storeBranches writes it, reloads the patient and the branches, and reports the result.
 * Busy flags in the state switch the content to a spinner meanwhile. Viewer, state and content can
 * each go away while a query runs, so code that continues after a wait holds them through guarded
 * pointers.
 */
#include "pages/view_record/patient_branch_dialog.h"

#include "pages/view_record/patient_info_dialog.h"
#include "pages/view_record/patient_info_rules.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/divider.h"
#include "utils/drawn_icons.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/page_guard.h"
#include "utils/scroll_adjust.h"
#include "utils/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <optional>

namespace {

// The values are the indexes in the stacked widget, so the constructor must add the lists first
// and the spinner second.
enum Page { ListsPage, BusyPage };

const QColor kRemoveColor = QColor::fromRgba(0xFFF44336u); // red
const QColor kAddColor = QColor::fromRgba(0xFF4CAF50u);    // green

QLabel *whiteLabel(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, AppColors::white);
    label->setPalette(palette);
    return label;
}

// True while an edit of this dialog runs. It is a different test from isChanging(), which rebuild
// uses to switch the buttons off while the lists still show.
bool busy(const ViewRecordState &s)
{
    return s.isAddingBranch || s.isRemovingBranch;
}

// One list of the editor: a home icon, the name and the list's sign button
// per branch, dividers between them.
class BranchList final : public QScrollArea {
public:
    BranchList(const QString &name, DrawnIcons::Glyph sign, const QColor &signColor, QWidget *parent)
        : QScrollArea(parent), m_sign(sign), m_signColor(signColor)
    {
        setObjectName(name);
        setFixedSize(300, 160);
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
        (new AdjustableScrollController(50, this))->attach(this);
    }

    // `tapped` gets the index of the entry whose button was pressed.
    void show(const QStringList &names, bool enabled, const std::function<void(int)> &tapped)
    {
        // The rows are built afresh on every call, so no old button keeps an index from an earlier
        // list.
        auto *rows = new QWidget(this);
        auto *column = new QVBoxLayout(rows);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        for (int i = 0; i < names.size(); ++i) {
            // A divider goes before every row but the first: three branches get two dividers.
            if (i > 0)
                column->addWidget(new Divider(rows));
            auto *entry = new QWidget(rows);
            auto *line = new QHBoxLayout(entry);
            line->setContentsMargins(4, 6, 4, 6);
            auto *home = new QLabel(entry);
            home->setPixmap(DrawnIcons::pixmap(DrawnIcons::Glyph::Home, AppColors::white, 22, devicePixelRatioF()));
            line->addWidget(home);
            QLabel *label = whiteLabel(names.at(i), Fonts::poppins(17, QFont::Medium), entry);
            label->setObjectName(QStringLiteral("branchName"));
            line->addWidget(label, 1);
            auto *button = new QToolButton(entry);
            button->setObjectName(QStringLiteral("branchButton"));
            button->setIcon(DrawnIcons::icon(m_sign, m_signColor));
            button->setIconSize(QSize(24, 24));
            button->setAutoRaise(true);
            button->setCursor(Qt::PointingHandCursor);
            button->setEnabled(enabled);
            // The index is captured by value and belongs to the list as it was drawn. With the row
            // as context, the connection ends when the row is deleted.
            QObject::connect(button, &QToolButton::clicked, entry, [tapped, i] { tapped(i); });
            line->addWidget(button);
            column->addWidget(entry);
        }
        // Keeps a short list at the top instead of spreading its rows over the height.
        column->addStretch(1);
        // Later, not now: the button whose press rebuilt the list may still
        // be in its click.
        if (QWidget *old = takeWidget())
            old->deleteLater();
        // setWidget deletes the widget it replaces at once, which is why the old rows were taken
        // out first.
        setWidget(rows);
    }

private:
    DrawnIcons::Glyph m_sign;
    QColor m_signColor;
};

// The reload after a stored change of the branches: the patient, then every
// branch. Throws when either read failed.
QCoro::Task<void> reloadBranches(QPointer<ViewRecordState> state)
{
    co_await state->getPatientRecord();
    // The viewer may have closed during the first read, which leaves the pointer null; the second
    // read is then skipped. If the first read throws, the second doesn't run either.
    if (state)
        co_await state->getBranches();
}

enum class Edit { Add, Remove };

// Stores `branchText` as the patient's branch column, reloads, and says how
// it went; the edit's busy flag shows the spinner meanwhile.
QCoro::Task<void> storeBranches(ViewRecord *viewer, Edit edit, QString branchText, std::function<void()> rebuild)
{
    // Both are guarded because the viewer can close during the wait below. The callers have
    // already checked that page and state exist.
    PageGuard<ViewRecord> page(viewer);
    QPointer<ViewRecordState> state(viewer->state());
    // Chosen once, so the flag that is set before the change is the same one that is cleared at
    // its end.
    bool ViewRecordState::*flag = edit == Edit::Add ? &ViewRecordState::isAddingBranch
                                                    : &ViewRecordState::isRemovingBranch;
    if (state->isChanging())
        co_return; // the buttons are off meanwhile
    const QVariantMap values{{QStringLiteral("branch"), branchText}, {QStringLiteral("pxID"), state->pxID}};
    // The table name comes from the state and is joined in, as it can't be a bound parameter; the
    // branch text and the patient's ID are bound.
    const QString sql = QStringLiteral("UPDATE ") + state->patientTable()
                      + QStringLiteral(" SET branch = :branch WHERE PatientID = :pxID");
    // The steps run later, partly after queries, so the lambdas hold copies and the guarded
    // pointer rather than references to locals.
    StoredChange::Steps steps{
        .present = StoredChange::whileAlive(state),
        .store = [sql, values] { return StoredChange::statement(sql, values); },
        .reload = [state] { return reloadBranches(state); },
        .ended =
            [state, flag, rebuild] {
                // Cleared before rebuild() is called: rebuild reads this flag and would otherwise
                // stay on the spinner.
                if (state)
                    (*state).*flag = false;
                rebuild();
            },
    };
    (*state).*flag = true;
    // Redraws now that the flag is set, which brings up the spinner before the query starts.
    rebuild();
    const StoredChange::Outcome outcome = co_await state->change(std::move(steps));
    // With the viewer gone there is nothing to show a message on.
    if (!page)
        co_return;
    // Every outcome other than Stored gets the same failure text.
    if (outcome != StoredChange::Outcome::Stored)
        OverlayBar::show(page.get(), PatientInfo::failedText);
    else
        OverlayBar::show(page.get(), edit == Edit::Add ? QStringLiteral("Branch successfully added.")
                                                       : QStringLiteral("Branch successfully removed."));
}

} // namespace

// The editor's content: a spinner while an edit runs, else the patient's
// name and the two lists, rebuilt from the viewer's state.
class PatientBranchContent final : public QWidget {
public:
    explicit PatientBranchContent(ViewRecord *page);
    void rebuild();

private:
    PageGuard<ViewRecord> m_page;
    QPointer<ViewRecordState> m_state;
    QStackedWidget *m_pages;
    QLabel *m_name;
    BranchList *m_own;
    BranchList *m_available;
    // Stands in for the lower list when the patient already has every branch.
    QLabel *m_none;
};

PatientBranchContent::PatientBranchContent(ViewRecord *page) : m_page(page), m_state(page->state())
{
    setObjectName(QStringLiteral("patientBranchContent"));
    setFixedSize(320, 500);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("branchEditorPages"));
    outer->addWidget(m_pages);

    auto *lists = new QWidget(m_pages);
    auto *column = new QVBoxLayout(lists);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_name = whiteLabel(QString(), Fonts::poppins(16), lists);
    m_name->setObjectName(QStringLiteral("branchPatientName"));
    m_name->setWordWrap(true);
    column->addWidget(m_name);
    column->addWidget(whiteLabel(QStringLiteral("Branches:"), Fonts::poppins(16), lists));
    m_own = new BranchList(QStringLiteral("patientBranches"), DrawnIcons::Glyph::Remove, kRemoveColor, lists);
    column->addWidget(m_own, 0, Qt::AlignHCenter);
    column->addWidget(whiteLabel(QStringLiteral("Available Branches:"), Fonts::poppins(16), lists));
    m_available = new BranchList(QStringLiteral("availableBranches"), DrawnIcons::Glyph::Add, kAddColor, lists);
    column->addWidget(m_available, 0, Qt::AlignHCenter);
    m_none = new QLabel(QStringLiteral("None"), lists);
    m_none->setObjectName(QStringLiteral("noAvailableBranches"));
    m_none->setFont(Fonts::poppins(16));
    QPalette palette = m_none->palette();
    palette.setColor(QPalette::WindowText, AppColors::mainColor);
    m_none->setPalette(palette);
    column->addWidget(m_none);
    column->addStretch(1);
    m_pages->addWidget(lists);

    auto *spinnerPage = new QWidget(m_pages);
    auto *centre = new QVBoxLayout(spinnerPage);
    centre->addWidget(new Spinner(spinnerPage, AppColors::mainColor), 0, Qt::AlignCenter);
    m_pages->addWidget(spinnerPage);

    connect(m_state, &ViewRecordState::changed, this, &PatientBranchContent::rebuild);
    // Needed besides changed: the buttons depend on isChanging(), which can switch without new
    // patient data.
    connect(m_state, &ViewRecordState::changingChanged, this, &PatientBranchContent::rebuild);
    // Fills in the name and the lists, which are empty up to this point.
    rebuild();
}

// Redraws everything from the state. It may be called at any time, including after the state has
// gone, and then does nothing.
void PatientBranchContent::rebuild()
{
    if (!m_state)
        return;
    const ViewRecordState &s = *m_state;
    m_pages->setCurrentIndex(busy(s) ? BusyPage : ListsPage);
    // The lists are left as they are behind the spinner; the rebuild at the end of the edit
    // replaces them.
    if (busy(s))
        return;
    m_name->setText(QStringLiteral("Name:  ") + s.patient.name);
    const bool enabled = !s.isChanging();
    // An edit calls redraw after its queries, when the dialog may already be closed, so the lambda
    // holds a guarded pointer instead of this.
    QPointer<PatientBranchContent> self(this);
    std::function<void()> redraw = [self] {
        if (self)
            self->rebuild();
    };
    // A copy, so that the handlers below don't depend on this object.
    const PageGuard<ViewRecord> page = m_page;
    const QStringList own = s.pxBranches;
    // Passes the index on, and removePxBranch applies it to pxBranches. The two agree because the
    // rows follow the order of pxBranches and are redrawn when the state changes.
    m_own->show(own, enabled, [page, redraw](int index) {
        if (page)
            PatientBranchDialog::removePxBranch(page.get(), index, redraw);
    });
    const QStringList available = PatientInfoRules::availableBranches(s.allBranches, s.pxBranches);
    // Captures the list that is on screen and passes the name, so the tap adds the branch the user
    // saw even if the state has changed since.
    m_available->show(available, enabled, [page, redraw, available](int index) {
        if (page)
            PatientBranchDialog::addPxBranch(page.get(), available.at(index), redraw);
    });
    m_available->setVisible(!available.isEmpty());
    m_none->setVisible(available.isEmpty());
}

namespace PatientBranchDialog {

void showAlertDialogEditPxBranch(ViewRecord *page)
{
    if (!page || !page->state())
        return;
    AlertDialog *dialog = PatientInfo::makeDialog(page, QStringLiteral("Patient Branch"), new PatientBranchContent(page));
    dialog->setObjectName(QStringLiteral("patientBranchDialog"));
    dialog->setDismissible(false);
    dialog->addAction(QStringLiteral("Close"), AppColors::white);
    dialog->open();
}

// Starts an add. It returns without a message when there is no page or state, or while another
// edit of this dialog runs.
QCoro::Task<void> addPxBranch(ViewRecord *page, QString name, std::function<void()> rebuild)
{
    ViewRecordState *s = page ? page->state() : nullptr;
    if (!s || busy(*s))
        co_return;
    // Adding extends the text of the patient's branch column as it was loaded, whereas removing
    // writes a new text from the split list pxBranches.
    co_await storeBranches(page, Edit::Add,
                           PatientInfoRules::addedBranchText(s->patient.columns.value(QStringLiteral("branch")), name),
                           std::move(rebuild));
}

// Starts a removal; `index` is a position in pxBranches.
QCoro::Task<void> removePxBranch(ViewRecord *page, int index, std::function<void()> rebuild)
{
    ViewRecordState *s = page ? page->state() : nullptr;
    if (!s || busy(*s))
        co_return;
    // A patient keeps at least one branch. With two branches either can be removed; a tap on the
    // one that is left brings the message and writes nothing.
    if (s->pxBranches.size() == 1) {
        OverlayBar::show(page, QStringLiteral("Cannot empty a patient's branches."));
        co_return;
    }
    co_await storeBranches(page, Edit::Remove, PatientInfoRules::removedBranchText(s->pxBranches, index),
                           std::move(rebuild));
}

} // namespace PatientBranchDialog
