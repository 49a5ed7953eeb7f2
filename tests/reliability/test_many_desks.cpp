#include "reliability/support/desk_plan.h"
#include "support/test_db.h"
#include "utils/stock_keys.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <memory>
#include <vector>

// Eight desks of one clinic, each a process of its own with its own
// connection, working at full speed on the same stock rows and the same
// patients; afterwards the stock, the records and the balances must agree
// with each other and with what every desk was told.
class TestManyDesks final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void salesAndRecordsAgree();
    void sameNewUserName();

private:
    struct Attempt {
        int desk = 0;
        QString work;
        int patient = 0;
        QString detail; // the quantity of a sale, "charged/paid" of a record
        QString outcome;
    };
    // Runs the desk programs with this work, starts them together once all
    // are set up, and returns every attempt they printed; empty when a desk
    // failed.
    QList<Attempt> runDesks(const QStringList &work);
    static double number(const std::optional<QString> &cell) { return cell ? cell->toDouble() : std::nan(""); }

    static constexpr int kDesks = 8;
    static constexpr int kSeconds = 6;
    static constexpr int kFrameStock = 60;
    static constexpr int kLensStock = 60;
    std::unique_ptr<TestDatabase> m_db;
};

void TestManyDesks::initTestCase()
{
    QVERIFY(QFile::exists(QStringLiteral(BRINDELL_TEST_PROGRAMS_DIR "/desk_driver")));
    m_db = std::make_unique<TestDatabase>();
}

QList<TestManyDesks::Attempt> TestManyDesks::runDesks(const QStringList &work)
{
    QTemporaryDir dir;
    const QString go = dir.filePath(QStringLiteral("go"));
    std::vector<std::unique_ptr<QProcess>> desks;
    for (int desk = 1; desk <= kDesks; ++desk) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::SeparateChannels);
        process->start(QStringLiteral(BRINDELL_TEST_PROGRAMS_DIR "/desk_driver"),
                       QStringList{m_db->name(), QString::number(desk), go} + work);
        desks.push_back(std::move(process));
    }
    // Eight programs set up and work on a machine that may have two cpus
    // and other work: the limits only catch a desk that hangs.
    QDeadlineTimer setUp(std::chrono::minutes(5));
    QList<QStringList> printed(kDesks);
    for (int i = 0; i < kDesks; ++i) {
        while (!printed[i].contains(QStringLiteral("ready"))) {
            if (!desks[i]->waitForReadyRead(int(qMax<qint64>(setUp.remainingTime(), 1)))) {
                qWarning("desk %d never got ready: %s", i + 1, desks[i]->readAllStandardError().constData());
                return {};
            }
            while (desks[i]->canReadLine())
                printed[i] << QString::fromUtf8(desks[i]->readLine()).trimmed();
        }
    }
    QFile flag(go);
    if (!flag.open(QIODevice::WriteOnly))
        return {};
    flag.close();
    QList<Attempt> attempts;
    QDeadlineTimer worked(std::chrono::minutes(10));
    for (int i = 0; i < kDesks; ++i) {
        QProcess &desk = *desks[i];
        if (!desk.waitForFinished(int(qMax<qint64>(worked.remainingTime(), 1))) || desk.exitStatus() != QProcess::NormalExit || desk.exitCode() != 0) {
            qWarning("desk %d failed: %s", i + 1, desk.readAllStandardError().constData());
            return {};
        }
        printed[i] << QString::fromUtf8(desk.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString &line : printed[i]) {
            const QStringList parts = line.split(QLatin1Char(' '));
            if (parts.size() < 4)
                continue; // "ready"
            attempts.append({i + 1, parts.at(0), parts.at(1).toInt(), parts.at(2), parts.mid(3).join(QLatin1Char(' '))});
        }
    }
    return attempts;
}

