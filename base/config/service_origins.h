#pragma once
// Origins of outside services that are settings, so tests point them at 127.0.0.1.

#include <string>

// The setting "ocr_origin" without trailing "/"s; OCR_DEFAULT_ORIGIN when it is empty.
std::string ocr_origin();
// ocr_origin() followed by OCR_TOKEN_PATH.
std::string ocr_token_url();
