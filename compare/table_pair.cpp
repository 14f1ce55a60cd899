/*
 * Sets up, links and tears down the source and target pairs of a comparison, and computes the text
 * hash. A table pair builds its field list with itself as owner and the engine's field factory,
 * while the table list asks the engine for its table factory each time it makes an item. Links
 * upwards, from field to list to table and from table to engine, are plain pointers that own
 * nothing. Class descriptions chain each class to its parent. Teardown order matters: datasets are
 * released before the connections they may read through.
 */
#include "compare/table_pair.h"

#include "compare/data_compare.h"
#include "dataaccess/mysql_dataset.h"

namespace dv {

namespace {
[[noreturn]] void NotBuilt() {
  throw Exception("not built yet");
}
}  // namespace

// Each step depends on the hash so far, so the order of bytes counts: "A" gives 1 * 13 + 65 = 78
// and "AB" gives 78 * 13 + 66 = 1080. Overflow wraps, as the type is unsigned. Different texts can
// share a hash, so equal hashes do not prove equal texts.
std::uint64_t TextHash(std::string_view text) {
  if (text.empty()) return 0;
  // Starting at 1 makes leading zero bytes count: one zero byte gives 13 and two give 169, where a
  // start of 0 would leave both at 0.
  std::uint64_t hash = 1;
  // Without the cast, a platform with signed char would add byte 0xE9 as -23 instead of 233, and
  // the hashes would differ between platforms.
  for (const char c : text) hash = hash * 13u + static_cast<unsigned char>(c);
  return hash;
}

// ---- TCompareItem -----------------------------------------------------------------------------

TCompareItem::TCompareItem() = default;
TCompareItem::~TCompareItem() = default;

// The description is built on the first call and shared afterwards. Asking the parent through its
// function, rather than through a global object, ensures the parent's description exists first,
// whatever order the source files are initialized in.
const TClassInfo& TCompareItem::StaticClassInfo() {
  static const TClassInfo info =
      TClassInfoBuilder<TCompareItem>("TCompareItem", &TPersistent::StaticClassInfo())
          .Integer("SourceIndex", &TCompareItem::SourceIndex)
          .Integer("TargetIndex", &TCompareItem::TargetIndex)
          .Build();
  return info;
}

std::string TCompareItem::GetSourceName() const {
  NotBuilt();
}

std::string TCompareItem::GetTargetName() const {
  NotBuilt();
}

std::string TCompareItem::BareName(bool) const {
  NotBuilt();
}

void TCompareItem::Assign(const TPersistent&) {
  NotBuilt();
}

// ---- TCompareItems ----------------------------------------------------------------------------

TCompareItems::TCompareItems(ItemFactory factory) : TCollection(std::move(factory)) {}
TCompareItems::~TCompareItems() = default;

const TClassInfo& TCompareItems::StaticClassInfo() {
  // The empty list adds no properties of its own; the parent pointer only places the class in the
  // hierarchy.
  static const TClassInfo info{"TCompareItems", &TPersistent::StaticClassInfo(), {}};
  return info;
}

TCompareItem* TCompareItems::FindByIndex(int, bool) const {
  NotBuilt();
}

TCompareItem* TCompareItems::FindByObject(const TMetaNamedItem*, bool) const {
  NotBuilt();
}

bool TCompareItems::IsDuplicate(int, int, std::string&) const {
  NotBuilt();
}

TCompareItem* TCompareItems::AddItem(int, int) {
  NotBuilt();
}

// ---- TCompareField ----------------------------------------------------------------------------

TCompareField::TCompareField() = default;
TCompareField::~TCompareField() = default;

const TClassInfo& TCompareField::StaticClassInfo() {
  // IsKey is published through accessor functions because its flag is private. Reading gives 1 or
  // 0; writing takes any nonzero value as true and goes through SetIsKey, so the property has no
  // path around the setter. The two indices are described by the parent class.
  static const TClassInfo info =
      TClassInfoBuilder<TCompareField>("TCompareField", &TCompareItem::StaticClassInfo())
          .OrdinalAccessor(
              "IsKey", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TCompareField& f) -> std::int64_t { return f.IsKey() ? 1 : 0; },
              [](TCompareField& f, std::int64_t v) { f.SetIsKey(v != 0); })
          .Build();
  return info;
}

void TCompareField::SetIsKey(bool) {
  NotBuilt();
}

// The cast is unchecked: a field pair may only be put in a TCompareFields list. A null collection
// stays null through the cast.
TCompareFields* TCompareField::Fields() const {
  return static_cast<TCompareFields*>(Collection());
}

// Goes through the list because a field pair keeps no table pointer of its own. Callers must
// expect nullptr for a pair that is in no list.
TCompareTable* TCompareField::Table() const {
  TCompareFields* fields = Fields();
  return fields ? fields->Table() : nullptr;
}

