// Whether a destination's key column holds every value of the origin's key column as that same
// value, compared and ordered as the origin's type compares and orders it: then the pair's keys
// are keys of one type (the merge method for a single numeric key, no question to the
// destination's server), although the two columns' type texts differ. That holds for
//   - the same integer type whatever its display width (int against int(11), as two server
//     versions write one schema), and a wider integer type that holds the origin's whole range
//     (INT into BIGINT, INT UNSIGNED into BIGINT; never a signed type into an unsigned one, nor
//     BIGINT UNSIGNED into BIGINT);
//   - DECIMAL of as many or more digits before the point and the same scale;
//   - CHAR into CHAR and VARCHAR into VARCHAR of the same collation and at least the origin's
//     length (never CHAR against VARCHAR: trailing blanks are kept by one and not by the other,
//     and the server orders CHAR values padded whatever the collation);
//   - VARBINARY (or BINARY) into a VARBINARY of at least the origin's length (never into a
//     BINARY of another length, which pads with zero bytes);
//   - DATETIME, TIMESTAMP and TIME into the same type with at least the origin's digits of
//     fraction of seconds.
// Anything else (ZEROFILL, FLOAT and DOUBLE, ENUM and SET, other types), unless the two type
// texts are the same (and, for texts, the collations), may be held otherwise.
//
// Pure function, no state.
#pragma once

#include <string_view>

namespace dv {

// A key column's type as the catalogue gives it: the column's type text (information_schema's
// COLUMN_TYPE: "int(10) unsigned", "varchar(20)", "decimal(12,2)") and its collation (empty for
// a column that holds no character text).
struct TKeyColumnType {
  std::string_view Type;
  std::string_view Collation;
};

bool DestinationHoldsKeysAlike(const TKeyColumnType& origin, const TKeyColumnType& destination);

}  // namespace dv
