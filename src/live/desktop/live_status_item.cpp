// The status item as a status-notifier item in the desktop's tray: the item's
// image drawn to an icon file, its tool tip as the item's title, and its menu
// copied into a desktop menu after every change (the shell rebuilds it on every
// draw). A menu item that hosts a view, which such menus cannot show, becomes
// the lines of text that view shows.
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/live_entry_points.hpp"
#include "base/main_queue.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/live_parts.hpp"
#include "platform/appkit/status_item.hpp"
#include "platform/ui/hosting_view.hpp"
#include "render/cairo_context.hpp"

namespace vesk::live {
namespace {

namespace fs = std::filesystem;

constexpr int iconPixels = 44;  // 22 points at two pixels per point

// One folder for the session's one running copy; what a copy that was ended
// without cleaning up left there goes first.
fs::path iconFolder() {
  const char* runtime = g_get_user_runtime_dir();
  fs::path folder = fs::path(runtime ? runtime : g_get_tmp_dir()) / "vesk-status";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder, ignored);
  fs::permissions(folder, fs::perms::owner_all, ignored);
  return folder;
}

// Draws the item's image; a template image takes the tray's text colour (light
// on a dark desktop, dark on a light one), dimmed to half strength.
bool writeIcon(const appkit::Image& image, bool dimmed, const fs::path& file) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, iconPixels, iconPixels);
  cairo_t* cr = cairo_create(surface);
  appkit::Appearance appearance = appkit::Application::shared().effectiveAppearance();
  double scale = iconPixels / std::max(image.size().width, image.size().height);
  cairo_scale(cr, scale, scale);
  if (!image.isFlipped()) {
    cairo_translate(cr, 0, image.size().height);
    cairo_scale(cr, 1, -1);
  }
  cairo_push_group(cr);
  {
    render::CairoGraphicsContext context(cr, appearance);
    ui::ScopedGraphicsContext current(context);
    image.draw(appkit::Rect{{0, 0}, image.size()});
  }
  cairo_pattern_t* drawn = cairo_pop_group(cr);
  if (image.isTemplate()) {
    double shade = appearance.isDark() ? 1.0 : 0.18;
    cairo_set_source_rgba(cr, shade, shade, shade, dimmed ? 0.5 : 1.0);
    cairo_mask(cr, drawn);
  } else {
    cairo_set_source(cr, drawn);
    cairo_paint_with_alpha(cr, dimmed ? 0.5 : 1.0);
  }
  cairo_pattern_destroy(drawn);
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(surface, file.c_str());
  cairo_surface_destroy(surface);
  return status == CAIRO_STATUS_SUCCESS;
}

void onActivate(GtkMenuItem* widget, gpointer) {
  auto* item = static_cast<std::shared_ptr<appkit::MenuItem>*>(g_object_get_data(G_OBJECT(widget), "vesk-item"));
  if (!item) return;
  // Chosen after the desktop's menu has closed: the action may rebuild the menu.
  std::weak_ptr<appkit::MenuItem> chosen = *item;
  mainQueue().post([chosen] {
    if (auto live = chosen.lock()) live->perform();
  });
}

void deleteItem(gpointer data) { delete static_cast<std::shared_ptr<appkit::MenuItem>*>(data); }

GtkWidget* textLine(const std::string& text) {
  GtkWidget* line = gtk_menu_item_new_with_label(text.c_str());
  gtk_widget_set_sensitive(line, FALSE);
  return line;
}

void fill(GtkWidget* gtkMenu, const appkit::Menu& menu);

