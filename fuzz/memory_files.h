#pragma once
// The fuzz build's file layer: the calls of fileio/checked_io.h over files held in memory by
// name, in place of the platform's file system, so that a whole run in process makes no file
// system call at all. A fuzz target puts the files a run starts from and reads back what the run
// left in them. The platform's own file layer is covered by its tests; the fuzzed inputs reach
// only the bytes of the files, never the calls that open and read them.

#include <string>
#include <string_view>

namespace twin::memory_files {

/// Sets the file `name` to `bytes`, creating it when missing.
void PutFile(std::string_view name, std::string_view bytes);

/// Removes the file `name`, when there is one; an open handle keeps reading and writing it.
void RemoveFile(std::string_view name);

/// The bytes of the file `name`, or null when there is none.
const std::string* FindFile(std::string_view name);

/// Closes every handle still open, as the end of a process does, with the locks they hold.
void CloseEveryHandle();

}  // namespace twin::memory_files
