/*
 * Brackets a change's statements in one transaction, under an owner number of its own that is
 * passed to the database service with each statement.
 */
#include "infra/transaction.h"

#include "infra/mysql_service.h"

#include <exception>

namespace Transaction {

QCoro::Task<ResultSet> Scope::execute(QString sql, QVariantMap params) const
{
    return MySQLService::instance().executeAs(m_owner, std::move(sql), std::move(params));
}

QCoro::Task<void> run(std::function<QCoro::Task<void>(Scope)> change)
{
    static quint64 lastOwner = 0;
    const Scope scope(++lastOwner);
    std::exception_ptr failure;
    try {
        co_await scope.execute(QStringLiteral("START TRANSACTION;"));
        co_await change(scope);
        co_await scope.execute(QStringLiteral("COMMIT;"));
        co_return;
    } catch (...) {
        // Kept for later because co_await is not allowed inside a catch handler; it is rethrown
        // after the rollback.
        failure = std::current_exception();
    }
    try {
        co_await scope.execute(QStringLiteral("ROLLBACK;"));
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

} // namespace Transaction