// Frame and lens sales from one stock row each, and dental and optical
// records, for three patients of each department, two of whom get their
// first record (and balance row) in the race.
void TestManyDesks::salesAndRecordsAgree()
{
    m_db->exec(QStringLiteral("INSERT INTO branches (branch) VALUES ('Main')"));
    for (const char *table : {"opticalPatientInfo", "patientinfo"})
        m_db->exec(QStringLiteral("INSERT INTO %1 (PatientID, name, birthdate, branch) VALUES"
                                  " (1, 'Olivia Reyes', '1990-03-15', 'Main'), (2, 'Ben Cruz', '1985-07-01', 'Main'),"
                                  " (3, 'Ia Santos', '2001-11-30', 'Main')")
                       .arg(QLatin1String(table)));
    m_db->exec(QStringLiteral("INSERT INTO opticalTreatmentRecord (treatmentdate, optometrist, proce, amountcharged,"
                              " amountpaid, PatientID, subtotaltobal, branch)"
                              " VALUES ('2025-01-05', 'Dr. Lim', 'Eye test', 500, 457.75, 1, 42.25, 'Main')"));
    m_db->exec(QStringLiteral("INSERT INTO opticalPatientBalances VALUES (1, 42.25)"));
    m_db->exec(QStringLiteral("INSERT INTO TreatmentRecord (treatmentdate, dentist, proce, amountcharged,"
                              " amountpaid, PatientID, subtotaltobal, branch)"
                              " VALUES ('2025-01-05', 'Dr. Lim', 'Cleaning', 800, 300, 1, 500, 'Main')"));
    m_db->exec(QStringLiteral("INSERT INTO PatientBalances VALUES (1, 500)"));
    const QMap<QString, int> frameStock{{DeskPlan::kFrameNumber, kFrameStock},
                                        {DeskPlan::kScarceFrameNumber, DeskPlan::kScarceStock}};
    for (auto frame = frameStock.cbegin(); frame != frameStock.cend(); ++frame)
        m_db->exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch)"
                                  " VALUES ('Ray', '%1', 'Plastic', %2, %3, 'Main')")
                       .arg(frame.key())
                       .arg(frame.value())
                       .arg(DeskPlan::kFramePrice));
    m_db->exec(QStringLiteral("INSERT INTO opticalInventoryLens (type, grade, quantity, price, branch)"
                              " VALUES ('%1', '%2', %3, %4, 'Main')")
                   .arg(DeskPlan::kLensType, DeskPlan::kLensGrade)
                   .arg(kLensStock)
                   .arg(DeskPlan::kLensPrice));

    const QList<Attempt> attempts = runDesks({QStringLiteral("sales"), QString::number(kSeconds)});
    QVERIFY(!attempts.isEmpty());

    // What the desks were told, by work and outcome.
    QMap<QString, QMap<QString, int>> told;
    for (const Attempt &a : attempts)
        ++told[a.work][a.outcome];
    for (auto work = told.cbegin(); work != told.cend(); ++work)
        for (auto seen = work->cbegin(); seen != work->cend(); ++seen)
            qInfo("%-8s %-45s %d", qPrintable(work.key()), qPrintable(seen.key()), seen.value());

    // Every message a desk saw is one a sale or a record may end with.
    const QStringList refusals{QStringLiteral("Not enough frame/s"), QStringLiteral("Not enough lenses."),
                               QStringLiteral("Database error. Transaction rolled back.")};
    for (const Attempt &a : attempts)
        QVERIFY2(a.outcome == DeskPlan::kStored || refusals.contains(a.outcome),
                 qPrintable(QStringLiteral("desk %1, %2: %3").arg(a.desk).arg(a.work, a.outcome)));
    QVERIFY(told[DeskPlan::kFrameSale][DeskPlan::kStored] > 0);
    QVERIFY(told[DeskPlan::kLensSale][DeskPlan::kStored] > 0);
    QVERIFY(told[DeskPlan::kOpticalRecord][DeskPlan::kStored] > 0);
    QVERIFY(told[DeskPlan::kDentalRecord][DeskPlan::kStored] > 0);

    // The stock never went below 0, and what left each row is what the sale
    // records say was sold from it.
    QMap<QString, int> framesSold;
    int lensesSold = 0;
    for (const auto &row : m_db->rows(QStringLiteral("SELECT proce, branch FROM opticalTreatmentRecord"))) {
        const QString procedure = row.at(0).value_or(QString());
        if (const auto frame = StockKeys::parseFrameSale(procedure)) {
            QVERIFY2(frameStock.contains(frame->frameNumber), qPrintable(procedure));
            framesSold[frame->frameNumber] += frame->quantity;
        } else if (const auto lens = StockKeys::parseLensSale(procedure)) {
            QCOMPARE(lens->typeText, DeskPlan::kLensType);
            QCOMPARE(lens->gradeText, DeskPlan::kLensGrade);
            lensesSold += lens->quantity;
        }
        QCOMPARE(row.at(1).value_or(QString()), DeskPlan::kBranch);
    }
    for (auto frame = frameStock.cbegin(); frame != frameStock.cend(); ++frame) {
        const int left = m_db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryFrame WHERE framenumber = '%1'")
                                          .arg(frame.key()))
                             .toInt();
        QVERIFY2(left >= 0, qPrintable(frame.key()));
        QCOMPARE(frame.value() - left, framesSold.value(frame.key()));
        qInfo("frame %s: %d of %d sold", qPrintable(frame.key()), frame.value() - left, frame.value());
    }
    const int lensLeft = m_db->scalar(QStringLiteral("SELECT quantity FROM opticalInventoryLens")).toInt();
    QVERIFY(lensLeft >= 0);
    QCOMPARE(kLensStock - lensLeft, lensesSold);
    qInfo("lens: %d of %d sold", lensesSold, kLensStock);
    // ... and what the desks were told they sold.
    int framesTold = 0;
    int lensesTold = 0;
    for (const Attempt &a : attempts) {
        if (a.outcome != DeskPlan::kStored)
            continue;
        if (a.work == DeskPlan::kFrameSale)
            framesTold += a.detail.toInt();
        else if (a.work == DeskPlan::kLensSale)
            lensesTold += a.detail.toInt();
    }
    QCOMPARE(framesTold, framesSold.value(DeskPlan::kFrameNumber) + framesSold.value(DeskPlan::kScarceFrameNumber));
    QCOMPARE(lensesTold, lensesSold);

    // Each desk's stored attempts are exactly the records signed with its
    // name: none reported stored was lost, none reported refused was kept.
    for (int desk = 1; desk <= kDesks; ++desk) {
        QMap<QString, int> stored;
        for (const Attempt &a : attempts)
            if (a.desk == desk && a.outcome == DeskPlan::kStored)
                ++stored[a.work];
        const QString name = DeskPlan::deskName(desk);
        QCOMPARE(m_db->count(QStringLiteral("opticalTreatmentRecord"),
                             QStringLiteral("optometrist = '%1' AND proce LIKE 'Buy frame: %'").arg(name)),
                 stored[DeskPlan::kFrameSale]);
        QCOMPARE(m_db->count(QStringLiteral("opticalTreatmentRecord"),
                             QStringLiteral("optometrist = '%1' AND proce LIKE 'Buy lens: %'").arg(name)),
                 stored[DeskPlan::kLensSale]);
        QCOMPARE(m_db->count(QStringLiteral("opticalTreatmentRecord"),
                             QStringLiteral("optometrist = '%1' AND proce LIKE 'Visit at %'").arg(name)),
                 stored[DeskPlan::kOpticalRecord]);
        QCOMPARE(m_db->count(QStringLiteral("TreatmentRecord"), QStringLiteral("dentist = '%1'").arg(name)),
                 stored[DeskPlan::kDentalRecord]);
    }

    // Every record carries its effect: a sale its amount charged, any other
    // record charged minus paid to two decimals; and each patient's balance
    // is the sum of the effects of its records, in one balance row.
    for (const QString &department : {QStringLiteral(""), QStringLiteral("optical")}) {
        const QString records = department.isEmpty() ? QStringLiteral("TreatmentRecord")
                                                     : QStringLiteral("opticalTreatmentRecord");
        const QString balances = department.isEmpty() ? QStringLiteral("PatientBalances")
                                                      : QStringLiteral("opticalPatientBalances");
        for (const auto &row : m_db->rows(QStringLiteral("SELECT proce, amountcharged, amountpaid, subtotaltobal FROM ")
                                          + records)) {
            const QString procedure = row.at(0).value_or(QString());
            const double charged = number(row.at(1));
            const double expected = StockKeys::isFrameSale(procedure) || StockKeys::isLensSale(procedure)
                ? charged
                : std::round((charged - number(row.at(2))) * 100) / 100;
            QVERIFY2(std::abs(number(row.at(3)) - expected) < 0.005, qPrintable(procedure));
        }
        for (int patient = 1; patient <= 3; ++patient) {
            const int count = m_db->count(records, QStringLiteral("PatientID = %1").arg(patient));
            const auto rows = m_db->rows(QStringLiteral("SELECT balance FROM %1 WHERE PatientID = %2").arg(balances).arg(patient));
            QCOMPARE(rows.size(), count > 0 ? 1 : 0);
            if (count == 0)
                continue;
            const double sum =
                m_db->scalar(QStringLiteral("SELECT SUM(subtotaltobal) FROM %1 WHERE PatientID = %2").arg(records).arg(patient))
                    .toDouble();
            QVERIFY2(std::abs(number(rows.first().at(0)) - sum) < 0.005,
                     qPrintable(QStringLiteral("%1 patient %2: balance %3, records %4")
                                    .arg(records)
                                    .arg(patient)
                                    .arg(rows.first().at(0).value_or(QStringLiteral("NULL")))
                                    .arg(sum)));
        }
    }
}

