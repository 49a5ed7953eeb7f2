#pragma once

#include <QCoroTask>

#include <functional>

// One change of balances or stock as one transaction on the shared
// connection: "START TRANSACTION;", the change's statements, "COMMIT;". Any
// failure sends "ROLLBACK;" (whose own failure is dropped: a transaction whose
// connection was lost is already rolled back by the server) and reaches the
// caller as it was.
namespace Transaction {

QCoro::Task<void> run(std::function<QCoro::Task<void>()> change);

} // namespace Transaction
