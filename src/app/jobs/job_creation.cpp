/*
 * Turns files the user picks into jobs. Each input is probed by the media libraries, given an
 * engine task with its output records, and then appended as a row and slot of the job table, so
 * engine tasks and table rows are added in step. Every add path keeps one order: reset the pending
 * options, load the libraries, check for a free slot, ask for files and output choices, probe,
 * build the records, add the task, then set its output. RebuildTasks re-creates the engine's tasks
 * from chosen slots before a batch, and Restore re-adds rows read from a journal.
 */
#include "app/jobs/job_creation.h"

#include <set>
#include <utility>

#include <QFileInfo>

#include "app/dialogs/dialog_seams.h"
#include "app/shell/settings.h"
#include "engine/transcoder.h"
#include "media/av_probe.h"
#include "platform/code_page.h"
#include "platform/paths.h"
#include "profiles/file_names.h"
#include "profiles/job_options.h"

namespace app {
namespace {

struct FilterEntry {
  const char* Label;
  const char* Masks;
};

// One table feeds both the single-text filter and the Qt name filters, so a mask added here
// appears in both.
constexpr FilterEntry kFilterEntries[] = {
    {"所有支持的文件类型",
     "*.AVI;*.ASF;*.asx;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;"
     "*.TS;*.TP;*.IFO;*.NSV;*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;*.SWF;"
     "*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;*.DV;*.m4v;"
     "*.3g2;*.mkv;*.dv;*.yuv;*.h261;*.h264;*.mjpeg;*.dif;*.m4v;*.3gpp;*.3gp2;*.qt"},
    {"所有的文件 (*.*)", "*.*"},
    {"AVI文件 (*.avi)", "*.avi"},
    {"MPEG文件 (*.mpg;*.mpeg)", "*.mpg;*.mpeg"},
    {"Windows Media文件 (*.wmv;*.asf;*.asx)", "*.wmv;*.asf;*.asx"},
    {"Dat文件 (*.dat)", "*.dat"},
    {"DVD光盘VOB文件 (*.vob)", "*.vob"},
    {"Real类型文件 (*.rm;*.rmvb)", "*.rm;*.rmvb"},
    {"MP4类型文件 (*.mp4;*.m4v)", "*.mp4;*.m4v"},
    {"手机3GP文件 (*.3gp;*.3gpp)", "*.3gp;*.3gpp"},
    {"手机3GPP2文件 (*.3g2;*.3gp2)", "*.3g2;*.3gp2"},
    {"Flash文件 (*.swf)", "*.swf"},
    {"Quick Time文件 (*.mov;*.qt)", "*.mov;*.qt"},
    {"FLV类型文件 (*.flv)", "*.flv"},
    {"Raw视频文件 (*.yuv)", "*.yuv"},
    {"Raw h261类型文件 (*.h261)", "*.h261"},
    {"Raw h264类型文件 (*.h264)", "*.h264"},
    {"MJPEG类型文件 (*.mjpeg)", "*.mjpeg"},
    {"MKV视频文件 (*.mkv)", "*.mkv"},
    {"DV视频文件 (*.dv;*.dif)", "*.dv;*.dif"},
};

std::string Utf8(const QString& text) { return text.toStdString(); }

// Drops the extension's first character and upper-cases the rest, so a path ending in .mp4 gives
// MP4; a path without an extension gives an empty text.
QString UpperExtension(const std::string& path) {
  std::string ext = profiles::ExtractFileExt(path);
  if (!ext.empty()) ext.erase(0, 1);
  return QString::fromStdString(ext).toUpper();
}

}  // namespace

// Each entry adds label, bar, masks, bar, so the second entry gives 所有的文件 (*.*)|*.*| and the whole
// text ends in a bar.
QString JobFileFilterText() {
  QString text;
  for (const FilterEntry& entry : kFilterEntries)
    text += QString::fromUtf8(entry.Label) + '|' + QString::fromUtf8(entry.Masks) + '|';
  return text;
}

QStringList JobFileNameFilters() {
  QStringList filters;
  for (const FilterEntry& entry : kFilterEntries) {
    QString masks = QString::fromUtf8(entry.Masks);
    // Qt separates masks with spaces, so *.mpg;*.mpeg becomes *.mpg *.mpeg and the entry reads
    // MPEG文件 (*.mpg;*.mpeg) (*.mpg *.mpeg).
    masks.replace(';', ' ');
    filters << QString::fromUtf8(entry.Label) + " (" + masks.trimmed() + ')';
  }
  return filters;
}

JobCreation::JobCreation(TTranscoder& engine, JobTable& table, WindowState& state, QWidget* parent,
                         Hooks hooks)
    : engine_(engine), table_(table), state_(state), parent_(parent), hooks_(std::move(hooks)) {}

void JobCreation::LogBlock(const std::string& message) {
  hooks_.Log("");
  hooks_.Log(message);
  hooks_.Log("");
}

// The libraries are loaded only when the engine does not have them yet. A failed load logs the
// engine's own message, and the callers then stop before showing any dialog.
bool JobCreation::EnsureLibraries() {
  if (engine_.AVLibLoaded()) return true;
  if (engine_.LoadAVLib(platform::Widen(platform::MediaLibraryFolderFor(state_.ProgramFolder)))) return true;
  hooks_.Log(engine_.LastErrMsg());
  return false;
}

bool JobCreation::TableFull() {
  if (table_.FreeSlot() >= 0) return false;
  Inform(parent_, kHintCaption, kTableFullMessage);
  return true;
}

// CloseFile runs on every path, including after an exception from LoadFile. The reason comes from
// the probe's last error or from the exception text.
bool JobCreation::ProbesQuietly(const std::string& file, std::string* reason) {
  bool loaded = false;
  try {
    loaded = engine_.AVProbe().LoadFile(platform::Widen(file));
    if (reason != nullptr) *reason = engine_.AVProbe().LastErrMsg();
  } catch (const std::exception& error) {
    if (reason != nullptr) *reason = error.what();
  }
  engine_.AVProbe().CloseFile();
  return loaded;
}

bool JobCreation::ProbeInput(const std::string& file) {
  std::string reason;
  if (ProbesQuietly(file, &reason)) return true;
  LogBlock("***文件打开失败 " + reason);
  Inform(parent_, kHintCaption, kNotMediaMessage + QString::fromStdString(file));
  return false;
}

// Compares the wide form of the name exactly with the output of every full slot. A name already
// given to a row therefore counts as taken even before that file exists.
bool JobCreation::OutputTaken(const std::string& name) const {
  if (profiles::PathExistsOnDisk(name)) return true;
  const std::wstring wide = platform::Widen(name);
  for (int i = 0; i < JobTable::kSlotCount; ++i) {
    const JobSlot& slot = table_.Slot(i);
    if (slot.SlotState == kSlotFull && slot.Output.FileName == wide) return true;
  }
  return false;
}

void JobCreation::AppendJob(const std::string& source, const std::string& output,
                            const TInputOptions& slotInput, const TOutputOptions& outputOptions) {
  JobRow row;
  row.InputPath = QString::fromStdString(source);
  row.InputFormat = UpperExtension(source);
  row.OutputFormat = UpperExtension(output);
  row.TypeCode = state_.OutputTypeCode;
  // Append returns the new row's index, or a negative number when it added none; RowAdded runs
  // only for a real row.
  const int added = table_.Append(row, slotInput, outputOptions);
  LogBlock("装入成功.");
  if (added >= 0 && hooks_.RowAdded) hooks_.RowAdded(added);
}

void JobCreation::AddOneJob() {
  profiles::ResetPendingOptions(state_.Choice);
  if (!EnsureLibraries()) return;
  if (TableFull()) return;
  const QString chosen = Dialogs().OpenFile(parent_, JobFileNameFilters());
  if (chosen.isEmpty() || !QFileInfo(chosen).isFile()) return;
  const std::string source = Utf8(chosen);
  state_.SourceFileName = source;
  if (!hooks_.ChooseOutput()) return;

  if (!ProbeInput(source)) return;
  profiles::TJobRecords job;
  std::string error;
  const bool built = profiles::MakeSingleJob(
      state_.Choice, source, state_.ExistingFileAction,
      [this](const std::string& name) { return OutputTaken(name); }, job, error);
  const int task = engine_.AddTask(platform::Widen(source), &job.TaskInput);
  if (task < 0) {
    LogBlock("***打开文件失败: " + engine_.LastErrMsg());
    return;
  }
  state_.PreviewFile = source;
  // When the records could not be built or the engine rejects the output, the new task is removed
  // again, which keeps the engine's tasks in step with the table's rows. The log then shows the
  // engine's message or the builder's error.
  if (!built || !engine_.SetOutputFile(task, job.Output.FileName, &job.Output)) {
    engine_.RemoveTask(task);
    LogBlock("***不能进行正常转换: " + (built ? engine_.LastErrMsg() : error));
    return;
  }
  AppendJob(source, job.OutputFileName, job.SlotInput, job.Output);
}

void JobCreation::AddManyJobs() {
  profiles::ResetPendingOptions(state_.Choice);
  if (!EnsureLibraries()) return;
  if (TableFull()) return;
  const QStringList chosen = Dialogs().OpenFiles(parent_, JobFileNameFilters());
  if (chosen.isEmpty()) return;
  AddFiles(chosen);
}

void JobCreation::AddFiles(const QStringList& files) {
  if (files.isEmpty()) return;
  profiles::ResetPendingOptions(state_.Choice);
  if (!EnsureLibraries()) return;
  if (TableFull()) return;
  // The options dialog shows the first file to be processed.
  state_.SourceFileName = Utf8(files.last());
  if (!hooks_.ChooseOutput()) return;

  // Files are taken last to first, starting with the file shown to the options dialog above; for
  // files a, b, c the rows come out as c, b, a.
  for (auto file = files.crbegin(); file != files.crend(); ++file) {
    const std::string source = Utf8(*file);
    // A path that is not a file, a full table or an input the engine refuses ends the whole loop.
    // An input that fails to probe or gets no output skips only that file.
    if (!QFileInfo(*file).isFile()) break;
    if (TableFull()) break;
    state_.SourceFileName = source;
    if (!ProbeInput(source)) continue;
    profiles::TJobRecords job;
    std::string error;
    const bool built = profiles::MakeManyJob(
        state_.Choice, source, state_.OutputFolder, state_.ExistingFileAction,
        [this](const std::string& name) { return OutputTaken(name); }, job, error);
    const int task = engine_.AddTask(platform::Widen(source), &job.TaskInput);
    if (task < 0) {
      LogBlock("***打开文件失败: " + engine_.LastErrMsg());
      break;
    }
    if (!built || !engine_.SetOutputFile(task, job.Output.FileName, &job.Output)) {
      engine_.RemoveTask(task);
      LogBlock("***不能进行正常转换: " + (built ? engine_.LastErrMsg() : error));
      continue;
    }
    AppendJob(source, job.OutputFileName, job.SlotInput, job.Output);
  }
}

// Rows whose slot is not full are skipped, so TaskRows can be shorter than rows, and it lists rows
// in the order their tasks were added. The first failure returns Ok false with that input, the
// engine's message and an empty TaskRows.
JobCreation::RebuildResult JobCreation::RebuildTasks(const std::vector<int>& rows) {
  RebuildResult result;
  EnsureFolder(state_.OutputFolder);
  engine_.ClearTasks();
  // Names given out earlier in this rebuild count as existing, so the name builders move a later
  // job off them just as they would off a file on disk.
  std::set<std::string> claimed;
  const profiles::TFileExists exists = [&claimed](const std::string& name) {
    return profiles::PathExistsOnDisk(name) || claimed.count(name) != 0;
  };
  for (const int row : rows) {
    // Row i and slot i are the same job.
    const JobSlot& slot = table_.Slot(row);
    if (slot.SlotState != kSlotFull) continue;
    const std::string input = platform::Utf8(slot.Input.FileName);
    if (hooks_.ClearLog) hooks_.ClearLog();
    const int task = engine_.AddTask(slot.Input.FileName, &slot.Input);
    if (task < 0) {
      result = {false, input, engine_.LastErrMsg(), {}};
      return result;
    }
    std::string name = profiles::RebuiltOutputName(state_.OutputFolder, platform::Utf8(slot.Output.FileName),
                                                   state_.ExistingFileAction, exists);
    // Two jobs of one batch never write one file.
    if (claimed.count(name) != 0) {
      // The extension is split off so that the numbered name keeps it; the stem passed is the name
      // with that many characters cut from its end.
      const std::string ext = profiles::ExtractFileExt(name);
      name = profiles::NumberedName(std::string_view(name).substr(0, name.size() - ext.size()), ext, exists);
    }
    claimed.insert(name);
    TOutputOptions output = slot.Output;
    output.FileName = platform::Widen(name);
    // A file that takes the name while the batch runs is replaced only when
    // the user chose to overwrite; otherwise the output takes a new name.
    output.Overwrite = state_.ExistingFileAction == profiles::efOverwrite;
    if (!engine_.SetOutputFile(task, output.FileName, &output)) {
      result = {false, input, engine_.LastErrMsg(), {}};
      return result;
    }
    result.TaskRows.push_back(row);
  }
  return result;
}

// Without the libraries no row can be probed, so every row is reported missing and none is added.
// Otherwise a row is missing when the table has no free slot or RestoreRow refuses it, and each
// other row counts in Added.
JobCreation::RestoreResult JobCreation::Restore(const JournalContents& contents) {
  RestoreResult result;
  if (!EnsureLibraries()) {
    for (const JournalRow& row : contents.Rows) result.Missing << row.InputPath;
    return result;
  }
  bool finishedKept = false;
  for (const JournalRow& row : contents.Rows) {
    if (table_.FreeSlot() < 0 || !RestoreRow(row)) {
      result.Missing << row.InputPath;
      continue;
    }
    ++result.Added;
    finishedKept = finishedKept || row.Finished;
  }
  // Finished rows stay finished: the next batch converts the others.
  if (finishedKept) table_.SetOnlyReadyNext(true);
  return result;
}

bool JobCreation::RestoreRow(const JournalRow& entry) {
  const std::string source = Utf8(entry.InputPath);
  // A row comes back only when its input is still a file the libraries can open. Its task and
  // output are then set as for a new job, and a rejected output removes the task again.
  if (!QFileInfo(entry.InputPath).isFile() || !ProbesQuietly(source)) return false;
  // The engine's task list follows the rows, as when the job was added.
  const int task = engine_.AddTask(
      entry.Input.FileName.empty() ? platform::Widen(source) : entry.Input.FileName, &entry.Input);
  if (task < 0) return false;
  if (!engine_.SetOutputFile(task, entry.Output.FileName, &entry.Output)) {
    engine_.RemoveTask(task);
    return false;
  }
  JobRow row;
  row.InputPath = entry.InputPath;
  row.InputFormat = entry.InputFormat;
  row.OutputFormat = entry.OutputFormat;
  row.TypeCode = entry.TypeCode;
  if (entry.Finished) {
    row.Status = kStatusDone;
    row.Progress = 100;
    row.Time = entry.Time;
    row.LandedOutput = entry.LandedOutput;
  }
  const int added = table_.Append(row, entry.Input, entry.Output);
  if (added < 0) return false;
  if (hooks_.RowAdded) hooks_.RowAdded(added);
  if (entry.Finished) table_.SetProgress(added, 100);
  return true;
}

}  // namespace app
