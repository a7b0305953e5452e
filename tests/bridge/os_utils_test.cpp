// The system group's digests, request sign, text encryption and identity getters.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/config/app_identity.h"
#include "base/config/user_info_store.h"
#include "base/base64.h"
#include "bridge/os_group.h"
#include "bridge/params.h"
#include "browser/common/thread_random.h"
#include "browser/services/text_cipher.h"
#include "tests/bridge/harness.h"
#include "tests/support/test_env.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;

using bridge_test::parse;

// Going through Json::Value escapes the text, so quotes or line breaks in it cannot break the
// params.
std::string param(const std::string& text, int code) {
    Json::Value v(Json::objectValue);
    v["text"] = text;
    v["code"] = code;
    return v.toStyledString();
}

class OsUtilsTest : public ::testing::Test {
protected:
    // Wraps each call with the checks shared by this group: exactly one answer, given on the UI
    // thread. The tests then look only at the content.
    CallResult call(const std::string& name, const std::string& params) {
        CallResult r = h_.call(name, params);
        EXPECT_EQ(r.reply_count, 1) << name;
        EXPECT_EQ(r.reply_thread, "ui") << name;
        return r;
    }
    // Encrypts then decrypts `text` with `code`; the blob for further checks.
    std::string round_trip(const std::string& text, int code) {
        // The code picks the blob's text form, 0 for hex and 1 for Base64, so both directions must
        // use the same one.
        CallResult enc = call("utils_kesto_aes_encrypt_text", param(text, code));
        EXPECT_TRUE(enc.flag);
        EXPECT_EQ(enc.json["ec"], 0);
        const std::string blob = enc.json["data"].asString();
        CallResult dec = call("utils_kesto_aes_decrypt_text", param(blob, code));
        EXPECT_TRUE(dec.flag);
        EXPECT_EQ(dec.json["ec"], 0);
        // Compared inside EXPECT_TRUE so that a failure does not print texts of 1 MiB.
        EXPECT_TRUE(dec.json["data"].asString() == text) << "code " << code;
        return blob;
    }

    BridgeHarness h_{{bridge::RegisterOsFunctions}};
};

TEST_F(OsUtilsTest, DigestsAndSign) {
    // A missing text is hashed like an empty one: "{}" gives the well-known SHA-1 of no bytes. For
    // the same "abc" the sign differs from the plain SHA-1, though both have 40 upper-case hex
    // digits.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        {"utils_sha1_of_text", "{}", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"utils_sha1_of_text", R"({"text":"abc"})", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"utils_make_sign_text", R"({"text":""})", "C4C10FC803AB2855DA0380A8A195FFA604DDAEE2"},
        {"utils_make_sign_text", R"({"text":"abc"})", "4F95896714DE3E33EF5E72864DFA8437F1B38A2F"},
    };
    for (const auto& [name, params, digest] : cases) {
        CallResult r = call(name, params);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.text, "{\n   \"data\" : \"" + digest + "\",\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n")
            << name << params;
    }
    EXPECT_EQ(call("utils_sha1_of_text", "not json").json, parse(R"({"desc":"错误的输入参数","ec":87})"));
}

TEST_F(OsUtilsTest, EncryptionRoundTrips) {
    const std::string mib(1 << 20, 'k');
    for (int code : {0, 1}) {
        for (const std::string& text : {std::string("hello, world"), std::string("中文的笔记"), mib}) {
            round_trip(text, code);
        }
    }
    // The hex form: even length, upper-case digits, 2 x (IV + padded text).
    const std::string hex = round_trip("abc", 0);
    EXPECT_TRUE(std::regex_match(hex, std::regex("^[0-9A-F]+$"))) << hex;
    // "abc" is padded from 3 to 16 bytes and follows a 16-byte IV: 32 bytes, so 64 hex digits.
    EXPECT_EQ(hex.size(), 2u * (16 + 16));
    // A text that fills its block exactly still gets a whole block of padding: 16 + 32 = 48 bytes,
    // so 96 digits.
    EXPECT_EQ(round_trip(std::string(16, 'a'), 0).size(), 2u * (16 + 32));
    // A fresh IV at each tick.
    static uint32_t tick = 1000;
    SetSeedTickFunctionForTesting([] { return tick++; });
    EXPECT_NE(round_trip("same", 1), round_trip("same", 1));
    // Taken off again, or later tests in the process would go on drawing their seeds from this
    // counter.
    SetSeedTickFunctionForTesting(nullptr);
}

