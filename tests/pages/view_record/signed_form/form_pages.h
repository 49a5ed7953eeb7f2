/*
 * Turns the short form names used as test data into real pages, by comparing the name with each
 * known one until one matches exactly, case and blanks included. The page comes back newly created
 * and without a parent, so the caller has to hand it on, as tests do by passing it to
 * Fixture::open(), which shows it on a navigator. A name that matches nothing ends the whole test
 * program.
 */
#pragma once

// The signed form pages by the short names the tests give their forms.

#include "pages/view_record/dental_forms/braces_removal_form.h"
#include "pages/view_record/dental_forms/cosmetic_form.h"
#include "pages/view_record/dental_forms/endodontics_form.h"
#include "pages/view_record/dental_forms/informed_consent.h"
#include "pages/view_record/dental_forms/old_ortho_consent.h"
#include "pages/view_record/dental_forms/orthodontic_contract.h"
#include "pages/view_record/dental_forms/prosthesis_form.h"
#include "pages/view_record/dental_forms/refusal_form.h"
#include "pages/view_record/dental_forms/surgery_form.h"
#include "pages/view_record/optical_forms/replacement_form.h"
#include "pages/view_record/optical_forms/warranty_form.h"

namespace FormTest {

// `form`: "replacement", "warranty", "refusal", "contract", "ortho consent",
// "prosthesis", "surgery" (which takes `pxAge`), "braces removal",
// "cosmetic", "endodontics" or "informed consent".
inline SignedFormPage *formPage(const QString &form, const QString &name, const QString &email, int pxID,
                                int pxAge = 0)
{
    if (form == QLatin1String("replacement"))
        return new ReplacementForm(name, email, pxID);
    if (form == QLatin1String("warranty"))
        return new WarrantyForm(name, email, pxID);
    if (form == QLatin1String("refusal"))
        return new RefusalForm(name, email, pxID);
    if (form == QLatin1String("contract"))
        return new OrthodonticContract(name, email, pxID);
    if (form == QLatin1String("ortho consent"))
        return new OldOrthoPxConsent(name, email, pxID);
    if (form == QLatin1String("prosthesis"))
        return new ProsthesisForm(name, email, pxID);
    // Just this page is given pxAge; for the other names the argument is dropped without notice,
    // so a test may leave it at 0.
    if (form == QLatin1String("surgery"))
        return new SurgeryForm(name, email, pxID, pxAge);
    if (form == QLatin1String("braces removal"))
        return new BracesRemovalForm(name, email, pxID);
    if (form == QLatin1String("cosmetic"))
        return new CosmeticForm(name, email, pxID);
    if (form == QLatin1String("endodontics"))
        return new EndodonticsForm(name, email, pxID);
    if (form == QLatin1String("informed consent"))
        return new InformedConsent(name, email, pxID);
    // qFatal() does not return, so a misspelt name stops here with its text printed and no null
    // page reaches a test.
    qFatal("no form page named %s", qPrintable(form));
}

} // namespace FormTest
