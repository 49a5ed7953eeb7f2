/*
 * Opens the sale and record dialogs from the viewer's dial and measures what is drawn: place, font
 * and row height of the drop-down lists, pixels of the look-up button, and the panel's position as
 * it grows. The tests share one fixture, set up once and reset before each test or data row. Data
 * functions supply dial labels and child object names, and checkList() does the measuring for both
 * list tests.
 */
#include "utils/drop_down.h"

#include "sale_fixture.h"

#include <QAbstractItemView>
#include <QFontInfo>
#include <QToolButton>

using SaleTest::Fixture;

// How the record dialogs' lists and buttons look in a real window: every
// drop-down list in the kit's font and rows, inside the window; the look-up
// arrow readable under the pointer.
class TestSaleDialogLooks final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { m_f.setUp(); }
    void cleanupTestCase() { m_f.tearDown(); }
    void init() { m_f.reset(false); }
    void cleanup() { m_f.cleanup(); }

    void listsOfTheSaleDialogs_data();
    void listsOfTheSaleDialogs();
    void addRecordBranchList();
    void lookupArrowShowsUnderThePointer_data();
    void lookupArrowShowsUnderThePointer();
    void lookupResultGrowsTheDialogDownwards();

private:
    Fixture m_f;
};

namespace {

// Opens `box`'s list and checks it as the user sees it; closes it again.
void checkList(QComboBox *box, int pixelSize)
{
    // A failing check in here returns from this helper only, not from the test that called it.
    // Both callers therefore make this call their last step.
    box->showPopup();
    QAbstractItemView *list = box->view();
    // The list sits in a popup that is a window of its own, so window() gives that popup and not
    // the dialog's window.
    QWidget *popup = list->window();
    QTRY_VERIFY(popup->isVisible());
    const QWidget *window = box->window();
    // A popup's geometry is in screen coordinates, so the dialog's window is mapped to the screen
    // before the two are compared.
    const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
    QVERIFY2(area.contains(popup->geometry()),
             qPrintable(QStringLiteral("popup %1..%2 in a window %3..%4")
                            .arg(popup->geometry().top()).arg(popup->geometry().bottom())
                            .arg(area.top()).arg(area.bottom())));
    // The list must fill its popup edge to edge, with no margin around it.
    QCOMPARE(list->geometry(), popup->rect());
    // QFontInfo reports the font really used, so a fallback shows up here even if Poppins was
    // asked for.
    const QFontInfo font(list->font());
    QCOMPARE(font.family(), QStringLiteral("Poppins"));
    QCOMPARE(font.pixelSize(), pixelSize);
    // Measures the first row only; an empty list would give height 0 and fail.
    QCOMPARE(list->visualRect(list->model()->index(0, 0)).height(), DropDown::rowHeight);
    box->hidePopup();
}

} // namespace

void TestSaleDialogLooks::listsOfTheSaleDialogs_data()
{
    QTest::addColumn<QString>("dial");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("pixelSize");
    // The second value is the combo box's object name. Branch lists are expected at 16 pixels, the
    // lens value lists at 17.
    QTest::newRow("frame: branch") << "Frame" << "branchChoice" << 16;
    QTest::newRow("lens: branch") << "Lens" << "branchChoice" << 16;
    QTest::newRow("lens: type") << "Lens" << "lensType" << 17;
    QTest::newRow("lens: 42 spheres") << "Lens" << "sphere" << 17;
    QTest::newRow("lens: cylinder") << "Lens" << "cylinder" << 17;
}

void TestSaleDialogLooks::listsOfTheSaleDialogs()
{
    QFETCH(QString, dial);
    QFETCH(QString, box);
    QFETCH(int, pixelSize);
    ViewRecord *viewer = m_f.openViewer(QStringLiteral("Receptionist"));
    AlertDialog *dialog = m_f.openFromDial(viewer, dial);
    QVERIFY(dialog);
    auto *choice = dialog->findChild<QComboBox *>(box);
    QVERIFY(choice);
    checkList(choice, pixelSize);
}

