/*
 * Makes the widgets that form pages have in common. Nothing is kept between calls: a call makes
 * new widgets under the parent it is given, and that parent deletes them. Only the clear button is
 * connected here; the signals of the other buttons are left to the caller. The raised button is
 * the one piece in two halves, a shade painted by RaisedButton and a face placed by the style
 * sheet of actionButton.
 */
#include "pages/view_record/signed_form/form_frame.h"

#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/drawn_icons.h"
#include "utils/signature_pad.h"
#include "utils/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// A button lifted off the page: a soft shade under its face, drawn in the
// margins the face leaves inside the button's own box.
class RaisedButton final : public QPushButton {
public:
    // The room around the face in pixels. paintEvent and the style sheet's margins both read these
    // constants, which keeps the painted shade and the styled face in step.
    static constexpr int kShadeTop = 1;
    static constexpr int kShadeSide = 2;
    static constexpr int kShadeBottom = 3;

    using QPushButton::QPushButton;

protected:
    // The shade is painted first and the button over it, so the face covers the middle of the
    // rings and only their rims show.
    void paintEvent(QPaintEvent *event) override
    {
        {
            // The inner scope ends this painter before the base class starts its own: Qt allows
            // one active painter on a widget at a time.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            const QRectF face = QRectF(rect()).adjusted(kShadeSide, kShadeTop, -kShadeSide, -kShadeBottom);
            // Wider and fainter rings, each a little lower: a blurred shade.
            for (int ring = 3; ring >= 1; --ring) {
                // Ring 3 comes first with an alpha of 22, then ring 2 with 34 and ring 1 with 46.
                // They overlap, so the shade is darkest next to the face.
                painter.setBrush(QColor(0, 0, 0, 22 + 12 * (3 - ring)));
                // Ring 3 reaches 1.8 to each side and 3 down, which just fits kShadeSide and
                // kShadeBottom. Larger factors would be cut off at the widget's edge.
                painter.drawRoundedRect(face.adjusted(-ring * 0.6, 0, ring * 0.6, ring), 5 + ring * 0.5,
                                        5 + ring * 0.5);
            }
        }
        QPushButton::paintEvent(event);
    }
};

} // namespace

namespace FormFrame {

QToolButton *backArrow(QWidget *parent)
{
    auto *back = new QToolButton(parent);
    back->setObjectName(QStringLiteral("backButton"));
    back->setIcon(QIcon(Assets::path(QStringLiteral("images/back_arrow.svg"))));
    back->setIconSize(QSize(28, 28));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    return back;
}

QToolButton *emailIcon(QWidget *parent)
{
    auto *email = new QToolButton(parent);
    email->setObjectName(QStringLiteral("emailButton"));
    email->setIcon(DrawnIcons::icon(DrawnIcons::Glyph::Email, AppColors::mainColor, 28));
    email->setIconSize(QSize(28, 28));
    email->setAutoRaise(true);
    email->setCursor(Qt::PointingHandCursor);
    return email;
}

QPushButton *actionButton(const QString &text, QWidget *parent, ButtonLook look)
{
    QPushButton *button = look == ButtonLook::Raised ? new RaisedButton(text, parent) : new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("saveButton"));
    button->setCursor(Qt::PointingHandCursor);
    // It never takes the focus: once Tab was pressed in the window the
    // style frames the focused widget, and this button shows no outline.
    // A press leaves the focus where the typing was.
    button->setFocusPolicy(Qt::NoFocus);
    // Hover and press tint the face with mainColor, as the page shows it.
    auto tint = [](qreal share) {
        const QColor m = AppColors::mainColor;
        // Mixes one channel into white: a share of 0 gives 255, a share of 1 the channel itself. A
        // channel of 55 at 0.08 gives 255 - 16 + 0.5 = 239.5, cut to 239.
        auto mix = [share](int c) { return int(255 + (c - 255) * share + 0.5); };
        return AppColors::css(QColor(mix(m.red()), mix(m.green()), mix(m.blue())));
    };
    QString sheet = QStringLiteral("QPushButton { color: %1; border: none; border-radius: 5px; padding: 6px;"
                                   " background: %2; } QPushButton:hover { background: %3; }"
                                   " QPushButton:pressed { background: %4; }")
                        .arg(AppColors::css(AppColors::mainColor),
                             look == ButtonLook::Raised ? QStringLiteral("white") : QStringLiteral("transparent"),
                             tint(0.08), tint(0.16));
    // The raised face stands inside the shade's margins (RaisedButton).
    if (look == ButtonLook::Raised)
        sheet += QStringLiteral(" QPushButton { margin: %1px %2px %3px %2px; }")
                     .arg(RaisedButton::kShadeTop)
                     .arg(RaisedButton::kShadeSide)
                     .arg(RaisedButton::kShadeBottom);
    // The margin rule has the same selector as the first rule and only adds to it, so the colours
    // set there still hold.
    button->setStyleSheet(sheet);
    return button;
}

