// The live desktop inside the test process: kit windows as real windows drawn
// like the pictures, the pointer and keys reaching the view host, the real entry
// over a text field, alerts as dialogs, and the status menu as a tray reads it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "base/live_module.hpp"
#include "base/main_queue.hpp"
#include "core/throwaway_user.hpp"
#include "interface/brand_mark.hpp"
#include "interface/welcome_window.hpp"
#include "platform/appkit/alert.hpp"
#include "platform/appkit/application.hpp"
#include "platform/appkit/live_parts.hpp"
#include "platform/appkit/menu.hpp"
#include "platform/appkit/status_item.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/ui/hosting_view.hpp"
#include "render/snapshot.hpp"
#include "testing/manual_main_queue.hpp"

// Last: the X headers define names (None, Bool, Status) that others use.
#include <gdk/gdkx.h>

namespace vesk::test {
namespace {

using namespace std::chrono_literals;

// The module path has to be set before available() is asked, since the answer depends on a module
// that can be found there.
bool liveDesktop() {
  live::testing_only::setModulePath(VESK_LIVE_MODULE);
  return live::available();
}

class LiveWindow : public ::testing::Test {
 protected:
  // A skip here leaves out the test body, but TearDown still runs, which is why it checks welcome
  // before closing the window.
  void SetUp() override {
    if (!liveDesktop()) GTEST_SKIP() << "no display: the live desktop needs DISPLAY (scripts/test starts xvfb)";
  }

  void TearDown() override {
    if (welcome) welcome->window()->close();
    // The predicate stays false, so this simply runs events for 100 ms: the close is carried
    // through while the window object still exists.
    pump([] { return false; }, 100ms);
    welcome.reset();
  }

  // Runs the desktop's events and the main queue until `done` or the limit.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    // A predicate that stays false turns this into a timed wait, which the tests use when there is
    // no event to wait for. The steady clock keeps the limit independent of changes to the system
    // time.
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      // FALSE makes the iteration return at once when nothing is pending, so this empties the
      // desktop's events without blocking. The main queue is drained afterwards, so work posted by
      // those events has run before the predicate is asked.
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      queue.queue().drain();
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    // One last look, for a change that came in during the final round or its sleep.
    return done();
  }

  GtkWidget* gtkWindow() const { return static_cast<GtkWidget*>(welcome->window()->nativeWindow()); }
  // The widget has a GDK window only once it is realized, so this may be called after showSignIn()
  // has waited for the mapping, not before. It also needs an X11 display.
  std::string xid() const { return std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(gtkWindow()))); }

  void showSignIn() {
    welcome = WelcomeWindow::make();
    welcome->show("https://vesk.example", std::nullopt, true, false);
    welcome->idle(std::nullopt);
    welcome->window()->makeKeyAndOrderFront();
    // A failed ASSERT returns from this helper and not from the test that called it; the test goes
    // on with the failure recorded.
    ASSERT_TRUE(pump([&] { return gtk_widget_get_mapped(gtkWindow()); }));
    pump([] { return false; }, 300ms);  // the first frame is drawn
  }

  // Casting to a reference means a content view of another type throws std::bad_cast instead of
  // giving a null pointer.
  ui::Host& host() { return dynamic_cast<ui::HostingView&>(*welcome->window()->contentView()).host(); }

  // Where the layout put a node, in the window's content.
  ui::Rect frameOf(const ui::NodeRef& node) {
    // Lays the content out anew on each call, so the frame fits the tree as it is now. A frame
    // kept from before a state change may point at the wrong place.
    render::Box box = render::layoutWindowContent(*welcome->window(), host().root());
    const render::Box* found = box.find(node.id());
    if (!found) ADD_FAILURE() << "not laid out: " << node.id();
    return found ? found->frame() : ui::Rect{};
  }

  void xdotool(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "/usr/bin/xdotool");
    // Waits for the program to end, and meanwhile this thread handles no desktop events. The
    // effect of a key or click therefore shows at the next pump(), not when this returns.
    ProgramRun run = runProgram(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
  }

  void click(const ui::Rect& frame) {
    // No --sync: it would wait for a move that never comes when the pointer is
    // there already; the click is queued after the move anyway.
    xdotool({"mousemove", "--window", xid(), std::to_string(static_cast<int>(frame.midX())),
             std::to_string(static_cast<int>(frame.midY())), "click", "1"});
  }

  // Members are destroyed from last to first, so the manual queue outlives the window declared
  // after it.
  appkit::testing_only::ScopedDefaultApplication noBrowser{std::nullopt};
  ScopedManualMainQueue queue;
  std::shared_ptr<WelcomeWindow> welcome;
  appkit::testing_only::ScopedFreshApplication freshApplication;
};

