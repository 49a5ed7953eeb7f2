#include "utils/app_colors.h"

#include "form_pages.h"
#include "medical_history_test.h"

#include <QImage>
#include <QPushButton>

#include <algorithm>

using namespace FormTest;

namespace {

constexpr int kPatient = HistoryTest::kPatient;
const QString kName = QStringLiteral("Ana Cruz");
const QString kEmail = QStringLiteral("ana@example.com");

const QStringList kForms{
    QStringLiteral("replacement"), QStringLiteral("warranty"),    QStringLiteral("refusal"),
    QStringLiteral("contract"),    QStringLiteral("ortho consent"), QStringLiteral("prosthesis"),
    QStringLiteral("surgery"),     QStringLiteral("braces removal"), QStringLiteral("cosmetic"),
    QStringLiteral("endodontics"), QStringLiteral("informed consent"),
};

const QStringList kTables{
    QStringLiteral("opticalReplacementForm"), QStringLiteral("opticalWarrantyForm"), QStringLiteral("refusalForm"),
    QStringLiteral("orthoContract"), QStringLiteral("oldOrthoPxConsent"), QStringLiteral("prosthesisForm"),
    QStringLiteral("surgeryForm"), QStringLiteral("bracesRemovalForm"), QStringLiteral("cosmeticForm"),
    QStringLiteral("endodonticsForm"), QStringLiteral("consent"), QStringLiteral("medicalHistory"),
};

// `w`'s box in `page`'s coordinates.
QRect boxIn(const QWidget *page, const QWidget *w)
{
    return QRect(w->mapTo(page, QPoint(0, 0)), w->size());
}

// The 2 pixel divider in mainColor straight under the page's head.
QWidget *titleDivider(QWidget *page)
{
    for (QWidget *w : page->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        if (w->isVisible() && w->height() == 2 && w->width() == page->width())
            return w;
    }
    return nullptr;
}

bool near(const QColor &a, const QColor &b, int tolerance = 24)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
           && std::abs(a.blue() - b.blue()) <= tolerance;
}

// How much darker than the page's white a pixel is, summed over its colours.
int shade(const QColor &c)
{
    return 3 * 255 - c.red() - c.green() - c.blue();
}

} // namespace

// Where the signed form pages and the medical history put their heads,
// their action buttons and their signature rows, measured on the pages as
// shown (positions of the widgets; pixels only for the buttons' looks).
class TestFormLayout final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init();
    void cleanup();

    void headMeetsTheDivider_data() { everyFormsHead(); }
    void headMeetsTheDivider();
    void saveButtonLook_data() { everyFormsHead(); }
    void saveButtonLook();
    void pressedSaveShowsNoFocusFrame_data() { everyFormsHead(); }
    void pressedSaveShowsNoFocusFrame();
    void actionSlotRow_data();
    void actionSlotRow();
    void signatureRow_data();
    void signatureRow();
    void historyEmailAtTheRowEnd_data();
    void historyEmailAtTheRowEnd();
    void historyOtherAllergyInLine();

private:
    static void everyFormsHead();
    QWidget *open(const QString &form);

    Fixture m_f;
    HistoryTest::Pages m_history{m_f};
};

void TestFormLayout::init()
{
    m_f.reset();
    for (const QString &table : kTables)
        m_f.db->exec(QStringLiteral("DELETE FROM ") + table);
    // A contract signed under the old wording: the orthodontic informed
    // consent applies and offers Save.
    m_f.db->exec(QStringLiteral("INSERT INTO orthoContract (PatientID, pxSignature, signDate) VALUES (%1, '%2', "
                                "'2025-01-05')")
                     .arg(kPatient)
                     .arg(signatureText()));
}

void TestFormLayout::cleanup()
{
    m_history.close();
    m_f.cleanup();
}

// The unsigned page of `form`, shown. The seeded contract is there for the
// consent: the contract's own page gets it unsigned.
QWidget *TestFormLayout::open(const QString &form)
{
    if (form == QLatin1String("medical history"))
        return m_history.open();
    if (form == QLatin1String("contract"))
        m_f.db->exec(QStringLiteral("UPDATE orthoContract SET pxSignature = NULL"));
    return m_f.open(formPage(form, kName, kEmail, kPatient, 34));
}

