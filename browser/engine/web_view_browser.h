#pragma once
// A WebKit view as the page bridge's application-side browser: the messages between the view
// and its web process, and the settings every view gets.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "browser/bridge/engine_seam.h"
#include "browser/engine/hand_over.h"
#include "browser/engine/returned_keys.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserMessage WebKitUserMessage;
typedef struct _WebKitPolicyDecision WebKitPolicyDecision;
typedef struct _GVariant GVariant;

namespace vux_comp {

// A line the page wrote to its console.
struct ConsoleLine {
    uint32_t level = 0;
    std::string text;
    std::string source;
    uint32_t line = 0;
};

// A new view in the manager's web context with the settings below (none before Initialize).
WebKitWebView* CreateWebView();
// Hardware acceleration never, web security on without universal access for file pages (the
// service's origin allowed to them), file pages outside the application's pages refused unless
// inert, default charset "utf-8", scale 1.
void ApplyViewSettings(WebKitWebView* view);

// What a browser's client keeps attached to it: the engine's signals of the view. Dropped when
// the browser closes.
class ViewClient {
public:
    virtual ~ViewClient() = default;
    // The browser is being closed; the view still exists.
    virtual void OnClosing() = 0;
};

class WebViewBrowser : public EngineBrowser,
                       private HandOverEngine,
                       public std::enable_shared_from_this<WebViewBrowser> {
public:
    using MessageSink = std::function<void(const ProcessMessage&)>;
    using ConsoleSink = std::function<void(const ConsoleLine&)>;

    // Holds a reference to `view` and listens to its web process.
    static std::shared_ptr<WebViewBrowser> Create(WebKitWebView* view);
    ~WebViewBrowser() override;
    WebViewBrowser(const WebViewBrowser&) = delete;
    WebViewBrowser& operator=(const WebViewBrowser&) = delete;

    // The bridge's messages (and the layer's pong) from the web process. Other names and
    // shapes are traced and ignored.
    void SetMessageSink(MessageSink sink) { message_sink_ = std::move(sink); }
    void SetConsoleSink(ConsoleSink sink) { console_sink_ = std::move(sink); }

    int64_t Identifier() const override;
    // The main frame; its id is -1, which the renderer reads as "the main frame". Other frames
    // are known once their web process reported them.
    std::optional<EngineFrame> MainFrame() override;
    std::optional<EngineFrame> FrameById(int64_t id) override;
    std::optional<EngineFrame> FrameByName(const std::string& name) override;
    bool SendToRenderer(const ProcessMessage& message) override;
    bool SendOwnedToRenderer(ProcessMessage message) override;
    bool SendOwnedBatchToRenderer(std::vector<ProcessMessage> messages) override;

    void LoadUrl(const std::string& url) override;
    void Reload() override;
    void LoadHtml(const std::string& html, const std::string& address) override;
    void WasHidden(bool hidden) override;
    void WasResized() override {}
    // With force the view goes at once; otherwise the page may refuse (its "beforeunload").
    void CloseBrowser(bool force) override;
    // The road of the page function "xutils_open_web_link": web and mail links only, and at most
    // one for each press of a button, key or touch on the view (a page's script may claim a
    // gesture for every call it makes in one handler).
    bool OpenOutside(const std::string& url) override;
    // The web process hears of it when a load starts (then its process exists), each time, so
    // that a new web process knows it too. No document walks the main frame through the history
    // (only ReturnToPage steps back), a click on a web or mail link of our page asks for a window
    // instead of moving the main frame, and a page whose own document a refused navigation cut
    // before the user could use it (before its parser was done) is loaded again; a picture, a
    // script, a request or a frame cut later never loads it again.
    void KeepMainFrameOnOwnPages() override;
    void ReturnToPage(const std::string& url) override;
    bool closed() const { return closed_; }

    void SetClient(std::unique_ptr<ViewClient> client) { client_ = std::move(client); }

    WebKitWebView* view() const { return view_; }

private:
    explicit WebViewBrowser(WebKitWebView* view);
    static int OnUserMessage(WebKitWebView* view, WebKitUserMessage* message, void* self);
    static int OnInput(void* view, void* event, void* self);
    // The web process's half of KeepMainFrameOnOwnPages, told with each load's start.
    void TellOwnPagesOnly();
    // Sends an encoded message (none: nothing sent, false).
    bool Send(const std::string& name, GVariant* params);

    WebKitWebView* view_;
    unsigned long handler_ = 0;
    unsigned long close_handler_ = 0;
    unsigned long input_handler_ = 0;
    unsigned long process_handler_ = 0;
    unsigned long page_handler_ = 0;
    std::unique_ptr<ReturnedKeys> returned_keys_;
    bool gesture_unspent_ = false;  // a press reached the view since the last address opened outside
    void Handed(void* event, bool checked);
    void OnStrayKey();
    // The hand-over's seam over the view and its web process.
    void Check(const UserInput& input, unsigned releases) override;
    void Hand(const UserInput& input, bool again) override;
    void Ask(unsigned ticket, bool rendering, bool take) override;
    void TakeKeyboard() override;
    void SetBound(unsigned ms) override;
    static int OnWaitBound(void* self);
    HandOver hand_over_{*this};
    bool replaying_ = false;
    unsigned check_generation_ = 0;
    unsigned wait_bound_ = 0;
    unsigned long load_handler_ = 0;
    bool closed_ = false;
    std::unique_ptr<ViewClient> client_;
    std::map<int64_t, std::string> frames_;  // the frames the web process reported, by id
    MessageSink message_sink_;
    ConsoleSink console_sink_;
    // The main frame's loads while it keeps to our pages.
    void OnMainFrameLoad(int event);
    void ReloadCutPage(const char* cause);
    static int OnHistoryStep(WebKitWebView* view, WebKitPolicyDecision* decision, int type, void* self);
    unsigned long history_handler_ = 0;
    unsigned long resource_handler_ = 0;
    bool load_committed_ = false;     // the load under way showed a document
    bool reloaded_cut_page_ = false;  // the page was loaded again after a cut, and no load ended uncut since
    std::string return_step_;         // the entry our return to our page steps back to
};

}  // namespace vux_comp
