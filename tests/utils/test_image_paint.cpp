/*
 * Exercises an ImagePaint page with pointer strokes and button clicks while its uploads go to a
 * DriveFake, then checks pixels, shown messages, request counts and the result the page closes
 * with. The fake is made once; init resets it, rewrites the key file and configures the settings
 * before each test and data row, so one that spoils them leaves the next unaffected. Most tests
 * start with openPage, which also starts the task waiting for the page to close, and those that
 * expect a closing collect its result through pageResult.
 */
#include "utils/annotation_view.h"
#include "utils/app_settings.h"
#include "utils/drive_upload.h"
#include "utils/image_paint.h"
#include "utils/message_log.h"
#include "utils/navigator.h"

#include "pages/view_record/signed_form/form_fixture.h"
#include "support/drive_fake.h"
#include "support/output_capture.h"
#include "support/page_test.h"
#include "support/task_runner.h"

#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <unistd.h>

using FormTest::drawStroke;

namespace {

// A tolerance instead of equality with pure red, so slightly blended stroke pixels still count;
// white paper fails on green and blue.
bool isRed(QColor c)
{
    return c.red() > 200 && c.green() < 70 && c.blue() < 70;
}

QImage rendered(const AnnotationView *view)
{
    // Decodes the PNG bytes, so the checks see the encoded picture, in picture pixels and not in
    // those of the widget.
    return QImage::fromData(view->renderPng(), "PNG");
}

// Where a point of the view lands on the picture when the picture is
// scaled to fit the view and centred.
QPoint mapped(const AnnotationView *view, QPointF at)
{
    const QSizeF picture = view->pictureSize();
    // The smaller ratio makes the whole picture fit. A 2000x1000 picture in a 1000x600 view gives
    // min(0.5, 0.6) = 0.5, and the offset below is (0, 50), half of the 100 pixels left over. View
    // point (500, 300) then maps to (1000, 500), the picture's centre.
    const qreal scale = qMin(view->width() / picture.width(), view->height() / picture.height());
    const QPointF offset((view->width() - picture.width() * scale) / 2, (view->height() - picture.height() * scale) / 2);
    return ((at - offset) / scale).toPoint();
}

} // namespace

// The treatment-plan page over the fake token and upload endpoints: the
// picture and its drawing, "SAVE" and its failures, the back arrow.
class TestImagePaint final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void showsTheBarAndThePicture();
    void drawingLandsUnderThePointer();
    void saveBeforeThePictureLoadedFails();
    void uploadClosesThePage_data();
    void uploadClosesThePage();
    void failedUploadKeepsTheDrawing_data();
    void failedUploadKeepsTheDrawing();
    void busyIgnoresSaveAndBack();
    void backArrowClosesWithoutUpload();

private:
    ImagePaint *openPage(const QString &name);
    QVariant pageResult(int ms = 10000);

    // Declared first and so destroyed last, after the fake and the navigator.
    QTemporaryDir m_dir;
    QString m_keyPath;
    std::unique_ptr<DriveFake> m_fake;
    std::unique_ptr<Navigator> m_nav;
    // Carries the waiting task from openPage to pageResult; cleanup drops it when a test does not
    // collect it.
    Started<QVariant> m_result;
};

void TestImagePaint::initTestCase()
{
    PageTest::openSession(m_dir);
    m_fake = std::make_unique<DriveFake>();
    m_keyPath = m_dir.filePath(QStringLiteral("service_account.json"));
}

void TestImagePaint::init()
{
    // The same three steps, in the same order, repair a spoiled setup inside
    // failedUploadKeepsTheDrawing. The key file must be written anew because some rows there
    // delete or damage it.
    m_fake->reset();
    m_fake->writeKeyFile(m_keyPath);
    m_fake->configure(AppSettings::current(), m_keyPath);
    // The log is shared by the whole process, so messages from an earlier test would otherwise be
    // counted in this one.
    MessageLog::instance().clear();
}

