// The desktop window: GTK 3 window, French menu bar and one WebKitGTK view. The view loads
// ornaki://app/, whose requests become `Request`s answered by the application on a thread of its own
// (`ApplicationThread`); any navigation outside that origin is refused, so the window only ever shows the
// application. That thread builds the application while the window and its page engine start.
#include "lib/window.hpp"

#include "core/assets.hpp"
#include "core/helpers.hpp"
#include "core/http.hpp"
#include "core/progress.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace ornaki {

namespace {

constexpr const char* SCHEME = "ornaki";
constexpr std::string_view APP_ORIGIN = "ornaki://app/";
constexpr const char* START_FAILURE = "Erreur pendant le démarrage de ORNAKI Bovara";

struct WindowState;
using Action = void (*)(WindowState&);

// What one menu item's "activate" signal needs; kept in a deque so the addresses stay valid.
struct MenuBinding
{
    WindowState* state;
    Action action;
};

struct WindowState
{
    GtkWindow* window = nullptr; // null once destroyed
    WebKitWebView* view = nullptr;
    bool fullscreen = false;
    std::deque<MenuBinding> bindings;
};

// ---- Menu --------------------------------------------------------------------------------------------

struct Accelerator
{
    guint key;
    GdkModifierType modifiers;
};

struct MenuEntry
{
    std::string label;                     // empty: a separator
    Action action = nullptr;               // null: shown but inactive (no equivalent on this system)
    std::vector<Accelerator> accelerators; // the first one is shown beside the label
};

struct Submenu
{
    std::string title;
    std::vector<MenuEntry> items;
};

void showAbout(WindowState& state)
{
    GtkWidget* dialog = gtk_about_dialog_new();
    const std::string name(PRODUCT_NAME);
    const std::string version(PRODUCT_VERSION);
    gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(dialog), name.c_str());
    gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(dialog), version.c_str());
    if (GdkPixbuf* logo = gtk_window_get_icon(state.window))
        gtk_about_dialog_set_logo(GTK_ABOUT_DIALOG(dialog), logo);
    gtk_window_set_title(GTK_WINDOW(dialog), ("À propos de " + name).c_str()); // after the name, which resets it
    gtk_window_set_transient_for(GTK_WINDOW(dialog), state.window);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    g_signal_connect(dialog, "response",
                     G_CALLBACK(+[](GtkDialog* self, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(self)); }),
                     nullptr);
    gtk_widget_show(dialog);
}

void iconify(WindowState& state)
{
    gtk_window_iconify(state.window);
}

// Destroying the only window ends the event loop (see onDestroy).
void quit(WindowState& state)
{
    gtk_widget_destroy(GTK_WIDGET(state.window));
}

void closeWindow(WindowState& state)
{
    gtk_window_close(state.window);
}

void toggleFullscreen(WindowState& state)
{
    if (state.fullscreen)
        gtk_window_unfullscreen(state.window);
    else
        gtk_window_fullscreen(state.window);
}

void toggleMaximised(WindowState& state)
{
    if (gtk_window_is_maximized(state.window))
        gtk_window_unmaximize(state.window);
    else
        gtk_window_maximize(state.window);
}

// The menu accelerators take these keys before the page sees them; the editing command then acts on
// whatever has the focus inside the page (a text field, or the page's selection).
template <const char* Command> void edit(WindowState& state)
{
    webkit_web_view_execute_editing_command(state.view, Command);
}

constexpr char UNDO[] = WEBKIT_EDITING_COMMAND_UNDO;
constexpr char REDO[] = WEBKIT_EDITING_COMMAND_REDO;
constexpr char CUT[] = WEBKIT_EDITING_COMMAND_CUT;
constexpr char COPY[] = WEBKIT_EDITING_COMMAND_COPY;
constexpr char PASTE[] = WEBKIT_EDITING_COMMAND_PASTE;
constexpr char SELECT_ALL[] = WEBKIT_EDITING_COMMAND_SELECT_ALL;

