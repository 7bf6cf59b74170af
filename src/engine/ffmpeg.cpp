/*
 * Adds to the task per-index slots for the input and output option records it was given, and
 * probes that read an opened input's context; TFFmpegList keeps the tasks with each one's
 * TaskIndex equal to its position. The slots are vectors of optional records that grow on store
 * and read as null where empty or out of range. Probes are stored and looked up under the task's
 * filesLock_, and they are closed before the base class closes the inputs they point into.
 */
#include "engine/ffmpeg.h"

#include <stdexcept>

#include "media/library_tables.h"

TFFmpeg::TFFmpeg(int fileCapacity) : TCustomFFmpeg(fileCapacity) {}

TFFmpeg::~TFFmpeg() {
  // The task body calls our ReleaseAll: it must end before our part goes.
  RequestStop(true);
  WaitDone();
  CloseProbes();
}

namespace {

template <typename T>
const T* Slot(const std::vector<std::optional<T>>& slots, int index) {
  if (index < 0 || size_t(index) >= slots.size() || !slots[size_t(index)]) return nullptr;
  return &*slots[size_t(index)];
}

// Grows the list up to the index: storing at 5 in an empty list leaves 0 to 4 empty. A negative
// index throws std::out_of_range.
template <typename T>
const T& Store(std::vector<std::optional<T>>& slots, int index, const T& value) {
  if (index < 0) throw std::out_of_range("negative file index");
  if (size_t(index) >= slots.size()) slots.resize(size_t(index) + 1);
  slots[size_t(index)] = value;
  return *slots[size_t(index)];
}

// An index with no slot is ignored.
template <typename T>
void Clear(std::vector<std::optional<T>>& slots, int index) {
  if (index >= 0 && size_t(index) < slots.size()) slots[size_t(index)].reset();
}

}  // namespace

const TInputOptions* TFFmpeg::InputOptions(int inputIndex) const { return Slot(inputOptions_, inputIndex); }

const TOutputOptions* TFFmpeg::OutputOptions(int outputIndex) const {
  return Slot(outputOptions_, outputIndex);
}

const TInputOptions& TFFmpeg::StoreInputOptions(int inputIndex, const TInputOptions& options) {
  return Store(inputOptions_, inputIndex, options);
}

const TOutputOptions& TFFmpeg::StoreOutputOptions(int outputIndex, const TOutputOptions& options) {
  return Store(outputOptions_, outputIndex, options);
}

void TFFmpeg::ClearInputOptions(int inputIndex) { Clear(inputOptions_, inputIndex); }

void TFFmpeg::ClearOutputOptions(int outputIndex) { Clear(outputOptions_, outputIndex); }

// Throws std::out_of_range unless the index names an opened input. A probe already at that index
// is replaced and freed.
TAVProbe& TFFmpeg::AttachProbe(int inputIndex) {
  if (inputIndex < 0 || inputIndex >= InputCount()) throw std::out_of_range("no opened input to probe");
  auto probe = std::make_unique<TAVProbe>();
  // The probe only reads the context; the task keeps owning it.
  probe->AttachContext(InputFiles()[size_t(inputIndex)].Ctx.get());
  std::lock_guard<std::mutex> guard(filesLock_);
  if (size_t(inputIndex) >= probes_.size()) probes_.resize(size_t(inputIndex) + 1);
  probes_[size_t(inputIndex)] = std::move(probe);
  return *probes_[size_t(inputIndex)];
}

TAVProbe* TFFmpeg::Probe(int inputIndex) const {
  std::lock_guard<std::mutex> guard(filesLock_);
  if (inputIndex < 0 || size_t(inputIndex) >= probes_.size()) return nullptr;
  return probes_[size_t(inputIndex)].get();
}

void TFFmpeg::ReleaseAll() {
  // Probes forget their contexts first, because the base class closes the input contexts they
  // point into.
  CloseProbes();
  TCustomFFmpeg::ReleaseAll();
}

void TFFmpeg::CloseProbes() {
  // Closing a probe only forgets the attached context (and frees the
  // probe's own decoding state): nothing here calls out.
  std::lock_guard<std::mutex> guard(filesLock_);
  for (auto& probe : probes_)
    if (probe) probe->CloseFile();
}

TFFmpeg* TFFmpegList::FFmpeg(int index) const {
  if (!ValidIndex(index)) return nullptr;
  // Null for an index out of range or for a task that is not a TFFmpeg.
  return dynamic_cast<TFFmpeg*>(items_[size_t(index)].get());
}

int TFFmpegList::Add(TTaskPtr task) {
  // The index is the position the task is about to take.
  task->TaskIndex = Count();
  items_.push_back(std::move(task));
  return Count() - 1;
}

TFFmpegList::TTaskPtr TFFmpegList::Extract(int index) {
  TTaskPtr task = std::move(items_[size_t(index)]);
  items_.erase(items_.begin() + index);
  // Later tasks move down and are renumbered: taking 1 of 4 makes the former 2 and 3 into 1 and 2.
  for (int i = index; i < Count(); ++i) items_[size_t(i)]->TaskIndex = i;
  return task;
}

std::vector<TFFmpegList::TTaskPtr> TFFmpegList::TakeAll() {
  std::vector<TTaskPtr> all;
  // The list is left empty; the tasks keep the TaskIndex they had.
  all.swap(items_);
  return all;
}
