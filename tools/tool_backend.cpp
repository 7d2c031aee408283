// The headless back end of zuda-tool: the platform's headless back end, with every message box
// that opens also written to standard error, so that a report never waits unseen in a snapshot.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/headless.h"
#include "platform/platform_text.h"
#include "tools/zuda_tool.h"

namespace zuda::tool {
namespace {

class ReportingBackend : public Backend {
 public:
  explicit ReportingBackend(std::unique_ptr<HeadlessBackend> inner) : inner_(std::move(inner)) {}

  GridSize Size() const override { return inner_->Size(); }
  bool WaitInput(InputEvent* event) override { return inner_->WaitInput(event); }
  void ScreenChanged() override { inner_->ScreenChanged(); }
  void Beep() override { inner_->Beep(); }

  void MessageBoxOpened() override {
    writeTopBox();
    inner_->MessageBoxOpened();
  }

 private:
  // "zuda-tool: <title>: <text>" for the topmost message box, in UTF-8.
  static void writeTopBox() {
    ScreenModel model;
    ScreenModelBuild(&model);
    for (auto w = model.windows.rbegin(); w != model.windows.rend(); ++w) {
      if (!w->message_box) continue;
      std::string text;
      bool first = true;
      for (const ControlView& c : w->controls) {
        if (c.kind != ControlKind::kStatic || c.text.empty()) continue;
        // The box's icon is its first static control, a mark such as "(X)".
        const bool icon = first && c.text.size() == 3 && c.text[0] == '(' && c.text[2] == ')';
        first = false;
        if (icon) continue;
        if (!text.empty()) text.push_back(' ');
        text += c.text;
      }
      std::string line = "zuda-tool: ";
      Cp1252ToUtf8(w->caption, &line);
      line += ": ";
      Cp1252ToUtf8(text, &line);
      for (char& ch : line) {
        if (ch == '\r' || ch == '\n') ch = ' ';
      }
      line.push_back('\n');
      std::fputs(line.c_str(), stderr);
      std::fflush(stderr);
      return;
    }
  }

  std::unique_ptr<HeadlessBackend> inner_;
};

}  // namespace

ErrCode StartToolWindowSystem() {
  // Without a key script of its own the tool reads none: every box is answered by the
  // end-of-script rule instead of waiting for standard input.
  const char* keys = std::getenv("ZUDA_KEYS");
  if (keys == nullptr || *keys == 0) setenv("ZUDA_KEYS", "/dev/null", 1);
  std::unique_ptr<HeadlessBackend> headless;
  if (const ErrCode e = HeadlessFromEnvironment(&headless)) return e;
  return WindowSystemStartWith(std::make_unique<ReportingBackend>(std::move(headless)));
}

}  // namespace zuda::tool
