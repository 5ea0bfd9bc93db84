#include "lib/japanese_texts.h"

#include <cstring>

namespace brinmoor {

QString JapaneseTexts::translate(const char* context, const char* source_text, const char*,
                                 int) const {
    if (context == nullptr || source_text == nullptr || std::strcmp(context, "QMessageBox") != 0)
        return {};
    // The button of a box with a detailed text, in both of its states.
    if (std::strcmp(source_text, "Show Details...") == 0) return QStringLiteral("詳細を表示…");
    if (std::strcmp(source_text, "Hide Details...") == 0) return QStringLiteral("詳細を隠す…");
    return {};
}

}  // namespace brinmoor
