// Fixed SQL words: the join kinds and the comparison operators.
#pragma once

#include <array>
#include <string_view>

namespace dv {

inline constexpr std::array<std::string_view, 5> kSqlJoinKinds = {"INNER", "OUTER", "LEFT OUTER",
                                                                  "RIGHT OUTER", "CROSS"};
inline constexpr std::array<std::string_view, 3> kSqlComparisonOperators = {"=", "<>", "LIKE"};

}  // namespace dv
