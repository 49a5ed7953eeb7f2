/*
 * Draws the questionnaire as widgets and keeps them in step with the state. build() has walk()
 * call the item methods, which append rows to the page's column and record the radios and
 * follow-up lines, and then refresh() sets those controls from the state. A tap changes the state
 * first and then calls refresh(), so a radio shows the stored answer and not its own. Typed text
 * goes directly to the state. Each control that takes input passes through input(), which locks it
 * on a locked form.
 */
#include "pages/view_record/dental_forms/medical_history_screen.h"

#include "pages/view_record/dental_forms/medical_history_state.h"
#include "pages/view_record/signed_form/signed_form_page.h"
#include "utils/app_colors.h"
#include "utils/fonts.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QVBoxLayout>

#include <functional>

using namespace MedicalHistoryColumns;

namespace {

const QColor kGrey700 = QColor::fromRgba(0xFF616161u);
constexpr int kIndent = 35;

// A label in the base style that ends in "…" where its room runs out and,
// when given an action, acts on a tap.
class TapLabel final : public QLabel {
public:
    // Without an action the label is only text and keeps the normal cursor, as the questions and
    // headings do.
    TapLabel(const QString &text, QWidget *parent, std::function<void()> onTap = {})
        : QLabel(text, parent), m_onTap(std::move(onTap))
    {
        setFont(MedicalHistoryScreen::baseStyle());
        // paintEvent() draws the text literally, so the size hint must not be worked out from it
        // as rich text.
        setTextFormat(Qt::PlainText);
        if (m_onTap)
            setCursor(Qt::PointingHandCursor);
    }

    // A minimum width of 0 lets the layout squeeze the label below its text, and paintEvent() then
    // shortens it. The height stays as QLabel gives it.
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(AppColors::black);
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text(), Qt::ElideRight, width()));
    }
    // Acts on the release, and only inside the label, so a press dragged off it does nothing.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

// The name becomes the object name, for example "goodHealthYes" for an answer or "diabetes" for a
// mark.
QRadioButton *radio(QWidget *parent, const QString &name)
{
    auto *r = new QRadioButton(parent);
    r->setObjectName(name);
    // Checked only as the state says: the handlers set it after each tap.
    r->setAutoExclusive(false);
    r->setCursor(Qt::PointingHandCursor);
    // 14 of width plus a border of 2 on both sides make 18, so a radius of 9 gives a circle. The
    // gradient draws the dot out to about half the radius and white beyond it; every %1 takes the
    // same colour.
    r->setStyleSheet(QStringLiteral("QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px;"
                                    " border: 2px solid %1; background: white; }"
                                    "QRadioButton::indicator:checked { background: qradialgradient(cx:0.5, cy:0.5,"
                                    " radius:0.5, fx:0.5, fy:0.5, stop:0 %1, stop:0.5 %1, stop:0.56 white); }")
                         .arg(AppColors::css(AppColors::mainColorFix)));
    return r;
}

QHBoxLayout *rowLayout(QWidget *row)
{
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    return h;
}

} // namespace

// The screen is a child of the widget that holds the column and is deleted with it, so the column
// must already be set on a widget. The state is kept as a plain pointer that the handlers use
// later, so it must live as long as the controls.
MedicalHistoryScreen::MedicalHistoryScreen(MedicalHistoryState *state, QVBoxLayout *column, bool locked)
    : QObject(column->parentWidget()), m_state(state), m_column(column), m_locked(locked)
{
}

QFont MedicalHistoryScreen::baseStyle()
{
    return Fonts::poppins(16);
}

// refresh() has to come last: it only reaches controls the walk has recorded, and by then the
// follow-up boxes have their parent, so showing one does not open it as a window.
void MedicalHistoryScreen::build()
{
    walk(*this);
    refresh();
}

// Copies the state to the controls. setChecked() does not emit clicked and setText() does not emit
// textEdited, so nothing here runs a handler or writes back to the state.
void MedicalHistoryScreen::refresh()
{
    // An unanswered question matches neither value, so both of its radios are off.
    for (auto it = m_pairs.cbegin(); it != m_pairs.cend(); ++it) {
        it->yes->setChecked(m_state->answer(it.key()) == Answer::Yes);
        it->no->setChecked(m_state->answer(it.key()) == Answer::No);
    }
    for (auto it = m_marks.cbegin(); it != m_marks.cend(); ++it)
        it.value()->setChecked(m_state->answer(it.key()) == Answer::Yes);
    for (const FollowUp &f : m_followUps) {
        const QString text = m_state->texts.value(f.column);
        // Set only when it differs, since setText() moves the cursor to the end. Only the
        // follow-up fields are read back here; the others take their text once, when textField()
        // makes them.
        if (f.edit->text() != text)
            f.edit->setText(text);
        // The "If so" line shows only after a yes, so choosing no hides it at once.
        f.row->setVisible(m_state->answer(f.question) == Answer::Yes);
    }
}

