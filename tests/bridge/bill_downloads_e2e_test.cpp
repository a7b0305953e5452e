// The accounting group's downloads over the real transfer tasks and threads, against a loopback
// server: icon pictures with their copies, voucher files and a clipped note's picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "bridge/bill_group.h"
#include "bridge/params.h"
#include "bridge/styled_text.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "model/mexports.h"
#include "tests/bridge/counting_transfers.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/test_pictures.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::PictureSize;
using bridge_test::PngBytes;
using kesto::test::HttpReply;
using kesto::test::HttpTestServer;
using kesto::test::read_file;

// ParseJson's result is not looked at, so a mistyped literal shows up only as a failed expectation
// further down.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    bridge::ParseJson(text, v);
    return v;
}

// The bridge call, the transfer threads and the HTTP exchange run for real; only the server is
// local. A test calls a bridge function, waits on transfers_ until enough downloads have finished,
// and then looks at the disk and at what server_ was asked. Members are destroyed in reverse
// order, so the harness goes before the server it talks to.
class BillDownloadsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(StartTransferThreads());
        // Paths such as /icons/7.png carry no host; with this setting they lead to the loopback
        // server.
        AppConfig::instance().value_ref(kApiOriginSetting) = server_.origin();
        // The counter gives each test in this process a user of its own (56201, 56202 and so on),
        // so vouchers stored by one test are not scanned by the next.
        static int next = 0;
        user_ = "5620" + std::to_string(++next);
        ASSERT_TRUE(MExports::set_user_id(user_));
        Json::Value record;
        record["access_token"] = "tk-e2e";
        // A stored token lets the tests tell requests that carry it from those that must not.
        ASSERT_TRUE(UserInfoStore::set(record));
        h_.use_transfers(transfers_);
        // A missing file: an error status with a body no error-file check knows.
        server_.set_default([](const kesto::test::HttpRequest&) { return HttpReply::Text(404, "no"); });
    }
    // The threads stop first, so no download is still running when the harness drops the counting
    // transfers. The setting is process-wide and has to be emptied, or later tests would point at
    // a server that is gone.
    void TearDown() override {
        StopTransferThreads();
        h_.use_transfers(nullptr);
        AppConfig::instance().value_ref(kApiOriginSetting) = "";
    }

    std::string user_;
    HttpTestServer server_;
    // Shared, because the harness uses the same object while the test keeps its own handle for
    // wait_for.
    std::shared_ptr<bridge_test::CountingTransfers> transfers_ = std::make_shared<bridge_test::CountingTransfers>();
    BridgeHarness h_{{bridge::RegisterXBillFunctions}};
};

