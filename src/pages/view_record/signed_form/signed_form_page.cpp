/*
 * Shows a patient's form for signing or as signed, and saves or exports it. The page follows a
 * SignedFormState: its changed signal runs redraw, which picks the head's action and the body,
 * while inputs write what is typed back into the state. buildContent fills the body through
 * FormContent and marks the place of the signature row. The row is made separately, because it
 * needs the answer of the read, whereas the texts may be built ahead of it. save captures the pads
 * for runSave; sendPdf passes the stored values to FormExport.
 */
#include "pages/view_record/signed_form/signed_form_page.h"

#include "pages/view_record/signed_form/form_export.h"
#include "pages/view_record/signed_form/form_frame.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_background.h"
#include "utils/page_guard.h"
#include "utils/signature_pad.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>


namespace {

// Indexes of the pages in m_action. They hold only while the pages are added in this order: the
// spinner in the constructor, the other three in addActions.
enum ActionSlot { ActionSpinner, ActionEmail, ActionSave, ActionNone };
enum BodyPage { BodySpinner, BodyContent };

// Eats what a locked input would act on; painting and the rest go through.
// A wheel turn is refused as an input refuses what it has no use for, so
// that it goes on to the page under the input and scrolls it.
class InputLock final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Wheel:
            // Both steps are needed: returning true keeps the turn from the input, and the ignored
            // flag makes Qt offer the event to the parent widget next.
            event->ignore();
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::InputMethod:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::ContextMenu:
        // A line edit also takes text dropped on it, so refusing the keys alone would not keep its
        // value.
        case QEvent::Drop:
        case QEvent::DragEnter:
        case QEvent::DragMove:
            return true;
        default:
            return false;
        }
    }
};

QPalette textColour(QPalette palette, const QColor &colour)
{
    // A QLabel draws its text in WindowText, input fields use Text; setting both makes the palette
    // fit either.
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    return palette;
}

QLabel *label(QWidget *parent, const QString &text, const QFont &font, const QColor &colour,
              Qt::Alignment alignment = Qt::AlignLeft)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setPalette(textColour(l->palette(), colour));
    l->setAlignment(alignment);
    l->setWordWrap(true);
    // By default a QLabel guesses the format, and a name or text holding something like "<b>"
    // would be shown as rich text, not as written.
    l->setTextFormat(Qt::PlainText);
    return l;
}

// One line of text that ends in "…" where its width runs out; text() stays
// whole.
class ElidingLabel final : public QLabel {
public:
    using QLabel::QLabel;
    // A minimum width of 0 lets the layout make the label narrower than its text. With QLabel's
    // own minimum the row would be forced wider and nothing would ever be elided.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::WindowText));
        const QRect box = contentsRect();
        // The cut is worked out at each paint from the current width and font, so a resize or a
        // later setFont needs no further step.
        painter.drawText(box, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
    }
};

QLabel *elidedLabel(QWidget *parent, const QString &text, const QFont &font, const QColor &colour)
{
    auto *l = new ElidingLabel(text, parent);
    l->setFont(font);
    l->setPalette(textColour(l->palette(), colour));
    l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    l->setTextFormat(Qt::PlainText);
    return l;
}

QWidget *line(QWidget *parent, int thickness)
{
    return FormFrame::line(parent, thickness);
}

// A column of the signature row: its content, 3 (or, for the name and the
// date, the content's own gap above), a divider, 2, the caption, 15.
QWidget *captionedColumn(QWidget *parent, const QFont &font, int width, QWidget *content, int gapAbove,
                         const QString &caption)
{
    auto *column = new QWidget(parent);
    column->setFixedWidth(width);
    auto *v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    // The content is centred at its own width, while the divider, added without an alignment, runs
    // across the whole column.
    v->addWidget(content, 0, Qt::AlignHCenter);
    v->addSpacing(gapAbove);
    v->addWidget(line(column, 1));
    v->addSpacing(2);
    auto *c = label(column, caption, font, AppColors::mainColor, Qt::AlignHCenter);
    c->setObjectName(QStringLiteral("caption"));
    v->addWidget(c);
    v->addSpacing(15);
    return column;
}

