/*
 * Shows a patient's data in a dialog and stores edits to five of its fields, or a switch of the
 * dental type. The fields are bound to FieldText objects on the viewer's state, so submitPxRecord
 * reads what was typed from the state and not from the widgets. Both kinds of edit go through the
 * state's change() with steps to store, show and reload, and buttons passed to offWhileChanging
 * are disabled while a change runs. Pages, states and dialogs can disappear during a co_await, so
 * code that runs later holds them through guards and tests these before use. makeDialog and
 * offWhileChanging also serve the copy dialog.
 */
#include "pages/view_record/patient_info_dialog.h"

#include "infra/async.h"
#include "infra/mysql_service.h"
#include "pages/view_record/patient_branch_dialog.h"
#include "pages/view_record/patient_copy_dialog.h"
#include "pages/view_record/patient_info_rules.h"
#include "pages/view_record/view_record.h"
#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>

namespace {

using PatientInfoRules::Contact;
using PatientInfoRules::SubmitVerdict;

// The least width LinesScrollArea asks for; wider lines can ask for more.
constexpr int kContentWidth = 420;

QFont lineFont()
{
    return Fonts::poppins(16);
}

void paintWhite(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, AppColors::white);
    palette.setColor(QPalette::Text, AppColors::white);
    widget->setPalette(palette);
}

// Every line of the dialog: white Poppins 16, wrapping, its text selectable.
QLabel *styledLine(QLabel *label)
{
    label->setObjectName(QStringLiteral("infoLine"));
    label->setFont(lineFont());
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    paintWhite(label);
    return label;
}

QLabel *lineLabel(const QString &text, QWidget *parent)
{
    return styledLine(new QLabel(text, parent));
}

// "Change" and "Edit": small, dark and see-through, white bold text.
QPushButton *smallDarkButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFont(Fonts::poppins(12, QFont::Bold));
    button->setCursor(Qt::PointingHandCursor);
    button->setMinimumSize(110, 12);
    button->setStyleSheet(QStringLiteral("QPushButton { background: rgba(0, 0, 0, 138); color: white; border: none;"
                                         " border-radius: 4px; padding: 2px 8px; }"
                                         "QPushButton:pressed { background: rgba(0, 0, 0, 200); }"
                                         "QPushButton:disabled { color: %1; }")
                              .arg(AppColors::css(AppColors::grey600)));
    return button;
}

// The hints steer an input method such as an on-screen keyboard and do not reject typed
// characters, so the text still has to be checked on "Submit".
QLineEdit *contactField(FieldText &text, const QString &name, Qt::InputMethodHints hints, QWidget *parent)
{
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setFont(lineFont());
    edit->setInputMethodHints(hints);
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: white; border: none;"
                                       " border-bottom: 1px solid %1; padding: 2px 0; }"
                                       "QLineEdit:focus { border-bottom: 2px solid %2; }")
                            .arg(AppColors::css(AppColors::grey600), AppColors::css(AppColors::mainColor)));
    // The text outlives this widget's use of it: contact() reads it back from the FieldText when
    // the user submits.
    text.bind(edit);
    return edit;
}

// A line of the dialog: its text, then what stands after it.
QWidget *row(QWidget *first, QWidget *second, QWidget *parent)
{
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    // Alone, the first widget takes the whole width; with a second one it keeps the width it asks
    // for and the second takes the rest.
    layout->addWidget(first, second ? 0 : 1);
    if (second)
        layout->addWidget(second, 1, Qt::AlignVCenter);
    return line;
}

