// The database client's functions the connection calls, opened on first use
// (see library_on_first_use.h).

#ifdef __linux__

#include "on_demand/library_on_first_use.h"

#include <mysql.h>

// Connector/C 3 is libmariadb.so.3: another major version needs its name here.
static_assert(MARIADB_PACKAGE_VERSION_ID >= 30000 && MARIADB_PACKAGE_VERSION_ID < 40000);

namespace {
// Shared by all forwarders below. The constructor is constexpr and only keeps the name, so nothing
// is opened while the program starts; the first forwarder called opens the library, and each one
// then keeps its own function pointer in a static. The lookup goes through this library's handle,
// so it finds the client's function and not the forwarder of the same name, which would call
// itself without end. The program is not linked to the library: a client function newly called
// elsewhere needs a forwarder here, with the header's exact signature, or the link fails.
OnDemand::LibraryOnFirstUse mariadb("libmariadb.so.3");
}

extern "C" {

// mysql_library_init() is this one under another name.
ON_DEMAND(mariadb, int, mysql_server_init, (int argc, char **argv, char **groups), (argc, argv, groups))
ON_DEMAND(mariadb, my_bool, mysql_thread_init, (void), ())
ON_DEMAND(mariadb, void, mysql_thread_end, (void), ())

ON_DEMAND(mariadb, MYSQL *, mysql_init, (MYSQL *mysql), (mysql))
ON_DEMAND(mariadb, int, mysql_options, (MYSQL *mysql, enum mysql_option option, const void *arg),
          (mysql, option, arg))
ON_DEMAND(mariadb, MYSQL *, mysql_real_connect,
          (MYSQL *mysql, const char *host, const char *user, const char *passwd, const char *db, unsigned int port,
           const char *unix_socket, unsigned long clientflag),
          (mysql, host, user, passwd, db, port, unix_socket, clientflag))
ON_DEMAND(mariadb, void, mysql_close, (MYSQL *sock), (sock))
ON_DEMAND(mariadb, unsigned int, mysql_errno, (MYSQL *mysql), (mysql))
ON_DEMAND(mariadb, const char *, mysql_error, (MYSQL *mysql), (mysql))
ON_DEMAND(mariadb, my_socket, mysql_get_socket, (MYSQL *mysql), (mysql))
ON_DEMAND(mariadb, unsigned int, mysql_get_timeout_value_ms, (const MYSQL *mysql), (mysql))

ON_DEMAND(mariadb, int, mysql_real_query_start, (int *ret, MYSQL *mysql, const char *q, unsigned long length),
          (ret, mysql, q, length))
ON_DEMAND(mariadb, int, mysql_real_query_cont, (int *ret, MYSQL *mysql, int status), (ret, mysql, status))
ON_DEMAND(mariadb, int, mysql_store_result_start, (MYSQL_RES **ret, MYSQL *mysql), (ret, mysql))
ON_DEMAND(mariadb, int, mysql_store_result_cont, (MYSQL_RES **ret, MYSQL *mysql, int status), (ret, mysql, status))
ON_DEMAND(mariadb, unsigned int, mysql_field_count, (MYSQL *mysql), (mysql))
ON_DEMAND(mariadb, my_ulonglong, mysql_affected_rows, (MYSQL *mysql), (mysql))

ON_DEMAND(mariadb, unsigned int, mysql_num_fields, (MYSQL_RES *res), (res))
ON_DEMAND(mariadb, MYSQL_FIELD *, mysql_fetch_fields, (MYSQL_RES *res), (res))
ON_DEMAND(mariadb, my_ulonglong, mysql_num_rows, (MYSQL_RES *res), (res))
ON_DEMAND(mariadb, MYSQL_ROW, mysql_fetch_row, (MYSQL_RES *result), (result))
ON_DEMAND(mariadb, unsigned long *, mysql_fetch_lengths, (MYSQL_RES *result), (result))
ON_DEMAND(mariadb, void, mysql_free_result, (MYSQL_RES *result), (result))

} // extern "C"

#endif
