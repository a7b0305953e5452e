/*
 * Tests for the XML reader behind the UI. Texts go in through LoadFromString, LoadFromMemory or
 * LoadFromFile, and the result is then read back by walking XmlNode handles from GetRoot through
 * GetChild and GetSibling. Many cases pin down how lenient the parser is: which malformed texts
 * still load, which error text and location the others give, and how a failed load leaves the
 * document empty. Several tests load into the same document repeatedly, so they also check that
 * nothing from one load survives into the next. The file tests add size limits, the byte order
 * mark and the lookup of relative paths, and the last group feeds damaged bytes.
 */
#include "ui/xml_document.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/support/test_env.h"
#include "ui/resource_root.h"
#include "tests/ui/ui_test_util.h"

namespace ui {
namespace {

using test::Wide;

std::u16string Attr(const XmlNode& node, const char16_t* name) {
    char16_t buffer[XmlNode::kValueBufferSize] = {};
    if (!node.GetAttributeValue(name, buffer)) return u"<none>";
    return buffer;
}

// Lists direct children only, in sibling order. The list is empty for a leaf, since its GetChild
// returns an invalid node and the loop never starts.
std::vector<std::u16string> ChildNames(const XmlNode& node) {
    std::vector<std::u16string> names;
    for (XmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
        names.emplace_back(child.GetName());
    }
    return names;
}

// The empty string is not in this set, so a load that fails without setting a message is caught by
// the lookup too.
const std::set<std::u16string>& ErrorTexts() {
    static const std::set<std::u16string> texts = {
        u"Error opening file",     u"File is empty",
        u"File too large",         u"Could not read file",
        u"Expected start tag",     u"Error parsing element name",
        u"Expected start-tag closing", u"Expected end-tag start",
        u"Unmatched closing tag",  u"Error while parsing attributes",
        u"Expected attribute value", u"Error while parsing attribute string",
    };
    return texts;
}

// A failed load leaves one of the twelve texts and nothing else behind.
void ExpectFailedAndEmpty(const XmlDocument& doc) {
    EXPECT_EQ(ErrorTexts().count(doc.GetErrorMessage()), 1u) << "unknown error text";
    // The count drops to 0 here, not 1: after a failure even the reserved element 0 is gone.
    EXPECT_EQ(doc.GetElementCount(), 0u);
    EXPECT_FALSE(doc.GetRoot().IsValid());
    // The location is an excerpt of the text capped at 49 characters, however much input was left.
    EXPECT_LE(doc.GetErrorLocation().size(), 49u);
}

TEST(XmlDocument, StructureNamesAndAttributes) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(
        u"<Window size=\"400,300\" caption = \"0,0,0,36\">\n"
        u"  <VBox><Label name=\"title\" text=\"标题\"/><Button name=\"ok\" /></VBox>\n"
        u"  <Control/>\n"
        u"</Window>"));
    EXPECT_TRUE(doc.GetErrorMessage().empty());
    EXPECT_EQ(doc.GetElementCount(), 6u);  // element 0 is reserved
    XmlNode root = doc.GetRoot();
    ASSERT_TRUE(root.IsValid());
    EXPECT_EQ(std::u16string(root.GetName()), u"Window");
    EXPECT_EQ(root.GetAttributeCount(), 2);
    EXPECT_EQ(std::u16string(root.GetAttributeName(1)), u"caption");
    EXPECT_EQ(std::u16string(root.GetAttributeValue(1)), u"0,0,0,36");
    EXPECT_EQ(Attr(root, u"size"), u"400,300");
    EXPECT_EQ(Attr(root, u"Size"), u"<none>");  // exact, case-sensitive names
    EXPECT_EQ(ChildNames(root), (std::vector<std::u16string>{u"VBox", u"Control"}));
    XmlNode vbox = root.GetChild();
    EXPECT_TRUE(vbox.HasChildren());
    EXPECT_EQ(ChildNames(vbox), (std::vector<std::u16string>{u"Label", u"Button"}));
    EXPECT_EQ(Attr(vbox.GetChild(), u"text"), u"标题");
    EXPECT_EQ(Attr(vbox.GetChild().GetSibling(), u"name"), u"ok");
    EXPECT_FALSE(vbox.GetSibling().HasChildren());
    // Control is the last child of Window, so stepping past it gives an invalid node, which is
    // what ends sibling loops.
    EXPECT_FALSE(vbox.GetSibling().GetSibling().IsValid());

