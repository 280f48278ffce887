/*
 * Checks what has to hold before a downloaded image's application may be used: its digest, its
 * signature, Gatekeeper's verdict and the identity in its Info.plist. The later tests run the
 * whole of stage(), which checks the image, attaches it to a temporary mount folder, copies the
 * application out, checks the copy and detaches the image. Failures are forced at one step after
 * another, and the recorded program calls show how far staging got. Whatever the outcome, no mount
 * folder may remain.
 */
#include "core/update_verify.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/errors.hpp"
#include "base/programs.hpp"
#include "base/sha256.hpp"
#include "core/installer.hpp"
#include "core/update_policy.hpp"
#include "platform/codesign.hpp"
#include "update_fixture.hpp"

namespace vesk {
namespace {
namespace fs = std::filesystem;
using test::AppSpec;
using test::FakeSignatures;

class UpdateVerifyTest : public test::UpdateFixture {
 protected:
  // The sentence an operation throws, or "" when it throws nothing.
  template <class Body>
  static std::string failure(Body body) {
    // Turning the exception into its sentence lets a table state success and failure alike: an
    // empty expected sentence means that the operation passes.
    try {
      body();
    } catch (const std::exception& error) {
      return say(error);
    }
    return "";
  }

  // Mount folders are made directly in the scratch temporary folder with this prefix and a name
  // that differs between runs, so the search goes by prefix.
  bool mountFoldersLeft() const {
    for (const auto& entry : fs::directory_iterator(tmp())) {
      if (entry.path().filename().string().rfind("vesk-update-", 0) == 0) return true;
    }
    return false;
  }

