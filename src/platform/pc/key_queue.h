// Keys that come faster than the program takes them.
//
// A terminal can send many keys at once (a paste); the PC's BIOS buffer
// holds 15. `KeyQueue` keeps the keys a hosted machine has decoded, in
// order, and presses them on the model as its buffer has room, so that none
// is lost: the keyboard hook sees each one when it enters the buffer.
#pragma once

#include <deque>

#include "platform/pc/keys.h"

namespace zn::pc {

class PcModel;

class KeyQueue {
 public:
  void Add(const PcKey& key) { keys_.push_back(key); }
  // Whether a key waits that the buffer has room for now.
  bool Ready(const PcModel& pc) const;
  // Presses the waiting keys, in order, while the buffer has room.
  void FeedInto(PcModel& pc);
  void Clear() { keys_.clear(); }
  bool empty() const { return keys_.empty(); }

 private:
  std::deque<PcKey> keys_;
};

}  // namespace zn::pc
