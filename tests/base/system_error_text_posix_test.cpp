// The system's own words for the errors that standard-error lines name
// most ("KASA.ERR could not be written: ... Is a directory", a device that
// is gone or not ours).
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "base/system_error_text.h"

namespace velmorat {
namespace {

TEST(SystemErrorText, TheSystemsOwnWordsForItsErrors) {
  struct Case {
    int error;
    std::string text;
  };
  const std::vector<Case> cases = {
      {ENOENT, "No such file or directory"},
      {EISDIR, "Is a directory"},
      {EACCES, "Permission denied"},
      {EBUSY, "Device or resource busy"},
  };
  for (const Case& c : cases) EXPECT_EQ(SystemErrorText(c.error), c.text) << c.error;
}

}  // namespace
}  // namespace velmorat
