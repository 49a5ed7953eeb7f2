/*
 * Opens dialogs, snack bars and overlay bars over a shown 800 by 600 window and checks their look,
 * stacking, results and lifetime. The dialog tests hold the task that an opening call returns, act
 * on the dialog while that task is pending, and only then run it to read the result. MessageLog is
 * one shared instance, so init() empties it before each test. cleanup() destroys the window,
 * flushes deferred deletions and then requires that the log lists no open dialog. Closed widgets
 * are deleted from the event loop, so tests that look for a vanished one flush those deletions
 * first.
 */
#include "utils/alert_dialog.h"
#include "utils/message_bars.h"
#include "utils/message_log.h"
#include "utils/navigator.h"
#include "utils/page_guard.h"

#include "support/task_runner.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <memory>

// Dialogs, snack bars and overlay bars inside a real (offscreen) window,
// driven through the message log as a page test would.
class TestMessages final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls these two around each test function, and around each data row of a data-driven
    // one, so rows share neither a window nor log entries.
    void init();
    void cleanup();

    void noticeClosedByOk();
    void noticeLayouts();
    void confirmDeleteLayout();
    void pairedConfirmation();
    // Qt Test pairs the two by name: the slot ending in _data fills the table, and the other runs
    // once per row.
    void clickOutside_data();
    void clickOutside();
    void clickOnThePanelNeverCloses();
    void escapeClosesOnlyDismissible();
    void inputSubmitChecksBeforeClosing();
    void busyHidesTheActions();
    void listDialogCloses();
    void windowGoneEndsTheWait();
    void dialogCoversTheWindow();
    void dialogKeepsItsTopWhileItGrows();

    void overlayBarAwaitedUntilItCloses();
    void overlayBarLiesAboveDialogs();
    void overlayBarEndsWhenWindowGone();
    void snackBarOneAtATime();
    void overlayBarIsOpaque();
    void barsEndWithTheirPage();
    void barsOfAPageInsideAPage();
    void snackBarStyles();

private:
    // Parent of the dialogs and bars under test. Some tests reset it early to see what a vanished
    // window does; the second reset in cleanup() then has nothing to do.
    std::unique_ptr<QWidget> m_window;
};

// A failed check in here makes Qt Test skip the test function itself, so no test runs against a
// window that never appeared.
void TestMessages::init()
{
    // Entries left by the preceding test would upset the exact barTexts() comparisons and
    // entries().last().
    MessageLog::instance().clear();
    m_window = std::make_unique<QWidget>();
    m_window->resize(800, 600);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

// The order matters: the window takes its children with it, then objects waiting in deleteLater()
// go, and only after that is the list of open dialogs meaningful.
void TestMessages::cleanup()
{
    m_window.reset();
    // Ordinary event processing can leave deferred deletions queued when called outside an event
    // loop, so they are sent explicitly, for every receiver (nullptr).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(MessageLog::instance().openDialogs().isEmpty());
}

void TestMessages::noticeClosedByOk()
{
    // The dialog is already up when notice() returns, before anyone waits on the task. That lets
    // the test press a button first and collect the answer afterwards.
    QCoro::Task<int> result =
        AlertDialog::notice(m_window.get(), QStringLiteral("Try Again"), QStringLiteral("Incorrect username or password"));
    AlertDialog *dialog = MessageLog::instance().topDialog();
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->title(), QStringLiteral("Try Again"));
    QCOMPARE(dialog->actionLabels(), QStringList{QStringLiteral("OK")});
    QVERIFY(MessageLog::instance().contains(QStringLiteral("Incorrect username or password")));

    QVERIFY(MessageLog::instance().press(QStringLiteral("OK")));
    QVERIFY(!MessageLog::instance().topDialog());
    // The result of a notice is the index of the pressed action, and "OK" is the only one, hence
    // 0.
    QCOMPARE(runTask(std::move(result)), 0);
    QVERIFY(!MessageLog::instance().press(QStringLiteral("OK"))); // nothing open any more
}

