// The page's writes beside its switches and sign-outs, sent in one tick without awaiting any
// answer: each call acts for the user in effect when the page sent it, whichever loop runs it
// and whichever runs first; after a sign-out that is the signed-out user "-100".

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include "app/data_move/user_data_move.h"
#include "base/config/app_config.h"
#include "base/messages/app_message.h"
#include "bridge/bill_group.h"
#include "bridge/clock_group.h"
#include "bridge/find_group.h"
#include "bridge/notes_group.h"
#include "bridge/os_group.h"
#include "bridge/todo_group.h"
#include "storage/note_db.h"
#include "model/model_instance.h"
#include "model/user_turns.h"
#include "storage/sqlite_db.h"
#include "tests/bridge/harness.h"
#include "tests/support/daily_checkin.h"
#include "tests/support/test_env.h"
#include "tests/support/wait.h"

namespace {

namespace fs = std::filesystem;
using bridge_test::BridgeHarness;
using bridge_test::parse;
using bridge_test::text_of;
using kesto::test::WaitUntil;

constexpr auto kOrderBound = std::chrono::seconds(60);

std::string order_quoted(const std::string& text) { return text_of(Json::Value(text)); }

// Where the files the attachment writes add come from.
fs::path g_attachment_sources;

// One write of each store, with the list that shows it. `note` is the id of a note the writing
// user made before the tick.
struct StoreWrite {
    const char* store;
    bool note_loop;  // runs on the loop of the switches and sign-outs
    bool own_note;   // changes that note: no other user has it
    const char* name;
    std::string (*params)(const std::string& note, const std::string& mark);
    const char* list;
    std::string (*list_params)(const std::string& note);
    const char* tag = "";  // added to the mark: the list shows another write too
};

// The mark one write leaves.
std::string tagged(const StoreWrite& w, const std::string& mark) { return mark + w.tag; }

std::string order_no_params(const std::string&) { return "{}"; }

const StoreWrite kWrites[] = {
    {"a new note", true, false, "kesto_create_file_with_parent_id",
     [](const std::string&, const std::string& mark) {
         return R"({"parent_id":")" + Kesto::DEFAULT_BOOK_ID + R"(","name":)" + order_quoted(mark) + "}";
     },
     "kesto_get_all_file_objects", [](const std::string&) { return std::string(); }},
    {"the note's content", true, true, "kesto_set_content",
     [](const std::string& note, const std::string& mark) {
         return R"({"id":)" + order_quoted(note) + R"(,"content":)" + order_quoted(mark) + "}";
     },
     "kesto_get_file_object_with_id", [](const std::string& note) { return order_quoted(note); }},
    {"an attachment record", true, false, "kesto_save_resource",
     [](const std::string&, const std::string& mark) {
         return R"({"resource_id":)" + order_quoted(mark) + R"(,"refer_name":)" + order_quoted(mark) + "}";
     },
     "kesto_find_all_resources", order_no_params, "-record"},
    {"an attachment's content", true, false, "kesto_create_resource_from_file",
     [](const std::string&, const std::string& mark) {
         const fs::path source = g_attachment_sources / (mark + ".txt");
         kesto::test::write_file(source, mark);
         return R"({"file_path":)" + order_quoted(source.string()) + "}";
     },
     "kesto_find_all_resources", order_no_params, "-content"},
    {"a to-do", false, false, "xtodo_todo_item_create_by_local",
     [](const std::string&, const std::string& mark) {
         return R"({"name":)" + order_quoted(mark) + R"(,"categoryId":"0000000000000000"})";
     },
     "xtodo_find_all_todo_item", order_no_params},
    {"a check-in item", false, false, "create_local_clockin_item",
     [](const std::string&, const std::string& mark) {
         return text_of(kesto::test::DailyCheckin(mark, mark, 1, "").to_json());
     },
     "get_all_clockin_obj", order_no_params},
    {"an account book", false, false, "bill_book_insert_update",
     [](const std::string&, const std::string& mark) {
         return R"([{"id":)" + order_quoted(mark) + R"(,"name":)" + order_quoted(mark) + "}]";
     },
     "billbook_find_all", [](const std::string&) { return std::string(); }},
};

const StoreWrite& write_of(const std::string& name) {
    for (const StoreWrite& w : kWrites)
        if (name == w.name) return w;
    throw std::logic_error("no write " + name);
}

// Holds a loop busy until it is let go (or a bound only a hang reaches has passed).
struct OrderLoopGate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void hold() {
        std::unique_lock<std::mutex> lock(mutex);
        opened.wait_for(lock, kOrderBound, [&] { return open; });
    }
    void let_go() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        opened.notify_all();
    }
};

