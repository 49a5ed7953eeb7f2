#include "pages/view_record/dental_forms/refusal_form.h"

#include "utils/app_colors.h"
#include "utils/format.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

const QString kDentist = QStringLiteral("dentistName");

// One of the four treatment texts: its column and parameter, its prompt and
// the spaces around its text area on the page.
struct TreatmentText {
    QString column;
    QString parameter;
    QString prompt;
    int gapBefore;
    int gapAfter;
};

// The form's wording, read by the page and by its PDF alike; a clinic that
// words its refusal otherwise changes it here.
struct RefusalTexts {
    QString title = QStringLiteral("REFUSAL OF RECOMMENDED TREATMENT");
    QString nameLabel = QStringLiteral("Patient's Name: ");
    QString dateLabel = QStringLiteral("Date: ");
    QString dentistLabel = QStringLiteral("Dr. : ");
    QString pdfDentistLabel = QStringLiteral("Dr.: ");
    QString opening = QStringLiteral(
        "You possess both the right and responsibility to make final decisions about your health care; your "
        "dentist has explained the treatment recommended to you, and this form records your informed choice to "
        "decline it.");
    QString recommendedBefore = QStringLiteral("Dr. ");
    QString recommendedAfter = QStringLiteral(" has recommended the following treatment to me:");
    QList<TreatmentText> treatments = {
        {QStringLiteral("recommTreatment"), QStringLiteral("rTreatment"), QString(), 5, 7},
        {QStringLiteral("treatmentPurpose"), QStringLiteral("tp"),
         QStringLiteral("This treatment has been recommended to me for the purpose of:"), 5, 15},
        {QStringLiteral("treatmentBenefits"), QStringLiteral("tb"),
         QStringLiteral("The possible benefits of proceeding the recommended treatment include:"), 7, 7},
        {QStringLiteral("treatmentRefuseRisks"), QStringLiteral("trr"),
         QStringLiteral("The possible risks and complications of refusing the recommended treatment could include "
                        "but not limited to:"),
         5, 15},
    };
    QStringList closing = {
        QStringLiteral("These potential risks and complications could result in additional medical or dental "
                       "treatment or procedures, a longer recovery, a higher cost of care or a lasting harm to my "
                       "health."),
        QStringLiteral("I have chosen to refuse this treatment after considering both the recommended and "
                       "alternative forms of diagnosis and/or treatment for my condition. I take full "
                       "responsibility for this decision and for what may follow from it."),
        QStringLiteral("I certify that I have read the contents of this form. Its meaning was explained to me and "
                       "my questions were answered. I understand that I may change my mind and ask for the "
                       "treatment at a later time. I hereby release the dentist, staff and Brindell Dental and "
                       "Optical Center from any liability relating to injuries and damages that I may sustain as a "
                       "result of refusing recommended dental treatment. I sign this form freely and voluntarily."),
    };

    QString recommended(const QString &dentist) const { return recommendedBefore + dentist + recommendedAfter; }
};

const RefusalTexts &texts()
{
    static const RefusalTexts t;
    return t;
}

class RefusalFormState final : public SignedFormState {
public:
    using SignedFormState::SignedFormState;

    QCoro::Task<void> getRefusalForm(int pxID) { return getForm(pxID); }
};

qsizetype characters(const QString &text)
{
    return text.toUcs4().size();
}

