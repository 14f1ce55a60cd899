/*
 * Ties the database-independent parts of the program to the MySQL classes. Settings go into a
 * database object through the virtual AssignToDatabase, where the MySQL override runs the base
 * copy first and then adds its own fields; the way back is one fixed base method that ends in a
 * virtual hook for the extras. The factory hands out constructors, class descriptions and
 * collections, and checks an item's class before casting it. The server type byte is separate
 * state: ClassFactory does not consult it.
 */
#include "compare/options/compare_factory.h"

#include <atomic>

#include "compare/options/connection_prefs.h"
#include "platform/charset_encoding.h"
#include "metadata/mysql/my_database.h"
#include "metadata/mysql/my_repository.h"

namespace dv {

namespace {
// Atomic, so a thread may read the byte while another sets it without a data race.
std::atomic<std::uint8_t> server_type{kServerTypeNotSet};
}  // namespace

std::uint8_t GetServerType() {
  return server_type.load();
}

void SetServerType(std::uint8_t value) {
  server_type.store(value);
}

// ---- Preference assignment --------------------------------------------------------------------

void TBaseAssignPrefs::AssignToDatabase(TMetaDatabase& database, const TConnectionPrefs& prefs,
                                        const std::string& db_name) const {
  database.SetHost(prefs.Remote ? prefs.Host : "127.0.0.1");
  database.SetLogin(prefs.Login);
  database.SetPassword(prefs.Password);
  database.SetName(db_name);
  database.SetLoginPrompt(prefs.LoginPrompt);
}

void TBaseAssignPrefs::AssignFromDatabase(TMetaDatabase& database, TConnectionPrefs& prefs) const {
  prefs.Remote = true;
  prefs.Host = database.GetHost();
  prefs.Login = database.GetLogin();
  prefs.Password = database.GetPassword();
  prefs.DBName = database.GetName();
  prefs.LoginPrompt = database.GetLoginPrompt();
  AssignExtrasFromDatabase(database, prefs);
}

const TMyAssignPrefs& TMyAssignPrefs::Instance() {
  static const TMyAssignPrefs instance;
  return instance;
}

void TMyAssignPrefs::AssignExtrasFromDatabase(TMetaDatabase& database,
                                              TConnectionPrefs& prefs) const {
  const auto* my_database = dynamic_cast<const TMyDatabase*>(&database);
  // For another database class the extras in prefs keep their earlier values, while the base
  // fields are already copied.
  if (!my_database) return;
  prefs.Port = my_database->GetPort();
  prefs.CharSet = CharsetName(my_database->ClientEncoding);  // empty for the server default
  prefs.FontCharset = CharsetToName(my_database->DBFontCharset);
  prefs.ConnTimeout = static_cast<std::int32_t>(my_database->Timeouts.connect);
  prefs.ReadTimeout = static_cast<std::int32_t>(my_database->Timeouts.read);
  prefs.WriteTimeout = static_cast<std::int32_t>(my_database->Timeouts.write);
}

void TMyAssignPrefs::AssignToDatabase(TMetaDatabase& database, const TConnectionPrefs& prefs,
                                      const std::string& db_name) const {
  TBaseAssignPrefs::AssignToDatabase(database, prefs, db_name);
  auto* my_database = dynamic_cast<TMyDatabase*>(&database);
  if (!my_database) return;
  my_database->SetPort(prefs.Port);
  my_database->ClientEncoding = prefs.CharSet.empty() ? myctUnknown : CharsetByName(prefs.CharSet);
  my_database->DBFontCharset = NameToCharset(prefs.FontCharset);
  // Settings without a timeout, or with none given (0 or less), leave the database's own.
  auto take = [](bool has, std::int32_t seconds, unsigned int& timeout) {
    // The sign is tested before the cast, since -1 would turn into a huge unsigned timeout. With
    // 30 the timeout becomes 30; with 0 it stays as it was.
    if (has && seconds > 0) timeout = static_cast<unsigned int>(seconds);
  };
  take(prefs.Has(ccConnTimeout), prefs.ConnTimeout, my_database->Timeouts.connect);
  // Reading and writing share one flag, but each value is judged alone: ReadTimeout 60 with
  // WriteTimeout 0 changes only the read timeout.
  take(prefs.Has(ccSessionTimeouts), prefs.ReadTimeout, my_database->Timeouts.read);
  take(prefs.Has(ccSessionTimeouts), prefs.WriteTimeout, my_database->Timeouts.write);
}

// ---- Class factory ----------------------------------------------------------------------------

bool InheritsFromClass(const TClassInfo& info, const TClassInfo& cls) {
  // Climbs from the class itself to the root, whose parent is null. Classes are compared by
  // address, so each must have a single TClassInfo object.
  for (const TClassInfo* c = &info; c; c = c->parent)
    if (c == &cls) return true;
  return false;
}

TBaseClasses::~TBaseClasses() = default;

TMetaFields* TBaseClasses::FieldsOf(TMetaItem* table) const {
  CheckTableClass(table);
  return nullptr;
}

void TBaseClasses::CheckTableClass(const TPersistent* item) const {
  // The null test comes first because ClassInfo is called on the item. TableClass is virtual, so
  // the check follows the family of the derived factory.
  if (!item || !InheritsFromClass(item->ClassInfo(), TableClass()))
    throw EAssertionFailed("Item is not table class");
}

void TBaseClasses::CheckFieldClass(const TPersistent* item) const {
  if (!item || !InheritsFromClass(item->ClassInfo(), FieldClass()))
    throw EAssertionFailed("Item is not field class");
}

TRepositoryClass TMyClasses::RepositoryClass() const {
  // Captures nothing, so the returned function does not depend on the factory's lifetime; each
  // call makes a new object.
  return [](TComponent* owner) { return std::make_unique<TMyRepository>(owner); };
}

const TClassInfo& TMyClasses::TableClass() const {
  return TMyTable::StaticClassInfo();
}

const TClassInfo& TMyClasses::FieldClass() const {
  return TMyField::StaticClassInfo();
}

TDataCompareClass TMyClasses::DataCompareClass() const {
  return [](TComponent* owner, TMetaDatabase* source_db, TMetaDatabase* target_db) {
    return std::make_unique<TMyDataCompare>(owner, source_db, target_db);
  };
}

const TBaseAssignPrefs& TMyClasses::AssignPrefsClass() const {
  return TMyAssignPrefs::Instance();
}

TConnPrefsClass TMyClasses::ConnPrefsClass() const {
  return [] { return std::make_unique<TdvMyConPrefs>(); };
}

TMetaTables* TMyClasses::TablesOf(TMetaDatabase* database) const {
  // A null database also gives nullptr, as dynamic_cast passes null through.
  auto* my_database = dynamic_cast<TMyDatabase*>(database);
  return my_database ? &my_database->MyTables() : nullptr;
}

TMetaFields* TMyClasses::FieldsOf(TMetaItem* table) const {
  // Must precede the static_cast, which checks nothing itself: a null or foreign item throws here.
  CheckTableClass(table);
  return &static_cast<TMyTable*>(table)->Fields();
}

TBaseClasses& ClassFactory() {
  static TMyClasses factory;
  return factory;
}

}  // namespace dv
