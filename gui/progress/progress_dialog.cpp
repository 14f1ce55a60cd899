#include "gui/progress/progress_dialog.h"

namespace dv {

TfmMultiThreadDialog::TfmMultiThreadDialog(QWidget* owner, int frame_count)
    : QDialog(owner), frame_count_(frame_count) {}

}  // namespace dv
