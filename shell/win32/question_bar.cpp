#include "shell/win32/question_bar.h"

#include "shell/win32/text.h"

namespace shell::win32 {
namespace {

constexpr wchar_t kClass[] = L"VelmoraWorkbayQuestion";
constexpr int kHeight = 40, kButtonWidth = 110, kGap = 8, kFirstId = 100;

void register_class() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &QuestionBar::procedure;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_INFOBK + 1);
    wc.lpszClassName = kClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

}  // namespace

QuestionBar::~QuestionBar() {
  hide();
}

LRESULT CALLBACK QuestionBar::procedure(HWND bar, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<QuestionBar*>(GetWindowLongPtrW(bar, GWLP_USERDATA));
  if (self && message == WM_COMMAND && HIWORD(wparam) == BN_CLICKED) {
    const int index = LOWORD(wparam) - kFirstId;
    if (index >= 0 && index < static_cast<int>(self->choices_.size()) && self->post_ &&
        self->choices_[static_cast<std::size_t>(index)].chosen)
      self->post_(self->choices_[static_cast<std::size_t>(index)].chosen);
    return 0;
  }
  return DefWindowProcW(bar, message, wparam, lparam);
}

void QuestionBar::show(HWND parent, const std::string& text, std::vector<Choice> choices,
                       std::function<void(std::function<void()>)> post) {
  hide();
  register_class();
  RECT client{};
  GetClientRect(parent, &client);
  bar_ = CreateWindowExW(0, kClass, L"", WS_CHILD | WS_CLIPSIBLINGS, 0, 0, client.right, kHeight,
                         parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!bar_) return;
  SetWindowLongPtrW(bar_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  choices_ = std::move(choices);
  post_ = std::move(post);
  text_ = CreateWindowExW(0, L"Static", widen(text).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0,
                          0, 0, bar_, nullptr, GetModuleHandleW(nullptr), nullptr);
  for (std::size_t i = 0; i < choices_.size(); ++i)
    buttons_.push_back(CreateWindowExW(
        0, L"Button", widen(choices_[i].text).c_str(), WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 0, 0,
        0, 0, bar_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstId + static_cast<int>(i))),
        GetModuleHandleW(nullptr), nullptr));
  layout(client.right);
  // Over the web view's own window.
  SetWindowPos(bar_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void QuestionBar::layout(int width) {
  if (!bar_) return;
  MoveWindow(bar_, 0, 0, width, kHeight, TRUE);
  int right = width - kGap;
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) {
    right -= kButtonWidth;
    MoveWindow(*it, right, 6, kButtonWidth, kHeight - 12, TRUE);
    right -= kGap;
  }
  MoveWindow(text_, kGap, 12, right > kGap ? right - kGap : 0, kHeight - 18, TRUE);
}

void QuestionBar::resized(RECT client) {
  layout(client.right - client.left);
}

void QuestionBar::hide() {
  if (bar_) DestroyWindow(bar_);  // its buttons with it
  bar_ = text_ = nullptr;
  buttons_.clear();
  choices_.clear();
}

}  // namespace shell::win32
