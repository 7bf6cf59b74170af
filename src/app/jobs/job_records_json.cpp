/*
 * Converts the engine's input and output option records to JSON objects and back. Each record's
 * fields are listed once in a Visit function. Writer visits that list to fill an object and Reader
 * visits the same list to fill a record, so both directions use the same keys. Output records nest
 * their metadata under a Metadata key.
 */
#include "app/jobs/job_records_json.h"

#include <QJsonValue>
#include <QString>

namespace app {
namespace {

// One field list per record serves both directions: a visitor is called
// with each field's name and a reference to it (const when writing).
template <class Record, class Visitor>
void VisitMetadata(Record& m, Visitor&& v) {
  // The name given for each field is its JSON key. Renaming one here means journals already
  // written no longer carry it, and Reader then leaves that field at the record's default.
  v("Timestamp", m.Timestamp);
  v("Year", m.Year);
  v("Track", m.Track);
  v("Title", m.Title);
  v("Author", m.Author);
  v("Copyright", m.Copyright);
  v("Comment", m.Comment);
  v("Album", m.Album);
  v("Genre", m.Genre);
}

template <class Record, class Visitor>
void VisitInput(Record& i, Visitor&& v) {
  v("FileName", i.FileName);
  v("FileFormat", i.FileFormat);
  v("StartTime", i.StartTime);
  v("ProgramId", i.ProgramId);
  v("ExtraOptions", i.ExtraOptions);
}

template <class Record, class Visitor>
void VisitOutputFile(Record& o, Visitor&& v) {
  v("FileName", o.FileName);
  v("FileFormat", o.FileFormat);
  v("PacketSize", o.PacketSize);
  v("MuxRate", o.MuxRate);
  v("MuxDelay", o.MuxDelay);
  v("MuxPreload", o.MuxPreload);
  v("InputSync", o.InputSync);
  v("CopyTs", o.CopyTs);
  v("StartTime", o.StartTime);
  v("RecordingTime", o.RecordingTime);
  v("Target", o.Target);
  v("TargetNorm", o.TargetNorm);
  v("TargetDefaultNorm", o.TargetDefaultNorm);
  v("CustomHook", o.CustomHook);
  v("Join", o.Join);
  v("ExtraOptions", o.ExtraOptions);
  v("Overwrite", o.Overwrite);
}

template <class Record, class Visitor>
void VisitOutputStreams(Record& o, Visitor&& v) {
  v("AudioCodec", o.AudioCodec);
  v("AudioPreset", o.AudioPreset);
  v("DisableAudio", o.DisableAudio);
  v("AudioVolume", o.AudioVolume);
  v("AudioChannels", o.AudioChannels);
  v("AudioSampleRate", o.AudioSampleRate);
  v("AudioBitrate", o.AudioBitrate);
  v("AudioBitrateTolerance", o.AudioBitrateTolerance);
  v("AudioLanguage", o.AudioLanguage);
  v("AudioSyncMethod", o.AudioSyncMethod);
  v("AudioTag", o.AudioTag);
  v("VideoCodec", o.VideoCodec);
  v("VideoPreset", o.VideoPreset);
  v("DisableVideo", o.DisableVideo);
  v("FrameRate", o.FrameRate);
  v("FrameSize", o.FrameSize);
  v("AspectRatio", o.AspectRatio);
  v("CropTop", o.CropTop);
  v("CropBottom", o.CropBottom);
  v("CropLeft", o.CropLeft);
  v("CropRight", o.CropRight);
  v("GopSize", o.GopSize);
  v("VideoBitrate", o.VideoBitrate);
  v("MaxRate", o.MaxRate);
  v("MinRate", o.MinRate);
  v("VideoBitrateTolerance", o.VideoBitrateTolerance);
  v("BufSize", o.BufSize);
  v("VideoSyncMethod", o.VideoSyncMethod);
  v("VideoTag", o.VideoTag);
  v("VideoFilters", o.VideoFilters);
  v("VideoLanguage", o.VideoLanguage);
  v("SubtitleCodec", o.SubtitleCodec);
  v("SubtitlePreset", o.SubtitlePreset);
  v("DisableSubtitle", o.DisableSubtitle);
  v("SubtitleLanguage", o.SubtitleLanguage);
}

struct Writer {
  QJsonObject& out;
  void operator()(const char* name, const std::wstring& value) { out[name] = QString::fromStdWString(value); }
  void operator()(const char* name, const std::string& value) { out[name] = QString::fromStdString(value); }
  // A 64-bit value is written as a decimal string because a JSON number is held as a double, which
  // loses digits above 2^53; Reader parses it back from that string.
  void operator()(const char* name, int64_t value) { out[name] = QString::number(value); }
  void operator()(const char* name, int32_t value) { out[name] = value; }
  // A float is widened to double for the JSON number and narrowed again on reading.
  void operator()(const char* name, float value) { out[name] = double(value); }
  void operator()(const char* name, double value) { out[name] = value; }
  void operator()(const char* name, bool value) { out[name] = value; }
};

struct Reader {
  const QJsonObject& in;
  bool ok = true;
  // A missing field keeps the record's default; a field of the wrong kind
  // spoils the record.
  bool Take(const char* name, QJsonValue& value, bool (QJsonValue::*isKind)() const) {
    value = in.value(QLatin1String(name));
    // An absent key returns false without touching ok, so the field keeps whatever the record
    // held.
    if (value.isUndefined()) return false;
    if (!(value.*isKind)()) ok = false;
    return ok;
  }
  void operator()(const char* name, std::wstring& field) {
    QJsonValue v;
    if (Take(name, v, &QJsonValue::isString)) field = v.toString().toStdWString();
  }
  void operator()(const char* name, std::string& field) {
    QJsonValue v;
    if (Take(name, v, &QJsonValue::isString)) field = v.toString().toStdString();
  }
  void operator()(const char* name, int64_t& field) {
    QJsonValue v;
    if (!Take(name, v, &QJsonValue::isString)) return;
    bool number = false;
    const qlonglong parsed = v.toString().toLongLong(&number);
    // A string that is not a whole number, such as 12a, leaves the field unchanged and spoils the
    // record.
    if (number) field = parsed;
    ok = ok && number;
  }
  void operator()(const char* name, int32_t& field) {
    QJsonValue v;
    if (!Take(name, v, &QJsonValue::isDouble)) return;
    const double d = v.toDouble();
    // Only integral values inside the 32-bit range are taken: 7 is read, while 7.5 or 3000000000
    // spoil the record.
    if (d < INT32_MIN || d > INT32_MAX || d != double(int32_t(d))) {
      ok = false;
      return;
    }
    field = int32_t(d);
  }
  void operator()(const char* name, float& field) {
    QJsonValue v;
    if (Take(name, v, &QJsonValue::isDouble)) field = float(v.toDouble());
  }
  void operator()(const char* name, double& field) {
    QJsonValue v;
    if (Take(name, v, &QJsonValue::isDouble)) field = v.toDouble();
  }
  void operator()(const char* name, bool& field) {
    QJsonValue v;
    if (Take(name, v, &QJsonValue::isBool)) field = v.toBool();
  }
};

}  // namespace

QJsonObject InputRecordToJson(const TInputOptions& input) {
  QJsonObject object;
  VisitInput(input, Writer{object});
  return object;
}

QJsonObject OutputRecordToJson(const TOutputOptions& output) {
  QJsonObject object;
  VisitOutputFile(output, Writer{object});
  VisitOutputStreams(output, Writer{object});
  QJsonObject metadata;
  VisitMetadata(output.Metadata, Writer{metadata});
  object["Metadata"] = metadata;
  return object;
}

// The result is false when any field had the wrong kind; fields read before the failure have
// already been written into input.
bool InputRecordFromJson(const QJsonObject& object, TInputOptions& input) {
  Reader reader{object};
  VisitInput(input, reader);
  return reader.ok;
}

bool OutputRecordFromJson(const QJsonObject& object, TOutputOptions& output) {
  Reader reader{object};
  VisitOutputFile(output, reader);
  VisitOutputStreams(output, reader);
  // The metadata object is read only when the file and stream fields were all well formed. An
  // absent Metadata key leaves the metadata at its defaults, while a value that is not an object
  // fails the record.
  if (!reader.ok) return false;
  const QJsonValue metadata = object.value(QLatin1String("Metadata"));
  if (metadata.isUndefined()) return true;
  if (!metadata.isObject()) return false;
  Reader metaReader{metadata.toObject()};
  VisitMetadata(output.Metadata, metaReader);
  return metaReader.ok;
}

}  // namespace app
