// The direct record writers against Json::StyledWriter over the records' to_json() (texts made
// well-formed UTF-8 first, as the writer reads them), on generated values (texts of every kind,
// numbers at their limits, attachment lists of every shape).

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <json/writer.h>

#include "bridge/note_records.h"
#include "tests/bridge/utf8_repair.h"

namespace {

// Source of the random values. One seed gives one sequence on a given standard library, so a
// failure can be repeated; another library may spread the numbers differently.
class Gen {
public:
    explicit Gen(uint32_t seed) : rng_(seed) {}

    // Joins 0 to 11 pieces, so empty text occurs too. The pieces cover quotes, control characters,
    // multi-byte characters and broken UTF-8: a lone FF, a C3 without its second byte and an
    // encoded surrogate. The zero byte needs the count constructor, since a plain "\0" literal
    // would give an empty string.
    std::string text() {
        static const std::vector<std::string> pieces = {
            "a", "Tom's", "\"", "\\", "/", "\n", "\t", "\x01", std::string(1, '\0'), "笔记",
            "\xf0\x9f\x98\x80", "\xff", "\xc3", "\xed\xa0\x80", "title", " ", "\x7f", "é"};
        std::string s;
        const int n = pick(12);
        for (int i = 0; i < n; ++i) s += pieces[pick(pieces.size())];
        return s;
    }
    // Half of the draws come from the list of edges, the rest are 64 random bits read as a signed
    // number, so negative values are common.
    int64_t i64() {
        static const int64_t edges[] = {0, -1, 1, std::numeric_limits<int64_t>::min(),
                                        std::numeric_limits<int64_t>::max(), 1797095821};
        return pick(2) ? edges[pick(6)] : static_cast<int64_t>(rng_());
    }
    // One draw in three is the largest value, which does not fit a signed 64-bit number and so
    // shows a writer that prints it as signed.
    uint64_t u64() { return pick(3) == 0 ? std::numeric_limits<uint64_t>::max() : rng_(); }
    bool flag() { return pick(2) == 1; }
    // The field holds a list as JSON text, so the shapes include ones that are no list: broken
    // JSON, an object, an empty string and a string with an invalid byte.
    std::string resources() {
        static const std::vector<std::string> shapes = {
            "[]", R"([{"resource_id":"r1"}])", R"([{"resource_id":"r1"},{"resource_id":"笔"}])",
            "not json", "{}", R"([1,[2,[3]],{"a":null}])", "", "[\"\xff\"]"};
        return shapes[pick(shapes.size())];
    }
    // Gives 0 to n - 1, as both bounds of the distribution are inclusive. n must be at least 1:
    // for 0 the upper bound wraps round to the largest size_t.
    size_t pick(size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

private:
    std::mt19937_64 rng_;
};

// Fills the fields one by one. A field added to the record needs a line here, or it is compared
// with its default value alone. Each line draws from the generator, so a new one also shifts the
// values of all later fields and records.
Kesto::FileObject make_note(Gen& g) {
    Kesto::FileObject n;
    n.id = g.text();
    n.title = g.text();
    n.author = g.text();
    // The cast keeps the low 32 bits, so the edges change: the smallest 64-bit value becomes 0 and
    // the largest becomes -1.
    n.usn = static_cast<int32_t>(g.i64());
    n.parent_id = g.text();
    n.del_parent_id = g.text();
    // The count is drawn once, before the first round, and gives 0 to 5 tags, so the empty list is
    // covered as well.
    for (size_t i = g.pick(6); i > 0; --i) n.tags.push_back(g.text());
    n.source_url = g.text();
    n.is_top = g.flag();
    n.top_time = g.i64();
    n.create_time = g.i64();
    n.modify_time = g.i64();
    n.size = g.u64();
    n.trash = g.flag();
    n.deleted = g.flag();
    // pick(4) is 0 in one draw out of four, and then the content is at least 300 bytes long.
    n.content = g.pick(4) ? g.text() : std::string(300, 'x') + g.text();
    n.modified = g.flag();
    n.content_words = g.u64();
    n.check_sum = g.text();
    n.content_changed = g.flag();
    n.resources = g.resources();
    n.checksum_local = g.text();
    n.checksum_remote = g.text();
    return n;
}

// As in make_note, a field left out here would be tested at its default value only.
Kesto::NoteBookObject make_book(Gen& g) {
    Kesto::NoteBookObject b;
    b.id = g.text();
    b.name = g.text();
    b.parent_id = g.text();
    b.usn = static_cast<int32_t>(g.i64());
    b.size = g.i64();
    b.is_top = g.flag();
    b.create_time = g.i64();
    b.top_time = g.i64();
    b.deleted = g.flag();
    b.modified = g.flag();
    b.modify_time = g.i64();
    return b;
}

// The flags are drawn independently, so combinations that a real resource may not reach are
// written too.
XResource::ResourceObject make_resource(Gen& g) {
    XResource::ResourceObject r;
    r.resource_id = g.text();
    r.create_time = g.i64();
    r.type_src = static_cast<int32_t>(g.i64());
    r.local_modified = g.flag();
    r.media_type = g.text();
    r.modify_time = g.i64();
    r.remote_url = g.text();
    r.size = g.i64();
    r.md5_checksum = g.text();
    r.usn = static_cast<int32_t>(g.i64());
    r.content_synced = g.flag();
    r.content_pulling = g.flag();
    r.deleted = g.flag();
    r.content_pushing = g.flag();
    r.refer_name = g.text();
    r.duration = static_cast<int32_t>(g.i64());
    r.thumb_remote_url = g.text();
    r.thumb_local_url = g.text();
    return r;
}

template <class Write>
std::string written(Write&& write) {
    std::string text;
    bridge::StyledText out(text);
    write(out);
    // The text is returned only after Finish, so the comparison sees the completed output.
    out.Finish();
    return text;
}

TEST(NoteRecordsTest, RecordsAreWrittenByteForByteAsTheStyledWriterWritesTheirJson) {
    // A fixed seed, so the index printed with a failure leads to the same record on the next run.
    Gen g(20261212);
    Json::StyledWriter styled;
    std::vector<Kesto::FileObject> notes;
    std::vector<Kesto::NoteBookObject> books;
    Json::Value note_array(Json::arrayValue);
    Json::Value book_array(Json::arrayValue);
    std::vector<XResource::ResourceObject> resources;
    Json::Value resource_array(Json::arrayValue);
    for (int i = 0; i < 400; ++i) {
        const Kesto::FileObject n = make_note(g);
        // to_json() is the reference: a field added there and not in the direct writer, or written
        // in another order, ends the test at this line with the index of the record.
        ASSERT_EQ(written([&](bridge::StyledText& out) { bridge::WriteNote(out, n); }),
                  styled.write(bridge_test::repaired_value(n.to_json())))
            << i;
        const Kesto::NoteBookObject b = make_book(g);
        ASSERT_EQ(written([&](bridge::StyledText& out) { bridge::WriteNotebook(out, b); }),
                  styled.write(bridge_test::repaired_value(b.to_json())))
            << i;
        const XResource::ResourceObject r = make_resource(g);
        ASSERT_EQ(written([&](bridge::StyledText& out) { bridge::WriteResource(out, r); }),
                  styled.write(bridge_test::repaired_value(r.to_json())))
            << i;
        // Keeps every tenth record, 40 of each type, for the list checks below. The JSON arrays
        // are filled in step with the vectors, as order matters in the comparison.
        if (i % 10 == 0) {
            resources.push_back(r);
            resource_array.append(r.to_json());
            notes.push_back(n);
            note_array.append(n.to_json());
            books.push_back(b);
            book_array.append(b.to_json());
        }
    }
    // A list needs its own check because its records stand a level deeper and need separators, so
    // it is not just the single texts in a row.
    EXPECT_EQ(written([&](bridge::StyledText& out) { bridge::WriteNotes(out, notes); }),
              styled.write(bridge_test::repaired_value(note_array)));
    EXPECT_EQ(written([&](bridge::StyledText& out) { bridge::WriteNotebooks(out, books); }),
              styled.write(bridge_test::repaired_value(book_array)));
    EXPECT_EQ(written([&](bridge::StyledText& out) { bridge::WriteResources(out, resources); }),
              styled.write(bridge_test::repaired_value(resource_array)));
    // The random lists hold 40 records each, so the empty one has to be tested separately.
    EXPECT_EQ(written([&](bridge::StyledText& out) { bridge::WriteNotes(out, {}); }),
              styled.write(Json::Value(Json::arrayValue)));
    // A default record: sentinels and empty lists.
    EXPECT_EQ(written([&](bridge::StyledText& out) { bridge::WriteNote(out, {}); }),
              styled.write(Kesto::FileObject().to_json()));
    // The default values come from the struct on both sides, so changing a default does not break
    // this check, but writing it differently does.
    EXPECT_EQ(written([&](bridge::StyledText& out) { bridge::WriteResource(out, {}); }),
              styled.write(XResource::ResourceObject().to_json()));
}

}  // namespace
