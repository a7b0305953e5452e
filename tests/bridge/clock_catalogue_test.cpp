// The check-in group's icon and template catalogue through the harness, against the real
// check-in store.

#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "base/config/app_config.h"
#include "app/transfers/browser_transfers.h"
#include "bridge/clock_group.h"
#include "bridge/styled_text.h"
#include "browser/transfer/download_tasks.h"
#include "browser/transfer/transfer_threads.h"
#include "model/mexports.h"
#include "platform/image_codec.h"
#include "storage/record_clock.h"
#include "tests/bridge/harness.h"
#include "tests/bridge/test_pictures.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace {

using bridge_test::BridgeHarness;
using bridge_test::CallResult;
using bridge_test::ExceptionText;
using bridge_test::PictureSize;
using bridge_test::PngBytes;
namespace fs = std::filesystem;
using kesto::test::read_file;
using kesto::test::write_file;

using bridge_test::text_of;

// The fixed fields are valid filler. A test overwrites what it cares about, as
// IconListIsTheStyledTextOfItsRecords does with localpath and weight. The parameter list matches
// Category and Template so that one function pointer can hold any of the three.
Json::Value Icon(int id, int deleted, const std::string& path) {
    Json::Value v;
    v["id"] = id;
    v["category_id"] = 1;
    v["deleted"] = deleted;
    v["path"] = path;
    v["weight"] = 3;
    v["localpath"] = "";
    return v;
}

// Serves the icon categories and the template categories alike, since both upserts are fed the
// same four keys.
Json::Value Category(int id, int deleted, const std::string& name) {
    Json::Value v;
    v["id"] = id;
    v["deleted"] = deleted;
    v["name"] = name;
    v["weight"] = 1;
    return v;
}

// Goes through the model's own type, so the key names come from to_json() and not from this test.
// create_time and modify_time keep whatever the default constructor gives them.
Json::Value Template(int id, int deleted, const std::string& title) {
    ClockIn::Clockin_Template_Obj t;
    t.id = id;
    t.title = title;
    t.icon_id = 7;
    t.category_id = 1;
    t.cycle_type = 1;
    t.cycle_weeks = "1,2,3";
    t.cycle_month = "";
    t.is_migration = 0;
    t.repeats = 1;
    t.tips_times = "08:00";
    t.action_days = 21;
    t.weight = 2;
    t.deleted = deleted;
    return t.to_json();
}

// Gives each test a selected user with empty base data and a harness that knows the clock
// functions. gtest builds a new fixture per test, so rows stored by one test are cleared before
// the next one runs.
class ClockCatalogueTest : public ::testing::Test {
protected:
    // The user has to be selected before the clear, because the clear works on the current user's
    // store. A fatal failure here makes gtest skip the test body.
    void SetUp() override {
        ASSERT_TRUE(MExports::set_user_id("30003"));
        ModelError error;
        ASSERT_TRUE(MExports::clock_clear_base_data(error));
    }

    BridgeHarness h_{{bridge::RegisterXClockFunctions}};
};