// The text of a line that a button follows: it asks for the width of its
// one line, so that it stands beside the button unbroken while there is
// room (a wrapping label asks for only part of it), and wraps beside the
// button when there is not, so that the button stays in view.
class ButtonLineText final : public QLabel {
public:
    explicit ButtonLineText(const QString &text, QWidget *parent) : QLabel(text, parent) {}
    // With no margins, text 180 pixels wide asks for 182, and for the height it needs at that
    // width. The text is measured on each call, so the font set later by styledLine counts.
    QSize sizeHint() const override
    {
        const QMargins m = contentsMargins();
        const int oneLine = fontMetrics().horizontalAdvance(text()) + m.left() + m.right() + 2 * margin() + 2;
        return {oneLine, heightForWidth(oneLine)};
    }
};

// A line whose text a button follows ("Change", "Edit").
QWidget *buttonLine(const QString &text, QPushButton *button, QWidget *parent)
{
    // Without a button, such as the branch line of a role that may not edit branches, the line is
    // an ordinary wrapping label over the full width.
    if (!button)
        return row(lineLabel(text, parent), nullptr, parent);
    QLabel *label = styledLine(new ButtonLineText(text, parent));
    auto *line = new QWidget(parent);
    auto *layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(label);
    layout->addWidget(button, 0, Qt::AlignVCenter); // its own small size
    // Takes up the spare width, so that the button stands right after the text and not at the far
    // edge.
    layout->addStretch(1);
    return line;
}

// Scrolls only when the window leaves less room than the lines ask for; the
// dialog takes its width from here, and its height from the lines as they
// wrap at that width.
class LinesScrollArea final : public QScrollArea {
public:
    explicit LinesScrollArea(QWidget *parent) : QScrollArea(parent) {}
    // QScrollArea's own hint is capped at a multiple of the font height, which would make long
    // content scroll even with room to spare. Here lines of 300 by 500 without a frame ask for 420
    // by 500.
    QSize sizeHint() const override
    {
        const QSize lines = widget() ? widget()->sizeHint() : QSize();
        return {std::max(lines.width(), kContentWidth), lines.height() + 2 * frameWidth()};
    }
    bool hasHeightForWidth() const override { return widget() && widget()->hasHeightForWidth(); }
    // The lines wrap inside the frame, so its two sides come off the width before asking and go
    // back onto the height.
    int heightForWidth(int width) const override
    {
        if (!widget())
            return QScrollArea::heightForWidth(width);
        return widget()->heightForWidth(width - 2 * frameWidth()) + 2 * frameWidth();
    }
};

// Puts the typed text beside the loaded text and the column's own value, so that the rules can
// compare them. `column` must be the key used in PatientValues::columns, for example
// "mobilenumber".
Contact contact(const FieldText &field, const QString &loaded, const PatientValues &p, const char *column)
{
    return Contact{field.text(), loaded, p.columns.value(QLatin1String(column))};
}

// Ends once the viewer that took the old one's place has shown what it
// loaded, or went away first. Resumes from the event loop, never inside the
// load or the state's deletion.
QCoro::Task<void> firstInitEnded(QPointer<ViewRecordState> state)
{
    if (!state)
        co_return;
    // The lambda holds a copy of this handle, and both connections use it, so whichever signal
    // comes first ends the wait.
    Async::Shared<Async::Nothing> ended;
    auto end = [ended]() mutable { ended.resolve({}); };
    // The application is the context object, not the state: a connection in the state's own
    // context would vanish with it, and its deletion could then never end the wait.
    QObject::connect(state, &ViewRecordState::firstInitEnded, QCoreApplication::instance(), end,
                     Qt::QueuedConnection);
    QObject::connect(state, &QObject::destroyed, QCoreApplication::instance(), end, Qt::QueuedConnection);
    co_await ended;
}

// "Submit" or "Change" stored: the dialog closes.
void closeDialog(const QPointer<AlertDialog> &dialog)
{
    if (dialog)
        dialog->done(AlertDialog::Accept);
}