// Measures where "OK" lands for the default alignment and for ActionsAlign::End. Both positions
// are mapped into panel coordinates, because the button may sit in a nested widget.
void TestMessages::noticeLayouts()
{
    // Centred "OK": stretches on both sides; the untitled notice puts it at
    // the end of the row.
    QCoro::Task<int> centred = AlertDialog::notice(m_window.get(), QStringLiteral("Success"),
                                                   QStringLiteral("New patient created!"));
    AlertDialog *dialog = MessageLog::instance().topDialog();
    // Positions are read below, so the layout has to settle first; before that the button may
    // still have a provisional geometry.
    dialog->adjustSize();
    QApplication::processEvents();
    QAbstractButton *ok = dialog->actionButton(QStringLiteral("OK"));
    const QRect panel = dialog->panel()->rect();
    const int centre = ok->mapTo(dialog->panel(), ok->rect().center()).x();
    // Integer centres of odd and even widths can differ by a pixel, so two pixels either way are
    // accepted.
    QVERIFY2(qAbs(centre - panel.center().x()) <= 2, qPrintable(QString::number(centre)));
    MessageLog::instance().press(QStringLiteral("OK"));
    runTask(std::move(centred));

    QCoro::Task<int> atEnd = AlertDialog::notice(m_window.get(), QString(), QStringLiteral("No changes were made."),
                                                 AlertDialog::ActionsAlign::End);
    dialog = MessageLog::instance().topDialog();
    QApplication::processEvents();
    // isVisibleTo(dialog) asks whether the label would show along with the dialog. An empty title
    // must hide its label, not leave an empty line.
    QVERIFY(!dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"))->isVisibleTo(dialog));
    ok = dialog->actionButton(QStringLiteral("OK"));
    const int right = ok->mapTo(dialog->panel(), ok->rect().topRight()).x();
    // The button's right edge must lie within 40 pixels of the panel's: in a panel 400 wide,
    // beyond x = 360.
    QVERIFY(right > dialog->panel()->width() - 40);
    MessageLog::instance().press(QStringLiteral("OK"));
    QCOMPARE(runTask(std::move(atEnd)), 0);
}

// Checks the labels and their order, the title's colour and font, and that the log recorded the
// same title and actions as the dialog shows.
void TestMessages::confirmDeleteLayout()
{
    QCoro::Task<int> result = AlertDialog::confirmDelete(m_window.get(), QStringLiteral("CONFIRM USER DELETE"),
                                                         QStringLiteral("Are you sure you want to delete this user?"));
    AlertDialog *dialog = MessageLog::instance().topDialog();
    QCOMPARE(dialog->actionLabels(), (QStringList{QStringLiteral("CANCEL"), QStringLiteral("YES")}));
    auto *title = dialog->findChild<QLabel *>(QStringLiteral("dialogTitle"));
    QCOMPARE(title->palette().color(QPalette::WindowText), AppColors::mainColor);
    QCOMPARE(title->font().weight(), QFont::Black);
    QCOMPARE(title->font().family(), QStringLiteral("Montserrat"));
    // Taken as a copy while the dialog is open, so the comparisons don't depend on what the log
    // does afterwards.
    const ShownMessage logged = MessageLog::instance().entries().last();
    QCOMPARE(logged.kind, ShownMessage::Kind::Dialog);
    QCOMPARE(logged.title, QStringLiteral("CONFIRM USER DELETE"));
    QCOMPARE(logged.actions, dialog->actionLabels());

    QVERIFY(MessageLog::instance().press(QStringLiteral("YES")));
    QCOMPARE(runTask(std::move(result)), AlertDialog::Accept);
}

// The caller supplies both labels here, so the button texts differ in case from those of
// confirmDelete(), while the result still comes back as AlertDialog::Cancel.
void TestMessages::pairedConfirmation()
{
    QCoro::Task<int> result = AlertDialog::confirm(m_window.get(), QStringLiteral("LOG OUT"),
                                                   QStringLiteral("Are you sure you want to log out?"),
                                                   QStringLiteral("Cancel"), QStringLiteral("Log out"));
    // A press that finds no such label returns false and leaves the dialog open, which the next
    // press relies on.
    QVERIFY(!MessageLog::instance().press(QStringLiteral("CANCEL"))); // labels are exact
    QVERIFY(MessageLog::instance().press(QStringLiteral("Cancel")));
    QCOMPARE(runTask(std::move(result)), AlertDialog::Cancel);
}

void TestMessages::clickOutside_data()
{
    QTest::addColumn<bool>("dismissible");
    QTest::newRow("dismissible closes") << true;
    QTest::newRow("not dismissible stays") << false;
}

// Runs the same click against both settings of setDismissible(). The dialog is assembled by hand
// because the flag is set before open().
void TestMessages::clickOutside()
{
    QFETCH(bool, dismissible);
    auto *dialog = new AlertDialog(m_window.get());
    dialog->setTitle(QStringLiteral("Update Downloaded"));
    dialog->addAction(QStringLiteral("CLOSE"), AppColors::orange800);
    dialog->setDismissible(dismissible);
    QCoro::Task<int> result = dialog->open();
    // A closed dialog deletes itself, so the raw pointer may dangle after the click. The QPointer
    // turns null instead.
    QPointer<AlertDialog> guard(dialog);

    // The dialog widget covers the whole window and the panel sits in its middle, so (5, 5) falls
    // on the area around the panel.
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
    // Counts as closed whether the dialog is already deleted or merely no longer open. The
    // dismissible row expects false here, the other row true.
    QCOMPARE(guard && guard->isOpen(), !dismissible);
    if (dismissible) {
        QCOMPARE(runTask(std::move(result)), AlertDialog::Dismissed);
        // Closing only schedules the deletion; without this flush the guard could still be set.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!guard); // deleted itself
    } else {
        QVERIFY(MessageLog::instance().press(QStringLiteral("CLOSE")));
        // "CLOSE" is the first and only action added, so its index is 0.
        QCOMPARE(runTask(std::move(result)), 0);
    }
}

// Clicks in two ways, since a press on the panel may arrive at the panel itself or at the dialog
// behind it. The notice is one that Escape can dismiss, so only the position of the click keeps it
// open.
void TestMessages::clickOnThePanelNeverCloses()
{
    QCoro::Task<int> result = AlertDialog::notice(m_window.get(), QStringLiteral("Try Again"), QStringLiteral("x"));
    AlertDialog *dialog = MessageLog::instance().topDialog();
    QTest::mouseClick(dialog->panel(), Qt::LeftButton, {}, QPoint(3, 3));
    // The panel's geometry is relative to its parent, and two pixels in from its corner is still
    // inside. Sent to the dialog, this click tests the position check and not which widget
    // received it.
    const QPoint inPanel = dialog->panel()->geometry().topLeft() + QPoint(2, 2);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, inPanel);
    QVERIFY(dialog->isOpen());
    MessageLog::instance().press(QStringLiteral("OK"));
    runTask(std::move(result));
}

