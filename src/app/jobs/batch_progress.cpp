/*
 * Tracks a batch for the status bar. Start takes each task's input duration, Reached and Finished
 * record each task's position, and Text sums them into OverallProgressText. Pause and Resume keep
 * paused time out of the active time used to measure speed.
 */
#include "app/jobs/batch_progress.h"

#include <algorithm>

namespace app {
namespace {

QString Clock(int64_t seconds) {
  // Hours are not wrapped, so 90061 seconds gives 25:01:01.
  return QStringLiteral("%1:%2:%3")
      .arg(seconds / 3600, 2, 10, QChar('0'))
      .arg(seconds / 60 % 60, 2, 10, QChar('0'))
      .arg(seconds % 60, 2, 10, QChar('0'));
}

}  // namespace

QString OverallProgressText(int64_t doneUs, int64_t totalUs, int64_t activeMs, int finishedRows, int rows) {
  QString text = QStringLiteral("已完成 %1/%2 个文件").arg(finishedRows).arg(rows);
  if (totalUs <= 0) return text;
  // Clamping keeps the percentage between 0 and 100 when a report overshoots the total.
  doneUs = std::clamp<int64_t>(doneUs, 0, totalUs);
  text += QStringLiteral("   总进度：%1%").arg(doneUs * 100 / totalUs);
  // A second of work is needed before the speed says anything.
  if (doneUs > 0 && activeMs >= 1000) {
    const double usPerMs = double(doneUs) / double(activeMs);
    // The remaining media time is divided by the speed so far and rounded. For example, 30 s of
    // 120 s done in 10 s of work gives 3000 µs per ms, and 90 000 000 / 3000 / 1000 = 30 s left.
    const int64_t leftSeconds = int64_t(double(totalUs - doneUs) / usPerMs / 1000.0 + 0.5);
    text += QStringLiteral("   预计剩余时间：") + Clock(leftSeconds);
  }
  return text;
}

void BatchProgress::Start(std::vector<int64_t> durations) {
  durations_ = std::move(durations);
  reached_.assign(durations_.size(), 0);
  finished_.assign(durations_.size(), false);
  pausedMs_ = 0;
  pausedAt_ = -1;
  clock_.start();
}

void BatchProgress::Pause() {
  if (pausedAt_ < 0 && clock_.isValid()) pausedAt_ = clock_.elapsed();
}

void BatchProgress::Resume() {
  if (pausedAt_ < 0) return;
  pausedMs_ += clock_.elapsed() - pausedAt_;
  pausedAt_ = -1;
}

void BatchProgress::Reached(int row, int64_t currentUs) {
  if (row >= 0 && row < int(reached_.size())) reached_[size_t(row)] = currentUs;
}

int64_t BatchProgress::ReachedAt(int row) const {
  return row >= 0 && row < int(reached_.size()) ? reached_[size_t(row)] : 0;
}

void BatchProgress::Finished(int row) {
  if (row >= 0 && row < int(finished_.size())) finished_[size_t(row)] = true;
}

QString BatchProgress::Text() const {
  int64_t total = 0, done = 0;
  int finished = 0;
  for (size_t i = 0; i < durations_.size(); ++i) {
    if (finished_[i]) ++finished;
    // A row of unknown length still counts as finished but adds nothing to the times. A finished
    // row counts its whole duration; a running row counts at most its duration.
    if (durations_[i] <= 0) continue;
    total += durations_[i];
    done += finished_[i] ? durations_[i] : std::min(reached_[i], durations_[i]);
  }
  const int64_t now = clock_.isValid() ? clock_.elapsed() : 0;
  // While paused, active time stops at the moment of the pause; pauses that have already ended are
  // subtracted.
  const int64_t active = (pausedAt_ >= 0 ? pausedAt_ : now) - pausedMs_;
  return OverallProgressText(done, total, active, finished, int(durations_.size()));
}

}  // namespace app
