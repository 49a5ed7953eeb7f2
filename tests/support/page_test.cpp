#include "support/page_test.h"

#include "support/task_runner.h"
#include "utils/alert_dialog.h"
#include "utils/fonts.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/selected_patient.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace PageTest {

void openSession(const QTemporaryDir &dir)
{
    QStandardPaths::setTestModeEnabled(true);
    PreferencesStore::openSharedAt(dir.filePath(QStringLiteral("prefs.ini")));
    AccInfo::init();
    SelectedPatient::init();
    Fonts::loadAll();
}

void signIn(const QString &role, const QString &department)
{
    AccInfo::acc->setString(SessionKeys::role, role);
    AccInfo::acc->setString(SessionKeys::department, department);
}

void signIn(const QString &role, const QString &department, const QStringList &dental, const QStringList &optical)
{
    signIn(role, department);
    AccInfo::acc->setStringList(SessionKeys::dentalPermissions, dental);
    AccInfo::acc->setStringList(SessionKeys::opticalPermissions, optical);
}

std::unique_ptr<Navigator> showOnNavigator(QWidget *page, QSize size, QList<QWidget *> beneath)
{
    auto navigator = std::make_unique<Navigator>();
    navigator->resize(size);
    if (beneath.isEmpty())
        beneath.append(new QWidget);
    for (QWidget *below : beneath)
        navigator->push(below);
    navigator->push(page);
    navigator->show();
    if (!QTest::qWaitForWindowExposed(navigator.get()))
        qWarning("window not exposed");
    return navigator;
}

void settleAfterClose(int ms)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    spinFor(ms);
}

bool waitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        spinFor(10);
    }
    return true;
}

AlertDialog *dialogTitled(const QString &title)
{
    AlertDialog *top = MessageLog::instance().topDialog();
    return top && top->title() == title ? top : nullptr;
}

void type(QLineEdit *edit, const QString &text)
{
    edit->setFocus();
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

void choose(QComboBox *box, const QString &text)
{
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable(text));
    box->setCurrentIndex(index);
    Q_EMIT box->activated(index);
}

QRect placeInWindow(const QWidget *widget)
{
    return QRect(widget->mapTo(widget->window(), QPoint(0, 0)), widget->size());
}

QWidget *snackBarIn(const QWidget *window)
{
    for (QWidget *bar : window->findChildren<QWidget *>(QStringLiteral("snackBar"), Qt::FindDirectChildrenOnly))
        if (bar->isVisible())
            return bar;
    return nullptr;
}

bool standsAboveSnackBar(const QWidget *floating)
{
    const QWidget *bar = snackBarIn(floating->window());
    return bar && placeInWindow(floating).bottom() < bar->geometry().top();
}

} // namespace PageTest
