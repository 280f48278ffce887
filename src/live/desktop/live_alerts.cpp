// Alerts as modal dialogs of the desktop, their buttons in the alert's order.
#include <gtk/gtk.h>

#include <functional>
#include <memory>

#include "base/live_entry_points.hpp"
#include "platform/appkit/alert.hpp"
#include "platform/appkit/live_parts.hpp"

namespace vesk::live {
namespace {

// A warning leaves the switch and shares the final return, which also answers for a value outside
// the cases.
GtkMessageType typeOf(appkit::AlertStyle style) {
  switch (style) {
    case appkit::AlertStyle::informational: return GTK_MESSAGE_INFO;
    case appkit::AlertStyle::critical: return GTK_MESSAGE_ERROR;
    case appkit::AlertStyle::warning: break;
  }
  return GTK_MESSAGE_WARNING;
}

// Plain pointers that free nothing: whoever gets the answer destroys `widget`, and `field`, a
// child of it, goes too. `field` stays null when the alert has no text field.
struct Dialog {
  GtkWidget* widget = nullptr;
  GtkWidget* field = nullptr;
};

// Buttons answer the alert's responses (the first 1000, then on); Return chooses
// the first, and Escape or the close box the cancelling one.
Dialog makeDialog(const appkit::Alert& alert, appkit::Window* parent) {
  GtkWindow* owner = parent ? static_cast<GtkWindow*>(parent->nativeWindow()) : nullptr;
  // The text goes through "%s", so a percent sign in it is shown instead of being read as a
  // format.
  GtkWidget* dialog = gtk_message_dialog_new(owner, GTK_DIALOG_MODAL, typeOf(alert.alertStyle()), GTK_BUTTONS_NONE,
                                             "%s", alert.messageText().c_str());
  if (!alert.informativeText().empty()) {
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", alert.informativeText().c_str());
  }
  gtk_window_set_title(GTK_WINDOW(dialog), alert.messageText().c_str());
  // A long word (a file's name) wraps too, instead of widening the dialog past the screen.
  GtkWidget* texts = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
  GList* labels = gtk_container_get_children(GTK_CONTAINER(texts));
  for (GList* item = labels; item; item = item->next) {
    if (!GTK_IS_LABEL(item->data)) continue;
    gtk_label_set_line_wrap(GTK_LABEL(item->data), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(item->data), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(item->data), 50);
  }
  // Frees only the list; the labels still belong to the message area.
  g_list_free(labels);
  auto buttons = alert.buttons();
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    // A plain label: a title is shown as written, never read for mnemonics.
    GtkWidget* button = gtk_button_new_with_label(buttons[i].c_str());
    gtk_widget_set_can_default(button, TRUE);
    // The response carries the button's place: with the first at 1000, the second button (i = 1)
    // answers 1001.
    gtk_dialog_add_action_widget(GTK_DIALOG(dialog), button,
                                 static_cast<gint>(appkit::ModalResponse::firstButton + static_cast<long>(i)));
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), static_cast<gint>(appkit::ModalResponse::firstButton));
  Dialog made{dialog, nullptr};
  if (alert.hasAccessoryTextField()) {
    made.field = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(made.field), alert.accessoryText().c_str());
    // Return typed in the field chooses the default response, as it does elsewhere in the dialog.
    gtk_entry_set_activates_default(GTK_ENTRY(made.field), TRUE);
    if (auto size = alert.accessorySize()) gtk_widget_set_size_request(made.field, static_cast<int>(size->width), -1);
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    gtk_box_pack_end(GTK_BOX(area), made.field, FALSE, FALSE, 0);
    gtk_widget_show(made.field);
  }
  return made;
}

// Turns the toolkit's response into the alert's and copies the typed text back whichever way the
// dialog ended, so it must run before the dialog is destroyed. The toolkit's own responses are
// negative: closing the box gives -4, which is below 1000 and becomes the cancelling response,
// while 1001 passes unchanged.
long responseOf(appkit::Alert& alert, const Dialog& dialog, gint response) {
  if (dialog.field) alert.setAccessoryText(gtk_entry_get_text(GTK_ENTRY(dialog.field)));
  if (response < appkit::ModalResponse::firstButton) return alert.cancelResponse();
  return response;
}

// What a dialog begun without waiting needs until its answer; the shared pointer keeps the alert
// alive after `begin` has returned.
struct Pending {
  std::shared_ptr<appkit::Alert> alert;
  Dialog dialog;
  std::function<void(long)> done;
};

// Takes ownership of the Pending, which is freed on return. The field is read first, then the
// dialog destroyed, and `done` called last, so the callback runs with the dialog already gone and
// may be empty.
void onResponse(GtkDialog*, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  long answer = responseOf(*pending->alert, pending->dialog, response);
  gtk_widget_destroy(pending->dialog.widget);
  if (pending->done) pending->done(answer);
}

class DialogAlerts : public appkit::LiveAlerts {
 public:
  // Blocks in a nested main loop until there is an answer, so other events are still handled
  // meanwhile.
  long runModal(appkit::Alert& alert, appkit::Window* parent) override {
    Dialog dialog = makeDialog(alert, parent);
    gtk_window_present(GTK_WINDOW(dialog.widget));
    gint response = gtk_dialog_run(GTK_DIALOG(dialog.widget));
    long answer = responseOf(alert, dialog, response);
    gtk_widget_destroy(dialog.widget);
    return answer;
  }

  // Returns at once; `onResponse` delivers the answer later. The alert must already be owned by a
  // shared pointer, which `runModal` does not need.
  void begin(appkit::Alert& alert, appkit::Window* parent, std::function<void(long)> done) override {
    Dialog dialog = makeDialog(alert, parent);
    auto* pending = new Pending{alert.shared_from_this(), dialog, std::move(done)};
    g_signal_connect(dialog.widget, "response", G_CALLBACK(onResponse), pending);
    gtk_window_present(GTK_WINDOW(dialog.widget));
  }
};

}  // namespace
}  // namespace vesk::live

// The one instance lives in this function and lasts for the process; callers borrow it and must
// not delete it.
extern "C" __attribute__((visibility("default"))) vesk::appkit::LiveAlerts* vesk_live_alerts() {
  static vesk::live::DialogAlerts alerts;
  return &alerts;
}
