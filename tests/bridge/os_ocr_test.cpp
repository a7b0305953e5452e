// "xutils_ocr_service" with the real OCR client against a scripted loopback OCR service.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <json/json.h>

#include "base/config/app_config.h"
#include "bridge/os_group.h"
#include "bridge/params.h"
#include "browser/services/ocr_client.h"
#include "model/mexports.h"
#include "model/model_instance.h"
#include "storage/model_helpers.h"
#include "tests/bridge/harness.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using kesto::test::HttpReply;
using kesto::test::HttpTestServer;

constexpr char kTokenPath[] = "/oauth/2.0/token";
constexpr char kGoodToken[] =
    R"({"access_token":"T","expires_in":2592000,"scope":"public brain_all_scope vis-ocr"})";
constexpr char kThreeLines[] = R"({"words_result_num":3,"words_result":[{"words":"A"},{"words":"B"},{"words":"C"}]})";

// Sends the body with status 200 whatever it holds, so the error replies scripted in
// ServiceAnswersPassThrough also arrive as successful HTTP transfers and only their content marks
// them as failures.
HttpReply JsonReply(const std::string& body) { return HttpReply::Text(200, body, "application/json"); }

using bridge_test::parse;

// Builds the parameters through the JSON writer instead of pasting text, so quotes, line feeds and
// even a zero byte in the value are escaped and reach the function intact.
std::string Param(const char* key, const std::string& value) {
    Json::Value p;
    p[key] = value;
    return Json::FastWriter().write(p);
}

// Each test gets its own loopback service, picture and harness. A page call goes through h_ to the
// registered function, from there to the real client, and over HTTP to server_, which answers from
// its script and keeps the request for Recognitions() to read back. The link between client and
// server is the process-wide "ocr_origin" setting, so two of these fixtures cannot be alive at
// once.
class OsOcrTest : public ::testing::Test {
protected:
    OsOcrTest() {
        server_.on(kTokenPath, JsonReply(kGoodToken));
        // This is only the default answer; a test scripts another by calling on() again for the
        // same path.
        server_.on(kOcrGeneralPath, JsonReply(kThreeLines));
        AppConfig::instance().value_ref("ocr_origin") = server_.origin();
        // The picture is the single byte "A", which the client sends on without decoding it as an
        // image; its encoded form is checked in AttachmentsOfTheUser.
        kesto::test::write_file(picture_, "A");
    }
    // AppConfig outlives the fixture, so without this the setting would keep the address of a
    // server that is destroyed with it.
    ~OsOcrTest() override { AppConfig::instance().value_ref("ocr_origin") = ""; }

    // The recognition requests the service saw (the token requests left out).
    std::vector<kesto::test::HttpRequest> Recognitions() const {
        std::vector<kesto::test::HttpRequest> out;
        for (const auto& r : server_.requests())
            if (r.path == kOcrGeneralPath) out.push_back(r);
        return out;
    }
    // The page's expected answer for what the client itself answers on `path`.
    Json::Value ClientAnswer(const std::string& path) {
        // Calls the client directly on the test's thread, without the bridge, and puts its result
        // into the form the page gets: "data" only on code 0, otherwise the error text as "desc".
        // For a file that can be read, this sends a recognition of its own, which Recognitions()
        // then counts as well.
        std::string error, text;
        const int32_t code = ocr_service_for_file(path, error, text);
        Json::Value v;
        if (code == 0) {
            v["data"] = text;
            v["desc"] = "OK";
        } else {
            v["desc"] = error;
        }
        v["ec"] = code;
        return v;
    }

    // Members are built in this order and destroyed in reverse. picture_ needs dir_ to exist
    // first, and h_ goes away before the server its functions talk to.
    HttpTestServer server_;
    kesto::test::TempDir dir_;
    fs::path picture_ = dir_ / "picture.png";
    BridgeHarness h_{{bridge::RegisterOsFunctions}};
};

