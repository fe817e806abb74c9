// The requesters on GTK 2, loaded at run time. Dialogs run modally on the
// calling thread, and a stop signal's break cancels them; without GTK (or
// without an X server) the terminal prompts stand in.
#include "window/gtk/os_requesters.h"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/integer_text.h"
#include "platform/os_break.h"
#include "window/gtk/file_patterns.h"
#include "window/gtk/terminal_requesters.h"
#include "window/x11/runtime_libs.h"
#include "window/x11/x11_connection.h"

namespace {

typedef void *W;  // GtkWidget and friends, opaque here

// Laid out as GDK's colour record: a pixel value, then 16-bit channels where 65535 is full
// intensity.
struct GdkColorRec {
    uint32_t pixel;
    uint16_t red, green, blue;
};

// Function pointers filled from the GTK library by Ready. Every slot must resolve before any
// requester runs, so the request functions call them directly.
struct GtkApi {
    void *handle = nullptr;
    void (*disable_setlocale)(void) = nullptr;
    int (*init_check)(int *, char ***) = nullptr;
    W (*message_dialog_new)(W, int, int, int, const char *, ...) = nullptr;
    W (*dialog_add_button)(W, const char *, int) = nullptr;
    void (*dialog_set_default_response)(W, int) = nullptr;
    int (*dialog_run)(W) = nullptr;
    void (*dialog_response)(W, int) = nullptr;
    W (*dialog_get_content_area)(W) = nullptr;
    void (*window_set_title)(W, const char *) = nullptr;
    void (*widget_destroy)(W) = nullptr;
    void (*widget_show_all)(W) = nullptr;
    void (*container_add)(W, W) = nullptr;
    W (*label_new)(const char *) = nullptr;
    W (*entry_new)(void) = nullptr;
    void (*entry_set_text)(W, const char *) = nullptr;
    const char *(*entry_get_text)(W) = nullptr;
    void (*entry_set_activates_default)(W, int) = nullptr;
    W (*combo_box_new_text)(void) = nullptr;
    void (*combo_box_append_text)(W, const char *) = nullptr;
    void (*combo_box_set_active)(W, int) = nullptr;
    int (*combo_box_get_active)(W) = nullptr;
    W (*file_chooser_dialog_new)(const char *, W, int, const char *, ...) = nullptr;
    void (*file_chooser_set_current_folder)(W, const char *) = nullptr;
    void (*file_chooser_set_current_name)(W, const char *) = nullptr;
    void (*file_chooser_set_select_multiple)(W, int) = nullptr;
    char *(*file_chooser_get_filename)(W) = nullptr;
    void *(*file_chooser_get_filenames)(W) = nullptr;
    W (*file_filter_new)(void) = nullptr;
    void (*file_filter_set_name)(W, const char *) = nullptr;
    void (*file_filter_add_pattern)(W, const char *) = nullptr;
    void (*file_chooser_add_filter)(W, W) = nullptr;
    void (*file_chooser_set_filter)(W, W) = nullptr;
    W (*font_selection_dialog_new)(const char *) = nullptr;
    char *(*font_selection_dialog_get_font_name)(W) = nullptr;
    int (*font_selection_dialog_set_font_name)(W, const char *) = nullptr;
    W (*color_selection_dialog_new)(const char *) = nullptr;
    W (*color_selection_dialog_get_color_selection)(W) = nullptr;
    void (*color_selection_set_current_color)(W, const GdkColorRec *) = nullptr;
    void (*color_selection_get_current_color)(W, GdkColorRec *) = nullptr;
    int (*events_pending)(void) = nullptr;
    int (*main_iteration)(void) = nullptr;
    void (*g_free)(void *) = nullptr;
    void (*g_slist_free)(void *) = nullptr;
    unsigned (*g_unix_fd_add)(int, int, int (*)(int, int, void *), void *) = nullptr;
    int (*g_source_remove)(unsigned) = nullptr;
};

// Laid out as a GLib singly linked list node. OsFileRequest walks the list the chooser returns for
// several files.
struct GSListRec {
    void *data;
    GSListRec *next;
};

GtkApi g_gtk;
int g_state = 0;  // 0 not tried, 1 ready, -1 unavailable
// Set through OsSetGtkDisabled and checked before g_state, so it forces the terminal prompts even
// after GTK was loaded.
int g_disabled = 0;

// GTK's response ids for the stock buttons; dialog_run returns them.
enum { kResponseOk = -5, kResponseCancel = -6, kResponseAccept = -3 };
constexpr int kIoIn = 1;  // G_IO_IN

// Loads GTK on the first call and remembers the outcome. Later calls answer from g_state without
// trying again.
bool Ready() {
    if (g_disabled) return false;
    if (g_state) return g_state > 0;
    // Marked unavailable before trying, so every early return below leaves GTK off for the rest of
    // the run.
    g_state = -1;
    // The player's X server: the one named at start, else $DISPLAY.
    const char *server = OsDefaultXServer();
    // With no named server and an empty or unset DISPLAY there is nothing to show dialogs on, and
    // the library is never loaded.
    if (!*server && (!getenv("DISPLAY") || !*getenv("DISPLAY"))) return false;
    // The versioned name is tried first, then the development link; the list ends with nullptr.
    static const char *const names[] = {"libgtk-x11-2.0.so.0", "libgtk-x11-2.0.so", nullptr};
    GtkApi &a = g_gtk;
    const cxLibFunction fns[] = {
        {"gtk_disable_setlocale", reinterpret_cast<void **>(&a.disable_setlocale)},
        {"gtk_init_check", reinterpret_cast<void **>(&a.init_check)},
        {"gtk_message_dialog_new", reinterpret_cast<void **>(&a.message_dialog_new)},
        {"gtk_dialog_add_button", reinterpret_cast<void **>(&a.dialog_add_button)},
        {"gtk_dialog_set_default_response", reinterpret_cast<void **>(&a.dialog_set_default_response)},
        {"gtk_dialog_run", reinterpret_cast<void **>(&a.dialog_run)},
        {"gtk_dialog_response", reinterpret_cast<void **>(&a.dialog_response)},
        {"gtk_dialog_get_content_area", reinterpret_cast<void **>(&a.dialog_get_content_area)},
        {"gtk_window_set_title", reinterpret_cast<void **>(&a.window_set_title)},
        {"gtk_widget_destroy", reinterpret_cast<void **>(&a.widget_destroy)},
        {"gtk_widget_show_all", reinterpret_cast<void **>(&a.widget_show_all)},
        {"gtk_container_add", reinterpret_cast<void **>(&a.container_add)},
        {"gtk_label_new", reinterpret_cast<void **>(&a.label_new)},
        {"gtk_entry_new", reinterpret_cast<void **>(&a.entry_new)},
        {"gtk_entry_set_text", reinterpret_cast<void **>(&a.entry_set_text)},
        {"gtk_entry_get_text", reinterpret_cast<void **>(&a.entry_get_text)},
        {"gtk_entry_set_activates_default", reinterpret_cast<void **>(&a.entry_set_activates_default)},
        {"gtk_combo_box_new_text", reinterpret_cast<void **>(&a.combo_box_new_text)},
        {"gtk_combo_box_append_text", reinterpret_cast<void **>(&a.combo_box_append_text)},
        {"gtk_combo_box_set_active", reinterpret_cast<void **>(&a.combo_box_set_active)},
        {"gtk_combo_box_get_active", reinterpret_cast<void **>(&a.combo_box_get_active)},
        {"gtk_file_chooser_dialog_new", reinterpret_cast<void **>(&a.file_chooser_dialog_new)},
        {"gtk_file_chooser_set_current_folder", reinterpret_cast<void **>(&a.file_chooser_set_current_folder)},
        {"gtk_file_chooser_set_current_name", reinterpret_cast<void **>(&a.file_chooser_set_current_name)},
        {"gtk_file_chooser_set_select_multiple", reinterpret_cast<void **>(&a.file_chooser_set_select_multiple)},
        {"gtk_file_chooser_get_filename", reinterpret_cast<void **>(&a.file_chooser_get_filename)},
        {"gtk_file_chooser_get_filenames", reinterpret_cast<void **>(&a.file_chooser_get_filenames)},
        {"gtk_file_filter_new", reinterpret_cast<void **>(&a.file_filter_new)},
        {"gtk_file_filter_set_name", reinterpret_cast<void **>(&a.file_filter_set_name)},
        {"gtk_file_filter_add_pattern", reinterpret_cast<void **>(&a.file_filter_add_pattern)},
        {"gtk_file_chooser_add_filter", reinterpret_cast<void **>(&a.file_chooser_add_filter)},
        {"gtk_file_chooser_set_filter", reinterpret_cast<void **>(&a.file_chooser_set_filter)},
        {"gtk_font_selection_dialog_new", reinterpret_cast<void **>(&a.font_selection_dialog_new)},
        {"gtk_font_selection_dialog_get_font_name", reinterpret_cast<void **>(&a.font_selection_dialog_get_font_name)},
        {"gtk_font_selection_dialog_set_font_name", reinterpret_cast<void **>(&a.font_selection_dialog_set_font_name)},
        {"gtk_color_selection_dialog_new", reinterpret_cast<void **>(&a.color_selection_dialog_new)},
        {"gtk_color_selection_dialog_get_color_selection",
         reinterpret_cast<void **>(&a.color_selection_dialog_get_color_selection)},
        {"gtk_color_selection_set_current_color", reinterpret_cast<void **>(&a.color_selection_set_current_color)},
        {"gtk_color_selection_get_current_color", reinterpret_cast<void **>(&a.color_selection_get_current_color)},
        {"gtk_events_pending", reinterpret_cast<void **>(&a.events_pending)},
        {"gtk_main_iteration", reinterpret_cast<void **>(&a.main_iteration)},
        {"g_free", reinterpret_cast<void **>(&a.g_free)},
        {"g_slist_free", reinterpret_cast<void **>(&a.g_slist_free)},
        {"g_unix_fd_add", reinterpret_cast<void **>(&a.g_unix_fd_add)},
        {"g_source_remove", reinterpret_cast<void **>(&a.g_source_remove)},
    };
    a.handle = OsLoadLibraryFunctions(names, fns, int(sizeof fns / sizeof fns[0]));
    if (!a.handle) return false;
    // All the slots must resolve: a single missing symbol sends every requester to the terminal
    // prompts.
    for (const cxLibFunction &f : fns)
        if (!*f.slot) return false;
    // The player's own locale stays: numbers keep their decimal point.
    a.disable_setlocale();
    // GTK may keep what its arguments point to. The program's own name
    // comes first, as GTK would take it itself: it names the dialogs'
    // window class.
    static char option[] = "--display", name[256];
    // The server name is copied into static storage, cut to 255 characters, because GTK may hold
    // on to argv.
    snprintf(name, sizeof name, "%s", server);
    static char *args[] = {program_invocation_name, option, name, nullptr};
    // Three arguments: the program name, --display and the server.
    int count = 3;
    char **argv = args;
    // Only a named server is passed on; otherwise GTK takes its display from the environment. A
    // failed init leaves g_state at -1.
    if (!(*server ? a.init_check(&count, &argv) : a.init_check(nullptr, nullptr))) return false;
    g_state = 1;
    return true;
}

// A break while a dialog waits: the dialog is cancelled, so that the run
// can end (the signal handler cannot reach into GTK's loop itself).
struct BreakWatch {
    // The dialog a break cancels.
    W dialog;
    // Set by CancelOnBreak. The source has then removed itself and must not be removed again.
    bool fired;
};

// Called by GLib's main loop when the break descriptor turns readable during dialog_run. The
// cancel response makes dialog_run return.
int CancelOnBreak(int, int, void *data) {
    auto *watch = static_cast<BreakWatch *>(data);
    watch->fired = true;
    g_gtk.dialog_response(watch->dialog, kResponseCancel);
    return 0;  // G_SOURCE_REMOVE
}

// gtk_dialog_run, ended by a break as by the user's cancel. A break noted
// before the dialog shows answers at once.
int RunModal(W dialog) {
    // A break noted earlier cancels without running the dialog.
    if (OsBreakNoted()) return kResponseCancel;
    BreakWatch watch{dialog, false};
    const int fd = OsBreakDescriptor();
    // Without a break descriptor no source is added (0), and only the checks before and after the
    // run catch a break.
    const unsigned source = fd >= 0 ? g_gtk.g_unix_fd_add(fd, kIoIn, CancelOnBreak, &watch) : 0;
    const int response = g_gtk.dialog_run(dialog);
    // A source that fired has already removed itself by returning 0.
    if (source && !watch.fired) g_gtk.g_source_remove(source);
    // A break during the run overrides whatever button the user pressed.
    return OsBreakNoted() ? kResponseCancel : response;
}

// Runs a dialog and lets it vanish from the screen before returning.
int Run(W dialog) {
    g_gtk.widget_show_all(dialog);
    const int response = RunModal(dialog);
    // Destroying the dialog and then draining pending events lets the window actually leave the
    // screen before the caller goes on.
    g_gtk.widget_destroy(dialog);
    while (g_gtk.events_pending()) g_gtk.main_iteration();
    return response;
}

// A modal question dialog with Cancel and OK buttons; the caller adds its own widget to the
// content area.
W OkCancelDialog(const char *title, const char *body) {
    // The body goes through "%s", so any % in it is shown rather than read as a format.
    W dialog = g_gtk.message_dialog_new(nullptr, 1 /* modal */, 2 /* question */, 0 /* no buttons */, "%s",
                                        body ? body : "");
    // A missing or empty title gets the program's own name.
    g_gtk.window_set_title(dialog, title && *title ? title : "Calyxtone");
    // Stock button ids, with Cancel placed first and OK last.
    g_gtk.dialog_add_button(dialog, "gtk-cancel", kResponseCancel);
    g_gtk.dialog_add_button(dialog, "gtk-ok", kResponseOk);
    // Enter chooses OK.
    g_gtk.dialog_set_default_response(dialog, kResponseOk);
    return dialog;
}

// The pattern as the chooser's first filter, every file as its second;
// a pattern that matches every file adds none.
void AddPatternFilter(W chooser, const char *pattern) {
    // For "#?.txt;#?.doc" the globs are "*.txt" and "*.doc", and the filter is named
    // "*.txt;*.doc".
    const std::vector<std::string> globs = FilePatternGlobs(pattern);
    // An empty list means the pattern matches every file, so the chooser keeps showing everything.
    if (globs.empty()) return;
    std::string name;
    W only = g_gtk.file_filter_new();
    for (const std::string &glob : globs) {
        g_gtk.file_filter_add_pattern(only, glob.c_str());
        name += (name.empty() ? "" : ";") + glob;
    }
    g_gtk.file_filter_set_name(only, name.c_str());
    W all = g_gtk.file_filter_new();
    g_gtk.file_filter_add_pattern(all, "*");
    g_gtk.file_filter_set_name(all, "All files");
    // The chooser owns the filters from here on.
    g_gtk.file_chooser_add_filter(chooser, only);
    g_gtk.file_chooser_add_filter(chooser, all);
    // The pattern's filter is selected at the start; the user can switch to all files.
    g_gtk.file_chooser_set_filter(chooser, only);
}

}  // namespace