// The share of pixels that differ by more than a step of colour, outside
// `skip` (the drawn title-bar buttons, which the live window leaves to the
// desktop's own title bar).
double differingShare(GdkPixbuf* live, cairo_surface_t* picture, const ui::Rect& skip) {
  // Takes the smaller size of the two so that neither buffer is read past its end when they
  // differ; the tests check the size itself separately.
  int width = std::min(gdk_pixbuf_get_width(live), cairo_image_surface_get_width(picture));
  int height = std::min(gdk_pixbuf_get_height(live), cairo_image_surface_get_height(picture));
  const guchar* livePixels = gdk_pixbuf_get_pixels(live);
  int liveStride = gdk_pixbuf_get_rowstride(live);
  int channels = gdk_pixbuf_get_n_channels(live);
  // Cairo may still hold drawing back, and the pixel data is valid to read only after a flush.
  cairo_surface_flush(picture);
  const unsigned char* drawn = cairo_image_surface_get_data(picture);
  int drawnStride = cairo_image_surface_get_stride(picture);
  long compared = 0, differing = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (x >= skip.minX() && x < skip.maxX() && y >= skip.minY() && y < skip.maxY()) continue;
      // Rows are stepped by stride and not by width, as both libraries may pad them. The live shot
      // has three or four channels, the picture four bytes per pixel.
      const guchar* a = livePixels + y * liveStride + x * channels;
      const unsigned char* b = drawn + y * drawnStride + x * 4;  // BGRA, opaque
      // The channel orders are opposite, so red at a[0] is compared with b[2]. Differences of 0, 5
      // and 9 give 9, which is over the limit of 8 and counts the pixel; a largest difference of 8
      // does not.
      int worst = std::max({std::abs(a[0] - b[2]), std::abs(a[1] - b[1]), std::abs(a[2] - b[0])});
      ++compared;
      if (worst > 8) ++differing;
    }
  }
  // With nothing compared the share is 1, so an empty shot fails the test instead of passing as
  // identical.
  return compared ? static_cast<double>(differing) / static_cast<double>(compared) : 1.0;
}

TEST_F(LiveWindow, ShowsTheSameSizeTitleAndPixelsAsThePicture) {
  showSignIn();
  gint width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(gtkWindow()), &width, &height);
  EXPECT_EQ(width, 440);
  EXPECT_EQ(height, 600);
  EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(gtkWindow())), "Vesk");
  EXPECT_FALSE(gtk_window_get_resizable(GTK_WINDOW(gtkWindow())));

  // At the display's scale (GDK_SCALE=2 gives the pictures' own two pixels per point).
  GdkWindow* shown = gtk_widget_get_window(gtkWindow());
  int scale = gdk_window_get_scale_factor(shown);
  // Position and size are given in window units while the result has device pixels: at scale 2 the
  // 440 by 600 window gives 880 by 1200. The picture below is drawn at the same scale so that
  // pixels line up one to one.
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(shown, 0, 0, width, height);
  ASSERT_NE(shot, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(shot), width * scale);
  render::Picture picture = render::snapshotWindow(*welcome->window(), scale);
  cairo_surface_t* surface = cairo_get_target(picture.context());
  if (const char* folder = std::getenv("VESK_SCREENSHOTS")) {
    std::filesystem::create_directories(folder);
    gdk_pixbuf_save(shot, (std::filesystem::path(folder) / "sign-in-live.png").c_str(), "png", nullptr, nullptr);
    picture.writePNG(std::filesystem::path(folder) / "sign-in-picture.png");
  }
  // The skipped corner is scaled too, 80 by 30 pixels at scale 1 and 160 by 60 at scale 2. At
  // scale 1 that leaves 264000 - 2400 = 261600 pixels, so up to 523 may differ.
  EXPECT_LT(differingShare(shot, surface, ui::Rect{{0, 0}, {80.0 * scale, 30.0 * scale}}), 0.002);
  g_object_unref(shot);
}

