#pragma once
// File types of attachments: the short picture test and the attachment store's own refinement
// of a sniffed MIME type. The header sniffer itself is detect_mime_type
// (storage/mime_sniff.h).
//
// Usage:
//   bool is_picture = false;
//   std::string kind = detect_image_type(path, is_picture);    // "png", "JPEG", ... "Unknown"
//   type = refine_media_type(type, path, head);                // "audio/x-ms-wma" -> video for .wmv
//
// Pure functions over a path and bytes; nothing throws; safe from any thread.

#include <string>

// The short picture name of a file from its first 32 bytes (a shorter file reads as if it went
// on with zero bytes): "png", "JPEG", "ico", "bmp", "gif" (GIF89a only), "webp" (RIFF at 0 and
// WEBP at 8), "svg" (an XML declaration with a version, or an svg start tag), "tiff"; else
// "Unknown", also when the file cannot be opened. `is_picture` tells whether a name matched.
std::string detect_image_type(const std::string& path, bool& is_picture);

// The attachment store's corrections of a sniffed type, the first that applies deciding:
// "audio/x-ms-wma" with the extension wmv (any case) -> "video/x-ms-wma";
// "audio/x-pn-realaudio" with rmvb or rm -> "video/x-pn-realaudio";
// "text/plain" whose head holds "svg", "http://www.w3.org" and "<?xml version" -> "image/svg+xml".
// The extension is File::extension of the path (after the path's last ".").
std::string refine_media_type(const std::string& type, const std::string& path,
                              const std::string& head);