// Any non-zero value disables; zero allows GTK again.
void OsSetGtkDisabled(int disabled) { g_disabled = disabled != 0; }
// Asking may load GTK and open the display.
int OsHasGtkRequesters(void) { return Ready() ? 1 : 0; }

// buttons is a "|"-separated list, and *result gets the number of the chosen button. The return is
// 0 on the GTK path.
int OsSystemRequest(const char *title, const char *body, const char *buttons, int icon, int *result) {
    if (!Ready()) return TerminalSystemRequest(title, body, buttons, result);
    // Icons 0 to 4 map onto GTK's message types; icon 4 and any out-of-range icon share type 0.
    static const int types[] = {0, 1, 2, 3, 0};
    W dialog = g_gtk.message_dialog_new(nullptr, 1, icon >= 0 && icon <= 4 ? types[icon] : 0, 0, "%s",
                                        body ? body : "");
    g_gtk.window_set_title(dialog, title && *title ? title : "Calyxtone");
    // Buttons answer 1, 2, ... and the last one 0, as the system numbers them.
    std::vector<std::string> choices;
    // Splits at every "|", empty pieces included: "Yes||No" gives three buttons, one of them with
    // no label.
    for (const char *p = buttons;;) {
        const char *bar = strchr(p, '|');
        choices.emplace_back(p, bar ? size_t(bar - p) : strlen(p));
        if (!bar) break;
        p = bar + 1;
    }
    for (size_t i = 0; i < choices.size(); ++i) {
        // With "Retry|Skip|Cancel", Retry answers 1, Skip 2 and Cancel 0.
        const int response = i + 1 == choices.size() ? 0 : int(i + 1);
        g_gtk.dialog_add_button(dialog, choices[i].c_str(), response);
    }
    // A lone button is the default; otherwise the first one is.
    g_gtk.dialog_set_default_response(dialog, choices.size() == 1 ? 0 : 1);
    // A cancel from a break, or a closed window, matches no button's number and becomes 0, the
    // last button's.
    const int response = Run(dialog);
    *result = response >= 0 && response < int(choices.size()) ? response : 0;
    return 0;
}

