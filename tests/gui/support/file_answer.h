// The program's file dialogs answered as a user answers them with one file: while a TFileAnswer
// lives it is the program's file chooser; every open or save dialog gets `file`, a folder
// dialog is cancelled, and the last file dialog's request is kept for the test to look at.
#pragma once

#include <QString>
#include <optional>
#include <utility>

#include "gui/dialogs/file_choosers.h"

namespace dv::test {

class TFileAnswer : public IFileChooser {
 public:
  explicit TFileAnswer(QString answer = {}) : file(std::move(answer)) { SetFileChooser(this); }
  ~TFileAnswer() override { SetFileChooser(nullptr); }
  TFileAnswer(const TFileAnswer&) = delete;
  TFileAnswer& operator=(const TFileAnswer&) = delete;

  std::optional<QString> ChooseFile(const TFileRequest& request) override {
    last_request = request;
    return file;
  }
  std::optional<QString> ChooseFolder(const TFolderRequest&) override { return std::nullopt; }

  QString file;
  TFileRequest last_request;
};

}  // namespace dv::test