// Goes from refusals that need no work, through a missing file, to calls that reach the service.
// The count of recognitions is carried through the test, so a call added in between shifts the
// later expectations.
TEST_F(OsOcrTest, TargetsAndRefusals) {
    CallResult r = h_.call("xutils_ocr_service", "{}");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"错误的参数，请指定是OCR识别的目标是文件、URL还是资源ID。","ec":87})"));
    // Missing targets are refused before anything is posted to "xnet", whereas the missing file
    // below is only noticed there.
    EXPECT_EQ(r.loops_used.count("xnet"), 0u);
    r = h_.call("xutils_ocr_service", "x");
    EXPECT_EQ(r.json, parse(R"({"desc":"错误的输入参数","ec":87})"));

    r = h_.call("xutils_ocr_service", R"({"file_path":"/nonexistent.png"})");
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"识别失败：文件不存在。","ec":102})"));
    EXPECT_EQ(r.loops_used["xnet"], 1);
    EXPECT_EQ(r.reply_thread, "ui");
    // The explicit length 7 keeps the zero byte and the "/x" after it. Cut at the zero, the path
    // would be "/tmp", which exists, and the answer would no longer be 102.
    r = h_.call("xutils_ocr_service", Param("file_path", std::string("/tmp\0/x", 7)));
    EXPECT_EQ(r.json["ec"], 102);
    EXPECT_TRUE(Recognitions().empty());

    // The file wins over the address; the lines joined without a final line feed.
    Json::Value both;
    both["file_path"] = picture_.string();
    both["url"] = "https://pics.example/a.png";
    r = h_.call("xutils_ocr_service", Json::FastWriter().write(both));
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"data":"A\nB\nC","desc":"OK","ec":0})"));
    ASSERT_EQ(Recognitions().size(), 1u);
    EXPECT_NE(Recognitions()[0].body.find("image="), std::string::npos);
    EXPECT_EQ(Recognitions()[0].body.find("url="), std::string::npos);

    r = h_.call("xutils_ocr_service", Param("url", "https://pics.example/a.png"));
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["data"], "A\nB\nC");
    // The service keeps earlier requests too, so the one for the address is the last and not the
    // first.
    EXPECT_NE(Recognitions().back().body.find("url="), std::string::npos);
}

// For each scripted reply the page's answer must equal what the client gives on the same reply.
// That comparison alone would accept any code as long as both sides agree, so codes[] fixes the
// expected number separately.
TEST_F(OsOcrTest, ServiceAnswersPassThrough) {
    const char* replies[] = {
        R"({"words_result_num":0,"words_result":[]})",            // no words: 2
        R"({"words_result_num":1,"words_result":{"words":"A"}})",  // wrong form: 3
        R"({"error_code":216202,"error_msg":"image size error"})",  // an error message: 4
        R"({"words_result_num":3,"words_result":[)",               // cut short: 4
    };
    // Paired with replies by index, while the loop runs over the length of replies; an entry added
    // there needs one here.
    const int codes[] = {2, 3, 4, 4};
    for (size_t i = 0; i < std::size(replies); ++i) {
        SCOPED_TRACE(replies[i]);
        server_.on(kOcrGeneralPath, JsonReply(replies[i]));
        const Json::Value expected = ClientAnswer(picture_.string());
        EXPECT_EQ(expected["ec"], codes[i]);
        CallResult r = h_.call("xutils_ocr_service", Param("file_path", picture_.string()));
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json, expected);
    }

    // No service listening: the client's answer for the failed transfer.
    std::string closed;
    {
        // The server lives only inside these braces. Its address is copied out first, so
        // afterwards "closed" names a port where it no longer listens.
        HttpTestServer gone;
        closed = gone.origin();
    }
    AppConfig::instance().value_ref("ocr_origin") = closed;
    const Json::Value expected = ClientAnswer(picture_.string());
    EXPECT_NE(expected["ec"], 0);
    CallResult r = h_.call("xutils_ocr_service", Param("file_path", picture_.string()));
    EXPECT_EQ(r.json, expected);
}

