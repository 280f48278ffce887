#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/programs.hpp"
#include "base/system.hpp"
#include "foundation/log.hpp"
#include "platform/codesign.hpp"
#include "support/scratch_home.hpp"

namespace vesk::test {

// Code signatures as the tests make them. A folder is signed by the file
// Contents/_CodeSignature/signer inside it; a file by registering its bytes. A
// signature names its identifier and team; it meets a requirement when the
// requirement is the one built from those two.
class FakeSignatures final : public CodeSigning::Validator {
 public:
  struct Signer {
    std::string identifier;
    std::string team;
  };

  // Signs the folder `path` (an application or an image folder).
  static void signFolder(const std::filesystem::path& path, const Signer& signer);
  // Signs every file whose content is `bytes`.
  void signBytes(const std::string& bytes, const Signer& signer);

  bool isCode(const std::filesystem::path& path) const override;
  bool isRequirement(const std::string& text) const override;
  CodeSigning::Validity check(const std::filesystem::path& path, const std::string& requirement,
                              std::uint32_t flags) const override;

  // The flags of every check, in order.
  std::vector<std::uint32_t> flags() const;

 private:
  std::optional<Signer> signerOf(const std::filesystem::path& path) const;

  mutable std::mutex mutex_;
  std::map<std::string, Signer> files_;  // by SHA-256 of the content
  mutable std::vector<std::uint32_t> flags_;
};

// What an application copy in a test image looks like.
struct AppSpec {
  std::optional<std::string> identifier = std::string("ai.zyv.vesk-mac");
  std::optional<std::string> version = std::string("2.300.0");
  std::optional<std::string> source = std::string("new");
  std::optional<std::string> minimum = std::string("13.0");
  std::optional<FakeSignatures::Signer> signer = FakeSignatures::Signer{"ai.zyv.vesk-mac", "K3PQ9ZT7VD"};
  std::string marker = "new";  // the text of Contents/v, to tell copies apart
};

// A scratch home for the file manager, the log and the temporary folder; the
// programs of the update pointed at the recording stand-ins; the fake signatures
// in place. Everything is put back at the end.
class UpdateFixture : public ::testing::Test {
 protected:
  UpdateFixture();
  ~UpdateFixture() override;

 public:
  static std::string read(const std::filesystem::path& path);
  static void write(const std::filesystem::path& path, const std::string& text);

 protected:
  const std::filesystem::path& home() const { return home_.path(); }
  std::filesystem::path tmp() const { return home() / "tmp"; }
  std::filesystem::path logFile() const { return home() / "Vesk.log"; }
  // The lines of the application log, without their time stamps.
  std::vector<std::string> logLines() const;
  // The calls the stand-ins recorded, as "program ARGS".
  std::vector<std::string> programCalls() const;
  std::vector<std::string> programCalls(const std::string& program) const;
  void clearProgramCalls() const;

  // An application bundle at `path` as `spec` says.
  static void makeApp(const std::filesystem::path& path, const AppSpec& spec = {});
  // A disk image folder holding Vesk.app (unless `app` is nothing), signed as an image.
  static std::filesystem::path makeImageFolder(const std::filesystem::path& path,
                                               const std::optional<AppSpec>& app = AppSpec{});
  // The same image as a tar archive's bytes, and `signatures` told of them.
  std::string makeImageBytes(const std::optional<AppSpec>& app = AppSpec{});

  std::shared_ptr<FakeSignatures> signatures = std::make_shared<FakeSignatures>();

 private:
  ScratchHome home_;
  vesk::testing_only::ScopedProgram hdiutil_{Program::hdiutil, VESK_TEST_BIN "/hdiutil"};
  vesk::testing_only::ScopedProgram spctl_{Program::spctl, VESK_TEST_BIN "/spctl"};
  vesk::testing_only::ScopedProgram ditto_{Program::ditto, VESK_TEST_BIN "/ditto"};
  vesk::testing_only::ScopedProgram xattr_{Program::xattr, VESK_TEST_BIN "/xattr"};
  vesk::testing_only::ScopedProgram open_{Program::open, VESK_TEST_BIN "/open"};
  CodeSigning::testing_only::ScopedValidator validator_{signatures};
  std::optional<std::string> oldTmp_;
  std::optional<testing_only::ScopedFileManagerHome> homeScope_;
  std::optional<testing_only::ScopedLogFile> logged_;
};

// Sets or clears the immutable attribute: the one refusal that also binds root.
// False when this file system or this process can't.
bool setImmutable(const std::filesystem::path& path, bool on);

}  // namespace vesk::test
