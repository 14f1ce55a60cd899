// What the BLOB viewer's tests share: little-endian fields of the files they write, and a
// fixture that opens the viewer on a value in a private folder of its own.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QByteArray>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "gui/blobviewer/blob_collection.h"
#include "gui/blobviewer/view_blob_form.h"

namespace dv::test {

inline void Put16(QByteArray& out, quint32 value) {
  out.append(static_cast<char>(value & 0xFF));
  out.append(static_cast<char>(value >> 8 & 0xFF));
}
inline void Put32(QByteArray& out, quint32 value) {
  Put16(out, value & 0xFFFF);
  Put16(out, value >> 16);
}

// The viewer on an item of a collection of additional records, its temporary files in a
// folder of mode 0700 that goes with the test.
class BlobFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ::chmod(dir_.path().toLocal8Bit().constData(), 0700);
  }
  std::unique_ptr<TViewBlobForm> Open(const TBlobItem* item) {
    auto form =
        std::make_unique<TViewBlobForm>(nullptr, &blobs_, nullptr, item, dir_.path().toStdString());
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    return form;
  }
  QTemporaryDir dir_;
  TBlobCollection blobs_{cmptAdditional};
};

}  // namespace dv::test
