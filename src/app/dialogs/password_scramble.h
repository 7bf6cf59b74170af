// The scrambling of the start-up password lock, shared by the lock window
// and quvexa-lock, the administrator's command that writes the lock file:
// each byte of the password's 8-bit form exclusive-or a one-byte key. It
// keeps the password from being read at a glance; it is no encryption.
#pragma once

#include <string>

namespace app {

inline constexpr unsigned char kPasswordKey = 0xA7;

// The bytes, each exclusive-or kPasswordKey.
std::string ScrambleBytes(std::string bytes);

}  // namespace app
