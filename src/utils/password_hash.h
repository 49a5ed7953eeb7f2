#pragma once

#include <QString>

// Account passwords are kept as Argon2id hash strings, never in the clear.
namespace PasswordHash {

// A new Argon2id string (libsodium, interactive limits) for `password`.
QString make(const QString &password);
// True when `stored` is a hash string made by make().
bool isHash(const QString &stored);
// True when `password` matches `stored`. A stored value that is not a hash
// is an account from before hashing and matches only itself, byte for byte.
bool verify(const QString &password, const QString &stored);

} // namespace PasswordHash
