#pragma once

#include "pages/view_record/optical_forms/replacement_form.h"

// The optical patient's acknowledgement of the one-year lens warranty: the
// warranty's terms in four sections, signed once by the patient, exported
// as one page. The page's pad is cleared when it closes.
class WarrantyForm final : public ReplacementForm {
    Q_OBJECT
public:
    WarrantyForm(QString pxName, QString pxEmail, int pxID, QWidget *parent = nullptr);

    static FormDescription formDescription();
};