    // A default-constructed node answers every query below with an empty result. The names come
    // back as empty strings and not as null, so callers can build a string from them unchecked.
    XmlNode invalid;
    EXPECT_FALSE(invalid.IsValid());
    EXPECT_EQ(std::u16string(invalid.GetName()), u"");
    EXPECT_EQ(invalid.GetAttributeCount(), 0);
    EXPECT_FALSE(invalid.GetChild().IsValid());
    // Valid indexes run from 0 to count - 1. With two attributes, 2 is the first one past the end,
    // and negative indexes are covered as well.
    EXPECT_EQ(std::u16string(root.GetAttributeName(2)), u"");
    EXPECT_EQ(std::u16string(root.GetAttributeValue(-1)), u"");
}

TEST(XmlDocument, ErrorTextsAndLocations) {
    // The location is the text from the point where parsing stopped. It is empty when the parser
    // had already reached the end of the input.
    struct Case {
        std::u16string text;
        std::u16string message;
        std::u16string location;
    };
    // Some cases fix exact stopping points. In "/ >" the slash must be followed directly by the
    // bracket, so the location starts at the slash. A single quote does not open a value, and the
    // location starts just after it. The unterminated DOCTYPE finds no "->", swallows the rest and
    // leaves no start tag. In the last case 101 characters remain, the bracket and 100 z, and 49
    // of them are reported.
    const Case cases[] = {
        {u"  hello", u"Expected start tag", u"hello"},
        {u"<a", u"Error parsing element name", u""},
        {u"<a x=\"1\"/ >", u"Expected start-tag closing", u"/ >"},
        {u"<a><b><c>text", u"Expected end-tag start", u""},
        {u"<a><b></c></a>", u"Unmatched closing tag", u"c></a>"},
        {u"<a></a x>", u"Unmatched closing tag", u">"},
        {u"<a x>", u"Error while parsing attributes", u">"},
        {u"<a x='1'>", u"Expected attribute value", u"1'>"},
        {u"<a x=", u"Expected attribute value", u""},
        {u"<a x=\"1", u"Error while parsing attribute string", u""},
        {u"<a><b><!DOCTYPE x>", u"Expected start tag", u""},
        {u"<a x>" + std::u16string(100, u'z'), u"Error while parsing attributes",
         u">" + std::u16string(48, u'z')},
    };
    for (const auto& c : cases) {
        // The cases are plain ASCII, so narrowing each character keeps the text readable in the
        // trace.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()).substr(0, 30));
        XmlDocument doc;
        EXPECT_FALSE(doc.LoadFromString(c.text.c_str()));
        EXPECT_EQ(doc.GetErrorMessage(), c.message);
        EXPECT_EQ(doc.GetErrorLocation(), c.location);
        ExpectFailedAndEmpty(doc);
    }
}

TEST(XmlDocument, SelfClosingEmptyContentAndEndTags) {
    XmlDocument doc;
    // White space is accepted on either side of the name in an end tag, and "<c></c>" must look
    // the same as a self-closing element.
    ASSERT_TRUE(doc.LoadFromString(u"<r><a/><b /><c></c><d x=\"1\"></d  ></ r >"));
    XmlNode root = doc.GetRoot();
    EXPECT_EQ(ChildNames(root), (std::vector<std::u16string>{u"a", u"b", u"c", u"d"}));
    for (XmlNode n = root.GetChild(); n.IsValid(); n = n.GetSibling()) {
        EXPECT_FALSE(n.HasChildren());
    }
    EXPECT_EQ(Attr(root.GetChild().GetSibling().GetSibling().GetSibling(), u"x"), u"1");
}

