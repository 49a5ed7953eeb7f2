/*
 * Supplies the parts the add dialogs are built from: drawn glyphs, a labelled text row with a
 * focus line, a branch chooser, and the link between an amount field and its stored text. The
 * widgets keep no entries of their own: the branch chooser writes to the viewer's state and
 * refreshes from it, and bindAmount() passes text both ways between the field and its FieldText.
 * Each direction compares or blocks signals where a change could otherwise echo back.
 */
#include "pages/view_record/add_record_fields.h"

#include "pages/view_record/field_text.h"
#include "pages/view_record/view_record_state.h"
#include "utils/amount_filter.h"
#include "utils/app_colors.h"
#include "utils/drawn_icons.h"
#include "utils/drop_down.h"
#include "utils/fonts.h"

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Also the width of the drop-down part in BranchRow's style sheet, where it is written out as
// 24px; the two must change together.
constexpr int kIconSize = 24;

// The add dialogs' own glyphs, on the kit's 24-unit canvas.
void draw(QPainter &p, AddRecordFields::Glyph glyph, const QColor &color)
{
    using AddRecordFields::Glyph;
    // The shapes are filled without an outline, so that they keep exactly the sizes given here.
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    switch (glyph) {
    case Glyph::Text:
        // A large and a small capital T.
        p.drawRect(QRectF(2.5, 4, 13, 3));
        p.drawRect(QRectF(7.5, 7, 3, 12));
        p.drawRect(QRectF(12, 10, 9, 3));
        p.drawRect(QRectF(15, 13, 3, 6));
        break;
    case Glyph::Money: {
        QFont font = Fonts::poppins(21, QFont::DemiBold);
        p.setFont(font);
        // Text is painted with the pen, not the brush, so the pen switched off above has to come
        // back for the dollar sign.
        p.setPen(color);
        p.drawText(QRectF(0, 0, 24, 24), Qt::AlignCenter, QStringLiteral("$"));
        break;
    }
    // glyph() sends these two to the kit before it gets here; the cases keep the switch complete.
    case Glyph::Calendar:
    case Glyph::Home:
        break; // the kit's own
    case Glyph::DropDown:
        p.drawPolygon(QPolygonF() << QPointF(7, 10) << QPointF(17, 10) << QPointF(12, 15));
        break;
    }
}

QLabel *iconLabel(QWidget *parent, AddRecordFields::Glyph glyph)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(AddRecordFields::glyph(glyph, AppColors::grey400, kIconSize, parent->devicePixelRatioF()));
    icon->setFixedSize(kIconSize, kIconSize);
    return icon;
}

// The combo box with the drop-down arrow of the dark panel drawn at its end.
class BranchBox final : public QComboBox {
public:
    explicit BranchBox(QWidget *parent) : QComboBox(parent) {}

protected:
    // The arrow goes on after the base has painted, or the box would cover it. It is centred in
    // height: a box 40 high puts it at (40 - 24) / 2 = 8.
    void paintEvent(QPaintEvent *event) override
    {
        QComboBox::paintEvent(event);
        QPainter p(this);
        const QPixmap arrow = AddRecordFields::glyph(AddRecordFields::Glyph::DropDown, AppColors::grey400, kIconSize,
                                                     devicePixelRatioF());
        p.drawPixmap(QPoint(width() - kIconSize, (height() - kIconSize) / 2), arrow);
    }
};

} // namespace

namespace AddRecordFields {

QPixmap glyph(Glyph which, const QColor &color, int size, qreal devicePixelRatio)
{
    // The calendar and the house are the kit's, the same as the sale dialogs'.
    if (which == Glyph::Calendar || which == Glyph::Home)
        return DrawnIcons::pixmap(which == Glyph::Calendar ? DrawnIcons::Glyph::Calendar : DrawnIcons::Glyph::Home,
                                  color, size, devicePixelRatio);
    // The number in the key keeps the glyphs apart from each other. The lambda refers to color, so
    // it has to run before this call returns.
    return DrawnIcons::kept(QStringLiteral("record-field-%1").arg(int(which)), color, size, devicePixelRatio,
                            [which, &color](QPainter &p) { draw(p, which, color); });
}

// --- Field row -------------------------------------------------------------------

FieldRow::FieldRow(Glyph icon, const QString &label, const QFont &labelFont, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(14);
    // Aligned to the bottom so that the icon stands beside the entry and not beside the label
    // above it.
    row->addWidget(iconLabel(this, icon), 0, Qt::AlignBottom);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_label = new QLabel(label, this);
    m_label->setObjectName(QStringLiteral("fieldLabel"));
    m_label->setFont(labelFont);
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(AppColors::grey600)));
    column->addWidget(m_label);

    // Kept as a member because addTrailingButton() appends to it later.
    m_entry = new QHBoxLayout;
    m_entry->setContentsMargins(0, 0, 0, 0);
    m_entry->setSpacing(0);
    m_edit = new QLineEdit(this);
    m_edit->setFont(Fonts::poppins(16));
    m_edit->setMinimumWidth(240);
    m_edit->setFrame(false);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: transparent; border: none;"
                                         " padding: 4px 0; }"));
    // The row watches its own line edit for focus, which is what thickens and colours the line
    // below.
    m_edit->installEventFilter(this);
    m_entry->addWidget(m_edit, 1);
    column->addLayout(m_entry);

    m_line = new QWidget(this);
    m_line->setObjectName(QStringLiteral("fieldLine"));
    column->addWidget(m_line);
    paintLine(false);
    row->addLayout(column, 1);
}

