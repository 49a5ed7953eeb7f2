#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <stdexcept>

// The dental chart as the patient's row stores it: compact JSON text, an
// array of one-key objects, one per group of teeth; a group is two rows of
// marks, the "u" row ("55u") above the "l" row ("55l"). Rows keep their keys
// in the order they were read, and a save writes them back in that order.
namespace DentalChartJson {

// One cell of the chart: its key (tooth number and "u" or "l") and its mark.
struct Mark {
    QString key;
    QString text;
    bool operator==(const Mark &) const = default;
};
// A row of marks, in the order its keys were read (a new chart: tooth order).
using ToothRow = QList<Mark>;
// A group's two rows: the "u" row, then the "l" row.
using TeethGroup = QList<ToothRow>;

// A group of teeth as the screen shows it.
struct GroupKind {
    QString key; // the group's key in the stored text
    QString heading;
    QList<int> teeth;
};
// The four groups, upper temporary teeth first, in screen order.
const QList<GroupKind> &screenOrder();
// The group keys in the order a save writes them.
const QStringList &writeOrder();

// The group of a chart never stored: both rows in tooth order, all empty.
TeethGroup emptyGroup(const QList<int> &teeth);
// Rows in order; each row by its keys and their marks, whatever their order.
bool sameGroup(const TeethGroup &a, const TeethGroup &b);
// Whether any mark of the groups holds a text.
bool anyMark(const QList<TeethGroup> &groups);
// Puts `text` under `key` (a key not in the row is added at its end).
void setMark(ToothRow &row, const QString &key, const QString &text);

// The stored array: the group under each key, in the order the objects stood.
struct StoredGroup {
    QString key;
    TeethGroup group;
};
using ChartList = QList<StoredGroup>;

// A stored text that is not a chart: not JSON, not an array, a group missing,
// a group that is not two rows of texts.
class NotAChart : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Compact JSON: one one-key object per group, in the list's order.
QString encode(const ChartList &chart);
// Every group of writeOrder(), each from the first object holding its key.
// Throws NotAChart.
ChartList decode(const QString &text);
// The group under `key`; an empty group when the list has none.
TeethGroup groupOf(const ChartList &chart, const QString &key);

} // namespace DentalChartJson
