#pragma once

// The window's own question in a row across the top of the window, over
// the page: a sentence and a button or two. Used for a page that does not
// answer and for an engine that could not be started again.

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

namespace shell::win32 {

class QuestionBar {
 public:
  struct Choice {
    std::string text;
    std::function<void()> chosen;  // run from the window's job queue
  };
  QuestionBar() = default;
  ~QuestionBar();
  QuestionBar(const QuestionBar&) = delete;
  QuestionBar& operator=(const QuestionBar&) = delete;

  // `post` runs a choice after the button's own message has returned.
  void show(HWND parent, const std::string& text, std::vector<Choice> choices,
            std::function<void(std::function<void()>)> post);
  void hide();
  bool shown() const { return bar_ != nullptr; }
  // The parent's client area changed size.
  void resized(RECT client);

  static LRESULT CALLBACK procedure(HWND bar, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void layout(int width);

  HWND bar_ = nullptr;
  std::vector<HWND> buttons_;
  HWND text_ = nullptr;
  std::vector<Choice> choices_;
  std::function<void(std::function<void()>)> post_;
};

}  // namespace shell::win32