void TestImagePaint::cleanup()
{
    // Clears the 400 ms limit set by failedUploadKeepsTheDrawing. Doing it here covers rows that
    // return early on a failed check.
    DriveUpload::setAnswerLimitForTests(0);
    m_nav.reset();
    m_result.reset();
    PageTest::settleAfterClose();
}

// The page pushed over a plain page by one who waits for its result, as
// the record viewer does; shown once its picture is in.
ImagePaint *TestImagePaint::openPage(const QString &name)
{
    m_nav = PageTest::showOnNavigator(new QWidget, QSize(1000, 700));
    auto *page = new ImagePaint(name);
    m_result = startTask(m_nav->pushUntilClosed(page));
    // The view stays hidden until the picture has loaded, which needs the event loop; strokes and
    // geometry make sense from then on.
    PageTest::waitUntil([page] { return page->annotationView()->isVisible(); }, 10000);
    return page;
}

QVariant TestImagePaint::pageResult(int ms)
{
    return awaitTask(m_result, ms);
}

void TestImagePaint::showsTheBarAndThePicture()
{
    ImagePaint *page = openPage(QStringLiteral("Maria Santos"));
    auto *title = page->findChild<QLabel *>(QStringLiteral("patientName"));
    QCOMPARE(title->text(), QStringLiteral("Maria Santos"));
    QCOMPARE(title->font().family(), QStringLiteral("Poppins"));
    QCOMPARE(title->font().pixelSize(), 17);
    QCOMPARE(title->font().weight(), QFont::DemiBold);
    auto *save = page->findChild<QPushButton *>(QStringLiteral("saveButton"));
    QCOMPARE(save->text(), QStringLiteral("SAVE"));
    QCOMPARE(save->font().pixelSize(), 14);
    const QWidget *bar = save->parentWidget();
    QCOMPARE(save->geometry().top(), 3);
    // QRect::bottom() is top + height - 1, hence the extra 1. With a bar 40 high and a button 34
    // high at top 3, bottom() is 36 and 40 - 36 - 1 = 3. The right margin works the same way.
    QCOMPARE(bar->height() - save->geometry().bottom() - 1, 3);
    QCOMPARE(bar->width() - save->geometry().right() - 1, 12);
    QVERIFY(page->findChild<QToolButton *>(QStringLiteral("backButton"))->isVisible());

    // The whole picture at its own size; the view's own settings.
    const AnnotationView *view = page->annotationView();
    // Compared with the asset itself, so a picture of another size needs no change here.
    QCOMPARE(view->pictureSize(), QImage(QStringLiteral(BRINDELL_SOURCE_DIR "/assets/images/tx_plan.jpg")).size());
    // The drawing tests rely on these starting values: they stroke without choosing a tool and
    // then look for red.
    QCOMPARE(view->mode(), AnnotationView::Mode::FreeHand);
    QCOMPARE(view->color(), QColor(Qt::red));
    QCOMPARE(view->strokeWidth(), 4.0);
    QVERIFY(!view->fill());
    QCOMPARE(rendered(view).size(), view->pictureSize());
}

