#include "infra/transaction.h"

#include "infra/mysql_service.h"

#include <exception>

namespace Transaction {

QCoro::Task<void> run(std::function<QCoro::Task<void>()> change)
{
    MySQLService &db = MySQLService::instance();
    std::exception_ptr failure;
    try {
        co_await db.execute(QStringLiteral("START TRANSACTION;"));
        co_await change();
        co_await db.execute(QStringLiteral("COMMIT;"));
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    try {
        co_await db.execute(QStringLiteral("ROLLBACK;"));
    } catch (...) {
    }
    std::rethrow_exception(failure);
}

} // namespace Transaction
