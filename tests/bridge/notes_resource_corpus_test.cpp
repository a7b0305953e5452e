// Bad input over the attachment and task-list rows of the notes group: the shared corpus, then
// file paths, data URLs, checksums and sizes a page might send. One reply each, no crash, and no
// file written outside the user's folders.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "bridge/notes_group.h"
#include "bridge/styled_text.h"
#include "model/local_task_list.h"
#include "model/mexports.h"
#include "tests/bridge/corpus.h"
#include "tests/bridge/harness.h"
#include "tests/support/test_env.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::CallResult;

// Zero-based index into the registered names, so names[37] is the thirty-eighth function and the
// first one tested here. A row added to the note tree's part has to move this number too.
constexpr size_t kFirstRow = 37;  // rows 1-37 are the note tree's corpus

// Every file below `root`, except those below `skip`.
std::set<std::string> files_below(const fs::path& root, const fs::path& skip) {
    // Built with the error_code form, so a root that cannot be opened gives the end iterator and
    // an empty set instead of an exception. Paths are kept as full strings, which lets two
    // snapshots be subtracted by equal text.
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        const std::string p = it->path().string();
        // rfind with position 0 can match only at the start, which makes this a starts-with test
        // on the path text. The walk still descends into the skipped folder; its entries are just
        // not collected.
        if (p.rfind(skip.string(), 0) == 0) continue;
        // Whatever is not a directory counts, so a fifo or a dangling link left behind would show
        // up as well as a regular file.
        if (!it->is_directory(ec)) out.insert(p);
    }
    return out;
}

TEST(NotesResourceCorpusTest, EveryRowAnswersOnceWithAnObject) {
    BridgeHarness h({bridge::RegisterKestoFunctions});
    h.set_trace_capture(false);
    h.set_call_bound(std::chrono::minutes(2));  // 16 MiB texts under the sanitizers
    ASSERT_TRUE(h.call("set_user_id", R"("50001")").flag);
    // The parameter keys handed to the corpus for each function; an empty list names none. The map
    // is looked up by name, so its order does not matter.
    const std::map<std::string, std::vector<std::string>> keys = {
        {"kesto_find_by_resource_id", {}},
        {"kesto_find_all_resources", {}},
        {"kesto_find_all_modified_resources", {}},
        {"kesto_save_resource", {"resource_id", "thumb_remote_url"}},
        {"get_update_resource_meta", {"path"}},
        {"kesto_update_resource_meta", {"duration"}},
        {"kesto_create_resource_from_file", {"file_path", "data"}},
        {"kesto_delete_resource", {"is_hard_delete"}},
        {"kesto_detect_mime_type_and_save", {"id"}},
        {"kesto_get_local_modified_meta", {}},
        {"kesto_reset_all_resources_status", {}},
        {"kesto_local_task_list_insert", {"task"}},
        {"kesto_local_task_list_remove", {"task"}},
        {"kesto_local_task_list_read", {}},
        {"resource_find_all_with_md5_and_size", {"size"}},
    };
    const std::vector<std::string> names = h.names();
    // Ties the table to the registration: a function added to the group without an entry here
    // fails at this count. A renamed one passes it, but makes keys.at throw in the loop below.
    ASSERT_EQ(names.size(), kFirstRow + keys.size());
    for (size_t i = kFirstRow; i < names.size(); ++i) {
        const std::string& name = names[i];
        for (const bridge_test::CorpusEntry* entry : bridge_test::ParameterCorpus(keys.at(name))) {
            SCOPED_TRACE(name + " / " + entry->label);
            const CallResult r = h.call(name, entry->text);
            ASSERT_EQ(r.reply_count, 1);
            EXPECT_TRUE(r.json.isObject()) << r.text.substr(0, 200);
            EXPECT_TRUE(r.messages.empty());
        }
    }
    // The insert row may have left a task list file, which lies at its own path. The error code
    // swallows the case where there is nothing to remove.
    std::error_code ignored;
    fs::remove(local_task_list_path(), ignored);
}

