/*
 * Edits the XML skin files of a theme folder at random and puts them back. Load must come first:
 * it lists the files and keeps their text in memory. Mutate then reads a file afresh from disk,
 * edits it as a string and writes it out, so two calls with no Restore between them add up.
 * Restore writes back whatever differs from the kept text. Tags are found by plain searches for
 * angle brackets rather than by a parser, so text that is no longer well formed can still be
 * edited. Random draws come from the caller's generator.
 */
#pragma once
// Mutations of a copy of the installed skins, the ways a user's editor or a broken disk could
// leave them, for the skin fuzz tests of the toolkit's windows and of the program's own.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/test_env.h"

namespace ui::test {

namespace fs = std::filesystem;

// Binary mode keeps line ends and NUL bytes as they are on disk, which the comparison in Restore
// relies on. A file that can't be opened reads as an empty string, with no error raised.
inline std::string ReadSkinFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// kCount has to stay last, so that its value is the number of real mutations. A new entry also
// needs a case in MutationName and one in Mutate.
enum class Mutation {
    kCut,
    kValues,
    kDuplicate,
    kSelfInclude,
    kCrossInclude,
    kSelfChildBox,
    kUnknownClass,
    kDeep,
    kMoveNamed,
    kEventLoop,
    kEventFanOut,
    kHugeSizes,
    kNulByte,
    kCutMainSkin,
    kCount
};

// The result points at a string literal, so it stays valid for the whole run and must not be
// freed.
inline const char* MutationName(Mutation m) {
    switch (m) {
    case Mutation::kCut: return "cut";
    case Mutation::kValues: return "values";
    case Mutation::kDuplicate: return "duplicate";
    case Mutation::kSelfInclude: return "self include";
    case Mutation::kCrossInclude: return "cross include";
    case Mutation::kSelfChildBox: return "self child box";
    case Mutation::kUnknownClass: return "unknown class";
    case Mutation::kDeep: return "10000 nested boxes";
    case Mutation::kMoveNamed: return "named control moved into a list";
    case Mutation::kEventLoop: return "events naming each other";
    case Mutation::kEventFanOut: return "events each naming all the others";
    case Mutation::kHugeSizes: return "sizes past 32 bits and pango";
    case Mutation::kNulByte: return "NUL in a value";
    case Mutation::kCutMainSkin: return "main skin cut short";
    case Mutation::kCount: break;
    }
    // Reached for kCount and for a value outside the enum, so the result is never null.
    return "";
}

// The names the program's windows look their controls up by, read from their code (the widget,
// the reminder pop-up, the shell), and the lists and boxes that code empties or fills.
inline const char* const kLookedUpNames[] = {
    "date_and_weekday", "real_time", "shrink_btn", "opt_tasks", "opt_unlock", "opt_lock", "opt_expand",
    "opt_income", "list_account", "list_clockin", "list_notes", "list_tasks", "tab_show_lists",
    "default_no_any_note", "default_no_any_task", "label_mask", "unfold", "pickup", "lock", "unlock", "help",
    "list", "list_card", "btn_todo", "tab_show", "date_time", "select_all", "pt_todo", "pt_daka",
    "date_time_card", "notice_clock", "nodata_label", "btn_daka", "btn_set", "pt_0", "pt_1", "pt_2",
    "avatar", "btn_app", "btn_menu", "btn_widget", "cef_control", "nick_name_label", "nick_name_label_btn",
    "user_type_label", "mobile_download", "qrencode", "placeholder1", "line1", "content", "close_btn"};
// kMoveNamed puts a named control into one of these. Some of the names are looked-up names too, so
// the control being moved can be the list itself.
inline const char* const kFilledLists[] = {"list_account", "list_clockin", "list_notes", "list_tasks", "list", "list_card"};
// The main window's skin.
inline constexpr char kMainSkin[] = "cef/daiban.xml";
// Where the fonts, colours and classes of every window are.
inline constexpr char kGlobalSkin[] = "global.xml";

// Where the opening tag of the file's root element starts; npos when it has none.
inline size_t RootElement(const std::string& text) {
    // Skips declarations, comments and end tags by the character after the bracket: in <?xml
    // version="1.0"?><Window> the first bracket is passed over because of its question mark and
    // the second one is returned.
    for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && text[at + 1] != '?' && text[at + 1] != '!' && text[at + 1] != '/') return at;
    }
    return std::string::npos;
}

