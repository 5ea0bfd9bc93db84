#pragma once
// Folder permissions that bite in a test even when it runs as root or under
// wine; one implementation per platform.

namespace brinmoor::test_support {

// While it lives, this thread's file access is checked as an unprivileged
// user's (POSIX, as root: setfsuid). Other threads are not touched.
class AsOtherUser {
public:
    AsOtherUser();
    ~AsOtherUser();
    AsOtherUser(const AsOtherUser&) = delete;
    AsOtherUser& operator=(const AsOtherUser&) = delete;

    // Whether folder permissions apply to this thread's file access now.
    // Never under wine: its Windows file access ignores Unix permissions
    // that std::filesystem::permissions cannot express there.
    bool bites() const;

private:
    bool active_ = false;
};

}  // namespace brinmoor::test_support