TEST_F(BillDownloadsEndToEnd, IconsGetTheirCopiesAndFailuresLeaveNothing) {
    const fs::path icons = AppConfig::instance().get_bill_icon_dir();
    fs::remove_all(icons);
    server_.on("/icons/7.png", HttpReply::Text(200, PngBytes(64, 48), "image/png"));
    server_.on("/icons/8.png", HttpReply::Text(200, "<html>not a picture</html>", "text/html"));
    // A folder outside the icon folder, for a row that names its own localPath.
    kesto::test::TempDir elsewhere;
    const fs::path deep = elsewhere / "a/b/12.png";  // its folders made by the download
    Json::Value list = Parse(R"([
        {"id":7,"path":"/icons/7.png","weight":1},
        {"id":8,"path":"/icons/8.png","weight":2},
        {"id":9,"path":"/icons/none.png","weight":3},
        {"id":10,"path":"ftp://elsewhere/10.png","weight":4},
        {"id":12,"path":"/icons/7.png","weight":5}])");
    // The temporary folder is known only at run time, so row 12 gets its path after parsing.
    list[4]["localPath"] = deep.string();
    CallResult r = h_.call("billicon_insert_update", bridge::StyledText::Text(list));
    EXPECT_EQ(r.json["ec"], 0);
    // The answer comes without the pictures, so the disk is looked at only after five finished
    // transfers, one per row, failed ones included.
    ASSERT_TRUE(transfers_->wait_for(5));
    EXPECT_EQ(PictureSize(deep), std::make_pair(64, 48));
    // The size suffix goes between the stem and the extension, next to the picture itself: 12.png
    // gives 12_22_22.png.
    EXPECT_EQ(PictureSize(elsewhere / "a/b/12_22_22.png"), std::make_pair(22, 22));

    EXPECT_EQ(PictureSize(icons / "7.png"), std::make_pair(64, 48));
    // The copies are square whatever the picture's shape: 64 by 48 becomes 34 by 34 and 22 by 22.
    EXPECT_EQ(PictureSize(icons / "7_34_34.png"), std::make_pair(34, 34));
    EXPECT_EQ(PictureSize(icons / "7_22_22.png"), std::make_pair(22, 22));
    // A body that is no picture is kept, without copies; the 404 and the other scheme leave nothing.
    EXPECT_EQ(read_file(icons / "8.png"), "<html>not a picture</html>");
    EXPECT_FALSE(fs::exists(icons / "8_34_34.png"));
    for (const char* gone : {"9.png", "9_34_34.png", "10.png"}) EXPECT_FALSE(fs::exists(icons / gone)) << gone;
    // The other scheme, put behind the service's address, names no address that can be asked.
    ASSERT_EQ(server_.request_count(), 4u);
    // Icons go out without the token even though SetUp stored one.
    for (const auto& request : server_.requests()) EXPECT_FALSE(request.has_header("access-token"));

    // The next call asks only for the pictures still missing.
    r = h_.call("billicon_insert_update", R"([{"id":7,"path":"/icons/7.png","weight":1},
                                             {"id":9,"path":"/icons/none.png","weight":3}])");
    // The count runs over the whole test: five from the first call plus one for row 9. Row 7 has
    // its file and starts nothing.
    ASSERT_TRUE(transfers_->wait_for(6));
    ASSERT_EQ(server_.request_count(), 5u);
    // Requests are kept in order of arrival, so index 4 is the fifth one, made by the second call.
    EXPECT_EQ(server_.requests()[4].path, "/icons/none.png");
}

TEST_F(BillDownloadsEndToEnd, VouchersArriveUnderTheirNamesAndA404LeavesNoFile) {
    const fs::path folder = fs::path(AppConfig::instance().get_user_data_dir()) / user_ / "note-data/resourcebill";
    server_.on("/res/v1", HttpReply::Text(200, "voucher one", "application/octet-stream"));
    // The file name is the checksum followed by the size, so v1 becomes abc3 and v2 def4. Neither
    // value is checked against the body here: the 11 bytes of "voucher one" are accepted under
    // size 3.
    CallResult r = h_.call("insert_update_accounting_voucher_by_arr", R"([
        {"id":"v1","bill_item_id":"i1","md5_checksum":"abc","size":3,"path":"/res/v1"},
        {"id":"v2","bill_item_id":"i1","md5_checksum":"def","size":4,"path":"/res/missing"}])");
    EXPECT_EQ(r.json["ec"], 0);
    ASSERT_TRUE(transfers_->wait_for(2));
    EXPECT_EQ(read_file(folder / "abc3"), "voucher one");
    // The bytes are collected under a .tmp name, which must be gone after success and after
    // failure alike.
    EXPECT_FALSE(fs::exists(folder / "abc3.tmp"));
    EXPECT_FALSE(fs::exists(folder / "def4"));
    EXPECT_FALSE(fs::exists(folder / "def4.tmp"));
    ASSERT_EQ(server_.request_count(), 2u);
    // Both requests carry the token, the one answered with 404 too.
    for (const auto& request : server_.requests()) EXPECT_EQ(request.header("access-token"), "tk-e2e");
}