TEST_F(LiveWindow, PointerKeysAndTheServerEntryReachTheViews) {
  showSignIn();
  std::vector<bool> signIns;
  welcome->model->onSignIn = [&](bool runSessions) { signIns.push_back(runSessions); };

  // A press and release on the button's frame presses it; hovering marks it.
  ui::NodeRef signIn = host().button("Sign in");
  ASSERT_TRUE(signIn);
  ui::Rect button = frameOf(signIn);
  // Moves without clicking, so that hovering is seen on its own before the press.
  xdotool({"mousemove", "--sync", "--window", xid(), std::to_string(static_cast<int>(button.midX())),
           std::to_string(static_cast<int>(button.midY()))});
  EXPECT_TRUE(pump([&] { return host().isHovered(signIn.id()); }));
  click(button);
  ASSERT_TRUE(pump([&] { return signIns.size() == 1; }));

  // Return presses the default button.
  xdotool({"key", "--window", xid(), "Return"});
  EXPECT_TRUE(pump([&] { return signIns.size() == 2; })) << "Return did not reach the default button";

  // The server line opens a real entry on the field's frame; typing reaches the
  // model and Return in the entry submits the field.
  std::vector<std::string> servers;
  welcome->model->onServer = [&](const std::string& server) -> std::optional<std::string> {
    servers.push_back(server);
    return std::string("Use an https address.");
  };
  // The search goes through ServerLine first because the window has other buttons, Sign in among
  // them, that a search from the root could find instead.
  click(frameOf(
      host().find([](const ui::HostNode& n) { return n.component() == "ServerLine"; }).find([](const ui::HostNode& n) {
        return n.as<ui::node::Button>() != nullptr;
      })));
  // The text field is looked up once the model says it is being edited, and a little time is then
  // given before its frame is measured.
  ASSERT_TRUE(pump([&] { return welcome->model->editingServer.get(); }));
  ui::NodeRef field = host().find([](const ui::HostNode& n) { return n.as<ui::node::TextField>() != nullptr; });
  ASSERT_TRUE(field);
  pump([] { return false; }, 200ms);
  render::Box laid = render::layoutWindowContent(*welcome->window(), host().root());
  // The element's own frame is used, since the entry's position and width are compared with it
  // below.
  ui::Rect fieldFrame = laid.find(field.id())->elementFrame();
  click(fieldFrame);
  GtkWidget* focus = nullptr;
  // The assignment inside the predicate leaves the focused entry in focus for the lines below.
  // While nothing has the focus the type check is false for null and the wait goes on.
  ASSERT_TRUE(pump([&] { return GTK_IS_ENTRY(focus = gtk_window_get_focus(GTK_WINDOW(gtkWindow()))); }));
  GtkAllocation at;
  gtk_widget_get_allocation(focus, &at);
  EXPECT_EQ(at.x, static_cast<int>(fieldFrame.minX()));
  EXPECT_EQ(at.y, static_cast<int>(fieldFrame.minY()));
  EXPECT_EQ(at.width, static_cast<int>(fieldFrame.width()));
  // Selects and deletes what the field already holds; otherwise the typed address would be added
  // to it and the draft would not match.
  xdotool({"key", "--window", xid(), "ctrl+a", "BackSpace"});
  xdotool({"type", "--window", xid(), "http://vesk.local"});
  EXPECT_TRUE(pump([&] { return welcome->model->serverDraft.get() == "http://vesk.local"; }))
      << welcome->model->serverDraft.get();
  xdotool({"key", "--window", xid(), "Return"});
  ASSERT_TRUE(pump([&] { return servers.size() == 1; }));
  EXPECT_EQ(servers[0], "http://vesk.local");
  EXPECT_EQ(signIns.size(), 2u) << "Return in the entry submits the field, not the default button";
}

