#pragma once

#include "pages/view_record/dental_forms/dental_chart_json.h"
#include "utils/page_guard.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>

#include <optional>

// What the dental chart page keeps: the busy flag, the stored text, the four
// groups being edited and their copies as last loaded or saved, and the
// load and the store of the patient's chart.
class DentalChartState final : public QObject {
    Q_OBJECT
public:
    using TeethGroup = DentalChartJson::TeethGroup;

    // A part of `page`, which it redraws (and tells of failures) only while
    // that page is shown.
    DentalChartState(int pxID, QWidget *page);

    // From creation until the load ends, and while a save runs.
    bool isLoading = true;
    // The load failed: nothing is shown that could be saved over the stored
    // text.
    bool loadFailed = false;
    // As read from the row, or as last built for a save.
    std::optional<QString> dentalChartJSON;
    // What the stored text held, or what the last save on this page wrote;
    // empty while the patient's chart was never stored.
    DentalChartJson::ChartList dentalChartList;

    TeethGroup upperTempTeeth;
    TeethGroup upperPermTeeth;
    TeethGroup lowerPermTeeth;
    TeethGroup lowerTempTeeth;
    TeethGroup upperTempTeethRef;
    TeethGroup upperPermTeethRef;
    TeethGroup lowerPermTeethRef;
    TeethGroup lowerTempTeethRef;

    // The edit handlers: the text typed into the cell `key` of row `row`.
    void editUpperTempTeeth(int row, const QString &key, const QString &text);
    void editUpperPermTeeth(int row, const QString &key, const QString &text);
    void editLowerPermTeeth(int row, const QString &key, const QString &text);
    void editLowerTempTeeth(int row, const QString &key, const QString &text);

    // One group of the chart: where it is kept and who edits it.
    using EditHandler = void (DentalChartState::*)(int, const QString &, const QString &);
    struct GroupPlace {
        QString key;
        TeethGroup DentalChartState::*group;
        TeethGroup DentalChartState::*ref;
        EditHandler edit;
    };
    // In screen order, as DentalChartJson::screenOrder().
    static const QList<GroupPlace> &groupPlaces();
    static const GroupPlace &placeOf(const QString &key);

    // Any group differs from its copy.
    bool changesMade() const;
    // Any cell of `groups` holds a text.
    static bool isFieldChanged(const QList<TeethGroup> &groups);
    QList<TeethGroup> groups() const;

    // What SAVE does with the chart as it stands.
    enum class SaveStep {
        Nothing,   // never stored and every cell empty
        NoChanges, // stored and unchanged: the notice
        Store,
    };
    SaveStep saveStep() const;

    // "SELECT dentalChart ...": the stored chart, or an empty one when none
    // was ever stored. A failure (no patient row, a text that is no chart)
    // ends busy with loadFailed and "An error has occurred".
    QCoro::Task<void> getDentalChart();
    // Builds the list in the order a save writes, encodes it and stores it
    // under the program's change pass, busy meanwhile. Stored: the copies are
    // made anew. Failed: "An error has occurred", and the copies and the
    // list stay, so the edits remain unsaved.
    QCoro::Task<void> saveDentalChart();

Q_SIGNALS:
    // The busy flag or the loaded chart changed: the page redraws.
    void changed();

private:
    bool pageShown() const;
    void setBusy(bool busy);
    void takeCopies();

    int m_pxID;
    PageGuard<QWidget> m_page;
};