// Held loops, let go together (also when a test ends early).
struct HeldLoops {
    std::vector<std::shared_ptr<OrderLoopGate>> gates;
    HeldLoops(BridgeHarness& h, const std::vector<bridge::Loop>& loops) {
        for (bridge::Loop loop : loops) {
            auto gate = std::make_shared<OrderLoopGate>();
            h.run_on(loop, [gate] { gate->hold(); }, false);
            gates.push_back(gate);
        }
    }
    ~HeldLoops() { let_go(); }
    void let_go() {
        for (const auto& gate : gates) gate->let_go();
    }
};

// A page call sent without waiting, with its answer once it has come.
struct SentCall {
    std::string what;
    std::shared_ptr<std::atomic<int>> count;
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<Json::Value> reply = std::make_shared<Json::Value>();
    Json::Value json() const {
        std::lock_guard<std::mutex> lock(*mutex);
        return *reply;
    }
};

SentCall send_call(BridgeHarness& h, const std::string& what, const std::string& name, const std::string& params) {
    SentCall sent;
    sent.what = what;
    sent.count = h.call_no_wait(name, params, [mutex = sent.mutex, reply = sent.reply](bool, const std::string& text) {
        std::lock_guard<std::mutex> lock(*mutex);
        *reply = parse(text);
    });
    return sent;
}

bool all_answered(const std::vector<SentCall>& calls) {
    for (const SentCall& c : calls)
        if (c.count->load() != 1) return false;
    return true;
}

class PageOrderTest : public ::testing::Test {
protected:
    PageOrderTest() {
        AppConfig::instance().set("show_deskwidget", "0");
        h_.set_call_bound(kOrderBound);
        g_attachment_sources = sources_.path();
    }

    // Selects `user` and gives it a note; the note's id.
    std::string user_with_note(const std::string& user) {
        EXPECT_TRUE(h_.call("set_user_id", order_quoted(user)).flag);
        const bridge_test::CallResult note =
            h_.call("kesto_create_file_with_parent_id",
                    R"({"parent_id":")" + Kesto::DEFAULT_BOOK_ID + R"(","name":"own note"})");
        EXPECT_TRUE(note.flag) << note.text;
        return note.json["data"]["id"].asString();
    }

    // Whether each store of `user` shows `mark`, as "store:yes/no" lines.
    std::string stored(const std::string& user, const std::string& note, const std::string& mark) {
        if (!h_.call("set_user_id", order_quoted(user)).flag) return "(not selected)";
        std::string shown;
        for (const StoreWrite& w : kWrites) {
            const std::string listed = h_.call(w.list, w.list_params(note)).text;
            shown += std::string(w.store) + (listed.find(tagged(w, mark)) != std::string::npos ? ": yes\n" : ": no\n");
        }
        return shown;
    }
    static std::string everywhere(bool yes) {
        std::string shown;
        for (const StoreWrite& w : kWrites) shown += std::string(w.store) + (yes ? ": yes\n" : ": no\n");
        return shown;
    }

    // The main window's part of a data move: it runs on "asio" once its message comes; `moved`
    // turns 1 once it moved, 2 once it failed.
    void moves_on_asio(std::atomic<int>& moved) {
        h_.take_messages(UM_MOVE_DATA_BEGIN, [this, &moved](uintptr_t w, intptr_t l) {
            auto* to = reinterpret_cast<std::string*>(w);
            auto* from = reinterpret_cast<std::string*>(l);
            h_.run_on(
                bridge::Loop::kAsio,
                [&moved, to, from] {
                    moved = MoveUserData(*to, *from) ? 1 : 2;
                    delete to;
                    delete from;
                },
                false);
        });
    }

