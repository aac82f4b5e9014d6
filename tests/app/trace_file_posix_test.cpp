// The trace file on Linux: only a plain file or a pipe is written to, and
// everything else at the name is refused by what it is, without being
// opened at all.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/trace_file.h"
#include "tests/support/child_process.h"
#include "tests/support/pty_pair.h"

namespace velmorat {
namespace {

using testing::PtyPair;
using testing::ReadFile;
using testing::TemporaryDirectory;
using testing::WriteFile;

// The reason, or nothing when the trace was opened (and then written).
std::optional<std::string> Open(const std::string& path, std::string_view text = "line\n") {
  // The tests read the file or pipe right after this returns, so the text has to have arrived by
  // then.
  const Result<TraceSink> opened = AppendingFile(path);
  if (!opened) return opened.problem().detail;
  (*opened)(text);
  return std::nullopt;
}

// Leaves a socket's name in the file system: bind() creates it, and closing the descriptor does
// not remove it.
void BindSocket(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less leaves room for the closing zero, which comes from the zeroed structure because
  // memcpy copies only the characters.
  ASSERT_LT(path.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, path.c_str(), path.size());
  ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
}

TEST(TraceFileTargets, EachRefusalSaysWhatTheNameIs) {
  TemporaryDirectory directory;
  const std::string name = directory.File("trace");
  WriteFile(directory.File("target"), "the target's own\n");
  struct Case {
    const char* what;
    // Puts the thing to be refused at the name. It returns nothing because ASSERT_EQ may only be
    // used in a function that returns void.
    std::function<void()> make;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"a socket", [&] { BindSocket(name); }, "a socket"},
      {"a directory", [&] { std::filesystem::create_directory(name); }, "a directory"},
      {"a link to a file", [&] { std::filesystem::create_symlink(directory.File("target"), name); },
       "a symbolic link, which the trace does not follow"},
      {"a link to nothing",
       [&] { std::filesystem::create_symlink(directory.File("nothing"), name); },
       "a symbolic link, which the trace does not follow"},
      {"a link to a device", [&] { std::filesystem::create_symlink("/dev/null", name); },
       "a symbolic link, which the trace does not follow"},
      {"a pipe that nobody reads", [&] { ASSERT_EQ(::mkfifo(name.c_str(), 0600), 0); },
       "a pipe that nobody reads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with the name free. For a symbolic link this removes the link itself, so
    // the target file survives for the check after the loop.
    std::filesystem::remove_all(name);
    c.make();
    EXPECT_EQ(Open(name), c.reason);
    // An open that creates files would follow the dangling link and make this file, so its absence
    // shows that the link was not followed.
    EXPECT_FALSE(std::filesystem::exists(directory.File("nothing")));
  }
  // A trace written through the link would have added "line" here.
  EXPECT_EQ(ReadFile(directory.File("target")), "the target's own\n");
  EXPECT_EQ(Open("/dev/null"), "a character device");
  EXPECT_EQ(Open(directory.File("missing/trace")), "No such file or directory");
}

TEST(TraceFileTargets, ATerminalIsNeitherWrittenToNorChanged) {
  PtyPair pair;
  termios before{};
  // The settings are taken before the attempt because even opening a terminal and setting it up
  // could change them without a byte being sent.
  ASSERT_EQ(::tcgetattr(pair.SlaveFd(), &before), 0);
  EXPECT_EQ(Open(pair.SlavePath()), "a character device");
  EXPECT_EQ(pair.Receive(0.2), "");
  termios after{};
  ASSERT_EQ(::tcgetattr(pair.SlaveFd(), &after), 0);
  // Both structures start zeroed, so bytes that tcgetattr leaves alone compare equal.
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
}

TEST(TraceFileTargets, PlainFilesNewFilesAndReadPipesTakeTheTrace) {
  TemporaryDirectory directory;
  const std::string existing = directory.File("existing");
  WriteFile(existing, "earlier\n");
  EXPECT_EQ(Open(existing), std::nullopt);
  EXPECT_EQ(ReadFile(existing), "earlier\nline\n");

  const std::string fresh = directory.File("fresh");
  // The mode of a new file depends on the mask of the process, so it is fixed for this one call:
  // 0666 under a mask of 022 gives the 0644 expected below.
  const mode_t mask = ::umask(022);
  EXPECT_EQ(Open(fresh), std::nullopt);
  ::umask(mask);
  EXPECT_EQ(ReadFile(fresh), "line\n");
  struct stat status {};
  ASSERT_EQ(::lstat(fresh.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(status.st_mode & 07777, 0644u);

  // Only the last component is taken as it is: a link on the way is followed.
  std::filesystem::create_directory(directory.File("real"));
  std::filesystem::create_directory_symlink(directory.File("real"), directory.File("via"));
  EXPECT_EQ(Open(directory.File("via/trace")), std::nullopt);
  EXPECT_EQ(ReadFile(directory.File("real/trace")), "line\n");

  const std::string pipe = directory.File("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // The reader has to be there before the trace opens the pipe, or it would be refused as one that
  // nobody reads. O_NONBLOCK lets this open return without waiting for a writer.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Open(pipe, "through the pipe\n"), std::nullopt);
  char got[64] = {};
  // The 16 characters and the line feed make 17 bytes. The rest of the zeroed buffer ends the
  // string for the next check.
  EXPECT_EQ(::read(reader, got, sizeof got), 17);
  EXPECT_STREQ(got, "through the pipe\n");
  ::close(reader);
}

}  // namespace
}  // namespace velmorat