TEST_F(LiveWindow, EscapeTabAndSpaceReachTheViews) {
  showSignIn();
  std::vector<bool> signIns;
  int cancels = 0;
  welcome->model->onSignIn = [&](bool runSessions) { signIns.push_back(runSessions); };
  welcome->model->onCancel = [&] { ++cancels; };

  // Tab gives the keyboard to the controls in order, going round; Space presses
  // the one that has it.
  std::vector<std::string> order;
  // Collects the enabled controls in the order of the tree and expects Tab to follow it. Disabled
  // ones are left out because the keyboard passes them over.
  for (const auto& control : host().findAll([](const ui::HostNode& n) {
         return n.as<ui::node::Button>() || n.as<ui::node::Toggle>() || n.as<ui::node::TextField>();
       })) {
    if (control.isEnabled()) order.push_back(control.id());
  }
  ASSERT_GE(order.size(), 2u);
  xdotool({"key", "--window", xid(), "Tab"});
  EXPECT_TRUE(pump([&] { return host().focusedId() == order[0]; }));
  xdotool({"key", "--window", xid(), "Tab"});
  EXPECT_TRUE(pump([&] { return host().focusedId() == order[1]; }));
  // Two steps back from order[1]: the first reaches order[0], the second goes round to the last
  // control. This holds with just two controls as well, where the last one is order[1] again.
  xdotool({"key", "--window", xid(), "shift+Tab", "shift+Tab"});
  EXPECT_TRUE(pump([&] { return host().focusedId() == order.back(); })) << "Shift-Tab goes back round";
  xdotool({"key", "--window", xid(), "Tab"});
  ASSERT_TRUE(pump([&] { return host().focusedId() == order[0]; }));
  ASSERT_TRUE(host().node(order[0])->as<ui::node::Button>()) << "the first control is Sign in";
  xdotool({"key", "--window", xid(), "space"});
  EXPECT_TRUE(pump([&] { return signIns.size() == 1; }));

  // Escape presses the cancel button while signing in, and nothing without one.
  xdotool({"key", "--window", xid(), "Escape"});
  // Nothing is expected to happen, so there is no event to wait for; the key gets a fixed time to
  // arrive before the count is checked.
  pump([] { return false; }, 200ms);
  EXPECT_EQ(cancels, 0);
  // Signing in is the state that brings the Cancel button. The test waits for it to appear, as an
  // earlier Escape would find nothing to press.
  welcome->signingIn();
  ASSERT_TRUE(pump([&] { return static_cast<bool>(host().button("Cancel")); }));
  xdotool({"key", "--window", xid(), "Escape"});
  EXPECT_TRUE(pump([&] { return cancels == 1; }));
}

// The brightness of the live window's pixel at a point, 0 to 255.
int brightnessAt(GtkWidget* window, int x, int y) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gtk_widget_get_window(window), x, y, 1, 1);
  if (!shot) return -1;
  const guchar* pixel = gdk_pixbuf_get_pixels(shot);
  // The plain mean of the three colours in whole numbers: 30, 30 and 36 give 32. At a display
  // scale above 1 the shot holds several pixels and the first is read.
  int brightness = (pixel[0] + pixel[1] + pixel[2]) / 3;
  g_object_unref(shot);
  return brightness;
}