TEST(XmlDocument, EntitiesDecodedInPlace) {
    XmlDocument doc;
    // Only the five named entities ending in a semicolon are decoded. "&nbsp;", the numeric
    // "&#65;" and the unterminated "&amp" stay as written. The entity in the element's text adds
    // neither an attribute nor a child.
    ASSERT_TRUE(doc.LoadFromString(
        u"<a v=\"a&amp;b\" w=\"&lt;&gt;&quot;&apos;\" x=\"&nbsp;&#65;\" y=\"&amp\" z=\"end\">"
        u"t&amp;t</a>"));
    XmlNode root = doc.GetRoot();
    // Later attributes are still found after earlier values shrank.
    EXPECT_EQ(root.GetAttributeCount(), 5);
    EXPECT_EQ(Attr(root, u"v"), u"a&b");
    EXPECT_EQ(Attr(root, u"w"), u"<>\"'");
    EXPECT_EQ(Attr(root, u"x"), u"&nbsp;&#65;");
    EXPECT_EQ(Attr(root, u"y"), u"&amp");
    EXPECT_EQ(Attr(root, u"z"), u"end");
}

TEST(XmlDocument, WhitespaceInValues) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(u"<a v=\"x   y\tz\"/>"));
    EXPECT_EQ(Attr(doc.GetRoot(), u"v"), u"x   y\tz");
    // The setting affects the loads that follow. A run of spaces then shrinks to one space while
    // the tab is kept, so "x   y\tz" becomes "x y\tz"; attribute w shows that parsing still
    // resumes at the right place after the value.
    doc.SetPreserveWhitespace(false);
    ASSERT_TRUE(doc.LoadFromString(u"<a v=\"x   y\tz\" w=\"2\"/>"));
    EXPECT_EQ(Attr(doc.GetRoot(), u"v"), u"x y\tz");
    EXPECT_EQ(Attr(doc.GetRoot(), u"w"), u"2");
}

TEST(XmlDocument, OpenElementsAtTheEnd) {
    XmlDocument doc;
    // Running out of text is tolerated while the root, or a direct child of it, is still open. One
    // level deeper, as with "<a><b><c>" below, the same ending is an error.
    ASSERT_TRUE(doc.LoadFromString(u"<a x=\"1\"><b>"));
    EXPECT_EQ(std::u16string(doc.GetRoot().GetName()), u"a");
    EXPECT_EQ(Attr(doc.GetRoot(), u"x"), u"1");
    EXPECT_EQ(ChildNames(doc.GetRoot()), (std::vector<std::u16string>{u"b"}));

    ASSERT_TRUE(doc.LoadFromString(u"<a x=\"1\">tail text"));
    EXPECT_EQ(Attr(doc.GetRoot(), u"x"), u"1");
    EXPECT_EQ(doc.GetRoot().GetAttributeCount(), 1);

    EXPECT_FALSE(doc.LoadFromString(u"<a><b><c>"));
    EXPECT_EQ(doc.GetErrorMessage(), u"Expected end-tag start");
}

TEST(XmlDocument, DeclarationsCommentsAndDoctypeMakeNoElement) {
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(
        u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- first -->\n"
        u"<Window><!-- inner --><A/>< ?pi?><B/><!-- last --></Window>"));
    // Four records: the reserved one, Window, A and B. The instruction written with a space after
    // its bracket is skipped like the others.
    EXPECT_EQ(doc.GetElementCount(), 4u);
    EXPECT_EQ(ChildNames(doc.GetRoot()), (std::vector<std::u16string>{u"A", u"B"}));
    // A DOCTYPE runs to the next "->", here the comment's end.
    ASSERT_TRUE(doc.LoadFromString(u"<!DOCTYPE skin><Lost/><!-- x --><Window/>"));
    EXPECT_EQ(std::u16string(doc.GetRoot().GetName()), u"Window");
    // The Lost element lies inside the skipped DOCTYPE range, so only the reserved record and
    // Window are counted.
    EXPECT_EQ(doc.GetElementCount(), 2u);
}

