/*
 * Lays one set of consent texts out in two ways: as a single column on screen and as a PDF of
 * three fixed pages. The constructor makes the description, gives it with the patient's details to
 * a new form state, and hands that state to the base page with the load to run. buildContent()
 * then walks the sections and closing paragraphs in order and ends with the signatures, while
 * pdfPages() deals the same sections out over two pages by their position and puts the signatures
 * on a third. The form has no input besides the signatures.
 */
#include "pages/view_record/dental_forms/informed_consent.h"

#include "pages/view_record/dental_forms/consent_description.h"

namespace {

// Heading and text are kept as a pair so that the screen and the PDF, each with a loop of its own,
// cannot set a heading over another section's paragraph.
struct Section {
    QString heading;
    QString paragraph;
};

// The form's wording, read by the page and by its PDF alike; a clinic that
// words its consent otherwise changes it here. The first six sections fill
// the PDF's first page, the rest and the closing paragraphs its second.
struct ConsentTexts {
    QString title = QStringLiteral("Informed Consent");
    // Heads the printed form in place of `title`, which goes into the description. Changing one
    // leaves the other as it is.
    QString pdfTitle = QStringLiteral("TREATMENT CONSENT FORM");
    // Counted from the start of `sections`: indexes 0 to 5 go to the first page and 6 to 9 to the
    // second. A section inserted near the front moves the border, so that "CROWNS (CAPS) &
    // BRIDGES:", now at index 5, would become index 6 and open the second page unless this number
    // is raised to 7.
    int firstPageSections = 6;
    // The order here is the order on screen and in print, and the position alone decides the PDF
    // page. After adding, moving or lengthening a section, see that each printed page still holds
    // its share.
    QList<Section> sections = {
        {QStringLiteral("TREATMENT TO BE DONE:"),
         QStringLiteral("I understand and consent to have any treatment done by the dentist after the procedure, its "
                        "risks and benefits, and its cost have been explained to me. These treatments include, but "
                        "are not limited to, x-rays, cleanings, periodontal treatments, fillings, crowns, bridges, "
                        "extractions, root canals, dentures, local anesthetics and surgical cases.")},
        {QStringLiteral("DRUGS & MEDICATIONS:"),
         QStringLiteral("I understand that antibiotics, analgesics & other medications can cause allergic reactions "
                        "such as redness and swelling of tissues, pain, itching, vomiting and, rarely, anaphylactic "
                        "shock. I will tell the dentist of every medicine I take and of every allergy I know of.")},
        {QStringLiteral("CHANGES IN TREATMENT PLAN:"),
         QStringLiteral("I understand that during treatment it may be necessary to change/add procedures because of "
                        "conditions found while working on the teeth that were not found during the examination, "
                        "the most common being root canal therapy after a routine filling. I allow the dentist to "
                        "make the changes and additions that are needed, and they will be explained to me.")},
        {QStringLiteral("RADIOGRAPH:"),
         QStringLiteral("I understand that an x-ray shot or a radiograph may be necessary as a diagnostic aid, so "
                        "that the dentist can make a correct diagnosis of my dental problem and a sound treatment "
                        "plan. I understand that a radiograph shows only part of what lies under the gums and bone, "
                        "and so cannot by itself assure the result of the treatment.")},
        {QStringLiteral("REMOVAL OF TEETH:"),
         QStringLiteral("I understand that alternatives to tooth removal (root canal therapy, crowns, periodontal "
                        "treatment) have been explained to me, and that removing a tooth does not always remove all "
                        "infection, so that further treatment may be needed. I understand the risks of removing "
                        "teeth: pain, swelling, spread of infection, dry socket, and numbness of the teeth, lips, "
                        "tongue and nearby tissue that may last for a long time.")},
        {QStringLiteral("CROWNS (CAPS) & BRIDGES:"),
         QStringLiteral("Preparing a tooth may irritate the nerve tissue in its centre, leaving the tooth sensitive "
                        "to heat, cold or pressure for a while. I understand that a temporary crown may come off "
                        "easily and that I must keep it on until the permanent one is placed. The last chance to "
                        "change the shape, fit, size and colour of a crown or bridge is before its permanent "
                        "cementation, which must take place within 20 days of the tooth's preparation; a longer "
                        "delay may let the teeth move, so that the work has to be made again at additional cost.")},
        {QStringLiteral("ENDODONTICS (ROOT CANAL):"),
         QStringLiteral("I understand there is no guarantee that a root canal treatment will save a tooth, that "
                        "complications can occur, and that the filling material may at times extend beyond the "
                        "root, which does not necessarily affect the success of the treatment. The fine instruments "
                        "used may separate in the canal, and further surgery may be needed after the treatment.")},
        {QStringLiteral("PERIODONTAL DISEASE:"),
         QStringLiteral("I understand that periodontal disease is a serious condition causing inflammation and loss "
                        "of gum and bone, and that it can lead to the loss of teeth. Other treatments, including "
                        "gum surgery and the removal of teeth, have been explained to me, and I understand that "
                        "dental work may have an effect on this condition in the future.")},
        {QStringLiteral("FILLINGS:"),
         QStringLiteral("I understand that care must be exercised in chewing on fillings, especially during the first "
                        "24 hours, to avoid breaking them. A larger filling or a crown may be needed than was first "
                        "planned if more decay is found, and some sensitivity after a new filling is common and "
                        "usually passes.")},
        {QStringLiteral("DENTURES:"),
         QStringLiteral("I understand that wearing of dentures can be difficult. Sore spots, changes in speech and "
                        "difficulty in eating are common at first, and dentures placed right after extractions may "
                        "need several adjustments and relines. It is my responsibility to return for the delivery of "
                        "my dentures; if they must be made again because I came back more than 30 days later, the "
                        "new dentures will be charged.")},
    };
    // Paragraphs without a heading, which follow the last section on screen and share the PDF's
    // second page with sections 6 to 9.
    QStringList closing = {
        QStringLiteral("I understand that dentistry is not an exact science and that no dentist can properly "
                       "guarantee accurate results all the time."),
        QStringLiteral("I hereby authorize any of the doctors/dental auxiliaries to proceed with the treatments and "
                       "procedures explained to me, and with the changes to them that conditions found during the "
                       "treatment may call for. I have read this form, my questions have been answered, and I give "
                       "my consent freely."),
    };
};

const ConsentTexts &texts()
{
    // Made on the first call and kept until the program ends. Being const, it gives the page and
    // the PDF the same words throughout a run.
    static const ConsentTexts t;
    return t;
}

class InformedConsentState final : public SignedFormState {
public:
    using SignedFormState::SignedFormState;

