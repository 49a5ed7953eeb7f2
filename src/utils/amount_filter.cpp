/*
 * Matches each user edit against a pattern, writes the kept text back only when it differs, and
 * passes it on.
 */
#include "utils/amount_filter.h"

#include <QLineEdit>
#include <QRegularExpression>

#include <algorithm>

namespace AmountFilter {

QString leading(const QString &text, bool allowMinus)
{
    // [0-9], not \d: other scripts' digits do not read as numbers later.
    static const QRegularExpression plain(QStringLiteral("^[0-9]*\\.?[0-9]*"));
    static const QRegularExpression withMinus(QStringLiteral("^-?[0-9]*\\.?[0-9]*"));
    return (allowMinus ? withMinus : plain).match(text).captured(0);
}

void cutTyped(QLineEdit *edit, bool allowMinus, std::function<void(const QString &)> typed)
{
    // textEdited fires for the user's edits and not for setText, so the write-back below does not
    // call this lambda again.
    QObject::connect(edit, &QLineEdit::textEdited, edit,
                     [edit, allowMinus, typed = std::move(typed)](const QString &text) {
                         const QString kept = leading(text, allowMinus);
                         if (kept != text) {
                             // Read before setText, which moves the cursor to the end: "12x" with
                             // the cursor at 3 becomes "12" with it at 2.
                             const int cursor = std::min(edit->cursorPosition(), int(kept.size()));
                             edit->setText(kept);
                             edit->setCursorPosition(cursor);
                         }
                         typed(kept);
                     });
}

} // namespace AmountFilter