TEST_F(OsUtilsTest, CipherRefusalsAndFailures) {
    for (const char* name : {"utils_kesto_aes_encrypt_text", "utils_kesto_aes_decrypt_text"}) {
        // Codes other than 0 and 1 are refused, and so is an empty or missing text. Both
        // directions give the same fixed answer.
        for (const char* params : {R"({"text":"x","code":2})", R"({"text":"","code":0})", "{}",
                                   R"({"text":"x","code":-1})"}) {
            CallResult r = call(name, params);
            EXPECT_FALSE(r.flag);
            EXPECT_EQ(r.json, parse(R"({"desc":"错误的参数","ec":87})")) << name << params;
        }
        // A code of the wrong type is refused with the same ec 87, but desc is then jsoncpp's own
        // exception text.
        CallResult typed = call(name, R"({"text":"x","code":"0"})");
        EXPECT_FALSE(typed.flag);
        EXPECT_EQ(typed.json["ec"], 87);
        const std::string library_text = bridge_test::ExceptionText([] { Json::Value("0").asInt(); });
        EXPECT_EQ(typed.json["desc"].asString(), library_text);
    }

    // Damaged blobs: "解密失败" with the flag true; never a read out of range.
    // A flipped last byte leaves valid padding now and then (the IV is random): take a flip that
    // the cipher itself refuses.
    std::string wrong_padding;
    std::string ignored;
    // There is no end condition: the loop stops once Decrypt refuses the blob. Each pass encrypts
    // anew and tries the next flip, from 0x5a up and round past 0xff. A flip of 0 would leave the
    // blob intact, so 1 is used in its place.
    for (int flip = 0x5a;; flip = (flip + 1) & 0xff) {
        wrong_padding = TextCipher::Encrypt("abc");
        wrong_padding.back() ^= static_cast<char>(flip == 0 ? 1 : flip);
        if (!TextCipher::Decrypt(wrong_padding, ignored)) break;
    }
    // 1 MiB is a whole number of 16-byte blocks, so the length alone does not give this blob away.
    const std::string garbage(1 << 20, '\x7f');
    // The hex cases are a blob shorter than an IV, an odd digit count, letters that are not hex,
    // and 34 digits, which make 17 bytes and so no whole blocks. The Base64 cases include padding
    // in the middle, again 17 bytes, and characters outside the alphabet. The refused blob is
    // tried in both forms.
    const std::vector<std::pair<std::string, int>> damaged = {
        {"00", 0}, {"0", 0}, {"ZZ", 0}, {std::string(34, 'A'), 0}, {BytesToHex(wrong_padding), 0},
        {Base64Encode(wrong_padding), 1}, {"QUJD=QUJD", 1}, {Base64Encode(std::string(17, 'a')), 1},
        {Base64Encode(garbage), 1}, {"!!!!", 1},
    };
    for (const auto& [text, code] : damaged) {
        CallResult r = call("utils_kesto_aes_decrypt_text", param(text, code));
        // The flag stays true because the params were valid; only ec reports the failure. The
        // refusals above answer with false.
        EXPECT_TRUE(r.flag) << text.substr(0, 40);
        EXPECT_EQ(r.json, parse(R"({"desc":"解密失败","ec":1})")) << text.substr(0, 40);
    }
    // A text that is not UTF-8 still gives a reply that parses.
    CallResult odd = call("utils_kesto_aes_decrypt_text",
                          param(BytesToHex(TextCipher::Encrypt("\xff\xfe bad")), 0));
    EXPECT_TRUE(odd.flag);
    EXPECT_TRUE(odd.json.isObject()) << odd.text;
    EXPECT_EQ(odd.json["ec"], 0);
}

TEST_F(OsUtilsTest, IdentityGetters) {
    AppIdentity::reset_for_testing();
    const std::string sid = AppIdentity::get_device_code();
    ASSERT_TRUE(std::regex_match(sid, std::regex("^[0-9a-f]{32}$"))) << sid;
    // The code handed out must be the one kept in the file, byte for byte, with no line end after
    // it.
    EXPECT_EQ(kesto::test::read_file(AppIdentity::device_code_path()), sid);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"xutils_get_device_code", sid},
        {"xutils_get_app_version", "1.0.0.1"},
        {"xutils_get_appid", "qorl.note.win"},
        {"xutils_get_channel", "default"},
    };
    for (const auto& [name, value] : cases) {
        // The getters do not depend on their params: text that is not JSON gives the same answer
        // as an empty object.
        for (const char* params : {"{}", "x"}) {
            CallResult r = call(name, params);
            EXPECT_TRUE(r.flag) << name;
            Json::Value expected(Json::objectValue);
            expected["data"] = value;
            expected["desc"] = "OK";
            expected["ec"] = 0;
            EXPECT_EQ(r.json, expected) << name << " " << params;
        }
    }
}

TEST_F(OsUtilsTest, AccessToken) {
    Json::Value record = UserInfoStore::signed_out_record();
    record["access_token"] = "t";
    ASSERT_TRUE(UserInfoStore::set(record));
    for (const char* params : {"{}", "x"}) {
        CallResult r = call("xutils_get_access_token", params);
        EXPECT_TRUE(r.flag);
        EXPECT_EQ(r.json, parse(R"({"data":"t","desc":"OK","ec":0})"));
    }
    const Json::Value missing_token = parse(R"({"data":"","desc":"token not found","ec":3})");
    // Three ways to have no usable token: the member missing, an empty string, and a value that is
    // not a string. The null entry stands for the first, so the member is removed and not stored
    // as null. All three answer alike, with data as "" and the flag false.
    for (const Json::Value& token : {Json::Value(), Json::Value(""), parse(R"({"a":1})")}) {
        Json::Value r2 = UserInfoStore::signed_out_record();
        if (token.isNull()) r2.removeMember("access_token");
        else r2["access_token"] = token;
        ASSERT_TRUE(UserInfoStore::set(r2));
        CallResult r = call("xutils_get_access_token", "x");
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json, missing_token) << token.toStyledString();
    }
}

}  // namespace
