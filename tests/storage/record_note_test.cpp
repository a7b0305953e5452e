/*
 * Checks the JSON form of notes, notebooks and attachments in both directions, along with the
 * rules of is_valid for the first two. Text is parsed, handed to from_json and examined field by
 * field, or a filled object is sent through to_json and back and the two JSON values are compared.
 * from_json does not throw at a bad value: it stops there, keeps what it has read and logs one
 * error. Unset fields of the three types differ, some holding a sentinel and others an ordinary 0,
 * -1 or empty text, and is_valid looks only for sentinels in certain fields.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "base/logger.h"
#include "storage/record_note.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_env.h"

namespace {

using kesto::test::TempDir;
using Kesto::FileObject;
using Kesto::NoteBookObject;
using XResource::ResourceObject;

using kesto::test::LogCapture;

// A failed parse is reported here without ending the test, and the value is returned in either
// case.
Json::Value parse(const std::string& text) {
    Json::Value value;
    EXPECT_TRUE(parse_json(text, value)) << text;
    return value;
}

std::set<std::string> keys(const Json::Value& v) {
    const auto names = v.getMemberNames();
    return {names.begin(), names.end()};
}

class RecordNoteTest : public ::testing::Test {
protected:
    // The one record logged since the test began, checked for the reader's site and prefix.
    void expect_one_record(const std::string& function, const std::string& prefix) {
        const auto records = log.records();
        // A wrong count leaves the helper at once, so records[0] below is never read from an empty
        // log.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].rfind("(error) ", 0), 0u) << records[0];
        EXPECT_NE(records[0].find(" [Common] " + function + ": " + prefix), std::string::npos)
            << records[0];
    }

    LogCapture log;
};

// Replaces the sentinel in eight of the nine fields that is_valid tests. The ninth, resources,
// already passes with its default. Zero and empty text count as set.
FileObject valid_note() {
    FileObject n;
    n.id = "n1";
    n.title = "t";
    n.parent_id = "p";
    n.del_parent_id = "";
    n.check_sum = "";
    n.usn = 0;
    n.create_time = 0;
    n.modify_time = 0;
    return n;
}

TEST_F(RecordNoteTest, DefaultNoteJson) {
    const Json::Value v = FileObject().to_json();
    EXPECT_EQ(keys(v), (std::set<std::string>{
                           "id", "title", "author", "usn", "parent_id", "del_parent_id", "tags",
                           "source_url", "is_top", "top_time", "create_time", "modify_time",
                           "size", "trash", "deleted", "content", "modified", "content_words",
                           "check_sum", "content_changed", "resources", "checksum_local",
                           "checksum_remote"}));
    // Comparing the set above already names every key; the number states the size of the stored
    // form on its own.
    EXPECT_EQ(v.size(), 23u);
    EXPECT_EQ(v["id"].asString(), "indicate_a_invalid_string");
    EXPECT_EQ(v["title"].asString(), "indicate_a_invalid_string");
    EXPECT_EQ(v["usn"].asInt(), -909192939);
    // The times are 64-bit fields with their own sentinel, which is too large in magnitude for the
    // 32-bit one used by usn.
    EXPECT_EQ(v["create_time"].asInt64(), -72549831478852LL);
    EXPECT_EQ(v["modify_time"].asInt64(), -72549831478852LL);
    // tags and resources are written as arrays even when empty, so whoever reads the JSON needs no
    // case for null.
    EXPECT_TRUE(v["tags"].isArray());
    EXPECT_EQ(v["tags"].size(), 0u);
    EXPECT_TRUE(v["resources"].isArray());
    EXPECT_EQ(v["resources"].size(), 0u);
    // The size of a note is unsigned, in contrast to the sizes of notebooks and attachments.
    EXPECT_TRUE(v["size"].isUInt64());
    EXPECT_EQ(v["size"].asUInt64(), 0u);
    EXPECT_EQ(v["author"].asString(), "");
    EXPECT_FALSE(v["is_top"].asBool());
    // The stored form is StyledWriter's text, keys in ascending order.
    const std::string text = styled_json(v);
    // author sorts first and usn last, so the text has to begin with the one and close the object
    // straight after the other, with no comma.
    EXPECT_EQ(text.rfind("{\n   \"author\" : \"\",\n", 0), 0u) << text;
    EXPECT_NE(text.find("   \"usn\" : -909192939\n}"), std::string::npos);
}

TEST_F(RecordNoteTest, NoteValidity) {
    EXPECT_FALSE(FileObject().is_valid());
    FileObject n = valid_note();
    EXPECT_TRUE(n.is_valid());  // empty author and content are fine
    // One entry for each tested field. resources is text in the object, so it too can hold the
    // sentinel.
    const std::vector<std::function<void(FileObject&)>> unset = {
        [](FileObject& f) { f.id = INVALID_STRING; },
        [](FileObject& f) { f.title = INVALID_STRING; },
        [](FileObject& f) { f.parent_id = INVALID_STRING; },
        [](FileObject& f) { f.del_parent_id = INVALID_STRING; },
        [](FileObject& f) { f.check_sum = INVALID_STRING; },
        [](FileObject& f) { f.resources = std::string("indicate_a_invalid_string"); },
        [](FileObject& f) { f.usn = INVALID_INT32; },
        [](FileObject& f) { f.create_time = INVALID_INT64; },
        [](FileObject& f) { f.modify_time = INVALID_INT64; },
    };
    for (size_t i = 0; i < unset.size(); ++i) {
        // A fresh note for each entry means that only the one field can be the cause of the
        // failure.
        FileObject f = valid_note();
        unset[i](f);
        // The lambdas have no names, so the index tells which entry failed.
        EXPECT_FALSE(f.is_valid()) << i;
    }
    // Fields that are not tested.
    n.author = INVALID_STRING;
    // A sentinel in content or author does not make a note invalid, so such text can pass is_valid
    // and be written out.
    n.content = INVALID_STRING;
    n.size = 0;
    EXPECT_TRUE(n.is_valid());
}

TEST_F(RecordNoteTest, NoteRoundTrip) {
    FileObject n = valid_note();
    n.author = "作者";
    n.tags = {"a", "Tom's", "\"q\""};
    n.source_url = "http://x";
    n.is_top = true;
    n.top_time = 5;
    // This is the largest uint64, 2^64 - 1; a signed field or a conversion through a double on the
    // way would change it.
    n.size = 18446744073709551615ULL;
    n.trash = true;
    n.content = "<p>it's \"content\"</p>";
    n.content_words = 3;
    n.content_changed = true;
    // The object holds the resources as JSON text, and to_json parses it into a real array, which
    // is why the member can be reached by index below.
    n.resources = "[{\"resource_id\": \"r1\"}]";
    n.checksum_local = "L";
    n.checksum_remote = "R";
    const Json::Value v = n.to_json();
    EXPECT_EQ(v["checksum_local"].asString(), "L");
    EXPECT_EQ(v["resources"][0]["resource_id"].asString(), "r1");

    FileObject back = FileObject::from_json(v);
    EXPECT_EQ(back.id, n.id);
    EXPECT_EQ(back.author, n.author);
    EXPECT_EQ(back.tags, n.tags);
    EXPECT_EQ(back.size, n.size);
    EXPECT_EQ(back.content, n.content);
    EXPECT_TRUE(back.is_top && back.trash && back.content_changed);
    // The text is not kept letter for letter: reading renders the array again in styled form. The
    // content is the same, which the next comparison shows on the parsed arrays.
    EXPECT_EQ(back.resources, "[\n   {\n      \"resource_id\" : \"r1\"\n   }\n]\n");
    EXPECT_EQ(back.to_json()["resources"], v["resources"]);
    // checksum_local and checksum_remote are never read.
    EXPECT_EQ(back.checksum_local, "");
    EXPECT_EQ(back.checksum_remote, "");
    EXPECT_TRUE(log.records().empty());
}

TEST_F(RecordNoteTest, NoteReaderStopsAtFailingKey) {
    // id is read before usn and parent_id after it, so the text "12" leaves id filled and
    // parent_id at its sentinel.
    const FileObject n = FileObject::from_json(parse(R"({"id": "abc", "usn": "12", "parent_id": "p"})"));
    EXPECT_EQ(n.id, "abc");
    EXPECT_EQ(n.usn, -909192939);
    EXPECT_EQ(n.parent_id, "indicate_a_invalid_string");
    expect_one_record("Kesto::FileObject::from_json", "将json对象转为FileObject时发生了异常:");
}

TEST_F(RecordNoteTest, NoteReaderCases) {
    // Each row has a source, a check on the resulting note and whether the read must log a
    // failure. Rows with a later key, such as trash after the bad size of -1, also show that
    // reading stops there. An array in resources may hold anything, but tags must hold only values
    // that convert to text.
    const struct {
        const char* json;
        std::function<void(const FileObject&)> check;
        bool fails;
    } cases[] = {
        {R"({"id": null})", [](const FileObject& f) { EXPECT_EQ(f.id, ""); }, false},
        {R"({"size": -1, "trash": true})",
         [](const FileObject& f) { EXPECT_EQ(f.size, 0u); EXPECT_FALSE(f.trash); }, true},
        {R"({"tags": ["x", 3, true]})",
         [](const FileObject& f) { EXPECT_EQ(f.tags, (std::vector<std::string>{"x", "3", "true"})); },
         false},
        {R"({"tags": "x"})", [](const FileObject& f) { EXPECT_TRUE(f.tags.empty()); }, false},
        {R"({"tags": ["x", ["y"]], "source_url": "u"})",
         [](const FileObject& f) { EXPECT_TRUE(f.tags.empty()); EXPECT_EQ(f.source_url, ""); }, true},
        {R"({"resources": "[]"})", [](const FileObject& f) { EXPECT_EQ(f.resources, "[]"); }, false},
        {R"({"resources": null})", [](const FileObject& f) { EXPECT_EQ(f.resources, "[]"); }, false},
        {R"({"checksum_local": "x", "checksum_remote": "y"})",
         [](const FileObject& f) { EXPECT_EQ(f.checksum_local, ""); EXPECT_EQ(f.checksum_remote, ""); },
         false},
        // content is read last: a failure anywhere before it leaves it empty.
        {R"({"content": "c", "check_sum": {}})",
         [](const FileObject& f) { EXPECT_EQ(f.content, ""); EXPECT_EQ(f.check_sum, INVALID_STRING); },
         true},
        {R"({"content": "c", "resources": [1]})",
         [](const FileObject& f) { EXPECT_EQ(f.content, "c"); }, false},
        {R"({"is_top": "true"})", [](const FileObject& f) { EXPECT_FALSE(f.is_top); }, true},
        {R"({"create_time": 1.9, "modify_time": 1700000000123})",
         [](const FileObject& f) { EXPECT_EQ(f.create_time, 1); EXPECT_EQ(f.modify_time, 1700000000123); },
         false},
        {"[1]", [](const FileObject& f) { EXPECT_EQ(f.id, INVALID_STRING); }, true},
        {"\"note\"", [](const FileObject& f) { EXPECT_EQ(f.id, INVALID_STRING); }, true},
        {"null", [](const FileObject& f) { EXPECT_EQ(f.id, INVALID_STRING); }, false},
    };
    size_t failures = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const FileObject f = FileObject::from_json(parse(c.json));
        c.check(f);
        if (c.fails) ++failures;
        // The log grows over the whole loop, so it is compared with the running number of
        // failures. That way a failing row must add exactly one record and a good row none.
        EXPECT_EQ(log.records().size(), failures);
    }
    // The id read as "" from null counts as set.
    FileObject f = FileObject::from_json(parse(R"({"id": null})"));
    EXPECT_EQ(f.id, "");
}

// Text that is broken, empty or not an array becomes an empty array instead of an error, so a note
// with damaged resources can still be written.
TEST_F(RecordNoteTest, UnparsableResourcesWriteEmptyArray) {
    FileObject n;
    for (const char* text : {"not json", "{\"a\": 1}", "\"[]\"", ""}) {
        n.resources = text;
        const Json::Value v = n.to_json();
        EXPECT_TRUE(v["resources"].isArray()) << text;
        EXPECT_EQ(v["resources"].size(), 0u) << text;
    }
}

TEST_F(RecordNoteTest, Notebook) {
    const NoteBookObject d;
    // usn and size start at 0 here, not at a sentinel. The object is invalid by default because of
    // its ids and times.
    EXPECT_EQ(d.usn, 0);
    EXPECT_EQ(d.size, 0);
    EXPECT_FALSE(d.is_top || d.deleted || d.modified);
    EXPECT_FALSE(d.is_valid());
    const Json::Value v = d.to_json();
    EXPECT_EQ(keys(v), (std::set<std::string>{"id", "name", "parent_id", "usn", "size", "is_top",
                                              "create_time", "top_time", "deleted", "modified",
                                              "modify_time"}));
    EXPECT_EQ(v["create_time"].asInt64(), INVALID_INT64);
    EXPECT_EQ(v["id"].asString(), INVALID_STRING);

    NoteBookObject b = NoteBookObject::from_json(parse(
        R"({"id": "b", "name": "书", "parent_id": "00000000000000000000000000000000",
            "usn": 3, "size": -1, "is_top": 1, "create_time": 10, "top_time": 2,
            "deleted": false, "modified": true, "modify_time": 11})"));
    EXPECT_EQ(b.size, -1);  // signed, unlike the note's
    EXPECT_EQ(b.name, "书");
    EXPECT_TRUE(b.is_top && b.modified);
    EXPECT_TRUE(b.is_valid());
    // Reads the written JSON once more and compares the results, which covers all eleven keys.
    EXPECT_EQ(NoteBookObject::from_json(b.to_json()).to_json(), b.to_json());
    EXPECT_TRUE(log.records().empty());

    // Works on a copy, because b must stay valid for the loop below.
    NoteBookObject name_unset = b;
    name_unset.name = INVALID_STRING;
    name_unset.usn = INVALID_INT32;
    EXPECT_TRUE(name_unset.is_valid());  // name and usn are not tested
    for (auto unset : std::vector<std::function<void(NoteBookObject&)>>{
             [](NoteBookObject& x) { x.id = INVALID_STRING; },
             [](NoteBookObject& x) { x.parent_id = INVALID_STRING; },
             [](NoteBookObject& x) { x.create_time = INVALID_INT64; },
             [](NoteBookObject& x) { x.modify_time = INVALID_INT64; }}) {
        // Only one of the four tested fields is unset in each round, so each must be enough to
        // make the notebook invalid.
        NoteBookObject x = b;
        unset(x);
        EXPECT_FALSE(x.is_valid());
    }

    // The notebook's record is the failure's text alone.
    b = NoteBookObject::from_json(parse(R"({"id": "b", "name": "n", "parent_id": [1], "usn": 4})"));
    EXPECT_EQ(b.id, "b");
    EXPECT_EQ(b.name, "n");
    EXPECT_EQ(b.parent_id, INVALID_STRING);
    EXPECT_EQ(b.usn, 0);
    const auto records = log.records();
    ASSERT_EQ(records.size(), 1u);
    const std::string site = " [Common] Kesto::NoteBookObject::from_json: ";
    const size_t at = records[0].find(site);
    ASSERT_NE(at, std::string::npos);
    // Notes and attachments log a prefix with these words before the failure's text; a notebook
    // must not.
    EXPECT_EQ(records[0].find("发生了异常"), std::string::npos);
    // Something has to follow the function name, so the record does carry the failure's text.
    EXPECT_GT(records[0].size(), at + site.size());
}

TEST_F(RecordNoteTest, Attachment) {
    const ResourceObject d;
    // -1 is the default of type_src, and a read that fails on it or before it leaves it there.
    EXPECT_EQ(d.type_src, -1);
    EXPECT_EQ(d.refer_name, "indicate_a_invalid_string");
    EXPECT_EQ(d.resource_id, INVALID_STRING);
    const Json::Value v = d.to_json();
    EXPECT_EQ(v.size(), 18u);
    EXPECT_EQ(keys(v), (std::set<std::string>{
                           "resource_id", "create_time", "type_src", "local_modified",
                           "media_type", "modify_time", "remote_url", "size", "md5_checksum",
                           "usn", "content_synced", "content_pulling", "deleted",
                           "content_pushing", "refer_name", "duration", "thumb_remote_url",
                           "thumb_local_url"}));
    EXPECT_EQ(v["type_src"].asInt(), -1);

    // Sets all 18 fields that to_json writes, with a negative size and quotes in refer_name, so
    // the comparison after the round trip covers each key.
    ResourceObject r;
    r.resource_id = "r";
    r.create_time = 1;
    r.type_src = 2;
    r.local_modified = true;
    r.media_type = "image/png";
    r.modify_time = 3;
    r.remote_url = "u";
    r.size = -4;
    r.md5_checksum = "m";
    r.usn = 5;
    r.content_synced = r.content_pulling = r.deleted = r.content_pushing = true;
    r.refer_name = "a \"b\".png";
    r.duration = 6;
    r.thumb_remote_url = "tr";
    r.thumb_local_url = "tl";
    EXPECT_EQ(ResourceObject::from_json(r.to_json()).to_json(), r.to_json());

    // type_src is given as text and fails. resource_id and create_time come before it and are
    // kept, while media_type comes after it and stays empty.
    ResourceObject bad = ResourceObject::from_json(
        parse(R"({"resource_id": "x", "create_time": 7, "type_src": "2", "media_type": "m"})"));
    EXPECT_EQ(bad.resource_id, "x");
    EXPECT_EQ(bad.create_time, 7);
    EXPECT_EQ(bad.type_src, -1);
    EXPECT_EQ(bad.media_type, "");
    expect_one_record("XResource::ResourceObject::from_json",
                      "将json对象转为ResourceObject时发生了异常:");
}

TEST_F(RecordNoteTest, ArrayInsteadOfObjectGivesDefaultsAndOneRecord) {
    // The array is not unwrapped: the object inside has a good id, yet the result equals a default
    // note.
    const FileObject n = FileObject::from_json(parse(R"([{"id": "x"}])"));
    EXPECT_EQ(n.to_json(), FileObject().to_json());
    expect_one_record("Kesto::FileObject::from_json", "将json对象转为FileObject时发生了异常:");
}

// Changes the copy after it was made and looks at the source, so the two must not share the tags
// or the title.
TEST_F(RecordNoteTest, CopiesAreIndependent) {
    FileObject a = valid_note();
    a.tags = {"x"};
    FileObject b = a;
    b.tags.push_back("y");
    b.title = "other";
    EXPECT_EQ(a.tags.size(), 1u);
    EXPECT_EQ(a.title, "t");
    a = a;  // self-assignment changes nothing
    EXPECT_EQ(a.title, "t");
}

}  // namespace
