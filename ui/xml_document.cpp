#include "ui/xml_document.h"

#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <string_view>

#include "platform/code_page.h"
#include "ui/file_open.h"
#include "ui/resource_root.h"

namespace ui {
namespace {

constexpr size_t kMaxErrorMessage = 99;
constexpr size_t kMaxErrorLocation = 49;

// Control characters count as white space, as in every skin the system reads.
inline bool IsSpace(char16_t c) { return c >= 1 && c <= 32; }

// Letters and digits by their Unicode class, never by the process locale.
inline bool IsIdentifierChar(char16_t c) {
    if (c < 0x80) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'_' || c == u':';
    }
    return g_unichar_isalnum(c);
}

inline void SkipSpace(const char16_t* t, size_t& p) {
    while (IsSpace(t[p])) ++p;
}

inline void SkipIdentifier(const char16_t* t, size_t& p) {
    while (IsIdentifierChar(t[p])) ++p;
}

// True when `word` (no zero inside) starts at t + p.
inline bool StartsWith(const char16_t* t, size_t p, std::u16string_view word) {
    for (size_t i = 0; i < word.size(); ++i) {
        if (t[p + i] != word[i]) return false;
    }
    return true;
}

struct Entity {
    std::u16string_view name;  // with its ';'
    char16_t value;
};
constexpr Entity kEntities[] = {
    {u"amp;", u'&'}, {u"lt;", u'<'}, {u"gt;", u'>'}, {u"quot;", u'"'}, {u"apos;", u'\''},
};

bool IsAbsolutePath(const std::u16string& path) { return !path.empty() && path[0] == u'/'; }

}  // namespace

// ---- XmlNode -------------------------------------------------------------------------------

XmlNode XmlNode::GetChild() const {
    if (!owner_) return {};
    const uint32_t child = owner_->elements_[position_].child;
    return child ? XmlNode(owner_, child) : XmlNode();
}

XmlNode XmlNode::GetSibling() const {
    if (!owner_) return {};
    const uint32_t next = owner_->elements_[position_].next;
    return next ? XmlNode(owner_, next) : XmlNode();
}

const char16_t* XmlNode::GetName() const {
    if (!owner_) return u"";
    return owner_->text_.data() + owner_->elements_[position_].start;
}

bool XmlNode::HasChildren() const {
    return owner_ && owner_->elements_[position_].child != 0;
}

int XmlNode::GetAttributeCount() const {
    if (attribute_count_ == 0) MapAttributes();
    return attribute_count_;
}

const char16_t* XmlNode::GetAttributeName(int index) const {
    if (index < 0 || index >= GetAttributeCount()) return u"";
    return owner_->text_.data() + attributes_[index].name;
}

const char16_t* XmlNode::GetAttributeValue(int index) const {
    if (index < 0 || index >= GetAttributeCount()) return u"";
    return owner_->text_.data() + attributes_[index].value;
}

bool XmlNode::GetAttributeValue(const char16_t* name, char16_t* buffer) const {
    if (!name || !buffer) return false;
    const std::u16string_view wanted(name);
    const int count = GetAttributeCount();
    for (int i = 0; i < count; ++i) {
        if (wanted != GetAttributeName(i)) continue;
        const char16_t* value = GetAttributeValue(i);
        size_t k = 0;
        for (; k + 1 < kValueBufferSize && value[k]; ++k) buffer[k] = value[k];
        buffer[k] = 0;
        return true;
    }
    return false;
}

// Walks the start tag again: the parse left "name\0 value\0" pairs behind (the '=' a blank or a
// terminator, the closing quote a blank or a terminator), ending at the element's data index.
// Reads stop at the end of the text, also where a walk would step over the final terminator.
void XmlNode::MapAttributes() const {
    if (!owner_) return;
    const char16_t* t = owner_->text_.data();
    const size_t n = owner_->text_.size();
    const auto at = [t, n](size_t p) -> char16_t { return p < n ? t[p] : 0; };
    const auto step_over_string = [&](size_t& p) {
        while (at(p)) ++p;
        ++p;
    };
    const auto& element = owner_->elements_[position_];
    size_t p = element.start;
    const size_t end = element.data;
    step_over_string(p);
    int32_t count = 0;
    while (p < end) {
        while (IsSpace(at(p))) ++p;
        const size_t name = p;
        step_over_string(p);
        while (IsSpace(at(p))) ++p;
        if (at(p) != u'"') break;
        ++p;
        attributes_[count++] = {static_cast<uint32_t>(name), static_cast<uint32_t>(p)};
        if (count == kMaxAttributes) break;
        step_over_string(p);
    }
    attribute_count_ = count;
}

// ---- XmlDocument ---------------------------------------------------------------------------

XmlNode XmlDocument::GetRoot() const {
    return elements_.size() > 1 ? XmlNode(this, 1) : XmlNode();
}

void XmlDocument::Release() {
    std::u16string().swap(text_);
    std::vector<Element>().swap(elements_);
    capacity_ = 0;
}

