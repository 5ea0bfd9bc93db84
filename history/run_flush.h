#pragma once
// How a dated run's files reach the disk before its mark is named, the
// cheapest way each system has. Linux starts each new picture's bytes for the
// disk as it is written and flushes the run's file system once at the end
// (syncfs), then the run's folders: a flush per file would wait for the disk
// once per picture. Windows has no such flush without administrator's rights,
// so each new file is flushed as it is written, the pictures on the thread
// that writes them while the next request runs. A picture linked to an earlier run's file
// needs no flush of its bytes: they went to the disk before that run's mark.

#include <filesystem>
#include <string_view>
#include <vector>

namespace brinmoor::history {

// Writes a new picture of the run (as write_face_image does): on Linux its
// bytes start for the disk at once without a wait, so that the run's one flush
// at its end finds little left to write; on Windows it is flushed before it is
// named.
void write_new_picture(const std::filesystem::path& picture, std::string_view bytes);

// Returns once every file of the run and every name in the run's folder and in
// its faces folder are on the disk. `unflushed` are the files the run wrote
// without a flush of their own (out.csv, the change report and its page); the
// pictures and the manifest were written with theirs where the system needs
// it. Throws FileError naming the file or folder that could not be flushed.
void flush_run(const std::filesystem::path& run,
               const std::vector<std::filesystem::path>& unflushed);

// Returns once the names in the folder are on the disk. Throws FileError
// naming it.
void flush_folder(const std::filesystem::path& folder);

}  // namespace brinmoor::history
