#pragma once

// What the many-desks run shares between the test that sets the clinic up
// and the desk programs that work in it: the patients every desk serves, the
// one frame and the one lens stock row every desk sells from, and the lines a
// desk prints for each thing it did.

#include <QString>
#include <QStringList>

namespace DeskPlan {

inline const QString kBranch = QStringLiteral("Main");

// Patients of both departments. The first of each has records already; the
// others get their first record (and balance row) while the desks race.
inline const QList<int> kOpticalPatients{1, 2, 3};
inline const QList<int> kDentalPatients{1, 2, 3};
// The patient whose first record every desk adds at the start.
inline constexpr int kFirstRecordPatient = 2;

inline const QString kFrameNumber = QStringLiteral("FR 1001");
inline constexpr double kFramePrice = 1500;
// The frame of which every desk asks a few pieces at the start: enough for
// some desks only.
inline const QString kScarceFrameNumber = QStringLiteral("FR 9009");
inline constexpr int kScarceStock = 5;
inline constexpr int kScarceAsked = 2;
// As the lens sale's pick lists name the lens.
inline const QStringList kLensPick{QStringLiteral("Single Vision"), QStringLiteral("Uncoated"),
                                   QStringLiteral("-1.25"), QStringLiteral("-0.50")};
inline const QString kLensType = QStringLiteral("Single Vision Uncoated");
inline const QString kLensGrade = QStringLiteral("-1.25 Dsph = -0.50 Dcyl");
inline constexpr double kLensPrice = 800;

// The encoder name a desk signs its records with.
inline QString deskName(int desk)
{
    return QStringLiteral("Desk %1").arg(desk);
}

// The account every desk tries to create at the same moment.
inline const QString kSharedUsername = QStringLiteral("frontdesk");

// One line per attempt: "<work> <patient> <outcome>", the outcome being
// kStored or the message the desk was shown.
inline const QString kStored = QStringLiteral("stored");
inline const QString kFrameSale = QStringLiteral("frame");
inline const QString kLensSale = QStringLiteral("lens");
inline const QString kOpticalRecord = QStringLiteral("optical");
inline const QString kDentalRecord = QStringLiteral("dental");
inline const QString kAccount = QStringLiteral("account");

} // namespace DeskPlan
