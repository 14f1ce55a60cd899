// Printing an exported workbook as the desktop program does it: the exporter with PrintFile set
// hands the finished file to the installed TDesktopFileService, which sends it to the spooler
// through `lp`. A stand-in `lp` on PATH records what it was given; one that refuses the file
// and a PATH without any `lp` must each end the export with an error that says why.
#include "gui/export/desktop_file_service.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "export/zanvo_export.h"
#include "export/zv_custom_source.h"
#include "tests/export/memory_sources.h"
#include "tests/support/temp_dir.h"

namespace dv {
namespace {

// PATH set to one folder for the life of the object.
class ScopedPath {
 public:
  explicit ScopedPath(const std::string& folder) {
    if (const char* old = std::getenv("PATH")) old_ = old;
    ::setenv("PATH", folder.c_str(), 1);
  }
  ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

void WriteScript(const std::string& file_name, const std::string& body) {
  test::WriteFileBytes(file_name, "#!/bin/sh\n" + body);
  ::chmod(file_name.c_str(), 0700);
}

TEST(DesktopFileServicePrinting, PrintFileSpoolsTheWorkbookOrSaysWhyNot) {
  struct Case {
    const char* name;
    const char* lp;     // the stand-in's body; nullptr: no lp on PATH
    const char* error;  // a part of the error; nullptr: printed
  };
  const Case cases[] = {
      {"spooled", "printf '%s\\n' \"$@\" > \"${0%/*}/lp-arguments\"\n", nullptr},
      {"refused", "echo 'lp: Error - No default destination.' >&2\nexit 1\n",
       "refused it: lp: Error - No default destination."},
      {"no spooler", nullptr, "there is no print service"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    const std::string bin = dir.File("bin");
    std::filesystem::create_directory(bin);
    if (c.lp) WriteScript(bin + "/lp", c.lp);

    TzvCustomSource source;
    test::FillWithTwoIds(source);
    TZanvo3XLS xls;
    xls.ExportSource = esCustom;
    xls.SetCustomSource(&source);
    // A name that an option parser would take for an option.
    xls.FileName = dir.File("-report.xls");
    xls.PrintFile = true;

    TDesktopFileService service;
    InstallZanvoFileService(&service);
    ScopedPath path(bin);
    std::string error;
    try {
      xls.Execute();
    } catch (const std::exception& e) {
      error = e.what();
    }
    InstallZanvoFileService(nullptr);

    EXPECT_TRUE(std::filesystem::exists(xls.FileName)) << "the workbook is written first";
    if (c.error == nullptr) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(test::ReadFileBytes(bin + "/lp-arguments"), xls.FileName + "\n");
    } else {
      EXPECT_NE(error.find("The file \"" + xls.FileName + "\" cannot be printed"),
                std::string::npos)
          << error;
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

}  // namespace
}  // namespace dv