// After "Change": a fresh viewer (when there is one) reads the new type;
// this viewer rereads the patient when there is none.
QCoro::Task<void> showNewType(QPointer<ViewRecordState> state, QPointer<ViewRecordState> fresh)
{
    // `fresh` is null when no viewer was put in place or when it is already gone; both cases fall
    // back to the old state, and with neither alive there is nothing to wait for.
    if (fresh)
        co_await firstInitEnded(fresh);
    else if (state)
        co_await state->getPatientRecord();
}

} // namespace

// The lines of "Patient Info", built once from the values of the moment it
// opens; only the five fields change while it is open.
class PatientInfoContent final : public QWidget {
public:
    PatientInfoContent(ViewRecord *page, AlertDialog *dialog);
};

// Builds the lines from top to bottom. The labels take their text now and are not updated later,
// so an action that changes a shown value, such as the type or the branch, closes the dialog.
PatientInfoContent::PatientInfoContent(ViewRecord *page, AlertDialog *dialog) : QWidget(dialog)
{
    setObjectName(QStringLiteral("patientInfoContent"));
    ViewRecordState *s = page->state();
    const PatientValues &p = s->patient;
    const PageGuard<ViewRecord> viewer(page);
    QPointer<AlertDialog> shown(dialog);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new LinesScrollArea(this);
    scroll->setObjectName(QStringLiteral("patientInfoScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *lines = new QWidget(scroll);
    auto *column = new QVBoxLayout(lines);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(6);

    column->addWidget(lineLabel(QStringLiteral("Name:  ") + p.name, lines));
    column->addWidget(lineLabel(QStringLiteral("Nickname:  ") + p.nickname, lines));
    // Only the dental table has a type to switch; changePxType makes the same test again.
    if (s->isDental()) {
        QPushButton *change = smallDarkButton(QStringLiteral("Change"), QStringLiteral("changeTypeButton"), lines);
        PatientInfo::offWhileChanging(change, s);
        connect(change, &QPushButton::clicked, this, [viewer, shown] {
            if (viewer)
                PatientInfo::changePxType(viewer.get(), shown);
        });
        column->addWidget(buttonLine(QStringLiteral("Type:  ") + p.orthoLabel, change, lines));
    }
    QPushButton *edit = nullptr;
    if (PatientInfoRules::mayEditBranches(s->role)) {
        edit = smallDarkButton(QStringLiteral("Edit"), QStringLiteral("editBranchButton"), lines);
        // This dialog closes before the branch editor opens, since its branch line would keep the
        // old text after an edit.
        connect(edit, &QPushButton::clicked, this, [viewer, shown] {
            if (shown)
                shown->done(AlertDialog::Dismissed);
            if (viewer)
                PatientBranchDialog::showAlertDialogEditPxBranch(viewer.get());
        });
    }
    column->addWidget(buttonLine(QStringLiteral("Branch:  ") + p.branch, edit, lines));
    column->addWidget(lineLabel(QStringLiteral("Sex:  ") + p.sex, lines));
    column->addWidget(lineLabel(QStringLiteral("Birthdate:  ") + p.birthdate, lines));
    column->addWidget(lineLabel(QStringLiteral("Age:  ") + p.age, lines));
    // The line is left out when the loaded text is literally "null".
    if (p.occupation != QLatin1String("null"))
        column->addWidget(lineLabel(QStringLiteral("Occupation:  ") + p.occupation, lines));
    column->addWidget(lineLabel(QStringLiteral("Address:  ") + p.homeAddress, lines));
    column->addWidget(lineLabel(QStringLiteral("Nationality:  ") + p.nationality, lines));
    column->addWidget(lineLabel(QStringLiteral("Tel. #:  ") + p.telephoneNumber, lines));
    column->addWidget(row(lineLabel(QStringLiteral("Mobile #:  "), lines),
                          contactField(s->mobileText, QStringLiteral("mobileField"), Qt::ImhDialableCharactersOnly,
                                       lines),
                          lines));
    column->addWidget(row(lineLabel(QStringLiteral("E-mail:  "), lines),
                          contactField(s->emailText, QStringLiteral("emailField"), Qt::ImhEmailCharactersOnly, lines),
                          lines));
    // Each entry becomes a label with its field underneath. Another entry here also needs its
    // Contact, its place in checkSubmit and its column in the UPDATE of submitPxRecord, or what is
    // typed would not be stored.
    const struct {
        const char *label;
        FieldText *text;
        const char *name;
    } below[] = {{"Complaint: ", &s->complaintText, "complaintField"},
                 {"Remarks: ", &s->remarksText, "remarksField"},
                 {"Package: ", &s->packageText, "packageField"}};
    for (const auto &field : below) {
        column->addWidget(lineLabel(QLatin1String(field.label), lines));
        column->addWidget(contactField(*field.text, QLatin1String(field.name), Qt::ImhNone, lines));
    }
    column->addStretch(1);

    // Called once the layout is filled: QScrollArea expects the widget's layout to be in place
    // before setWidget.
    scroll->setWidget(lines);
    // The panel shows through (setWidget fills by default); the scroll bar
    // keeps the style's own look.
    scroll->viewport()->setAutoFillBackground(false);
    lines->setAutoFillBackground(false);
    outer->addWidget(scroll);
    // Lets a small window squeeze the area down to 160 pixels and scroll the rest; lines that need
    // only 90 set the minimum to 90.
    scroll->setMinimumHeight(std::min(lines->sizeHint().height(), 160));
}

namespace PatientInfo {

// `page` must have a state, as it is used unchecked here; the callers shown test both first.
// `content` may be null for a caller whose content needs the dialog to exist first.
AlertDialog *makeDialog(ViewRecord *page, const QString &title, QWidget *content)
{
    auto *dialog = new AlertDialog(page);
    dialog->setTitle(title, AppColors::mainColor);
    // The label is found by its object name; if none matches, the title keeps its usual font.
    if (auto *label = dialog->findChild<QLabel *>(QStringLiteral("dialogTitle")))
        label->setFont(Fonts::montserrat(23, QFont::Black));
    if (content)
        dialog->setContent(content);
    // The handlers and bound fields work on the state, so the dialog must not outlast it. With the
    // dialog as context, the connection ends when the dialog goes first.
    QObject::connect(page->state(), &QObject::destroyed, dialog, [dialog] { dialog->done(AlertDialog::Dismissed); });
    return dialog;
}

// Sets the button from the present state first, because a dialog can open while a change is
// already running, and then follows the signal. The button is the context object, so a deleted
// button is not called.
void offWhileChanging(QAbstractButton *button, ViewRecordState *state)
{
    button->setEnabled(!state->isChanging());
    QObject::connect(state, &ViewRecordState::changingChanged, button,
                     [button](bool changing) { button->setEnabled(!changing); });
}

void showAlertDialogPxRecord(ViewRecord *page)
{
    if (!page || !page->state())
        return;
    ViewRecordState *s = page->state();
    AlertDialog *dialog = makeDialog(page, QStringLiteral("Patient Info"), nullptr);
    dialog->setObjectName(QStringLiteral("patientInfoDialog"));
    // Made after the dialog, because the content takes it as parent and its buttons close it.
    dialog->setContent(new PatientInfoContent(page, dialog));
    const PageGuard<ViewRecord> viewer(page);
    QPointer<AlertDialog> shown(dialog);
    if (PatientInfoRules::mayCopy(s->role)) {
        // The returned index is what actionTriggered reports. Each handler on that signal compares
        // it with its own, so the copy and submit handlers do not answer each other's button.
        const int copy = dialog->addAction(s->isDental() ? QStringLiteral("Copy to Optical   ")
                                                         : QStringLiteral("Copy to Dental   "),
                                           AppColors::white, false);
        QObject::connect(dialog, &AlertDialog::actionTriggered, dialog, [viewer, shown, copy](int index) {
            if (index != copy)
                return;
            // Closed before the copy question opens, so that the two dialogs do not stand over
            // each other.
            if (shown)
                shown->done(copy);
            if (viewer)
                PatientCopyDialog::showAlertDialogConfirmPatientCopy(viewer.get());
        });
    }
    dialog->addAction(QStringLiteral("Close"), AppColors::white);
    // Passes false, as the copy action does, because "Submit" does not always end the dialog: a
    // blank field, a bad address or a failed store leaves it open with what was typed.
    const int submit = dialog->addAction(QStringLiteral("Submit"), AppColors::mainColor, false);
    offWhileChanging(dialog->actionButton(QStringLiteral("Submit")), s);
    QObject::connect(dialog, &AlertDialog::actionTriggered, dialog, [viewer, shown, submit](int index) {
        if (index == submit && viewer)
            submitPxRecord(viewer.get(), shown);
    });
    dialog->open();
}

QCoro::Task<void> submitPxRecord(ViewRecord *viewer, QPointer<AlertDialog> dialog)
{
    PageGuard<ViewRecord> page(viewer);
    QPointer<ViewRecordState> state(viewer ? viewer->state() : nullptr);
    if (!state)
        co_return;
    // A reference into the state, so it is used only before the first co_await; afterwards the
    // state may have been reloaded or deleted.
    const PatientValues &p = state->patient;
    const Contact mobile = contact(state->mobileText, p.mobileNumber, p, "mobilenumber");
    const Contact email = contact(state->emailText, p.emailAddress, p, "emailaddress");
    const Contact complaint = contact(state->complaintText, p.chiefComplaint, p, "chiefcomplaint");
    const Contact remarks = contact(state->remarksText, p.remarks, p, "remarks");
    const Contact package = contact(state->packageText, p.package, p, "package");
    // Blank and BadEmail show a message and leave the dialog open for correction, Unchanged closes
    // it without touching the database, and only Store goes on.
    switch (PatientInfoRules::checkSubmit(mobile, email, complaint, remarks, package)) {
    case SubmitVerdict::Blank:
        OverlayBar::show(viewer, QStringLiteral("Please fill in all the blanks."));
        co_return;
    case SubmitVerdict::Unchanged:
        if (dialog)
            dialog->done(AlertDialog::Dismissed);
        SnackBar::show(viewer, QStringLiteral("No changes made."));
        co_return;
    case SubmitVerdict::BadEmail:
        OverlayBar::show(viewer, QStringLiteral("Invalid e-mail address."));
        co_return;
    case SubmitVerdict::Store:
        break;
    }

    // Tested here as well as on the button, so that two changes do not overlap. Nothing is awaited
    // between this test and the call to change().
    if (state->isChanging())
        co_return; // the button is off meanwhile
    // The keys must match the placeholders of the statement below. All five columns are written
    // even if only one was edited, so storedValue has to supply a value for the unedited ones too.
    QVariantMap values;
    values.insert(QStringLiteral("mobnum"), PatientInfoRules::storedValue(mobile));
    values.insert(QStringLiteral("emailAdd"), PatientInfoRules::storedValue(email));
    values.insert(QStringLiteral("chiefcomp"), PatientInfoRules::storedValue(complaint));
    values.insert(QStringLiteral("remarks"), PatientInfoRules::storedValue(remarks));
    values.insert(QStringLiteral("package"), PatientInfoRules::storedValue(package));
    values.insert(QStringLiteral("pxID"), state->pxID);
    const QString sql = QStringLiteral("UPDATE ") + state->patientTable()
                      + QStringLiteral(" SET mobilenumber = :mobnum, emailaddress = :emailAdd, chiefcomplaint ="
                                       " :chiefcomp, remarks = :remarks, package = :package WHERE PatientID = :pxID;");
    // Filled by the shown step with the running message, and left empty when the page has gone by
    // then. It belongs to this frame, which outlives the steps because change() is awaited.
    std::optional<QCoro::Task<void>> edited;
    StoredChange::Steps steps{
        .present = StoredChange::whileAlive(state),
        .store = [sql, values] { return StoredChange::statement(sql, values); },
        .shown =
            [page, dialog, &edited] {
                closeDialog(dialog);
                if (page)
                    edited = SnackBar::showUntilClosed(page.get(), QStringLiteral("Patient info edited."));
            },
        .reload = [state] { return state->getPatientRecord(); },
    };
    const StoredChange::Outcome outcome = co_await state->change(std::move(steps));
    if (outcome == StoredChange::Outcome::Failed) {
        // The dialog stays as typed.
        if (page)
            OverlayBar::show(page.get(), failedText);
        co_return;
    }
    // NotReloaded means that the row was stored but reading it again failed. Without a message to
    // wait for, there is no page to tell either.
    if (outcome != StoredChange::Outcome::NotReloaded || !edited)
        co_return;
    // The edit is stored: that message keeps its full time, and the failed
    // reload is told after it, with no change held meanwhile.
    co_await *edited;
    if (page)
        SnackBar::show(page.get(), failedText);
}

QCoro::Task<void> changePxType(ViewRecord *viewer, QPointer<AlertDialog> dialog)
{
    PageGuard<ViewRecord> page(viewer);
    QPointer<ViewRecordState> state(viewer ? viewer->state() : nullptr);
    if (!state || !state->isDental())
        co_return;
    if (state->isChanging())
        co_return; // the button is off meanwhile
    // A toggle on the loaded label: "Ortho" writes 'N-O', and any other label writes 'O'. The
    // table name can be fixed because only a dental state gets this far.
    const QString sql = state->patient.orthoLabel == QLatin1String("Ortho")
                            ? QStringLiteral("UPDATE patientinfo SET ortho = 'N-O' WHERE PatientID = :pxID")
                            : QStringLiteral("UPDATE patientinfo SET ortho = 'O' WHERE PatientID = :pxID");
    const QVariantMap values{{QStringLiteral("pxID"), state->pxID}};
    // The same patient (pxID stays) and the department this viewer was
    // given, in a fresh viewer whose first load ends the change; with
    // nowhere to put one, this viewer shows the new type.
    QPointer<ViewRecordState> fresh;
    // `fresh` is captured by reference in both steps: shown sets it and reload reads it
    // afterwards. Captured by value, reload would hold the null from before and reread the old
    // viewer instead.
    StoredChange::Steps steps{
        .present = StoredChange::whileAlive(state),
        .store = [sql, values] { return StoredChange::statement(sql, values); },
        .shown =
            [page, dialog, &fresh] {
                closeDialog(dialog);
                Navigator *navigator = page ? Navigator::of(page.get()) : nullptr;
                // Leaves `fresh` null, which makes showNewType reread the patient in this viewer.
                if (!navigator)
                    return;
                auto *viewer = new ViewRecord(page->department());
                fresh = viewer->state();
                navigator->replace(viewer, Navigator::Transition::None);
                // The message is shown on the navigator, since this page has just been replaced.
                // The new viewer receives the message's task, so that a failure of its first load
                // is told after that message and not over it.
                viewer->tellLoadFailureAfter(
                    SnackBar::showUntilClosed(navigator, QStringLiteral("Patient type changed.")));
            },
        .reload = [state, &fresh] { return showNewType(state, fresh); },
    };
    // The old page may be gone by now, hence the tests of `page`; without it neither message below
    // is shown.
    const StoredChange::Outcome outcome = co_await state->change(std::move(steps));
    if (outcome == StoredChange::Outcome::Failed && page)
        OverlayBar::show(page.get(), failedText);
    else if (outcome == StoredChange::Outcome::NotReloaded && page)
        SnackBar::show(page.get(), failedText);
}

} // namespace PatientInfo
