// The honor roll's file, as every host and tool reads and writes it: "NAILFALL.DAT", six
// 24-byte entries (a 12-byte name and a 12-byte date), newest first, no header; it is replaced
// whole through the scratch file "TEMP.DAT".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace nailfall {

inline constexpr const char* kRollFile = "NAILFALL.DAT";
inline constexpr const char* kScratchFile = "TEMP.DAT";
inline constexpr std::size_t kRollEntries = 6;
inline constexpr std::size_t kRecordBytes = 12;  // a name, or a date
inline constexpr std::size_t kEntryBytes = 2 * kRecordBytes;
inline constexpr std::size_t kShownRecords = 10;  // five entries as name and date lines

// One entry: a 12-byte name and a 12-byte date.
using RollEntry = std::array<std::uint8_t, kEntryBytes>;
// The entries of the file, as many as the roll keeps.
using RollEntries = std::array<RollEntry, kRollEntries>;
// The ten 12-byte records shown on the winner's screen (entries 1 to 5 as name and date).
using ShownRecords = std::array<std::array<std::uint8_t, kRecordBytes>, kShownRecords>;

}  // namespace nailfall
