/*
 * Builds the SQL of the stock pages and runs the rule for adding stock. Table and column names are
 * written into the text from the two fixed Table descriptions, while typed and stored values
 * travel as named parameters. The builders send nothing; applyAddRule() and send() do. An add
 * counts the rows of its key first and then either raises their quantity or inserts a new row.
 */
#include "pages/inventory/stock_query.h"

#include "infra/mysql_service.h"
#include "infra/stored_change.h"
#include "utils/format.h"

#include <QRegularExpression>

#include <stdexcept>

namespace StockQuery {

// Built at the first call and kept until the program ends, so callers may hold a pointer to it.
// The fields are set by position and must follow the order in the struct.
const Table &lenses()
{
    static const Table table{QStringLiteral("opticalInventoryLens"),
                             QStringLiteral("LensID, type, grade, quantity, price, branch"), QStringLiteral("LensID"),
                             QStringLiteral("lensID"), QStringLiteral("grade")};
    return table;
}

const Table &frames()
{
    static const Table table{QStringLiteral("opticalInventoryFrame"),
                             QStringLiteral("frameID, brand, framenumber, type, quantity, price, branch"),
                             QStringLiteral("frameID"), QStringLiteral("frameID"), QStringLiteral("framenumber")};
    return table;
}

// The text has no closing semicolon because search() appends its own condition to it.
Statement list(const Table &table, const QString &branch)
{
    return {QStringLiteral("SELECT %1 FROM %2 WHERE branch = :branch").arg(table.columns, table.name),
            {{QStringLiteral("branch"), branch}}};
}

Statement search(const Table &table, const QString &branch, const QString &typed)
{
    Statement statement = list(table, branch);
    statement.sql += QStringLiteral(" AND %1 LIKE :search").arg(table.searchColumn);
    // The wildcards are part of the value, not of the SQL: "1.5" is bound as "%1.5%" and finds the
    // text anywhere in the column.
    statement.params.insert(QStringLiteral("search"), QString(QLatin1Char('%') + typed + QLatin1Char('%')));
    return statement;
}

Statement setQuantity(const Table &table, qint64 id, const QString &branch, int quantity)
{
    // For lenses this gives "WHERE LensID = :lensID AND branch = :branch". The name after the
    // colon and the key in the parameters both come from idParam, so they stay equal. The new
    // quantity replaces the old one.
    return {QStringLiteral("UPDATE %1 SET quantity = :quantity WHERE %2 = :%3 AND branch = :branch;")
                .arg(table.name, table.idColumn, table.idParam),
            {{QStringLiteral("quantity"), quantity}, {table.idParam, id}, {QStringLiteral("branch"), branch}}};
}

Statement remove(const Table &table, qint64 id, const QString &branch)
{
    // The row must match both the id and the branch; an id under another branch deletes nothing.
    return {QStringLiteral("DELETE FROM %1 WHERE %2 = :%3 AND branch = :branch;")
                .arg(table.name, table.idColumn, table.idParam),
            {{table.idParam, id}, {QStringLiteral("branch"), branch}}};
}

// The pattern fixes the form and toInt() the range: " 12 " gives 12 and "-3" gives -3, "+5" and "1
// 2" fail the pattern, and "2147483648" passes it but does not fit an int.
std::optional<int> readQuantity(const QString &typed)
{
    static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
    const QString text = typed.trimmed();
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

std::optional<double> readPrice(const QString &typed)
{
    return Format::parseMoney(typed.trimmed());
}

// A count of 0 is a valid answer and differs from none, which stands for an empty result or text
// that is no number.
std::optional<qint64> readCount(const ResultSet &counted)
{
    if (counted.isEmpty())
        return std::nullopt;
    bool ok = false;
    const qint64 rows = counted.first().textAt(0).toLongLong(&ok);
    return ok ? std::optional<qint64>(rows) : std::nullopt;
}

// Takes the rule by value, so it stays alive across both waits. `held` is a plain pointer and must
// remain valid until the task has finished.
QCoro::Task<void> applyAddRule(AddRule rule, bool *held)
{
    const ResultSet counted = co_await MySQLService::instance().execute(rule.count.sql, rule.count.params);
    const std::optional<qint64> rows = readCount(counted);
    // Stops before the change is sent: an unreadable count taken as 0 would insert a second row
    // for a key already held.
    if (!rows)
        throw std::runtime_error("the stock rows of the key could not be counted");
    const Statement &change = *rows != 0 ? rule.raise : rule.insert;
    co_await MySQLService::instance().execute(change.sql, change.params);
    // Set only once the change has gone through; after an exception the caller's value is as it
    // was.
    if (held)
        *held = *rows != 0;
}

QCoro::Task<void> send(Statement statement)
{
    return StoredChange::statement(std::move(statement.sql), std::move(statement.params));
}

namespace {

// Type, grade and branch make up the key. The price does not, so an add at another price raises
// the existing row and leaves its price alone.
QVariantMap lensKey(const LensEntry &entry)
{
    return {{QStringLiteral("type"), entry.type},
            {QStringLiteral("grade"), entry.grade},
            {QStringLiteral("branch"), entry.branch}};
}

// The frame number goes under both names the statements use for it.
QVariantMap frameKey(const FrameEntry &entry)
{
    // Brand and type are not part of a frame's key: the same number in the same branch counts as
    // the same frame.
    return {{QStringLiteral("frameNo"), entry.frameNumber},
            {QStringLiteral("framenumber"), entry.frameNumber},
            {QStringLiteral("branch"), entry.branch}};
}

} // namespace

Statement countLens(const LensEntry &entry)
{
    return {QStringLiteral("SELECT COUNT(LensID) FROM opticalInventoryLens WHERE type = :type AND grade = :grade "
                           "AND branch = :branch;"),
            lensKey(entry)};
}

// The database does the sum, so a stored 5 and an entry of 3 give 8 without reading the old value
// first. Every row of the key is raised.
Statement addToLens(const LensEntry &entry)
{
    QVariantMap params = lensKey(entry);
    params.insert(QStringLiteral("quanti"), entry.quantity);
    return {QStringLiteral("UPDATE opticalInventoryLens SET quantity = quantity + :quanti WHERE type = :type AND "
                           "grade = :grade AND branch = :branch;"),
            params};
}

Statement insertLens(const LensEntry &entry)
{
    QVariantMap params = lensKey(entry);
    params.insert(QStringLiteral("quantity"), entry.quantity);
    params.insert(QStringLiteral("price"), entry.price);
    return {QStringLiteral("INSERT INTO opticalInventoryLens(type, grade, quantity, price, branch) VALUES(:type, "
                           ":grade, :quantity, :price, :branch);"),
            params};
}

AddRule lensAdd(const LensEntry &entry)
{
    // The three statements carry their own copies of the values, so the rule does not depend on
    // the entry afterwards.
    return {countLens(entry), addToLens(entry), insertLens(entry)};
}

Statement countFrame(const FrameEntry &entry)
{
    return {QStringLiteral("SELECT COUNT(framenumber) FROM opticalInventoryFrame WHERE framenumber = :frameNo AND "
                           "branch = :branch;"),
            frameKey(entry)};
}

Statement addToFrame(const FrameEntry &entry)
{
    QVariantMap params = frameKey(entry);
    params.insert(QStringLiteral("quantity"), entry.quantity);
    return {QStringLiteral("UPDATE opticalInventoryFrame SET quantity = quantity + :quantity WHERE framenumber = "
                           ":frameNo AND branch = :branch;"),
            params};
}

Statement insertFrame(const FrameEntry &entry)
{
    // This statement binds the number as :framenumber, while the count and the update use
    // :frameNo; frameKey() supplies both.
    QVariantMap params = frameKey(entry);
    params.insert(QStringLiteral("brand"), entry.brand);
    params.insert(QStringLiteral("type"), entry.type);
    params.insert(QStringLiteral("quantity"), entry.quantity);
    params.insert(QStringLiteral("price"), entry.price);
    return {QStringLiteral("INSERT INTO opticalInventoryFrame(brand, framenumber, type, quantity, price, branch) "
                           "VALUES(:brand, :framenumber, :type, :quantity, :price, :branch);"),
            params};
}

AddRule frameAdd(const FrameEntry &entry)
{
    return {countFrame(entry), addToFrame(entry), insertFrame(entry)};
}

} // namespace StockQuery
