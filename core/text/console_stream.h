#pragma once
// Japanese in a Windows console. Bytes written to a console are read in its
// code page, which a program should not change (the console is its parent's,
// and stays changed if the program is killed); text handed over as UTF-16
// through WriteConsoleW shows right in every code page. Files and pipes keep
// getting UTF-8 bytes.

#include <ostream>

namespace brinmoor {

// Sends what stream writes to the console behind handle (a Windows HANDLE)
// through WriteConsoleW, for the rest of the program's life. A flush writes
// what came, never a character cut in two. Does nothing outside Windows.
void write_to_console(std::ostream& stream, void* handle);

// Does so for std::cout and std::cerr where the standard output or error
// handle is a console. Does nothing outside Windows.
void write_standard_streams_to_consoles();

}  // namespace brinmoor