    kesto::test::TempDir sources_;
    BridgeHarness h_{{bridge::RegisterKestoFunctions, bridge::RegisterOsFunctions, bridge::RegisterXTodoFunctions,
                      bridge::RegisterXClockFunctions, bridge::RegisterXBillFunctions, bridge::RegisterXFindFunctions}};
};

// One tick: switches and sign-outs with the writes of every store between them. Each batch of
// writes lands in the stores of the user the page had selected last before it, and in no other
// user's; a sign-out or switch after them waits for them, also while their loop is held.
TEST_F(PageOrderTest, WritesSentInOneTickBesideSwitchesAndSignOutsActForTheUserSelectedBeforeThem) {
    // Steps: "A" or "B" switches, "out" signs out, "w" writes every store; the batch's owner is
    // the user selected before it ("-100" after a sign-out).
    const struct {
        const char* name;
        std::vector<const char*> steps;
        bool hold_todo_loop;  // the to-do loop is held until the last switch or sign-out answered
    } cases[] = {
        {"writes, then a sign-out", {"w", "out"}, false},
        {"a switch, writes, then a sign-out", {"B", "w", "out"}, false},
        {"writes, then a switch", {"w", "B"}, false},
        {"a switch, writes, then a switch back", {"B", "w", "A"}, false},
        {"writes, a sign-out, a switch, writes, a sign-out", {"w", "out", "B", "w", "out"}, false},
        {"a switch, writes, a sign-out, the to-do loop held", {"B", "w", "out"}, true},
        {"writes, a switch, the to-do loop held", {"w", "B"}, true},
    };
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(++serial);
        const std::map<std::string, std::string> users = {{"A", "9610" + n}, {"B", "9620" + n}};
        std::map<std::string, std::string> notes = {{"B", user_with_note(users.at("B"))},
                                                    {"A", user_with_note(users.at("A"))}};
        notes["-100"] = "";

        std::shared_ptr<OrderLoopGate> gate;
        if (c.hold_todo_loop) {
            gate = std::make_shared<OrderLoopGate>();
            h_.run_on(bridge::Loop::kAsio, [gate] { gate->hold(); }, false);
        }
        struct Sent {
            std::string what;
            std::shared_ptr<std::atomic<int>> count;
            std::shared_ptr<Json::Value> reply;
        };
        std::vector<Sent> writes, turns;
        std::vector<std::pair<std::string, std::string>> batches;  // {owner, mark}
        std::string selected = "A";
        for (const std::string step : c.steps) {
            if (step != "w") {
                const bool out = step == "out";
                turns.push_back({step, out ? h_.call_no_wait("utils_quit_current_user", "")
                                           : h_.call_no_wait("set_user_id", order_quoted(users.at(step))),
                                 nullptr});
                selected = out ? "-100" : step;
                continue;
            }
            const std::string mark = "order" + n + "-" + std::to_string(batches.size()) + "-mark";
            batches.emplace_back(selected, mark);
            for (const StoreWrite& w : kWrites) {
                auto reply = std::make_shared<Json::Value>();
                auto mutex = std::make_shared<std::mutex>();
                writes.push_back({std::string(w.store) + " for " + selected,
                                  h_.call_no_wait(w.name, w.params(notes.at(selected), tagged(w, mark)),
                                                  [reply, mutex](bool, const std::string& text) {
                                                      std::lock_guard<std::mutex> lock(*mutex);
                                                      *reply = parse(text);
                                                  }),
                                  reply});
            }
        }
        // The last switch or sign-out takes effect although the to-do loop is held.
        const bool turned = WaitUntil([&] { return turns.back().count->load() == 1; }, kOrderBound);
        if (gate) gate->let_go();
        ASSERT_TRUE(turned);
        ASSERT_TRUE(WaitUntil(
            [&] {
                for (const Sent& s : writes)
                    if (s.count->load() != 1) return false;
                for (const Sent& s : turns)
                    if (s.count->load() != 1) return false;
                return true;
            },
            kOrderBound));
        ASSERT_TRUE(h_.settle());
        for (const Sent& s : writes) EXPECT_EQ((*s.reply)["ec"], 0) << s.what << " " << s.reply->toStyledString();

        for (const auto& [owner, mark] : batches) {
            SCOPED_TRACE("the writes for " + owner);
            for (const std::string user : {"A", "B", "-100"}) {
                const std::string id = user == "-100" ? user : users.at(user);
                EXPECT_EQ(stored(id, notes.at(user), mark), everywhere(user == owner)) << "user " << user;
            }
        }
    }
}

