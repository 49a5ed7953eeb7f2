/*
 * Decides what each dial entry, header icon and long press of the viewer opens. Pages go through a
 * PageMaker in two steps: a function such as signedForm() copies the patient's values out of the
 * state at the tap, and the closure it returns builds the page. dialEntry() hands that closure to
 * openPageFromDial(), which runs it after the dial has closed, while formChoice() runs it at once.
 * Dialogs are given the viewer itself.
 */
#include "pages/view_record/view_record_actions.h"

#include "pages/view_record/add_record_dialog.h"
#include "pages/view_record/delete_patient.h"
#include "pages/view_record/delete_record.h"
#include "pages/view_record/dental_forms/braces_removal_form.h"
#include "pages/view_record/dental_forms/cosmetic_form.h"
#include "pages/view_record/dental_forms/dental_chart.h"
#include "pages/view_record/dental_forms/endodontics_form.h"
#include "pages/view_record/dental_forms/informed_consent.h"
#include "pages/view_record/dental_forms/medical_history.h"
#include "pages/view_record/dental_forms/old_ortho_consent.h"
#include "pages/view_record/dental_forms/orthodontic_contract.h"
#include "pages/view_record/dental_forms/prosthesis_form.h"
#include "pages/view_record/dental_forms/refusal_form.h"
#include "pages/view_record/dental_forms/surgery_form.h"
#include "pages/view_record/forms_dialog.h"
#include "pages/view_record/frame_sale_dialog.h"
#include "pages/view_record/lens_sale_dialog.h"
#include "pages/view_record/optical_forms/replacement_form.h"
#include "pages/view_record/optical_forms/warranty_form.h"
#include "pages/view_record/patient_info_dialog.h"
#include "pages/view_record/view_record.h"
#include "utils/assets.h"
#include "utils/image_paint.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"

