#pragma once

#include <QObject>
#include <QRect>

class QWidget;

// Where the snack bar lies, for what floats over the bottom of a page and
// stands clear of it (FloatingCorner). `moved` is emitted whenever a snack
// bar shows, moves, changes its size or hides, in any window. Kept beside
// the bars themselves, in message_bars.cpp.
class SnackBarPlace final : public QObject {
    Q_OBJECT
public:
    static SnackBarPlace &instance();
    // The snack bar shown in `window`, in the window's coordinates; empty
    // while none shows.
    static QRect in(const QWidget *window);

Q_SIGNALS:
    void moved();
};