TEST(XmlDocument, SixtyFourAttributesAreVisible) {
    std::u16string text = u"<a";
    for (int i = 0; i < 70; ++i) {
        const std::u16string n = Wide(std::to_string(i));
        text += u" a" + n + u"=\"v" + n + u"\"";
    }
    text += u"/>";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString(text.c_str()));
    XmlNode root = doc.GetRoot();
    // Attributes beyond the 64th do not make the load fail; they are just not reachable, by index
    // or by name. The last visible one is a63 at index 63.
    EXPECT_EQ(root.GetAttributeCount(), 64);
    EXPECT_EQ(std::u16string(root.GetAttributeName(63)), u"a63");
    EXPECT_EQ(std::u16string(root.GetAttributeValue(63)), u"v63");
    EXPECT_EQ(Attr(root, u"a63"), u"v63");
    EXPECT_EQ(Attr(root, u"a64"), u"<none>");
}

TEST(XmlDocument, ValueCopyStopsAt499Characters) {
    const std::u16string value(600, u'x');
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString((u"<a v=\"" + value + u"\"/>").c_str()));
    char16_t buffer[XmlNode::kValueBufferSize];
    // Filling the buffer with Z makes a missing terminator visible, because the string read back
    // would then continue past the 499 copied characters.
    std::fill(std::begin(buffer), std::end(buffer), u'Z');
    ASSERT_TRUE(doc.GetRoot().GetAttributeValue(u"v", buffer));
    EXPECT_EQ(std::u16string(buffer), std::u16string(499, u'x'));
    // Access by index returns the whole value; only the copy into a caller's buffer is cut.
    EXPECT_EQ(std::u16string(doc.GetRoot().GetAttributeValue(0)), value);
}

TEST(XmlDocument, ElementTableGrowth) {
    struct Case {
        int children;
        uint32_t capacity;
    };
    // Records: element 0, the root and the children.
    const Case cases[] = {{498, 500}, {499, 1250}, {1248, 1250}, {1249, 2375}};
    for (const auto& c : cases) {
        std::u16string text = u"<r>";
        for (int i = 0; i < c.children; ++i) text += u"<c/>";
        text += u"</r>";
        XmlDocument doc;
        ASSERT_TRUE(doc.LoadFromString(text.c_str()));
        EXPECT_EQ(doc.GetElementCount(), static_cast<uint32_t>(c.children + 2));
        EXPECT_EQ(doc.GetElementCapacity(), c.capacity);
    }
}

TEST(XmlDocument, DeepNestingKeepsToItsOwnStack) {
    // Deep enough that a parser recursing once per element would risk exhausting the call stack.
    constexpr int kDepth = 100000;
    std::u16string open, close;
    for (int i = 0; i < kDepth; ++i) open += u"<a>";
    for (int i = 0; i < kDepth; ++i) close += u"</a>";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromString((open + close).c_str()));
    int depth = 0;
    XmlNode last;
    // Each element has a single child, so following GetChild visits every level. The loop ends on
    // an invalid node, which is why the last valid one is remembered separately.
    for (XmlNode n = doc.GetRoot(); n.IsValid(); n = n.GetChild()) {
        ++depth;
        last = n;
    }
    EXPECT_EQ(depth, kDepth);
    EXPECT_EQ(std::u16string(last.GetName()), u"a");

    EXPECT_FALSE(doc.LoadFromString(open.c_str()));
    EXPECT_EQ(doc.GetErrorMessage(), u"Expected end-tag start");
}

// The test framework builds a new fixture object for each test, so files written by one test go
// through a TempDir member of its own.
class XmlFileTest : public ::testing::Test {
protected:
    std::u16string Path(const std::string& name) { return Wide((dir_ / name).string()); }
    void Write(const std::string& name, const std::string& bytes) {
        kesto::test::write_file(dir_ / name, bytes);
    }
    kesto::test::TempDir dir_;
};

