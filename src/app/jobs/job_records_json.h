// The engine's input and output records as JSON objects, field by field,
// for the job list's journal. Each field is written under its own name;
// reading takes the fields present and leaves the others at their record
// defaults, so a journal stays readable when a record gains a field.
// 64-bit times are written as decimal text (JSON numbers are doubles).
#pragma once

#include <QJsonObject>

#include "engine/option_records.h"

namespace app {

QJsonObject InputRecordToJson(const TInputOptions& input);
QJsonObject OutputRecordToJson(const TOutputOptions& output);
// False when a field holds a value of the wrong kind (the record is then
// only partly read and must not be used).
bool InputRecordFromJson(const QJsonObject& object, TInputOptions& input);
bool OutputRecordFromJson(const QJsonObject& object, TOutputOptions& output);

}  // namespace app