void addItem(GtkWidget* gtkMenu, const std::shared_ptr<appkit::MenuItem>& item) {
  if (item->isSeparator()) {
    gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), gtk_separator_menu_item_new());
    return;
  }
  if (auto* hosting = dynamic_cast<ui::HostingView*>(item->view().get())) {
    if (hosting->host().needsUpdate()) hosting->host().update();
    for (const auto& text : hosting->host().texts()) {
      if (!text.empty()) gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), textLine(text));
    }
    return;
  }
  GtkWidget* widget = gtk_menu_item_new_with_label(item->title().c_str());
  gtk_widget_set_sensitive(widget, item->isEnabled());
  if (item->submenu()) {
    GtkWidget* submenu = gtk_menu_new();
    fill(submenu, *item->submenu());
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), submenu);
  } else {
    g_object_set_data_full(G_OBJECT(widget), "vesk-item", new std::shared_ptr<appkit::MenuItem>(item), deleteItem);
    g_signal_connect(widget, "activate", G_CALLBACK(onActivate), nullptr);
  }
  gtk_menu_shell_append(GTK_MENU_SHELL(gtkMenu), widget);
}

void fill(GtkWidget* gtkMenu, const appkit::Menu& menu) {
  for (const auto& item : menu.items()) addItem(gtkMenu, item);
}

// What a tray host says of the menu as a whole (item 0): it is about to show it,
// or it opened or closed it.
enum class MenuNews { none, opening, closed };

MenuNews newsOf(GDBusMessage* message) {
  if (g_dbus_message_get_message_type(message) != G_DBUS_MESSAGE_TYPE_METHOD_CALL) return MenuNews::none;
  const char* interface = g_dbus_message_get_interface(message);
  const char* member = g_dbus_message_get_member(message);
  GVariant* body = g_dbus_message_get_body(message);
  if (!interface || !member || !body || g_strcmp0(interface, "com.canonical.dbusmenu") != 0) return MenuNews::none;
  std::string name = member;
  if (name == "AboutToShow" && g_variant_is_of_type(body, G_VARIANT_TYPE("(i)"))) {
    gint32 id = 0;
    g_variant_get(body, "(i)", &id);
    return id == 0 ? MenuNews::opening : MenuNews::none;
  }
  if (name == "Event" && g_variant_is_of_type(body, G_VARIANT_TYPE("(isvu)"))) {
    gint32 id = 0;
    const char* event = nullptr;
    GVariant* data = nullptr;
    guint32 time = 0;
    g_variant_get(body, "(i&svu)", &id, &event, &data, &time);
    MenuNews news = MenuNews::none;
    if (id == 0 && g_strcmp0(event, "opened") == 0) news = MenuNews::opening;
    if (id == 0 && g_strcmp0(event, "closed") == 0) news = MenuNews::closed;
    if (data) g_variant_unref(data);
    return news;
  }
  return MenuNews::none;
}

class IndicatorItem : public appkit::LiveStatusItem {
 public:
  explicit IndicatorItem(appkit::StatusItem& model) : model_(model), folder_(iconFolder()) {
    // The icon is named by its file's full path: the tray reads the file itself.
    indicator_ = app_indicator_new("vesk", "", APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    menu_ = gtk_menu_new();
    g_object_ref_sink(menu_);
    g_signal_connect(menu_, "show", G_CALLBACK(onShow), this);
    g_signal_connect(menu_, "hide", G_CALLBACK(onHide), this);
    app_indicator_set_menu(indicator_, GTK_MENU(menu_));
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_ACTIVE);
    listenToTray();
    changed();
  }

