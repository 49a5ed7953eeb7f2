#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The texts that name a lens or frame stock row, and the sale texts that carry
// them into a treatment record and back out on its delete. The stock pages and
// the record viewer's sales build them here, from the same pick lists, so a
// look-up always finds what the other side stored.
namespace StockKeys {

// The placeholder that opens every pick list; never part of a stored text.
inline const QString kSelect = QStringLiteral("Select");

// Each list opens with "Select".
const QStringList &lensTypes();
const QStringList &lensCoatings();
const QStringList &sphereValues();
const QStringList &cylinderValues();
const QStringList &additionValues();

// "Double Vision" and "Progressive" carry an addition; "Single Vision" never.
bool takesAddition(const QString &lensType);

// "Progressive" + "Blue, Photochromic" -> "Progressive Blue, Photochromic".
QString lensTypeText(const QString &lensType, const QString &coating);
// "-1.25 Dsph = -0.50 Dcyl", with " Add 1.50" for the types that take one.
QString lensGradeText(const QString &lensType, const QString &sphere, const QString &cylinder,
                      const QString &addition);

// The procedure texts of the sale records.
QString frameSaleText(int quantity, const QString &frameNumber);
QString lensSaleText(int quantity, const QString &gradeText, const QString &typeText);

// How a record's text is recognised as a sale (both are asked, one after the other).
bool isFrameSale(const QString &procedure);
bool isLensSale(const QString &procedure);

struct FrameSale {
    int quantity = 0;
    QString frameNumber;
};
struct LensSale {
    int quantity = 0;
    QString gradeText;
    QString typeText;
};
// Read a sale back from its text; none when the text does not parse.
std::optional<FrameSale> parseFrameSale(const QString &procedure);
std::optional<LensSale> parseLensSale(const QString &procedure);

} // namespace StockKeys
