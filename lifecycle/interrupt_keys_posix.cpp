// The interrupt keys on a POSIX system: SIGINT and SIGQUIT ignored for the
// run, their dispositions given back at its end.
#include <signal.h>

#include <memory>

#include "lifecycle/interrupt_keys.h"

namespace velmorat {

struct InterruptKeysOff::Saved {
  struct sigaction interrupt {};
  struct sigaction quit {};
};

InterruptKeysOff::InterruptKeysOff() : saved_(std::make_unique<Saved>()) {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &saved_->interrupt);
  ::sigaction(SIGQUIT, &ignore, &saved_->quit);
}

InterruptKeysOff::~InterruptKeysOff() {
  ::sigaction(SIGQUIT, &saved_->quit, nullptr);
  ::sigaction(SIGINT, &saved_->interrupt, nullptr);
}

}  // namespace velmorat
