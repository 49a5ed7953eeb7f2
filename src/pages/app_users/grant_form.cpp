/*
 * Lays out the department and branch choices in two nested stacks and reports what the user picks.
 * The outer stack swaps the whole form for a spinner, the inner one swaps only the branch box, so
 * the department stays usable while branches load. The form stores nothing itself: its owner sets
 * the entries and hears of picks through the signals.
 */
#include "pages/app_users/grant_form.h"

#include "pages/app_users/dialog_style.h"
#include "utils/spinner.h"

#include <QComboBox>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Adding `inner` to the layout makes `box` its parent, so a spinner created without one is still
// owned and deleted with the form.
QWidget *centred(QWidget *inner, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(inner, 0, Qt::AlignCenter);
    return box;
}

} // namespace

GrantForm::GrantForm(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("grantForm"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_pages = new QStackedWidget(this);
    layout->addWidget(m_pages);

    auto *choices = new QWidget(m_pages);
    auto *column = new QVBoxLayout(choices);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_department = new ChoiceBox(choices);
    m_department->setObjectName(QStringLiteral("departmentChoice"));
    m_department->addItems({QStringLiteral("Dental"), QStringLiteral("Optical")});
    UserDialogStyle::styleComboBox(m_department, QStringLiteral("Department"));
    column->addWidget(m_department);

    m_branchSlot = new QStackedWidget(choices);
    m_branch = new ChoiceBox(m_branchSlot);
    m_branch->setObjectName(QStringLiteral("branchChoice"));
    UserDialogStyle::styleComboBox(m_branch, QStringLiteral("Branch"));
    m_branchSlot->addWidget(m_branch);
    m_branchSlot->addWidget(centred(new Spinner(nullptr, {}, 24), m_branchSlot));
    // The fixed height keeps the form from jumping when the spinner takes the place of the box.
    m_branchSlot->setFixedHeight(m_branch->sizeHint().height());
    column->addWidget(m_branchSlot);
    m_pages->addWidget(choices);
    // In both stacks index 0 is the content and index 1 the spinner; setBranchesLoading() and
    // setBusy() rely on this order.
    m_pages->addWidget(centred(new Spinner, m_pages));

    // activated fires only on a user's pick, even of the entry already chosen. With
    // currentIndexChanged, the setters below would emit these signals as well.
    connect(m_department, &QComboBox::activated, this,
            [this](int index) { Q_EMIT departmentChosen(m_department->itemText(index)); });
    connect(m_branch, &QComboBox::activated, this,
            [this](int index) { Q_EMIT branchChosen(m_branch->itemText(index)); });
}

void GrantForm::setDepartment(const QString &department)
{
    UserDialogStyle::choose(m_department, department);
}

void GrantForm::setBranches(const QStringList &branches, const QString &chosen)
{
    // The old entries go first, and the choice comes last because it can only find entries already
    // in the box. If `chosen` is not among the new branches, the placeholder shows again.
    m_branch->clear();
    m_branch->addItems(branches);
    UserDialogStyle::choose(m_branch, chosen);
}

void GrantForm::setBranchesLoading(bool loading)
{
    m_branchSlot->setCurrentIndex(loading ? 1 : 0);
}

void GrantForm::setBusy(bool busy)
{
    // The choices are merely hidden, so both selections are still there when the form is no longer
    // busy.
    m_pages->setCurrentIndex(busy ? 1 : 0);
}
