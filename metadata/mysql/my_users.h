// The user accounts of a MySQL server and their privileges: TMyUsers (the accounts, owned by
// the server object TMyHost as its Users), TMyUser (one account: user name and host), TMyGrants
// (the privileges of one account with its hourly resource limits) and TMyGrant (the privileges
// of an account on one object: the server, a database, a table, a column or a routine).
//
// Reading: TMyUsers::RefreshUsers rebuilds every account from the server's privilege tables
// (mysql.user, mysql.db, mysql.tables_priv, mysql.columns_priv and, from 5.0.3,
// mysql.procs_priv); TMyGrants::RefreshGrants reads one account again. Columns are read by
// name, so tables of any server generation read alike (on MariaDB 10.4 and later mysql.user is
// a view over mysql.global_priv; its roles are no accounts and are left out). A table the
// session may not read (an account without rights on mysql.*) is skipped: the lists then hold
// what could be read. Password hashes are never read.
//
// Writing: TMyUser::Apply runs CREATE USER (a new account) or RENAME USER (a renamed one), then
// TMyGrants::ApplyGrants runs REVOKE for each grant's RevokePrivileges and GRANT for its
// GrantPrivileges, and FLUSH PRIVILEGES. GetGrantText / GetGrantsText give the GRANT statements
// that recreate what the server reported (Privileges). Every name goes into a statement in
// backquotes (inner backquotes doubled), every value (user name, host, password) as an escaped
// string literal for the session's sql_mode. A password never appears in an error text.
//
// Everything runs on the host's own connection and transaction; nothing here is thread-safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "metadata/model/meta_server_objects.h"
#include "metadata/mysql/my_host.h"
#include "metadata/mysql/my_type_texts.h"

namespace dv {

class TMyUser;
class TMyUsers;

// Grant kinds.
constexpr std::uint8_t kMyGrantGlobal = 0;
constexpr std::uint8_t kMyGrantDatabase = 1;
constexpr std::uint8_t kMyGrantTable = 2;
constexpr std::uint8_t kMyGrantProcedure = 3;
constexpr std::uint8_t kMyGrantFunction = 4;
constexpr std::uint8_t kMyGrantColumn = 9;

// The object of a grant as its parts: "*" and "*" for the server, the database and "*" for a
// database, the database and the table or routine, and for a column also the column.
struct TMyGrantObject {
  std::string Database;
  std::string Object;
  std::string Column;
};

class TMyGrant : public TMetaGrant {
 public:
  TMyPrivileges Privileges = 0;        // what the server reported
  TMyPrivileges GrantPrivileges = 0;   // granted by the next apply
  TMyPrivileges RevokePrivileges = 0;  // revoked by the next apply
  bool Changed = false;
  std::uint8_t GrantKind = kMyGrantGlobal;

  // "*.*", "db.*", "db.table", "db.routine" or "db.table.column".
  const std::string& ObjectName() const { return Name(); }
  void SetObjectName(const std::string& value) { SetName(value); }
  // Sets the object from its parts (names may hold dots); ObjectName becomes the parts joined
  // by ".".
  void SetObject(const TMyGrantObject& object);
  // The parts given to SetObject, or, for a name set otherwise, the name cut at its dots
  // (database, object, the rest as column).
  TMyGrantObject Object() const;

  bool GetModified() const override { return TMetaGrant::GetModified() || Changed; }
  // The GRANT statement for Privileges, with the account's limits and GRANT OPTION.
  std::string GetGrantText() const override;
  // Object name and Modified; from a TMyGrant also Privileges, GrantKind and the object parts.
  void Assign(const TPersistent& source) override;

 private:
  // The parts and the name they were given for: a later SetObjectName makes them stale.
  TMyGrantObject object_;
  std::string object_name_;
};

// The row of a privilege table, read by column name ("" for NULL or a column it lacks).
using TMyPrivilegeRow = TMyColumnReader;

class TMyGrants : public TMetaGrants {
 public:
  explicit TMyGrants(TMyUser* user);