// For each kind, three upserts leave two rows: id 1 holding the second text, and id 2 marked
// deleted. The list call then shows whether the kind reports deleted rows: two entries for icons,
// one for the other three kinds.
TEST_F(ClockCatalogueTest, UpsertsReplaceRowsAndListsKeepOrDropDeletedOnes) {
    struct Kind {
        const char* upsert;
        const char* list;
        // Called as make(id, deleted, text); the text lands under text_key, which differs per
        // builder.
        Json::Value (*make)(int, int, const std::string&);
        const char* text_key;  // the text the second upsert changes
        // Must be true only where the list function returns rows with "deleted" 1. It sets both
        // the expected size and whether data[1] is looked at.
        bool lists_deleted;
    } kinds[] = {
        {"kesto_insertorupdata_clockicon", "get_all_clock_icon_obj", Icon, "path", true},
        {"kesto_insertorupdata_clockicon_category", "get_all_clock_icon_category_obj", Category, "name", false},
        {"kesto_insertorupdata_clock_template", "get_all_template_obj", Template, "title", false},
        {"kesto_insertorupdata_clocktemplate_category", "get_all_template_category_obj", Category, "name",
         false},
    };
    for (const Kind& k : kinds) {
        SCOPED_TRACE(k.upsert);
        // The second record reuses id 1, so an insert that did not replace would leave an extra
        // row. Its quotes and non-ASCII character also have to survive the trip into the store and
        // back out through the list.
        for (const Json::Value& record : {k.make(1, 0, "a"), k.make(1, 0, "b \"q\" 早"), k.make(2, 1, "gone")}) {
            CallResult r = h_.call(k.upsert, text_of(record));
            ASSERT_EQ(r.reply_count, 1);
            EXPECT_TRUE(r.flag) << r.text;
            // The whole text is compared, so key order, the three-space indent and the final
            // newline are part of what is checked, not just the values.
            EXPECT_EQ(r.text, "{\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
            EXPECT_EQ(r.loops_used.count("clockasio"), 1u);
            EXPECT_TRUE(r.messages.empty());
        }
        // Lists read no parameters: "x" is answered like "{}", untraced.
        CallResult list = h_.call(k.list, "x");
        ASSERT_TRUE(list.flag) << list.text;
        EXPECT_EQ(list.json["desc"], "OK");
        EXPECT_EQ(list.trace, "");
        const Json::Value& data = list.json["data"];
        // The size is asserted before indexing, because an index past the end of a const
        // Json::Value yields null and would blur the real failure.
        ASSERT_EQ(data.size(), k.lists_deleted ? 2u : 1u);
        EXPECT_EQ(data[0]["id"], 1);
        EXPECT_EQ(data[0][k.text_key], "b \"q\" 早");
        if (k.lists_deleted) {
            EXPECT_EQ(data[1]["deleted"], 1);
        }

        // An unreadable record is the store's refusal, never 87.
        for (const char* bad : {"x", "{}", "[]", R"({"id":"seven"})"}) {
            // Four ways to be unusable: not JSON, an object without fields, an array, and an id of
            // the wrong type. All must give the same code 4, which means the bridge passes the
            // text on without judging it.
            CallResult refused = h_.call(k.upsert, bad);
            ASSERT_EQ(refused.reply_count, 1);
            EXPECT_FALSE(refused.flag);
            EXPECT_EQ(refused.json["ec"], 4) << bad;
            EXPECT_EQ(refused.json["desc"], "CLOCKIN_DB_ERR_INVALID_PARAM[4]: Invalid param") << bad;
        }
    }
    // The icon upsert's trace spells its name with a capital I.
    CallResult icon = h_.call("kesto_insertorupdata_clockicon", "{}");
    // The commas and the "=" around the name and parameters pin the exact spelling and the
    // parameters as sent; a lower-case "clockicon" would not match.
    EXPECT_NE(icon.trace.find(",kesto_insertorupdata_clockIcon,{}="), std::string::npos) << icon.trace;
    EXPECT_NE(h_.call("kesto_insertorupdata_clock_template", "{}")
                  .trace.find(",kesto_insertorupdata_clock_template,{}="),
              std::string::npos);
}

// The icon list is written straight to text: byte for byte the styled writer's text of the
// records' JSON forms.
TEST_F(ClockCatalogueTest, IconListIsTheStyledTextOfItsRecords) {
    // Runs before anything is stored, to fix the empty case: "data" is an empty array, not null.
    EXPECT_EQ(h_.call("get_all_clock_icon_obj", "{}").text,
              "{\n   \"data\" : [],\n   \"desc\" : \"OK\",\n   \"ec\" : 0\n}\n");
    // Covers an empty text, a plain one, one needing escapes, one with bytes that are not UTF-8,
    // and a long one.
    const std::vector<std::string> texts = {"", "/clock/7.png", "早起 \"q\" \\ \t", "bad \xff\xfe end",
                                            std::string(300, 'p')};
    // Ids run from -2 to 9. The two fields step through the five texts with an offset of 2, so i =
    // 3 pairs the invalid bytes as path with the empty text as localpath, and each field sees
    // every text.
    for (int i = 0; i < 12; ++i) {
        Json::Value icon = Icon(i - 2, i % 2, texts[static_cast<size_t>(i) % texts.size()]);
        icon["localpath"] = texts[static_cast<size_t>(i + 2) % texts.size()];
        // -909192939 is also the number an unset template reports for icon_id. It is stored here
        // on purpose, to be compared like any other weight.
        icon["weight"] = i == 3 ? -909192939 : i * 1000003;
        // The factor is 64-bit because the products outgrow 32 bits: i = 1 already gives
        // 3400000000.
        icon["create_time"] = Json::Int64(1700000000LL * (i + 1));
        ASSERT_TRUE(h_.call("kesto_insertorupdata_clockicon", text_of(icon)).flag);
    }
    // The expected text is built from what the model reads back, not from what was sent. Any
    // change the store makes to a text therefore affects both sides equally, and the comparison
    // tests only the writing.
    std::vector<ClockIn::Clockin_Icon_Obj> icons;
    ModelError error;
    ASSERT_TRUE(MExports::get_all_clock_icon_obj(icons, error));
    Json::Value expected;
    expected["data"] = Json::Value(Json::arrayValue);
    for (const auto& icon : icons) expected["data"].append(icon.to_json());
    expected["desc"] = "OK";
    expected["ec"] = 0;
    EXPECT_EQ(h_.call("get_all_clock_icon_obj", "{}").text, text_of(expected));
}

// Walks the lookup through a stored template, an extreme one, a missing one, a request without an
// id, and parameters that are refused before the store is asked.
TEST_F(ClockCatalogueTest, TemplateById) {
    const Json::Value stored = Template(9, 0, "read");
    ASSERT_TRUE(h_.call("kesto_insertorupdata_clock_template", text_of(stored)).flag);
    CallResult found = h_.call("kesto_get_clock_template_by_id", R"({"id":9})");
    EXPECT_TRUE(found.flag);
    EXPECT_EQ(found.json["desc"], "OK");
    EXPECT_EQ(found.json["data"]["title"], "read");
    EXPECT_EQ(found.json["data"]["tips_times"], "08:00");
    EXPECT_NE(found.trace.find(",kesto_get_clock_template_by_id,"), std::string::npos);

    // Written straight to text: byte for byte the styled writer's text of the record's JSON form,
    // also for extreme numbers and texts that need escapes or are not UTF-8.
    ClockIn::Clockin_Template_Obj odd;
    odd.id = std::numeric_limits<int32_t>::max();
    odd.title = "早起 \"q\" \\ \t bad \xff\xfe";
    odd.icon_id = std::numeric_limits<int32_t>::min();
    odd.category_id = -1;
    odd.cycle_type = 0;
    odd.cycle_weeks = std::string(300, 'w');
    odd.cycle_month = "";
    odd.is_migration = 1;
    odd.repeats = 2;
    odd.tips_times = "07:00,\n21:30";
    odd.action_days = 0;
    odd.weight = -909192939;
    odd.deleted = 0;
    odd.create_time = 1700000000123LL;
    // The LL suffix makes the addition 64-bit, giving 2147483648; in plain int it would overflow.
    odd.modify_time = std::numeric_limits<int32_t>::max() + 1LL;
    // The second, default-built template is not stored, so the same comparison also covers the
    // text of a lookup that finds nothing.
    for (const ClockIn::Clockin_Template_Obj& t : {odd, ClockIn::Clockin_Template_Obj()}) {
        Json::Value expected;
        if (t.id != ClockIn::Clockin_Template_Obj().id) {
            ASSERT_TRUE(h_.call("kesto_insertorupdata_clock_template", text_of(t.to_json())).flag);
        }
        ClockIn::Clockin_Template_Obj read;
        ModelError error;
        // The model is asked directly with the same id, and its result, message and code become
        // the expected reply. The bridge may add nothing of its own.
        const bool ok = MExports::clock_find_one_template_obj_by_id(t.id, read, error);
        expected["data"] = read.to_json();
        expected["desc"] = error.message;
        expected["ec"] = error.code;
        CallResult got = h_.call("kesto_get_clock_template_by_id", "{\"id\":" + std::to_string(t.id) + "}");
        EXPECT_EQ(got.flag, ok);
        EXPECT_EQ(got.text, text_of(expected));
    }

    // Not found: false, "ec" 0, "OK", and the unset template.
    CallResult missing = h_.call("kesto_get_clock_template_by_id", R"({"id":8})");
    EXPECT_FALSE(missing.flag);
    EXPECT_EQ(missing.json["ec"], 0);
    EXPECT_EQ(missing.json["desc"], "OK");
    EXPECT_EQ(missing.json["data"], ClockIn::Clockin_Template_Obj().to_json());
    // These are the values of a template nobody filled in, and they reach the page as they are.
    // With "ec" 0 and "OK" in the reply, the flag is what tells a miss from a hit.
    EXPECT_EQ(missing.json["data"]["title"], "indicate_a_invalid_string");
    EXPECT_EQ(missing.json["data"]["icon_id"], -909192939);

    // Without "id" the lookup is for 0.
    EXPECT_FALSE(h_.call("kesto_get_clock_template_by_id", "{}").flag);
    ASSERT_TRUE(h_.call("kesto_insertorupdata_clock_template", text_of(Template(0, 0, "zero"))).flag);
    // "null" is treated like an object without "id". The same lookup for 0 now succeeds because
    // template 0 has just been stored.
    CallResult zero = h_.call("kesto_get_clock_template_by_id", "null");
    EXPECT_TRUE(zero.flag);
    EXPECT_EQ(zero.json["data"]["title"], "zero");

    // An id given as text, a text that is not JSON, and 4294967296, which is 2^32 and does not fit
    // an int.
    for (const std::string& params : {std::string(R"({"id":"7"})"), std::string("x"),
                                      std::string(R"({"id":4294967296})")}) {
        SCOPED_TRACE(params);
        CallResult refused = h_.call("kesto_get_clock_template_by_id", params);
        EXPECT_FALSE(refused.flag);
        EXPECT_EQ(refused.json["ec"], 87);
        // The parameters are read before any work is handed to a loop, so a refusal leaves none
        // used.
        EXPECT_TRUE(refused.loops_used.empty());
    }
    // The expected text is produced by provoking the same failed conversion, so the test does not
    // depend on the JSON library's wording.
    EXPECT_EQ(h_.call("kesto_get_clock_template_by_id", R"({"id":"7"})").json["desc"],
              ExceptionText([] { Json::Value("7").asInt(); }));
}

// Does not fix which records the store accepts. It requires one reply per call, a code other than
// 87, and a flag that is true exactly when "ec" is 0.
TEST_F(ClockCatalogueTest, OddRecordsGetTheStoresAnswer) {
    // Most records carry path, name and title together, so one text can be fed to all four
    // upserts. The first id is 2^63, one more than a signed 64-bit integer holds. The last record
    // splices in bytes that are invalid UTF-8: stray bytes, a lead byte with nothing after it, and
    // an encoded surrogate. They stand in ordinary literals because raw ones do not process
    // escapes.
    const std::vector<std::string> records = {
        R"({"id":9223372036854775808,"category_id":1,"deleted":0,"path":"p"})",
        R"({"id":-1,"category_id":1,"deleted":0,"path":"p","name":"n","title":"t"})",
        R"({"id":5,"category_id":"1","deleted":0,"path":"p","name":3,"title":[]})",
        R"({"id":6,"category_id":1,"deleted":0,"path":"\"quoted\"","name":"\"q\"","title":"a\"b"})",
        std::string(R"({"id":7,"category_id":1,"deleted":0,"path":"bad )") + "\xff\xfe" +
            R"(","name":"bad )" + "\xc3" + R"(","title":"x )" + "\xed\xa0\x80" + "\"}",
    };
    for (const char* upsert : {"kesto_insertorupdata_clockicon", "kesto_insertorupdata_clockicon_category",
                               "kesto_insertorupdata_clock_template",
                               "kesto_insertorupdata_clocktemplate_category"}) {
        for (const std::string& record : records) {
            SCOPED_TRACE(std::string(upsert) + " " + record);
            CallResult r = h_.call(upsert, record);
            ASSERT_EQ(r.reply_count, 1);
            EXPECT_NE(r.json["ec"], 87);
            EXPECT_EQ(r.json["ec"] == 0, r.flag);
        }
    }
    // Whatever went in comes back as a list the page can read.
    for (const char* list : {"get_all_clock_icon_obj", "get_all_clock_icon_category_obj", "get_all_template_obj",
                             "get_all_template_category_obj"}) {
        CallResult r = h_.call(list, "{}");
        EXPECT_TRUE(r.flag) << list << r.text;
        EXPECT_TRUE(r.json["data"].isArray()) << list;
    }
}

