/*
 * Shows the chart and turns clicks and typing into calls on a DentalChartState, which holds the
 * marks and does the loading and saving. The first showing starts the load. From then on the
 * state's changed signal drives redraw(), which shows either the spinner or content built afresh
 * from the state. Typed text goes straight to the state's edit handlers, so the cells can be
 * thrown away whenever the state is busy. A group is passed around as its index in screenOrder(),
 * and the same index picks its entry in groupPlaces().
 */
#include "pages/view_record/dental_forms/dental_chart.h"

#include "utils/alert_dialog.h"
#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/fonts.h"
#include "utils/list_page.h"
#include "utils/navigator.h"
#include "utils/page_background.h"
#include "utils/page_guard.h"
#include "utils/spinner.h"
#include "utils/title_bar.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QValidator>
#include <QVBoxLayout>

using namespace DentalChartJson;

namespace {

// The pages of makeListPage.
enum BodyPage { BodyChart, BodySpinner };

// The tooth numbers take this width too. With no spacing in the grid or in the number row, ten
// marks and ten numbers are both 300 wide, and each number stands under its column.
constexpr int kCellWidth = 30;
constexpr int kCellHeight = 36;

// The length of `text` in characters as a reader counts them: an accented
// letter or an emoji is one, whatever it takes in UTF-16.
qsizetype characterCount(const QString &text)
{
    // Each step lands on the end of the next character, and the finder answers -1 once the text is
    // used up. An "e" followed by a combining accent gives 2, then -1, so it counts as one; an
    // empty text gives 0.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

QString firstCharacter(const QString &text)
{
    // For "ab" the first boundary is 1 and the result is "a". An empty text has no next boundary,
    // so the -1 becomes an empty string.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : QString();
}

// A cell holds one character at most: a second one, typed or pasted, is
// refused whole. (A length limit counts UTF-16 units and would cut an emoji
// in half.)
class OneCharacter final : public QValidator {
public:
    using QValidator::QValidator;
    // An empty text is acceptable, since that is how a mark is cleared. Invalid makes the line
    // edit undo the change, so a filled cell must be emptied or selected before another character
    // goes in.
    State validate(QString &input, int &) const override
    {
        return characterCount(input) <= 1 ? Acceptable : Invalid;
    }
};

// Plain text keeps a patient's name that contains markup characters from being rendered as rich
// text. The black is set in the palette so that it does not follow the desktop theme.
QLabel *text(QWidget *parent, const QString &content, const QFont &font)
{
    auto *label = new QLabel(content, parent);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, AppColors::black);
    label->setPalette(p);
    return label;
}

} // namespace

// The state is a child of the page and is destroyed with it. redraw() is called once by hand
// because no changed signal has come yet and the body must already match the state's first
// isLoading.
DentalChart::DentalChart(QString pxName, int pxID, QWidget *parent)
    : QWidget(parent), m_pxName(std::move(pxName)), m_pxID(pxID), m_state(new DentalChartState(pxID, this))
{
    setObjectName(QStringLiteral("dentalChart"));

    QVBoxLayout *column = whitePageColumn(this);

    const ListPage body = makeListPage(this, QStringLiteral("chartScroll"));
    m_body = body.pages;
    m_rows = body.rows;
    m_body->widget(BodySpinner)->findChild<Spinner *>()->setObjectName(QStringLiteral("pageSpinner"));
    column->addWidget(m_body, 1);

    connect(m_state, &DentalChartState::changed, this, &DentalChart::redraw);
    redraw();
}

void DentalChart::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The load starts once the page stands in its window: a read can end
    // before its first wait, and its failure message needs the window.
    if (!m_loadStarted) {
        // Set before the call, because a page can be shown more than once. A second load would
        // replace the groups in the state and with them any unsaved edits.
        m_loadStarted = true;
        m_state->getDentalChart();
    }
}

// Searches the current content only. Content that redraw() has dropped may still exist until the
// event loop deletes it, but its cells are no longer found here.
QLineEdit *DentalChart::cell(const QString &key) const
{
    return m_content ? m_content->findChild<QLineEdit *>(QStringLiteral("cell_") + key) : nullptr;
}

// --- Screen ----------------------------------------------------------------------

