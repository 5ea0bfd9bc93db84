/*
 * Converts paths by way of UTF-8 std::string in both directions, leaving the encoding rules to the
 * core's helpers.
 */
#include "rosterui/path_text.h"

#include "core/files/utf8_path.h"

namespace brinmoor::roster_window {

std::filesystem::path to_path(const QString& text) { return utf8_path(text.toStdString()); }

QString to_qstring(const std::filesystem::path& path) {
    return QString::fromStdString(utf8_text(path));
}

}  // namespace brinmoor::roster_window