// Stacks a dismissible notice over a fixed dialog, so that Escape is seen to do nothing on the one
// and to close just the other.
void TestMessages::escapeClosesOnlyDismissible()
{
    auto *fixed = new AlertDialog(m_window.get());
    fixed->setTitle(QStringLiteral("App Update Required"));
    fixed->addAction(QStringLiteral("EXIT"));
    fixed->setDismissible(false);
    QCoro::Task<int> fixedResult = fixed->open();
    QTest::keyClick(fixed, Qt::Key_Escape);
    QVERIFY(fixed->isOpen());

    QCoro::Task<int> notice = AlertDialog::notice(m_window.get(), QStringLiteral("Try Again"), QStringLiteral("x"));
    AlertDialog *top = MessageLog::instance().topDialog();
    // The newer dialog must be the top one, or the next key press would go to the fixed dialog and
    // prove nothing.
    QVERIFY(top != fixed);
    QTest::keyClick(top, Qt::Key_Escape);
    QCOMPARE(runTask(std::move(notice)), AlertDialog::Dismissed);
    QCOMPARE(MessageLog::instance().topDialog(), fixed); // the one below is on top again
    MessageLog::instance().press(QStringLiteral("EXIT"));
    QCOMPARE(runTask(std::move(fixedResult)), 0);
}