// ---- the icon download --------------------------------------------------------------------------

// A PNG whose header claims width × height pixels (and holds no pixels).
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
    // PNG stores its numbers with the high byte first: 100000 is 0x000186A0 and becomes the bytes
    // 00 01 86 A0.
    auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The length counts the data alone, while the checksum covers type and data. Both are correct
    // here, so a decoder gets as far as the claimed size instead of stopping at a damaged chunk.
    auto chunk = [&](const std::string& type, const std::string& data) {
        const std::string body = type + data;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
        return be32(static_cast<uint32_t>(data.size())) + body + be32(static_cast<uint32_t>(crc));
    };
    // After the two sizes come 8 bits per channel, colour type 6 (RGBA), and zero for compression,
    // filter and interlace.
    const std::string ihdr = be32(width) + be32(height) + std::string{8, 6, 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", "");
}

// The target path goes under "loacalurl", and the key must keep exactly that spelling. Building
// through Json::Value also escapes paths and addresses that hold quotes or zero bytes.
std::string DownloadParams(const std::string& url, const std::string& path) {
    Json::Value p;
    p["url"] = url;
    p["loacalurl"] = path;
    return text_of(p);
}

// Adds an empty icon folder and a known checksum to the catalogue fixture. Transfers are recorded
// rather than run: a test starts one, writes the file a transfer would have left, and reports the
// result through complete().
class IconDownloadTest : public ClockCatalogueTest {
protected:
    // The folder has the same path in each test, so it is emptied first. The checksum is set last,
    // after the base class has selected the user and cleared the base data.
    void SetUp() override {
        ClockCatalogueTest::SetUp();
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        SetChecksum("sum");
    }
    void SetChecksum(const std::string& md5) {
        ModelError error;
        ASSERT_TRUE(MExports::set_root_base_md5(md5, error));
    }
    // Starts from an empty text, so "" means that no checksum was read.
    std::string Checksum() {
        std::string md5;
        ModelError error;
        MExports::get_root_base_md5(md5, error);
        return md5;
    }
    // Starts the download of icon 7 into dir_/7.png; the transfer waits for the test.
    CallResult Start(const std::string& url = "/clock/icon/7.png") {
        CallResult r = h_.call("xclock_down_load_icon", DownloadParams(url, (dir_ / "7.png").string()));
        // No reply may come yet: the page is answered when the transfer reports its end.
        EXPECT_EQ(r.reply_count, 0);
        return r;
    }
    // "ec" is 0 for success and failure alike, so desc is the part of the reply that tells them
    // apart.
    static void ExpectAnswer(const CallResult& r, const char* desc) {
        EXPECT_EQ(r.reply_count, 1);
        EXPECT_FALSE(r.flag);  // false in both outcomes
        EXPECT_EQ(r.text, std::string("{\n   \"desc\" : \"") + desc + "\",\n   \"ec\" : 0\n}\n");
    }

