-- The account every desk signs in with: `admins`, from the desks' network
-- only, over TLS only, and with no more than the program sends: reading and
-- changing rows of the database `rezevurove`. Setting its session values and
-- ending its own statements (KILL QUERY, KILL of a session of its own) need
-- no right of their own.
--
-- Run it as the server's administrator (root over the server's socket),
-- after setting, in the same session:
--   @desks     the host part of the account: the desks' network, e.g.
--              '192.168.10.%', or one address
--   @password  the account's password
-- Running it again sets the password anew and takes back any server-wide
-- right the account may have been given.

SET @brindell_account = CONCAT(QUOTE('admins'), '@', QUOTE(@desks));

SET @brindell_sql = CONCAT('CREATE USER IF NOT EXISTS ', @brindell_account,
                           ' IDENTIFIED BY ', QUOTE(@password), ' REQUIRE SSL');
PREPARE brindell_step FROM @brindell_sql;
EXECUTE brindell_step;

SET @brindell_sql = CONCAT('ALTER USER ', @brindell_account,
                           ' IDENTIFIED BY ', QUOTE(@password), ' REQUIRE SSL');
PREPARE brindell_step FROM @brindell_sql;
EXECUTE brindell_step;

-- Granted before anything is taken back, so that desks already signed in
-- never meet a moment without their rights.
SET @brindell_sql = CONCAT('GRANT SELECT, INSERT, UPDATE, DELETE ON `rezevurove`.* TO ', @brindell_account);
PREPARE brindell_step FROM @brindell_sql;
EXECUTE brindell_step;

SET @brindell_sql = CONCAT('REVOKE ALL PRIVILEGES ON *.* FROM ', @brindell_account);
PREPARE brindell_step FROM @brindell_sql;
EXECUTE brindell_step;

SET @brindell_sql = CONCAT('REVOKE GRANT OPTION ON *.* FROM ', @brindell_account);
PREPARE brindell_step FROM @brindell_sql;
EXECUTE brindell_step;

DEALLOCATE PREPARE brindell_step;
SET @brindell_sql = NULL, @brindell_account = NULL, @password = NULL;