// The calls sent after a sign-out that has not yet taken effect (it waits for the signed-out
// user's check-in file, which another process holds) wait for it on every loop, while the writes
// sent before it are stored for the user who sent them. Once it has taken effect they act for the
// signed-out user; none reaches the last user's stores.
TEST_F(PageOrderTest, CallsSentAfterASignOutWaitForItWhileTheWritesBeforeItAreStored) {
    const std::string a = "96301";
    ASSERT_TRUE(h_.call("set_user_id", order_quoted("-100")).flag);  // its files exist
    const std::string note = user_with_note(a);
    SQLiteDB other;
    other.open((fs::path(AppConfig::instance().get_user_data_dir()) / "-100" / "-100_clockin.db").string());
    other.execute("BEGIN EXCLUSIVE");

    std::vector<SentCall> before, after;
    for (const StoreWrite& w : kWrites) before.push_back(send_call(h_, w.store, w.name, w.params(note, tagged(w, "before-out"))));
    const SentCall signed_out = send_call(h_, "the sign-out", "utils_quit_current_user", "");
    for (const StoreWrite& w : kWrites) after.push_back(send_call(h_, w.store, w.name, w.params(note, tagged(w, "after-out"))));
    // The loops other than the note loop, which the sign-out holds, have gone past every call.
    const bool answered =
        WaitUntil([&] { return all_answered(before); }, kOrderBound) &&
        h_.reached({bridge::Loop::kAsio, bridge::Loop::kClockAsio, bridge::Loop::kBillTaskThread});
    const bool waited = signed_out.count->load() == 0;
    std::vector<std::string> ran_early;
    for (const SentCall& s : after)
        if (s.count->load() != 0) ran_early.push_back(s.what + " " + s.json().toStyledString());
    other.execute("ROLLBACK");
    other.close();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(waited) << "the sign-out did not wait for the held file";
    EXPECT_EQ(ran_early, std::vector<std::string>{});
    ASSERT_TRUE(WaitUntil([&] { return all_answered(after) && signed_out.count->load() == 1; }, kOrderBound));
    ASSERT_TRUE(h_.settle());
    EXPECT_EQ(signed_out.json()["ec"], 0) << signed_out.json().toStyledString();
    std::string signed_out_stores;
    for (size_t i = 0; i < std::size(kWrites); ++i) {
        EXPECT_EQ(before[i].json()["ec"], 0) << kWrites[i].store << before[i].json().toStyledString();
        if (!kWrites[i].own_note) {
            EXPECT_EQ(after[i].json()["ec"], 0) << kWrites[i].store << after[i].json().toStyledString();
        }
        // Every write sent after the sign-out is the signed-out user's, but for the last user's note.
        signed_out_stores += std::string(kWrites[i].store) + (kWrites[i].own_note ? ": no\n" : ": yes\n");
    }
    EXPECT_EQ(stored(a, note, "before-out"), everywhere(true));
    EXPECT_EQ(stored(a, note, "after-out"), everywhere(false));
    EXPECT_EQ(stored("-100", "", "after-out"), signed_out_stores);
}

