#pragma once

// What the medical-history tests share: the page shown on a navigator over
// the signed forms' fixture, its widgets by name, a complete questionnaire,
// and stored rows seeded straight into the table.

#include "infra/sql_params.h"
#include "pages/view_record/dental_forms/medical_history.h"

#include "form_fixture.h"

#include <QLineEdit>
#include <QRadioButton>

namespace HistoryTest {

constexpr int kPatient = 7;

// The 61 columns in the order both statements name them.
inline QStringList columns()
{
    return QStringLiteral(
               "goodHealth medTreatment illness hospitalized medication tobacco drugs alrgAnesth alrgPenAnt alrgSulfa "
               "alrgAsp alrgLatex alrgOthers pregnant nursing pills highBlood lowBlood epilepsy aidsHiv stdisease "
               "ulcers seizure rwl radTher implant heartSur heartAtt thyroidProb heartDis heartMur liverDis "
               "rheumaticFev allergies respProb jaundice tuberculosis swollenAnk kidDis diabetes chestPain stroke "
               "cancer anemia angina asthma emphysema bleedProb bloodDis headInj arthritis other physBranch "
               "treatmentText illnessText hospitalizedText medicationText alrgOthersText bleedingTime bloodType "
               "bloodPressure")
        .split(QLatin1Char(' '));
}
inline QStringList answerColumns()
{
    return columns().mid(0, 52);
}
inline QStringList textColumns()
{
    return columns().mid(52);
}

class Pages {
public:
    explicit Pages(FormTest::Fixture &f) : m_f(f) {}

    MedicalHistory *open(bool isAdmin = false, const QString &sex = QStringLiteral("Female"),
                         const QString &name = QStringLiteral("Olivia Reyes"),
                         const QString &email = QStringLiteral("olivia@example.com"))
    {
        auto *page = new MedicalHistory(kPatient, name, sex, email, isAdmin);
        m_nav = PageTest::showOnNavigator(page, QSize(1100, 800));
        waitIdle(page);
        return page;
    }
    void close()
    {
        m_nav.reset();
        PageTest::settleAfterClose();
    }
    Navigator *navigator() const { return m_nav.get(); }

    static bool waitIdle(MedicalHistory *page)
    {
        QPointer<MedicalHistory> p(page);
        const bool idle = PageTest::waitUntil([p] { return !p || !p->state()->isLoading; });
        spinFor(20);
        return idle;
    }

    // A row for the patient: the signature text as given (none: NULL), and
    // columns set by SQL literal ("goodHealth" -> "1").
    void seed(const std::optional<QString> &signature, const QMap<QString, QString> &values = {})
    {
        QStringList names{QStringLiteral("PatientID"), QStringLiteral("signature")};
        QStringList literals{QString::number(kPatient),
                             signature ? SqlParams::literal(*signature) : QStringLiteral("NULL")};
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            names << it.key();
            literals << it.value();
        }
        m_f.db->exec(QStringLiteral("INSERT INTO medicalHistory (%1) VALUES (%2)")
                         .arg(names.join(QLatin1String(", ")), literals.join(QLatin1String(", "))));
    }

    // Every row of the patient, the 63 columns as text or none.
    QList<QList<std::optional<QString>>> rows()
    {
        return m_f.db->rows(QStringLiteral("SELECT PatientID, signature, %1 FROM medicalHistory ORDER BY signature")
                                .arg(columns().join(QLatin1String(", "))));
    }

private:
    FormTest::Fixture &m_f;
    std::unique_ptr<Navigator> m_nav;
};

template <class T = QWidget>
T *find(QWidget *page, const QString &name)
{
    return page->findChild<T *>(name);
}

inline bool shows(QWidget *page, const QString &name)
{
    QWidget *w = find(page, name);
    return w && w->isVisible();
}

inline void click(QWidget *page, const QString &name)
{
    QWidget *w = find(page, name);
    QVERIFY2(w && w->isVisible(), qPrintable(name));
    QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(w->width() / 2, w->height() / 2));
}

// Everything the check asks for, answered no, without a signature.
inline void fillRequired(MedicalHistoryState *s)
{
    s->texts[QStringLiteral("physBranch")] = QStringLiteral("Lim, Main");
    s->texts[QStringLiteral("bloodType")] = QStringLiteral("O+");
    s->texts[QStringLiteral("bloodPressure")] = QStringLiteral("120/80");
    for (const QString &q : columns().mid(0, 7) + QStringList{"pregnant", "nursing", "pills"})
        s->answers[q] = Answer::No;
}

} // namespace HistoryTest
