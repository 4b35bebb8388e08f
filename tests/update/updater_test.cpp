// The check and the download against an update service on 127.0.0.1, with a key pair made by this run. Every
// failed download must leave the executable as it was and no file of its own behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json/object.hpp>
#include <boost/json/serialize.hpp>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "error/app_error.hpp"
#include "support/run.hpp"
#include "support/test_servers.hpp"
#include "support/update_server.hpp"
#include "support/update_signing.hpp"
#include "update/manifest.hpp"
#include "update/updater.hpp"

namespace qm::update {
namespace {

namespace fs = std::filesystem;
namespace json = boost::json;
using test::ServedFile;
using test::TestSigningKey;
using test::UpdateServer;

// Runs check_for_update and download_and_install against a local https server. Service publishes a
// program and a manifest that points to it, the check turns the manifest into an Update, and
// install downloads what that Update names, verifies it and puts it over the executable in a
// temporary InstallFolder. The order is publish, check, install, because the Update carries the
// url and signature as they stood when it was checked. Failed checks and installs are mostly told
// apart by their displayed error, and failed installs must also leave the folder unchanged.
constexpr std::string_view manifest_path = "/updates/latest.json";

// Trusts the test certificate and answers every environment lookup with nothing, so variables set
// on the machine cannot change a fetch. The time limits are generous so that a slow machine does
// not fail a good download; tests about time-outs shorten the one they need.
FetchOptions test_options() {
  FetchOptions options;
  options.ca_pem = test::test_certificate().cert_pem;
  options.environment = [](std::string_view) { return std::optional<std::string>(); };
  options.connect_timeout = std::chrono::seconds(5);
  options.check_timeout = std::chrono::seconds(10);
  options.stall_timeout = std::chrono::seconds(10);
  return options;
}

// The entry is filed under current_platform(), so the check finds it on whatever platform the
// tests run. Url and signature are written unchecked, which lets a test publish a bad one, and
// serialize escapes the line breaks inside a signature.
std::string manifest_text(std::string_view version, std::string_view url, std::string_view signature) {
  json::object platform{{"url", url}, {"signature", signature}};
  json::object manifest{{"version", version},
                        {"notes", "What changed"},
                        {"date", "2026-12-01T00:00:00Z"},
                        {"platforms", json::object{{std::string(current_platform()), platform}}}};
  return json::serialize(manifest);
}

// A file that cannot be opened reads as an empty text, so a missing executable shows up as a
// failed comparison with its expected content.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A folder holding a stand-in for the running executable.
struct InstallFolder {
  fs::path folder;
  fs::path executable;
  static constexpr std::string_view old_program = "#!/bin/sh\necho old\n";