// --- The questionnaire's items -------------------------------------------------

void MedicalHistoryScreen::physician(const Column &text)
{
    auto *row = new QWidget(m_column->parentWidget());
    QHBoxLayout *h = rowLayout(row);
    h->addWidget(new TapLabel(text.screenLabel, row));
    // Width 0 with a stretch of 1 lets the field take the rest of the line.
    h->addWidget(textField(row, text.name, 0), 1);
    add(row);
    m_column->addSpacing(10);
}

// Question 2 gives a row named "medTreatmentRow" and under it an indented one named
// "treatmentTextRow".
void MedicalHistoryScreen::question(const Column &answer, const Column *followUp)
{
    add(pairRow(m_column->parentWidget(), answer));
    if (!followUp)
        return;
    auto *row = new QWidget(m_column->parentWidget());
    row->setObjectName(followUp->name + QStringLiteral("Row"));
    QHBoxLayout *h = rowLayout(row);
    h->addWidget(new TapLabel(followUp->screenLabel, row));
    QLineEdit *edit = textField(row, followUp->name, 0);
    h->addWidget(edit, 1);
    QWidget *box = indented(row);
    // Keeps the outer box, not the inner row, so that hiding it removes the indentation as well
    // and the layout closes the gap.
    m_followUps.append({answer.name, followUp->name, box, edit});
    add(box);
}

void MedicalHistoryScreen::allergies(const QList<QList<const Column *>> &columns, const Column &otherText)
{
    add(heading(allergyHeading()));
    add(indented(markColumns(columns, &otherText)));
}

void MedicalHistoryScreen::field(const Column &text)
{
    auto *row = new QWidget(m_column->parentWidget());
    QHBoxLayout *h = rowLayout(row);
    h->addWidget(new TapLabel(text.screenLabel, row));
    h->addSpacing(8);
    h->addWidget(textField(row, text.name, 150));
    // The field has a fixed width of 150, so this stretch takes the rest and keeps label and field
    // at the left.
    h->addStretch(1);
    add(row);
}

void MedicalHistoryScreen::womenOnly(const QList<const Column *> &questions)
{
    add(heading(womenHeading()));
    // The rows are made without a parent because indented() gives them one.
    for (const Column *q : questions)
        add(indented(pairRow(nullptr, *q)));
}

void MedicalHistoryScreen::conditions(const QList<QList<const Column *>> &columns)
{
    add(heading(conditionHeading()));
    add(indented(markColumns(columns, nullptr)));
    m_column->addSpacing(30);
}

// --- Controls -------------------------------------------------------------------

// The question at the left; at the right a radio and "Yes", 40, a radio and
// "No", and 30 of margin.
QWidget *MedicalHistoryScreen::pairRow(QWidget *parent, const Column &question)
{
    auto *row = new QWidget(parent);
    row->setObjectName(question.name + QStringLiteral("Row"));
    QHBoxLayout *h = rowLayout(row);
    h->addWidget(new TapLabel(question.screenLabel, row), 1);
    MedicalHistoryState *state = m_state;
    // The handlers run long after this call, so they hold the name by value; the reference to the
    // column is not needed then.
    const QString name = question.name;
    Pair pair{};
    for (const Answer value : {Answer::Yes, Answer::No}) {
        const QString word = value == Answer::Yes ? QStringLiteral("Yes") : QStringLiteral("No");
        QRadioButton *button = radio(row, name + word);
        // A tap on the chosen radio changes nothing; a tap on its word sets
        // the answer again.
        QObject::connect(button, &QAbstractButton::clicked, row, [this, state, name, value] {
            if (state->answer(name) != value)
                state->choose(name, value);
            // Needed even when the answer stays the same: a radio that is not exclusive switches
            // itself off when tapped while on, and this puts the dot back.
            refresh();
        });
        auto *label = new TapLabel(word, row, [this, state, name, value] {
            state->choose(name, value);
            refresh();
        });
        label->setObjectName(name + word + QStringLiteral("Word"));
        // The 40 stands between the word "Yes" and the radio of "No".
        if (value == Answer::No)
            h->addSpacing(40);
        h->addWidget(input(button));
        h->addWidget(input(label));
        (value == Answer::Yes ? pair.yes : pair.no) = button;
    }
    h->addSpacing(30);
    // Keyed by column name, which is how refresh() finds the answer for both radios.
    m_pairs.insert(name, pair);
    return row;
}

