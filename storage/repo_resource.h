#pragma once
// XResource::RepoResource: one user's attachments, their rows and their files.
//
// Files (no operation here deletes one):
//   <root>/<uid>/note-data/resource/<md5><size>       one stored copy per distinct content
//   <root>/<uid>/note-data/resource/<md5><size>.svg   a second copy of an SVG picture
//   <root>/<uid>/note-data/thumb/<md5><size>.png      a thumbnail, named by its own content
// <md5> is 32 lower-case hexadecimal digits, <size> the byte count in decimal, no separator.
//
// Usage (the model layer, on a worker thread):
//   XResource::RepoResource repo(data_dir, uid, db);  // db: std::shared_ptr<XResource::ResourceDB>
//   XResource::ResourceObject row;
//   bool did_exist = false;
//   if (!repo.create_from_file(u"/home/me/pic.png", 1, row, did_exist, data_url)) {
//       RepoStatus why = repo.status();              // 9030xx, an errno value or a database code
//   }
//
// Every operation except make_svg_copy and save_thumbnail sets the calling thread's status to
// {0, "OK"} first. A database failure (XResource::ResourceDBException or SQLiteException) is
// logged once under the operation's qualified name ("XResource::RepoResource::save发生异常:" +
// message), kept as the status, and the operation answers false. Rows inserted and files copied
// before a failure stay.
//
// Copies into the attachment folder never replace a file and never leave a partial file under
// the stored name: the bytes go to a temporary name in the same folder first.
//
// Thread: any; the status is kept per thread. The deferred SVG copy runs on thread 0 (the UI
// thread, through vbase::ThreadRegistry) and needs nothing of the repository.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/tick_clock.h"
#include "storage/record_note.h"
#include "storage/repo_base.h"
#include "storage/resource_db.h"
#include "storage/user_file_store.h"

namespace XResource {

// Rule codes of the attachment store.
enum ResourceRule : int32_t {
    RESOURCE_RULE_EMPTY_PATH = 903042,   // "错误的参数，文件路径为空"
    RESOURCE_RULE_NO_FILE = 903075,      // "未找到指定的资源文件"
    RESOURCE_RULE_IS_FOLDER = 903080,    // "资源不能是一个目录"
    RESOURCE_RULE_NO_ROW = 903081,       // "此ID对应的资源对象不存在。"
    RESOURCE_RULE_CANNOT_OPEN = 903082,  // the file cannot be opened or is missing
    RESOURCE_RULE_EMPTY_FILE = 903083,   // the file is empty
};
// The text of RESOURCE_RULE_NO_ROW.
inline constexpr char kResourceNoRowText[] = "此ID对应的资源对象不存在。";

class RepoResource : public UserFileStore, public RepoBase {
public:
    // The user's files lie below `data_dir`, the user data folder.
    RepoResource(const std::string& data_dir, const std::string& user_id, std::shared_ptr<ResourceDB> db);
    ~RepoResource() = default;

    const std::string& user_id_copy() const { return user_id_copy_; }

    // ---- rows ----
    // No row with the id: false with status {0, "OK"}, `out` untouched.
    bool find_one(const std::string& resource_id, ResourceObject& out);
    bool find_all(std::vector<ResourceObject>& out);           // appends every row
    bool find_all_modified(std::vector<ResourceObject>& out);  // appends rows to synchronise
    bool save(const ResourceObject& record);                   // update, or insert when new
    // The edits and removals by id (any case) of a row that is not there: false with
    // RESOURCE_RULE_NO_ROW.
    bool update_col_data(const std::string& resource_id, const std::string& column,
                         const std::string& value);
    bool update_content_pulling(const std::string& resource_id, bool pulling);
    bool update_content_pushing(const std::string& resource_id, bool pushing);
    bool update_duration(const std::string& resource_id, int32_t duration);
    // hard: the row goes; else deleted and local_modified are set. Files stay either way.
    bool remove(const std::string& resource_id, bool hard);
    bool reset_all_resources_status();
    // Appends at most one undeleted row with this checksum (compared as given) and size.
    bool resource_find_all_with_md5_and_size(const std::string& md5, int64_t size,
                                             std::vector<ResourceObject>& out);

    // ---- files ----
    // Adds the local file at `path` as a new attachment row. Content already stored (an
    // undeleted row with the same MD5 and size) is not copied again: the new row copies that
    // row (type, media type, thumbnails) and `did_exist` is true. `thumb_data` is a data URL
    // whose payload follows "base64,", or empty; a thumbnail that cannot be saved leaves the row
    // without one. On success `out` is the inserted row.
    bool create_from_file(const std::u16string& path, int32_t type_src, ResourceObject& out,
                          bool& did_exist, const std::string& thumb_data);

    // Copies `path` to `path` + ".svg" unless that file exists; the folders above `path` are
    // created first. Deferred: the check runs on thread 0 after a delay and again every delay
    // until `path` exists. Always true; touches no status and no row.
    static bool make_svg_copy(const std::u16string& path, bool deferred);

    // Writes the Base64 payload of `thumb_data` to `temp_path` (which must not exist yet), then
    // names it after its MD5 and size with ".png" in the thumbnail folder. `thumb_path` := that
    // path; `made` (when given) := whether that file is new. False when nothing usable could be
    // written; the status is not touched.
    bool save_thumbnail(const std::string& temp_path, const std::string& thumb_data,
                        std::string& thumb_path, bool* made = nullptr);

    // ---- types ----
    // Size of the local file at `path` (UTF-8) and its type: a short picture name ("png",
    // "JPEG", ...) when the picture test knows it, else the sniffed and refined MIME type.
    bool detect_mime_type_and_size(const std::string& path, std::string& type, int64_t& size);
    // The sniffed MIME type of the stored copy of a row; `refer_name` (or, when empty, the
    // row's own) is the name the sniffer's name tests see. Changes no row.
    bool detect_mime_type_and_save(const std::string& resource_id, const std::string& refer_name,
                                   std::string& type);

    // The delay of the deferred SVG copy (5 seconds); tests shorten it.
    static vbase::TimeDelta svg_copy_delay();
    static void set_svg_copy_delay_for_testing(vbase::TimeDelta delay);

private:
    std::shared_ptr<ResourceDB> rdb() const { return db<ResourceDB>(); }
    // The pieces of create_from_file: the path's checks and size (false: status set), the
    // media type of a new file's head (false: status set), and the id, copy, thumbnail and
    // insert of new content, inside its guard.
    bool check_source(const std::u16string& path, std::string& source, int64_t& size);
    bool media_type_of_new_file(const std::u16string& path, const std::string& source,
                                std::string& type);
    bool store_new_content(const std::u16string& path, const std::string& source,
                           const std::string& stored_name, const std::string& thumb_folder,
                           const std::string& thumb_data, ResourceObject& row,
                           ResourceObject& out);
    // The equal-content branch of create_from_file, inside its guard.
    bool add_equal_content(const std::u16string& path, const std::string& stored_name,
                           const std::string& thumb_folder, const std::string& thumb_data,
                           ResourceObject found, ResourceObject& out);

    std::string user_id_copy_;
};

}  // namespace XResource
