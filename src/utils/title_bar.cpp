/*
 * Draws a window's title bar from ordinary widgets and turns mouse input on it into window moves
 * and state changes. TitleBar lays out a DragArea, which takes the spare width, and a
 * WindowButtons row at its right end; both look up window() when they act. A drag runs from press
 * through move to release on two optionals: m_pressAt alone means the button is down but no drag
 * has begun, and m_pressOffset beside it means the window is being moved by hand. The maximise
 * button and a double click both end in toggleMaximised.
 */
#include "utils/title_bar.h"

#include "utils/app_colors.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace {

enum class Glyph { Minimise, Maximise, Close };

// One window button: a glyph drawn in the frame's dark colour, a tinted
// background under the pointer, red for close.
class WindowButton final : public QAbstractButton {
public:
    WindowButton(Glyph glyph, QWidget *parent) : QAbstractButton(parent), m_glyph(glyph)
    {
        setFixedWidth(46);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
        // A click on a window button leaves the keyboard focus where it was.
        setFocusPolicy(Qt::NoFocus);
        // Makes Qt repaint the button as the pointer enters and leaves; paintEvent reads
        // underMouse() and would otherwise show a stale background.
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override { return {46, TitleBar::pageHeight}; }
    void setOnDark(bool onDark)
    {
        m_onDark = onDark;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const bool close = m_glyph == Glyph::Close;
        // The frame's dark glyphs, lightened on a dark bar (the login page's).
        QColor icon = m_onDark ? AppColors::grey400 : QColor::fromRgba(0xFF805306u);
        // Pressed is tested before hovered, because a pressed button is normally under the pointer
        // too and would otherwise never show its pressed colour.
        if (isDown())
            p.fillRect(rect(), close ? QColor::fromRgba(0xFFB71C1Cu) : QColor::fromRgba(0xFF805306u));
        else if (underMouse())
            p.fillRect(rect(), close ? QColor::fromRgba(0xFFD32F2Fu) : QColor::fromRgba(0xFFF6A00Cu));
        if (close && (isDown() || underMouse()))
            icon = Qt::white;
        else if (isDown())
            icon = QColor::fromRgba(0xFFFFD500u);

        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(icon, 1));
        // Glyphs are laid out from the centre, h to each side: in a 46 by 30 button the centre is
        // (23, 15), so the minimise line runs from x 18 to 28.
        const QPointF c = QRectF(rect()).center();
        const qreal h = 5;
        switch (m_glyph) {
        case Glyph::Minimise:
            p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
            break;
        case Glyph::Maximise:
            // The state is read at each paint, so the glyph follows the window however it was
            // maximised. With the centre at (23, 15), the front square spans (18, 12) to (26, 20)
            // and the line behind it runs (20, 10), (28, 10), (28, 18).
            if (window()->isMaximized()) {
                p.drawRect(QRectF(c.x() - h, c.y() - h + 2, 2 * h - 2, 2 * h - 2));
                p.drawPolyline(QPolygonF({QPointF(c.x() - h + 2, c.y() - h + 2 - 2),
                                          QPointF(c.x() + h, c.y() - h),
                                          QPointF(c.x() + h, c.y() + h - 2)}));
            } else {
                p.drawRect(QRectF(c.x() - h, c.y() - h, 2 * h, 2 * h));
            }
            break;
        case Glyph::Close:
            p.drawLine(QPointF(c.x() - h, c.y() - h), QPointF(c.x() + h, c.y() + h));
            p.drawLine(QPointF(c.x() - h, c.y() + h), QPointF(c.x() + h, c.y() - h));
            break;
        }
    }

private:
    Glyph m_glyph;
    bool m_onDark = false;
};

} // namespace