// A switch, a to-do for the user it selects, a second switch and a move of the data folder in
// one tick, while the first switch cannot start yet: the to-do's loop finds it too early and puts
// it off, and the move's task then holds that loop waiting for its turn behind the second switch.
// The second switch runs the to-do itself, so the move goes on, and the to-do is the first
// switch's user's, in the new folder.
TEST_F(PageOrderTest, AWritePutOffBehindASwitchRunsAlthoughAMoveWaitingForTheNextSwitchHoldsItsLoop) {
    kesto::test::TempDir tmp;
    const std::string a = "96401", b = "96402", c = "96403";
    const fs::path old_dir = tmp.path() / "old", new_dir = tmp.path() / "new";
    fs::create_directories(old_dir);
    struct Restore {
        BridgeHarness& h;
        ~Restore() {
            h.settle();
            h.take_messages(UM_MOVE_DATA_BEGIN, nullptr);
            AppConfig::instance().set_user_data_dir(h.data_dir());
        }
    } restore{h_};
    AppConfig::instance().set_user_data_dir(old_dir.string());
    std::atomic<int> moved{0};  // 1 moved, 2 failed
    moves_on_asio(moved);
    ASSERT_TRUE(h_.call("set_user_id", order_quoted(c)).flag);
    ASSERT_TRUE(h_.call("set_user_id", order_quoted(b)).flag);
    ASSERT_TRUE(h_.call("set_user_id", order_quoted(a)).flag);

    auto gate = std::make_shared<OrderLoopGate>();
    h_.run_on(bridge::Loop::kNoteAsio, [gate] { gate->hold(); }, false);
    const StoreWrite& todo = write_of("xtodo_todo_item_create_by_local");
    const auto to_b = h_.call_no_wait("set_user_id", order_quoted(b));
    const auto written = h_.call_no_wait(todo.name, todo.params("", "put-off-todo"));
    const auto to_c = h_.call_no_wait("set_user_id", order_quoted(c));
    const auto asked = h_.call_no_wait("set_app_data_dir", order_quoted(new_dir.string()));
    // The move's task holds "asio" waiting for its turn.
    const bool holding = WaitUntil([&] { return user_turns_waiting() > 0 && asked->load() == 1; }, kOrderBound);
    gate->let_go();
    ASSERT_TRUE(holding);
    ASSERT_TRUE(WaitUntil([&] { return moved != 0 && to_b->load() == 1 && written->load() == 1 && to_c->load() == 1; },
                          kOrderBound));
    ASSERT_TRUE(h_.settle());
    EXPECT_EQ(moved, 1);
    EXPECT_EQ(AppConfig::instance().get_user_data_dir(), new_dir.string());
    EXPECT_EQ(model_instance()->user_id(), c);
    for (const auto& [user, owns] : {std::pair{a, false}, std::pair{b, true}, std::pair{c, false}}) {
        ASSERT_TRUE(h_.call("set_user_id", order_quoted(user)).flag);
        const std::string listed = h_.call(todo.list, todo.list_params("")).text;
        EXPECT_EQ(listed.find("put-off-todo") != std::string::npos, owns) << user << " " << listed;
    }
}

// Whether a file below `folder` holds exactly `bytes`.
bool holds_file_of(const fs::path& folder, const std::string& bytes) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    for (const auto& entry : fs::recursive_directory_iterator(folder, ec))
        if (entry.is_regular_file() && entry.file_size() == bytes.size() && kesto::test::read_file(entry.path()) == bytes)
            return true;
    return false;
}

