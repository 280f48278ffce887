// A kit window as a real desktop window: the content view's tree laid out and
// drawn by the renderer the pictures use, the person's pointer and keys handed to
// the view host, and a real text entry over every text field.
#include <gtk/gtk.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "base/live_entry_points.hpp"
#include "base/main_queue.hpp"
#include "live/desktop/input.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/live_parts.hpp"
#include "platform/appkit/window.hpp"
#include "platform/ui/hosting_view.hpp"
#include "render/snapshot.hpp"

namespace vesk::live {
namespace {

namespace StyleMask = appkit::StyleMask;

// GTK side of one model window. GTK signals come in and become calls on the model or on the view
// host; the model's own changes come back through sync() and contentChanged(). The overlay has two
// layers: area_ draws the whole tree, and fields_ above it carries a GtkEntry for each text field,
// moved to where the layout puts the field. Drawing, hit tests and entry placement each lay the
// tree out afresh with the same scroll offsets, so what is clicked matches what is drawn.
class GtkLiveWindow : public appkit::LiveWindow {
 public:
  // Keeps a reference to the model, which therefore has to outlive this object. The signals below
  // carry a raw this pointer, so the destructor must disconnect them.
  explicit GtkLiveWindow(appkit::Window& model) : model_(model) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    overlay_ = gtk_overlay_new();
    g_object_ref_sink(overlay_);  // kept while a native widget stands in its place
    area_ = gtk_drawing_area_new();
    // A drawing area takes no keyboard focus by default. Without this the focus grabs in onPress
    // and moveFocus would leave the keys with the entry that had them.
    gtk_widget_set_can_focus(area_, TRUE);
    // The widget receives just the pointer events it asks for; this mask has to cover the handlers
    // connected to area_ below.
    gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                     GDK_LEAVE_NOTIFY_MASK | GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    fields_ = gtk_fixed_new();
    gtk_container_add(GTK_CONTAINER(overlay_), area_);
    gtk_overlay_add_overlay(GTK_OVERLAY(overlay_), fields_);
    // The layer of entries covers the whole drawing area. Pass-through lets a click beside an
    // entry reach area_ instead of ending in the empty container.
    gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(overlay_), fields_, TRUE);
    gtk_container_add(GTK_CONTAINER(window_), overlay_);

    g_signal_connect(window_, "delete-event", G_CALLBACK(onDelete), this);
    g_signal_connect(window_, "focus-in-event", G_CALLBACK(onFocusIn), this);
    g_signal_connect(window_, "focus-out-event", G_CALLBACK(onFocusOut), this);
    // Connected to the window, so onKey runs before the window hands the key to its focused
    // widget; returning TRUE there keeps the key from an entry.
    g_signal_connect(window_, "key-press-event", G_CALLBACK(onKey), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(onConfigure), this);
    g_signal_connect(area_, "draw", G_CALLBACK(onDraw), this);
    g_signal_connect(area_, "button-press-event", G_CALLBACK(onPress), this);
    g_signal_connect(area_, "button-release-event", G_CALLBACK(onRelease), this);
    g_signal_connect(area_, "motion-notify-event", G_CALLBACK(onMotion), this);
    g_signal_connect(area_, "leave-notify-event", G_CALLBACK(onLeave), this);
    g_signal_connect(area_, "scroll-event", G_CALLBACK(onScroll), this);
    sync();
  }

  ~GtkLiveWindow() override {
    // The host's update handler captures this, so it goes first. The signal handlers follow before
    // the widgets are destroyed, since destroying them can still emit focus signals into an object
    // that is half gone.
    stopFollowing();
    for (auto& [id, entry] : entries_) g_signal_handlers_disconnect_by_data(entry, this);
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(area_, this);
    gtk_widget_destroy(window_);
    g_object_unref(overlay_);
  }

