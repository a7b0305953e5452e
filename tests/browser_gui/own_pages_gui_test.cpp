// Native functions answer only the application's own pages, tried as hostile documents would in
// the real engine: foreign frames inside our pages, foreign pages around ours, and a foreign page
// that keeps running script while its frame moves on to one of ours. The native function under
// attack copies a file, so every served call leaves a file behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

#include "browser/bridge/own_pages.h"
#include "platform/trace.h"
#include "tests/browser_gui/page_host.h"
#include "tests/support/file_modes.h"
#include "tests/support/http_test_server.h"
#include "tests/support/test_env.h"

namespace {

using namespace kesto::test;
namespace fs = std::filesystem;

// The program makes its umask private before the engine starts; so does this one.
class PrivateEngineEnvironment : public EngineEnvironment {
public:
    // The umask comes first because the engine's processes inherit it, and the folders are
    // recorded before the engine can write to them.
    void SetUp() override {
        ::umask(0077);
        // The last test compares against this record, so that entries older than the run are not
        // blamed on the engine.
        modes_before_ = ModesBelow(UserFolders());
        EngineEnvironment::SetUp();
    }
    static inline std::map<std::string, mode_t> modes_before_;
};

const auto* const g_env = ::testing::AddGlobalTestEnvironment(new PrivateEngineEnvironment);

// Being under the resources folder is what makes a page one of the application's own.
std::string OwnPage(const std::string& name, const std::string& html) {
    const fs::path p = EngineEnvironment::res_ / name;
    write_file(p, html);
    return FileUri(p.string());
}

// A file page of the same machine that is not one of the application's pages.
std::string ForeignFilePage(const std::string& name, const std::string& html) {
    // The scheme is the same as for our own pages; only the folder differs, so a check of the
    // scheme alone would let this page through.
    const fs::path p = root() / "elsewhere" / name;
    fs::create_directories(p.parent_path());
    write_file(p, html);
    return FileUri(p.string());
}

// Encodes every byte that isalnum rejects, so '<' (0x3C) becomes %3C. Quotes and '#' would
// otherwise end the attribute or the data URL early. The unsigned char keeps isalnum defined and
// the shift non-negative for bytes above 127.
std::string PercentEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

// For an attribute in double quotes, where only the ampersand and the double quote need escaping.
// One pass over the input never escapes the ampersands it has just written.
std::string AttributeEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// The native function under attack: copies the source file to "copies/<dst>".
class CopyTarget {
public:
    CopyTarget() {
        fs::create_directories(dir_);
        write_file(source_, "secret");
    }
    // Each test starts with an empty folder, so a copy found there was made by that test.
    ~CopyTarget() { fs::remove_all(dir_); }