// Writes of every store sent in one tick beside a move of the data folder, while the loops of the
// notes, check-ins and books are too busy to start them: the move takes effect only once every
// write sent before it has run, the writes sent after it wait for it, and each is stored for its
// user in the moved folder. The copy is held at its first file until those loops have gone past
// every write, so a write the move did not wait for runs while no store is open.
TEST_F(PageOrderTest, WritesSentInOneTickBesideAMoveAreStoredForTheirUserInTheMovedFolder) {
    const struct {
        const char* name;
        std::vector<const char*> steps;  // "w": A writes every store; "move"; "out" signs out; "B" switches
    } cases[] = {
        {"writes, then a move", {"w", "move"}},
        {"writes, a move, then a sign-out", {"w", "move", "out"}},
        {"a move, writes, then a sign-out", {"move", "w", "out"}},
        {"writes, a move, writes, then a switch", {"w", "move", "w", "B"}},
    };
    const std::vector<bridge::Loop> busy = {bridge::Loop::kNoteAsio, bridge::Loop::kClockAsio,
                                            bridge::Loop::kBillTaskThread};
    kesto::test::TempDir tmp;
    std::atomic<int> moved{0};  // 1 moved, 2 failed
    struct Restore {
        BridgeHarness& h;
        ~Restore() {
            SetDataMoveObserverForTesting(nullptr);
            h.settle();
            h.take_messages(UM_MOVE_DATA_BEGIN, nullptr);
            AppConfig::instance().set_user_data_dir(h.data_dir());
        }
    } restore{h_};
    moves_on_asio(moved);
    int serial = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string n = std::to_string(++serial);
        const fs::path old_dir = tmp.path() / ("old" + n), new_dir = tmp.path() / ("new" + n);
        fs::create_directories(old_dir);
        AppConfig::instance().set_user_data_dir(old_dir.string());
        const std::map<std::string, std::string> users = {{"A", "9710" + n}, {"B", "9720" + n}, {"-100", "-100"}};
        // Each batch of writes (all A's) changes a note of its own; A is selected last.
        const size_t batch_count = std::count(c.steps.begin(), c.steps.end(), std::string("w"));
        std::map<std::string, std::string> notes = {{"B", user_with_note(users.at("B"))}, {"-100", ""}};
        std::vector<std::string> batch_notes;
        for (size_t i = 0; i < batch_count; ++i) batch_notes.push_back(user_with_note(users.at("A")));
        notes["A"] = batch_notes.front();
        moved = 0;

        // What the loops have gone past: a mark each loop reaches after the writes of a batch.
        struct Progress {
            std::mutex mutex;
            std::condition_variable changed;
            bool sent = false;   // every call and mark is on its way
            int unreached = 0;   // marks not yet reached
            void update(const std::function<void()>& change) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    change();
                }
                changed.notify_all();
            }
            // Until `done` holds, or a bound only a hang reaches has passed.
            void wait(const std::function<bool()>& done) {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait_for(lock, kOrderBound, done);
            }
        };
        auto progress = std::make_shared<Progress>();
        auto held = std::make_shared<HeldLoops>(h_, busy);
        // At the copy's first file the loops go on, and the copy waits until they have gone past
        // every write.
        auto first = std::make_shared<std::atomic<bool>>(true);
        SetDataMoveObserverForTesting([first, progress, held](DataMoveStep step, const std::string&) {
            if (step != DataMoveStep::kFileCopied || !first->exchange(false)) return;
            progress->wait([&] { return progress->sent; });
            held->let_go();
            progress->wait([&] { return progress->unreached == 0; });
        });

        std::vector<SentCall> writes, turns;
        std::vector<std::pair<std::string, std::string>> batches;  // {note, mark}
        for (const std::string step : c.steps) {
            if (step == "move") {
                turns.push_back(send_call(h_, step, "set_app_data_dir", order_quoted(new_dir.string())));
            } else if (step == "out") {
                turns.push_back(send_call(h_, step, "utils_quit_current_user", ""));
            } else if (step != "w") {
                turns.push_back(send_call(h_, step, "set_user_id", order_quoted(users.at(step))));
            } else {
                const std::string note = batch_notes.at(batches.size());
                const std::string mark = "moving" + n + "-" + std::to_string(batches.size()) + "-mark";
                batches.push_back({note, mark});
                for (const StoreWrite& w : kWrites)
                    writes.push_back(send_call(h_, std::string(w.store) + " for A", w.name, w.params(note, tagged(w, mark))));
                // Marks the loops reach after these writes: posted from thread 0, behind the calls.
                for (bridge::Loop loop : busy) {
                    progress->update([&] { ++progress->unreached; });
                    h_.run_on(
                        bridge::Loop::kUI,
                        [this, loop, progress] {
                            h_.run_on(loop, [progress] { progress->update([&] { --progress->unreached; }); }, false);
                        },
                        false);
                }
            }
        }
        progress->update([&] { progress->sent = true; });
        const bool ended = WaitUntil(
            [&] { return moved.load() != 0 && all_answered(writes) && all_answered(turns); }, kOrderBound);
        held->let_go();
        ASSERT_TRUE(ended);
        ASSERT_TRUE(h_.settle());
        SetDataMoveObserverForTesting(nullptr);

        EXPECT_EQ(moved, 1);
        EXPECT_EQ(AppConfig::instance().get_user_data_dir(), new_dir.string());
        for (const SentCall& t : turns) EXPECT_EQ(t.json()["ec"], 0) << t.what << " " << t.json().toStyledString();
        for (const SentCall& s : writes) EXPECT_EQ(s.json()["ec"], 0) << s.what << " " << s.json().toStyledString();
        for (const auto& [note, mark] : batches) {
            SCOPED_TRACE("the writes of " + mark);
            for (const std::string user : {"A", "B", "-100"}) {
                const std::string& own = user == "A" ? note : notes.at(user);
                EXPECT_EQ(stored(users.at(user), own, mark), everywhere(user == "A")) << "user " << user;
            }
            const StoreWrite& content = write_of("kesto_create_resource_from_file");
            EXPECT_TRUE(holds_file_of(new_dir / users.at("A") / "note-data" / "resource", tagged(content, mark)))
                << "the attachment's file is not in the moved folder";
        }
    }
}

