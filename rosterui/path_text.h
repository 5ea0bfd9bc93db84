#pragma once
// Paths between Qt's text and std::filesystem, through UTF-8 as the core names
// files, so Japanese names survive on Windows whatever its code page.

#include <QString>
#include <filesystem>

namespace brinmoor::roster_window {

[[nodiscard]] std::filesystem::path to_path(const QString& text);
[[nodiscard]] QString to_qstring(const std::filesystem::path& path);

}  // namespace brinmoor::roster_window
