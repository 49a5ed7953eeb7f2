/*
 * Runs the questionnaire page: a header with its actions above a body that shows either a spinner
 * or the form. The state holds the record and announces each change, and redraw() turns that into
 * what is seen. While the state is busy the form's widgets are thrown away, and afterwards they
 * are built anew from the state, so an answer kept in a widget alone would be lost. The load
 * starts when the page is first shown; whether a press stores a new record or updates one depends
 * on the state's hasRecord.
 */
#include "pages/view_record/dental_forms/medical_history.h"

#include "pages/view_record/dental_forms/medical_history_pdf.h"
#include "pages/view_record/dental_forms/medical_history_screen.h"
#include "pages/view_record/signed_form/form_export.h"
#include "pages/view_record/signed_form/form_frame.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_background.h"
#include "utils/page_guard.h"
#include "utils/signature_pad.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Indexes into the stacks made by headerSlot(), which adds its pages in this same order.
// Reordering one without the other shows the wrong page and breaks the cast of the save button in
// redraw().
enum SlotPage { SlotSpinner, SlotAction, SlotEmpty };
// Indexes into the stack from FormFrame::body(). The page at BodyContent must be a QScrollArea, as
// the casts to it are unchecked.
enum BodyPage { BodySpinner, BodyContent };

QLabel *text(QWidget *parent, const QString &value, QFont font, const QColor &colour, const QString &name)
{
    auto *l = new QLabel(value, parent);
    l->setObjectName(name);
    l->setFont(font);
    // Keeps a name that contains characters such as "<" from being read as markup.
    l->setTextFormat(Qt::PlainText);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, colour);
    l->setPalette(p);
    return l;
}

// A header slot: a 20 x 20 spinner while busy, its action, or nothing.
QStackedWidget *headerSlot(QWidget *parent, const QString &spinnerName, QWidget *action, int width)
{
    auto *slot = new QStackedWidget(parent);
    slot->addWidget(FormFrame::spinnerCell(slot, spinnerName, 0));
    action->setParent(slot);
    slot->addWidget(action);
    // The empty page lets a slot show nothing and still keep its width, so the header does not
    // shift.
    slot->addWidget(new QWidget(slot));
    slot->setFixedWidth(width);
    return slot;
}

} // namespace

// The state is given m_pxName and m_pxEmail, not the parameters, which have been moved from by
// then. This relies on both members being declared before m_state in the class.
MedicalHistory::MedicalHistory(int pxID, QString pxName, QString pxSex, QString pxEmail, bool isAdmin,
                               QWidget *parent)
    : QWidget(parent), m_pxID(pxID), m_pxName(std::move(pxName)), m_pxSex(std::move(pxSex)),
      m_pxEmail(std::move(pxEmail)), m_isAdmin(isAdmin), m_state(new MedicalHistoryState({m_pxName, m_pxEmail, pxID}))
{
    m_state->attachTo(this);
    setObjectName(QStringLiteral("medicalHistory"));
    QVBoxLayout *column = whitePageColumn(this);
    column->addWidget(buildHeader());
    column->addWidget(FormFrame::line(this, 2));
    m_body = FormFrame::body(this);
    column->addWidget(m_body, 1);

    connect(m_state, &SignedFormState::changed, this, &MedicalHistory::redraw);
    // The signal tells of later changes, so the first picture has to be drawn by hand.
    redraw();
}

void MedicalHistory::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The load starts once the page stands in its window: a read can end
    // before its first wait, and its failure message needs the window.
    if (!m_loadStarted) {
        // Set before the call, since the load may run to its end inside it. Later show events,
        // such as after the page was hidden, then start no second load.
        m_loadStarted = true;
        m_state->getMedicalHistory(m_pxID);
    }
}

// The back arrow, the title, the patient's name at the right, the save slot
// and, 15 further right, the e-mail slot.
QWidget *MedicalHistory::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(5, 7, 25, 0);
    row->setSpacing(0);
    QToolButton *back = FormFrame::backArrow(header);
    connect(back, &QToolButton::clicked, this, &MedicalHistory::goBack);
    row->addWidget(back);
    row->addSpacing(5);
    row->addWidget(text(header, m_state->description().title, Fonts::poppins(23), AppColors::mainColor,
                        QStringLiteral("formTitle")));
    row->addStretch(1);
    row->addWidget(text(header, m_pxName, Fonts::poppins(18), AppColors::black, QStringLiteral("patientName")));
    row->addSpacing(15);

    // The save slot and the 15 after it leave the row together while no
    // save is offered.
    m_saveCell = new QWidget(header);
    auto *cell = new QHBoxLayout(m_saveCell);
    cell->setContentsMargins(0, 0, 15, 0);
    // Made without a label; redraw() writes SAVE or UPDATE on it.
    QPushButton *saveButton = FormFrame::actionButton(QString(), m_saveCell, FormFrame::ButtonLook::Raised);
    saveButton->setFont(Fonts::poppins(14));
    connect(saveButton, &QPushButton::clicked, this, &MedicalHistory::save);
    m_saveSlot = headerSlot(m_saveCell, QStringLiteral("saveSpinner"), saveButton, 105);
    cell->addWidget(m_saveSlot);
    row->addWidget(m_saveCell, 0, Qt::AlignVCenter);

    QToolButton *email = FormFrame::emailIcon(header);
    connect(email, &QToolButton::clicked, this, &MedicalHistory::sendPdf);
    m_emailSlot = headerSlot(header, QStringLiteral("emailSpinner"), email, 100);
    row->addWidget(m_emailSlot, 0, Qt::AlignVCenter);
    return header;
}