    const fs::path dir_ = fs::path(AppConfig::instance().get_app_data_dir()) / "imgs" / "clockicon";
};

TEST_F(IconDownloadTest, AGoodPictureGetsBothCopies) {
    CallResult r = Start();
    EXPECT_NE(r.trace.find(",xclock_down_load_icon,"), std::string::npos);
    EXPECT_EQ(r.loops_used.count("clockasio"), 1u);
    ASSERT_EQ(r.transfers.size(), 1u);
    EXPECT_EQ(r.transfers[0].kind, "Download");
    EXPECT_EQ(r.transfers[0].url, "/clock/icon/7.png");
    EXPECT_EQ(r.transfers[0].path, (dir_ / "7.png").string());
    EXPECT_EQ(r.transfers[0].token, "");  // no access-token header
    EXPECT_EQ(r.transfers[0].thread, "clockasio");

    // The recorded transfer writes nothing, so the picture has to be in place before complete()
    // runs the callback that makes the scaled copies.
    write_file(dir_ / "7.png", PngBytes(120, 80));
    CallResult done = h_.transfers().complete(0, (dir_ / "7.png").string());
    ExpectAnswer(done, "OK");
    // The request was handled on "clockasio", but the answer to a finished transfer comes from the
    // "ui" thread.
    EXPECT_EQ(done.reply_thread, "ui");
    EXPECT_NE(done.trace.find(",xclock_down_load_icon downCbk," + (dir_ / "7.png").string() + "="),
              std::string::npos)
        << done.trace;
    // The download keeps its 120 by 80 pixels. The copies are exact squares despite the 3:2 shape,
    // named by putting the size before the extension.
    EXPECT_EQ(PictureSize(dir_ / "7.png"), std::make_pair(120, 80));
    EXPECT_EQ(PictureSize(dir_ / "7_34_34.png"), std::make_pair(34, 34));
    EXPECT_EQ(PictureSize(dir_ / "7_22_22.png"), std::make_pair(22, 22));
    EXPECT_EQ(Checksum(), "sum");
}

