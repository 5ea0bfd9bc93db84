#pragma once
// What every timing program here shares: interleaved best-of-N timing of a
// subject beside its baseline, the sample replies, and peak memory.
//
// Absolute times drift on a busy machine; ratios taken in the same run, with
// the subject and its baseline taking turns, hold. So every figure is printed
// with its ratio to a baseline measured in the same rounds.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace brinmoor::bench {

// Keeps the compiler from dropping work whose result is otherwise unused.
inline void keep(const void* p) { asm volatile("" : : "g"(p) : "memory"); }

struct Case {
    std::string name;
    std::function<void()> work;
    std::size_t bytes = 0;  // bytes one call handles, for a rate (0: none shown)
};

struct Timing {
    double best = 0;    // processor seconds per call, the fastest round
    double median = 0;  // processor seconds per call, the middle round
};

// Runs the cases in turns for the given rounds (the order rotating from round
// to round), each turn a batch of calls of about batch_seconds, and returns
// each case's processor time per call (of this thread, so that time spent
// waiting for a processor on a busy machine is left out). Every case runs once
// untimed first.
std::vector<Timing> interleave(const std::vector<Case>& cases, int rounds = 15,
                               double batch_seconds = 0.004);

// Times the cases, prints them as a table under title with the rate and the
// ratio of each to the first case (the baseline), and returns the timings.
std::vector<Timing> report(const std::string& title, const std::vector<Case>& cases,
                           int rounds = 15, double batch_seconds = 0.004);

// A copy of src into dst (sized alike) with memcpy: the baseline of most cases.
void copy_bytes(std::string& dst, const std::string& src);

// Base64 text of `length` characters from a fixed pseudo-random stream.
std::string base64_text(std::size_t length, unsigned seed = 1);

// The same text with a CR LF after every 76 characters, as MIME writes it.
std::string with_line_breaks(std::string_view text);

// A detail reply (UTF-8 JSON) whose first face holds a data URL of
// face_chars Base64 characters.
std::string detail_reply(std::size_t face_chars);

// A list reply (UTF-8 JSON) of `records` person records of 12 members, Japanese
// names among them.
std::string list_reply(std::size_t records);

// Wall seconds (or another measure) of one case, a value per round.
struct Figure {
    std::vector<double> values;
    // The smallest value; 0 when there is none.
    double best() const;
    // The middle value of the sorted rounds; 0 when there is none.
    double median() const;
};

// The peak resident memory of this process so far (VmHWM), in KiB.
long peak_resident_kib();

}  // namespace brinmoor::bench
