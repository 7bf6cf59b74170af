#include "app/jobs/journal_keeper.h"

#include <QFile>
#include <QJsonDocument>
#include <QLockFile>
#include <QTimer>

#include "app/jobs/job_table.h"

namespace app {

JournalContents JournalContentsOf(const JobTable& table) {
  JournalContents contents;
  for (int i = 0; i < table.Rows(); ++i) {
    const JobRow& row = table.Row(i);
    const JobSlot& slot = table.Slot(i);  // row i and slot i are one job
    JournalRow entry;
    entry.Input = slot.Input;
    entry.Output = slot.Output;
    entry.InputPath = row.InputPath;
    entry.InputFormat = row.InputFormat;
    entry.OutputFormat = row.OutputFormat;
    entry.TypeCode = row.TypeCode;
    entry.Finished = row.Status == kStatusDone && row.FailureReason.isEmpty();
    if (entry.Finished) {
      entry.LandedOutput = row.LandedOutput;
      entry.Time = row.Time;
    }
    contents.Rows.push_back(std::move(entry));
  }
  return contents;
}

JournalKeeper::JournalKeeper(JobTable& table, QString journalPath, QObject* parent)
    : QObject(parent), table_(table), journal_(std::move(journalPath)) {
  connect(&table_, &QAbstractItemModel::rowsInserted, this, &JournalKeeper::Schedule);
  connect(&table_, &QAbstractItemModel::rowsRemoved, this, &JournalKeeper::Schedule);
  connect(&table_, &QAbstractItemModel::modelReset, this, &JournalKeeper::Schedule);
  connect(&table_, &QAbstractItemModel::dataChanged, this,
          [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            // The status column changes with every state; moves change
            // every column. Time and progress alone are not recorded.
            if (topLeft.column() <= JobTable::ColStatus && bottomRight.column() >= JobTable::ColStatus)
              Schedule();
          });
}

JournalKeeper::~JournalKeeper() = default;

bool JournalKeeper::TakeLock() {
  if (lock_ != nullptr) return true;
  auto lock = std::make_unique<QLockFile>(journal_.Path() + ".lock");
  // Never stale by age: a running window may keep its list for days. A
  // lock of a process that no longer runs is taken over at once.
  lock->setStaleLockTime(0);
  if (!lock->tryLock(0)) return false;
  lock_ = std::move(lock);
  return true;
}

void JournalKeeper::Start() {
  if (lock_ == nullptr) return;
  started_ = true;
  WriteNow();
}

void JournalKeeper::Finish() {
  if (!started_) return;
  started_ = false;
  journal_.Remove();
  lock_.reset();
}

void JournalKeeper::Schedule() {
  if (!started_ || scheduled_) return;
  scheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    scheduled_ = false;
    if (started_) WriteNow();
  });
}

void JournalKeeper::WriteNow() {
  if (!started_) return;
  if (table_.Rows() == 0) {
    journal_.Remove();
    written_.clear();
    return;
  }
  // A row that starts converting changes no recorded state: nothing to write.
  QByteArray bytes = JournalToJson(JournalContentsOf(table_)).toJson(QJsonDocument::Compact);
  if (bytes == written_ && QFile::exists(journal_.Path())) return;
  QString error;
  if (!journal_.WriteBytes(bytes, &error)) {
    emit WriteFailed(error);
    return;
  }
  written_ = std::move(bytes);
}

}  // namespace app
