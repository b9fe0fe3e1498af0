// The File Open dialog: FLTK's file chooser with the program's filter
// descriptions, names matched without regard to letter case, and a name
// field that keeps what is typed.
#include "platform/fltk/internal.h"

#include <FL/Fl_Choice.H>
#include <FL/Fl_File_Browser.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_File_Input.H>

#include <cctype>

namespace win::detail::fltk {
namespace {

std::string ci_pattern(const std::string& windows_patterns) {
    // "*.jpg;*.jpeg" -> "{*.[jJ][pP][gG],*.[jJ][pP][eE][gG]}": the names match
    // without regard to letter case, as on the old file system.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= windows_patterns.size()) {
        std::size_t end = windows_patterns.find(';', start);
        if (end == std::string::npos) end = windows_patterns.size();
        std::string p = windows_patterns.substr(start, end - start), out;
        // "*.*" -> "*" (assigning a literal here trips GCC 12's -Wrestrict)
        if (p == "*.*") p.resize(1);
        for (char c : p) {
            if (std::isalpha(static_cast<unsigned char>(c))) {
                out += '[';
                out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                out += ']';
            } else if (c == '{' || c == '}' || c == ',' || c == '[' || c == ']' || c == '(' ||
                       c == ')' || c == '\t') {
                out += '\\';
                out += c;
            } else if (c != ' ') {
                out += c;
            }
        }
        if (!out.empty()) parts.push_back(out);
        start = end + 1;
    }
    if (parts.empty()) return "*";
    if (parts.size() == 1) return parts[0];
    std::string r = "{";
    for (std::size_t i = 0; i < parts.size(); ++i)
        r += (i ? "," : "") + parts[i];
    return r + "}";
}

// Scales the geometry of every widget inside g by the display's scale,
// leaving FLTK's layout of each group to start again from there.
void scale_children(Fl_Group* g) {
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        c->Fl_Widget::resize(g_sizes.px(c->x()), g_sizes.px(c->y()), g_sizes.px(c->w()),
                             g_sizes.px(c->h()));
        if (Fl_Group* sub = c->as_group()) {
            scale_children(sub);
            sub->init_sizes();
        }
    }
}

template <class T> T* find_child(Fl_Group* g) {
    for (int i = 0; i < g->children(); ++i) {
        Fl_Widget* c = g->child(i);
        if (auto* t = dynamic_cast<T*>(c)) return t;
        if (auto* sub = c->as_group())
            if (T* t = find_child<T>(sub)) return t;
    }
    return nullptr;
}

// The File Open dialog shows the program's descriptions ("JPEG Files (*.jpg)")
// while its file list uses the case-blind patterns.
struct ChooserFilters {
    Fl_File_Browser* list = nullptr;
    Fl_Choice* choice = nullptr;
    Fl_File_Input* name = nullptr;
    Fl_Callback* original = nullptr;
    void* original_data = nullptr;
    Fl_Callback* name_original = nullptr;
    void* name_original_data = nullptr;
    std::vector<std::pair<std::string, std::string>> shown_and_pattern;
    std::string directory;
    Fl_File_Chooser* chooser = nullptr;

    void apply() {
        if (!choice || !list) return;
        const char* t = choice->text();
        for (auto& [shown, pattern] : shown_and_pattern)
            if (t && shown == t) {
                list->filter(pattern.c_str());
                list->load(chooser->directory(), fl_casenumericsort);
            }
    }
    static void cb(Fl_Widget* w, void* data) {
        auto* self = static_cast<ChooserFilters*>(data);
        // A new filter rescans the list; the name typed so far stays.
        std::string typed = self->name && self->name->value() ? self->name->value() : "";
        if (self->original) self->original(w, self->original_data);
        self->apply();
        if (self->name) self->name->value(typed.c_str());
    }
    // The chooser follows each typed character.  It makes a relative name
    // absolute by selecting the whole field with the cursor at its start, so
    // that the next character would land before the path; the name is made
    // absolute here instead, in the directory shown, with the cursor where it
    // was.  And a lone "/" would take the chooser to its list of file systems
    // and empty the field, losing the slash: the root's slash waits for the
    // next character.
    static void name_cb(Fl_Widget* w, void* data) {
        auto* self = static_cast<ChooserFilters*>(data);
        Fl_File_Input* in = self->name;
        bool enter = Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter;
        if (in && in->value()) {
            std::string v = in->value();
            if (v == "/" && !enter) return;
            const char* dir = self->chooser ? self->chooser->directory() : nullptr;
            if (!v.empty() && v[0] != '/' && v[0] != '~' && v[0] != '$' && dir && dir[0]) {
                std::string prefix = dir;
                if (prefix.back() != '/') prefix.push_back('/');
                int shift = static_cast<int>(prefix.size());
                int pos = in->position() + shift, mark = in->mark() + shift;
                in->value((prefix + v).c_str());
                in->position(pos, mark);
            }
        }
        if (self->name_original) self->name_original(w, self->name_original_data);
    }
};