  // The default version and source match those of a default AppSpec, so a default image passes.
  // Size, digest and build stay unset; staging succeeds without them.
  MacAppInfo offer(std::optional<std::string> version = "2.300.0", std::optional<std::string> source = "new") {
    MacAppInfo info;
    info.available = true;
    info.name = "Vesk.dmg";
    info.version = std::move(version);
    info.source = std::move(source);
    return info;
  }
};

TEST_F(UpdateVerifyTest, DigestOfAFileIsItsLowerCaseSha256ReadInPieces) {
  write(home() / "empty", "");
  EXPECT_EQ(UpdateVerify::sha256(home() / "empty"), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  write(home() / "abc", "abc");
  EXPECT_EQ(UpdateVerify::sha256(home() / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // Across the edges of the 1 MiB pieces.
  for (std::size_t size :
       {UpdateVerify::DIGEST_PIECE - 1, UpdateVerify::DIGEST_PIECE, 2 * UpdateVerify::DIGEST_PIECE + 7}) {
    // The sizes end one byte short of a piece, exactly on its edge, and 7 bytes into a third
    // piece. The expected digest is taken over all the bytes at once, so a piece lost or counted
    // twice would show.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 31 + 7);
    write(home() / "big", bytes);
    EXPECT_EQ(UpdateVerify::sha256(home() / "big"), Sha256::hex(bytes)) << size;
  }
}

TEST_F(UpdateVerifyTest, DigestOfAMissingFileThrowsTheSystemsError) {
  // A missing file must not pass for an empty one, which has a valid digest of its own.
  EXPECT_THROW(UpdateVerify::sha256(home() / "nothing"), SystemError);
}

TEST_F(UpdateVerifyTest, WithoutAnInjectedValidatorNothingIsSignedCode) {
  // This takes the place of the fixture's fake signatures. The application below does carry a fake
  // signature, so the refusal comes from the missing validator alone.
  CodeSigning::testing_only::ScopedValidator release(nullptr);
  const fs::path app = home() / "Vesk.app";
  makeApp(app);
  EXPECT_EQ(UpdateVerify::signatureProblem(app, APP_REQUIREMENT), "not signed code");
}

TEST_F(UpdateVerifyTest, SignatureProblems) {
  const fs::path good = home() / "good/Vesk.app";
  makeApp(good);
  EXPECT_EQ(UpdateVerify::signatureProblem(good, APP_REQUIREMENT), std::nullopt);
  EXPECT_EQ(signatures->flags().back(), 0x19u);

  const fs::path unsigned_ = home() / "unsigned/Vesk.app";
  AppSpec bare;
  bare.signer = std::nullopt;
  makeApp(unsigned_, bare);
  EXPECT_EQ(UpdateVerify::signatureProblem(unsigned_, APP_REQUIREMENT), "not signed code");

  const fs::path otherTeam = home() / "team/Vesk.app";
  AppSpec foreign;
  // The identifier is right and only the team differs, so the refusal rests on the team.
  foreign.signer = FakeSignatures::Signer{BUNDLE_ID, "AAAAAAAAAA"};
  makeApp(otherTeam, foreign);
  EXPECT_EQ(UpdateVerify::signatureProblem(otherTeam, APP_REQUIREMENT),
            "its signature isn't Falvorn Inc.'s (code failed to satisfy specified code requirement(s))");

  // The bundle's signature is good; a requirement that can't be read is reported as a problem of
  // its own.
  EXPECT_EQ(UpdateVerify::signatureProblem(good, "identifier x"), "a bad requirement");
  // The application's signature does not pass for the image's requirement.
  EXPECT_EQ(UpdateVerify::signatureProblem(good, DMG_REQUIREMENT),
            "its signature isn't Falvorn Inc.'s (code failed to satisfy specified code requirement(s))");
}

TEST_F(UpdateVerifyTest, AValidationWithoutAnErrorObjectQuotesItsStatus) {
  // Says yes to the first two questions, so that the result of check() is what decides. With no
  // error text in that result, the sentence falls back on the status number.
  class Refusing final : public CodeSigning::Validator {
    bool isCode(const fs::path&) const override { return true; }
    bool isRequirement(const std::string&) const override { return true; }
    CodeSigning::Validity check(const fs::path&, const std::string&, std::uint32_t) const override {
      return {-67050, std::nullopt};
    }
  };
  CodeSigning::testing_only::ScopedValidator refusing(std::make_shared<Refusing>());
  EXPECT_EQ(UpdateVerify::signatureProblem(home(), APP_REQUIREMENT),
            "its signature isn't Falvorn Inc.'s (error -67050)");
}

TEST_F(UpdateVerifyTest, GatekeeperIsAskedWithTheContextOnlyForImages) {
  const fs::path dmg = home() / "Vesk.dmg";
  write(dmg, "image");
  EXPECT_EQ(UpdateVerify::gatekeeperProblem(dmg, "open"), std::nullopt);
  EXPECT_EQ(UpdateVerify::gatekeeperProblem(home(), "execute"), std::nullopt);
  EXPECT_EQ(programCalls("spctl"),
            (std::vector<std::string>{
                "spctl --assess --type open --verbose=2 --context context:primary-signature " + dmg.string(),
                "spctl --assess --type execute --verbose=2 " + home().string()}));
}

TEST_F(UpdateVerifyTest, GatekeeperProblems) {
  const fs::path item = home() / "Vesk.dmg";
  write(item, "image");

  write(item.string() + ".spctl", item.string() + ": rejected\nsource=no usable signature\n");
  EXPECT_EQ(UpdateVerify::gatekeeperProblem(item, "open"),
            "Gatekeeper doesn't take it as notarized: " + item.string() + ": rejected\nsource=no usable signature\n");

  // Accepted, but not as notarized software.
  write(item.string() + ".spctl", item.string() + ": accepted\nsource=Developer ID\n");
  EXPECT_EQ(UpdateVerify::gatekeeperProblem(item, "open"),
            "Gatekeeper doesn't take it as notarized: " + item.string() + ": accepted\nsource=Developer ID\n");

  // Only the first 200 characters are quoted.
  write(item.string() + ".spctl", std::string(150, 'a') + std::string(100, 'b'));
  EXPECT_EQ(UpdateVerify::gatekeeperProblem(item, "open"),
            "Gatekeeper doesn't take it as notarized: " + std::string(150, 'a') + std::string(50, 'b'));

  // No spctl at all (as on Linux): nothing is accepted.
  testing_only::ScopedProgram noSpctl(Program::spctl, (home() / "no-spctl").string());
  EXPECT_EQ(UpdateVerify::gatekeeperProblem(home(), "execute"), "Gatekeeper doesn't take it as notarized: ");
}

TEST_F(UpdateVerifyTest, CheckAppFailures) {
  struct Case {
    const char* name;
    // A std::function rather than a function pointer, because one case captures thisMac.
    std::function<void(AppSpec&)> change;
    // Nothing here means that the value isn't compared, so a bundle with another version, or with
    // no source at all, passes.
    std::optional<std::string> version, source;
    std::string sentence;
  };
  const std::string thisMac = macOSVersion();
  // Each case departs from a good bundle in one respect. The identity cases keep a valid
  // signature, which lets them get past the signature check to the comparison they are meant for.
  // A minimum equal to this system's version is accepted, and a missing minimum sets no limit.
  const std::vector<Case> cases = {
      {"good", [](AppSpec&) {}, "2.300.0", "new", ""},
      {"unsigned", [](AppSpec& a) { a.signer = std::nullopt; }, "2.300.0", "new", "the app: not signed code"},
      {"signed as someone else",
       [](AppSpec& a) {
         // Only the signature changes; Info.plist still has the right identifier. The refusal
         // therefore comes from the signature, with "the app: " in front.
         a.signer = FakeSignatures::Signer{"com.other.app", TEAM_ID};
       },
       "2.300.0", "new",
       "the app: its signature isn't Falvorn Inc.'s (code failed to satisfy specified code requirement(s))"},
      {"another identifier", [](AppSpec& a) { a.identifier = "com.other.app"; }, "2.300.0", "new", "not Vesk"},
      {"no identifier", [](AppSpec& a) { a.identifier = std::nullopt; }, "2.300.0", "new", "not Vesk"},
      {"another version", [](AppSpec& a) { a.version = "2.299.0"; }, "2.300.0", "new",
       "its version isn't the one the server named"},
      {"no version", [](AppSpec& a) { a.version = std::nullopt; }, "2.300.0", "new",
       "its version isn't the one the server named"},
      {"version not asked", [](AppSpec& a) { a.version = "2.299.0"; }, std::nullopt, "new", ""},
      {"another build", [](AppSpec& a) { a.source = "old"; }, "2.300.0", "new",
       "its build isn't the one the server named"},
      {"build not asked", [](AppSpec& a) { a.source = std::nullopt; }, "2.300.0", std::nullopt, ""},
      {"newer system", [](AppSpec& a) { a.minimum = "99.0"; }, "2.300.0", "new",
       "it needs macOS 99.0, and this Mac has " + thisMac},
      {"this system", [&](AppSpec& a) { a.minimum = thisMac; }, "2.300.0", "new", ""},
      {"no minimum", [](AppSpec& a) { a.minimum = std::nullopt; }, "2.300.0", "new", ""},
  };
  int serial = 0;
  for (const Case& c : cases) {
    AppSpec spec;
    c.change(spec);
    // A numbered folder for each case lets every bundle be called Vesk.app without seeing files
    // from the case before.
    const fs::path app = home() / std::to_string(++serial) / "Vesk.app";
    makeApp(app, spec);
    EXPECT_EQ(failure([&] { UpdateVerify::checkApp(app, c.version, c.source); }), c.sentence) << c.name;
  }
}

TEST_F(UpdateVerifyTest, CheckAppOfAnAppThatGatekeeperRefuses) {
  const fs::path app = home() / "Vesk.app";
  makeApp(app);
  write(app / ".spctl", "rejected");
  // With neither version nor source to compare, the signature and Gatekeeper are still asked.
  EXPECT_EQ(failure([&] { UpdateVerify::checkApp(app, std::nullopt, std::nullopt); }),
            "the app: Gatekeeper doesn't take it as notarized: rejected");
}

TEST_F(UpdateVerifyTest, CheckAppWithoutAnInfoPlistIsNotVesk) {
  const fs::path app = home() / "Vesk.app";
  makeApp(app);
  // The fake signature depends only on its signer file, so it stays valid and the check gets as
  // far as the missing identifier.
  fs::remove(app / "Contents/Info.plist");
  EXPECT_EQ(failure([&] { UpdateVerify::checkApp(app, std::nullopt, std::nullopt); }), "not Vesk");
}

TEST_F(UpdateVerifyTest, StageCopiesTheCheckedAppOutOfTheImageAndDetachesIt) {
  const fs::path dmg = makeImageFolder(home() / "image");
  const fs::path dir = home() / "staged";
  // Staging must clear its folder first, or files from an earlier run would lie beside the new
  // copy.
  write(dir / "stale", "from an earlier staging");

  fs::path copy = UpdateVerify::stage(dmg, offer(), dir);

  EXPECT_EQ(copy, dir / "Vesk.app");
  EXPECT_EQ(read(copy / "Contents/v"), "new");
  EXPECT_FALSE(fs::exists(dir / "stale"));
  EXPECT_FALSE(mountFoldersLeft());
  std::vector<std::string> calls = programCalls();
  // One call for each step: Gatekeeper on the image, attach, copy, Gatekeeper on the copy, detach.
  // The size is asserted first because the lines below index into the list.
  ASSERT_EQ(calls.size(), 5u) << testing::PrintToString(calls);
  EXPECT_EQ(calls[0].rfind("spctl --assess --type open", 0), 0u);
  const std::string attach = "hdiutil attach -nobrowse -readonly -noautoopen -noverify -mountpoint ";
  ASSERT_EQ(calls[1].rfind(attach, 0), 0u);
  // The mount folder's name isn't known beforehand, so it is cut out of the recorded call: what
  // follows the fixed beginning, less the image path and one space. With 7 characters left and an
  // image path of 2, the mount path has 7 - 2 - 1 = 4.
  const std::string mount = calls[1].substr(attach.size(), calls[1].size() - attach.size() - dmg.string().size() - 1);
  EXPECT_EQ(fs::path(mount).parent_path(), tmp());
  // The cut above went by length alone; putting the line together again proves that it really
  // ended with the image path.
  EXPECT_EQ(calls[1], attach + mount + " " + dmg.string());
  EXPECT_EQ(calls[2], "ditto " + mount + "/Vesk.app " + copy.string());
  // Gatekeeper is asked about the copy, not the application in the mounted image, because the copy
  // is what gets installed.
  EXPECT_EQ(calls[3].rfind("spctl --assess --type execute --verbose=2 " + copy.string(), 0), 0u);
  EXPECT_EQ(calls[4], "hdiutil detach " + mount + " -force");
  EXPECT_FALSE(fs::exists(mount));
}

TEST_F(UpdateVerifyTest, StageTakesAnImageArchiveToo) {
  const fs::path dmg = home() / "Vesk.dmg";
  // makeImageBytes also registers the bytes as signed. The signature is found by the content's
  // hash, so the file has to hold exactly these bytes.
  write(dmg, makeImageBytes());
  EXPECT_EQ(read(UpdateVerify::stage(dmg, offer(), home() / "staged") / "Contents/v"), "new");
  EXPECT_FALSE(mountFoldersLeft());
}

TEST_F(UpdateVerifyTest, AnImageWithoutVeskAppIsDetachedAndItsMountFolderRemoved) {
  const fs::path dmg = makeImageFolder(home() / "image", std::nullopt);
  // Another application in the image must not be taken in place of the expected one.
  write(dmg / "Other.app/Contents/v", "x");
  EXPECT_EQ(failure([&] { UpdateVerify::stage(dmg, offer(), home() / "staged"); }), "the DMG holds no Vesk.app");
  // Two calls, attach and detach: the image is released although there was nothing to copy.
  EXPECT_EQ(programCalls("hdiutil").size(), 2u);
  EXPECT_EQ(programCalls("hdiutil").back().rfind("hdiutil detach ", 0), 0u);
  EXPECT_FALSE(mountFoldersLeft());
  EXPECT_TRUE(programCalls("ditto").empty());
}

TEST_F(UpdateVerifyTest, TheImageIsCheckedBeforeAnythingIsMounted) {
  const fs::path unsignedImage = home() / "unsigned";
  fs::create_directories(unsignedImage / "Vesk.app");
  EXPECT_EQ(failure([&] { UpdateVerify::stage(unsignedImage, offer(), home() / "staged"); }),
            "the DMG: not signed code");

  // Signed, but as the application rather than as its disk image.
  const fs::path appSigned = home() / "app-signed";
  makeApp(appSigned / "Vesk.app");
  // The signer has the right team but the application's identifier, without the ".dmg" that the
  // image's requirement asks for.
  FakeSignatures::signFolder(appSigned, {BUNDLE_ID, TEAM_ID});
  EXPECT_EQ(failure([&] { UpdateVerify::stage(appSigned, offer(), home() / "staged"); }),
            "the DMG: its signature isn't Falvorn Inc.'s (code failed to satisfy specified code requirement(s))");

  const fs::path refused = makeImageFolder(home() / "refused");
  write(refused.string() + ".spctl", "refused: rejected");
  EXPECT_EQ(failure([&] { UpdateVerify::stage(refused, offer(), home() / "staged"); }),
            "the DMG: Gatekeeper doesn't take it as notarized: refused: rejected");

  // This covers all three refusals above: none got as far as attaching, and the staging folder
  // wasn't even created.
  EXPECT_TRUE(programCalls("hdiutil").empty());
  EXPECT_FALSE(fs::exists(home() / "staged"));
}

TEST_F(UpdateVerifyTest, AnImageThatWontAttachFailsWithHdiutilsSentence) {
  const fs::path dmg = home() / "Vesk.dmg";
  write(dmg, "not an image at all");
  // The bytes are registered as signed, so the image passes its checks and attaching is the first
  // step to fail.
  signatures->signBytes("not an image at all", {std::string(BUNDLE_ID) + ".dmg", TEAM_ID});
  try {
    UpdateVerify::stage(dmg, offer(), home() / "staged");
    FAIL() << "attached";
  } catch (const InstallError& error) {
    EXPECT_EQ(error.description(), "hdiutil failed: hdiutil: attach failed - image not recognized\n");
  }
  EXPECT_EQ(programCalls("hdiutil").size(), 1u);  // nothing attached, nothing to detach
  EXPECT_FALSE(mountFoldersLeft());
}

TEST_F(UpdateVerifyTest, WithoutHdiutilStagingFailsWithTheSystemsError) {
  testing_only::ScopedProgram noHdiutil(Program::hdiutil, (home() / "no-hdiutil").string());
  const fs::path dmg = makeImageFolder(home() / "image");
  // SystemError means that the program couldn't be started; one that ran and failed gives
  // InstallError, as in the test before.
  EXPECT_THROW(UpdateVerify::stage(dmg, offer(), home() / "staged"), SystemError);
  EXPECT_FALSE(mountFoldersLeft());
}

TEST_F(UpdateVerifyTest, ACopyThatFailsItsChecksStillDetachesTheImage) {
  AppSpec older;
  // The image itself is in order; the wrong version is found only in the copy, when the image is
  // already attached.
  older.version = "2.299.0";
  const fs::path dmg = makeImageFolder(home() / "image", older);
  EXPECT_EQ(failure([&] { UpdateVerify::stage(dmg, offer(), home() / "staged"); }),
            "its version isn't the one the server named");
  // The last hdiutil call has to be the detach, even though the exception comes from a later
  // check.
  EXPECT_EQ(programCalls("hdiutil").back().rfind("hdiutil detach ", 0), 0u);
  EXPECT_FALSE(mountFoldersLeft());
  // Without a version to compare, as the command line checks, the same image passes.
  EXPECT_NO_THROW(UpdateVerify::stage(dmg, offer(std::nullopt, std::nullopt), home() / "staged"));
}

TEST_F(UpdateVerifyTest, AFailedCopyFailsWithDittosSentence) {
  testing_only::ScopedProgram failingDitto(Program::ditto, std::string(VESK_TEST_BIN) + "/ditto-failing");
  const fs::path dmg = makeImageFolder(home() / "image");
  const fs::path dir = home() / "staged";
  EXPECT_EQ(failure([&] { UpdateVerify::stage(dmg, offer(), dir); }),
            "ditto-failing failed: ditto: " + (dir / "Vesk.app").string() + ": Permission denied\n");
  EXPECT_FALSE(mountFoldersLeft());
}

// The failure names the program by its file name, here the stand-in's.
TEST_F(UpdateVerifyTest, RunQuotesAtMostThreeHundredCharactersOfAFailure) {
  const fs::path noisy = home() / "noisy";
  // The format pads 0 to 400 digits, more than the 300 that an error quotes, and the exit status
  // makes the run count as failed.
  write(noisy, "#!/bin/sh\nprintf '%0400d' 0\nexit 3\n");
  // The file is written as plain text and needs the execute permission before it can stand in for
  // a program.
  fs::permissions(noisy, fs::perms::owner_all);
  testing_only::ScopedProgram noisyDitto(Program::ditto, noisy.string());
  EXPECT_EQ(failure([] { UpdateVerify::run(Program::ditto, {}); }), "noisy failed: " + std::string(300, '0'));
  // With false as the last argument a failing exit status doesn't throw, and the output comes back
  // whole: all 400 characters, since the limit applies to the error sentence only.
  EXPECT_EQ(UpdateVerify::run(Program::ditto, {}, false), std::string(400, '0'));
}

}  // namespace
}  // namespace vesk