  // Writes title, decorations and size from the model to GTK. It reads everything anew and keeps
  // no state of its own, so it may run any number of times.
  void sync() override {
    gtk_window_set_title(GTK_WINDOW(window_), model_.title().c_str());
    std::uint64_t style = model_.styleMask();
    gtk_window_set_decorated(GTK_WINDOW(window_), (style & StyleMask::titled) != 0);
    gtk_window_set_deletable(GTK_WINDOW(window_), (style & StyleMask::closable) != 0);
    bool resizable = (style & StyleMask::resizable) != 0;
    gtk_window_set_resizable(GTK_WINDOW(window_), resizable);
    appkit::Size size = model_.contentRect().size;
    // GTK wants a size of at least one pixel. Fractions are cut off: a content of 320.8 by 0
    // becomes 320 by 1.
    int width = std::max(1, static_cast<int>(size.width));
    int height = std::max(1, static_cast<int>(size.height));
    // A fixed window is exactly its content's size; a resizable one starts there.
    if (resizable) {
      // Clears the fixed request an earlier non-resizable style may have left; with it in place
      // the window could not shrink below that size.
      gtk_widget_set_size_request(overlay_, -1, -1);
      // The smallest frame, less the title bar the desktop draws itself.
      GdkGeometry hints{};
      // For example, a frame 528 high around a content 500 high gives a strip of 28, so a least
      // frame height of 300 becomes a least content height of 272. A minimum smaller than the
      // strip ends at 0.
      double strip = model_.frame().height() - size.height;
      hints.min_width = static_cast<int>(model_.minSize().width);
      hints.min_height = std::max(0, static_cast<int>(model_.minSize().height - strip));
      gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    } else {
      // A GTK window that cannot be resized takes its size from what its child requests, so the
      // request is what sets the size here.
      gtk_widget_set_size_request(overlay_, width, height);
    }
    gtk_window_resize(GTK_WINDOW(window_), width, height);
    gtk_widget_queue_draw(area_);
  }

  // Presenting asks the desktop to raise and focus the window; without key the window is shown and
  // brought back from its icon, with no such request.
  void show(bool key) override {
    gtk_widget_show_all(window_);
    gtk_window_deiconify(GTK_WINDOW(window_));
    if (key) gtk_window_present(GTK_WINDOW(window_));
  }

  void hide() override { gtk_widget_hide(window_); }
  void miniaturize() override { gtk_window_iconify(GTK_WINDOW(window_)); }

  void setFullScreen(bool on) override {
    if (on) {
      gtk_window_fullscreen(GTK_WINDOW(window_));
    } else {
      gtk_window_unfullscreen(GTK_WINDOW(window_));
    }
  }

  // Moves the update handler when the content view is another object than the one followed, then
  // refreshes in either case. A view that is not a hosting view has no host to follow, so
  // followed_ stays empty for it.
  void contentChanged() override {
    if (model_.contentView() != followed_.lock()) {
      stopFollowing();
      if (auto* hosting = hostingView()) {
        hosting->host().setUpdateHandler([this] { contentUpdated(); });
        followed_ = model_.contentView();
      }
    }
    contentUpdated();
  }

  // Swaps the window's one child: a given widget stands in for the overlay, and null brings the
  // overlay back. Removing a child drops the container's reference, so the owner of a native
  // widget must hold its own, as LiveWebEngine does for its web view.
  void setNativeContent(void* widget) override {
    GtkWidget* current = gtk_bin_get_child(GTK_BIN(window_));
    if (current) gtk_container_remove(GTK_CONTAINER(window_), current);
    native_ = static_cast<GtkWidget*>(widget);
    gtk_container_add(GTK_CONTAINER(window_), native_ ? native_ : overlay_);
    // Showing everything also shows the window itself, so a window that is hidden now is left
    // alone; show() reveals the new child later.
    if (gtk_widget_get_visible(window_)) gtk_widget_show_all(window_);
  }

  void* nativeWindow() const override { return window_; }

 private:
  // A content view that was replaced may live on elsewhere: it stops telling us.
  void stopFollowing() {
    // When nothing is followed or the view has died, lock() gives null, the cast gives null, and
    // just the reset remains.
    auto view = followed_.lock();
    if (auto* hosting = dynamic_cast<ui::HostingView*>(view.get())) hosting->host().setUpdateHandler(nullptr);
    followed_.reset();
  }

