// The restore's CD on a machine whose drives each hold the one CD put in
// them (the DOS program): there is nothing to choose among, and the drive's
// file is read as it is. The DOS program is built with this in place of
// cd_choice.cpp, which it could never use, so that it stays small.
#include "runtime/cd_choice.h"
#include "runtime/runtime.h"

namespace zn {

int32_t CdChoice::FileToCopy(TextRef source, TextRef, TextRef, const PatchRow*, uint8_t) {
  return rt_.files.ReadableLength(source);
}

}  // namespace zn
