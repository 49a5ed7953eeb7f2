/*
 * Converts the stored chart text to ordered lists of rows and back, and offers the small
 * operations the chart needs on those lists. decode() checks the outer array itself and leaves
 * each group to readGroup(); whatever does not fit ends in NotAChart, so a caller gets a whole
 * chart or none. encode() writes the groups in the order it is given, which for a save is that of
 * writeOrder(). Nothing here keeps state beyond the constant tables.
 */
#include "pages/view_record/dental_forms/dental_chart_json.h"

// Qt's JSON objects sort their keys; the chart must keep the order it read.
#include <nlohmann/json.hpp>

#include <algorithm>

namespace DentalChartJson {

namespace {

using Json = nlohmann::ordered_json;

// These names are part of the stored format. Changing one makes decode() miss that group and
// refuse every chart saved under the old name.
const QString kUpperTemp = QStringLiteral("upperTempTeeth");
const QString kUpperPerm = QStringLiteral("upperPermTeeth");
const QString kLowerPerm = QStringLiteral("lowerPermTeeth");
const QString kLowerTemp = QStringLiteral("lowerTempTeeth");

std::string utf8(const QString &text)
{
    return text.toStdString();
}

// Checks the shape, not the teeth: exactly two objects whose values are all texts. An empty object
// gives an empty row, and neither the tooth keys nor the length of a mark is examined.
TeethGroup readGroup(const Json &value, const QString &key)
{
    if (!value.is_array() || value.size() != 2)
        throw NotAChart("the group " + utf8(key) + " is not two rows");
    TeethGroup group;
    for (const Json &row : value) {
        if (!row.is_object())
            throw NotAChart("a row of " + utf8(key) + " is not an object");
        ToothRow marks;
        for (const auto &[toothKey, mark] : row.items()) {
            if (!mark.is_string())
                throw NotAChart("the mark " + toothKey + " is not a text");
            marks.append({QString::fromStdString(toothKey), QString::fromStdString(mark.get<std::string>())});
        }
        group.append(marks);
    }
    return group;
}

} // namespace

const QList<GroupKind> &screenOrder()
{
    static const QList<GroupKind> kinds = {
        {kUpperTemp, QStringLiteral("UPPER TEMPORARY TEETH"), {55, 54, 53, 52, 51, 61, 62, 63, 64, 65}},
        {kUpperPerm, QStringLiteral("UPPER PERMANENT TEETH"),
         {18, 17, 16, 15, 14, 13, 12, 11, 21, 22, 23, 24, 25, 26, 27, 28}},
        {kLowerPerm, QStringLiteral("LOWER PERMANENT TEETH"),
         {48, 47, 46, 45, 44, 43, 42, 41, 31, 32, 33, 34, 35, 36, 37, 38}},
        {kLowerTemp, QStringLiteral("LOWER TEMPORARY TEETH"), {85, 84, 83, 82, 81, 71, 72, 73, 74, 75}},
    };
    return kinds;
}

// Not the screen's order: here the lower temporary teeth come before the lower permanent ones.
// decode() also uses this list as the set of groups a chart must have.
const QStringList &writeOrder()
{
    static const QStringList keys = {kUpperTemp, kUpperPerm, kLowerTemp, kLowerPerm};
    return keys;
}

TeethGroup emptyGroup(const QList<int> &teeth)
{
    TeethGroup group;
    // The outer loop makes the rows and the inner one the teeth: {55, 54} gives "55u", "54u" in
    // the first row and "55l", "54l" in the second.
    for (const QChar side : {QLatin1Char('u'), QLatin1Char('l')}) {
        ToothRow row;
        for (const int tooth : teeth)
            row.append({QString::number(tooth) + side, QString()});
        group.append(row);
    }
    return group;
}

bool sameGroup(const TeethGroup &a, const TeethGroup &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype r = 0; r < a.size(); ++r) {
        const ToothRow &left = a[r];
        const ToothRow &right = b[r];
        if (left.size() != right.size())
            return false;
        // Looking from left to right only is enough because the rows are equally long and a key
        // stands once in a row. {55u: X, 54u: empty} equals the same two marks in reverse order,
        // while a different text under one key does not match.
        for (const Mark &mark : left) {
            if (std::find(right.cbegin(), right.cend(), mark) == right.cend())
                return false;
        }
    }
    return true;
}

bool anyMark(const QList<TeethGroup> &groups)
{
    for (const TeethGroup &group : groups) {
        for (const ToothRow &row : group) {
            for (const Mark &mark : row) {
                // A cleared cell stays in its row with an empty text, so having marks in the row
                // is not enough.
                if (!mark.text.isEmpty())
                    return true;
            }
        }
    }
    return false;
}

void setMark(ToothRow &row, const QString &key, const QString &text)
{
    for (Mark &mark : row) {
        if (mark.key == key) {
            mark.text = text;
            return;
        }
    }
    row.append({key, text});
}

QString encode(const ChartList &chart)
{
    // The result has the form [{"upperTempTeeth":[{"55u":"X"},{"55l":""}]}], with one such object
    // per group. The ordered JSON type keeps the keys in the order they are added.
    Json top = Json::array();
    for (const StoredGroup &stored : chart) {
        Json rows = Json::array();
        for (const ToothRow &row : stored.group) {
            Json marks = Json::object();
            for (const Mark &mark : row)
                marks[utf8(mark.key)] = utf8(mark.text);
            rows.push_back(std::move(marks));
        }
        Json one = Json::object();
        one[utf8(stored.key)] = std::move(rows);
        top.push_back(std::move(one));
    }
    return QString::fromStdString(top.dump());
}

ChartList decode(const QString &text)
{
    // With exceptions turned off, a syntax error gives a discarded value, which becomes NotAChart
    // like the other failures. An empty text takes this path too; it is not a chart without marks.
    const Json top = Json::parse(utf8(text), nullptr, false);
    if (top.is_discarded())
        throw NotAChart("the stored chart is no JSON");
    if (!top.is_array())
        throw NotAChart("the stored chart is no array");
    ChartList chart;
    for (const Json &object : top) {
        if (!object.is_object())
            continue;
        for (const auto &[key, value] : object.items()) {
            const QString groupKey = QString::fromStdString(key);
            const bool known = writeOrder().contains(groupKey);
            const bool seen = std::any_of(chart.cbegin(), chart.cend(),
                                          [&groupKey](const StoredGroup &g) { return g.key == groupKey; });
            // A repeated group is passed over without being checked, and so is an unknown key.
            // Neither enters the list, so a later save does not write them back.
            if (known && !seen)
                chart.append({groupKey, readGroup(value, groupKey)});
        }
    }
    // Since only known keys not yet seen are added, an equal count proves that each group is there
    // exactly once.
    if (chart.size() != writeOrder().size())
        throw NotAChart("a group of the stored chart is missing");
    return chart;
}

TeethGroup groupOf(const ChartList &chart, const QString &key)
{
    for (const StoredGroup &stored : chart) {
        if (stored.key == key)
            return stored.group;
    }
    return {};
}

} // namespace DentalChartJson
