/*
 * Supplies the wording and settings of the lens warranty and leaves the rest to ReplacementForm.
 * The warranty's data goes to the base constructor for the page and to descriptionOf for the
 * description, so both come from the same object. Loading, drawing, signing and the PDF are all
 * inherited.
 */
#include "pages/view_record/optical_forms/warranty_form.h"

namespace {

// A text drawn in the heading style on the page and in the PDF; the flag set here is what both of
// them test.
AcknowledgementText heading(const QString &text, int gapAfter)
{
    return {text, true, gapAfter};
}

// The counterpart for plain paragraphs and bullets. Naming the two cases keeps a bare true or
// false out of the long list below.
AcknowledgementText body(const QString &text, int gapAfter)
{
    return {text, false, gapAfter};
}

// The warranty's wording, read by the page and by its PDF alike; a clinic
// that words its warranty otherwise changes it here. Each section is its
// heading and two bullets.
const OpticalAcknowledgement &warranty()
{
    // The entries go by position. The empty third one is the name label, so no patient name stands
    // above the texts, and the last one, true, is clearPadsOnClose. The gaps show the structure: 5
    // inside a section, 15 after its second bullet, 25 after the introduction and 30 before the
    // signature. The object is static because the page holds a reference to it for as long as it
    // lives.
    static const OpticalAcknowledgement form{
        QStringLiteral("One-Year Comprehensive Lens Warranty"),
        QStringLiteral("opticalWarrantyForm"),
        QString(),
        {
            body(QStringLiteral("Our optical center offers a one-year comprehensive warranty on lenses, ensuring "
                                "protection against all damages. This warranty is our commitment to the quality of "
                                "the lenses we provide and to your continued clear vision."),
                 25),
            heading(QStringLiteral("Terms and Conditions:"), 15),
            heading(QStringLiteral("1. Coverage Details"), 5),
            body(QStringLiteral("\u2022 This warranty exclusively covers lenses purchased at our optical center for "
                                "one year from the date of purchase."),
                 5),
            body(QStringLiteral("\u2022 The warranty includes repairs or replacements for lenses damaged due to "
                                "defects in material or workmanship, as well as accidental damage such as scratches, "
                                "cracks or breakage."),
                 15),
            heading(QStringLiteral("2. Replacement Policy"), 5),
            body(QStringLiteral("\u2022 If the lenses are damaged and cannot be repaired, replacements will be "
                                "provided. The replacement lenses will be of the same grade and specifications as "
                                "the lenses that they replace."),
                 5),
            body(QStringLiteral("\u2022 If the original type of lenses is no longer available, an equivalent grade "
                                "and specification will be offered."),
                 15),
            heading(QStringLiteral("3. Limitations"), 5),
            body(QStringLiteral("\u2022 This warranty does not cover loss or theft of lenses."), 5),
            body(QStringLiteral("\u2022 Damages resulting from improper care, mishandling, or circumstances beyond "
                                "normal usage conditions may be covered at the discretion of our staff."),
                 15),
            heading(QStringLiteral("4. Claim Process"), 5),
            body(QStringLiteral("\u2022 To file a claim under this warranty, please bring the damaged lenses along "
                                "with your original purchase receipt to our optical center."),
                 5),
            body(QStringLiteral("\u2022 Our staff will evaluate the damage to determine if it falls under warranty "
                                "coverage."),
                 15),
            body(QStringLiteral("By purchasing lenses from our optical center, you agree to these terms and "
                                "conditions. We thank you for your trust and look forward to serving you."),
                 30),
        },
        QStringLiteral("_warranty.pdf"),
        true,
    };
    return form;
}

} // namespace

// Hides the base's static function of the same name. Without it, WarrantyForm::formDescription()
// would still compile, but would describe the replacement form and its table.
FormDescription WarrantyForm::formDescription()
{
    return descriptionOf(warranty());
}

// Calls the protected constructor that takes the form's data, not the public one, which would
// bring the replacement wording and set the object name "replacementForm".
WarrantyForm::WarrantyForm(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : ReplacementForm(warranty(), {std::move(pxName), std::move(pxEmail), pxID}, parent)
{
    setObjectName(QStringLiteral("warrantyForm"));
}