WindowButtons::WindowButtons(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto *minimise = new WindowButton(Glyph::Minimise, this);
    minimise->setObjectName(QStringLiteral("minimiseButton"));
    minimise->setToolTip(tr("Minimize"));
    connect(minimise, &QAbstractButton::clicked, this, [this] { window()->showMinimized(); });

    auto *maximise = new WindowButton(Glyph::Maximise, this);
    maximise->setObjectName(QStringLiteral("maximiseButton"));
    maximise->setToolTip(tr("Maximize"));
    connect(maximise, &QAbstractButton::clicked, this, [this] { toggleMaximised(this); });

    auto *close = new WindowButton(Glyph::Close, this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setToolTip(tr("Close"));
    connect(close, &QAbstractButton::clicked, this, [this] { window()->close(); });

    row->addWidget(minimise);
    row->addWidget(maximise);
    row->addWidget(close);
}

void toggleMaximised(QWidget *w)
{
    QWidget *top = w->window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
}

DragArea::DragArea(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("dragArea"));
}

void DragArea::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    event->accept();
    // Kept in global coordinates: local ones would shift along with the window while it moves.
    m_pressAt = event->globalPosition().toPoint();
    m_pressOffset.reset();
}

void DragArea::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton) || !m_pressAt) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    event->accept();
    const QPoint at = event->globalPosition().toPoint();
    QWidget *top = window();
    if (!m_pressOffset) {
        // Manhattan length is |dx| + |dy|: with a drag distance of 10, a move by (6, 3) is still a
        // click and one by (6, 4) starts the drag.
        if ((at - *m_pressAt).manhattanLength() < QApplication::startDragDistance())
            return;
        QWindow *handle = top->windowHandle();
        // Without a window manager (bare X server, offscreen) there is no
        // system move: follow the pointer by hand.
        if ((handle && handle->startSystemMove()) || top->isMaximized()) {
            // The system has taken over the move, or a maximised window is to stay put. Forgetting
            // the press makes further moves of this drag fall to the base class until the next
            // press.
            m_pressAt.reset();
            return;
        }
        // Measured from the press point, not the current one, so the window catches up the
        // distance spent on the threshold. Press at (500, 20) with the window at (400, 0) gives
        // (100, 20); a pointer at (512, 25) then puts the window at (412, 5).
        m_pressOffset = *m_pressAt - top->frameGeometry().topLeft();
    }
    top->move(at - *m_pressOffset);
}

void DragArea::mouseReleaseEvent(QMouseEvent *event)
{
    m_pressAt.reset();
    m_pressOffset.reset();
    QWidget::mouseReleaseEvent(event);
}

void DragArea::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && m_doubleClickMaximises) {
        // The button is still down here, so a leftover press point would let the next small
        // movement drag the window that was just resized.
        m_pressAt.reset();
        m_pressOffset.reset();
        toggleMaximised(this);
        event->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(event);
}

TitleBar::TitleBar(QWidget *parent, int height, std::optional<QColor> background)
    : QWidget(parent), m_background(background)
{
    setObjectName(QStringLiteral("titleBar"));
    setFixedHeight(height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    m_dragArea = new DragArea(this);
    m_dragLayout = new QHBoxLayout(m_dragArea);
    m_dragLayout->setContentsMargins(0, 0, 0, 0);
    m_dragLayout->setSpacing(0);
    m_dragLayout->addStretch(1);

    m_buttons = new WindowButtons(this);
    m_buttons->setObjectName(QStringLiteral("windowButtons"));
    // Only a dark bar needs the light glyphs; a bar without a background keeps the dark ones. The
    // cast below holds because WindowButtons creates no buttons other than WindowButton.
    if (background && background->lightnessF() < 0.35) {
        for (QAbstractButton *b : m_buttons->findChildren<QAbstractButton *>())
            static_cast<WindowButton *>(b)->setOnDark(true);
    }

    row->addWidget(m_dragArea, 1);
    row->addWidget(m_buttons);
}

TitleBar *TitleBar::forPage(QWidget *parent)
{
    return new TitleBar(parent, pageHeight, AppColors::mainColor);
}

void TitleBar::setLeftContent(QWidget *content)
{
    content->setParent(m_dragArea);
    // Mouse presses on plain content fall through to the drag area.
    content->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Index 0 lies before the stretch, which pushes the content to the left end; a later call puts
    // its content to the left of the earlier one.
    m_dragLayout->insertWidget(0, content);
}

void TitleBar::paintEvent(QPaintEvent *)
{
    if (!m_background)
        return;
    QPainter p(this);
    p.fillRect(rect(), *m_background);
}