// A failed re-download never costs the icon downloaded before: the transfer replaces the file
// only when it is whole, and nothing deletes it before or after.
TEST_F(IconDownloadTest, AnOldIconStaysUntilAWholeTransferReplacesIt) {
    write_file(dir_ / "7.png", "old");
    kesto::test::TempDir outside;
    write_file(outside / "target.png", "keep");
    // The link leads out of the icon folder, so a write through it would show in target.png and a
    // deletion would show as a missing link.
    fs::create_symlink(outside / "target.png", dir_ / "7.link.png");
    for (const char* name : {"7.png", "7.link.png"}) {
        SCOPED_TRACE(name);
        CallResult r = h_.call("xclock_down_load_icon", DownloadParams("/clock/icon/7.png", (dir_ / name).string()));
        ASSERT_EQ(r.transfers.size(), 1u);
        // symlink_status looks at the link itself and not at its target. Checking here proves that
        // starting a download does not clear the place first.
        EXPECT_TRUE(fs::exists(fs::symlink_status(dir_ / name)));
        for (int code : {404, -7, -8, -9}) {
            // The 404 ends the transfer started above; each later code needs a new one, since a
            // transfer ends once.
            if (code != 404) {
                ASSERT_EQ(h_.call("xclock_down_load_icon", DownloadParams("/clock/icon/7.png", (dir_ / name).string())).transfers.size(), 1u);
            }
            ExpectAnswer(h_.transfers().complete(code, (dir_ / name).string()), "down fail");
        }
    }
    EXPECT_EQ(read_file(dir_ / "7.png"), "old");
    EXPECT_EQ(read_file(outside / "target.png"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir_ / "7.link.png"));
    EXPECT_EQ(Checksum(), "sum");
}

