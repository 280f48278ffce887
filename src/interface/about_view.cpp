#include "interface/about_view.hpp"

#include "foundation/keychain.hpp"
#include "interface/brand_mark.hpp"
#include "interface/kit.hpp"
#include "interface/kit_rows.hpp"
#include "interface/kit_window.hpp"
#include "interface/pill_button_style.hpp"
#include "interface/update_button.hpp"
#include "platform/appkit/workspace.hpp"
#include "platform/ui/characters.hpp"

namespace vesk {
namespace {

using Kind = PillButtonStyle::Kind;
using Size = PillButtonStyle::Size;

void openMakerSite() {
  if (auto url = Url::parse(AboutView::makerSite)) appkit::Workspace::shared().open(*url);
}

}  // namespace

ui::LocalizedString AboutView::versionLine(const std::optional<std::string>& source) {
  if (!source) return ui::LocalizedString("Version %@", {VERSION});
  // With version 1.2 and source "0123456789ab" the line reads "Version 1.2 · 01234567".
  return ui::LocalizedString("Version %@ \u00B7 %@", {VERSION, ui::prefixCharacters(*source, 8)});
}

std::string AboutView::signedInDetail(const std::optional<Account>& account) {
  if (!account) return fixedText("Not yet");
  // An account without a name shows as "This Mac", so the row still reads as a sentence.
  return fixedText("%@ on %@", {account->name.value_or(fixedText("This Mac")), keychainAccount(account->server)});
}

ui::View AboutView::body() const {
  std::shared_ptr<AppState> s = state;
  ui::View header =
      ui::vstack(
          {BrandMark{72}, kitText(ui::text("Vesk for Mac"), Kit::Step::title),
           kitText(ui::text(versionLine(appSource())), Kit::Step::footnote, ui::Weight::regular, Kit::mutedForeground())
               .textSelection(true)},
          ui::Alignment::center, 8)
          .padding(ui::Edge::top, 34);

  ui::View card =
      KitGroup{std::nullopt,
               {updateRow(s), KitDivider{}, KitRow(fixedText("Signed in"), signedInDetail(s->account.get())),
                KitDivider{}, KitRow(fixedText("This Mac"), s->line(), s->dot())}};

  ui::View footer =
      ui::hstack({pillButton("Acknowledgements", Kind::ghost, Size::small, [s] { AppState::run(s->acknowledgements); }),
                  pillButton(makerSiteLabel, Kind::ghost, Size::small, openMakerSite)},
                 ui::Alignment::center, 4);

  ui::mod::Frame width;
  width.width = windowWidth;
  return ui::vstack({header, card, footer,
                     kitText(ui::text(makerCaption), Kit::Step::caption, ui::Weight::regular, Kit::mutedForeground()),
                     ui::spacer(0)},
                    ui::Alignment::center, 18)
      .padding(ui::EdgeInsets{0, 28, 20, 28})
      .frame(width);
}

std::shared_ptr<appkit::Window> AboutView::makeWindow(const std::shared_ptr<AppState>& state) {
  auto window = kitWindow("About Vesk", appkit::Size{windowWidth, minimumHeight}, AboutView{state}, false);
  // Fitting comes before centring, because a height change afterwards would leave the window off
  // centre.
  fitWindow(*window);
  window->center();
  return window;
}

void AboutView::fitWindow(appkit::Window& window) { fitKitWindowHeight(window, minimumHeight); }

AboutView::operator ui::View() const {
  std::shared_ptr<AppState> s = state;
  // Captures the state, not this view, and makes a fresh AboutView at each rebuild, so nothing
  // dangles once the original is gone.
  return ui::observe({s}, [s] { return AboutView{s}.body(); }).component("AboutView");
}

}  // namespace vesk