std::vector<Submenu> menuTable()
{
    const std::string name(PRODUCT_NAME);
    const auto ctrl = GDK_CONTROL_MASK;
    const auto ctrlShift = static_cast<GdkModifierType>(GDK_CONTROL_MASK | GDK_SHIFT_MASK);
    const MenuEntry separator{};
    return {
        {name,
         {{"À propos de " + name, showAbout, {}},
          separator,
          {"Services", nullptr, {}},
          separator,
          {"Masquer " + name, iconify, {}},
          {"Masquer les autres", nullptr, {}},
          {"Tout afficher", nullptr, {}},
          separator,
          {"Quitter " + name, quit, {{GDK_KEY_q, ctrl}}}}},
        {"Fichier", {{"Fermer la fenêtre", closeWindow, {{GDK_KEY_w, ctrl}}}}},
        {"Édition",
         {{"Annuler", edit<UNDO>, {{GDK_KEY_z, ctrl}}},
          {"Rétablir", edit<REDO>, {{GDK_KEY_z, ctrlShift}, {GDK_KEY_y, ctrl}}},
          separator,
          {"Couper", edit<CUT>, {{GDK_KEY_x, ctrl}}},
          {"Copier", edit<COPY>, {{GDK_KEY_c, ctrl}}},
          {"Coller", edit<PASTE>, {{GDK_KEY_v, ctrl}}},
          {"Tout sélectionner", edit<SELECT_ALL>, {{GDK_KEY_a, ctrl}}}}},
        {"Présentation", {{"Plein écran", toggleFullscreen, {{GDK_KEY_F11, GdkModifierType(0)}}}}},
        {"Fenêtre",
         {{"Réduire", iconify, {{GDK_KEY_m, ctrl}}},
          {"Agrandir", toggleMaximised, {}},
          separator,
          {"Fermer", closeWindow, {}}}},
    };
}

// The embedded logo as a picture, or null when it is missing or unreadable.
GdkPixbuf* loadLogo()
{
    const Asset* asset = findAsset("/logo-ornaki.png");
    if (asset == nullptr)
        return nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    const auto* bytes = reinterpret_cast<const guchar*>(asset->data.data());
    bool ok = gdk_pixbuf_loader_write(loader, bytes, asset->data.size(), nullptr);
    ok = gdk_pixbuf_loader_close(loader, nullptr) && ok; // always closed, even after a failed write
    GdkPixbuf* logo = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (logo != nullptr)
        g_object_ref(logo);
    g_object_unref(loader);
    return logo;
}

void onMenuActivate(GtkMenuItem*, gpointer data)
{
    auto* binding = static_cast<MenuBinding*>(data);
    binding->action(*binding->state);
}

GtkWidget* buildMenuItem(WindowState& state, const MenuEntry& entry, GtkAccelGroup* accelerators)
{
    if (entry.label.empty())
        return gtk_separator_menu_item_new();
    GtkWidget* item = gtk_menu_item_new_with_label(entry.label.c_str());
    if (entry.action == nullptr) {
        gtk_widget_set_sensitive(item, FALSE);
        return item;
    }
    state.bindings.push_back({&state, entry.action});
    g_signal_connect(item, "activate", G_CALLBACK(onMenuActivate), &state.bindings.back());
    bool first = true;
    for (const auto& accelerator : entry.accelerators) {
        gtk_widget_add_accelerator(item, "activate", accelerators, accelerator.key, accelerator.modifiers,
                                   first ? GTK_ACCEL_VISIBLE : GtkAccelFlags(0));
        first = false;
    }
    return item;
}

GtkWidget* buildMenuBar(WindowState& state, GtkAccelGroup* accelerators)
{
    GtkWidget* bar = gtk_menu_bar_new();
    for (const auto& submenu : menuTable()) {
        GtkWidget* top = gtk_menu_item_new_with_label(submenu.title.c_str());
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
        for (const auto& entry : submenu.items)
            gtk_menu_shell_append(GTK_MENU_SHELL(menu), buildMenuItem(state, entry, accelerators));
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    }
    return bar;
}

