/*
 * Creates one folder with its access list already in place, so it never exists with rights
 * inherited from its parent. The process token gives the account's SID, private_folder_sddl writes
 * it into a text descriptor, and the converted descriptor goes to CreateDirectoryW.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <sddl.h>

#include <memory>
#include <string>

#include "fleet/private_folder.h"

namespace brinmoor::fleet {

namespace {

std::error_code last_error() {
    return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

// The running account's SID as text (S-1-5-21-...), empty when it cannot be read.
std::string account_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    // With no buffer this call only reports in size how many bytes the next one needs.
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    auto buffer = std::make_unique<unsigned char[]>(size);
    std::string sid;
    LPSTR text = nullptr;
    // The SID points into buffer, which must therefore outlive the conversion to text.
    if (size != 0 && GetTokenInformation(token, TokenUser, buffer.get(), size, &size) &&
        ConvertSidToStringSidA(reinterpret_cast<TOKEN_USER*>(buffer.get())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

}  // namespace

bool create_private_folder(const std::filesystem::path& folder, std::error_code& ec) {
    ec.clear();
    const std::string sid = account_sid();
    if (sid.empty()) {
        ec = last_error();
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA(
            private_folder_sddl(sid).c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        ec = last_error();
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryW(folder.c_str(), &attributes) != 0;
    // A name already in use leaves ec clear, so callers can tell it from a failure.
    if (!made && GetLastError() != ERROR_ALREADY_EXISTS) ec = last_error();
    // Freed after the error code is read, since LocalFree may replace it.
    LocalFree(descriptor);
    return made;
}

}  // namespace brinmoor::fleet