  InstallFolder() {
    // mkdtemp replaces the X characters in place, hence the writable string, and makes a folder
    // with a new name, so runs side by side do not share one.
    std::string pattern = (fs::temp_directory_path() / "qm-update-test-XXXXXX").string();
    folder = ::mkdtemp(pattern.data());
    executable = folder / "quillmarsh";
    std::ofstream(executable, std::ios::binary) << old_program;
    // Set outright because the mode of a new file depends on the umask, and a test compares the
    // replaced executable with 0755.
    fs::permissions(executable, fs::perms(0755));
  }
  ~InstallFolder() {
    std::error_code ec;
    // One test takes write permission off the folder, and without it the entries could not be
    // removed. Both calls use the error code form because an exception must not leave a
    // destructor.
    fs::permissions(folder, fs::perms(0755), ec);
    fs::remove_all(folder, ec);
  }
  // The order of a directory listing is unspecified, which does not matter to callers that expect
  // a single name.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    return names;
  }
  void expect_untouched() const {
    EXPECT_EQ(read_file(executable), old_program);
    EXPECT_EQ(entries(), std::vector<std::string>{"quillmarsh"}) << "the staged file was left behind";
  }
};

struct Service {
  TestSigningKey key;
  UpdateServer server;
  ServiceConfig config() const { return {server.url(std::string(manifest_path)), key.public_key_base64()}; }
  // The signature is passed apart from the program so that the two can be made to disagree.
  // `length` says how the program's size is announced and does not affect the manifest. Publishing
  // a version again replaces both answers, which the loops below rely on.
  void publish(std::string_view version, const std::string& program, const std::string& signature,
               ServedFile::Length length = ServedFile::Length::announced) {
    server.put("/files/quillmarsh-" + std::string(version), ServedFile{.body = program, .length = length});
    server.put(
        std::string(manifest_path),
        ServedFile{.body = manifest_text(version, server.url("/files/quillmarsh-" + std::string(version)), signature)});
  }
  // The result has two levels: the outer one is an error or an answer, and an answer that holds no
  // Update means there is nothing newer. Callers must test `found` before `*found`.
  Result<std::optional<Update>> check(std::string current = "0.2.3", FetchOptions options = test_options()) {
    return test::run(check_for_update(config(), std::move(current), std::move(options)));
  }
};

// `received` adds up the sizes of the pieces and must end at the size of the program; `started`
// counts calls, so a second start would show as 2.
struct Recorded {
  int started = 0;
  std::optional<std::uint64_t> content_length;
  std::uint64_t received = 0;
};

// The callbacks refer to `recorded`, which outlives them because run waits for the result. Counts
// are added to what is already there, so a test that checks them passes a fresh Recorded.
Result<void> install(Service& service, const Update& update, const fs::path& executable, Recorded& recorded,
                     FetchOptions options = test_options()) {
  auto key = parse_public_key(service.key.public_key_base64());
  EXPECT_TRUE(key);
  DownloadProgress progress{
      .started =
          [&recorded](std::optional<std::uint64_t> length) { ++recorded.started, recorded.content_length = length; },
      .received = [&recorded](std::uint64_t length) { recorded.received += length; }};
  return test::run(download_and_install(update, *key, executable, progress, std::move(options)));
}

std::string error_text(const AppError& error) { return display_app_error(error); }

TEST(UpdateCheck, OnlyAStrictlyNewerVersionIsOffered) {
  Service service;
  const std::string program = "new program";
  // The same version, a lower patch, a lower minor and a pre-release of the current version. Each
  // is published with a matching signature, so the version is the one reason not to offer it.
  for (const char* version : {"0.2.3", "0.2.2", "0.1.9", "0.2.3-rc.1"}) {
    service.publish(version, program, service.key.sign(program));
    auto found = service.check("0.2.3");
    ASSERT_TRUE(found) << error_text(found.error());
    EXPECT_FALSE(*found) << version << " was offered over 0.2.3";
  }
  service.publish("0.2.4", program, service.key.sign(program));
  auto found = service.check("0.2.3");
  ASSERT_TRUE(found) << error_text(found.error());
  ASSERT_TRUE(*found);
  EXPECT_EQ((*found)->version, "0.2.4");
  EXPECT_EQ((*found)->current_version, "0.2.3");
  EXPECT_EQ((*found)->notes, "What changed");
  EXPECT_EQ((*found)->date, "2026-12-01T00:00:00Z");
  EXPECT_EQ((*found)->url, service.server.url("/files/quillmarsh-0.2.4"));
  // The program is there to be fetched, so a check that fetched it would have left its path as the
  // last request.
  EXPECT_EQ(service.server.requested().back(), manifest_path) << "the check downloads nothing but the manifest";
}

TEST(UpdateCheck, ANewerVersionForAnotherPlatformOnlyIsNoUpdate) {
  Service service;
  // Written by hand because manifest_text uses the current platform. The signature "s" would be an
  // error if it were read, so a result without one shows that entries for other platforms are left
  // unparsed.
  json::object manifest{
      {"version", "9.0.0"},
      {"platforms", json::object{{"windows-x86_64", json::object{{"url", "https://h/q.msi"}, {"signature", "s"}}}}}};
  service.server.put(std::string(manifest_path), ServedFile{.body = json::serialize(manifest)});
  auto found = service.check();
  ASSERT_TRUE(found) << error_text(found.error());
  EXPECT_FALSE(*found);
}

TEST(UpdateCheck, FailuresAreErrorsWithTheirReason) {
  Service service;
  struct Case {
    std::string name;
    ServedFile manifest;
    std::string error;
  };
  // Version 1.0.0 is newer than 0.2.3, so the last case gets as far as the signature and shows
  // that the check already parses it, before an Update is handed out.
  const Case cases[] = {
      {"server error", ServedFile{.status = 500, .body = "oops"}, "the update service answered with status 500"},
      {"missing manifest", ServedFile{.status = 404, .body = "gone"}, "the update service answered with status 404"},
      {"not json", ServedFile{.body = "<html>"}, "the update manifest is not JSON"},
      {"unreadable signature", ServedFile{.body = manifest_text("1.0.0", "https://h/q", "junk")},
       "the update signature is not a minisign signature"},
  };
  for (const Case& c : cases) {
    service.server.put(std::string(manifest_path), c.manifest);
    auto found = service.check();
    ASSERT_FALSE(found) << c.name;
    EXPECT_TRUE(error_text(found.error()).starts_with(c.error)) << c.name << ": " << error_text(found.error());
  }
  // A misconfigured key is reported by the check already, before anything is fetched.
  ServiceConfig broken{service.server.url(std::string(manifest_path)), "not a key!"};
  // Counted before the call and compared after it, since the server has kept the requests of the
  // cases above.
  std::size_t requests = service.server.requested().size();
  auto found = test::run(check_for_update(broken, "0.2.3", test_options()));
  ASSERT_FALSE(found);
  EXPECT_EQ(error_text(found.error()), "the update public key is not base64 text");
  EXPECT_EQ(service.server.requested().size(), requests);
}

TEST(UpdateCheck, UnreachableAndSilentServicesFailWithinTheirTimeOuts) {
  TestSigningKey key;
  int closed_port = 0;
  {
    // A port that was listening a moment ago and is now closed refuses the connection at once,
    // without waiting for a time-out.
    UpdateServer gone;  // its port is closed once it is gone
    closed_port = gone.port();
  }
  auto found = test::run(check_for_update(
      {"https://127.0.0.1:" + std::to_string(closed_port) + "/updates/latest.json", key.public_key_base64()}, "0.2.3",
      test_options()));
  ASSERT_FALSE(found);
  EXPECT_NE(error_text(found.error()).find("Connection refused"), std::string::npos) << error_text(found.error());

  test::SilentListener silent;  // accepts and never completes the TLS handshake
  FetchOptions options = test_options();
  // The connection itself succeeds, so the connect limit has to cover the TLS handshake as well.
  // The whole check may take 10 seconds, so ending in under 5 shows that the 300 ms limit was the
  // one that stopped it.
  options.connect_timeout = std::chrono::milliseconds(300);
  auto started = std::chrono::steady_clock::now();
  found = test::run(check_for_update(
      {"https://127.0.0.1:" + std::to_string(silent.port()) + "/updates/latest.json", key.public_key_base64()}, "0.2.3",
      options));
  ASSERT_FALSE(found);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << error_text(found.error());

  // The limits now change places: connecting may take 30 seconds, so the limit for the whole check
  // has to end it, and the message names its 300 ms.
  options.connect_timeout = std::chrono::seconds(30);
  options.check_timeout = std::chrono::milliseconds(300);
  found = test::run(check_for_update(
      {"https://127.0.0.1:" + std::to_string(silent.port()) + "/updates/latest.json", key.public_key_base64()}, "0.2.3",
      options));
  ASSERT_FALSE(found);
  EXPECT_EQ(error_text(found.error()), "the update service did not answer within 300 ms");
}

TEST(UpdateCheck, TheServiceMustProveItsIdentity) {
  Service service;
  // The version is newer and the signature matches, which leaves the certificate as the reason for
  // the refusal.
  service.publish("0.2.4", "p", service.key.sign("p"));
  FetchOptions options = test_options();
  options.ca_pem.reset();  // the system's trust store does not know the test certificate
  auto found = service.check("0.2.3", options);
  ASSERT_FALSE(found);
  EXPECT_NE(error_text(found.error()).find("certificate verify failed"), std::string::npos)
      << error_text(found.error());
}

// GoogleTest makes a new fixture object for each test, so every one starts with its own key,
// server and folder with the old executable.
class UpdateInstall : public ::testing::Test {
 protected:
  // Publishes 0.2.4 and checks from 0.2.3, so the Update has passed through the manifest as it
  // would in use. If the check fails, the failure is recorded and an empty Update is returned in
  // place of dereferencing nothing.
  Update offered(const std::string& program, const std::string& signature,
                 ServedFile::Length length = ServedFile::Length::announced) {
    service.publish("0.2.4", program, signature, length);
    auto found = service.check();
    EXPECT_TRUE(found && *found);
    return found && *found ? **found : Update{};
  }

