#include "platform/windows/win_errors.h"

namespace zn::windows {
namespace {

using Kind = WindowsError::Kind;

struct Entry {
  uint32_t code;
  WindowsError answer;
};

constexpr WindowsError Class(DosError e) { return WindowsError{Kind::Class, e, 0}; }
// A device error: DOS numbers them from 19 on, in the order of the driver's codes.
constexpr WindowsError Critical(uint8_t driverCode) {
  return WindowsError{Kind::Critical, static_cast<DosError>(19 + driverCode), driverCode};
}
constexpr WindowsError kDiskFull{Kind::DiskFull, DosError::None, 0};

// The codes of the file and process calls, by their names in <winerror.h>.
constexpr Entry kTable[] = {
    {1, Class(DosError::InvalidFunction)},        // ERROR_INVALID_FUNCTION
    {2, Class(DosError::FileNotFound)},           // ERROR_FILE_NOT_FOUND
    {3, Class(DosError::PathNotFound)},           // ERROR_PATH_NOT_FOUND
    {4, Class(DosError::NoFreeHandle)},           // ERROR_TOO_MANY_OPEN_FILES
    {5, Class(DosError::AccessDenied)},           // ERROR_ACCESS_DENIED
    {6, Class(DosError::InvalidHandle)},          // ERROR_INVALID_HANDLE
    {8, Class(DosError::InsufficientMemory)},     // ERROR_NOT_ENOUGH_MEMORY
    {10, Class(DosError::BadEnvironment)},        // ERROR_BAD_ENVIRONMENT
    {11, Class(DosError::BadFormat)},             // ERROR_BAD_FORMAT
    {12, Class(DosError::InvalidAccess)},         // ERROR_INVALID_ACCESS
    {14, Class(DosError::InsufficientMemory)},    // ERROR_OUTOFMEMORY
    {15, Class(DosError::InvalidDrive)},          // ERROR_INVALID_DRIVE
    {19, Critical(critical::kWriteProtected)},    // ERROR_WRITE_PROTECT
    {20, Critical(critical::kUnknownUnit)},       // ERROR_BAD_UNIT
    {21, Critical(critical::kNotReady)},          // ERROR_NOT_READY (an empty CD drive)
    {22, Critical(critical::kUnknownCommand)},    // ERROR_BAD_COMMAND
    {23, Critical(critical::kDataError)},         // ERROR_CRC (a scratched CD)
    {25, Critical(critical::kSeekError)},         // ERROR_SEEK
    {26, Critical(critical::kUnknownMedium)},     // ERROR_NOT_DOS_DISK
    {27, Critical(critical::kSectorNotFound)},    // ERROR_SECTOR_NOT_FOUND
    {28, Critical(critical::kOutOfPaper)},        // ERROR_OUT_OF_PAPER
    {29, Critical(critical::kWriteFault)},        // ERROR_WRITE_FAULT
    {30, Critical(critical::kReadFault)},         // ERROR_READ_FAULT
    {31, Critical(critical::kGeneralFailure)},    // ERROR_GEN_FAILURE
    {32, Class(DosError::SharingViolation)},      // ERROR_SHARING_VIOLATION
    {33, Class(DosError::LockViolation)},         // ERROR_LOCK_VIOLATION
    {39, kDiskFull},                              // ERROR_HANDLE_DISK_FULL
    {50, Class(DosError::InvalidFunction)},       // ERROR_NOT_SUPPORTED
    {53, Class(DosError::PathNotFound)},          // ERROR_BAD_NETPATH
    {55, Critical(critical::kNotReady)},          // ERROR_DEV_NOT_EXIST
    {65, Class(DosError::AccessDenied)},          // ERROR_NETWORK_ACCESS_DENIED
    {67, Class(DosError::PathNotFound)},          // ERROR_BAD_NET_NAME
    {80, Class(DosError::AccessDenied)},          // ERROR_FILE_EXISTS
    {82, Class(DosError::CannotMakeEntry)},       // ERROR_CANNOT_MAKE
    {87, Class(DosError::InvalidAccess)},         // ERROR_INVALID_PARAMETER
    {112, kDiskFull},                             // ERROR_DISK_FULL
    {123, Class(DosError::PathNotFound)},         // ERROR_INVALID_NAME
    {161, Class(DosError::PathNotFound)},         // ERROR_BAD_PATHNAME
    {183, Class(DosError::AccessDenied)},         // ERROR_ALREADY_EXISTS
    {206, Class(DosError::PathNotFound)},         // ERROR_FILENAME_EXCED_RANGE
    {223, kDiskFull},                             // ERROR_FILE_TOO_LARGE
    {225, Class(DosError::AccessDenied)},         // ERROR_VIRUS_INFECTED
    {226, Class(DosError::AccessDenied)},         // ERROR_VIRUS_DELETED
    {267, Class(DosError::PathNotFound)},         // ERROR_DIRECTORY
    {303, Class(DosError::AccessDenied)},         // ERROR_DELETE_PENDING
    {740, Class(DosError::AccessDenied)},         // ERROR_ELEVATION_REQUIRED
    {1112, Critical(critical::kNotReady)},        // ERROR_NO_MEDIA_IN_DRIVE
    {1117, Critical(critical::kGeneralFailure)},  // ERROR_IO_DEVICE
    {1167, Critical(critical::kNotReady)},        // ERROR_DEVICE_NOT_CONNECTED
    {1224, Class(DosError::AccessDenied)},        // ERROR_USER_MAPPED_FILE
    {1295, kDiskFull},                            // ERROR_DISK_QUOTA_EXCEEDED
    {1314, Class(DosError::AccessDenied)},        // ERROR_PRIVILEGE_NOT_HELD
    {1785, Critical(critical::kUnknownMedium)},   // ERROR_UNRECOGNIZED_MEDIA
    {1920, Class(DosError::AccessDenied)},        // ERROR_CANT_ACCESS_FILE
    {6009, Class(DosError::AccessDenied)},        // ERROR_FILE_READ_ONLY
};

}  // namespace

WindowsError MapWindowsError(uint32_t code) {
  for (const Entry& e : kTable) {
    if (e.code == code) return e.answer;
  }
  return Class(DosError::GeneralFailure);
}

}  // namespace zn::windows