// makeInput() returns a dialog that is not open yet, which leaves room to connect a handler before
// open(). SUBMIT only reports through actionTriggered; the handler decides whether to call done().
// CANCEL needs no handler, as busyHidesTheActions() shows.
void TestMessages::inputSubmitChecksBeforeClosing()
{
    auto *field = new QLineEdit;
    AlertDialog *dialog = AlertDialog::makeInput(m_window.get(), QStringLiteral("Add Branch"), field);
    QCOMPARE(dialog->actionLabels(), (QStringList{QStringLiteral("CANCEL"), QStringLiteral("SUBMIT")}));
    int submits = 0;
    // The lambda captures locals by reference, which holds because the task is finished before the
    // function returns. The dialog as context drops the connection when it is deleted.
    connect(dialog, &AlertDialog::actionTriggered, dialog, [&](int index) {
        if (index != AlertDialog::Accept)
            return;
        ++submits;
        // Trimmed, so a field of blanks counts as empty and keeps the dialog open.
        if (!field->text().trimmed().isEmpty())
            dialog->done(AlertDialog::Accept);
    });
    QCoro::Task<int> result = dialog->open();

    // press() returns true because the button was found and triggered, not because the dialog
    // closed. The counter shows that the handler really ran and refused.
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT"))); // empty: stays open
    QCOMPARE(submits, 1);
    QVERIFY(dialog->isOpen());
    field->setText(QStringLiteral("North"));
    QVERIFY(MessageLog::instance().press(QStringLiteral("SUBMIT")));
    QCOMPARE(submits, 2);
    QCOMPARE(runTask(std::move(result)), AlertDialog::Accept);
}

// While busy, a press must find no button, so an action can't be repeated or cancelled halfway.
// The dialog stays open meanwhile, and clearing the flag brings the same actions back.
void TestMessages::busyHidesTheActions()
{
    AlertDialog *dialog = AlertDialog::makeInput(m_window.get(), QStringLiteral("Add Permissions"), new QWidget);
    QCoro::Task<int> result = dialog->open();
    dialog->setBusy(true);
    QVERIFY(!MessageLog::instance().press(QStringLiteral("CANCEL")));
    QVERIFY(dialog->isOpen());
    dialog->setBusy(false);
    QVERIFY(MessageLog::instance().press(QStringLiteral("CANCEL")));
    QCOMPARE(runTask(std::move(result)), AlertDialog::Cancel);
}

// A list dialog has a single action, so its result is index 0 and carries no choice.
void TestMessages::listDialogCloses()
{
    auto *list = new QLabel(QStringLiteral("No permissions yet"));
    AlertDialog *dialog = AlertDialog::makeList(m_window.get(), QStringLiteral("Edit Permissions  |  Ana"), list);
    QCoro::Task<int> result = dialog->open();
    QCOMPARE(dialog->actionLabels(), QStringList{QStringLiteral("CLOSE")});
    QVERIFY(MessageLog::instance().press(QStringLiteral("CLOSE")));
    QCOMPARE(runTask(std::move(result)), 0);
}

