/*
 * Builds a labelled line edit with an icon and capitalises letters while they are typed. The
 * constructor installs the widget as event filter on its own line edit, so key presses pass
 * through the filter first. There a lower-case letter due for a capital is swallowed and sent
 * again in upper case; other events go on unchanged.
 */
#include "utils/icon_field.h"

#include "utils/app_colors.h"
#include "utils/fonts.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Looks back past blanks to the last visible character: "Done. " starts a sentence, "Done, " does
// not. No blank is required after the mark, so a letter typed straight after "a." counts too.
bool startsSentence(const QString &before)
{
    for (qsizetype i = before.size() - 1; i >= 0; --i) {
        const QChar c = before.at(i);
        if (c.isSpace())
            continue;
        return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?');
    }
    return true; // nothing but blanks before it
}

} // namespace

IconField::IconField(DrawnIcons::Glyph glyph, const QString &label, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(12);
    auto *icon = new QLabel(this);
    icon->setPixmap(DrawnIcons::pixmap(glyph, AppColors::grey400, 24, devicePixelRatioF()));
    icon->setFixedSize(24, 24);
    row->addWidget(icon, 0, Qt::AlignBottom);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    m_label = new QLabel(label, this);
    // A hidden label takes no room in the layout, so a field without a label is just the entry
    // line.
    m_label->setVisible(!label.isEmpty());
    m_label->setObjectName(QStringLiteral("fieldLabel"));
    m_label->setFont(Fonts::poppins(13));
    m_label->setStyleSheet(QStringLiteral("color: %1;").arg(AppColors::css(AppColors::grey)));
    m_edit = new QLineEdit(this);
    m_edit->setFont(Fonts::poppins(16));
    m_edit->setMinimumWidth(260);
    m_edit->setStyleSheet(QStringLiteral("QLineEdit { color: white; background: transparent; border: none;"
                                         " border-bottom: 1px solid %1; padding: 4px 0; }"
                                         "QLineEdit:focus { border-bottom: 2px solid %2; }")
                              .arg(AppColors::css(AppColors::grey600), AppColors::css(AppColors::mainColor)));
    column->addWidget(m_label);
    column->addWidget(m_edit);
    row->addLayout(column, 1);

    m_edit->installEventFilter(this);
}

QString IconField::text() const
{
    return m_edit->text();
}

void IconField::setText(const QString &text)
{
    m_edit->setText(text);
}

void IconField::setObscured(bool obscured)
{
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

// Connections add up: a second call does not replace the first target. The target is also the
// connection's context, so the link ends when that widget is destroyed.
void IconField::setNextField(QWidget *next)
{
    QWidget *target = next;
    // The focus has to land on the inner line edit, because the wrapper itself does not take
    // typing.
    if (auto *field = qobject_cast<IconField *>(next))
        target = field->lineEdit();
    connect(m_edit, &QLineEdit::returnPressed, target, [target] { target->setFocus(Qt::TabFocusReason); });
}

bool IconField::eventFilter(QObject *watched, QEvent *event)
{
    // The capital is made on the key itself, before the line edit takes it:
    // a text set again from inside its change signals would reach the
    // listeners after the older, uncapitalised text.
    if (watched != m_edit || event->type() != QEvent::KeyPress || m_capitalise == Capitalise::None
        || m_edit->isReadOnly())
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const QString typed = key->text();
    if (typed.size() != 1 || !typed.at(0).isLower())
        return QWidget::eventFilter(watched, event);
    // A typed letter replaces the selection, so the text before it ends where the selection
    // starts, wherever the cursor stands.
    const int at = m_edit->hasSelectedText() ? m_edit->selectionStart() : m_edit->cursorPosition();
    const QString before = m_edit->text().left(at);
    const bool capital = m_capitalise == Capitalise::Words ? (before.isEmpty() || before.back().isSpace())
                                                           : startsSentence(before);
    if (!capital)
        return QWidget::eventFilter(watched, event);
    // The new event passes through this same filter, but its text is no longer a single lower-case
    // letter, so it goes straight on to the line edit and does not loop. Returning true drops the
    // original key, which would otherwise be entered as a second letter.
    QKeyEvent upper(key->type(), key->key(), key->modifiers(), typed.toUpper(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(m_edit, &upper);
    return true;
}