// Writing inside.png makes 7.png a folder. The call is answered at once, without a transfer, and
// the folder keeps its content.
TEST_F(IconDownloadTest, AFolderInThePlaceIsKept) {
    write_file(dir_ / "7.png" / "inside.png", "x");
    CallResult r = h_.call("xclock_down_load_icon", DownloadParams("/7.png", (dir_ / "7.png").string()));
    ExpectAnswer(r, "down fail");
    EXPECT_TRUE(r.transfers.empty());
    EXPECT_EQ(read_file(dir_ / "7.png" / "inside.png"), "x");
    // This failure does clear the checksum, unlike the refusals in RefusedBeforeAnyRequest, which
    // leave it at "sum".
    EXPECT_EQ(Checksum(), "");
}

TEST_F(IconDownloadTest, AFailedDownloadTouchesNoFile) {
    const std::string no_data = "未知的错误，没有任何数据流被写入到文件。";
    // The text reported with a failure may be a message instead of a path, as with -9, so the
    // callback must not use it as a file name.
    const std::pair<int, std::string> failures[] = {
        {-9, no_data}, {404, (dir_ / "7.png").string()}, {-105, (dir_ / "7.png").string()}};
    // A file named by the reported text, where a relative path would find it.
    write_file(fs::current_path() / no_data, "bystander");
    for (const auto& [code, text] : failures) {
        SCOPED_TRACE(code);
        Start();
        // Written after Start, so the callback is what is being tested: on failure it must neither
        // delete this file nor make copies from it.
        write_file(dir_ / "7.png", "old");
        write_file(dir_ / "8.png", "neighbour");
        CallResult done = h_.transfers().complete(code, text);
        ExpectAnswer(done, "down fail");
        EXPECT_NE(done.trace.find("xclock_down_load_icon downCbk," + text + "="), std::string::npos);
        EXPECT_EQ(read_file(dir_ / "7.png"), "old");
        EXPECT_FALSE(fs::exists(dir_ / "7_34_34.png"));
        EXPECT_EQ(read_file(dir_ / "8.png"), "neighbour");
    }
    EXPECT_EQ(read_file(fs::current_path() / no_data), "bystander");
    // The working directory lies outside what SetUp empties, so the bystander has to be removed by
    // hand.
    fs::remove(fs::current_path() / no_data);
}

