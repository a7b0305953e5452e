/*
 * Compares shared constants with literal values and follows the OCR addresses from an origin
 * setting to the final token URL. The constant token URL and the one computed at run time have to
 * agree when the setting is empty. That setting lives in the AppConfig singleton, so the second
 * test works on state shared by the whole process and clears it before it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "base/config/app_config.h"
#include "base/config/service_origins.h"
#include "base/config/shell_constants.h"
#include "base/base64.h"
#include "storage/record_common.h"
#include "storage/user_file_store.h"

namespace {

TEST(ShellConstantsTest, Values) {
    EXPECT_EQ(INVALID_STRING, "indicate_a_invalid_string");
    EXPECT_STREQ(NOTE_DATA_FOLDER, "note-data");
    EXPECT_STREQ(RESOURCE_FOLDER, "resource");
    EXPECT_STREQ(THUMB_FOLDER, "thumb");
    EXPECT_EQ(std::u16string(APP_DISPLAY_NAME), u"Tovani\u4fbf\u7b7e");
    EXPECT_EQ(std::u16string(GUIDE_WINDOW_NAME), u"GuidUI");
    EXPECT_EQ(std::u16string(THIRD_PARTY_LOGIN_WINDOW_NAME), u"ThirdPartyLoginQQWechatWnd");
    EXPECT_STREQ(BASE64_ALPHABET, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    EXPECT_STREQ(OCR_API_KEY, "Tq3WvX8rLp2Zs9HbNc4YdGfA");
    EXPECT_STREQ(OCR_SECRET_KEY, "hG7qWm2XcJ9vRt4NbK8sYe3LdF6pQa5Z");
    EXPECT_TRUE(OCR_DEFAULT_OPTIONS.empty());

    const std::string app_id = OCR_APP_ID;
    ASSERT_EQ(app_id.size(), 8u);
    for (char c : app_id) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c))) << app_id;

    const std::string token_url = OCR_TOKEN_URL;
    EXPECT_EQ(token_url, std::string(OCR_DEFAULT_ORIGIN) + "/oauth/2.0/token");
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(token_url.rfind("https://", 0), 0u);
}

// The origin is a setting that is never saved; empty means the project's service.
TEST(ShellConstantsTest, OcrOriginSetting) {
    std::string& setting = AppConfig::instance().value_ref(OCR_ORIGIN_SETTING);
    // Trailing slashes go before the test for empty: the third value loses both of its slashes,
    // and "/" shrinks to nothing and so selects the default origin.
    const struct {
        const char* value;
        const char* origin;
    } cases[] = {
        {"", "https://ocr.kesto.app"},
        {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
        {"http://127.0.0.1:8123//", "http://127.0.0.1:8123"},
        {"/", "https://ocr.kesto.app"},
    };
    for (const auto& c : cases) {
        setting = c.value;
        EXPECT_EQ(ocr_origin(), c.origin) << c.value;
        EXPECT_EQ(ocr_token_url(), std::string(c.origin) + "/oauth/2.0/token") << c.value;
    }
    setting.clear();
    EXPECT_EQ(ocr_token_url(), OCR_TOKEN_URL);
    const auto& saved = AppConfig::saved_names();
    EXPECT_EQ(std::find(saved.begin(), saved.end(), OCR_ORIGIN_SETTING), saved.end());
}

}  // namespace
