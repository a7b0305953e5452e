#include "base/config/user_info_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <mutex>

#include "base/config/config_file_util.h"
#include "base/debug_output.h"
#include "base/logger.h"
#include "base/styled_json.h"
#include "platform/damaged_file.h"
#include "platform/private_files.h"

namespace {

std::recursive_mutex g_lock;
Json::Value g_record;  // protected by g_lock

}  // namespace

std::string UserInfoStore::path() { return config_file::path_of(kFileName); }

Json::Value UserInfoStore::signed_out_record() {
    Json::Value r(Json::objectValue);
    r["user_id"] = kSignedOutUserId;
    r["access_token"] = "7A3E0C4D-9B21-4F6E-A8D7-35C1E9B04F2A";
    r["avatar"] = "";
    r["driver_code"] = "c6d81f0a4e27b593d0a1f6c84e2b7930";
    r["expires_in"] = 0;
    r["expiretime"] = 0;
    r["id"] = kSignedOutUserId;
    r["mobile"] = "";
    r["nickname"] = "";
    r["package_name"] = "";
    r["username"] = "";
    r["platform"] = "win";
    r["score"] = 0;
    r["uuid"] = "";
    r["first_login"] = 0;
    return r;
}

bool UserInfoStore::load() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    const std::string file = path();
    std::string text;
    const config_file::FileState state = config_file::read_settings_file(file, text);
    // Damaged (kept aside and reported): the held value stays, and the first get() gives the
    // signed-out record.
    if (state == config_file::FileState::kDamaged) return false;
    if (state == config_file::FileState::kMissing) {
        try {
            apply_signed_out_defaults();
        } catch (const std::exception&) {
            g_record = signed_out_record();
            save();
        }
        if (config_file::read_settings_file(file, text) != config_file::FileState::kText) return false;
    }
    if (text.empty()) return false;
    Json::Value parsed;
    std::string errors;
    const bool parsed_ok = config_file::parse(text, parsed, errors);
    // A record that does not parse gives way to the signed-out one: keep it, and say why.
    if (!parsed_ok) config_file::keep_damaged(file, "not JSON: " + errors);
    try {
        if (parsed_ok) g_record = parsed;
        apply_signed_out_defaults();
    } catch (const std::exception& e) {
        OutputDebugPrintf("用户的配置有误:%s", e.what());
        if (parsed_ok) config_file::keep_damaged(file, std::string("unusable record: ") + e.what());
        config_file::remove_file(file);
        return false;
    }
    return true;
}

Json::Value UserInfoStore::get() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (!g_record.isObject()) {
        g_record = Json::Value(Json::objectValue);
        apply_signed_out_defaults();
    }
    return g_record;
}

bool UserInfoStore::set(const Json::Value& record) {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_record = record;
    return save();
}

namespace {

// Overwrites the token's bytes in the file with an empty text and blanks, so that the file keeps
// its size and every other member; true when the file then holds no token. A link to the user's
// own file is blanked in the file it names, where the token is.
bool blank_token_in_place(const std::string& link_or_file) {
    struct stat st;
    if (::lstat(link_or_file.c_str(), &st) != 0) return errno == ENOENT;
    const std::string file = S_ISLNK(st.st_mode) ? platform::SettingsWriteTarget(link_or_file) : link_or_file;
    if (file.empty() || ::lstat(file.c_str(), &st) != 0) return false;
    std::string text;
    std::string damage;
    if (!S_ISREG(st.st_mode) || !platform::ReadSettingsText(file, text, damage)) return false;
    // The reader the load uses, which also keeps each value's place in the text.
    Json::Value root;
    if (!config_file::parse(text, root) || !root.isObject()) return false;
    const Json::Value* token = root.find("access_token", "access_token" + 12);
    if (!token || (token->isString() && token->asString().empty())) return true;
    const ptrdiff_t start = token->getOffsetStart();
    const ptrdiff_t limit = token->getOffsetLimit();
    if (!token->isString() || start < 0 || limit - start < 2 || static_cast<size_t>(limit) > text.size() ||
        text[start] != '"' || text[limit - 1] != '"')
        return false;
    const std::string blank = "\"\"" + std::string(static_cast<size_t>(limit - start - 2), ' ');
    const int fd = ::open(file.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = ::pwrite(fd, blank.data(), blank.size(), start) == static_cast<ssize_t>(blank.size()) &&
                         ::fsync(fd) == 0;
    return ::close(fd) == 0 && written;
}

}  // namespace

bool UserInfoStore::blank_access_token() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    Json::Value record = get();
    if (!record.isObject() || !record.isMember("access_token")) return true;
    record["access_token"] = "";
    g_record = record;
    const std::string file = path();
    if (platform::WritePrivateFile(file, styled_json(g_record))) return true;
    const std::string why = std::strerror(errno);
    std::string outcome;
    if (blank_token_in_place(file)) {
        outcome = "已就地清除文件中的访问令牌";
    } else if (::unlink(file.c_str()) == 0 || errno == ENOENT) {
        outcome = "已删除该文件";
    } else {
        outcome = std::string("删除该文件失败：") + std::strerror(errno);
    }
    LogSite("Common", LOG_LEVEL_ERROR, "UserInfoStore::blank_access_token")
        .write("退出登录时写入用户配置失败（" + why + "），" + outcome + "：" + file);
    return false;
}

bool UserInfoStore::save() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    if (g_record.isNull()) return false;
    return config_file::write_all(path(), styled_json(g_record));
}

void UserInfoStore::apply_signed_out_defaults() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    // On a value that is neither null nor an object these lookups throw Json::LogicError.
    const Json::Value* user_id = static_cast<const Json::Value&>(g_record).find("user_id", "user_id" + 7);
    if (user_id && user_id->asInt() >= 0) return;
    const Json::Value defaults = signed_out_record();
    for (const std::string& name : defaults.getMemberNames()) g_record[name] = defaults[name];
    save();
}

void UserInfoStore::reset_for_testing() {
    std::lock_guard<std::recursive_mutex> hold(g_lock);
    g_record = Json::Value();
}