  // Null when there is no content view or it is of another kind, so callers test it. The pointer
  // lasts as long as the model keeps that view; work put off to another turn goes through later(),
  // which holds the view weakly.
  ui::HostingView* hostingView() const { return dynamic_cast<ui::HostingView*>(model_.contentView().get()); }

  // The tree was evaluated again: the entries follow it and the window redraws.
  void contentUpdated() {
    placeFields();
    gtk_widget_queue_draw(area_);
  }

  // Lays the tree out from its root and applies the scroll offsets. It can be const because
  // scrolls_ is mutable: applyScrolls may correct the offsets on the way.
  std::optional<render::Box> laidOut() const {
    auto* hosting = hostingView();
    if (!hosting) return std::nullopt;
    render::Box box = render::layoutWindowContent(model_, hosting->host().root());
    applyScrolls(box, scrolls_);
    return box;
  }

  // Matches the entries to the tree's text fields by id. With entries a and b and fields b and c,
  // a is destroyed, b is kept with its cursor and selection, and c is made.
  void placeFields() {
    auto* hosting = hostingView();
    std::map<std::string, FieldPlace> places;
    // Without a hosted tree the map stays empty, so the loop below removes all entries before the
    // function returns.
    if (auto box = laidOut()) places = fieldPlaces(*box);
    for (auto it = entries_.begin(); it != entries_.end();) {
      if (places.count(it->first)) {
        ++it;
        continue;
      }
      // Disconnected first, so that losing focus or text while it is destroyed does not call back
      // into this object.
      g_signal_handlers_disconnect_by_data(it->second, this);
      gtk_widget_destroy(it->second);
      it = entries_.erase(it);
    }
    if (!hosting) return;
    for (const auto& [id, place] : places) {
      GtkWidget* entry = entryFor(id, place);
      ui::NodeRef field(&hosting->host(), id);
      std::string text = field.fieldText();
      // Setting the text resets the cursor, and the tree updates while the person types. Writing
      // just a differing text leaves the cursor where it is.
      if (text != gtk_entry_get_text(GTK_ENTRY(entry))) {
        // gtk_entry_set_text emits "changed" before it returns; the flag makes onEntryChanged skip
        // a text that came from the tree itself.
        updatingEntry_ = true;
        gtk_entry_set_text(GTK_ENTRY(entry), text.c_str());
        updatingEntry_ = false;
      }
      gtk_fixed_move(GTK_FIXED(fields_), entry, static_cast<int>(place.frame.minX()),
                     static_cast<int>(place.frame.minY()));
      gtk_widget_set_size_request(entry, static_cast<int>(place.frame.width()), static_cast<int>(place.frame.height()));
      // A field out of view keeps its entry, hidden, so its editing state is still there when it
      // comes back.
      gtk_widget_set_visible(entry, place.visible);
    }
  }

  // Gives the entry for a field, making it on first sight. It starts at 0,0 and placeFields moves
  // it at once.
  GtkWidget* entryFor(const std::string& id, const FieldPlace& place) {
    auto found = entries_.find(id);
    if (found != entries_.end()) return found->second;
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
    gtk_entry_set_placeholder_text(GTK_ENTRY(entry), place.placeholder.c_str());
    styleEntry(entry, place);
    // The signal handlers receive just the widget and this, so the widget carries its field's id.
    // The copy is freed with the widget.
    g_object_set_data_full(G_OBJECT(entry), "vesk-field", g_strdup(id.c_str()), g_free);
    g_signal_connect(entry, "changed", G_CALLBACK(onEntryChanged), this);
    g_signal_connect(entry, "activate", G_CALLBACK(onEntryActivate), this);
    g_signal_connect(entry, "focus-in-event", G_CALLBACK(onEntryFocus), this);
    gtk_fixed_put(GTK_FIXED(fields_), entry, 0, 0);
    gtk_widget_show(entry);
    entries_[id] = entry;
    return entry;
  }

