#pragma once

#include <QWidget>

class AnnotationView;

// The controls of an annotation view, in one row: the drawing mode
// (free-hand, line, rectangle, oval), the colour, the stroke width, whether
// rectangles and ovals are filled, undo and clear. They start from the
// view's own settings.
class AnnotationTools final : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationTools(AnnotationView *view, QWidget *parent = nullptr);
};
