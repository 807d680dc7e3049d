// The fields of ISO 9660 (ECMA-119) that the reader uses, named once: where
// they lie in a volume descriptor and in a directory record, and the one
// check of a folder's own record. For iso9660.cpp and data_track.cpp; a
// field is read only after its record's bounds are checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/endian.h"

namespace zn::cdimage::iso {

// The volume descriptors begin at block 16 of the track.
constexpr uint64_t kFirstDescriptor = 16;

// A volume descriptor (ECMA-119 8).
namespace descriptor {
constexpr size_t kType = 0;                // 1 byte
constexpr size_t kIdentifier = 1;          // "CD001"
constexpr size_t kEscapes = 88;            // 32 bytes: a supplementary one's escape sequences
constexpr size_t kLogicalBlockSize = 128;  // both-endian 16 bits
constexpr size_t kRootRecord = 156;        // the root folder's directory record (34 bytes)

constexpr uint8_t kPrimary = 1;
constexpr uint8_t kSupplementary = 2;
constexpr uint8_t kTerminator = 255;
}  // namespace descriptor

// A directory record (ECMA-119 9.1).
namespace record {
constexpr size_t kLength = 0;          // 1 byte: of the whole record
constexpr size_t kExtendedLength = 1;  // 1 byte: blocks of the extended attribute record
constexpr size_t kExtent = 2;          // both-endian 32 bits: the first block
constexpr size_t kDataLength = 10;     // both-endian 32 bits: the bytes
constexpr size_t kFlags = 25;          // 1 byte: the file flags below
constexpr size_t kUnitSize = 26;       // 1 byte: interleaved file unit size
constexpr size_t kGapSize = 27;        // 1 byte: interleave gap size
constexpr size_t kNameLength = 32;     // 1 byte: of the identifier
constexpr size_t kName = 33;           // the identifier; the System Use area behind it
constexpr size_t kHead = kName;        // the fixed fields
constexpr size_t kLeast = kHead + 1;   // the shortest record: a one-byte identifier

constexpr uint8_t kFolderFlag = 0x02;
constexpr uint8_t kAssociated = 0x04;
constexpr uint8_t kMultiExtent = 0x80;
}  // namespace record

// Whether the block `d` is a volume descriptor of any type.
inline bool IsDescriptor(const uint8_t* d) {
  return std::memcmp(d + descriptor::kIdentifier, "CD001", 5) == 0;
}

// Whether `r` (a record at least record::kLeast bytes long) is "." (its
// identifier the byte 0) or ".." (the byte 1).
inline bool IsDotRecord(const uint8_t* r) {
  return r[record::kNameLength] == 1 && r[record::kName] <= 1;
}

// Whether `r`, the first record of a folder's first block, is the folder's
// own "." record and names `block`, the block it lies in: what tells that
// a folder is where its parent (or the descriptor) says and that the blocks
// are counted from where the reader counts them.
inline bool IsOwnRecord(const uint8_t* r, uint64_t block) {
  return r[record::kLength] >= record::kLeast && r[record::kNameLength] == 1 &&
         r[record::kName] == 0 && endian::Le32(r + record::kExtent) == block;
}

}  // namespace zn::cdimage::iso