void MedicalHistory::redraw()
{
    const bool busy = m_state->isLoading;
    auto *saveButton = static_cast<QPushButton *>(m_saveSlot->widget(SlotAction));
    saveButton->setText(m_state->hasRecord ? QStringLiteral("UPDATE") : QStringLiteral("SAVE"));
    m_saveCell->setVisible(offersSave());
    m_saveSlot->setCurrentIndex(busy ? SlotSpinner : SlotAction);
    // Three cases: the spinner while busy, the icon once a record is stored, and otherwise the
    // empty page, as there is nothing stored to export.
    m_emailSlot->setCurrentIndex(busy ? SlotSpinner : m_state->hasRecord ? SlotAction : SlotEmpty);

    auto *scroll = static_cast<QScrollArea *>(m_body->widget(BodyContent));
    if (busy) {
        // The questionnaire gives way to the spinner, and the pad with it.
        m_body->setCurrentIndex(BodySpinner);
        if (m_content) {
            // takeWidget() gives the form back from the scroll area, so it is ours to delete. The
            // deletion is deferred because a handler of one of its own widgets may still be
            // running.
            scroll->takeWidget();
            m_content->deleteLater();
            m_content = nullptr;
        }
        return;
    }
    // A form already on screen is kept when the state changes without being busy, which preserves
    // the strokes on the pad.
    if (!m_content)
        buildBody();
    m_body->setCurrentIndex(BodyContent);
}

void MedicalHistory::buildBody()
{
    // Created without a parent; setWidget() below hands it to the scroll area.
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("formContent"));
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(20, 12, 20, 12);
    layout->setSpacing(10);
    (new MedicalHistoryScreen(m_state, layout, locked()))->build();
    layout->addWidget(buildSignatureBlock(m_content));
    layout->addStretch(1);
    static_cast<QScrollArea *>(m_body->widget(BodyContent))->setWidget(m_content);
}

// At the right end of its row, aligned to the top: the pad (or the stored
// signature) 250 wide, 3, a divider, 2, "Signature", 15; 8 to its right
// the clear button, or as much empty space once a signature is stored.
QWidget *MedicalHistory::buildSignatureBlock(QWidget *parent)
{
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("signatureRow"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addStretch(1);

    auto *block = new QWidget(row);
    block->setFixedWidth(SignaturePad::padWidth);
    auto *v = new QVBoxLayout(block);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // Needs at least one entry in the list. An entry without a value means that nothing has been
    // signed yet.
    const std::optional<QByteArray> &stored = m_state->storedSignatures.first();
    QToolButton *clear = nullptr;
    if (stored) {
        v->addWidget(FormFrame::storedSignature(block, *stored), 0, Qt::AlignHCenter);
        // validateForm() tests the pad for null, so it has to be cleared here.
        m_pad = nullptr;
    } else {
        m_pad = new SignaturePad(block);
        m_pad->setObjectName(QStringLiteral("signaturePad"));
        v->addWidget(m_pad);
        clear = FormFrame::clearButton(row, m_pad);
    }
    v->addSpacing(3);
    v->addWidget(FormFrame::line(block, 2));
    v->addSpacing(2);
    v->addWidget(text(block, QStringLiteral("Signature"), MedicalHistoryScreen::baseStyle(), AppColors::mainColor,
                      QStringLiteral("caption")));
    v->addSpacing(15);
    h->addWidget(block, 0, Qt::AlignTop);
    h->addSpacing(8);
    if (clear)
        h->addWidget(clear, 0, Qt::AlignTop);
    else
        h->addSpacing(40);
    return row;
}

// --- Actions ---------------------------------------------------------------------

bool MedicalHistory::validateForm(bool isUpdate)
{
    // The pad is tested first because there is none once a signature is stored; the state is then
    // told of no stroke.
    const std::optional<QString> refusal = m_state->refusal(m_pxSex, isUpdate, m_pad && m_pad->holdsStroke());
    if (refusal)
        SnackBar::show(this, *refusal);
    return !refusal;
}

void MedicalHistory::goBack()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}

void MedicalHistory::save()
{
    // Busy from the press: a second press is ignored.
    if (m_saving || m_state->isLoading || !offersSave())
        return;
    // Read once before the store starts, so that the check, the picture and the statement all
    // follow the same choice.
    const bool isUpdate = m_state->hasRecord;
    if (!validateForm(isUpdate))
        return;
    m_saving = true;
    // The picture is taken now because the redraw on becoming busy removes the pad. An update
    // sends none and leaves the stored signature alone.
    runSave(isUpdate, isUpdate ? QByteArray() : m_pad->capturePng());
}

// `png` is taken by value: the argument is a temporary, and a reference to it would dangle after
// the first wait.
QCoro::Task<void> MedicalHistory::runSave(bool isUpdate, QByteArray png)
{
    PageGuard<MedicalHistory> page(this);
    if (isUpdate)
        co_await m_state->updateMedicalHistory(m_pxID);
    else
        co_await m_state->insertMedicalHistory(m_pxID, std::move(png));
    // The page may have been closed during the wait, so its flag is touched through the guard
    // alone.
    if (page)
        page->m_saving = false;
}

// The page as it stands is what is printed, an administrator's edits not
// yet sent with UPDATE included.
void MedicalHistory::sendPdf()
{
    FormExport::Request request;
    request.description = &m_state->description();
    request.pxName = m_pxName;
    request.printsSignDate = false;
    request.signatures = m_state->storedSignatures;
    const MedicalHistoryState *state = m_state;
    // Captures the state's pointer and not a copy, so the blocks show the answers as they are when
    // the function runs.
    request.pages = [state](const FormPdf &pdf) { return QList<QList<Pdf::BlockPtr>>{MedicalHistoryPdf::blocks(*state, pdf)}; };
    FormExport::sendPdf(this, m_pxEmail, request);
}