  Service service;
  InstallFolder folder;
  Recorded recorded;
};

TEST_F(UpdateInstall, AVerifiedDownloadReplacesTheExecutableKeepingItsPermissions) {
  const std::string program = "#!/bin/sh\necho new\n" + std::string(300000, '#');  // several chunks
  // With an announced length the progress callback can be told the size; without one it gets no
  // value, and the byte count alone must still match.
  for (auto length : {ServedFile::Length::announced, ServedFile::Length::none}) {
    Recorded seen;
    auto done = install(service, offered(program, service.key.sign(program), length), folder.executable, seen);
    ASSERT_TRUE(done) << error_text(done.error());
    EXPECT_EQ(read_file(folder.executable), program);
    // The new file has to take over the mode of the old one, or the program could not be started
    // after an update. The mask limits the comparison to the read, write and execute bits.
    EXPECT_EQ(fs::status(folder.executable).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"quillmarsh"});
    EXPECT_EQ(seen.started, 1);
    EXPECT_EQ(seen.received, program.size());
    if (length == ServedFile::Length::announced) EXPECT_EQ(seen.content_length, program.size());
    else EXPECT_FALSE(seen.content_length) << "no size was announced";
  }
  // The signature over the whole file (not its hash) is accepted as well.
  const std::string again = program + "2";
  auto done =
      install(service, offered(again, service.key.sign(again, {.prehashed = false})), folder.executable, recorded);
  ASSERT_TRUE(done) << error_text(done.error());
  // The added "2" makes this file differ from the one installed by the loop, so equal content
  // proves another replacement.
  EXPECT_EQ(read_file(folder.executable), again);
}

