/*
 * Turns a signed form into a PDF on the desktop and tells the outcome in a snack bar. sendPdf only
 * lets a well-formed address through to generateAndSendPdf; the address goes no further. There
 * build makes the whole document in memory before savePdfToDesktop looks for a folder, so a failed
 * build writes nothing. Failures travel as exceptions up to the catch in generateAndSendPdf.
 */
#include "pages/view_record/signed_form/form_export.h"

#include "pages/view_record/signed_form/desktop_file.h"
#include "pages/view_record/signed_form/signed_form_error.h"
#include "utils/assets.h"
#include "utils/email_address.h"
#include "utils/format.h"
#include "utils/message_bars.h"

#include <QFile>

#include <cstdio>

namespace FormExport {

namespace {

const QString kFontAsset = QStringLiteral("fonts/Poppins-Regular.ttf");

// Read anew at every export: the file on disk is the font of the document.
QByteArray fontBytes()
{
    QFile file(Assets::path(kFontAsset));
    if (!file.open(QIODevice::ReadOnly))
        throw SignedFormError(QStringLiteral("cannot read %1: %2").arg(kFontAsset, file.errorString()));
    return file.readAll();
}

QByteArray build(const Request &request)
{
    const FormDescription &description = *request.description;
    Pdf::Document document(fontBytes());
    QString date;
    if (request.printsSignDate) {
        if (!request.signDate)
            throw SignedFormError(QStringLiteral("the form has no sign date"));
        date = Format::dateTime(*request.signDate, QStringLiteral("MMM dd, yyyy"));
    }
    QList<QByteArray> signatures;
    for (qsizetype i = 0; i < description.pads.size(); ++i) {
        // QList::value gives an empty optional past the end, so a list shorter than the pads ends
        // in this error and not in a read out of range.
        const std::optional<QByteArray> stored = request.signatures.value(i);
        if (!stored)
            throw SignedFormError(QStringLiteral("no stored signature for ") + description.pads[i].caption);
        signatures << *stored;
    }
    // signatures now holds one image per pad in the order of description.pads, so an index means
    // the same pad in both.
    const FormPdf pdf(description, request.pxName, date, signatures);
    const QList<QList<Pdf::BlockPtr>> pages = request.pages(pdf);
    if (description.pdfPaging == PdfPaging::SinglePages) {
        for (const QList<Pdf::BlockPtr> &page : pages)
            document.addSinglePage(page);
    } else {
        // The borders between the lists are lost: lists of 3 and 4 blocks reach the document as
        // one run of 7.
        QList<Pdf::BlockPtr> all;
        for (const QList<Pdf::BlockPtr> &page : pages)
            all << page;
        document.addFlowingPages(all);
    }
    return document.finish();
}

} // namespace

void sendPdf(QWidget *page, const QString &pxEmail, const Request &request)
{
    if (!EmailAddress::isValid(pxEmail)) {
        SnackBar::show(page, QStringLiteral("Patient's e-mail is invalid."));
        return;
    }
    generateAndSendPdf(page, request);
}

void generateAndSendPdf(QWidget *page, const Request &request)
{
    try {
        // build runs as an argument, hence before the folder is looked up; if both would fail, the
        // build's error is the one printed.
        savePdfToDesktop(*request.description, request.pxName, build(request));
    } catch (const std::exception &error) {
        const QByteArray line = "Error: " + QByteArray(error.what()) + '\n';
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
        // Standard output may be buffered when it is not a terminal; without the flush the line
        // could stay unseen until the program ends.
        std::fflush(stdout);
        SnackBar::show(page, QStringLiteral("An error has occurred."));
        return;
    }
    SnackBar::show(page, QStringLiteral("PDF saved to desktop."));
}

QString getDesktopPath(const FormDescription &description)
{
    return DesktopFile::folder(description.missingProfileText);
}

void savePdfToDesktop(const FormDescription &description, const QString &pxName, const QByteArray &bytes)
{
    DesktopFile::write(getDesktopPath(description), pxName, description.pdfSuffix, bytes);
}

} // namespace FormExport