// The searches the page runs on "asio", beside the note loop's calls: each finds the records its
// user made for it (`findables`) and no other user's.
struct FindSearch {
    const char* name;
    const char* params;
};
const FindSearch kSearches[] = {
    {"xfind_note_key_word_in_title", R"({"keyWord":"findme"})"},
    {"xfind_who_has_the_tag", R"({"tagId":"findme-tag"})"},
    {"resource_find_all_with_md5_and_size", R"({"md5":"findme-md5","size":7})"},
    {"xfind_todo_key_word_in_title", R"({"keyWord":"findme"})"},
    {"xfind_key_word_in_tags", R"({"keyWord":"findme"})"},
};

// Gives the selected user a record of `owner`'s for every search: a note tagged "findme-tag", an
// attachment record, a to-do and a to-do tag.
void findables(BridgeHarness& h, const std::string& owner) {
    const bridge_test::CallResult note =
        h.call("kesto_create_file_with_parent_id",
               R"({"parent_id":")" + Kesto::DEFAULT_BOOK_ID + R"(","name":)" + order_quoted(owner + " findme") + "}");
    ASSERT_TRUE(note.flag) << note.text;
    const std::pair<const char*, std::string> calls[] = {
        {"kesto_note_item_set_tags",
         R"({"id":)" + order_quoted(note.json["data"]["id"].asString()) + R"(,"tagIdList":["findme-tag"]})"},
        {"kesto_save_resource",
         R"({"resource_id":)" + order_quoted(owner + "-findme") + R"(,"md5_checksum":"findme-md5","size":7})"},
        {"xtodo_todo_item_create_by_local",
         R"({"name":)" + order_quoted(owner + " findme") + R"(,"categoryId":"0000000000000000"})"},
        {"xtodo_tag_create_by_local", R"({"name":)" + order_quoted(owner + " findme") + "}"},
    };
    for (const auto& [name, params] : calls) {
        const bridge_test::CallResult r = h.call(name, params);
        ASSERT_TRUE(r.flag) << name << " " << r.text;
    }
}