namespace {

// Takes the bare file name: "lens.svg" is looked up as images/lens.svg.
QIcon picture(const char *name)
{
    return Assets::icon(QStringLiteral("images/") + QLatin1String(name));
}

// The pages a form entry or a chooser button opens, built with the
// patient's values as they are when it is tapped. `pxEmail` and `pxSex` are
// "null" where the row holds no value; the age is 0 without a birthdate.
using PageMaker = std::function<QWidget *()>;

// Fits any form whose constructor takes name, email and id in this order. Each instance has the
// same signature as surgeryForm() and the other makers, so all of them can be passed to
// dialEntry() and formChoice().
template <class Form>
PageMaker signedForm(const ViewRecordState *s)
{
    // The values are captured as copies, not through `s`: the page is built up to 250 ms later,
    // and a reload in between must not change what it is given.
    return [name = s->patient.name, email = s->patient.emailAddress, id = s->pxID] {
        return new Form(name, email, id);
    };
}

PageMaker surgeryForm(const ViewRecordState *s)
{
    // Not a signedForm() because SurgeryForm takes the age as a fourth argument. ageYears() may be
    // empty, and the form needs a plain number.
    return [name = s->patient.name, email = s->patient.emailAddress, id = s->pxID,
            age = s->patient.ageYears().value_or(0)] { return new SurgeryForm(name, email, id, age); };
}

PageMaker dentalChart(const ViewRecordState *s)
{
    return [name = s->patient.name, id = s->pxID] { return new DentalChart(name, id); };
}

PageMaker medicalHistory(const ViewRecordState *s)
{
    // The role is the one the viewer read when it opened.
    return [id = s->pxID, name = s->patient.name, sex = s->patient.sex, email = s->patient.emailAddress,
            admin = s->isAdmin] { return new MedicalHistory(id, name, sex, email, admin); };
}

// A dial entry: its page opens 250 ms after the dial closed.
std::function<void()> dialEntry(ViewRecord *page, PageMaker (*maker)(const ViewRecordState *))
{
    // maker() runs at the tap and the closure it returns runs after the wait. The plain `page`
    // pointer holds because the entry is kept by the dial, which is a child of that viewer.
    return [page, maker] { page->openPageFromDial(maker(page->state())); };
}

// A chooser button: its page opens at once; the viewer reads no result.
FormsDialog::Choice formChoice(ViewRecord *page, const char *label, PageMaker (*maker)(const ViewRecordState *))
{
    // The choice is handed to a dialog, so it holds a guard instead of a plain pointer and tests
    // it at the press.
    return {QString::fromLatin1(label), [page = PageGuard<ViewRecord>(page), maker] {
                if (!page)
                    return;
                // Of the two calls below, the first copies the patient's values and the second
                // builds the page. Both happen only when a navigator is there to take the page.
                if (Navigator *navigator = Navigator::of(page.get()))
                    navigator->push(maker(page->state())());
            }};
}

// The treatment plan: the one page whose result the viewer reads.
QCoro::Task<void> openTreatmentPlan(PageGuard<ViewRecord> page)
{
    // The guard is a by-value parameter and so lives in the coroutine, which lets it be tested
    // again after the wait.
    Navigator *navigator = page ? Navigator::of(page.get()) : nullptr;
    if (!navigator)
        co_return;
    // Suspends until the page is closed. A page closed without a result gives an invalid QVariant,
    // which reads as false, and no message is shown.
    const QVariant uploaded = co_await navigator->pushUntilClosed(new ImagePaint(page->state()->patient.name));
    if (page && uploaded.toBool())
        SnackBar::show(page.get(), QStringLiteral("Uploaded to Google Drive"));
}

FormsDialog::Choice treatmentPlanChoice(ViewRecord *page)
{
    // The returned task is dropped on purpose: a QCoro task starts at the call and runs on without
    // its Task object.
    return {QStringLiteral("TX Plan"), [page = PageGuard<ViewRecord>(page)] { openTreatmentPlan(page); }};
}

void showFormsDialog(ViewRecord *page)
{
    // The order here is the order handed to the dialog. Surgery and the treatment plan stand apart
    // from signedForm() because they need other arguments or a result.
    FormsDialog::showFormsDialog(page, {
        formChoice(page, "Orthodontics", signedForm<OrthodonticContract>),
        formChoice(page, "Ortho Informed Consent", signedForm<OldOrthoPxConsent>),
        formChoice(page, "Braces Removal", signedForm<BracesRemovalForm>),
        formChoice(page, "Endodontics", signedForm<EndodonticsForm>),
        formChoice(page, "Surgery", surgeryForm),
        formChoice(page, "Cosmetic", signedForm<CosmeticForm>),
        formChoice(page, "Prosthesis", signedForm<ProsthesisForm>),
        formChoice(page, "Refusal", signedForm<RefusalForm>),
        treatmentPlanChoice(page),
    });
}

QList<SpeedDial::Entry> dentalEntries(ViewRecord *page)
{
    // Add Record opens its dialog at once, since the dial has closed itself before running an
    // action. The forms dialog goes through afterDialCloses(), which runs the inner function only
    // while the viewer's guard holds, so its plain pointer is valid there.
    return {
        {QStringLiteral("Add Record"), picture("dial_add.svg"), [page] { AddRecordDialog::showAlertDialogAdd(page); }},
        {QStringLiteral("Dental Chart"), picture("dial_table_chart.svg"), dialEntry(page, dentalChart)},
        {QStringLiteral("Medical History"), picture("dial_person_pin.svg"), dialEntry(page, medicalHistory)},
        {QStringLiteral("Informed Consent"), picture("dial_scroll_quill.svg"),
         dialEntry(page, signedForm<InformedConsent>)},
        {QStringLiteral("Contracts and Forms"), picture("dial_file_open.svg"),
         [page] { page->afterDialCloses([page] { showFormsDialog(page); }); }},
    };
}

QList<SpeedDial::Entry> opticalEntries(ViewRecord *page)
{
    // The last entry stands lowest, next to the main button, and its empty label makes the dial
    // show the icon alone.
    return {
        {QStringLiteral("Warranty"), picture("dial_file_open.svg"), dialEntry(page, signedForm<WarrantyForm>)},
        {QStringLiteral("Replacement"), picture("dial_file_open.svg"), dialEntry(page, signedForm<ReplacementForm>)},
        {QStringLiteral("Lens"), picture("lens.svg"), [page] { LensSaleDialog::showAlertDialogAddLens(page); }},
        {QStringLiteral("Frame"), picture("frame.svg"),
         [page] {
             // The frame sale starts from an empty number and quantity.
             ViewRecordState *s = page->state();
             // Changing the number also clears quantity and amount through the state's listeners.
             // The quantity is cleared below as well, so it does not depend on the number having
             // changed.
             s->frameNumberText.clear();
             s->frameQuantityText.clear();
             // The listener on the quantity fills in an amount only after a search, so an earlier
             // frame's price is not applied to the new sale.
             s->frameSearched = false;
             FrameSaleDialog::showAlertDialogAddFrame(page);
         }},
        {QString(), picture("dial_add.svg"), [page] { AddRecordDialog::showAlertDialogOpticalAdd(page); }},
    };
}

} // namespace

namespace ViewRecordActions {

QList<SpeedDial::Entry> dialEntries(ViewRecord *page)
{
    // Any department that is not dental gets the optical entries.
    return page->state()->isDental() ? dentalEntries(page) : opticalEntries(page);
}

void showPatientInfo(ViewRecord *page)
{
    PatientInfo::showAlertDialogPxRecord(page);
}

void confirmPatientDelete(ViewRecord *page)
{
    DeletePatient::showAlertDialogConfirmPxDel(page);
}

void confirmRecordDelete(ViewRecord *page)
{
    // The row is not passed along: the record meant is the one chooseRecord() last put into the
    // state.
    DeleteRecord::showAlertDialogDelRecord(page);
}

} // namespace ViewRecordActions
