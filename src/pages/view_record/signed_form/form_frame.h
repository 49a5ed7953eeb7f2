#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QWidget;
class SignaturePad;

// The pieces every form page's frame shows alike: the head's back arrow,
// e-mail icon, spinners and button, the dividers, the body that is a
// spinner while busy and a scrolling column otherwise, and a stored
// signature in place of its pad.
namespace FormFrame {

QToolButton *backArrow(QWidget *parent);
// The e-mail icon in mainColor.
QToolButton *emailIcon(QWidget *parent);
enum class ButtonLook {
    Text,   // its text in mainColor on the page, nothing around it
    Raised, // the same on a white face that a soft shade lifts off the page
};
// A head's action button named "saveButton": text in mainColor, corners of
// 5, no outline, never a focus frame (it takes no focus).
QPushButton *actionButton(const QString &text, QWidget *parent, ButtonLook look = ButtonLook::Text);
// A 20 x 20 spinner named `name`, centred, `sideMargin` on either side.
QWidget *spinnerCell(QWidget *parent, const QString &name, int sideMargin);
// A line in mainColor, `thickness` high.
QWidget *line(QWidget *parent, int thickness);
// Page 0: the centred spinner "bodySpinner"; page 1: the scroll area
// "formScroll", vertical only, that takes the content.
QStackedWidget *body(QWidget *parent);
// The button 40 wide beside a pad, a cross in mainColor, that empties it.
QToolButton *clearButton(QWidget *parent, SignaturePad *pad);
// The stored PNG at its own size, scaled down to the pad's width when wider.
QLabel *storedSignature(QWidget *parent, const QByteArray &png);
// The same from the picture signaturePicture made of that PNG.
QLabel *storedSignature(QWidget *parent, const QPixmap &picture);
QPixmap signaturePicture(const QByteArray &png);

} // namespace FormFrame