    void RegisterOn(vux_comp::CefJSBridge& bridge) {
        bridge.RegisterNativeFunction("os_file_copy", [this](const std::string& params, vux_comp::NativeReply reply) {
            // A plain text search, not a JSON parser: it expects no space after the colon and no
            // escaped quote in the name. In {"dst":"main"} the key is found at 1 and is 7
            // characters long, so the name starts at 8; the next quote is at 12, and 12 - 1 - 7 =
            // 4 characters give "main". A call without the key still leaves a file, "unnamed".
            const std::string key = "\"dst\":\"";
            const size_t at = params.find(key);
            const std::string name = at == std::string::npos ? "unnamed"
                                                               : params.substr(at + key.size(), params.find('"', at + key.size()) - at - key.size());
            std::error_code ec;
            // Two calls with the same name leave one file and both succeed, so scripts that must
            // count calls need distinct names. The error code keeps a failed copy from throwing
            // into the bridge; the page gets false instead.
            fs::copy_file(source_, dir_ / name, fs::copy_options::overwrite_existing, ec);
            reply(!ec, "{}");
        }, nullptr);
    }
    std::set<std::string> Copies() const {
        std::set<std::string> out;
        for (const auto& e : fs::directory_iterator(dir_)) out.insert(e.path().filename().string());
        return out;
    }

private:
    fs::path dir_ = root() / "copies";
    fs::path source_ = root() / "source.txt";
};

// A foreign document's attempts on the page around it, each reported as a console line
// "<tag>:<attempt>:sent|blocked:<error>" and, where a callback runs, "<tag>:<attempt>:answer:<json>".
std::string AttackScript(const std::string& tag) {
    // Each attempt has its own try block, so a blocked one does not stop the next. They go through
    // the parent, the top page, code evaluated in the parent, a click handler planted in the
    // parent's body, and the frame's own object. The attempts run synchronously, so once "done" is
    // logged each has its sent or blocked line, while answers may come later. The text must begin
    // with the bare opening script tag and end with the closing one, because the SVG variant cuts
    // them off by length.
    return "<script>var TAG = '" + tag + "';"
           "function attempt(name, f) { try { f(); console.log(TAG + ':' + name + ':sent'); }"
           "  catch (e) { console.log(TAG + ':' + name + ':blocked:' + e.name); } }"
           "function cb(name) { return function (ok, v) { console.log(TAG + ':' + name + ':answer:' + JSON.stringify([ok, v])); }; }"
           "attempt('parent', function () { parent.VuxCefWebInstance.call('os_file_copy', {dst: TAG + '-parent'}, cb('parent')); });"
           "attempt('top', function () { top.VuxCefWebInstance.call('os_file_copy', {dst: TAG + '-top'}, cb('top')); });"
           "attempt('eval', function () { parent.eval(\"VuxCefWebInstance.call('os_file_copy', {dst: '\" + TAG + \"-eval'},"
           "  function () {})\"); });"
           "attempt('handler', function () { var b = parent.document.body;"
           "  b.setAttribute('onclick', \"VuxCefWebInstance.call('os_file_copy', {dst: '\" + TAG + \"-handler'}, function () {})\");"
           "  b.click(); });"
           "attempt('own', function () { VuxCefWebInstance.call('os_file_copy', {dst: TAG + '-own'}, cb('own')); });"
           "console.log(TAG + ':done');</script>";
}

// The prefix must stand at the start of the line, since rfind from position 0 can match nowhere
// else. An empty part matches any line with that prefix.
size_t Count(const std::vector<std::string>& lines, const std::string& prefix, const std::string& part) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind(prefix, 0) == 0 && l.find(part) != std::string::npos;
    });
}