// Fills answer with one path, or in mode 1 with several, each ending in a NUL and the list ending
// in one more. An empty answer means nothing was chosen. Bit 0 of flags asks for a save dialog.
int OsFileRequest(const char *title, const char *pattern, const char *path, const char *file, uint32_t flags, int mode,
                  std::string *answer) {
    answer->clear();
    if (!Ready()) {
        // The prompt starts from path and file joined by one slash: "/tmp" or "/tmp/" with "a.txt"
        // both give "/tmp/a.txt".
        std::string start = path ? path : "";
        if (file && *file) start += (start.empty() || start.back() == '/' ? "" : "/") + std::string(file);
        std::string line;
        int found = 0;
        TerminalTextRequest(title, mode == 1 ? "File names (separated by blanks):" : "File name:", start.c_str(),
                            &line, &found);
        // A cancelled prompt or an empty line leaves answer empty.
        if (!found || line.empty()) return 0;
        if (mode != 1) {
            *answer = line;
            return 0;
        }
        // Blanks separate names, and runs of them are skipped: "a  b" gives "a", NUL, "b", NUL,
        // then the closing NUL.
        for (const char *p = line.c_str(); *p;) {
            while (*p == ' ') ++p;
            const char *end = strchr(p, ' ');
            const size_t n = end ? size_t(end - p) : strlen(p);
            if (n) answer->append(p, n).push_back('\0');
            p += n;
        }
        answer->push_back('\0');
        return 0;
    }
    const int save = (flags & 1) != 0;
    // Action 1 is save and 0 is open. The list of label and response pairs ends with nullptr.
    W dialog = g_gtk.file_chooser_dialog_new(title, nullptr, save ? 1 : 0, "gtk-cancel", kResponseCancel,
                                             save ? "gtk-save" : "gtk-open", kResponseAccept, nullptr);
    g_gtk.dialog_set_default_response(dialog, kResponseAccept);
    // An empty path keeps GTK's own starting folder.
    if (path && *path) g_gtk.file_chooser_set_current_folder(dialog, path);
    // Only a save dialog takes a proposed name.
    if (save && file && *file) g_gtk.file_chooser_set_current_name(dialog, file);
    if (mode == 1) g_gtk.file_chooser_set_select_multiple(dialog, 1);
    AddPatternFilter(dialog, pattern);
    // The dialog is shown here rather than through Run, because the names are read while it still
    // exists.
    g_gtk.widget_show_all(dialog);
    if (RunModal(dialog) == kResponseAccept) {
        if (mode == 1) {
            // The names and the list are GLib allocations: each name is freed after copying, then
            // the list itself.
            auto *list = static_cast<GSListRec *>(g_gtk.file_chooser_get_filenames(dialog));
            for (GSListRec *n = list; n; n = n->next) {
                answer->append(static_cast<char *>(n->data)).push_back('\0');
                g_gtk.g_free(n->data);
            }
            // The closing NUL is added only when at least one name came back.
            if (list) answer->push_back('\0');
            g_gtk.g_slist_free(list);
        } else if (char *name = g_gtk.file_chooser_get_filename(dialog)) {
            *answer = name;
            g_gtk.g_free(name);
        }
    }
    // Same teardown as Run: destroy, then drain events so the window goes away.
    g_gtk.widget_destroy(dialog);
    while (g_gtk.events_pending()) g_gtk.main_iteration();
    return 0;
}

