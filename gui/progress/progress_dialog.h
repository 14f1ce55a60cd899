// Placeholder until the progress dialog lands: the API the wizard codes against.
#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>

namespace dv {

class TfmMultiThreadDialog : public QDialog {
  Q_OBJECT

 public:
  TfmMultiThreadDialog(QWidget* owner, int frame_count);
  int FrameCount() const { return frame_count_; }
  void SetAction(int, const QString&) {}
  void SetMax(int, std::int64_t) {}
  std::int64_t GetMax(int) const { return 0; }
  void SetPosition(int, std::int64_t) {}
  std::int64_t GetPosition(int) const { return 0; }
  bool Cancelled() const { return cancelled_.load(); }
  void CloseDialog() { close(); }
  void PostAction(int, const QString&) {}
  void PostMax(int, std::int64_t) {}
  void PostPosition(int, std::int64_t) {}

 private:
  int frame_count_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace dv