void DentalChart::redraw()
{
    if (m_state->isLoading) {
        // The cells go with the chart: the next showing starts from the state.
        m_body->setCurrentIndex(BodySpinner);
        if (m_content) {
            m_rows->removeWidget(m_content);
            // Deletion has to wait for the event loop: a press on SAVE reaches this line through
            // save(), saveDentalChart() and the changed signal, while the button, a child of this
            // content, is still emitting clicked.
            m_content->deleteLater();
            m_content = nullptr;
        }
        return;
    }
    // Content that is already there is kept, so a changed signal outside a busy spell does not
    // rebuild the cells or take the focus from one being typed in.
    if (!m_content) {
        m_content = buildContent(m_rows->parentWidget());
        m_rows->insertWidget(0, m_content);
    }
    m_body->setCurrentIndex(BodyChart);
}

// Builds the header, the four sections in screen order and the SAVE row. After a failed load it
// stops at the header, which leaves the back arrow usable.
QWidget *DentalChart::buildContent(QWidget *parent)
{
    auto *content = new QWidget(parent);
    content->setObjectName(QStringLiteral("chartContent"));
    content->setAutoFillBackground(true);
    auto *v = new QVBoxLayout(content);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    v->addWidget(buildHeader(content));
    if (m_state->loadFailed) {
        // Nothing to edit, nothing to save over the stored text.
        return content;
    }
    // The space below each section, by its index in screenOrder(). The array needs one entry per
    // group, so a further group needs a further number here.
    static const int after[] = {15, 15, 20, 0};
    for (int group = 0; group < int(screenOrder().size()); ++group) {
        v->addWidget(buildSection(content, group), 0, Qt::AlignHCenter);
        v->addSpacing(after[group]);
    }

    auto *saveRow = new QHBoxLayout;
    saveRow->setContentsMargins(0, 10, 20, 20);
    saveRow->addStretch(1);
    auto *saveButton = new QPushButton(QStringLiteral("SAVE"), content);
    saveButton->setObjectName(QStringLiteral("saveButton"));
    saveButton->setFont(Fonts::montserrat(14, QFont::Black));
    saveButton->setCursor(Qt::PointingHandCursor);
    saveButton->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none;"
                                             " border-radius: 4px; padding: 10px 16px; }")
                                  .arg(AppColors::css(AppColors::white), AppColors::css(AppColors::grey900)));
    connect(saveButton, &QPushButton::clicked, this, &DentalChart::save);
    saveRow->addWidget(saveButton);
    v->addLayout(saveRow);
    return content;
}

QWidget *DentalChart::buildHeader(QWidget *parent)
{
    auto *header = new QWidget(parent);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 8, 15, 0);
    row->setSpacing(0);
    auto *back = new QToolButton(header);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(QIcon(Assets::path(QStringLiteral("images/back_arrow.svg"))));
    back->setIconSize(QSize(28, 28));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setStyleSheet(QStringLiteral("QToolButton { padding: 0; }"));
    // A QCoro task starts at once and runs on after its handle is dropped, so the click handler
    // need not wait for the answer to the dialog.
    connect(back, &QToolButton::clicked, this, [this] { goBack(); });
    row->addWidget(back);
    row->addSpacing(10);
    const QFont font = Fonts::poppins(17, QFont::Light);
    QLabel *title = text(header, QStringLiteral("DENTAL CHART"), font);
    row->addWidget(title);
    row->addStretch(1);
    QLabel *name = text(header, m_pxName, font);
    name->setObjectName(QStringLiteral("patientName"));
    row->addWidget(name);
    return header;
}

QWidget *DentalChart::buildSection(QWidget *parent, int group)
{
    const GroupKind &kind = screenOrder()[group];
    auto *section = new QWidget(parent);
    // The name carries the group's stored key, for example "section_upperTempTeeth", which tells
    // apart the four sections whose inner widgets share the names "heading", "grid" and
    // "toothNumbers".
    section->setObjectName(QStringLiteral("section_") + kind.key);
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    QLabel *heading = text(section, kind.heading, Fonts::poppins(15, QFont::Light));
    heading->setObjectName(QStringLiteral("heading"));
    v->addWidget(heading, 0, Qt::AlignHCenter);
    v->addSpacing(5);
    v->addWidget(buildGrid(section, group), 0, Qt::AlignHCenter);
    v->addSpacing(5);
    v->addWidget(buildToothLabels(section, kind.teeth), 0, Qt::AlignHCenter);
    return section;
}

