// XResource::RepoResource: row operations, adding files, thumbnails, SVG copies and the two
// type operations. The picture test and the type refinement are in storage/file_type.cpp, the
// header sniffer in storage/mime_sniff.cpp.

#include "storage/repo_resource.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/date_time.h"
#include "base/debug_output.h"
#include "base/file.h"
#include "base/file_util.h"
#include "base/handled_exception.h"
#include "base/logger.h"
#include "base/md5.h"
#include "base/string_helpers.h"
#include "base/string_util.h"
#include "base/text_conv.h"
#include "base/thread_registry.h"
#include "storage/mime_sniff.h"
#include "platform/private_files.h"
#include "storage/file_type.h"
#include "storage/model_helpers.h"

namespace XResource {

namespace {

namespace fs = std::filesystem;

// This many bytes from the start of a file are enough input for the type detection here; a shorter
// file simply gives a shorter head.
constexpr size_t kHeadLength = 1024;
constexpr char kSvgType[] = "image/svg+xml";
// Shared by create_from_file and its helpers, so log lines and guarded failures from any of them
// carry the name of the public operation.
constexpr char kCreateFromFile[] = "XResource::RepoResource::create_from_file";

// Held as a plain count of microseconds (5 s is 5000000) so that it fits an atomic and can be
// replaced while another thread reads it.
std::atomic<int64_t> g_svg_copy_delay_us{vbase::TimeDelta::OfSeconds(5).ToMicroseconds()};

int64_t now_seconds() { return DateTime::now().to_time_t(); }

// An errno value that names a failure even when the call left errno at 0.
int error_or(int value, int fallback = EIO) { return value != 0 ? value : fallback; }

// Size of a file in bytes; false with `error` set when it cannot be read.
bool file_size(const std::string& path, int64_t& size, int& error) {
    std::error_code ec;
    // The error_code overload reports failure through `ec` instead of throwing. Its return value
    // is then the largest uintmax_t, so `ec` has to be tested before the cast below.
    const uintmax_t bytes = fs::file_size(fs::path(path), ec);
    if (ec) {
        error = error_or(ec.value());
        return false;
    }
    size = static_cast<int64_t>(bytes);
    return true;
}

// Up to `limit` bytes from the start of a file; false with `error` when it cannot be opened.
bool read_head(const std::string& path, size_t limit, std::string& head, int& error) {
    // Cleared first so that a value left by an earlier call cannot be reported as the reason for
    // this failure.
    errno = 0;
    FILE* file = std::fopen(path.c_str(), "rbe");
    if (file == nullptr) {
        error = error_or(errno);
        return false;
    }
    // The buffer is sized for the largest read and then cut to what arrived: a 10-byte file with a
    // limit of 1024 gives a 10-character head. An empty file counts as success with an empty head,
    // so a caller that refuses empty files must test for that itself.
    head.assign(limit, '\0');
    const size_t got = std::fread(head.data(), 1, limit, file);
    head.resize(got);
    std::fclose(file);
    return true;
}

// Writes every byte of `source` to a new file `temp`; 0 or an errno value.
int copy_bytes(const std::string& source, const std::string& temp) {
    errno = 0;
    FILE* in = std::fopen(source.c_str(), "rbe");
    if (in == nullptr) return error_or(errno);
    // A stored attachment is the user's data: private, whatever the source's mode.
    const int fd = platform::OpenPrivateFile(temp, O_WRONLY | O_CREAT | O_EXCL);
    // Once fdopen succeeds the stream owns the descriptor and fclose closes it. If fdopen fails
    // the descriptor is still ours, hence the separate close in the branch below.
    FILE* out = fd < 0 ? nullptr : ::fdopen(fd, "wb");
    if (out == nullptr) {
        // Taken before the clean-up calls, since close and fclose may change errno.
        const int error = error_or(errno);
        if (fd >= 0) ::close(fd);
        std::fclose(in);
        return error;
    }
    int error = 0;
    std::vector<char> buffer(64 * 1024);
    while (error == 0) {
        // A short count is normal for the last block: 150000 bytes arrive as 65536, 65536 and
        // 18928, and the next read returns 0. Zero means either end of file or a read error, and
        // ferror tells which.
        const size_t got = std::fread(buffer.data(), 1, buffer.size(), in);
        if (got == 0) {
            if (std::ferror(in)) error = error_or(errno);
            break;
        }
        errno = 0;
        if (std::fwrite(buffer.data(), 1, got, out) != got) error = error_or(errno);
    }
    std::fclose(in);
    errno = 0;
    // fclose flushes what the stream still buffers, so a full disk may show up only here. An error
    // from the loop is kept in preference, as it came first.
    if (std::fclose(out) != 0 && error == 0) error = error_or(errno);
    return error;
}

// Copies `source` to `target`, failing when `target` exists. The bytes go to a temporary name
// in the target's folder and are linked to the target only once complete, so a copy that
// fails part-way leaves nothing under the target's name. Returns 0 or an errno value.
int copy_new_file(const std::string& source, const std::string& target) {
    std::error_code ec;
    // This early test just saves a useless copy. A target that appears while the bytes are being
    // written is caught later, when the link is made.
    if (fs::exists(fs::path(target), ec)) return EEXIST;
    // The fresh id keeps two copies of the same content, running at the same time, from writing to
    // one temporary file. Staying in the target's folder keeps both names on one file system,
    // which a hard link needs.
    const std::string temp = target + "." + make_object_id() + ".part";
    int error = copy_bytes(source, temp);
    if (error == 0) {
        // A hard link refuses an existing target, as a rename would not.
        fs::create_hard_link(fs::path(temp), fs::path(target), ec);
        // An existing target is a final answer and falls through to the error below. Any other
        // link failure gets the second attempt by rename.
        if (ec && ec != std::errc::file_exists) {
            // A file system without hard links: rename while the name is still free.
            std::error_code probe;
            if (fs::exists(fs::path(target), probe)) {
                ec = std::make_error_code(std::errc::file_exists);
            } else {
                ec.clear();
                fs::rename(fs::path(temp), fs::path(target), ec);
            }
        }
        if (ec) error = error_or(ec.value());
    }
    std::error_code ignored;
    // Runs on every outcome after the copy was tried. After a link, the temporary name is a second
    // name for the same bytes, so the target survives its removal; after a rename it is already
    // gone and the error is ignored; after a failed copy it clears the partial file.
    fs::remove(fs::path(temp), ignored);
    return error;
}

// The part of a path after its last separator ("\" or "/"); the whole path when it has none.
std::u16string name_part(const std::u16string& path) {
    // Both separators are accepted, so "C:\pics\a.png" and "/pics/a.png" both give "a.png". A path
    // that ends in a separator gives an empty name.
    const size_t at = path.find_last_of(u"\\/");
    return at == std::u16string::npos ? path : path.substr(at + 1);
}

std::string name_part(const std::string& path) {
    const size_t at = path.find_last_of("\\/");
    return at == std::string::npos ? path : path.substr(at + 1);
}

// The status code set here is the errno value itself, not one of the RESOURCE_RULE codes, so a
// caller comparing codes sees two kinds of number. The caller still has to return false.
void report_copy_failure(RepoBase& repo, const std::u16string& path, const std::string& target,
                         int error) {
    OutputDebugPrintfW(u"复制资源文件:%s => %s时发生错误%u", path.c_str(),
                       AnsiToWide(target).c_str(), static_cast<unsigned>(error));
    repo.set_error(error, "复制资源文件时发生错误");
}

std::string open_failure_text(const std::string& path, int error) {
    return "打开资源文件" + path + "失败了，错误码：" + std::to_string(error);
}

}  // namespace

RepoResource::RepoResource(const std::string& data_dir, const std::string& user_id,
                           std::shared_ptr<ResourceDB> db)
    : UserFileStore(data_dir, user_id),
      RepoBase(std::move(db)),
      user_id_copy_(user_id) {
    reset_status();
}

vbase::TimeDelta RepoResource::svg_copy_delay() {
    return vbase::TimeDelta::OfMicroseconds(g_svg_copy_delay_us.load());
}

// Affects copies scheduled from now on; a task already posted keeps the delay it was posted with.
void RepoResource::set_svg_copy_delay_for_testing(vbase::TimeDelta delay) {
    g_svg_copy_delay_us.store(delay.ToMicroseconds());
}

// ---------------------------------------------------------------------------------------------
// Row operations

bool RepoResource::find_one(const std::string& resource_id, ResourceObject& out) {
    // False covers both a missing row and a store failure, so a caller that cares about the
    // difference has to look at status().
    return guarded("XResource::RepoResource::find_one", [&] { return rdb()->find_one(resource_id, out); });
}

bool RepoResource::find_all(std::vector<ResourceObject>& out) {
    return guarded("XResource::RepoResource::find_all", [&] { rdb()->find_all(out); });
}

bool RepoResource::find_all_modified(std::vector<ResourceObject>& out) {
    return guarded("XResource::RepoResource::find_all_modified", [&] { rdb()->find_all_modified(out); });
}

bool RepoResource::save(const ResourceObject& record) {
    return guarded("XResource::RepoResource::save", [&] { rdb()->save(record); });
}

bool RepoResource::update_col_data(const std::string& resource_id, const std::string& column,
                                   const std::string& value) {
    // The lambda returns whether a row had the id. guarded_edit turns a false into the
    // RESOURCE_RULE_NO_ROW refusal, so an edit that touched nothing is not reported as done. The
    // single-row edits below work the same way.
    return guarded_edit("XResource::RepoResource::update_col_data", RESOURCE_RULE_NO_ROW, kResourceNoRowText,
                        [&] { return rdb()->update_col_data(resource_id, column, value); });
}

bool RepoResource::update_content_pulling(const std::string& resource_id, bool pulling) {
    return guarded_edit("XResource::RepoResource::update_content_pulling", RESOURCE_RULE_NO_ROW, kResourceNoRowText,
                        [&] { return rdb()->update_content_pulling(resource_id, pulling); });
}

bool RepoResource::update_content_pushing(const std::string& resource_id, bool pushing) {
    return guarded_edit("XResource::RepoResource::update_content_pushing", RESOURCE_RULE_NO_ROW, kResourceNoRowText,
                        [&] { return rdb()->update_content_pushing(resource_id, pushing); });
}

bool RepoResource::update_duration(const std::string& resource_id, int32_t duration) {
    return guarded_edit("XResource::RepoResource::update_duration", RESOURCE_RULE_NO_ROW, kResourceNoRowText,
                        [&] { return rdb()->update_duration(resource_id, duration); });
}

// Both variants are refused when no row has the id. No stored file is deleted here: rows with
// equal content share one copy, so the file may still be needed by another row.
bool RepoResource::remove(const std::string& resource_id, bool hard) {
    return guarded_edit("XResource::RepoResource::remove", RESOURCE_RULE_NO_ROW, kResourceNoRowText,
                        [&] { return hard ? rdb()->remove_hard(resource_id) : rdb()->remove_soft(resource_id); });
}

bool RepoResource::reset_all_resources_status() {
    return guarded("XResource::RepoResource::reset_all_resources_status", [&] { rdb()->reset_all_resources_status(); });
}

bool RepoResource::resource_find_all_with_md5_and_size(const std::string& md5, int64_t size,
                                                       std::vector<ResourceObject>& out) {
    return guarded("XResource::RepoResource::resource_find_all_with_md5_and_size", [&] { return rdb()->find_all_with_md5_and_size(md5, size, out); });
}

// ---------------------------------------------------------------------------------------------
// Adding a file

bool RepoResource::check_source(const std::u16string& path, std::string& source,
                                int64_t& size) {
    // The checks run from cheapest to most specific, and each sets its own status, so the caller
    // can return false without adding anything. Existence is tested before the folder test so that
    // a missing path gets the "not found" code. `size` is filled only when all of them pass.
    if (path.empty()) {
        set_error(RESOURCE_RULE_EMPTY_PATH, "错误的参数，文件路径为空");
        return false;
    }
    // The file functions used here take the narrow form. The wide original is still needed by the
    // callers for the row's display name.
    source = WideToAnsi(path);
    if (!path_exists(source)) {
        set_error(RESOURCE_RULE_NO_FILE, "未找到指定的资源文件");
        return false;
    }
    if (is_directory(source)) {
        set_error(RESOURCE_RULE_IS_FOLDER, "资源不能是一个目录");
        return false;
    }
    int error = 0;
    if (!file_size(source, size, error)) {
        set_error(error, "获取文件大小时发生错误");
        return false;
    }
    return true;
}

// Fails only for a file that cannot be opened or is empty. An undecided type is logged and the
// file is still added, with whatever refine_media_type makes of it.
bool RepoResource::media_type_of_new_file(const std::u16string& path, const std::string& source,
                                          std::string& type) {
    std::string head;
    int error = 0;
    if (!read_head(source, kHeadLength, head, error)) {
        OutputDebugPrintfW(u"无法打开资源文件:%s\n", path.c_str());
        set_error(RESOURCE_RULE_CANNOT_OPEN, open_failure_text(source, error));
        return false;
    }
    if (head.empty()) {
        OutputDebugPrintfW(u"插入资源失败，因为资源文件:%s是空的\n", path.c_str());
        set_error(RESOURCE_RULE_EMPTY_FILE, "资源文件" + source + "内容为空。");
        return false;
    }
    if (!detect_mime_type(head.data(), head.size(), File(source).name(), "", type)) {
        LogSite("Common", LOG_LEVEL_ERROR, kCreateFromFile)
            .write("无法判定MIME类型，将此资源的media_type置空");
    }
    type = refine_media_type(type, source, head);
    return true;
}

// The order is files first, row last, so that no row is inserted before its stored copy is in
// place. It runs inside create_from_file's guard, which is where an exception from the store ends
// up.
bool RepoResource::store_new_content(const std::u16string& path, const std::string& source,
                                     const std::string& stored_name,
                                     const std::string& thumb_folder,
                                     const std::string& thumb_data, ResourceObject& row,
                                     ResourceObject& out) {
    // Draws ids until one is free in the table, because the insert below needs an unused one.
    std::string id = make_object_id();
    while (rdb()->exists(id)) id = make_object_id();
    row.resource_id = id;

    const std::string target = join_path(resource_dir(), stored_name);
    bool copied = false;
    // The name is built from checksum and size, so a file already there is taken to hold the same
    // content. `copied` then stays false, which keeps the clean-up below from deleting a file this
    // call did not create.
    if (path_exists(target)) {
        LogSite("Common", LOG_LEVEL_WARN, kCreateFromFile)
            .writef("警告！在添加资源文件时候发现资源文件%s已经存在！跳过拷贝文件！",
                    target.c_str());
    } else {
        create_path(target, false);
        const int copy_error = copy_new_file(source, target);
        if (copy_error != 0) {
            report_copy_failure(*this, path, target, copy_error);
            return false;
        }
        copied = true;
    }

    std::string new_thumb;
    if (!thumb_data.empty()) {
        std::string thumb_path;
        bool made = false;
        // A thumbnail that cannot be saved does not stop the operation; the row is stored without
        // one. `made` separates a new picture file from one that was already there and may belong
        // to another row.
        if (save_thumbnail(join_path(thumb_folder, make_object_id()), thumb_data, thumb_path, &made)) {
            row.thumb_local_url = AnsiToUtf8(thumb_path);
            if (made) new_thumb = thumb_path;
        }
    }

    {
        // A row the store refused (a full disk, a lock) leaves none of the files made for it.
        OnUnwind remove_new_files([&] {
            std::error_code ignored;
            // Deletes just what this call created. An earlier stored copy or thumbnail may be in
            // use by other rows and has to stay.
            if (copied) fs::remove(fs::path(target), ignored);
            if (!new_thumb.empty()) fs::remove(fs::path(new_thumb), ignored);
        });
        rdb()->insert(row);
    }
    // Done after the insert, so a refused row leaves no ".svg" file behind. A failed copy does not
    // change the result.
    if (row.media_type == kSvgType) make_svg_copy(AnsiToWide(target), false);
    // Assigned last, so the caller's record is untouched on every failure path.
    out = row;
    return true;
}

// The source is checked and hashed, then looked up by checksum and size. Known content gets a new
// row that shares the stored file; new content is typed, copied and inserted. Read `out` and
// `did_exist` only after a true result: a failure leaves `out` alone, but may already have set
// `did_exist` to false.
bool RepoResource::create_from_file(const std::u16string& path, int32_t type_src,
                                    ResourceObject& out, bool& did_exist,
                                    const std::string& thumb_data) {
    reset_status();
    std::string source;
    int64_t size = 0;
    if (!check_source(path, source, size)) return false;
    // An unreadable file gives the empty checksum, which the look-up below refuses.
    const std::string checksum = ToLower(CMD5Checksum::GetFileMD5(source));
    // The stored name is the lower-case checksum directly followed by the decimal size, so a
    // 2048-byte file ends in "2048". add_equal_content gets this name passed in, and
    // detect_mime_type_and_save rebuilds it from the row; all must agree or the file is not found.
    const std::string stored_name = checksum + Int64ToString(size);

    const std::string thumb_folder = thumb_dir();
    // Created up front because either branch below may save a thumbnail into it.
    if (!is_directory(thumb_folder)) create_path(thumb_folder, true);

    // First guarded stretch: the look-up and the whole equal-content branch.
    bool found_equal = false;
    // A look-up that finds nothing returns true from the lambda, so false is left to mean failure.
    // `found_equal` then tells whether the work is already finished or the new-content path must
    // run.
    const bool equal_ok = guarded_step(kCreateFromFile, [&] {
        ResourceObject found;
        found_equal = rdb()->find_one_with_md5_and_size(checksum, size, found);
        if (!found_equal) return true;
        return add_equal_content(path, stored_name, thumb_folder, thumb_data, std::move(found),
                                 out);
    });
    if (!equal_ok) return false;
    if (found_equal) {
        did_exist = true;
        return true;
    }

    // New content.
    std::string type;
    if (!media_type_of_new_file(path, source, type)) return false;
    did_exist = false;

    ResourceObject row;
    row.create_time = row.modify_time = now_seconds();
    row.local_modified = true;
    row.media_type = type;
    row.remote_url = "";
    row.thumb_remote_url = "";
    row.md5_checksum = checksum;
    row.usn = 0;
    row.content_synced = row.content_pulling = row.content_pushing = false;
    // Just the last part of the caller's path is kept, as UTF-8. The stored file itself is named
    // by content, so this is where the user's file name survives.
    row.refer_name = WideToUtf8(name_part(path));
    row.type_src = type_src;
    row.size = size;

    // Second guarded stretch: the id, the copy, the thumbnail and the insert.
    return guarded_step(kCreateFromFile, [&] {
        return store_new_content(path, source, stored_name, thumb_folder, thumb_data, row, out);
    });
}

// `found` is taken by value because it is reused as the new row: its content fields stay and its
// identity and synchronisation fields are overwritten.
bool RepoResource::add_equal_content(const std::u16string& path, const std::string& stored_name,
                                     const std::string& thumb_folder,
                                     const std::string& thumb_data, ResourceObject found,
                                     ResourceObject& out) {
    const std::string stored = join_path(resource_dir(), stored_name);
    // The row exists but its file has gone. The caller's file has the same checksum and size, so
    // it can fill the gap for the old row and the new one alike.
    if (!path_exists(stored)) {
        LogSite("Common", LOG_LEVEL_WARN, kCreateFromFile)
            .writef("警告！在添加资源文件时候发现具有相同MD5和大小的资源对象但是文件%s不存在！"
                    "继续拷贝文件！",
                    stored.c_str());
        create_path(stored, false);
        const int copy_error = copy_new_file(WideToAnsi(path), stored);
        if (copy_error != 0) {
            report_copy_failure(*this, path, stored, copy_error);
            return false;
        }
    }
    // make_svg_copy does nothing when the ".svg" file exists, so calling it here just restores a
    // missing one.
    if (found.media_type == kSvgType) make_svg_copy(AnsiToWide(stored), false);

    std::string new_thumb;
    // A thumbnail that is recorded and still on disk wins over the caller's. The new picture is
    // used only when the field is empty or its file is gone. The field holds UTF-8, hence the
    // conversion before the file test.
    if (!thumb_data.empty() &&
        (found.thumb_local_url.empty() || !path_exists(Utf8ToAnsi(found.thumb_local_url)))) {
        std::string thumb_path;
        bool made = false;
        if (save_thumbnail(join_path(thumb_folder, make_object_id()), thumb_data, thumb_path, &made)) {
            found.thumb_local_url = AnsiToUtf8(thumb_path);
            if (made) new_thumb = thumb_path;
        }
    }

    // The new row shares the stored copy: the found row's type, media type and thumbnails are
    // kept, the caller's source kind is not used.
    ResourceObject row = std::move(found);
    // The new row needs its own id, or it would collide with the one it was copied from. The
    // fields that follow put it back to the state of a resource not yet synchronised: changed
    // locally, no remote address, usn 0 and no transfer under way.
    row.resource_id = make_object_id();
    row.create_time = row.modify_time = now_seconds();
    row.local_modified = true;
    row.remote_url = "";
    row.usn = 0;
    row.content_synced = row.content_pulling = row.content_pushing = false;
    row.refer_name = WideToUtf8(name_part(path));

    {
        // The stored copy is the found row's and stays; a thumbnail made for the refused row goes.
        OnUnwind remove_new_thumb([&] {
            std::error_code ignored;
            if (!new_thumb.empty()) fs::remove(fs::path(new_thumb), ignored);
        });
        rdb()->insert(row);
    }
    out = row;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Thumbnails and SVG copies

namespace {

// Whether `text` is Base64 through and through: alphabet characters, at most two "=" at the end,
// and a length that leaves no lone character. The decoder stops quietly at the first other
// character, which would save a cut or empty picture.
bool is_whole_base64(std::string_view text) {
    // Padding is stripped first, then the rest is judged. "QUJD" and "QUI=" pass, and so does the
    // unpadded "QUI". "QQ=" fails because 2 + 1 is not a multiple of 4, and "==" fails because
    // nothing is left.
    size_t end = text.size();
    int padding = 0;
    while (end > 0 && text[end - 1] == '=' && padding < 2) {
        --end;
        ++padding;
    }
    if (end == 0) return false;
    for (size_t i = 0; i < end; ++i) {
        const char c = text[i];
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                              (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!alphabet) return false;
    }
    // Each character carries 6 bits, so one left over after whole groups of four cannot make a
    // byte: 5 characters fail, while 6 or 7 are possible.
    if (end % 4 == 1) return false;
    return padding == 0 || (end + padding) % 4 == 0;
}

}  // namespace

// The picture is decoded, written under `temp_path`, hashed there and then renamed to checksum
// plus size plus ".png", so equal pictures share one file. False sets no status, since callers
// treat the thumbnail as optional. `made` is true only if a new file was put in place, which tells
// the caller what it may delete on failure.
bool RepoResource::save_thumbnail(const std::string& temp_path, const std::string& thumb_data,
                                  std::string& thumb_path, bool* made) {
    if (made) *made = false;
    // In "data:image/png;base64,QUJD" the payload starts 7 characters after the marker, the length
    // of "base64,", and decodes to the three bytes "ABC".
    const size_t marker = thumb_data.find("base64,");
    if (marker == std::string::npos) return false;  // not a Base64 data URL: nothing to save
    // An undecodable or empty picture records no thumbnail (a later save would upload it).
    if (!is_whole_base64(std::string_view(thumb_data).substr(marker + 7))) return false;
    const std::string bytes = Base64Decode(thumb_data.substr(marker + 7));
    if (bytes.empty()) return false;

    // An existing file under the temporary name is left alone, since the write would replace it
    // and the later steps would move or delete it.
    if (path_exists(temp_path)) return false;
    create_path(temp_path, false);

    if (vbase::WriteWholeFile(AnsiToWide(temp_path), bytes) == -1) return false;
    std::error_code ignored;
    int64_t size = 0;
    int error = 0;
    if (!file_size(temp_path, size, error)) {
        fs::remove(fs::path(temp_path), ignored);
        return false;
    }
    const std::string name =
        ToLower(CMD5Checksum::GetFileMD5(temp_path)) + Int64ToString(size) + ".png";
    const std::string final_path = join_path(thumb_dir(), name);
    if (!path_exists(final_path)) {
        // Both callers build `temp_path` inside the thumbnail folder, so this stays within one
        // folder and the picture appears under its final name complete.
        if (std::rename(temp_path.c_str(), final_path.c_str()) != 0) return false;
        if (made) *made = true;
    } else {
        // The same picture is already there; the temporary file is of no further use.
        fs::remove(fs::path(temp_path), ignored);
    }
    // Set on success only, in the narrow encoding of the file functions; callers convert it to
    // UTF-8 before it goes into a row.
    thumb_path = final_path;
    return true;
}

// `path` names the stored file, and the copy gets the same name with ".svg" added. With `deferred`
// true nothing is copied during the call, even if the file is already there. The result is true
// either way, so it says nothing about whether a copy was made.
bool RepoResource::make_svg_copy(const std::u16string& path, bool deferred) {
    const std::string source = WideToAnsi(path);
    create_path(source, false);
    if (!deferred) {
        const std::string copy = source + ".svg";
        // An existing copy is kept, which makes repeated calls harmless. The error is dropped
        // because the copy is an extra beside the stored file.
        if (!path_exists(copy)) (void)copy_new_file(source, copy);
        return true;
    }
    // The file may not have arrived yet: look again on the UI thread until it has.
    vbase::ThreadRegistry::PostDelayedTo(
        0,
        [path] {
            // The task captures the path by value and no repository object, so it does not depend
            // on one still being alive when it runs. A missing file posts the next look after
            // another delay; once the file is there, the direct form makes the copy and the chain
            // ends.
            if (!path_exists(WideToAnsi(path))) {
                make_svg_copy(path, true);
            } else {
                make_svg_copy(path, false);
            }
        },
        svg_copy_delay());
    return true;
}

// ---------------------------------------------------------------------------------------------
// Types

bool RepoResource::detect_mime_type_and_size(const std::string& path, std::string& type,
                                             int64_t& size) {
    // `path` comes in as UTF-8 and is converted for the file functions. `size` is filled first and
    // stays filled even if the type detection fails afterwards.
    reset_status();
    const std::string local = Utf8ToAnsi(path);
    int error = 0;
    if (!file_size(local, size, error)) {
        set_error(error, "获取文件大小时发生错误");
        return false;
    }
    bool is_picture = false;
    // Pictures are settled by their own test, and its type is returned as it is, without the head
    // read or refine_media_type. Everything else goes through the sniffer below.
    std::string picture = detect_image_type(local, is_picture);
    if (is_picture) {
        type = picture;
        return true;
    }
    std::string head;
    if (!read_head(local, kHeadLength, head, error)) {
        LogSite("Common", LOG_LEVEL_ERROR, "XResource::RepoResource::detect_mime_type_and_size")
            .writef("无法打开资源文件:%s\n", path.c_str());
        set_error(RESOURCE_RULE_CANNOT_OPEN, open_failure_text(path, error));
        return false;
    }
    // The sniffer's verdict is ignored, because refine_media_type gets its chance in any case. An
    // empty file is not refused here, unlike in create_from_file.
    std::string sniffed;
    (void)detect_mime_type(head.data(), head.size(), name_part(local), "", sniffed);
    type = refine_media_type(sniffed, local, head);
    return true;
}

// Finds the type of a stored resource from its row and file. Despite the name, nothing is written
// to the row: the type goes back through `type`, and saving it is left to the caller.
bool RepoResource::detect_mime_type_and_save(const std::string& resource_id,
                                             const std::string& refer_name, std::string& type) {
    static const char kFunction[] = "XResource::RepoResource::detect_mime_type_and_save";
    reset_status();
    ResourceObject row;
    const bool found = guarded_step(kFunction, [&] { return rdb()->find_one(resource_id, row); });
    if (!found) {
        // A store that could not answer keeps its failure; only a missing row is 903081.
        if (status().ok() || resource_id.empty()) set_error(RESOURCE_RULE_NO_ROW, kResourceNoRowText);
        return false;
    }
    // A name given by the caller takes precedence over the one in the row; it is handed to the
    // sniffer along with the file's first bytes.
    const std::string name = refer_name.empty() ? row.refer_name : refer_name;
    // Lower-casing the checksum matches the way create_from_file names stored files, so a row
    // holding upper-case digits still leads to its file.
    const std::string stored =
        join_path(resource_dir(), ToLower(row.md5_checksum) + Int64ToString(row.size));
    if (!path_exists(stored)) {
        LogSite("Common", LOG_LEVEL_ERROR, kFunction)
            .writef("无法打开资源文件%s查看它的mime类型，因为文件不存在。\n", stored.c_str());
        set_error(RESOURCE_RULE_CANNOT_OPEN,
                  "无法打开资源文件" + stored + "查看它的mime类型，因为文件不存在。");
        return false;
    }
    std::string head;
    int error = 0;
    if (!read_head(stored, kHeadLength, head, error)) {
        LogSite("Common", LOG_LEVEL_ERROR, kFunction)
            .writef("无法打开资源文件:%s\n", stored.c_str());
        set_error(RESOURCE_RULE_CANNOT_OPEN, open_failure_text(stored, error));
        return false;
    }
    if (head.empty()) {
        LogSite("Common", LOG_LEVEL_ERROR, kFunction).writef("资源文件:%s是空的\n", stored.c_str());
        set_error(RESOURCE_RULE_EMPTY_FILE, "资源文件" + stored + "内容为空。");
        return false;
    }
    std::string sniffed;
    // `type` is assigned even when the sniffer did not settle on one. That case returns false
    // without setting an error here, so a false result with an OK status means the type is
    // undecided, not that the file could not be read.
    const bool settled = detect_mime_type(head.data(), head.size(), name, "", sniffed);
    type = sniffed;
    return settled;
}

}  // namespace XResource
