// The accounting group's downloads against the harness's recorded transfers: the icon scan, the
// clipped-note picture and the voucher scan.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <json/json.h>

#include "base/config/app_config.h"
#include "base/config/user_info_store.h"
#include "bridge/bill_group.h"
#include "bridge/params.h"
#include "bridge/styled_text.h"
#include "model/mexports.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/test_pictures.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::ExceptionText;
using bridge_test::PictureSize;
using bridge_test::PngBytes;
using bridge_test::TransferRecord;

using bridge_test::parse;

// Nothing is fetched here: the harness records each transfer, and the test plays the network. It
// writes the bytes a download would have left, then calls complete with a result code and a text,
// which runs the callback the bridge code handed over. The file has to be written before complete,
// because the callback looks at it. Transfers are completed in the order they were asked for.
class BillDownloadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        static int next = 0;
        // Users 56101, 56102 and so on keep the voucher tables apart, since a scan covers the
        // user's whole table and not just the rows of one call.
        user_ = "5610" + std::to_string(++next);
        ASSERT_TRUE(MExports::set_user_id(user_));
        SetToken("tk1");
    }
    // The record is written with the token alone. An empty token plays the signed-out user.
    void SetToken(const std::string& token) {
        Json::Value record;
        record["access_token"] = token;
        ASSERT_TRUE(UserInfoStore::set(record));
    }
    // The user's accounting attachment folder.
    fs::path VoucherFolder() const { return fs::path(AppConfig::instance().get_user_data_dir()) / user_ / "note-data/resourcebill"; }
    // Works on its own copy of the list, so filtering leaves the harness's record as it was.
    // Clipped pictures have the kind DownloadPlain and are dropped.
    std::vector<TransferRecord> PendingDownloads() {
        std::vector<TransferRecord> out = h_.transfers().pending();
        std::erase_if(out, [](const TransferRecord& t) { return t.kind != "Download"; });
        return out;
    }

    std::string user_;
    BridgeHarness h_{{bridge::RegisterXBillFunctions}};
};