// One line per submenu title, then its items indented; "---" for a separator, "(inactif)" after an
// item that cannot be chosen. Read back from the built widgets, so it shows what the user sees.
void printMenu(GtkWidget* bar)
{
    GList* tops = gtk_container_get_children(GTK_CONTAINER(bar));
    for (GList* top = tops; top != nullptr; top = top->next) {
        std::printf("%s\n", gtk_menu_item_get_label(GTK_MENU_ITEM(top->data)));
        GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(top->data));
        GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
        for (GList* item = items; item != nullptr; item = item->next) {
            if (GTK_IS_SEPARATOR_MENU_ITEM(item->data))
                std::printf("    ---\n");
            else
                std::printf("    %s%s\n", gtk_menu_item_get_label(GTK_MENU_ITEM(item->data)),
                            gtk_widget_get_sensitive(GTK_WIDGET(item->data)) ? "" : " (inactif)");
        }
        g_list_free(items);
    }
    g_list_free(tops);
    std::fflush(stdout);
}

// ---- The application's scheme ------------------------------------------------------------------------

bool isAppUri(std::string_view uri)
{
    return uri.starts_with(APP_ORIGIN) || uri == APP_ORIGIN.substr(0, APP_ORIGIN.size() - 1);
}

// Reads the stream to its end, leaving it open: it is released on the main thread (see PendingRequest).
std::string readAll(GInputStream* stream)
{
    std::string out;
    if (stream == nullptr)
        return out;
    std::vector<char> buffer(1024 * 1024);
    gssize count = 0;
    while ((count = g_input_stream_read(stream, buffer.data(), buffer.size(), nullptr, nullptr)) > 0)
        out.append(buffer.data(), static_cast<std::size_t>(count));
    return out;
}

// A request as taken on the main thread: its body is read, checked and decoded later, on the application's
// thread (`complete`), so a large posted file (a backup to restore) costs the main thread nothing. The body's
// stream stays the main thread's to release (`release`): the page engine's data behind it is reference-counted
// without locks, so only its reading, which touches no count, happens elsewhere.
struct PendingRequest
{
    Request request;
    GInputStream* body = nullptr;
    bool formBody = false;

    PendingRequest() = default;
    PendingRequest(PendingRequest&& other) noexcept
        : request(std::move(other.request)), body(std::exchange(other.body, nullptr)), formBody(other.formBody)
    {
    }
    PendingRequest& operator=(PendingRequest&&) = delete;
    ~PendingRequest() { g_clear_object(&body); } // main thread: see above
};

PendingRequest toRequest(WebKitURISchemeRequest* scheme)
{
    PendingRequest pending;
    Request& request = pending.request;
    if (const char* method = webkit_uri_scheme_request_get_http_method(scheme); method != nullptr)
        request.method = method;
    if (const char* path = webkit_uri_scheme_request_get_path(scheme); path != nullptr && *path != '\0') {
        // Percent-decoding can yield any bytes: only well-formed UTF-8 goes further.
        char* decoded = g_uri_unescape_string(path, nullptr);
        request.path = validUtf8(decoded != nullptr ? decoded : path);
        g_free(decoded);
    }
    std::string_view uri = webkit_uri_scheme_request_get_uri(scheme);
    if (auto mark = uri.find('?'); mark != std::string_view::npos) {
        auto end = uri.find('#', mark);
        request.query = parseUrlEncoded(uri.substr(mark + 1, end == std::string_view::npos ? end : end - mark - 1));
    }
    // Files chosen in the page arrive here as the raw body: never multipart (see the page's script).
    pending.body = webkit_uri_scheme_request_get_http_body(scheme);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(scheme);
    const char* type = headers != nullptr ? soup_message_headers_get_content_type(headers, nullptr) : nullptr;
    pending.formBody = type != nullptr && g_ascii_strcasecmp(type, "application/x-www-form-urlencoded") == 0;
    request.hostPresent = true;
    return pending;
}