std::string TCompareField::GetSourceName() const {
  NotBuilt();
}

std::string TCompareField::GetTargetName() const {
  NotBuilt();
}

void TCompareField::Assign(const TPersistent&) {
  NotBuilt();
}

// ---- TCompareFields ---------------------------------------------------------------------------

TCompareFields::TCompareFields(TCompareTable* table, TCompareFieldClass field_class)
    : TCompareItems([field_class = std::move(field_class)] { return field_class(); }),
      table_(table) {}

// The table pointer is a link back to the owner, so it is not released here.
TCompareFields::~TCompareFields() = default;

const TClassInfo& TCompareFields::StaticClassInfo() {
  static const TClassInfo info{"TCompareFields", &TCompareItems::StaticClassInfo(), {}};
  return info;
}

TCompareField* TCompareFields::AddPair(int, int) {
  NotBuilt();
}

TCompareField* TCompareFields::FindByName(const std::string&, bool) const {
  NotBuilt();
}

int TCompareFields::KeyCount() const {
  NotBuilt();
}

// ---- TMyCompareField --------------------------------------------------------------------------

TMyCompareField::TMyCompareField() = default;
TMyCompareField::~TMyCompareField() = default;

const TClassInfo& TMyCompareField::StaticClassInfo() {
  static const TClassInfo info{"TMyCompareField", &TCompareField::StaticClassInfo(), {}};
  return info;
}

TMyField* TMyCompareField::SourceObject() const {
  NotBuilt();
}

TMyField* TMyCompareField::TargetObject() const {
  NotBuilt();
}

TTypeGroup TMyCompareField::TypeGroup() const {
  NotBuilt();
}

// ---- TCompareTable ----------------------------------------------------------------------------

TCompareTable::TCompareTable(TDataCompare& engine)
    : engine_(&engine),
      fields_(std::make_unique<TCompareFields>(this, engine.GetFieldItemClass())),
      results_(std::make_unique<TCompareResultList>(this)),
      execute_info_(std::make_unique<TdvExecuteInfo>()) {}

// Members are destroyed in reverse order of declaration, so without this call the field pairs and
// results would go before the datasets. A descendant that has already called FreeDataSets loses
// nothing: the pointers are null by then and the second call only resets the row numbers.
TCompareTable::~TCompareTable() {
  FreeDataSets();
}

const TClassInfo& TCompareTable::StaticClassInfo() {
  // Only Synchronize is added here; row counts and the thread slot are run-time state and are not
  // published as properties.
  static const TClassInfo info =
      TClassInfoBuilder<TCompareTable>("TCompareTable", &TCompareItem::StaticClassInfo())
          .Boolean("Synchronize", &TCompareTable::Synchronize)
          .Build();
  return info;
}

// Can be called repeatedly and with either dataset absent. Afterwards both accessors return
// nullptr, so pointers fetched earlier must not be used.
void TCompareTable::FreeDataSets() {
  // The loop takes the addresses of the two members so that reset clears the members themselves; a
  // unique_ptr cannot be copied into the list.
  for (auto* data_set : {&source_data_set_, &target_data_set_}) {
    // The null test must come first, since a pair may have no datasets yet. An open dataset is
    // closed while the object is still whole, then destroyed.
    if (*data_set && (*data_set)->Active()) (*data_set)->Close();
    data_set->reset();
  }
  // With no dataset there is no current row, so CurrentRowNo must not keep reporting the old
  // position.
  source_row_no_ = -1;
  target_row_no_ = -1;
}

void TCompareTable::CloseDataSets() {
  NotBuilt();
}

void TCompareTable::CreateDataSets() {
  NotBuilt();
}

void TCompareTable::AfterCompare() {
  NotBuilt();
}

void TCompareTable::CalcRowHash(TDataSet&, bool, THashRecord&) {
  NotBuilt();
}

void TCompareTable::BuildHashStreams(std::string&) {
  NotBuilt();
}

void TCompareTable::NextRow(bool, std::int64_t&) {
  NotBuilt();
}

void TCompareTable::CountRows() {
  NotBuilt();
}

bool TCompareTable::SeekRow(bool, std::int64_t) {
  NotBuilt();
}

bool TCompareTable::UseHashCompare() const {
  NotBuilt();
}

void TCompareTable::CompareHashes() {
  NotBuilt();
}

void TCompareTable::CompareMerge() {
  NotBuilt();
}

void TCompareTable::Assign(const TPersistent&) {
  NotBuilt();
}

TcmpType TCompareTable::CompareRow() {
  NotBuilt();
}

bool TCompareTable::ValuesEqual(const TVariant&, const TVariant&, const TCompareField&) const {
  NotBuilt();
}

// ---- TCompareTables ---------------------------------------------------------------------------

TCompareTables::TCompareTables(TDataCompare& engine)
    : TCompareItems(
          [engine_ptr = &engine] { return engine_ptr->GetTableItemClass()(*engine_ptr); }),
      engine_(&engine) {}