TEST_F(XmlFileTest, SizeLimits) {
    // Exactly 4 MiB: a root padded with white space.
    std::string bytes = "<Window a=\"1\">";
    const std::string end = "</Window>";
    // The padding fills what the two tags leave of the limit: 4194304 - 14 - 9 = 4194281 spaces.
    bytes += std::string(XmlDocument::kMaxFileSize - bytes.size() - end.size(), ' ') + end;
    ASSERT_EQ(bytes.size(), 4194304u);
    Write("max.xml", bytes);
    // One byte over the limit is enough to be refused; the limit itself is still accepted.
    Write("over.xml", bytes + " ");
    Write("empty.xml", "");

    XmlDocument doc;
    EXPECT_TRUE(doc.LoadFromFile(Path("max.xml")));
    EXPECT_EQ(Attr(doc.GetRoot(), u"a"), u"1");

    struct Case {
        std::string file;
        std::u16string message;
    };
    const Case cases[] = {
        {"over.xml", u"File too large"},
        {"empty.xml", u"File is empty"},
        {"missing.xml", u"Error opening file"},
        {"", u"Error opening file"},  // the folder itself
    };
    // The document still holds max.xml when the first case runs, so this also checks that a failed
    // load discards the earlier content. These failures come before any parsing, hence the empty
    // location.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_FALSE(doc.LoadFromFile(Path(c.file)));
        EXPECT_EQ(doc.GetErrorMessage(), c.message);
        EXPECT_EQ(doc.GetErrorLocation(), u"");
        ExpectFailedAndEmpty(doc);
    }
}

TEST_F(XmlFileTest, ShortReadIsReported) {
    // sysfs reports a page-sized file and then reads a few bytes: a file shorter than its size.
    const char* file = "/sys/devices/system/cpu/online";
    struct stat st;
    // The check needs a file whose reported size exceeds its content, so the test is skipped where
    // this one is absent or reports a small size.
    if (::stat(file, &st) != 0 || st.st_size <= 16) GTEST_SKIP() << "no sysfs file to read short";
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadFromFile(Wide(file)));
    EXPECT_EQ(doc.GetErrorMessage(), u"Could not read file");
    ExpectFailedAndEmpty(doc);
}

TEST_F(XmlFileTest, ByteOrderMarkAndRelativePaths) {
    // The first three bytes are the UTF-8 byte order mark, which must be dropped before the first
    // tag. The three bytes in the attribute encode the single character expected below.
    Write("bom.xml", "\xEF\xBB\xBF<Window t=\"\xE6\xA0\x87\"/>");
    Write("sub/skin.xml", "<Skin/>");
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromFile(Path("bom.xml")));
    EXPECT_EQ(std::u16string(doc.GetRoot().GetName()), u"Window");
    EXPECT_EQ(Attr(doc.GetRoot(), u"t"), u"标");

    // The resource root is shared by the whole process, so it is put back at the end. The checks
    // in between use EXPECT, since a failing ASSERT would return early and leave the temporary
    // folder in place for later tests.
    const std::u16string previous = GetResourceRoot();
    SetResourceRoot(Wide(dir_.str() + "/"));
    // A relative name is resolved against the resource root, and a backslash in it works as a
    // folder separator.
    EXPECT_TRUE(doc.LoadFromFile(u"sub\\skin.xml"));
    EXPECT_EQ(std::u16string(doc.GetRoot().GetName()), u"Skin");
    EXPECT_TRUE(doc.LoadFromFile(u"bom.xml"));
    SetResourceRoot(previous);
}

TEST(XmlDocumentBadInput, InvalidUtf8BecomesReplacementCharacters) {
    // The byte FF can never occur in UTF-8 and gives one replacement character. E4 B8 begins a
    // three-byte sequence that the quote cuts short; both bytes together give one replacement, and
    // the quote still closes the value.
    const std::string bytes = "<a v=\"x\xFFy\xE4\xB8\" w=\"ok\"/>";
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFromMemory(bytes.data(), bytes.size()));
    EXPECT_EQ(Attr(doc.GetRoot(), u"v"), u"x\uFFFDy\uFFFD");
    EXPECT_EQ(Attr(doc.GetRoot(), u"w"), u"ok");
}

