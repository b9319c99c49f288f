// The honor roll's updates (game/roll_format.h has its file). The roll is replaced whole
// through a scratch file and an atomic rename, so a crash or a failing disk leaves either the
// old file or the new one, never a torn or missing file. The update runs under a write lock
// on the roll itself, so programs that win at the same moment are recorded one after another
// and none is lost, and only a program that may write the roll can keep another waiting (a
// read lock, which anyone who may read it can take, is passed by).
// Folders may be shared with other users: no link or file they could have planted is followed
// or written through.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "game/file_ops.h"
#include "game/roll_format.h"

namespace nailfall {

// A failed file operation: the message the player sees and the step that failed.
struct FileFault {
  std::string message;
  std::string place;
};

// How long a win waits for another program's lock: the player is told after `tell` pauses
// and the update gives up after `most` (pauses are about 10 ms).
inline constexpr int kLockPausesBeforeTelling = 100;
inline constexpr int kLockPausesAtMost = 3000;

// Reads the records shown on the screen from the roll in `dir`; bytes beyond the end of the
// file read as zeros. A missing roll is created empty.
std::optional<FileFault> read_shown_records(FileOps& files, int dir, ShownRecords& records);

// Records the winner as the newest entry of the roll in `dir`. Under the roll's lock it reads
// the newest entries, writes the new roll to a new scratch file with the old file's mode and
// owner, flushes it to the disk, checks that the scratch name is still that file, renames it
// over the roll and flushes the folder; the stop signals wait meanwhile. On a failure before
// the rename the roll is as it was; after it (the folder could not be flushed) it is the new
// one. A link to the roll is followed only when its owner is the player, or owns the folder
// that holds it and no one else may write there. `interrupted` is called when a signal cuts a
// wait for the lock short; the wait goes on when it returns. `written` receives the entries.
std::optional<FileFault> add_winner(FileOps& files, int dir, const RollEntry& winner,
                                    const std::function<void()>& interrupted, RollEntries& written);

// The new roll: the winner's entry, then the first five entries of the old one.
RollEntries roll_with_winner(const RollEntries& old_entries, const RollEntry& winner);

// An entry of the name (cut to 12 bytes or filled with spaces) and the date with two spaces.
RollEntry make_entry(const std::string& name, const std::string& date);

}  // namespace nailfall