TEST(NotesResourceCorpusTest, PathsDataUrlsChecksumsAndSizes) {
    BridgeHarness h({bridge::RegisterKestoFunctions});
    ASSERT_TRUE(h.call("set_user_id", R"("50002")").flag);
    kesto::test::TempDir in;
    std::ofstream(in / "file.txt") << "some content\n";
    // Opening a fifo for reading normally blocks until a writer appears, so a function that simply
    // opened this path would hang instead of answering.
    ASSERT_EQ(mkfifo((in / "fifo").c_str(), 0600), 0);
    fs::create_symlink(in / "nowhere", in / "dangling");
    fs::create_directory(in / "folder");
    // Needs the user set above, since the thumbnail folder belongs to that user. Two levels up is
    // taken as the user's folder, where new files are expected and therefore skipped.
    const fs::path user_folder = fs::path(MExports::get_app_thumb_dir()).parent_path().parent_path();
    // Taken after the input files are made, so that they cannot be counted as new files later.
    const std::set<std::string> before = files_below(kesto::test::root(), user_folder);

    // Quotes and escapes a text as JSON, then cuts the last character of the styled form so the
    // value can be set inside an object.
    auto text_of = [](const std::string& s) {
        return bridge::StyledText::Text(Json::Value(s)).substr(0, bridge::StyledText::Text(Json::Value(s)).size() - 1);
    };
    const std::vector<std::string> paths = {
        "",
        "file.txt",  // relative
        (in / "folder").string(),
        (in / "fifo").string(),
        (in / "dangling").string(),
        "/" + std::string(4095, 'p'),
        (in / "file\xff\xfe.txt").string(),
        (in / "nul\\u0000x").string(),
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path.substr(0, 80));
        // The entry with the NUL is already written as a JSON escape. Sent through text_of its
        // backslash would be escaped again, and the function would get six plain characters
        // instead of one NUL.
        const std::string quoted = path.find("\\u0000") == std::string::npos
                                       ? text_of(path)
                                       : "\"" + path + "\"";
        for (const char* fn : {"kesto_create_resource_from_file", "get_update_resource_meta"}) {
            // The two functions name their path differently: the one starting with k reads
            // "file_path", the other "path".
            const char* key = fn[0] == 'k' ? "file_path" : "path";
            const CallResult r = h.call(fn, std::string("{\"") + key + "\":" + quoted + "}");
            ASSERT_EQ(r.reply_count, 1) << fn;
            EXPECT_FALSE(r.flag) << fn << r.text;
        }
    }
    // Thumbnails that are not Base64 data URLs: the record is made, without a thumbnail.
    for (const char* data : {"data:image/png,rawbytes", "data:image/png;base64,@@@not base64@@@",
                             "base64,", "data:image/png;base64,////"}) {
        SCOPED_TRACE(data);
        Json::Value p;
        p["file_path"] = (in / "file.txt").string();
        p["data"] = data;
        const CallResult r = h.call("kesto_create_resource_from_file", bridge::StyledText::Text(p));
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_TRUE(r.flag) << r.text;
    }
    // Checksums with quotes and sizes beyond the 64-bit range.
    for (const char* params :
         {R"({"md5":"a\"b' OR 1=1 --","size":1})", R"({"md5":"x","size":9223372036854775808})",
          R"({"md5":"x","size":-9223372036854775809})", R"({"md5":"x","size":1e30})"}) {
        SCOPED_TRACE(params);
        // 9223372036854775808 is one above the largest signed 64-bit number and
        // -9223372036854775809 one below the smallest. Just one object reply is required, not a
        // particular error code.
        const CallResult r = h.call("resource_find_all_with_md5_and_size", params);
        ASSERT_EQ(r.reply_count, 1);
        EXPECT_TRUE(r.json.isObject());
    }
    std::set<std::string> after = files_below(kesto::test::root(), user_folder);
    // What remains is the set of paths that are new since the first snapshot; a rewritten file
    // that was there before is not noticed.
    for (const std::string& f : before) after.erase(f);
    for (const std::string& f : after) {
        // The program's own log and settings files may change; nothing else appears.
        EXPECT_TRUE(f.find(".log") != std::string::npos || f.find(".json") != std::string::npos ||
                    f.find(".ini") != std::string::npos)
            << f;
    }
}

}  // namespace
