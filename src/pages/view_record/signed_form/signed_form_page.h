#pragma once

#include "pages/view_record/signed_form/signed_form_pdf.h"
#include "pages/view_record/signed_form/signed_form_state.h"

#include <QCoroTask>
#include <QFont>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class SignaturePad;
class SignedFormPage;

// What a form's layout puts on its page, top to bottom, in the page's two
// text styles; the frame rebuilds it each time the body comes back from
// the spinner, from the values of the state.
class FormContent {
public:
    FormContent(SignedFormPage *page, QVBoxLayout *layout) : m_page(page), m_layout(layout) {}

    // A text in the heading style (Poppins 18) or the body style (Poppins 16).
    QLabel *heading(const QString &text);
    QLabel *paragraph(const QString &text);
    void gap(int pixels);
    void add(QWidget *widget, Qt::Alignment alignment = {});
    // A one-line input for the form's column `column`, `width` wide, that
    // writes its text into the state as typed and is locked once signed.
    QLineEdit *input(const QString &column, int width);
    // The same input after `label` (body style) on one row, as a dense
    // field with an underline.
    QLineEdit *labelledInput(const QString &label, const QString &column, int width);
    // A paragraph made by `compose` from the text of the input `column`, and
    // made again at every change of that input.
    QLabel *followingParagraph(const QString &column, std::function<QString(const QString &)> compose);
    // Pads (or stored signatures) with captions and clear buttons, the name
    // block when the form has one, and the date.
    void signatureRow();

    QWidget *parentWidget() const;

private:
    QLineEdit *makeInput(const QString &column, int width, QWidget *parent);

    SignedFormPage *m_page;
    QVBoxLayout *m_layout;
};

// The frame every signed form page shares: the title bar; a header with the
// back arrow, the form's title and the action slot (spinner, e-mail icon or
// "Save"); a divider; the body, a spinner while busy, else the form's
// content in a scrolling column. It runs the save (pad checks, the form's
// checks, capture, insert), the e-mail test and the PDF export to the
// desktop. A form page derives from it and gives only its layout: the
// content, its own checks and the blocks of its PDF pages.
class SignedFormPage : public QWidget {
    Q_OBJECT
public:
    ~SignedFormPage() override;

    SignedFormState *formState() const { return m_state; }
    const FormDescription &description() const { return m_state->description(); }
    const FormPatient &patient() const { return m_state->patient(); }

    // The page's text styles: Poppins 18 and 16 in black unless the form
    // says otherwise.
    virtual QFont headingStyle() const;
    virtual QFont bodyStyle() const;
    // The title's: the heading style at 23 unless the form says otherwise.
    virtual QFont titleStyle() const;

    // The pads on screen, one per signer; none where a stored signature
    // shows or while the body shows the spinner.
    QList<SignaturePad *> pads() const;

    // The controls: the back arrow (closes the page at any time), "Save",
    // the e-mail icon.
    void goBack();
    void save();
    void sendPdf();

    // Locks an input of a signed form: no pointer, no keyboard, same look.
    static void lock(QWidget *input);

protected:
    // `state`: the form's state, made a part of this page.
    SignedFormPage(SignedFormState *state, QWidget *parent);
    // `state` with its read `get` already out: a form asks for its row
    // before its page is built, so that the read's round trips cover the
    // building.
    template <class State, class Reader>
    static State *loading(State *state, QCoro::Task<void> (Reader::*get)(int))
    {
        (state->*get)(state->patient().pxID);
        return state;
    }

    // The form's content before and with its signature row.
    virtual void buildContent(FormContent &content) = 0;
    // The form's own checks of its inputs, in the form's order: the first
    // refusal's message, or none.
    virtual std::optional<QString> checkInputs() const { return std::nullopt; }
    // The PDF's pages: for single pages one list of blocks per sheet; for
    // flowing pages the lists follow one another.
    virtual QList<QList<Pdf::BlockPtr>> pdfPages(const FormPdf &pdf) const = 0;
    // A form that does not apply to the patient (as its load found): the
    // body shows only this text, centred, and the action slot stays empty.
    virtual std::optional<QString> notApplicableText() const { return std::nullopt; }
    // Whether the content, its signature row aside, shows what the load read
    // (inputs' texts, the lock of a signed form, a form that does not
    // apply). A form whose content stands alone says no: its content is
    // built and measured while the read is out, and only the signature row
    // waits for the answer.
    virtual bool contentReadsLoad() const { return true; }

    void showEvent(QShowEvent *event) override;

private:
    friend class FormContent;
    void addActions();
    void redraw();
    void buildBody();
    void prebuildBody();
    QWidget *buildSignatureRow();
    void placeSignatureRow();
    void dropSignatureRow();
    QCoro::Task<void> runSave(QList<QByteArray> images);

    SignedFormState *m_state;
    QLabel *m_title;
    QLabel *m_headName = nullptr;
    QStackedWidget *m_action;
    QStackedWidget *m_body;
    QWidget *m_content = nullptr;
    // Where the form put its signature row in the content, and the row
    // while it stands there.
    int m_rowIndex = -1;
    QWidget *m_signatureRow = nullptr;
    QList<QPointer<SignaturePad>> m_pads;
    // The signatures of this page's save, decoded while it is out, by their
    // PNG bytes: the reload shows them without decoding them again.
    QList<std::pair<QByteArray, QPixmap>> m_savedPictures;
    // Set on the press of Save, cleared when that save has ended.
    bool m_saving = false;
};
