// Changes the correspondence page makes by hand to the engine's table and field pairs, each all
// or nothing: a change that cannot be made leaves the pairs exactly as they were, so that the
// engine never holds a half-made pair and an existing pair is never lost to a failed choice.
//
// GUI thread (the engine's calling thread) only; no comparison may run meanwhile.
#pragma once

#include <string>
#include <vector>

namespace dv {

class TCompareField;
class TCompareTable;
class TDataCompare;

// Pairs the source table source_index with the target table target_index (indices in the
// engine's GetTables lists), replacing the pair the source table had; the new pair's fields are
// paired by the engine (AutoFillFields: same-named fields of equal type, key = the source's
// primary-key fields). Both tables are read from the server first when they never were.
// - The target table is already the partner of another source table: EDataCompare with the
//   engine's refusal naming it; nothing changes.
// - Reading the tables, adding or filling the new pair fails: the new pair is removed, the old
//   pair (if any) is put back in its place with its field pairs, keys, Synchronize and KeyError,
//   and the error passes on.
TCompareTable& ReplaceTablePair(TDataCompare& engine, int source_index, int target_index);

// Pairs the source column source_index of a table pair with its target column target_index,
// replacing the source column's field pair; the new pair is a key when key is set and the
// engine accepts its type as a key. When the target column is already the partner of another
// source column: EDataCompare with the engine's refusal naming it; nothing changes.
TCompareField& ReplaceFieldPair(TCompareTable& pair, int source_index, int target_index, bool key);

// The engine's table and field pairs by the names of their tables and fields (pairs refer to
// tables and fields by position, which a new reading of the table lists may change), so that
// the pairs made for two databases outlive connecting to the same databases again.
struct TPairsByName {
  struct TField {
    std::string Source;
    std::string Target;
    bool IsKey = false;
  };
  struct TTable {
    std::string Source;
    std::string Target;
    bool Synchronize = true;
    std::string KeyError;
    std::vector<TField> Fields;
  };
  std::vector<TTable> Tables;
};

// The pairs as they are now, in their order.
TPairsByName PairsByName(TDataCompare& engine);
// Makes the pairs again, in their order, on the engine's table lists as they are now (after
// the engine's pairs were cleared): the tables are found by name and read from the server when
// they never were, the field pairs and keys by name. A table pair whose table is gone or that
// the engine refuses is left out, and so is a field pair whose field is gone; a compare-key
// field that is gone leaves its pair with a KeyError (a narrower key could match the wrong
// rows), so that it is not compared.
void RestorePairsByName(TDataCompare& engine, const TPairsByName& pairs);

}  // namespace dv