TEST_F(UpdateInstall, EveryFailureLeavesTheExecutableAndNoStagedFile) {
  const std::string program = "#!/bin/sh\necho new\n" + std::string(100000, '#');
  TestSigningKey other;
  struct Case {
    std::string name;
    std::string body;
    std::string signature;
    ServedFile::Length length;
    std::uint64_t limit;
    std::string error;
  };
  // The program is 100019 bytes long, under the usual limit of 1 << 20 and over 50000. An
  // announced size can be refused before the body is read, but an unannounced one has to be
  // counted as it arrives and stopped midway. The overstated length makes the body end before the
  // announced size is reached.
  const Case cases[] = {
      {"bad signature", program + "tampered", service.key.sign(program), ServedFile::Length::announced, 1 << 20,
       "the update signature does not match the download"},
      {"wrong key id", program, other.sign(program), ServedFile::Length::announced, 1 << 20,
       "the update signature was made with another key"},
      {"announced oversize", program, service.key.sign(program), ServedFile::Length::announced, 50000,
       "the update is larger than 50000 bytes"},
      {"unannounced oversize", program, service.key.sign(program), ServedFile::Length::none, 50000,
       "the update is larger than 50000 bytes"},
      {"cut download", program, service.key.sign(program), ServedFile::Length::overstated, 1 << 20,
       "Error reading update stream"},
  };
  // All cases use the same folder, and it is checked after each one, so a leftover file is
  // reported under the case that made it.
  for (const Case& c : cases) {
    Update update = offered(c.body, c.signature, c.length);
    FetchOptions options = test_options();
    options.download_limit = c.limit;
    auto done = install(service, update, folder.executable, recorded, options);
    ASSERT_FALSE(done) << c.name;
    EXPECT_TRUE(error_text(done.error()).starts_with(c.error)) << c.name << ": " << error_text(done.error());
    folder.expect_untouched();
  }
  // A download whose address answers with an error.
  Update update = offered(program, service.key.sign(program));
  // Changed after the check, so version and signature stay good and the missing file is what
  // fails. The error text is not compared here; what counts is the failure and the unchanged
  // folder.
  update.url = service.server.url("/files/missing");
  auto done = install(service, update, folder.executable, recorded);
  ASSERT_FALSE(done);
  folder.expect_untouched();
}

// Runs `body` in a child process as an unprivileged user (the tests may run as root, whom no folder permission
// stops); the child's exit status is the result.
int as_unprivileged_user(const std::function<int()>& body) {
  pid_t child = ::fork();
  if (child == 0) {
    // The group goes first, because a process that has given up root may no longer change it. Exit
    // status 90 says the switch failed. _exit ends the child without returning into the test,
    // where its copy of the InstallFolder would remove the folder the parent still uses.
    if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // 91 stands for a child that did not exit by itself, such as one ended by a signal; the other
  // values are those of `body`, or 90 from above.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 91;
}

TEST_F(UpdateInstall, AnExecutableInAFolderThatCannotBeWrittenIsLeftToThePackageManager) {
  const std::string program = "new";
  Update update = offered(program, service.key.sign(program));
  // mkdtemp makes the folder private to its owner. 0555 takes write permission from everyone but
  // lets the other user of the child read and enter it, so the missing write permission is what
  // stops the update.
  fs::permissions(folder.folder, fs::perms(0555));
  auto key = parse_public_key(service.key.public_key_base64());
  ASSERT_TRUE(key);
  const std::string expected = package_manager_text(folder.folder);
  EXPECT_EQ(expected, "this copy of Quillmarsh cannot update itself because its folder " + folder.folder.string() +
                          " is not writable; update it through your system's package manager");
  // The child refuses before any connection, on a loop of its own (the runtime's threads are not forked).
  int status = as_unprivileged_user([&] {
    // use_future starts the work on this loop and run returns once it has finished, so get does
    // not block. An exception from the coroutine would be thrown again by get.
    boost::asio::io_context io;
    auto result = boost::asio::co_spawn(io, download_and_install(update, *key, folder.executable, {}, test_options()),
                                        boost::asio::use_future);
    io.run();
    auto done = result.get();
    if (done) return 1;
    return display_app_error(done.error()) == expected ? 0 : 2;
  });
  EXPECT_EQ(status, 0) << "1: installed, 2: another error";
  // The server belongs to the parent, so a download by the child would be in this list. The last
  // entry is still the manifest request made by `offered`.
  EXPECT_TRUE(service.server.requested().back() == manifest_path) << "nothing was downloaded";
  folder.expect_untouched();
}

}  // namespace
}  // namespace qm::update