// ---------------------------------------------------------------------------

void TestFormLayout::everyFormsHead()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("raised");
    for (const QString &form : kForms)
        QTest::newRow(qPrintable(form)) << form << false;
    QTest::newRow("medical history") << QStringLiteral("medical history") << true;
}

// The divider follows the head's lowest item with no gap.
void TestFormLayout::headMeetsTheDivider()
{
    QFETCH(QString, form);
    QWidget *page = open(form);
    QWidget *divider = titleDivider(page);
    QVERIFY(divider);
    int headBottom = 0;
    for (const char *name : {"backButton", "formTitle", "headName", "patientName", "saveButton", "emailButton"}) {
        auto *w = page->findChild<QWidget *>(QLatin1String(name));
        if (w && w->isVisible())
            headBottom = std::max(headBottom, boxIn(page, w).bottom() + 1);
    }
    QCOMPARE(boxIn(page, divider).top(), headBottom);
}

// "Save" is text in mainColor without an outline; the medical history's
// SAVE is a raised button: a shade along its foot, no outline either.
void TestFormLayout::saveButtonLook()
{
    QFETCH(QString, form);
    QFETCH(bool, raised);
    QWidget *page = open(form);
    auto *save = page->findChild<QPushButton *>(QStringLiteral("saveButton"));
    QVERIFY(save && save->isVisible());
    const QImage shot = page->grab().toImage();
    const QRect box = boxIn(page, save);
    // Its edges are its own background, not a line in mainColor.
    for (const QPoint at : {QPoint(box.left(), box.center().y()), QPoint(box.right(), box.center().y()),
                            QPoint(box.center().x(), box.top()), QPoint(box.center().x(), box.bottom())}) {
        QVERIFY2(!near(shot.pixelColor(at), AppColors::mainColor, 60),
                 qPrintable(QStringLiteral("outline at %1,%2").arg(at.x()).arg(at.y())));
    }
    // Its text is drawn in mainColor.
    int textPixels = 0;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x)
            textPixels += near(shot.pixelColor(x, y), AppColors::mainColor) ? 1 : 0;
    }
    QVERIFY(textPixels > 20);
    // Along its lowest line: a shade for the raised button, the page's white
    // for a text button.
    int under = 0;
    for (int x = box.left() + 8; x <= box.right() - 8; ++x)
        under = std::max(under, shade(shot.pixelColor(x, box.bottom())));
    if (raised)
        QVERIFY2(under >= 30, qPrintable(QString::number(under)));
    else
        QCOMPARE(under, 0);
}

// Once Tab was pressed in the window, the style frames whatever holds the
// focus; a "Save" that stays on the page after a refused press looks as it
// did before it was pressed.
void TestFormLayout::pressedSaveShowsNoFocusFrame()
{
    QFETCH(QString, form);
    QWidget *page = open(form);
    auto *save = page->findChild<QPushButton *>(QStringLiteral("saveButton"));
    QVERIFY(save && save->isVisible());
    QWidget *window = page->window();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    QTest::keyClick(window, Qt::Key_Tab);
    QVERIFY(window->testAttribute(Qt::WA_KeyboardFocusChange));

    MessageLog::instance().clear();
    QTest::mouseClick(save, Qt::LeftButton, {}, QPoint(save->width() / 2, save->height() / 2));
    QVERIFY(!MessageLog::instance().barTexts().isEmpty()); // refused: the page stays unsigned
    QVERIFY(save->isVisible());
    const QImage pressed = save->grab().toImage();
    // The same button, the focus elsewhere.
    if (save->hasFocus())
        save->clearFocus();
    QVERIFY(!save->hasFocus());
    const QImage unfocused = save->grab().toImage();
    QVERIFY2(pressed == unfocused, "the pressed Save is framed");
}

