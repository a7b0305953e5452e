#pragma once
// Edits of a copied skin for tests that load a changed one: a named element moved into a list
// (or any box), or a new element put there. The skins are the shipped XML; only the shapes they
// use are handled (an element self-closed or closed by its own tag name).
//
//   const fs::path folder = kesto::test::CopySkins(resources, temp / "resources");
//   std::string xml = read_file(folder / "themes/default/desktop_widget/desktop_widget_ex.xml");
//   ASSERT_TRUE(kesto::test::MoveIntoBox(xml, "opt_expand", "list_account"));

#include <cctype>
#include <filesystem>
#include <string>

namespace kesto::test {

// A copy of the resources folder `from` at `to` (made afresh); `to` back.
inline std::filesystem::path CopySkins(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::remove_all(to);
    std::filesystem::create_directories(to);
    std::filesystem::copy(from, to, std::filesystem::copy_options::recursive);
    return to;
}

namespace skin_edit_detail {

// The element whose name attribute is `name`: [begin, end) in `xml`, or false.
inline bool FindElement(const std::string& xml, const std::string& name, size_t& begin, size_t& end,
                        std::string& tag, bool& self_closed, size_t& open_end) {
    const size_t at = xml.find("name=\"" + name + "\"");
    if (at == std::string::npos) return false;
    begin = xml.rfind('<', at);
    if (begin == std::string::npos) return false;
    size_t t = begin + 1;
    while (t < xml.size() && !std::isspace(static_cast<unsigned char>(xml[t])) && xml[t] != '>' && xml[t] != '/') ++t;
    tag = xml.substr(begin + 1, t - begin - 1);
    open_end = xml.find('>', at);
    if (open_end == std::string::npos) return false;
    self_closed = xml[open_end - 1] == '/';
    if (self_closed) {
        end = open_end + 1;
        return true;
    }
    // Nested elements of the same tag are counted until the matching close.
    int depth = 1;
    size_t pos = open_end + 1;
    while (depth > 0) {
        const size_t open = xml.find("<" + tag, pos);
        const size_t close = xml.find("</" + tag + ">", pos);
        if (close == std::string::npos) return false;
        const bool opens = open != std::string::npos && open < close &&
                           (std::isspace(static_cast<unsigned char>(xml[open + 1 + tag.size()])) ||
                            xml[open + 1 + tag.size()] == '>' || xml[open + 1 + tag.size()] == '/');
        if (opens) {
            const size_t gt = xml.find('>', open);
            if (gt == std::string::npos) return false;
            if (xml[gt - 1] != '/') ++depth;
            pos = gt + 1;
        } else {
            --depth;
            pos = close + tag.size() + 3;
        }
    }
    end = pos;
    return true;
}

}  // namespace skin_edit_detail

// Puts `element` (XML text) as the first child of the element named `box`.
inline bool AddIntoBox(std::string& xml, const std::string& box, const std::string& element) {
    size_t begin = 0, end = 0, open_end = 0;
    std::string tag;
    bool self_closed = false;
    if (!skin_edit_detail::FindElement(xml, box, begin, end, tag, self_closed, open_end)) return false;
    if (self_closed) {
        xml.replace(open_end - 1, 2, ">" + element + "</" + tag + ">");
    } else {
        xml.insert(open_end + 1, element);
    }
    return true;
}

// Moves the element named `name` (with its children) to be the first child of `box`.
inline bool MoveIntoBox(std::string& xml, const std::string& name, const std::string& box) {
    size_t begin = 0, end = 0, open_end = 0;
    std::string tag;
    bool self_closed = false;
    if (!skin_edit_detail::FindElement(xml, name, begin, end, tag, self_closed, open_end)) return false;
    const std::string element = xml.substr(begin, end - begin);
    xml.erase(begin, end - begin);
    return AddIntoBox(xml, box, element);
}

}  // namespace kesto::test
