#pragma once
// Diagnostics of a Windows GUI program, which gets no console of its own.

namespace brinmoor {

// When the program was started from a console (cmd, PowerShell), attaches to
// it and points the standard output and error streams at it, so diagnostics
// reach the user there, in Unicode whatever the console's code page; streams
// already redirected to a file or a pipe stay as they are. Started from Explorer there is no console and nothing changes.
// Does nothing outside Windows.
void attach_parent_console();

}  // namespace brinmoor
