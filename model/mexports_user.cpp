// The current user, the data folder, the user's folders and the web API host.

#include <exception>
#include <functional>
#include <mutex>

#include "base/file_util.h"
#include "base/logger.h"
#include "base/string_helpers.h"
#include "model/mexports.h"
#include "model/mexports_internal.h"

namespace {

// The signed-out user.
const char kSignedOutUserId[] = "-100";

// Keeps the selected user and the setting `uid` in step when two threads select at once.
std::mutex g_select_mutex;

std::mutex g_host_mutex;
std::string g_host;  // guarded by g_host_mutex

}  // namespace

namespace MExports {

bool set_user_id(const std::string& user_id) {
    const std::string id = user_id.empty() ? std::string(kSignedOutUserId) : user_id;
    ModelInstance* instance = model_instance();
    std::lock_guard<std::mutex> lock(g_select_mutex);
    if (instance == nullptr || !instance->switch_user(id)) return false;
    save_setting(instance->settings().save_user_id, id);
    return true;
}

bool reload_user_id(const std::string& user_id) {
    const std::string id = user_id.empty() ? std::string(kSignedOutUserId) : user_id;
    ModelInstance* instance = model_instance();
    std::lock_guard<std::mutex> lock(g_select_mutex);
    if (instance == nullptr || !instance->reload_user(id)) return false;
    save_setting(instance->settings().save_user_id, id);
    return true;
}

bool sign_out() {
    ModelInstance* instance = model_instance();
    std::lock_guard<std::mutex> lock(g_select_mutex);
    if (instance == nullptr) return false;
    if (instance->switch_user(kSignedOutUserId)) {
        save_setting(instance->settings().save_user_id, kSignedOutUserId);
        return true;
    }
    // The signed-out window never goes on with the last user's data.
    const std::string released = instance->release_user();
    LogSite("Common", LOG_LEVEL_ERROR, "MExports::sign_out")
        .write("退出登录未能切换到用户[-100]，已释放用户[" + released + "]");
    return false;
}

std::string release_user() {
    ModelInstance* instance = model_instance();
    std::lock_guard<std::mutex> lock(g_select_mutex);
    return instance ? instance->release_user() : std::string();
}

bool with_user_released(const std::function<bool()>& work) {
    ModelInstance* instance = model_instance();
    std::lock_guard<std::mutex> lock(g_select_mutex);
    const std::string id = instance ? instance->release_user() : std::string();
    bool done = false;
    try {
        done = work();
    } catch (const std::exception& e) {
        LogSite("Common", LOG_LEVEL_ERROR, "MExports::with_user_released").write(e.what());
    }
    // The user in effect, not the one on disk: a refused save of `uid` left the earlier one there.
    if (!id.empty() && instance->reload_user(id)) save_setting(instance->settings().save_user_id, id);
    return done;
}

bool set_app_data_dir(const std::string& folder) {
    LogSite("Common", LOG_LEVEL_INFO, "MExports::set_app_data_dir")
        .writef("用户数据目录:%s", folder.c_str());
    const ModelSettings& settings = current_model_settings();
    if (!settings.save_user_data_dir) return false;
    const std::string previous = setting_text(settings.user_data_dir);
    // Created only once it is the setting: a refused folder is not left behind.
    if (settings.save_user_data_dir(folder)) {
        create_path(folder, true);
        return true;
    }
    // The next start reads the old folder from the file: the running program keeps it too, or
    // what it writes from now on would sit where nothing opens it after a restart.
    if (setting_text(settings.user_data_dir) != previous) settings.save_user_data_dir(previous);
    LogSite("Common", LOG_LEVEL_ERROR, "MExports::set_app_data_dir")
        .write("用户数据目录未能保存，仍使用目录[" + previous + "]");
    return false;
}

std::string get_app_thumb_dir() {
    auto repo = model_internal::current(&UserStores::repo_resource);
    return repo ? repo->thumb_dir() : std::string();
}

std::string get_app_resource_dir() {
    auto repo = model_internal::current(&UserStores::repo_resource);
    return repo ? repo->resource_dir() : std::string();
}

bool set_host(const std::string& host, ModelError& error) {
    if (SplitString(host, ":").size() != 2) {
        error = ModelError(1, "不是一个合法的host，必须是“域名:端口”或“IP地址:端口”的格式");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(g_host_mutex);
        g_host = host;
    }
    error = ModelError(0, "OK");
    return true;
}

std::string get_host() {
    std::lock_guard<std::mutex> lock(g_host_mutex);
    return g_host;
}

}  // namespace MExports
