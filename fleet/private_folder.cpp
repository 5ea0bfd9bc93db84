#include "fleet/private_folder.h"

namespace brinmoor::fleet {

namespace fs = std::filesystem;

void create_private_folders(const fs::path& path, std::error_code& ec) {
    ec.clear();
    if (fs::exists(path, ec) || ec) return;
    const fs::path parent = path.parent_path();
    if (!parent.empty() && parent != path) {
        create_private_folders(parent, ec);
        if (ec) return;
    }
    create_private_folder(path, ec);
}

std::string private_folder_sddl(std::string_view user_sid) {
    // P: protected, nothing inherited; OICI: files and folders inside inherit
    // the entry; FA: full access; SY and BA: SYSTEM and Administrators.
    return "D:P(A;OICI;FA;;;" + std::string(user_sid) + ")(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
}

}  // namespace brinmoor::fleet