void TestImagePaint::drawingLandsUnderThePointer()
{
    ImagePaint *page = openPage(QStringLiteral("Maria Santos"));
    AnnotationView *view = page->annotationView();
    // The view is smaller than the picture: it is drawn scaled down.
    QVERIFY(view->width() < view->pictureSize().width());

    // A free-hand stroke across a point lands red at the mapped pixel.
    const QPointF through(view->width() * 0.3, view->height() * 0.4);
    drawStroke(view, {through - QPointF(30, 0), through, through + QPointF(30, 0)});
    const QPoint pixel = mapped(view, through);
    QVERIFY(isRed(rendered(view).pixelColor(pixel)));
    // Twelve picture pixels lower must stay clear, which rules out a stroke that is far too thick
    // or a picture that is red there anyway.
    QVERIFY(!isRed(rendered(view).pixelColor(pixel + QPoint(0, 12))));

    // A filled rectangle, chosen on the tools, covers its middle; undo takes
    // it back, clear takes everything.
    page->findChild<QToolButton *>(QStringLiteral("modeRectangle"))->click();
    // Without the fill the middle of the rectangle would keep the picture's colours, as its
    // outline passes well away from it.
    page->findChild<QToolButton *>(QStringLiteral("fillShapes"))->click();
    const QPointF corner(view->width() * 0.6, view->height() * 0.6);
    drawStroke(view, {corner, corner + QPointF(20, 10), corner + QPointF(40, 30)});
    // The drag runs from corner to corner + (40, 30), so (20, 15) is the centre; the stop at (20,
    // 10) is just a move on the way.
    const QPoint middle = mapped(view, corner + QPointF(20, 15));
    QVERIFY(isRed(rendered(view).pixelColor(middle)));
    // The free-hand stroke counts as one shape and the rectangle as the other, although each was
    // drawn through three points.
    QCOMPARE(view->shapes().size(), 2);
    page->findChild<QToolButton *>(QStringLiteral("undoShape"))->click();
    QVERIFY(!isRed(rendered(view).pixelColor(middle)));
    QVERIFY(isRed(rendered(view).pixelColor(pixel)));
    page->findChild<QToolButton *>(QStringLiteral("clearShapes"))->click();
    QVERIFY(view->shapes().isEmpty());
    QVERIFY(!isRed(rendered(view).pixelColor(pixel)));
}

void TestImagePaint::saveBeforeThePictureLoadedFails()
{
    // Nothing to render yet: the page says so and is ready again.
    ImagePaint page(QStringLiteral("Maria Santos"));
    // No event loop has run since the page was constructed, so the picture cannot have arrived
    // yet.
    page.prepareImage();
    QVERIFY(!page.isBusy());
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("An error has occurred")});
    // Gives a stray request time to reach the fake, and lets the picture finish loading for the
    // second half of the test.
    spinFor(50);
    QCOMPARE(m_fake->requests(), 0);
    // Once it is in, SAVE uploads.
    QVERIFY(page.annotationView()->hasPicture());
    page.prepareImage();
    // Busy must be set before prepareImage returns, since no events are processed in between.
    QVERIFY(page.isBusy());
    QVERIFY(PageTest::waitUntil([this] { return m_fake->uploadRequests() == 1; }, 15000));
}

void TestImagePaint::uploadClosesThePage_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("blanks go") << "A  B C" << "ABC";
    QTest::newRow("blanks at the ends") << " Maria Santos " << "MariaSantos";
    // Quotes and backslashes need escaping in JSON and ñ takes two bytes in UTF-8, so this row
    // shows that the name survives encoding unchanged.
    QTest::newRow("quote, backslash, ñ kept") << "Ana\"O'Brien\\Núñez" << "Ana\"O'Brien\\Núñez";
    // A tab is white space too but stays; stripping by a general white-space test would fail here.
    QTest::newRow("only the space character") << "Tab\tName" << "Tab\tName";
}

void TestImagePaint::uploadClosesThePage()
{
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    ImagePaint *page = openPage(name);
    // Taken with the page already pushed, so closing it must leave one less.
    const int depth = m_nav->depth();
    drawStroke(page->annotationView(), {{100, 100}, {150, 120}});
    // (125, 110) is the midpoint of the stroke from (100, 100) to (150, 120). It is mapped now
    // because the view's size is needed and the page has closed by the time the upload is
    // examined.
    const QPoint stroke = mapped(page->annotationView(), {125, 110});
    page->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    // Busy: a spinner in the picture's place.
    QVERIFY(page->isBusy());
    QVERIFY(page->findChild<QWidget *>(QStringLiteral("bodySpinner"))->isVisible());
    QVERIFY(!page->annotationView()->isVisible());

    QCOMPARE(pageResult(), QVariant(true));
    QCOMPARE(m_nav->depth(), depth - 1);
    QCOMPARE(m_fake->refusals(), QStringList());
    QCOMPARE(m_fake->uploadedMetadata().value(QStringLiteral("name")).toString(), fileName);
    // The upload has the picture's full size, not the reduced size it is shown at.
    QCOMPARE(m_fake->uploadedPicture().size(), QImage(QStringLiteral(BRINDELL_SOURCE_DIR "/assets/images/tx_plan.jpg")).size());
    QVERIFY(isRed(m_fake->uploadedPicture().pixelColor(stroke)));
    QVERIFY(MessageLog::instance().barTexts().isEmpty());
}

