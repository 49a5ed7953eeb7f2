/*
 * Lays out one patient's page and keeps it in step with a ViewRecordState. The constructor builds
 * the header and a body stack of spinner, table and empty page, connects the state's changed
 * signal to redraw() and queues the first load. redraw() derives what is visible from the state
 * and m_loadFailed, and creates or drops the speed dial accordingly. Dial entries come back
 * through openPageFromDial() and afterDialCloses(), which close the dial, wait, and go on only if
 * the viewer's guard still holds.
 */
#include "pages/view_record/view_record.h"

#include "pages/view_record/records_table.h"
#include "pages/view_record/speed_dial.h"
#include "pages/view_record/view_record_actions.h"
#include "utils/app_colors.h"
#include "utils/assets.h"
#include "utils/fonts.h"
#include "utils/message_bars.h"
#include "utils/navigator.h"
#include "utils/page_background.h"
#include "utils/page_guard.h"
#include "utils/spinner.h"
#include "utils/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

namespace {

// The values serve as indexes into m_body, so the constructor must add spinner, table and empty
// widget in this order.
enum BodyPage { LoadingPage, TablePage, EmptyPage };

// Longer than the 200 ms turn of the dial's plus, so the closing animation has ended before a page
// or dialog comes up.
constexpr int kDialDelayMs = 250;

QToolButton *iconButton(QWidget *parent, const QString &name, const QString &image, const QString &tip)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(Assets::icon(image));
    button->setIconSize(QSize(28, 28));
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setToolTip(tip);
    return button;
}

} // namespace

// The patient's name on one line, cut with an ellipsis where it does not fit.
class ElidedLabel final : public QWidget {
public:
    explicit ElidedLabel(QWidget *parent) : QWidget(parent)
    {
        // With the Ignored policy a long name cannot widen the page: the label takes the width the
        // layout has left and cuts the text to it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void setText(const QString &text)
    {
        m_text = text;
        update();
    }
    QString text() const { return m_text; }
    QSize sizeHint() const override { return {100, fontMetrics().height() + 2}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setPen(palette().color(QPalette::WindowText));
        // The cut is made at each paint from the current width, so a resize recuts the name while
        // text() keeps it whole.
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(m_text, Qt::ElideRight, width()));
    }

private:
    QString m_text;
};

ViewRecord::ViewRecord(std::optional<QString> department, QWidget *parent)
    : QWidget(parent), m_department(std::move(department))
{
    setObjectName(QStringLiteral("viewRecord"));

    // The state is made before the widgets because its constructor already reads the role, which
    // the table's long press setting below needs. It is a child of the viewer and goes with it.
    m_state = new ViewRecordState(m_department, this);

    QVBoxLayout *column = whitePageColumn(this);

    // Header: back arrow, name over balance, information icon, Admin's delete.
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("recordHeader"));
    auto *header = new QHBoxLayout(m_header);
    header->setContentsMargins(10, 10, 10, 10);
    header->setSpacing(10);
    m_backButton = iconButton(m_header, QStringLiteral("backButton"), QStringLiteral("images/back_arrow.svg"),
                              QStringLiteral("Back"));
    connect(m_backButton, &QToolButton::clicked, this, &ViewRecord::goBack);
    header->addWidget(m_backButton);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_name = new ElidedLabel(m_header);
    m_name->setObjectName(QStringLiteral("patientName"));
    m_name->setFont(Fonts::poppins(23));
    QPalette namePalette = m_name->palette();
    namePalette.setColor(QPalette::WindowText, AppColors::mainColor);
    m_name->setPalette(namePalette);
    texts->addWidget(m_name);
    m_balance = new QLabel(m_header);
    m_balance->setObjectName(QStringLiteral("balanceLabel"));
    m_balance->setFont(Fonts::poppins(17, QFont::DemiBold));
    texts->addWidget(m_balance);
    header->addLayout(texts, 1);
    m_infoButton = iconButton(m_header, QStringLiteral("infoButton"), QStringLiteral("images/info_icon.svg"),
                              QStringLiteral("Patient Info"));
    connect(m_infoButton, &QToolButton::clicked, this, &ViewRecord::showPatientInfo);
    header->addWidget(m_infoButton);
    m_deleteButton = iconButton(m_header, QStringLiteral("deleteButton"), QStringLiteral("images/delete_icon.svg"),
                                QStringLiteral("Delete patient"));
    connect(m_deleteButton, &QToolButton::clicked, this, [this] { ViewRecordActions::confirmPatientDelete(this); });
    header->addWidget(m_deleteButton);
    column->addWidget(m_header);

    // Body: the spinner until the first load, then the records table.
    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new Spinner(loading), 0, Qt::AlignCenter);
    m_body->addWidget(loading);
    m_table = new RecordsTable(m_body);
    m_table->setLongPressEnabled(m_state->isAdmin);
    connect(m_table, &RecordsTable::longPressed, this, [this](int row) {
        if (!m_state->isAdmin)
            return;
        // The record's values are copied into the state before the dialog opens; a reload that
        // reorders the rows leaves that copy as it is.
        m_state->chooseRecord(row);
        ViewRecordActions::confirmRecordDelete(this);
    });
    m_body->addWidget(m_table);
    m_body->addWidget(new QWidget(m_body));
    column->addWidget(m_body, 1);

    connect(m_state, &ViewRecordState::changed, this, &ViewRecord::redraw);
    redraw();
    // Once the viewer stands in the window: a load that fails at once then
    // shows its message there.
    QTimer::singleShot(0, this, [this] { firstInit(); });
}

ViewRecord::~ViewRecord() = default;

