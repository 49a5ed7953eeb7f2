#include "utils/scroll_bar_look.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QList>
#include <QPalette>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionSlider>

namespace {

class SharedPaletteStyle final : public QProxyStyle {
public:
    explicit SharedPaletteStyle(QStyle *base) : QProxyStyle(base) {}

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget) const override
    {
        const auto *bar = qstyleoption_cast<const QStyleOptionSlider *>(option);
        if (control != CC_ScrollBar || !bar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        QStyleOptionSlider shared(*bar);
        shared.palette = sharedPalette(bar->palette);
        // Which of its groups the palette draws with (a disabled bar's) is
        // the palette's own, not part of what is compared.
        shared.palette.setCurrentColorGroup(bar->palette.currentColorGroup());
        QProxyStyle::drawComplexControl(control, &shared, painter, widget);
    }

private:
    // A page sets few colours; past a handful a palette is drawn as given,
    // so this list cannot grow either.
    static constexpr qsizetype kMostPalettes = 8;

    const QPalette &sharedPalette(const QPalette &palette) const
    {
        for (const QPalette &known : m_palettes)
            if (known == palette)
                return known;
        if (m_palettes.size() >= kMostPalettes)
            return palette;
        m_palettes.append(palette);
        return m_palettes.constLast();
    }

    mutable QList<QPalette> m_palettes;
};

// One for the program, drawing as the program's own style does; none when
// that style cannot be made again by its name.
QStyle *sharedPaletteStyle()
{
    static QStyle *const style = []() -> QStyle * {
        QStyle *base = QStyleFactory::create(QApplication::style()->name());
        if (!base)
            return nullptr;
        auto *proxy = new SharedPaletteStyle(base);
        proxy->setParent(qApp);
        return proxy;
    }();
    return style;
}

} // namespace

namespace ScrollBarLook {

void shareArrowPictures(QAbstractScrollArea *area)
{
    QStyle *style = sharedPaletteStyle();
    if (!style)
        return;
    area->verticalScrollBar()->setStyle(style);
    area->horizontalScrollBar()->setStyle(style);
}

} // namespace ScrollBarLook