// The transfer itself succeeds in each case, so the page gets "OK" and the body stays on disk as
// received. Only the copies are missing.
TEST_F(IconDownloadTest, BodiesThatAreNoUsablePictureGiveNoCopies) {
    const std::string png = PngBytes(40, 40);
    // The third body claims 100000 by 100000 pixels, which would take 40 GB at four bytes each,
    // though the file is tiny.
    const std::string bodies[] = {"<html>404</html>", png.substr(0, png.size() / 2),
                                  PngHeaderOnly(100000, 100000), ""};
    for (const std::string& body : bodies) {
        SCOPED_TRACE(body.size());
        Start();
        write_file(dir_ / "7.png", body);
        CallResult done = h_.transfers().complete(0, (dir_ / "7.png").string());
        ExpectAnswer(done, "OK");
        EXPECT_EQ(read_file(dir_ / "7.png"), body);
        EXPECT_FALSE(fs::exists(dir_ / "7_34_34.png"));
        EXPECT_FALSE(fs::exists(dir_ / "7_22_22.png"));
    }
}

TEST_F(IconDownloadTest, RefusedBeforeAnyRequest) {
    const std::string path = (dir_ / "7.png").string();
    write_file(dir_ / "7.png", "old");
    // The explicit lengths keep the zero bytes in the strings: "/7.png" has 6 characters, so 7
    // takes in the zero after it. Without a length the text would end there and the case would be
    // an ordinary one.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/7.png", ""},
        {"/7.png", path + std::string("\0x", 2)},
        {"", path},
        {"file:///etc/passwd", path},
        {"FTP://host/7.png", path},
        {"javascript:alert(1)", path},
        {std::string("/7.png\0", 7), path},
    };
    for (const auto& [url, local] : cases) {
        SCOPED_TRACE(url + " -> " + local);
        CallResult r = h_.call("xclock_down_load_icon", DownloadParams(url, local));
        ExpectAnswer(r, "down fail");
        EXPECT_TRUE(r.transfers.empty());
        EXPECT_EQ(read_file(dir_ / "7.png"), "old");
    }
    EXPECT_EQ(Checksum(), "sum");

    // Addresses that the transfer takes: paths on the service and http(s), any letter case;
    // huge texts are the transfer's to fail.
    const std::vector<std::pair<std::string, std::string>> taken = {
        {"HTTPS://cdn.example/7.png", path},
        {"/res/7.png?from=http://x", path},
        {std::string(1 << 20, 'u'), path},
        {"/7.png", (dir_ / std::string(64 << 10, 'p')).string()},
        {"/7.png", (dir_ / "missing" / "7.png").string()},
    };
    for (const auto& [url, local] : taken) {
        SCOPED_TRACE(url.substr(0, 40));
        CallResult r = h_.call("xclock_down_load_icon", DownloadParams(url, local));
        ASSERT_EQ(r.transfers.size(), 1u);
        EXPECT_EQ(r.transfers[0].url, url);
        // Ends each accepted transfer so that none is still waiting when the next one starts.
        ExpectAnswer(h_.transfers().complete(-2, local), "down fail");
    }

    // Without the browser's transfers the page is still answered.
    h_.transfers().set_refused(true);
    ExpectAnswer(h_.call("xclock_down_load_icon", DownloadParams("/7.png", path)), "down fail");
    // Parameters are checked before the transfers are asked, so a wrong type still gives 87 while
    // transfers are refused.
    CallResult refused = h_.call("xclock_down_load_icon", R"({"url":[]})");
    EXPECT_EQ(refused.json["ec"], 87);
}