void TestFormLayout::actionSlotRow_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("inTitleRow");
    QTest::newRow("ortho consent") << QStringLiteral("ortho consent") << true;
    QTest::newRow("endodontics") << QStringLiteral("endodontics") << false;
    QTest::newRow("informed consent") << QStringLiteral("informed consent") << true;
}

// The name under the title on two forms; the action slot stays in the
// title's row except on the endodontics consent, whose second row ends in it.
void TestFormLayout::actionSlotRow()
{
    QFETCH(QString, form);
    QFETCH(bool, inTitleRow);
    QWidget *page = open(form);
    const QRect title = boxIn(page, page->findChild<QWidget *>(QStringLiteral("formTitle")));
    const QRect name = boxIn(page, page->findChild<QWidget *>(QStringLiteral("headName")));
    auto *slot = page->findChild<QWidget *>(QStringLiteral("actionSlot"));
    const QRect action = boxIn(page, slot);
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("saveButton"))->isVisible());
    if (inTitleRow)
        QVERIFY2(action.center().y() >= title.top() && action.center().y() <= title.bottom(),
                 qPrintable(QStringLiteral("%1 in %2..%3").arg(action.center().y()).arg(title.top()).arg(title.bottom())));
    else
        QVERIFY2(action.top() >= title.bottom(), qPrintable(QStringLiteral("%1 %2").arg(action.top()).arg(title.bottom())));
    QCOMPARE(action.right() + 1, page->width() - 25);
    if (form != QLatin1String("informed consent")) {
        QVERIFY(name.top() >= title.bottom());
        QCOMPARE(name.left(), 25);
    }
}

void TestFormLayout::signatureRow_data()
{
    QTest::addColumn<QString>("form");
    // What each space of the row holds beyond its share of the free room:
    // before the first item, between each two, after the last.
    QTest::addColumn<QList<int>>("extra");
    // Shares of free room between two items: 1 spread evenly, 2 spread around.
    QTest::addColumn<int>("sharesBetween");
    QTest::addColumn<bool>("clearAtPadTop");
    const QList<int> frameRow{0, 60, 20, 0};
    const QList<int> twoPads{0, 0, 0, 0};
    for (const char *form : {"replacement", "warranty", "refusal", "contract", "ortho consent"})
        QTest::newRow(form) << QString::fromLatin1(form) << frameRow << 1 << false;
    QTest::newRow("prosthesis") << QStringLiteral("prosthesis") << QList<int>{0, 0, 0} << 2 << true;
    for (const char *form : {"surgery", "braces removal", "cosmetic", "endodontics", "informed consent"})
        QTest::newRow(form) << QString::fromLatin1(form) << twoPads << 2 << true;
}

// The row's items (name, pads each with its clear box, date): the frame's
// row spreads them evenly with its 60 and 20 besides; the rows the forms
// arrange themselves spread them around the width (an equal share of free
// room on either side of each item, so twice that between two), with their
// clear buttons level with their pads' tops.
void TestFormLayout::signatureRow()
{
    QFETCH(QString, form);
    QFETCH(QList<int>, extra);
    QFETCH(int, sharesBetween);
    QFETCH(bool, clearAtPadTop);
    auto *page = static_cast<SignedFormPage *>(open(form));
    auto *row = page->findChild<QWidget *>(QStringLiteral("signatureRow"));
    QVERIFY(row && row->isVisible());
    // The items from left to right, a pad's clear box joined to its pad.
    QList<QWidget *> children = row->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    children.removeIf([](QWidget *w) { return !w->isVisible(); });
    std::sort(children.begin(), children.end(), [](QWidget *a, QWidget *b) { return a->x() < b->x(); });
    QList<QPair<int, int>> items;
    for (QWidget *w : children) {
        const bool clearBox = w->findChild<QToolButton *>(QString(), Qt::FindDirectChildrenOnly)
                              && w->findChild<QToolButton *>()->objectName().startsWith(QLatin1String("clearButton"));
        if (clearBox && !items.isEmpty())
            items.last().second = w->geometry().right() + 1;
        else
            items.append({w->x(), w->geometry().right() + 1});
    }
    QCOMPARE(items.size() + 1, extra.size());
    QList<int> spaces{items.first().first};
    for (qsizetype i = 1; i < items.size(); ++i)
        spaces << items[i].first - items[i - 1].second;
    spaces << row->width() - items.last().second;
    const int share = spaces.first() - extra.first();
    for (qsizetype i = 0; i < spaces.size(); ++i) {
        const int shares = i == 0 || i == spaces.size() - 1 ? 1 : sharesBetween;
        QVERIFY2(std::abs(spaces[i] - shares * share - extra[i]) <= 2,
                 qPrintable(QStringLiteral("space %1 is %2, a share %3").arg(i).arg(spaces[i]).arg(share)));
    }
    QVERIFY(share > 0);

    const QList<SignaturePad *> pads = page->pads();
    QVERIFY(!pads.isEmpty());
    for (qsizetype i = 0; i < pads.size(); ++i) {
        auto *clear = row->findChild<QWidget *>(QStringLiteral("clearButton%1").arg(i));
        QVERIFY(clear && clear->isVisible());
        const int padTop = boxIn(row, pads[i]).top();
        if (clearAtPadTop)
            QCOMPARE(boxIn(row, clear).top(), padTop);
    }
}

