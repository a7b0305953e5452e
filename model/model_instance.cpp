/*
 * Builds all of one user's stores, installs them as a single shared pointer and hands out
 * snapshots of it. switch_mutex_ is held through a whole select or release, stores_mutex_ just
 * long enough to copy, replace or count; where both are needed, switch_mutex_ is taken first.
 * Outside readers go through stores(), which obeys the hold-back count and the thread's view,
 * while select uses installed(), which ignores both. The process-wide instance is published once
 * through an atomic pointer.
 */
#include "model/model_instance.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <thread>
#include <utility>
#include <vector>

#include "base/logger.h"
#include "model/mexports_internal.h"

std::shared_ptr<const UserStores> UserStores::build(const std::string& data_dir, const std::string& id,
                                                    const std::string& bill_icon_dir) {
    // Each database is made before the repositories that take it. If a constructor throws, `s` is
    // the sole owner of the unfinished set and its members go with it.
    auto s = std::make_shared<UserStores>();
    s->user_id = id;
    s->note_db = std::make_shared<Kesto::DataBase>(data_dir, id);
    s->repo_note_fs = std::make_shared<Kesto::RepoNoteFs>(data_dir, id, s->note_db);
    s->resource_db = std::make_shared<XResource::ResourceDB>(data_dir, id);
    s->repo_resource = std::make_shared<XResource::RepoResource>(data_dir, id, s->resource_db);
    s->todo_db = std::make_shared<TodoDB>(data_dir, id);
    s->repo_category = std::make_shared<RepoCategory>(s->todo_db);
    s->repo_tags = std::make_shared<RepoTags>(s->todo_db);
    s->repo_templates = std::make_shared<RepoTemplates>(s->todo_db);
    s->repo_todo_item = std::make_shared<RepoTodoItem>(s->todo_db);
    s->clockin_db = std::make_shared<ClockInDB>(data_dir, id);
    s->clock_repo = std::make_shared<ClockOtherRepo>(s->clockin_db);
    s->bill_db = std::make_shared<CBillDB>(data_dir, id, bill_icon_dir);
    s->bill_repo = std::make_shared<CBillDBRepo>(s->bill_db);
    return s;
}

namespace {

void log_switch_failure(const std::string& id, const std::string& previous,
                        const std::string& why) {
    LogSite("Common", LOG_LEVEL_ERROR, "ModelInstance::switch_user")
        .write("切换用户[" + id + "]失败，仍使用用户[" + previous + "]:" + why);
}

}  // namespace

bool ModelInstance::switch_user(const std::string& id) { return select(id, false); }

bool ModelInstance::reload_user(const std::string& id) { return select(id, true); }