// Destroys the window under a pending confirmation. The waiting code must still resume, with
// Dismissed and not with Accept, so that a vanished window never counts as consent to delete.
void TestMessages::windowGoneEndsTheWait()
{
    QCoro::Task<int> result = AlertDialog::confirmDelete(m_window.get(), QStringLiteral("CONFIRM BRANCH DELETE"),
                                                         QStringLiteral("Are you sure you want to delete this branch?"));
    // No button is pressed in this test; losing the parent window is the only thing that can end
    // the wait.
    m_window.reset();
    QCOMPARE(runTask(std::move(result), 2000), AlertDialog::Dismissed);
    QVERIFY(!MessageLog::instance().topDialog());
}

// The dialog is a child laid over the window's full area, so it has to follow the window's size
// for as long as it is open.
void TestMessages::dialogCoversTheWindow()
{
    QCoro::Task<int> result = AlertDialog::notice(m_window.get(), QStringLiteral("Try Again"), QStringLiteral("x"));
    AlertDialog *dialog = MessageLog::instance().topDialog();
    QCOMPARE(dialog->geometry(), m_window->rect());
    m_window->resize(1000, 700);
    // Checked with no event processing in between: the dialog must follow the resize at once. The
    // panel inside it is placed by layout, which gets a turn of the event loop before its centre
    // is compared.
    QCOMPARE(dialog->geometry(), QRect(0, 0, 1000, 700));
    QApplication::processEvents();
    QCOMPARE(dialog->panel()->geometry().center().x(), dialog->rect().center().x());
    MessageLog::instance().press(QStringLiteral("OK"));
    runTask(std::move(result));
}

void TestMessages::dialogKeepsItsTopWhileItGrows()
{
    // A look-up result appearing in a sale form must not move the buttons
    // under the pointer: the panel keeps its top edge and grows downwards,
    // and moves up only as far as the window's bottom makes it.
    auto *form = new QWidget;
    // A fixed size makes the panel's height follow the form exactly, so the differences below can
    // be compared to the pixel.
    form->setFixedSize(300, 120);
    AlertDialog *dialog = AlertDialog::makeInput(m_window.get(), QStringLiteral("Add Frame"), form);
    QCoro::Task<int> result = dialog->open();
    QApplication::processEvents();
    const QRect opened = dialog->panel()->geometry();
    // Centring applies to the opening only; later size changes are measured against this first
    // position.
    QVERIFY2(qAbs(opened.center().y() - dialog->rect().center().y()) <= 1, "opens centred");

    form->setFixedHeight(200);
    QApplication::processEvents();
    const QRect grown = dialog->panel()->geometry();
    QCOMPARE(grown.top(), opened.top());
    // The form went from 120 to 200, so the panel gains exactly 80.
    QCOMPARE(grown.height(), opened.height() + 80);

    // Shrinking below the opening height must not centre the panel again: 120 to 60 takes 60 off
    // the bottom and leaves the top where it was.
    form->setFixedHeight(60);
    QApplication::processEvents();
    QCOMPARE(dialog->panel()->geometry().top(), opened.top());
    QCOMPARE(dialog->panel()->geometry().height(), opened.height() - 60);

    // Taller than the room below its top: it moves up, never out.
    form->setFixedHeight(420);
    QApplication::processEvents();
    const QRect tall = dialog->panel()->geometry();
    // The panel opened centred in 600 pixels, so less than 300 lay free beneath it. Growing by 300
    // (120 to 420) can't fit there, and the top has to give way.
    QVERIFY(tall.top() < opened.top());
    QVERIFY(tall.top() >= 0);
    // bottom() is the last row inside the rectangle, so a panel touching the window's lower edge
    // has bottom() 599 in a height of 600.
    QVERIFY2(tall.bottom() < m_window->height(), qPrintable(QString::number(tall.bottom())));
    QCOMPARE(tall.height(), opened.height() + 300);

    // More than the window holds: cut to the window.
    form->setFixedHeight(2000);
    QApplication::processEvents();
    QVERIFY(dialog->rect().contains(dialog->panel()->geometry()));
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    QCOMPARE(runTask(std::move(result)), AlertDialog::Cancel);
}

