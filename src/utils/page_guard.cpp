/*
 * Marks a page as gone at once through a dynamic property, which isRetired() finds by climbing
 * from a widget through its parents.
 */
#include "utils/page_guard.h"

namespace {
constexpr const char *kRetired = "brindellPageRetired";
}

namespace PageLife {

void retire(QWidget *page)
{
    if (!page)
        return;
    page->setProperty(kRetired, true);
    page->hide();
    page->deleteLater();
}

bool isRetired(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(kRetired).toBool())
            return true;
    }
    return false;
}

} // namespace PageLife
