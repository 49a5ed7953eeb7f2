#pragma once

#include <QWidget>

class QHBoxLayout;
class QTimer;
class QToolButton;

// One account in the users list: a person icon, the display name and below
// it "username  |  role", and at the right end a box of icon buttons. A long
// press on the row is reported as longPressed().
class UserRow final : public QWidget {
    Q_OBJECT
public:
    static constexpr int longPressMs = 500;

    UserRow(const QString &username, const QString &name, const QString &role, QWidget *parent = nullptr);

    const QString &username() const { return m_username; }
    // Adds an icon button to the box at the right end, after those added so far.
    QToolButton *addButton(const QString &objectName, const QIcon &icon, const QString &toolTip);
    // The width of the button box (a share of the window's width).
    void setButtonBoxWidth(int width);

Q_SIGNALS:
    void longPressed();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_username;
    QWidget *m_buttonBox;
    QHBoxLayout *m_buttons;
    QTimer *m_pressTimer;
    QPoint m_pressAt;
};