// The name and date columns: their text stands 83 pixels down in a 150 x 20
// box, level with the bottom of the pad.
QWidget *sideColumn(QWidget *parent, const QFont &font, const QString &name, const QString &text,
                    const QString &caption)
{
    auto *box = new QWidget(parent);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addSpacing(83);
    auto *t = label(box, text, font, AppColors::mainColor, Qt::AlignCenter);
    t->setObjectName(name);
    // Only the height's minimum is set: a long name wraps at 150 and the box grows beyond 20.
    t->setMinimumSize(150, 20);
    t->setFixedWidth(150);
    v->addWidget(t);
    return captionedColumn(parent, font, 150, box, 0, caption);
}

} // namespace

// --- Content -------------------------------------------------------------------

QWidget *FormContent::parentWidget() const
{
    // buildBody creates the layout on m_content, so this is the content widget, and what is
    // created under it is deleted with it.
    return m_layout->parentWidget();
}

QLabel *FormContent::heading(const QString &text)
{
    // An elided heading stays on one line however narrow the page is; the other kind wraps and
    // grows in height.
    QLabel *l = m_page->description().headingsElided
                    ? elidedLabel(parentWidget(), text, m_page->headingStyle(), AppColors::black)
                    : label(parentWidget(), text, m_page->headingStyle(), AppColors::black);
    m_layout->addWidget(l);
    return l;
}

QLabel *FormContent::paragraph(const QString &text)
{
    QLabel *l = label(parentWidget(), text, m_page->bodyStyle(), AppColors::black);
    m_layout->addWidget(l);
    return l;
}

void FormContent::gap(int pixels)
{
    m_layout->addSpacing(pixels);
}

void FormContent::add(QWidget *widget, Qt::Alignment alignment)
{
    widget->setParent(parentWidget());
    m_layout->addWidget(widget, 0, alignment);
}

QLineEdit *FormContent::input(const QString &column, int width)
{
    QLineEdit *edit = makeInput(column, width, parentWidget());
    m_layout->addWidget(edit, 0, Qt::AlignLeft);
    return edit;
}

QLineEdit *FormContent::makeInput(const QString &column, int width, QWidget *parent)
{
    SignedFormState *state = m_page->formState();
    // The field starts from the state, so a content built anew shows what was typed before; an
    // unknown column gives an empty field. The text is set before the connection exists, so this
    // first filling emits no inputChanged.
    auto *edit = new QLineEdit(state->texts.value(column), parent);
    edit->setObjectName(column);
    edit->setFont(m_page->bodyStyle());
    edit->setFixedWidth(width);
    // Every change, a filter's cut included, and read from the field: a
    // filter's cut may arrive inside the change it cuts.
    QObject::connect(edit, &QLineEdit::textChanged, state, [state, edit, column] {
        // The text has to be stored before the signal goes out: followingParagraph reads it from
        // the state again and would otherwise compose from the old value.
        state->texts[column] = edit->text();
        Q_EMIT state->inputChanged(column);
    });
    // Tested once, when the field is made. A content with such fields therefore has to be built
    // after the read, which is what redraw and prebuildBody do when contentReadsLoad is true.
    if (state->hasRecord)
        SignedFormPage::lock(edit);
    return edit;
}

QLineEdit *FormContent::labelledInput(const QString &text, const QString &column, int width)
{
    auto *row = new QWidget(parentWidget());
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(label(row, text, m_page->bodyStyle(), AppColors::black), 0, Qt::AlignVCenter);
    m_layout->addWidget(row);
    QLineEdit *edit = makeInput(column, width, row);
    h->addWidget(edit, 0, Qt::AlignVCenter);
    // The stretch takes the free width, so the text and its field stay together at the left.
    h->addStretch(1);
    // Grey 500 underline, grey 700 while focused.
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid %1; padding: 1px 0;"
                                       " background: transparent; } QLineEdit:focus { border-bottom-color: #616161; }")
                            .arg(AppColors::css(AppColors::grey)));
    return edit;
}

QLabel *FormContent::followingParagraph(const QString &column, std::function<QString(const QString &)> compose)
{
    SignedFormState *state = m_page->formState();
    // compose is called for the first text here, before the lambda below takes it over by
    // std::move.
    QLabel *l = paragraph(compose(state->texts.value(column)));
    // With the label as context the connection ends when the label is deleted. The state outlives
    // a content that is rebuilt, and without the context its next signal would write to a deleted
    // label.
    QObject::connect(state, &SignedFormState::inputChanged, l,
                     [l, state, column, compose = std::move(compose)](const QString &changed) {
                         if (changed == column)
                             l->setText(compose(state->texts.value(column)));
                     });
    return l;
}