void TestFormLayout::historyEmailAtTheRowEnd_data()
{
    QTest::addColumn<bool>("isAdmin");
    QTest::newRow("administrator, UPDATE offered") << true;
    QTest::newRow("other user, no save slot") << false;
}

// A stored questionnaire: the e-mail icon ends the head's row (25 from the
// page's edge), with or without the save slot before it, and the patient's
// name stands 15 before the first slot.
void TestFormLayout::historyEmailAtTheRowEnd()
{
    QFETCH(bool, isAdmin);
    m_history.seed(signatureText());
    MedicalHistory *page = m_history.open(isAdmin);
    QVERIFY(page->state()->hasRecord);
    auto *email = page->findChild<QWidget *>(QStringLiteral("emailButton"));
    QVERIFY(email && email->isVisible());
    const QRect icon = boxIn(page, email);
    QCOMPARE(icon.right() + 1, page->width() - 25);
    QCOMPARE(icon.width(), 100);
    auto *save = page->findChild<QWidget *>(QStringLiteral("saveButton"));
    QCOMPARE(save->isVisible(), isAdmin);
    const QRect name = boxIn(page, page->findChild<QWidget *>(QStringLiteral("patientName")));
    const QRect first = isAdmin ? boxIn(page, save) : icon;
    QCOMPARE(first.left() - (name.right() + 1), 15);
    if (isAdmin)
        QCOMPARE(icon.left() - (boxIn(page, save).right() + 1), 15);
}

// Question 8's second line: "Others" and its field level with "Penicillin,
// Antibiotics" and "Aspirin"; the field keeps its 7 of inner padding.
void TestFormLayout::historyOtherAllergyInLine()
{
    MedicalHistory *page = m_history.open();
    auto centre = [page](const char *name) {
        auto *w = page->findChild<QWidget *>(QLatin1String(name));
        return w ? boxIn(page, w).center().y() : -100;
    };
    auto level = [&centre](const char *name, int line) {
        QVERIFY2(std::abs(centre(name) - line) <= 1, qPrintable(QStringLiteral("%1 at %2, the line at %3")
                                                                    .arg(QLatin1String(name))
                                                                    .arg(centre(name))
                                                                    .arg(line)));
    };
    const int second = centre("alrgPenAntLabel");
    QVERIFY(second > 0);
    for (const char *name : {"alrgAspLabel", "alrgOthersLabel", "alrgPenAnt", "alrgAsp", "alrgOthers", "alrgOthersText"})
        level(name, second);
    // The first line stays level too.
    const int first = centre("alrgAnesthLabel");
    for (const char *name : {"alrgSulfaLabel", "alrgLatexLabel", "alrgAnesth", "alrgLatex"})
        level(name, first);
    auto *other = page->findChild<QLineEdit *>(QStringLiteral("alrgOthersText"));
    QVERIFY(other->height() >= other->fontMetrics().height() + 14);
}

QTEST_MAIN(TestFormLayout)
#include "test_form_layout.moc"
