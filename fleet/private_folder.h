#pragma once
// Face pictures and person lists are personal data, and a scheduled backup
// gathers a year of them in one place: every folder a fleet run makes is
// private to the account that runs it. A folder that exists keeps its rights.

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace brinmoor::fleet {

// Makes the folder (its parent must exist) private: mode 0700 on POSIX, on
// Windows the access list of private_folder_sddl for the running account.
// Returns true when it made the folder, false with ec clear when something
// of that name exists already (left as it is), false with ec set on failure.
bool create_private_folder(const std::filesystem::path& folder, std::error_code& ec);

// Makes each missing folder of the path, outermost first, each private.
// Sets ec on failure; a path that exists is left as it is.
void create_private_folders(const std::filesystem::path& path, std::error_code& ec);

// The Windows access list of a private folder in SDDL: full control for the
// account user_sid, SYSTEM and the Administrators group, handed down to what
// the folder holds, nothing inherited from its parent.
std::string private_folder_sddl(std::string_view user_sid);

}  // namespace brinmoor::fleet