TEST_F(BillDownloadsTest, IconCatalogueAndItsScan) {
    const fs::path icons = AppConfig::instance().get_bill_icon_dir();
    fs::remove_all(icons);
    kesto::test::TempDir elsewhere;
    kesto::test::write_file(icons / "9.png", "present");  // no copies: still not fetched again
    // A folder sits where picture 10 should be saved. It counts as present, so row 10 starts no
    // download and the folder must survive.
    fs::create_directories(elsewhere / "folder.png");
    // Neither a nor b exists yet; the scan has to ask for this path all the same.
    const fs::path deep = elsewhere / "a" / "b" / "11.png";
    Json::Value list = parse(R"([
        {"id":7,"path":"/icon/7.png","weight":1},
        {"id":8,"path":"/icon/8.png","weight":2,"deleted":1,"localPath":""},
        {"id":9,"path":"/icon/9.png","weight":3},
        {"id":10,"path":"/icon/10.png","weight":4},
        {"id":11,"path":"ftp://elsewhere/11.png","weight":5}])");
    // Row 10 points at the folder and row 11 at the deep path, both known only at run time.
    list[3]["localPath"] = (elsewhere / "folder.png").string();
    list[4]["localPath"] = deep.string();
    CallResult r = h_.call("billicon_insert_update", bridge::StyledText::Text(list));
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    EXPECT_EQ(r.reply_thread, "billTaskThread");
    // The whole catalogue is scanned in one task on that thread, not in one task per row.
    EXPECT_EQ(r.loops_used["checkBillResource"], 1);
    // The trace line is written when a download ends, and none has ended yet.
    EXPECT_TRUE(r.trace.empty()) << r.trace;

    // The stored catalogue, deleted rows included, with the default paths filled in.
    CallResult listed = h_.call("billicon_find_all", "not json");
    ASSERT_EQ(listed.json["data"].size(), 5u) << listed.text;
    EXPECT_EQ(listed.json["data"][0]["localPath"], (icons / "7.png").string());
    // Row 8 gave an empty localPath and row 7 none; both get the default inside the icon folder.
    EXPECT_EQ(listed.json["data"][1]["localPath"], (icons / "8.png").string());
    EXPECT_EQ(listed.json["data"][1]["deleted"], 1);

    // One request per missing picture, after the answer, without a token: 7, 8 (deleted) and 11.
    ASSERT_EQ(r.transfers.size(), 3u);
    // The sequence numbers prove that the page was answered before the first download was started.
    EXPECT_LT(r.reply_seq, r.transfers[0].seq);
    // Save path and address of each expected request. The address is passed on as the row has it,
    // without the service's origin and with the ftp scheme untouched.
    const std::vector<std::pair<std::string, std::string>> asked = {
        {(icons / "7.png").string(), "/icon/7.png"},
        {(icons / "8.png").string(), "/icon/8.png"},
        {deep.string(), "ftp://elsewhere/11.png"}};
    for (size_t i = 0; i < asked.size(); ++i) {
        EXPECT_EQ(r.transfers[i].kind, "Download");
        EXPECT_EQ(r.transfers[i].path, asked[i].first);
        EXPECT_EQ(r.transfers[i].url, asked[i].second);
        // SetUp stored tk1, so an empty token here means that icons leave it out on purpose and
        // not for lack of one.
        EXPECT_EQ(r.transfers[i].token, "");
        EXPECT_EQ(r.transfers[i].thread, "checkBillResource");
    }

    // A second call while they are pending asks none twice.
    r = h_.call("billicon_insert_update", bridge::StyledText::Text(list));
    EXPECT_EQ(r.loops_used["checkBillResource"], 1);
    EXPECT_TRUE(r.transfers.empty());

    // A real picture: both copies. A failure: only its save path goes (not the reported text,
    // not a neighbour). A body that is no picture: kept, no copies.
    kesto::test::write_file(icons / "7.png", PngBytes(60, 40));
    r = h_.transfers().complete(0, (icons / "7.png").string());
    // The page already has its answer, so the end of a download must not reply a second time.
    EXPECT_FALSE(r.replied);
    EXPECT_NE(r.trace.find("billicon_insert_update downCbk," + (icons / "7.png").string()), std::string::npos)
        << r.trace;
    EXPECT_EQ(PictureSize(icons / "7.png"), std::make_pair(60, 40));
    EXPECT_EQ(PictureSize(icons / "7_34_34.png"), std::make_pair(34, 34));
    EXPECT_EQ(PictureSize(icons / "7_22_22.png"), std::make_pair(22, 22));

    // On failure the text reported may be a message instead of a path. A bystander file of exactly
    // that name shows whether the code deletes what the text names or the path it chose itself.
    const std::string no_data = "未知的错误，没有任何数据流被写入到文件。";
    kesto::test::write_file(fs::current_path() / no_data, "bystander");
    kesto::test::write_file(icons / "8.png", "partial");
    // Ends the download of 8.png, now the oldest one pending. Its partial file must go, while
    // 9.png and the bystander stay.
    r = h_.transfers().complete(-9, no_data);
    EXPECT_NE(r.trace.find("billicon_insert_update downCbk," + no_data), std::string::npos);
    EXPECT_FALSE(fs::exists(icons / "8.png"));
    EXPECT_FALSE(fs::exists(icons / "8_34_34.png"));
    EXPECT_EQ(kesto::test::read_file(icons / "9.png"), "present");
    EXPECT_EQ(kesto::test::read_file(fs::current_path() / no_data), "bystander");
    // Removed by hand, since it lies in the working directory and in no temporary folder.
    fs::remove(fs::current_path() / no_data);

    kesto::test::write_file(deep, "<html>404</html>");
    // Code 0 with a body that is no picture: the result code decides whether the file stays, and
    // the content only whether copies can be made.
    h_.transfers().complete(0, deep.string());
    EXPECT_EQ(kesto::test::read_file(deep), "<html>404</html>");
    EXPECT_FALSE(fs::exists(elsewhere / "a" / "b" / "11_34_34.png"));
    EXPECT_TRUE(fs::is_directory(elsewhere / "folder.png"));
    // The scan skipped 9.png because the picture is there; missing copies alone are not made up
    // for.
    EXPECT_FALSE(fs::exists(icons / "9_34_34.png"));

    // The failed picture is asked again by the next call; [] and {} empty the catalogue.
    r = h_.call("billicon_insert_update", bridge::StyledText::Text(list));
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0].path, (icons / "8.png").string());
    // Ends that request, so nothing is pending when the catalogue is emptied.
    h_.transfers().complete(-2, "");
    for (const char* empty : {"[]", "{}"}) {
        r = h_.call("billicon_insert_update", empty);
        EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})")) << empty;
        EXPECT_TRUE(r.transfers.empty());
        // An empty catalogue is listed as an empty array, not as null.
        EXPECT_EQ(h_.call("billicon_find_all", "").json["data"], Json::Value(Json::arrayValue));
    }
    EXPECT_EQ(h_.call("billicon_insert_update", "x").json["ec"], 87);
}

