/*
 * Turns milliseconds into decimal seconds without floating point.
 */
#include "core/export/export_failure.h"

namespace brinmoor {

std::string seconds_text(std::chrono::milliseconds duration) {
    const long long ms = duration.count();
    std::string text = std::to_string(ms / 1000);
    if (const long long fraction = ms % 1000; fraction != 0) {
        // Adding 1000 keeps leading zeros: 50 gives 1050, then "050", trimmed to "05".
        std::string digits = std::to_string(1000 + fraction).substr(1);
        while (digits.back() == '0') digits.pop_back();
        text += "." + digits;
    }
    return text;
}

}  // namespace brinmoor
