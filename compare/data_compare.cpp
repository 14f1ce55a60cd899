/*
 * Holds the state around a comparison: the synchronisation options, the list of table pairs, the
 * script file and the private folder for temporary files. The options and the table list are made
 * on first access by factories that the class queries return; the MySQL engine has queries of its
 * own for options, table pairs and field pairs. StaticClassInfo publishes settings as named
 * properties, some of them through accessors so that reading or writing them runs the class's own
 * methods. The MySQL engine also hooks its two databases, so that table locks are released before
 * either disconnects.
 */
#include "compare/data_compare.h"

#include <filesystem>
#include <system_error>

#include "dataaccess/direct_access.h"
#include "metadata/my_database.h"

namespace dv {

namespace {
[[noreturn]] void NotBuilt() {
  throw Exception("not built yet");
}

// The system's temporary folder followed by "ORV_Delvora" and a separator.
std::string MakeTempFolder() {
  // The error_code overload reports a missing or unusable temporary folder without throwing, and
  // /tmp then takes its place. The result ends in a separator so that a file name can be appended
  // directly: a base of /var/tmp gives "/var/tmp/ORV_Delvora/".
  std::error_code error;
  std::filesystem::path base = std::filesystem::temp_directory_path(error);
  if (error || base.empty()) base = "/tmp";
  return (base / "ORV_Delvora").string() + "/";
}

// Creates the folder when it does not exist, private to the user. Failures are left to the
// first file made in it.
void CreatePrivateFolder(const std::string& folder) {
  std::error_code error;
  const std::filesystem::path path(folder);
  // create_directories returns true only when it made the folder, so the permissions are replaced
  // for a new folder and an existing one keeps its own.
  if (std::filesystem::create_directories(path, error) && !error) {
    std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
  }
}
}  // namespace

// ---- TSyncOptions -----------------------------------------------------------------------------

TSyncOptions::TSyncOptions() = default;
TSyncOptions::~TSyncOptions() = default;

const TClassInfo& TSyncOptions::StaticClassInfo() {
  // Built once, on the first call, and chained to the parent's description. CreateScript has no
  // member pointer like the others: its accessor goes through SetCreateScript, so a write by
  // property name obeys the same rule as a direct call, any nonzero value counting as true.
  static const TClassInfo info =
      TClassInfoBuilder<TSyncOptions>("TSyncOptions", &TPersistent::StaticClassInfo())
          .String("TablePostfix", &TSyncOptions::TablePostfix)
          .Set("STypes", &TSyncOptions::STypes, CmpTypeInfo())
          .Boolean("DisableTriggers", &TSyncOptions::DisableTriggers)
          .Boolean("TargetToSource", &TSyncOptions::TargetToSource)
          .Boolean("ToNewTable", &TSyncOptions::ToNewTable)
          .Boolean("CreateComputed", &TSyncOptions::CreateComputed)
          .Boolean("UseOnlyCompareKey", &TSyncOptions::UseOnlyCompareKey)
          .Boolean("AbortOnError", &TSyncOptions::AbortOnError)
          .Integer("CommitAfter", &TSyncOptions::CommitAfter)
          .Boolean("AbortExecuteOnError", &TSyncOptions::AbortExecuteOnError)
          .Boolean("DropIndexes", &TSyncOptions::DropIndexes)
          .OrdinalAccessor(
              "CreateScript", TTypeKind::tkEnumeration, "Boolean", &BooleanTypeInfo(),
              [](TSyncOptions& o) -> std::int64_t { return o.CreateScript() ? 1 : 0; },
              [](TSyncOptions& o, std::int64_t v) { o.SetCreateScript(v != 0); })
          .Build();
  return info;
}

void TSyncOptions::SetCreateScript(bool value) {
  create_script_ = value;
}

void TSyncOptions::Assign(const TPersistent& source) {
  const auto* other = dynamic_cast<const TSyncOptions*>(&source);
  // A source of another class is handed to the base class, and no option here changes.
  if (!other) {
    TPersistent::Assign(source);
    return;
  }
  // These assignments cover the same options that StaticClassInfo publishes. A new option belongs
  // in both places; left out here, it would keep its old value after an assignment.
  DisableTriggers = other->DisableTriggers;
  DropIndexes = other->DropIndexes;
  TargetToSource = other->TargetToSource;
  UseOnlyCompareKey = other->UseOnlyCompareKey;
  ToNewTable = other->ToNewTable;
  AbortExecuteOnError = other->AbortExecuteOnError;
  CreateComputed = other->CreateComputed;
  AbortOnError = other->AbortOnError;
  CommitAfter = other->CommitAfter;
  TablePostfix = other->TablePostfix;
  STypes = other->STypes;
  // Copied through the setter rather than into create_script_, so that the setter's rule also
  // holds for assigned values.
  SetCreateScript(other->CreateScript());
}

TMySyncOptions::TMySyncOptions() {
  // Set directly: a MySQL job starts with the script switched on, and SetCreateScript below keeps
  // it on.
  create_script_ = true;
}

TMySyncOptions::~TMySyncOptions() = default;

const TClassInfo& TMySyncOptions::StaticClassInfo() {
  // The empty list means no properties of its own; the published options are those of the parent
  // description.
  static const TClassInfo info{"TMySyncOptions", &TSyncOptions::StaticClassInfo(), {}};
  return info;
}

void TMySyncOptions::SetCreateScript(bool) {
  // The argument is ignored on purpose of the rule that this flag stays true:
  // SetCreateScript(false) leaves create_script_ at true.
  create_script_ = true;
}

// ---- TDataCompare -----------------------------------------------------------------------------

TDataCompare::TDataCompare(TComponent* owner, TMetaDatabase*, TMetaDatabase*)
    : TComponent(owner), TempFolder(MakeTempFolder()) {
  // TempFolder is already filled in here, since member initialisers run before the constructor's
  // body.
  CreatePrivateFolder(TempFolder);
}

TDataCompare::~TDataCompare() {
  // The script goes first, together with its file. The table list was created with a reference to
  // this engine, so it is released here, while the engine's members still exist, and not during
  // member destruction, whose order depends on the declarations.
  DropScript();
  sync_options_.reset();
  table_list_.reset();
}

const TClassInfo& TDataCompare::StaticClassInfo() {
  // TableList and SyncOptions are read through their getters, so asking for either property
  // creates the object if it does not exist yet and yields a non-null pointer.
  static const TClassInfo info =
      TClassInfoBuilder<TDataCompare>("TDataCompare", &TComponent::StaticClassInfo())
          .Boolean("IgnoreCase", &TDataCompare::IgnoreCase)
          .Boolean("CompareBlobs", &TDataCompare::CompareBlobs)
          .ObjectAccessor(
              "Script", [](TDataCompare& e) -> TObject* { return e.Script(); }, "TdvFileStream")
          .ObjectAccessor(
              "TableList", [](TDataCompare& e) -> TObject* { return &e.TableList(); },
              "TCompareTables")
          .ObjectAccessor(
              "SyncOptions", [](TDataCompare& e) -> TObject* { return &e.SyncOptions(); },
              "TSyncOptions")
          .Integer("ThreadsCount", &TDataCompare::ThreadsCount)
          .Build();
  return info;
}

TCompareTables& TDataCompare::TableList() const {
  if (!table_list_) {
    // The factory takes a non-const engine, hence the cast. Creation waits for the first access
    // because a class query called from the base constructor could reach only the base version,
    // not that of a derived engine.
    auto* self = const_cast<TDataCompare*>(this);
    table_list_ = GetTableListClass()(*self);
  }
  return *table_list_;
}

TSyncOptions& TDataCompare::SyncOptions() const {
  // The first pair of parentheses asks for the factory, the second runs it; later calls return the
  // same object.
  if (!sync_options_) sync_options_ = GetSyncOptionsClass()();
  return *sync_options_;
}

void TDataCompare::SetSyncOptions(const TSyncOptions& value) {
  // Copies the values into the engine's own object, so references obtained earlier from
  // SyncOptions stay valid and the caller keeps its object.
  SyncOptions().Assign(value);
}

bool TDataCompare::CanCompare() const {
  NotBuilt();
}

bool TDataCompare::AutoFillTables() {
  NotBuilt();
}

bool TDataCompare::AutoFillTable(TMetaTable*) {
  NotBuilt();
}

void TDataCompare::Compare() {
  NotBuilt();
}

void TDataCompare::CreateScript() {
  NotBuilt();
}

void TDataCompare::ExecuteScript() {
  NotBuilt();
}

void TDataCompare::DropScript() {
  if (!script_) return;
  // The name is copied before reset destroys the stream it comes from; the stream must be gone
  // before its file is removed.
  const std::string file_name = script_->FileName();
  script_.reset();
  std::error_code error;
  // With the error_code overload a file that is already missing or cannot be removed raises
  // nothing, which matters because the destructor calls this method.
  std::filesystem::remove(file_name, error);
}

void TDataCompare::SaveToIni(TMemIniFile&) {
  NotBuilt();
}

void TDataCompare::SaveToFile(const std::string&) {
  NotBuilt();
}

void TDataCompare::LoadFromIni(TMemIniFile&, const std::string&) {
  NotBuilt();
}

void TDataCompare::LoadFromFile(const std::string&) {
  NotBuilt();
}

void TDataCompare::WriteStatement(const std::u16string&, TStatamentType, TCompareTable*) {
  NotBuilt();
}

TNewTableRowSource TDataCompare::GetNewTableRowSource(const TCompareTable&,
                                                      const TCompareResult&) const {
  NotBuilt();
}

TSyncOptionsClass TDataCompare::GetSyncOptionsClass() const {
  return [] { return std::make_unique<TSyncOptions>(); };
}

void TDataCompare::BeforeCompare() {}

TCompareTablesClass TDataCompare::GetTableListClass() const {
  return [](TDataCompare& engine) { return std::make_unique<TCompareTables>(engine); };
}

const TClassInfo& TDataCompare::GetResultClass() const {
  return TCompareResult::StaticClassInfo();
}

void TDataCompare::SaveTableExtras(TMemIniFile&, TCompareTable&, const std::string&) {}

bool TDataCompare::IsUnicodeScript() const {
  return false;
}

bool TDataCompare::CanBeKey(const TCompareField& field) const {
  // Decided by the type group alone; TCompareField::SetIsKey asks this before it sets the flag on
  // a pair that belongs to a table pair.
  return CanBeKeyTypeGroup(field.TypeGroup());
}

bool TDataCompare::IsCompatibleType(const TMetaField*, const TMetaField*) const {
  return false;
}

// ---- TMyDataCompare ---------------------------------------------------------------------------

TMyDataCompare::TMyDataCompare(TComponent* owner, TMetaDatabase* source_db,
                               TMetaDatabase* target_db)
    : TDataCompare(owner, source_db, target_db) {
  // dynamic_cast gives null both for a null argument and for a database of another class. The test
  // below tells them apart: a null database is accepted, one of the wrong class is refused.
  SourceDB = dynamic_cast<TMyDatabase*>(source_db);
  TargetDB = dynamic_cast<TMyDatabase*>(target_db);
  if ((source_db && !SourceDB) || (target_db && !TargetDB))
    throw Exception("Invalid class typecast");
  // Installed after the class test, so a refused constructor call leaves neither database hooked.
  // One handler serves both, as it works only with the sender it receives.
  for (TMyDatabase* database : {SourceDB, TargetDB})
    if (database) database->OnBeforeDisconnect = &TMyDataCompare::UnlockTablesBeforeDisconnect;
}

TMyDataCompare::~TMyDataCompare() = default;

const TClassInfo& TMyDataCompare::StaticClassInfo() {
  static const TClassInfo info{"TMyDataCompare", &TDataCompare::StaticClassInfo(), {}};
  return info;
}

void TMyDataCompare::UnlockTablesBeforeDisconnect(TObject* sender) {
  auto* database = dynamic_cast<TMyDatabase*>(sender);
  // Without an open connection there is no session that could hold locks, so no statement is sent.
  if (!database || !database->GetConnected()) return;
  // A failed unlock must not keep the database from disconnecting: the server releases a
  // session's table locks when the session ends anyway.
  try {
    database->ExecSQL("UNLOCK TABLES");
  } catch (const std::exception&) {
  }
}

void TMyDataCompare::SetTablesLocked(bool) {
  NotBuilt();
}

void TMyDataCompare::ExecuteScript() {
  NotBuilt();
}

TSyncOptionsClass TMyDataCompare::GetSyncOptionsClass() const {
  return [] { return std::make_unique<TMySyncOptions>(); };
}

void TMyDataCompare::BeforeCompare() {
  NotBuilt();
}

void TMyDataCompare::SyncTables(TStringList&) {
  NotBuilt();
}

TMetaTables* TMyDataCompare::GetTables(bool) const {
  NotBuilt();
}

void TMyDataCompare::SyncToNewTables() {
  NotBuilt();
}

int TMyDataCompare::FindTableIndex(const std::string&, bool, std::string&) {
  NotBuilt();
}

int TMyDataCompare::FindFieldIndex(int, const std::string&, TTypeGroup&, bool) {
  NotBuilt();
}

TCompareTableClass TMyDataCompare::GetTableItemClass() const {
  // A table pair is given its engine at creation; a field pair needs none, because it reaches the
  // engine through its table pair.
  return [](TDataCompare& engine) { return std::make_unique<TMyCompareTable>(engine); };
}

TCompareFieldClass TMyDataCompare::GetFieldItemClass() const {
  return [] { return std::make_unique<TMyCompareField>(); };
}

void TMyDataCompare::OrderTables(TStringList&, bool) {
  NotBuilt();
}

void TMyDataCompare::ExecuteStatement(const std::u16string&, TStatamentType) {
  NotBuilt();
}

bool TMyDataCompare::IsUnicodeScript() const {
  return true;
}

bool TMyDataCompare::AutoFillFields(TCompareTable&) {
  NotBuilt();
}

TTypeGroup TMyDataCompare::GetTypeGroup(const TMetaField* meta_field) const {
  const auto* field = dynamic_cast<const TMyField*>(meta_field);
  // A null field and a field of another metadata class both fall into kTypeGroupOther, so callers
  // need no null test.
  return field ? TypeGroupOf(field->FieldType()) : kTypeGroupOther;
}

bool TMyDataCompare::IsCompatibleType(const TMetaField* field_a, const TMetaField* field_b) const {
  // Groups are compared, not exact types: two different column types match when TypeGroupOf puts
  // them in one group. Two null fields also match, both being kTypeGroupOther.
  return GetTypeGroup(field_a) == GetTypeGroup(field_b);
}

void TMyDataCompare::WriteRowStatements(TMyCompareTable&) {
  NotBuilt();
}

void TMyDataCompare::WriteIndexStatements(TMyCompareTable&, bool) {
  NotBuilt();
}

void TMyDataCompare::BeforeBatchExec(TObject*, std::u16string&) {
  NotBuilt();
}

void TMyDataCompare::AfterBatchExec(TObject*, std::int64_t&) {
  NotBuilt();
}

void TMyDataCompare::BatchError(TObject*, const Exception&, bool&) {
  NotBuilt();
}

}  // namespace dv