TEST_F(BillDownloadsTest, ClippedPicture) {
    const std::string chrome = AppConfig::instance().get_chrome_image_dir();
    // Two elements are sent, but only the first is read: no request for "V" appears below.
    CallResult r = h_.call("download_chrome_picture",
                           R"({"files":[{"url":"http://pics.example/a.png","id":3,"note_uuid":"n"},{"url":"V"}]})");
    // Unlike the icon and voucher functions, this one answers only when the transfer has ended.
    EXPECT_FALSE(r.replied);
    EXPECT_EQ(r.loops_used["chromeResourceDownLoadThread"], 1);
    ASSERT_EQ(r.transfers.size(), 1u);
    // A copy, because r is replaced by the next complete while the chosen path is still needed.
    const TransferRecord t = r.transfers[0];
    // DownloadPlain takes no token, so a picture from any site is asked for without one.
    EXPECT_EQ(t.kind, "DownloadPlain");
    EXPECT_EQ(t.url, "http://pics.example/a.png");
    EXPECT_EQ(t.thread, "chromeResourceDownLoadThread");
    EXPECT_EQ(fs::path(t.path).parent_path(), fs::path(chrome).parent_path());
    // The name is 32 hexadecimal digits, an underscore and the id, here 3. It has no extension.
    EXPECT_TRUE(std::regex_match(fs::path(t.path).filename().string(), std::regex("[0-9a-f]{32}_3")))
        << t.path;
    // No file was written at this path, so the success reply rests on the result code alone.
    r = h_.transfers().complete(0, t.path);
    EXPECT_TRUE(r.flag);
    EXPECT_EQ(r.reply_thread, "ui");
    Json::Value ok = parse(R"({"desc":"OK","ec":1,"id":3,"note_uuid":"n","url":"http://pics.example/a.png"})");
    ok["local_path"] = t.path;
    EXPECT_EQ(r.json, ok);
    EXPECT_NE(r.trace.find(",downCbk," + t.path + "="), std::string::npos) << r.trace;

    // A second call for the same picture gets a file of its own; -1 reads as 4294967295.
    r = h_.call("download_chrome_picture", R"({"files":[{"url":"U","id":-1,"note_uuid":"n"}]})");
    ASSERT_EQ(r.transfers.size(), 1u);
    const std::string save = r.transfers[0].path;
    EXPECT_NE(save, t.path);
    // Part of a picture, to see it removed by the failure.
    kesto::test::write_file(save, "partial");
    r = h_.transfers().complete(-7, "reported text");
    EXPECT_FALSE(r.flag);
    // On failure the reply still has the id, but the note and the address are blank although both
    // were sent, and local_path carries the reported text.
    EXPECT_EQ(r.json, parse(R"({"desc":"down fail","ec":0,"id":4294967295,"local_path":"reported text","note_uuid":"","url":""})"));
    EXPECT_FALSE(fs::exists(save));  // the path this call chose, not the reported text

    // No list: the parameter object itself.
    r = h_.call("download_chrome_picture", "{}");
    // Reading a missing key through JsonCpp's non-const operator adds it as null, which is why {}
    // comes back with "files" in it. An object under "files" is no list either and is echoed in
    // the same way.
    EXPECT_FALSE(r.flag);
    EXPECT_EQ(r.text, "{\n   \"files\" : null\n}\n");
    r = h_.call("download_chrome_picture", R"({"files":{}})");
    EXPECT_EQ(r.text, "{\n   \"files\" : {}\n}\n");
    EXPECT_TRUE(r.transfers.empty());

    // The first element read inside the guard.
    const std::string find_text = ExceptionText([] { (void)Json::Value(5).isMember("url"); });
    const std::string int_text = ExceptionText([] { (void)Json::Value("3").asInt(); });
    const std::string string_text = ExceptionText([] { (void)Json::Value(Json::arrayValue).asString(); });
    // 1099511627776 is 2 to the 40th, a valid JSON number that does not fit a 32-bit int.
    const std::string range_text = ExceptionText([] { (void)parse("1099511627776").asInt(); });
    // Each row pairs a parameter with the description it must be refused with. The last one is not
    // JSON at all and gets the bridge's own text; the others parse and fail when a value of the
    // wrong type or range is read.
    for (const auto& [param, desc] : std::vector<std::pair<std::string, std::string>>{
             {R"({"files":[5]})", find_text},
             {R"({"files":[{"id":"3"}]})", int_text},
             {R"({"files":[{"url":[1]}]})", string_text},
             {R"({"files":[{"note_uuid":{}}]})", ExceptionText([] { (void)Json::Value(Json::objectValue).asString(); })},
             {R"({"files":[{"id":1099511627776}]})", range_text},
             {"[]", ExceptionText([] { Json::Value v(Json::arrayValue); (void)v["files"]; })},
             {"x", "错误的输入参数"}}) {
        r = h_.call("download_chrome_picture", param);
        Json::Value expected;
        expected["desc"] = desc;
        expected["ec"] = 87;
        EXPECT_EQ(r.json, expected) << param;
        // The values are read before the transfer starts, so a refused call leaves no download
        // behind.
        EXPECT_TRUE(r.transfers.empty()) << param;
    }

    // An empty list asks for the empty address, then fails.
    r = h_.call("download_chrome_picture", R"({"files":[]})");
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0].url, "");
    r = h_.transfers().complete(-300, r.transfers[0].path);
    EXPECT_EQ(r.json["desc"], "down fail");
}

