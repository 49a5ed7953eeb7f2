#pragma once

#include <QString>

// Account passwords are kept as Argon2id hash strings, never in the clear.
namespace PasswordHash {

// A new Argon2id string (libsodium, interactive limits) for `password`.
// Throws when libsodium cannot start or finds no memory for the hash.
QString make(const QString &password);
// Tests only: while set, make() throws as it does when libsodium finds no
// memory.
void setFailingForTests(bool failing);
// True when `stored` is a hash string made by make().
bool isHash(const QString &stored);
// True when `password` matches `stored`. A stored value that is not a hash
// is an account from before hashing and matches only itself, byte for byte.
bool verify(const QString &password, const QString &stored);

} // namespace PasswordHash