// Looks at the bar halfway through its time and again after the task has ended, to show that the
// wait lasts as long as the bar does.
void TestMessages::overlayBarAwaitedUntilItCloses()
{
    QElapsedTimer clock;
    clock.start();
    bool shownMeanwhile = false;
    // Fires inside the event loop that runTask() spins, 100 ms into the bar's 300. The captured
    // locals outlive it because runTask() returns only after the bar is done.
    QTimer::singleShot(100, m_window.get(), [&] {
        auto *bar = m_window->findChild<QWidget *>(QStringLiteral("overlayBar"));
        shownMeanwhile = bar && bar->isVisible() && bar->geometry().bottom() == m_window->rect().bottom()
                         && bar->width() == m_window->width();
    });
    runTask(OverlayBar::show(m_window.get(), QStringLiteral("Fill up all fields"), 300));
    // Ten milliseconds of slack, since a timer may fire slightly early.
    QVERIFY(clock.elapsed() >= 290);
    QVERIFY(shownMeanwhile);
    // The finished bar is removed by deferred deletion, so it could still be found without this.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("overlayBar")));
    QCOMPARE(MessageLog::instance().barTexts(), QStringList{QStringLiteral("Fill up all fields")});
    QCOMPARE(MessageLog::instance().entries().last().kind, ShownMessage::Kind::OverlayBar);
}

// Puts the bar between two dialogs in time: one opened before it and one after. The later dialog
// is the hard case, because a new child normally goes on top of its siblings.
void TestMessages::overlayBarLiesAboveDialogs()
{
    QCoro::Task<int> dialogResult = AlertDialog::makeInput(m_window.get(), QStringLiteral("Add Record"), new QWidget)->open();
    // Kept in a variable and not run yet, so the bar stays up while the second dialog opens.
    QCoro::Task<void> bar = OverlayBar::show(m_window.get(), QStringLiteral("Error, please review your entries."), 150);
    // A dialog opened while the bar shows goes under it too.
    QCoro::Task<int> second = AlertDialog::notice(m_window.get(), QString(), QStringLiteral("later"));
    QApplication::processEvents();
    // Stacking order: later children paint above earlier ones.
    const QObjectList children = m_window->children();
    // -1 means not found. The dialog index ends up as that of the highest dialog, so one
    // comparison covers both.
    qsizetype barAt = -1, lastDialogAt = -1;
    for (qsizetype i = 0; i < children.size(); ++i) {
        if (children[i]->objectName() == QStringLiteral("overlayBar"))
            barAt = i;
        if (qobject_cast<AlertDialog *>(children[i]))
            lastDialogAt = i;
    }
    QVERIFY(barAt >= 0);
    QVERIFY2(barAt > lastDialogAt, qPrintable(QStringLiteral("%1 %2").arg(barAt).arg(lastDialogAt)));
    runTask(std::move(bar));
    // Closed from the top down: the notice's "OK" first, then the form's "CANCEL".
    MessageLog::instance().press(QStringLiteral("OK"));
    MessageLog::instance().press(QStringLiteral("CANCEL"));
    runTask(std::move(second));
    QCOMPARE(runTask(std::move(dialogResult)), AlertDialog::Cancel);
}

// The task carries no value, so what is tested is that the wait comes to an end although the bar's
// window no longer exists.
void TestMessages::overlayBarEndsWhenWindowGone()
{
    QCoro::Task<void> bar = OverlayBar::show(m_window.get(), QStringLiteral("Download failed: x"), 150);
    m_window.reset();
    runTask(std::move(bar), 2000);
}