// A voucher whose address is another host (here another origin on this machine) is fetched
// without the user's token; the service's own address gets it.
TEST_F(BillDownloadsEndToEnd, AVoucherElsewhereIsFetchedWithoutTheToken) {
    // A second server on the same machine has another port and therefore another origin, which is
    // enough to count as elsewhere.
    HttpTestServer elsewhere;
    elsewhere.on("/v/x", HttpReply::Text(200, "foreign voucher", "application/octet-stream"));
    server_.on("/res/own", HttpReply::Text(200, "own voucher", "application/octet-stream"));
    // The first row holds a full address, the second only a path that is joined to the service's
    // origin.
    CallResult r = h_.call("insert_update_accounting_voucher_by_arr", R"([
        {"id":"f1","bill_item_id":"i1","md5_checksum":"far","size":1,"path":")" + elsewhere.url("/v/x") + R"("},
        {"id":"f2","bill_item_id":"i1","md5_checksum":"own","size":2,"path":"/res/own"}])");
    EXPECT_EQ(r.json["ec"], 0);
    ASSERT_TRUE(transfers_->wait_for(2));
    const fs::path folder = fs::path(AppConfig::instance().get_user_data_dir()) / user_ / "note-data/resourcebill";
    EXPECT_EQ(read_file(folder / "far1"), "foreign voucher");
    EXPECT_EQ(read_file(folder / "own2"), "own voucher");
    ASSERT_EQ(elsewhere.request_count(), 1u);
    EXPECT_FALSE(elsewhere.requests()[0].has_header("access-token"));
    ASSERT_EQ(server_.request_count(), 1u);
    EXPECT_EQ(server_.requests()[0].header("access-token"), "tk-e2e");
}

TEST_F(BillDownloadsEndToEnd, ClippedPictureIsAnsweredWhenItArrives) {
    server_.on("/clip/p.png", HttpReply::Text(200, PngBytes(10, 10), "image/png"));
    Json::Value params;
    params["files"][0]["url"] = server_.url("/clip/p.png");
    params["files"][0]["id"] = 3;
    params["files"][0]["note_uuid"] = "n1";
    CallResult r = h_.call("download_chrome_picture", bridge::StyledText::Text(params));
    // The transfer may finish while the call is still being waited for or only later, so the reply
    // is taken from whichever place it arrived in.
    std::vector<CallResult> late = r.replied ? std::vector<CallResult>{r} : h_.wait_late_replies(1);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_TRUE(late[0].flag);
    EXPECT_EQ(late[0].json["desc"], "OK");
    // Success is ec 1 in this function, where the icon and voucher functions answer 0.
    EXPECT_EQ(late[0].json["ec"], 1);
    EXPECT_EQ(late[0].json["note_uuid"], "n1");
    const std::string saved = late[0].json["local_path"].asString();
    EXPECT_EQ(fs::path(saved).parent_path(), fs::path(AppConfig::instance().get_chrome_image_dir()).parent_path());
    EXPECT_EQ(PictureSize(saved), std::make_pair(10, 10));

    // Only the address changes; the id and the note stay, so the failure comes from the 404 alone.
    params["files"][0]["url"] = server_.url("/clip/none.png");
    r = h_.call("download_chrome_picture", bridge::StyledText::Text(params));
    late = r.replied ? std::vector<CallResult>{r} : h_.wait_late_replies(1);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_FALSE(late[0].flag);
    EXPECT_EQ(late[0].json["desc"], "down fail");
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(saved).parent_path())) ++files;
    // The one file is the first picture. The count relies on the folder having been empty when the
    // test began.
    EXPECT_EQ(files, 1u);  // the failed picture left no file

    // A body without end is no picture either: nothing is left of it.
    server_.on("/clip/endless.png", HttpReply::Endless());
    for (const char* path : {"/clip/endless.png"}) {
        SCOPED_TRACE(path);
        params["files"][0]["url"] = server_.url(path);
        r = h_.call("download_chrome_picture", bridge::StyledText::Text(params));
        late = r.replied ? std::vector<CallResult>{r} : h_.wait_late_replies(1);
        ASSERT_EQ(late.size(), 1u);
        EXPECT_FALSE(late[0].flag);
        EXPECT_EQ(late[0].json["desc"], "down fail");
        // The counter is reused from the check above and has to start again at zero.
        files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(fs::path(saved).parent_path())) ++files;
        EXPECT_EQ(files, 1u);
    }
}

}  // namespace
