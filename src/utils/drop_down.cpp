#include "utils/drop_down.h"

#include "utils/fonts.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QListView>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <algorithm>

namespace {

// Rows of one height, whatever the font's: lists of every box alike, and
// tall enough to hit.
class Row final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(DropDown::rowHeight);
        return size;
    }
};

// Keeps the popup inside the box's window: below the box when the rows fit
// there, else above it when they fit there, else on the roomier side, cut to
// it. The style only keeps it on the screen, where a long list (42 spheres)
// covers the whole screen.
// Also as wide as its widest entry, so no entry is cut short, while the
// window has room for it.
class WindowBound final : public QObject {
public:
    WindowBound(QComboBox *box, QListView *list, QWidget *popup)
        : QObject(popup), m_box(box), m_list(list), m_popup(popup)
    {
        popup->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == m_popup && event->type() == QEvent::Show)
            place();
        return false;
    }

private:
    void place()
    {
        QRect popup = m_popup->geometry();
        int wanted = popup.height();
        // The popup's own frame would show as a line in the window colour
        // around a dark list.
        if (auto *frame = qobject_cast<QFrame *>(m_popup)) {
            wanted -= 2 * frame->frameWidth();
            frame->setFrameShape(QFrame::NoFrame);
        }
        const QWidget *window = m_box->window();
        const QRect area(window->mapToGlobal(QPoint(0, 0)), window->size());
        const QRect box(m_box->mapToGlobal(QPoint(0, 0)), m_box->size());
        const int below = area.bottom() - box.bottom();
        const int above = box.top() - area.top();
        if (wanted <= below || (wanted > above && below >= above)) {
            popup.setHeight(std::min(wanted, below));
            popup.moveTop(box.bottom() + 1);
        } else {
            popup.setHeight(std::min(wanted, above));
            popup.moveBottom(box.top() - 1);
        }
        const bool scrolls = m_box->count() * DropDown::rowHeight > popup.height();
        const int widest = m_list->sizeHintForColumn(0) + (scrolls ? m_list->verticalScrollBar()->sizeHint().width() : 0);
        popup.setWidth(std::min(std::max(popup.width(), widest), area.width()));
        popup.moveLeft(std::clamp(popup.left(), area.left(), area.right() + 1 - popup.width()));
        m_popup->setGeometry(popup);
    }

    QComboBox *m_box;
    QListView *m_list;
    QWidget *m_popup;
};

} // namespace

namespace DropDown {

void fit(QComboBox *box)
{
    auto *list = new QListView(box);
    list->setObjectName(QStringLiteral("dropDownList"));
    list->setFrameShape(QFrame::NoFrame);
    list->setUniformItemSizes(true);
    QFont font = Fonts::poppins(box->font().pixelSize() > 0 ? box->font().pixelSize() : 15);
    font.setWeight(box->font().weight());
    list->setFont(font);
    // A list in a plain popup rather than a menu: a menu-like popup adds
    // margins in the window colour above and below the rows (white strips
    // under a dark list) and ignores the row limit. Set before the view, so
    // the view takes the plain popup's scroll bar.
    box->setStyleSheet(box->styleSheet()
                       + QStringLiteral("QComboBox { combobox-popup: 0; }"
                                        "QComboBox QFrame { border: none; margin: 0; padding: 0; }"));
    box->setView(list);
    box->setItemDelegate(new Row(list));
    new WindowBound(box, list, list->parentWidget());
}

void setChoices(QComboBox *box, const QStringList &choices, const QString &current)
{
    const QSignalBlocker block(box);
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    if (items != choices) {
        box->clear();
        box->addItems(choices);
    }
    box->setCurrentIndex(int(choices.indexOf(current)));
}

} // namespace DropDown