  // Runs a change of the view tree on the next turn of the main queue: it may
  // close or release this very window, which must not happen inside its own event.
  void later(std::function<void(ui::Host&)> change) {
    // The task holds the view weakly and does not capture this, so it may run after the window
    // object is gone. If the view has died by then, the change is dropped.
    std::weak_ptr<appkit::View> content = model_.contentView();
    mainQueue().post([content, change = std::move(change)] {
      auto view = content.lock();
      auto* hosting = dynamic_cast<ui::HostingView*>(view.get());
      if (hosting) change(hosting->host());
    });
  }

  // None means either no hosted tree or nothing at that point; onPress tells the two apart by
  // asking for the hosting view as well.
  std::optional<Hit> hitAt(double x, double y) const {
    auto box = laidOut();
    if (!box) return std::nullopt;
    return hitTest(*box, x, y);
  }

  static gboolean onDraw(GtkWidget*, cairo_t* cr, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    auto* hosting = self->hostingView();
    appkit::Appearance appearance = self->model_.effectiveAppearance();
    // Content that is not a hosted tree has nothing to lay out, so just the window's background is
    // painted.
    if (!hosting) {
      setBackground(cr, self->model_, appearance);
      return TRUE;
    }
    render::Box box = render::layoutWindowContent(self->model_, hosting->host().root());
    applyScrolls(box, self->scrolls_);
    render::paintWindowContent(cr, self->model_, box, hosting->host().appearance(), false);
    return TRUE;
  }

