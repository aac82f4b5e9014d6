#include "lifecycle/channels.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/descriptor_posix.h"
#include "lifecycle/file_output.h"

namespace velmorat {

namespace {

constexpr std::string_view kFileLineEnd = "\r\n";

// Bytes besides the control bytes that the system refuses in a file name:
// wildcards, the quote and the separators of its command language.
constexpr std::string_view kRefusedNameBytes = "*?\"+,:;<=>[]|";

std::string Detail(const Text& name, int error) { return name + ": " + SystemErrorText(error); }

bool InChannelRange(int channel) { return channel >= kFirstChannel && channel <= kLastChannel; }

std::size_t Slot(int channel) { return static_cast<std::size_t>(channel); }

bool IsAcceptedFileName(const Text& name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (kRefusedNameBytes.find(c) != std::string_view::npos) return false;
  }
  return true;
}

// What a refused open or creation means to the program.
Failure OpenFailure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return failures::kPathNotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:
      return failures::kPathFileAccessError;
    case EWOULDBLOCK:
    case ETXTBSY:
      return failures::kPermissionDenied;
    case ENAMETOOLONG:
      return failures::kBadFileName;
    default:
      return failures::kTooManyFiles;
  }
}

// What a refused write-out means. Every refusal that is neither one of
// access nor a lock leaves the file shorter than asked, hence "Disk full"
// (a full disk, a quota, a file grown too large, an I/O error alike).
Failure WriteFailure(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
      return failures::kPathFileAccessError;
    case EWOULDBLOCK:
    case ETXTBSY:
      return failures::kPermissionDenied;
    default:
      return failures::kDiskFull;
  }
}

std::string CurrentDirectory() {
  std::error_code error;
  const std::filesystem::path directory = std::filesystem::current_path(error);
  if (error) {
    // A current directory that was removed, or that the user may no longer
    // look up, is as good as a missing directory part of the name.
    Fail(error == std::errc::no_such_file_or_directory ? failures::kPathNotFound
         : error == std::errc::permission_denied       ? failures::kPathFileAccessError
                                                       : failures::kTooManyFiles,
         "current directory: " + error.message());
  }
  return directory.string();
}

// The name completed with the current directory, with "." and ".." taken
// out by the text alone, so that one file has one full path name whatever
// way it was named and whether or not it exists yet.
std::string FullPathName(const Text& name) {
  std::filesystem::path path(name);
  if (!path.is_absolute()) path = std::filesystem::path(CurrentDirectory()) / path;
  return path.lexically_normal().string();
}

class FileChannel final : public OpenChannel {
 public:
  FileChannel(std::string fullPath, Text name)
      : fullPath_(std::move(fullPath)), name_(std::move(name)) {}

  void Open() {
    const int fd = OpenOutputDescriptor(fullPath_);
    if (fd < 0) {
      const int error = errno;
      Fail(OpenFailure(error), Detail(name_, error));
    }
    fd_.Reset(fd);
  }

  void Close() override {
    if (!fd_.valid()) return;
    WriteOut();
    if (::close(fd_.Release()) != 0 && errno != EINTR) {
      // A network file system may report a refused write only here.
      const int error = errno;
      Fail(WriteFailure(error), Detail(name_, error));
    }
  }

  std::string FullPath() const override { return fullPath_; }

  void PrintLine(const Text& text) override {
    Put(text);
    Put(kFileLineEnd);
  }

  // True once a failed write-out has given the file up.
  bool Released() const { return !fd_.valid(); }

 private:
  void Put(std::string_view bytes) {
    while (!bytes.empty()) {
      const std::size_t room = buffer_.size() - count_;
      const std::size_t taken = bytes.size() < room ? bytes.size() : room;
      bytes.copy(buffer_.data() + count_, taken);
      count_ += taken;
      bytes.remove_prefix(taken);
      if (count_ == buffer_.size()) WriteOut();
    }
  }