TEST_F(BillDownloadsTest, VoucherScan) {
    const fs::path folder = VoucherFolder();
    // Checksum "have" and size 1 make the name have1, which is the file v2 asks for.
    const std::string present = (folder / "have1").string();
    kesto::test::write_file(present, "already here");
    // The checksum of v3 is a relative path: joined to the folder it would climb two levels, to x1
    // in the user's own folder.
    CallResult r = h_.call("insert_update_accounting_voucher_by_arr", R"([
        {"id":"v1","bill_item_id":"i1","md5_checksum":"abc","size":3,"path":"/res/v1"},
        {"id":"v2","bill_item_id":"i1","md5_checksum":"have","size":1,"path":"/res/v2"},
        {"id":"v3","bill_item_id":"i1","md5_checksum":"../../x","size":1,"path":"/res/v3"},
        {"id":"v4","bill_item_id":"i1","md5_checksum":"def","size":4,"path":"/res/v4"}])");
    EXPECT_EQ(r.json, parse(R"({"desc":"OK","ec":0})"));
    // The size is asserted only further down, so an empty list is given the largest number here
    // instead of being indexed.
    EXPECT_LT(r.reply_seq, r.transfers.empty() ? INT64_MAX : r.transfers[0].seq);  // the answer first
    EXPECT_EQ(r.loops_used["checkBillResource"], 1);
    std::vector<AccountingVoucherObj> stored;
    ModelError error;
    MExports::accountingvoucher_find_all(stored, error);
    ASSERT_EQ(stored.size(), 4u);  // the escaping one is stored too
    // The row stores the final name, while the download below is given the .tmp one.
    EXPECT_EQ(stored[0].local_path, (folder / "abc3").string());

    ASSERT_EQ(r.transfers.size(), 2u);  // v1 and v4: v2 has its file, v3 leaves the folder
    EXPECT_EQ(r.transfers[0].path, (folder / "abc3.tmp").string());
    EXPECT_EQ(r.transfers[0].url, "/res/v1");
    EXPECT_EQ(r.transfers[0].token, "tk1");
    EXPECT_EQ(r.transfers[0].thread, "checkBillResource");
    EXPECT_EQ(r.transfers[1].path, (folder / "def4.tmp").string());

    // A later sign-out changes nothing of these; a second call asks none of them again.
    SetToken("");
    // The scan reads the stored table and not the rows sent, so even an empty array starts one. v1
    // and v4 are missing but pending, and are left alone.
    r = h_.call("insert_update_accounting_voucher_by_arr", "[]");
    EXPECT_TRUE(r.transfers.empty());
    EXPECT_EQ(r.loops_used["checkBillResource"], 1);
    // The token was taken when the request was made, so the request keeps tk1 after the record
    // changed.
    EXPECT_EQ(PendingDownloads().at(0).token, "tk1");

    // The callback moves the finished .tmp file to its final name, so a file under the final name
    // is a complete one.
    kesto::test::write_file(folder / "abc3.tmp", "voucher bytes");
    r = h_.transfers().complete(0, (folder / "abc3.tmp").string());
    EXPECT_FALSE(r.replied);
    EXPECT_EQ(kesto::test::read_file(folder / "abc3"), "voucher bytes");
    EXPECT_FALSE(fs::exists(folder / "abc3.tmp"));
    EXPECT_NE(r.trace.find("bill_item_insert_update downCbk," + (folder / "abc3.tmp").string()), std::string::npos);

    // def4 is now the oldest pending download. The failure removes the partial file and makes
    // nothing under the final name.
    kesto::test::write_file(folder / "def4.tmp", "part");
    h_.transfers().complete(-9, "未知的错误，没有任何数据流被写入到文件。");
    EXPECT_FALSE(fs::exists(folder / "def4.tmp"));
    EXPECT_FALSE(fs::exists(folder / "def4"));

    // The failed one is asked again by the next call, now without a token.
    r = h_.call("insert_update_accounting_voucher_by_arr", "[{}]");
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0].path, (folder / "def4.tmp").string());
    EXPECT_EQ(r.transfers[0].token, "");
    h_.transfers().complete(-2, "");
}