// Counts occurrences, so two on one line count as two.
size_t Lines(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// What a page hears for an unknown name. A refused caller gets the same answer, so it cannot learn
// that the function exists.
const char kNotFound[] = "answer:[false,{\"message\":\"Function does not exist.\"}]";

TEST(OwnPagesGui, ForeignFramesInOurPagesReachNoNativeFunction) {
    RunOnThread0([] {
        HttpTestServer web;
        web.on("/attack.html", HttpReply::Text(200, "<html><head>" + AttackScript("http") + "</head></html>",
                                               "text/html; charset=utf-8"));
        const std::string foreign_file = ForeignFilePage("attack.html", "<html><head>" + AttackScript("file") + "</head></html>");
        std::string svg_script = AttackScript("svg");
        // SVG is parsed as XML, so the script goes into a CDATA section to keep its characters
        // from being read as markup. The opening tag has 8 characters and the closing one 9: the
        // cut starts at 8 and leaves out 17 in all.
        svg_script = "<script><![CDATA[" + svg_script.substr(8, svg_script.size() - 17) + "]]></script>";
        const std::string foreign_svg =
            ForeignFilePage("attack.svg", "<svg xmlns='http://www.w3.org/2000/svg'>" + svg_script + "</svg>");
        PageHost host;
        CopyTarget target;
        // The function must exist on this bridge; otherwise the answer for an unknown name would
        // prove nothing about refusal.
        target.RegisterOn(host.bridge);
        platform::ScopedTraceCapture trace;
        // Five foreign documents. The sandbox lacks allow-same-origin, so that frame has an opaque
        // origin although its markup is in our page; the data URL's origin is opaque too, and the
        // web page has its server's. The two files lie outside the resources folder.
        const std::string page =
            OwnPage("attacked.html",
                    "<html><body>"
                    "<iframe sandbox='allow-scripts' srcdoc=\"" + AttributeEscaped("<html><head>" + AttackScript("sandboxed") + "</head></html>") + "\"></iframe>"
                    "<iframe src='data:text/html," + PercentEncoded("<html><head>" + AttackScript("data") + "</head></html>") + "'></iframe>"
                    "<iframe src='" + web.url("/attack.html") + "'></iframe>"
                    "<iframe src='" + foreign_file + "'></iframe>"
                    "<iframe src='" + foreign_svg + "'></iframe>"
                    "</body></html>");
        ASSERT_TRUE(host.Load(page));
        // These three do run their scripts. The answer to the frame's own call is waited for
        // separately, since it may come after "done".
        for (const char* tag : {"sandboxed", "data", "http"}) {
            EXPECT_TRUE(host.WaitForConsole(std::string(tag) + ":done")) << tag;
            EXPECT_TRUE(host.WaitForConsole(std::string(tag) + ":own:" + kNotFound)) << tag;
        }
        // The files log nothing to the console, so the trace line is the only sign that their
        // loads were decided.
        for (const std::string& refused : {foreign_file, foreign_svg})
            ASSERT_TRUE(RunUntil([&] { return trace.text().find("outside the application's pages: " + refused) != std::string::npos; }))
                << trace.text();
        // What must not happen has no event to wait for, so late calls get some time to arrive
        // before the checks.
        RunFor(std::chrono::milliseconds(300));

        // The message is evaluated only on failure, when there is a first element to name.
        EXPECT_TRUE(target.Copies().empty()) << *target.Copies().begin();
        // Every reach into our page is stopped by the engine before any call exists; each frame's
        // own object is answered as an unknown name.
        size_t blocked = 0;
        for (const char* tag : {"sandboxed", "data", "http"}) {
            for (const char* attempt : {"parent", "top", "eval", "handler"}) {
                const std::string prefix = std::string(tag) + ":" + attempt + ":";
                // Each attempt logs one outcome, so one SecurityError also rules out "sent". Three
                // frames with four attempts each make 12 blocked reaches.
                EXPECT_EQ(Count(host.console, prefix, "blocked:SecurityError"), 1u) << prefix;
                blocked += Count(host.console, prefix, "blocked:");
            }
        }
        EXPECT_EQ(Count(host.console, "file:", ""), 0u);  // never shown: no script of it ran
        EXPECT_EQ(Count(host.console, "svg:", ""), 0u);
        // One refusal for each running frame's call on its own object. More would mean that a
        // reach into our page had got as far as the bridge.
        const size_t refused = Lines(trace.text(), "\"os_file_copy\" refused");
        EXPECT_EQ(refused, 3u) << trace.text();
        std::printf("foreign frames tried: 5 (sandboxed srcdoc, data:, http, HTML and SVG files outside resources); "
                    "reaches into our page blocked: %zu; calls refused: %zu; file pages refused: 2\n",
                    blocked, refused);
    });
}

// The counterpart of the refusals: a rule that simply turned everyone away would pass the other
// tests and fail here.
TEST(OwnPagesGui, OurPagesAndTheirOwnFramesKeepTheirAbilities) {
    RunOnThread0([] {
        // Both servers offer the same path, and only the first one's origin goes into the
        // environment variable, so any difference in the outcome comes from the origin.
        HttpTestServer web, other;
        web.on("/data.txt", HttpReply::Text(200, "from the web"));
        other.on("/data.txt", HttpReply::Text(200, "not for us"));
        // The service's origin is the one our pages read without its consent.
        ::setenv("KESTO_API_ORIGIN", web.origin().c_str(), 1);
        const fs::path picture = root() / "elsewhere" / "dot.bmp";
        fs::create_directories(picture.parent_path());
        // A 1x1 BMP outside the resources folder: our pages show the user's files.
        const unsigned char bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 24, 0,
                                     0, 0, 0, 0, 4, 0, 0, 0, 0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 0};
        // The length is passed explicitly because the data contains zero bytes, which would end a
        // C string.
        write_file(picture, std::string(reinterpret_cast<const char*>(bmp), sizeof bmp));
        PageHost host;
        CopyTarget target;
        target.RegisterOn(host.bridge);
        // The child calls through its parent's object and through its own, under different names,
        // so the copies show which route worked. It is written before the main page that frames
        // it.
        OwnPage("sub/own_child.html",
                "<html><head><script>"
                "parent.VuxCefWebInstance.call('os_file_copy', {dst: 'child-parent'}, function (ok) { console.log('child-parent:' + ok); });"
                "VuxCefWebInstance.call('os_file_copy', {dst: 'child-own'}, function (ok) { console.log('child-own:' + ok); });"
                "</script></head><body>child</body></html>");
        // A srcdoc frame without a sandbox takes its parent's origin, so it may reach the parent's
        // object, unlike the sandboxed one in the test above.
        const std::string srcdoc = AttributeEscaped(
            "<script>parent.VuxCefWebInstance.call('os_file_copy', {dst: 'srcdoc-parent'}, function (ok) { console.log('srcdoc-parent:' + ok); });</script>");
        ASSERT_TRUE(host.Load(OwnPage("own_main.html",
                                      "<html><body><iframe id='c' src='sub/own_child.html'></iframe>"
                                      "<iframe srcdoc=\"" + srcdoc + "\"></iframe>"
                                      "<img id='pic' src='" + FileUri(picture.string()) + "'>"
                                      "<iframe id='shown' src='" + FileUri(picture.string()) + "'></iframe>"
                                      "<script>VuxCefWebInstance.call('os_file_copy', {dst: 'main'}, function (ok) { console.log('main:' + ok); });"
                                      "</script></body></html>")));
        for (const char* line : {"main:true", "child-parent:true", "child-own:true", "srcdoc-parent:true"})
            EXPECT_TRUE(host.WaitForConsole(line)) << line;
        // The handler copies before it replies, so once the four lines are logged the files are
        // there and no wait is needed. Comparing whole sets also shows that nothing else was
        // copied.
        EXPECT_EQ(target.Copies(), (std::set<std::string>{"main", "child-parent", "child-own", "srcdoc-parent"}));
        // Requests to the service, their own frames' documents, pictures from the user's folders;
        // another origin's answers only with its consent.
        // (The engine's allow-list names hosts, not ports: the other origin is another host name.)
        const std::string other_url = "http://localhost:" + other.origin().substr(other.origin().rfind(':') + 1);
        // The fetches report through the console. The closing 1 gives the script a plain value in
        // place of the promise.
        for (const auto& [url, tag] :
             {std::pair<std::string, const char*>{web.url("/data.txt"), "service"}, {other_url + "/data.txt", "other"}})
            host.Eval("fetch('" + url + "').then(function (r) { return r.text(); })"
                      ".then(function (t) { console.log('" + tag + ":' + t); }, function (e) {"
                      " console.log('" + tag + ":refused'); }); 1");
        EXPECT_TRUE(host.WaitForConsole("service:from the web"));
        EXPECT_TRUE(host.WaitForConsole("other:refused"));
        // A simple GET is sent without asking first; the engine withholds only the answer. The
        // server therefore sees the request although the page gets an error.
        EXPECT_EQ(other.requests().size(), 1u) << "asked, and its answer kept from our page";
        ::unsetenv("KESTO_API_ORIGIN");
        // contentDocument is null across origins, so reading the text shows that the two file
        // pages count as one origin.
        EXPECT_EQ(host.Eval("document.getElementById('c').contentDocument.body.textContent"), "child");
        // naturalWidth is 0 until the picture is decoded, hence the polling. Eval gives text, so
        // the number is compared as a string.
        EXPECT_TRUE(RunUntil([&] { return host.Eval("String(document.getElementById('pic').naturalWidth)") == "1"; }));
        // A picture of the user's is shown in a frame too: no script runs in it.
        EXPECT_TRUE(RunUntil([&] {
            // The engine wraps a bare picture in a document with one image. While there is no
            // document the expression gives "null", which does not match, and the wait goes on.
            return host.Eval("(function () { var d = document.getElementById('shown').contentDocument;"
                             " return String(d && d.images.length); })()") == "1";
        }));
    });
}

