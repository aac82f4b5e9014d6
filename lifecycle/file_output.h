// The two file calls of the channel table whose form differs between
// systems: the open of an output file and the write of a buffer. Both report
// a refusal as the C library does, by errno.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velmorat {

// Opens `path` for writing as a binary file, creating it when it does not
// exist, without giving it to child processes and without waiting for a
// reader. Returns the descriptor, or -1 with errno set.
int OpenOutputDescriptor(const std::string& path);

// Writes what the system takes of `bytes` at once. Returns the count, or -1
// with errno set (EINTR included).
long long WriteSome(int fd, std::string_view bytes);

}  // namespace velmorat
