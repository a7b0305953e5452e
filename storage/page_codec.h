#pragma once

namespace kesto::storage {

// Makes the encrypting file layer SQLite's default, so that "PRAGMA key" and "PRAGMA rekey"
// take effect on every connection opened afterwards. Safe to call many times, from any thread.
//
// "PRAGMA key='text'" (also "PRAGMA schema.key") sets the key of a database file right after it is
// opened; an attached database without a key of its own takes the main database's keys.
// "PRAGMA rekey='text'" rewrites every page under the new key ('' makes the file plain) in one
// crash-safe step of its own journal; it fails, leaving the file under its old key, when it cannot
// finish, and refuses to run inside a write transaction.
void install_page_codec();

}  // namespace kesto::storage
