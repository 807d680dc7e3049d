// Windows tells no owners here: who may write a folder is a matter of its
// access list, which the search does not judge.
#include "platform/hosted/host_owners.h"

namespace zn::hosted::os {

std::optional<Ownership> OwnershipOf(const std::string&) { return std::nullopt; }

std::optional<uint64_t> RunningUser() { return std::nullopt; }

std::string OwnerName(uint64_t owner) { return std::to_string(owner); }

bool NamedByAnother(const std::string&, std::string&) { return false; }

std::optional<uint64_t> LinkOwner(const std::string&) { return std::nullopt; }

}  // namespace zn::hosted::os
