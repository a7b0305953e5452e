// The current user, the data folder, the user's folders and the web API host.

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/file_util.h"
#include "base/logger.h"
#include "base/string_helpers.h"
#include "model/mexports.h"
#include "model/mexports_internal.h"
#include "model/user_turns.h"

namespace {

// The signed-out user.
const char kSignedOutUserId[] = "-100";

// Keeps the selected user and the setting `uid` in step when two threads select at once.
std::mutex g_select_mutex;

std::mutex g_host_mutex;
std::string g_host;  // guarded by g_host_mutex

// Moves of the data folder asked for and not yet ended, oldest first, each with its turn until
// it runs.
struct BookedMove {
    uint64_t serial = 0;
    std::string new_dir;
    std::shared_ptr<UserTurn> turn;
    bool running = false;
};
std::mutex g_moves_mutex;
std::deque<BookedMove> g_booked_moves;  // guarded by g_moves_mutex
uint64_t g_move_serial = 0;             // guarded by g_moves_mutex

// The booked move to `new_dir` that has not begun, now begun: its serial and turn. A move nobody
// booked gets a turn now, and is listed while it runs all the same.
std::pair<uint64_t, std::shared_ptr<UserTurn>> begin_move(const std::string& new_dir) {
    std::lock_guard<std::mutex> lock(g_moves_mutex);
    for (BookedMove& move : g_booked_moves) {
        if (move.running || move.new_dir != new_dir) continue;
        move.running = true;
        return {move.serial, std::move(move.turn)};
    }
    BookedMove move{++g_move_serial, new_dir, nullptr, true};
    g_booked_moves.push_back(move);
    return {move.serial, take_user_turn()};
}

void end_move(uint64_t serial) {
    std::lock_guard<std::mutex> lock(g_moves_mutex);
    for (auto it = g_booked_moves.begin(); it != g_booked_moves.end(); ++it) {
        if (it->serial != serial) continue;
        g_booked_moves.erase(it);
        return;
    }
}

std::shared_ptr<UserTurn> unbook_move(const std::string& new_dir) {
    std::lock_guard<std::mutex> lock(g_moves_mutex);
    for (auto it = g_booked_moves.begin(); it != g_booked_moves.end(); ++it) {
        if (it->running || it->new_dir != new_dir) continue;
        std::shared_ptr<UserTurn> turn = std::move(it->turn);
        g_booked_moves.erase(it);
        return turn;
    }
    return nullptr;
}

// Runs `work` in `turn`, then lets the next turn go.
template <class Work>
bool in_turn(const std::shared_ptr<UserTurn>& turn, Work&& work) {
    if (turn) turn->wait();
    bool done = false;
    {
        std::lock_guard<std::mutex> lock(g_select_mutex);
        done = work(model_instance());
    }
    if (turn) turn->end();
    return done;
}

bool select_user(ModelInstance* instance, const std::string& user_id, bool rebuild) {
    const std::string id = user_id.empty() ? std::string(kSignedOutUserId) : user_id;
    if (instance == nullptr) return false;
    if (!(rebuild ? instance->reload_user(id) : instance->switch_user(id))) return false;
    save_setting(instance->settings().save_user_id, id);
    return true;
}

bool sign_out_now(ModelInstance* instance) {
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

}  // namespace

namespace MExports {

bool set_user_id(const std::string& user_id) { return set_user_id(user_id, take_user_turn()); }

bool set_user_id(const std::string& user_id, const std::shared_ptr<UserTurn>& turn) {
    return in_turn(turn, [&](ModelInstance* instance) { return select_user(instance, user_id, false); });
}

bool reload_user_id(const std::string& user_id) {
    return in_turn(take_user_turn(),
                   [&](ModelInstance* instance) { return select_user(instance, user_id, true); });
}

bool sign_out() { return sign_out(take_sign_out_turn()); }

bool sign_out(const std::shared_ptr<UserTurn>& turn) { return in_turn(turn, sign_out_now); }

std::shared_ptr<UserTurn> take_sign_out_turn() {
    std::shared_ptr<UserTurn> turn = take_user_turn();
    if (ModelInstance* instance = model_instance()) {
        instance->hold_back_stores();
        turn->on_end([instance] { instance->let_stores_go(); });
    }
    return turn;
}

std::string release_user() {
    ModelInstance* instance = model_instance();
    std::lock_guard<std::mutex> lock(g_select_mutex);
    return instance ? instance->release_user() : std::string();
}

void book_data_move(const std::string& new_dir) {
    std::lock_guard<std::mutex> lock(g_moves_mutex);
    g_booked_moves.push_back(BookedMove{++g_move_serial, new_dir, take_user_turn(), false});
}

void drop_data_move(const std::string& new_dir) {
    if (std::shared_ptr<UserTurn> turn = unbook_move(new_dir)) turn->end();
}

std::vector<std::string> booked_data_moves() {
    std::lock_guard<std::mutex> lock(g_moves_mutex);
    std::vector<std::string> folders;
    for (const BookedMove& move : g_booked_moves) folders.push_back(move.new_dir);
    return folders;
}

bool run_data_move(const std::string& new_dir, const std::function<bool()>& work) {
    const auto [serial, turn] = begin_move(new_dir);
    return in_turn(turn, [&](ModelInstance* instance) {
        const std::string id = instance ? instance->release_user() : std::string();
        bool done = false;
        try {
            done = work();
        } catch (const std::exception& e) {
            LogSite("Common", LOG_LEVEL_ERROR, "MExports::run_data_move").write(e.what());
        }
        // The user in effect, not the one on disk: a refused save of `uid` left the earlier one there.
        if (!id.empty() && instance->reload_user(id)) save_setting(instance->settings().save_user_id, id);
        // Listed until the setting names the folder it leaves in effect.
        end_move(serial);
        return done;
    });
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