// A radio that may be taken off again and its label; either moves the
// answer one step (unanswered or no to yes, yes to no), whatever the radio
// itself reports.
QWidget *MedicalHistoryScreen::markRow(QWidget *parent, const Column &mark)
{
    auto *row = new QWidget(parent);
    QHBoxLayout *h = rowLayout(row);
    MedicalHistoryState *state = m_state;
    const QString name = mark.name;
    // Shared by the radio and its label, so both do the same. The radio has already flipped when
    // clicked arrives, and refresh() sets it to the state's answer.
    auto toggle = [this, state, name] {
        state->toggle(name);
        refresh();
    };
    QRadioButton *button = radio(row, name);
    QObject::connect(button, &QAbstractButton::clicked, row, toggle);
    auto *label = new TapLabel(mark.screenLabel, row, toggle);
    label->setObjectName(name + QStringLiteral("Label"));
    h->addWidget(input(button));
    h->addWidget(input(label));
    m_marks.insert(name, button);
    return row;
}

// Columns of marks spread evenly across the row, their lines level across
// the columns; the other allergy's field stands 8 beside the last mark, its
// line as tall as the field and the marks beside it centred on it.
QWidget *MedicalHistoryScreen::markColumns(const QList<QList<const Column *>> &columns, const Column *otherText)
{
    // Has no parent yet; indented() takes it over.
    auto *block = new QWidget;
    auto *grid = new QGridLayout(block);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(4);
    // Free space before, between and after the columns, in equal shares.
    for (qsizetype c = 0; c <= columns.size(); ++c) {
        grid->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, int(2 * c));
        grid->setColumnStretch(int(2 * c), 1);
    }
    for (qsizetype c = 0; c < columns.size(); ++c) {
        for (qsizetype i = 0; i < columns[c].size(); ++i) {
            QWidget *row = markRow(block, *columns[c][i]);
            // The last mark of the last column: for the allergies c = 2 and i = 1, the mark
            // "Others".
            const bool last = c == columns.size() - 1 && i == columns[c].size() - 1;
            if (otherText && last) {
                // The cast holds because markRow() builds its row with rowLayout(), which makes a
                // QHBoxLayout.
                auto *line = static_cast<QHBoxLayout *>(row->layout());
                line->addSpacing(8);
                line->addWidget(textField(row, otherText->name, 150));
            }
            // The place in the list is the grid row, so marks with the same index stand level even
            // if one of them is made taller by the text field.
            grid->addWidget(row, int(i), int(2 * c + 1), Qt::AlignLeft | Qt::AlignVCenter);
        }
    }
    return block;
}

// Compact, 7 of padding, an underline grey 500 that turns grey 700 with the
// focus; no limit, no filter. What is typed goes to the state as typed.
QLineEdit *MedicalHistoryScreen::textField(QWidget *parent, const QString &column, int width)
{
    auto *edit = new QLineEdit(m_state->texts.value(column), parent);
    edit->setObjectName(column);
    edit->setFont(baseStyle());
    if (width > 0) {
        edit->setFixedWidth(width);
        edit->setAlignment(Qt::AlignCenter);
    }
    edit->setStyleSheet(QStringLiteral("QLineEdit { border: none; border-bottom: 1px solid %1; padding: 7px;"
                                       " background: transparent; color: black; }"
                                       "QLineEdit:focus { border-bottom: 1px solid %2; }")
                            .arg(AppColors::css(AppColors::grey), AppColors::css(kGrey700)));
    MedicalHistoryState *state = m_state;
    // textEdited comes only from the user's typing, not from setText() in refresh(). No refresh
    // follows, as no other control depends on a text.
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [state, column](const QString &text) { state->texts[column] = text; });
    input(edit);
    return edit;
}

QWidget *MedicalHistoryScreen::heading(const QString &text)
{
    return new TapLabel(text, nullptr);
}

// Takes any widget, with or without a parent, and makes it a child of the new box. The stretch of
// 1 gives it all the width after the indentation.
QWidget *MedicalHistoryScreen::indented(QWidget *inner)
{
    auto *box = new QWidget;
    QHBoxLayout *h = rowLayout(box);
    h->addSpacing(kIndent);
    inner->setParent(box);
    h->addWidget(inner, 1);
    return box;
}

// Appends at the end of the column, so the order of calls is the order on the page. The page's
// widget becomes the owner of the item.
void MedicalHistoryScreen::add(QWidget *item)
{
    item->setParent(m_column->parentWidget());
    m_column->addWidget(item);
}

// Returns the control so that it can wrap the argument of addWidget(). It must come after the
// control's cursor is set, because on a locked form the arrow has to replace the pointing hand.
QWidget *MedicalHistoryScreen::input(QWidget *control)
{
    if (m_locked) {
        SignedFormPage::lock(control);
        control->setCursor(Qt::ArrowCursor); // nothing here answers a tap
    }
    return control;
}
