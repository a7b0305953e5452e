/*
 * Exercises a store that keeps one user record in memory and mirrors it in one JSON file. Loading
 * parses the file and then looks at user_id: a non-negative number keeps the record, a negative or
 * absent one brings in the signed-out members, and an unconvertible one deletes the file. get() is
 * the second line of repair, since it replaces a record that is null or not an object and writes
 * the result. Record and path are static, so the fixture clears both around each test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "tests/support/json_text.h"
#include "tests/support/test_env.h"
#include "base/config/user_info_store.h"
#include "platform/trace.h"

namespace {

using kesto::test::parse_json_text;

namespace fs = std::filesystem;

using kesto::test::read_file;
using kesto::test::write_file;

// Parses the file afresh, so comparisons depend on its content and not on member order or spacing.
Json::Value file_value() { return parse_json_text(read_file(UserInfoStore::path())); }

class UserInfoStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Both halves have to go: a record left in memory would hide what load() does, and a file
        // left on disk would be read by the next test. Removing a file that does not exist is no
        // error.
        UserInfoStore::reset_for_testing();
        fs::remove(UserInfoStore::path());
    }
    void TearDown() override { SetUp(); }
};

TEST_F(UserInfoStoreTest, SignedOutRecordHasTheFifteenMembers) {
    const Json::Value r = UserInfoStore::signed_out_record();
    EXPECT_EQ(r.size(), 15u);
    EXPECT_EQ(r["user_id"].asInt(), -100);
    EXPECT_EQ(r["id"].asInt(), -100);
    EXPECT_TRUE(r["user_id"].isInt());
    EXPECT_EQ(r["access_token"].asString().size(), 36u);
    EXPECT_EQ(r["driver_code"].asString().size(), 32u);
    EXPECT_EQ(r["platform"].asString(), "win");
    EXPECT_TRUE(r["uuid"].isString());
    EXPECT_EQ(r["uuid"].asString(), "");
    // asInt() turns a null value into 0, so only the isInt() test shows that the member is present
    // as a number.
    for (const char* name : {"expires_in", "expiretime", "score", "first_login"}) {
        EXPECT_TRUE(r[name].isInt()) << name;
        EXPECT_EQ(r[name].asInt(), 0) << name;
    }
}

TEST_F(UserInfoStoreTest, SignedOutRecordMembersAndTypes) {
    const Json::Value r = UserInfoStore::signed_out_record();
    struct Member {
        const char* name;
        Json::Value value;
    };
    const Member members[] = {
        {"user_id", -100},
        {"access_token", "7A3E0C4D-9B21-4F6E-A8D7-35C1E9B04F2A"},
        {"avatar", ""},
        {"driver_code", "c6d81f0a4e27b593d0a1f6c84e2b7930"},
        {"expires_in", 0},
        {"expiretime", 0},
        {"id", -100},
        {"mobile", ""},
        {"nickname", ""},
        {"package_name", ""},
        {"username", ""},
        {"platform", "win"},
        {"score", 0},
        {"uuid", ""},
        {"first_login", 0},
    };
    // Equal sizes together with the isMember() test for each name prove that the record has these
    // members and no others.
    EXPECT_EQ(r.size(), std::size(members));
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        ASSERT_TRUE(r.isMember(m.name));
        EXPECT_EQ(r[m.name].type(), m.value.type());
        EXPECT_EQ(r[m.name], m.value);
    }
}

TEST_F(UserInfoStoreTest, MissingFileIsWrittenWithTheSignedOutRecord) {
    EXPECT_TRUE(UserInfoStore::load());
    EXPECT_EQ(UserInfoStore::get(), UserInfoStore::signed_out_record());
    EXPECT_EQ(file_value(), UserInfoStore::signed_out_record());
    // Looks at the raw text, because the three-space indent and the spaces around the colon are
    // lost once the file is parsed.
    EXPECT_NE(read_file(UserInfoStore::path()).find("   \"access_token\" : "), std::string::npos);
}

TEST_F(UserInfoStoreTest, SignedInRecordIsUsedUnchanged) {
    const std::string text = R"({"user_id": 12345, "uuid": "u-1", "nickname": "n"})";
    write_file(UserInfoStore::path(), text);
    EXPECT_TRUE(UserInfoStore::load());
    const Json::Value r = UserInfoStore::get();
    EXPECT_EQ(r["user_id"].asInt(), 12345);
    EXPECT_EQ(r["uuid"].asString(), "u-1");
    // Three members means that none of the signed-out defaults were merged into a signed-in
    // record.
    EXPECT_EQ(r.size(), 3u);
    EXPECT_EQ(read_file(UserInfoStore::path()), text);  // not rewritten
}

TEST_F(UserInfoStoreTest, NegativeUserGetsTheSignedOutMembersAndKeepsOthers) {
    write_file(UserInfoStore::path(), R"({"user_id": -1, "uuid": "old", "custom": [1, 2]})");
    EXPECT_TRUE(UserInfoStore::load());
    // The signed-out members win over those in the file, so the uuid "old" becomes empty, while a
    // member unknown to the signed-out record, such as custom, survives.
    Json::Value expected = UserInfoStore::signed_out_record();
    expected["custom"] = parse_json_text("[1, 2]");
    EXPECT_EQ(UserInfoStore::get(), expected);
    EXPECT_EQ(file_value(), expected);
}

TEST_F(UserInfoStoreTest, FilesThatEndAsTheSignedOutRecord) {
    struct Case {
        const char* name;
        const char* text;
    };
    // None of these yields a user id: a JSON null, text cut off in the middle, and an object
    // without the member. The 5 in the broken text must not be picked up.
    const Case cases[] = {
        {"null", "null"},
        {"no json", "{\"user_id\": 5,"},
        {"no user id", R"({"nickname": "x"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture runs SetUp() once per test, so each case calls it again to drop the record
        // and file of the case before.
        SetUp();
        write_file(UserInfoStore::path(), c.text);
        EXPECT_TRUE(UserInfoStore::load());
        const Json::Value r = UserInfoStore::get();
        EXPECT_EQ(r["user_id"].asInt(), -100);
        EXPECT_EQ(file_value(), r);
    }
}

// An empty file is treated differently from an absent one: load() fails and writes nothing, and
// the repair waits for get().
TEST_F(UserInfoStoreTest, EmptyFileLeavesTheRecordNullUntilTheFirstGet) {
    write_file(UserInfoStore::path(), "");
    EXPECT_FALSE(UserInfoStore::load());
    EXPECT_FALSE(UserInfoStore::save());  // still null: nothing written
    EXPECT_EQ(read_file(UserInfoStore::path()), "");

    EXPECT_EQ(UserInfoStore::get(), UserInfoStore::signed_out_record());
    EXPECT_EQ(file_value(), UserInfoStore::signed_out_record());
}

TEST_F(UserInfoStoreTest, UnreadableUserIdDeletesTheFile) {
    // No text here converts to an int: the first is a word, the second exceeds 2147483647, and the
    // third is an object.
    const char* texts[] = {
        R"({"user_id": "abc", "uuid": "kept"})",
        R"({"user_id": 99999999999, "uuid": "kept"})",
        R"({"user_id": {}, "uuid": "kept"})",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        SetUp();
        write_file(UserInfoStore::path(), text);
        // The capture has to exist before load() runs, since the message is emitted during that
        // call.
        platform::ScopedTraceCapture trace;
        EXPECT_FALSE(UserInfoStore::load());
        EXPECT_FALSE(fs::exists(UserInfoStore::path()));
        EXPECT_NE(trace.text().find("用户的配置有误:"), std::string::npos);
        // get() leaves this record alone because it is still an object, although its file is gone.
        EXPECT_EQ(UserInfoStore::get()["uuid"].asString(), "kept");  // the parsed value stays
    }
}

TEST_F(UserInfoStoreTest, NonObjectRecordIsReplacedOnFirstGet) {
    write_file(UserInfoStore::path(), "[1, 2]");
    EXPECT_FALSE(UserInfoStore::load());
    EXPECT_FALSE(fs::exists(UserInfoStore::path()));
    EXPECT_EQ(UserInfoStore::get(), UserInfoStore::signed_out_record());
    EXPECT_EQ(file_value(), UserInfoStore::signed_out_record());
}

TEST_F(UserInfoStoreTest, SetSavesAndLoadsBack) {
    Json::Value record(Json::objectValue);
    record["user_id"] = 7;
    record["uuid"] = "a\"b";
    record["nickname"] = "名字";
    EXPECT_TRUE(UserInfoStore::set(record));
    // Dropping the record in memory forces load() to read the file, so the quote and the non-ASCII
    // name make the full trip through escaping and back.
    UserInfoStore::reset_for_testing();
    EXPECT_TRUE(UserInfoStore::load());
    EXPECT_EQ(UserInfoStore::get(), record);
}

TEST_F(UserInfoStoreTest, ConcurrentReadersAndWritersSeeWholeRecords) {
    // Puts a signed-out record in place first, so a reader that runs before any writer still gets
    // an object. Its id of -100 is skipped by the test for non-negative ids below.
    UserInfoStore::load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                // Threads 0 and 2 write and threads 1 and 3 read. Each written record holds the
                // same number twice, so a reader that saw half of one record and half of another
                // would find user_id and uuid different.
                if (t % 2 == 0) {
                    Json::Value r(Json::objectValue);
                    r["user_id"] = i;
                    r["uuid"] = std::to_string(i);
                    UserInfoStore::set(r);
                } else {
                    const Json::Value r = UserInfoStore::get();
                    ASSERT_TRUE(r.isObject());
                    if (r["user_id"].asInt() >= 0) {
                        EXPECT_EQ(r["uuid"].asString(), std::to_string(r["user_id"].asInt()));
                    }
                }
            }
        });
    }
    // The threads must end before TearDown() resets the store and removes its file.
    for (auto& th : threads) th.join();
}

}  // namespace