TEST_F(LiveWindow, FollowsTheDesktopsDarkOrLightPreference) {
  struct Case {
    gboolean preferDark;
    const char* theme;
    bool dark;
  };
  // Dark can come from the preference or from the theme's name: the third row has the preference
  // off and is dark by its "-dark" ending. Neighbouring rows alternate, so each change of settings
  // must really switch the appearance.
  const Case cases[] = {
      {TRUE, "Adwaita", true},
      {FALSE, "Adwaita", false},
      {FALSE, "Adwaita-dark", true},
      {FALSE, "HighContrast", false},
  };
  showSignIn();
  GtkSettings* settings = gtk_settings_get_default();
  appkit::liveApplication()->followAppearance();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.theme) + (c.preferDark ? " preferring dark" : ""));
    g_object_set(settings, "gtk-application-prefer-dark-theme", c.preferDark, "gtk-theme-name", c.theme, nullptr);
    EXPECT_TRUE(pump([&] { return appkit::Application::shared().effectiveAppearance().isDark() == c.dark; }));
    EXPECT_EQ(welcome->window()->effectiveAppearance().isDark(), c.dark);
    // The window is drawn again in it: its background goes dark or light.
    EXPECT_TRUE(pump([&] {
      // The point is in the middle of the 440 wide window and 10 points above its bottom edge, on
      // plain background. Between 80 and 180 neither outcome passes, so a half-changed window
      // keeps the wait going.
      int brightness = brightnessAt(gtkWindow(), 220, 590);
      return c.dark ? brightness < 80 : brightness > 180;
    })) << brightnessAt(gtkWindow(), 220, 590);
  }
  // The settings object belongs to the whole process, so the light default is put back for the
  // tests that follow.
  g_object_set(settings, "gtk-application-prefer-dark-theme", FALSE, "gtk-theme-name", "Adwaita", nullptr);
}

TEST_F(LiveWindow, TheWheelScrollsAScrollViewWithinItsContent) {
  std::vector<int> pressed;
  std::vector<ui::View> rows;
  for (int i = 0; i < 30; ++i) {
    // The row number is copied into the closure while the list is held by reference, so a press
    // records the row it was made for.
    rows.push_back(
        ui::button(ui::verbatim("Row " + std::to_string(i)), [&pressed, i] { pressed.push_back(i); }).frame(280, 30));
  }
  auto window =
      appkit::Window::make(appkit::makeRect(0, 0, 300, 200), appkit::StyleMask::titled | appkit::StyleMask::closable);
  window->setTitle("Rows");
  // Thirty rows of 30 points without spacing make 900 points of content in a window 200 high, so
  // scrolling has to stop at 700.
  window->setContentView(std::make_shared<ui::HostingView>(ui::scrollView(ui::vstack(std::move(rows), {}, 0))));
  window->makeKeyAndOrderFront();
  auto* gtk = static_cast<GtkWidget*>(window->nativeWindow());
  ASSERT_TRUE(pump([&] { return gtk_widget_get_mapped(gtk); }));
  pump([] { return false; }, 200ms);
  std::string id = std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(gtk)));
  // Waits for exactly one more press than before, so a click that landed nowhere is reported here
  // and not mistaken for the previous row.
  auto pressAt = [&](int y) {
    std::size_t before = pressed.size();
    xdotool({"mousemove", "--window", id, "150", std::to_string(y), "click", "1"});
    EXPECT_TRUE(pump([&] { return pressed.size() == before + 1; }));
    return pressed.empty() ? -1 : pressed.back();
  };
  auto wheelDown = [&](int notches) {
    // X reports a wheel step down as button 5. The pointer is first put over the content, because
    // the wheel acts on what lies under it.
    xdotool(
        {"mousemove", "--window", id, "150", "100", "click", "--repeat", std::to_string(notches), "--delay", "1", "5"});
    pump([] { return false; }, 200ms);
  };

  EXPECT_EQ(pressAt(15), 0);
  wheelDown(3);  // three notches: 120 points, four rows
  // With 120 points scrolled, y 15 falls on content point 135, inside row 4, which spans 120 to
  // 150.
  EXPECT_EQ(pressAt(15), 4);
  wheelDown(100);  // far past the end: the last row rests at the bottom
  // At the limit of 700, y 195 is content point 895 in row 29 and y 5 is point 705 in row 23.
  // Scrolling past the end would shift both answers.
  EXPECT_EQ(pressAt(195), 29);
  EXPECT_EQ(pressAt(5), 23);
  // This window is not the fixture's, so TearDown does not close it.
  window->close();
}

