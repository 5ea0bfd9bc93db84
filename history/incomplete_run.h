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
    // Why, in the window's Japanese words for that failure. In a record of an
    // earlier version: the summary's outcome with the failure's technical line.
    std::string reason;
    // The failure's technical line; empty when there is none or in an older record.
    std::string detail = {};
};

// Writes the record into the run's folder, whole. Throws std::runtime_error
// naming the file.
void record_incomplete(const std::filesystem::path& run, const IncompleteRecord& record);

// The record of a run that has one that reads back (one without "detail"
// too); none otherwise.
std::optional<IncompleteRecord> incomplete_record(const std::filesystem::path& run);

}  // namespace brinmoor::history
