#pragma once

#include <QColor>
#include <QPoint>
#include <QWidget>

#include <optional>

class QHBoxLayout;

// The bar the program draws in place of the system title bar: a free area
// that moves the window (a double click maximises or restores it) and, at the
// right end, the three window buttons.

// Minimise, maximise-or-restore and close of the top-level window.
class WindowButtons final : public QWidget {
    Q_OBJECT
public:
    explicit WindowButtons(QWidget *parent = nullptr);
};

// An area that moves the window when dragged. The side menu's header is one
// of these on its own, without buttons.
class DragArea : public QWidget {
    Q_OBJECT
public:
    explicit DragArea(QWidget *parent = nullptr);
    // Whether a double click maximises or restores the window (on by default).
    void setDoubleClickMaximises(bool on) { m_doubleClickMaximises = on; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    bool m_doubleClickMaximises = true;
    // Where the left button went down (global), until the pointer has moved
    // far enough to count as a drag. A press alone starts no move: a window
    // manager's move would take the second click of a double click.
    std::optional<QPoint> m_pressAt;
    // Set while a drag moves the window by hand (no system move available).
    std::optional<QPoint> m_pressOffset;
};

// Switches the top-level window of `w` between maximised and normal size.
void toggleMaximised(QWidget *w);

class TitleBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageHeight = 30;
    static constexpr int loginHeight = 40;

    // `background` none: the bar paints nothing, so the page behind shows.
    explicit TitleBar(QWidget *parent = nullptr, int height = pageHeight,
                      std::optional<QColor> background = std::nullopt);
    // The ordinary page bar: 30 pixels in mainColor.
    static TitleBar *forPage(QWidget *parent);

    // Content at the left end of the bar (the login page's product name);
    // the bar owns it. It takes no mouse input: presses on it drag the
    // window like the rest of the free area.
    void setLeftContent(QWidget *content);
    DragArea *dragArea() const { return m_dragArea; }
    WindowButtons *windowButtons() const { return m_buttons; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<QColor> m_background;
    DragArea *m_dragArea;
    QHBoxLayout *m_dragLayout;
    WindowButtons *m_buttons;
};