// Action 2 chooses a folder; found is set only when the chooser hands back a name.
int OsPathRequest(const char *title, const char *path, uint32_t, std::string *answer, int *found) {
    *found = 0;
    if (!Ready()) return TerminalTextRequest(title, "Folder:", path, answer, found);
    W dialog = g_gtk.file_chooser_dialog_new(title, nullptr, 2, "gtk-cancel", kResponseCancel, "gtk-open",
                                             kResponseAccept, nullptr);
    g_gtk.dialog_set_default_response(dialog, kResponseAccept);
    if (path && *path) g_gtk.file_chooser_set_current_folder(dialog, path);
    g_gtk.widget_show_all(dialog);
    if (RunModal(dialog) == kResponseAccept)
        if (char *name = g_gtk.file_chooser_get_filename(dialog)) {
            *answer = name;
            *found = 1;
            g_gtk.g_free(name);
        }
    g_gtk.widget_destroy(dialog);
    while (g_gtk.events_pending()) g_gtk.main_iteration();
    return 0;
}

// OK or Enter returns the entry's text with found set; a cancel leaves found at 0.
int OsStringRequest(const char *title, const char *body, const char *text, uint32_t, std::string *answer, int *found) {
    *found = 0;
    if (!Ready()) return TerminalTextRequest(title, body, text, answer, found);
    W dialog = OkCancelDialog(title, body);
    W entry = g_gtk.entry_new();
    g_gtk.entry_set_text(entry, text ? text : "");
    // Enter in the entry triggers the default response, OK.
    g_gtk.entry_set_activates_default(entry, 1);
    g_gtk.container_add(g_gtk.dialog_get_content_area(dialog), entry);
    g_gtk.widget_show_all(dialog);
    // The text is read before the dialog, which owns the entry, is destroyed.
    if (RunModal(dialog) == kResponseOk) {
        *answer = g_gtk.entry_get_text(entry);
        *found = 1;
    }
    g_gtk.widget_destroy(dialog);
    while (g_gtk.events_pending()) g_gtk.main_iteration();
    return 0;
}

