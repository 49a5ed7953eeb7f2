#include "pages/view_record/view_record_actions.h"

#include "pages/view_record/add_record_dialog.h"
#include "pages/view_record/delete_patient.h"
#include "pages/view_record/delete_record.h"
#include "pages/view_record/dental_forms/dental_chart.h"
#include "pages/view_record/dental_forms/informed_consent.h"
#include "pages/view_record/dental_forms/medical_history.h"
#include "pages/view_record/frame_sale_dialog.h"
#include "pages/view_record/lens_sale_dialog.h"
#include "pages/view_record/optical_forms/replacement_form.h"
#include "pages/view_record/optical_forms/warranty_form.h"
#include "pages/view_record/patient_info_dialog.h"
#include "pages/view_record/view_record.h"
#include "utils/assets.h"

namespace {

QIcon picture(const char *name)
{
    return QIcon(Assets::path(QStringLiteral("images/") + QLatin1String(name)));
}

// A signed form's entry: the form opens with the patient's name, e-mail
// text and id as they are when the entry is tapped.
template <class Form>
std::function<void()> signedFormEntry(ViewRecord *page)
{
    return [page] {
        const ViewRecordState *s = page->state();
        const QString name = s->patient.name;
        const QString email = s->patient.emailAddress;
        const int id = s->pxID;
        page->openPageFromDial([name, email, id] { return new Form(name, email, id); });
    };
}

QList<SpeedDial::Entry> dentalEntries(ViewRecord *page)
{
    return {
        {QStringLiteral("Add Record"), picture("dial_add.svg"), [page] { AddRecordDialog::showAlertDialogAdd(page); }},
        {QStringLiteral("Dental Chart"), picture("dial_table_chart.svg"),
         [page] {
             const QString name = page->state()->patient.name;
             const int id = page->state()->pxID;
             page->openPageFromDial([name, id] { return new DentalChart(name, id); });
         }},
        {QStringLiteral("Medical History"), picture("dial_person_pin.svg"),
         [page] {
             // The role is the one the viewer read when it opened.
             const ViewRecordState *s = page->state();
             const int id = s->pxID;
             const QString name = s->patient.name;
             const QString sex = s->patient.sex;
             const QString email = s->patient.emailAddress;
             const bool admin = s->isAdmin;
             page->openPageFromDial(
                 [id, name, sex, email, admin] { return new MedicalHistory(id, name, sex, email, admin); });
         }},
        {QStringLiteral("Informed Consent"), picture("dial_scroll_quill.svg"), signedFormEntry<InformedConsent>(page)},
        {QStringLiteral("Contracts and Forms"), picture("dial_file_open.svg"), {}},
    };
}

QList<SpeedDial::Entry> opticalEntries(ViewRecord *page)
{
    return {
        {QStringLiteral("Warranty"), picture("dial_file_open.svg"), signedFormEntry<WarrantyForm>(page)},
        {QStringLiteral("Replacement"), picture("dial_file_open.svg"),
         [page] {
             const ViewRecordState *s = page->state();
             const QString name = s->patient.name;
             const QString email = s->patient.emailAddress;
             const int id = s->pxID;
             page->openPageFromDial([name, email, id] { return new ReplacementForm(name, email, id); });
         }},
        {QStringLiteral("Lens"), picture("lens.svg"), [page] { LensSaleDialog::showAlertDialogAddLens(page); }},
        {QStringLiteral("Frame"), picture("frame.svg"),
         [page] {
             // The frame sale starts from an empty number and quantity.
             ViewRecordState *s = page->state();
             s->frameNumberText.clear();
             s->frameQuantityText.clear();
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
    DeleteRecord::showAlertDialogDelRecord(page);
}

} // namespace ViewRecordActions