  // Gives the file up and reports the refusal; the channel is then dead.
  [[noreturn]] void GiveUp(Failure failure, std::string detail) {
    fd_.Reset();
    count_ = 0;
    Fail(failure, std::move(detail));
  }

  void WriteOut() {
    if (discardOldContent_) {
      // Only an ordinary file has old content; a device or a pipe takes the
      // bytes as they come.
      struct stat status {};
      const bool ordinary = ::fstat(fd_.get(), &status) == 0 && S_ISREG(status.st_mode);
      if (ordinary && ::ftruncate(fd_.get(), 0) != 0) {
        const int error = errno;
        GiveUp(WriteFailure(error), Detail(name_, error));
      }
      discardOldContent_ = false;
    }
    std::string_view pending(buffer_.data(), count_);
    while (!pending.empty()) {
      const long long n = WriteSome(fd_.get(), pending);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int error = errno;
        GiveUp(WriteFailure(error), Detail(name_, error));
      }
      if (n == 0) GiveUp(failures::kDiskFull, Detail(name_, ENOSPC));
      pending.remove_prefix(static_cast<std::size_t>(n));
    }
    count_ = 0;
  }

  UniqueFd fd_;
  std::string fullPath_;
  Text name_;  // as the caller gave it, for the text of a refusal
  std::array<char, kFileBufferSize> buffer_{};
  std::size_t count_ = 0;
  bool discardOldContent_ = true;
};

}  // namespace

ChannelTable::~ChannelTable() {
  for (auto& open : channels_) {
    if (!open) continue;
    try {
      open->Close();
    } catch (...) {
      // Nobody is left to hear about it.
    }
    open.reset();
  }
}

void ChannelTable::OpenOutputFile(int channel, const Text& name) {
  if (!InChannelRange(channel) || name.empty()) Fail(failures::kBadFileNameOrNumber);
  if (!IsAcceptedFileName(name)) Fail(failures::kBadFileName, name);
  if (channels_[Slot(channel)]) Fail(failures::kFileAlreadyOpen);
  std::string fullPath = FullPathName(name);
  for (const auto& open : channels_) {
    if (open && open->FullPath() == fullPath) Fail(failures::kFileAlreadyOpen, fullPath);
  }
  auto file = std::make_unique<FileChannel>(std::move(fullPath), name);
  file->Open();
  channels_[Slot(channel)] = std::move(file);
}

void ChannelTable::Attach(int channel, std::unique_ptr<OpenChannel> device) {
  if (!InChannelRange(channel)) Fail(failures::kBadFileNameOrNumber);
  if (channels_[Slot(channel)]) Fail(failures::kFileAlreadyOpen);
  channels_[Slot(channel)] = std::move(device);
}

OpenChannel* ChannelTable::Find(int channel) const {
  return InChannelRange(channel) ? channels_[Slot(channel)].get() : nullptr;
}

void ChannelTable::PrintLine(int channel, const Text& text) {
  OpenChannel* open = Find(channel);
  if (open == nullptr) Fail(failures::kBadFileNameOrNumber);
  try {
    open->PrintLine(text);
  } catch (const RunFailure&) {
    if (const auto* file = dynamic_cast<const FileChannel*>(open); file && file->Released()) {
      channels_[Slot(channel)].reset();
    }
    throw;
  }
}

void ChannelTable::CloseAllChannels() {
  std::optional<RunFailure> first;
  for (int channel = kFirstChannel; channel <= kLastChannel; ++channel) {
    if (!channels_[Slot(channel)]) continue;
    try {
      CloseChannel(channel);
    } catch (const RunFailure& failure) {
      if (!first) first = failure;
    }
  }
  if (first) throw *first;
}

void ChannelTable::CloseChannel(int channel) {
  if (!InChannelRange(channel)) Fail(failures::kBadFileNameOrNumber);
  // The channel is free from here on, whatever its close reports.
  const std::unique_ptr<OpenChannel> open = std::move(channels_[Slot(channel)]);
  if (open) open->Close();
}

}  // namespace velmorat
