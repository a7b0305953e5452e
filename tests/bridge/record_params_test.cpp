// The parameter readers of the note, notebook and attachment records, and the one-text reader.

#include <gtest/gtest.h>

#include <string>

#include "bridge/params.h"
#include "bridge/record_params.h"
#include "tests/bridge/harness.h"
#include "tests/support/log_capture.h"

namespace {

using namespace bridge;

using bridge_test::ExceptionText;

// The remove-reader test splices this text, and kNote below, unquoted into a wrapper object, so
// each must stay one complete JSON object.
const char kBook[] =
    R"({"id":"b1","name":"n","parent_id":"0000000000000000","create_time":1,"modify_time":2})";
const char kNote[] =
    R"({"id":"n1","title":"t","parent_id":"b1","del_parent_id":"","check_sum":"c",)"
    R"("resources":[],"usn":0,"create_time":1,"modify_time":2})";

class RecordParamsTest : public ::testing::Test {
protected:
    kesto::test::LogCapture log_;  // the record readers log what they cannot convert
};

TEST_F(RecordParamsTest, StringParam) {
    struct Case {
        std::string text;
        bool ok;
        std::string out_or_error;
    };
    // JsonCpp's default nesting limit is 1000, so 1001 brackets go one level too deep and parsing
    // throws instead of merely failing.
    const std::string deep = std::string(1001, '[') + std::string(1001, ']');
    // A final 1 in the message separates the failures: {}, 5 and null parse but are not strings,
    // while abc and the empty text do not parse at all.
    const Case cases[] = {
        {R"("C:\\Users\\a b\/c\u00e9")", true, "C:\\Users\\a b/c\xc3\xa9"},
        {R"("")", true, ""},
        {"{}", false, "输入参数格式有误1"},
        {"5", false, "输入参数格式有误1"},
        {"null", false, "输入参数格式有误1"},
        {"abc", false, "输入参数格式有误"},
        {"", false, "输入参数格式有误"},
        {deep, false, ExceptionText([&] {
             // The expected text is caught from ParseJson itself, so the case follows the
             // library's wording instead of a copy of it.
             Json::Value v;
             ParseJson(deep, v);
         })},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 30));
        // The marker text shows which output was written: on success error must still hold it,
        // unlike in the record readers, which set error first.
        std::string out = "untouched", error = "untouched";
        EXPECT_EQ(parse_string_param(c.text, out, error), c.ok);
        EXPECT_EQ(c.ok ? out : error, c.out_or_error);
        if (c.ok) {
            EXPECT_EQ(error, "untouched");
        }
    }
}

TEST_F(RecordParamsTest, RecordsNeedEveryFieldOfTheirValidityTest) {
    std::string error;
    Kesto::NoteBookObject book;
    EXPECT_TRUE(parse_notebook_param(kBook, book, error));
    EXPECT_EQ(book.id, "b1");
    EXPECT_EQ(error, "错误的输入参数");  // set before anything else, kept after success

    Kesto::FileObject note;
    EXPECT_TRUE(parse_file_param(kNote, note, error));
    EXPECT_EQ(note.title, "t");

    std::string no_id = kNote;
    // The 10 counts the characters of "id":"n1", with its comma, so what remains is still valid
    // JSON and only the missing id can fail it.
    no_id.replace(no_id.find(R"("id":"n1",)"), 10, "");
    // error still holds this same message from the calls above; clearing it proves that the
    // failing call sets it again.
    error.clear();
    EXPECT_FALSE(parse_file_param(no_id, note, error));
    EXPECT_EQ(error, "错误的输入参数");

    // Wrong members, a wrong root type and unparsable text all give one message here; the string
    // reader tells such cases apart.
    for (const char* text : {"{}", "[1]", "abc", "null"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_notebook_param(text, book, error));
        EXPECT_EQ(error, "错误的输入参数");
    }
}

TEST_F(RecordParamsTest, ResourceNeedsOnlyAResourceIdText) {
    std::string error;
    XResource::ResourceObject res;
    // An empty text passes, so the member's presence is what counts, not its content.
    EXPECT_TRUE(parse_resource_param(R"({"resource_id":""})", res, error));
    EXPECT_EQ(res.resource_id, "");
    EXPECT_TRUE(parse_resource_param(R"({"resource_id":"r1","size":3})", res, error));
    EXPECT_FALSE(parse_resource_param(R"({"size":3})", res, error));
    EXPECT_EQ(error, "错误的输入参数");
}

TEST_F(RecordParamsTest, RemoveReadersTakeTheMemberAndSoftRemove) {
    std::string error;
    Kesto::NoteBookObject book;
    // Starts as true, so the false seen after the call must have been written by the reader for
    // the absent member.
    bool soft = true;
    EXPECT_TRUE(parse_notebook_remove_param(std::string(R"({"book_obj":)") + kBook + "}", book,
                                            soft, error));
    EXPECT_FALSE(soft);  // absent
    EXPECT_EQ(book.id, "b1");

    Kesto::FileObject note;
    // soft is false from the notebook call, so true can only come from the member.
    EXPECT_TRUE(parse_file_remove_param(
        std::string(R"({"file_obj":)") + kNote + R"(,"soft_remove":true})", note, soft, error));
    EXPECT_TRUE(soft);

    // A text where a boolean is wanted: the library's own conversion text.
    EXPECT_FALSE(parse_file_remove_param(
        std::string(R"({"file_obj":)") + kNote + R"(,"soft_remove":"yes"})", note, soft, error));
    EXPECT_EQ(error, ExceptionText([] { Json::Value("yes").asBool(); }));

    // A missing member is an unset record; a root that is not an object throws.
    EXPECT_FALSE(parse_notebook_remove_param(R"({"soft_remove":false})", book, soft, error));
    EXPECT_EQ(error, "错误的输入参数");
    EXPECT_FALSE(parse_notebook_remove_param("[1]", book, soft, error));
    const Json::Value array(Json::arrayValue);
    // JsonCpp's find takes only an object or null, so on an array it throws whatever the key; that
    // text is expected.
    EXPECT_EQ(error, ExceptionText([&] { array.find("book_obj", "book_obj" + 8); }));
}

}  // namespace
