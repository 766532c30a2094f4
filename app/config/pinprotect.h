// The protected form of the two PINs in the configuration files.
//
// A PIN is sealed with libsodium's secretbox (XSalsa20-Poly1305) under a
// per-user key of 32 random bytes kept in the file "Mirla.pinkey" beside the
// registry file (created on first use, mode 0600). A key file that cannot be
// read is never overwritten (older PINs may need it); one too short to hold a
// key (it never sealed a PIN) is replaced atomically. The
// stored form is "sbx1:" followed by the base64 of nonce and sealed box, so it
// can never be mistaken for the plain digits that older files hold.
//
// Nothing here ever logs or returns a PIN in an error text.
// Thread: any (the key is loaded once under a lock).
#pragma once

#include <QString>

#include <optional>

namespace mirla::config::pin {

enum class ReadResult {
    Plain,     // plain digits (or empty): taken as the PIN itself
    Protected, // sealed form that opened with this user's key
    Damaged,   // anything else: unreadable, tampered, another user's key
};

// The stored form of a PIN; nothing when the key file cannot be read or made.
std::optional<QString> protect(const QString& pin);
// The PIN behind a stored value; an empty text for a damaged one.
QString unprotect(const QString& stored, ReadResult* how = nullptr);

// Where the key lives (beside the registry file).
QString keyFilePath();
// Forgets the key held in memory (tests that change the registry location).
void forgetKey();

} // namespace mirla::config::pin