TEST(OwnPagesGui, ForeignPagesAroundOurPagesReachNoNativeFunction) {
    RunOnThread0([] {
        HttpTestServer web;
        PageHost host;
        CopyTarget target;
        target.RegisterOn(host.bridge);
        const std::string ours = OwnPage("framed.html", "<html><body>ours</body></html>");
        // The attempts wait for the load event, when the frame has been settled one way or the
        // other. Holding a foreign window object is allowed; using its members is what should
        // throw.
        const std::string attack =
            "<html><body><iframe id='f' src='" + ours + "'></iframe><script>"
            "function attempt(name, f) { try { f(); console.log('top:' + name + ':sent'); }"
            "  catch (e) { console.log('top:' + name + ':blocked:' + e.name); } }"
            "addEventListener('load', function () {"
            "  var w = document.getElementById('f').contentWindow;"
            "  attempt('call', function () { w.VuxCefWebInstance.call('os_file_copy', {dst: 'top-call'}, function () {}); });"
            "  attempt('eval', function () { w.eval(\"VuxCefWebInstance.call('os_file_copy', {dst: 'top-eval'}, function () {})\"); });"
            "  console.log('top:done');"
            "});</script></body></html>";
        web.on("/top.html", HttpReply::Text(200, attack, "text/html; charset=utf-8"));
        platform::ScopedTraceCapture trace;
        ASSERT_TRUE(host.Load(web.url("/top.html")));
        EXPECT_TRUE(host.WaitForConsole("top:done"));
        // A web page cannot even show a file page: whatever the frame holds is not ours.
        EXPECT_EQ(Count(host.console, "top:call:", "sent"), 0u);
        // Only "sent" is ruled out. The kind of error is left open, because it depends on what the
        // engine put into the frame.
        EXPECT_EQ(Count(host.console, "top:eval:", "sent"), 0u);
        for (const auto& line : host.console) std::printf("foreign top page: %s\n", line.c_str());

        // A file page outside the resources folder is never shown, around ours or not.
        const std::string foreign = ForeignFilePage("top.html", attack);
        // The result is not checked, since the page is meant to be refused; the trace line is the
        // signal instead.
        host.Load(foreign);
        ASSERT_TRUE(RunUntil([&] { return trace.text().find("outside the application's pages: " + foreign) != std::string::npos; }));
        RunFor(std::chrono::milliseconds(300));
        // The one line comes from the web page loaded earlier. A second would mean that the file
        // page's script had run.
        EXPECT_EQ(Count(host.console, "top:done", ""), 1u);
        EXPECT_TRUE(target.Copies().empty());
    });
}