void XmlDocument::ClearError() {
    error_message_.clear();
    error_location_.clear();
}

bool XmlDocument::Fail(const char16_t* message, size_t pos) {
    error_message_.assign(std::u16string_view(message).substr(0, kMaxErrorMessage));
    error_location_.clear();
    for (size_t p = pos; p < text_.size() && text_[p] && error_location_.size() < kMaxErrorLocation;
         ++p) {
        error_location_.push_back(text_[p]);
    }
    return false;
}

void XmlDocument::FailWithoutLocation(const char16_t* message) {
    Release();
    error_message_ = message;
    error_location_.clear();
}

bool XmlDocument::LoadFromFile(const std::u16string& path) {
    Release();
    ClearError();
    const std::u16string full = IsAbsolutePath(path) ? path : GetResourceRoot() + path;
    const int fd = internal::OpenRegularFile(full);
    if (fd < 0) {
        FailWithoutLocation(u"Error opening file");
        return false;
    }
    struct stat st;
    const bool sized = ::fstat(fd, &st) == 0;
    if (sized && st.st_size == 0) {
        ::close(fd);
        FailWithoutLocation(u"File is empty");
        return false;
    }
    if (sized && st.st_size > kMaxFileSize) {
        ::close(fd);
        FailWithoutLocation(u"File too large");
        return false;
    }
    const size_t size = sized ? static_cast<size_t>(st.st_size) : 0;
    std::string bytes(size, '\0');
    size_t done = 0;
    while (sized && done < size) {
        const ssize_t r = ::read(fd, bytes.data() + done, size - done);
        if (r <= 0) break;
        done += static_cast<size_t>(r);
    }
    ::close(fd);
    if (!sized || done < size) {
        FailWithoutLocation(u"Could not read file");
        return false;
    }
    return LoadFromMemory(bytes.data(), bytes.size());
}

bool XmlDocument::LoadFromMemory(const char* bytes, size_t length) {
    Release();
    ClearError();
    if (!bytes) length = 0;
    if (length > 2 && std::memcmp(bytes, "\xEF\xBB\xBF", 3) == 0) {
        bytes += 3;
        length -= 3;
    }
    try {
        text_ = platform::MultiByteToWide(platform::kCodePageUtf8, std::string_view(bytes, length));
        if (Parse()) return true;
    } catch (const std::bad_alloc&) {
        Fail(u"Out of memory", text_.size());
    }
    Release();
    return false;
}

bool XmlDocument::LoadFromString(const char16_t* text) {
    Release();
    ClearError();
    try {
        text_ = text ? text : u"";
        if (Parse()) return true;
    } catch (const std::bad_alloc&) {
        Fail(u"Out of memory", text_.size());
    }
    Release();
    return false;
}

uint32_t XmlDocument::ReserveElement() {
    if (elements_.empty()) capacity_ = 0;
    if (elements_.size() >= capacity_) {
        capacity_ = capacity_ / 2 + capacity_ + 500;
        elements_.reserve(capacity_);
    }
    elements_.push_back({});
    return static_cast<uint32_t>(elements_.size() - 1);
}

// Decodes in place from `pos` up to the end of the text or `end_char`, leaving `pos` at the
// stop. The decoded text ends before the returned index; what decoding freed up to the stop
// becomes blanks, so a later walk over the start tag still finds its way.
size_t XmlDocument::DecodeContent(size_t& pos, char16_t end_char) {
    char16_t* t = text_.data();
    size_t src = pos;
    size_t dst = pos;
    while (t[src] && t[src] != end_char) {
        const char16_t c = t[src];
        if (c == u'&') {
            ++src;
            char16_t decoded = u'&';
            for (const Entity& e : kEntities) {
                if (StartsWith(t, src, e.name)) {
                    decoded = e.value;
                    src += e.name.size();
                    break;
                }
            }
            t[dst++] = decoded;
        } else if (c == u' ') {
            t[dst++] = c;
            ++src;
            if (!preserve_whitespace_) SkipSpace(t, src);
        } else {
            t[dst++] = c;
            ++src;
        }
    }
    for (size_t i = dst + 1; i < src; ++i) t[i] = u' ';
    pos = src;
    return dst;
}

// From right after an element name to the end of its attributes (at '>', "/>" or the end).
bool XmlDocument::ParseAttributes(size_t& p) {
    char16_t* t = text_.data();
    const size_t n = text_.size();
    if (t[p] == u'>') return true;
    if (t[p] == u'/' && t[p + 1] == u'>') return true;
    t[p++] = 0;  // ends the element name
    SkipSpace(t, p);
    while (t[p] && t[p] != u'>' && t[p] != u'/') {
        SkipIdentifier(t, p);
        const size_t name_end = p;
        SkipSpace(t, p);
        if (t[p] != u'=') return Fail(u"Error while parsing attributes", p);
        t[p] = u' ';
        t[name_end] = 0;
        ++p;
        SkipSpace(t, p);
        if (t[p] != u'"') return Fail(u"Expected attribute value", p < n ? p + 1 : p);
        ++p;
        const size_t value_end = DecodeContent(p, u'"');
        if (!t[p]) return Fail(u"Error while parsing attribute string", p);
        t[value_end] = 0;
        if (p != value_end) t[p] = u' ';
        ++p;
        SkipSpace(t, p);
    }
    return true;
}

