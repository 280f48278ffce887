#pragma once

#include <string>

#include "foundation/wire_records.hpp"

// The names the self-test's cases share, each chosen once here and standing for
// the same text in every check.
namespace vesk::SelfTest {

// The default server's host, a registrable domain of two labels.
const std::string& H();
// The origin of a vault page under the default server's host.
const std::string& V();
// This build's passkey site: the host its associated-domains entitlement names.
const std::string& P();
// The registrable domain under which P lies.
const std::string& S();
// A person's first name.
const std::string& N();

// An offered build of the given version, source and file name whose size, digest
// and build are shaped as an update offer must be, so that only these three decide.
MacAppInfo info(const std::string& version, const std::string& source, const std::string& name);

}  // namespace vesk::SelfTest
