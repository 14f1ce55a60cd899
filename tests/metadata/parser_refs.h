// A parse's references as one comparable text for the parser tests.
#pragma once

#include <string>

#include "metadata/grammar/my_parser.h"

namespace dv::test {

// References as "name@qualifier:kind" in the context's order; "nil" when the text was not read.
inline std::string RefsText(const TSqlParserCtx* ctx) {
  if (!ctx) return "nil";
  std::string result;
  for (const TMyObjectRef& ref : ctx->Names) {
    if (!result.empty()) result += ", ";
    result += ref.Name + "@" + ref.Qualifier + ":" + std::to_string(ref.Kind);
  }
  return result;
}

}  // namespace dv::test
