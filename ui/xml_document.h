#pragma once
// The skin XML reader: a small, non-validating subset of XML parsed in place.
//
// Accepted: elements, double-quoted attributes, the entities amp, lt, gt, quot and apos,
// comments and processing instructions (skipped; a DOCTYPE runs to the next "->"), and text
// content. Not accepted: single-quoted values, CDATA, numeric character references (left as
// written), namespaces. The document text is converted once to one UTF-16 buffer, and the parse
// writes terminators and decoded characters into it, so every name, value and content is a
// zero-terminated string inside that buffer: no allocation per string.
//
// Elements form a flat table; index 0 is reserved and means "none", the root is element 1. The
// root and its direct children may stay unclosed at the very end of the text. Nesting depth is
// bounded only by the 4 MiB file limit: the level parse keeps its own stack.
//
// Every failure is the false result plus an error message (one of twelve fixed texts) and up to
// 49 characters of the text where it happened; the document is then empty.
//
// Thread: the UI thread only.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ui {

class XmlDocument;

// A view on one element of a document; copied freely. A node without document is invalid and
// every accessor gives the empty result.
class XmlNode {
public:
    static constexpr int kMaxAttributes = 64;
    // Size in characters of the buffer GetAttributeValue(name, buffer) fills (499 + terminator).
    static constexpr size_t kValueBufferSize = 500;

    XmlNode() = default;

    XmlNode GetChild() const;
    XmlNode GetSibling() const;
    const char16_t* GetName() const;
    bool HasChildren() const;
    bool IsValid() const { return owner_ != nullptr; }

    // The attributes in document order, at most the first 64.
    int GetAttributeCount() const;
    // "" for an index below 0 or not below the count.
    const char16_t* GetAttributeName(int index) const;
    const char16_t* GetAttributeValue(int index) const;
    // Copies the value of the first attribute named exactly `name` into `buffer`
    // (kValueBufferSize characters), at most 499 characters, terminated. False when no
    // attribute has that name (the buffer is then untouched).
    bool GetAttributeValue(const char16_t* name, char16_t* buffer) const;

private:
    friend class XmlDocument;
    struct Attribute {
        uint32_t name;
        uint32_t value;
    };

    XmlNode(const XmlDocument* owner, uint32_t position) : position_(position), owner_(owner) {}
    void MapAttributes() const;

    uint32_t position_ = 0;
    // 0 also means "not mapped yet".
    mutable int32_t attribute_count_ = 0;
    mutable Attribute attributes_[kMaxAttributes] = {};
    const XmlDocument* owner_ = nullptr;
};

class XmlDocument {
public:
    // Largest file LoadFromFile accepts (4 MiB, inclusive).
    static constexpr int64_t kMaxFileSize = 4 * 1024 * 1024;

    XmlDocument() = default;
    XmlDocument(const XmlDocument&) = delete;
    XmlDocument& operator=(const XmlDocument&) = delete;

    // A path that does not start with "/" is read under the resource root (ui/resource_root.h).
    bool LoadFromFile(const std::u16string& path);
    // UTF-8 bytes; a leading byte-order mark is skipped, ill-formed parts become U+FFFD.
    bool LoadFromMemory(const char* bytes, size_t length);
    // Parses a private copy of the zero-terminated text.
    bool LoadFromString(const char16_t* text);
    // Frees the text and the element table.
    void Release();

    // Element records, including the reserved element 0 (so 0 or at least 2 after a parse).
    uint32_t GetElementCount() const { return static_cast<uint32_t>(elements_.size()); }
    uint32_t GetElementCapacity() const { return capacity_; }
    // The root element; invalid when the document holds no element.
    XmlNode GetRoot() const;

    // Both "" after a successful load.
    const std::u16string& GetErrorMessage() const { return error_message_; }
    const std::u16string& GetErrorLocation() const { return error_location_; }

    // With the flag off a blank in content swallows the white space after it. On by default,
    // as for every document of the system.
    void SetPreserveWhitespace(bool preserve) { preserve_whitespace_ = preserve; }

private:
    friend class XmlNode;
    struct Element {
        uint32_t start;   // first character of the name
        uint32_t child;   // first child, 0 for none
        uint32_t next;    // next sibling, 0 for none
        uint32_t parent;  // 0 for a top-level element
        uint32_t data;    // content start, or the '/' of "/>"
    };

    // A level of the parse: an open element whose children are being read.
    struct ParseLevel {
        uint32_t parent;       // element whose children this level reads (0: top level)
        uint32_t prev;         // last sibling made on this level
        uint32_t name_end;     // of the parent element
        uint32_t content_end;  // of the parent element's decoded content
    };

    bool Parse();
    bool ParseElement(std::vector<ParseLevel>& stack, size_t& pos);
    bool EndLevel(const ParseLevel& done, size_t& pos);
    bool CloseElement(size_t& pos, uint32_t element, size_t name_len, size_t content_end);
    void SkipMarkup(size_t& pos);
    uint32_t ReserveElement();
    size_t DecodeContent(size_t& pos, char16_t end_char);
    bool ParseAttributes(size_t& pos);
    bool Fail(const char16_t* message, size_t pos);
    void FailWithoutLocation(const char16_t* message);
    void ClearError();

    std::u16string text_;
    std::vector<Element> elements_;
    uint32_t capacity_ = 0;
    std::u16string error_message_;
    std::u16string error_location_;
    bool preserve_whitespace_ = true;
};

}  // namespace ui