    // Not a coroutine itself: it passes on the task that getForm() returns, so whoever receives it
    // waits for the base's load directly.
    QCoro::Task<void> getConsent(int pxID) { return getForm(pxID); }
};

} // namespace

// Static, as the constructor needs the description before its base class exists.
FormDescription InformedConsent::formDescription()
{
    // The row holds the patient, the two signatures and the date, but not the wording. A consent
    // stored earlier is therefore shown and printed with the texts as they stand now. The name
    // "dentistImage" given after the INSERT repeats its :dentistImage placeholder, and the two
    // must be changed together; the column itself is called dentistSignature.
    FormDescription description = ConsentDescription::twoSigners(
        texts().title, QStringLiteral("consent"),
        QStringLiteral("INSERT INTO consent (PatientID, pxSignature, dentistSignature, signDate)"
                       " VALUES (:pxID, :pxImage, :dentistImage, :signDate);"),
        QStringLiteral("dentistImage"), QStringLiteral("_informed_consent.pdf"), PdfPaging::SinglePages);
    // Its own words for both outcomes, whatever the failure, in the
    // messages' own style.
    description.successMessage = QStringLiteral("Save successful!");
    description.saveFailureText = QStringLiteral("An error has occurred");
    description.saveMessageStyle = SnackBar::Style::Message;
    description.headName = HeadName::BeforeAction;
    description.headingsElided = true;
    return description;
}

// The name and the address are moved into the state and must not be read from the parameters
// afterwards; pxID is a plain number and is copied.
InformedConsent::InformedConsent(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : SignedFormPage(loading(new InformedConsentState(formDescription(), {std::move(pxName), std::move(pxEmail), pxID}), &InformedConsentState::getConsent), parent)
{
    setObjectName(QStringLiteral("informedConsent"));
}

void InformedConsent::buildContent(FormContent &content)
{
    for (const Section &section : texts().sections) {
        content.heading(section.heading);
        content.paragraph(section.paragraph);
        content.gap(15);
    }
    for (const QString &paragraph : texts().closing) {
        content.paragraph(paragraph);
        content.gap(15);
    }
    // Adds to the 15 left by the last closing paragraph, so the signature row starts 30 below the
    // text.
    content.gap(15);
    content.signatureRow();
}

// Returns one list of blocks for each page, in printing order, to match the PdfPaging::SinglePages
// asked for in formDescription().
QList<QList<Pdf::BlockPtr>> InformedConsent::pdfPages(const FormPdf &pdf) const
{
    const Pdf::TextStyle heading = FormPdf::pdfHeadingStyle(true);
    const Pdf::TextStyle body = FormPdf::pdfBodyStyle();
    // The title opens the first page; the other two pages start without one.
    QList<Pdf::BlockPtr> first{Pdf::text(texts().pdfTitle, {16, true}), Pdf::gap(20)};
    QList<Pdf::BlockPtr> second;
    for (qsizetype i = 0; i < texts().sections.size(); ++i) {
        // A reference to the chosen list, so that the blocks appended below land in `first` or
        // `second` themselves; a copy would be dropped at the end of each turn. Index 5 still goes
        // to `first`, index 6 is the first to go to `second`.
        QList<Pdf::BlockPtr> &page = i < texts().firstPageSections ? first : second;
        page << Pdf::text(texts().sections[i].heading, heading) << Pdf::text(texts().sections[i].paragraph, body)
             << Pdf::gap(10);
    }
    for (qsizetype i = 0; i < texts().closing.size(); ++i) {
        // The gap stands between the closing paragraphs and not around them. The last section has
        // already left 10 above the first one, and nothing follows the last one on this page. With
        // two paragraphs, one gap is added, at i = 1.
        if (i > 0)
            second << Pdf::gap(10);
        second << Pdf::text(texts().closing[i], body);
    }
    // The signature row is a list of its own and so makes the third page.
    return {first, second, {pdf.signatureRow()}};
}
