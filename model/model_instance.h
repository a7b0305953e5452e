#pragma once
// ModelInstance: the current user and every database and repository of that user's data.
//
// Usage (start-up, then any thread):
//   init_model_instance(settings);                    // once, on the main thread
//   MExports::set_user_id("12345");                   // builds the thirteen stores of "12345"
//   auto notes = model_instance()->repo_note_fs();    // null until a user is selected
//
// A user's stores are built together into one UserStores value, which then replaces the
// previous user's value in a single step. Readers take a snapshot (a shared pointer) of the
// whole value or of one member and keep it for the length of their call, so an operation always
// finishes against the stores it started with while the user changes on another thread; the
// previous user's objects go when their last snapshot does.
//
// Switching users is serialised: the id is compared, the new stores are built (outside the
// snapshot lock, so readers never wait for a build) and swapped in. A store that cannot be built
// leaves the previous user selected, writes one error record and makes switch_user false; the
// same id can then be selected again.
//
// Thread: any.

#include <memory>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>

#include "accounts/bill_db.h"
#include "accounts/bill_repo.h"
#include "checkin/clock_repo.h"
#include "checkin/clockin_db.h"
#include "model/model_settings.h"
#include "storage/note_db.h"
#include "storage/repo_note_fs.h"
#include "storage/repo_resource.h"
#include "storage/resource_db.h"
#include "todo/repo_category.h"
#include "todo/repo_tags.h"
#include "todo/repo_templates.h"
#include "todo/repo_todo_item.h"
#include "todo/todo_db.h"

// One user's objects; never changed once built.
struct UserStores {
    std::string user_id;
    std::shared_ptr<Kesto::DataBase> note_db;
    std::shared_ptr<TodoDB> todo_db;
    std::shared_ptr<XResource::ResourceDB> resource_db;
    std::shared_ptr<Kesto::RepoNoteFs> repo_note_fs;
    std::shared_ptr<XResource::RepoResource> repo_resource;
    std::shared_ptr<RepoCategory> repo_category;
    std::shared_ptr<RepoTags> repo_tags;
    std::shared_ptr<RepoTemplates> repo_templates;
    std::shared_ptr<RepoTodoItem> repo_todo_item;
    std::shared_ptr<ClockInDB> clockin_db;
    std::shared_ptr<ClockOtherRepo> clock_repo;
    std::shared_ptr<CBillDB> bill_db;
    std::shared_ptr<CBillDBRepo> bill_repo;

    // Builds every object of `id` below `data_dir` (the user data folder) in the order the stores
    // depend on each other; the accounting icons live in `bill_icon_dir`. Throws what a database
    // constructor throws.
    static std::shared_ptr<const UserStores> build(const std::string& data_dir, const std::string& id,
                                                   const std::string& bill_icon_dir);
};

// What the operations of one thread see: the stores as they stand (held back during a sign-out),
// or, for the length of a page call in the page's order (model/user_turns.h), the stores in
// effect when the page sent it.
enum class StoreView : uint8_t { kCurrent, kInstalled };

// Sets this thread's view for its lifetime, then puts the previous one back.
class ScopedStoreView {
public:
    explicit ScopedStoreView(StoreView view);
    ~ScopedStoreView();
    ScopedStoreView(const ScopedStoreView&) = delete;
    ScopedStoreView& operator=(const ScopedStoreView&) = delete;

private:
    StoreView previous_;
};

class ModelInstance {
public:
    explicit ModelInstance(ModelSettings settings) : settings_(std::move(settings)) {}
    ModelInstance(const ModelInstance&) = delete;
    ModelInstance& operator=(const ModelInstance&) = delete;

    // Selects `id` (compared byte for byte; an equal id changes nothing and is true). False when
    // a store of the new user could not be built: the previous user stays selected.
    bool switch_user(const std::string& id);
    // Builds `id`'s stores anew even when it is the current id (its folder may have moved).
    bool reload_user(const std::string& id);
    // Drops the current user's stores and returns once no operation holds any of their objects,
    // so that every database file is closed; operations then fail as before the first switch.
    // The released id ("" when none was selected).
    std::string release_user();
    // While held back (a sign-out asked for and not yet ended), callers see no user: stores() is
    // null and operations answer 77889900, whatever the switches meanwhile build; the page's calls
    // sent before the sign-out still see the stores in effect (StoreView::kInstalled).
    void hold_back_stores();
    void let_stores_go();

    const ModelSettings& settings() const { return settings_; }

    // "" before the first successful switch and while held back (as this thread's view says).
    std::string user_id() const;
    // The whole current value; null before the first successful switch and while held back.
    std::shared_ptr<const UserStores> stores() const;

    // Snapshots of single members (null before the first successful switch).
    std::shared_ptr<Kesto::RepoNoteFs> repo_note_fs() const { return member(&UserStores::repo_note_fs); }
    std::shared_ptr<XResource::RepoResource> repo_resource() const { return member(&UserStores::repo_resource); }
    std::shared_ptr<RepoCategory> repo_category() const { return member(&UserStores::repo_category); }
    std::shared_ptr<RepoTags> repo_tags() const { return member(&UserStores::repo_tags); }
    std::shared_ptr<RepoTemplates> repo_templates() const { return member(&UserStores::repo_templates); }
    std::shared_ptr<RepoTodoItem> repo_todo_item() const { return member(&UserStores::repo_todo_item); }
    std::shared_ptr<ClockOtherRepo> clock_repo() const { return member(&UserStores::clock_repo); }
    std::shared_ptr<CBillDBRepo> bill_repo() const { return member(&UserStores::bill_repo); }

    template <class T>
    std::shared_ptr<T> member(std::shared_ptr<T> UserStores::*field) const {
        std::shared_ptr<const UserStores> current = stores();
        return current ? (*current).*field : nullptr;
    }

private:
    bool select(const std::string& id, bool rebuild);
    // The value in effect, held back or not.
    std::shared_ptr<const UserStores> installed() const;

    const ModelSettings settings_;

    std::mutex switch_mutex_;         // one switch at a time
    mutable std::mutex stores_mutex_;  // guards stores_
    std::shared_ptr<const UserStores> stores_;
    int held_back_ = 0;  // guarded by stores_mutex_
};

// Creates the process's instance (no user) over the given settings and prepares the
// usage-statistics store. A second call changes nothing and logs an error.
void init_model_instance(ModelSettings settings);

// The process's instance; null before init_model_instance.
ModelInstance* model_instance();

// What the process's instance was given; none of it is set before init_model_instance.
const ModelSettings& current_model_settings();
// The value of a text setting; "" when it is not set.
std::string setting_text(const std::function<std::string()>& setting);
// Hands `value` to a write-back setting; nothing when it is not set.
void save_setting(const std::function<void(const std::string&)>& setting, const std::string& value);