// The real download task against a loopback server.
TEST_F(IconDownloadTest, EndToEndWithTheRealTransfers) {
    ASSERT_TRUE(StartTransferThreads());
    kesto::test::HttpTestServer server;
    server.on("/icons/7.png", kesto::test::HttpReply::Text(200, PngBytes(64, 48), "image/png"));
    server.on("/icons/none.png", kesto::test::HttpReply::Text(404, "404 not found"));
    // Paths such as "/icons/7.png" are resolved against this setting, which points them at the
    // loopback server.
    AppConfig::instance().value_ref(kApiOriginSetting) = server.origin();
    h_.use_transfers(std::make_shared<BrowserTransfers>());
    const std::string path = (dir_ / "7.png").string();

    CallResult r = h_.call("xclock_down_load_icon", DownloadParams("/icons/7.png", path));
    // With real threads the reply may arrive during the call or after it. Both cases end up in one
    // list, so the checks below do not depend on timing.
    std::vector<CallResult> late = r.replied ? std::vector<CallResult>{r} : h_.wait_late_replies(1);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_FALSE(late[0].flag);
    EXPECT_EQ(late[0].json["desc"], "OK");
    EXPECT_EQ(PictureSize(dir_ / "7.png"), std::make_pair(64, 48));
    EXPECT_EQ(PictureSize(dir_ / "7_34_34.png"), std::make_pair(34, 34));
    EXPECT_EQ(PictureSize(dir_ / "7_22_22.png"), std::make_pair(22, 22));
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_FALSE(server.requests()[0].has_header("access-token"));

    fs::remove_all(dir_);
    // A full address this time, where the first download used a path. The target folder is gone as
    // well, so a failure must leave no file behind.
    r = h_.call("xclock_down_load_icon", DownloadParams(server.url("/icons/none.png"), path));
    late = r.replied ? std::vector<CallResult>{r} : h_.wait_late_replies(1);
    ASSERT_EQ(late.size(), 1u);
    EXPECT_EQ(late[0].json["desc"], "down fail");
    EXPECT_FALSE(fs::exists(dir_ / "7.png"));
    EXPECT_FALSE(fs::exists(dir_ / "7_34_34.png"));

    // A re-download that fails or never ends keeps the icon there was; nothing else is left.
    // An error page whose body the error-file check does not know is a failure all the same.
    server.on("/icons/endless.png", kesto::test::HttpReply::Endless());
    server.on("/icons/no.png", kesto::test::HttpReply::Text(404, "no"));
    server.on("/icons/broken.png", kesto::test::HttpReply::Text(500, "<html>oops</html>", "text/html"));
    write_file(dir_ / "7.png", "old icon");
    for (const char* url : {"/icons/none.png", "/icons/endless.png", "/icons/no.png", "/icons/broken.png"}) {
        SCOPED_TRACE(url);
        r = h_.call("xclock_down_load_icon", DownloadParams(url, path));
        late = r.replied ? std::vector<CallResult>{r} : h_.wait_late_replies(1);
        ASSERT_EQ(late.size(), 1u);
        EXPECT_EQ(late[0].json["desc"], "down fail");
        EXPECT_EQ(read_file(dir_ / "7.png"), "old icon");
        // One entry means that only the old icon is there: no partial download and no scaled
        // copies.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
    }

    // The harness lets go of the real transfers before their threads stop. The origin is
    // process-wide and would otherwise point later tests at a server that no longer runs.
    h_.use_transfers(nullptr);
    StopTransferThreads();
    AppConfig::instance().value_ref(kApiOriginSetting) = "";
}

}  // namespace
