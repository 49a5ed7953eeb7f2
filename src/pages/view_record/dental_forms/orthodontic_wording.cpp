/*
 * Holds the orthodontic texts as ordered lists of labelled blocks and turns such a list into page
 * content or PDF pages. Each list is built on the first call of its accessor and shared by
 * reference from then on; the consent's list is cut out of the current contract's, so an edit
 * there reaches both. The labels are not displayed: they mark where PDF pages start and where the
 * consent begins. show and pdfPages walk the same blocks in the same order, and a term's column
 * name ties its input on the page to its value in print.
 */
#include "pages/view_record/dental_forms/orthodontic_wording.h"

#include "utils/money_text.h"

#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>

namespace OrthoWording {

namespace {

// Serves both as the margin on the page and as the indent in the PDF, so items stand apart from
// paragraphs in both.
constexpr int kIndent = 20;

// The gap of this and the following helpers is the space above the block, not below it. It is
// dropped where nothing stands above: at the top of the page content and at the top of a PDF page.
Block heading(const QString &label, const QString &text, int gap = 15)
{
    return {label, Kind::Heading, text, gap};
}
Block paragraph(const QString &label, const QString &text, int gap = 15)
{
    return {label, Kind::Paragraph, text, gap};
}
Block item(const QString &label, const QString &text, int gap = 15)
{
    return {label, Kind::Item, text, gap};
}
// The gap has no default here because the terms are set as a tight group: in the current contract
// the first has 15 and the other three 0, in the old one all four have 0.
Block term(const QString &label, const QString &text, const QString &column, int gap)
{
    // The column alone decides the kind. Any column other than treatmentTime becomes a money term,
    // whose input is filtered to an amount, so a further term that is not an amount has to be
    // added to this test.
    const Kind kind = column == QLatin1String("treatmentTime") ? Kind::TextTerm : Kind::MoneyTerm;
    return {label, kind, text, gap, column};
}

// These are the column names listed in OrthodonticContract::formDescription. pdfPages looks the
// values up by them, and a name that differs from the description would print as an empty term
// without any error.
const QString kTotal = QStringLiteral("totalPackage");
const QString kDown = QStringLiteral("downpayment");
const QString kMonthly = QStringLiteral("monthly");
const QString kTime = QStringLiteral("treatmentTime");

// Builds the current contract in reading order: sections A to D, the opening of section E, the
// risks from a list of their own, then section F. The order of the list is the order on the page
// and in print; the labels sort nothing. They run from C1 to C58 without a break, and the code
// below picks out C1, C15, C35, C41, C48, C51 and C58 by name, so a block put in between with
// renumbering means moving those references too.
QList<Block> currentBlocks()
{
    // Fees and limits are plain words that no code here reads. Some occur more than once and have
    // to be changed together: the removal fee of P3000 is in C13 and C14, and the limit of six
    // missed months is in C18 and C36.
    QList<Block> b{
        paragraph(QStringLiteral("C1"),
                  QStringLiteral("This document serves as a binding agreement and consent form between the patient "
                                 "(\u201Cyou\u201D or \u201Cthe Patient\u201D) and Brindell Dental and Optical Center "
                                 "(\u201Cwe\u201D or \u201Cthe Center\u201D) regarding the provision of orthodontic "
                                 "treatment services. Please read each section carefully before signing. By signing, "
                                 "you confirm that its terms were explained to you and that you accept them. All "
                                 "minor patients (17 years old and below) must be accompanied by a parent/guardian."),
                  20),
        heading(QStringLiteral("C2"), QStringLiteral("A. TREATMENT PLAN AND FINANCIAL TERMS"), 20),
        paragraph(QStringLiteral("C3"),
                  QStringLiteral("Your orthodontic treatment plan is customized based on your specific dental "
                                 "condition. The package and its estimated duration are determined by the attending "
                                 "dentist after the initial examination. The financial arrangements are as follows:")),
        term(QStringLiteral("C4"), QStringLiteral("Total Package Price: "), kTotal, 15),
        term(QStringLiteral("C5"), QStringLiteral("Down Payment: "), kDown, 0),
        term(QStringLiteral("C6"), QStringLiteral("Payment per Appointment: "), kMonthly, 0),
        term(QStringLiteral("C7"), QStringLiteral("Estimated Duration: "), kTime, 0),
        paragraph(QStringLiteral("C8"),
                  QStringLiteral("All fees shall be kept confidential during and after treatment. The package covers "
                                 "the braces, their installation and the regular adjustments. General procedures "
                                 "needed during the treatment, done at the Center starting the month after the "
                                 "installation of the braces, shall be subject to separate fees as follows:")),
        item(QStringLiteral("C9"),
             QStringLiteral("Filling (pasta): Fees may vary depending on the depth and surface of the cavity.")),
        item(QStringLiteral("C10"),
             QStringLiteral("Oral Prophylaxis (cleaning): To be done every six months, at least once a year, or as "
                            "deemed necessary."),
             5),
        item(QStringLiteral("C11"),
             QStringLiteral("Extraction (bunot): All extractions carry certain risks and varying levels of "
                            "difficulty."),
             5),
        paragraph(QStringLiteral("C12"),
                  QStringLiteral("The following are excluded from the standard treatment package, unless otherwise "
                                 "specified: panoramic and cephalometric x-rays, orthodontic implants, functional "
                                 "appliances, retainers after treatment and tooth whitening.")),
        paragraph(QStringLiteral("C13"),
                  QStringLiteral("Patients who wish to have their braces or appliances temporarily removed for a "
                                 "special occasion will be charged a fee of P3000 for removal. A separate down payment "
                                 "is required for their reinstallation. Brackets, wires and ligatures that were "
                                 "removed are not reused.")),
        paragraph(QStringLiteral("C14"),
                  QStringLiteral("If a patient wishes to change their orthodontic package, they must pay the removal "
                                 "fee of P3000 and a new downpayment. The higher priced package will apply.")),
        heading(QStringLiteral("C15"), QStringLiteral("B. PATIENT OBLIGATIONS"), 25),
        paragraph(QStringLiteral("C16"),
                  QStringLiteral("You agree to attend all scheduled appointments and to maintain oral hygiene during "
                                 "the course of treatment. The Center strictly follows CHART TIME RULE. The duration "
                                 "of treatment is counted by the visits recorded in your chart, and the Center does "
                                 "NOT use CALENDAR TIME in determining treatment duration. Payments per appointment "
                                 "remain payable for every visit until the treatment is completed.")),
        paragraph(QStringLiteral("C17"),
                  QStringLiteral("The total braces package is fixed. It does not change with the length of the "
                                 "treatment or the number of adjustments it needs.")),
        paragraph(QStringLiteral("C18"),
                  QStringLiteral("Patients who miss three (3) consecutive months or three non-consecutive appointments "
                                 "without valid notice will have the accumulated balance due in the next visit. A 10% "
                                 "surcharge applies for failure to notify absences. Missed appointments extending "
                                 "beyond six (6) months result in automatic dormancy of your file.")),
        paragraph(QStringLiteral("C19"),
                  QStringLiteral("The Center will not be held liable for whatever consequences that may arise due to "
                                 "non-appearance of the Patient for treatment or adjustments.")),
        paragraph(QStringLiteral("C20"),
                  QStringLiteral("Patients must continue paying monthly fee even after full payment of the total "
                                 "package, for every adjustment until the braces are removed.")),
        heading(QStringLiteral("C21"), QStringLiteral("C. LOSS OR DAMAGE FEES"), 25),
        paragraph(QStringLiteral("C22"), QStringLiteral("Charges apply for damage or loss of orthodontic equipment:")),
        item(QStringLiteral("C23"), QStringLiteral("Metal Bracket (Loose): P100 | Lost: P500")),
        item(QStringLiteral("C24"), QStringLiteral("Ceramic (Loose): P200 | Lost: P800"), 5),
        item(QStringLiteral("C25"), QStringLiteral("Self-ligating (Loose): P200 | Lost: P1,500"), 5),
        item(QStringLiteral("C26"), QStringLiteral("Sapphire (Loose): P200 | Lost: P2000"), 5),
        item(QStringLiteral("C27"), QStringLiteral("Damaged Wire/Bite Raiser: P200"), 5),
        item(QStringLiteral("C28"), QStringLiteral("Lost Accessory: P500"), 5),
        item(QStringLiteral("C29"), QStringLiteral("Lost Appliance: P1,000"), 5),
        item(QStringLiteral("C30"), QStringLiteral("Consumables for off-schedule re-cementation: P200"), 5),
        item(QStringLiteral("C31"), QStringLiteral("Consumables for adjustment after contract: P300"), 5),
        heading(QStringLiteral("C32"), QStringLiteral("D. REFUNDS AND TERMINATION")),
        paragraph(QStringLiteral("C33"),
                  QStringLiteral("No refunds shall be issued for payments already made. In the event of termination "
                                 "of treatment by the Patient, the Patient shall be liable to pay seventy percent "
                                 "(70%) of the remaining balance on the treatment package.")),
        paragraph(QStringLiteral("C34"),
                  QStringLiteral("The Center reserves the right to terminate treatment and refuse further services to "
                                 "any Patient who is unruly or disrespectful to its dentists or staff, or who "
                                 "repeatedly fails to follow the instructions given for the treatment.")),
        paragraph(QStringLiteral("C35"),
                  QStringLiteral("The Center further reserves the right to remove the Patient\u2019s braces, "
                                 "regardless of whether the treatment package has been fully paid, under any of the "
                                 "following circumstances:")),
        item(QStringLiteral("C36"),
             QStringLiteral("The Patient has missed six (6) months or more of appointments despite repeated reminders "
                            "from the Center;")),
        item(QStringLiteral("C37"),
             QStringLiteral("The treatment has reached the maximum allowable duration of three (3) years due to the "
                            "Patient\u2019s consistent negligence in attending appointments or following the "
                            "dentist\u2019s instructions;")),
        item(QStringLiteral("C38"), QStringLiteral("The Patient refuses to pay the agreed monthly fees; or")),
        item(QStringLiteral("C39"),
             QStringLiteral("The Patient has sought or received orthodontic treatment from another dentist or facility "
                            "without the Center\u2019s knowledge or approval.")),
        paragraph(QStringLiteral("C40"),
                  QStringLiteral("The Center shall not be held liable for any and all claims made or damages incurred "
                                 "by the Patient arising from the termination of treatment, the removal of the braces "
                                 "or treatment received from another dentist or facility.")),
        heading(QStringLiteral("C41"), QStringLiteral("E. INFORMED CONSENT"), 25),
        paragraph(QStringLiteral("C42"),
                  QStringLiteral("Orthodontic treatment has benefits such as improved oral health and appearance, but "
                                 "it also carries certain risks and limitations. You acknowledge and accept the "
                                 "following:")),
    };
    // The risks are bare texts because they share one kind and one gap, and their labels follow
    // from their position. A text inserted near the top shifts the labels of all later ones, so
    // that a PDF page starting at C48 or C51 would begin one risk earlier than before.
    const QStringList risks{
        QStringLiteral("Decalcification, Decay or Gum Disease: Poor brushing and frequent sugary foods or drinks while "
                       "wearing braces can leave permanent white marks on the teeth, cause decay and inflame the gums. "
                       "Regular cleaning and check-ups lower this risk."),
        QStringLiteral("Loose brackets can occur due to several factors, such as biting hard or sticky foods, "
                       "accidents or habits like nail biting. A loose bracket slows the treatment and must be "
                       "re-cemented at the Center."),
        QStringLiteral("Root Shortening: The roots of some teeth may become shorter during treatment. This is usually "
                       "of no consequence, but in rare cases it may affect how long the teeth last."),
        QStringLiteral("Allergies: Some patients are allergic to the metals, latex or other materials used in "
                       "orthodontic treatment. Please tell the dentist of any known allergy before treatment begins."),
        QStringLiteral("Additional Treatment: Some cases call for extractions, minor surgery or other dental work "
                       "before or during orthodontic treatment, at separate fees."),
        QStringLiteral("Good Oral Hygiene: Brushing after every meal, flossing daily and regular cleanings are needed "
                       "throughout the treatment to keep the teeth and gums healthy."),
        QStringLiteral("Relapse Tendency: Teeth tend to move back toward their former positions after the braces are "
                       "removed. Wearing the retainers as instructed is needed to keep the result."),
        QStringLiteral("Jaw Joint Problems: Problems of the jaw joint, such as pain, clicking or headaches, may arise "
                       "before, during or after treatment and are not necessarily caused by it."),
        QStringLiteral("Loss of Tooth Vitality: A tooth that was injured or deeply filled in the past may lose its "
                       "vitality while it moves and then need root canal treatment."),
        QStringLiteral("Post-Adjustment Pain: Teeth and gums may feel sore after the braces are placed and after each "
                       "adjustment. Such discomfort varies from patient to patient, but typically last between 24 to "
                       "48 hours."),
        QStringLiteral("Unfavorable Growth: The growth of the jaws may not follow the expected pattern, which can "
                       "change the result and call for further treatment or surgery."),
        QStringLiteral("Adjunctive Dental Care: Other dental needs, such as fillings, cleanings or the replacement of "
                       "missing teeth, are cared for apart from the orthodontic treatment."),
        QStringLiteral("Perfection is Our Goal: Every effort is made to give the best possible result, but as each "
                       "patient responds differently, a perfect result cannot be guaranteed."),
    };
    // Position i gets the label 43 + i: the first risk is C43, the sixth (oral hygiene) C48, the
    // ninth (tooth vitality) C51 and the thirteenth C55, just before the heading C56 below. A
    // fourteenth would be labelled C56 as well, so the labels after the loop have to move when the
    // list grows.
    for (qsizetype i = 0; i < risks.size(); ++i)
        b << item(QStringLiteral("C%1").arg(43 + i), risks[i]);
    // C58, the patient's own statement, is a page start in the contract, so its last PDF page
    // holds just this statement and the signature row. The consent sets no start there and keeps
    // C58 on its second page, again directly above the signature.
    b << heading(QStringLiteral("C56"), QStringLiteral("F. ACKNOWLEDGEMENT AND CONSENT"), 25)
      << paragraph(QStringLiteral("C57"),
                   QStringLiteral("The Patient acknowledges and agrees that dental treatment may be provided by any "
                                  "licensed dentist on duty at the Center at the time of the appointment."))
      << paragraph(QStringLiteral("C58"),
                   QStringLiteral("I certify that I have read this Agreement, understand its content, and have "
                                  "discussed any concerns with the attending dentist. I freely consent to the "
                                  "orthodontic treatment and agree to the terms set out above."));
    return b;
}

// Builds the wording that patients signed before the cut-over. Their contracts are still shown and
// printed from it, so a change of terms for new patients belongs in currentBlocks alone. The two
// do differ in substance: braces may be removed after one year of missed appointments here (O16),
// after six months there (C36).
QList<Block> oldBlocks()
{
    // Where a heading is only a numeral, the block after it has a gap of 0, so that the two read
    // as one section. The lists in O12 and O16 are single paragraphs with line breaks, not items:
    // they are not indented, and a page start cannot fall between their lines. O31 stands without
    // a heading because it opens the last page, above the signature.
    return {
        paragraph(QStringLiteral("O1"),
                  QStringLiteral("This is Brindell Dental and Optical Center (the \"Center\") standard "
                                 "patient/orthodontist partnership contract given to all patients undertaking "
                                 "orthodontic treatment. Patient compliance is vital to the success of the treatment, "
                                 "and the patient's cooperation is expected throughout. This document provides useful "
                                 "information on the fees, penalties and policies of the Center."),
                  20),
        heading(QStringLiteral("O2"), QStringLiteral("I. Fees, Penalties, and Policies:"), 20),
        paragraph(QStringLiteral("O3"),
                  QStringLiteral("This contract states that the patient is willing to avail the orthodontic treatment "
                                 "that the Center is offering. The package will be determined by the dentist "
                                 "depending on the case of the patient."),
                  0),
        heading(QStringLiteral("O4"), QStringLiteral("II.")),
        term(QStringLiteral("O5"), QStringLiteral("Total Package: "), kTotal, 0),
        term(QStringLiteral("O6"), QStringLiteral("Downpayment: "), kDown, 0),
        term(QStringLiteral("O7"), QStringLiteral("Payment per month: "), kMonthly, 0),
        term(QStringLiteral("O8"), QStringLiteral("Est. treatment time: "), kTime, 0),
        heading(QStringLiteral("O9"), QStringLiteral("III.")),
        paragraph(QStringLiteral("O10"),
                  QStringLiteral("All fees shall be kept confidential between the patient and the dentist during and "
                                 "even after treatment."),
                  0),
        heading(QStringLiteral("O11"),
                QStringLiteral("IV. General procedures that will have separate fees and oral rehabilitation shall be "
                               "done at the Center monthly, starting the month after the installation of braces:")),
        paragraph(QStringLiteral("O12"),
                  QStringLiteral("A. Filling (pasta) \u2013 may vary depending on the depth and surface.\n"
                                 "B. Oral Prophylaxis (cleaning) \u2013 will be done every six months or at least once "
                                 "a year.\n"
                                 "C. Extraction (bunot) \u2013 all extraction is accompanied by certain risks and "
                                 "difficulty."),
                  3),
        heading(QStringLiteral("O13"), QStringLiteral("V. Exclusions:")),
        paragraph(QStringLiteral("O14"),
                  QStringLiteral("Panoramic x-ray (may be included depending on the package), ortho-implants or "
                                 "functional appliances, retainers and tooth whitening are not included in the "
                                 "package."),
                  0),
        heading(QStringLiteral("O15"), QStringLiteral("VI.")),
        paragraph(QStringLiteral("O16"),
                  QStringLiteral("The Center has the right to remove patient\u2019s braces, fully paid or not, in case "
                                 "of the following:\n"
                                 "\u2022 Patient missed one year or more appointments in spite of constant reminders "
                                 "from the Center\n"
                                 "\u2022 Treatment has reached maximum length or treatment duration of three years due "
                                 "to the patient's negligence\n"
                                 "\u2022 Patient refuses to pay monthly agreed fees."),
                  0),
        heading(QStringLiteral("O17"), QStringLiteral("VII.")),
        paragraph(QStringLiteral("O18"),
                  QStringLiteral("The patient must advise the Center/dentist of any temporary cessation of treatment "
                                 "before it begins and of the day it will resume. Failure to do so may result in an "
                                 "additional 10% cost of the full package."),
                  0),
        heading(QStringLiteral("O19"), QStringLiteral("VIII.")),
        paragraph(QStringLiteral("O20"),
                  QStringLiteral("If a patient fails to come on his/her appointment for three consecutive months OR "
                                 "does not return monthly three times, the previous months\u2019 balance is "
                                 "AUTOMATICALLY ADDED to the CURRENT balance of the month and must be paid by the "
                                 "patient."),
                  0),
        heading(QStringLiteral("O21"), QStringLiteral("IX.")),
        paragraph(QStringLiteral("O22"),
                  QStringLiteral("For loose brackets, P100/bracket (metal) or P200/bracket (ceramic/self-ligating/"
                                 "sapphire) shall be charged. For lost or broken brackets, P500/bracket (metal) or "
                                 "P800/bracket (ceramic) or P1,500/bracket (self-ligating/ sapphire) shall be charged. "
                                 "Please notify the Center if a bracket became loose within 24 hours of re-cementation "
                                 "(no charge applies). P200/damaged wire and bite raiser, P500/lost accessory, "
                                 "P1000/appliance. P200 to cover the cost of consumables if recementation/ replacement "
                                 "of bracket/s is/are not made on adjustment day."),
                  0),
        heading(QStringLiteral("O23"), QStringLiteral("X.")),
        paragraph(QStringLiteral("O24"),
                  QStringLiteral("All minor patients (17 years old and below) must be accompanied by a "
                                 "parent/guardian."),
                  0),
        heading(QStringLiteral("O25"), QStringLiteral("XI.")),
        paragraph(QStringLiteral("O26"),
                  QStringLiteral("No refund of fees that have already been paid. If a patient wishes to pre-terminate "
                                 "treatment or contract for whatever reason, the patient shall pay 70% of the total "
                                 "remaining balance on the package."),
                  0),
        heading(QStringLiteral("O27"), QStringLiteral("XII.")),
        paragraph(QStringLiteral("O28"),
                  QStringLiteral("The Center/Dentist will not be held liable for whatever consequences that may arise "
                                 "due to non-appearance of the patient for treatment or adjustments."),
                  0),
        heading(QStringLiteral("O29"), QStringLiteral("XIII.")),
        paragraph(QStringLiteral("O30"),
                  QStringLiteral("The Center/Dentist reserves the right to refuse treatment to an individual who is "
                                 "unruly. The Center/Dentist shall be free from any claim arising from the "
                                 "pre-termination of treatment or from the patient's consulting another dentist."),
                  0),
        paragraph(QStringLiteral("O31"),
                  QStringLiteral("I hereby affix my signature in agreement with this contract and fully give my "
                                 "consent to the Center and to its dentists and staff.")),
    };
}

// Sections E and F as the consent shows them: the headings without "E. ".
QList<Block> consentBlocks()
{
    // The anchor limits the match to the start of the text: "F. ACKNOWLEDGEMENT AND CONSENT" loses
    // its first three characters and nothing further on. Being static, the expression is set up
    // once.
    static const QRegularExpression letter(QStringLiteral("^[A-Z]\\. "));
    QList<Block> blocks;
    bool inside = false;
    // Each block is taken by value because its text may be cut below, while the contract's shared
    // list has to keep its section letters.
    for (Block block : current().blocks) {
        // Once true it stays true, so everything from C41 to the end is taken: eighteen blocks,
        // C41 to C58. Anything appended to the contract after section F would therefore turn up in
        // the consent too. If C41 were renamed only in currentBlocks, the result would be empty,
        // and pdfPages cannot work with an empty list.
        inside = inside || block.label == QLatin1String("C41");
        if (!inside)
            continue;
        // Only the text changes. The labels stay those of the contract, which is why the page
        // starts in consent() are given as C41 and C51.
        if (block.kind == Kind::Heading)
            block.text.remove(letter);
        blocks << block;
    }
    return blocks;
}

QLabel *indented(QLabel *label)
{
    // The margins are given as left, top, right, bottom, so only the left edge moves. The label is
    // handed back so that the call can wrap the one that creates it.
    label->setContentsMargins(kIndent, 0, 0, 0);
    return label;
}

} // namespace

// The static is initialized once, on the first call, even if several threads arrive together, and
// it lives until the program ends. Callers may therefore keep the reference; the same goes for
// old() and consent().
const Wording &current()
{
    // Five starts make five PDF pages: C1 to C14, C15 to C34, C35 to C47, C48 to C57, and C58 with
    // the signature. The breaks are fixed by hand and pdfPages measures no text, so a longer
    // paragraph may call for another start.
    static const Wording w{currentBlocks(),
                           {QStringLiteral("C1"), QStringLiteral("C15"), QStringLiteral("C35"), QStringLiteral("C48"),
                            QStringLiteral("C58")}};
    return w;
}

const Wording &old()
{
    // Three PDF pages: O1 to O16, O17 to O30, and O31 with the signature.
    static const Wording w{oldBlocks(), {QStringLiteral("O1"), QStringLiteral("O17"), QStringLiteral("O31")}};
    return w;
}

const Wording &consent()
{
    // Two PDF pages: C41 to C50 and C51 to C58. The contract's own starts at C48 and C58 do not
    // carry over, since each wording has its own list. The first call also builds the current
    // contract if nothing has asked for it yet.
    static const Wording w{consentBlocks(), {QStringLiteral("C41"), QStringLiteral("C51")}};
    return w;
}

// Adds the blocks to the page in the order of the list and closes with the signature row. The page
// starts play no part here: on screen the wording is one continuous run. No title is added either.
void show(FormContent &content, const Wording &wording)
{
    for (qsizetype i = 0; i < wording.blocks.size(); ++i) {
        const Block &block = wording.blocks[i];
        // The first block has nothing above it, so the 20 of C1 and the 25 of C41, when the
        // consent is shown, go unused.
        if (i > 0)
            content.gap(block.gapBefore);
        switch (block.kind) {
        case Kind::Heading:
            content.heading(block.text);
            break;
        case Kind::Paragraph:
            content.paragraph(block.text);
            break;
        case Kind::Item:
            // An item is an ordinary paragraph apart from its left margin, so it shares the
            // paragraph's style.
            indented(content.paragraph(block.text));
            break;
        case Kind::MoneyTerm:
            // The filter cuts what is typed from now on; a stored term shows
            // as read.
            MoneyText::keepLeadingAmount(content.labelledInput(block.text, block.column, 200));
            break;
        // The same input and width as a money term but without the amount filter, so the duration
        // can be typed in words.
        case Kind::TextTerm:
            content.labelledInput(block.text, block.column, 200);
            break;
        }
    }
    content.gap(signatureRowGap);
    content.signatureRow();
}

// Distributes the blocks over PDF pages and returns the pages in order. The terms are values by
// column name, and a wording without term blocks can pass an empty map. The wording has to hold at
// least one block, because the signature is added to the last page at the end.
QList<QList<Pdf::BlockPtr>> pdfPages(const Wording &wording, const QString &title,
                                     const QMap<QString, QString> &terms, const FormPdf &pdf)
{
    const Pdf::TextStyle heading = FormPdf::pdfHeadingStyle(true);
    const Pdf::TextStyle body = FormPdf::pdfBodyStyle();
    QList<QList<Pdf::BlockPtr>> pages;
    for (const Block &block : wording.blocks) {
        // The first test opens a page for the first block even if its label is not among the
        // starts, so the code below has a page to add to. A first block that is listed, such as
        // C1, still opens only one page.
        if (pages.isEmpty() || wording.pageStarts.contains(block.label)) {
            pages.append(QList<Pdf::BlockPtr>{});
            // Checked right after the append, so a size of 1 means that the page just opened is
            // the first. Later pages carry no title, and an empty title leaves the first page
            // empty until its block is added.
            if (pages.size() == 1 && !title.isEmpty())
                pages.last() << Pdf::text(title, {16, true});
        }
        // Taken only after a possible append, since growing the outer list may move the pages and
        // leave an earlier reference dangling.
        QList<Pdf::BlockPtr> &page = pages.last();
        // The page is still empty only if this block opens it and no title was put there. In the
        // contract, C1 keeps its gap of 20 below the title, while C15 drops its 25 at the top of
        // the second page, though show() uses that same 25 on screen.
        if (!page.isEmpty())
            page << Pdf::gap(block.gapBefore);
        switch (block.kind) {
        case Kind::Heading:
            page << Pdf::text(block.text, heading);
            break;
        case Kind::Paragraph:
            page << Pdf::text(block.text, body);
            break;
        case Kind::Item:
            page << Pdf::indent(kIndent, Pdf::text(block.text, body));
            break;
        // Both kinds of term print alike, for the amount filter concerns only typing. The value
        // goes in as it stands in the map, and a column that the map lacks yields an empty string.
        case Kind::MoneyTerm:
        case Kind::TextTerm:
            page << FormPdf::textWithValue(block.text, terms.value(block.column), {}, body);
            break;
        }
    }
    // last() requires a non-empty list, which is why an empty wording is not allowed. The
    // signature joins the page of the final block and does not open one of its own, so the place
    // of the last page start decides which text is printed with it.
    pages.last() << Pdf::gap(signatureRowGap) << pdf.signatureRow();
    return pages;
}

} // namespace OrthoWording
