#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vesk {

// How a start of the application met the one running copy on the session bus.
enum class InstanceClaim {
  alone,       // no session bus (or a name the bus cannot carry): this copy runs on its own
  first,       // this copy holds the name and hears later starts from now on
  handedOver,  // another copy holds it and took this start's URLs, or came forward
};

// Claims the name `identifier` on the session bus (a GApplication of that id).
// The first copy keeps it, and `startedAgain` hears every later start on the main
// loop: the URLs it was given, or none. A later copy hands its URLs to the first
// one (without any, asks it to come forward when `comeForward`) and waits for the
// answer. Only a missing session bus lets a copy run on its own: a copy that holds
// the name but does not answer (stopped, or its main loop busy past the bus's
// time-out) is never replaced, and Error says that this start was not handed over.
// URLs that are not UTF-8 cannot travel on the bus and are dropped.
InstanceClaim claimSessionInstance(const std::string& identifier, const std::vector<std::string>& urls,
                                   bool comeForward, std::function<void(const std::vector<std::string>&)> startedAgain);

}  // namespace vesk
