/*
 * Supplies the choice lists for lenses, and writes and reads back the one-line texts that record a
 * frame or lens sale. The lists are built on first use and then shared by reference. The sale
 * writers and parsers depend on the same marks and blanks, so a change to one side must be made on
 * the other.
 */
#include "utils/stock_keys.h"

#include "utils/format.h"

namespace {

// Quarter steps written with two decimals: 5 -> "1.25".
QString step(int quarters)
{
    // The fraction is padded to two digits, so 4 gives "1.00" and 7 gives "1.75". Callers pass no
    // negative count and add the sign themselves.
    return QStringLiteral("%1.%2").arg(quarters / 4).arg((quarters % 4) * 25, 2, 10, QLatin1Char('0'));
}

QStringList withSelect(QStringList values)
{
    values.prepend(StockKeys::kSelect);
    return values;
}

// A whole number as the sale texts write it: digits with an optional sign,
// nothing around them.
std::optional<int> wholeNumber(const QString &text)
{
    // Refuses blanks at either end before the number is read, so " 5" gives nothing.
    return text.trimmed() == text ? Format::wholeNumber(text) : std::nullopt;
}

} // namespace

namespace StockKeys {

const QStringList &lensTypes()
{
    static const QStringList list = withSelect(
        {QStringLiteral("Single Vision"), QStringLiteral("Double Vision"), QStringLiteral("Progressive")});
    return list;
}

const QStringList &lensCoatings()
{
    static const QStringList list =
        withSelect({QStringLiteral("Uncoated"), QStringLiteral("Multicoated"), QStringLiteral("Blue"),
                    QStringLiteral("Photochromic"), QStringLiteral("Blue, Photochromic")});
    return list;
}

const QStringList &sphereValues()
{
    // Runs from "-0.00" to "-5.00", then from "+0.25" to "+5.00": 41 values after the select
    // entry.
    static const QStringList list = [] {
        QStringList values;
        for (int q = 0; q <= 20; ++q) // zero is written with a minus, never a plus
            values << QLatin1Char('-') + step(q);
        for (int q = 1; q <= 20; ++q)
            values << QLatin1Char('+') + step(q);
        return withSelect(values);
    }();
    return list;
}

const QStringList &cylinderValues()
{
    static const QStringList list = [] {
        QStringList values;
        // From "-0.00" to "-2.00"; there are no plus values.
        for (int q = 0; q <= 8; ++q)
            values << QLatin1Char('-') + step(q);
        return withSelect(values);
    }();
    return list;
}

const QStringList &additionValues()
{
    static const QStringList list = [] {
        QStringList values;
        // From "1.00" to "3.00", written without a sign.
        for (int q = 4; q <= 12; ++q)
            values << step(q);
        return withSelect(values);
    }();
    return list;
}

bool takesAddition(const QString &lensType)
{
    // An exact comparison, so these words must stay the same as in lensTypes().
    return lensType == QLatin1String("Double Vision") || lensType == QLatin1String("Progressive");
}

QString lensTypeText(const QString &lensType, const QString &coating)
{
    return lensType + QLatin1Char(' ') + coating;
}

QString lensGradeText(const QString &lensType, const QString &sphere, const QString &cylinder,
                      const QString &addition)
{
    // For example "-1.25 Dsph = -0.50 Dcyl Add 2.00"; the addition is ignored for a type that
    // takes none.
    QString text = sphere + QStringLiteral(" Dsph = ") + cylinder + QStringLiteral(" Dcyl");
    if (takesAddition(lensType))
        text += QStringLiteral(" Add ") + addition;
    return text;
}

QString frameSaleText(int quantity, const QString &frameNumber)
{
    return QStringLiteral("Buy frame: ") + QString::number(quantity) + QLatin1Char(' ') + frameNumber;
}

QString lensSaleText(int quantity, const QString &gradeText, const QString &typeText)
{
    return QStringLiteral("Buy lens: ") + QString::number(quantity) + QStringLiteral(", Grade: ") + gradeText
        + QStringLiteral(" Type: ") + typeText;
}

// Finds the mark anywhere in the text. A match does not promise that parseFrameSale() succeeds, as
// that also needs a quantity and a frame number.
bool isFrameSale(const QString &procedure)
{
    return procedure.contains(QLatin1String("Buy frame:"));
}

bool isLensSale(const QString &procedure)
{
    return procedure.contains(QLatin1String("Buy lens:"));
}

std::optional<FrameSale> parseFrameSale(const QString &procedure)
{
    // Words at every single blank: "Buy", "frame:", the quantity, then the
    // frame number, which keeps any blanks of its own.
    const QStringList words = procedure.split(QLatin1Char(' '));
    // "Buy frame: 2" has only three words and gives nothing. The first two words are not compared
    // here.
    if (words.size() < 4)
        return std::nullopt;
    const auto quantity = wholeNumber(words.at(2));
    if (!quantity)
        return std::nullopt;
    // The split keeps empty parts, so joining restores double blanks inside the frame number
    // exactly.
    return FrameSale{*quantity, words.mid(3).join(QLatin1Char(' '))};
}

std::optional<LensSale> parseLensSale(const QString &procedure)
{
    const QStringList words = procedure.split(QLatin1Char(' '));
    if (words.size() < 3)
        return std::nullopt;
    QString quantityWord = words.at(2);
    // lensSaleText() puts a comma right after the quantity, so the word arrives as "2,".
    quantityWord.remove(QLatin1Char(','));
    const auto quantity = wholeNumber(quantityWord);
    if (!quantity)
        return std::nullopt;

    const QString gradeMark = QStringLiteral("Grade: ");
    const qsizetype gradeAt = procedure.indexOf(gradeMark);
    if (gradeAt < 0)
        return std::nullopt;
    const qsizetype gradeStart = gradeAt + gradeMark.size();
    // The mark includes the blank before it, so the grade ends without one. The search begins
    // after "Grade: ", which leaves an " Add 2.00" inside the grade.
    const qsizetype gradeEnd = procedure.indexOf(QLatin1String(" Type:"), gradeStart);
    if (gradeEnd < 0)
        return std::nullopt;

    const QString typeMark = QStringLiteral("Type: ");
    // Tested separately because this mark needs a blank after the colon, which the search for the
    // grade's end did not.
    const qsizetype typeAt = procedure.indexOf(typeMark);
    if (typeAt < 0)
        return std::nullopt;
    const qsizetype typeStart = typeAt + typeMark.size();
    // The type runs to the end of the text, or up to a second "Type: " if there is one.
    const qsizetype typeEnd = procedure.indexOf(typeMark, typeStart);
    const QString type = typeEnd < 0 ? procedure.mid(typeStart) : procedure.mid(typeStart, typeEnd - typeStart);
    return LensSale{*quantity, procedure.mid(gradeStart, gradeEnd - gradeStart), type};
}

} // namespace StockKeys