// On the application's thread. Ill-formed bytes of the body read as U+FFFD, as the page itself decodes a
// file's text.
Request complete(PendingRequest& pending)
{
    Request request = std::move(pending.request);
    request.body = validUtf8(readAll(pending.body));
    if (pending.formBody)
        request.form = parseFormFields(request.body);
    return request;
}

// Header names and values must be printable ASCII; anything else is dropped rather than sent garbled.
bool isPrintableAscii(std::string_view text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

void finish(WebKitURISchemeRequest* scheme, Response response)
{
    // The answer's bytes are handed over, not copied: a large page or file costs the main thread nothing.
    auto* body = new std::string(std::move(response.body));
    GBytes* bytes = g_bytes_new_with_free_func(
        body->data(), body->size(), [](gpointer owned) { delete static_cast<std::string*>(owned); }, body);
    const auto size = static_cast<gint64>(g_bytes_get_size(bytes));
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    g_bytes_unref(bytes);
    WebKitURISchemeResponse* answer = webkit_uri_scheme_response_new(stream, size);
    g_object_unref(stream);
    webkit_uri_scheme_response_set_status(answer, static_cast<guint>(response.status), nullptr);
    webkit_uri_scheme_response_set_content_type(answer, response.contentType.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // The page engine keeps the scheme's answers in its memory cache and would give a screen asked again
    // (a module switched back to) without asking: every answer is the application's state of the moment.
    bool cacheSaid = false;
    for (const auto& [name, value] : response.headers)
        cacheSaid = cacheSaid || g_ascii_strcasecmp(name.c_str(), "Cache-Control") == 0;
    if (!cacheSaid)
        soup_message_headers_append(headers, "Cache-Control", "no-store");
    for (const auto& [name, value] : response.headers) {
        if (!name.empty() && isPrintableAscii(name) && isPrintableAscii(value))
            soup_message_headers_append(headers, name.c_str(), value.c_str());
        else
            g_warning("En-tête de réponse non ASCII ignoré : %s", name.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(answer, headers); // takes ownership
    webkit_uri_scheme_request_finish_with_response(scheme, answer);
    g_object_unref(answer);
}

Response answer(RequestHandler& app, const Request& request)
{
    try {
        return app.handle(request);
    } catch (const std::exception& error) {
        // An exception must not unwind through WebKit's C frames: answer it as a server error.
        g_printerr("Erreur interne : %s\n", error.what());
        return Response{500, "text/plain; charset=utf-8", "Erreur interne", {}};
    }
}

// The application lives on a thread of its own, which builds it and then answers the requests one at a
// time, in the order they came: the application stays single-threaded and needs no locks, and the main
// thread only passes requests on and finishes them, so the window keeps painting while a backup, a restore,
// a pack import or a report is made. Opening a large store and reading its registers takes about as long
// as the page engine takes to start, and both go on at once; until the application is there the embedded
// files are answered at once (the page's own file too, which then asks for its start-up screen) and every
// other request waits in the queue. Embedded files are always answered on the main thread, so the page
// reloaded after a restore never waits behind other work. Should building the application fail, the
// window closes with the reason on stderr.
class ApplicationThread
{
public:
    explicit ApplicationThread(ApplicationBuilder build) : worker_([this, build = std::move(build)] { run(build); }) {}
    ApplicationThread(const ApplicationThread&) = delete;
    ApplicationThread& operator=(const ApplicationThread&) = delete;
    ~ApplicationThread()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (worker_.joinable())
            worker_.join(); // a request under way is finished first: an operation is never cut short
        while (g_idle_remove_by_data(this)) {
        } // answers and news for a window that is gone
        for (auto& [scheme, request] : queue_)
            refuse(scheme);
        for (auto& done : answered_)
            refuse(done.scheme);
    }

    void take(WebKitURISchemeRequest* scheme)
    {
        PendingRequest pending = toRequest(scheme);
        const Request& request = pending.request;
        // What a long operation is doing is read here, never behind it on the application's thread.
        if (progress::isRequest(request.path))
            return finish(scheme, progress::answer(request));
        if (!built_ || request.path != "/")
            if (auto file = embeddedFileResponse(request))
                return finish(scheme, std::move(*file));
        if (failed_)
            return refuse(scheme);
        {
            std::lock_guard lock(mutex_);
            queue_.emplace_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(scheme)), std::move(pending));
        }
        wake_.notify_one();
    }
    int status() const { return failed_ ? 1 : 0; }

private:
    using Job = std::pair<WebKitURISchemeRequest*, PendingRequest>;
    // An answer waiting for the main thread, with the request it answers (its body's stream is released there).
    struct Answered
    {
        WebKitURISchemeRequest* scheme;
        Response response;
        PendingRequest request;
    };

    // The application's thread: builds it, then answers the queue until the window goes.
    void run(const ApplicationBuilder& build)
    {
        std::unique_ptr<RequestHandler> app;
        try {
            app = build();
        } catch (const std::exception& error) {
            failure_ = error.what();
        }
        if (!app && failure_.empty())
            failure_ = "application absente";
        // Back on the main thread, before the page engine's own idle work: the page is waiting.
        g_idle_add_full(G_PRIORITY_HIGH, onBuilt, this, nullptr);
        if (!app)
            return;
        for (;;) {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                break;
            Job job = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            Request request = complete(job.second);
            std::optional<Response> response = takePiece(request);
            if (!response)
                response = answer(*app, request);
            progress::finish();
            lock.lock();
            answered_.push_back(Answered{job.first, std::move(*response), std::move(job.second)});
            lock.unlock();
            g_idle_add_full(G_PRIORITY_HIGH, onAnswered, this, nullptr);
        }
        app.reset(); // closed on the thread that used it
    }

    // A large text is posted in pieces (`envoi`, `morceau` from 0, `morceaux`; see the page's script): the page
    // engine hands a request's body to the main thread in one piece, and a backup of tens of megabytes would
    // hold it for as long. Each piece but the last is answered at once; the last one goes to the application as
    // the one request, with the whole text. Pieces come in order (one request after the other); any other
    // piece drops what was gathered. On the application's thread.
    std::optional<Response> takePiece(Request& request)
    {
        auto count = request.query.find("morceaux");
        if (count == request.query.end())
            return std::nullopt;
        const std::string id = request.query["envoi"];
        const std::size_t total = std::strtoull(count->second.c_str(), nullptr, 10);
        const std::size_t index = std::strtoull(request.query["morceau"].c_str(), nullptr, 10);
        for (const char* name : {"envoi", "morceau", "morceaux"})
            request.query.erase(name);
        if (index == 0) {
            upload_ = Upload{id, std::move(request.body), 1};
        } else if (id.empty() || id != upload_.id || index != upload_.next || index >= total) {
            upload_ = Upload{};
            return Response{400, "text/plain; charset=utf-8", "Envoi incomplet : recommencez.", {}};
        } else {
            upload_.text += request.body;
            ++upload_.next;
        }
        if (upload_.next < total)
            return Response{204, "text/plain; charset=utf-8", "", {}};
        request.body = std::move(upload_.text);
        upload_ = Upload{};
        return std::nullopt;
    }

    static gboolean onAnswered(gpointer data)
    {
        auto* self = static_cast<ApplicationThread*>(data);
        std::unique_lock lock(self->mutex_);
        if (self->answered_.empty())
            return G_SOURCE_REMOVE;
        Answered done = std::move(self->answered_.front());
        self->answered_.pop_front();
        lock.unlock();
        finish(done.scheme, std::move(done.response));
        g_object_unref(done.scheme);
        return G_SOURCE_REMOVE;
    }

    static gboolean onBuilt(gpointer data)
    {
        auto* self = static_cast<ApplicationThread*>(data);
        if (self->failure_.empty()) {
            self->built_ = true;
            return G_SOURCE_REMOVE;
        }
        self->worker_.join();
        self->failed_ = true;
        std::deque<Job> waiting;
        {
            std::lock_guard lock(self->mutex_);
            waiting.swap(self->queue_);
        }
        for (auto& [scheme, request] : waiting)
            refuse(scheme);
        std::fprintf(stderr, "%s\n%s\n", START_FAILURE, self->failure_.c_str());
        if (gtk_main_level() > 0)
            gtk_main_quit(); // otherwise the window is not yet in its loop and does not enter it
        return G_SOURCE_REMOVE;
    }
    static void refuse(WebKitURISchemeRequest* scheme)
    {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "Application indisponible");
        webkit_uri_scheme_request_finish_error(scheme, error);
        g_error_free(error);
        g_object_unref(scheme);
    }

    // The application's thread only: the text of a request posted in pieces, so far.
    struct Upload
    {
        std::string id;
        std::string text;
        std::size_t next = 0;
    };
    Upload upload_;
    // Main thread only.
    bool built_ = false;
    bool failed_ = false;
    // Written by the application's thread before it posts `onBuilt`, read by the main thread in it.
    std::string failure_;
    // Shared, under the mutex: the requests waiting for the application and the answers waiting for the
    // main thread.
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::deque<Job> queue_;
    std::deque<Answered> answered_;
    std::thread worker_; // last: started once everything it touches exists
};

