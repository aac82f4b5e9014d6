#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>

#include "lifecycle/file_output.h"

namespace velmorat {

namespace {

// One write takes at most this much; the caller goes round for the rest.
constexpr std::size_t kLargestWrite = 1u << 30;

}  // namespace

// Binary mode: the bytes printed to a channel reach the file unchanged, its
// CR LF line ends included (text mode would make them CR CR LF).
int OpenOutputDescriptor(const std::string& path) {
  return ::_open(path.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                 _S_IREAD | _S_IWRITE);
}

long long WriteSome(int fd, std::string_view bytes) {
  const auto count = static_cast<unsigned int>(std::min(bytes.size(), kLargestWrite));
  return static_cast<long long>(::_write(fd, bytes.data(), count));
}

}  // namespace velmorat