// An icon or a voucher without an address has nothing to fetch: no download of "" starts.
TEST_F(BillDownloadsTest, IconsAndVouchersWithoutAnAddressStartNothing) {
    // Clears the icon folder, so that a picture left by another test cannot hide a missing
    // request.
    fs::remove_all(AppConfig::instance().get_bill_icon_dir());
    // Row 12 has no path and row 13 an empty one. Row 14 shows that the scan goes on past them.
    CallResult icons = h_.call("billicon_insert_update",
                               R"([{"id":12,"weight":1},{"id":13,"path":"","weight":2},{"id":14,"path":"/icon/14.png"}])");
    EXPECT_EQ(icons.json, parse(R"({"desc":"OK","ec":0})"));
    ASSERT_EQ(icons.transfers.size(), 1u);
    EXPECT_EQ(icons.transfers[0].url, "/icon/14.png");
    h_.transfers().complete(-2, "");

    CallResult vouchers = h_.call("insert_update_accounting_voucher_by_arr",
                                  R"([{"id":"w1","bill_item_id":"i1","md5_checksum":"nopath","size":2},)"
                                  R"( {"id":"w2","bill_item_id":"i1","md5_checksum":"empty","size":2,"path":""}])");
    EXPECT_EQ(vouchers.json, parse(R"({"desc":"OK","ec":0})"));
    // The scan did run. The files nopath2 and empty2 are missing, and it is the lack of an address
    // that keeps them from being asked for.
    EXPECT_EQ(vouchers.loops_used["checkBillResource"], 1);
    EXPECT_TRUE(vouchers.transfers.empty());
}

TEST_F(BillDownloadsTest, ManyMissingVouchersAreEachAskedOnce) {
    constexpr int kCount = 5000;
    Json::Value list(Json::arrayValue);
    // The size 1 is appended to every checksum, so sum4 is saved as sum41. The same last digit on
    // all of them keeps 5000 different checksums 5000 different names.
    for (int i = 0; i < kCount; ++i) {
        Json::Value v;
        v["id"] = "m" + std::to_string(i);
        v["bill_item_id"] = "i1";
        v["md5_checksum"] = "sum" + std::to_string(i);
        v["size"] = 1;
        v["path"] = "/res/m" + std::to_string(i);
        list.append(v);
    }
    const std::string text = bridge::StyledText::Text(list);
    CallResult r = h_.call("insert_update_accounting_voucher_by_arr", text);
    EXPECT_EQ(r.json["ec"], 0);
    ASSERT_EQ(r.transfers.size(), size_t{kCount});
    std::set<std::string> paths;
    for (const TransferRecord& t : r.transfers) paths.insert(t.path);
    // A set drops repeats, so equal counts mean that no path was asked for twice.
    EXPECT_EQ(paths.size(), size_t{kCount});
    // None has been completed, so all 5000 are still pending and the same rows start nothing.
    r = h_.call("insert_update_accounting_voucher_by_arr", text);
    EXPECT_TRUE(r.transfers.empty());
    // Left pending: this user's folder is no other test's.
}