std::string ModelInstance::release_user() {
    // Held through the wait below, so no switch can install new stores before the old ones are
    // gone. The calling thread must hold no snapshot itself, or the wait never ends.
    std::lock_guard<std::mutex> one_switch(switch_mutex_);
    std::shared_ptr<const UserStores> previous;
    {
        std::lock_guard<std::mutex> lock(stores_mutex_);
        previous.swap(stores_);
    }
    if (!previous) return std::string();
    const std::string id = previous->user_id;
    // Readers may hold a single member rather than the whole value: wait for each of them.
    const std::vector<std::weak_ptr<const void>> held = {
        previous, previous->note_db, previous->todo_db, previous->resource_db, previous->repo_note_fs,
        previous->repo_resource, previous->repo_category, previous->repo_tags, previous->repo_templates,
        previous->repo_todo_item, previous->clockin_db, previous->clock_repo, previous->bill_db,
        previous->bill_repo};
    // Gives up this function's own reference; the weak pointers in `held` keep nothing alive, so
    // they can now expire.
    previous.reset();
    for (const auto& object : held) {
        while (!object.expired()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return id;
}

bool ModelInstance::select(const std::string& id, bool rebuild) {
    std::lock_guard<std::mutex> one_switch(switch_mutex_);
    // Read past the hold-back: through stores() a switch to the same id during a sign-out would
    // see no user and build again.
    std::shared_ptr<const UserStores> previous = installed();
    const std::string previous_id = previous ? previous->user_id : std::string();
    // With "12345" selected, switch_user("12345") ends here without a build, while
    // reload_user("12345") goes on.
    if (!rebuild && previous && previous->user_id == id) return true;

    std::shared_ptr<const UserStores> fresh;
    // The data folder is asked anew: a move of it changes it between two builds.
    const std::string data_dir = setting_text(settings_.user_data_dir);
    const std::string bill_icon_dir = setting_text(settings_.bill_icon_dir);
    // Whatever a constructor throws, the user's stores are incomplete: a failed switch.
    try {
        fresh = UserStores::build(data_dir, id, bill_icon_dir);
    } catch (const std::exception& e) {
        log_switch_failure(id, previous_id, e.what());
        return false;
    } catch (...) {
        log_switch_failure(id, previous_id, "unknown exception");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(stores_mutex_);
        // `previous` still owns the old value, so no database is closed while readers wait for
        // this lock.
        stores_ = std::move(fresh);
    }
    // `previous` goes here unless an operation still holds a snapshot of it.
    return true;
}

std::string ModelInstance::user_id() const {
    std::shared_ptr<const UserStores> current = stores();
    return current ? current->user_id : std::string();
}

namespace {
// Every thread starts with kCurrent; a view set on one thread has no effect on another.
thread_local StoreView t_store_view = StoreView::kCurrent;
}  // namespace

ScopedStoreView::ScopedStoreView(StoreView view) : previous_(t_store_view) { t_store_view = view; }

ScopedStoreView::~ScopedStoreView() { t_store_view = previous_; }

std::shared_ptr<const UserStores> ModelInstance::stores() const {
    const StoreView view = t_store_view;
    std::lock_guard<std::mutex> lock(stores_mutex_);
    // With held_back_ at 1, a kCurrent thread gets null and a kInstalled thread gets stores_; at 0
    // both get stores_.
    return held_back_ > 0 && view != StoreView::kInstalled ? nullptr : stores_;
}

std::shared_ptr<const UserStores> ModelInstance::installed() const {
    std::lock_guard<std::mutex> lock(stores_mutex_);
    return stores_;
}

void ModelInstance::hold_back_stores() {
    std::lock_guard<std::mutex> lock(stores_mutex_);
    // A count, not a flag: with two overlapping sign-outs it goes 1, 2, 1, 0, and the stores stay
    // hidden until the second one ends.
    ++held_back_;
}

void ModelInstance::let_stores_go() {
    std::lock_guard<std::mutex> lock(stores_mutex_);
    if (held_back_ > 0) --held_back_;
}

namespace {
std::atomic<ModelInstance*> g_instance{nullptr};
}  // namespace

void init_model_instance(ModelSettings settings) {
    auto fresh = std::make_unique<ModelInstance>(std::move(settings));
    ModelInstance* expected = nullptr;
    // Only the first caller finds null here. A later one leaves the pointer alone, and its own
    // `fresh` is deleted on return.
    if (!g_instance.compare_exchange_strong(expected, fresh.get(), std::memory_order_acq_rel)) {
        LogSite("Common", LOG_LEVEL_ERROR, "init_model_instance")
            .write("错误！不能重复调用初始化模型对象的接口，请检查逻辑。");
        return;
    }
    fresh.release();  // lives until the process ends
    // The statistics store is made ready on its own thread (post_app_running_statistic): a
    // stat.db held by another process must not hold the start.
}

ModelInstance* model_instance() { return g_instance.load(std::memory_order_acquire); }

const ModelSettings& current_model_settings() {
    // Static, so the returned reference stays valid after the call.
    static const ModelSettings none;
    const ModelInstance* instance = model_instance();
    return instance ? instance->settings() : none;
}

std::string setting_text(const std::function<std::string()>& setting) {
    // Calling an empty std::function would throw std::bad_function_call, hence the test.
    return setting ? setting() : std::string();
}

void save_setting(const std::function<void(const std::string&)>& setting, const std::string& value) {
    if (setting) setting(value);
}
