/*
 * Serialises the job list to a versioned JSON journal and reads it back, sorting what it finds
 * into missing, usable, damaged or of a newer version. Rows go through RowToJson and RowFromJson,
 * and the engine records inside them go through the record converters. JobJournal wraps one path
 * and writes, reads, sets aside or removes that file.
 */
#include "app/jobs/job_journal.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "app/jobs/job_records_json.h"

namespace app {
namespace {

constexpr const char* kFormatName = "quvexa-joblist";

QJsonObject RowToJson(const JournalRow& row) {
  QJsonObject object;
  object["input"] = InputRecordToJson(row.Input);
  object["output"] = OutputRecordToJson(row.Output);
  object["inputPath"] = row.InputPath;
  object["inputFormat"] = row.InputFormat;
  object["outputFormat"] = row.OutputFormat;
  object["typeCode"] = row.TypeCode;
  // The state is stored as a word rather than a bool; landedOutput and time are written only for a
  // finished row.
  object["state"] = row.Finished ? "finished" : "unfinished";
  if (row.Finished) {
    object["landedOutput"] = row.LandedOutput;
    object["time"] = row.Time;
  }
  return object;
}

bool RowFromJson(const QJsonValue& value, JournalRow& row) {
  if (!value.isObject()) return false;
  const QJsonObject object = value.toObject();
  const QJsonValue input = object.value("input");
  const QJsonValue output = object.value("output");
  const QJsonValue path = object.value("inputPath");
  const QJsonValue state = object.value("state");
  // A row needs both records as objects, a non-empty path and one of the two state words. Missing
  // format, type and finished-row fields read back as empty text or 0.
  if (!input.isObject() || !output.isObject() || !path.isString() || path.toString().isEmpty()) return false;
  if (state != QJsonValue("finished") && state != QJsonValue("unfinished")) return false;
  if (!InputRecordFromJson(input.toObject(), row.Input) ||
      !OutputRecordFromJson(output.toObject(), row.Output))
    return false;
  row.InputPath = path.toString();
  row.InputFormat = object.value("inputFormat").toString();
  row.OutputFormat = object.value("outputFormat").toString();
  row.TypeCode = object.value("typeCode").toInt();
  row.Finished = state == QJsonValue("finished");
  row.LandedOutput = object.value("landedOutput").toString();
  row.Time = object.value("time").toString();
  return true;
}

}  // namespace

int JournalContents::UnfinishedCount() const {
  int count = 0;
  for (const JournalRow& row : Rows) count += row.Finished ? 0 : 1;
  return count;
}

QJsonDocument JournalToJson(const JournalContents& contents) {
  QJsonArray rows;
  for (const JournalRow& row : contents.Rows) rows.append(RowToJson(row));
  QJsonObject root;
  root["format"] = kFormatName;
  root["version"] = kJournalVersion;
  root["rows"] = rows;
  return QJsonDocument(root);
}

JournalRead JournalFromJson(const QByteArray& bytes) {
  JournalRead read;
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
  const QJsonObject root = document.object();
  // Unparseable bytes, a root that is not an object or a different format tag all count as damage,
  // not as an unknown version.
  if (error.error != QJsonParseError::NoError || !document.isObject() ||
      root.value("format") != QJsonValue(kFormatName)) {
    read.Status = JournalStatus::Damaged;
    read.Problem = "not a job list journal" +
                   (error.error != QJsonParseError::NoError ? ": " + error.errorString() : QString());
    return read;
  }
  const QJsonValue version = root.value("version");
  // Only a number greater than kJournalVersion is reported as an unknown version. A smaller
  // number, a string such as "1" or a missing version counts as damage.
  if (!version.isDouble() || version.toDouble() != kJournalVersion) {
    read.Status = version.isDouble() && version.toDouble() > kJournalVersion ? JournalStatus::UnknownVersion
                                                                             : JournalStatus::Damaged;
    read.Problem = QString("journal version %1, this program reads version %2")
                       .arg(version.toVariant().toString())
                       .arg(kJournalVersion);
    return read;
  }
  const QJsonValue rows = root.value("rows");
  if (!rows.isArray()) {
    read.Status = JournalStatus::Damaged;
    read.Problem = "the journal holds no list of rows";
    return read;
  }
  for (const QJsonValue& value : rows.toArray()) {
    JournalRow row;
    // One bad row spoils the whole read. The rows already taken are cleared, and the problem names
    // the bad row counting from 1, so the third row gives row 3.
    if (!RowFromJson(value, row)) {
      read.Status = JournalStatus::Damaged;
      read.Problem = QString("row %1 of the journal is damaged").arg(read.Contents.Rows.size() + 1);
      read.Contents.Rows.clear();
      return read;
    }
    read.Contents.Rows.push_back(std::move(row));
  }
  read.Status = JournalStatus::Ok;
  return read;
}

bool JobJournal::Write(const JournalContents& contents, QString* error) const {
  return WriteBytes(JournalToJson(contents).toJson(QJsonDocument::Compact), error);
}

bool JobJournal::WriteBytes(const QByteArray& bytes, QString* error) const {
  // QSaveFile writes a temporary file beside the journal, flushes it to the
  // disk and renames it over the old one on commit.
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) < 0 || !file.commit()) {
    if (error != nullptr) *error = file.errorString();
    // cancelWriting drops the temporary file and leaves any earlier journal as it was.
    file.cancelWriting();
    return false;
  }
  return true;
}

JournalRead JobJournal::Read() const {
  QFile file(path_);
  // When there is no file, a default read is returned, whose status is Missing rather than damage.
  if (!file.exists()) return {};
  if (!file.open(QIODevice::ReadOnly)) {
    JournalRead read;
    read.Status = JournalStatus::Damaged;
    read.Problem = "cannot read the journal: " + file.errorString();
    return read;
  }
  return JournalFromJson(file.readAll());
}

QString JobJournal::SetAside() const {
  // The set-aside name is the path plus .unusable- plus the local time as yyyyMMdd-HHmmss. If that
  // name is taken, -2, -3 and so on are appended until one is free.
  const QString stem = path_ + ".unusable-" + QDateTime::currentDateTime().toString("yyyyMMdd-HHmmss");
  QString aside = stem;
  // Never over an earlier one: each may be what a user wants back.
  for (int n = 2; QFile::exists(aside); ++n) aside = stem + "-" + QString::number(n);
  // An empty result means the rename failed and the journal is still in place.
  return QFile::rename(path_, aside) ? aside : QString();
}

void JobJournal::Remove() const { QFile::remove(path_); }

}  // namespace app