void TestImagePaint::failedUploadKeepsTheDrawing_data()
{
    QTest::addColumn<QString>("fault");
    // Tells whether the fake should count at least one request before the failure.
    QTest::addColumn<bool>("reachesTheFake");
    // A key file that cannot be used, or no folder: no request at all.
    for (const char *fault : {"no key file", "not JSON", "a JSON array", "wrong type", "no client_id",
                              "no private_key", "no client_email", "no PEM key", "no folder"})
        QTest::newRow(fault) << QString::fromLatin1(fault) << false;
    for (const char *fault : {"token 401", "token answer not JSON", "upload 403", "upload 500", "silent server"})
        QTest::newRow(fault) << QString::fromLatin1(fault) << true;
    // The token address points to a port that refuses connections, so this network failure leaves
    // no trace at the fake.
    QTest::newRow("refused port") << "refused port" << false;
}

void TestImagePaint::failedUploadKeepsTheDrawing()
{
    QFETCH(QString, fault);
    QFETCH(bool, reachesTheFake);
    // Bounds the wait for the silent server, well inside the 15 seconds allowed below for the page
    // to become ready.
    DriveUpload::setAnswerLimitForTests(400);
    QJsonObject key = m_fake->keyObject();
    AppSettings &settings = AppSettings::current();
    using F = DriveFake::Fault;
    // The row names select the fault, so they must match the table exactly. The order matters too:
    // the general "no " branch removes the key field named by the rest, "no client_id" dropping
    // client_id. "no key file", "no PEM key" and "no folder" must be caught before it, or it would
    // look for fields of those names and leave the setup intact.
    if (fault == QLatin1String("no key file"))
        QFile::remove(m_keyPath);
    else if (fault == QLatin1String("not JSON"))
        DriveFake::writeFile(m_keyPath, "{\"type\": \"service_account\",");
    else if (fault == QLatin1String("a JSON array"))
        DriveFake::writeFile(m_keyPath, "[]");
    else if (fault == QLatin1String("wrong type"))
        key.insert(QStringLiteral("type"), QStringLiteral("user"));
    else if (fault == QLatin1String("no PEM key"))
        key.insert(QStringLiteral("private_key"), QStringLiteral("MIIEvQIBADANBgkqhkiG9w0BAQEFAASC"));
    else if (fault == QLatin1String("no folder"))
        settings.driveFolder.clear();
    else if (fault.startsWith(QLatin1String("no ")))
        key.remove(fault.mid(3));
    else if (fault == QLatin1String("token 401"))
        m_fake->setTokenFault(F::Status401);
    else if (fault == QLatin1String("token answer not JSON"))
        m_fake->setTokenFault(F::NotJson);
    else if (fault == QLatin1String("upload 403"))
        m_fake->setUploadFault(F::Status403);
    else if (fault == QLatin1String("upload 500"))
        m_fake->setUploadFault(F::Status500);
    else if (fault == QLatin1String("silent server"))
        m_fake->setUploadFault(F::Silent);
    else if (fault == QLatin1String("refused port"))
        settings.driveTokenUrl = LoopbackHttpServer::refusedUrl(QStringLiteral("/token"));
    // Written only if a field was changed. In the rows that delete the file or fill it with other
    // text the key object is untouched, and writing it would undo the fault.
    if (key != m_fake->keyObject())
        DriveFake::writeFile(m_keyPath, QJsonDocument(key).toJson());

    ImagePaint *page = openPage(QStringLiteral("Maria Santos"));
    AnnotationView *view = page->annotationView();
    drawStroke(view, {{100, 100}, {150, 120}, {200, 100}});
    const QPoint stroke = mapped(view, {150, 120});
    QString printed;
    {
        // Both descriptors are captured, since a leak could go to either. The block ends the
        // capture before the checks that follow, so their own output is not swallowed.
        OutputCapture out(STDOUT_FILENO);
        OutputCapture err(STDERR_FILENO);
        page->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
        QVERIFY(PageTest::waitUntil([page] { return !page->isBusy(); }, 15000));
        printed = out.text() + err.text();
    }

    // The message in the page's own style; the drawing as it was, shown.
    const QList<ShownMessage> shown = MessageLog::instance().entries();
    // One failure gives exactly one message, whichever step it happened in.
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.first().kind, ShownMessage::Kind::SnackBar);
    QCOMPARE(shown.first().text, QStringLiteral("An error has occurred"));
    QVERIFY(!shown.first().plainStyle);
    QCOMPARE(m_nav->currentPage(), page);
    QVERIFY(view->isVisible());
    QCOMPARE(view->shapes().size(), 1);
    QCOMPARE(m_fake->refusals(), QStringList());
    // Compares a yes or no, not a number: a token failure and an upload failure may take different
    // numbers of requests.
    QCOMPARE(m_fake->requests() > 0, reachesTheFake);
    // Nothing secret went out on the terminal.
    QVERIFY(!printed.contains(QStringLiteral("PRIVATE KEY")));
    // Must come before the reset below, while the fake still holds what it saw. With no assertions
    // or tokens recorded the loop has nothing to compare.
    for (const QByteArray &secret : m_fake->assertions() + m_fake->tokens())
        QVERIFY(!printed.contains(QString::fromLatin1(secret)));

    // Put right, SAVE runs again and uploads that drawing.
    m_fake->reset();
    m_fake->writeKeyFile(m_keyPath);
    m_fake->configure(settings, m_keyPath);
    // The short answer limit still applies to this second run.
    page->findChild<QPushButton *>(QStringLiteral("saveButton"))->click();
    QCOMPARE(pageResult(), QVariant(true));
    QVERIFY(isRed(m_fake->uploadedPicture().pixelColor(stroke)));
}

