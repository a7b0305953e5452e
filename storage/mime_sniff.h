#pragma once
// File-type sniffing: the MIME type of a file from its first bytes, its name and a declared type.
//
// Usage (the attachment store, with the head of a file it just opened):
//   std::string type;
//   bool settled = detect_mime_type(head.data(), head.size(), "report.docx", "", type);
//   // type is never empty here; settled is false when more bytes could change the answer
//
// The decision, in order:
//   - a declared Office type is only checked for being an Office container (compound file or
//     zip), else it becomes "application/octet-stream";
//   - an unspecified declared type ("", "unknown/unknown", "application/unknown", "*/*" or any
//     text without "/") and "text/plain" go through the text test (byte-order marks, control
//     bytes among the first 1024 bytes);
//   - "text/xml" and "application/xml" may become an Atom or RSS feed type;
//   - everything else: browser-extension packages (names ending exactly in ".crx"), Office
//     documents by magic number and extension (any letter case), then 56 content signatures,
//     the first match winning.
// In a signature that is not compared as text, the byte 0x2E (".") matches any byte, wherever
// it stands: ".RMF" matches every head whose bytes 1 to 3 are "RMF".
//
// Pure function: reads no file, keeps no state, throws nothing; safe from any thread.

#include <cstddef>
#include <string>

// `result` := `declared_type`, then the sniffed type as above. Returns true when the decision
// is final, false when nothing matched and the bytes were too few to settle it (text-like bytes
// fewer than 1024, any bytes fewer than 8, a declared Office type with fewer than 8 bytes).
// `data` may be null only when `length` is 0.
bool detect_mime_type(const char* data, size_t length, const std::string& file_name,
                      const std::string& declared_type, std::string& result);