void onSchemeRequest(WebKitURISchemeRequest* scheme, gpointer data)
{
    if (!isAppUri(webkit_uri_scheme_request_get_uri(scheme))) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Adresse inconnue");
        webkit_uri_scheme_request_finish_error(scheme, error);
        g_error_free(error);
        return;
    }
    static_cast<ApplicationThread*>(data)->take(scheme);
}

// ---- Web view policies -------------------------------------------------------------------------------

// Opens nothing outside the application: other schemes and origins, and new windows, are refused.
// about:blank and about:srcdoc load nothing and are what inner frames start from.
gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (isAppUri(uri) || uri == "about:blank" || uri == "about:srcdoc"))
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

bool navigatesAway(WebKitContextMenuAction action)
{
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
        return true;
    default:
        return false;
    }
}

// Keeps the editing entries of the page's context menu; drops those that would leave the application
// or reload it (a reload would lose the screen's state), and separators left dangling.
gboolean onContextMenu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer)
{
    GList* items = g_list_copy(webkit_context_menu_get_items(menu));
    bool lastWasSeparator = true;
    for (GList* node = items; node != nullptr; node = node->next) {
        auto* item = static_cast<WebKitContextMenuItem*>(node->data);
        bool separator = webkit_context_menu_item_is_separator(item);
        if (navigatesAway(webkit_context_menu_item_get_stock_action(item)) || (separator && lastWasSeparator))
            webkit_context_menu_remove(menu, item);
        else
            lastWasSeparator = separator;
    }
    g_list_free(items);
    GList* last = g_list_last(webkit_context_menu_get_items(menu));
    if (last != nullptr && webkit_context_menu_item_is_separator(static_cast<WebKitContextMenuItem*>(last->data)))
        webkit_context_menu_remove(menu, static_cast<WebKitContextMenuItem*>(last->data));
    return webkit_context_menu_get_n_items(menu) == 0; // TRUE: nothing left to show
}

