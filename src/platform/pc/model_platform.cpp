/*
 * Lets outside events into the model around key polls, and records the extended error of failed
 * calls.
 */
#include "platform/pc/model_platform.h"

namespace zn::pc {

bool ModelPlatform::KeyWaiting(bool enhanced) {
  Advance(false);
  if (pc_.KeyWaiting(enhanced)) {
    emptyPolls_ = 0;
    return true;
  }
  // A loop that only polls waits now and then instead of spinning.
  if (++emptyPolls_ >= kPollsPerIdle) WaitForInterrupt();
  // Asked again, since the wait may have brought a key.
  return pc_.KeyWaiting(enhanced);
}

void ModelPlatform::WaitForInterrupt() {
  emptyPolls_ = 0;
  Advance(true);
}

DosResult ModelPlatform::Fail(DosError error, DosError extended) {
  extendedError_ = extended;
  return DosResult{error, 0};
}

DosResult ModelPlatform::Critical(bool onDisk, uint8_t code) {
  // Set before the handler runs, as it may raise and not return.
  extendedError_ = DosError::GeneralFailure;
  if (handler_.critical) handler_.critical(handler_.context, CriticalError{onDisk, code});
  return DosResult{DosError::GeneralFailure, 0};
}

}  // namespace zn::pc
