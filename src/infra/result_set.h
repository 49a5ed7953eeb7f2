#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// One row of a result: every value is text or none (SQL NULL).
class ResultRow {
public:
    ResultRow() = default;
    ResultRow(std::shared_ptr<const QStringList> columns, QList<std::optional<QString>> values);

    // The value of a column by name or position; none for NULL or an unknown column.
    std::optional<QString> value(const QString &column) const;
    std::optional<QString> at(int position) const;
    // The same turned into text: a missing value reads "null".
    QString text(const QString &column) const;
    QString textAt(int position) const;
    // The whole row, column name to value.
    QMap<QString, std::optional<QString>> toMap() const;
    int size() const { return int(m_values.size()); }

private:
    std::shared_ptr<const QStringList> m_columns;
    QList<std::optional<QString>> m_values;
};

// A column's value in a row taken whole (toMap()); none for NULL or a column
// the row does not hold. Not QMap::value(): GCC at -O1 takes the copy of its
// default-made none for a read of an uninitialised text, and says so.
std::optional<QString> valueIn(const QMap<QString, std::optional<QString>> &row, const QString &column);

struct ResultSet {
    QStringList columns;
    QList<ResultRow> rows;
    qint64 affectedRows = 0;

    bool isEmpty() const { return rows.isEmpty(); }
    const ResultRow &first() const { return rows.first(); }
    // One column of every row, in row order, as text ("null" for none).
    QStringList texts(const QString &column) const;
};