// The span [start, end) of the element whose opening tag starts at `at`, its end tag matched
// by depth; npos when it is not closed.
inline size_t ElementEnd(const std::string& text, size_t at) {
    // `at` must be the position of the opening bracket. The tag name runs from there to the first
    // blank, slash or closing bracket, and the depth count below looks at tags of this name alone.
    const size_t name_end = text.find_first_of(" \t\r\n/>", at + 1);
    if (name_end == std::string::npos) return std::string::npos;
    const std::string tag = text.substr(at + 1, name_end - at - 1);
    const size_t open_end = text.find('>', at);
    if (open_end == std::string::npos) return std::string::npos;
    // A self-closing element has no end tag to look for, so its span ends with its own tag.
    if (text[open_end - 1] == '/') return open_end + 1;
    // Starts at 1 for the element itself. In <Box><Box/></Box> the inner tag closes itself and
    // leaves the depth at 1, the end tag at 11 brings it to 0, and the result is 17, one past the
    // last character.
    int depth = 1;
    for (size_t i = open_end + 1; i < text.size();) {
        const size_t next = text.find('<', i);
        if (next == std::string::npos) return std::string::npos;
        const size_t close = text.find('>', next);
        if (close == std::string::npos) return std::string::npos;
        const bool closing = text.compare(next, tag.size() + 2, "</" + tag) == 0;
        // The character after the name must end it, or <BoxItem> would count as another Box and
        // the real end tag would be taken for an inner one.
        const bool opening = text.compare(next, tag.size() + 1, "<" + tag) == 0 &&
                             next + tag.size() + 1 < text.size() &&
                             std::string(" \t\r\n/>").find(text[next + tag.size() + 1]) != std::string::npos;
        if (closing && --depth == 0) return close + 1;
        if (opening && text[close - 1] != '/') ++depth;
        i = close + 1;
    }
    // The text ran out before the depth came back to 0, as happens in a file that was cut short.
    return std::string::npos;
}

// Where the opening tag of the element named `name` starts; npos when none is.
inline size_t NamedElement(const std::string& text, const std::string& name) {
    // The closing quote is part of the search, so looking for "list" doesn't stop at "list_card".
    // Where a name occurs more than once, the first occurrence decides.
    const size_t attribute = text.find("name=\"" + name + "\"");
    if (attribute == std::string::npos) return std::string::npos;
    const size_t at = text.rfind('<', attribute);
    // A closing bracket between the tag's start and the attribute means the match lies in text
    // after the tag and not inside it, so it counts as not found.
    return at == std::string::npos || text.find('>', at) < attribute ? std::string::npos : at;
}

// Puts `inner` as the first child of the element whose opening tag starts at `at`.
inline void InsertChild(std::string& text, size_t at, const std::string& inner) {
    // `at` must be the position of an opening bracket in the text as it is now. Inserting moves
    // what follows, so callers look a position up again after each insertion. A tag that is never
    // closed leaves the text unchanged.
    const size_t open_end = text.find('>', at);
    if (open_end == std::string::npos) return;
    if (text[open_end - 1] != '/') {
        text.insert(open_end + 1, inner);
        return;
    }
    // A self-closing tag has to be opened up before it can hold a child: <Option name="a"/>
    // becomes <Option name="a">, then the child, then </Option>. The two characters replaced are
    // the slash and the bracket.
    const size_t name_end = text.find_first_of(" \t\r\n/>", at + 1);
    const std::string tag = text.substr(at + 1, name_end - at - 1);
    text.replace(open_end - 1, 2, ">" + inner + "</" + tag + ">");
}