  static gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    std::weak_ptr<appkit::Window> window = self->model_.weak_from_this();
    // Closing may release the model and this object with it, so it waits until GTK has left the
    // signal. The weak pointer covers a window that is gone by then.
    mainQueue().post([window] {
      if (auto live = window.lock()) live->performClose();
    });
    return TRUE;  // the model decides, and hides the window when it closes
  }

  // Returns FALSE, as onFocusOut does, so that GTK still does its own focus handling after the
  // model has been told.
  static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkLiveWindow*>(data)->model_.desktopFocused(true);
    return FALSE;
  }

  static gboolean onFocusOut(GtkWidget*, GdkEvent*, gpointer data) {
    static_cast<GtkLiveWindow*>(data)->model_.desktopFocused(false);
    return FALSE;
  }

  static gboolean onConfigure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    if ((self->model_.styleMask() & StyleMask::resizable) == 0) return FALSE;
    appkit::Size now = self->model_.contentRect().size;
    // The event also comes for a mere move and for the resize that sync() asks for. Comparing
    // whole pixels, as sync() does, ends that circle: a model width of 640.5 matches an event
    // width of 640.
    if (event->width != static_cast<int>(now.width) || event->height != static_cast<int>(now.height)) {
      self->model_.desktopResized({static_cast<double>(event->width), static_cast<double>(event->height)});
      self->placeFields();
    }
    return FALSE;
  }

  // The order matters: an entry's editing keys first, then the menu's key equivalents, then the
  // keys of the view tree. TRUE ends the event here; FALSE lets GTK pass it to the focused widget.
  static gboolean onKey(GtkWidget* widget, GdkEventKey* event, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    bool inEntry = GTK_IS_ENTRY(gtk_window_get_focus(GTK_WINDOW(widget)));
    // An entry keeps its own editing keys (select all, copy, paste, undo).
    if (inEntry && (event->state & GDK_CONTROL_MASK) && gtk_window_propagate_key_event(GTK_WINDOW(widget), event)) {
      // Reached when the entry has used the key. A Control key it has no use for goes on to the
      // menu below.
      return TRUE;
    }
    if (auto equivalent = keyEquivalent(event)) {
      // Copied out because the event is gone when the task runs. The key counts as handled whether
      // or not a menu item takes it.
      std::string key = equivalent->key;
      std::uint64_t modifiers = equivalent->modifiers;
      mainQueue().post([key, modifiers] {
        if (auto menu = appkit::Application::shared().mainMenu()) menu->performKeyEquivalent(key, modifiers);
      });
      return TRUE;
    }
    // Without a hosted tree the remaining keys belong to whatever stands in the window, such as a
    // web page.
    if (!self->hostingView()) return FALSE;
    switch (event->keyval) {
      case GDK_KEY_Escape: self->later([](ui::Host& host) { host.pressEscape(); }); return TRUE;
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
        if (inEntry) return FALSE;  // the entry submits its field
        self->later([](ui::Host& host) { host.pressReturn(); });
        return TRUE;
      case GDK_KEY_Tab:
      case GDK_KEY_ISO_Left_Tab:
        // Shift with Tab usually arrives as its own key value, ISO_Left_Tab, so either sign means
        // backwards.
        self->moveFocus((event->state & GDK_SHIFT_MASK) != 0 || event->keyval == GDK_KEY_ISO_Left_Tab);
        return TRUE;
      case GDK_KEY_space:
        // In an entry a space is a typed character, not a press of the focused control.
        if (inEntry) return FALSE;
        self->later([](ui::Host& host) { pressFocused(host); });
        return TRUE;
      default: return FALSE;
    }
  }

  // Tab: the keyboard goes to the next control of the tree (the previous with
  // Shift), a text field's entry taking it for real.
  void moveFocus(bool backwards) {
    auto* hosting = hostingView();
    if (!hosting) return;
    std::optional<std::string> next = nextFocus(hosting->host(), backwards);
    if (!next) return;
    // The host is told before GTK. The grab below then finds the id already focused in
    // onEntryFocus, which does not set it a second time.
    hosting->host().focus(*next);
    auto entry = entries_.find(*next);
    if (entry != entries_.end()) {
      gtk_widget_grab_focus(entry->second);
    } else {
      // A control without an entry is just drawn, so the drawing area takes the keyboard;
      // otherwise the last entry would go on receiving Space and Return.
      gtk_widget_grab_focus(area_);
    }
  }

  static gboolean onPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    // GDK sends an extra double-press event on top of the plain ones; counting it would start a
    // second press for one click.
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS) return FALSE;
    gtk_widget_grab_focus(widget);
    auto hit = self->hitAt(event->x, event->y);
    auto* hosting = self->hostingView();
    if (!hosting) return FALSE;
    // A press on empty ground or on a scroll area alone is no control's, so it just takes the
    // focus away.
    if (!hit || hit->kind == Hit::Kind::scroll) {
      hosting->host().clearFocus();
      return TRUE;
    }
    // Remembered until onRelease, which compares it with the control under the pointer then.
    self->pressed_ = hit->id;
    hosting->host().setPressed(hit->id, true);
    return TRUE;
  }

  static gboolean onRelease(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    if (event->button != 1 || !self->pressed_) return FALSE;
    std::string id = *self->pressed_;
    self->pressed_.reset();
    auto* hosting = self->hostingView();
    if (!hosting) return FALSE;
    // The pressed look ends wherever the pointer is let go, before the test that decides whether
    // the press counts.
    hosting->host().setPressed(id, false);
    auto hit = self->hitAt(event->x, event->y);
    if (!hit || hit->id != id) return TRUE;  // let go outside: no press
    Hit::Kind kind = hit->kind;
    self->later([id, kind](ui::Host& host) {
      ui::NodeRef control(&host, id);
      // The id is looked up again when the task runs, because the tree may have lost that control
      // since the release.
      if (!control) return;
      if (kind == Hit::Kind::toggle) {
        control.flip();
      } else if (kind == Hit::Kind::button) {
        control.press();
      }
    });
    return TRUE;
  }

  static gboolean onMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    auto hit = self->hitAt(event->x, event->y);
    std::optional<std::string> now;
    if (hit && hit->kind != Hit::Kind::scroll) now = hit->id;
    self->hoverTo(now);
    return FALSE;
  }

  static gboolean onLeave(GtkWidget*, GdkEventCrossing*, gpointer data) {
    static_cast<GtkLiveWindow*>(data)->hoverTo(std::nullopt);
    return FALSE;
  }

  void hoverTo(const std::optional<std::string>& id) {
    // Motion events come in great numbers; those within one control stop here and cause no update.
    if (id == hovered_) return;
    auto* hosting = hostingView();
    if (!hosting) return;
    // The tree may have been evaluated again since the last motion, so the old control is checked
    // for before it is told. The new one comes from a hit test made just now.
    if (hovered_ && hosting->host().node(*hovered_)) hosting->host().setHovered(*hovered_, false);
    hovered_ = id;
    if (hovered_) hosting->host().setHovered(*hovered_, true);
  }

  static gboolean onScroll(GtkWidget*, GdkEventScroll* event, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    auto box = self->laidOut();
    if (!box) return FALSE;
    // Sideways wheel events match none of the cases and leave the distance at 0. A smooth event
    // scales: a delta of -0.5 moves half a step up.
    double dy = 0;
    if (event->direction == GDK_SCROLL_UP) dy = -scrollStep;
    if (event->direction == GDK_SCROLL_DOWN) dy = scrollStep;
    if (event->direction == GDK_SCROLL_SMOOTH) dy = event->delta_y * scrollStep;
    if (!scrollBy(*box, event->x, event->y, dy, self->scrolls_)) return FALSE;
    // The entries are real widgets over the drawing, so they have to be moved along with the
    // scrolled content; a redraw alone would leave them behind.
    self->placeFields();
    gtk_widget_queue_draw(self->area_);
    return TRUE;
  }

  static void onEntryChanged(GtkEditable* editable, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    // Typing goes to the field at once and not through later(): an update of the tree in between
    // would find the old text and placeFields would write it over the new.
    if (self->updatingEntry_) return;
    auto* hosting = self->hostingView();
    if (!hosting) return;
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(editable), "vesk-field"));
    ui::NodeRef field(&hosting->host(), id);
    if (field) field.setText(gtk_entry_get_text(GTK_ENTRY(editable)));
  }

  static void onEntryActivate(GtkEntry* entry, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    // Copied into a string, since the widget and its id may be destroyed before the task runs.
    std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "vesk-field"));
    self->later([id](ui::Host& host) {
      ui::NodeRef field(&host, id);
      if (field) field.submit();
    });
  }

  // A click on an entry goes straight to that widget and does not pass onPress, so this is where
  // the host learns of it.
  static gboolean onEntryFocus(GtkWidget* entry, GdkEvent*, gpointer data) {
    auto* self = static_cast<GtkLiveWindow*>(data);
    auto* hosting = self->hostingView();
    std::string id = static_cast<const char*>(g_object_get_data(G_OBJECT(entry), "vesk-field"));
    if (hosting && hosting->host().focusedId() != id) hosting->host().focus(id);
    return FALSE;
  }

  appkit::Window& model_;
  GtkWidget* window_ = nullptr;
  GtkWidget* overlay_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* fields_ = nullptr;
  GtkWidget* native_ = nullptr;
  std::weak_ptr<appkit::View> followed_;  // the content view whose updates redraw us
  // By field id. The widgets belong to the fields_ container; placeFields removes the pair
  // together.
  std::map<std::string, GtkWidget*> entries_;
  mutable std::map<std::string, double> scrolls_;  // kept within their content whenever laid out
  // Ids rather than pointers, because nodes can vanish from the tree between two events.
  std::optional<std::string> hovered_;
  std::optional<std::string> pressed_;
  // True just while placeFields writes a text into an entry.
  bool updatingEntry_ = false;
};

}  // namespace
}  // namespace vesk::live

// Has C linkage so that it can be looked up by its plain name. The caller gets a new object to
// delete, and the window must outlive it.
extern "C" __attribute__((visibility("default"))) vesk::appkit::LiveWindow* vesk_live_window(
    vesk::appkit::Window* window) {
  return new vesk::live::GtkLiveWindow(*window);
}