QCoro::Task<void> ViewRecord::firstInit()
{
    // The viewer can be destroyed while the load is awaited. Both guards are taken before the
    // first suspension, and after it members are reached through them instead of through `this`.
    PageGuard<ViewRecord> page(this);
    QPointer<ViewRecordState> state(m_state);
    bool failed = false;
    try {
        co_await state->firstInit();
    } catch (...) {
        // A catch block cannot contain co_await, so the failure is only noted here and handled
        // below, where the earlier message may have to be awaited.
        failed = true;
    }
    if (!failed || !state)
        co_return;
    // Leave the spinner and offer the way back.
    state->isLoading = false;
    if (!page)
        co_return;
    // With isLoading false and m_loadFailed true, redraw() shows the header with its back arrow
    // alone over the empty page. Neither assignment sends a signal, so redraw() is called
    // directly.
    page->m_loadFailed = true;
    page->redraw();
    // Awaited with no change held: a change that opened this viewer holds
    // its pass only until this load has ended.
    std::optional<QCoro::Task<void>> said = std::exchange(page->m_saidAsOpened, std::nullopt);
    // The task was moved out of the page into this coroutine, so it stays alive even if the viewer
    // goes while it is awaited; the page is therefore tested again afterwards.
    if (said) {
        co_await *said;
        if (!page)
            co_return;
    }
    SnackBar::show(page.get(), QStringLiteral("An error has occurred."));
}

void ViewRecord::tellLoadFailureAfter(QCoro::Task<void> said)
{
    // firstInit() takes the task only after a failed load. The load starts from the event loop, so
    // a caller can still hand the task over right after constructing the viewer.
    m_saidAsOpened = std::move(said);
}

void ViewRecord::redraw()
{
    if (!PageGuard<ViewRecord>(this))
        return;
    const ViewRecordState &s = *m_state;
    const bool loaded = !s.isLoading && !m_loadFailed;
    // The header waits for the first load; after a failure only the way back.
    m_header->setVisible(!s.isLoading);
    m_name->setVisible(loaded);
    m_balance->setVisible(loaded);
    m_infoButton->setVisible(loaded);
    m_deleteButton->setVisible(loaded && s.isAdmin);
    m_name->setText(s.patient.name);
    m_balance->setText(QStringLiteral("Balance: ") + s.balanceText);

    if (s.isLoading) {
        m_body->setCurrentIndex(LoadingPage);
    } else if (m_loadFailed) {
        m_body->setCurrentIndex(EmptyPage);
    } else {
        // A reload swaps the whole list at once; the same list is not redrawn.
        if (!m_shownRecords || !(*m_shownRecords == s.records)) {
            // m_shownRecords has no value before the first fill, so even an empty list reaches the
            // table once.
            m_table->setRecords(s.records, s.isDental());
            m_shownRecords = s.records;
        }
        m_body->setCurrentIndex(TablePage);
    }

    // A dial needs both a loaded patient and the session's own department. The test runs at each
    // redraw, so the dial is built once and later redraws keep it.
    const bool dialWanted = loaded && !s.departmentGiven;
    if (dialWanted && !m_dial)
        buildSpeedDial();
    if (!dialWanted && m_dial) {
        m_dial->hide();
        m_dial->deleteLater();
        // deleteLater() waits for the event loop, so the dial is hidden at once, and the cleared
        // pointer makes speedDial() report none from here on.
        m_dial = nullptr;
    }
}

void ViewRecord::buildSpeedDial()
{
    m_dial = new SpeedDial(ViewRecordActions::dialEntries(this), this);
    m_dial->setVeilTop(TitleBar::pageHeight);
    if (m_state->isDental()) {
        // The dental dial follows the state's open flag, which the form
        // entries clear.
        connect(m_dial, &SpeedDial::openChanged, m_state, &ViewRecordState::setDialOpen);
        // The two connections form a circle that stops by itself: setOpen(true) sets the state's
        // flag, the flag's signal calls setOpen(true) again, and that call returns because nothing
        // changes.
        connect(m_state, &ViewRecordState::dialOpenChanged, m_dial, &SpeedDial::setOpen);
    }
}

void ViewRecord::openPageFromDial(std::function<QWidget *()> makePage)
{
    if (!makePage) {
        afterDialCloses({});
        return;
    }
    // The page is built only when the wait is over, and only if there is a navigator to push it
    // on, so no page is left without an owner when the viewer goes in between.
    afterDialCloses([this, makePage = std::move(makePage)] {
        if (Navigator *navigator = Navigator::of(this))
            navigator->push(makePage());
    });
}

void ViewRecord::afterDialCloses(std::function<void()> then)
{
    m_state->setDialOpen(false);
    // The optical dial is not connected to the state's flag and needs this direct call; the dental
    // dial was already closed by the line before, and the call returns early.
    if (m_dial)
        m_dial->setOpen(false);
    if (!then)
        return;
    // The timer is bound to the viewer and dies with it. The guard is asked again when the timer
    // fires, because the user may have left the page during the wait.
    QTimer::singleShot(kDialDelayMs, this, [page = PageGuard<ViewRecord>(this), then = std::move(then)] {
        if (page)
            then();
    });
}

void ViewRecord::goBack()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->pop();
}

void ViewRecord::showPatientInfo()
{
    // The dialog edits copies of the loaded contact values.
    ViewRecordState &s = *m_state;
    // The fields are overwritten at each opening, so text left from an earlier, unsaved edit does
    // not come back. They must be filled before the dialog is shown.
    s.mobileText.setText(s.patient.mobileNumber);
    s.emailText.setText(s.patient.emailAddress);
    s.complaintText.setText(s.patient.chiefComplaint);
    s.remarksText.setText(s.patient.remarks);
    s.packageText.setText(s.patient.package);
    ViewRecordActions::showPatientInfo(this);
}
