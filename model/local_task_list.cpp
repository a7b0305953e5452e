#include "model/local_task_list.h"

#include <cerrno>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "model/mexports.h"
#include "model/model_instance.h"
#include "platform/damaged_file.h"
#include "platform/private_files.h"
#include "storage/model_helpers.h"
#include "storage/record_common.h"

std::string local_task_list_path() {
    return join_path(setting_text(current_model_settings().app_data_dir), "local_task_list.json");
}

namespace {

// The list the content of the file at `path` holds: its array (entries count by their text form),
// or the empty array. A file that is empty, not JSON (cut short, say) or holds no array is kept
// aside and reported before it gives way: what a reader makes of part of it is never taken, nor
// written back.
Json::Value parse_list(const std::string& path, const std::string& content) {
    Json::Value document;
    std::string damage;
    if (content.empty()) {
        damage = "empty file";
    } else if (Json::Reader reader; !reader.parse(content, document)) {
        damage = "not JSON: " + reader.getFormattedErrorMessages();
    } else if (!document.isArray()) {
        damage = "not a list";
    }
    if (damage.empty()) return document;
    platform::KeepDamagedFileOnce(path, damage);
    return Json::Value(Json::arrayValue);
}

// Replaces the file with the document; false (with errno kept) when it cannot be written. A
// kill at any moment leaves either the previous list or the new one, never a partial file, and
// the temporary file names its writer, so that the next start can tell it is left over.
bool write_list(const std::string& path, const Json::Value& document, int& error_number) {
    errno = 0;
    if (!platform::WritePrivateFile(path, styled_json(document))) {
        error_number = errno;
        return false;
    }
    return true;
}

// Each read-modify-write of the file is one step for the other threads of the process. The read
// under it never waits (no pipe or device is read, nor more than the bound), so neither do they.
std::mutex& list_mutex() {
    static std::mutex mutex;
    return mutex;
}

// The stores' invalid-parameter code.
constexpr int32_t kInvalidTaskId = 4;

std::string errno_text(int error_number) { return std::to_string(error_number); }

// What the list's file holds, read through the settings reader: never waiting on a pipe, never
// more than a list the page can hand over, never another user's file (which is set aside and
// counts as missing, like a folder there). kOpened with the content (an empty file too); kMissing;
// or kUnopened with errno set (an unreadable file).
enum class ListFile { kOpened, kMissing, kUnopened };

ListFile read_list_file(const std::string& path, std::string& content) {
    std::string reason;
    if (platform::ReadSettingsText(path, content, reason)) return ListFile::kOpened;
    if (reason.empty()) return ListFile::kMissing;
    if (reason == platform::kEmptyFileReason) {
        content.clear();
        return ListFile::kOpened;
    }
    return ListFile::kUnopened;
}

// Runs `step(path)` under the list's lock; a standard exception becomes (2, `failure_text` + its
// text). True when `error` stays OK.
template <class Step>
bool list_step(ModelError& error, const char* failure_text, Step&& step) {
    error = ModelError(0, "OK");
    try {
        const std::lock_guard<std::mutex> lock(list_mutex());
        step(local_task_list_path());
    } catch (const std::exception& e) {
        error = ModelError(2, std::string(failure_text) + e.what());
    }
    return error.code == 0;
}

bool valid_task_id(const std::string& task_id, ModelError& error) {
    if (ids_are_utf8({&task_id})) return true;
    error = ModelError(kInvalidTaskId, kIdNotUtf8);
    return false;
}

}  // namespace

namespace MExports {

bool local_task_list_insert(const std::string& task_id, ModelError& error) {
    if (!valid_task_id(task_id, error)) return false;
    return list_step(error, "在写入任务列表文件时发生异常：", [&](const std::string& path) {
        std::string content;
        // Only a missing list counts as empty: one that is there but cannot be read keeps the
        // user's entries, so it is never replaced.
        const ListFile file = read_list_file(path, content);
        if (file == ListFile::kUnopened) {
            error = ModelError(3, "在打开要读取的文件时发生错误：" + errno_text(errno));
            return;
        }
        Json::Value list = file == ListFile::kOpened ? parse_list(path, content) : Json::Value(Json::arrayValue);
        bool present = false;
        for (const Json::Value& element : list) {
            if (element.asString() == task_id) {
                present = true;
                break;
            }
        }
        if (!present) list.append(Json::Value(task_id));

        int error_number = 0;
        if (!write_list(path, list, error_number)) {
            error = ModelError(1, "写入任务列表文件时发生错误,文件无法打开：" +
                                      errno_text(error_number));
        }
    });
}

bool local_task_list_remove(const std::string& task_id, ModelError& error) {
    if (!valid_task_id(task_id, error)) return false;
    return list_step(error, "在处理任务列表文件时发生异常：", [&](const std::string& path) {
        std::string content;
        switch (read_list_file(path, content)) {
            case ListFile::kMissing:
                return;
            case ListFile::kUnopened:
                error = ModelError(3, "在打开要读取的文件时发生错误：" + errno_text(errno));
                return;
            case ListFile::kOpened:
                break;
        }
        if (content.empty()) {
            parse_list(path, content);  // the empty file stays, kept and reported
            return;
        }

        const Json::Value list = parse_list(path, content);
        Json::Value kept(Json::arrayValue);
        for (const Json::Value& element : list) {
            if (element.asString() != task_id) kept.append(element);
        }

        int error_number = 0;
        if (!write_list(path, kept, error_number)) {
            error = ModelError(1, "写入任务列表文件时发生错误,文件无法打开：" +
                                      errno_text(error_number));
        }
    });
}

bool local_task_list_read(std::vector<std::string>& ids, ModelError& error) {
    return list_step(error, "在读取任务列表文件时发生异常：", [&](const std::string& path) {
        std::string content;
        switch (read_list_file(path, content)) {
            case ListFile::kMissing:
                error = ModelError(1, "文件不存在");
                return;
            case ListFile::kUnopened:
                error = ModelError(3, "在打开要读取的任务列表文件时发生错误：" + errno_text(errno));
                return;
            case ListFile::kOpened:
                break;
        }

        for (const Json::Value& element : parse_list(path, content)) ids.push_back(element.asString());
    });
}

}  // namespace MExports