TEST_F(LiveWindow, MainMenuKeyEquivalentsWorkWithControl) {
  showSignIn();
  auto menu = std::make_shared<appkit::Menu>("Main");
  auto fileItem = appkit::MenuItem::make("File");
  auto file = std::make_shared<appkit::Menu>("File");
  // The key is given as a bare "w" without a modifier; on this desktop it has to answer to
  // Control. The item sits in a submenu, so the search for a matching key must go below the top
  // level.
  file->addItem(appkit::MenuItem::make("Close", "performClose:", "w"));
  fileItem->setSubmenu(file);
  menu->addItem(fileItem);
  appkit::Application::shared().setMainMenu(menu);
  ASSERT_TRUE(welcome->window()->isVisible());
  xdotool({"key", "--window", xid(), "ctrl+w"});
  EXPECT_TRUE(pump([&] { return !welcome->window()->isVisible(); })) << "Control-W did not close the key window";
  // Checked apart from the line above: the kit's window may already count as hidden while the
  // widget on the desktop is still showing.
  EXPECT_TRUE(pump([&] { return !gtk_widget_get_visible(gtkWindow()); }));
}

// The buttons of a dialog's button row, left to right.
std::vector<GtkWidget*> dialogButtons(GtkWidget* dialog) {
  std::vector<GtkWidget*> buttons;
  // The row is found through the button that has the first response, then by way of its parent. A
  // dialog without that response gives an empty list.
  GtkWidget* first = gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), appkit::ModalResponse::firstButton);
  if (!first) return buttons;
  GList* children = gtk_container_get_children(GTK_CONTAINER(gtk_widget_get_parent(first)));
  for (GList* child = children; child; child = child->next) {
    if (GTK_IS_BUTTON(child->data)) buttons.push_back(GTK_WIDGET(child->data));
  }
  // Frees the list alone; the widgets in it belong to the container.
  g_list_free(children);
  return buttons;
}

GtkWidget* shownDialog() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* window = toplevels; window; window = window->next) {
    // Hidden dialogs are passed over, as one that was answered earlier may still be among the
    // toplevels. Null means that none is showing yet, and callers try again.
    if (GTK_IS_MESSAGE_DIALOG(window->data) && gtk_widget_get_visible(GTK_WIDGET(window->data))) {
      found = GTK_WIDGET(window->data);
    }
  }
  g_list_free(toplevels);
  return found;
}

TEST_F(LiveWindow, AlertsAreModalDialogsWithTheirButtonsInOrder) {
  struct Case {
    std::vector<std::string> buttons;
    int press;  // index of the button pressed; -1 closes the dialog
    long response;
  };
  // The underscore in one title would mark a shortcut letter if the label were read that way; the
  // loop checks that it stays plain text. That row also closes the dialog, which must give the
  // second response, the same as pressing Cancel.
  const Case cases[] = {
      {{"Disconnect", "Cancel"}, 0, appkit::ModalResponse::firstButton},
      {{"Disconnect", "Cancel"}, 1, appkit::ModalResponse::secondButton},
      {{"Move to Applications", "Don't Move", "Cancel"}, 1, appkit::ModalResponse::secondButton},
      {{"Remove_Everything", "Cancel"}, -1, appkit::ModalResponse::secondButton},  // closed: the cancel button
      {{}, 0, appkit::ModalResponse::firstButton},                                 // none added: one "OK"
  };
  showSignIn();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons.empty() ? "OK" : c.buttons[0]);
    auto alert = appkit::Alert::make();
    alert->setMessageText("Disconnect this Mac?");
    alert->setInformativeText("Sessions stop running here.");
    for (const auto& title : c.buttons) alert->addButton(title);
    std::optional<long> answered;
    // The closure writes to a local of this round, so the answer is awaited below before the round
    // ends.
    alert->beginSheetModal(welcome->window(), [&](long response) { answered = response; });
    GtkWidget* dialog = nullptr;
    ASSERT_TRUE(pump([&] { return (dialog = shownDialog()) != nullptr; }));
    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(dialog)));
    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)), GTK_WINDOW(gtkWindow()));
    std::vector<GtkWidget*> buttons = dialogButtons(dialog);
    std::vector<std::string> labels;
    for (GtkWidget* button : buttons) {
      labels.emplace_back(gtk_button_get_label(GTK_BUTTON(button)));
      EXPECT_FALSE(gtk_button_get_use_underline(GTK_BUTTON(button))) << "a title is shown as written";
    }
    EXPECT_EQ(labels, alert->buttons());
    if (c.press >= 0) {
      gtk_button_clicked(GTK_BUTTON(buttons[static_cast<std::size_t>(c.press)]));
    } else {
      // Takes the route of the title bar's close button, with no response given. GTK handles it
      // from its main loop, so the answer arrives during the next pump().
      gtk_window_close(GTK_WINDOW(dialog));
    }
    ASSERT_TRUE(pump([&] { return answered.has_value(); }));
    EXPECT_EQ(*answered, c.response);
    // A sheet still attached would belong to the finished row; the window must be free before the
    // next alert is put on it.
    EXPECT_EQ(welcome->window()->attachedSheet(), nullptr);
  }
}