  std::int32_t MaxConnections = 0;
  std::int32_t MaxUpdates = 0;
  std::int32_t MaxQueries = 0;
  bool LimitsChanged = false;

  TMyUser* User() const;
  // The host the account's list belongs to; nullptr when there is none.
  TMyHost* Host() const;
  // The host's server version; 0 without a connected host.
  std::int32_t ServerVersion() const;

  TMyGrant* Add();
  TMyGrant* GetItem(int index) const { return static_cast<TMyGrant*>(Items(index)); }
  // The first grant with exactly this name and kind; -1 when none.
  int FindGrant(const std::string& object_name, std::uint8_t kind) const;
  // That grant, or a new one with this name and kind.
  TMyGrant* GetGrant(const std::string& object_name, std::uint8_t kind);
  // The grant on exactly this object and kind, or a new one.
  TMyGrant* GetGrant(const TMyGrantObject& object, std::uint8_t kind);

  // The row readers: each adds the bits of one row of its privilege table (never removes any).
  // version is the server's; a column the row lacks grants nothing.
  void ReadGlobalRow(const TMyPrivilegeRow& row, std::int32_t version);
  void ReadDatabaseRow(const TMyPrivilegeRow& row, std::int32_t version);
  void ReadTableRow(const TMyPrivilegeRow& row, std::int32_t version);
  void ReadColumnRow(const TMyPrivilegeRow& row, std::int32_t version);
  // A row of another routine type than PROCEDURE or FUNCTION (a MariaDB package) is left out.
  void ReadRoutineRow(const TMyPrivilegeRow& row, std::int32_t version);

  // Reads this account's privileges again (nothing without a connected host).
  void Refresh() override;
  // Runs the REVOKE and GRANT statements of the pending changes, then FLUSH PRIVILEGES.
  void Apply() override;
  // Each grant's GetGrantText on a line of its own; GRANT USAGE ON *.* for an empty list.
  std::string GetGrantsText() const override;

  // The account as a statement names it: 'name'@'host', both escaped.
  std::string AccountText() const;
  // The WITH clause of a GRANT for privileges: GRANT OPTION and the limits above 0.
  std::string WithClause(TMyPrivileges privileges) const;
};

class TMyUser : public TMetaUser {
 public:
  TMyUser();

  // The password of the next CREATE USER or IDENTIFIED BY; never read from the server.
  std::string Password;
  // Set by a caller to give the password again on apply (nothing here sets it).
  bool PasswordChanged = false;
  bool IsNew = true;  // until the first Apply; accounts read from the server are not new

  TMyGrants& Grants() const { return static_cast<TMyGrants&>(TMetaUser::Grants()); }
  bool NameChanged() const { return name_changed_; }
  bool HostChanged() const { return host_changed_; }
  const std::string& OldName() const { return old_name_; }
  const std::string& OldHost() const { return old_host_; }
  // Loading: state bit set, or the account list is reading.
  bool Loading() const;
  TMyHost* Owner() const;

  std::unique_ptr<TMetaGrants> CreateGrants() override;
  void SetName(const std::string& value) override;
  void SetHost(const std::string& value) override;
  // CREATE USER for a new account, RENAME USER for a renamed one; empty otherwise and on
  // servers before 5.0.3.
  std::string GetUserSQL() const;
  void Apply() override;
  void ReloadGrants() { Grants().RefreshGrants(); }

 private:
  bool host_changed_ = false;
  std::string old_host_;
  bool name_changed_ = false;
  std::string old_name_;
};

class TMyUsers : public TMetaUsers {
 public:
  explicit TMyUsers(TMyHost* host);

  TMyHost* MyHost() const;
  TMyUser* Add();
  TMyUser* GetItem(int index) const { return static_cast<TMyUser*>(Items(index)); }
  // The first account with exactly this name and host; -1 when none.
  int IndexOfUser(const std::string& name, const std::string& host) const;
  TMyUser* FindUser(const std::string& name, const std::string& host) const;
  TMyUser* FindOrAddUser(const std::string& name, const std::string& host);

  // Clears the list and reads every account and privilege of the server.
  void Refresh() override;
};

}  // namespace dv