// The user is process-wide: this runs before the next test selects one.
TEST_F(OsOcrTest, AttachmentBeforeAUserIsSelected) {
    // The expected answer depends on no user being selected, and the test stops here if an earlier
    // one in the process has changed that.
    ASSERT_EQ(model_instance()->user_id(), "");
    CallResult r = h_.call("xutils_ocr_service", Param("resource_id", "r1"));
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"The Model Layer Was Not Ready, Please Try To Set A User ID","ec":77889900})"));
    EXPECT_TRUE(Recognitions().empty());
}

// An attachment is found in two steps: the id leads to a saved record, and the record's checksum
// and size lead to a file in the user's resource folder. The cases break this chain at different
// places and get different answers.
TEST_F(OsOcrTest, AttachmentsOfTheUser) {
    // The process id is part of the user id, so test processes running side by side work on
    // different users.
    ASSERT_TRUE(MExports::set_user_id("5900" + std::to_string(::getpid())));
    const std::string folder = MExports::get_app_resource_dir();
    fs::create_directories(folder);
    // A failed ASSERT inside a lambda only leaves the lambda: the test is marked as failed but
    // goes on with the next save.
    auto save = [](const std::string& id, const std::string& md5, int64_t size) {
        XResource::ResourceObject record;
        record.resource_id = id;
        record.md5_checksum = md5;
        record.size = size;
        ModelError error;
        ASSERT_TRUE(MExports::resource_save(record, error)) << error.message;
    };
    // The file name is the checksum followed directly by the size: "abc" and 3 give "abc3", "def"
    // and 4 give "def4", and "../../x" and 1 give "../../x1".
    save("r-found", "abc", 3);
    save("r-nofile", "def", 4);
    save("r-escape", "../../x", 1);
    kesto::test::write_file(join_path(folder, "abc3"), "A");
    // A real file lies where "../../x1" leads, two levels above the folder, so the 103 for
    // "r-escape" comes from refusing the path and not from a missing file.
    kesto::test::write_file(fs::path(folder).parent_path().parent_path() / "x1", "A");

    CallResult r = h_.call("xutils_ocr_service", Param("resource_id", "r-found"));
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json["data"], "A\nB\nC");
    ASSERT_EQ(Recognitions().size(), 1u);
    // The byte "A" is "QQ==" in Base64, and each "=" becomes "%3D" in the form body.
    EXPECT_NE(Recognitions()[0].body.find("image=QQ%3D%3D"), std::string::npos) << Recognitions()[0].body;

    r = h_.call("xutils_ocr_service", Param("resource_id", "r-nofile"));
    EXPECT_EQ(r.json, ClientAnswer(join_path(folder, "def4")));
    // Here the record exists and only its file is missing, so the answer is the client's own code
    // 1, not the 102 given for a missing "file_path" nor the 103 for an unknown id.
    EXPECT_EQ(r.json["ec"], 1);
    for (const char* id : {"", "unknown", "r-escape"}) {
        r = h_.call("xutils_ocr_service", Param("resource_id", id));
        EXPECT_FALSE(r.flag);
        EXPECT_EQ(r.json, parse(R"({"desc":"未找到ID对应的资源。","ec":103})")) << id;
    }
    EXPECT_EQ(Recognitions().size(), 1u);

    // Recognitions run one after another on "xnet".
    auto first = h_.call_no_wait("xutils_ocr_service", Param("file_path", picture_.string()));
    r = h_.call("xutils_ocr_service", Param("url", "https://pics.example/b.png"));
    // By the time the second call has returned, the first must have had its one reply, though
    // nothing waited for it.
    EXPECT_EQ(first->load(), 1);
    EXPECT_EQ(r.loops_used["xnet"], 2);
    const auto seen = Recognitions();
    ASSERT_EQ(seen.size(), 3u);
    // seen[0] is still the recognition of "r-found" from above; the two queued calls follow it in
    // the order they were made.
    EXPECT_NE(seen[1].body.find("image="), std::string::npos);
    EXPECT_NE(seen[2].body.find("url="), std::string::npos);
}

}  // namespace
