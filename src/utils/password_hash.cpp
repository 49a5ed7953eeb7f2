/*
 * Makes and checks password strings through libsodium, which is initialised before it hashes or
 * verifies; a stored value without the hash prefix is compared as plain text.
 */
#include "utils/password_hash.h"

#include <sodium.h>

#include <stdexcept>

namespace {

bool failingForTests = false;

void ensureSodium()
{
    // The static runs sodium_init() once per process and keeps its outcome; a return of 1 means it
    // was already initialised, so only a negative value fails.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

} // namespace

namespace PasswordHash {

QString make(const QString &password)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (failingForTests
        || crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                             crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw std::runtime_error("out of memory while hashing a password");
    return QString::fromLatin1(out);
}

void setFailingForTests(bool failing)
{
    failingForTests = failing;
}

bool isHash(const QString &stored)
{
    return stored.startsWith(QLatin1String(crypto_pwhash_STRPREFIX));
}

bool verify(const QString &password, const QString &stored)
{
    const QByteArray typed = password.toUtf8();
    if (!isHash(stored))
        return typed == stored.toUtf8();
    ensureSodium();
    // The stored string carries its own salt and limits, so hashes made under other limits still
    // verify.
    const QByteArray hash = stored.toLatin1();
    return crypto_pwhash_str_verify(hash.constData(), typed.constData(),
                                    static_cast<unsigned long long>(typed.size())) == 0;
}

} // namespace PasswordHash