gboolean onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    static_cast<WindowState*>(data)->fullscreen = (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
    return FALSE;
}

void onDestroy(GtkWidget*, gpointer data)
{
    static_cast<WindowState*>(data)->window = nullptr;
    if (gtk_main_level() > 0)
        gtk_main_quit();
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer)
{
    g_printerr("Le moteur de la page s'est arrêté (raison %d)\n", static_cast<int>(reason));
}

void onDatePrinted(GObject* view, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        std::printf("Langue de la page : inconnue (%s)\n", error != nullptr ? error->message : "");
        g_clear_error(&error);
    } else {
        gchar* text = jsc_value_to_string(value);
        std::printf("Langue de la page : %s\n", text);
        g_free(text);
        g_object_unref(value);
    }
    std::fflush(stdout);
}

// ORNAKI_PRINT_LANGUAGE=1: once the page has loaded, prints its language and how it writes a date.
void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(onLoadChanged), nullptr); // once
    constexpr std::string_view script = "navigator.language + ' ' + new Date(2026, 11, 15).toLocaleDateString()";
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, onDatePrinted, nullptr);
}

void onReadyPrinted(GObject* view, GAsyncResult* result, gpointer)
{
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (value == nullptr) {
        std::printf("Tableau de bord peint : inconnu (%s)\n", error != nullptr ? error->message : "");
        g_clear_error(&error);
    } else {
        std::printf("Tableau de bord peint : %.0f\n", jsc_value_to_double(value));
        g_object_unref(value);
    }
    std::fflush(stdout);
}

