/*
 * Exercises bounded reading of regular files and atomic replacement of a file, both against real
 * temporary folders on disk. The reader cases cover what is accepted up to the size limit and then
 * what is refused by file type or absence. The writer cases compare text, permission bits and the
 * number of folder entries after success and after failure. write_file_atomically returns an error
 * value that is true on failure, so ASSERT_FALSE on it means the write succeeded.
 */
#include "state/file_io.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "state/temp_folder.hpp"

namespace qm {
namespace {

// The limit is inclusive: 1000 bytes pass with a limit of 1000, and with 999 the same file is an
// error rather than a text cut short.
TEST(ReadRegularFile, ReadsWholeFilesUpToTheLimit) {
  test::TempFolder dir;
  const auto exact = dir.write("exact", std::string(1000, 'x'));
  auto read = read_regular_file(exact, 1000);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(read->size(), 1000u);

  auto over = read_regular_file(exact, 999);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "file is larger than 999 bytes");

  auto empty = read_regular_file(dir.write("empty", ""), 10);
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, "");
}

TEST(ReadRegularFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
  test::TempFolder dir;
  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // No writer ever opens the FIFO: a blocking open or read would hang this test.
  auto from_fifo = read_regular_file(fifo, 1 << 20);
  ASSERT_FALSE(from_fifo.has_value());
  EXPECT_EQ(from_fifo.error().message, "not a regular file");

  // A read of /dev/zero never reaches an end of file, so the file type has to decide.
  auto from_device = read_regular_file("/dev/zero", 1 << 20);
  ASSERT_FALSE(from_device.has_value());
  EXPECT_EQ(from_device.error().message, "not a regular file");

  auto from_folder = read_regular_file(dir.path(), 1 << 20);
  ASSERT_FALSE(from_folder.has_value());
  EXPECT_EQ(from_folder.error().code, std::errc::is_a_directory);

  auto missing = read_regular_file(dir / "missing", 1 << 20);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().code, std::errc::no_such_file_or_directory);
}

// The mask drops the file type bits, so the result compares directly with an octal mode. A failed
// stat is a non-fatal failure and yields 0, because st starts zeroed.
mode_t mode_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

TEST(WriteFileAtomically, CreatesPrivateFoldersAndFile) {
  test::TempFolder dir;
  const auto file = dir / "config" / "com.quillmarsh.app" / "settings.json";
  ASSERT_FALSE(write_file_atomically(file, "first"));
  EXPECT_EQ(test::read_file(file), "first");
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(file.parent_path()), 0700u);
  EXPECT_EQ(mode_of(file.parent_path().parent_path()), 0700u);

  // Replacing leaves exactly the new text and no temporary file behind.
  ASSERT_FALSE(write_file_atomically(file, "second, longer"));
  EXPECT_EQ(test::read_file(file), "second, longer");
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(WriteFileAtomically, ExistingFoldersKeepTheirMode) {
  test::TempFolder dir;
  // The mode is then set with chmod, because what create_directory gives depends on the umask.
  std::filesystem::create_directory(dir / "shared");
  ::chmod((dir / "shared").c_str(), 0755);
  ASSERT_FALSE(write_file_atomically(dir / "shared" / "settings.json", "{}"));
  EXPECT_EQ(mode_of(dir / "shared"), 0755u);
}

TEST(WriteFileAtomically, FailureLeavesTheOldFileIntact) {
  test::TempFolder dir;
  // A folder where the file should be: the rename fails and the folder's contents are untouched.
  const auto target = dir / "settings.json";
  std::filesystem::create_directories(target / "inside");
  EXPECT_TRUE(write_file_atomically(target, "text"));
  EXPECT_TRUE(std::filesystem::is_directory(target / "inside"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  // The one entry left is the target folder itself.
  EXPECT_EQ(entries, 1u) << "the temporary file was removed";

  // A regular file where a folder should be.
  const auto blocked = dir.write("plain", "x") / "settings.json";
  EXPECT_EQ(write_file_atomically(blocked, "text"), std::errc::not_a_directory);
}

}  // namespace
}  // namespace qm
