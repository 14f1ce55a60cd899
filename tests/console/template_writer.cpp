// Writes a console template for two databases of a MariaDB server, the way the desktop program
// saves one (see console_template.h). Used by the console program's tests and by
// scripts/demo.sh.
//
//   console_template_writer FACTS SOURCE_DB TARGET_DB TEMPLATE [name=value ...]
//
// FACTS: the key=value file scripts/test-server.sh writes (host, port, user, password).
// Options: script=FILE (save the script into FILE; without it the script is not saved),
// execute=0|1 (run the script; default 1), abort=0|1 (AbortExecuteOnError; default 1),
// password=TEXT (written into the template instead of the real password), lock=0|1
// (LockTables), blobs=0|1 (compare TEXT and BLOB columns too; default 1), threads=N
// (ThreadCount; default 3), commit=N (CommitAlter; default 100), comment=TEXT.
// Tunnel settings of both sides: tunnel=none|ssh|http (TunnelType; default none);
// for http: url=URL (HTTPUrl), secret=TEXT (HTTPSecret), untrusted=0|1
// (HTTPAcceptUntrustedCertificate); for ssh: sshhost=HOST, sshport=N, sshuser=NAME,
// sshpassword=TEXT, sshkey=FILE (SSHKeyFile, and SSHUseKeyFile=True).
#include <iostream>
#include <map>
#include <string>

#include "tests/console/console_template.h"
#include "tests/support/test_server.h"

namespace {

int Usage() {
  std::cerr << "usage: console_template_writer FACTS SOURCE_DB TARGET_DB TEMPLATE "
               "[script=FILE] [execute=0|1] [abort=0|1] [password=TEXT] [lock=0|1] [blobs=0|1] "
               "[threads=N] [commit=N] [comment=TEXT] [tunnel=none|ssh|http] [url=URL] "
               "[secret=TEXT] [untrusted=0|1] [sshhost=HOST] [sshport=N] [sshuser=NAME] "
               "[sshpassword=TEXT] [sshkey=FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return Usage();
  dv::SetServerType(dv::kServerTypeMySQL);
  try {
    const auto facts = dv::test::ReadFactsFile(argv[1]);
    for (const char* key : {"host", "port", "user", "password"})
      if (!facts.count(key)) throw dv::Exception(std::string("no server facts in ") + argv[1]);
    dv::test::ConsoleTemplate t;
    t.host = facts.at("host");
    t.port = facts.at("port");
    t.user = facts.at("user");
    t.password = facts.at("password");
    t.source_db = argv[2];
    t.target_db = argv[3];
    for (int i = 5; i < argc; ++i) {
      const std::string arg = argv[i];
      const std::size_t eq = arg.find('=');
      if (eq == std::string::npos) return Usage();
      const std::string name = arg.substr(0, eq);
      const std::string value = arg.substr(eq + 1);
      if (name == "script") {
        t.script_file = value;
      } else if (name == "execute") {
        t.execute = value != "0";
      } else if (name == "abort") {
        t.abort_on_error = value != "0";
      } else if (name == "password") {
        t.template_password = value;
      } else if (name == "blobs") {
        t.compare_blobs = value != "0";
      } else if (name == "lock") {
        t.lock_tables = value != "0";
      } else if (name == "threads") {
        t.threads = std::stoi(value);
      } else if (name == "commit") {
        t.commit_after = std::stoi(value);
      } else if (name == "comment") {
        t.comment.push_back(value);
      } else if (name == "tunnel") {
        if (value == "none")
          t.tunnel = dv::ttNotUse;
        else if (value == "ssh")
          t.tunnel = dv::ttSSH;
        else if (value == "http")
          t.tunnel = dv::ttHTTP;
        else
          return Usage();
      } else if (name == "url") {
        t.http_url = value;
      } else if (name == "secret") {
        t.http_secret = value;
      } else if (name == "untrusted") {
        t.http_accept_untrusted_certificate = value != "0";
      } else if (name == "sshhost") {
        t.ssh_host = value;
      } else if (name == "sshport") {
        t.ssh_port = std::stoi(value);
      } else if (name == "sshuser") {
        t.ssh_user = value;
      } else if (name == "sshpassword") {
        t.ssh_password = value;
      } else if (name == "sshkey") {
        t.ssh_key_file = value;
      } else {
        return Usage();
      }
    }
    dv::test::WriteConsoleTemplate(t, argv[4]);
  } catch (const std::exception& error) {
    std::cerr << "console_template_writer: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