QWidget *spinnerCell(QWidget *parent, const QString &name, int sideMargin)
{
    auto *cell = new QWidget(parent);
    auto *row = new QHBoxLayout(cell);
    row->setContentsMargins(sideMargin, 0, sideMargin, 0);
    auto *spinner = new Spinner(cell, AppColors::mainColor, 20);
    spinner->setObjectName(name);
    spinner->setFixedSize(20, 20);
    row->addWidget(spinner, 0, Qt::AlignCenter);
    return cell;
}

QWidget *line(QWidget *parent, int thickness)
{
    auto *w = new QWidget(parent);
    w->setFixedHeight(thickness);
    // A plain QWidget paints the Window colour of its palette only with this on; otherwise the
    // divider would show its parent's background.
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, AppColors::mainColor);
    w->setPalette(p);
    return w;
}

// The order of the two addWidget calls is fixed: SignedFormPage selects these pages by index and
// casts the second one to QScrollArea without a test.
QStackedWidget *body(QWidget *parent)
{
    auto *body = new QStackedWidget(parent);
    body->setObjectName(QStringLiteral("formBody"));
    auto *waiting = new QWidget(body);
    auto *centre = new QVBoxLayout(waiting);
    auto *big = new Spinner(waiting, AppColors::mainColor);
    big->setObjectName(QStringLiteral("bodySpinner"));
    centre->addWidget(big, 0, Qt::AlignCenter);
    body->addWidget(waiting);
    auto *scroll = new QScrollArea(body);
    scroll->setObjectName(QStringLiteral("formScroll"));
    // The content follows the width of the viewport, so wrapped texts break there. Without this,
    // with the horizontal bar off, there would be no bar to reach what is wider.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body->addWidget(scroll);
    return body;
}

QToolButton *clearButton(QWidget *parent, SignaturePad *pad)
{
    auto *clear = new QToolButton(parent);
    clear->setObjectName(QStringLiteral("clearButton"));
    clear->setIcon(DrawnIcons::icon(DrawnIcons::Glyph::Clear, AppColors::mainColor, 24));
    clear->setFixedWidth(40);
    clear->setAutoRaise(true);
    clear->setContentsMargins(0, 0, 0, 0);
    clear->setStyleSheet(QStringLiteral("QToolButton { padding: 0; border-radius: 5px; }"));
    // The pad is the receiver, so the connection ends with it and a button that outlives its pad
    // does nothing.
    QObject::connect(clear, &QToolButton::clicked, pad, &SignaturePad::clear);
    return clear;
}

QPixmap signaturePicture(const QByteArray &png)
{
    QPixmap picture;
    // Bytes that do not decode leave a null picture of width 0; the scaling is then skipped and
    // the null picture is returned.
    picture.loadFromData(png);
    if (picture.width() > SignaturePad::padWidth)
        picture = picture.scaledToWidth(SignaturePad::padWidth, Qt::SmoothTransformation);
    return picture;
}

// Takes a picture that is already decoded, so a caller that kept one from signaturePicture is
// spared reading the PNG again.
QLabel *storedSignature(QWidget *parent, const QPixmap &picture)
{
    auto *image = new QLabel(parent);
    image->setObjectName(QStringLiteral("storedSignature"));
    image->setPixmap(picture);
    return image;
}

QLabel *storedSignature(QWidget *parent, const QByteArray &png)
{
    return storedSignature(parent, signaturePicture(png));
}

} // namespace FormFrame
