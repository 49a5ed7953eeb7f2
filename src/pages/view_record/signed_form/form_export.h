#pragma once

#include "pages/view_record/signed_form/signed_form_pdf.h"
#include "pages/view_record/signed_form/form_description.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

// The export of a signed document to the desktop, shared by the signed
// forms and the medical history: the e-mail test that gates it, the PDF
// built in the embedded font from the form's blocks, the file beside the
// patient's other forms, and the messages.
namespace FormExport {

struct Request {
    const FormDescription *description = nullptr; // pads, paging, suffix, the missing-profile text
    QString pxName;
    // Printed as "MMM dd, yyyy"; none fails the export unless the form
    // prints no date.
    std::optional<QDateTime> signDate;
    bool printsSignDate = true;
    // One per pad; a pad without a stored signature fails the export.
    QList<std::optional<QByteArray>> signatures;
    // The form's pages: one list of blocks per fixed sheet, or the lists of
    // one flowing sequence.
    std::function<QList<QList<Pdf::BlockPtr>>(const FormPdf &)> pages;
};

// The e-mail icon: "Patient's e-mail is invalid." unless `pxEmail` is a
// well-formed address; otherwise the export.
void sendPdf(QWidget *page, const QString &pxEmail, const Request &request);
// Builds the PDF and writes it to the desktop as the patient's name and the
// form's suffix: "PDF saved to desktop."; on any failure one line "Error: "
// and the error on standard output and "An error has occurred.".
void generateAndSendPdf(QWidget *page, const Request &request);

// The desktop folder (throws SignedFormError with the form's text when
// there is no profile folder) and the file written there.
QString getDesktopPath(const FormDescription &description);
void savePdfToDesktop(const FormDescription &description, const QString &pxName, const QByteArray &bytes);

} // namespace FormExport
