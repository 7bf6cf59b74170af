/*
 * Implements the job list model as two vectors paired by index: display rows for the views, and
 * the fixed vector of engine-record slots. Appending, removing, moving and clearing edit both
 * vectors together and announce the change with Qt's begin/end calls or dataChanged, which the
 * views and the journal keeper listen to. Each setter edits one field of one row and signals only
 * the cell that shows it. The landed output and log have no cell and signal nothing. Captions,
 * widths and width floors come from static tables indexed by the Column enum.
 */
#include "app/jobs/job_table.h"

#include <algorithm>
#include <utility>

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace app {
namespace {

struct ColumnSpec {
  const char* Caption;
  int Width;
};
// Indexed by the Column enum, so the order of entries must follow the enum.
constexpr std::array<ColumnSpec, JobTable::ColumnCount> kColumns = {{
    {"序号", 40},
    {"视频源文件", 120},
    {"源格式", 60},
    {"目标格式", 60},
    {"当前时间", 80},
    {"转换进度", 150},
    {"状态", 64},
}};

// The floors at the default font (9 pt): the caption or the usual content,
// whichever is wider, with the cell's margins.
constexpr std::array<int, JobTable::ColumnCount> kDefaultFloors = {36, 80, 48, 60, 60, 60, 60};

// Back to "准备" with an empty bar, no failure, warning or landed file.
void ResetRow(JobRow& row) {
  row.Progress = 0;
  row.Status = kStatusReady;
  row.FailureReason.clear();
  row.Warning.clear();
  row.LandedOutput.clear();
}

}  // namespace

QString JobTable::ColumnCaption(int column) {
  return column >= 0 && column < ColumnCount ? QString::fromUtf8(kColumns[size_t(column)].Caption)
                                             : QString();
}

int JobTable::ColumnWidth(int column) {
  return column >= 0 && column < ColumnCount ? kColumns[size_t(column)].Width : 0;
}

std::array<int, JobTable::ColumnCount> JobTable::DefaultColumnFloors() { return kDefaultFloors; }

std::array<int, JobTable::ColumnCount> JobTable::FittedColumnWidths(
    int available, const std::array<int, ColumnCount>& floors) {
  // Worked example at the default floors: the columns other than the file name sum to
  // 36+48+60+60+60+60 = 324. A view 600 wide gives the file name 276. A view 350 wide would give
  // 26, so the floor of 80 wins and the total of 404 overflows by 54.
  std::array<int, ColumnCount> widths = floors;
  int others = 0;
  for (int column = 0; column < ColumnCount; ++column)
    if (column != ColSource) others += widths[size_t(column)];
  widths[ColSource] = std::max(floors[ColSource], available - others);
  return widths;
}

// Creates all 501 slots up front, each starting in the free state.
JobTable::JobTable(QObject* parent) : QAbstractTableModel(parent), slots_(kSlotCount) {}

// The model is flat: no index has children.
int JobTable::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Rows(); }

int JobTable::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant JobTable::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= Rows()) return {};
  const JobRow& row = rows_[size_t(index.row())];
  if (role == Qt::DisplayRole) {
    switch (index.column()) {
      case ColNumber:
        // The number comes from the row's position, not from stored data, so it changes whenever
        // rows move or are removed.
        return QString::number(index.row() + 1);
      case ColSource:
        return row.InputPath;
      case ColSourceFormat:
        return row.InputFormat;
      case ColTargetFormat:
        return row.OutputFormat;
      case ColTime:
        return row.Time;
      case ColProgress:
        return row.Progress;
      case ColStatus:
        return row.Status;
      default:
        return {};
    }
  }
  if (role == Qt::ToolTipRole) {
    if (index.column() == ColSource) return row.InputPath;
    // A failure reason wins over a warning when both are set.
    if (index.column() == ColStatus && !row.FailureReason.isEmpty()) return row.FailureReason;
    if (index.column() == ColStatus && !row.Warning.isEmpty()) return row.Warning;
  }
  if (role == Qt::DecorationRole && index.column() == ColStatus && !row.Warning.isEmpty())
    return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
  return {};
}

QVariant JobTable::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Horizontal && role == Qt::DisplayRole) return ColumnCaption(section);
  return QAbstractTableModel::headerData(section, orientation, role);
}

int JobTable::FreeSlot() const {
  for (int i = 0; i < kSlotCount; ++i)
    if (slots_[size_t(i)].SlotState == kSlotFree) return i;
  return -1;
}

int JobTable::Append(const JobRow& row, const TInputOptions& input, const TOutputOptions& output) {
  const int slot = FreeSlot();
  // When the table is full, it returns before beginInsertRows, so views see no change.
  if (slot < 0) return -1;
  const int newRow = Rows();
  beginInsertRows(QModelIndex(), newRow, newRow);
  rows_.push_back(row);
  endInsertRows();
  JobSlot& target = slots_[size_t(slot)];
  target.Input = input;
  target.Output = output;
  target.SlotState = kSlotFull;
  return newRow;
}

