/*
 * Replaces a stream's buffer with one that hands its UTF-8 bytes to a Windows console as UTF-16.
 * Bytes gather in pending_, and write_whole is the one place that converts, sends and removes
 * them. A flush of the stream comes in through sync. Outside Windows both public functions have
 * empty bodies.
 */
#include "core/text/console_stream.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>

#endif

namespace brinmoor {

#ifdef _WIN32
namespace {

class ConsoleBuffer : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) {}

protected:
    // No put area is ever set, so a character written alone comes here each time. An eof argument
    // carries no character and only gets a value that means success.
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        if (pending_.back() == '\n') write_whole();
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        pending_.append(s, static_cast<std::size_t>(n));
        // Whole lines go out as they come; a flush sends the rest.
        if (pending_.size() > 4096 && pending_.find('\n') != std::string::npos) write_whole();
        return n;
    }
    int sync() override {
        write_whole();
        return 0;
    }

private:
    // Writes everything but a character whose last bytes have not come yet.
    void write_whole() {
        // Looks back over at most three continuation bytes for the last lead byte, then checks
        // whether its sequence is all there. With E3 81 at the end, lead stops just after E3,
        // which needs 3 bytes where 2 have come, so end moves back before E3.
        std::size_t end = pending_.size();
        std::size_t lead = end;
        while (lead > 0 && end - lead < 3 &&
               (static_cast<unsigned char>(pending_[lead - 1]) & 0xC0) == 0x80)
            --lead;
        if (lead > 0) {
            const auto c = static_cast<unsigned char>(pending_[lead - 1]);
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            if (lead - 1 + length > end) end = lead - 1;
        }
        // Nothing is pending, or only a cut character; MultiByteToWideChar fails on a length of
        // zero.
        if (end == 0) return;
        const std::string_view text(pending_.data(), end);
        // The first call only measures. As the length is given, no terminator is counted.
        const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                             nullptr, 0);
        std::wstring wide(static_cast<std::size_t>(size), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                            size);
        DWORD written = 0;
        WriteConsoleW(console_, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        // The bytes of a cut character stay at the front, where the next write completes them.
        pending_.erase(0, end);
    }

    HANDLE console_;
    std::string pending_;
};

// GetConsoleMode fails for a file or a pipe, which tells a redirected handle from a console.
bool is_console(HANDLE h) {
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

}  // namespace

void write_to_console(std::ostream& stream, void* handle) {
    // What the old buffer still holds must go out before the new one takes over, or it would be
    // left behind.
    stream.flush();
    // Never freed: the standard streams are flushed at exit after every other
    // object is gone.
    stream.rdbuf(new ConsoleBuffer(static_cast<HANDLE>(handle)));
}

void write_standard_streams_to_consoles() {
    // Each handle is judged alone, so errors can go to the console while output goes to a file.
    if (HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE); is_console(out)) write_to_console(std::cout, out);
    if (HANDLE err = GetStdHandle(STD_ERROR_HANDLE); is_console(err)) write_to_console(std::cerr, err);
}
#else
void write_to_console(std::ostream&, void*) {}
void write_standard_streams_to_consoles() {}
#endif

}  // namespace brinmoor
