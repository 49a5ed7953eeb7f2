/*
 * Shows a page on a navigator of its own and gives access to the topmost dialog's fields and
 * buttons. PageDesk holds one page at a time: show() closes the previous one first, and the
 * destructor closes the last.
 */
#include "reliability/support/fault_pages.h"

#include "utils/alert_dialog.h"
#include "utils/icon_field.h"
#include "utils/message_log.h"
#include "utils/navigator.h"

#include "support/page_test.h"

#include <QApplication>
#include <QLineEdit>

namespace Faults {

TimeLimits shortLimits()
{
    TimeLimits limits;
    limits.pingMs = 700;
    limits.statementMs = 1500;
    limits.connectMs = 4000;
    return limits;
}

PageDesk::PageDesk() = default;

PageDesk::~PageDesk()
{
    close();
}

void PageDesk::show(QWidget *page)
{
    close();
    m_nav = PageTest::showOnNavigator(page, QSize(1000, 700));
}

void PageDesk::close()
{
    endBars();
    m_nav.reset();
    PageTest::settleAfterClose(30);
}

QLineEdit *PageDesk::entry(const char *name)
{
    AlertDialog *top = MessageLog::instance().topDialog();
    QWidget *content = top ? top->content() : nullptr;
    if (!content)
        return nullptr;
    // An IconField of that name is preferred and gives its inner line edit; a plain QLineEdit is
    // the fallback. Without a dialog or a match the result is null.
    if (auto *field = content->findChild<IconField *>(QLatin1String(name)))
        return field->lineEdit();
    return content->findChild<QLineEdit *>(QLatin1String(name));
}

bool PageDesk::press(const QString &label)
{
    return MessageLog::instance().press(label);
}

void PageDesk::endBars()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        for (QWidget *bar : window->findChildren<QWidget *>(QStringLiteral("overlayBar")))
            bar->deleteLater();
}

} // namespace Faults