// FLTK's filter list, "Name (pattern)\tName (pattern)", with the
// case-blind patterns; the program's descriptions go into the hook.
std::string chooser_filter(const OpenFileRequest& r, ChooserFilters& hook) {
    std::string filter;
    for (auto& [desc, pattern] : r.filters) {
        std::string name = desc;
        std::size_t paren = name.find('(');
        if (paren != std::string::npos) name.erase(paren);
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        for (char& c : name)
            if (c == '\t' || c == '/' || c == '\\') c = ' ';
        std::string pat = ci_pattern(pattern);
        if (!filter.empty()) filter += '\t';
        filter += name + " (" + pat + ")";
        hook.shown_and_pattern.emplace_back(literal_label(desc), pat);
    }
    if (filter.empty()) filter.push_back('*'); // (a literal here trips GCC 12's -Wrestrict)
    return filter;
}

// The chooser, made with HOME set aside (see HomeAside), without its
// preview (which shows only a folder icon for every file here), and
// scaled to the display's text: the dialog and each of its controls alike
// (children are placed in window coordinates).
std::unique_ptr<Fl_File_Chooser> make_chooser(const OpenFileRequest& r, const std::string& filter) {
    std::unique_ptr<Fl_File_Chooser> fc;
    {
        HomeAside aside;
        fc = std::make_unique<Fl_File_Chooser>(r.directory.c_str(), filter.c_str(),
                                               Fl_File_Chooser::SINGLE, r.title.c_str());
    }
    fc->preview(0);
    fc->previewButton->hide();
    fc->textsize(static_cast<Fl_Fontsize>(g_sizes.font_size));
    if (r.filter_index >= 1 && r.filter_index <= r.filters.size())
        fc->filter_value(static_cast<int>(r.filter_index) - 1);
    Fl_Window* fcw = fc->previewButton->window();
    if (g_sizes.scale > 1.0) {
        scale_children(fcw);
        fcw->Fl_Widget::resize(fcw->x(), fcw->y(), g_sizes.px(fcw->w()), g_sizes.px(fcw->h()));
        fcw->init_sizes();
    }
    return fc;
}

// The program's own descriptions in the filter choice, and the hooks on
// the choice and the name field.
void hook_chooser(const OpenFileRequest& r, Fl_File_Chooser& fc, ChooserFilters& hook) {
    Fl_Window* fcw = fc.previewButton->window();
    hook.chooser = &fc;
    hook.directory = r.directory;
    hook.choice = find_child<Fl_Choice>(fcw);
    hook.list = find_child<Fl_File_Browser>(fcw);
    if (hook.choice && r.filters.size() > 0) {
        for (std::size_t i = 0; i < r.filters.size(); ++i) {
            int idx = static_cast<int>(i);
            if (idx < hook.choice->size() - 1)
                hook.choice->replace(idx, hook.shown_and_pattern[i].first.c_str());
        }
        hook.original = hook.choice->callback();
        hook.original_data = hook.choice->user_data();
        hook.choice->callback(ChooserFilters::cb, &hook);
    }
    hook.name = find_child<Fl_File_Input>(fcw);
    if (hook.name) {
        hook.name_original = hook.name->callback();
        hook.name_original_data = hook.name->user_data();
        hook.name->callback(ChooserFilters::name_cb, &hook);
    }
}

} // namespace

std::optional<std::string> open_file(const OpenFileRequest& r) {
    ChooserFilters hook;
    const std::string filter = chooser_filter(r, hook);
    std::unique_ptr<Fl_File_Chooser> made = make_chooser(r, filter);
    Fl_File_Chooser& fc = *made;
    hook_chooser(r, fc, hook);
    fc.directory(r.directory.c_str());
    if (!r.initial_name.empty()) fc.value(r.initial_name.c_str());
    if (find_window(r.owner)) place_over(fc.previewButton->window(), r.owner);
    // Showing rescans the directory, which puts the directory's path into
    // an empty name field; the dialog starts with the program's name,
    // empty unless it gave one.
    fc.show();
    hook.apply();
    if (r.initial_name.empty() && hook.name) hook.name->value("");
    while (fc.shown()) {
        dispatch_pending();
        Fl::wait();
    }
    const char* v = fc.count() > 0 ? fc.value() : nullptr;
    if (v == nullptr || *v == 0) return std::nullopt;
    return std::string(v);
}

} // namespace win::detail::fltk
