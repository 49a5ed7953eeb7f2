/*
 * Reads a row's values by position or by column name. A name is first turned into a position, so
 * the bounds check in at() also answers for unknown columns.
 */
#include "infra/result_set.h"

ResultRow::ResultRow(std::shared_ptr<const QStringList> columns, QList<std::optional<QString>> values)
    : m_columns(std::move(columns)), m_values(std::move(values))
{
}

std::optional<QString> ResultRow::value(const QString &column) const
{
    if (!m_columns)
        return std::nullopt;
    // indexOf() gives -1 for an unknown name, which at() turns into none. Where two columns share
    // a name, the first is read.
    return at(int(m_columns->indexOf(column)));
}

std::optional<QString> ResultRow::at(int position) const
{
    if (position < 0 || position >= m_values.size())
        return std::nullopt;
    return m_values.at(position);
}

QString ResultRow::text(const QString &column) const
{
    return value(column).value_or(QStringLiteral("null"));
}

QString ResultRow::textAt(int position) const
{
    return at(position).value_or(QStringLiteral("null"));
}

QMap<QString, std::optional<QString>> ResultRow::toMap() const
{
    QMap<QString, std::optional<QString>> map;
    if (!m_columns)
        return map;
    // Stops at the end of the shorter list. Of two columns sharing a name the later value stays in
    // the map, unlike in value().
    for (int i = 0; i < m_columns->size() && i < m_values.size(); ++i)
        map.insert(m_columns->at(i), m_values.at(i));
    return map;
}

QStringList ResultSet::texts(const QString &column) const
{
    QStringList out;
    out.reserve(rows.size());
    for (const ResultRow &row : rows)
        out << row.text(column);
    return out;
}

std::optional<QString> valueIn(const QMap<QString, std::optional<QString>> &row, const QString &column)
{
    const auto found = row.constFind(column);
    if (found == row.cend())
        return std::nullopt;
    return *found;
}
