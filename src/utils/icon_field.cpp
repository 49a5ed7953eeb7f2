#include "utils/icon_field.h"

#include "utils/app_colors.h"
#include "utils/fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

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

    connect(m_edit, &QLineEdit::textEdited, this, &IconField::capitaliseTyped);
}

QString IconField::text() const
{
    return m_edit->text();
}

void IconField::setText(const QString &text)
{
    m_edit->setText(text);
    m_typedLength = int(text.size());
}

void IconField::setObscured(bool obscured)
{
    m_edit->setEchoMode(obscured ? QLineEdit::Password : QLineEdit::Normal);
}

void IconField::setNextField(QWidget *next)
{
    QWidget *target = next;
    if (auto *field = qobject_cast<IconField *>(next))
        target = field->lineEdit();
    connect(m_edit, &QLineEdit::returnPressed, target, [target] { target->setFocus(Qt::TabFocusReason); });
}

void IconField::capitaliseTyped(const QString &text)
{
    const bool oneKey = text.size() == m_typedLength + 1;
    m_typedLength = int(text.size());
    if (m_capitalise == Capitalise::None || !oneKey)
        return;
    // Only a letter just typed: pasted text keeps its letters.
    const int at = m_edit->cursorPosition() - 1;
    if (at < 0 || at >= text.size() || !text.at(at).isLower())
        return;
    const QString before = text.left(at);
    const bool capital = m_capitalise == Capitalise::Words ? (before.isEmpty() || before.back().isSpace())
                                                           : startsSentence(before);
    if (!capital)
        return;
    QString changed = text;
    changed[at] = text.at(at).toUpper();
    const int cursor = m_edit->cursorPosition();
    m_edit->setText(changed);
    m_edit->setCursorPosition(cursor);
}
