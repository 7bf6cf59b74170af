/*
 * Decides whether the helper threads of a run go to the idle scheduling class or back, and only
 * decides: the caller samples the load and carries out each returned move. Idle mode moves once to
 * idle at the first Due check. IdleWhenQuiet samples the load of other programs over windows and
 * moves between the classes. Nicer never moves.
 */
#include "engine/run/helper_class.h"

#include "platform/thread_priority.h"

TLoadSource TLoadSource::System() {
  return {platform::MonotonicSeconds, platform::SampleCpu, platform::CanLeaveIdleClass};
}

THelperClassKeeper::THelperClassKeeper(THelperClass mode, bool canLeaveIdle,
                                       const platform::TCpuSample& began)
    : mode_(mode), windowStart_(began) {
  switch (mode) {
    case THelperClass::Idle:
      watching_ = true;  // for the one move
      break;
    case THelperClass::IdleWhenQuiet:
      // Helpers that could not come back are never sent.
      watching_ = canLeaveIdle && began.Valid;
      break;
    case THelperClass::Nicer:
      watching_ = false;
      break;
  }
}

bool THelperClassKeeper::Due(double now) const {
  if (!watching_) return false;
  if (mode_ == THelperClass::Idle) return true;
  const int windowMs = firstWindow_ ? kIdleClassSampleMs : kLoadWindowMs;
  // Window lengths are in milliseconds and sample times in seconds; the first window uses
  // kIdleClassSampleMs, every later one kLoadWindowMs.
  return now - windowStart_.WallSeconds >= windowMs / 1000.0;
}

THelperClassKeeper::TMove THelperClassKeeper::Next(const platform::TCpuSample& sample) {
  if (!watching_) return TMove::None;
  if (mode_ == THelperClass::Idle) {
    watching_ = false;
    idle_ = true;
    return TMove::ToIdle;
  }
  if (!sample.Valid) {
    // The load can no longer be told: back to where no load can hurt.
    watching_ = false;
    if (!idle_) return TMove::None;
    idle_ = false;
    return TMove::ToNormal;
  }
  // The load is measured from the previous sample to this one, and this sample starts the next
  // window.
  const double others = platform::OtherProgramsCores(windowStart_, sample);
  windowStart_ = sample;
  firstWindow_ = false;
  // Two bounds give a band in which the helpers stay where they are, so a load near one bound does
  // not flip them at every window.
  if (!idle_ && others < kQuietMachineCores) {
    idle_ = true;
    return TMove::ToIdle;
  }
  if (idle_ && others >= kBusyMachineCores) {
    idle_ = false;
    return TMove::ToNormal;
  }
  return TMove::None;
}