  ~IndicatorItem() override {
    *alive_ = false;
    if (bus_) {
      g_dbus_connection_remove_filter(bus_, filter_);
      g_object_unref(bus_);
    }
    g_signal_handlers_disconnect_by_data(menu_, this);
    app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
    g_object_unref(indicator_);
    g_object_unref(menu_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  // Changes come in bursts (a draw empties and refills the menu): the desktop's
  // copy is made once, on the next turn of the main queue.
  void changed() override {
    if (scheduled_) return;
    scheduled_ = true;
    std::weak_ptr<bool> alive = alive_;
    mainQueue().post([this, alive] {
      auto still = alive.lock();
      if (!still || !*still) return;
      scheduled_ = false;
      show();
    });
  }

 private:
  void show() {
    const auto& button = model_.button();
    if (button->image()) showIcon(*button->image(), button->appearsDisabled());
    app_indicator_set_title(indicator_, button->toolTip().c_str());
    GList* children = gtk_container_get_children(GTK_CONTAINER(menu_));
    for (GList* child = children; child; child = child->next) gtk_widget_destroy(GTK_WIDGET(child->data));
    g_list_free(children);
    if (model_.menu()) fill(menu_, *model_.menu());
    gtk_widget_show_all(menu_);
  }

  // The image is the same drawing on every draw; only its look changes. A new
  // file name for every look, so the tray loads it afresh.
  void showIcon(const appkit::Image& image, bool dimmed) {
    bool dark = appkit::Application::shared().effectiveAppearance().isDark();
    int look = (dimmed ? 1 : 0) | (dark ? 2 : 0);
    if (look == look_) return;
    std::string name = "vesk-status-" + std::to_string(getpid()) + "-" + std::to_string(++generation_) + ".png";
    fs::path file = folder_ / name;
    if (!writeIcon(image, dimmed, file)) return;
    look_ = look;
    app_indicator_set_icon_full(indicator_, file.c_str(), image.accessibilityDescription().c_str());
    std::error_code ignored;
    if (!shownIcon_.empty()) fs::remove(shownIcon_, ignored);
    shownIcon_ = file;
  }

  // The desktop's menu library answers a tray's opening of the menu itself and
  // tells nobody, so the bus messages are read as they arrive (on the bus's own
  // thread) and the opening reaches the model's menu on the main queue: its
  // delegate refreshes as the menu opens.
  struct Listener {
    std::weak_ptr<bool> alive;
    IndicatorItem* item;
  };

  void listenToTray() {
    bus_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus_) return;
    // The bus frees the listener once no filter call can be running any more.
    filter_ = g_dbus_connection_add_filter(bus_, onMessage, new Listener{alive_, this},
                                           [](gpointer data) { delete static_cast<Listener*>(data); });
  }

  static GDBusMessage* onMessage(GDBusConnection*, GDBusMessage* message, gboolean incoming, gpointer data) {
    if (!incoming) return message;
    MenuNews news = newsOf(message);
    if (news == MenuNews::none) return message;
    auto* listener = static_cast<Listener*>(data);
    std::weak_ptr<bool> alive = listener->alive;
    IndicatorItem* item = listener->item;
    mainQueue().post([alive, item, news] {
      auto still = alive.lock();
      if (still && *still) item->trayNews(news);
    });
    return message;
  }

  void trayNews(MenuNews news) {
    const auto& menu = model_.menu();
    if (!menu) return;
    if (menu->isOpen()) menu->close();
    if (news == MenuNews::opening) menu->open();
  }

  static void onShow(GtkWidget*, gpointer data) {
    auto* self = static_cast<IndicatorItem*>(data);
    if (self->model_.menu() && !self->model_.menu()->isOpen()) self->model_.menu()->open();
  }

  static void onHide(GtkWidget*, gpointer data) {
    auto* self = static_cast<IndicatorItem*>(data);
    if (self->model_.menu() && self->model_.menu()->isOpen()) self->model_.menu()->close();
  }

  appkit::StatusItem& model_;
  fs::path folder_;
  AppIndicator* indicator_ = nullptr;
  GtkWidget* menu_ = nullptr;
  bool scheduled_ = false;
  int generation_ = 0;
  int look_ = -1;
  fs::path shownIcon_;
  GDBusConnection* bus_ = nullptr;
  guint filter_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace
}  // namespace vesk::live

extern "C" __attribute__((visibility("default"))) vesk::appkit::LiveStatusItem* vesk_live_status_item(
    vesk::appkit::StatusItem* item) {
  return new vesk::live::IndicatorItem(*item);
}