void FormContent::signatureRow()
{
    // Only the place is noted: with 4 items in the layout the index is 4, and what the form adds
    // later comes after it. While the read is out nothing is inserted; redraw places the row once
    // the answer is in.
    m_page->m_rowIndex = int(m_layout->count());
    if (!m_page->m_state->isLoading)
        m_page->placeSignatureRow();
}

// --- Frame -----------------------------------------------------------------------

SignedFormPage::SignedFormPage(SignedFormState *state, QWidget *parent) : QWidget(parent), m_state(state)
{
    m_state->attachTo(this);
    setObjectName(QStringLiteral("signedFormPage"));

    QVBoxLayout *column = whitePageColumn(this);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(5, 7, 25, 0);
    header->setSpacing(0);
    QToolButton *back = FormFrame::backArrow(this);
    connect(back, &QToolButton::clicked, this, &SignedFormPage::goBack);
    header->addWidget(back);
    header->addSpacing(5);
    // Its font follows the form's heading style, known once the form's page
    // is whole (see showEvent).
    m_title = label(this, description().title, Fonts::poppins(23), AppColors::mainColor);
    m_title->setObjectName(QStringLiteral("formTitle"));
    m_title->setWordWrap(false);
    header->addWidget(m_title, 1);

    m_action = new QStackedWidget(this);
    m_action->setObjectName(QStringLiteral("actionSlot"));
    // The rest of the slot waits for the read to be out: it is added when
    // the page shows, before its first frame (addActions).
    m_action->addWidget(FormFrame::spinnerCell(m_action, QStringLiteral("actionSpinner"), 40));
    // The width stays the same whichever page shows, the spinner's cell being 40 + 20 + 40 = 100
    // as well, so the title does not move when the action changes.
    m_action->setFixedWidth(100);
    // The rows of the head, top to bottom; the action slot ends the title's
    // row unless the form gives it a second row under the title.
    QList<QHBoxLayout *> rows{header};
    QHBoxLayout *actionRow = header;
    const HeadName headName = description().headName;
    if (headName != HeadName::None) {
        // Its font follows the heading style too (see showEvent).
        m_headName = elidedLabel(this, patient().pxName, Fonts::poppins(18), AppColors::black);
        m_headName->setObjectName(QStringLiteral("headName"));
        if (headName == HeadName::BeforeAction) {
            // The title gives up its stretch and keeps its own width. The name takes the free room
            // instead and is elided when that runs out.
            m_title->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            header->setStretch(header->indexOf(m_title), 0);
            header->addSpacing(10);
            m_headName->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            header->addWidget(m_headName, 1);
            header->addSpacing(description().headNameGap);
        } else {
            auto *nameRow = new QHBoxLayout;
            nameRow->setContentsMargins(25, 0, 25, 0);
            nameRow->setSpacing(0);
            nameRow->addWidget(m_headName, 1);
            rows << nameRow;
            if (headName == HeadName::UnderTitleBeforeAction)
                actionRow = nameRow;
        }
    }
    actionRow->addWidget(m_action, 0, Qt::AlignVCenter);
    for (QHBoxLayout *row : rows)
        column->addLayout(row);
    column->addWidget(line(this, 2));

    m_body = FormFrame::body(this);
    column->addWidget(m_body, 1);

    connect(m_state, &SignedFormState::changed, this, &SignedFormPage::redraw);
    // While the state is loading this just shows the two spinners: m_content is still null, so
    // there is no old content to put away.
    redraw();
    // Once the form's page is whole and shown, the read already out.
    QTimer::singleShot(0, this, &SignedFormPage::prebuildBody);
}

SignedFormPage::~SignedFormPage()
{
    if (!description().clearPadsOnClose)
        return;
    // The pads still exist at this point, as QWidget deletes its children only after this body has
    // run. Entries of signed pads are null and are passed over.
    for (const QPointer<SignaturePad> &pad : m_pads) {
        if (pad)
            pad->clear();
    }
}

void SignedFormPage::showEvent(QShowEvent *event)
{
    // redraw may have added the actions already, and the page may be shown more than once;
    // addActions returns at once in both cases.
    addActions();
    m_title->setFont(titleStyle());
    if (m_headName) {
        QFont name = headingStyle();
        name.setPixelSize(18);
        m_headName->setFont(name);
    }
    QWidget::showEvent(event);
}

QFont SignedFormPage::headingStyle() const
{
    return Fonts::poppins(18);
}

QFont SignedFormPage::titleStyle() const
{
    // Taken from headingStyle, so a change of family or weight there reaches the title too; only
    // the size is fixed here.
    QFont title = headingStyle();
    title.setPixelSize(23);
    return title;
}

