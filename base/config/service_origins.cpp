/*
 * Joins the token path to an origin looked up anew on each call.
 */
#include "base/config/service_origins.h"

#include "base/config/app_config.h"
#include "base/config/shell_constants.h"

std::string ocr_origin() {
    std::string origin = AppConfig::instance().get(OCR_ORIGIN_SETTING);
    while (!origin.empty() && origin.back() == '/') origin.pop_back();
    // A setting of only slashes ends up empty too.
    return origin.empty() ? std::string(OCR_DEFAULT_ORIGIN) : origin;
}

std::string ocr_token_url() { return ocr_origin() + OCR_TOKEN_PATH; }