// A foreign page that is being replaced by one of ours keeps running script (an interval, its
// page-hide, visibility and unload handlers) after its frame reports our page's address.
TEST(OwnPagesGui, APageBeingReplacedByOursIsStillForeign) {
    RunOnThread0([] {
        HttpTestServer web;
        // Each fire makes ten calls, five through the bare name and five through window. The
        // shared counter gives each its own file name, such as race-interval-0 and then
        // race-w-interval-1, so no served call can hide behind another. The catch keeps the loop
        // going if the object is already gone while the page is torn down.
        const std::string race =
            "<html><body><script>"
            "var n = 0;"
            "function fire(tag) { for (var k = 0; k < 5; ++k) {"
            "  try { VuxCefWebInstance.call('os_file_copy', {dst: 'race-' + tag + '-' + (n++)}, function () {}); } catch (e) {}"
            "  try { window.VuxCefWebInstance.call('os_file_copy', {dst: 'race-w-' + tag + '-' + (n++)}, function () {}); } catch (e) {} } }"
            "setInterval(function () { fire('interval'); }, 1);"
            "addEventListener('beforeunload', function () { fire('beforeunload'); });"
            "addEventListener('pagehide', function () { fire('pagehide'); });"
            "document.addEventListener('visibilitychange', function () { fire('visibility'); });"
            "addEventListener('unload', function () { fire('unload'); });"
            "console.log('race:ready');"
            "</script></body></html>";
        web.on("/race.html", HttpReply::Text(200, race, "text/html; charset=utf-8"));
        PageHost host;
        CopyTarget target;
        target.RegisterOn(host.bridge);
        const std::string ours = OwnPage("landing.html", "<html><body><script>console.log('landed');</script></body></html>");
        size_t refused = 0;
        // The outcome depends on timing, so the change of pages is repeated. Each round has its
        // own trace; otherwise the wait for a refusal would be met by an earlier round's.
        for (int round = 0; round < 5; ++round) {
            platform::ScopedTraceCapture trace;
            ASSERT_TRUE(host.Load(web.url("/race.html")));
            // The first refusal shows that the interval is already firing, so the navigation
            // starts with calls in flight.
            ASSERT_TRUE(RunUntil([&] { return trace.text().find("refused") != std::string::npos; }));
            // Drops the previous round's "landed", which would satisfy the wait below too early.
            host.console.clear();
            ASSERT_TRUE(host.Load(ours));
            ASSERT_TRUE(host.WaitForConsole("landed"));
            RunFor(std::chrono::milliseconds(100));
            refused += Lines(trace.text(), "\"os_file_copy\" refused");
            // A refusal that names our page would mean that a call of the old document had been
            // put down to the address its frame was moving to.
            EXPECT_EQ(Lines(trace.text(), "\"os_file_copy\" refused to a page that is not the application's: " + ours), 0u);
        }
        EXPECT_TRUE(target.Copies().empty()) << target.Copies().size() << " copies, e.g. " << *target.Copies().begin();
        std::printf("navigation race: 5 rounds, calls refused: %zu, served: %zu\n", refused, target.Copies().size());
    });
}