QFont SignedFormPage::bodyStyle() const
{
    return Fonts::poppins(16);
}

QList<SignaturePad *> SignedFormPage::pads() const
{
    // The result is shorter than m_pads when some pads are signed: with the first of two signed,
    // the second stands at index 0. An index into it is therefore no pad number.
    QList<SignaturePad *> shown;
    for (const QPointer<SignaturePad> &pad : m_pads) {
        if (pad)
            shown << pad.data();
    }
    return shown;
}

void SignedFormPage::lock(QWidget *input)
{
    // NoFocus keeps Tab and clicks from giving the input the focus; the filter stops the events
    // that still arrive. The input owns the filter, so the two go together.
    input->setFocusPolicy(Qt::NoFocus);
    input->installEventFilter(new InputLock(input));
}

void SignedFormPage::addActions()
{
    // With the spinner alone the count is 1, which is not above ActionEmail, and the pages are
    // added. Afterwards it is 4, and further calls return here.
    if (m_action->count() > ActionEmail)
        return;
    QToolButton *email = FormFrame::emailIcon(m_action);
    email->setFixedWidth(100);
    connect(email, &QToolButton::clicked, this, &SignedFormPage::sendPdf);
    m_action->addWidget(email);
    QPushButton *saveButton = FormFrame::actionButton(QStringLiteral("Save"), m_action);
    saveButton->setFixedWidth(100);
    connect(saveButton, &QPushButton::clicked, this, &SignedFormPage::save);
    m_action->addWidget(saveButton);
    // The empty page for ActionNone: a stacked widget shows one of its pages at any time, so
    // showing no action takes a page too.
    m_action->addWidget(new QWidget(m_action));
}

void SignedFormPage::redraw()
{
    // The answer may arrive before the page is first shown. Without the pages setCurrentIndex
    // would find nothing at the index and leave the spinner standing.
    if (!m_state->isLoading)
        addActions();
    if (m_state->isLoading)
        m_action->setCurrentIndex(ActionSpinner);
    else if (notApplicableText())
        m_action->setCurrentIndex(ActionNone);
    else
        m_action->setCurrentIndex(m_state->hasRecord ? ActionEmail : ActionSave);

    auto *scroll = static_cast<QScrollArea *>(m_body->widget(BodyContent));
    if (m_state->isLoading) {
        // The body gives way to the spinner: the pads go with it.
        m_body->setCurrentIndex(BodySpinner);
        // A content that does not depend on the read stays and loses just its signature row;
        // m_rowIndex is kept, so the next row goes to the same place. A content that does depend
        // on it is thrown away whole in the other branch.
        if (m_content && !contentReadsLoad()) {
            dropSignatureRow();
            // It comes back at its top, as a content built anew does.
            scroll->verticalScrollBar()->setValue(0);
        } else if (m_content) {
            // takeWidget hands the content back to the caller, so it has to be deleted here.
            // deleteLater waits until an event that one of its widgets may still be handling is
            // over.
            scroll->takeWidget();
            m_content->deleteLater();
            m_content = nullptr;
            // The row and the pads go with the content, so nothing may point to them any longer;
            // an index of -1 says that no row has been asked for.
            m_signatureRow = nullptr;
            m_rowIndex = -1;
            m_pads.clear();
        }
        return;
    }
    // With no content the body is built, row included if the form asks for one. A content kept or
    // built ahead only gets its row. If the row is there too nothing is touched, so a further
    // changed signal does not wipe strokes already drawn.
    if (!m_content)
        buildBody();
    else if (!m_signatureRow && m_rowIndex >= 0)
        placeSignatureRow();
    m_body->setCurrentIndex(BodyContent);
}

void SignedFormPage::prebuildBody()
{
    // By the time the timer fires the answer may be in and the body built by redraw. A content
    // that reads the load is not built ahead either, since its values are not there yet.
    if (!m_state->isLoading || m_content || contentReadsLoad())
        return;
    // The state is still loading here, so a call of signatureRow notes its index and builds no
    // row.
    buildBody();
    // A page that is not visible may not have its final width yet, and texts measured now would
    // have to be measured again.
    if (!isVisible())
        return;
    // Shown and hidden again before anything is painted: the texts are laid
    // out at the body's width now, and showing them at the answer reuses
    // those measures.
    m_body->setCurrentIndex(BodyContent);
    m_body->setCurrentIndex(BodySpinner);
}

