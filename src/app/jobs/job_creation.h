// Adding jobs: pick the input file(s), let the user choose the output type
// and options, check that the libraries can open the input, register the
// engine task with its records, and append the row and slot. Also rebuilds
// the engine's tasks from the slots before a batch starts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include "app/jobs/job_journal.h"
#include "app/jobs/job_table.h"
#include "app/shell/window_state.h"

class QWidget;
class TTranscoder;

namespace app {

// Texts shown by job creation.
inline const QString kNotMediaMessage = QStringLiteral("无法识别的音频或视频文件！");
inline const QString kTableFullMessage =
    QStringLiteral("转换列表已满（最多 501 个文件，删除过的位置要清空列表后才能再用），请先清空列表再添加。");
inline const QString kHintCaption = QStringLiteral("提示");

// The open dialogs' filter as one text: label "|" masks, entries joined by
// "|", ending in "|".
QString JobFileFilterText();
// The same entries as Qt name filters ("label (mask mask …)").
QStringList JobFileNameFilters();

class JobCreation {
 public:
  struct Hooks {
    // Shows the format chooser and, from it, the options dialog; false when
    // the user cancelled.
    std::function<bool()> ChooseOutput;
    // Appends one line to the main window's log text.
    std::function<void(const std::string&)> Log;
    // Empties the log text (before each task that a rebuild re-creates).
    std::function<void()> ClearLog;
    // A row was added (select it, focus the list, switch the controls).
    std::function<void(int row)> RowAdded;
  };

  JobCreation(TTranscoder& engine, JobTable& table, WindowState& state, QWidget* parent, Hooks hooks);

  // "添加一个视频文件": the single-file open dialog, then one job.
  void AddOneJob();
  // "添加多个视频文件": the multi-select open dialog, then AddFiles.
  void AddManyJobs();
  // Several files with one type and option choice (also for dropped files).
  void AddFiles(const QStringList& files);

  struct RebuildResult {
    bool Ok = true;
    std::string FileName;       // the input that failed
    std::string Error;          // English, from the engine
    std::vector<int> TaskRows;  // the row of each task made, in task order
  };
  // Clears the engine's tasks and adds one for each of the rows given, in
  // that order (task i for rows[i]), with the output moved into the current
  // output folder.
  RebuildResult RebuildTasks(const std::vector<int>& rows);

  struct RestoreResult {
    int Added = 0;
    QStringList Missing;  // inputs that are gone or no longer open
  };
  // Adds the journal's rows again with their own records, each input probed
  // anew. A finished row comes back "完成" with its landed file; the next
  // batch then converts only the others, each from the start.
  RestoreResult Restore(const JournalContents& contents);

 private:
  bool EnsureLibraries();
  bool ProbeInput(const std::string& file);
  // Whether the libraries can read the file, with the reason when not.
  bool ProbesQuietly(const std::string& file, std::string* reason = nullptr);
  bool RestoreRow(const JournalRow& row);
  void LogBlock(const std::string& message);
  bool TableFull();
  // A name exists when it is on disk or another job of the list writes it.
  bool OutputTaken(const std::string& name) const;
  void AppendJob(const std::string& source, const std::string& output, const TInputOptions& slotInput,
                 const TOutputOptions& outputOptions);

  TTranscoder& engine_;
  JobTable& table_;
  WindowState& state_;
  QWidget* parent_;
  Hooks hooks_;
};

}  // namespace app