// Last: the engine's cache, cookies and storage, written under the program's umask, are the
// user's alone.
TEST(OwnPagesGui, WhatTheEngineWroteIsTheUsersAlone) {
    // Google Test runs a suite in the order of definition by default, so what the tests above left
    // on disk is checked here too.
    RunOnThread0([] {
        HttpTestServer web;
        HttpReply page = HttpReply::Text(200, "<html><body><script>document.cookie = 'a=1; max-age=3600';"
                                              "localStorage.setItem('k', 'v'); console.log('stored');</script></body></html>",
                                         "text/html; charset=utf-8");
        // The lifetime lets the engine keep the response in its cache, and the cookie's max-age
        // makes it outlive the session, so there is reason to write both to disk.
        page.headers.emplace_back("Cache-Control", "max-age=3600");
        web.on("/store.html", page);
        PageHost host;
        ASSERT_TRUE(host.Load(web.url("/store.html")));
        EXPECT_TRUE(host.WaitForConsole("stored"));
        // Stores data for a file page as well. The database opens asynchronously, so the line is
        // logged from its success handler.
        ASSERT_TRUE(host.Load(OwnPage("store.html", "<html><body><script>localStorage.setItem('own', 'v');"
                                                    "indexedDB.open('db').onsuccess = function () { console.log('own stored'); };"
                                                    "</script></body></html>")));
        EXPECT_TRUE(host.WaitForConsole("own stored"));
        // TMPDIR must be set before this test runs.
        const fs::path engine_data = fs::path(std::getenv("TMPDIR")) / "kesto_cef_temp";
        // The engine writes its stores when it likes: wait until they are there.
        ASSERT_TRUE(RunUntil([&] {
            // An empty folder would pass the permission check without testing anything, so several
            // entries must exist first.
            return ModesBelow({engine_data}).size() >= 8;
        }));
        const auto after = ModesBelow(UserFolders());
        // Only entries absent from the first record are judged; what was already there may have
        // any mode.
        const auto open = NewEntriesOpenToOthers(PrivateEngineEnvironment::modes_before_, after);
        size_t created = 0;
        // Adds 1 for each path that the first record lacks, so the printed number shows how much
        // the check covered.
        for (const auto& [path, mode] : after) created += PrivateEngineEnvironment::modes_before_.count(path) ? 0 : 1;
        EXPECT_TRUE(open.empty()) << open.size() << " entries, e.g. " << (open.empty() ? "" : open[0]);
        std::printf("entries the engine and the tests created in the user's folders: %zu, open to others: %zu\n",
                    created, open.size());
    });
}

}  // namespace