// Eight administrators submit "New User" with the same user name at the same
// moment. The page checks that the name is free and then inserts: every desk
// may pass the check before any insert lands, and the users table has no
// unique key on the user name to refuse the later ones. What must hold: a
// desk told "New user added." has its account stored, a desk told the name is
// taken has stored nothing, and no desk ends without an answer.
void TestManyDesks::sameNewUserName()
{
    const QList<Attempt> attempts = runDesks({QStringLiteral("account")});
    QCOMPARE(attempts.size(), kDesks);

    int added = 0;
    for (const Attempt &a : attempts) {
        const int stored = m_db->count(QStringLiteral("users"), QStringLiteral("username = '%1' AND name = '%2'")
                                                                    .arg(DeskPlan::kSharedUsername,
                                                                         DeskPlan::deskName(a.desk)));
        if (a.outcome == QLatin1String("New user added.")) {
            ++added;
            QCOMPARE(stored, 1);
        } else {
            QCOMPARE(a.outcome, QStringLiteral("Username is already taken."));
            QCOMPARE(stored, 0);
        }
    }
    const int accounts = m_db->count(QStringLiteral("users"), QStringLiteral("username = '%1'").arg(DeskPlan::kSharedUsername));
    QCOMPARE(accounts, added);
    QVERIFY(added >= 1);
    qInfo("same user name from %d desks at once: %d accounts stored", kDesks, accounts);
}

QTEST_GUILESS_MAIN(TestManyDesks)
#include "test_many_desks.moc"
