/*
 * Cuts entry text down to the characters an amount or count may hold. The pure functions work out
 * what is kept; keepCut ties one of them to a line edit's change signal, and the public entry
 * functions differ only in the cut and the signal they choose.
 */
#include "utils/money_text.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

namespace MoneyText {

QString leading(const QString &text)
{
    // [0-9], not \d: other scripts' digits do not read as numbers later.
    static const QRegularExpression amount(QStringLiteral("^[0-9]+\\.?[0-9]{0,2}"));
    // A trailing point is part of the match, so "12." survives while its decimals are being typed;
    // ".5" gives an empty text.
    const QRegularExpressionMatch match = amount.match(text);
    return match.hasMatch() ? match.captured(0) : QString();
}

namespace {

QString keptOf(const QString &text, bool points)
{
    QString kept;
    for (const QChar c : text)
        if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (points && c == QLatin1Char('.')))
            kept.append(c);
    return kept;
}

} // namespace

QString digitsOnly(const QString &text)
{
    return keptOf(text, false);
}

QString digitsAndPoints(const QString &text)
{
    return keptOf(text, true);
}

namespace {

enum class Cuts { EveryChange, UserEdits };

void keepCut(QLineEdit *edit, QString (*cut)(const QString &), Cuts cuts = Cuts::EveryChange)
{
    auto cutText = [edit, cut](const QString &text) {
        const QString kept = cut(text);
        // Ends the recursion: setText below emits textChanged again, and that second pass finds
        // nothing left to cut.
        if (kept == text)
            return;
        // setText moves the cursor to the end, so its place is saved first and limited to the
        // shorter text: 8 in "1500.505" becomes 7 in "1500.50".
        const int cursor = std::min(edit->cursorPosition(), int(kept.size()));
        edit->setText(kept);
        edit->setCursorPosition(cursor);
    };
    // textEdited is not emitted by setText, so filled-in values pass uncut.
    if (cuts == Cuts::UserEdits)
        QObject::connect(edit, &QLineEdit::textEdited, edit, cutText);
    else
        QObject::connect(edit, &QLineEdit::textChanged, edit, cutText);
}

} // namespace

void keepLeadingAmount(QLineEdit *edit)
{
    keepCut(edit, &leading);
}

void keepDigitsAndPoints(QLineEdit *edit)
{
    keepCut(edit, &digitsAndPoints);
}

void cutTypedToLeadingAmount(QLineEdit *edit)
{
    keepCut(edit, &leading, Cuts::UserEdits);
}

void cutTypedToDigits(QLineEdit *edit)
{
    keepCut(edit, &digitsOnly, Cuts::UserEdits);
}

} // namespace MoneyText
