#include "program_start.h"

#include "infra/mysql_service.h"
#include "utils/app_colors.h"
#include "utils/app_settings.h"
#include "utils/fonts.h"
#include "utils/format.h"
#include "utils/shared_pref/acc_info.h"
#include "utils/shared_pref/branch_filter.h"
#include "utils/shared_pref/selected_event.h"
#include "utils/shared_pref/selected_patient.h"

#include <QApplication>
#include <QPalette>

namespace {

// The toolkit's default look with the accent on selections and highlights.
void applyTheme(QApplication &app)
{
    QPalette palette = app.palette();
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Highlight, AppColors::mainColor);
        palette.setColor(group, QPalette::HighlightedText, AppColors::white);
    }
    app.setPalette(palette);
}

} // namespace

namespace ProgramStart {

void prepareEnvironment()
{
    // Qt's own event dispatcher: every database round trip wakes the loop
    // several times, and the GLib one costs about a third more per round trip.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
}

void prepare(QApplication &app)
{
    QApplication::setApplicationName(QStringLiteral("Brindell"));
    QApplication::setApplicationVersion(QStringLiteral(BRINDELL_VERSION));

    AppSettings::current() = AppSettings::loadOrCreate();
    MySQLService::instance().configure(AppSettings::current().database, AppSettings::current().limits);

    // All four take the same store.
    AccInfo::init();
    SelectedPatient::init();
    SelectedEvent::init();
    BranchFilter::init();

    Fonts::loadAll();
    // Dates and numbers read the same on every machine.
    QLocale::setDefault(Format::locale());
    applyTheme(app);
}

} // namespace ProgramStart