QWidget *DentalChart::buildGrid(QWidget *parent, int group)
{
    const DentalChartState::GroupPlace &place = DentalChartState::groupPlaces()[group];
    // The group is reached through a member pointer, so one function serves all four. The
    // reference is read only while the grid is built; the cells keep copies of what they need.
    const TeethGroup &rows = m_state->*place.group;
    auto *grid = new QWidget(parent);
    grid->setObjectName(QStringLiteral("grid"));
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // As many columns as the first row has keys; a longer row shows no more.
    const qsizetype columns = rows.isEmpty() ? 0 : rows.first().size();
    for (int r = 0; r < int(rows.size()); ++r) {
        // A row shorter than the first ends early: with 10 and 8 marks, the second row leaves its
        // last two columns blank. Marks beyond the first row's length stay in the state and are
        // still saved.
        for (int c = 0; c < int(std::min(columns, rows[r].size())); ++c) {
            const Mark &mark = rows[r][c];
            layout->addWidget(editableCell(grid, mark.text, group, r, mark.key), r, c);
        }
    }
    return grid;
}

QLineEdit *DentalChart::editableCell(QWidget *parent, const QString &stored, int group, int row, const QString &key)
{
    auto *cell = new QLineEdit(parent);
    cell->setObjectName(QStringLiteral("cell_") + key);
    cell->setFixedSize(kCellWidth, kCellHeight);
    cell->setAlignment(Qt::AlignCenter);
    cell->setFont(Fonts::poppins(16));
    cell->setValidator(new OneCharacter(cell));
    cell->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid black; padding: 0; background: white;"
                                       " color: black; }"));
    // A longer stored mark shows its first character; it is kept as stored
    // until the cell is typed in.
    cell->setText(firstCharacter(stored));
    // The group decides the handler once, here; the row and key are captured by value because the
    // mark they come from belongs to a list that can be replaced.
    const DentalChartState::EditHandler edit = DentalChartState::groupPlaces()[group].edit;
    DentalChartState *state = m_state;
    // textEdited fires for the user's typing but not for setText(), so showing "X" for a stored
    // "XO" does not shorten it in the state. The edit handlers emit no changed signal, so the cell
    // survives each keystroke.
    connect(cell, &QLineEdit::textEdited, state,
            [state, edit, row, key](const QString &typed) { (state->*edit)(row, key, typed); });
    return cell;
}

QWidget *DentalChart::buildToothLabels(QWidget *parent, const QList<int> &teeth)
{
    auto *numbers = new QWidget(parent);
    numbers->setObjectName(QStringLiteral("toothNumbers"));
    auto *row = new QHBoxLayout(numbers);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (const int tooth : teeth) {
        QLabel *number = text(numbers, QString::number(tooth), Fonts::montserrat(14, QFont::Black));
        number->setFixedWidth(kCellWidth);
        number->setAlignment(Qt::AlignCenter);
        row->addWidget(number);
    }
    return numbers;
}

// --- Actions -----------------------------------------------------------------------

void DentalChart::save()
{
    // While busy there is no SAVE on screen; a press already on its way
    // does nothing.
    if (m_state->isLoading)
        return;
    // Nothing is silent: it stands for a failed load and for a chart never stored that still has
    // no mark. NoChanges is the answer for a stored chart that equals its last stored copy.
    switch (m_state->saveStep()) {
    case DentalChartState::SaveStep::Nothing:
        return;
    case DentalChartState::SaveStep::NoChanges:
        showAlertDialogNoChanges();
        return;
    case DentalChartState::SaveStep::Store:
        // Runs on after this function returns. It turns isLoading on before its first wait when
        // the page is shown, so a second press stops at the check above.
        m_state->saveDentalChart();
        return;
    }
}

QCoro::Task<void> DentalChart::goBack()
{
    // Taken before the wait, since the page can be destroyed while the question is open.
    PageGuard<DentalChart> page(this);
    if (m_state->isLoading)
        co_return;
    // Compares contents, not keystrokes: a mark typed and then erased again leaves no change, and
    // the page closes without asking.
    if (m_state->changesMade()) {
        const int choice = co_await showAlertDialogUnsaved();
        // The guard is tested first because everything after this line uses the page. Any answer
        // other than Accept keeps the page and its edits.
        if (!page || choice != AlertDialog::Accept)
            co_return;
    }
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}

QCoro::Task<int> DentalChart::showAlertDialogUnsaved()
{
    return AlertDialog::confirm(this, QStringLiteral("UNSAVED CHANGES"),
                                QStringLiteral("Do you want to go back without saving your changes?"),
                                QStringLiteral("Cancel"), QStringLiteral("Yes"));
}

QCoro::Task<int> DentalChart::showAlertDialogNoChanges()
{
    auto *dialog = new AlertDialog(this);
    dialog->setMessage(QStringLiteral("No changes were made."));
    dialog->addAction(QStringLiteral("OK"), AppColors::mainColor);
    dialog->setActionsAlignment(AlertDialog::ActionsAlign::End);
    return dialog->open();
}
