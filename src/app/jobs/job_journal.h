// The job list's journal: the rows with their engine records and states,
// written after every change of the list so that a crash, a kill or a power
// cut never costs the user the list. The file is JSON, versioned, written to
// a temporary name and renamed over the old one (a reader sees the old or
// the new journal, never a part of one). A clean close of the window
// removes it; finding one at start means the last session did not end well.
#pragma once

#include <vector>

#include <QString>

#include "engine/option_records.h"

class QJsonDocument;

namespace app {

inline constexpr int kJournalVersion = 1;

struct JournalRow {
  TInputOptions Input;  // the job slot's records, as the batch hands them on
  TOutputOptions Output;
  QString InputPath;
  QString InputFormat;
  QString OutputFormat;
  int TypeCode = 0;       // the output type chosen (0: none)
  bool Finished = false;  // the row reached "完成"
  QString LandedOutput;   // the file a finished row landed on
  QString Time;           // the time column of a finished row
};

struct JournalContents {
  std::vector<JournalRow> Rows;
  int UnfinishedCount() const;
};

enum class JournalStatus { Missing, Ok, Damaged, UnknownVersion };

struct JournalRead {
  JournalStatus Status = JournalStatus::Missing;
  QString Problem;  // English, for the log, when not Ok
  JournalContents Contents;
};

QJsonDocument JournalToJson(const JournalContents& contents);
JournalRead JournalFromJson(const QByteArray& bytes);

class JobJournal {
 public:
  explicit JobJournal(QString path) : path_(std::move(path)) {}
  const QString& Path() const { return path_; }

  // Replaces the journal as a whole; false with an English reason.
  bool Write(const JournalContents& contents, QString* error) const;
  bool WriteBytes(const QByteArray& bytes, QString* error) const;
  JournalRead Read() const;
  // Moves a journal that cannot be used out of the way, beside it with the
  // time in its name, and returns that name (empty when it could not).
  QString SetAside() const;
  void Remove() const;

 private:
  QString path_;
};

}  // namespace app
