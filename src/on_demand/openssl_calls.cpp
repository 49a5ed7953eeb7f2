// The crypto library's functions our code calls (the connection's TLS error
// queue, the upload's token signature), opened on first use (see
// library_on_first_use.h). The database client opens it, with the TLS
// library, for its own part when it is first opened.

#ifdef __linux__

#include "on_demand/library_on_first_use.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

static_assert(OPENSSL_VERSION_MAJOR == 3, "libcrypto.so.3 is OpenSSL 3");

namespace {
OnDemand::LibraryOnFirstUse crypto("libcrypto.so.3");
}

extern "C" {

ON_DEMAND(crypto, unsigned long, ERR_peek_error, (void), ())
ON_DEMAND(crypto, void, ERR_clear_error, (void), ())

ON_DEMAND(crypto, BIO *, BIO_new_mem_buf, (const void *buf, int len), (buf, len))
ON_DEMAND(crypto, int, BIO_free, (BIO *a), (a))
ON_DEMAND(crypto, EVP_PKEY *, PEM_read_bio_PrivateKey, (BIO *out, EVP_PKEY **x, pem_password_cb *cb, void *u),
          (out, x, cb, u))
ON_DEMAND(crypto, int, EVP_PKEY_get_base_id, (const EVP_PKEY *pkey), (pkey))
ON_DEMAND(crypto, void, EVP_PKEY_free, (EVP_PKEY *pkey), (pkey))

ON_DEMAND(crypto, const EVP_MD *, EVP_sha256, (void), ())
ON_DEMAND(crypto, EVP_MD_CTX *, EVP_MD_CTX_new, (void), ())
ON_DEMAND(crypto, void, EVP_MD_CTX_free, (EVP_MD_CTX *ctx), (ctx))
ON_DEMAND(crypto, int, EVP_DigestSignInit,
          (EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey),
          (ctx, pctx, type, e, pkey))
ON_DEMAND(crypto, int, EVP_DigestSign,
          (EVP_MD_CTX *ctx, unsigned char *sigret, size_t *siglen, const unsigned char *tbs, size_t tbslen),
          (ctx, sigret, siglen, tbs, tbslen))

} // extern "C"

#endif
