// Which concrete classes the database-independent parts of the engine and the front ends get:
// the server type (one process-wide byte naming the database family) and the class factory of
// that family, TMyClasses for MySQL, reached through ClassFactory(). Also the classes that copy
// connection settings into a database object and back (TBaseAssignPrefs, TMyAssignPrefs).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "compare/engine/data_compare.h"
#include "metadata/model/meta_repository.h"
#include "metadata/model/meta_server_objects.h"

namespace dv {

class TConnectionPrefs;

// ---- Server type ------------------------------------------------------------------------------

inline constexpr std::uint8_t kServerTypeNotSet = 0;
inline constexpr std::uint8_t kServerTypeMSSQL = 2;
inline constexpr std::uint8_t kServerTypeMySQL = 3;

// The database family the program is built for; kServerTypeNotSet until a program's start-up
// sets it (to kServerTypeMySQL here), before any window or command-line object exists. The
// wizard window and the console's command-line object refuse to start with "Set the server
// type!!!!" while it is not set.
std::uint8_t GetServerType();
void SetServerType(std::uint8_t value);

// ---- Preference assignment --------------------------------------------------------------------

// Copies connection settings into a database object before connecting, and back. Stateless:
// each class has one instance (Instance()), used like class methods.
class TBaseAssignPrefs : public TObject {
 public:
  // The family's extra settings from the database object into prefs.
  virtual void AssignExtrasFromDatabase(TMetaDatabase& database, TConnectionPrefs& prefs) const = 0;
  // Host (prefs' Host when Remote, else "127.0.0.1"), login, password, the database name
  // db_name and the login question (LoginPrompt) into the database object.
  virtual void AssignToDatabase(TMetaDatabase& database, const TConnectionPrefs& prefs,
                                const std::string& db_name) const;
  // The reverse: Remote True; host, login, password, database name and LoginPrompt from the
  // database object; then AssignExtrasFromDatabase.
  void AssignFromDatabase(TMetaDatabase& database, TConnectionPrefs& prefs) const;
};

// The MySQL preference assignment: port, client character set and font character set too.
class TMyAssignPrefs : public TBaseAssignPrefs {
 public:
  static const TMyAssignPrefs& Instance();

  // Port, CharSet (empty for the server default), FontCharset and the timeouts from a
  // TMyDatabase.
  void AssignExtrasFromDatabase(TMetaDatabase& database, TConnectionPrefs& prefs) const override;
  // The base assignment, then, for a TMyDatabase: port, client character-set index of
  // CharSet (0 when empty), font character set of FontCharset (0 when unknown), and the
  // timeouts the settings have and give (a value of 0 or less keeps the database's).
  void AssignToDatabase(TMetaDatabase& database, const TConnectionPrefs& prefs,
                        const std::string& db_name) const override;
};

// ---- Class factory ----------------------------------------------------------------------------

// The repository of registered databases of a family (owner may be null).
using TRepositoryClass = std::function<std::unique_ptr<TMetaRepository>(TComponent* owner)>;
// The connection-settings class of a family.
using TConnPrefsClass = std::function<std::unique_ptr<TConnectionPrefs>()>;

// Whether a class is cls or descends from it.
bool InheritsFromClass(const TClassInfo& info, const TClassInfo& cls);

// The classes of one database family.
class TBaseClasses : public TObject {
 public:
  ~TBaseClasses() override;

  virtual TRepositoryClass RepositoryClass() const = 0;
  // The metadata table and field classes (their class descriptions).
  virtual const TClassInfo& TableClass() const = 0;
  virtual const TClassInfo& FieldClass() const = 0;
  // The comparison engine, constructed on (owner, source database, target database).
  virtual TDataCompareClass DataCompareClass() const = 0;
  virtual const TBaseAssignPrefs& AssignPrefsClass() const = 0;
  virtual TConnPrefsClass ConnPrefsClass() const = 0;
  // The table collection of a database object.
  virtual TMetaTables* TablesOf(TMetaDatabase* database) const = 0;
  // The field collection of a table object. Base: CheckTableClass, then nullptr.
  virtual TMetaFields* FieldsOf(TMetaItem* table) const;

  // EAssertionFailed "Item is not table class" / "Item is not field class" when item (null
  // included) does not inherit from TableClass / FieldClass.
  void CheckTableClass(const TPersistent* item) const;
  void CheckFieldClass(const TPersistent* item) const;
};

// The MySQL classes: TMyRepository, TMyTable, TMyField, TMyDataCompare, TMyAssignPrefs,
// TdvMyConPrefs.
class TMyClasses : public TBaseClasses {
 public:
  TRepositoryClass RepositoryClass() const override;
  const TClassInfo& TableClass() const override;
  const TClassInfo& FieldClass() const override;
  TDataCompareClass DataCompareClass() const override;
  const TBaseAssignPrefs& AssignPrefsClass() const override;
  TConnPrefsClass ConnPrefsClass() const override;
  // The TMyDatabase's table list (nullptr for another database class).
  TMetaTables* TablesOf(TMetaDatabase* database) const override;
  // CheckTableClass, then the TMyTable's field list.
  TMetaFields* FieldsOf(TMetaItem* table) const override;
};

// The process's one class factory (a TMyClasses made on first use, freed at exit).
TBaseClasses& ClassFactory();

}  // namespace dv
