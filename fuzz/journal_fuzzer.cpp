// The converter's batch journal as --continue reads it from the output
// folder: any text is refused or read, never a crash, and a journal that
// reads back is written out again to the same text, so that every name it
// holds survives the round trip.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/cli_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  cli::TJournal journal;
  if (cli::ParseJournal(text, journal) != cli::TJournalRead::Ok) return 0;
  const std::string written = cli::JournalText(journal);
  cli::TJournal again;
  if (cli::ParseJournal(written, again) != cli::TJournalRead::Ok || cli::JournalText(again) != written ||
      again.Jobs.size() != journal.Jobs.size()) {
    std::fprintf(stderr, "journal check failed: a journal read back differs from what was written\n");
    std::abort();
  }
  return 0;
}
