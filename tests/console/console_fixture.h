// What the console tests share: a run of a command-line object inside the test process (its
// output caught, its main log next to a made-up program file in a private folder), and
// environment variables set for one test.
#pragma once

#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "compare/options/compare_factory.h"
#include "console/command_line.h"
#include "platform/reg_store.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace dv::test {

// A private folder that stands for the program's folder, with the registry, configuration and
// state folders of the run inside it.
class ConsoleFolder {
 public:
  ConsoleFolder()
      : registry_("MYDELVORA_REGISTRY_FILE", dir_.File("registry").c_str()),
        config_("XDG_CONFIG_HOME", dir_.File("config").c_str()),
        state_("XDG_STATE_HOME", dir_.File("state").c_str()) {
    SetServerType(kServerTypeMySQL);
  }

  const std::string& Path() const { return dir_.Path(); }
  std::string File(std::string_view name) const { return dir_.File(name); }
  std::string Program() const { return dir_.File("MyDelvoraC"); }
  std::string MainLog() const { return dir_.File("MyDelvoraC.log"); }

 private:
  TempDir dir_;
  ScopedEnv registry_;
  ScopedEnv config_;
  ScopedEnv state_;
};

struct ConsoleRun {
  int exit_code = -1;
  std::string out;
};

// Runs a command line of class Line (TMyCommandLine or a test's descendant) to its end.
template <class Line = TMyCommandLine>
ConsoleRun RunConsole(const std::vector<std::string>& args, const std::string& program) {
  std::ostringstream out;
  ConsoleRun run;
  {
    Line line(args, program, out);
    run.exit_code = line.Run();
  }
  run.out = out.str();
  return run;
}

// The lines of a log text from the last "Start comparing..." line to the next "Finish
// comparing..." line; empty when there is none.
inline std::string LastRunOfLog(const std::string& log) {
  const std::size_t start = log.rfind(": Start comparing...");
  if (start == std::string::npos) return {};
  const std::size_t line_start = log.rfind('\n', start);
  const std::size_t finish = log.find(": Finish comparing...", start);
  if (finish == std::string::npos) return {};
  return log.substr(line_start == std::string::npos ? 0 : line_start + 1,
                    finish - (line_start == std::string::npos ? 0 : line_start + 1));
}

}  // namespace dv::test
