// Writes a console template for two databases of a MariaDB server (or of two servers) the way
// the desktop program saves one: both databases connected, the tables and columns of equal names
// paired (compare keys from the source primary keys), the job options set, and options, table
// sections and tunnel settings saved together (passwords scrambled).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "compare/options/compare_factory.h"
#include "compare/engine/data_compare.h"
#include "compare/options/job_options.h"
#include "console/console_options.h"
#include "metadata/mysql/my_database.h"
#include "metadata/product/product_constants.h"
#include "metadata/product/tunnel_options.h"
#include "tests/support/test_server.h"

namespace dv::test {

// Where the databases are and what the template says.
struct ConsoleTemplate {
  std::string host;
  std::string port;
  std::string user;
  std::string password;           // to connect while writing
  std::string template_password;  // written into the template; empty: password
  std::string source_db;
  std::string target_db;
  // The target on a server of its own (empty: the source's host and port; the same login).
  std::string target_host;
  std::string target_port;
  // Empty: the script is not saved (saDontSaveToFile); else saved into this file.
  std::string script_file;
  bool execute = true;
  bool abort_on_error = true;
  bool lock_tables = false;
  bool compare_blobs = true;  // TEXT and BLOB columns too
  bool ignore_case = false;
  int threads = 3;
  int commit_after = 100;
  std::vector<std::string> comment;
  // The tunnel settings of both sides (ttNotUse: connected directly).
  TTunnelType tunnel = ttNotUse;
  std::string http_url;
  std::string target_http_url;  // the target's tunnel script (empty: http_url)
  std::string http_secret;
  bool http_accept_untrusted_certificate = false;
  std::string ssh_host;
  std::int32_t ssh_port = 0;
  std::string ssh_user;
  std::string ssh_password;
  std::string ssh_key_file;  // not empty: SSHUseKeyFile too
};

// A template for two databases of a server, logging in as its facts say.
inline ConsoleTemplate TemplateOnServer(const TestServer& server, const std::string& source_db,
                                        const std::string& target_db) {
  ConsoleTemplate t;
  t.host = server.host;
  t.port = std::to_string(server.port);
  t.user = server.user;
  t.password = server.password;
  t.source_db = source_db;
  t.target_db = target_db;
  return t;
}

// A template for two databases of the suite's test server, logging in as the suite does.
inline ConsoleTemplate TemplateOnTestServer(const std::string& source_db,
                                            const std::string& target_db) {
  return TemplateOnServer(GetTestServer(), source_db, target_db);
}

// The host and port of a side.
inline std::string SideHost(const ConsoleTemplate& t, bool is_source) {
  return is_source || t.target_host.empty() ? t.host : t.target_host;
}
inline std::string SidePort(const ConsoleTemplate& t, bool is_source) {
  return is_source || t.target_port.empty() ? t.port : t.target_port;
}

inline void ConnectForTemplate(TMyDatabase& database, const ConsoleTemplate& t,
                               const std::string& name, bool is_source = true) {
  database.SetHost(SideHost(t, is_source));
  database.SetPort(SidePort(t, is_source));
  database.SetLogin(t.user);
  database.SetPassword(t.password);
  database.SetName(name);
  if (!database.Connect()) throw Exception("cannot connect to " + name);
  database.MyTables().RefreshFull();
}

// Writes the template file; raises Exception when the databases cannot be read or hold no
// tables of equal names, ETemplateError naming a table whose name a template cannot hold.
inline void WriteConsoleTemplate(const ConsoleTemplate& t, const std::string& file_name) {
  TMyDatabase source;
  TMyDatabase target;
  ConnectForTemplate(source, t, t.source_db);
  ConnectForTemplate(target, t, t.target_db, false);
  // A table the template could not name is refused by its name before anything is paired.
  for (TMyDatabase* database : {&source, &target})
    for (int i = 0; i < database->MyTables().Count(); ++i)
      if (const std::string problem =
              TemplateTableNameProblem(database->MyTables().GetItem(i)->GetName());
          !problem.empty())
        throw ETemplateError(problem);
  {
    TMyDataCompare engine(nullptr, &source, &target);
    if (!engine.AutoFillTables()) throw Exception("no tables of equal names to pair");

    auto options = TdvOptions::Create<TConsoleOptions>();
    for (auto [param, db, is_source] : {std::tuple{&options->Src(), t.source_db, true},
                                        {&options->Trg(), t.target_db, false}}) {
      TConnectionPrefs& prefs = param->Prefs();
      prefs.Host = SideHost(t, is_source);
      prefs.Port = SidePort(t, is_source);
      prefs.Remote = true;
      prefs.Login = t.user;
      prefs.Password = t.template_password.empty() ? t.password : t.template_password;
      prefs.DBName = db;
    }
    options->SourceDBName = t.source_db;
    options->TargetDBName = t.target_db;
    options->SetBlobs(t.compare_blobs);
    options->SetIgnoreCase(t.ignore_case);
    options->SetInsertMissRecs(true);
    options->SetDeleteAddRecs(true);
    options->SetUpdateDiffRecs(true);
    options->SetSyncToNewTable(false);
    options->SetTablePostfix("_sync");
    options->SetCreateComputed(true);
    options->SetViewRecordsCount(1000);
    options->SetCommitAlter(t.commit_after);
    options->SetThreadsCount(t.threads);
    options->SetAbortExecuteOnError(t.abort_on_error);
    options->ExecuteScript = t.execute;
    options->ScriptFileIndex = t.script_file.empty() ? saDontSaveToFile : saSaveToFile;
    options->ScriptFileName = t.script_file;
    if (auto* family = dynamic_cast<TMySpecOptions*>(&options->SpecOptions()))
      family->SetLockTables(t.lock_tables);
    for (const std::string& line : t.comment) options->Comment().Add(line);

    TTunnelOptions source_tunnel(&MyOrvAppConsts());
    TTunnelOptions target_tunnel(&MyOrvAppConsts());
    for (TTunnelOptions* tunnel : {&source_tunnel, &target_tunnel}) {
      tunnel->SetTunnelType(t.tunnel);
      tunnel->SetHTTPUrl(tunnel == &target_tunnel && !t.target_http_url.empty()
                             ? t.target_http_url
                             : t.http_url);
      tunnel->SetHTTPSecret(t.http_secret);
      tunnel->SetHTTPAcceptUntrustedCertificate(t.http_accept_untrusted_certificate);
      tunnel->SetSSHHostName(t.ssh_host);
      tunnel->SetSSHPort(t.ssh_port);
      tunnel->SetSSHUserName(t.ssh_user);
      tunnel->SetSSHPassword(t.ssh_password);
      tunnel->SetSSHKeyFile(t.ssh_key_file);
      tunnel->SetSSHUseKeyFile(!t.ssh_key_file.empty());
    }
    options->SaveTemplate(file_name, &engine, &source_tunnel, &target_tunnel);
  }
  source.Disconnect();
  target.Disconnect();
}

}  // namespace dv::test