// index gets the chosen entry's position, or -1 on cancel. A negative preselected starts on the
// first entry.
int OsListRequest(const char *title, const char *body, const std::vector<std::string> &entries, int preselected,
                  uint32_t, int *index) {
    *index = -1;
    if (!Ready()) return TerminalListRequest(title, body, entries, preselected, index);
    W dialog = OkCancelDialog(title, body);
    W combo = g_gtk.combo_box_new_text();
    for (const std::string &e : entries) g_gtk.combo_box_append_text(combo, e.c_str());
    g_gtk.combo_box_set_active(combo, preselected >= 0 ? preselected : 0);
    g_gtk.container_add(g_gtk.dialog_get_content_area(dialog), combo);
    g_gtk.widget_show_all(dialog);
    // combo_box_get_active gives -1 when no entry is active, as with an empty list.
    if (RunModal(dialog) == kResponseOk) *index = g_gtk.combo_box_get_active(combo);
    g_gtk.widget_destroy(dialog);
    while (g_gtk.events_pending()) g_gtk.main_iteration();
    return 0;
}

// answer takes the form "family|size|0".
int OsFontRequest(const char *title, const char *font, uint32_t, std::string *answer, int *found) {
    *found = 0;
    if (!Ready()) {
        std::string line;
        TerminalTextRequest(title, "Font name and size (name|size):", font, &line, found);
        // "Sans|10" becomes "Sans|10|0"; "Sans" alone gets size 12, as "Sans|12|0".
        if (*found) *answer = line + (strchr(line.c_str(), '|') ? "|0" : "|12|0");
        return 0;
    }
    W dialog = g_gtk.font_selection_dialog_new(title);
    if (font && *font) g_gtk.font_selection_dialog_set_font_name(dialog, font);
    g_gtk.widget_show_all(dialog);
    if (RunModal(dialog) == kResponseOk)
        if (char *name = g_gtk.font_selection_dialog_get_font_name(dialog)) {
            // "Family Style Size": the size is the last word.
            std::string s = name;
            // The copy is taken first, so the GLib string can be freed at once.
            g_gtk.g_free(name);
            // "Sans Bold 12" splits at the last blank into "Sans Bold" and "12", giving "Sans
            // Bold|12|0". A name with no blank keeps the whole name and size 12.
            const size_t blank = s.find_last_of(' ');
            const std::string size = blank == std::string::npos ? "12" : s.substr(blank + 1);
            const std::string family = blank == std::string::npos ? s : s.substr(0, blank);
            *answer = family + "|" + size + "|0";
            *found = 1;
        }
    g_gtk.widget_destroy(dialog);
    while (g_gtk.events_pending()) g_gtk.main_iteration();
    return 0;
}