// A second snack bar replaces the first at once instead of queueing behind it, yet the log keeps
// both texts, because it records what was shown and not what is still visible.
void TestMessages::snackBarOneAtATime()
{
    SnackBar::show(m_window.get(), QStringLiteral("User deleted."), SnackBar::Style::Message, 200);
    SnackBar::show(m_window.get(), QStringLiteral("New user added."), SnackBar::Style::Message, 200);
    // The replaced bar remains a child of the window until its deferred deletion is delivered;
    // counting earlier could give two.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const auto bars = m_window->findChildren<QWidget *>(QStringLiteral("snackBar"));
    QCOMPARE(bars.size(), 1);
    QCOMPARE(bars.first()->findChild<QLabel *>()->text(), QStringLiteral("New user added."));
    QCOMPARE(bars.first()->geometry().bottom(), m_window->rect().bottom());
    QCOMPARE(MessageLog::instance().barTexts(),
             (QStringList{QStringLiteral("User deleted."), QStringLiteral("New user added.")}));
    // Longer than the bar's 200 ms, so it closes on its own here.
    spinFor(300);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_window->findChildren<QWidget *>(QStringLiteral("snackBar")).isEmpty());
}

// Compares the default style, in heavy Montserrat, with Style::Plain, which must keep the
// application's own font.
void TestMessages::snackBarStyles()
{
    SnackBar::show(m_window.get(), QStringLiteral("No internet connection."));
    QLabel *text = m_window->findChild<QLabel *>(QStringLiteral("snackBarText"));
    QCOMPARE(text->font().family(), QStringLiteral("Montserrat"));
    QCOMPARE(text->font().weight(), QFont::Black);
    SnackBar::show(m_window.get(), QStringLiteral("Form saved successfully!"), SnackBar::Style::Plain);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Looked up again, since showing the second bar did away with the first one and its label.
    text = m_window->findChild<QLabel *>(QStringLiteral("snackBarText"));
    QCOMPARE(text->text(), QStringLiteral("Form saved successfully!"));
    // A default-constructed QFont stands for the application's default font, so no weight is fixed
    // here.
    QCOMPARE(text->font().weight(), QFont().weight());
    QVERIFY(text->font().family() != QStringLiteral("Montserrat"));
    QCOMPARE(SnackBar::defaultDurationMs, 4000);
    // barsEndWithTheirPage() measures against this duration as well.
    QCOMPARE(OverlayBar::defaultDurationMs, 3000);
}

// Lays the bar over two strongly different backgrounds and samples a pixel above each. A
// translucent bar would mix in what lies beneath and give two different colours.
void TestMessages::overlayBarIsOpaque()
{
    // Over a table's black text and over the dark side menu alike, the bar
    // shows one colour and nothing through it.
    auto *text = new QWidget(m_window.get());
    text->setGeometry(m_window->rect());
    // A plain child widget doesn't paint its background without this, and the palette colour would
    // have no effect.
    text->setAutoFillBackground(true);
    QPalette black = text->palette();
    black.setColor(QPalette::Window, Qt::black);
    text->setPalette(black);
    text->show();
    // Created after the black widget, so it covers the left 200 pixels of it; the bar comes later
    // still and lies over both.
    auto *menu = new QWidget(m_window.get());
    menu->setGeometry(0, 0, 200, m_window->height());
    menu->setAutoFillBackground(true);
    QPalette white = menu->palette();
    white.setColor(QPalette::Window, Qt::white);
    menu->setPalette(white);
    menu->show();
    QCoro::Task<void> task = OverlayBar::show(m_window.get(), QStringLiteral("An error has occurred"), 200);
    auto *bar = m_window->findChild<QWidget *>(QStringLiteral("overlayBar"));
    QVERIFY(bar);
    const QImage shot = m_window->grab().toImage();
    const int y = bar->geometry().top() + 2;
    // x = 100 lies over the white strip, and x = 797 in a window 800 wide lies over the black
    // area.
    QCOMPARE(QColor(shot.pixel(100, y)), AppColors::grey900);
    QCOMPARE(QColor(shot.pixel(m_window->width() - 3, y)), AppColors::grey900);
    runTask(std::move(task));
}

