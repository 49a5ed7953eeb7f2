/*
 * Turns the decimal text of a stored signature back into its bytes, one part at a time, and throws
 * at the first part that is no byte.
 */
#include "pages/view_record/signed_form/signature_text.h"

#include "pages/view_record/signed_form/signed_form_error.h"

#include <QStringList>

#include <algorithm>

namespace SignatureText {

QByteArray decode(const QString &text)
{
    QString numbers = text;
    numbers.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
    const QStringList parts = numbers.split(QLatin1Char(','));
    QByteArray bytes;
    bytes.reserve(parts.size());
    for (const QString &part : parts) {
        const QString digits = part.trimmed();
        // Decimal digits only: toInt alone would also take "+1" and " 1".
        bool ok = !digits.isEmpty() && digits.size() <= 3
                  && std::all_of(digits.cbegin(), digits.cend(),
                                 [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
        // At most three digits get this far, so toInt cannot overflow. "007" reads as 7; "300"
        // converts and is then stopped by the range test.
        const int value = ok ? digits.toInt(&ok) : -1;
        if (!ok || value > 255)
            throw SignedFormError(QStringLiteral("the stored signature holds no byte value: \"%1\"").arg(digits));
        bytes.append(char(value));
    }
    return bytes;
}

} // namespace SignatureText