// The area's text as typed: a no-break space stays one (the plain-text
// reading turns it into a blank), and a line break, Enter's or
// Shift+Enter's, is a line feed.
QString typedText(const QPlainTextEdit *edit)
{
    QString text = edit->document()->toRawText();
    for (QChar &c : text) {
        if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

// Drops what goes over the limit from just before the cursor, where the
// last typing or paste put it; never half of a character outside the
// basic plane.
void keepWithinLimit(QPlainTextEdit *edit)
{
    const QString text = typedText(edit);
    qsizetype excess = characters(text) - RefusalForm::textLimit;
    if (excess <= 0)
        return;
    QTextCursor cursor = edit->textCursor();
    qsizetype end = cursor.position();
    if (end == 0)
        end = text.size(); // nothing before the cursor: the end gives way
    qsizetype start = end;
    for (; excess > 0 && start > 0; --excess) {
        --start;
        if (start > 0 && text.at(start).isLowSurrogate() && text.at(start - 1).isHighSurrogate())
            --start;
    }
    cursor.setPosition(int(start));
    cursor.setPosition(int(end), QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// A framed text area four lines high for the treatment text `column`, and
// below it, while the form is unsigned, the count of its characters.
QWidget *treatmentArea(SignedFormPage *page, QWidget *parent, const QString &column)
{
    SignedFormState *state = page->formState();
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto *edit = new QPlainTextEdit(box);
    edit->setObjectName(column);
    edit->setFont(page->bodyStyle());
    edit->document()->setDocumentMargin(0);
    edit->setPlainText(state->texts.value(column));
    edit->setStyleSheet(QStringLiteral("QPlainTextEdit { border: 1px solid %1; border-radius: 8px; padding: 20px;"
                                       " background: white; }")
                            .arg(AppColors::css(QColor(0xFF616161))));
    edit->setFixedHeight(4 * edit->fontMetrics().lineSpacing() + 2 * 20 + 2 + 2);
    // The text wraps, so no line is wider than the area; yet the document
    // reports its widest line a few pixels wider than the width it wrapped
    // to, and a horizontal bar "as needed" came up over the fourth line. Its
    // height left room for fewer than four lines and called the vertical
    // bar, whose width rewraps the text: at the four-line boundary the two
    // bars showed and hid each other at every turn of the event loop.
    edit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Blanks where a line wraps hang past its end and widen the document
    // by those few pixels; the hidden bar still took them as a range, and
    // a cursor among them scrolled the text sideways, cutting the first
    // letter of every line. A wrapping area has nothing to scroll sideways.
    QScrollBar *sideways = edit->horizontalScrollBar();
    QObject::connect(sideways, &QScrollBar::rangeChanged, edit, [sideways](int min, int max) {
        if (min != 0 || max != 0)
            sideways->setRange(0, 0);
    });
    v->addWidget(edit);
    if (state->hasRecord) {
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        edit->setTextInteractionFlags(Qt::NoTextInteraction);
        return box;
    }
    auto *counter = new QLabel(box);
    counter->setObjectName(column + QStringLiteral("Counter"));
    counter->setAlignment(Qt::AlignRight);
    auto count = [counter, edit] {
        counter->setText(QStringLiteral("%1/%2").arg(characters(typedText(edit))).arg(RefusalForm::textLimit));
    };
    count();
    v->addWidget(counter);
    QObject::connect(edit, &QPlainTextEdit::textChanged, state, [state, edit, column, count] {
        keepWithinLimit(edit);
        state->texts[column] = typedText(edit);
        count();
        Q_EMIT state->inputChanged(column);
    });
    return box;
}

} // namespace

FormDescription RefusalForm::formDescription()
{
    FormDescription description;
    description.title = texts().title;
    description.table = QStringLiteral("refusalForm");
    description.insertSql = QStringLiteral(
        "INSERT INTO refusalForm (PatientID, pxSignature, signDate, dentistName, recommTreatment, treatmentPurpose,"
        " treatmentBenefits, treatmentRefuseRisks) VALUES (:pxID, :pxImage, :signDate, :dentName, :rTreatment,"
        " :tp, :tb, :trr);");
    description.pads = {{QStringLiteral("Patient's Signature"), QStringLiteral("pxSignature"), QStringLiteral("pxImage")}};
    description.columns = {{kDentist, QStringLiteral("dentName")}};
    for (const TreatmentText &t : texts().treatments)
        description.columns << FormColumn{t.column, t.parameter};
    description.pdfSuffix = QStringLiteral("_refusal_form.pdf");
    description.pdfPaging = PdfPaging::Flowing;
    return description;
}

RefusalForm::RefusalForm(QString pxName, QString pxEmail, int pxID, QWidget *parent)
    : SignedFormPage(loading(new RefusalFormState(formDescription(), {std::move(pxName), std::move(pxEmail), pxID}), &RefusalFormState::getRefusalForm), parent)
{
    setObjectName(QStringLiteral("refusalForm"));
}

void RefusalForm::buildContent(FormContent &content)
{
    content.paragraph(texts().nameLabel + patient().pxName);
    content.gap(5);
    content.paragraph(texts().dateLabel
                      + Format::dateTime(formState()->shownDate(), QStringLiteral("MMM dd, yyyy")));
    content.gap(5);
    // The dentist's text stands 7 in from either end of its underline.
    content.labelledInput(texts().dentistLabel, kDentist, 300)->setTextMargins(7, 0, 7, 0);
    content.gap(25);
    content.paragraph(texts().opening);
    content.gap(15);
    for (const TreatmentText &t : texts().treatments) {
        if (t.prompt.isEmpty())
            content.followingParagraph(kDentist, [](const QString &dentist) { return texts().recommended(dentist); });
        else
            content.paragraph(t.prompt);
        content.gap(t.gapBefore);
        content.add(treatmentArea(this, content.parentWidget(), t.column));
        content.gap(t.gapAfter);
    }
    for (qsizetype i = 0; i < texts().closing.size(); ++i) {
        content.paragraph(texts().closing[i]);
        content.gap(i + 1 < texts().closing.size() ? 15 : 30);
    }
    content.signatureRow();
}

std::optional<QString> RefusalForm::checkInputs() const
{
    // Blanks count as typed: only a text with no characters is refused.
    if (formState()->texts.value(kDentist).isEmpty())
        return QStringLiteral("Please input dentist name");
    for (const TreatmentText &t : texts().treatments) {
        if (formState()->texts.value(t.column).isEmpty())
            return QStringLiteral("Please input treatment details");
    }
    return std::nullopt;
}

QList<QList<Pdf::BlockPtr>> RefusalForm::pdfPages(const FormPdf &pdf) const
{
    const Pdf::TextStyle body = FormPdf::pdfBodyStyle();
    const QString dentist = formState()->texts.value(kDentist);
    QList<Pdf::BlockPtr> blocks{
        Pdf::text(texts().title, FormPdf::pdfHeadingStyle()),
        Pdf::gap(30),
        Pdf::text(texts().nameLabel + pdf.pxName(), body),
        Pdf::gap(5),
        Pdf::text(texts().dateLabel + pdf.signDate(), body),
        Pdf::gap(5),
        Pdf::text(texts().pdfDentistLabel + dentist, body),
        Pdf::gap(25),
        Pdf::text(texts().opening, body),
        Pdf::gap(15),
    };
    for (qsizetype i = 0; i < texts().treatments.size(); ++i) {
        const TreatmentText &t = texts().treatments[i];
        blocks << Pdf::text(t.prompt.isEmpty() ? texts().recommended(dentist) : t.prompt, body) << Pdf::gap(5)
               << Pdf::text(formState()->texts.value(t.column), body)
               << Pdf::gap(i + 1 < texts().treatments.size() ? 15 : 10);
    }
    for (qsizetype i = 0; i < texts().closing.size(); ++i)
        blocks << Pdf::text(texts().closing[i], body) << Pdf::gap(i + 1 < texts().closing.size() ? 10 : 30);
    blocks << pdf.signatureRow();
    return {blocks};
}