void TestImagePaint::busyIgnoresSaveAndBack()
{
    // Keeps the first upload running while the further clicks and calls below arrive.
    m_fake->setAnswerDelayMs(300);
    ImagePaint *page = openPage(QStringLiteral("Maria Santos"));
    auto *save = page->findChild<QPushButton *>(QStringLiteral("saveButton"));
    save->click();
    save->click();
    // Clicks on a disabled button do nothing, so prepareImage and goBack are also called directly
    // to show that the page itself ignores them while busy.
    page->prepareImage();
    page->findChild<QToolButton *>(QStringLiteral("backButton"))->click();
    page->goBack();
    QCOMPARE(m_nav->currentPage(), page);
    QCOMPARE(pageResult(), QVariant(true));
    // Three attempts to save end in a single token request and a single upload.
    QCOMPARE(m_fake->tokenRequests(), 1);
    QCOMPARE(m_fake->uploadRequests(), 1);
}

void TestImagePaint::backArrowClosesWithoutUpload()
{
    ImagePaint *page = openPage(QStringLiteral("Maria Santos"));
    drawStroke(page->annotationView(), {{100, 100}, {150, 120}});
    const int depth = m_nav->depth();
    page->findChild<QToolButton *>(QStringLiteral("backButton"))->click();
    // False tells the waiting caller that nothing was uploaded; a finished upload gives true.
    QCOMPARE(pageResult(), QVariant(false));
    QCOMPARE(m_nav->depth(), depth - 1);
    // Counts every request, so not even a token may have been fetched for the abandoned drawing.
    QCOMPARE(m_fake->requests(), 0);
}

// Widgets need a QApplication, which this macro creates.
QTEST_MAIN(TestImagePaint)
#include "test_image_paint.moc"
