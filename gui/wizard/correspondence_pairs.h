// Changes the correspondence page makes by hand to the engine's table and field pairs, each all
// or nothing: a change that cannot be made leaves the pairs exactly as they were, so that the
// engine never holds a half-made pair and an existing pair is never lost to a failed choice.
//
// GUI thread (the engine's calling thread) only; no comparison may run meanwhile.
#pragma once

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

}  // namespace dv
