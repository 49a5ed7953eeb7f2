/*
 * Lays out a page with a bar above a stack of three bodies, loads a picture into the drawing view
 * and sends the annotated result away as PNG bytes. Saving runs from prepareImage(), which marks
 * the page busy and renders, into a coroutine that uploads and then either closes the page or
 * restores the drawing. The busy flag is shared by these steps: it blocks a second save and the
 * back arrow, and decides which body is visible.
 */
#include "utils/image_paint.h"

#include "utils/annotation_tools.h"
#include "utils/annotation_view.h"
#include "utils/app_colors.h"
#include "utils/app_settings.h"
#include "utils/assets.h"
#include "utils/drive_upload.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"
#include "utils/spinner.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

constexpr int kBarHeight = 56;
const QString kFailure = QStringLiteral("An error has occurred");
// What the uploaded file's metadata declares, although the bytes are PNG:
// the clinic's folder has always received its plans under this type.
const QString kDeclaredType = QStringLiteral("image/jpeg");

// Indexes into the stacked body; they must match the order in which the constructor adds the three
// widgets.
enum BodyPage { Placeholder = 0, Drawing = 1, Busy = 2 };

QPushButton *saveButton(QWidget *parent)
{
    auto *save = new QPushButton(QStringLiteral("SAVE"), parent);
    save->setObjectName(QStringLiteral("saveButton"));
    save->setCursor(Qt::PointingHandCursor);
    save->setFont(Fonts::poppins(14, QFont::Medium));
    save->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: white; border: none; border-radius: 5px;"
                                       " padding: 0 16px; }"
                                       " QPushButton:pressed { background: %2; }")
                            .arg(AppColors::css(AppColors::mainColor), AppColors::css(AppColors::lightGrey)));
    // Raised.
    auto *shadow = new QGraphicsDropShadowEffect(save);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 90));
    save->setGraphicsEffect(shadow);
    return save;
}

} // namespace

// The parts are built top down: the bar, then the stack of bodies. The picture is not read here
// but in loadPicture(), so until then the stack stays on its first, empty widget.
ImagePaint::ImagePaint(QString pxName, QWidget *parent) : QWidget(parent), m_pxName(std::move(pxName))
{
    setObjectName(QStringLiteral("imagePaint"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("pageBar"));
    bar->setFixedHeight(kBarHeight);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 3, 12, 3);
    row->setSpacing(8);
    m_back = new QToolButton(bar);
    m_back->setObjectName(QStringLiteral("backButton"));
    m_back->setIcon(QIcon(Assets::path(QStringLiteral("images/back_arrow.svg"))));
    m_back->setIconSize(QSize(24, 24));
    m_back->setFixedSize(48, 48);
    m_back->setAutoRaise(true);
    m_back->setCursor(Qt::PointingHandCursor);
    connect(m_back, &QToolButton::clicked, this, &ImagePaint::goBack);
    row->addWidget(m_back);
    auto *title = new QLabel(m_pxName, bar);
    title->setObjectName(QStringLiteral("patientName"));
    title->setFont(Fonts::poppins(17, QFont::DemiBold));
    // Without this a name containing markup characters could be rendered as rich text.
    title->setTextFormat(Qt::PlainText);
    row->addWidget(title, 1);
    m_save = saveButton(bar);
    // Lets the button fill the bar's height between the 3 px margins.
    m_save->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    connect(m_save, &QPushButton::clicked, this, &ImagePaint::prepareImage);
    row->addWidget(m_save);
    column->addWidget(bar);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("paintBody"));
    m_body->addWidget(new QWidget(m_body)); // the picture is still loading

    auto *drawing = new QWidget(m_body);
    auto *drawingColumn = new QVBoxLayout(drawing);
    drawingColumn->setContentsMargins(0, 0, 0, 0);
    drawingColumn->setSpacing(0);
    // Created before the tools, which take it as an argument, yet added to the layout after them
    // so that it sits below.
    m_view = new AnnotationView(drawing);
    drawingColumn->addWidget(new AnnotationTools(m_view, drawing));
    drawingColumn->addWidget(m_view, 1);
    m_body->addWidget(drawing);

    auto *busy = new QWidget(m_body);
    auto *centre = new QVBoxLayout(busy);
    auto *spinner = new Spinner(busy);
    spinner->setObjectName(QStringLiteral("bodySpinner"));
    centre->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(busy);
    column->addWidget(m_body, 1);

    // The page shows at once; the picture follows on the next turn.
    QTimer::singleShot(0, this, &ImagePaint::loadPicture);
}

QString ImagePaint::fileNameFor(const QString &pxName)
{
    // remove() edits the string in place, hence the copy. Only the space character goes: "Ana
    // Maria Cruz" becomes "AnaMariaCruz", while a tab would stay.
    QString name = pxName;
    return name.remove(QLatin1Char(' '));
}

void ImagePaint::loadPicture()
{
    const QImage picture(Assets::path(QStringLiteral("images/tx_plan.jpg")));
    if (picture.isNull())
        return; // the placeholder stays; a save says it cannot
    m_view->setPicture(picture);
    // While busy the spinner must stay in front; setBusy(false) later finds the picture and brings
    // up the drawing itself.
    if (!m_isBusy)
        m_body->setCurrentIndex(Drawing);
}

void ImagePaint::setBusy(bool busy)
{
    m_isBusy = busy;
    // Leaving the busy state returns to the drawing only if a picture was loaded, otherwise to the
    // empty placeholder.
    m_body->setCurrentIndex(busy ? Busy : m_view->hasPicture() ? Drawing : Placeholder);
}

void ImagePaint::showFailure()
{
    setBusy(false);
    SnackBar::show(this, kFailure);
}

// Each path out of here must end the busy state or close the page, or both buttons stay dead. An
// empty render is handled at once; after that the coroutine takes over, and its task is not
// awaited here.
void ImagePaint::prepareImage()
{
    if (m_isBusy)
        return;
    setBusy(true);
    const QByteArray png = m_view->renderPng();
    if (png.isEmpty()) {
        showFailure(); // no picture yet, or it did not encode
        return;
    }
    authenticateAndUploadFile(png, fileNameFor(m_pxName));
}

// Both arguments are taken by value so that they live in the coroutine across the wait, after
// prepareImage() has returned.
QCoro::Task<void> ImagePaint::authenticateAndUploadFile(QByteArray png, QString fileName)
{
    // The page can be destroyed while the upload is pending. After the wait, members may be
    // reached only through this guard, once it has been tested.
    PageGuard<ImagePaint> page(this);
    bool uploaded = false;
    try {
        co_await DriveUpload::upload(DriveUpload::Target::fromSettings(AppSettings::current()), fileName,
                                     kDeclaredType, png);
        uploaded = true;
    } catch (...) {
        // Whatever failed, the page says only this: the reasons may name
        // the key file, and the key and tokens are never shown.
    }
    if (!page)
        co_return;
    // Failure is handled out here, after the guard test, so that a page that no longer exists is
    // not touched.
    if (!uploaded) {
        page->showFailure();
        co_return;
    }
    // Busy to the end: the page is gone.
    if (Navigator *navigator = Navigator::of(page.get()); navigator && navigator->currentPage() == page.get())
        navigator->pop(true);
}

void ImagePaint::goBack()
{
    if (m_isBusy)
        return;
    // Pops only when this page is the navigator's current one; otherwise the call would close
    // whichever page lies above it.
    if (Navigator *navigator = Navigator::of(this); navigator && navigator->currentPage() == this)
        navigator->pop(false);
}