// ORNAKI_PRINT_READY=1: prints the time (milliseconds since the epoch) of the first frame painted with the
// dashboard on screen, to measure the start-up.
void onLoadFinishedReady(WebKitWebView* view, WebKitLoadEvent event, gpointer)
{
    if (event != WEBKIT_LOAD_FINISHED)
        return;
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(onLoadFinishedReady), nullptr); // once
    constexpr std::string_view body = R"(return await new Promise((resolve) => {
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() =>
    resolve(Date.now())));
  if (document.querySelector(".welcome")) return painted();
  new MutationObserver((changes, observer) => {
    if (document.querySelector(".welcome")) { observer.disconnect(); painted(); }
  }).observe(document.documentElement, { subtree: true, childList: true });
});)";
    webkit_web_view_call_async_javascript_function(view, body.data(), static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, onReadyPrinted, nullptr);
}

// ORNAKI_PRINT_STALL=1: a tick every 5 ms on the main thread; each time the gap between two ticks beats the
// longest seen (beyond 20 ms), prints it, to measure how long the window is ever kept from painting.
gboolean onStallTick(gpointer data)
{
    auto* longest = static_cast<gint64*>(data);
    static gint64 last = g_get_monotonic_time();
    gint64 now = g_get_monotonic_time();
    gint64 gap = now - last;
    last = now;
    if (gap > *longest && gap > 20'000) {
        *longest = gap;
        std::printf("Plus longue attente du fil principal : %lld ms\n", static_cast<long long>(gap / 1000));
        std::fflush(stdout);
    }
    return G_SOURCE_CONTINUE;
}

// Automation (WebKitWebDriver) drives the application's own view: the session's new browsing context is it.
WebKitWebView* onAutomationView(WebKitAutomationSession*, gpointer data)
{
    return static_cast<WindowState*>(data)->view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "ornaki-bovara");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationView), data);
}

// Whether the system offers a graphics processor for rendering: a DRM render node.
bool hasGraphicsProcessor()
{
    std::error_code error;
    for (std::filesystem::directory_iterator it("/dev/dri", error), end; !error && it != end; it.increment(error))
        if (it->path().filename().string().starts_with("renderD"))
            return true;
    return false;
}

