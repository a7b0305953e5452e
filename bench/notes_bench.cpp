// Cost of the note tree's common operations on trees of 1,000, 10,000 and 100,000 notes spread
// over 200 notebooks (50 notes per notebook at 10,000): listing one notebook (steady, and the
// first listing that stores every missing checksum), the title search (LIKE '%keyword%'), moving
// one note, and moving a whole notebook's notes in one batch. The schema has no index besides
// the primary keys, so the listing and the search are one pass over the note table: their time
// per row should stay flat across the sizes (the O(N) fit printed after each group). A move goes
// through the primary key and should barely grow.
//
// Each tree is generated once per size in a temporary folder (APPDATA, the user data folder and
// the process log point there, so nothing touches the real home).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "bench/bench_home.h"
#include "base/config/app_config.h"
#include "base/logger.h"
#include "storage/model_helpers.h"
#include "storage/note_db.h"
#include "storage/repo_note_fs.h"
#include "storage/sqlite_db.h"

namespace {

namespace fs = std::filesystem;

constexpr int kBooks = 200;

std::string book_id(int b) { return "book" + std::to_string(b); }
std::string note_id(int64_t i) { return "note" + std::to_string(i); }

struct Tree {
    std::shared_ptr<Kesto::DataBase> db;
    std::unique_ptr<Kesto::RepoNoteFs> repo;
};

// Builds (once) the tree of `count` notes: note i lies in notebook i % 200, about 1% of the
// titles hold the searched word, every note carries a few hundred bytes of content.
Tree& tree_of(int64_t count) {
    static std::map<int64_t, Tree> trees;
    auto found = trees.find(count);
    if (found != trees.end()) return found->second;

    Tree tree;
    const std::string uid = "bench" + std::to_string(count);
    tree.db = std::make_shared<Kesto::DataBase>(uid);
    tree.repo = std::make_unique<Kesto::RepoNoteFs>(uid, tree.db);
    {
        SQLiteTransaction batch(tree.db->connection());
        for (int b = 0; b < kBooks; ++b) {
            Kesto::NoteBookObject book;
            book.id = book_id(b);
            book.name = "Notebook " + std::to_string(b);
            book.parent_id = Kesto::LOGIC_ROOT_ID;
            book.create_time = book.modify_time = 1700000000;
            tree.db->insert_book(book);
        }
        for (int64_t i = 0; i < count; ++i) {
            Kesto::FileObject note;
            note.id = note_id(i);
            note.title = (i % 100 == 7 ? "Quarterly budget review " : "Weekly meeting notes ") +
                         std::to_string(i);
            note.usn = 0;
            note.parent_id = book_id(static_cast<int>(i % kBooks));
            note.del_parent_id = "";
            note.check_sum = "";
            note.tags = {"tag" + std::to_string(i % 17)};
            note.content = std::string(300, 'x') + std::to_string(i);
            note.create_time = note.modify_time = 1700000000 + i;
            tree.db->insert_note(note);
        }
        batch.commit();
    }
    // One listing per notebook stores the remote checksums, so the steady listing writes nothing.
    std::vector<Kesto::NoteBookObject> books;
    std::vector<Kesto::FileObject> notes;
    for (int b = 0; b < kBooks; ++b) tree.repo->list_sub_files_and_dirs(book_id(b), books, notes);
    return trees.emplace(count, std::move(tree)).first->second;
}

void BM_ListNotebook(benchmark::State& state) {
    Kesto::RepoNoteFs& repo = *tree_of(state.range(0)).repo;
    std::vector<Kesto::NoteBookObject> books;
    std::vector<Kesto::FileObject> notes;
    for (auto _ : state) {
        if (!repo.list_sub_files_and_dirs(book_id(42), books, notes)) state.SkipWithError("list");
        benchmark::DoNotOptimize(notes.data());
    }
    state.counters["notes"] = static_cast<double>(notes.size());
    state.SetComplexityN(state.range(0));
}

// The first listing after every note of the notebook lost both checksums: the listing stores
// them all (one transaction).
void BM_ListNotebookStoringChecksums(benchmark::State& state) {
    Tree& tree = tree_of(state.range(0));
    std::vector<Kesto::NoteBookObject> books;
    std::vector<Kesto::FileObject> notes;
    for (auto _ : state) {
        state.PauseTiming();
        tree.db->connection().execute(
            "UPDATE note SET checksum_local='', checksum_remote='' WHERE parent_id=?",
            {book_id(43)});
        state.ResumeTiming();
        if (!tree.repo->list_sub_files_and_dirs(book_id(43), books, notes)) {
            state.SkipWithError("list");
        }
        benchmark::DoNotOptimize(notes.data());
    }
    state.counters["notes"] = static_cast<double>(notes.size());
    state.SetComplexityN(state.range(0));
}

// A notebook whose notes are all modified (edited, not yet synchronised) but carry current local
// checksums: the listing recomputes them and finds nothing to store.
void BM_ListNotebookOfModifiedNotes(benchmark::State& state) {
    Tree& tree = tree_of(state.range(0));
    tree.db->connection().execute("UPDATE note SET modified=1 WHERE parent_id=?", {book_id(44)});
    std::vector<Kesto::NoteBookObject> books;
    std::vector<Kesto::FileObject> notes;
    tree.repo->list_sub_files_and_dirs(book_id(44), books, notes);  // checksums current
    for (auto _ : state) {
        if (!tree.repo->list_sub_files_and_dirs(book_id(44), books, notes)) {
            state.SkipWithError("list");
        }
        benchmark::DoNotOptimize(notes.data());
    }
    state.counters["notes"] = static_cast<double>(notes.size());
    state.SetComplexityN(state.range(0));
}

void BM_TitleSearch(benchmark::State& state) {
    Kesto::RepoNoteFs& repo = *tree_of(state.range(0)).repo;
    std::vector<Kesto::FileObject> found;
    for (auto _ : state) {
        if (!repo.find_all_notes_title_like("budget", found)) state.SkipWithError("search");
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = static_cast<double>(found.size());
    state.SetComplexityN(state.range(0));
}

// One note back and forth between two notebooks (rules, three updates, the checksum step).
void BM_MoveOneNote(benchmark::State& state) {
    Kesto::RepoNoteFs& repo = *tree_of(state.range(0)).repo;
    int turn = 0;
    for (auto _ : state) {
        if (!repo.move(note_id(5), book_id(turn++ % 2 ? 5 : 6))) state.SkipWithError("move");
    }
    state.SetComplexityN(state.range(0));
}

// The other single-note edits the pages make, each a few statements in one commit.
void BM_RenameNote(benchmark::State& state) {
    Kesto::RepoNoteFs& repo = *tree_of(state.range(0)).repo;
    int turn = 0;
    for (auto _ : state) {
        if (!repo.rename(note_id(15), "Renamed " + std::to_string(turn++), true)) {
            state.SkipWithError("rename");
        }
    }
    state.SetComplexityN(state.range(0));
}

void BM_SetNoteContent(benchmark::State& state) {
    Kesto::RepoNoteFs& repo = *tree_of(state.range(0)).repo;
    int turn = 0;
    for (auto _ : state) {
        if (!repo.set_note_content(note_id(25), std::string(300, 'y') + std::to_string(turn++))) {
            state.SkipWithError("content");
        }
    }
    state.SetComplexityN(state.range(0));
}

void BM_SetModified(benchmark::State& state) {
    Kesto::RepoNoteFs& repo = *tree_of(state.range(0)).repo;
    int turn = 0;
    for (auto _ : state) {
        if (!repo.set_modified(note_id(35), turn++ % 2 == 0, true)) state.SkipWithError("flag");
    }
    state.SetComplexityN(state.range(0));
}

// Two operations per iteration: into the dustbin and back.
void BM_TrashAndRestoreNote(benchmark::State& state) {
    Kesto::RepoNoteFs& repo = *tree_of(state.range(0)).repo;
    for (auto _ : state) {
        if (!repo.trash(note_id(45), true) || !repo.restore(note_id(45))) {
            state.SkipWithError("dustbin");
        }
    }
    state.SetComplexityN(state.range(0));
}

// Reads over the whole tree: every note (the sync's and the tag pages' source), the notes of one
// tag, the desktop widget's notes.
void BM_AllNotes(benchmark::State& state) {
    Kesto::RepoNoteFs& repo = *tree_of(state.range(0)).repo;
    size_t count = 0;
    for (auto _ : state) {
        std::vector<Kesto::FileObject> notes = repo.get_all_file_objects();
        count = notes.size();
        benchmark::DoNotOptimize(notes.data());
    }
    state.counters["notes"] = static_cast<double>(count);
    state.SetComplexityN(state.range(0));
}

void BM_WhoHasTheTag(benchmark::State& state) {
    Kesto::RepoNoteFs& repo = *tree_of(state.range(0)).repo;
    size_t count = 0;
    for (auto _ : state) {
        std::vector<Kesto::FileObject> found;
        if (!repo.who_has_the_tag("tag5", found)) state.SkipWithError("tag");
        count = found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["matches"] = static_cast<double>(count);
    state.SetComplexityN(state.range(0));
}

void BM_WidgetNotes(benchmark::State& state) {
    Kesto::RepoNoteFs& repo = *tree_of(state.range(0)).repo;
    std::vector<Kesto::FileObject> found;
    for (auto _ : state) {
        if (!repo.get_widget_notes(found)) state.SkipWithError("widget");
        benchmark::DoNotOptimize(found.data());
    }
    state.SetComplexityN(state.range(0));
}

// A notebook of 50 notes into the dustbin (timed), then its notes restored (not timed).
void BM_TrashNotebookAndRestoreItsNotes(benchmark::State& state) {
    Tree& tree = tree_of(state.range(0));
    std::vector<std::string> ids;
    for (int64_t i = 17; i < state.range(0); i += kBooks) ids.push_back(note_id(i));
    for (auto _ : state) {
        if (!tree.repo->trash(book_id(17), false)) state.SkipWithError("trash");
        state.PauseTiming();
        for (const std::string& id : ids) tree.repo->restore_to(id, book_id(17));
        tree.db->connection().execute(
            "UPDATE note_book SET deleted=0 WHERE book_id=?", {book_id(17)});
        state.ResumeTiming();
    }
    state.counters["notes"] = static_cast<double>(ids.size());
    state.SetComplexityN(state.range(0));
}

// Every note of one notebook moved to another and back, one batch each way.
void BM_MoveNotebookBatch(benchmark::State& state) {
    Tree& tree = tree_of(state.range(0));
    std::vector<std::string> ids;
    for (int64_t i = 11; i < state.range(0); i += kBooks) ids.push_back(note_id(i));
    const std::string list = string_list_to_json_text(ids);
    int turn = 0;
    for (auto _ : state) {
        if (!tree.repo->move_ex(list, book_id(turn++ % 2 ? 11 : 12))) state.SkipWithError("move_ex");
    }
    state.counters["notes"] = static_cast<double>(ids.size());
    state.SetComplexityN(state.range(0));
}

void register_sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

BENCHMARK(BM_ListNotebook)->Apply(register_sizes);
BENCHMARK(BM_ListNotebookStoringChecksums)->Apply(register_sizes);
BENCHMARK(BM_ListNotebookOfModifiedNotes)->Apply(register_sizes);
BENCHMARK(BM_TitleSearch)->Apply(register_sizes);
BENCHMARK(BM_MoveOneNote)->Apply(register_sizes);
BENCHMARK(BM_MoveNotebookBatch)->Apply(register_sizes);
BENCHMARK(BM_RenameNote)->Apply(register_sizes);
BENCHMARK(BM_SetNoteContent)->Apply(register_sizes);
BENCHMARK(BM_SetModified)->Apply(register_sizes);
BENCHMARK(BM_TrashAndRestoreNote)->Apply(register_sizes);
BENCHMARK(BM_AllNotes)->Apply(register_sizes);
BENCHMARK(BM_WhoHasTheTag)->Apply(register_sizes);
BENCHMARK(BM_WidgetNotes)->Apply(register_sizes);
BENCHMARK(BM_TrashNotebookAndRestoreItsNotes)->Apply(register_sizes);

}  // namespace

int main(int argc, char** argv) {
    kesto::bench::BenchHome home("notes");
    return kesto::bench::run_benchmarks(argc, argv);
}
