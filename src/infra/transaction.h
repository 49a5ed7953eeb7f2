#pragma once

#include "infra/result_set.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

#include <functional>

// One change of balances or stock as one transaction on the shared
// connection: "START TRANSACTION;", the change's statements, "COMMIT;". Any
// failure sends "ROLLBACK;" (whose own failure is dropped: a transaction whose
// connection was lost is already rolled back by the server) and reaches the
// caller as it was.
//
// The change sends its statements through the Scope it is given: while the
// transaction is open the service holds back every other statement, and the
// scope's are the ones it lets through.
namespace Transaction {

class Scope {
public:
    QCoro::Task<ResultSet> execute(QString sql, QVariantMap params = {}) const;

private:
    friend QCoro::Task<void> run(std::function<QCoro::Task<void>(Scope)> change);
    explicit Scope(quint64 owner) : m_owner(owner) {}
    quint64 m_owner;
};

QCoro::Task<void> run(std::function<QCoro::Task<void>(Scope)> change);

} // namespace Transaction