WebKitWebView* createView(ApplicationThread& app, WindowState& state, bool automation)
{
    // Ephemeral: the application keeps its data in its own store, nothing in the engine's storage.
    WebKitWebContext* context = webkit_web_context_new_ephemeral();
    if (context == nullptr)
        return nullptr;
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, SCHEME);
    webkit_web_context_register_uri_scheme(context, SCHEME, onSchemeRequest, &app, nullptr);
    // The page speaks French whatever the system locale: date fields read day/month/year.
    const gchar* const languages[] = {"fr-FR", nullptr};
    webkit_web_context_set_preferred_languages(context, languages);
    // Driving the window from outside (tests in its own engine) only with the explicit switch; otherwise the
    // context refuses every automation session.
    webkit_web_context_set_automation_allowed(context, automation ? TRUE : FALSE);
    if (automation)
        g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), &state);

    // The settings are given to the view as it is made, so it starts drawing the way it will keep to.
    WebKitSettings* settings = webkit_settings_new();
    const char* devtools = std::getenv("ORNAKI_DEVTOOLS");
    webkit_settings_set_enable_developer_extras(settings, devtools != nullptr && std::string_view(devtools) == "1");
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // Without a graphics processor, compositing runs on a software rendition of OpenGL: slower to start and
    // to draw than the engine's own drawing, which it then keeps to.
    if (!hasGraphicsProcessor())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                                "is-controlled-by-automation", automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    g_object_unref(context); // the view holds its own references
    if (widget == nullptr)
        return nullptr;
    WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), nullptr);
    g_signal_connect(view, "context-menu", G_CALLBACK(onContextMenu), nullptr);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), nullptr);
    const char* printLanguage = std::getenv("ORNAKI_PRINT_LANGUAGE");
    if (printLanguage != nullptr && std::string_view(printLanguage) == "1")
        g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
    const char* printReady = std::getenv("ORNAKI_PRINT_READY");
    if (printReady != nullptr && std::string_view(printReady) == "1")
        g_signal_connect(view, "load-changed", G_CALLBACK(onLoadFinishedReady), nullptr);
    return view;
}

} // namespace

int runWindow(ApplicationBuilder build, int argc, char** argv, WindowOptions options)
{
    ApplicationThread app(std::move(build)); // first: it is built while everything below starts
    g_set_prgname("ornaki-bovara");
    g_set_application_name(std::string(PRODUCT_NAME).c_str());
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr, "%s\n", START_FAILURE);
        return 1;
    }
    WindowState state;
    state.view = createView(app, state, options.automation);
    if (state.view == nullptr) {
        std::fprintf(stderr, "%s\n", START_FAILURE);
        return 1;
    }
    // Asked first, so the page engine's process starts while the window is built.
    webkit_web_view_load_uri(state.view, std::string(APP_ORIGIN).c_str());

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    state.window = GTK_WINDOW(window);
    gtk_window_set_title(state.window, std::string(PRODUCT_NAME).c_str());
    gtk_window_set_role(state.window, "main");
    gtk_widget_set_name(window, "main");
    gtk_window_set_default_size(state.window, 1440, 900);
    gtk_window_set_position(state.window, GTK_WIN_POS_CENTER);
    gtk_window_set_resizable(state.window, TRUE);
    if (GdkPixbuf* logo = loadLogo()) {
        gtk_window_set_icon(state.window, logo);
        g_object_unref(logo);
    }
    gtk_widget_set_size_request(GTK_WIDGET(state.view), 1000, 700); // the page never gets less

    GtkAccelGroup* accelerators = gtk_accel_group_new();
    gtk_window_add_accel_group(state.window, accelerators);
    GtkWidget* bar = buildMenuBar(state, accelerators);
    g_object_unref(accelerators);

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(state.view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowState), &state);
    g_signal_connect(window, "destroy", G_CALLBACK(onDestroy), &state);

    const char* printMenuFlag = std::getenv("ORNAKI_PRINT_MENU");
    if (printMenuFlag != nullptr && std::string_view(printMenuFlag) == "1")
        printMenu(bar);

    gint64 longestStall = 0;
    guint stallTicks = 0;
    const char* printStall = std::getenv("ORNAKI_PRINT_STALL");
    if (printStall != nullptr && std::string_view(printStall) == "1")
        stallTicks = g_timeout_add(5, onStallTick, &longestStall);

    gtk_widget_show_all(window);
    gtk_widget_grab_focus(GTK_WIDGET(state.view));
    if (app.status() == 0) // the page engine may have let the application's news in already
        gtk_main();

    if (stallTicks != 0)
        g_source_remove(stallTicks);
    if (state.window != nullptr)
        gtk_widget_destroy(GTK_WIDGET(state.window));
    return app.status();
}

} // namespace ornaki