void JobTable::Remove(int row) {
  if (row < 0 || row >= Rows()) return;
  beginRemoveRows(QModelIndex(), row, row);
  rows_.erase(rows_.begin() + row);
  endRemoveRows();
  // Marks the removed job's slot, then bubbles it up one place at a time to the last index. This
  // shifts each later slot down one place, so row i and slot i still describe the same job.
  slots_[size_t(row)].SlotState = kSlotDeleted;
  for (int k = row; k < kSlotCount - 1; ++k) std::swap(slots_[size_t(k)], slots_[size_t(k) + 1]);
  // The numbers of the rows after the removed one changed.
  if (row < Rows()) emit dataChanged(index(row, ColNumber), index(Rows() - 1, ColNumber));
}

void JobTable::Clear() {
  beginResetModel();
  rows_.clear();
  // Cleared between the reset calls, so the model is consistent when endResetModel notifies
  // listeners.
  onlyReadyNext_ = false;
  endResetModel();
  // Only the state changes; the records in each slot stay until the slot is reused.
  for (JobSlot& slot : slots_) slot.SlotState = kSlotFree;
}

void JobTable::SwapRows(int a, int b) {
  // Rows and slots are swapped together to keep the pairing. The signal covers every column,
  // including the status column, so the journal is written after a move.
  std::swap(rows_[size_t(a)], rows_[size_t(b)]);
  std::swap(slots_[size_t(a)], slots_[size_t(b)]);
  const int first = std::min(a, b), last = std::max(a, b);
  emit dataChanged(index(first, 0), index(last, ColumnCount - 1));
}

bool JobTable::MoveUp(int row) {
  if (row <= 0 || row >= Rows()) return false;
  SwapRows(row, row - 1);
  return true;
}

bool JobTable::MoveDown(int row) {
  if (row < 0 || row >= Rows() - 1) return false;
  SwapRows(row, row + 1);
  return true;
}

void JobTable::EmitRow(int row, int firstColumn, int lastColumn) {
  emit dataChanged(index(row, firstColumn), index(row, lastColumn));
}

void JobTable::SetTime(int row, const QString& text) {
  if (row < 0 || row >= Rows()) return;
  rows_[size_t(row)].Time = text;
  EmitRow(row, ColTime, ColTime);
}

void JobTable::SetProgress(int row, int percent) {
  if (row < 0 || row >= Rows()) return;
  rows_[size_t(row)].Progress = percent;
  EmitRow(row, ColProgress, ColProgress);
}

void JobTable::SetStatus(int row, const QString& status) {
  // An unchanged status returns early and emits nothing, so it schedules no journal write.
  if (row < 0 || row >= Rows() || rows_[size_t(row)].Status == status) return;
  rows_[size_t(row)].Status = status;
  EmitRow(row, ColStatus, ColStatus);
}

void JobTable::SetFailureReason(int row, const QString& reason) {
  if (row < 0 || row >= Rows()) return;
  rows_[size_t(row)].FailureReason = reason;
  EmitRow(row, ColStatus, ColStatus);
}

void JobTable::SetWarning(int row, const QString& warning) {
  if (row < 0 || row >= Rows()) return;
  rows_[size_t(row)].Warning = warning;
  EmitRow(row, ColStatus, ColStatus);
}

void JobTable::SetLandedOutput(int row, const QString& file) {
  if (row < 0 || row >= Rows()) return;
  // Emits no dataChanged: the view is not refreshed and no journal write follows from this call
  // alone.
  rows_[size_t(row)].LandedOutput = file;
}

void JobTable::SetLog(int row, QStringList lines) {
  if (row < 0 || row >= Rows()) return;
  // Drops the oldest lines. For example, 2500 lines keep the last 2000.
  if (lines.size() > kRowLogLines) lines.erase(lines.begin(), lines.end() - kRowLogLines);
  rows_[size_t(row)].Log = std::move(lines);
}

void JobTable::ResetForBatch() {
  for (JobRow& row : rows_) ResetRow(row);
  // One signal spanning the whole table rather than one per row.
  if (Rows() > 0) emit dataChanged(index(0, 0), index(Rows() - 1, ColumnCount - 1));
}

void JobTable::ResetForBatch(const std::vector<int>& rows) {
  for (const int row : rows) {
    // Indexes out of range are skipped; the others are still reset.
    if (row < 0 || row >= Rows()) continue;
    ResetRow(rows_[size_t(row)]);
    EmitRow(row, 0, ColumnCount - 1);
  }
}

bool JobTable::Failed(int row) const { return row >= 0 && row < Rows() && !Row(row).FailureReason.isEmpty(); }

bool JobTable::Retryable(int row) const {
  // Also true for a stopped row that has no failure reason.
  return Failed(row) || (row >= 0 && row < Rows() && Row(row).Status == kStatusStopped);
}

void JobTable::Requeue(int row) {
  if (row < 0 || row >= Rows()) return;
  ResetRow(rows_[size_t(row)]);
  // Stays set until Clear or SetOnlyReadyNext changes it.
  onlyReadyNext_ = true;
  EmitRow(row, 0, ColumnCount - 1);
}

}  // namespace app
