#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <sys/types.h>

namespace korvestan {

// Files the program writes for the user (snapshots, saved screens, the key journal)
// never cost the user what was there before.

enum class ExistingFile { replace, keep };
enum class WriteOutcome { written, name_taken, failed };

// No output is ever written over or into the drawing that the command line named (to
// draw on, or to make a time-lapse or a thumbnail of), whatever name, link or
// descriptor leads to it. `device` and `inode` say which file it is, `name` how the
// user named it.
void guard_from_outputs(dev_t device, ino_t inode, const std::string& name);

// Why `path` may not take an output: it is, or leads to, a guarded drawing, or a
// drawing that another program has open and locked. Empty when it may.
std::string why_output_is_refused(const std::string& path);

// Writes `bytes` to `path` whole or not at all.
//  - A regular file, or a new name, is written first to a file in the same folder
//    that has no name (O_TMPFILE) or, where the file system has no such files, a short
//    temporary name; flushed to disk, it then takes the target's name: any failure
//    leaves the old file as it was and no partial file behind, and names and paths as
//    long as the system allows work. A symbolic link stays and its target is
//    replaced. With ExistingFile::keep an existing name is name_taken and untouched.
//  - Anything else (a device, a FIFO, a terminal) is written in place, never truncated
//    or removed; a FIFO that nobody reads is an error, not a wait.
//  - A path that names one of this process's descriptors (/dev/stdout, /dev/fd/N) is
//    written through that descriptor, after what was written to it before.
//  - What why_output_is_refused() refuses is not touched.
// On failure `error` says why.
WriteOutcome write_file_safely(const std::string& path, std::span<const std::uint8_t> bytes, ExistingFile existing,
                               std::string& error);

// Opens `path` to add to its end: a new file is created exclusively, an existing one
// is appended to and never truncated; a regular file behind a descriptor that `path`
// names is added to through that descriptor, and a refused one is not opened. Non-blocking, so that a FIFO without a reader
// is an error at once and a slow reader never holds the program up. -1 on failure,
// with `error` saying why.
int open_for_appending(const std::string& path, std::string& error);

// Flushes the folder that holds `path` to the disk, so that a name just made there
// outlives a power cut. Nothing is lost where it fails.
void sync_folder_of(const std::string& path);

// Removes the named temporary file of a write still in progress, if any: for a signal
// that ends the process in the middle of one (termination.h), so that no hidden
// half-written file is left beside the target. Async-signal-safe.
void remove_unfinished_temporary_file();

}  // namespace korvestan