// The level parse with its own stack: each open element whose children are being read has a
// frame, so the depth of a document never reaches the thread's stack.
bool XmlDocument::Parse() {
    ReserveElement();  // element 0: "none"
    ClearError();

    std::vector<ParseLevel> stack;
    stack.push_back({0, 0, 0, 0});

    char16_t* t = text_.data();
    size_t p = 0;
    SkipSpace(t, p);
    for (;;) {
        const ParseLevel& level = stack.back();
        bool level_done = false;
        if (!t[p] && level.parent <= 1) {
            level_done = true;
        } else {
            SkipSpace(t, p);
            if (t[p] != u'<') return Fail(u"Expected start tag", p);
            level_done = t[p + 1] == u'/';
        }
        if (level_done) {
            const ParseLevel done = level;
            stack.pop_back();
            if (stack.empty()) return true;
            if (!EndLevel(done, p)) return false;
            continue;
        }

        t[p++] = 0;
        SkipSpace(t, p);
        if (t[p] == u'!' || t[p] == u'?') {
            SkipMarkup(p);
            continue;
        }
        if (!ParseElement(stack, p)) return false;
    }
}

// Comments (and a DOCTYPE) end at "->", processing instructions at "?>"; p is on the '!' or '?'.
void XmlDocument::SkipMarkup(size_t& p) {
    const char16_t* t = text_.data();
    const char16_t closer = t[p] == u'!' ? u'-' : u'?';
    while (t[p] && !(t[p] == closer && t[p + 1] == u'>')) ++p;
    if (t[p]) p += 2;
    SkipSpace(t, p);
}

// Back in the parent element of a level whose children are all read: its end tag, if any.
bool XmlDocument::EndLevel(const ParseLevel& done, size_t& p) {
    char16_t* t = text_.data();
    const uint32_t element = done.parent;
    if (t[p] == u'<' && t[p + 1] == u'/') {
        const size_t name_len = done.name_end - elements_[element].start;
        if (!CloseElement(p, element, name_len, done.content_end)) return false;
    }
    t[done.name_end] = 0;
    SkipSpace(t, p);
    return true;
}

// Reads the end tag at p ("</"), which must name `element` (name length `name_len`).
bool XmlDocument::CloseElement(size_t& p, uint32_t element, size_t name_len, size_t content_end) {
    char16_t* t = text_.data();
    const size_t n = text_.size();
    t[content_end] = 0;
    p += 2;
    SkipSpace(t, p);
    const char16_t* name = t + elements_[element].start;
    for (size_t i = 0; i < name_len; ++i) {
        if (t[p + i] != name[i]) return Fail(u"Unmatched closing tag", p);
    }
    p += name_len;
    SkipSpace(t, p);
    if (t[p] != u'>') return Fail(u"Unmatched closing tag", p < n ? p + 1 : p);
    ++p;
    return true;
}

// One element from its name (p) on: a new record under the current level, its attributes, and
// either its end ("/>", or content and its end tag) or a new level for its children.
bool XmlDocument::ParseElement(std::vector<ParseLevel>& stack, size_t& p) {
    char16_t* t = text_.data();
    ParseLevel& level = stack.back();
    const uint32_t parent = level.parent;
    const uint32_t element = ReserveElement();
    elements_[element] = {static_cast<uint32_t>(p), 0, 0, parent, 0};
    if (level.prev) {
        elements_[level.prev].next = element;
    } else if (parent > 0) {
        elements_[parent].child = element;
    }
    level.prev = element;

    const size_t name_start = p;
    SkipIdentifier(t, p);
    const size_t name_end = p;
    if (!t[p]) return Fail(u"Error parsing element name", p);
    if (!ParseAttributes(p)) return false;
    SkipSpace(t, p);
    if (t[p] == u'/' && t[p + 1] == u'>') {
        elements_[element].data = static_cast<uint32_t>(p);
        t[p] = 0;
        p += 2;
    } else {
        if (t[p] != u'>') return Fail(u"Expected start-tag closing", p);
        ++p;
        elements_[element].data = static_cast<uint32_t>(p);
        const size_t content_end = DecodeContent(p, u'<');
        if (!t[p] && parent <= 1) {
            // The root or a child of it left open at the end of the text. Its name still
            // runs into the '>' and the content: end it there.
            t[name_end] = 0;
            return true;
        }
        if (t[p] != u'<') return Fail(u"Expected end-tag start", p);
        if (t[p + 1] != u'/') {
            stack.push_back({element, 0, static_cast<uint32_t>(name_end),
                             static_cast<uint32_t>(content_end)});
            return true;
        }
        if (!CloseElement(p, element, name_end - name_start, content_end)) return false;
    }
    t[name_end] = 0;
    SkipSpace(t, p);
    return true;
}

}  // namespace ui