TEST_F(LiveWindow, APromptRunsModallyAndKeepsWhatWasTyped) {
  auto alert = appkit::Alert::make();
  alert->setMessageText("Name this Mac");
  alert->addButton("Save");
  alert->addButton("Cancel");
  alert->setAccessoryTextField("studio", {240, 24});
  // The modal run has its own loop: the answer comes from inside it.
  g_timeout_add(
      50,
      [](gpointer) -> gboolean {
        // runModal() does not return until it is answered, so this timer, started beforehand, acts
        // as the user from within the modal loop.
        GtkWidget* dialog = shownDialog();
        // The dialog may not be up at the first tick; the timer then comes back 50 ms later.
        if (!dialog) return G_SOURCE_CONTINUE;
        GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
        GList* children = gtk_container_get_children(GTK_CONTAINER(area));
        for (GList* child = children; child; child = child->next) {
          // Replaces the initial "studio", so finding "attic" afterwards shows that the text was
          // read back from the live entry and not from the value set at the start.
          if (GTK_IS_ENTRY(child->data)) gtk_entry_set_text(GTK_ENTRY(child->data), "attic");
        }
        g_list_free(children);
        gtk_dialog_response(GTK_DIALOG(dialog), static_cast<gint>(appkit::ModalResponse::firstButton));
        // Ends the timer; it would otherwise keep firing after the answer and look for further
        // dialogs.
        return G_SOURCE_REMOVE;
      },
      nullptr);
  EXPECT_EQ(alert->runModal(), appkit::ModalResponse::firstButton);
  EXPECT_EQ(alert->accessoryText(), "attic");
}

