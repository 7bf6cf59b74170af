// What a row says about an input that ended well before the length its
// header states: the engine notes it on the task, and this is the one
// place that reads the note and turns it into the row's Chinese tooltip.
#pragma once

#include <string>

#include <QString>

class TTranscoder;

namespace app {

// The tooltip for the engine's note ("input ended at 2.0 s of 8.0 s",
// several joined by "; "); empty for an empty note.
QString InputEndWarning(const std::string& note);

// The tooltip for a finished task of the engine (none for an index without
// a task).
QString InputEndWarningOf(const TTranscoder& engine, int taskIndex);

}  // namespace app