// Every prefix of a skin, and the skin with bytes changed at random, either parses or fails
// with one of the twelve texts and an empty document; ASan watches every read.
TEST(XmlDocumentBadInput, TruncatedAndDamagedDocuments) {
    const std::string skin =
        "\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- skin --><Window size=\"400,300\" "
        "caption=\"0,0,0,36\"><VBox bkcolor=\"bk &amp; more\"><Label name=\"t\" text=\"&lt;x&gt;\"/>"
        "<Button name=\"ok\" ></Button><Control/></VBox><!DOCTYPE x -></Window>";
    XmlDocument doc;
    // The range covers the empty input and the complete skin. Reusing one document means that
    // content left over from a prefix that parsed would show up at the next failure.
    for (size_t n = 0; n <= skin.size(); ++n) {
        if (!doc.LoadFromMemory(skin.data(), n)) ExpectFailedAndEmpty(doc);
    }
    // The fixed seed makes the damage identical on every run, so a failing round can be
    // reproduced.
    std::mt19937 random(7);
    const char replacements[] = {'<', '>', '/', '"', '=', '&', '\0', ' ', '\'', '!', '?', '-', 'x'};
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = skin;
        for (int k = 0; k < 3; ++k) {
            // The zero byte is among the replacements, so some rounds end the text early.
            // Positions may repeat, so a round changes at most three bytes.
            damaged[random() % damaged.size()] = replacements[random() % sizeof(replacements)];
        }
        if (doc.LoadFromMemory(damaged.data(), damaged.size())) {
            // Whatever parsed can be walked and read.
            std::vector<XmlNode> pending = {doc.GetRoot()};
            // An explicit stack replaces recursion. Children and siblings are pushed unchecked,
            // and invalid nodes are dropped when popped, which also covers a document without a
            // root.
            while (!pending.empty()) {
                XmlNode node = pending.back();
                pending.pop_back();
                if (!node.IsValid()) continue;
                for (int i = 0; i < node.GetAttributeCount(); ++i) {
                    EXPECT_NE(node.GetAttributeName(i), nullptr);
                }
                pending.push_back(node.GetChild());
                pending.push_back(node.GetSibling());
            }
        } else {
            ExpectFailedAndEmpty(doc);
        }
    }
}

// The bytes of a literal, zero bytes included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
    // N counts the terminator that the compiler appends, so it is left out. For the literal
    // "<a><b><\0" N is 9 and the string holds 8 bytes, the written zero included.
    return std::string(literal, N - 1);
}

TEST(XmlDocumentBadInput, NulBytesEndTheText) {
    struct Case {
        std::string bytes;
        std::u16string message;  // "" when the load succeeds
    };
    // A zero byte ends the text even when the given length says more follows. In the first case
    // the value therefore never sees its closing quote, and in the second the text stops with
    // three elements open. The two cases ending in a bare bracket show that a real end and a zero
    // byte give the same error.
    const Case cases[] = {
        {Bytes("<a><b><c x=\"1\0\"/></b></a>"), u"Error while parsing attribute string"},
        {Bytes("<a><b><c>\0</c></b></a>"), u"Expected end-tag start"},
        {Bytes("<a><b x=\"1\"><"), u"Error parsing element name"},
        {Bytes("<a><b><\0"), u"Error parsing element name"},
        // At the root's level the text simply ends there.
        {Bytes("<a/>\0<garbage"), u""},
    };
    for (const auto& c : cases) {
        XmlDocument doc;
        // The expected result is derived from the message, so an empty message stands for a load
        // that must succeed.
        EXPECT_EQ(doc.LoadFromMemory(c.bytes.data(), c.bytes.size()), c.message.empty());
        EXPECT_EQ(doc.GetErrorMessage(), c.message);
    }
}

}  // namespace
}  // namespace ui
