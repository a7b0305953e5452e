#pragma once

namespace kesto::storage {

// Makes the encrypting file layer SQLite's default, so that "PRAGMA key" and "PRAGMA rekey"
// take effect on every connection opened afterwards. Safe to call many times, from any thread.
void install_page_codec();

}  // namespace kesto::storage