// The entry takes all the stretch, so the button ends up at the right edge. What a click does is
// left to the caller.
QToolButton *FieldRow::addTrailingButton(Glyph icon, const QString &name)
{
    auto *button = new QToolButton(this);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(QIcon(glyph(icon, AppColors::grey400, kIconSize, devicePixelRatioF())));
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"
                                         "QToolButton:hover { background: rgba(255, 255, 255, 20); }"));
    m_entry->addWidget(button);
    return button;
}

bool FieldRow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_edit && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        paintLine(event->type() == QEvent::FocusIn);
    // The event is just watched: returning true would keep it from the line edit, which needs it
    // for its cursor.
    return false;
}

void FieldRow::paintLine(bool focused)
{
    m_line->setFixedHeight(focused ? 2 : 1);
    m_line->setStyleSheet(QStringLiteral("background: %1;")
                              .arg(AppColors::css(focused ? AppColors::mainColor : AppColors::grey400)));
}

// --- Branch row ------------------------------------------------------------------

BranchRow::BranchRow(ViewRecordState *state, const QString &boxName, QWidget *parent)
    : QWidget(parent), m_state(state)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 10, 0, 6);
    row->setSpacing(14);
    row->addWidget(iconLabel(this, Glyph::Home));
    m_box = new BranchBox(this);
    m_box->setObjectName(boxName);
    m_box->setFont(Fonts::poppins(16));
    m_box->setCursor(Qt::PointingHandCursor);
    m_box->setStyleSheet(
        QStringLiteral("QComboBox { color: white; background: transparent; border: none;"
                       " border-bottom: 1px solid %1; padding: 4px 0; }"
                       "QComboBox:focus { border-bottom: 2px solid %2; }"
                       "QComboBox::drop-down { border: none; width: 24px; }"
                       "QComboBox QAbstractItemView { color: white; background: %3;"
                       " selection-background-color: %4; outline: none; }")
            .arg(AppColors::css(AppColors::grey400), AppColors::css(AppColors::mainColor),
                 AppColors::css(AppColors::grey850), AppColors::css(AppColors::grey800)));
    DropDown::fit(m_box);
    row->addWidget(m_box, 1);
    // The item as shown: the state's list may have changed since the last
    // refresh.
    connect(m_box, &QComboBox::activated, this, [this](int index) {
        if (!m_state || index < 0)
            return;
        m_state->recordBranch = m_box->itemText(index);
        Q_EMIT chosen();
    });
    refresh();
}

// Brings the box in line with the state and leaves it alone where nothing differs, since this runs
// at each redraw of the form.
void BranchRow::refresh()
{
    if (!m_state)
        return;
    const QStringList &choices = m_state->branchChoices;
    if (choices != m_shown) {
        // Clearing and refilling moves the current index by itself; blocked, those steps are not
        // reported as changes.
        const QSignalBlocker quiet(m_box);
        m_box->clear();
        m_box->addItems(choices);
        m_shown = choices;
    }
    // Looked up after the refill, which leaves the first item current. With choices A, B, C and B
    // in the state the index is 1. A branch that is not in the list gives -1, so the box shows no
    // choice while the state keeps its value.
    const int at = int(choices.indexOf(m_state->recordBranch));
    if (at != m_box->currentIndex()) {
        const QSignalBlocker quiet(m_box);
        m_box->setCurrentIndex(at);
    }
}

// --- Amount entry ------------------------------------------------------------------

void bindAmount(QLineEdit *edit, FieldText *text, bool allowMinus)
{
    // Not FieldText::bind: its text would be the uncut one the entry reports.
    edit->setText(text->text());
    QPointer<FieldText> holder(text); // the viewer's state may go first
    AmountFilter::cutTyped(edit, allowMinus, [holder](const QString &kept) {
        if (holder)
            holder->setText(kept);
    });
    // The edit is the context object, so the connection ends with whichever of the two goes first.
    QObject::connect(text, &FieldText::textChanged, edit, [edit](const QString &value) {
        // Equal text is left alone: setting it again would move the cursor to the end while the
        // user types in the middle.
        if (edit->text() != value)
            edit->setText(value);
    });
}

} // namespace AddRecordFields
