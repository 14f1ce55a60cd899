// Reads generated templates of growing numbers of table sections the way the console program
// does (the options, both sides' tunnel settings, the table sections) and prints the seconds
// each size took, so that the growth with the number of sections shows. No server is needed:
// the databases are not connected, so every table section is reported as naming missing tables
// (the whole of each section is still read).
//
//   template_load_bench [SECTIONS ...]    (default: 4000 16000 100000)
//
// Output: one line per size, "sections=<n> seconds=<s> warnings=<n>".
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "compare/options/compare_factory.h"
#include "compare/engine/data_compare.h"
#include "compare/options/job_options.h"
#include "console/console_options.h"
#include "metadata/mysql/my_database.h"
#include "metadata/product/product_constants.h"
#include "metadata/product/tunnel_options.h"
#include "platform/mem_ini_file.h"

namespace {

std::string TemplateText(int sections) {
  std::string text =
      "[#General#]\nProduct=MyDelvora\nVersion=2\n[#SourceDB#]\nHost=localhost\nPort=3306\n"
      "[#TargetDB#]\nHost=localhost\nPort=3306\n[#Options#]\nBlobs=1\n[#SyncOptions#]\n"
      "SaveScript=0\n";
  for (int i = 0; i < sections; ++i) {
    const std::string n = std::to_string(i);
    text += "\n[Table" + n + "]\n#SourceTable#=t" + n + "\n#TargetTable#=t" + n +
            "\nSynchronize=1\nid=id\nid_CompareKey=1\nname=name\nname_CompareKey=0\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  dv::SetServerType(dv::kServerTypeMySQL);
  std::vector<int> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
  if (sizes.empty()) sizes = {4000, 16000, 100000};
  const std::string file = "/tmp/template_load_bench_" + std::to_string(::getpid()) + ".vkt";
  for (const int size : sizes) {
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << TemplateText(size);
    }
    const auto start = std::chrono::steady_clock::now();
    auto options = dv::TdvOptions::Create<dv::TConsoleOptions>();
    int version = 0;
    options->LoadFromFile(file, version);
    dv::TTunnelOptions source_tunnel(&dv::MyOrvAppConsts());
    dv::TTunnelOptions target_tunnel(&dv::MyOrvAppConsts());
    source_tunnel.LoadFromIni(file, dv::kTplSourceSection, version > 1);
    target_tunnel.LoadFromIni(file, dv::kTplTargetSection, version > 1);
    dv::TMyDatabase source;
    dv::TMyDatabase target;
    dv::TMyDataCompare engine(nullptr, &source, &target);
    const dv::TMemIniFile ini(file);
    dv::TStringList warnings;
    dv::LoadTemplateTables(engine, ini, "#", &warnings);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("sections=%d seconds=%.3f warnings=%d\n", size, seconds, warnings.Count());
    std::fflush(stdout);
  }
  std::remove(file.c_str());
  return 0;
}