// Ties bars to the page they were shown from. They survive a page laid over that page, but vanish
// at once when the page itself is replaced, and code waiting on one is released early.
void TestMessages::barsEndWithTheirPage()
{
    auto *navigator = new Navigator(m_window.get());
    navigator->setGeometry(m_window->rect());
    navigator->show();
    auto *mainScreen = new QWidget;
    navigator->push(mainScreen);
    SnackBar::show(mainScreen, QStringLiteral("New user added."));
    // Started before the overlay bar, so the elapsed time read later can't come out shorter than
    // the bar's own age.
    QElapsedTimer sinceShown;
    sinceShown.start();
    QCoro::Task<void> overlay = OverlayBar::show(mainScreen, QStringLiteral("An error has occurred"));
    // Searches from the window and counts visible bars only, because a retired bar can still
    // exist, hidden, until its deferred deletion.
    auto visibleBars = [this] {
        int shown = 0;
        for (const QString &name : {QStringLiteral("snackBar"), QStringLiteral("overlayBar")})
            for (QWidget *bar : m_window->findChildren<QWidget *>(name))
                shown += bar->isVisible() ? 1 : 0;
        return shown;
    };
    // One of each kind: a snack bar and an overlay bar don't displace each other.
    QCOMPARE(visibleBars(), 2);

    // A page laid over it leaves the page's bars alone: the page lives on.
    auto *viewer = new QWidget;
    navigator->push(viewer);
    QCOMPARE(visibleBars(), 2);
    navigator->pop();
    QCOMPARE(visibleBars(), 2);

    // Logout: the login page takes every page's place, and nothing of the
    // last user's messages stands over it, not even for a moment.
    SnackBar::show(navigator, QStringLiteral("Patient deleted."));
    navigator->replaceAll(new QWidget, Navigator::Transition::Standard);
    // No events are processed between the replacement and this count, so the bars must already be
    // hidden when replaceAll() returns, even with a transition running.
    QCOMPARE(visibleBars(), 0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(m_window->findChildren<QWidget *>(QStringLiteral("snackBar")).isEmpty());
    QVERIFY(m_window->findChildren<QWidget *>(QStringLiteral("overlayBar")).isEmpty());
    // Its waiter ends with it, not when the bar's 3 seconds are up.
    runTask(std::move(overlay), OverlayBar::defaultDurationMs);
    // Nine tenths of 3000 ms is 2700. Ending sooner shows that the page's departure released the
    // waiter, not the bar's timer.
    QVERIFY2(sinceShown.elapsed() < OverlayBar::defaultDurationMs * 9 / 10,
             qPrintable(QString::number(sinceShown.elapsed())));

    // A bar shown on the new page is the new page's.
    SnackBar::show(navigator->currentPage(), QStringLiteral("No internet connection."));
    QCOMPARE(visibleBars(), 1);
}

// The bar is shown from a widget nested inside the page, and retiring the enclosing page must
// still end it. The outer screen stays, so belonging to the window is not enough to keep a bar
// alive.
void TestMessages::barsOfAPageInsideAPage()
{
    // The main screen swaps the page beside its menu on every menu tap.
    auto *screen = new QWidget(m_window.get());
    screen->setGeometry(m_window->rect());
    screen->show();
    auto *users = new QWidget(screen);
    users->show();
    auto *row = new QWidget(users);
    row->show();
    SnackBar::show(row, QStringLiteral("User deleted."));
    auto *bar = m_window->findChild<QWidget *>(QStringLiteral("snackBar"));
    QVERIFY(bar && bar->isVisible());
    // Hides the page's bars immediately and leaves their deletion to the event loop, which is why
    // visibility is checked before the flush and existence after it.
    PageLife::retire(users);
    QVERIFY(!bar->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!m_window->findChild<QWidget *>(QStringLiteral("snackBar")));
}

// Creates the QApplication that widgets need and runs the private slots in turn. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestMessages)
#include "test_messages.moc"