// The engine pointer is only a reference back to the list's owner; destroying the list leaves the
// engine alone.
TCompareTables::~TCompareTables() = default;

const TClassInfo& TCompareTables::StaticClassInfo() {
  static const TClassInfo info{"TCompareTables", &TCompareItems::StaticClassInfo(), {}};
  return info;
}

TCompareTable* TCompareTables::AddPair(int, int) {
  NotBuilt();
}

TCompareTable* TCompareTables::FindByIndex(int, bool) const {
  NotBuilt();
}

TCompareTable* TCompareTables::FindByObject(const TMetaNamedItem*, bool) const {
  NotBuilt();
}

TCompareTable* TCompareTables::FindByName(const std::string&, bool) const {
  NotBuilt();
}

void TCompareTables::Assign(const TPersistent&) {
  NotBuilt();
}

// ---- TMyCompareTable --------------------------------------------------------------------------

TMyCompareTable::TMyCompareTable(TDataCompare& engine)
    : TCompareTable(engine), repository_(std::make_unique<TMyRepository>(nullptr)) {}

// The base destructor also frees the datasets, but it runs only after this class's members are
// gone, which would be too late for datasets using connections held in the repository.
TMyCompareTable::~TMyCompareTable() {
  // The datasets may be attached to the private connections: they go first.
  FreeDataSets();
  // These two pointers refer to objects inside the repository and own nothing. They are cleared
  // before it goes so that they never dangle; deleting through them would free the objects twice.
  private_source_db_ = nullptr;
  private_target_db_ = nullptr;
  repository_.reset();
}

const TClassInfo& TMyCompareTable::StaticClassInfo() {
  static const TClassInfo info{"TMyCompareTable", &TCompareTable::StaticClassInfo(), {}};
  return info;
}

// Unchecked cast: the constructor accepts any TDataCompare, so whoever creates a MySQL pair must
// pass a TMyDataCompare engine.
TMyDataCompare& TMyCompareTable::MyDataCompare() const {
  return static_cast<TMyDataCompare&>(DataCompare());
}

TMyTable* TMyCompareTable::SourceObject() const {
  NotBuilt();
}

TMyTable* TMyCompareTable::TargetObject() const {
  NotBuilt();
}

// The cast relies on the source dataset being a TZMySqlQuery and needs that class's full
// definition, hence the dataset include. Before the datasets are made, or after FreeDataSets, the
// result is nullptr.
TZMySqlQuery* TMyCompareTable::MySourceDataSet() const {
  return static_cast<TZMySqlQuery*>(SourceDataSet());
}

// The same condition holds for the target side: any code that sets target_data_set_ in a MySQL
// pair must store a TZMySqlQuery, because a wrong type would go unnoticed here.
TZMySqlQuery* TMyCompareTable::MyTargetDataSet() const {
  return static_cast<TZMySqlQuery*>(TargetDataSet());
}

void TMyCompareTable::CreateDataSets() {
  NotBuilt();
}

void TMyCompareTable::OpenDataSets() {
  NotBuilt();
}

void TMyCompareTable::CountRows() {
  NotBuilt();
}

void TMyCompareTable::AfterCompare() {
  NotBuilt();
}

void TMyCompareTable::BuildHashStreams(std::string&) {
  NotBuilt();
}

void TMyCompareTable::NextRow(bool, std::int64_t&) {
  NotBuilt();
}

bool TMyCompareTable::SeekRow(bool, std::int64_t) {
  NotBuilt();
}

bool TMyCompareTable::NeedsTrimRight(const TCompareField&, bool) const {
  NotBuilt();
}

bool TMyCompareTable::KeysetReadable() const {
  NotBuilt();
}

std::u16string TMyCompareTable::BuildSelect(bool, std::int64_t) const {
  NotBuilt();
}

std::u16string TMyCompareTable::BuildKeysetSelect(bool) const {
  NotBuilt();
}

std::u16string TMyCompareTable::BuildInsertStatement() const {
  NotBuilt();
}

std::u16string TMyCompareTable::BuildDeleteStatement() const {
  NotBuilt();
}

std::u16string TMyCompareTable::BuildUpdateStatement() const {
  NotBuilt();
}

std::u16string TMyCompareTable::BuildCreateTableStatement(const std::string&) const {
  NotBuilt();
}

std::u16string TMyCompareTable::BuildNewTableInsertStatement(const std::string&, TDataSet&,
                                                             bool) const {
  NotBuilt();
}

std::u16string TMyCompareTable::BuildDropIndexStatement(const std::string&) const {
  NotBuilt();
}

std::u16string TMyCompareTable::BuildCreateIndexStatement(TMyIndex&) const {
  NotBuilt();
}

void TMyCompareTable::FreePrivateDatabases() {
  NotBuilt();
}

}  // namespace dv