// colour and *out are 0xRRGGBB, and -1 means none, whether given or chosen.
int OsColorRequest(const char *title, int32_t colour, int32_t *out) {
    *out = -1;
    if (!Ready()) {
        char start[16] = "";
        // A starting colour shows as six hex digits (0x336699 as "336699"); a negative one leaves
        // the prompt empty.
        if (colour >= 0) snprintf(start, sizeof start, "%06X", unsigned(colour));
        std::string line;
        int found = 0;
        TerminalTextRequest(title, "Colour (RRGGBB):", start, &line, &found);
        // Six hexadecimal digits or nothing: what lies past them is no
        // colour, whatever a long's width makes of it.
        uint64_t rgb = 0;
        *out = found && ReadUnsigned(line.c_str(), 16, 0xFFFFFF, &rgb) ? int32_t(rgb) : -1;
        return 0;
    }
    W dialog = g_gtk.color_selection_dialog_new(title);
    W selection = g_gtk.color_selection_dialog_get_color_selection(dialog);
    if (colour >= 0) {
        // Each 8-bit channel times 257 fills 16 bits: 0xFF becomes 0xFFFF and 0x33 becomes 0x3333.
        GdkColorRec c{0, uint16_t(((colour >> 16) & 0xFF) * 257), uint16_t(((colour >> 8) & 0xFF) * 257),
                      uint16_t((colour & 0xFF) * 257)};
        g_gtk.color_selection_set_current_color(selection, &c);
    }
    g_gtk.widget_show_all(dialog);
    if (RunModal(dialog) == kResponseOk) {
        GdkColorRec c{};
        // The top byte of each 16-bit channel is kept, so 0x3333 returns 0x33 and a colour set
        // above comes back unchanged.
        g_gtk.color_selection_get_current_color(selection, &c);
        *out = int32_t((c.red >> 8) << 16 | (c.green >> 8) << 8 | (c.blue >> 8));
    }
    // Same teardown as Run: destroy, then drain events so the window goes away.
    g_gtk.widget_destroy(dialog);
    while (g_gtk.events_pending()) g_gtk.main_iteration();
    return 0;
}
