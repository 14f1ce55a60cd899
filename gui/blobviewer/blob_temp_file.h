// The BLOB viewer's temporary file: the current value written to "blobview.tmp" in the
// comparison engine's private temporary folder, renamed to ".html" or ".mpg" as the viewer's
// pages need, deleted with the next value or with the viewer.
//
// The folder must be a real folder of this user that no one else may enter (0700), else Write
// fails. The file is made new (exclusive creation, links not followed, 0600): a regular file of
// this user left at that name by an earlier run is removed first; anything else there (a link,
// a folder) makes Write fail and stays untouched.
//
// FileName is always the name the value's bytes are under: a rename that fails leaves it as it
// was, so a caller never opens a file of that name left over from before.
//
// GUI thread only.
#pragma once

#include <cstddef>
#include <string>

namespace dv {

class TBlobTempFile {
 public:
  // folder: the private temporary folder, with or without its trailing separator; empty when
  // there is none (Write then fails).
  explicit TBlobTempFile(std::string folder);
  ~TBlobTempFile();
  TBlobTempFile(const TBlobTempFile&) = delete;
  TBlobTempFile& operator=(const TBlobTempFile&) = delete;

  // Deletes the current file, then writes size bytes at data to the folder's "blobview.tmp".
  // EFileError when the folder is not private, the name is taken by something other than a
  // regular file of this user, or the file cannot be made or written.
  void Write(const char* data, std::size_t size);
  // Renames the current file to the same name with extension (".html") in place of its own.
  // False, with FileName unchanged, when there is no file or the rename fails; true when the
  // file already had that name.
  bool ChangeExtension(const std::string& extension);
  // Deletes the current file when there is one.
  void Delete();

  // The current file's full name; empty before the first Write and after Delete.
  const std::string& FileName() const { return file_name_; }
  const std::string& Folder() const { return folder_; }

 private:
  std::string folder_;
  std::string file_name_;
};

}  // namespace dv
