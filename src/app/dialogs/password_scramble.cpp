/*
 * Scrambles each byte by exclusive-or with kPasswordKey; applying it twice gives back the original
 * bytes.
 */
#include "app/dialogs/password_scramble.h"

namespace app {

std::string ScrambleBytes(std::string bytes) {
  for (char& byte : bytes) byte = char(static_cast<unsigned char>(byte) ^ kPasswordKey);
  return bytes;
}

}  // namespace app
