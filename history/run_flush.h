#pragma once
// How a dated run's files reach the disk before its mark is named, the
// cheapest way each system has. Linux flushes the run's file system once
// (syncfs), which writes every file of the run in one go, then the run's
// folders; Windows has no such flush without administrator's rights, so each
// new file is flushed as it is written, the pictures on the thread that writes
// them while the next request runs. A picture linked to an earlier run's file
// needs no flush of its bytes: they went to the disk before that run's mark.

#include <filesystem>
#include <vector>

#include "file_replace.h"

namespace brinmoor::history {

// How the run writes a new picture: Flush::Always where each file is flushed
// by its writer.
Flush new_picture_flush();

// Returns once every file of the run and every name in the run's folder and in
// its faces folder are on the disk. `unflushed` are the files the run wrote
// without a flush of their own (out.csv, the change report); the pictures and
// the manifest were written with theirs where the system needs it. Throws
// FileError naming the file or folder that could not be flushed.
void flush_run(const std::filesystem::path& run,
               const std::vector<std::filesystem::path>& unflushed);

// Returns once the names in the folder are on the disk. Throws FileError
// naming it.
void flush_folder(const std::filesystem::path& folder);

}  // namespace brinmoor::history