// What a tray host reads of the status menu over the session bus (the items'
// labels and enabled flags, the header as its lines), and its opening the menu.
TEST_F(LiveWindow, ATrayReadsTheStatusMenuOverTheBusAndOpensIt) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "no session bus";
  auto item = appkit::StatusBar::system().statusItem(appkit::squareStatusItemLength);
  item->button()->setImage(BrandMark::menuBarImage());
  item->button()->setToolTip("Vesk 2.252.0: This Mac isn't a server yet");
  auto menu = std::make_shared<appkit::Menu>();
  // Keeps the enabled flags as they are set here, so that the disabled restart item can be told
  // from the others in what the tray reads.
  menu->setAutoenablesItems(false);
  item->setMenu(menu);
  auto header = std::make_shared<appkit::MenuItem>();
  // The header is a view without a title, which a tray cannot draw. Its two lines are expected on
  // the bus as two disabled labels.
  header->setView(std::make_shared<ui::HostingView>(
      ui::vstack({ui::verbatim("Vesk"), ui::verbatim("This Mac isn't a server yet")})));
  menu->addItem(header);
  menu->addItem(appkit::MenuItem::separator());
  menu->addItem(appkit::MenuItem::make("Open Vesk", "showMain:"));
  auto restart = appkit::MenuItem::make("Restart the worker", "restartWorker");
  restart->setEnabled(false);
  menu->addItem(restart);
  ASSERT_TRUE(item->isLive());
  pump([] { return false; }, 200ms);

  // GLib shares one session connection within the process, so its unique name is the address at
  // which this very process answers for the menu.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  std::string name = g_dbus_connection_get_unique_name(bus);
  // A call of the menu's interface as a tray makes it, answered while the test
  // runs the main loop.
  auto call = [&](const std::string& method, std::vector<std::string> arguments) {
    // The lone "--" ends the options; without it the "-1" passed to GetLayout would be taken for
    // one.
    std::vector<std::string> command = {"/usr/bin/gdbus",
                                        "call",
                                        "--session",
                                        "--dest",
                                        name,
                                        "--object-path",
                                        "/org/ayatana/NotificationItem/vesk/Menu",
                                        "--method",
                                        "com.canonical.dbusmenu." + method,
                                        "--"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The program waits for a reply that this process gives from its main loop, so it runs on
    // another thread while this one pumps; run here, it would wait for itself. The async policy is
    // needed because a deferred future would not become ready in wait_for.
    auto answer = std::async(std::launch::async, [command] { return runProgram(command); });
    EXPECT_TRUE(pump([&] { return answer.wait_for(0s) == std::future_status::ready; }));
    return answer.get();
  };
  // Asks for the tree below the root, item 0, with -1 for no limit on depth, and for the three
  // properties that the expected texts name.
  auto read = [&] { return call("GetLayout", {"0", "-1", "['label', 'enabled', 'type']"}); };
  ProgramRun layout = read();
  ASSERT_EQ(layout.status, 0) << layout.err;
  // The second text is in double quotes because GVariant prints a string that way when it contains
  // an apostrophe.
  const std::string expected[] = {
      "'label': <'Vesk'>, 'enabled': <false>",
      "'label': <\"This Mac isn't a server yet\">, 'enabled': <false>",
      "'type': <'separator'>",
      "'label': <'Open Vesk'>, 'enabled': <true>",
      "'label': <'Restart the worker'>, 'enabled': <false>",
  };
  // The next search starts where the last part was found, so the parts must occur in this order
  // and not merely somewhere in the answer. A missing part leaves the position alone, and the rest
  // is still checked.
  std::size_t at = 0;
  for (const auto& part : expected) {
    std::size_t found = layout.out.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << " in order in " << layout.out;
    if (found != std::string::npos) at = found;
  }

  // The tray opening the menu is the menu opening: its delegate hears of it each
  // time, the ways trays say it.
  struct Opens : appkit::MenuDelegate {
    int count = 0;
    void menuWillOpen(appkit::Menu&) override { ++count; }
  };
  auto opens = std::make_shared<Opens>();
  menu->setDelegate(opens);
  EXPECT_EQ(call("AboutToShow", {"0"}).status, 0);
  EXPECT_TRUE(pump([&] { return opens->count == 1; }));
  EXPECT_EQ(call("Event", {"0", "closed", "<0>", "0"}).status, 0);
  // The menu must count as closed before the next event, so that "opened" is a new opening and
  // brings the count to 2.
  EXPECT_TRUE(pump([&] { return !menu->isOpen(); }));
  EXPECT_EQ(call("Event", {"0", "opened", "<0>", "0"}).status, 0);
  EXPECT_TRUE(pump([&] { return opens->count == 2; }));
  EXPECT_EQ(call("AboutToShow", {"0"}).status, 0);  // opened again without a word of closing
  EXPECT_TRUE(pump([&] { return opens->count == 3; }));
  EXPECT_EQ(call("AboutToShow", {"5"}).status, 0);  // a submenu: not the menu opening
  // An opening that must not happen gives nothing to wait for, so time is allowed for a wrong one
  // to arrive before the count is compared.
  pump([] { return false; }, 200ms);
  EXPECT_EQ(opens->count, 3);

  // Rebuilt from nothing: the tray sees the new items.
  menu->removeAllItems();
  menu->addItem(appkit::MenuItem::make("Quit Vesk", "quit", "q"));
  // Lets the change reach the exported menu before it is read again; the old item must then be
  // gone as well as the new one present.
  pump([] { return false; }, 200ms);
  layout = read();
  EXPECT_NE(layout.out.find("Quit Vesk"), std::string::npos);
  EXPECT_EQ(layout.out.find("Open Vesk"), std::string::npos);
  // Gives back the reference taken by g_bus_get_sync; the connection itself may be in use
  // elsewhere in the process.
  g_object_unref(bus);
  // The status bar is shared by the process, so the item is taken out for the tests that follow.
  appkit::StatusBar::system().removeStatusItem(item);
}

}  // namespace
}  // namespace vesk::test