// The same sequence ten times: writes of every store, a sign-out, the same writes again and the
// searches of "asio", in one tick. Half the rounds hold the loops of the to-dos, searches,
// check-ins and books until the sign-out has taken effect; the other half hold the note loop
// until those loops have gone past every call, so they run first. Every round answers alike: the
// writes before the sign-out are stored for their user; every call after it acts for the
// signed-out user "-100", on the note loop as on the others, and the searches answer what they
// answer when "-100" is selected.
TEST_F(PageOrderTest, TheCallsAfterASignOutActForTheSignedOutUserInEveryRound) {
    const std::vector<bridge::Loop> other_loops = {bridge::Loop::kAsio, bridge::Loop::kClockAsio,
                                                   bridge::Loop::kBillTaskThread};
    // Built anew where the data folder is now, whatever an earlier test left selected.
    ASSERT_TRUE(h_.call("set_user_id", order_quoted("98099")).flag);
    ASSERT_TRUE(h_.call("set_user_id", order_quoted("-100")).flag);
    ASSERT_NO_FATAL_FAILURE(findables(h_, "signedout"));
    std::vector<std::string> signed_out_finds;
    for (const FindSearch& f : kSearches) {
        const bridge_test::CallResult r = h_.call(f.name, f.params);
        EXPECT_EQ(r.json["ec"], 0) << f.name << " " << r.text;
        EXPECT_NE(r.text.find("signedout"), std::string::npos) << f.name << " " << r.text;
        signed_out_finds.push_back(r.text);
    }
    std::string first_answers;
    for (int round = 0; round < 10; ++round) {
        const bool after_it = round % 2 == 0;
        SCOPED_TRACE("round " + std::to_string(round) +
                     (after_it ? ", the sign-out takes effect first" : ", the other loops run first"));
        const std::string n = std::to_string(round), a = "9810" + n;
        const std::string note = user_with_note(a);
        ASSERT_NO_FATAL_FAILURE(findables(h_, "user" + a));
        const std::string before_mark = "round" + n + "-before", after_mark = "round" + n + "-after";

        HeldLoops held(h_, after_it ? other_loops : std::vector<bridge::Loop>{bridge::Loop::kNoteAsio});
        std::vector<SentCall> before, after, finds;
        for (const StoreWrite& w : kWrites) before.push_back(send_call(h_, w.store, w.name, w.params(note, tagged(w, before_mark))));
        const SentCall out = send_call(h_, "the sign-out", "utils_quit_current_user", "");
        for (const StoreWrite& w : kWrites) after.push_back(send_call(h_, w.store, w.name, w.params(note, tagged(w, after_mark))));
        for (const FindSearch& f : kSearches) finds.push_back(send_call(h_, f.name, f.name, f.params));
        const bool first_side =
            after_it ? WaitUntil([&] { return out.count->load() == 1; }, kOrderBound) : h_.reached(other_loops);
        held.let_go();
        ASSERT_TRUE(first_side);
        ASSERT_TRUE(WaitUntil(
            [&] { return all_answered(before) && all_answered(after) && all_answered(finds) && out.count->load() == 1; },
            kOrderBound));
        ASSERT_TRUE(h_.settle());
        EXPECT_EQ(model_instance()->user_id(), "-100");

        std::string answers, signed_out_stores;
        for (size_t i = 0; i < std::size(kWrites); ++i) {
            EXPECT_EQ(before[i].json()["ec"], 0) << kWrites[i].store << before[i].json().toStyledString();
            // The note's content names a note only the last user has.
            if (!kWrites[i].own_note) {
                EXPECT_EQ(after[i].json()["ec"], 0) << kWrites[i].store << after[i].json().toStyledString();
            }
            answers += std::string(kWrites[i].store) + ": " + after[i].json()["ec"].toStyledString();
            signed_out_stores += std::string(kWrites[i].store) + (kWrites[i].own_note ? ": no\n" : ": yes\n");
        }
        for (size_t i = 0; i < std::size(kSearches); ++i)
            EXPECT_EQ(text_of(finds[i].json()), text_of(parse(signed_out_finds[i]))) << kSearches[i].name;
        if (round == 0) first_answers = answers;
        EXPECT_EQ(answers, first_answers);
        EXPECT_EQ(stored(a, note, before_mark), everywhere(true));
        EXPECT_EQ(stored(a, note, after_mark), everywhere(false));
        EXPECT_EQ(stored("-100", "", after_mark), signed_out_stores);
    }
}

}  // namespace
