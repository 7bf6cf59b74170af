// Keeps the job list's journal in step with the list: after every change of
// rows or of a row's state it writes the whole list once the current event
// has been handled (changes made together cost one write), and removes the
// journal when the list is empty or the window closes cleanly. Progress
// reports alone do not write: the journal records states, not percentages.
//
// One window journals at a time: a lock file beside the journal keeps a
// second running copy of the program from taking, offering or overwriting
// the first one's journal. A lock left by a killed process counts as free.
#pragma once

#include <memory>

#include <QByteArray>
#include <QObject>
#include <QString>

#include "app/jobs/job_journal.h"

class QLockFile;

namespace app {

class JobTable;

// The rows of the table as the journal records them.
JournalContents JournalContentsOf(const JobTable& table);

class JournalKeeper : public QObject {
  Q_OBJECT

 public:
  JournalKeeper(JobTable& table, QString journalPath, QObject* parent = nullptr);
  ~JournalKeeper() override;

  const JobJournal& Journal() const { return journal_; }
  // Takes the journal for this window; false when another running copy of
  // the program holds it (this window then keeps no journal).
  bool TakeLock();
  // From now on every change is written (and once at once).
  void Start();
  // A clean close: no more writes, and the journal is removed.
  void Finish();
  // Writes the list now (or removes the journal of an empty list).
  void WriteNow();
  bool Started() const { return started_; }

 signals:
  // A write failed: the English reason, for the log.
  void WriteFailed(const QString& reason);

 private:
  void Schedule();

  JobTable& table_;
  JobJournal journal_;
  std::unique_ptr<QLockFile> lock_;
  bool started_ = false;
  bool scheduled_ = false;
  QByteArray written_;  // what the journal holds now
};

}  // namespace app
