/*
 * Turns the engine's note about an input that ended early into a row's tooltip: one Chinese line
 * for each part of the note that matches the pattern, then a closing line saying that the existing
 * part was converted.
 */
#include "app/jobs/input_end_note.h"

#include <QRegularExpression>
#include <QStringList>

#include "engine/transcoder.h"

namespace app {

QString InputEndWarning(const std::string& note) {
  if (note.empty()) return {};
  static const QRegularExpression kEnded(QStringLiteral("ended at ([0-9.]+) s of ([0-9.]+) s"));
  QStringList lines;
  for (const QString& part : QString::fromStdString(note).split(QStringLiteral("; "), Qt::SkipEmptyParts)) {
    const QRegularExpressionMatch match = kEnded.match(part);
    if (match.hasMatch())
      lines << QStringLiteral("输入文件在 %1 秒处就结束了，而它标明的长度是 %2 秒。")
                   .arg(match.captured(1), match.captured(2));
  }
  // A note in which no part matches the pattern still gets a generic line, so the tooltip is never
  // only the closing line.
  if (lines.isEmpty()) lines << QStringLiteral("输入文件比它标明的长度提前结束。");
  lines << QStringLiteral("文件可能不完整或已损坏，已转换现有的部分。");
  return lines.join('\n');
}

QString InputEndWarningOf(const TTranscoder& engine, int taskIndex) {
  return InputEndWarning(engine.TaskInputEndNote(taskIndex));
}

}  // namespace app
