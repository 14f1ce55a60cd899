// The windows, dialogs, pages and frames of the desktop program that the render tool draws to
// PNG files for people to look at: one entry per picture. Each entry builds its widget filled
// with typical content (a dialog with its usual texts, a page with sample values) and gives it
// to the tool, which shows, draws and deletes it.
#pragma once

#include <functional>
#include <vector>

class QWidget;

namespace dv::test {

struct TRenderedWindow {
  const char* name;  // the picture's file name without ".png"
  std::function<QWidget*()> create;
};

const std::vector<TRenderedWindow>& RenderedWindows();

// Makes the application's font (and so every text of the windows made after) percent of its
// size: the text scale a user sets on the desktop.
void ScaleApplicationText(int percent);

}  // namespace dv::test
