// What a run leaves behind for its task's readers once it has ended: how
// it ran (overlapped, its helpers' scheduling class), the inputs that ended
// early, and the names its outputs landed on. The run fills its own record
// and hands it to the task as it ends, also when it fails.
#pragma once

#include <string>
#include <vector>

#include "engine/run/input_end.h"

struct TRunOutcome {
  // Whether the run overlapped its stages, whether its helper threads went
  // to the idle scheduling class, and how often they came back from it
  // because other programs got busy.
  bool Overlapped = false;
  bool HelpersWentIdle = false;
  int HelperReturns = 0;
  // How the inputs that ended before their stated duration ended ("input
  // ended at 2.3 s of 8.0 s"), or "" when none did; and the same as records,
  // one per such input, with the end of each of its audio and video streams.
  std::string InputEndNote;
  std::vector<TInputEnd> InputEnds;
  // The names the finished outputs were moved onto, in output order (""
  // for an output that did not finish or is no local file). A name differs
  // from the one asked for when that was taken while the conversion ran and
  // overwriting was not asked for.
  std::vector<std::wstring> LandedNames;
};
