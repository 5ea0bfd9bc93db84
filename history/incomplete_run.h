#pragma once
// Why a dated run did not complete, kept in its folder for the fleet's page:
// written when the run failed, was cancelled or got another status. A run
// killed meanwhile has none; it shows as interrupted without a reason.

#include <filesystem>
#include <optional>
#include <string>

namespace brinmoor::history {

inline constexpr const char* incomplete_record_name = "run-incomplete.json";

struct IncompleteRecord {
    std::string address;
    std::string reason;  // the summary's words for the outcome, with the failure's line
};

// Writes the record into the run's folder, whole. Throws std::runtime_error
// naming the file.
void record_incomplete(const std::filesystem::path& run, const IncompleteRecord& record);

// The record of a run that has one that reads back; none otherwise.
std::optional<IncompleteRecord> incomplete_record(const std::filesystem::path& run);

}  // namespace brinmoor::history