void TestSaleDialogLooks::addRecordBranchList()
{
    ViewRecord *viewer = m_f.openViewer(QStringLiteral("Receptionist"));
    AlertDialog *dialog = m_f.openFromDial(viewer, QString()); // the optical dial's unlabelled add entry
    QVERIFY(dialog);
    // The entry was picked by an empty label, so the title confirms that the right dialog opened.
    QCOMPARE(dialog->title(), QStringLiteral("Add Record"));
    auto *box = dialog->findChild<QComboBox *>(QStringLiteral("branchBox"));
    QVERIFY(box);
    checkList(box, 16);
}

void TestSaleDialogLooks::lookupArrowShowsUnderThePointer_data()
{
    QTest::addColumn<QString>("dial");
    QTest::newRow("frame") << "Frame";
    QTest::newRow("lens") << "Lens";
}

void TestSaleDialogLooks::lookupArrowShowsUnderThePointer()
{
    QFETCH(QString, dial);
    ViewRecord *viewer = m_f.openViewer(QStringLiteral("Receptionist"));
    AlertDialog *dialog = m_f.openFromDial(viewer, dial);
    QVERIFY(dialog);
    auto *button = dialog->findChild<QToolButton *>(QStringLiteral("lookupButton"));
    QVERIFY(button);
    // Under the pointer, as the style sees it.
    button->setAttribute(Qt::WA_UnderMouse, true);
    button->update();
    const QImage shot = dialog->panel()->grab().toImage();
    // The button's place in the panel serves as pixel positions in the picture, which holds while
    // one logical unit is one pixel.
    const QRect at(button->mapTo(dialog->panel(), QPoint(0, 0)), button->size());
    // The arrow's strokes stand out from what lies behind them.
    const QColor behind = QColor(shot.pixel(at.topLeft() + QPoint(1, 1)));
    // Lightness runs from 0 to 255 and a pixel counts when it differs by more than 100 either way:
    // on a background of 255, 154 counts and 155 does not. At least 21 such pixels are needed.
    int strokes = 0;
    for (int y = at.top(); y <= at.bottom(); ++y)
        for (int x = at.left(); x <= at.right(); ++x)
            strokes += qAbs(QColor(shot.pixel(x, y)).lightness() - behind.lightness()) > 100 ? 1 : 0;
    QVERIFY2(strokes > 20, qPrintable(QStringLiteral("%1 pixels of the arrow stand out on %2")
                                          .arg(strokes).arg(behind.name())));
    button->setAttribute(Qt::WA_UnderMouse, false);
}

void TestSaleDialogLooks::lookupResultGrowsTheDialogDownwards()
{
    // The result lines of a look-up make the form taller; the title and the
    // fields stay where the user is pointing.
    m_f.db->exec(QStringLiteral("INSERT INTO opticalInventoryFrame (brand, framenumber, type, quantity, price, branch)"
                                " VALUES ('Ray', 'FR 1001', 'Plastic', 5, 1500, 'Main')"));
    ViewRecord *viewer = m_f.openViewer(QStringLiteral("Receptionist"));
    AlertDialog *dialog = m_f.openFromDial(viewer, QStringLiteral("Frame"));
    QVERIFY(dialog);
    spinFor(20);
    // Measured once the dialog has settled, before the look-up adds its lines.
    const QRect before = dialog->panel()->geometry();
    PageTest::type(dialog->findChild<QLineEdit *>(QStringLiteral("frameNumber")), QStringLiteral("FR 1001"));
    // Number and branch must match the row inserted above for the look-up to find the frame.
    PageTest::choose(dialog->findChild<QComboBox *>(QStringLiteral("branchChoice")), QStringLiteral("Main"));
    ViewRecordState *s = viewer->state();
    QTest::mouseClick(dialog->findChild<QToolButton *>(QStringLiteral("lookupButton")), Qt::LeftButton);
    // Waits for both flags, so a search that ends without a match also fails, after 10 seconds.
    QVERIFY(PageTest::waitUntil([s] { return s->frameSearched && s->frameFound; }, 10000));
    QTRY_VERIFY(dialog->panel()->geometry().height() > before.height());
    // Compared only after the growth has been seen. A panel kept centred would fail here: growing
    // by 40 pixels would move its top up by 20.
    QCOMPARE(dialog->panel()->geometry().top(), before.top());
}

QTEST_MAIN(TestSaleDialogLooks)
#include "test_sale_dialog_looks.moc"
