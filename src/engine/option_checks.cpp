/*
 * Each function forwards to one engine_util or option_names helper unchanged, so its results and
 * any exception it throws are exactly that helper's.
 */
#include "engine/option_checks.h"

#include "engine/engine_util.h"
#include "engine/options/option_names.h"

namespace engine {

std::vector<std::pair<std::string, std::string>> OptionLinesOf(const std::string& text) {
  return OptionTextLines(text);
}

bool IsKnownOption(const std::string& name) { return IsKnownOptionName(name); }

std::string FieldReplacingOption(const TOutputOptions& record, const std::string& name) {
  return RecordFieldReplacing(record, name);
}

// A text that is not a whole number makes StrToInt throw, and nothing here catches it, so the
// caller receives the engine's own exception.
int32_t WholeNumberOption(const std::string& text) { return StrToInt(text); }

int64_t WholeNumberOption64(const std::string& text) { return StrToInt64(text); }

double RealNumberOption(const std::string& text) { return StrToFloat(text); }

}  // namespace engine