// Downloads that fail before the scan has moved on (as a refused connection does while a long
// voucher table is scanned): every call still tries each missing file once, however many rows
// name it, so the tries grow with the calls and not with the square of the rows.
class FailingAtOnce : public bridge::Transfers {
public:
    // Calls done before returning, on the caller's own thread, so the failure is handled in the
    // middle of the scan that asked. A path forgotten as pending at that moment could be asked for
    // again by the next row that names it.
    bool Download(const std::string& save_path, const std::string&, const std::string&,
                  bridge::TransferDone done) override {
        ++tries[save_path];
        done(-102, save_path);
        return true;
    }
    // The remaining transfers refuse to start, since the scans under test use only Download.
    bool DownloadPlain(const std::string&, const std::string&, bridge::TransferDone) override { return false; }
    bool DownloadResource(const std::string&, const std::string&, bridge::TransferDone) override { return false; }
    bool UploadResource(int32_t, const std::string&, const std::string&, bridge::TransferDone) override { return false; }
    bool UploadThumb(const std::string&, const std::string&, const std::string&, bridge::TransferDone) override {
        return false;
    }
    bool QueryUpdate(const std::string&, bridge::TransferDone) override { return false; }
    std::shared_ptr<bridge::TransferHandle> DownloadUpdate(const std::string&, const std::string&,
                                                           bridge::TransferProgress, bridge::TransferDone) override {
        return nullptr;
    }
    bool CheckFileMd5(const std::string&, const std::string&, std::function<void(bool)>) override { return false; }

    std::map<std::string, int> tries;  // "checkBillResource" only
};

TEST_F(BillDownloadsTest, RowsNamingOneFileMakeOneTryPerCall) {
    // The test keeps a handle of its own, because the counts are read after the harness has let go
    // of the object.
    auto failing = std::make_shared<FailingAtOnce>();
    h_.use_transfers(failing);
    const fs::path folder = VoucherFolder();
    constexpr int kCalls = 8;
    // The new ids add up: call 3 scans three rows that name the same file. One try per row would
    // make 1 + 2 + ... + 8 = 36 tries over the eight calls; one per call makes 8.
    for (int call = 1; call <= kCalls; ++call) {
        // Each call brings one more row for the same voucher file, as a page that sends new ids does.
        const std::string id = "dup" + std::to_string(call);
        CallResult r = h_.call("insert_update_accounting_voucher_by_arr",
                               R"([{"id":")" + id + R"(","bill_item_id":"i1","md5_checksum":"same","size":7,"path":"/res/same"}])");
        ASSERT_EQ(r.json["ec"], 0);
    }
    // Icons: three rows of one catalogue naming one picture.
    const std::string icon = (fs::path(AppConfig::instance().get_bill_icon_dir()) / "one.png").string();
    // The picture has to be missing, or the scan would have nothing to try.
    fs::remove_all(AppConfig::instance().get_bill_icon_dir());
    Json::Value icons(Json::arrayValue);
    // Here the repeats are within a single call, so one try is expected where there are three
    // rows.
    for (int id = 101; id <= 103; ++id) {
        Json::Value row;
        row["id"] = id;
        row["path"] = "/icon/one.png";
        row["localPath"] = icon;
        icons.append(row);
    }
    ASSERT_EQ(h_.call("billicon_insert_update", bridge::StyledText::Text(icons)).json["ec"], 0);
    h_.use_transfers(nullptr);
    // Tries are counted under the path handed to Download, which for a voucher is the .tmp name:
    // same, 7 and the suffix.
    EXPECT_EQ(failing->tries[(folder / "same7.tmp").string()], kCalls);
    EXPECT_FALSE(fs::exists(folder / "same7"));
    EXPECT_EQ(failing->tries[icon], 1);
}

}  // namespace
