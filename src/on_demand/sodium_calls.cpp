// The password-hash library's functions, opened on first use (see
// library_on_first_use.h): the first sign-in needs them, the sign-in page
// does not.

#ifdef __linux__

#include "on_demand/library_on_first_use.h"

#include <sodium.h>

// Library version 10 is libsodium.so.23.
static_assert(SODIUM_LIBRARY_VERSION_MAJOR == 10, "libsodium.so.23 carries library version 10");

namespace {
OnDemand::LibraryOnFirstUse sodium("libsodium.so.23");
}

extern "C" {

ON_DEMAND(sodium, int, sodium_init, (void), ())
ON_DEMAND(sodium, int, crypto_pwhash_str,
          (char out[crypto_pwhash_STRBYTES], const char *const passwd, unsigned long long passwdlen,
           unsigned long long opslimit, size_t memlimit),
          (out, passwd, passwdlen, opslimit, memlimit))
ON_DEMAND(sodium, int, crypto_pwhash_str_verify,
          (const char str[crypto_pwhash_STRBYTES], const char *const passwd, unsigned long long passwdlen),
          (str, passwd, passwdlen))

} // extern "C"

#endif
