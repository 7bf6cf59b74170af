// Small files the converter keeps beside its work (the batch's journal, the
// jobs' logs), written so that a reader never sees half of one.
#pragma once

#include <string>

namespace cli {

// Writes text into a hidden temporary file beside path, to the disk, and
// moves it onto path (replacing the entry there, never a link's target).
// False with an English error; no temporary file is left then.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

}  // namespace cli
