#include "platform/pc/key_queue.h"

#include "platform/pc/pc_model.h"

namespace zn::pc {
namespace {

// Keys the BIOS does not store (Shift alone, Ctrl+Break) need no room.
bool Fits(const PcModel& pc, const PcKey& key) {
  return key.bios != PcKey::Bios::Store || pc.BufferedKeys() < PcModel::kBufferKeys;
}

}  // namespace

bool KeyQueue::Ready(const PcModel& pc) const { return !keys_.empty() && Fits(pc, keys_.front()); }

void KeyQueue::FeedInto(PcModel& pc) {
  while (Ready(pc)) {
    Press(pc, keys_.front());
    keys_.pop_front();
  }
}

}  // namespace zn::pc