void SignedFormPage::buildBody()
{
    m_content = new QWidget;
    m_content->setObjectName(QStringLiteral("formContent"));
    m_content->setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(m_content);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(0);
    // These are reset before buildContent and not after it: signatureRow sets m_rowIndex during
    // that call and, with the answer in, fills m_pads and m_signatureRow as well.
    m_pads.clear();
    m_signatureRow = nullptr;
    m_rowIndex = -1;
    if (const std::optional<QString> text = notApplicableText()) {
        // Together with the stretch added after the branches this centres the notice in height. A
        // form's content has only the lower stretch and stays at the top.
        layout->addStretch(1);
        QLabel *notice = label(m_content, *text, bodyStyle(), AppColors::black, Qt::AlignCenter);
        notice->setObjectName(QStringLiteral("notApplicable"));
        layout->addWidget(notice);
    } else {
        // The helper lives for this call only, so a form may keep the widgets it returns but not
        // the helper itself.
        FormContent content(this, layout);
        buildContent(content);
    }
    layout->addStretch(1);
    // Set once the layout is complete; from here on the scroll area owns the content.
    static_cast<QScrollArea *>(m_body->widget(BodyContent))->setWidget(m_content);
}

// Goes from left to right: the name block if there is one, a column and a clear box per pad, then
// the date. It needs the answer of the read, because storedSignatures decides for each pad between
// a picture and a live pad.
QWidget *SignedFormPage::buildSignatureRow()
{
    auto *row = new QWidget(m_content);
    row->setObjectName(QStringLiteral("signatureRow"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    const Qt::Alignment along = description().rowAlignment & Qt::AlignTop ? Qt::AlignTop : Qt::AlignBottom;
    // An item brings the stretch in front of it; the one at the very end of the row is added after
    // the date.
    auto item = [h, along](QWidget *w) {
        h->addStretch(1);
        h->addWidget(w, 0, along);
    };
    // The frame's own row, the one with the name block, spreads its items
    // evenly with fixed spaces between them; a row a form arranges itself
    // spreads them around the width (twice the free room between two items
    // as at either end) and has no fixed spaces.
    const bool framesRow = description().nameBlock;
    // In a form's own row the pixels are ignored and this stretch joins the one item adds, which
    // makes two shares between items against one at either end.
    auto space = [h, framesRow](int pixels) {
        if (framesRow)
            h->addSpacing(pixels);
        else
            h->addStretch(1);
    };

    if (description().nameBlock) {
        item(sideColumn(row, bodyStyle(), QStringLiteral("nameText"), patient().pxName, QStringLiteral("Patient Name")));
        space(60);
    }
    for (qsizetype i = 0; i < description().pads.size(); ++i) {
        if (i > 0)
            space(20);
        QWidget *signature = nullptr;
        QToolButton *clear = nullptr;
        // An index past the end of the stored list gives no value and counts as unsigned.
        if (const std::optional<QByteArray> &stored = m_state->storedSignatures.value(i)) {
            // save leaves pictures paired with their PNG bytes. Equal bytes mean the same picture,
            // so the row that follows a save can show it without decoding; otherwise the stored
            // bytes are decoded.
            const auto saved = std::find_if(m_savedPictures.cbegin(), m_savedPictures.cend(),
                                            [&stored](const auto &p) { return p.first == *stored; });
            signature = saved != m_savedPictures.cend() ? FormFrame::storedSignature(row, saved->second)
                                                        : FormFrame::storedSignature(row, *stored);
        } else {
            auto *pad = new SignaturePad(row);
            pad->setObjectName(QStringLiteral("signaturePad%1").arg(i));
            m_pads << pad;
            clear = FormFrame::clearButton(row, pad);
            clear->setObjectName(QStringLiteral("clearButton%1").arg(i));
            signature = pad;
        }
        // A signed pad takes its place as a null entry. Index i then means the same pad in m_pads,
        // storedSignatures and description().pads, and save relies on that.
        if (!clear)
            m_pads << nullptr;
        item(captionedColumn(row, bodyStyle(), SignaturePad::padWidth, signature, 3, description().pads[i].caption));
        // Beside the pad its clear button, level with the pad's top in a row
        // aligned at its tops; an empty box once signed.
        auto *box = new QWidget(row);
        // The box is 48 wide with or without a button, so the columns do not shift once a pad is
        // signed.
        box->setFixedWidth(8 + 40);
        auto *b = new QHBoxLayout(box);
        b->setContentsMargins(8, 0, 0, 0);
        if (clear)
            b->addWidget(clear);
        h->addWidget(box, 0, along == Qt::AlignTop ? Qt::AlignTop : Qt::AlignVCenter);
    }
    space(20);
    item(sideColumn(row, bodyStyle(), QStringLiteral("signDateText"),
                    Format::dateTime(m_state->shownDate(), QStringLiteral("MMM dd, yyyy")), QStringLiteral("Date")));
    h->addStretch(1);
    return row;
}

void SignedFormPage::placeSignatureRow()
{
    m_signatureRow = buildSignatureRow();
    // The items the form added after asking for the row move down by one, so the row lands where
    // it was asked for although it comes last.
    static_cast<QVBoxLayout *>(m_content->layout())->insertWidget(m_rowIndex, m_signatureRow);
}

void SignedFormPage::dropSignatureRow()
{
    if (!m_signatureRow)
        return;
    // Out of the page at once, as a content taken away; deleted later.
    m_signatureRow->setParent(nullptr);
    m_signatureRow->deleteLater();
    m_signatureRow = nullptr;
    m_pads.clear();
}

void SignedFormPage::goBack()
{
    // A page that stands in no navigator has nowhere to return to, and the press does nothing.
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}

// Checks the inputs and the pads, captures the images, and only then starts the insert. A refusal
// at any stage shows one message and leaves what was typed and drawn as it is.
void SignedFormPage::save()
{
    // One save at a time: the guard is set on the press itself.
    if (m_saving || m_state->isLoading || m_state->hasRecord || notApplicableText())
        return;
    m_saving = true;
    // Refusals after this point have to go through here: a plain return would leave m_saving set,
    // and further presses would be ignored.
    auto refuse = [this](const QString &message) {
        SnackBar::show(this, message);
        m_saving = false;
    };
    // The flag decides which message wins when both an input and a pad fail; checkInputs runs once
    // at most in either order.
    if (description().inputsCheckedFirst) {
        if (const std::optional<QString> refusal = checkInputs())
            return refuse(*refusal);
    }
    // A pad passes with a stored signature or with a stroke on it. The pointer is tested before
    // holdsStroke because the entry of a signed pad is null.
    for (qsizetype i = 0; i < m_pads.size(); ++i) {
        const bool stored = m_state->storedSignatures.value(i).has_value();
        if (!stored && !(m_pads[i] && m_pads[i]->holdsStroke()))
            return refuse(description().padMissingMessage());
    }
    if (!description().inputsCheckedFirst) {
        if (const std::optional<QString> refusal = checkInputs())
            return refuse(*refusal);
    }
    // The images are taken before the insert starts, since a redraw while the state is loading
    // drops the row and its pads. A pad already signed contributes its stored bytes.
    QList<QByteArray> images;
    for (qsizetype i = 0; i < m_pads.size(); ++i)
        images << (m_pads[i] ? m_pads[i]->capturePng() : m_state->storedSignatures.value(i).value_or(QByteArray()));
    runSave(images);
    // The pictures are decoded after the press has been handled, so they do not hold it up. With
    // the page as context the call is dropped if the page is gone; a row built before the pictures
    // are ready decodes the bytes itself.
    QTimer::singleShot(0, this, [this, images] {
        m_savedPictures.clear();
        for (const QByteArray &png : images)
            m_savedPictures.append({png, FormFrame::signaturePicture(png)});
    });
}

// The list comes by value because a coroutine keeps its parameters in its own frame; a reference
// to the list in save would dangle once save returns during the wait.
QCoro::Task<void> SignedFormPage::runSave(QList<QByteArray> images)
{
    // The page may be closed while the insert runs. After the wait no member may be touched before
    // the guard has been asked.
    PageGuard<SignedFormPage> page(this);
    co_await m_state->insertForm(patient().pxID, std::move(images));
    if (page)
        page->m_saving = false;
}

void SignedFormPage::sendPdf()
{
    // The request only borrows: it points to the description and its pages function captures this.
    // That holds because the export runs to its end within the call and keeps nothing of it.
    FormExport::Request request;
    request.description = &description();
    request.pxName = patient().pxName;
    // printsSignDate keeps its default of true, so a state without a sign date ends in the
    // export's error message.
    request.signDate = m_state->signDate;
    request.signatures = m_state->storedSignatures;
    request.pages = [this](const FormPdf &pdf) { return pdfPages(pdf); };
    FormExport::sendPdf(this, patient().pxEmail, request);
}
