#pragma once

#include <string>

namespace vesk::test {

// A part of a test that runs in a process of its own, a fresh copy of the test
// binary (inside a D-Bus session of its own, or running the application's own
// loop). It is no test: a run never lists it, so never reports it skipped. The
// binary's main runs it in place of the tests when started with
// childArgument(name); the exit status says whether its checks held (0) or not (1).
using ChildBody = void (*)();
bool registerChild(const char* name, ChildBody body);

// The first argument that makes the test binary run the child `name`.
std::string childArgument(const std::string& name);

// Runs the child the arguments name and gives the exit status; -1 when they name
// none, so the tests run.
int runChildIfAsked(int argc, char** argv);

}  // namespace vesk::test

// Defines the child `name`: VESK_TEST_CHILD(KeyringLocked) { ...checks... }
#define VESK_TEST_CHILD(name)                                    \
  void veskTestChild_##name();                                   \
  [[maybe_unused]] const bool veskTestChildRegistered_##name =   \
      ::vesk::test::registerChild(#name, &veskTestChild_##name); \
  void veskTestChild_##name()
