/*
 * Turns a connection phase into one line of text by visiting its current case, and streams that
 * same line.
 */
#include "core/phase.hpp"

namespace vesk {
namespace {

struct LineOf {
  std::string operator()(const OtherInstall& p) const {
    return "Already a server (" + p.name + "), joined with a command";
  }
  std::string operator()(const Connecting& p) const { return p.text; }
  std::string operator()(const Connected& p) const {
    // Name "mini" with owner "pat" gives "Connected as mini · pat's"; without an owner the text
    // stops after the name.
    std::string text = "Connected as " + p.name;
    if (p.owner) text += " \u00B7 " + *p.owner + "'s";
    return text;
  }
  std::string operator()(const Offline& p) const { return p.name + ": offline (" + p.why + ")"; }
  std::string operator()(const Removed& p) const { return p.name + " was removed from the server"; }
  std::string operator()(const NotPaired&) const { return "This Mac isn't a server yet"; }
};

}  // namespace

std::string Phase::line() const { return visit(LineOf{}); }

bool Phase::isConnected() const { return is<Connected>(); }

std::ostream& operator<<(std::ostream& out, const Phase& phase) { return out << phase.line(); }

}  // namespace vesk