// The skin files of a theme folder, mutated in place and put back.
class SkinMutator {
public:
    // Reads every skin file under `theme` (a copy the mutations may write).
    void Load(const fs::path& theme) {
        theme_ = theme;
        files_.clear();
        for (const auto& entry : fs::recursive_directory_iterator(theme_)) {
            if (entry.is_regular_file() && entry.path().extension() == ".xml") {
                // Stored relative to the theme and with forward slashes on each platform, so the
                // names can be compared with kMainSkin and kGlobalSkin and written into the skins
                // as references.
                files_.push_back(fs::relative(entry.path(), theme_).generic_string());
            }
        }
        // Directory iteration has no fixed order. Sorting makes an index drawn from the generator
        // mean the same file on each run over the same folder.
        std::sort(files_.begin(), files_.end());
        for (const std::string& file : files_) pristine_[file] = ReadSkinFile(theme_ / file);
    }

    // An opening tag's end, where an element can go in as its first child.
    size_t OpeningTagEnd(const std::string& text, std::mt19937& random) {
        // Gathers the candidates first and draws one of them after, so each opening tag has the
        // same chance whatever its place in the file.
        std::vector<size_t> ends;
        for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at + 1)) {
            if (at + 1 >= text.size() || text[at + 1] == '/' || text[at + 1] == '?' || text[at + 1] == '!') continue;
            const size_t end = text.find('>', at);
            if (end == std::string::npos) break;
            // Self-closing tags are left out, because text put after one would become its sibling
            // and not its child.
            if (text[end - 1] != '/') ends.push_back(end + 1);
        }
        // With no opening tag, as in an empty file, the insertion goes to the end of the text. The
        // result is thus a valid position for string::insert in any case.
        if (ends.empty()) return text.size();
        return ends[std::uniform_int_distribution<size_t>(0, ends.size() - 1)(random)];
    }

    // The list must not be empty: size() - 1 would wrap round to the largest size_t and the index
    // would run past the end. Callers whose list depends on the file's content check it first.
    std::string Pick(const std::vector<std::string>& from, std::mt19937& random) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    }

    // Writes the mutated text of `file` (and maybe of another file it points at).
    void Mutate(Mutation mutation, const std::string& file, std::mt19937& random) {
        // Read from disk and not from pristine_, so earlier changes that were not restored are
        // still there. The cases that end in break share the one write after the switch.
        std::string text = ReadSkinFile(theme_ / file);
        const auto insert = [&](const std::string& what) { text.insert(OpeningTagEnd(text, random), what); };
        switch (mutation) {
        case Mutation::kCut:
            // Both ends are possible: a draw of 0 empties the file and a draw of the full size
            // leaves it whole.
            text.resize(std::uniform_int_distribution<size_t>(0, text.size())(random));
            break;
        case Mutation::kValues: {
            // Numbers at and past the 32-bit limits, one too large for 64 bits, one past the range
            // of a double, short and malformed lists, and very long strings. None holds a quote or
            // an angle bracket, so the tags around them stay intact and the damage is confined to
            // the values.
            static const std::vector<std::string> kValues = {
                "99999999999999999999", "2147483647", "-2147483648", "-1", "", "abc", "1e309", "0x7fffffff",
                "-5,-5,-5,-5", "2147483647,2147483647,2147483647,2147483647", ",,,", "stretch", "auto", "#",
                "#ZZZZZZZZ", "true", std::string(5000, '9'), std::string(600, 'x')};
            // Matches any quoted value, the version and encoding of an XML declaration included,
            // so those can be changed too.
            static const std::regex kValue("=\"[^\"]*\"");
            std::string out;
            std::sregex_iterator it(text.begin(), text.end(), kValue), end;
            size_t copied = 0;
            // Drawn once per call, so some runs damage a file more than others. A value is
            // replaced with a chance of 1 in odds + 1, which is from 1 in 2 down to 1 in 5.
            const int odds = std::uniform_int_distribution<int>(1, 4)(random);
            for (; it != end; ++it) {
                // The result is built in a second string because the regex iterator points into
                // `text`, which must not change during the loop. `copied` marks how far the source
                // has been taken over.
                out += text.substr(copied, static_cast<size_t>(it->position()) - copied);
                copied = static_cast<size_t>(it->position() + it->length());
                if (std::uniform_int_distribution<int>(0, odds)(random) == 0) {
                    out += "=\"" + Pick(kValues, random) + "\"";
                } else {
                    out += it->str();
                }
            }
            text = out + text.substr(copied);
            break;
        }
        case Mutation::kDuplicate: {
            // An element from its start to the first end tag of its name (or its own "/>").
            std::vector<std::pair<size_t, size_t>> spans;
            // The middle part is lazy so that a slash before the bracket lands in the second
            // group. A greedy match would swallow it, and self-closing tags would look like open
            // ones.
            static const std::regex kStart("<([A-Za-z]+)[^<>]*?(/?)>");
            for (std::sregex_iterator it(text.begin(), text.end(), kStart), end; it != end; ++it) {
                const size_t from = static_cast<size_t>(it->position());
                if ((*it)[2].length() > 0) {
                    spans.emplace_back(from, static_cast<size_t>(it->length()));
                } else if (const size_t close = text.find("</" + (*it)[1].str() + ">", from); close != std::string::npos) {
                    // The 3 stands for the bracket, slash and bracket of the end tag: for
                    // <Box></Box> at 0 the end tag is at 5, so the length is 5 + 3 + 3 - 0 = 11.
                    // With a Box inside a Box the outer span stops at the inner end tag, and its
                    // copies are then unbalanced.
                    spans.emplace_back(from, close + (*it)[1].length() + 3 - from);
                }
            }
            if (spans.empty()) break;
            const auto [from, length] = spans[std::uniform_int_distribution<size_t>(0, spans.size() - 1)(random)];
            const std::string element = text.substr(from, length);
            std::string copies;
            // The copies go in front of the original, which gives 2 to 65 of the element in a row,
            // with the same names in each.
            for (int i = std::uniform_int_distribution<int>(1, 64)(random); i > 0; --i) copies += element;
            text.insert(from, copies);
            break;
        }
        case Mutation::kSelfInclude:
            insert("<Include source=\"" + file + "\" count=\"" +
                   Pick({"1", "2", "3", "1000", "2147483647"}, random) + "\"/>");
            break;
        case Mutation::kCrossInclude: {
            // The draw can return `file` itself, in which case the inserted tags point back at
            // their own file.
            const std::string other = Pick(files_, random);
            insert("<Include source=\"" + other + "\" count=\"" + Pick({"1", "3", "50"}, random) + "\"/><ChildBox xmlfile=\"" +
                   other + "\"/>");
            std::string back = ReadSkinFile(theme_ / other);
            back.insert(OpeningTagEnd(back, random),
                        "<ChildBox xmlfile=\"" + file + "\"/><Include source=\"" + file + "\" count=\"2\"/>");
            // When both are the same file this write is left out, as the one after the switch
            // would overwrite it.
            if (other != file) kesto::test::write_file(theme_ / other, back);
            break;
        }
        case Mutation::kSelfChildBox:
            // One reference stands directly in the chosen element and the other a level deeper,
            // inside a box.
            insert("<ChildBox xmlfile=\"" + file + "\"/><VBox><ChildBox xmlfile=\"" + file + "\"/></VBox>");
            break;
        case Mutation::kUnknownClass: {
            insert("<NoSuchClass width=\"10\"><Control/><NoSuchClass/></NoSuchClass><Event type=\"nosuchevent\"/>");
            static const std::regex kTag("<([A-Za-z]+)([ />])");
            std::smatch found;
            // Renames the first opening tag that matches, and that tag alone. An element with a
            // body keeps its old end tag, so <Window ...> with </Window> also becomes a mismatched
            // pair.
            if (std::regex_search(text, found, kTag)) {
                text.replace(static_cast<size_t>(found.position(1)), static_cast<size_t>(found.length(1)), "Unknown");
            }
            break;
        }
        case Mutation::kDeep: {
            std::string deep;
            // The tags balance, so the 110,000 characters added are well formed and only their
            // depth is unusual.
            for (int i = 0; i < 10000; ++i) deep += "<Box>";
            for (int i = 0; i < 10000; ++i) deep += "</Box>";
            insert(deep);
            break;
        }
        case Mutation::kMoveNamed: {
            // The named element itself when the file has it, else a control of that name.
            // Mostly a name this file has, moved into a list this file has: the program's own case.
            const auto present = [&](const auto& names) {
                std::vector<std::string> found;
                for (const char* name : names) {
                    if (NamedElement(text, name) != std::string::npos) found.push_back(name);
                }
                return found;
            };
            const std::vector<std::string> own_names = present(kLookedUpNames);
            const std::vector<std::string> own_lists = present(kFilledLists);
            // True three times in four. The rest of the time name and list come from the full
            // arrays, whether this file has them or not.
            const bool own = std::uniform_int_distribution<int>(0, 3)(random) > 0;
            const std::string name = own && !own_names.empty()
                                         ? Pick(own_names, random)
                                         : kLookedUpNames[std::uniform_int_distribution<size_t>(0, std::size(kLookedUpNames) - 1)(random)];
            std::string element;
            if (const size_t at = NamedElement(text, name); at != std::string::npos) {
                // An element with no matching end can't be lifted out whole. It stays where it is,
                // and a made control of the same name is added below.
                if (const size_t end = ElementEnd(text, at); end != std::string::npos) {
                    element = text.substr(at, end - at);
                    text.erase(at, end - at);
                }
            }
            if (element.empty()) {
                element = "<" + Pick({"Option", "Label", "Control", "Button", "ListBox", "CheckBox", "RichEdit"}, random) +
                          " name=\"" + name + "\"/>";
            }
            const std::string list = own && !own_lists.empty()
                                         ? Pick(own_lists, random)
                                         : kFilledLists[std::uniform_int_distribution<size_t>(0, std::size(kFilledLists) - 1)(random)];
            // Looked up after the removal, since the list may have gone with the element: it can
            // be the element itself or lie inside it. The text then gets a new list of that name
            // with the element in it.
            const size_t into = NamedElement(text, list);
            if (into != std::string::npos) {
                InsertChild(text, into, element);
            } else {
                insert("<VListBox name=\"" + list + "\">" + element + "</VListBox>");
            }
            break;
        }
        case Mutation::kEventLoop: {
            // Two or three controls whose events set each other, by name and through a parent's
            // bubbled events; two options made for it as well. The round selects them.
            static const std::regex kName("name=\"([A-Za-z0-9_]+)\"");
            std::vector<std::string> names;
            for (std::sregex_iterator it(text.begin(), text.end(), kName), end; it != end; ++it) names.push_back((*it)[1]);
            std::vector<std::string> ring;
            // The same name can be drawn twice, so a control may end up with an event that names
            // itself. A file without names leaves the ring empty, and just the two made options
            // below are added.
            for (int i = std::uniform_int_distribution<int>(2, 3)(random); i > 0 && !names.empty(); --i) ring.push_back(Pick(names, random));
            // The quotes are written as entities because the whole string goes inside a quoted
            // attribute. A bare quote would end applyattribute early.
            const std::string apply = Pick({"selected=&quot;true&quot;", "selected=&quot;false&quot;",
                                            "visible=&quot;false&quot; visible=&quot;true&quot;",
                                            "selected=&quot;true&quot; text=&quot;x&quot;"}, random);
            const std::string types = Pick({"select", "select unselect", "click select unselect setfocus killfocus",
                                            "valuechange textchange select"}, random);
            for (size_t i = 0; i < ring.size(); ++i) {
                // Found anew on each pass, because the insertion before it moved the text. The
                // receiver is the next name in the ring and the last one wraps round to the first:
                // with three names, a sets b, b sets c and c sets a.
                const size_t at = NamedElement(text, ring[i]);
                if (at == std::string::npos) continue;
                const std::string element = Pick({"Event", "BubbledEvent"}, random);
                InsertChild(text, at, "<" + element + " type=\"" + types + "\" receiver=\"" + ring[(i + 1) % ring.size()] +
                                          "\" applyattribute=\"" + apply + "\"/>");
            }
            // This pair loops whatever the file holds: each option sets the other, and the box
            // around them selects both when a select bubbles up.
            insert("<HBox><BubbledEvent type=\"select\" receiver=\"fuzz_a fuzz_b\" applyattribute=\"selected=&quot;true&quot;\"/>"
                   "<Option name=\"fuzz_a\" group=\"fuzz\"><Event type=\"select unselect\" receiver=\"fuzz_b\" applyattribute=\"" + apply +
                   "\"/></Option><Option name=\"fuzz_b\"><Event type=\"select unselect\" receiver=\"fuzz_a\" applyattribute=\"" + apply +
                   "\"/></Option></HBox>");
            // The names add up over calls, as neither Load nor Restore empties the list. A name
            // can be in it more than once.
            for (const std::string& name : ring) loop_names_.push_back(name);
            loop_names_.push_back("fuzz_a");
            loop_names_.push_back("fuzz_b");
            break;
        }
        case Mutation::kEventFanOut: {
            // Three to eight options whose events each select all the others: the file's own
            // (the reminder's "remind later" row) when it has enough, else options made for it.
            static const std::regex kOption("<Option[^>]*?name=\"([A-Za-z0-9_]+)\"");
            std::vector<std::string> options;
            for (std::sregex_iterator it(text.begin(), text.end(), kOption), end; it != end; ++it) options.push_back((*it)[1]);
            const size_t n = std::uniform_int_distribution<size_t>(3, 8)(random);
            std::vector<std::string> fan;
            // With three or more options the file's own are used three times in four. Shuffling
            // and taking the first n gives a random subset without drawing the same entry twice.
            if (options.size() >= 3 && std::uniform_int_distribution<int>(0, 3)(random) > 0) {
                std::shuffle(options.begin(), options.end(), random);
                fan.assign(options.begin(), options.begin() + static_cast<std::ptrdiff_t>(std::min(n, options.size())));
            } else {
                std::string row = "<HBox>";
                for (size_t i = 0; i < n; ++i) {
                    fan.push_back("fuzz_fan" + std::to_string(i));
                    row += "<Option name=\"" + fan.back() + "\" group=\"fuzz_fan\" width=\"20\"/>";
                }
                // The row has to be in the text before the loop below, which finds each option by
                // name. InsertChild then opens up the self-closing tags to hold the events.
                insert(row + "</HBox>");
            }
            const std::string types = Pick({"select", "select unselect", "click select unselect"}, random);
            for (const std::string& name : fan) {
                std::string others;
                for (const std::string& other : fan) {
                    // A space goes before each name but the first, so in a fan of a, b and c,
                    // option a gets the receivers "b c". Eight options make 8 * 7 = 56 links.
                    if (other != name) others += (others.empty() ? "" : " ") + other;
                }
                const size_t at = NamedElement(text, name);
                if (at == std::string::npos) continue;
                InsertChild(text, at, "<Event type=\"" + types + "\" receiver=\"" + others +
                                          "\" applyattribute=\"selected=&quot;true&quot;\"/>");
            }
            for (const std::string& name : fan) loop_names_.push_back(name);
            break;
        }
        case Mutation::kHugeSizes: {
            // Values on either side of a limit. Pango counts 1024 units to a point or pixel:
            // 2097151 * 1024 = 2147482624 still fits a signed 32-bit integer, while 2097152 * 1024
            // = 2147483648 is one too many. 4294967296 is the first value past 32 unsigned bits.
            static const std::vector<std::string> kHuge = {"2097151", "2097152", "2147483647", "2147483648", "4294967296",
                                                          "-2147483648", "99999999", "16777216", "65536"};
            // The name isn't anchored, so an attribute that merely ends in one of these is matched
            // from that part on. Its beginning is copied over with the text before the match, and
            // the full name survives.
            static const std::regex kSize("(width|height|size|minwidth|maxwidth|minheight|maxheight|padding|margin|"
                                          "borderround|roundcorner|childmargin|fadewidth)=\"[^\"]*\"");
            std::string out;
            size_t copied = 0;
            for (std::sregex_iterator it(text.begin(), text.end(), kSize), end; it != end; ++it) {
                out += text.substr(copied, static_cast<size_t>(it->position()) - copied);
                copied = static_cast<size_t>(it->position() + it->length());
                // One size in three is replaced, so huge and ordinary sizes meet in the same
                // layout.
                if (std::uniform_int_distribution<int>(0, 2)(random) == 0) {
                    const std::string value = Pick(kHuge, random);
                    const std::string attribute = (*it)[1];
                    // These four get the value four times over, such as "65536,65536,65536,65536";
                    // the others get it once.
                    const bool list = attribute == "padding" || attribute == "margin" || attribute == "borderround" ||
                                      attribute == "roundcorner";
                    out += attribute + "=\"" + (list ? value + "," + value + "," + value + "," + value : value) + "\"";
                } else {
                    out += it->str();
                }
            }
            text = out + text.substr(copied);
            // Added so that text controls of a huge size are there even when the file sets no
            // sizes of its own.
            insert("<Label width=\"" + Pick(kHuge, random) + "\" height=\"" + Pick(kHuge, random) +
                   "\" text=\"a wide text\" multiline=\"true\" endellipsis=\"true\"/><RichEdit width=\"" + Pick(kHuge, random) +
                   "\" height=\"" + Pick(kHuge, random) + "\" text=\"a wide text\" multiline=\"true\" font=\"fuzz_huge\"/>");
            // The rich edit's font of a huge size, defined where fonts are: global.xml.
            const std::string font = "<Font id=\"fuzz_huge\" name=\"system\" size=\"" + Pick(kHuge, random) + "\"/>";
            // When global.xml is the file being mutated, the font must go into `text`. Written to
            // disk here, it would be lost to the write after the switch.
            if (file == kGlobalSkin) {
                if (const size_t at = RootElement(text); at != std::string::npos) InsertChild(text, at, font);
            } else {
                std::string global = ReadSkinFile(theme_ / kGlobalSkin);
                if (const size_t at = RootElement(global); at != std::string::npos) {
                    InsertChild(global, at, font);
                    kesto::test::write_file(theme_ / kGlobalSkin, global);
                }
            }
            break;
        }
        case Mutation::kNulByte: {
            std::vector<size_t> values;
            for (size_t at = text.find("=\""); at != std::string::npos; at = text.find("=\"", at + 1)) values.push_back(at + 2);
            for (int i = std::uniform_int_distribution<int>(1, 3)(random); i > 0 && !values.empty(); --i) {
                const size_t at = values[std::uniform_int_distribution<size_t>(0, values.size() - 1)(random)];
                const size_t close = text.find('"', at);
                // Without a closing quote the length is 0 and the NUL goes in right at the start
                // position.
                const size_t length = close == std::string::npos ? 0 : close - at;
                // Uses the count and character form of insert, as a string literal holding just a
                // NUL would be taken as empty and add nothing.
                text.insert(at + std::uniform_int_distribution<size_t>(0, length)(random), 1, '\0');
            }
            break;
        }
        case Mutation::kCutMainSkin: {
            // Works on the main skin whatever `file` is. It returns instead of breaking, because
            // the write after the switch would put the uncut text back when `file` is the main
            // skin.
            std::string main = ReadSkinFile(theme_ / kMainSkin);
            main.resize(std::uniform_int_distribution<size_t>(0, main.size())(random));
            kesto::test::write_file(theme_ / kMainSkin, main);
            return;
        }
        case Mutation::kCount:
            break;
        }
        kesto::test::write_file(theme_ / file, text);
    }

    // Goes through each file Load kept and not just the last one mutated, since a mutation can
    // write a second file. Comparing first avoids rewriting those that did not change.
    void Restore() {
        for (const auto& [file, text] : pristine_) {
            if (ReadSkinFile(theme_ / file) != text) kesto::test::write_file(theme_ / file, text);
        }
    }

protected:
    fs::path theme_;
    std::vector<std::string> files_;
    std::map<std::string, std::string> pristine_;
    // Controls whose events name each other, to be selected once the window is built.
    std::vector<std::string> loop_names_;
};

}  // namespace ui::test
