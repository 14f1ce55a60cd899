/*
 * Supplies the comparison engine with its MySQL classes and holds the process-wide server type.
 * ClassFactory hands out one shared TMyClasses object, whatever server type is set, and callers
 * ask it for the table and field classes or for functions that build the repository and the
 * engine. Items arrive as base class pointers, so their class chain is checked before they are
 * cast to a MySQL class.
 */
#include "compare/compare_factory.h"

#include <atomic>

#include "metadata/my_database.h"
#include "metadata/my_repository.h"

namespace dv {

namespace {
[[noreturn]] void NotBuilt() {
  throw Exception("not built yet");
}

std::atomic<std::uint8_t> server_type{kServerTypeNotSet};
}  // namespace

std::uint8_t GetServerType() {
  return server_type.load();
}

void SetServerType(std::uint8_t value) {
  server_type.store(value);
}

// ---- Preference assignment --------------------------------------------------------------------

void TBaseAssignPrefs::AssignToDatabase(TMetaDatabase&, const TConnectionPrefs&,
                                        const std::string&) const {
  NotBuilt();
}

void TBaseAssignPrefs::AssignFromDatabase(TMetaDatabase&, TConnectionPrefs&) const {
  NotBuilt();
}

const TMyAssignPrefs& TMyAssignPrefs::Instance() {
  static const TMyAssignPrefs instance;
  return instance;
}

void TMyAssignPrefs::AssignExtrasFromDatabase(TMetaDatabase&, TConnectionPrefs&) const {
  NotBuilt();
}

void TMyAssignPrefs::AssignToDatabase(TMetaDatabase&, const TConnectionPrefs&,
                                      const std::string&) const {
  NotBuilt();
}

// ---- Class factory ----------------------------------------------------------------------------

bool InheritsFromClass(const TClassInfo& info, const TClassInfo& cls) {
  // Classes are told apart by the address of their TClassInfo, so each class needs exactly one
  // such object. A class counts as inheriting from itself.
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
  if (!item || !InheritsFromClass(item->ClassInfo(), TableClass()))
    throw EAssertionFailed("Item is not table class");
}

void TBaseClasses::CheckFieldClass(const TPersistent* item) const {
  if (!item || !InheritsFromClass(item->ClassInfo(), FieldClass()))
    throw EAssertionFailed("Item is not field class");
}

TRepositoryClass TMyClasses::RepositoryClass() const {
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
  NotBuilt();
}

TMetaTables* TMyClasses::TablesOf(TMetaDatabase* database) const {
  // The cast gives null for a null database or one that is not a TMyDatabase, and the caller then
  // gets null instead of an exception.
  auto* my_database = dynamic_cast<TMyDatabase*>(database);
  return my_database ? &my_database->MyTables() : nullptr;
}

TMetaFields* TMyClasses::FieldsOf(TMetaItem* table) const {
  // Throws for null or a foreign class, which the unchecked cast below would not notice.
  CheckTableClass(table);
  return &static_cast<TMyTable*>(table)->Fields();
}

TBaseClasses& ClassFactory() {
  // Built at the first call; C++ makes that initialisation happen once even when several threads
  // arrive together.
  static TMyClasses factory;
  return factory;
}

}  // namespace dv
